/*
 * Checks the window that lists a log's clients with their crawler evidence, driving a real main
 * frame with synthetic events instead of user input. Each test starts from one frame that has
 * loaded an eight-record log; the tests on odd bytes, IPv6 and repeated loading then replace that
 * log with their own. The window is opened through the frame, its show, family and format choices
 * are set, and the resulting list cells, descriptions and block lists are compared as text. Events
 * are pumped after each step whose effect may be queued, before the outcome is read. Bot reasons
 * come from the frame's tree model and parser, so window and tree are held to the same evidence.
 */
#include "GuiTestSupport.h"

#include "main.h"

#include "BotsWindow.h"
#include "LogParser.h"

#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/testing.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Builds one access log line in the combined layout. The time, the size and the referrer are
// fixed, so records differ only in address, request, agent and status, and no expectation here can
// depend on time order.
std::string LogLine(const std::string& Ip, const std::string& Request, const std::string& UserAgent,
                    const std::string& Status = "200")
{
    return Ip + " - - [10/Oct/2023:13:55:36 +0000] \"" + Request + "\" " + Status + " 5 \"-\" \"" +
           UserAgent + "\"\n";
}

// Holds both the family name "Googlebot" and the lower-case pattern "bot". The texts expected
// below quote "bot" as the reason, so changing this agent changes them too.
const char* const GOOGLEBOT = "Mozilla/5.0 (compatible; Googlebot/2.1)";

// A frame started in a folder with the pattern files and the crawler data: Googlebot's operator
// owns 66.249.64.0/19 and 2001:4860:4801:10::/64. The log has a verified and a spoofed Googlebot, a
// GPTBot, a General scanner and a General browser.
class BotsWindowTest : public testing::Test
{
protected:
    // The files must be written before the frame is made, because the frame is started in their
    // folder. The vendor and application names also come first, since wxWidgets derives its
    // default settings and data places from them.
    void SetUp() override
    {
        wxTheApp->SetVendorName("Pellworth");
        wxTheApp->SetAppName("Sentrova");
        m_Home.Write("BotAgents.txt", "bot\nBot\n");
        m_Home.Write("BotRequests.txt", "/cgi-bin/\n");
        // The middle column returns in the window in words: "search" is expected as "Search
        // engine", and "ai" as the "AI crawlers" group in the family choice.
        m_Home.Write("CrawlerFamilies.txt", "Googlebot\tsearch\tGooglebot\nGPTBot\tai\tGPTBot\n");
        m_Home.Write("ProbePaths.txt", "/.env\n/wp-login.php\n/.git/\n");
        std::filesystem::create_directory(m_Home.File("crawler-ranges"));
        // Two steps lead from a crawler to its addresses: the family line ties Googlebot to the
        // list called Google, and the list line ties that name to google.json. The list name is
        // also the one quoted in the verification text.
        m_Home.Write("crawler-ranges/index.txt",
                     "list\tGoogle\tgoogle.json\thttps://example.com/google.json\t2026-01-01\t"
                     "test\nfamily\tGooglebot\tGoogle\n");
        m_Home.Write("crawler-ranges/google.json",
                     "{\"prefixes\": [{\"ipv4Prefix\": \"66.249.64.0/19\"}, "
                     "{\"ipv6Prefix\": \"2001:4860:4801:10::/64\"}]}");
        // Lives until the end of SetUp, so it covers both the making of the frame and the loading
        // of the log.
        CScopedWorkingDir WorkingDir(m_Home.Path());
        m_pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, wxString());
        m_pFrame->Show();
        // The trailing numbers are zero-based record indexes, as IndexToID takes them. Texts shown
        // to the user count from one, so index 1 appears as "record 2".
        std::string Log;
        Log += LogLine("10.0.0.1", "GET / HTTP/1.1", "Mozilla/5.0");                        // 0
        Log += LogLine("203.0.113.9", "GET / HTTP/1.1", GOOGLEBOT);                         // 1
        Log += LogLine("66.249.66.1", "GET /robots.txt HTTP/1.1", GOOGLEBOT);               // 2
        Log += LogLine("198.51.100.5", "GET /.env HTTP/1.1", "Mozilla/5.0", "404");         // 3
        Log += LogLine("198.51.100.5", "GET /wp-login.php HTTP/1.1", "Mozilla/5.0", "404"); // 4
        Log += LogLine("198.51.100.5", "GET /.git/config HTTP/1.1", "Mozilla/5.0", "404");  // 5
        Log += LogLine("10.0.0.2", "GET /a HTTP/1.1", "GPTBot/1.0");                        // 6
        Log += LogLine("203.0.113.9", "GET /b HTTP/1.1", GOOGLEBOT);                        // 7
        m_pFrame->LoadLog(m_Home.Write("access.log", Log));
        PumpEvents();
    }
    // Deletes at once, whereas Destroy() on a top-level window waits for idle time. The frame is
    // therefore gone before the fixture's members, the temporary home among them, are destroyed.
    void TearDown() override { delete m_pFrame; }

    // Calls the menu handler directly and returns the window the frame then holds. The pointer is
    // null when there is none, so callers assert it before use.
    CBotsWindow* OpenBots()
    {
        wxCommandEvent Event(wxEVT_MENU, ID_BOTS);
        m_pFrame->OnBots(Event);
        PumpEvents();
        return m_pFrame->GetBotsWindow();
    }

    // Must stay declared before m_Home: members are initialised in declaration order, and the
    // reference is taken from this object.
    CScopedHome m_ScopedHome;
    const CTempDir& m_Home = m_ScopedHome.Dir();
    CMainFrame* m_pFrame = nullptr;
};
} // namespace

