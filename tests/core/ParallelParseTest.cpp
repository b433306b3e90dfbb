// A log parsed on several threads must give exactly what one pass over the file gives: the
// same records in the same order, the same bot set, the same profiling counts.
#include "LineReader.h"
#include "LogParser.h"
#include "ProfilingTimer.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using CLines = std::vector<std::string>;

std::wstring Wide(const std::string& Path)
{
    return std::wstring(Path.begin(), Path.end());
}

CLines ReadRange(const CMappedLineReader& Whole, uint64_t Begin, uint64_t End,
                 size_t MaxLineLength = CMappedLineReader::DefaultMaxLineLength())
{
    CMappedLineReader Reader(Whole, Begin, End, 4);
    Reader.SetMaxLineLength(MaxLineLength);
    CLines Lines;
    std::string Line;
    while (Reader.ReadLine(Line))
        Lines.push_back(Line);
    return Lines;
}

CLines ReadWhole(const std::string& Path,
                 size_t MaxLineLength = CMappedLineReader::DefaultMaxLineLength())
{
    CMappedLineReader Reader(Wide(Path));
    Reader.SetMaxLineLength(MaxLineLength);
    CLines Lines;
    std::string Line;
    while (Reader.ReadLine(Line))
        Lines.push_back(Line);
    return Lines;
}

// Texts whose line ends sit at every kind of place a range boundary can hit.
const std::string ReaderTexts[] = {
    "a\nbb\nccc\n", "a\r\nbb\r\n\r\nccc",         "\n\n\nx\n\n",
    "\r\r\n\rz\r",  std::string("n\0l\n\0\n", 6), "single line without a line feed",
};

std::string LogLine(const std::string& Ip, const std::string& Request, const std::string& Agent,
                    const std::string& Date = "10/Oct/2023:13:55:36 +0200",
                    const std::string& Status = "200")
{
    return Ip + " - - [" + Date + "] \"" + Request + "\" " + Status + " 512 \"-\" \"" + Agent +
           "\"";
}

// A log of lines of every size and kind: accepted lines, bot lines, malformed and empty lines,
// very long lines, in a fixed pseudo-random order.
std::string MakeLog(unsigned Seed, size_t LineCount, const char* pLineEnd)
{
    std::mt19937 Random(Seed);
    const char* const Agents[] = {"Mozilla/5.0 (X11; Linux x86_64)", "examplebot/2.1", "curl/8.4",
                                  "-"};
    const char* const Requests[] = {"GET / HTTP/1.1", "GET /wp-login.php HTTP/1.1",
                                    "POST /api HTTP/1.1", "GET /a\\\"b HTTP/1.0"};
    std::string Text;
    for (size_t Index = 0; Index < LineCount; ++Index)
    {
        const std::string Ip =
            "10.0." + std::to_string(Random() % 7) + "." + std::to_string(Random() % 5);
        std::string Line;
        switch (Random() % 10)
        {
        case 0:
            Line = "";
            break;
        case 1:
            Line = "garbage \"unterminated";
            break;
        case 2:
            Line = LogLine(Ip, "GET /" + std::string(Random() % 3000, 'x'), Agents[Random() % 4]);
            break;
        case 3:
            Line = LogLine("2001:db8::1", "GET /v6", Agents[0]);
            break;
        case 4:
            Line = LogLine(Ip, Requests[Random() % 4], Agents[Random() % 4],
                           "29/Oct/2023:02:" + std::to_string(10 + Random() % 50) + ":00 +0100");
            break;
        default:
            Line = LogLine(Ip, Requests[Random() % 4], Agents[Random() % 4]);
            break;
        }
        Text += Line + pLineEnd;
    }
    return Text;
}

using CRecord =
    std::tuple<std::string, std::string, std::string, std::string, int64_t, uint32_t, uint32_t>;

std::vector<CRecord> Records(const CLogParser& Parser)
{
    std::vector<CRecord> Result;
    for (const CLogItem& Item : *Parser.m_LogItems)
        Result.emplace_back(std::string(Item.m_StatusText), std::string(Item.m_UserAgent),
                            std::string(Item.m_Request), std::string(Item.m_DateText), Item.m_Time,
                            Item.m_IpNumber, Item.GetStatus());
    return Result;
}

int64_t SplitTimerCount()
{
    for (CProfilingTimerNode* pNode = g_ProfilingTimers.next; pNode != &g_ProfilingTimers;
         pNode = pNode->next)
        if (std::strcmp(pNode->TimerName, "LogSplitStrings") == 0)
            return pNode->pTimer->GetCount();
    return 0;
}

class CParallelParseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir.Write("BotAgents.txt", "bot\n");
        m_Dir.Write("BotRequests.txt", "wp-login\n");
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        m_pParser = std::make_unique<CLogParser>();
    }

    // Parses the file on Threads threads, cut into runs as short as the file allows.
    size_t Parse(const std::string& Path, unsigned Threads)
    {
        m_pParser->SetParseThreads(Threads);
        m_pParser->SetMinBytesPerThread(1);
        return m_pParser->ParseLogFile(wxString(Path));
    }

    CTempDir m_Dir;
    std::unique_ptr<CLogParser> m_pParser;
};
} // namespace

// Reads the file as three adjacent ranges cut at every pair of offsets and expects the lines of
// one reader over the whole file each time.
void ExpectRangesReadLikeOneReader(const std::string& Path, const std::string& Text,
                                   size_t MaxLineLength)
{
    const CLines Expected = ReadWhole(Path, MaxLineLength);
    CMappedLineReader Whole(Wide(Path));
    ASSERT_TRUE(Whole.IsOpen());
    for (uint64_t Cut = 0; Cut <= Text.size(); ++Cut)
        for (uint64_t Second = Cut; Second <= Text.size(); ++Second)
        {
            CLines Lines = ReadRange(Whole, 0, Cut, MaxLineLength);
            for (const std::string& Line : ReadRange(Whole, Cut, Second, MaxLineLength))
                Lines.push_back(Line);
            for (const std::string& Line : ReadRange(Whole, Second, Text.size(), MaxLineLength))
                Lines.push_back(Line);
            ASSERT_EQ(Lines, Expected) << "cuts " << Cut << ", " << Second << " of " << Text;
        }
}

TEST(RangeLineReader, AdjacentRangesHandOutEveryLineOnce)
{
    CTempDir Dir;
    for (const std::string& Text : ReaderTexts)
        ExpectRangesReadLikeOneReader(Dir.Write("lines.txt", Text), Text,
                                      CMappedLineReader::DefaultMaxLineLength());
}

// A skipped overlong line may run into the next range with a short or a long tail there; the
// line after it belongs to the range where it starts, and to no other.
TEST(RangeLineReader, SkippedLongLinesDoNotRepeatOrLoseTheirNeighbours)
{
    const size_t MaxLineLength = 5;
    const std::string Texts[] = {
        "a\n0123456789\nb\ncc\n012345678901\r\nd\n0123456\ne",
        "0123456789\n012345\n\n0123456789ab\nxy\n",
        "ab\n01234\n012345\n01234\r\n0123456789",
    };
    CTempDir Dir;
    for (const std::string& Text : Texts)
    {
        const std::string Path = Dir.Write("long.txt", Text);
        // The limit does bite: some lines are skipped, the others kept.
        const CLines Kept = ReadWhole(Path, MaxLineLength);
        ASSERT_FALSE(Kept.empty());
        ASSERT_LT(Kept.size(), ReadWhole(Path).size());
        ExpectRangesReadLikeOneReader(Path, Text, MaxLineLength);
    }
}

TEST(RangeLineReader, EmptyOrOutsideRangeHasNoLines)
{
    CTempDir Dir;
    const std::string Path = Dir.Write("lines.txt", "a\nb\n");
    CMappedLineReader Whole(Wide(Path));
    EXPECT_TRUE(ReadRange(Whole, 1, 1).empty());
    EXPECT_TRUE(ReadRange(Whole, 3, 2).empty());
    EXPECT_TRUE(ReadRange(Whole, 4, 100).empty());
    CMappedLineReader Missing(Wide(Dir.Path() + "/missing.txt"));
    EXPECT_TRUE(ReadRange(Missing, 0, 10).empty());
}

