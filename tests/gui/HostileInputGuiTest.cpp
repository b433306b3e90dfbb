// The main window given files that fight back: a country file beside the program that is a
// FIFO, a folder or all rejected lines, logs that are not regular files, and odd bytes in
// every field of a log.
#include "GuiTestSupport.h"

#include "main.h"

#include "LogParser.h"
#include "WebLogListView.h"

#include <wx/config.h>
#include <wx/dir.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/statusbr.h>
#include <wx/stdpaths.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Should the GUI thread block opening a FIFO, connects a writer after a while to release it;
// Fired() then tells the test that it blocked.
class CFifoWatchdog
{
public:
    explicit CFifoWatchdog(const std::string& Fifo)
        : m_Thread(
              [this, Fifo]
              {
                  std::unique_lock<std::mutex> Lock(m_Mutex);
                  if (m_Done.wait_for(Lock, std::chrono::seconds(20), [this] { return m_bStop; }))
                      return;
                  m_bFired = true;
                  const int Writer = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK);
                  // Leave the writer open long enough for the reader to see it.
                  Lock.unlock();
                  std::this_thread::sleep_for(std::chrono::seconds(1));
                  if (Writer >= 0)
                      close(Writer);
              })
    {
    }
    ~CFifoWatchdog() { Stop(); }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_bStop = true;
        }
        m_Done.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
    }
    bool Fired() const { return m_bFired; }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_bStop = false;
    std::atomic<bool> m_bFired{false};
    std::thread m_Thread;
};

class HostileInputGuiTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_ProgramFolder =
            wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath(wxPATH_GET_VOLUME);
    }

    void TearDown() override
    {
        delete m_pFrame;
        m_pFrame = nullptr;
        for (const std::string& Path : m_Placed)
            if (rmdir(Path.c_str()) != 0)
                unlink(Path.c_str());
    }

    // True when no country file lies beside the test program already (it would be found
    // instead of the one a test places there).
    bool ProgramFolderHasNoCountryFile()
    {
        return wxDir::FindFirst(m_ProgramFolder, "dbip-country-lite*.csv", wxDIR_FILES | wxDIR_DIRS)
            .empty();
    }

    // The path of an entry beside the test program, removed again at the end of the test.
    std::string PlaceBesideProgram(const std::string& Name)
    {
        const std::string Path = m_ProgramFolder.ToStdString() + "/" + Name;
        m_Placed.push_back(Path);
        return Path;
    }

    CMainFrame* MakeFrame()
    {
        m_pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, wxString());
        return m_pFrame;
    }

    wxString Status(int Field) { return m_pFrame->GetStatusBar()->GetStatusText(Field); }

    CScopedHome m_ScopedHome;
    const CTempDir& m_Home = m_ScopedHome.Dir();
    wxString m_ProgramFolder;
    std::vector<std::string> m_Placed;
    CMainFrame* m_pFrame = nullptr;
};

} // namespace

TEST_F(HostileInputGuiTest, CountryFifoBesideProgramNeitherBlocksNorLoads)
{
    if (!ProgramFolderHasNoCountryFile())
        GTEST_SKIP() << "a country file lies beside the test program";
    const std::string Fifo = PlaceBesideProgram("dbip-country-lite-fifo.csv");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    CFifoWatchdog Watchdog(Fifo);
    CMainFrame* pFrame = MakeFrame();
    Watchdog.Stop();
    EXPECT_FALSE(Watchdog.Fired()) << "the frame blocked on the FIFO";
    // Found but not readable: nothing is loaded and nothing is said.
    EXPECT_EQ(Status(1), "");
    EXPECT_EQ(Status(0), "Hello");
    EXPECT_EQ(pFrame->m_IpToCountryDb.GetCount(), 0u);
    EXPECT_FALSE(pFrame->m_IpToCountryDb.IsSorted());
}

TEST_F(HostileInputGuiTest, CountryFolderBesideProgramIsNotACountryFile)
{
    if (!ProgramFolderHasNoCountryFile())
        GTEST_SKIP() << "a country file lies beside the test program";
    const std::string Folder = PlaceBesideProgram("dbip-country-lite-folder.csv");
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    CMainFrame* pFrame = MakeFrame();
    EXPECT_EQ(pFrame->FindIpToCountryDbFile(), "");
    EXPECT_EQ(Status(1), "dbip-country-lite.csv not found");
    // Named directly, the folder is refused like an unreadable file.
    pFrame->SetStatusText("unchanged", 1);
    pFrame->ParseIpToCountryDb(Folder);
    EXPECT_EQ(Status(1), "unchanged");
    EXPECT_EQ(pFrame->m_IpToCountryDb.GetCount(), 0u);
}