// Follows the window through one life: opened from the command, reused by a second command,
// closed, then opened again.
TEST_F(BotsWindowTest, MenuOpensOneModelessWindowWithEveryColumn)
{
    wxMenuItem* pItem = m_pFrame->GetMenuBar()->FindItem(ID_BOTS);
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(pItem->GetItemLabelText(), "Bots...");
    CBotsWindow* pBots = OpenBots();
    ASSERT_NE(pBots, nullptr);
    EXPECT_TRUE(pBots->IsShown());
    EXPECT_FALSE(pBots->IsModal());
    EXPECT_EQ(pBots->GetTitle(), "Bots");
    // A second command brings the same window forward.
    EXPECT_EQ(OpenBots(), pBots);
    ExpectColumnHeadings(pBots->GetList(), {{"Address", 120},
                                            {"Category", 70},
                                            {"Family", 150},
                                            {"Purpose", 120},
                                            {"Verification", 90},
                                            {"Records", 70},
                                            {"Country", 60},
                                            {"First", 150},
                                            {"Last", 150},
                                            {"Fetched robots.txt", 70},
                                            {"4xx share", 70},
                                            {"Probe requests", 70},
                                            {"Peak per minute", 70}});
    // Collected by position, so the order of the entries is checked as well as their wording; the
    // tests select entries through constants that stand for these views.
    std::vector<std::string> Shows;
    for (unsigned Index = 0; Index < pBots->GetShowChoice()->GetCount(); ++Index)
        Shows.push_back(pBots->GetShowChoice()->GetString(Index).ToStdString());
    EXPECT_EQ(Shows,
              (std::vector<std::string>{"Bots", "Spoofed crawlers", "Scanners", "All clients"}));
    EXPECT_EQ(pBots->GetShowChoice()->GetSelection(), 0);
    EXPECT_EQ(ColumnTexts(pBots->GetList(), BOTS_COL_ADDRESS),
              (std::vector<std::string>{"10.0.0.2", "66.249.66.1", "203.0.113.9"}));

    // The window may outlive Close() until pending events have run. After the pump the frame must
    // have forgotten it, or the next command would raise a window that no longer exists.
    pBots->Close();
    PumpEvents();
    EXPECT_EQ(m_pFrame->GetBotsWindow(), nullptr);
    ASSERT_NE(OpenBots(), nullptr);
}

