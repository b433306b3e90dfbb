// The one load entry: progress while a file is read, a cancel that keeps a gapless beginning of
// the log, and the results of each file, for plain files read in parallel runs and for
// compressed files read as a stream of blocks.
#include "LogLoad.h"
#include "CompressionFixtures.h"
#include "LogParser.h"
#include "TestSupport.h"

#include <wx/filename.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{

// About 15 MB of lines, every request different, every fifth client a bot.
std::string BigLog(size_t Lines)
{
    std::string Text;
    Text.reserve(Lines * 160);
    for (size_t Index = 0; Index < Lines; ++Index)
        Text += "10." + std::to_string(Index / 65536 % 256) + "." +
                std::to_string(Index / 256 % 256) + "." + std::to_string(Index % 256) +
                " - - [10/Oct/2023:13:55:36 +0000] \"GET /page/" + std::to_string(Index) +
                " HTTP/1.1\" 200 512 \"-\" \"" +
                (Index % 5 == 0 ? "examplebot/1.0" : "Mozilla/5.0 (X11; Linux x86_64)") + "\"\n";
    return Text;
}

// How a load is read: plain in parallel runs, plain on one thread, compressed.
struct CLoadCase
{
    // Shown in the trace of a failed check, as the tests below run the same checks for each row.
    const char* pName;
    ELogFormat Format;
    unsigned Threads;
};

// SetUp lowers the bytes needed per thread to 1 MiB, so a text of over 10 MB is large enough to be
// divided among four threads in the first row.
const CLoadCase LoadCases[] = {
    {"plain, four runs", LOG_FORMAT_PLAIN, 4},
    {"plain, one run", LOG_FORMAT_PLAIN, 1},
    {"gzip", LOG_FORMAT_GZIP, 2},
    {"zstd", LOG_FORMAT_ZSTD, 2},
};

// The log files are written and compressed once for the whole suite, since that is the slow part,
// while each test gets a new parser. Tests may add files to the directory but must leave the three
// big logs as they are.
class CLogLoadTest : public testing::Test
{
protected:
    // The directory has to exist before anything is written to it. The three files hold the same
    // text, so the records expected from one are those expected from the others. The pattern "bot"
    // matches the agent "examplebot/1.0" of every fifth line.
    static void SetUpTestSuite()
    {
        s_pDir = new CTempDir;
        s_pDir->Write("BotAgents.txt", "bot\n");
        const std::string Text = BigLog(100000);
        s_pPlain = new std::string(s_pDir->Write("big.log", Text));
        s_pGzip = new std::string(s_pDir->Write("big.log.gz", Compress(LOG_FORMAT_GZIP, Text)));
        s_pZstd = new std::string(s_pDir->Write("big.log.zst", Compress(LOG_FORMAT_ZSTD, Text)));
    }
    // The strings hold paths, not open files, so they can go before the directory they point into.
    static void TearDownTestSuite()
    {
        delete s_pPlain;
        delete s_pGzip;
        delete s_pZstd;
        delete s_pDir;
    }
    void SetUp() override
    {
        // The parser reads its pattern files from the working directory when it is constructed, so
        // the directory has to be switched before make_unique. Without this no record would count
        // as a bot.
        CScopedWorkingDir WorkingDir(s_pDir->Path());
        m_pParser = std::make_unique<CLogParser>();
        m_pParser->SetMinBytesPerThread(uint64_t(1) << 20);
    }

    // A format other than gzip or zstd falls through to the plain file.
    static std::string FileOf(ELogFormat Format)
    {
        return Format == LOG_FORMAT_GZIP   ? *s_pGzip
               : Format == LOG_FORMAT_ZSTD ? *s_pZstd
                                           : *s_pPlain;
    }
    // The requests are copied into strings of their own, so a list taken here stays usable after
    // the next load has replaced the parser's records.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> Result;
        for (const CLogItem& Item : *m_pParser->m_LogItems)
            Result.emplace_back(Item.m_Request);
        return Result;
    }

    static CTempDir* s_pDir;
    static std::string* s_pPlain;
    static std::string* s_pGzip;
    static std::string* s_pZstd;
    std::unique_ptr<CLogParser> m_pParser;
};

CTempDir* CLogLoadTest::s_pDir = nullptr;
std::string* CLogLoadTest::s_pPlain = nullptr;
std::string* CLogLoadTest::s_pGzip = nullptr;
std::string* CLogLoadTest::s_pZstd = nullptr;

