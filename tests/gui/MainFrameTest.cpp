/*
 * Drives the main window through its handlers and events, then reads the outcome from the status
 * bar, menus, list, tree and recent-files list. The fixture holds one frame at a time and gives
 * each test its own home folder, into which the tests write real log files. A restart is imitated
 * by destroying the frame, deleting the global configuration object and making a new frame, so
 * stored settings are read from disk again. Developer mode is a global that tests set before
 * calling MakeFrame.
 */
#include "GuiTestSupport.h"

#include "main.h"

#include "CompressionFixtures.h"
#include "LogParser.h"
#include "WebLogListView.h"

#include <wx/config.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdlib>
#include <set>

namespace
{
// Gives each test a home folder of its own, so the recent-files store starts empty.
class MainFrameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The default configuration object derives its location from the application's names, so
        // they are set before any test asks for it.
        wxTheApp->SetVendorName("Pellworth");
        wxTheApp->SetAppName("Sentrova");
        g_DeveloperMode = false;
    }

    void TearDown() override
    {
        // The frame goes while m_ScopedHome still exists, so the recent-files list its destructor
        // saves lands in the test's own home folder.
        DestroyFrame();
        g_DeveloperMode = false;
    }

    CMainFrame* MakeFrame(const wxString& LogFileName = wxString())
    {
        // The old frame must save its recent files before the new one reads them. Pointers to the
        // old frame and its menus dangle after this call, so a test has to take the returned one.
        DestroyFrame();
        m_pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, LogFileName);
        return m_pFrame;
    }

    // Destroys the frame now (its destructor saves the recent-files list).
    void DestroyFrame()
    {
        // Deletes directly because Destroy() would put the deletion, and with it the save, off
        // until later. Deleting null does nothing, so TearDown can follow a test that has already
        // called this.
        delete m_pFrame;
        m_pFrame = nullptr;
    }

    // Menu 1 is "&View", as MenuBarLayout checks. The menu belongs to the current frame, so it is
    // looked up anew each time and not kept across MakeFrame.
    wxMenu* ViewMenu() { return m_pFrame->m_MenuBar->GetMenu(1); }

    // A log of Lines lines from distinct clients; returns its full path.
    std::string WriteLog(const std::string& Name, int Lines, ELogFormat Format = LOG_FORMAT_PLAIN,
                         const std::string& Day = "10")
    {
        std::string Text;
        for (int i = 0; i < Lines; ++i)
            Text += "10.0.0." + std::to_string(i + 1) + " - - [" + Day +
                    "/Oct/2023:13:55:36 +0000] \"GET /" + Name + "/" + std::to_string(i) +
                    " HTTP/1.1\" 200 5 \"-\" \"Mozilla/5.0\"\n";
        return m_Home.Write(Name, Compress(Format, Text));
    }

    wxString Status0() { return m_pFrame->GetStatusBar()->GetStatusText(0); }

    void Drop(const std::vector<std::string>& Files)
    {
        // The event owns the array and deletes it with delete[].
        wxString* pNames = Files.empty() ? nullptr : new wxString[Files.size()];
        // For an empty drop the array is null and this loop does not run, so the event carries a
        // count of 0.
        for (size_t i = 0; i < Files.size(); ++i)
            pNames[i] = Files[i];
        wxDropFilesEvent Event(wxEVT_DROP_FILES, (int)Files.size(), pNames);
        m_pFrame->GetEventHandler()->ProcessEvent(Event);
    }

    CScopedHome m_ScopedHome;
    // Refers into m_ScopedHome, so it has to be declared after it.
    const CTempDir& m_Home = m_ScopedHome.Dir();
    CMainFrame* m_pFrame = nullptr;
};
} // namespace

TEST_F(MainFrameTest, WithoutLogShowsHelloAndBothPagesInOrder)
{
    CMainFrame* pFrame = MakeFrame();
    EXPECT_EQ(pFrame->GetStatusBar()->GetFieldsCount(), 2);
    EXPECT_EQ(pFrame->GetStatusBar()->GetStatusText(0), "Hello");
    ASSERT_EQ(pFrame->m_Notebook->GetPageCount(), 2u);
    EXPECT_EQ(pFrame->m_Notebook->GetPageText(0), "Tree View");
    EXPECT_EQ(pFrame->m_Notebook->GetPageText(1), "List View");
    EXPECT_EQ(pFrame->m_Notebook->GetPage(0), pFrame->m_DataViewCtrl);
    EXPECT_EQ(pFrame->m_Notebook->GetSelection(), 0);
}