// One window is used throughout, so its choices carry over from step to step. A new step must
// first set the view and family it relies on.
TEST_F(BotsWindowTest, ChoicesFamiliesSortingAndBlockList)
{
    CBotsWindow* pBots = OpenBots();
    ASSERT_NE(pBots, nullptr);
    CBotsListView* pList = pBots->GetList();

    pBots->SetShow(BOTS_SHOW_SPOOFED);
    EXPECT_EQ(ColumnTexts(pList, BOTS_COL_ADDRESS), (std::vector<std::string>{"203.0.113.9"}));
    EXPECT_EQ(ColumnTexts(pList, BOTS_COL_VERIFICATION), (std::vector<std::string>{"Spoofed"}));
    // Spoofed rows have a colour of their own; others the list's.
    ASSERT_NE(pList->OnGetItemAttr(0), nullptr);
    EXPECT_TRUE(pList->OnGetItemAttr(0)->GetTextColour().IsOk());

    // Scanner and bot are separate findings. This client's plain browser agent and its requests
    // match no bot pattern, so it stays General although its probes make it a scanner.
    pBots->SetShow(BOTS_SHOW_SCANNERS);
    EXPECT_EQ(ColumnTexts(pList, BOTS_COL_ADDRESS), (std::vector<std::string>{"198.51.100.5"}));
    EXPECT_EQ(ColumnTexts(pList, BOTS_COL_CATEGORY), (std::vector<std::string>{"General"}));

    // The family entries count the clients of the current view. Here the records are 1 + 2 + 1 + 3
    // + 1 = 8 over five clients, and Googlebot's three are one from the verified address and two
    // from the spoofed one. The GPTBot client counts both in its own entry and in the "AI
    // crawlers" group.
    pBots->SetShow(BOTS_SHOW_ALL);
    std::vector<std::string> Families;
    for (const CBotsFamilyEntry& Entry : pBots->GetFamilies())
        Families.push_back(Entry.Label.ToStdString());
    EXPECT_EQ(Families, (std::vector<std::string>{"All families (5 clients, 8 records)",
                                                  "AI crawlers (1 client, 1 record)",
                                                  "GPTBot (1 client, 1 record)",
                                                  "Googlebot (2 clients, 3 records)"}));
    EXPECT_EQ(pBots->GetFamilyChoice()->GetCount(), 4u);
    // Index 3 is the Googlebot entry of the list just checked. The family narrows the view by what
    // the agent claims, so the verified and the spoofed client both remain.
    pBots->SetFamilyIndex(3);
    EXPECT_EQ(ColumnTexts(pList, BOTS_COL_ADDRESS),
              (std::vector<std::string>{"66.249.66.1", "203.0.113.9"}));

    // Records, largest first.
    pBots->SetFamilyIndex(0);
    // Imitates a click on the column heading. The event must carry the column and its source
    // object, because no native control fills them in.
    wxListEvent Click(wxEVT_LIST_COL_CLICK, pList->GetId());
    Click.SetEventObject(pList);
    Click.SetColumn(BOTS_COL_RECORDS);
    pList->GetEventHandler()->ProcessEvent(Click);
    // The counts are 3, 2, 1, 1, 1. The three clients with a single record tie and stand in
    // address order.
    EXPECT_EQ(ColumnTexts(pList, BOTS_COL_ADDRESS),
              (std::vector<std::string>{"198.51.100.5", "203.0.113.9", "10.0.0.1", "10.0.0.2",
                                        "66.249.66.1"}));

    pBots->SetShow(BOTS_SHOW_BOTS);
    pBots->GetFormatChoice()->SetSelection(1);
    EXPECT_EQ(pBots->GetBlockList(), "Require not ip 10.0.0.2\nRequire not ip 66.249.66.1\n"
                                     "Require not ip 203.0.113.9\n");
    // The copied text must equal GetBlockList() in the same format, so the clipboard is compared
    // with the full string once more.
    ASSERT_TRUE(pBots->CopyBlockList());
    EXPECT_EQ(GetClipboardText(), "Require not ip 10.0.0.2\nRequire not ip 66.249.66.1\n"
                                  "Require not ip 203.0.113.9\n");
    // Format 0 writes "deny" lines and format 1 "Require not ip" lines. The export follows
    // whichever is selected at the time of the call.
    pBots->GetFormatChoice()->SetSelection(0);
    const std::string Path = m_Home.File("block.conf");
    ASSERT_TRUE(pBots->ExportBlockList(Path));
    std::string Text;
    // Opened in binary mode so that line ends are compared byte for byte; text mode would hide a
    // carriage return on Windows.
    std::FILE* pFile = std::fopen(Path.c_str(), "rb");
    ASSERT_NE(pFile, nullptr);
    char Buffer[256];
    // A single read is enough, since the expected file has 15 + 18 + 18 = 51 bytes and the buffer
    // holds 256. A longer expectation would need a larger buffer or a loop.
    Text.assign(Buffer, std::fread(Buffer, 1, sizeof(Buffer), pFile));
    std::fclose(pFile);
    EXPECT_EQ(Text, "deny 10.0.0.2;\ndeny 66.249.66.1;\ndeny 203.0.113.9;\n");
}

