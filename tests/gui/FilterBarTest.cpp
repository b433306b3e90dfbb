/*
 * Checks the filter bar of the main frame from typed query to visible result. Setting a query
 * starts a run whose result arrives through the event loop, so tests wait for it before they
 * compare the list, the tree and the status text. Expected counts come partly from the same query
 * run directly on the core filter, partly from the regular pattern of the twelve-record log.
 * Further tests cover bad and overtaken queries, the remembered ones, the export, and the menus
 * and analysis windows that add terms to the bar.
 */
#include "GuiTestSupport.h"

#include "main.h"

#include "ClientFacts.h"
#include "LogParser.h"
#include "RecordFilter.h"
#include "RecordQuery.h"
#include "SortedListView.h"
#include "WebLogListView.h"

#include <wx/dialog.h>
#include <wx/file.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Clients 10.0.0.1 to 10.0.0.4 with three records each; 10.0.0.4 is a bot (its user agent is
// in BotAgents.txt of the test's working folder); every third record failed.
class FilterBarTest : public testing::Test
{
protected:
    // The working folder stays changed until TearDown, not just during SetUp, because one test
    // makes a second frame that must start in the same folder.
    void SetUp() override
    {
        wxTheApp->SetVendorName("Pellworth");
        wxTheApp->SetAppName("Sentrova");
        m_Home.Write("BotAgents.txt", "Googlebot\n");
        m_Home.Write("BotRequests.txt", "");
        m_OldFolder = wxGetCwd();
        wxSetWorkingDirectory(m_Home.Path());
        std::string Text;
        for (int i = 0; i < 12; ++i)
        {
            const int Client = i % 4 + 1;
            Text += "10.0.0." + std::to_string(Client) +
                    " - - [10/Oct/2023:13:" + std::to_string(10 + i) + ":36 +0000] \"GET /page" +
                    std::to_string(i) + " HTTP/1.1\" " + (i % 3 == 0 ? "404" : "200") +
                    " 5 \"-\" \"" + (Client == 4 ? "Googlebot/2.1" : "Mozilla/5.0") + "\"\n";
        }
        m_Log = m_Home.Write("filter.log", Text);
        m_pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, wxString());
        m_pFrame->OnLoadLog(m_Log);
    }

    // The frame goes first, while its folder is still current; only then is the old folder
    // restored.
    void TearDown() override
    {
        delete m_pFrame;
        wxSetWorkingDirectory(m_OldFolder);
    }

    // Pumps events while it waits, because the result can't reach the views otherwise. It gives up
    // after about five seconds, 500 rounds of 10 ms. A failed assertion here returns from this
    // helper only, so the calling test carries on.
    void WaitForFilter()
    {
        for (int i = 0; i < 500 && m_pFrame->IsFilterRunning(); ++i)
        {
            wxMilliSleep(10);
            PumpEvents();
        }
        ASSERT_FALSE(m_pFrame->IsFilterRunning());
    }

    // What the core filter alone matches in the frame's log.
    size_t CountOf(const std::string& Text)
    {
        // Parses and runs the query without the bar or the views, so a fault in the frame can't
        // hide in the expected number. EXPECT is used because ASSERT doesn't compile in a function
        // that returns a value.
        CRecordQuery Query;
        CQueryError Error;
        EXPECT_TRUE(Query.Parse(Text, Error)) << Error.m_Message;
        // The facts are built from the parser's own set of bot addresses, so "is:bot" means the
        // same here as in the frame.
        CRecordFilter Filter(
            m_pFrame->m_LogParser->m_LogItems,
            std::make_shared<CLogClientFacts>(m_pFrame->m_LogParser->m_BotIpNumbers, nullptr));
        std::vector<int32_t> Rows;
        Filter.Run(Query, Rows);
        return Rows.size();
    }

    wxString Label(int64_t ID)
    {
        wxVariant Value;
        m_pFrame->m_TreeModel->GetValue(Value, CWebLogTreeModel::IDToItem(ID), 0);
        return Value.GetString();
    }
    size_t ChildCount(int64_t ID)
    {
        wxDataViewItemArray Children;
        return m_pFrame->m_TreeModel->GetChildren(CWebLogTreeModel::IDToItem(ID), Children);
    }
    // Records below the clients of a category.
    size_t RecordsBelow(int64_t CategoryID)
    {
        // Goes down two levels, from the category to its clients and from each client to its
        // records, and adds up the lowest level.
        wxDataViewItemArray Clients;
        m_pFrame->m_TreeModel->GetChildren(CWebLogTreeModel::IDToItem(CategoryID), Clients);
        size_t Count = 0;
        for (const wxDataViewItem& Client : Clients)
        {
            wxDataViewItemArray Records;
            Count += m_pFrame->m_TreeModel->GetChildren(Client, Records);
        }
        return Count;
    }
    wxString Status0() { return m_pFrame->GetStatusBar()->GetStatusText(0); }

    CScopedHome m_ScopedHome;
    const CTempDir& m_Home = m_ScopedHome.Dir();
    CScopedTimeZone m_Zone{"UTC"};
    wxString m_OldFolder;
    std::string m_Log;
    CMainFrame* m_pFrame = nullptr;
};
} // namespace

