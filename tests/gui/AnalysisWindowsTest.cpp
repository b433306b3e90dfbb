/*
 * Drives the two modal analysis windows, which group log records by request or by user agent, and
 * checks what their lists show. The fixture supplies a parser, a country database and a tree
 * model; tests that need rows call SetRecords before they construct a window. They then send
 * synthetic events or set the search text, and read the group list and the client list back as
 * text. Option values are globals that outlive a window, so the fixture resets them after each
 * test. ShowModal blocks, so tests that use it queue their input with CallAfter beforehand.
 */
#include "AgentFilter.h"
#include "GuiTestSupport.h"
#include "IPList.h"
#include "IpToCountryDb.h"
#include "LogParser.h"
#include "ReqFilter.h"
#include "WebLogTreeModel.h"

#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/srchctrl.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t IP_9_0_0_1 = 0x09000001;
constexpr uint32_t IP_10_0_0_1 = 0x0A000001;
constexpr uint32_t IP_10_0_0_2 = 0x0A000002;
// Shown as 11.0.0.1. SetRecords registers it as the only bot, and it lies outside the country
// range of the fixture.
constexpr uint32_t IP_BOT = 0x0B000001;

// One log record in short form. The defaults make {"GET /a"} a successful request from 10.0.0.1.
// Initialisers are positional, so a test that sets the address has to give the agent and the
// status as well.
struct CTestRecord
{
    std::string Request;
    std::string UserAgent = "Mozilla/5.0";
    uint32_t Status = 200;
    uint32_t IpNumber = IP_10_0_0_1;
};

// Hands the control's event handler the event of a header click, without a real mouse.
// ProcessEvent returns after the handlers have run, so a test can read the re-sorted rows on the
// next line.
void ClickHeader(wxListCtrl* pList, int Column)
{
    wxListEvent Event(wxEVT_LIST_COL_CLICK, pList->GetId());
    Event.SetEventObject(pList);
    Event.SetColumn(Column);
    pList->GetEventHandler()->ProcessEvent(Event);
}

// Sends only the cancel event, as from the search box's cancel button, and leaves the text alone.
// What the tests see change afterwards comes from the handlers of that event.
void SendSearchCancel(wxSearchCtrl* pSearch)
{
    wxCommandEvent Event(wxEVT_SEARCH_CANCEL, pSearch->GetId());
    Event.SetEventObject(pSearch);
    pSearch->GetEventHandler()->ProcessEvent(Event);
}

// A missing item fails the test and also returns false. EXPECT_TRUE does not stop the function, so
// the return line has to test the pointer again; a caller that expects "not checked" still fails
// when the item is absent.
bool IsChecked(wxMenu& Menu, int Id)
{
    const wxMenuItem* pItem = Menu.FindItem(Id);
    EXPECT_TRUE(pItem);
    return pItem && pItem->IsChecked();
}

// A log store in an empty working directory (no pattern files), a tree model on it shown in a
// real data-view control, and the option values of both windows as at program start.
class AnalysisWindowsTest : public testing::Test
{
protected:
    // The initialiser list follows the declaration order of the members: the working directory is
    // switched before the parser is created, and the country database exists before the model is
    // given its address.
    AnalysisWindowsTest()
        : m_WorkingDir(m_Dir.Path()), m_pLogParser(std::make_shared<CLogParser>()),
          m_pModel(new CWebLogTreeModel(&m_CountryDb))
    {
        m_CountryDb.Insert(0x0A000000, 0x0A0000FF, "DE"); // 10.0.0.0 - 10.0.0.255
        m_CountryDb.Sort();
        m_pCtrl = new wxDataViewCtrl(TestParent(), wxID_ANY);
        m_pModel->AttachToCtrl(m_pCtrl);
    }

    ~AnalysisWindowsTest() override
    {
        // The destructor body runs before the members are destroyed, so m_pModel still holds the
        // model while the control goes away.
        m_pCtrl->Destroy();
        // Without these resets an option toggled by one test would change the counts in the next
        // one. Requests start with failed requests excluded, agents with no option set.
        s_ReqFilterOptions = OPT_EXCLUDE_FAILED;
        s_AgentFilterOptions = 0;
    }

    // Replaces the whole log. A record's position in the vector is its index in the log, which the
    // tree selection test relies on. Windows are constructed after this call in the tests that
    // expect rows.
    void SetRecords(const std::vector<CTestRecord>& Records)
    {
        auto pItems = std::make_shared<CLogItems>();
        // The records share one time stamp, so tests can tell them apart only by request, agent,
        // status and address. The status goes in twice, as text and as a number: 404 is passed as
        // "404" and 404.
        for (const CTestRecord& Record : Records)
            pItems->Add(Record.IpNumber, "10/Oct/2023:13:55:36 +0000", 0,
                        std::to_string(Record.Status), Record.Status, Record.UserAgent,
                        Record.Request);
        // The parser gets its records and bot addresses first, so that both are in place when the
        // model receives it.
        m_pLogParser->m_LogItems = pItems;
        m_pLogParser->m_BotIpNumbers = {IP_BOT};
        m_pModel->SetItems(m_pLogParser);
    }