TEST_F(CParallelParseTest, ThreadsGiveTheRecordsAndBotsOfOnePass)
{
    CScopedTimeZone Zone("Europe/Berlin");
    struct CCase
    {
        const char* pName;
        std::string Text;
    };
    const std::string Lf = MakeLog(1, 300, "\n");
    const CCase Cases[] = {
        {"LF", Lf},
        {"CRLF", MakeLog(1, 300, "\r\n")},
        {"no final line feed", Lf.substr(0, Lf.size() - 1)},
        {"last line cut short", Lf.substr(0, Lf.size() - 40)},
        {"one line", LogLine("10.0.0.1", "GET /", "examplebot")},
        {"only line feeds", std::string(50, '\n')},
    };
    for (const CCase& Case : Cases)
    {
        const std::string Path = m_Dir.Write("access.log", Case.Text);
        const size_t Count = Parse(Path, 1);
        const std::vector<CRecord> Expected = Records(*m_pParser);
        const std::set<uint32_t> ExpectedBots = m_pParser->m_BotIpNumbers;
        for (unsigned Threads : {2u, 3u, 4u, 7u, 16u, 61u})
        {
            const int64_t SplitsBefore = SplitTimerCount();
            EXPECT_EQ(Parse(Path, Threads), Count) << Case.pName << ", " << Threads << " threads";
            EXPECT_EQ(Records(*m_pParser), Expected) << Case.pName << ", " << Threads;
            EXPECT_EQ(m_pParser->m_BotIpNumbers, ExpectedBots) << Case.pName << ", " << Threads;
            // Every line is split exactly once, whatever thread read it.
            EXPECT_EQ(SplitTimerCount() - SplitsBefore, int64_t(ReadWhole(Path).size()))
                << Case.pName << ", " << Threads;
        }
    }
    // The generated log does hold bots and long lines, so the comparison above means something.
    Parse(m_Dir.Write("access.log", Lf), 3);
    EXPECT_FALSE(m_pParser->m_BotIpNumbers.empty());
    EXPECT_GT(m_pParser->m_LogItems->size(), 100u);
}

TEST_F(CParallelParseTest, DefaultThreadCountGivesTheSameRecords)
{
    CScopedTimeZone Zone("UTC");
    const std::string Path = m_Dir.Write("access.log", MakeLog(7, 2000, "\n"));
    m_pParser->SetParseThreads(1);
    m_pParser->ParseLogFile(wxString(Path));
    const std::vector<CRecord> Expected = Records(*m_pParser);
    m_pParser->SetParseThreads(0);
    m_pParser->SetMinBytesPerThread(1024);
    m_pParser->ParseLogFile(wxString(Path));
    EXPECT_EQ(Records(*m_pParser), Expected);
}

// A wall-clock time that occurs twice is its first occurrence, and a skipped one is read as
// standard time, whatever time stamp was read before.
TEST(LogTime, RepeatedAndSkippedHoursDoNotDependOnThePreviousStamp)
{
    CScopedTimeZone Zone("Europe/Berlin");
    const std::string Before[] = {"15/Jan/2023:12:00:00 +0100", "15/Jul/2023:12:00:00 +0200",
                                  "29/Oct/2023:03:30:00 +0100", "29/Oct/2023:01:30:00 +0200"};
    for (const std::string& Previous : Before)
    {
        int64_t Ignored = 0;
        ASSERT_TRUE(ParseLogTime(Previous.data(), Previous.size(), Ignored));
        int64_t Time = 0;
        const std::string Repeated = "29/Oct/2023:02:30:00 +0200";
        ASSERT_TRUE(ParseLogTime(Repeated.data(), Repeated.size(), Time));
        EXPECT_EQ(Time, 1698539400) << "after " << Previous;
        const std::string Skipped = "26/Mar/2023:02:30:00 +0100";
        ASSERT_TRUE(ParseLogTime(Skipped.data(), Skipped.size(), Time));
        EXPECT_EQ(Time, 1679794200) << "after " << Previous;
    }
}

// However many threads read, their line buffers together stay within the line limit (and the
// one byte more that shows a line is too long), and the records are those of one reader.
TEST_F(CParallelParseTest, LineBuffersOfAllThreadsStayWithinTheLimit)
{
    CScopedTimeZone Zone("UTC");
    const size_t Limit = 2500;
    // Lines of up to about 3100 bytes, and a run of NUL bytes as a sparse file holds them.
    const std::string Text =
        MakeLog(3, 400, "\n") + std::string(9000, '\0') + "\n" + MakeLog(4, 100, "\n");
    const std::string Path = m_Dir.Write("access.log", Text);
    const size_t Unlimited = Parse(Path, 1);
    m_pParser->SetMaxLineLength(Limit);
    const size_t Count = Parse(Path, 1);
    const std::vector<CRecord> Expected = Records(*m_pParser);
    ASSERT_GT(Count, 100u);
    ASSERT_LT(Count, Unlimited) << "the limit must drop some lines";
    EXPECT_LE(m_pParser->GetPeakBufferBytes(), Limit + 1);
    for (unsigned Threads : {2u, 5u, 16u, 61u})
    {
        EXPECT_EQ(Parse(Path, Threads), Count) << Threads << " threads";
        EXPECT_EQ(Records(*m_pParser), Expected) << Threads << " threads";
        EXPECT_GT(m_pParser->GetPeakBufferBytes(), 0u) << Threads << " threads";
        EXPECT_LE(m_pParser->GetPeakBufferBytes(), Limit + 1) << Threads << " threads";
    }
}