// After each query the list, the tree and the status bar must agree on the same number of records,
// and clearing the filter must bring back the first state.
TEST_F(FilterBarTest, ListTreeAndStatusShowTheMatchingRecordsOnly)
{
    ASSERT_EQ(m_pFrame->m_LogParser->m_BotIpNumbers.size(), 1u);
    CWebLogTreeModel* pTree = m_pFrame->m_TreeModel.get();
    const int64_t General = pTree->GetGeneralCategoryID();
    const int64_t Bot = pTree->GetBotCategoryID();
    // Kept from before any filter, to be compared once the filter is cleared.
    const wxString GeneralLabel = Label(General);
    const wxString BotLabel = Label(Bot);
    // The two numbers count clients, not records: "is:bot status:200" matches records 7 and 11,
    // which lie under one client.
    struct CCase
    {
        const char* Query;
        size_t GeneralClients;
        size_t BotClients;
    };
    // Terms separated by a space must all hold, a minus negates one, and a comma lists
    // alternatives. "page2 -status:4xx" leaves record 2 alone, which gives one General client. The
    // last query matches nothing and must empty both categories.
    const CCase Cases[] = {
        {"status:404", 3, 1},        {"-is:bot", 3, 0},           {"ip:10.0.0.2,10.0.0.4", 1, 1},
        {"page2 -status:4xx", 1, 0}, {"is:bot status:200", 0, 1}, {"agent:nothing-has-this", 0, 0},
    };
    for (const CCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Query);
        m_pFrame->SetFilterText(Case.Query);
        WaitForFilter();
        const size_t Expected = CountOf(Case.Query);
        EXPECT_EQ(m_pFrame->m_ListView->GetItemCount(), (long)Expected);
        EXPECT_EQ(m_pFrame->m_ListView->m_IncludedItems.size(), Expected);
        EXPECT_EQ(ChildCount(General), Case.GeneralClients);
        EXPECT_EQ(ChildCount(Bot), Case.BotClients);
        // The tree must hold exactly the matching records: one missing, or one shown under both
        // categories, would upset the sum.
        EXPECT_EQ(RecordsBelow(General) + RecordsBelow(Bot), Expected);
        EXPECT_EQ(Label(General), wxString::Format("General(%zu)", Case.GeneralClients));
        EXPECT_EQ(Status0(), wxString::Format("%zu of 12 records", Expected));
    }

    // An empty filter shows the views as they were before any filter.
    m_pFrame->SetFilterText(wxString());
    // The status then reads "All 12 records", not "12 of 12 records", so a cleared filter is told
    // apart from one that happens to match everything.
    WaitForFilter();
    EXPECT_EQ(m_pFrame->m_ListView->GetItemCount(), 12);
    EXPECT_EQ(Label(General), GeneralLabel);
    EXPECT_EQ(Label(Bot), BotLabel);
    EXPECT_EQ(RecordsBelow(General) + RecordsBelow(Bot), 12u);
    EXPECT_EQ(Status0(), "All 12 records");
}

