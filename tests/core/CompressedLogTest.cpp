// Compressed logs (gzip, zstd, xz, bzip2) must give exactly the records of their text, also when
// cut into blocks of any size on several threads; cut or damaged files keep the records before
// the damage and say so; the memory budget stops a load without losing what was read.
#include "CompressionFixtures.h"
#include "LineReader.h"
#include "LogBlockParser.h"
#include "LogInput.h"
#include "LogParser.h"
#include "TestSupport.h"

#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace
{

// Status, size and referrer are fixed, and no line end is added, so callers choose LF, CRLF or
// none.
std::string LogLine(const std::string& Ip, const std::string& Request, const std::string& Agent,
                    const std::string& Date = "10/Oct/2023:13:55:36 +0200")
{
    return Ip + " - - [" + Date + "] \"" + Request + "\" 200 512 \"-\" \"" + Agent + "\"";
}

// Accepted, bot, dropped, empty and long lines in a fixed pseudo-random order.
std::string MakeLog(unsigned Seed, size_t LineCount, const char* pLineEnd = "\n")
{
    // Out of eight draws one gives an empty line, one a broken line, one a request of up to 1999
    // extra characters and five an ordinary record. The line end does not influence the draws, so
    // one seed gives the same lines with LF and CRLF. Ordinary requests carry their line index,
    // which lets a comparison notice lost or reordered lines. The agent examplebot matches the
    // pattern "bot" of the fixture.
    std::mt19937 Random(Seed);
    const char* const Agents[] = {"Mozilla/5.0", "examplebot/2.1", "curl/8.4"};
    std::string Text;
    for (size_t Index = 0; Index < LineCount; ++Index)
    {
        const std::string Ip =
            "10.0." + std::to_string(Random() % 7) + "." + std::to_string(Random() % 5);
        switch (Random() % 8)
        {
        case 0:
            break;
        case 1:
            Text += "garbage \"unterminated";
            break;
        case 2:
            Text += LogLine(Ip, "GET /" + std::string(Random() % 2000, 'x'), Agents[0]);
            break;
        default:
            Text += LogLine(Ip, "GET /p" + std::to_string(Index), Agents[Random() % 3]);
            break;
        }
        Text += pLineEnd;
    }
    return Text;
}

using CRecord = std::tuple<std::string, std::string, std::string, std::string, int64_t, uint32_t>;

// Copies each text into a string, so the result stays usable after the parser has loaded another
// file. The tests keep expected records across many later loads.
std::vector<CRecord> Records(const CLogItems& Items)
{
    std::vector<CRecord> Result;
    for (const CLogItem& Item : Items)
        Result.emplace_back(std::string(Item.m_StatusText), std::string(Item.m_UserAgent),
                            std::string(Item.m_Request), std::string(Item.m_DateText), Item.m_Time,
                            Item.m_IpNumber);
    return Result;
}

// The size is tested first because std::equal would otherwise read past the end of Whole. An empty
// Part passes, so a test that needs some records kept has to check the count as well.
bool IsPrefix(const std::vector<CRecord>& Part, const std::vector<CRecord>& Whole)
{
    return Part.size() <= Whole.size() && std::equal(Part.begin(), Part.end(), Whole.begin());
}

class CCompressedLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both pattern lists are written before the parser is constructed, and the construction
        // happens with their directory as the working directory. The bots expected by the tests
        // depend on these two patterns.
        m_Dir.Write("BotAgents.txt", "bot\n");
        m_Dir.Write("BotRequests.txt", "wp-login\n");
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        m_pParser = std::make_unique<CLogParser>();
    }

    // The records and bots of Text read as a plain file.
    std::vector<CRecord> PlainRecords(const std::string& Text, std::set<uint32_t>* pBots = nullptr)
    {
        // Loads into the same parser that the compressed files use later, so the next load
        // replaces items, bots and reasons. Tests that need the plain results copy them first.
        m_pParser->ParseLogFile(wxString(m_Dir.Write("plain.log", Text)));
        if (pBots)
            *pBots = m_pParser->m_BotIpNumbers;
        return Records(*m_pParser->m_LogItems);
    }

    size_t Parse(const std::string& Bytes)
    {
        // The file has the same name for every format, so the name gives the parser no hint.
        return m_pParser->ParseLogFile(wxString(m_Dir.Write("packed.log", Bytes)));
    }

    // Declared before the parser, so the directory is destroyed after it.
    CTempDir m_Dir;
    std::unique_ptr<CLogParser> m_pParser;
};

} // namespace

