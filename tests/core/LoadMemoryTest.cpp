// What a load may take of memory: a line without end (a compressed bomb of zeros or of one
// letter, a sparse file of many gigabytes of zero bytes) is held only up to the line limit or
// the budget, never twice, and read past without keeping it; the records of a plain file stop
// at the budget as those of a compressed one do; and memory that runs out ends the load at the
// memory limit instead of ending the program.
#include "CompressionFixtures.h"
#include "LineReader.h"
#include "LoadFixtures.h"
#include "LogBlockParser.h"
#include "LogInput.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{

constexpr uint64_t MiB = uint64_t(1) << 20;

// Head, then Size zero bytes that take no room on disk, then Tail.
std::string WriteSparse(const CTempDir& Dir, const std::string& Name, const std::string& Head,
                        uint64_t Size, const std::string& Tail)
{
    const std::string Path = Dir.File(Name);
    const int Handle = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(Handle, 0);
    bool bOk = write(Handle, Head.data(), Head.size()) == ssize_t(Head.size());
    bOk = bOk && ftruncate(Handle, off_t(Head.size() + Size)) == 0;
    bOk = bOk && pwrite(Handle, Tail.data(), Tail.size(), off_t(Head.size() + Size)) ==
                     ssize_t(Tail.size());
    close(Handle);
    EXPECT_TRUE(bOk) << "cannot write " << Path;
    return Path;
}

// The process's address space in bytes, as the system counts it against RLIMIT_AS.
uint64_t AddressSpaceInUse()
{
    std::ifstream Status("/proc/self/statm");
    uint64_t Pages = 0;
    Status >> Pages;
    return Pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// Limits this process's address space to what it uses now and Extra more.
void LimitAddressSpace(uint64_t Extra)
{
    struct rlimit Limit;
    Limit.rlim_cur = Limit.rlim_max = rlim_t(AddressSpaceInUse() + Extra);
    setrlimit(RLIMIT_AS, &Limit);
}

class CLoadMemoryTest : public CLoadTest
{
protected:
    // Parses Path as a stream of blocks.
    ELoadOutcome ParseBlocks(const std::string& Path, const CBlockParseSettings& Settings,
                             CBlockParseStats& Stats)
    {
        CLogInput Input(WidePath(Path));
        m_Items = CLogItems();
        CBlockParseFindings Findings;
        m_pParser->m_BotRequests.Build();
        m_pParser->m_BotAgents.Build();
        return ParseLogBlocks(Input, m_pParser->m_BotRequests, m_pParser->m_BotAgents, Settings,
                              m_Items, Findings, &Stats);
    }

    CLogItems m_Items;
};

} // namespace

// A gigabyte of zero bytes without a line feed, packed into a few kilobytes: given up as no
// text after the give-up size, with the default line limit and budget (a quarter and 70% of the
// machine): the line being gathered is no excuse to read, or hold, the whole of it.
TEST_F(CLoadMemoryTest, ZeroBombIsGivenUpEarly)
{
    for (ELogFormat Format : {LOG_FORMAT_GZIP, LOG_FORMAT_ZSTD})
    {
        SCOPED_TRACE(FormatName(Format));
        const std::string Path =
            m_Dir.Write("zeros.log", CompressRepeated(Format, std::string(16 * MiB, '\0'), 64));
        CBlockParseStats Stats;
        CBlockParseSettings Settings;
        Settings.MaxLineLength = DefaultMaxLineLength();
        Settings.MemoryBudget = DefaultMemoryBudget();
        EXPECT_EQ(ParseBlocks(Path, Settings, Stats), LOAD_NOT_TEXT);
        EXPECT_LE(Stats.TextBytes, 80 * MiB);
        EXPECT_LE(Stats.PeakLineBytes, 80 * MiB);
    }
}