// The size on disk, which for a compressed log is the compressed size. Progress is measured
// against this and not against the length of the unpacked text.
uint64_t SizeOf(const std::string& Path)
{
    return uint64_t(wxFileName::GetSize(Path).GetValue());
}

} // namespace

TEST_F(CLogLoadTest, ProgressComesOnTheCallingThreadAndEndsAtTheFileSize)
{
    for (const CLoadCase& Case : LoadCases)
    {
        SCOPED_TRACE(Case.pName);
        m_pParser->SetParseThreads(Case.Threads);
        const std::string Path = FileOf(Case.Format);
        std::vector<CLoadProgress> Reports;
        // Once set it stays set, so a single report from another thread fails the test even if
        // later ones come from the caller.
        bool bOtherThread = false;
        const std::thread::id Caller = std::this_thread::get_id();
        CLoadRequest Request;
        Request.FileNames = {Path};
        // The captures by reference hold because the request and the load both end within this
        // pass of the loop.
        Request.OnProgress = [&](const CLoadProgress& Progress)
        {
            bOtherThread = bOtherThread || std::this_thread::get_id() != Caller;
            Reports.push_back(Progress);
        };
        const auto Start = std::chrono::steady_clock::now();
        const CLoadResult Result = LoadLogFiles(*m_pParser, Request);
        const double Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        EXPECT_EQ(Result.Outcome, LOAD_COMPLETE);
        EXPECT_EQ(Result.Records, 100000u);
        EXPECT_FALSE(bOtherThread);
        // An assertion that ends the test, because back() below must not be called on an empty
        // vector.
        ASSERT_FALSE(Reports.empty());
        // A few times a second at most, and once at the end.
        EXPECT_LE(double(Reports.size()), Seconds / 0.2 + 2);
        // Equal neighbours are allowed: two reports may come without further bytes read between
        // them, but the count must not go back.
        for (size_t Index = 1; Index < Reports.size(); ++Index)
            EXPECT_LE(Reports[Index - 1].FileBytesDone, Reports[Index].FileBytesDone);
        const CLoadProgress& Last = Reports.back();
        EXPECT_EQ(Last.FileBytesTotal, SizeOf(Path));
        EXPECT_EQ(Last.FileBytesDone, Last.FileBytesTotal);
        EXPECT_EQ(Last.FileName, wxFileName(Path).GetFullName().ToStdString());
        EXPECT_EQ(Last.FileIndex, 0u);
        EXPECT_EQ(Last.FileCount, 1u);
    }
}

// The cancel comes with the first report, in the middle of the file: the records kept are the
// first ones of the log, with no gap, and the bots and reasons are those of the records kept.
TEST_F(CLogLoadTest, ACancelKeepsAGaplessBeginning)
{
    // One thread and no cancel give the complete list in file order, against which the beginnings
    // kept by the cancelled loads are compared.
    m_pParser->SetParseThreads(1);
    m_pParser->ParseLogFile(*s_pPlain);
    const std::vector<std::string> All = Requests();
    for (const CLoadCase& Case : LoadCases)
    {
        SCOPED_TRACE(Case.pName);
        m_pParser->SetParseThreads(Case.Threads);
        std::atomic<bool> bCancel{false};
        CLoadRequest Request;
        Request.FileNames = {FileOf(Case.Format)};
        Request.pCancel = &bCancel;
        // Setting the flag from inside the callback ties the cancel to the first report and not to
        // a delay, so it does not depend on the speed of the machine.
        Request.OnProgress = [&](const CLoadProgress&) { bCancel = true; };
        const CLoadResult Result = LoadLogFiles(*m_pParser, Request);
        EXPECT_EQ(Result.Outcome, LOAD_CANCELLED);
        // With one file in the request the status has no "from 1 files" part.
        EXPECT_EQ(FormatLoadStatus(Result),
                  std::to_string(Result.Records) + " log records processed; cancelled");
        const std::vector<std::string> Kept = Requests();
        EXPECT_GT(Kept.size(), 0u);
        // This has to stop the test on failure: the std::equal below reads as many elements of the
        // full list as there are kept records, and would run past its end if more were kept.
        ASSERT_LT(Kept.size(), All.size());
        EXPECT_TRUE(std::equal(Kept.begin(), Kept.end(), All.begin()));
        // Every fifth record is a bot's, each of its own address.
        EXPECT_EQ(m_pParser->m_BotIpNumbers.size(), (Kept.size() + 4) / 5);
        // A reason that still pointed at a record cut off by the cancel would have an index past
        // the end, or name a record of another address.
        for (const auto& [IpNumber, Reason] : m_pParser->m_BotReasons)
        {
            ASSERT_LT(Reason.RecordIndex, Kept.size());
            EXPECT_EQ((*m_pParser->m_LogItems)[size_t(Reason.RecordIndex)].m_IpNumber, IpNumber);
        }
        ASSERT_EQ(Result.FileResults.size(), 1u);
        EXPECT_EQ(Result.FileResults[0].Outcome, LOAD_CANCELLED);
        EXPECT_EQ(Result.FileResults[0].Records, Kept.size());
    }
}