// Double-click shows the client's first record in the Tree View; "What is this client?" and
// "Why is this a bot?" tell the evidence.
TEST_F(BotsWindowTest, RowsLeadToTheTreeAndTheEvidence)
{
    CBotsWindow* pBots = OpenBots();
    ASSERT_NE(pBots, nullptr);
    CBotsListView* pList = pBots->GetList();
    pBots->SetShow(BOTS_SHOW_SPOOFED);
    ASSERT_EQ(pList->GetItemCount(), 1);
    // Moves to the other page first, so that finding page 0 selected afterwards proves that the
    // activation switched it. ChangeSelection sends no page events that could disturb the test.
    m_pFrame->m_Notebook->ChangeSelection(1);
    FocusRow(pList, 0);
    wxListEvent Activate(wxEVT_LIST_ITEM_ACTIVATED, pList->GetId());
    Activate.SetEventObject(pList);
    Activate.m_itemIndex = 0;
    pList->GetEventHandler()->ProcessEvent(Activate);
    PumpEvents();
    EXPECT_EQ(m_pFrame->m_Notebook->GetSelection(), 0);
    // The spoofed client has records 1 and 7, and the activated row must lead to the earlier one.
    EXPECT_EQ(CWebLogTreeModel::ItemToID(m_pFrame->m_DataViewCtrl->GetSelection()),
              CWebLogTreeModel::IndexToID(1, false));

    const wxString Client = pBots->DescribeClient(pList->GetFocusedClient());
    EXPECT_TRUE(Client.StartsWith("203.0.113.9 (Bot, 2 records)\n\nCrawler family: Googlebot "
                                  "(Search engine)"))
        << Client;
    EXPECT_NE(Client.Find("Verification: spoofed, the address is not in the ranges Google "
                          "publishes"),
              wxNOT_FOUND)
        << Client;

    // Asks about record 7, yet the answer must cite "record 2", index 1: the reason belongs to the
    // client and keeps its first match. FindBotReason also fills IpNumber, which FormatBotReason
    // needs to name the client.
    CWebLogTreeModel* pModel = m_pFrame->m_TreeModel.get();
    uint64_t IpNumber = 0;
    const CBotReason* pReason =
        pModel->FindBotReason(CWebLogTreeModel::IndexToID(7, false), IpNumber);
    ASSERT_NE(pReason, nullptr);
    const wxString Why = pModel->FormatBotReason(IpNumber, *pReason);
    // The reason as before, the evidence under it.
    EXPECT_TRUE(Why.StartsWith("203.0.113.9 is a bot because its user agent contains the "
                               "pattern \"bot\".\n\nFirst match: record 2"))
        << Why;
    EXPECT_NE(Why.Find(".\n\nCrawler family: Googlebot (Search engine), named by the user agent "
                       "of record 2"),
              wxNOT_FOUND)
        << Why;
    EXPECT_NE(Why.Find("Verification: spoofed"), wxNOT_FOUND) << Why;

    // A scanner is no bot here, but the window tells what it did.
    pBots->SetShow(BOTS_SHOW_SCANNERS);
    // The view has changed, so row 0 is now another client and has to be focused again before
    // GetFocusedClient() is asked.
    FocusRow(pList, 0);
    const wxString Scanner = pBots->DescribeClient(pList->GetFocusedClient());
    EXPECT_NE(Scanner.Find("Probe requests: 3, the first at record 4"), wxNOT_FOUND) << Scanner;
    EXPECT_NE(Scanner.Find("Scanner: yes"), wxNOT_FOUND) << Scanner;
}