TEST_F(MainFrameTest, WithMissingLogStillShowsHello)
{
    CMainFrame* pFrame = MakeFrame(m_Home.File("no-such.log"));
    EXPECT_EQ(pFrame->GetStatusBar()->GetStatusText(0), "Hello");
    // A log that gives no records is not remembered, and a missing file gives none.
    EXPECT_EQ(pFrame->m_FileHistory->GetCount(), 0u);
}

TEST_F(MainFrameTest, MenuBarLayout)
{
    CMainFrame* pFrame = MakeFrame();
    wxMenuBar* pBar = pFrame->m_MenuBar;
    ASSERT_EQ(pBar->GetMenuCount(), 3u);
    EXPECT_EQ(pBar->GetMenuLabel(0), "&File");
    EXPECT_EQ(pBar->GetMenuLabel(1), "&View");
    EXPECT_EQ(pBar->GetMenuLabel(2), "&Help");

    wxMenu* pFile = pBar->GetMenu(0);
    // The separator counts as an item: five entries and one separator make six.
    ASSERT_EQ(pFile->GetMenuItemCount(), 6u);
    EXPECT_EQ(pFile->FindItemByPosition(0)->GetItemLabel(), "Open log file...\tCtrl-O");
    EXPECT_EQ(pFile->FindItemByPosition(0)->GetId(), ID_OPEN_LOG);
    EXPECT_EQ(pFile->FindItemByPosition(1)->GetItemLabel(), "Open log files...\tCtrl-Shift-O");
    EXPECT_EQ(pFile->FindItemByPosition(1)->GetId(), ID_OPEN_LOGS);
    EXPECT_EQ(pFile->FindItemByPosition(2), pFrame->m_RecentFilesItem);
    EXPECT_EQ(pFrame->m_RecentFilesItem->GetItemLabel(), "Recent Files");
    EXPECT_TRUE(pFrame->m_RecentFilesItem->IsSubMenu());
    EXPECT_EQ(pFile->FindItemByPosition(3)->GetItemLabel(), "Export list as CSV...");
    EXPECT_EQ(pFile->FindItemByPosition(3)->GetId(), ID_EXPORT_LIST);
    EXPECT_TRUE(pFile->FindItemByPosition(4)->IsSeparator());
    EXPECT_EQ(pFile->FindItemByPosition(5)->GetId(), wxID_EXIT);
    EXPECT_EQ(pFile->FindItemByPosition(5)->GetItemLabel(), "&Exit");

    wxMenu* pHelp = pBar->GetMenu(2);
    ASSERT_EQ(pHelp->GetMenuItemCount(), 1u);
    EXPECT_EQ(pHelp->FindItemByPosition(0)->GetItemLabel(), "About");
    EXPECT_EQ(pHelp->FindItemByPosition(0)->GetId(), ID_ABOUT);
}

TEST_F(MainFrameTest, ProfilingItemOnlyInDeveloperMode)
{
    MakeFrame();
    EXPECT_EQ(ViewMenu()->FindItem(ID_PROFILING_INFO), nullptr);
    // The Timeline's two items and their separator follow "Expand all", the Bots window's item
    // and its separator, then the two IPv6 choices and theirs come last.
    ASSERT_EQ(ViewMenu()->GetMenuItemCount(), 12u);
    EXPECT_EQ(ViewMenu()->FindItemByPosition(0)->GetItemLabel(), "Requests");
    EXPECT_EQ(ViewMenu()->FindItemByPosition(0)->GetId(), ID_REQUESTS);
    EXPECT_EQ(ViewMenu()->FindItemByPosition(1)->GetItemLabel(), "User Agents");
    EXPECT_EQ(ViewMenu()->FindItemByPosition(1)->GetId(), ID_USER_AGENTS);
    EXPECT_TRUE(ViewMenu()->FindItemByPosition(2)->IsSeparator());
    EXPECT_EQ(ViewMenu()->FindItemByPosition(3)->GetId(), ID_EXPAND_ALL);
    EXPECT_EQ(ViewMenu()->FindItemByPosition(3)->GetItemLabel(), "Expand all");
    // Positions 4 to 6 are not looked at one by one, but the total of 12 includes them.
    EXPECT_TRUE(ViewMenu()->FindItemByPosition(7)->IsSeparator());
    EXPECT_EQ(ViewMenu()->FindItemByPosition(8)->GetItemLabel(), "Bots...");
    EXPECT_EQ(ViewMenu()->FindItemByPosition(8)->GetId(), ID_BOTS);
    EXPECT_TRUE(ViewMenu()->FindItemByPosition(9)->IsSeparator());
    EXPECT_EQ(ViewMenu()->FindItemByPosition(10)->GetItemLabel(), "Include IPv6 clients");
    EXPECT_EQ(ViewMenu()->FindItemByPosition(10)->GetId(), ID_INCLUDE_IPV6);
    EXPECT_EQ(ViewMenu()->FindItemByPosition(11)->GetItemLabel(), "Group IPv6 clients by /64");
    EXPECT_EQ(ViewMenu()->FindItemByPosition(11)->GetId(), ID_GROUP_IPV6_BY_64);

    // The profiling entry is decided when a frame is built, so the flag is set first and a new
    // frame made. The entry goes in at the top, which raises the count from 12 to 13 and moves
    // "Requests" from position 0 to 1.
    g_DeveloperMode = true;
    MakeFrame();
    ASSERT_EQ(ViewMenu()->GetMenuItemCount(), 13u);
    wxMenuItem* pFirst = ViewMenu()->FindItemByPosition(0);
    EXPECT_EQ(pFirst->GetId(), ID_PROFILING_INFO);
    EXPECT_EQ(ViewMenu()->FindItemByPosition(1)->GetId(), ID_REQUESTS);
    EXPECT_EQ(pFirst->GetItemLabel(), "Profiling info...\tCtrl-P");
}