// The bytes "BZh9" alone do not make a bzip2 file, since a plain line can begin with them too. The
// xz text is split after \xfd because the digit 7 would otherwise belong to the hex escape, and it
// needs its length of 7 for the two zero bytes. A single matching byte or an empty head means
// plain.
TEST(LogInput, FormatIsToldByTheFirstBytes)
{
    const struct
    {
        std::string Head;
        ELogFormat Format;
    } Cases[] = {
        {"\x1f\x8b\x08", LOG_FORMAT_GZIP},
        {"\x28\xb5\x2f\xfd\x00", LOG_FORMAT_ZSTD},
        {std::string("\xfd"
                     "7zXZ\0\0",
                     7),
         LOG_FORMAT_XZ},
        {"BZh91AY&SY", LOG_FORMAT_BZIP2},
        {"BZh9\x17\x72\x45\x38\x50\x90", LOG_FORMAT_BZIP2},
        {"BZh9 is a plain line", LOG_FORMAT_PLAIN},
        {"\x1f", LOG_FORMAT_PLAIN},
        {"192.0.2.1 - - [", LOG_FORMAT_PLAIN},
        {"", LOG_FORMAT_PLAIN},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(DetectLogFormat(Case.Head.data(), Case.Head.size()), Case.Format) << Case.Head;
    // The name does not matter: a plain file called .gz is plain, a gzip file called .log is gzip.
    CTempDir Dir;
    EXPECT_EQ(CLogInput(WidePath(Dir.Write("a.gz", "plain\n"))).GetFormat(), LOG_FORMAT_PLAIN);
    EXPECT_EQ(CLogInput(WidePath(Dir.Write("a.log", Compress(LOG_FORMAT_GZIP, "x\n")))).GetFormat(),
              LOG_FORMAT_GZIP);
}

TEST(LogInput, StatusTexts)
{
    const struct
    {
        // In the order of the rows: records, files, outcome, file name and reason. The number of
        // files is mentioned only from 2 upwards, an empty name reads "the file", and a reason is
        // added in brackets. So 5, 2, damaged and "a.gz" give "5 log records processed from 2
        // files; a.gz is damaged".
        CLoadResult Result;
        const char* pText;
    } Cases[] = {
        {{12, 1, LOAD_COMPLETE, ""}, "12 log records processed"},
        {{0, 0, LOAD_COMPLETE, ""}, "0 log records processed"},
        {{12, 3, LOAD_COMPLETE, ""}, "12 log records processed from 3 files"},
        {{5, 1, LOAD_ENDED_EARLY, ""}, "5 log records processed; the file ended early"},
        {{5, 1, LOAD_DAMAGED, ""}, "5 log records processed; the file is damaged"},
        {{5, 2, LOAD_DAMAGED, "a.gz"}, "5 log records processed from 2 files; a.gz is damaged"},
        {{7, 1, LOAD_MEMORY_LIMIT, ""}, "7 log records processed; stopped at the memory limit"},
        {{0, 1, LOAD_NOT_TEXT, ""}, "0 log records processed; the file is not a text log"},
        {{0, 1, LOAD_NOT_TEXT, "", "it is a tar archive"},
         "0 log records processed; the file is not a text log (it is a tar archive)"},
        {{3, 2, LOAD_DAMAGED, "b.zst",
          "it needs a decoding window of 2 GiB (at most 128 MiB here)"},
         "3 log records processed from 2 files; b.zst is damaged (it needs a decoding window of "
         "2 GiB (at most 128 MiB here))"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(FormatLoadStatus(Case.Result), Case.pText);
}

TEST_F(CCompressedLogTest, EveryFormatGivesTheRecordsOfItsText)
{
    CScopedTimeZone Zone("Europe/Berlin");
    const std::string Lf = MakeLog(1, 400);
    const std::pair<const char*, std::string> Texts[] = {
        {"LF", Lf},
        {"CRLF", MakeLog(1, 400, "\r\n")},
        {"no final line feed", Lf.substr(0, Lf.size() - 1)},
        {"one line without a line feed", LogLine("10.0.0.1", "GET /", "examplebot")},
        {"only line feeds", std::string(50, '\n')},
    };
    for (const auto& [pName, Text] : Texts)
    {
        std::set<uint32_t> Bots;
        const std::vector<CRecord> Expected = PlainRecords(Text, &Bots);
        for (ELogFormat Format : CompressedFormats())
        {
            SCOPED_TRACE(std::string(pName) + ", " + FormatName(Format));
            // The return value, the items, the bots and the load result are checked separately,
            // since the text of 50 line feeds must give 0 records and still count as complete.
            EXPECT_EQ(Parse(Compress(Format, Text)), Expected.size());
            EXPECT_EQ(Records(*m_pParser->m_LogItems), Expected);
            EXPECT_EQ(m_pParser->m_BotIpNumbers, Bots);
            EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_COMPLETE);
            EXPECT_EQ(m_pParser->m_LoadResult.Records, Expected.size());
        }
    }
}

TEST_F(CCompressedLogTest, MembersOneAfterTheOtherAreOneText)
{
    const std::string First = MakeLog(2, 120);
    // The first part ends inside a line, which the second part completes.
    const std::string Second = MakeLog(3, 80);
    const std::string Text = First + Second;
    const std::vector<CRecord> Expected = PlainRecords(Text);
    // Counted back from the end of First, so the last 30 bytes of First move into the later member
    // and are decoded together with Second.
    const size_t Cut = First.size() - 30;
    for (ELogFormat Format : CompressedFormats())
    {
        SCOPED_TRACE(FormatName(Format));
        // The empty member in the middle must not be taken for the end of the log: the text after
        // it has to be read as well.
        const std::string Joined = Compress(Format, Text.substr(0, Cut)) + Compress(Format, "") +
                                   Compress(Format, Text.substr(Cut));
        Parse(Joined);
        EXPECT_EQ(Records(*m_pParser->m_LogItems), Expected);
        EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_COMPLETE);
    }
}

TEST_F(CCompressedLogTest, CutFilesKeepTheRecordsBeforeTheCut)
{
    const std::string Text = MakeLog(4, 3000);
    const std::vector<CRecord> Expected = PlainRecords(Text);
    for (ELogFormat Format : CompressedFormats())
    {
        const std::string Whole = Compress(Format, Text);
        // From just past the format's first bytes to one byte short of the end.
        for (size_t Cut : {size_t(10), size_t(25), Whole.size() / 3, Whole.size() / 2,
                           Whole.size() - 9, Whole.size() - 1})
        {
            SCOPED_TRACE(std::string(FormatName(Format)) + " cut at " + std::to_string(Cut));
            Parse(Whole.substr(0, Cut));
            // Very short cuts may leave no record at all, which still is a prefix. Only cuts from
            // half the file onwards must also keep more than a quarter of the records.
            const std::vector<CRecord> Got = Records(*m_pParser->m_LogItems);
            EXPECT_TRUE(IsPrefix(Got, Expected)) << Got.size() << " records";
            // A cut is no damage: what was decoded before it is kept. (bzip2 hands out nothing
            // of a block before its end, and this text is one block.)
            if (Cut >= Whole.size() / 2 && Format != LOG_FORMAT_BZIP2)
                EXPECT_GT(Got.size(), Expected.size() / 4);
            // Expected even when a single byte is missing at the end, where the text itself may
            // already have been decoded in full.
            EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_ENDED_EARLY);
        }
    }
}

