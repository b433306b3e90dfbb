#include "GuiTestSupport.h"

#include "main.h"

#include <wx/config.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>

#include <cstdlib>

namespace
{
// Gives each test a home folder of its own, so the recent-files store starts empty.
class MainFrameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* pHome = std::getenv("HOME"))
            m_OldHome = pHome;
        setenv("HOME", m_Home.Path().c_str(), 1);
        delete wxConfigBase::Set(nullptr);
        wxTheApp->SetVendorName("Pellworth");
        wxTheApp->SetAppName("Sentrova");
        g_DeveloperMode = false;
    }

    void TearDown() override
    {
        DestroyFrame();
        delete wxConfigBase::Set(nullptr);
        setenv("HOME", m_OldHome.c_str(), 1);
        g_DeveloperMode = false;
    }

    CMainFrame* MakeFrame(const wxString& LogFileName = wxString())
    {
        DestroyFrame();
        m_pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, LogFileName);
        return m_pFrame;
    }

    // Destroys the frame now (its destructor saves the recent-files list).
    void DestroyFrame()
    {
        delete m_pFrame;
        m_pFrame = nullptr;
    }

    wxMenu* ViewMenu() { return m_pFrame->m_MenuBar->GetMenu(1); }

    CTempDir m_Home;
    std::string m_OldHome;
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
    ASSERT_EQ(pFile->GetMenuItemCount(), 4u);
    EXPECT_EQ(pFile->FindItemByPosition(0)->GetItemLabel(), "Open log file...\tCtrl-O");
    EXPECT_EQ(pFile->FindItemByPosition(0)->GetId(), ID_OPEN_LOG);
    EXPECT_EQ(pFile->FindItemByPosition(1), pFrame->m_RecentFilesItem);
    EXPECT_EQ(pFrame->m_RecentFilesItem->GetItemLabel(), "Recent Files");
    EXPECT_TRUE(pFrame->m_RecentFilesItem->IsSubMenu());
    EXPECT_TRUE(pFile->FindItemByPosition(2)->IsSeparator());
    EXPECT_EQ(pFile->FindItemByPosition(3)->GetId(), wxID_EXIT);
    EXPECT_EQ(pFile->FindItemByPosition(3)->GetItemLabel(), "&Exit");

    wxMenu* pHelp = pBar->GetMenu(2);
    ASSERT_EQ(pHelp->GetMenuItemCount(), 1u);
    EXPECT_EQ(pHelp->FindItemByPosition(0)->GetItemLabel(), "About");
    EXPECT_EQ(pHelp->FindItemByPosition(0)->GetId(), ID_ABOUT);
}

TEST_F(MainFrameTest, ProfilingItemOnlyInDeveloperMode)
{
    MakeFrame();
    EXPECT_EQ(ViewMenu()->FindItem(ID_PROFILING_INFO), nullptr);
    EXPECT_EQ(ViewMenu()->FindItemByPosition(ViewMenu()->GetMenuItemCount() - 1)->GetItemLabel(),
              "Expand all");

    g_DeveloperMode = true;
    MakeFrame();
    wxMenuItem* pFirst = ViewMenu()->FindItemByPosition(0);
    EXPECT_EQ(pFirst->GetId(), ID_PROFILING_INFO);
    EXPECT_EQ(pFirst->GetItemLabel(), "Profiling info...\tCtrl-P");
}

TEST_F(MainFrameTest, RecentFilesItemDisabledWhileHistoryIsEmpty)
{
    CMainFrame* pFrame = MakeFrame();
    EXPECT_TRUE(pFrame->m_RecentFilesItem->IsEnabled());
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
    wxCommandEvent Event(wxEVT_MENU, ID_FILE_HISTORY_FIRST + 3);
    pFrame->GetEventHandler()->ProcessEvent(Event);
    EXPECT_TRUE(Asserts.Has("OnFileHistory", "false"));
    EXPECT_EQ(pFrame->GetStatusBar()->GetStatusText(0), "Hello");
}

TEST_F(MainFrameTest, StoredPathsKeepPerCentPairsAsWritten)
{
    {
        wxConfigBase* pConfig = wxConfigBase::Get();
        pConfig->SetExpandEnvVars(false);
        wxFileHistory History(9);
        History.AddFileToHistory("/data/%HOME%/access.log");
        History.Save(*pConfig);
        pConfig->Flush();
        delete wxConfigBase::Set(nullptr);
    }
    CMainFrame* pFrame = MakeFrame();
    ASSERT_EQ(pFrame->m_FileHistory->GetCount(), 1u);
    EXPECT_EQ(pFrame->m_FileHistory->GetHistoryFile(0), "/data/%HOME%/access.log");
}