TEST_F(MainFrameTest, RecentFilesItemDisabledWhileHistoryIsEmpty)
{
    CMainFrame* pFrame = MakeFrame();
    EXPECT_TRUE(pFrame->m_RecentFilesItem->IsEnabled());
    // The entry's state is brought up to date only when the File menu opens. It is therefore still
    // enabled just after construction, and a change to the history shows at the next open event.
    wxMenuEvent Open(wxEVT_MENU_OPEN, 0, pFrame->m_FileMenu);
    pFrame->m_FileMenu->ProcessEvent(Open);
    EXPECT_FALSE(pFrame->m_RecentFilesItem->IsEnabled());
    pFrame->m_FileHistory->AddFileToHistory("/var/log/a.log");
    pFrame->m_FileMenu->ProcessEvent(Open);
    EXPECT_TRUE(pFrame->m_RecentFilesItem->IsEnabled());
}

TEST_F(MainFrameTest, HistoryEntryBeyondCountOnlyAsserts)
{
    CMainFrame* pFrame = MakeFrame();
    CExpectAsserts Asserts;
    // Asks for history entry 3 while the history is empty. The handler has to report the index and
    // leave the window as it was.
    wxCommandEvent Event(wxEVT_MENU, ID_FILE_HISTORY_FIRST + 3);
    pFrame->GetEventHandler()->ProcessEvent(Event);
    EXPECT_TRUE(Asserts.Has("OnFileHistory", "false"));
    EXPECT_EQ(pFrame->GetStatusBar()->GetStatusText(0), "Hello");
}

TEST_F(MainFrameTest, StoredPathsKeepPerCentPairsAsWritten)
{
    {
        wxConfigBase* pConfig = wxConfigBase::Get();
        // Expansion is switched off so that this object treats the percent signs as plain text.
        pConfig->SetExpandEnvVars(false);
        wxFileHistory History(9);
        History.AddFileToHistory("/data/%HOME%/access.log");
        History.Save(*pConfig);
        pConfig->Flush();
        // Set returns the former global object, which the caller must delete. The next Get()
        // creates a new one that reads the file again, so the frame can't be served from values
        // still in memory.
        delete wxConfigBase::Set(nullptr);
    }
    CMainFrame* pFrame = MakeFrame();
    ASSERT_EQ(pFrame->m_FileHistory->GetCount(), 1u);
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(0), "/data/%HOME%/access.log");
}

TEST_F(MainFrameTest, CommandLineLogIsLoadedBeforeHelloIsShown)
{
    const std::string Log = WriteLog("start.log", 3);
    CMainFrame* pFrame = MakeFrame(Log);
    EXPECT_EQ(Status0(), "Hello");
    // "Hello" has replaced the load message by now, so the load has to be checked in the items,
    // the list and the history.
    EXPECT_EQ(pFrame->m_LogParser->m_LogItems->size(), 3u);
    EXPECT_EQ(pFrame->m_ListView->GetItemCount(), 3);
    ASSERT_EQ(pFrame->m_FileHistory->GetCount(), 1u);
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(0), wxString(Log));
}