TEST_F(CCompressedLogTest, DamagedFilesKeepRecordsAndSaySo)
{
    const std::string Text = MakeLog(5, 3000);
    const std::vector<CRecord> Expected = PlainRecords(Text);
    for (ELogFormat Format : CompressedFormats())
    {
        const std::string Whole = Compress(Format, Text);
        struct CDamage
        {
            const char* pName;
            std::string Bytes;
        };
        std::string Flipped = Whole;
        // XOR with a value other than 0 changes the byte whatever it was, so this input differs
        // from Whole in every format.
        Flipped[Whole.size() / 2] ^= 0x55;
        Flipped[Whole.size() / 2 + 1] ^= 0xff;
        const CDamage Damages[] = {
            {"flipped bytes", Flipped},
            {"garbage after the end", Whole + "garbage that is no member"},
        };
        for (const CDamage& Damage : Damages)
        {
            SCOPED_TRACE(std::string(FormatName(Format)) + ", " + Damage.pName);
            Parse(Damage.Bytes);
            const ELoadOutcome Outcome = m_pParser->m_LoadResult.Outcome;
            // Either outcome is accepted, because flipped bytes can also mislead a decoder into
            // wanting more input than the file has.
            EXPECT_TRUE(Outcome == LOAD_DAMAGED || Outcome == LOAD_ENDED_EARLY) << Outcome;
            // Whatever is kept is the log's beginning, never a record the log does not hold.
            EXPECT_TRUE(IsPrefix(Records(*m_pParser->m_LogItems), Expected));
        }
        // Intact text before the garbage is all there.
        Parse(Whole + "garbage that is no member");
        // Stricter than the prefix check in the loop, which would also pass with nothing kept.
        EXPECT_EQ(Records(*m_pParser->m_LogItems), Expected) << FormatName(Format);
    }
}