    // Declaration order matters here: members are destroyed in reverse, so the working directory
    // object goes before the temporary directory, and the model's reference before the database it
    // points to.
    CTempDir m_Dir;
    CScopedWorkingDir m_WorkingDir;
    CIpToCountryDb m_CountryDb;
    std::shared_ptr<CLogParser> m_pLogParser;
    // Takes over the reference that the new model starts with, so no extra release is needed in
    // the destructor.
    wxObjectDataPtr<CWebLogTreeModel> m_pModel;
    wxDataViewCtrl* m_pCtrl = nullptr;
};
} // namespace

TEST_F(AnalysisWindowsTest, WindowsDifferInTitleHeadingAndGrouping)
{
    // Each record tells the windows apart. The 404 is dropped from the requests, so "GET /a"
    // counts 1 and not 2, yet its "Agent B" is listed among the agents. The record with an empty
    // agent counts as "GET /b" but makes no agent row.
    SetRecords({{"GET /a", "Agent A"}, {"GET /b", ""}, {"GET /a", "Agent B", 404}});
    CReqFilter Requests(m_pModel.get(), m_pLogParser, TestParent());
    CAgentFilter Agents(m_pModel.get(), m_pLogParser, TestParent());

    EXPECT_EQ("Requests", Requests.GetTitle());
    EXPECT_EQ("User Agents", Agents.GetTitle());
    for (wxListCtrl* pList : {(wxListCtrl*)Requests.GetList(), (wxListCtrl*)Agents.GetList()})
    {
        wxListItem Column;
        // The mask tells GetColumn which fields to fill in; here only the heading text is wanted.
        Column.SetMask(wxLIST_MASK_TEXT);
        ASSERT_EQ(2, pList->GetColumnCount());
        ASSERT_TRUE(pList->GetColumn(1, Column));
        EXPECT_EQ("Count", Column.GetText());
        // A horizontal split stacks the panes, so the first window is the upper one: groups on
        // top. Gravity 0.5 shares any change in height equally between the panes.
        auto* pSplitter = dynamic_cast<wxSplitterWindow*>(pList->GetParent());
        ASSERT_TRUE(pSplitter);
        EXPECT_EQ(wxSPLIT_HORIZONTAL, pSplitter->GetSplitMode());
        EXPECT_EQ(pList, pSplitter->GetWindow1());
        EXPECT_DOUBLE_EQ(0.5, pSplitter->GetSashGravity());
    }
    wxListItem Column;
    Column.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(Requests.GetList()->GetColumn(0, Column));
    EXPECT_EQ("Request", Column.GetText());
    ASSERT_TRUE(Agents.GetList()->GetColumn(0, Column));
    EXPECT_EQ("User Agent", Column.GetText());
    EXPECT_EQ("Options >>", Requests.GetOptionsButton()->GetLabel());

    // Requests leave out failed requests at first; agents leave out nothing but empty agents.
    EXPECT_EQ((std::vector<std::string>{"GET /a", "GET /b"}), ColumnTexts(Requests.GetList(), 0));
    EXPECT_EQ((std::vector<std::string>{"1", "1"}), ColumnTexts(Requests.GetList(), 1));
    EXPECT_EQ((std::vector<std::string>{"Agent A", "Agent B"}), ColumnTexts(Agents.GetList(), 0));
}

TEST_F(AnalysisWindowsTest, ColumnHeadingsWidthsAndOptionsMenuTexts)
{
    SetRecords({{"GET /a", "Agent A"}});
    CReqFilter Requests(m_pModel.get(), m_pLogParser, TestParent());
    CAgentFilter Agents(m_pModel.get(), m_pLogParser, TestParent());
    ExpectColumnHeadings(Requests.GetList(), {{"Request", 300}, {"Count", 120}});
    ExpectColumnHeadings(Agents.GetList(), {{"User Agent", 300}, {"Count", 120}});
    for (wxListCtrl* pIPList : {(wxListCtrl*)Requests.GetIPList(), (wxListCtrl*)Agents.GetIPList()})
        ExpectColumnHeadings(pIPList,
                             {{"IP", 300}, {"Category", 120}, {"Country", 150}, {"Count", 120}});
    // A lambda returning void lets ASSERT_EQ be used inside it, as a fatal assertion leaves the
    // function with a plain return. Checking the item count first keeps the lookups by position
    // from giving null pointers.
    auto ExpectOptionsMenu = [](const std::unique_ptr<wxMenu>& pMenu)
    {
        // The two options, then the exports after a separator.
        ASSERT_EQ(pMenu->GetMenuItemCount(), 5u);
        const wxMenuItem* pBots = pMenu->FindItemByPosition(0);
        const wxMenuItem* pFailed = pMenu->FindItemByPosition(1);
        EXPECT_EQ(pBots->GetId(), ID_EXCLUDE_BOTS);
        EXPECT_EQ(pBots->GetItemLabel(), "Exclude bots");
        EXPECT_TRUE(pBots->IsCheckable());
        EXPECT_EQ(pFailed->GetId(), ID_EXCLUDE_FAILED);
        EXPECT_EQ(pFailed->GetItemLabel(), "Exclude failed requests");
        EXPECT_TRUE(pFailed->IsCheckable());
        EXPECT_TRUE(pMenu->FindItemByPosition(2)->IsSeparator());
        EXPECT_EQ(pMenu->FindItemByPosition(3)->GetItemLabel(), "Export list as CSV...");
        EXPECT_EQ(pMenu->FindItemByPosition(4)->GetItemLabel(), "Export IP list as CSV...");
    };
    ExpectOptionsMenu(Requests.CreateOptionsMenu());
    ExpectOptionsMenu(Agents.CreateOptionsMenu());
}