TEST_F(MainFrameTest, LoadReportsCountAndOnlyLogsWithRecordsEnterRecentFiles)
{
    CMainFrame* pFrame = MakeFrame();
    const std::string First = WriteLog("first.log", 2);
    const std::string Second = WriteLog("second.log", 4);
    // The file exists and can be read, but its one line is no log record, so the load succeeds
    // with a count of 0.
    const std::string Empty = m_Home.Write("empty.log", "not a log line\n");

    pFrame->OnLoadLog(First);
    EXPECT_EQ(Status0(), "2 log records processed");
    pFrame->OnLoadLog(Second);
    EXPECT_EQ(Status0(), "4 log records processed");
    pFrame->OnLoadLog(Empty);
    EXPECT_EQ(Status0(), "0 log records processed");
    // Each load replaces the one before: after 2 and then 4 records the list is empty, not left at
    // 4.
    EXPECT_EQ(pFrame->m_ListView->GetItemCount(), 0);
    // The invalid item stands for the root, whose children are the categories. They may remain
    // after an empty load, but none may still hold a client from the log before.
    wxDataViewItemArray Categories;
    pFrame->m_TreeModel->GetChildren(wxDataViewItem(), Categories);
    for (const wxDataViewItem& Category : Categories)
    {
        wxDataViewItemArray Clients;
        EXPECT_EQ(pFrame->m_TreeModel->GetChildren(Category, Clients), 0u);
    }

    ASSERT_EQ(pFrame->m_FileHistory->GetCount(), 2u);
    // The newest entry comes first, and empty.log has not pushed the others down.
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(0), wxString(Second));
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(1), wxString(First));
}

TEST_F(MainFrameTest, StatusSaysWhenIpv6ClientsWereSkipped)
{
    CMainFrame* pFrame = MakeFrame();
    // Everything after the client address, so the lines built from it differ in their client only.
    const std::string Line =
        " - - [10/Oct/2023:13:55:36 +0000] \"GET /\" 200 5 \"-\" \"Mozilla/5.0\"\n";
    const std::string Mixed =
        m_Home.Write("mixed.log", "192.0.2.1" + Line + "2001:db8::1" + Line + "::1" + Line);
    const std::string Plain = WriteLog("plain.log", 2);

    pFrame->OnLoadLog(Mixed);
    EXPECT_EQ(Status0(),
              "1 log records processed; 2 IPv6 lines skipped (View > Include IPv6 clients)");
    // The count of skipped lines starts afresh with each load, so nothing from the mixed log is
    // told here.
    pFrame->OnLoadLog(Plain);
    EXPECT_EQ(Status0(), "2 log records processed");
    // For a set the numbers are summed: 2 + 1 records, and 0 + 2 skipped lines.
    pFrame->OnLoadLogFiles({Plain, Mixed});
    EXPECT_EQ(
        Status0(),
        "3 log records processed from 2 files; 2 IPv6 lines skipped (View > Include IPv6 clients)");
}

namespace
{
// Chooses a View check entry as the user does: the item toggles, then its command runs.
void ChooseCheckItem(CMainFrame* pFrame, int Id, bool bChecked)
{
    // An ASSERT that fails here leaves only this helper, and the calling test goes on.
    wxMenuItem* pItem = pFrame->GetMenuBar()->FindItem(Id);
    ASSERT_TRUE(pItem && pItem->IsCheckable() && pItem->IsEnabled());
    // Check() changes the mark without sending an event, so the command is sent by hand, with the
    // new state in its integer as a real menu event has it.
    pItem->Check(bChecked);
    wxCommandEvent Event(wxEVT_MENU, Id);
    Event.SetInt(bChecked ? 1 : 0);
    pFrame->GetEventHandler()->ProcessEvent(Event);
}
} // namespace