// Calls ParseLogBlocks directly to set block size and thread count, and compares records, bots,
// reasons and skipped lines with one plain load of the same text. The expected values are copied
// from the parser right after that load.
TEST_F(CCompressedLogTest, BlocksOfAnySizeOnSeveralThreadsGiveOnePassResult)
{
    const std::string Lf = MakeLog(6, 500);
    const std::string Texts[] = {Lf, MakeLog(6, 500, "\r\n"), Lf.substr(0, Lf.size() - 1)};
    for (const std::string& Text : Texts)
    {
        std::set<uint32_t> ExpectedBots;
        const std::vector<CRecord> Expected = PlainRecords(Text, &ExpectedBots);
        const std::map<uint32_t, CBotReason> ExpectedReasons = m_pParser->m_BotReasons;
        const CSkippedLines ExpectedSkipped = m_pParser->m_SkippedLines;
        // Without a bot in the text the comparison of reasons below would pass without testing
        // anything.
        ASSERT_FALSE(ExpectedReasons.empty());
        const std::string Path = m_Dir.Write("log.zst", Compress(LOG_FORMAT_ZSTD, Text));
        // Blocks of 1 and 7 bytes are shorter than any record line, so a line spans many blocks
        // and must be put together again; 4096 bytes can hold several lines at once.
        for (size_t BlockSize : {size_t(1), size_t(7), size_t(100), size_t(4096)})
            for (unsigned Threads : {1u, 2u, 3u})
            {
                SCOPED_TRACE("block " + std::to_string(BlockSize) + ", threads " +
                             std::to_string(Threads));
                CLogInput Input(WidePath(Path));
                CBlockParseSettings Settings;
                Settings.Threads = Threads;
                Settings.BlockSize = BlockSize;
                CLogItems Items;
                CBlockParseFindings Findings;
                m_pParser->m_BotRequests.Build();
                m_pParser->m_BotAgents.Build();
                EXPECT_EQ(ParseLogBlocks(Input, m_pParser->m_BotRequests, m_pParser->m_BotAgents,
                                         Settings, Items, Findings),
                          LOAD_COMPLETE);
                EXPECT_EQ(Records(Items), Expected);
                EXPECT_EQ(Findings.BotIpNumbers, ExpectedBots);
                // Each bot keeps its first bot record, wherever the blocks were parsed.
                ASSERT_EQ(Findings.BotReasons.size(), ExpectedReasons.size());
                for (const auto& [IpNumber, Reason] : ExpectedReasons)
                {
                    // at() throws for a missing address, which fails the test; operator[] would
                    // insert an empty reason instead.
                    const CBotReason& Found = Findings.BotReasons.at(IpNumber);
                    EXPECT_EQ(Found.RecordIndex, Reason.RecordIndex) << IpNumber;
                    EXPECT_EQ(Found.Pattern, Reason.Pattern) << IpNumber;
                    EXPECT_EQ(Found.Field, Reason.Field) << IpNumber;
                }
                EXPECT_EQ(Findings.SkippedLines.GetTotal(), ExpectedSkipped.GetTotal());
            }
    }
}