TEST_F(AnalysisWindowsTest, SearchIgnoresCaseAndClearingKeepsTheSortOrder)
{
    SetRecords({{"GET /Index.html"},
                {"GET /INDEX.HTML?x=1"},
                {"GET /INDEX.HTML?x=1"},
                {"GET /other"},
                {"GET /index.htm"},
                {"GET /index.htm"},
                {"GET /index.htm"},
                {"GET /zz-index"}});
    CReqFilter Window(m_pModel.get(), m_pLogParser, TestParent());
    CReqListView* pList = Window.GetList();
    // Text order here is by character code, upper case before lower case, so "INDEX" precedes
    // "Index" and "Index" precedes "index". Only the search ignores case; the three spellings stay
    // separate groups.
    const std::vector<std::string> All{"GET /INDEX.HTML?x=1", "GET /Index.html", "GET /index.htm",
                                       "GET /other", "GET /zz-index"};
    ASSERT_EQ(All, ColumnTexts(pList, 0));

    // SetValue raises the text event as typing does, so the filter is applied at once. "index.h"
    // leaves out "GET /zz-index", which has no ".h" after the word.
    Window.GetSearchCtrl()->SetValue("index.h");
    EXPECT_EQ("index.h", pList->GetFilter());
    EXPECT_EQ(
        (std::vector<std::string>{"GET /INDEX.HTML?x=1", "GET /Index.html", "GET /index.htm"}),
        ColumnTexts(pList, 0));

    // Sorting applies to the filtered rows, and stays when the filter is cleared.
    ClickHeader(pList, 1);
    EXPECT_EQ((std::vector<std::string>{"3", "2", "1"}), ColumnTexts(pList, 1));
    // The three groups with count 1 come out in text order after the rows with 3 and 2, so the
    // count sort also covers rows that were hidden when the header was clicked.
    SendSearchCancel(Window.GetSearchCtrl());
    EXPECT_EQ("", Window.GetSearchCtrl()->GetValue());
    EXPECT_EQ((std::vector<std::string>{"GET /index.htm", "GET /INDEX.HTML?x=1", "GET /Index.html",
                                        "GET /other", "GET /zz-index"}),
              ColumnTexts(pList, 0));

    // Nothing matches: both lists end up empty.
    FocusRow(pList, 0);
    // The records all use the default address, so the focused group has one client. This makes the
    // empty client list below a real change.
    EXPECT_EQ(1, Window.GetIPList()->GetItemCount());
    Window.GetSearchCtrl()->SetValue("no such request");
    EXPECT_EQ(0, pList->GetItemCount());
    EXPECT_EQ(0, Window.GetIPList()->GetItemCount());
}

TEST_F(AnalysisWindowsTest, AgentSearchFindsABrowserNameInAnyCase)
{
    SetRecords({{"GET /", "Mozilla/5.0 Firefox/118.0"},
                {"GET /", "FIREFOX-Mobile"},
                {"GET /", "Chrome/117"},
                {"GET /", ""}});
    CAgentFilter Window(m_pModel.get(), m_pLogParser, TestParent());
    // The search text matches neither spelling exactly. The record with the empty agent has no
    // row, with or without a search.
    Window.GetSearchCtrl()->SetValue("fireFox");
    EXPECT_EQ((std::vector<std::string>{"FIREFOX-Mobile", "Mozilla/5.0 Firefox/118.0"}),
              ColumnTexts(Window.GetList(), 0));
}

