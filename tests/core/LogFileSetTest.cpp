// Several files as one log: ordered oldest first by their first readable time stamp, records
// joined in that order, bots over the whole set, the outcome of the first file that went wrong.
#include "LogFileSet.h"
#include "CompressionFixtures.h"
#include "LogLoad.h"
#include "LogParser.h"
#include "TestSupport.h"

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::string LogLine(int Client, const std::string& Day, const std::string& Request,
                    const std::string& Agent = "Mozilla/5.0")
{
    return "10.0.0." + std::to_string(Client) + " - - [" + Day + "/Oct/2023:13:55:36 +0000] \"" +
           Request + "\" 200 5 \"-\" \"" + Agent + "\"\n";
}

std::string LogLineAt(int Client, const std::string& Time, const std::string& Request)
{
    return "10.0.0." + std::to_string(Client) + " - - [" + Time + "] \"" + Request +
           "\" 200 5 \"-\" \"Mozilla/5.0\"\n";
}

// The process's resident memory in bytes, 0 where the system does not tell.
// AddressSanitizer keeps freed blocks in quarantine (up to 256 MB), so the resident size says
// nothing about what a load keeps there: 0 means "not known".
uint64_t ResidentBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#else
    std::ifstream Statm("/proc/self/statm");
    uint64_t Pages = 0;
    uint64_t Resident = 0;
    if (!(Statm >> Pages >> Resident))
        return 0;
    return Resident * uint64_t(::sysconf(_SC_PAGESIZE));
#endif
}

class CLogFileSetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir.Write("BotAgents.txt", "bot\n");
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        m_pParser = std::make_unique<CLogParser>();
    }

    std::vector<std::string> Requests() const
    {
        std::vector<std::string> Result;
        for (const CLogItem& Item : *m_pParser->m_LogItems)
            Result.emplace_back(Item.m_Request);
        return Result;
    }

    CTempDir m_Dir;
    std::unique_ptr<CLogParser> m_pParser;
};

} // namespace

TEST_F(CLogFileSetTest, FilesAreOrderedByTheirFirstTimeStamp)
{
    // The newest file has its name first, the oldest starts with lines that give no time.
    const std::string Newest = m_Dir.Write("a.log", LogLine(1, "12", "GET /a"));
    const std::string Middle =
        m_Dir.Write("b.log.zst", Compress(LOG_FORMAT_ZSTD, LogLine(2, "11", "GET /b")));
    const std::string Oldest = m_Dir.Write(
        "c.log.gz", Compress(LOG_FORMAT_GZIP, "garbage\n" + LogLine(3, "99", "GET /bad time") +
                                                  LogLine(3, "10", "GET /c")));
    const std::string NoTime = m_Dir.Write("0.log", "no log line here\n");
    const std::string SameTime = m_Dir.Write("b.log", LogLine(4, "11", "GET /b2"));
    const std::vector<wxString> Ordered = OrderLogFiles({Newest, NoTime, SameTime, Middle, Oldest});
    const std::vector<wxString> Expected = {Oldest, SameTime, Middle, Newest, NoTime};
    EXPECT_EQ(Ordered, Expected);

    int64_t Time = 0;
    EXPECT_TRUE(FindFirstLogTime(Oldest, Time));
    EXPECT_EQ(Time, 1696946136);
    EXPECT_FALSE(FindFirstLogTime(NoTime, Time));
    EXPECT_FALSE(FindFirstLogTime(m_Dir.File("missing.log"), Time));
    // A time stamp past the bytes looked at does not count.
    const std::string Late =
        m_Dir.Write("late.log", std::string(5000, '\n') + LogLine(1, "10", "GET /"));
    EXPECT_FALSE(FindFirstLogTime(Late, Time, 1000));
    EXPECT_TRUE(FindFirstLogTime(Late, Time));
}