// A thread start that throws, as std::thread does when the system has no thread to give.
static std::thread FailOrStart(bool bFail, std::function<void()> Work)
{
    // Thrown before any thread exists, so Work has not run at all and its share of the lines must
    // be parsed some other way.
    if (bFail)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(Work));
}

// Lets thread starts fail in three patterns and expects the full result each time: the same
// records in the same order and the same first record for every bot. When only the second start
// fails, a later one may still succeed, unlike in the case before it.
TEST_F(CCompressedLogTest, ThreadsThatCannotStartLoseNoLines)
{
    const std::string Text = MakeLog(6, 500);
    const std::vector<CRecord> Expected = PlainRecords(Text);
    const std::map<uint32_t, CBotReason> ExpectedReasons = m_pParser->m_BotReasons;
    const std::string Path = m_Dir.Write("log.gz", Compress(LOG_FORMAT_GZIP, Text));
    // Which thread starts (counted from 1) fail.
    const std::pair<const char*, bool (*)(unsigned)> Cases[] = {
        {"no thread starts", [](unsigned) { return true; }},
        {"only the first starts", [](unsigned Start) { return Start > 1; }},
        {"the second fails", [](unsigned Start) { return Start == 2; }},
    };
    m_pParser->m_BotRequests.Build();
    m_pParser->m_BotAgents.Build();
    for (const auto& [pName, pFails] : Cases)
    {
        unsigned Starts = 0;
        CBlockParseSettings Settings;
        Settings.Threads = 3;
        Settings.BlockSize = 300;
        // The structured binding pFails needs the init capture, since C++17 does not let a lambda
        // capture such a name directly. Starts is captured by reference and raised before the
        // call, so the first start has number 1; it is reset for each case.
        Settings.StartThread = [&Starts, pFails = pFails](std::function<void()> Work)
        { return FailOrStart(pFails(++Starts), std::move(Work)); };
        CLogInput Input(WidePath(Path));
        CLogItems Items;
        CBlockParseFindings Findings;
        EXPECT_EQ(ParseLogBlocks(Input, m_pParser->m_BotRequests, m_pParser->m_BotAgents, Settings,
                                 Items, Findings),
                  LOAD_COMPLETE)
            << pName;
        EXPECT_EQ(Records(Items), Expected) << pName;
        ASSERT_EQ(Findings.BotReasons.size(), ExpectedReasons.size()) << pName;
        for (const auto& [IpNumber, Reason] : ExpectedReasons)
            EXPECT_EQ(Findings.BotReasons.at(IpNumber).RecordIndex, Reason.RecordIndex) << pName;
    }
    // The parser hands its own thread start to the block parse.
    CParseRunHooks Hooks = DefaultParseRunHooks();
    // Only the thread start is replaced; the other hooks keep their defaults. Expected was loaded
    // before this, with the normal hooks.
    Hooks.StartThread = [](std::function<void()> Work)
    { return FailOrStart(true, std::move(Work)); };
    m_pParser->SetRunHooks(Hooks);
    // With no thread to be had, the whole load must still return every record.
    EXPECT_EQ(m_pParser->ParseLogFile(wxString(Path)), Expected.size());
    EXPECT_EQ(Records(*m_pParser->m_LogItems), Expected);
}

// Both long lines exceed the limit of 1000, and the second also ends the file without a line feed.
// The block sizes put a long line across many blocks, across a few, and, with 1 MiB, whole into a
// single block, where it must be skipped although it fits.
TEST_F(CCompressedLogTest, OverlongLinesAreSkippedWhole)
{
    const std::string Short = LogLine("10.0.0.1", "GET /a", "curl");
    const std::string Long = LogLine("10.0.0.2", "GET /" + std::string(5000, 'x'), "curl");
    const std::string Text = Short + "\n" + Long + "\n" + Short + "\n" + Long;
    const std::string Path = m_Dir.Write("log.gz", Compress(LOG_FORMAT_GZIP, Text));
    for (size_t BlockSize : {size_t(16), size_t(1000), size_t(1) << 20})
    {
        CLogInput Input(WidePath(Path));
        CBlockParseSettings Settings;
        Settings.BlockSize = BlockSize;
        Settings.MaxLineLength = 1000;
        CLogItems Items;
        CBlockParseFindings Findings;
        EXPECT_EQ(ParseLogBlocks(Input, m_pParser->m_BotRequests, m_pParser->m_BotAgents, Settings,
                                 Items, Findings),
                  LOAD_COMPLETE);
        ASSERT_EQ(Items.size(), 2u) << "block " << BlockSize;
        // The second item must be the short line after the first long one, so neither a piece of
        // the long line was kept nor its neighbour lost.
        EXPECT_EQ(Items[1].m_Request, "GET /a");
    }
}