TEST_F(MainFrameTest, IncludingIpv6ClientsReadsTheLogAgainAndIsRemembered)
{
    CMainFrame* pFrame = MakeFrame();
    const std::string Line =
        " - - [10/Oct/2023:13:55:36 +0000] \"GET /\" 200 5 \"-\" \"Mozilla/5.0\"\n";
    // One IPv4 line and four IPv6 lines. The second and third addresses are the same one spelt
    // differently, and the last carries a zone.
    const std::string Mixed =
        m_Home.Write("mixed.log", "192.0.2.1" + Line + "2001:db8::1" + Line + "2001:DB8:0:0::1" +
                                      Line + "::1" + Line + "fe80::1%eth0" + Line);
    EXPECT_FALSE(pFrame->GetMenuBar()->IsChecked(ID_INCLUDE_IPV6));
    EXPECT_FALSE(pFrame->GetMenuBar()->IsEnabled(ID_GROUP_IPV6_BY_64));
    pFrame->OnLoadLog(Mixed);
    EXPECT_EQ(Status0(),
              "1 log records processed; 4 IPv6 lines skipped (View > Include IPv6 clients)");

    // Choosing the entry is enough to read the current log again; the test does not call OnLoadLog
    // itself.
    ChooseCheckItem(pFrame, ID_INCLUDE_IPV6, true);
    // The zone is no client address: that line stays skipped, and is told without the pointer.
    EXPECT_EQ(Status0(), "4 log records processed; 1 IPv6 lines skipped");
    EXPECT_EQ(pFrame->m_ListView->GetItemCount(), 4);
    // This reference is used only until the next reload. After that the items are fetched through
    // the frame again, since a reload may replace them.
    const CLogItems& Items = *pFrame->m_LogParser->m_LogItems;
    std::set<std::string> Clients;
    for (const CLogItem& Item : Items)
        Clients.insert(Items.FormatClient(Item));
    // Four records give three names, because "2001:DB8:0:0::1" is written out as "2001:db8::1".
    EXPECT_EQ(Clients, (std::set<std::string>{"192.0.2.1", "2001:db8::1", "::1"}));

    ChooseCheckItem(pFrame, ID_GROUP_IPV6_BY_64, true);
    EXPECT_EQ(pFrame->m_LogParser->m_LogItems->size(), 4u);
    Clients.clear();
    for (const CLogItem& Item : *pFrame->m_LogParser->m_LogItems)
        Clients.insert(pFrame->m_LogParser->m_LogItems->FormatClient(Item));
    // Grouping keeps the first 64 bits, so 2001:db8::1 becomes 2001:db8::/64 and ::1 becomes
    // ::/64. The IPv4 client is left alone, and there are still four records.
    EXPECT_EQ(Clients, (std::set<std::string>{"192.0.2.1", "2001:db8::/64", "::/64"}));

    // A new window starts with the choices made, and reads the log with them.
    DestroyFrame();
    // Without this the new frame could find the choices in the configuration object still in
    // memory, and the test would not show that they were written to disk.
    delete wxConfigBase::Set(nullptr);
    pFrame = MakeFrame(Mixed);
    EXPECT_TRUE(pFrame->GetMenuBar()->IsChecked(ID_INCLUDE_IPV6));
    EXPECT_TRUE(pFrame->GetMenuBar()->IsChecked(ID_GROUP_IPV6_BY_64));
    EXPECT_EQ(pFrame->m_LogParser->m_LogItems->size(), 4u);
    EXPECT_TRUE(pFrame->m_LogParser->m_LogItems->IsIpv6Prefix64());

    // Leaving IPv6 out again brings back the first result, 1 record and 4 skipped lines, and
    // disables the grouping entry, which has an effect only while IPv6 clients are included.
    ChooseCheckItem(pFrame, ID_INCLUDE_IPV6, false);
    EXPECT_EQ(Status0(),
              "1 log records processed; 4 IPv6 lines skipped (View > Include IPv6 clients)");
    EXPECT_FALSE(pFrame->GetMenuBar()->IsEnabled(ID_GROUP_IPV6_BY_64));
    EXPECT_EQ(pFrame->m_ListView->GetItemCount(), 1);
}

// --ipv6 on the command line holds for the log loading since before the toolkit started, and
// for the window's menu, without being stored.
TEST_F(MainFrameTest, CommandLineIpv6ChoiceHoldsForTheEarlyLoad)
{
    const std::string Line =
        " - - [10/Oct/2023:13:55:36 +0000] \"GET /\" 200 5 \"-\" \"Mozilla/5.0\"\n";
    const std::string Mixed =
        m_Home.Write("mixed.log", "192.0.2.1" + Line + "2001:db8:1:2::1" + Line);
    CIpv6ClientOptions Options;
    Options.bInclude = true;
    Options.bPrefix64 = true;
    // The options come before StartEarlyLoad because that load reads the log with them, and they
    // stay set until the frame is made because its menu shows them.
    SetCommandLineIpv6Options(Options);
    StartEarlyLoad(Mixed);
    CMainFrame* pFrame = MakeFrame(Mixed);
    // The options outlive the test, so they are reset for the tests after it. This comes before
    // the checks, as a failing ASSERT would return without doing it.
    SetCommandLineIpv6Options(CIpv6ClientOptions());
    EXPECT_TRUE(pFrame->GetMenuBar()->IsChecked(ID_INCLUDE_IPV6));
    EXPECT_TRUE(pFrame->GetMenuBar()->IsChecked(ID_GROUP_IPV6_BY_64));
    const CLogItems& Items = *pFrame->m_LogParser->m_LogItems;
    ASSERT_EQ(Items.size(), 2u);
    EXPECT_EQ(Items.FormatClient(Items[1]), "2001:db8:1:2::/64");
    // The stored choice is still off: the command line governed this run and left the
    // configuration alone.
    EXPECT_FALSE(ReadIpv6ClientOptions(*wxConfigBase::Get()).bInclude);
}