// The window stays open while a second log replaces the first. Its rows must come from the new
// log, five clients becoming one, while the chosen view is kept.
TEST_F(BotsWindowTest, FollowsEachLoad)
{
    CBotsWindow* pBots = OpenBots();
    ASSERT_NE(pBots, nullptr);
    pBots->SetShow(BOTS_SHOW_ALL);
    EXPECT_EQ(pBots->GetList()->GetItemCount(), 5);
    m_pFrame->LoadLog(
        m_Home.Write("other.log", LogLine("66.249.70.1", "GET / HTTP/1.1", GOOGLEBOT)));
    PumpEvents();
    EXPECT_EQ(pBots->GetShow(), BOTS_SHOW_ALL);
    EXPECT_EQ(ColumnTexts(pBots->GetList(), BOTS_COL_VERIFICATION),
              (std::vector<std::string>{"Verified"}));
}

// Bytes that are not text, in the requests and agents of crawlers and scanners: every cell and
// every description is text, and the block list holds the addresses alone.
TEST_F(BotsWindowTest, OddBytesShowAsText)
{
    // One client sends all three records, with bytes that break UTF-8 in different ways: a byte
    // that is never valid, a lead byte without its continuation, a sequence cut short, and control
    // characters. A hex escape takes in every hex digit that follows it, so each one here must be
    // followed by some other character or by the end of the literal.
    std::string Log;
    Log += LogLine("203.0.113.20", std::string("GET /.env\xff\x01 HTTP/1.1"),
                   std::string("Mozilla/5.0 (compatible; Googlebot/2.1\xc3\x28)"), "404");
    Log += LogLine("203.0.113.20", std::string("GET /wp-login.php\xe2\x82 HTTP/1.1"), "\x1b[31m",
                   "404");
    Log += LogLine("203.0.113.20", "GET /.git/\x7f HTTP/1.1", "GPTBot\xff", "404");
    m_pFrame->LoadLog(m_Home.Write("odd.log", Log));
    PumpEvents();
    CBotsWindow* pBots = OpenBots();
    ASSERT_NE(pBots, nullptr);
    pBots->SetShow(BOTS_SHOW_ALL);
    CBotsListView* pList = pBots->GetList();
    ASSERT_EQ(pList->GetItemCount(), 1);
    // Country, First and Last may be blank here; any other column left empty fails and is named by
    // its title.
    for (int Column = 0; Column < BOTS_COL_COUNT; ++Column)
        EXPECT_FALSE(pList->GetItemText(0, Column).empty() && Column != BOTS_COL_COUNTRY &&
                     Column != BOTS_COL_FIRST && Column != BOTS_COL_LAST)
            << GetBotsColumnTitle(Column);
    // The client names two families, Googlebot in its first record and GPTBot in its last. The row
    // is expected to show the first.
    EXPECT_EQ(pList->GetItemText(0, BOTS_COL_FAMILY), "Googlebot");
    EXPECT_EQ(pList->GetItemText(0, BOTS_COL_VERIFICATION), "Spoofed");
    FocusRow(pList, 0);
    const wxString Text = pBots->DescribeClient(pList->GetFocusedClient());
    // The stray bytes come after the probe paths, so all three requests must still count as
    // probes.
    EXPECT_NE(Text.Find("Probe requests: 3, the first at record 1, "), wxNOT_FOUND) << Text;
    EXPECT_NE(Text.Find("Scanner: yes"), wxNOT_FOUND) << Text;
    EXPECT_EQ(pBots->GetBlockList(), "deny 203.0.113.20;\n");
}

