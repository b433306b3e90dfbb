// Several files as one log: ordered oldest first by their first readable time stamp, records
// joined in that order, bots over the whole set, the outcome of the first file that went wrong.
#include "LogFileSet.h"
#include "CompressionFixtures.h"
#include "LogParser.h"
#include "TestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string LogLine(int Client, const std::string& Day, const std::string& Request,
                    const std::string& Agent = "Mozilla/5.0")
{
    return "10.0.0." + std::to_string(Client) + " - - [" + Day + "/Oct/2023:13:55:36 +0000] \"" +
           Request + "\" 200 5 \"-\" \"" + Agent + "\"\n";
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
}

TEST_F(CLogFileSetTest, TheFirstFileThatWentWrongIsNamed)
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
              "2 log records processed from 3 files; access.log.1.gz ended early");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /cut", "GET /good"}));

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