TEST_F(MainFrameTest, RecentFilesKeepNineNewestAndPersistAcrossFrames)
{
    CMainFrame* pFrame = MakeFrame();
    std::vector<std::string> Logs;
    for (int i = 0; i < 10; ++i)
        Logs.push_back(WriteLog("log" + std::to_string(i) + ".log", 1));
    // Ten logs compete for nine places. log0 falls out, log9 is at index 0 and log1 at index 8.
    for (const std::string& Log : Logs)
        pFrame->OnLoadLog(Log);
    ASSERT_EQ(pFrame->m_FileHistory->GetCount(), 9u);
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(0), wxString(Logs[9]));
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(8), wxString(Logs[1]));

    DestroyFrame();
    // The destroyed frame has saved its list; dropping the configuration object makes the next
    // frame read it from the file.
    delete wxConfigBase::Set(nullptr);
    pFrame = MakeFrame();
    ASSERT_EQ(pFrame->m_FileHistory->GetCount(), 9u);
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(0), wxString(Logs[9]));
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(8), wxString(Logs[1]));

    // Choosing the second entry reloads it and moves it to the top.
    wxCommandEvent Choose(wxEVT_MENU, ID_FILE_HISTORY_FIRST + 1);
    // Index 1 holds log8, as log9 is at index 0. Loading log8 again moves it to the top.
    pFrame->GetEventHandler()->ProcessEvent(Choose);
    EXPECT_EQ(Status0(), "1 log records processed");
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(0), wxString(Logs[8]));
}

TEST_F(MainFrameTest, DropLoadsOnlyTheFirstFileAndNothingWhileAWindowIsOpen)
{
    CMainFrame* pFrame = MakeFrame();
    // The logs have 1, 2 and 3 lines, so the status text tells which one was loaded. B is dropped
    // first, and a load of any other file would show a number other than 2.
    const std::string A = WriteLog("a.log", 1), B = WriteLog("b.log", 2), C = WriteLog("c.log", 3);
    Drop({B, A, C});
    EXPECT_EQ(Status0(), "2 log records processed");
    EXPECT_EQ(pFrame->m_FileHistory->GetCount(), 1u);

    // Sets by hand the counter that is 1 while a window such as Requests is open. Had the drop of
    // C been taken, the status would say 3.
    pFrame->m_ModalCount = 1;
    Drop({C});
    EXPECT_EQ(Status0(), "2 log records processed");
    // Back to 0 before the empty drop, which would otherwise be turned away for the open window
    // and prove nothing about an empty list.
    pFrame->m_ModalCount = 0;
    Drop({});
    EXPECT_EQ(Status0(), "2 log records processed");
}

TEST_F(MainFrameTest, ExpandAllShowsTheTreePage)
{
    CMainFrame* pFrame = MakeFrame();
    // Starts on the list page, because the tree page is selected at first and the check would pass
    // even if the command did nothing.
    pFrame->m_Notebook->SetSelection(1);
    wxCommandEvent Expand(wxEVT_MENU, ID_EXPAND_ALL);
    ViewMenu()->ProcessEvent(Expand);
    EXPECT_EQ(pFrame->m_Notebook->GetSelection(), 0);
}

TEST_F(MainFrameTest, ProfilingInfoShowsTheReportInAMessageBox)
{
    g_DeveloperMode = true;
    CMainFrame* pFrame = MakeFrame();
    pFrame->OnLoadLog(WriteLog("timed.log", 2));
    wxCommandEvent Show(wxEVT_MENU, ID_PROFILING_INFO);
    // wxTEST_DIALOG runs the command with a hook that answers the expected message box with OK.
    // The test fails if no box comes up, or one of another kind.
    wxTEST_DIALOG(ViewMenu()->ProcessEvent(Show),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("profiling report"));
    // The message box text itself comes from the report builder, tested headless.
}