TEST_F(CLogFileSetTest, ASetGivesTheRecordsAndBotsOfItsFilesJoined)
{
    const std::string Day10 = LogLine(1, "10", "GET /1") + LogLine(2, "10", "GET /2", "examplebot");
    const std::string Day11 =
        LogLine(3, "11", "GET /3") + "dropped line\r\n" + LogLine(2, "11", "GET /4");
    const std::string Day12 = LogLine(4, "12", "GET /5", "otherbot") + LogLine(1, "12", "GET /6");
    const std::string Files[] = {
        m_Dir.Write("access.log", Day12),
        m_Dir.Write("access.log.2.xz", Compress(LOG_FORMAT_XZ, Day10)),
        m_Dir.Write("access.log.1.bz2", Compress(LOG_FORMAT_BZIP2, Day11)),
    };
    m_pParser->ParseLogFile(m_Dir.Write("joined.log", Day10 + Day11 + Day12));
    const std::vector<std::string> ExpectedRequests = Requests();
    const std::set<uint32_t> ExpectedBots = m_pParser->m_BotIpNumbers;
    const std::map<uint32_t, CBotReason> ExpectedReasons = m_pParser->m_BotReasons;
    const uint64_t ExpectedSkipped = m_pParser->m_SkippedLines.GetTotal();

    EXPECT_EQ(ParseLogFileSet(*m_pParser, {Files[0], Files[1], Files[2]}), 6u);
    EXPECT_EQ(Requests(), ExpectedRequests);
    EXPECT_EQ(m_pParser->m_BotIpNumbers, ExpectedBots);
    // Bot reasons point at records of the joined set; dropped lines are counted over all files.
    ASSERT_EQ(m_pParser->m_BotReasons.size(), ExpectedReasons.size());
    for (const auto& [IpNumber, Reason] : ExpectedReasons)
        EXPECT_EQ(m_pParser->m_BotReasons.at(IpNumber).RecordIndex, Reason.RecordIndex);
    EXPECT_EQ(m_pParser->m_SkippedLines.GetTotal(), ExpectedSkipped);
    EXPECT_EQ(m_pParser->m_LoadResult.Files, 3u);
    EXPECT_EQ(m_pParser->m_LoadResult.Records, 6u);
    EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_COMPLETE);
    EXPECT_EQ(FormatLoadStatus(m_pParser->m_LoadResult), "6 log records processed from 3 files");
    // The result lists the files in the order read, which is the order of their records.
    const std::vector<CLoadFileResult>& Read = m_pParser->m_LoadResult.FileResults;
    ASSERT_EQ(Read.size(), 3u);
    const size_t ExpectedOrder[] = {1, 2, 0};
    for (size_t Position = 0; Position < 3; ++Position)
    {
        EXPECT_EQ(Read[Position].RequestIndex, ExpectedOrder[Position]);
        EXPECT_EQ(Read[Position].Records, 2u);
        EXPECT_EQ(Read[Position].Outcome, LOAD_COMPLETE);
        EXPECT_TRUE(Read[Position].bRead);
    }
    EXPECT_EQ(Read[0].Name, "access.log.2.xz");
}

TEST_F(CLogFileSetTest, EveryFileThatWentWrongIsNamed)
{
    const std::string Good = m_Dir.Write("access.log", LogLine(1, "12", "GET /good"));
    // Two members, the second cut short: its line is lost, the first member's kept.
    const std::string First = Compress(LOG_FORMAT_GZIP, LogLine(2, "10", "GET /cut"));
    const std::string Second = Compress(LOG_FORMAT_GZIP, LogLine(2, "10", "GET /lost"));
    const std::string Cut =
        m_Dir.Write("access.log.1.gz", First + Second.substr(0, Second.size() / 2));
    const std::string Image = m_Dir.Write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    ParseLogFileSet(*m_pParser, {Good, Image, Cut});
    EXPECT_EQ(FormatLoadStatus(m_pParser->m_LoadResult),
              "2 log records processed from 3 files; 2 files did not load fully: "
              "access.log.1.gz ended early, image.png is not a text log");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /cut", "GET /good"}));
    // The outcome of the whole is the one that lost records, wherever it stands.
    const std::string OtherImage = m_Dir.Write("a.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    ParseLogFileSet(*m_pParser, {Good, Image, Cut, OtherImage});
    EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_ENDED_EARLY);
    EXPECT_EQ(m_pParser->m_LoadResult.OutcomeFile, "access.log.1.gz");
    // With one problem only, the text is that of a single problem.
    ParseLogFileSet(*m_pParser, {Good, Cut});
    EXPECT_EQ(FormatLoadStatus(m_pParser->m_LoadResult),
              "2 log records processed from 2 files; access.log.1.gz ended early");

    // The budget holds for the whole set: loading stops in the file that passes it.
    std::string Big;
    for (int Index = 0; Index < 400000; ++Index)
        Big += LogLine(1 + Index % 200, "11", "GET /same");
    const std::string BigFile = m_Dir.Write("big.log.zst", Compress(LOG_FORMAT_ZSTD, Big));
    m_pParser->SetMemoryBudget(uint64_t(1) << 20);
    ParseLogFileSet(*m_pParser, {Good, BigFile});
    EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_MEMORY_LIMIT);
    EXPECT_EQ(m_pParser->m_LoadResult.OutcomeFile, "big.log.zst");
    EXPECT_LT(m_pParser->m_LoadResult.Records, 400001u);
    EXPECT_EQ(m_pParser->GetMemoryBudget(), uint64_t(1) << 20);
}