TEST_F(FilterBarTest, ABadQueryLeavesTheViewsAndSaysWhereItIsWrong)
{
    m_pFrame->SetFilterText("status:404");
    WaitForFilter();
    ASSERT_EQ(m_pFrame->m_ListView->GetItemCount(), 4);
    // "status:404" takes ten characters and the space is at position 10, so the unknown field
    // starts at 11, counted from zero. The four rows of the last good query must stay.
    m_pFrame->SetFilterText("status:404 stat:4");
    WaitForFilter();
    EXPECT_EQ(m_pFrame->m_ListView->GetItemCount(), 4);
    EXPECT_TRUE(m_pFrame->m_FilterError->GetLabel().StartsWith("unknown field \"stat\""))
        << m_pFrame->m_FilterError->GetLabel();
    EXPECT_TRUE(m_pFrame->m_FilterError->GetLabel().EndsWith(", at 11"));
    // Mending it clears the message.
    m_pFrame->SetFilterText("status:404 status:4xx");
    // Both terms hold for a 404, so the count is four as before, and only the message changes.
    WaitForFilter();
    EXPECT_EQ(m_pFrame->m_FilterError->GetLabel(), "");
    EXPECT_EQ(m_pFrame->m_ListView->GetItemCount(), 4);
}

TEST_F(FilterBarTest, ANewerQueryWinsOverOneStillRunning)
{
    // Both start before either result arrives; only the second may reach the views.
    m_pFrame->SetFilterText("status:404");
    m_pFrame->SetFilterText("status:200");
    WaitForFilter();
    // One more pump after the wait, so that a late result of the first query would be delivered
    // now and show up as four rows instead of eight.
    PumpEvents();
    EXPECT_EQ(m_pFrame->m_ListView->GetItemCount(), 8);
    EXPECT_EQ(Status0(), "8 of 12 records");
}

TEST_F(FilterBarTest, TypingAppliesAfterAPauseAndRecentQueriesAreKept)
{
    // Puts the text into the control itself, as typing does, and so takes the delayed path;
    // SetFilterText is the direct one.
    m_pFrame->m_FilterCtrl->SetValue("is:bot");
    // Nothing happens at once.
    EXPECT_EQ(m_pFrame->m_ListView->GetItemCount(), 12);
    // Watches the row count, not the running state, since there may be no run to wait for until
    // the pause is over. It stops as soon as the count changes, or after about two seconds.
    for (int i = 0; i < 100 && m_pFrame->m_ListView->GetItemCount() == 12; ++i)
    {
        wxMilliSleep(20);
        PumpEvents();
    }
    WaitForFilter();
    EXPECT_EQ(m_pFrame->m_ListView->GetItemCount(), 3);

    m_pFrame->SetFilterText("status:404");
    WaitForFilter();
    // The drop-down lists the queries used, most recent first, and a new window has them.
    delete m_pFrame;
    // The new frame can know the queries only if they were stored outside the old one. It is kept
    // in m_pFrame so that TearDown deletes it.
    m_pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, wxString());
    wxMenu* pMenu = m_pFrame->m_FilterCtrl->GetMenu();
    ASSERT_NE(pMenu, nullptr);
    ASSERT_EQ(pMenu->GetMenuItemCount(), 2u);
    EXPECT_EQ(pMenu->FindItemByPosition(0)->GetItemLabelText(), "status:404");
    EXPECT_EQ(pMenu->FindItemByPosition(1)->GetItemLabelText(), "is:bot");
}