TEST_F(AnalysisWindowsTest, CountSortCyclesThroughLargestSmallestAndTextOrder)
{
    SetRecords({{"GET /a"}, {"GET /b"}, {"GET /b"}, {"GET /b"}, {"GET /c"}, {"GET /c"}});
    CReqFilter Window(m_pModel.get(), m_pLogParser, TestParent());
    CReqListView* pList = Window.GetList();
    // Expected rows after the first, second and third click on the same header: largest count
    // first, smallest first, then back to text order, in which the counts read 1, 3, 2.
    struct
    {
        std::vector<std::string> Texts;
        std::vector<std::string> Counts;
    } const Clicks[] = {
        {{"GET /b", "GET /c", "GET /a"}, {"3", "2", "1"}},
        {{"GET /a", "GET /c", "GET /b"}, {"1", "2", "3"}},
        {{"GET /a", "GET /b", "GET /c"}, {"1", "3", "2"}},
    };
    for (const auto& Click : Clicks)
    {
        ClickHeader(pList, 1);
        EXPECT_EQ(Click.Texts, ColumnTexts(pList, 0));
        EXPECT_EQ(Click.Counts, ColumnTexts(pList, 1));
    }
}

TEST_F(AnalysisWindowsTest, IPListFollowsTheGroupTheFocusedRowShows)
{
    SetRecords({{"GET /a", "A", 200, IP_9_0_0_1}, {"GET /b", "B", 200, IP_10_0_0_1}, {"GET /b"}});
    CReqFilter Window(m_pModel.get(), m_pLogParser, TestParent());
    FocusRow(Window.GetList(), 0);
    ASSERT_EQ((std::vector<std::string>{"9.0.0.1"}), ColumnTexts(Window.GetIPList(), 0));

    // Filtering puts another group in the focused row.
    Window.GetSearchCtrl()->SetValue("/b");
    // The focus stays on row 0 while the group in it changes from "GET /a" to "GET /b". The client
    // list must therefore follow the group and not just a change of the focused index.
    ASSERT_EQ(0, Window.GetList()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED));
    EXPECT_EQ((std::vector<std::string>{"10.0.0.1"}), ColumnTexts(Window.GetIPList(), 0));
    EXPECT_EQ((std::vector<std::string>{"2"}), ColumnTexts(Window.GetIPList(), 3));

    // A re-sort keeps the focused group, wherever it moves.
    Window.GetSearchCtrl()->SetValue("");
    FocusRow(Window.GetList(), 1);
    // "GET /b" has count 2 against 1 for "GET /a", so the sort moves it from row 1 to row 0 and
    // the focus has to move with it. Its client count stays 2.
    ClickHeader(Window.GetList(), 1);
    EXPECT_EQ(0, Window.GetList()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED));
    EXPECT_EQ((std::vector<std::string>{"2"}), ColumnTexts(Window.GetIPList(), 3));
}

TEST_F(AnalysisWindowsTest, OptionsChangeCountsPersistAndStayPerWindow)
{
    SetRecords({{"GET /a", "A", 200},
                {"GET /a", "A", 404},
                {"GET /b", "B", 500},
                {"GET /a", "A", 200, IP_BOT}});
    {
        // The block destroys the window before the next one opens, so only the global option value
        // can carry the settings over.
        CReqFilter Window(m_pModel.get(), m_pLogParser, TestParent());
        std::unique_ptr<wxMenu> pMenu = Window.CreateOptionsMenu();
        EXPECT_FALSE(IsChecked(*pMenu, ID_EXCLUDE_BOTS));
        EXPECT_TRUE(IsChecked(*pMenu, ID_EXCLUDE_FAILED));
        EXPECT_EQ((std::vector<std::string>{"2"}), ColumnTexts(Window.GetList(), 1));

        // The IP list follows whatever group the focused row shows after the regroup.
        FocusRow(Window.GetList(), 0);
        ASSERT_EQ((std::vector<std::string>{"1", "1"}), ColumnTexts(Window.GetIPList(), 3));
        // SendEvent returns true only if a handler took the event, so the assertion also proves
        // that the menu is connected. The second argument is the new check state, 0 for unchecked.
        // With failures included the counts become 3 and 1.
        ASSERT_TRUE(pMenu->SendEvent(ID_EXCLUDE_FAILED, 0));
        EXPECT_EQ(0u, s_ReqFilterOptions);
        EXPECT_EQ((std::vector<std::string>{"GET /a", "GET /b"}), ColumnTexts(Window.GetList(), 0));
        EXPECT_EQ((std::vector<std::string>{"3", "1"}), ColumnTexts(Window.GetList(), 1));
        EXPECT_EQ((std::vector<std::string>{"2", "1"}), ColumnTexts(Window.GetIPList(), 3));

        // The assignment frees the old menu. The new one has to take its check marks from the
        // changed option value.
        pMenu = Window.CreateOptionsMenu();
        EXPECT_FALSE(IsChecked(*pMenu, ID_EXCLUDE_FAILED));
        ASSERT_TRUE(pMenu->SendEvent(ID_EXCLUDE_BOTS, 1));
        EXPECT_EQ((unsigned)OPT_EXCLUDE_BOTS, s_ReqFilterOptions);
        EXPECT_EQ((std::vector<std::string>{"2", "1"}), ColumnTexts(Window.GetList(), 1));
        EXPECT_EQ((std::vector<std::string>{"2"}), ColumnTexts(Window.GetIPList(), 3));
    }
    {
        CReqFilter Reopened(m_pModel.get(), m_pLogParser, TestParent());
        std::unique_ptr<wxMenu> pMenu = Reopened.CreateOptionsMenu();
        EXPECT_TRUE(IsChecked(*pMenu, ID_EXCLUDE_BOTS));
        EXPECT_FALSE(IsChecked(*pMenu, ID_EXCLUDE_FAILED));
        EXPECT_EQ((std::vector<std::string>{"2", "1"}), ColumnTexts(Reopened.GetList(), 1));
    }
    {
        CAgentFilter Agents(m_pModel.get(), m_pLogParser, TestParent());
        std::unique_ptr<wxMenu> pMenu = Agents.CreateOptionsMenu();
        EXPECT_FALSE(IsChecked(*pMenu, ID_EXCLUDE_BOTS));
        EXPECT_FALSE(IsChecked(*pMenu, ID_EXCLUDE_FAILED));
        // The agents still count failures and the bot, 3 for "A" and 1 for "B", although the other
        // window now excludes bots. Excluding failures leaves 2 for "A" and removes "B".
        EXPECT_EQ((std::vector<std::string>{"3", "1"}), ColumnTexts(Agents.GetList(), 1));
        ASSERT_TRUE(pMenu->SendEvent(ID_EXCLUDE_FAILED, 1));
        EXPECT_EQ((unsigned)OPT_EXCLUDE_FAILED, s_AgentFilterOptions);
        EXPECT_EQ((std::vector<std::string>{"2"}), ColumnTexts(Agents.GetList(), 1));
        EXPECT_EQ((unsigned)OPT_EXCLUDE_BOTS, s_ReqFilterOptions);
    }
}