TEST_F(MainFrameTest, CtrlPShowsTheReportEvenWhenTheTreeHasTheFocus)
{
    g_DeveloperMode = true;
    CMainFrame* pFrame = MakeFrame();
    pFrame->m_DataViewCtrl->SetFocus();
    // The event goes straight to the frame's handler with the tree as its source, as when the key
    // is pressed while the tree has the focus. Letters arrive in this event as capitals.
    wxKeyEvent Key(wxEVT_CHAR_HOOK);
    Key.m_keyCode = 'P';
    Key.m_controlDown = true;
    Key.SetEventObject(pFrame->m_DataViewCtrl);
    wxTEST_DIALOG(pFrame->GetEventHandler()->ProcessEvent(Key),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("profiling report"));

    g_DeveloperMode = false;
    // The earlier frame was built in developer mode, so a new one is made after the flag is
    // cleared.
    pFrame = MakeFrame();
    wxKeyEvent Plain(wxEVT_CHAR_HOOK);
    Plain.m_keyCode = 'P';
    Plain.m_controlDown = true;
    // Without developer mode the key goes on to the focused control; no box appears, and one
    // that did would fail the test instead of waiting for a click.
    {
        CTestDialogHook NoDialog(__FILE__, __LINE__, __WXFUNCTION__);
        pFrame->GetEventHandler()->ProcessEvent(Plain);
        NoDialog.CheckUnmetExpectations();
    }
}

// A real key press, delivered by the X server to the focused tree.
TEST_F(MainFrameTest, CtrlPKeyPressOpensTheReportFromTheFocusedTree)
{
    g_DeveloperMode = true;
    CMainFrame* pFrame = MakeFrame();
    pFrame->Show();
    pFrame->Raise();
    pFrame->m_DataViewCtrl->SetFocus();
    // Lets the window appear and take the focus, since a simulated key goes to whatever has it.
    PumpEvents();
    // The frame's key hook shows the report when the key arrives; wait for the key rather than
    // for a fixed time, which a busy machine can overrun.
    bool bCommand = false;
    // A handler bound later runs earlier, so this one sees the key before the frame's own. Skip
    // passes the key on; without it the report would never open.
    pFrame->Bind(wxEVT_CHAR_HOOK,
                 [&bCommand](wxKeyEvent& Event)
                 {
                     // Once set, the flag stays set. The Control key sends an event of its own,
                     // with another key code, which must not count.
                     bCommand = bCommand || Event.GetKeyCode() == 'P';
                     Event.Skip();
                 });
    wxTEST_DIALOG(
        {
            wxUIActionSimulator Simulator;
            Simulator.Char('p', wxMOD_CONTROL);
            for (int Wait = 0; Wait < 3000 && !bCommand; ++Wait)
            {
                // The key is handled in here, and the report opens and is answered during the same
                // call. 3000 rounds of 10 ms make up the 30 s, but the loop ends as soon as the
                // key has been seen.
                PumpEvents();
                wxMilliSleep(10);
            }
            EXPECT_TRUE(bCommand) << "Ctrl+P did not arrive in 30 s";
        },
        wxExpectModal<wxMessageDialog>(wxID_OK).Describe("profiling report"));
}

TEST_F(MainFrameTest, RequestsWindowRaisesModalCountWhileOpen)
{
    CMainFrame* pFrame = MakeFrame();
    for (const int Id : {ID_REQUESTS, ID_USER_AGENTS})
    {
        // Stays -1 if the queued function never runs, which keeps that apart from a counter of 0.
        int CountInside = -1;
        wxString Title;
        // Queued before the window opens, because the menu command does not return while a modal
        // window is up; the window's own event loop runs this function.
        wxTheApp->CallAfter(
            [&]
            {
                CountInside = pFrame->m_ModalCount;
                for (wxWindow* pWindow : wxTopLevelWindows)
                {
                    wxDialog* pDialog = dynamic_cast<wxDialog*>(pWindow);
                    if (pDialog && pDialog->IsModal())
                    {
                        Title = pDialog->GetTitle();
                        // Closes the window from inside; without it the menu command below would
                        // wait for a user.
                        pDialog->EndModal(wxID_CANCEL);
                    }
                }
            });
        wxCommandEvent Open(wxEVT_MENU, Id);
        ViewMenu()->ProcessEvent(Open);
        EXPECT_EQ(CountInside, 1);
        EXPECT_EQ(Title, Id == ID_REQUESTS ? "Requests" : "User Agents");
        // The counter has to fall back to 0, or the frame would go on ignoring dropped files.
        EXPECT_EQ(pFrame->m_ModalCount, 0);
    }
}