TEST_F(HostileInputGuiTest, CountryFileOfOnlyRejectedLinesReportsNoRecords)
{
    if (!ProgramFolderHasNoCountryFile())
        GTEST_SKIP() << "a country file lies beside the test program";
    const std::string Path = PlaceBesideProgram("dbip-country-lite-rejected.csv");
    const std::string Text = "ip_start,ip_end,country\n\"1.0.0.0\",\"1.0.0.255\",\"AU\"\n"
                             "2001:db8::,2001:db8::ffff,DE\n1.0.0.0,1.0.0.255,\n\xff\xfe\n";
    FILE* pFile = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    std::fwrite(Text.data(), 1, Text.size(), pFile);
    std::fclose(pFile);
    CMainFrame* pFrame = MakeFrame();
    EXPECT_EQ(Status(1), "dbip-country-lite-rejected.csv: 0 records processed.");
    EXPECT_TRUE(pFrame->m_IpToCountryDb.IsSorted());
    EXPECT_EQ(pFrame->m_IpToCountryDb.GetCount(), 0u);
}

// A FIFO nobody writes to is given up after a short wait, a folder gives nothing, and a device
// of endless zero bytes is not a text log: none of them keeps the window waiting.
TEST_F(HostileInputGuiTest, LogsThatAreNotRegularFilesGiveNoRecords)
{
    const std::string Fifo = m_Home.File("fifo.log");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const std::string Folder = m_Home.File("folder.log");
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    CMainFrame* pFrame = MakeFrame();
    const struct
    {
        std::string Path;
        const char* pStatus;
    } Cases[] = {
        {Fifo, "0 log records processed; the file ended early (nothing was written to it in 5 s)"},
        {Folder, "0 log records processed"},
        {"/dev/zero", "0 log records processed; the file is not a text log"},
    };
    for (const auto& Case : Cases)
    {
        CFifoWatchdog Watchdog(Fifo);
        pFrame->OnLoadLog(Case.Path);
        Watchdog.Stop();
        EXPECT_FALSE(Watchdog.Fired()) << Case.Path;
        EXPECT_EQ(Status(0), Case.pStatus) << Case.Path;
        EXPECT_EQ(pFrame->m_ListView->GetItemCount(), 0) << Case.Path;
    }
    EXPECT_EQ(pFrame->m_FileHistory->GetCount(), 0u);
    // The frame goes on working.
    pFrame->OnLoadLog(m_Home.Write("good.log",
                                   "10.0.0.1 - - [10/Oct/2023:13:55:36 +0000] \"GET /\" "
                                   "200 1 \"-\" \"agent\"\n"));
    EXPECT_EQ(Status(0), "1 log records processed");
    EXPECT_EQ(pFrame->m_ListView->GetItemCount(), 1);
}

TEST_F(HostileInputGuiTest, OddBytesInEveryFieldShowAsText)
{
    const std::string Odd("\0\x80\xff\xc3(\xe9\xfe", 7);
    const std::string Line = "192.0.2.1 - - [10/Oct/2023:13:55:36 " + Odd + "] \"GET /" + Odd +
                             "\" " + Odd + " 1 \"" + Odd + "\" \"" + Odd + "\"\n";
    const std::string Path = m_Home.Write("odd.log", Line);
    CMainFrame* pFrame = MakeFrame();
    pFrame->OnLoadLog(Path);
    EXPECT_EQ(Status(0), "1 log records processed");
    ASSERT_EQ(pFrame->m_ListView->GetItemCount(), 1);
    for (long Column = 0; Column < CWebLogListView::COL_COUNT; ++Column)
    {
        // No country file: the country cell is empty by design.
        const bool bHasText = Column == CWebLogListView::COL_COUNTRY ||
                              !pFrame->m_ListView->OnGetItemText(0, Column).empty();
        EXPECT_TRUE(bHasText) << Column;
    }
    PumpEvents();
}