TEST_F(CLogFileSetTest, AFileNamedMoreThanOnceIsReadOnce)
{
    const std::string First = m_Dir.Write("access.log", LogLine(1, "10", "GET /1"));
    const std::string Second = m_Dir.Write("access.log.1", LogLine(2, "11", "GET /2"));
    // The same file under other names: a symbolic link, a hard link, a path with a detour.
    const std::string SymbolicLink = m_Dir.File("link.log");
    const std::string HardLink = m_Dir.File("hard.log");
    ASSERT_EQ(::symlink(First.c_str(), SymbolicLink.c_str()), 0);
    ASSERT_EQ(::link(Second.c_str(), HardLink.c_str()), 0);
    const std::string Detour = m_Dir.Path() + "/./access.log.1";

    CLoadRequest Request;
    Request.FileNames = {Second, First, First, SymbolicLink, HardLink, Detour};
    const CLoadResult Result = LoadLogFiles(*m_pParser, Request);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /1", "GET /2"}));
    EXPECT_EQ(Result.Files, 2u);
    EXPECT_EQ(Result.FileResults.size(), 2u);
    const std::vector<std::pair<size_t, size_t>> ExpectedRepeats = {{2, 1}, {3, 1}, {4, 0}, {5, 0}};
    std::vector<std::pair<size_t, size_t>> Repeats;
    for (const CLoadRepeat& Repeat : Result.Repeats)
        Repeats.emplace_back(Repeat.RequestIndex, Repeat.FirstIndex);
    EXPECT_EQ(Repeats, ExpectedRepeats);
    EXPECT_EQ(FormatLoadStatus(Result), "2 log records processed from 2 files; 2 files were named "
                                        "more than once and read once");

    Request.FileNames = {First, First};
    EXPECT_EQ(FormatLoadStatus(LoadLogFiles(*m_pParser, Request)),
              "1 log records processed; access.log was named more than once and read once");
}

// On 1 November 2020 New York's clocks went back from 02:00 EDT to 01:00 EST: 01:30 EDT (05:30
// UTC) came before 01:10 EST (06:10 UTC), although its wall-clock time is later.
TEST_F(CLogFileSetTest, TheOrderFollowsTheLoggedOffsetsAcrossAFallBack)
{
    CScopedTimeZone Zone("America/New_York");
    const std::string Older =
        m_Dir.Write("b.log", LogLineAt(1, "01/Nov/2020:01:30:00 -0400", "GET /older"));
    const std::string Newer =
        m_Dir.Write("a.log", LogLineAt(2, "01/Nov/2020:01:10:00 -0500", "GET /newer"));
    int64_t Time = 0;
    ASSERT_TRUE(FindFirstLogTime(Newer, Time));
    EXPECT_EQ(Time, 1604211000);
    ASSERT_TRUE(FindFirstLogTime(Older, Time));
    EXPECT_EQ(Time, 1604208600);
    EXPECT_EQ(OrderLogFiles({Newer, Older}), (std::vector<wxString>{Older, Newer}));
    ParseLogFileSet(*m_pParser, {Newer, Older});
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /older", "GET /newer"}));
}

// Each file of a set costs what its records and texts need, not a fixed amount: two thousand
// logs of ten lines load within a small budget.
TEST_F(CLogFileSetTest, ThousandsOfSmallLogsCostWhatTheirRecordsNeed)
{
    std::string Small;
    for (int Line = 0; Line < 10; ++Line)
        Small += LogLine(Line, "10", "GET /page/" + std::to_string(Line) + " HTTP/1.1",
                         "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0");
    constexpr size_t FILES = 2000;
    // Plain files are read in runs, compressed ones as a stream of blocks.
    for (const ELogFormat Format : {LOG_FORMAT_PLAIN, LOG_FORMAT_GZIP})
    {
        SCOPED_TRACE(FormatName(Format));
        const std::string Bytes = Format == LOG_FORMAT_PLAIN ? Small : Compress(Format, Small);
        CLoadRequest Request;
        for (size_t Index = 0; Index < FILES; ++Index)
            Request.FileNames.push_back(
                m_Dir.Write("access-" + std::to_string(Index) + "." + FormatName(Format), Bytes));
        m_pParser->SetMemoryBudget(uint64_t(256) << 20);
        const uint64_t ResidentBefore = ResidentBytes();
        const CLoadResult Result = LoadLogFiles(*m_pParser, Request);
        const uint64_t ResidentAfter = ResidentBytes();
        EXPECT_EQ(Result.Outcome, LOAD_COMPLETE);
        EXPECT_EQ(Result.Files, FILES);
        EXPECT_EQ(Result.Records, FILES * 10);
        // About 2 MB of text and records in all, with room to spare for the blocks.
        EXPECT_LT(m_pParser->m_LogItems->GetReservedBytes(), uint64_t(48) << 20);
        if (ResidentBefore != 0)
            EXPECT_LT(ResidentAfter - std::min(ResidentAfter, ResidentBefore), uint64_t(128) << 20);
    }
}
