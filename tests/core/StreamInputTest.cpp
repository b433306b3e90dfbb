// Logs that are not regular files: a FIFO, a pipe on standard input ("-"), a character device.
// They are read once, front to back, plain or compressed, and give the records of the same text
// in a file; a FIFO without a writer is waited on without blocking for good.
#include "CompressionFixtures.h"
#include "LoadFixtures.h"
#include "LogBlockParser.h"
#include "LogInput.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// Writes Bytes to the file handle in pieces of every size, with short pauses, then closes it.
void WriteSlowly(int Handle, const std::string& Bytes)
{
    size_t Done = 0;
    for (size_t Piece = 1; Done < Bytes.size(); Piece = Piece * 7 % 65521 + 1)
    {
        const ssize_t Count =
            write(Handle, Bytes.data() + Done, std::min(Piece, Bytes.size() - Done));
        if (Count <= 0)
            break;
        Done += size_t(Count);
        if (Piece % 5 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(Handle);
}

// Standard input replaced by the read end of a pipe for the object's lifetime.
class CPipedStandardInput
{
public:
    CPipedStandardInput()
    {
        int Ends[2];
        EXPECT_EQ(pipe(Ends), 0);
        m_SavedInput = dup(STDIN_FILENO);
        dup2(Ends[0], STDIN_FILENO);
        close(Ends[0]);
        m_Writer = Ends[1];
    }
    ~CPipedStandardInput()
    {
        dup2(m_SavedInput, STDIN_FILENO);
        close(m_SavedInput);
    }
    // The write end; whoever writes closes it.
    int GetWriter() const { return m_Writer; }

private:
    int m_SavedInput = -1;
    int m_Writer = -1;
};

// Runs Work aside; fails the test instead of hanging the suite when it does not end.
template <typename CWork> auto RunAside(CWork Work)
{
    auto Result = std::async(std::launch::async, Work);
    if (Result.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        ADD_FAILURE() << "reading a stream did not end";
    return Result.get();
}

} // namespace

// A writer is not killed by SIGPIPE either: the whole stream is read.
TEST_F(CLoadTest, FifoGivesTheRecordsOfItsTextInEveryFormat)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string Text = MakeLoadLog(21, 3000);
    std::set<uint32_t> Bots;
    const std::vector<CLoadRecord> Expected = PlainRecords(Text, &Bots);
    const std::string Fifo = m_Dir.File("access.fifo");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    for (ELogFormat Format :
         {LOG_FORMAT_PLAIN, LOG_FORMAT_GZIP, LOG_FORMAT_ZSTD, LOG_FORMAT_XZ, LOG_FORMAT_BZIP2})
    {
        SCOPED_TRACE(FormatName(Format));
        const std::string Bytes = Compress(Format, Text);
        std::atomic<bool> bWritten{false};
        std::thread Writer(
            [&]
            {
                // Opening for writing waits for the reader, as a shell's redirection does.
                const int Handle = open(Fifo.c_str(), O_WRONLY);
                if (Handle >= 0)
                {
                    WriteSlowly(Handle, Bytes);
                    bWritten = true;
                }
            });
        const size_t Count = RunAside([&] { return Parse(Fifo); });
        Writer.join();
        EXPECT_TRUE(bWritten);
        EXPECT_EQ(Count, Expected.size());
        EXPECT_TRUE(SameRecords(Got(), Expected));
        EXPECT_EQ(m_pParser->m_BotIpNumbers, Bots);
        EXPECT_EQ(Outcome(), LOAD_COMPLETE);
    }
}

// "-" is standard input: zcat a.gz | sentrova - gives the figures of the plain file.
TEST_F(CLoadTest, StandardInputIsReadAsAStream)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string Text = MakeLoadLog(22, 2000);
    const std::vector<CLoadRecord> Expected = PlainRecords(Text);
    for (ELogFormat Format : {LOG_FORMAT_PLAIN, LOG_FORMAT_GZIP})
    {
        SCOPED_TRACE(FormatName(Format));
        CPipedStandardInput Input;
        const std::string Bytes = Compress(Format, Text);
        std::thread Writer([&] { WriteSlowly(Input.GetWriter(), Bytes); });
        const size_t Count = RunAside([&] { return Parse("-"); });
        Writer.join();
        EXPECT_EQ(Count, Expected.size());
        EXPECT_TRUE(SameRecords(Got(), Expected));
        EXPECT_EQ(Outcome(), LOAD_COMPLETE);
    }
    // A stream is never read as a file of known size, nor in parallel runs.
    CPipedStandardInput Input;
    close(Input.GetWriter());
    CLogInput Empty(L"-");
    EXPECT_TRUE(Empty.IsOpen());
    EXPECT_TRUE(Empty.IsStream());
    EXPECT_EQ(Empty.GetFileSize(), 0u);
    char Byte;
    EXPECT_EQ(Empty.Read(&Byte, 1), 0u);
    EXPECT_EQ(Empty.GetOutcome(), LOAD_COMPLETE);
}

