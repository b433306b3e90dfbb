// Files that fight back: non-regular files, files that shrink while read, huge lines, odd
// bytes in every field, and inputs far larger than any sample.
#include "DisplayText.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LineReader.h"
#include "LogInput.h"
#include "LogParser.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

std::wstring Wide(const std::string& Path)
{
    return std::wstring(Path.begin(), Path.end());
}

std::string LogLine(const std::string& Ip, const std::string& Request,
                    const std::string& UserAgent = "Mozilla/5.0",
                    const std::string& Date = "10/Oct/2023:13:55:36 +0200",
                    const std::string& Status = "200")
{
    return Ip + " - - [" + Date + "] \"" + Request + "\" " + Status + " 123 \"-\" \"" + UserAgent +
           "\"";
}

// A log store whose pattern files are the given texts (none when empty), made in Dir.
std::unique_ptr<CLogParser> MakeParser(const CTempDir& Dir, const std::string& Agents,
                                       const std::string& Requests = std::string())
{
    if (!Agents.empty())
        Dir.Write("BotAgents.txt", Agents);
    if (!Requests.empty())
        Dir.Write("BotRequests.txt", Requests);
    CScopedWorkingDir WorkingDir(Dir.Path());
    return std::make_unique<CLogParser>();
}

// Runs Work aside; should it block (an open or a read of a FIFO waits for a writer), connects
// a writer to each FIFO and lets it go (which ends the FIFO for its reader), and fails the test
// instead of hanging the suite.
template <typename CWork> auto RunUnblocked(const std::vector<std::string>& Fifos, CWork Work)
{
    auto Result = std::async(std::launch::async, Work);
    if (Result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        ADD_FAILURE() << "reading a FIFO blocked";
        for (const std::string& Fifo : Fifos)
        {
            const int Writer = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (Writer >= 0)
                close(Writer);
        }
        Result.wait();
    }
    return Result.get();
}

// Writes Size bytes of Fill with Head at the start and Tail at the end, in large pieces.
std::string WriteFilled(const CTempDir& Dir, const std::string& Name, const std::string& Head,
                        size_t Size, char Fill, const std::string& Tail)
{
    const std::string Path = Dir.File(Name);
    const int Handle = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(Handle, 0) << Path;
    bool bOk = write(Handle, Head.data(), Head.size()) == ssize_t(Head.size());
    const std::string Piece(1 << 20, Fill);
    for (size_t Left = Size; Left > 0 && bOk;)
    {
        const size_t Count = std::min(Left, Piece.size());
        bOk = write(Handle, Piece.data(), Count) == ssize_t(Count);
        Left -= Count;
    }
    bOk = bOk && write(Handle, Tail.data(), Tail.size()) == ssize_t(Tail.size());
    close(Handle);
    EXPECT_TRUE(bOk) << "cannot write " << Path;
    return Path;
}

std::vector<std::string> RequestTexts(const CLogItems& Items)
{
    std::vector<std::string> Result;
    for (const CLogItem& Item : Items)
        Result.emplace_back(Item.m_Request);
    return Result;
}

} // namespace

// A log that is not a regular file never blocks: a directory is refused at once, a FIFO
// without a writer is waited on only until the load is cancelled, and an endless device is
// given up as no text. The country table reads regular files only.
TEST(HostileInput, NonRegularFilesNeverBlock)
{
    CTempDir Dir;
    const std::string Fifo = Dir.File("fifo.log");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const std::string Folder = Dir.File("folder.log");
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    const std::string LinkToFifo = Dir.File("link.log");
    ASSERT_EQ(symlink(Fifo.c_str(), LinkToFifo.c_str()), 0);

    const struct
    {
        std::string Path;
        ELoadOutcome Outcome;
    } Cases[] = {{Fifo, LOAD_CANCELLED},
                 {Folder, LOAD_COMPLETE},
                 {LinkToFifo, LOAD_CANCELLED},
                 {"/dev/zero", LOAD_NOT_TEXT}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Path);
        auto pParser = MakeParser(Dir, "bot\n");
        ASSERT_EQ(pParser->ParseLogFile(
                      wxString(Dir.Write("good.log", LogLine("10.0.0.1", "GET /", "bot")))),
                  1u);
        // The load is cancelled after a second of waiting.
        std::atomic<bool> bCancel{false};
        std::atomic<int> Waits{0};
        CLogInputOptions Options;
        Options.pCancel = &bCancel;
        Options.OnWaiting = [&]
        {
            if (++Waits == 10)
                bCancel = true;
        };
        pParser->SetInputOptions(Options);
        const size_t Count =
            RunUnblocked({Fifo}, [&] { return pParser->ParseLogFile(wxString(Case.Path)); });
        EXPECT_EQ(Count, 0u);
        EXPECT_EQ(pParser->m_LoadResult.Outcome, Case.Outcome);
        EXPECT_TRUE(pParser->m_LogItems->empty());
        EXPECT_TRUE(pParser->m_BotIpNumbers.empty());

        CIpToCountryDb Db;
        Db.Insert(1, 2, "XX");
        EXPECT_FALSE(RunUnblocked({Fifo}, [&] { return LoadIpToCountryDb(Wide(Case.Path), Db); }));
        // Refused like a missing file: the table is left as it was.
        EXPECT_EQ(Db.GetCount(), 1u);
        EXPECT_FALSE(Db.IsSorted());
    }
}