TEST_F(AnalysisWindowsTest, RegroupKeepsFilterAndSortOrder)
{
    // "GET /x1" has only failed requests, so it appears only after the option is toggled. It then
    // must take the top place by count, and "GET /y" must stay hidden by the search.
    SetRecords({{"GET /x1", "A", 404},
                {"GET /x1", "A", 404},
                {"GET /x1", "A", 404},
                {"GET /x2"},
                {"GET /x2"},
                {"GET /y"},
                {"GET /x3"}});
    CReqFilter Window(m_pModel.get(), m_pLogParser, TestParent());
    Window.GetSearchCtrl()->SetValue("X");
    ClickHeader(Window.GetList(), 1);
    EXPECT_EQ((std::vector<std::string>{"GET /x2", "GET /x3"}), ColumnTexts(Window.GetList(), 0));
    Window.ToggleOption(OPT_EXCLUDE_FAILED);
    EXPECT_EQ((std::vector<std::string>{"GET /x1", "GET /x2", "GET /x3"}),
              ColumnTexts(Window.GetList(), 0));
    EXPECT_EQ((std::vector<std::string>{"3", "2", "1"}), ColumnTexts(Window.GetList(), 1));
}

TEST_F(AnalysisWindowsTest, IPListShowsClientsInNumericOrderAndSelectsInTheTree)
{
    SetRecords({{"GET /a", "A", 200, IP_10_0_0_2},
                {"GET /a", "A", 200, IP_10_0_0_1},
                {"GET /a", "A", 200, IP_10_0_0_2},
                {"GET /b", "A", 200, IP_10_0_0_1},
                {"GET /b", "A", 200, IP_9_0_0_1},
                {"GET /b", "A", 200, IP_BOT}});
    CReqFilter Window(m_pModel.get(), m_pLogParser, TestParent());
    CIPList* pIPList = Window.GetIPList();
    // No row has the focus yet, so there is no group whose clients could be listed.
    EXPECT_EQ(0, pIPList->GetItemCount());

    FocusRow(Window.GetList(), 0);
    EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), ColumnTexts(pIPList, 0));
    EXPECT_EQ((std::vector<std::string>{"General", "General"}), ColumnTexts(pIPList, 1));
    EXPECT_EQ((std::vector<std::string>{"DE", "DE"}), ColumnTexts(pIPList, 2));
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), ColumnTexts(pIPList, 3));

    // Activating 10.0.0.2 selects its first record of the group (record 0) in the tree.
    wxListEvent Activated(wxEVT_LIST_ITEM_ACTIVATED, pIPList->GetId());
    Activated.SetEventObject(pIPList);
    Activated.m_itemIndex = 1;
    pIPList->GetEventHandler()->ProcessEvent(Activated);
    EXPECT_EQ(CWebLogTreeModel::IDToItem(CWebLogTreeModel::IndexToID(0, false)),
              m_pCtrl->GetSelection());

    FocusRow(Window.GetList(), 1);
    EXPECT_EQ((std::vector<std::string>{"9.0.0.1", "10.0.0.1", "11.0.0.1"}),
              ColumnTexts(pIPList, 0));
    EXPECT_EQ((std::vector<std::string>{"General", "General", "Bot"}), ColumnTexts(pIPList, 1));
    EXPECT_EQ((std::vector<std::string>{"", "DE", ""}), ColumnTexts(pIPList, 2));

    // An empty group and no group at all must both clear the list.
    const std::vector<CLogItemEntry> NoEntries;
    pIPList->SetLogItems(&NoEntries);
    EXPECT_EQ(0, pIPList->GetItemCount());
    FocusRow(Window.GetList(), 1);
    pIPList->SetLogItems(nullptr);
    EXPECT_EQ(0, pIPList->GetItemCount());
}