TEST_F(CCompressedLogTest, MemoryBudgetStopsABombAndABigPlainFile)
{
    // Many identical lines pack into a few kilobytes and would fill any memory.
    std::string Text;
    // Each line has more than 70 bytes, so the text is over 40 MB against a budget of 2 MiB.
    for (int Index = 0; Index < 600000; ++Index)
        Text += LogLine("10.0.0." + std::to_string(Index % 200), "GET /same", "curl") + "\n";
    // Loaded before the budget is set, so it holds all records.
    const std::vector<CRecord> Expected = PlainRecords(Text);
    const uint64_t Budget = uint64_t(2) << 20;
    m_pParser->SetMemoryBudget(Budget);
    const std::pair<const char*, std::string> Inputs[] = {
        {"gzip bomb", Compress(LOG_FORMAT_GZIP, Text)},
        {"zstd bomb", Compress(LOG_FORMAT_ZSTD, Text)},
        {"plain file bigger than the budget", Text},
    };
    for (const auto& [pName, Bytes] : Inputs)
    {
        SCOPED_TRACE(pName);
        const size_t Count = Parse(Bytes);
        EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_MEMORY_LIMIT);
        // Stopping keeps what was read: some records, fewer than all, and in the order of the log.
        EXPECT_GT(Count, 0u);
        EXPECT_LT(Count, Expected.size());
        EXPECT_TRUE(IsPrefix(Records(*m_pParser->m_LogItems), Expected));
    }
    // A file within the budget loads whole.
    m_pParser->SetMemoryBudget(UINT64_MAX);
    // Shows that the budget caused the stop and that a load cut short leaves the parser usable for
    // the next file.
    EXPECT_EQ(Parse(Compress(LOG_FORMAT_GZIP, Text)), Expected.size());
    EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_COMPLETE);
}

TEST_F(CCompressedLogTest, BinaryFilesAreNotTextLogs)
{
    // Explicit lengths are needed because of the zero bytes inside. In the executable's text the
    // split after \x7f keeps the letter E out of the hex escape.
    const std::string Png =
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10", 20) + std::string(3000, '\x7f');
    const std::string Elf = std::string("\x7f"
                                        "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0>\0",
                                        20) +
                            std::string(1000, '\0');
    // A file is not refused merely for giving no records: two lines that are no log count as
    // complete. Nor is one zero byte enough, as long as a real record follows it. The 80 MiB of
    // zeros pack small and test that the decision is also made on decoded text.
    const struct
    {
        const char* pName;
        std::string Bytes;
        ELoadOutcome Outcome;
    } Cases[] = {
        {"PNG image", Png, LOAD_NOT_TEXT},
        {"executable", Elf, LOAD_NOT_TEXT},
        {"gzip of zeros past the give-up size",
         Compress(LOG_FORMAT_GZIP, std::string(80 << 20, '\0')), LOAD_NOT_TEXT},
        {"xz of an executable", Compress(LOG_FORMAT_XZ, Elf), LOAD_NOT_TEXT},
        {"text that is no log", "hello\nworld\n", LOAD_COMPLETE},
        {"log with a zero byte in a dropped first line",
         std::string("a\0b\n", 4) + LogLine("10.0.0.1", "GET /", "curl") + "\n", LOAD_COMPLETE},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.pName);
        Parse(Case.Bytes);
        EXPECT_EQ(m_pParser->m_LoadResult.Outcome, Case.Outcome);
    }
    // Refers to the last row, whose second line is its single record, so that row has to stay
    // last.
    EXPECT_EQ(m_pParser->m_LogItems->size(), 1u);
}