TEST(HostileInput, PatternFilesThatAreNotRegularFilesAreIgnored)
{
    CTempDir Dir;
    ASSERT_EQ(mkfifo(Dir.File("BotAgents.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(Dir.File("BotRequests.txt").c_str(), 0700), 0);
    auto pParser = RunUnblocked({Dir.File("BotAgents.txt")},
                                [&]
                                {
                                    CScopedWorkingDir WorkingDir(Dir.Path());
                                    return std::make_unique<CLogParser>();
                                });
    ASSERT_NE(pParser, nullptr);
    EXPECT_EQ(pParser->m_BotAgents.GetNodeCount(), 1u);
    EXPECT_EQ(pParser->m_BotRequests.GetNodeCount(), 1u);
    EXPECT_EQ(pParser->ParseLogFile(wxString(Dir.Write("a.log", LogLine("10.0.0.1", "GET /")))),
              1u);
    EXPECT_TRUE(pParser->m_BotIpNumbers.empty());
}

// The parse loop of ParseLogFile, with the file cut between two reads: what was read before
// the cut is parsed, then the file ends where it now ends, as if it had always been that long.
TEST(HostileInput, LogThatShrinksBetweenReadsEndsWhereItWasCut)
{
    CTempDir Dir;
    std::string Text;
    for (int Index = 0; Index < 2000; ++Index)
        Text += LogLine("10.0.0." + std::to_string(Index % 250), "GET /" + std::to_string(Index),
                        Index % 7 == 0 ? "a bot" : "agent") +
                "\n";
    const size_t Block = 4096;
    // Cuts: to nothing, inside the first block, in the middle of a line beyond it, and in the
    // middle of a line's user agent (the cut line then ends without its closing quote).
    const size_t CutInAgent = Text.find("agent", 100000) + 2;
    for (const size_t NewSize : {size_t(0), size_t(1000), size_t(50001), CutInAgent})
    {
        SCOPED_TRACE(NewSize);
        const std::string Path = Dir.Write("shrinking.log", Text);
        CAhoCorasick RequestMatcher;
        CAhoCorasick AgentMatcher;
        AgentMatcher.AddPattern("bot", 3);
        AgentMatcher.Build();
        CLogItems Items;
        CLogLineParser Parser(RequestMatcher, AgentMatcher, Items);
        CMappedLineReader Reader(Wide(Path), Block);
        std::string_view Line;
        ASSERT_TRUE(Reader.ReadLine(Line));
        Parser.ParseLine(Line);
        ASSERT_EQ(truncate(Path.c_str(), off_t(NewSize)), 0);
        while (Reader.ReadLine(Line))
            Parser.ParseLine(Line);
        std::set<uint32_t> Bots;
        Parser.TakeBotIpNumbers(Bots);

        // The same bytes, written whole, give the same records and bots.
        auto pExpected = MakeParser(Dir, "bot\n");
        const size_t Kept = std::max(NewSize, Block);
        pExpected->ParseLogFile(wxString(Dir.Write("kept.log", Text.substr(0, Kept))));
        EXPECT_EQ(RequestTexts(Items), RequestTexts(*pExpected->m_LogItems));
        EXPECT_EQ(Bots, pExpected->m_BotIpNumbers);
        if (NewSize == CutInAgent)
        {
            EXPECT_EQ(Items[Items.size() - 1].m_UserAgent, "ag");
        }
    }
}

// A file cut by another process at an unknown moment during ParseLogFile: whatever was read,
// the records are the first ones of the whole file, in order, none invented or skipped (only
// the last one may be a cut line).
TEST(HostileInput, LogCutDuringParseGivesALeadingRunOfTheRecords)
{
    CTempDir Dir;
    std::string Text;
    for (int Index = 0; Index < 200000; ++Index)
        Text += LogLine(IpNumberToStr(0x0A000000u + uint32_t(Index)),
                        "GET /" + std::to_string(Index), Index % 1000 == 0 ? "a bot" : "agent") +
                "\n";
    auto pParser = MakeParser(Dir, "bot\n");
    const std::string Path = Dir.Write("full.log", Text);
    ASSERT_EQ(pParser->ParseLogFile(wxString(Path)), 200000u);
    const CLogItemsPtr pFull = pParser->m_LogItems;
    const std::set<uint32_t> FullBots = pParser->m_BotIpNumbers;
    for (const off_t NewSize : {off_t(0), off_t(Text.size() / 3)})
    {
        SCOPED_TRACE(NewSize);
        Dir.Write("full.log", Text);
        std::atomic<bool> bStarted{false};
        std::thread Cutter(
            [&]
            {
                while (!bStarted)
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                EXPECT_EQ(truncate(Path.c_str(), NewSize), 0);
            });
        bStarted = true;
        const size_t Count = pParser->ParseLogFile(wxString(Path));
        Cutter.join();
        const CLogItems& Items = *pParser->m_LogItems;
        ASSERT_EQ(Count, Items.size());
        ASSERT_LE(Count, pFull->size());
        for (size_t Index = 0; Index + 1 < Count; ++Index)
            ASSERT_EQ(Items[Index].m_Request, (*pFull)[Index].m_Request) << Index;
        // Only clients of records that were read can be bots, and only those that are in the
        // whole file.
        for (const uint32_t Bot : pParser->m_BotIpNumbers)
        {
            EXPECT_EQ(FullBots.count(Bot), 1u) << IpNumberToStr(Bot);
            EXPECT_LT(Bot - 0x0A000000u, Count) << IpNumberToStr(Bot);
        }
    }
}

// One line of hundreds of megabytes: kept whole when it is a record, dropped when it is not,
// and the lines around it are not disturbed. The size is 32 MB to keep the suite quick;
// SENTROVA_HUGE_LINE_MB=200 gives the full-size run.
TEST(HostileInput, HugeSingleLines)
{
    size_t Megabytes = 32;
    if (const char* pSize = std::getenv("SENTROVA_HUGE_LINE_MB"))
        Megabytes = size_t(std::strtoul(pSize, nullptr, 10));
    const size_t Size = Megabytes << 20;
    CTempDir Dir;
    auto pParser = MakeParser(Dir, "needle\n");
    const std::string Before = LogLine("10.0.0.1", "GET /before") + "\n";
    const std::string After = "\n" + LogLine("10.0.0.3", "GET /after") + "\n";
    struct CCase
    {
        const char* pName;
        std::string Head;
        char Fill;
        std::string Tail;
        size_t Records;
    };
    const CCase Cases[] = {
        // A record whose user agent is one run of zero bytes, with the pattern at its very end.
        {"record", Before + "10.0.0.2 - - [10/Oct/2023:13:55:36 +0200] \"GET /\" 200 1 \"-\" \"",
         '\0', "needle\"" + After, 3},
        {"no blanks", Before, 'x', After, 2},
        {"only blanks", Before, ' ', After, 2},
        {"only quotes", Before, '"', After, 2},
        {"only brackets", Before, '[', After, 2},
        {"no line end", std::string(), '\xff', std::string(), 0},
    };
    for (const CCase& Case : Cases)
    {
        SCOPED_TRACE(Case.pName);
        const std::string Path =
            WriteFilled(Dir, "huge.log", Case.Head, Size, Case.Fill, Case.Tail);
        ASSERT_EQ(pParser->ParseLogFile(wxString(Path)), Case.Records);
        const CLogItems& Items = *pParser->m_LogItems;
        if (Case.Records == 3)
        {
            EXPECT_EQ(Items[1].m_UserAgent.size(), Size + 6);
            EXPECT_EQ(Items[1].m_UserAgent.substr(Size), "needle");
            EXPECT_EQ(Items[1].m_UserAgent.find_first_not_of('\0'), Size);
            uint32_t Bot = 0;
            StrToIpNumber("10.0.0.2", 8, Bot);
            EXPECT_EQ(pParser->m_BotIpNumbers, (std::set<uint32_t>{Bot}));
        }
        if (Case.Records >= 2)
        {
            EXPECT_EQ(Items[0].m_Request, "GET /before");
            EXPECT_EQ(Items[Items.size() - 1].m_Request, "GET /after");
        }
        unlink(Path.c_str());
    }
}

// Zero bytes and bytes above 0x7F in every field: the record keeps them as they are, and
// every non-empty field has a non-empty display text in any locale.
TEST(HostileInput, ZeroAndHighBytesInEveryField)
{
    CScopedTimeZone Zone("UTC");
    CTempDir Dir;
    auto pParser = MakeParser(Dir, "\xc3(\n");
    const std::string Odd("\0\x80\xff\xc3(\xe9\xfe\0", 8);
    const std::string Line = "192.0.2.1 " + Odd + " " + Odd + " [10/Oct/2023:13:55:36 " + Odd +
                             "] \"GET /" + Odd + "\" " + Odd + " " + Odd + " \"" + Odd + "\" \"" +
                             Odd + "\"";
    const std::string Text = Line + "\n" + Line + "\r\n" + "192.0.2.2" + Odd +
                             " - - [x] \"r\" 1 2 \"3\" \"4\"\n" + Odd + "\n";
    ASSERT_EQ(pParser->ParseLogFile(wxString(Dir.Write("odd.log", Text))), 2u);
    for (const CLogItem& Item : *pParser->m_LogItems)
    {
        EXPECT_EQ(Item.m_IpNumber, 0xC0000201u);
        EXPECT_EQ(Item.m_DateText, "10/Oct/2023:13:55:36 " + Odd);
        // The zone offset is not read: the time stands.
        EXPECT_EQ(Item.m_Time, 1696946136);
        EXPECT_EQ(Item.m_Request, "GET /" + Odd);
        EXPECT_EQ(Item.m_StatusText, Odd);
        EXPECT_EQ(Item.GetStatus(), 0u);
        EXPECT_EQ(Item.m_UserAgent, Odd);
    }
    EXPECT_EQ(pParser->m_BotIpNumbers, (std::set<uint32_t>{0xC0000201u}));

    const char* pOldLocale = std::setlocale(LC_ALL, nullptr);
    const std::string OldLocale = pOldLocale ? pOldLocale : "C";
    for (const char* pLocale : {"C", "C.UTF-8"})
    {
        if (std::setlocale(LC_ALL, pLocale) == nullptr)
            continue;
        const CLogItem& Item = (*pParser->m_LogItems)[0];
        for (const std::string_view Field :
             {Item.m_DateText, Item.m_Request, Item.m_StatusText, Item.m_UserAgent,
              std::string_view(Odd).substr(0, 1), std::string_view(Odd).substr(1, 1)})
            EXPECT_FALSE(ToDisplayText(Field).empty()) << pLocale;
        EXPECT_FALSE(FormatLogItemTime(Item).empty()) << pLocale;
    }
    std::setlocale(LC_ALL, OldLocale.c_str());
}

TEST(HostileInput, CountryFileOfOnlyRejectedLines)
{
    CTempDir Dir;
    std::string Text = "ip_start,ip_end,country\n\"1.0.0.0\",\"1.0.0.255\",\"AU\"\n"
                       "2001:db8::,2001:db8::ffff,DE\n1.0.0.0,1.0.0.255,\n 1.0.0.0,1.0.0.255,AU\n";
    Text += std::string("1.0.0.0\0,1.0.0.255,AU\n", 22) + "\xff\xfe,\xff,\xff\n\n\r\n,,\n";
    CIpToCountryDb Db;
    ASSERT_TRUE(LoadIpToCountryDb(Wide(Dir.Write("dbip-country-lite.csv", Text)), Db));
    EXPECT_EQ(Db.GetCount(), 0u);
    EXPECT_TRUE(Db.IsSorted());
    EXPECT_EQ(Db.GetCountry(0x01000001u), "");
}

TEST(HostileInput, CountryWithZeroAndHighBytesIsKeptUpToItsFirstZero)
{
    CTempDir Dir;
    const std::string Text = std::string("1.0.0.0,1.0.0.255,A\0B\n", 22) +
                             "2.0.0.0,2.0.0.255,\xc3\xa9\xff\n" +
                             std::string("3.0.0.0,3.0.0.255,\0\n", 20);
    CIpToCountryDb Db;
    ASSERT_TRUE(LoadIpToCountryDb(Wide(Dir.Write("countries.csv", Text)), Db));
    ASSERT_EQ(Db.GetCount(), 3u);
    EXPECT_EQ(Db.GetCountry(0x01000001u), "A");
    EXPECT_EQ(Db.GetCountry(0x02000001u), "\xc3\xa9\xff");
    EXPECT_EQ(Db.GetCountry(0x03000001u), "");
}

// A hundred thousand agent patterns: loaded whole, and matched exactly (a pattern that is
// only almost present does not match).
TEST(HostileInput, HundredThousandPatterns)
{
    CTempDir Dir;
    std::string Patterns;
    for (int Index = 0; Index < 100000; ++Index)
        Patterns += "agent-" + std::to_string(Index * 7919 % 1000003) + "/x\n";
    auto pParser = MakeParser(Dir, Patterns, Patterns);
    std::string Log;
    Log += LogLine("10.0.0.1", "GET /",
                   "Mozilla agent-" + std::to_string(99999 * 7919 % 1000003) + "/x") +
           "\n";
    Log += LogLine("10.0.0.2", "GET /agent-" + std::to_string(5 * 7919) + "/x") + "\n";
    Log += LogLine("10.0.0.3", "GET /", "agent-" + std::to_string(5 * 7919) + "/y") + "\n";
    Log += LogLine("10.0.0.4", "GET /", "agent-1/x") + "\n";
    ASSERT_EQ(pParser->ParseLogFile(wxString(Dir.Write("a.log", Log))), 4u);
    EXPECT_EQ(pParser->m_BotIpNumbers, (std::set<uint32_t>{0x0A000001u, 0x0A000002u}));
}

// A million identical lines: a million records sharing one client, which is a bot.
TEST(HostileInput, MillionIdenticalLines)
{
    CTempDir Dir;
    auto pParser = MakeParser(Dir, "bot\n");
    const std::string Line = LogLine("203.0.113.7", "GET /same HTTP/1.1", "samebot/1.0") + "\n";
    std::string Text;
    Text.reserve(Line.size() * 1000000);
    for (int Index = 0; Index < 1000000; ++Index)
        Text += Line;
    ASSERT_EQ(pParser->ParseLogFile(wxString(Dir.Write("same.log", Text))), 1000000u);
    const CLogItems& Items = *pParser->m_LogItems;
    EXPECT_EQ(Items[0].m_Request, "GET /same HTTP/1.1");
    EXPECT_EQ(Items[999999].m_Request, "GET /same HTTP/1.1");
    EXPECT_EQ(Items[999999].m_UserAgent, "samebot/1.0");
    EXPECT_EQ(Items[999999].m_Time, Items[0].m_Time);
    EXPECT_EQ(pParser->m_BotIpNumbers, (std::set<uint32_t>{0xCB007107u}));
}

// A million distinct clients, each with an agent of its own (more distinct agents than the
// parser remembers): every client whose agent names a bot is one, no other.
TEST(HostileInput, MillionDistinctAddresses)
{
    CTempDir Dir;
    auto pParser = MakeParser(Dir, "bot-9\n");
    const size_t Count = 1100000;
    std::string Text;
    Text.reserve(Count * 110);
    std::set<uint32_t> Expected;
    for (size_t Index = 0; Index < Count; ++Index)
    {
        const uint32_t IpNumber = 0x0B000000u + uint32_t(Index) * 3;
        const std::string Number = std::to_string(Index);
        Text += IpNumberToStr(IpNumber);
        Text += " - - [10/Oct/2023:13:55:36 +0200] \"GET /\" 200 1 \"-\" \"bot-";
        Text += Number;
        Text += "\"\n";
        if (Number[0] == '9')
            Expected.insert(IpNumber);
    }
    ASSERT_EQ(pParser->ParseLogFile(wxString(Dir.Write("many.log", Text))), Count);
    const CLogItems& Items = *pParser->m_LogItems;
    EXPECT_EQ(Items[Count - 1].m_IpNumber, 0x0B000000u + uint32_t(Count - 1) * 3);
    EXPECT_EQ(Items[Count - 1].m_UserAgent, "bot-" + std::to_string(Count - 1));
    EXPECT_EQ(pParser->m_BotIpNumbers.size(), Expected.size());
    EXPECT_TRUE(pParser->m_BotIpNumbers == Expected);
}