namespace
{
std::vector<std::string> ChoiceTerms(const std::vector<CFilterChoice>& Choices)
{
    std::vector<std::string> Terms;
    for (const CFilterChoice& Choice : Choices)
        Terms.push_back(Choice.What + ": " + Choice.Term);
    return Terms;
}
} // namespace

// The group lists offer their row's text, the IP list its row's client and country; a filter
// term sent from any of them ends the window with it.
TEST_F(AnalysisWindowsTest, ListsOfferTheirRowsAsFilterTermsAndEndTheWindowWithOne)
{
    SetRecords({{"GET /a b", "Agent, 1", 200, IP_10_0_0_1}, {"GET /c", "B", 200, IP_BOT}});
    CReqFilter Requests(m_pModel.get(), m_pLogParser, TestParent());
    // The term is quoted because the request contains spaces; the address and country terms
    // further down need no quotes. Row 2 is one past the last row and offers nothing.
    EXPECT_EQ(ChoiceTerms(Requests.GetList()->GetFilterChoices(0)),
              std::vector<std::string>{"request: request:\"GET /a b\""});
    EXPECT_TRUE(Requests.GetList()->GetFilterChoices(2).empty());
    FocusRow(Requests.GetList(), 1);
    // The bot's address is in no known range, and an unknown country is offered as "none" rather
    // than as an empty term.
    EXPECT_EQ(ChoiceTerms(Requests.GetIPList()->GetFilterChoices(0)),
              (std::vector<std::string>{"client: ip:11.0.0.1", "country: country:none"}));
    EXPECT_TRUE(Requests.GetIPList()->GetFilterChoices(1).empty());

    CAgentFilter Agents(m_pModel.get(), m_pLogParser, TestParent());
    EXPECT_EQ(ChoiceTerms(Agents.GetList()->GetFilterChoices(0)),
              std::vector<std::string>{"user agent: agent:\"Agent, 1\""});
    FocusRow(Agents.GetList(), 0);
    EXPECT_EQ(ChoiceTerms(Agents.GetIPList()->GetFilterChoices(0)),
              (std::vector<std::string>{"client: ip:10.0.0.1", "country: country:DE"}));

    for (wxListCtrl* pList : {(wxListCtrl*)Agents.GetList(), (wxListCtrl*)Agents.GetIPList()})
    {
        // Each pass needs its own window, since the term ends it. The outer list only tells which
        // of the new window's two lists is to send the event.
        CAgentFilter Window(m_pModel.get(), m_pLogParser, TestParent());
        wxListCtrl* pSender = pList == Agents.GetList() ? (wxListCtrl*)Window.GetList()
                                                        : (wxListCtrl*)Window.GetIPList();
        // Queued now and run by the event loop inside ShowModal. Sent directly, the term would
        // arrive before the window is modal. The window lives until the end of the pass, so the
        // captured pointer stays valid.
        wxTheApp->CallAfter(
            [pSender]
            {
                wxCommandEvent Term(EVT_ADD_FILTER_TERM, pSender->GetId());
                Term.SetEventObject(pSender);
                Term.SetString("-ip:10.0.0.1");
                pSender->GetEventHandler()->ProcessEvent(Term);
            });
        EXPECT_EQ(Window.ShowModal(), wxID_OK);
        EXPECT_EQ(Window.GetFilterTerm(), "-ip:10.0.0.1");
    }
}