TEST_F(CLogLoadTest, ACancelledSetNamesTheFilesItDidNotRead)
{
    // The line is dated one day after those of big.log, yet the file is named first in the
    // request. This lets the second half tell the reading order from the order of the names.
    const std::string Small =
        s_pDir->Write("small.log", "10.0.0.1 - - [11/Oct/2023:13:55:36 +0000] \"GET /\" 200 1 "
                                   "\"-\" \"Mozilla/5.0\"\n");
    // The flag is set before the load starts, so neither file may be opened for records, and both
    // still need an entry in the results.
    std::atomic<bool> bCancel{true};
    CLoadRequest Request;
    Request.FileNames = {Small, *s_pPlain};
    Request.pCancel = &bCancel;
    CLoadResult Result = LoadLogFiles(*m_pParser, Request);
    EXPECT_EQ(Result.Outcome, LOAD_CANCELLED);
    EXPECT_EQ(Result.Records, 0u);
    EXPECT_TRUE(m_pParser->m_LogItems->empty());
    ASSERT_EQ(Result.FileResults.size(), 2u);
    for (const CLoadFileResult& File : Result.FileResults)
    {
        EXPECT_FALSE(File.bRead);
        EXPECT_EQ(File.Outcome, LOAD_CANCELLED);
    }
    EXPECT_EQ(FormatLoadStatus(Result), "0 log records processed from 2 files; cancelled");

    // Cancelled in the first file (the older one): the second is not read.
    bCancel = false;
    // The same request is loaded again with the flag cleared; it still points to bCancel, which
    // the callback now sets at the first report.
    std::vector<size_t> FileIndexes;
    Request.OnProgress = [&](const CLoadProgress& Progress)
    {
        EXPECT_EQ(Progress.FileCount, 2u);
        FileIndexes.push_back(Progress.FileIndex);
        bCancel = true;
    };
    Result = LoadLogFiles(*m_pParser, Request);
    EXPECT_EQ(Result.Outcome, LOAD_CANCELLED);
    EXPECT_EQ(Result.OutcomeFile, "big.log");
    ASSERT_EQ(Result.FileResults.size(), 2u);
    EXPECT_TRUE(Result.FileResults[0].bRead);
    EXPECT_EQ(Result.FileResults[0].Name, "big.log");
    EXPECT_FALSE(Result.FileResults[1].bRead);
    EXPECT_EQ(Result.FileResults[1].Name, "small.log");
    // The results follow the reading order, so this index leads back to the request: small.log is
    // second here but was name 0 there.
    EXPECT_EQ(Result.FileResults[1].RequestIndex, 0u);
    ASSERT_FALSE(FileIndexes.empty());
    EXPECT_EQ(FileIndexes.front(), 0u);
}

// Running out of memory ends a load by an exception; the store keeps its budget and reports to
// no one afterwards.
TEST_F(CLogLoadTest, AnExhaustedLoadLeavesTheStoreAsItWas)
{
    CParseRunHooks Hooks = DefaultParseRunHooks();
    // Every attempt to start a parse thread now fails as if memory had run out, which gives the
    // error without using up real memory.
    Hooks.StartThread = [](std::function<void()>) -> std::thread { throw std::bad_alloc(); };
    m_pParser->SetRunHooks(Hooks);
    m_pParser->SetParseThreads(4);
    // The cast comes before the shift because 3 << 30 does not fit in a 32-bit int. The value is
    // unusual enough to show whether the load put back the budget it found.
    m_pParser->SetMemoryBudget(uint64_t(3) << 30);
    // Declared outside the block, so the count outlives the request. The request and its callback
    // are gone when the second parse runs, so a store still holding on to them would be calling a
    // dead object.
    size_t Reports = 0;
    {
        CLoadRequest Request;
        Request.FileNames = {*s_pPlain};
        Request.OnProgress = [&Reports](const CLoadProgress&) { ++Reports; };
        EXPECT_THROW(LoadLogFiles(*m_pParser, Request), std::bad_alloc);
    }
    EXPECT_EQ(m_pParser->GetMemoryBudget(), uint64_t(3) << 30);
    // The normal hooks have to return before the next parse, which uses the same four threads and
    // would otherwise throw again.
    m_pParser->SetRunHooks(DefaultParseRunHooks());
    // The failed load may or may not have reported before it threw, so only the difference from
    // here on counts.
    const size_t ReportsBefore = Reports;
    EXPECT_EQ(m_pParser->ParseLogFile(*s_pPlain), 100000u);
    EXPECT_EQ(Reports, ReportsBefore);
}