namespace
{
std::system_error NoThread()
{
    return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// A reader whose reading runs out of memory.
class CExhaustedReader : public CMappedLineReader
{
public:
    using CMappedLineReader::CMappedLineReader;
    using CMappedLineReader::ReadLine;
    bool ReadLine(std::string_view&) override { throw std::bad_alloc(); }
};
} // namespace

// A thread that cannot be started or a run whose file handle cannot be duplicated costs
// speed, never lines.
TEST_F(CParallelParseTest, FailuresAroundTheThreadsLoseNoLines)
{
    CScopedTimeZone Zone("UTC");
    const std::string Path = m_Dir.Write("access.log", MakeLog(9, 600, "\n"));
    const size_t Count = Parse(Path, 1);
    const std::vector<CRecord> Expected = Records(*m_pParser);
    const std::set<uint32_t> ExpectedBots = m_pParser->m_BotIpNumbers;
    ASSERT_GT(Count, 100u);
    struct CCase
    {
        const char* pName;
        // Whether the n-th thread start (from 1) throws, and whether the n-th run's reader
        // fails to open.
        bool (*pThreadFails)(unsigned);
        bool (*pOpenFails)(unsigned);
    };
    const CCase Cases[] = {
        {"no thread starts", [](unsigned) { return true; }, [](unsigned) { return false; }},
        {"every other thread starts", [](unsigned Start) { return Start % 2 == 1; },
         [](unsigned) { return false; }},
        {"third run has no handle", [](unsigned) { return false; },
         [](unsigned Open) { return Open == 3; }},
        {"first run has no handle", [](unsigned) { return false; },
         [](unsigned Open) { return Open == 1; }},
        {"no handle and no thread", [](unsigned) { return true; },
         [](unsigned Open) { return Open >= 2; }},
    };
    for (const CCase& Case : Cases)
    {
        unsigned Starts = 0;
        unsigned Opens = 0;
        CParseRunHooks Hooks = DefaultParseRunHooks();
        Hooks.StartThread = [&Starts, &Case](std::function<void()> Work)
        {
            if (Case.pThreadFails(++Starts))
                throw NoThread();
            return std::thread(std::move(Work));
        };
        Hooks.OpenRun =
            [&Opens, &Case](const CMappedLineReader& Whole, uint64_t Begin, uint64_t End)
        {
            // A reader of an empty range is not open, as after a failed duplication.
            return Case.pOpenFails(++Opens)
                       ? std::make_unique<CMappedLineReader>(Whole, 0, 0)
                       : std::make_unique<CMappedLineReader>(Whole, Begin, End);
        };
        m_pParser->SetRunHooks(Hooks);
        for (unsigned Threads : {2u, 4u, 7u})
        {
            EXPECT_EQ(Parse(Path, Threads), Count) << Case.pName << ", " << Threads;
            EXPECT_EQ(Records(*m_pParser), Expected) << Case.pName << ", " << Threads;
            EXPECT_EQ(m_pParser->m_BotIpNumbers, ExpectedBots) << Case.pName << ", " << Threads;
        }
    }
}

// Memory exhausted on a worker thread ends the load at the memory limit, as the budget would,
// instead of ending the program; the records kept are a gapless beginning of the file.
TEST_F(CParallelParseTest, ExhaustedMemoryOnAThreadEndsTheLoadAtTheMemoryLimit)
{
    const std::string Path = m_Dir.Write("access.log", MakeLog(9, 600, "\n"));
    const size_t Count = Parse(Path, 4);
    const std::vector<CRecord> Expected = Records(*m_pParser);
    CParseRunHooks Hooks = DefaultParseRunHooks();
    unsigned Opens = 0;
    Hooks.OpenRun = [&Opens](const CMappedLineReader& Whole, uint64_t Begin, uint64_t End)
    {
        if (++Opens == 3)
            return std::unique_ptr<CMappedLineReader>(new CExhaustedReader(Whole, Begin, End));
        return std::make_unique<CMappedLineReader>(Whole, Begin, End);
    };
    m_pParser->SetRunHooks(Hooks);
    EXPECT_LT(Parse(Path, 4), Count);
    EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_MEMORY_LIMIT);
    const std::vector<CRecord> Got = Records(*m_pParser);
    EXPECT_TRUE(std::equal(Got.begin(), Got.end(), Expected.begin()));
    m_pParser->SetRunHooks(DefaultParseRunHooks());
    EXPECT_EQ(Parse(Path, 4), Count);
    EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_COMPLETE);
}