TEST_F(AnalysisWindowsTest, ImpossibleRowsAssertWithNeutralResults)
{
    SetRecords({{"GET /a", "A", 200, IP_10_0_0_1}});
    CReqFilter Window(m_pModel.get(), m_pLogParser, TestParent());
    FocusRow(Window.GetList(), 0);
    CIPList* pIPList = Window.GetIPList();
    CReqListView* pList = Window.GetList();

    // From here on failed wx assertions are expected. Each bad call is followed by a check that
    // the assertion came from the named function.
    CExpectAsserts Asserts;
    // The client list has one row and four columns, so row 1 and column 4 are each the first index
    // past the end.
    EXPECT_EQ("", pIPList->OnGetItemText(1, 0));
    EXPECT_EQ("", pIPList->OnGetItemText(0, 4));
    EXPECT_TRUE(Asserts.Has("OnGetItemText", "false"));
    wxListEvent Activated(wxEVT_LIST_ITEM_ACTIVATED, pIPList->GetId());
    Activated.m_itemIndex = 5;
    pIPList->OnListItemActivated(Activated);
    EXPECT_TRUE(Asserts.Has("OnListItemActivated", "false"));

    // Starts with one entry so that the emptiness check proves that the failed call clears the
    // output.
    std::vector<CLogItemEntry> Entries(1);
    EXPECT_FALSE(pList->GetItemInfo(1, Entries));
    EXPECT_TRUE(Entries.empty());
    EXPECT_TRUE(Asserts.Has("GetItemInfo", "false"));
    EXPECT_EQ("", pList->OnGetItemText(-1, 0));
    EXPECT_EQ("", pList->OnGetItemTextByIndex(0, 2));
    EXPECT_TRUE(Asserts.Has("OnGetItemTextByIndex", "false"));
    // A sort by a column that does not exist must leave the row order as it was, so the order is
    // saved for comparison.
    const std::vector<int32_t> Before = pList->m_IncludedItems;
    pList->DoSort(2, true);
    EXPECT_TRUE(Asserts.Has("DoSort", "false"));
    EXPECT_EQ(Before, pList->m_IncludedItems);
}

TEST_F(AnalysisWindowsTest, NoLogShowsEmptyLists)
{
    CReqFilter Requests(m_pModel.get(), m_pLogParser, TestParent());
    CAgentFilter Agents(m_pModel.get(), m_pLogParser, TestParent());
    for (wxListCtrl* pList : {(wxListCtrl*)Requests.GetList(), (wxListCtrl*)Agents.GetList(),
                              (wxListCtrl*)Requests.GetIPList(), (wxListCtrl*)Agents.GetIPList()})
        EXPECT_EQ(0, pList->GetItemCount());
    // SetRecords was not called, so searching, regrouping and syncing the client list have to cope
    // with a parser without records.
    Requests.GetSearchCtrl()->SetValue("x");
    Requests.ToggleOption(OPT_EXCLUDE_BOTS);
    Agents.SyncIPListWindow();
    EXPECT_EQ(0, Requests.GetList()->GetItemCount());
}

TEST_F(AnalysisWindowsTest, EscapeEndsTheModalWindow)
{
    SetRecords({{"GET /a"}});
    CAgentFilter Window(m_pModel.get(), m_pLogParser, TestParent());
    wxTheApp->CallAfter(
        [&Window]
        {
            // The order matters: an ordinary key must leave the window modal, and only then may
            // Escape end it.
            for (const int KeyCode : {(int)'a', (int)WXK_ESCAPE})
            {
                wxKeyEvent Key(wxEVT_CHAR_HOOK);
                Key.m_keyCode = KeyCode;
                Key.SetEventObject(&Window);
                Window.GetEventHandler()->ProcessEvent(Key);
                EXPECT_EQ(KeyCode != WXK_ESCAPE, Window.IsModal());
            }
            // Keeps the test from hanging if Escape had no effect. The result is then wxID_OK, so
            // the comparison with wxID_CANCEL below still fails.
            if (Window.IsModal())
                Window.EndModal(wxID_OK);
        });
    EXPECT_EQ(wxID_CANCEL, Window.ShowModal());
}

TEST_F(AnalysisWindowsTest, ShowRequestsWindowRunsModallyAndNeedsAModel)
{
    SetRecords({{"GET /a"}});
    // Without a model both functions have to return without opening a window. Nothing is queued to
    // close one, so an open window would block the test here.
    ShowRequestsWindow(nullptr, m_pLogParser, TestParent());
    ShowAgentsWindow(nullptr, m_pLogParser, TestParent());

    for (const bool bRequests : {true, false})
    {
        // Stays empty if no modal dialog is found, which makes the title comparison fail.
        wxString Title;
        wxTheApp->CallAfter(
            [&Title]
            {
                // The window is created inside the function under test, so there is no pointer to
                // it here. It is found as the modal dialog among the top-level windows.
                for (wxWindow* pWindow : wxTopLevelWindows)
                {
                    auto* pDialog = dynamic_cast<wxDialog*>(pWindow);
                    if (pDialog && pDialog->IsModal())
                    {
                        Title = pDialog->GetTitle();
                        wxKeyEvent Key(wxEVT_CHAR_HOOK);
                        Key.m_keyCode = WXK_ESCAPE;
                        pDialog->GetEventHandler()->ProcessEvent(Key);
                        if (pDialog->IsModal())
                            pDialog->EndModal(wxID_OK);
                    }
                }
            });
        if (bRequests)
            ShowRequestsWindow(m_pModel.get(), m_pLogParser, TestParent());
        else
            ShowAgentsWindow(m_pModel.get(), m_pLogParser, TestParent());
        EXPECT_EQ(bRequests ? "Requests" : "User Agents", Title);
    }
}