// A FIFO without a writer: the reader says it waits, ten times a second, and the cancel flag
// ends the wait; a writer that comes after a while is read as usual.
TEST_F(CLoadTest, FifoWithoutWriterIsWaitedOnAndCanBeCancelled)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string Fifo = m_Dir.File("idle.fifo");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    std::atomic<bool> bCancel{false};
    std::atomic<int> Waits{0};
    CLogInputOptions Options;
    Options.pCancel = &bCancel;
    Options.OnWaiting = [&]
    {
        if (++Waits == 3)
            bCancel = true;
    };
    m_pParser->SetInputOptions(Options);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunAside([&] { return Parse(Fifo); }), 0u);
    EXPECT_EQ(Outcome(), LOAD_CANCELLED);
    EXPECT_EQ(Waits, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));

    // A writer after three slices of waiting.
    bCancel = false;
    Waits = 0;
    const std::string Text = MakeLoadLog(23, 500);
    const std::vector<CLoadRecord> Expected = PlainRecords(Text);
    std::promise<void> Waited;
    bool bTold = false;
    Options.OnWaiting = [&]
    {
        if (++Waits == 3 && !bTold)
        {
            bTold = true;
            Waited.set_value();
        }
    };
    m_pParser->SetInputOptions(Options);
    std::thread Writer(
        [&]
        {
            Waited.get_future().wait();
            const int Handle = open(Fifo.c_str(), O_WRONLY);
            if (Handle >= 0)
                WriteSlowly(Handle, Compress(LOG_FORMAT_ZSTD, Text));
        });
    RunAside([&] { return Parse(Fifo); });
    Writer.join();
    EXPECT_TRUE(SameRecords(Got(), Expected));
    EXPECT_EQ(Outcome(), LOAD_COMPLETE);
}

// A stream that gives nothing within the first-byte wait is given up and says why; one whose
// first bytes came in time is read whole, however long its writer pauses afterwards.
TEST_F(CLoadTest, StreamThatGivesNothingIsGivenUpAfterItsWait)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string Fifo = m_Dir.File("silent.fifo");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    CLogInputOptions Options;
    Options.FirstByteWaitMilliseconds = 300;
    m_pParser->SetInputOptions(Options);
    EXPECT_EQ(RunAside([&] { return Parse(Fifo); }), 0u);
    EXPECT_EQ(Outcome(), LOAD_ENDED_EARLY);
    EXPECT_EQ(m_pParser->m_LoadResult.Detail, "nothing was written to it in 1 s");

    const std::string Text = MakeLoadLog(29, 200);
    const size_t FirstLineEnd = Text.find('\n') + 1;
    std::thread Writer(
        [&]
        {
            const int Handle = open(Fifo.c_str(), O_WRONLY);
            if (Handle < 0)
                return;
            EXPECT_EQ(write(Handle, Text.data(), FirstLineEnd), ssize_t(FirstLineEnd));
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            WriteSlowly(Handle, Text.substr(FirstLineEnd));
        });
    RunAside([&] { return Parse(Fifo); });
    Writer.join();
    EXPECT_TRUE(SameRecords(Got(), PlainRecords(Text)));
    EXPECT_EQ(Outcome(), LOAD_COMPLETE);
}

// Character devices are streams too: an endless one of zeros is given up as no text once the
// give-up size is read, whatever the line limit; an empty one is an empty log. A directory is
// refused.
TEST_F(CLoadTest, DevicesAreStreamsAndDirectoriesAreRefused)
{
    CLogInput Zeros(L"/dev/zero");
    ASSERT_TRUE(Zeros.IsOpen());
    EXPECT_TRUE(Zeros.IsStream());
    CBlockParseSettings Settings;
    CLogItems Items;
    CBlockParseFindings Findings;
    CBlockParseStats Stats;
    m_pParser->m_BotRequests.Build();
    m_pParser->m_BotAgents.Build();
    EXPECT_EQ(ParseLogBlocks(Zeros, m_pParser->m_BotRequests, m_pParser->m_BotAgents, Settings,
                             Items, Findings, &Stats),
              LOAD_NOT_TEXT);
    EXPECT_LT(Stats.TextBytes, uint64_t(80) << 20);
    EXPECT_LT(Stats.PeakLineBytes, uint64_t(80) << 20);

    EXPECT_EQ(Parse("/dev/null"), 0u);
    EXPECT_EQ(Outcome(), LOAD_COMPLETE);

    Parse(m_Dir.Write("good.log", LoadLogLine("10.0.0.1", "GET /")));
    ASSERT_EQ(m_pParser->m_LogItems->size(), 1u);
    EXPECT_EQ(Parse(m_Dir.Path()), 0u);
    EXPECT_TRUE(m_pParser->m_LogItems->empty());
    EXPECT_FALSE(CLogInput(WidePath(m_Dir.Path())).IsOpen());
}