TEST_F(FilterBarTest, ExportWritesTheShownRows)
{
    m_pFrame->SetFilterText("is:bot");
    WaitForFilter();
    const std::string Csv = m_Home.Path() + "/out.csv";
    ASSERT_TRUE(m_pFrame->ExportListCsv(Csv));
    wxString Text;
    // Counting line feeds counts lines, as none of the exported fields holds one. The full log
    // would give thirteen.
    wxFile(Csv).ReadAll(&Text);
    // The heading and three rows.
    EXPECT_EQ(Text.Freq('\n'), 4) << Text;
}

TEST_F(FilterBarTest, ContextMenusAddATermToTheBar)
{
    CWebLogListView* pList = m_pFrame->m_ListView;
    // Used both as the states to set and as the mask, so focus and selection change together.
    const long State = wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED;
    // The menus of the record "GET /page0 HTTP/1.1" of 10.0.0.1, status 404.
    struct CCase
    {
        // Label is the menu item to choose, Before the text already in the bar, Bar the text
        // expected afterwards, and Rows the records then left.
        const char* Label;
        const char* Before;
        const char* Bar;
        long Rows;
    };
    const CCase Cases[] = {
        {"Exclude this client", "", "-ip:10.0.0.1", 9},
        {"Filter to this status", "-ip:10.0.0.4", "-ip:10.0.0.4 status:404", 3},
        {"Filter to this request", "-ip:10.0.0.4 status:404",
         "-ip:10.0.0.4 status:404 request:\"GET /page0 HTTP/1.1\"", 1},
    };
    for (const CCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Label);
        // Removes focus and selection from the first row and then empties the bar, so that nothing
        // from the previous case reaches the next menu.
        pList->SetItemState(0, 0, State);
        m_pFrame->SetFilterText(wxString());
        WaitForFilter();
        m_pFrame->SetFilterText(Case.Before);
        WaitForFilter();
        long Row = -1;
        // The row's position depends on the filter, so it is looked up by its request. A value of
        // -1 means the record isn't shown, and the case can't go on.
        for (long i = 0; i < pList->GetItemCount(); ++i)
            if (pList->GetItemText(i, CWebLogListView::COL_REQUEST) == "GET /page0 HTTP/1.1")
                Row = i;
        ASSERT_NE(Row, -1);
        pList->SetItemState(Row, State, State);
        wxMenu Menu;
        pList->m_CtxMenuHlp.FillContextMenu(&Menu);
        // Items are found by label because their IDs are not known here. The event is then sent to
        // the menu itself, which was never popped up.
        const int ID = Menu.FindItem(Case.Label);
        ASSERT_NE(ID, wxNOT_FOUND);
        wxCommandEvent Click(wxEVT_MENU, ID);
        Menu.ProcessEvent(Click);
        WaitForFilter();
        EXPECT_EQ(m_pFrame->m_FilterCtrl->GetValue(), Case.Bar);
        EXPECT_EQ(pList->GetItemCount(), Case.Rows);
    }

    // The tree's menu of an address node: the client's records go, the tree loses the node.
    CWebLogTreeModel* pTree = m_pFrame->m_TreeModel.get();
    m_pFrame->SetFilterText(wxString());
    WaitForFilter();
    wxDataViewItemArray Clients;
    pTree->GetChildren(CWebLogTreeModel::IDToItem(pTree->GetBotCategoryID()), Clients);
    // A guard for the access to Clients[0] below; the log has a single bot client.
    ASSERT_EQ(Clients.size(), 1u);
    wxMenu Menu;
    ASSERT_TRUE(pTree->OnItemContextMenu_FillMenu(CWebLogTreeModel::ItemToID(Clients[0]), Menu));
    const int ID = Menu.FindItem("Exclude this client");
    ASSERT_NE(ID, wxNOT_FOUND);
    wxCommandEvent Click(wxEVT_MENU, ID);
    Menu.ProcessEvent(Click);
    WaitForFilter();
    EXPECT_EQ(m_pFrame->m_FilterCtrl->GetValue(), "-ip:10.0.0.4");
    EXPECT_EQ(pList->GetItemCount(), 9);
    // The array still holds the node from before the exclusion, so it is emptied before it is
    // filled again.
    Clients.clear();
    EXPECT_EQ(pTree->GetChildren(CWebLogTreeModel::IDToItem(pTree->GetBotCategoryID()), Clients),
              0u);
}