TEST_F(CLogLoadTest, ASingleFileGivesTheTextsOfOneFile)
{
    CLoadRequest Request;
    Request.FileNames = {*s_pGzip};
    const CLoadResult Result = LoadLogFiles(*m_pParser, Request);
    EXPECT_EQ(FormatLoadStatus(Result), "100000 log records processed");
    EXPECT_EQ(Result.Files, 1u);
    ASSERT_EQ(Result.FileResults.size(), 1u);
    EXPECT_EQ(Result.FileResults[0].Name, "big.log.gz");
    EXPECT_EQ(Result.FileResults[0].Records, 100000u);
    // The store keeps the result of its last load as well, and it must agree with the one
    // returned.
    EXPECT_EQ(m_pParser->m_LoadResult.Records, 100000u);
}

// Several files that did not load fully are each named; one alone keeps the text of a single
// problem; a file named again is noted.
TEST(LoadStatus, NamesEveryFileThatDidNotLoadFully)
{
    // Builds a file result by hand, so the texts are tested without reading files. Files count as
    // read unless the last argument says otherwise.
    auto File = [](const char* pName, ELoadOutcome Outcome, bool bRead = true)
    {
        CLoadFileResult Result;
        Result.Name = pName;
        Result.Outcome = Outcome;
        Result.bRead = bRead;
        return Result;
    };
    CLoadResult Result;
    Result.Records = 9;
    Result.Files = 4;
    Result.Outcome = LOAD_ENDED_EARLY;
    Result.OutcomeFile = "a.gz";
    // Five entries give three names: ok.log is complete and d.log was never read, so both are left
    // out. The number 4 in the text comes from Files and not from the length of this list.
    Result.FileResults = {File("a.gz", LOAD_ENDED_EARLY), File("ok.log", LOAD_COMPLETE),
                          File("b.xz", LOAD_DAMAGED), File("c.zst", LOAD_MEMORY_LIMIT),
                          File("d.log", LOAD_MEMORY_LIMIT, false)};
    EXPECT_EQ(FormatLoadStatus(Result),
              "9 log records processed from 4 files; 3 files did not load fully: a.gz ended "
              "early, b.xz is damaged, stopped at the memory limit in c.zst");
    // Only the entries change while the overall outcome stays LOAD_ENDED_EARLY, so the words for
    // c.zst must come from its own entry.
    Result.FileResults[3] = File("c.zst", LOAD_CANCELLED);
    Result.FileResults[4] = File("d.log", LOAD_CANCELLED, false);
    EXPECT_EQ(FormatLoadOutcome(Result), "3 files did not load fully: a.gz ended early, b.xz is "
                                         "damaged, cancelled in c.zst");
    // With one file left the text drops the "files did not load fully" count and gives just that
    // file's problem.
    Result.FileResults = {File("a.gz", LOAD_ENDED_EARLY), File("ok.log", LOAD_COMPLETE)};
    EXPECT_EQ(FormatLoadStatus(Result), "9 log records processed from 4 files; a.gz ended early");
    EXPECT_EQ(FormatFileOutcome(File("x.png", LOAD_NOT_TEXT)), "x.png is not a text log");
    EXPECT_EQ(FormatFileOutcome(File("x.log", LOAD_CHANGED)), "x.log changed while it was read");
    EXPECT_EQ(FormatFileOutcome(File("x.log", LOAD_COMPLETE)), "");

    CLoadResult Repeated;
    Repeated.Records = 3;
    Repeated.Files = 2;
    // Two repeats of one file count as one file, so a.log is named once and no number appears.
    Repeated.Repeats = {CLoadRepeat{2, 0, "a.log"}, CLoadRepeat{3, 0, "a.log"}};
    EXPECT_EQ(FormatLoadStatus(Repeated), "3 log records processed from 2 files; a.log was named "
                                          "more than once and read once");
    // Three entries now cover two different files, and the text gives that number, 2, in place of
    // the names.
    Repeated.Repeats.push_back(CLoadRepeat{4, 1, "b.log"});
    EXPECT_EQ(FormatLoadStatus(Repeated), "3 log records processed from 2 files; 2 files were "
                                          "named more than once and read once");
}