TEST_F(MainFrameTest, CompressedLogsLoadLikePlainOnesAndBadFilesSaySo)
{
    CMainFrame* pFrame = MakeFrame();
    const std::string Packed = WriteLog("access.log.2.gz", 3, LOG_FORMAT_GZIP);
    const std::string Whole = Compress(LOG_FORMAT_XZ, std::string(400, 'x') + "\n");
    // Without its last 20 bytes the compressed stream has no proper end, which is what the loader
    // has to report.
    const std::string Cut = m_Home.Write("cut.log.xz", Whole.substr(0, Whole.size() - 20));
    // The length of 16 is given because the text contains zero bytes, at the first of which the
    // string would otherwise stop.
    const std::string Image =
        m_Home.Write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));

    pFrame->OnLoadLog(Packed);
    EXPECT_EQ(Status0(), "3 log records processed");
    EXPECT_EQ(pFrame->m_ListView->GetItemCount(), 3);
    pFrame->OnLoadLog(Cut);
    EXPECT_EQ(Status0(), "0 log records processed; the file ended early");
    pFrame->OnLoadLog(Image);
    EXPECT_EQ(Status0(), "0 log records processed; the file is not a text log");
    // The two bad files gave no records, so only the packed log is remembered.
    ASSERT_EQ(pFrame->m_FileHistory->GetCount(), 1u);
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(0), wxString(Packed));
}

TEST_F(MainFrameTest, LogFilesLoadAsOneLogOldestFirst)
{
    CMainFrame* pFrame = MakeFrame();
    const std::string Newest = WriteLog("access.log", 2, LOG_FORMAT_PLAIN, "12");
    const std::string Middle = WriteLog("access.log.1.zst", 3, LOG_FORMAT_ZSTD, "11");
    const std::string Oldest = WriteLog("access.log.2.gz", 1, LOG_FORMAT_GZIP, "10");
    // The files are handed over out of order. The days in the records and the numbers in the names
    // agree on the right one: access.log.2.gz, access.log.1.zst, access.log.
    pFrame->OnLoadLogFiles({Newest, Oldest, Middle});
    EXPECT_EQ(Status0(), "6 log records processed from 3 files");
    ASSERT_EQ(pFrame->m_ListView->GetItemCount(), 6);
    const CLogItems& Items = *pFrame->m_LogParser->m_LogItems;
    // The oldest file fills index 0, the middle one 1 to 3 and the newest 4 and 5, so index 5 is
    // the second line of access.log.
    EXPECT_EQ(Items[0].m_Request, "GET /access.log.2.gz/0 HTTP/1.1");
    EXPECT_EQ(Items[1].m_Request, "GET /access.log.1.zst/0 HTTP/1.1");
    EXPECT_EQ(Items[5].m_Request, "GET /access.log/1 HTTP/1.1");
    // A set is not one file: the recent-files list keeps single files only.
    EXPECT_EQ(pFrame->m_FileHistory->GetCount(), 0u);

    // One damaged member of the set is named, the others still load.
    const std::string Whole = Compress(LOG_FORMAT_GZIP, std::string(300, 'y'));
    // Half a stream of plain "y" characters holds no log record, so both records come from
    // access.log. For a set the message names the file, where a single load says "the file".
    const std::string Cut = m_Home.Write("access.log.3.gz", Whole.substr(0, Whole.size() / 2));
    pFrame->OnLoadLogFiles({Newest, Cut});
    EXPECT_EQ(Status0(), "2 log records processed from 2 files; access.log.3.gz ended early");
}

// The notebook puts its tab row above the page: a client area of only the data view's size
// squeezed the page below the size the data view asks for (and GTK complained at every start).
TEST_F(MainFrameTest, TreePageGetsTheDataViewsBestSize)
{
    CMainFrame* pFrame = MakeFrame();
    pFrame->Show();
    const wxSize Best = pFrame->m_DataViewCtrl->GetBestSize();
    // The data view has no real height until the window has been laid out. The wait ends with the
    // first height above 1, or after 200 rounds of 5 ms, about one second.
    for (int Wait = 0; Wait < 200 && pFrame->m_DataViewCtrl->GetSize().y <= 1; ++Wait)
    {
        PumpEvents();
        wxMilliSleep(5);
    }
    // One more round takes in layout changes still pending after the first real size.
    PumpEvents();
    const wxSize Shown = pFrame->m_DataViewCtrl->GetSize();
    // At least the best size is asked for, not exactly that, so a larger window passes too.
    EXPECT_GE(Shown.x, Best.x);
    EXPECT_GE(Shown.y, Best.y);
}