// The Requests and User Agents windows hand the term of their menus to the bar as they close.
TEST_F(FilterBarTest, AnalysisWindowsEndWithTheirTermInTheBar)
{
    m_pFrame->SetFilterText("ip:10.0.0.1,10.0.0.4");
    WaitForFilter();
    for (const int MenuID : {ID_REQUESTS, ID_USER_AGENTS})
    {
        std::string Offered;
        // Queued before the window is opened, since the menu event below doesn't return until the
        // modal window closes. The function runs inside that window's event loop, while Offered is
        // still alive to be filled by reference.
        wxTheApp->CallAfter(
            [&Offered, MenuID]
            {
                for (wxWindow* pWindow : wxTopLevelWindows)
                {
                    auto* pDialog = dynamic_cast<wxDialog*>(pWindow);
                    if (!pDialog || !pDialog->IsModal())
                        continue;
                    // The first group in the list, of the filtered records.
                    wxListCtrl* pList = nullptr;
                    // The list sits two levels below the dialog. Only the first one found is
                    // taken, so further lists in the window are ignored.
                    for (wxWindow* pChild : pDialog->GetChildren())
                        for (wxWindow* pPane : pChild->GetChildren())
                            if (!pList)
                                pList = dynamic_cast<CSortedListView*>(pPane);
                    ASSERT_TRUE(pList);
                    ASSERT_GT(pList->GetItemCount(), 0);
                    Offered = pList->GetItemText(0, 0).utf8_string();
                    // Sends the event that carries a term, with the list as its source, instead of
                    // opening a menu. The window is expected to catch it, end itself and pass the
                    // term on.
                    wxCommandEvent Term(EVT_ADD_FILTER_TERM, pList->GetId());
                    Term.SetEventObject(pList);
                    Term.SetString(MenuID == ID_REQUESTS ? "-request:\"" + Offered + "\""
                                                         : "agent:" + Offered);
                    pList->GetEventHandler()->ProcessEvent(Term);
                    // If the window is still modal, the failure is recorded and the window closed
                    // by hand; otherwise the test would hang in its event loop.
                    if (pDialog->IsModal())
                    {
                        ADD_FAILURE() << "the window stayed open";
                        pDialog->EndModal(wxID_CANCEL);
                    }
                }
            });
        wxCommandEvent Open(wxEVT_MENU, MenuID);
        // Returns after the window has closed, so the term is already handed over and only the
        // filter run remains to be waited for.
        m_pFrame->m_MenuBar->GetMenu(1)->ProcessEvent(Open);
        WaitForFilter();
        // The frame's count of open modal windows must be back at zero, which shows that opening
        // and closing were both counted.
        EXPECT_EQ(m_pFrame->m_ModalCount, 0);
        if (MenuID == ID_REQUESTS)
        {
            EXPECT_EQ(Offered, "GET /page11 HTTP/1.1");
            EXPECT_EQ(m_pFrame->m_FilterCtrl->GetValue(),
                      "ip:10.0.0.1,10.0.0.4 -request:\"GET /page11 HTTP/1.1\"");
            EXPECT_EQ(m_pFrame->m_ListView->GetItemCount(), 5);
        }
        else
        {
            EXPECT_EQ(Offered, "Googlebot/2.1");
            EXPECT_EQ(m_pFrame->m_FilterCtrl->GetValue(),
                      "ip:10.0.0.1,10.0.0.4 -request:\"GET /page11 HTTP/1.1\" "
                      "agent:Googlebot/2.1");
            EXPECT_EQ(m_pFrame->m_ListView->GetItemCount(), 2);
        }
    }
}