// Hundreds of megabytes of one letter between two logs: the line is skipped holding no more
// than the line limit and a piece, and the logs around it are read whole; with a budget below
// the line limit, the load stops at the budget with the records before the line.
TEST_F(CLoadMemoryTest, LetterBombIsSkippedWithinTheLineLimitOrStopsAtTheBudget)
{
    const std::string Before = MakeLoadLog(31, 400);
    const std::string After = MakeLoadLog(32, 300);
    const std::vector<CLoadRecord> Around = PlainRecords(Before + After);
    const std::vector<CLoadRecord> BeforeOnly = PlainRecords(Before);
    for (const auto& [Format, Pieces] :
         {std::pair<ELogFormat, size_t>{LOG_FORMAT_ZSTD, 32}, {LOG_FORMAT_GZIP, 12}})
    {
        SCOPED_TRACE(FormatName(Format));
        const std::string Path = m_Dir.Write(
            "letters.log", Compress(Format, Before) +
                               CompressRepeated(Format, std::string(16 * MiB, 'a'), Pieces) +
                               Compress(Format, "\n" + After));
        CBlockParseStats Stats;
        CBlockParseSettings Settings;
        Settings.MaxLineLength = 8 * MiB;
        EXPECT_EQ(ParseBlocks(Path, Settings, Stats), LOAD_COMPLETE);
        EXPECT_TRUE(SameRecords(LoadRecords(m_Items), Around));
        EXPECT_LE(Stats.PeakLineBytes, Settings.MaxLineLength + 2 * Settings.BlockSize);
        EXPECT_GT(Stats.TextBytes, Pieces * 16 * MiB);

        Settings.MaxLineLength = SIZE_MAX;
        Settings.MemoryBudget = 24 * MiB;
        // A worker that starts only after the line has passed the budget still parses the
        // block handed out before it.
        for (const auto StartDelay : {std::chrono::milliseconds(0), std::chrono::milliseconds(300)})
        {
            SCOPED_TRACE(testing::Message()
                         << "workers start after " << StartDelay.count() << " ms");
            Settings.StartThread = [StartDelay](std::function<void()> Work)
            {
                return std::thread(
                    [StartDelay, Work]
                    {
                        std::this_thread::sleep_for(StartDelay);
                        Work();
                    });
            };
            EXPECT_EQ(ParseBlocks(Path, Settings, Stats), LOAD_MEMORY_LIMIT);
            EXPECT_TRUE(SameRecords(LoadRecords(m_Items), BeforeOnly));
            EXPECT_LE(Stats.PeakLineBytes, Settings.MemoryBudget + Settings.BlockSize);
        }
        Settings.StartThread = nullptr;
    }
}

// Lines just within and just beyond the limit, longer than a block, and a last line without a
// line feed: the pieces of a long line give exactly what the plain file reader gives.
TEST_F(CLoadMemoryTest, LongLinesAroundTheLimitAsThePlainReaderReadsThem)
{
    const size_t Limit = 3 * MiB + 5;
    auto Padded = [](const std::string& Ip, size_t Length)
    {
        const std::string Line = LoadLogLine(Ip, "GET /");
        return LoadLogLine(Ip, "GET /" + std::string(Length - Line.size(), 'x'));
    };
    const std::string Text =
        MakeLoadLog(33, 50) + Padded("10.1.0.1", Limit - 1) + "\n" + Padded("10.1.0.2", Limit - 1) +
        "\r\n" + Padded("10.1.0.3", Limit + 1) + "\n" + Padded("10.1.0.4", Limit) + "\n" +
        MakeLoadLog(34, 50) + Padded("10.1.0.5", 3 * Limit) + "\n" + Padded("10.1.0.6", Limit);
    m_pParser->SetMaxLineLength(Limit);
    const std::vector<CLoadRecord> Expected = PlainRecords(Text);
    ASSERT_EQ(Expected.size(), PlainRecords(MakeLoadLog(33, 50) + MakeLoadLog(34, 50)).size() + 4);
    const std::string Path = m_Dir.Write("long.zst", Compress(LOG_FORMAT_ZSTD, Text));
    for (size_t BlockSize : {size_t(1000), MiB, 4 * MiB})
    {
        SCOPED_TRACE(BlockSize);
        CBlockParseStats Stats;
        CBlockParseSettings Settings;
        Settings.MaxLineLength = Limit;
        Settings.BlockSize = BlockSize;
        EXPECT_EQ(ParseBlocks(Path, Settings, Stats), LOAD_COMPLETE);
        EXPECT_TRUE(SameRecords(LoadRecords(m_Items), Expected));
    }
}

// A sparse plain file with a gigabyte-long line of zero bytes: the reader measures the line
// with one block of buffer and reads past it; a line within the limit is held once, in a
// buffer of its size, not in one that doubled its way there.
TEST_F(CLoadMemoryTest, SparseZeroLineInAPlainFileIsHeldOnceOrNotAtAll)
{
    const std::string Before = MakeLoadLog(35, 300);
    const std::string After = MakeLoadLog(36, 300);
    const std::vector<CLoadRecord> Expected = PlainRecords(Before + After);
    m_pParser->SetMinBytesPerThread(1);
    const struct
    {
        uint64_t LineBytes;
        size_t Limit;
        uint64_t MostHeld;
    } Cases[] = {
        {1024 * MiB, 256 * MiB, CMappedLineReader::BLOCK_SIZE},
        {40 * MiB, 64 * MiB, 40 * MiB + 1},
    };
    for (const auto& Case : Cases)
    {
        const std::string Path =
            WriteSparse(m_Dir, "sparse.log", Before, Case.LineBytes, "\n" + After);
        for (unsigned Threads : {1u, 3u})
        {
            SCOPED_TRACE(std::to_string(Case.LineBytes) + " bytes, " + std::to_string(Threads) +
                         " threads");
            m_pParser->SetParseThreads(Threads);
            m_pParser->SetMaxLineLength(Case.Limit);
            Parse(Path);
            EXPECT_EQ(Outcome(), LOAD_COMPLETE);
            EXPECT_TRUE(SameRecords(Got(), Expected));
            EXPECT_LE(m_pParser->GetPeakBufferBytes(), Case.MostHeld + Threads * MiB);
        }
        unlink(Path.c_str());
    }
}