// With IPv6 clients included, an IPv6 Googlebot is verified by Google's IPv6 ranges or found
// spoofed, and its row, its description, the block list and "Why is this a bot?" name it in
// canonical text.
TEST_F(BotsWindowTest, Ipv6CrawlersAreListedVerifiedAndExplained)
{
    // Set before the log is loaded, so that the load itself takes in the IPv6 lines; the size of
    // four asserted below confirms that none was dropped.
    CIpv6ClientOptions Options;
    Options.bInclude = true;
    m_pFrame->SetIpv6ClientOptions(Options);
    PumpEvents();
    std::string Log;
    Log += LogLine("2001:4860:4801:10::5", "GET / HTTP/1.1", GOOGLEBOT);      // 0
    // The same address as in record 3, spelled differently. Both must fall to one client, which is
    // why the description below says "2 records".
    Log += LogLine("2001:DB8:0:0::9", "GET /robots.txt HTTP/1.1", GOOGLEBOT); // 1
    Log += LogLine("10.0.0.1", "GET / HTTP/1.1", "Mozilla/5.0");              // 2
    Log += LogLine("2001:db8::9", "GET /a HTTP/1.1", GOOGLEBOT);              // 3
    m_pFrame->LoadLog(m_Home.Write("dual.log", Log));
    PumpEvents();
    ASSERT_EQ(m_pFrame->m_LogParser->m_LogItems->size(), 4u);
    CBotsWindow* pBots = OpenBots();
    ASSERT_NE(pBots, nullptr);
    pBots->SetShow(BOTS_SHOW_ALL);
    CBotsListView* pList = pBots->GetList();
    // IPv4 comes first, then IPv6 by value: the second group 0xdb8 is less than 0x4860. As text,
    // "2001:4860" would come before "2001:db8".
    EXPECT_EQ(ColumnTexts(pList, BOTS_COL_ADDRESS),
              (std::vector<std::string>{"10.0.0.1", "2001:db8::9", "2001:4860:4801:10::5"}));
    EXPECT_EQ(ColumnTexts(pList, BOTS_COL_VERIFICATION),
              (std::vector<std::string>{"", "Spoofed", "Verified"}));
    EXPECT_EQ(ColumnTexts(pList, BOTS_COL_CATEGORY),
              (std::vector<std::string>{"General", "Bot", "Bot"}));
    FocusRow(pList, 1);
    const wxString Client = pBots->DescribeClient(pList->GetFocusedClient());
    EXPECT_TRUE(Client.StartsWith("2001:db8::9 (Bot, 2 records)\n\nCrawler family: Googlebot"))
        << Client;
    pBots->SetShow(BOTS_SHOW_BOTS);
    EXPECT_EQ(pBots->GetBlockList(), "deny 2001:db8::9;\ndeny 2001:4860:4801:10::5;\n");

    const CLogItems& Items = *m_pFrame->m_LogParser->m_LogItems;
    // Goes through the parser with a record, not through the tree with a node ID. GetClientKey
    // then supplies the client that FindBotReason returned through IpNumber in the earlier test.
    // Record 3 again leads to the client's first match, index 1.
    const CBotReason* pReason = m_pFrame->m_LogParser->FindBotReason(Items[3]);
    ASSERT_NE(pReason, nullptr);
    const wxString Why = m_pFrame->m_TreeModel->FormatBotReason(GetClientKey(Items[3]), *pReason);
    EXPECT_TRUE(Why.StartsWith("2001:db8::9 is a bot because its user agent contains the "
                               "pattern \"bot\".\n\nFirst match: record 2"))
        << Why;
    EXPECT_NE(Why.Find("Verification: spoofed, the address is not in the ranges Google "
                       "publishes"),
              wxNOT_FOUND)
        << Why;
}