namespace
{
// The rows of a CSV file without quoting (the test texts need none), header first.
std::vector<std::vector<std::string>> ReadPlainCsv(const std::string& Path)
{
    // Binary mode keeps the "\r\n" line ends that the parsing below splits on. A file that cannot
    // be opened gives no rows, which fails the comparison in the caller.
    std::FILE* pFile = std::fopen(Path.c_str(), "rb");
    std::string Text;
    char Buffer[4096];
    for (size_t Read; pFile && (Read = std::fread(Buffer, 1, sizeof(Buffer), pFile)) > 0;)
        Text.append(Buffer, Read);
    if (pFile)
        std::fclose(pFile);
    std::vector<std::vector<std::string>> Rows;
    size_t Pos = 0;
    while (Pos < Text.size())
    {
        // For "a,b\r\n" End is 3 and the next position is 5, the size of the text, so a final line
        // end adds no empty row. Without a line end, substr takes the rest and the loop stops.
        const size_t End = Text.find("\r\n", Pos);
        std::vector<std::string> Row;
        std::string Line = Text.substr(Pos, End - Pos);
        // Cuts off one cell per comma; what remains after the last comma is the final cell. "a,b"
        // gives "a" and then "b", and a trailing comma gives an empty last cell.
        for (size_t Comma; (Comma = Line.find(',')) != std::string::npos; Line.erase(0, Comma + 1))
            Row.push_back(Line.substr(0, Comma));
        Row.push_back(Line);
        Rows.push_back(Row);
        Pos = End == std::string::npos ? Text.size() : End + 2;
    }
    return Rows;
}

// Reads the chosen columns in the current row order, so an exported file can be compared with the
// list itself and not with rows written out by hand.
std::vector<std::vector<std::string>> ShownRows(wxListCtrl* pList, std::vector<int> Columns)
{
    std::vector<std::vector<std::string>> Rows;
    for (long lRow = 0; lRow < pList->GetItemCount(); ++lRow)
    {
        std::vector<std::string> Row;
        for (const int Column : Columns)
            Row.push_back(pList->GetItemText(lRow, Column).ToStdString());
        Rows.push_back(Row);
    }
    return Rows;
}
} // namespace

// The export writes the rows the window shows: after the options, the filter and the sort.
TEST_F(AnalysisWindowsTest, ExportsTheShownGroupsAndClientsInTheirOrder)
{
    SetRecords({{"GET /a", "A", 200},
                {"GET /b", "B", 200, IP_10_0_0_2},
                {"GET /b", "B", 200},
                {"GET /ab", "A", 404},
                {"GET /a", "A", 200, IP_BOT},
                {"GET /c", "C", 200}});
    CReqFilter Window(m_pModel.get(), m_pLogParser, TestParent());
    Window.GetSearchCtrl()->SetValue("b");
    ClickHeader(Window.GetList(), 1);
    const auto Groups = ShownRows(Window.GetList(), {0, 1});
    // "GET /ab" also matches the search but is a failed request, so a single row remains.
    ASSERT_EQ(Groups, (std::vector<std::vector<std::string>>{{"GET /b", "2"}}));
    Window.GetSearchCtrl()->SetValue("");
    // The second click on this header turns the order to smallest count first. "GET /c" with 1 now
    // leads and the two groups with 2 follow, so the file has to keep an order other than the
    // default.
    ClickHeader(Window.GetList(), 1);
    const auto AllGroups = ShownRows(Window.GetList(), {0, 1});
    ASSERT_EQ(AllGroups.size(), 3u); // GET /ab left out: failed requests are excluded

    const std::string GroupsFile = m_Dir.File("groups.csv");
    ASSERT_TRUE(Window.ExportGroupsCsv(GroupsFile));
    auto Expected = AllGroups;
    // The file's header uses its own lower-case names, not the column headings of the list, so it
    // is added by hand.
    Expected.insert(Expected.begin(), {"request", "count"});
    EXPECT_EQ(ReadPlainCsv(GroupsFile), Expected);

    FocusRow(Window.GetList(), long(std::find(AllGroups.begin(), AllGroups.end(),
                                              std::vector<std::string>{"GET /a", "2"}) -
                                    AllGroups.begin()));
    const auto Clients = ShownRows(Window.GetIPList(), {0, 1, 2, 3});
    ASSERT_EQ(Clients.size(), 2u);
    const std::string ClientsFile = m_Dir.File("clients.csv");
    ASSERT_TRUE(Window.ExportIPListCsv(ClientsFile));
    auto ExpectedClients = Clients;
    ExpectedClients.insert(ExpectedClients.begin(), {"address", "category", "country", "count"});
    EXPECT_EQ(ReadPlainCsv(ClientsFile), ExpectedClients);

    // A file that cannot be written leaves nothing behind and says so.
    EXPECT_FALSE(Window.ExportGroupsCsv(m_Dir.File("no-such-folder/groups.csv")));
}