// Memory that runs out (here: an address-space limit, with the line limit and the budget
// lifted) ends the load at the memory limit with the records before, in the stream parse and
// in the parallel runs alike, instead of ending the program.
TEST_F(CLoadMemoryTest, MemoryRunningOutEndsTheLoadAtTheMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends the program where memory runs out";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string Before = MakeLoadLog(37, 300);
    const size_t Kept = PlainRecords(Before).size();
    const std::string Bomb = m_Dir.Write(
        "bomb.zst", Compress(LOG_FORMAT_ZSTD, Before) +
                        CompressRepeated(LOG_FORMAT_ZSTD, std::string(16 * MiB, 'a'), 128) +
                        Compress(LOG_FORMAT_ZSTD, "\n" + Before));
    const std::string Sparse = WriteSparse(m_Dir, "sparse.log", Before, 1024 * MiB, "\n" + Before);
    for (const std::string& Path : {Bomb, Sparse})
    {
        SCOPED_TRACE(Path);
        EXPECT_EXIT(
            {
                m_pParser->SetMaxLineLength(SIZE_MAX);
                m_pParser->SetMemoryBudget(UINT64_MAX);
                LimitAddressSpace(512 * MiB);
                const size_t Count = Parse(Path);
                _exit(Outcome() == LOAD_MEMORY_LIMIT && Count == Kept ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

// A plain file no larger than the budget whose records may not fit in it is read as a stream
// and stops at the budget; the parallel runs check the budget as they go as well. Either way
// the records are a gapless beginning of the file.
TEST_F(CLoadMemoryTest, PlainFileStopsAtTheBudget)
{
    std::string Text;
    for (int Index = 0; Index < 300000; ++Index)
        Text += LoadLogLine("10.0." + std::to_string(Index % 250) + ".1",
                            "GET /" + std::to_string(Index)) +
                "\n";
    const std::vector<CLoadRecord> Whole = PlainRecords(Text);
    const std::string Path = m_Dir.Write("short-lines.log", Text);
    m_pParser->SetMemoryBudget(Text.size() + MiB);
    Parse(Path);
    EXPECT_EQ(Outcome(), LOAD_MEMORY_LIMIT);
    EXPECT_GT(Got().size(), 1000u);
    EXPECT_TRUE(IsLeadingPart(Got(), Whole));

    CParseRunHooks Hooks = DefaultParseRunHooks();
    Hooks.ReadInRuns = [](uint64_t, uint64_t) { return true; };
    m_pParser->SetRunHooks(Hooks);
    m_pParser->SetMinBytesPerThread(1);
    for (unsigned Threads : {1u, 4u})
    {
        SCOPED_TRACE(Threads);
        m_pParser->SetParseThreads(Threads);
        // Half of what the whole file's records and texts take when read this way.
        m_pParser->SetMemoryBudget(UINT64_MAX);
        Parse(Path);
        ASSERT_EQ(Got().size(), Whole.size());
        const CLogItems& Items = *m_pParser->m_LogItems;
        m_pParser->SetMemoryBudget((Items.size() * sizeof(CLogItem) + Items.GetReservedBytes()) /
                                   2);
        Parse(Path);
        EXPECT_EQ(Outcome(), LOAD_MEMORY_LIMIT);
        EXPECT_GE(Got().size(), 4096u);
        EXPECT_LT(Got().size(), Whole.size());
        EXPECT_TRUE(IsLeadingPart(Got(), Whole));
    }
}

// The worst case the choice of the parallel runs rests on: lines of the shortest accepted kind
// are accepted, and their records stay within it.
TEST_F(CLoadMemoryTest, ShortestAcceptedLinesStayWithinTheWorstCase)
{
    const std::string Shortest[] = {"1.1.1.1 a b c d e f g h", "1.1.1.1 \"\"\"\"[]\"\"c d \"\"h",
                                    "1.1.1.1 a b []\"\"c d e f"};
    for (const std::string& Line : Shortest)
    {
        EXPECT_EQ(Line.size() + 1, MIN_ACCEPTED_LINE_BYTES) << Line;
        EXPECT_EQ(PlainRecords(Line + "\n").size(), 1u) << Line;
    }
    std::string Text;
    for (int Index = 0; Index < 200000; ++Index)
        Text += Shortest[Index % 3] + "\n";
    m_pParser->SetMinBytesPerThread(1);
    for (unsigned Threads : {1u, 4u})
    {
        m_pParser->SetParseThreads(Threads);
        EXPECT_EQ(Parse(m_Dir.Write("shortest.log", Text)), 200000u);
        EXPECT_LE(m_pParser->m_LogItems->GetReservedBytes(),
                  WorstCaseRecordBytes(Text.size(), Threads))
            << Threads;
    }
}
