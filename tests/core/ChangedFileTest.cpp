// A log cut, rewritten or replaced while it is read says so ("the file changed while it was
// read"), in the parallel runs and in the stream parse alike; a log that only grows (a server
// appending) is read as it was when reading began, and is complete.
#include "CompressionFixtures.h"
#include "LineReader.h"
#include "LoadFixtures.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace
{

enum EChange
{
    CHANGE_CUT,
    CHANGE_REWRITTEN,
    CHANGE_REPLACED,
    CHANGE_APPENDED,
};

const char* ChangeName(EChange Change)
{
    switch (Change)
    {
    case CHANGE_CUT:
        return "cut";
    case CHANGE_REWRITTEN:
        return "rewritten in place";
    case CHANGE_REPLACED:
        return "replaced";
    case CHANGE_APPENDED:
        return "appended to";
    }
    return "";
}

class CChangedFileTest : public CLoadTest
{
protected:
    // Changes the file at Path as Change says, once, while the parse runs.
    void MakeChange(const std::string& Path, EChange Change, const std::string& Appended)
    {
        switch (Change)
        {
        case CHANGE_CUT:
            EXPECT_EQ(truncate(Path.c_str(), off_t(m_Size / 3)), 0);
            break;
        case CHANGE_REWRITTEN:
        {
            // Same file, same size, other bytes.
            const int Handle = open(Path.c_str(), O_WRONLY);
            const std::string Bytes(m_Size, 'z');
            EXPECT_EQ(pwrite(Handle, Bytes.data(), Bytes.size(), 0), ssize_t(Bytes.size()));
            close(Handle);
            break;
        }
        case CHANGE_REPLACED:
            m_Dir.Write("other.log", LoadLogLine("10.9.9.9", "GET /other") + "\n");
            EXPECT_EQ(rename(m_Dir.File("other.log").c_str(), Path.c_str()), 0);
            break;
        case CHANGE_APPENDED:
        {
            const int Handle = open(Path.c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(write(Handle, Appended.data(), Appended.size()), ssize_t(Appended.size()));
            close(Handle);
            break;
        }
        }
    }

    size_t m_Size = 0;
};

} // namespace

// The parallel runs of a plain file: the change comes once the file is open, before any run has
// read (the hook that opens the runs makes it).
TEST_F(CChangedFileTest, PlainFileInParallelRuns)
{
    const std::string Text = MakeLoadLog(41, 6000);
    const std::vector<CLoadRecord> Whole = PlainRecords(Text);
    const std::string Path = m_Dir.File("access.log");
    m_pParser->SetMinBytesPerThread(1);
    m_pParser->SetParseThreads(3);
    for (EChange Change : {CHANGE_CUT, CHANGE_REWRITTEN, CHANGE_REPLACED, CHANGE_APPENDED})
    {
        SCOPED_TRACE(ChangeName(Change));
        m_Dir.Write("access.log", Text);
        m_Size = Text.size();
        bool bChanged = false;
        CParseRunHooks Hooks = DefaultParseRunHooks();
        Hooks.OpenRun = [&](const CMappedLineReader& Whole, uint64_t Begin, uint64_t End)
        {
            if (!bChanged)
                MakeChange(Path, Change, MakeLoadLog(42, 10));
            bChanged = true;
            return std::make_unique<CMappedLineReader>(Whole, Begin, End);
        };
        m_pParser->SetRunHooks(Hooks);
        Parse(Path);
        m_pParser->SetRunHooks(DefaultParseRunHooks());
        EXPECT_TRUE(bChanged);
        EXPECT_EQ(Outcome(), Change == CHANGE_APPENDED ? LOAD_COMPLETE : LOAD_CHANGED);
        if (Change == CHANGE_CUT)
        {
            EXPECT_LT(Got().size(), Whole.size());
            EXPECT_TRUE(IsLeadingPart(Got(), Whole));
        }
        if (Change == CHANGE_REPLACED || Change == CHANGE_APPENDED)
            EXPECT_TRUE(SameRecords(Got(), Whole));
    }
}

// The stream parse of a compressed file, and of a plain one read as a stream: the change comes
// once the first block is read (the hook that starts the first worker makes it).
TEST_F(CChangedFileTest, FilesReadAsAStream)
{
    const std::string Text = MakeLoadLog(43, 60000);
    const std::vector<CLoadRecord> Whole = PlainRecords(Text);
    const std::string Path = m_Dir.File("access.log");
    for (ELogFormat Format : {LOG_FORMAT_PLAIN, LOG_FORMAT_GZIP})
        for (EChange Change : {CHANGE_CUT, CHANGE_REWRITTEN, CHANGE_REPLACED, CHANGE_APPENDED})
        {
            SCOPED_TRACE(std::string(FormatName(Format)) + ", " + ChangeName(Change));
            const std::string Bytes = Compress(Format, Text);
            m_Dir.Write("access.log", Bytes);
            m_Size = Bytes.size();
            bool bChanged = false;
            CParseRunHooks Hooks = DefaultParseRunHooks();
            Hooks.ReadInRuns = [](uint64_t, uint64_t) { return false; };
            Hooks.StartThread = [&](std::function<void()> Work)
            {
                if (!bChanged)
                    MakeChange(Path, Change, Compress(Format, MakeLoadLog(44, 10)));
                bChanged = true;
                return std::thread(std::move(Work));
            };
            m_pParser->SetRunHooks(Hooks);
            Parse(Path);
            m_pParser->SetRunHooks(DefaultParseRunHooks());
            EXPECT_TRUE(bChanged);
            EXPECT_EQ(Outcome(), Change == CHANGE_APPENDED ? LOAD_COMPLETE : LOAD_CHANGED);
            if (Change != CHANGE_REWRITTEN)
                EXPECT_TRUE(IsLeadingPart(Got(), Whole));
            if (Change == CHANGE_REPLACED || Change == CHANGE_APPENDED)
                EXPECT_TRUE(SameRecords(Got(), Whole));
        }
}
