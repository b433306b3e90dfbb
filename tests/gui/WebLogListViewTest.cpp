/*
 * Checks the web log list control: its columns, cell texts, row colours, sorting and copying.
 * Records are built into a CLogItems store and handed to SetItems; the view shows them through
 * m_IncludedItems, which maps a row to an item index, so a sort shows up as a new order of that
 * vector. Column clicks are sent as events, and the tests read the resulting rows, sort state and
 * cached countries directly from the view. The fixture supplies a small country table that
 * outlives the view pointing to it.
 */
#include "GuiTestSupport.h"

#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogParser.h"
#include "ProfilingTimer.h"
#include "WebLogListView.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct CRecord
{
    const char* Ip = "1.2.3.4";
    const char* Request = "GET / HTTP/1.1";
    int64_t Time = 1700000000;
    const char* StatusText = "200";
    uint32_t Status = 200;
    const char* UserAgent = "Mozilla/5.0";
    const char* DateText = "14/Nov/2023:22:13:20 +0000";
};

// Text that does not parse is recorded as a failure but does not stop the test; the caller still
// gets a number back.
uint32_t Ip(const char* pText)
{
    uint32_t IpNumber = 0;
    EXPECT_TRUE(StrToIpNumber(pText, std::strlen(pText), IpNumber)) << pText;
    return IpNumber;
}

// The position of a record in the argument becomes its item index, the number that the expected
// row vectors in the tests refer to.
CLogItemsPtr MakeItems(const std::vector<CRecord>& Records)
{
    auto pItems = std::make_shared<CLogItems>();
    for (const CRecord& Record : Records)
        pItems->Add(Ip(Record.Ip), Record.DateText, Record.Time, Record.StatusText, Record.Status,
                    Record.UserAgent, Record.Request);
    return pItems;
}

// ProcessEvent runs the handlers before it returns, so a test can look at the rows straight after
// the call.
void ClickColumn(wxListCtrl* pList, int Column)
{
    wxListEvent Event(wxEVT_LIST_COL_CLICK, pList->GetId());
    Event.SetEventObject(pList);
    Event.SetColumn(Column);
    pList->GetEventHandler()->ProcessEvent(Event);
}

// Walks the ring of timer nodes from the head until it is back there. A name that is not in the
// ring gives 0, so a count can be read before the timed function has run at all.
int64_t ProfilingRuns(const char* pName)
{
    for (const CProfilingTimerNode* pNode = g_ProfilingTimers.next; pNode != &g_ProfilingTimers;
         pNode = pNode->next)
        if (std::strcmp(pNode->TimerName, pName) == 0)
            return pNode->pTimer->GetCount();
    return 0;
}

class WebLogListViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Countries.Insert(Ip("1.0.0.0"), Ip("1.0.0.255"), "AU");
        m_Countries.Insert(Ip("2.0.0.0"), Ip("2.0.0.255"), "DE");
        m_Countries.Insert(Ip("3.0.0.0"), Ip("3.255.255.255"), "CN");
        m_Countries.Sort();
        m_pList =
            new CWebLogListView(&m_Countries, TestParent(), wxDefaultPosition, wxSize(800, 300));
    }
    // A wxWidgets window goes away through Destroy, not delete. This runs before the fixture's
    // members are destructed, so the country table still exists while the view is taken down.
    void TearDown() override { m_pList->Destroy(); }

    // Returns a copy, so a test may reorder the result without touching the view.
    std::vector<int32_t> Rows() const { return m_pList->m_IncludedItems; }

    // Date cells are made from a time stamp, so their text depends on the time zone. In UTC the
    // default 1700000000 is 22:13:20 on 14 November 2023, the same moment as the default DateText.
    CScopedTimeZone m_TimeZone{"UTC"};
    CIpToCountryDb m_Countries;
    CWebLogListView* m_pList = nullptr;
};

TEST_F(WebLogListViewTest, ColumnsAndCopyMenu)
{
    const std::vector<CColumnHeading> Headings = {{"IP", 120},      {"Request", 300},
                                                  {"Country", 120}, {"Date", 120},
                                                  {"Status", 70},   {"User Agent", 120}};
    ExpectColumnHeadings(m_pList, Headings);
    wxMenu Menu;
    m_pList->m_CtxMenuHlp.FillContextMenu(&Menu);
    ASSERT_EQ(Menu.GetMenuItemCount(), 6u);
    for (int Column = 0; Column < 6; ++Column)
    {
        // Menu ids run in column order from 6999, so the entry at position 3, Date, has id 7002.
        const wxMenuItem* pEntry = Menu.FindItemByPosition(Column);
        EXPECT_EQ(pEntry->GetId(), 6999 + Column);
        EXPECT_EQ(pEntry->GetItemLabel(), wxString("Copy ") + Headings[Column].pText);
    }
    EXPECT_EQ(m_pList->GetItemCount(), 0);
}

TEST_F(WebLogListViewTest, CellTexts)
{
    CRecord Unparsed;
    Unparsed.Ip = "9.9.9.9";
    Unparsed.Time = 0;
    Unparsed.DateText = "not a date";
    Unparsed.StatusText = "-";
    Unparsed.Status = 0;
    Unparsed.Request = "GET /caf\xe9 HTTP/1.0";
    Unparsed.UserAgent = "";
    CRecord Known;
    Known.Ip = "1.0.0.128";
    m_pList->SetItems(MakeItems({Unparsed, Known}));
    ASSERT_EQ(m_pList->GetItemCount(), 2);

    EXPECT_EQ(m_pList->OnGetItemText(0, CWebLogListView::COL_IP), "9.9.9.9");
    EXPECT_EQ(m_pList->OnGetItemText(0, CWebLogListView::COL_COUNTRY), "");
    EXPECT_EQ(m_pList->OnGetItemText(0, CWebLogListView::COL_DATE), "not a date");
    EXPECT_EQ(m_pList->OnGetItemText(0, CWebLogListView::COL_STATUS), "-");
    EXPECT_EQ(m_pList->OnGetItemText(0, CWebLogListView::COL_USER_AGENT), "");
    // A byte that is no valid text in the locale must not empty the cell.
    EXPECT_TRUE(m_pList->OnGetItemText(0, CWebLogListView::COL_REQUEST).StartsWith("GET /caf"));

    EXPECT_EQ(m_pList->OnGetItemText(1, CWebLogListView::COL_IP), "1.0.0.128");
    EXPECT_EQ(m_pList->OnGetItemText(1, CWebLogListView::COL_REQUEST), "GET / HTTP/1.1");
    EXPECT_EQ(m_pList->OnGetItemText(1, CWebLogListView::COL_COUNTRY), "AU");
    // The expected text comes from the formatter itself, so this holds whatever format it uses;
    // the check against the raw text below shows that the time stamp was the source.
    EXPECT_EQ(m_pList->OnGetItemText(1, CWebLogListView::COL_DATE),
              FormatLogItemTime((*m_pList->m_pItems)[1]));
    EXPECT_NE(m_pList->OnGetItemText(1, CWebLogListView::COL_DATE), Known.DateText);
    EXPECT_EQ(m_pList->OnGetItemText(1, CWebLogListView::COL_STATUS), "200");
    EXPECT_EQ(m_pList->OnGetItemText(1, CWebLogListView::COL_USER_AGENT), "Mozilla/5.0");
}

TEST_F(WebLogListViewTest, OnlyStatus200IsBlue)
{
    struct
    {
        const char* Text;
        uint32_t Status;
        bool bBlue;
    } const Cases[] = {{"200", 200, true},
                       {"404", 404, false},
                       {"301", 301, false},
                       {"-", 0, false},
                       {"500", 500, false}};
    std::vector<CRecord> Records;
    for (const auto& Case : Cases)
    {
        CRecord Record;
        Record.StatusText = Case.Text;
        Record.Status = Case.Status;
        Records.push_back(Record);
    }
    m_pList->SetItems(MakeItems(Records));
    for (size_t Row = 0; Row < std::size(Cases); ++Row)
    {
        // A row without a special colour may give a null attribute or one without a text colour;
        // both leave the list's own colour in place.
        const wxItemAttr* pAttr = m_pList->OnGetItemAttr(static_cast<long>(Row));
        if (Cases[Row].bBlue)
        {
            ASSERT_NE(pAttr, nullptr);
            EXPECT_EQ(pAttr->GetTextColour(), *wxBLUE);
            EXPECT_FALSE(pAttr->HasBackgroundColour());
            EXPECT_FALSE(pAttr->HasFont());
        }
        else
        {
            EXPECT_TRUE(pAttr == nullptr || !pAttr->HasTextColour()) << Cases[Row].Text;
        }
    }
}

// Contrast ratio of two colours as the accessibility guidelines define it (1 to 21).
double ContrastRatio(const wxColour& First, const wxColour& Second)
{
    // Undoes the sRGB curve, turning a channel of 0 to 255 into linear light from 0 to 1: a
    // straight line near black, a power above it.
    auto Linear = [](unsigned char Channel)
    {
        const double Value = Channel / 255.0;
        return Value <= 0.03928 ? Value / 12.92 : std::pow((Value + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0. Pure blue gets just 0.0722.
    auto Luminance = [&](const wxColour& Colour)
    {
        return 0.2126 * Linear(Colour.Red()) + 0.7152 * Linear(Colour.Green()) +
               0.0722 * Linear(Colour.Blue());
    };
    const double A = Luminance(First);
    const double B = Luminance(Second);
    // With the lighter colour on top, the order of the arguments does not matter. White on black
    // gives 1.05 / 0.05 = 21; pure blue on black gives 0.1222 / 0.05, about 2.4.
    return (std::max(A, B) + 0.05) / (std::min(A, B) + 0.05);
}

// Light list backgrounds keep pure blue; on the backgrounds of dark themes, pure blue is hard to
// read, so the rows get a blue that passes the guidelines' contrast for text (4.5).
TEST(OkStatusColour, PureBlueOnLightBackgroundsReadableBlueOnDarkOnes)
{
    // The grey of 200 is the darkest background here that keeps pure blue: its luminance is about
    // 0.578, so the ratio is 0.628 / 0.122, about 5.1. An invalid colour is treated as light.
    for (const wxColour& Light :
         {wxColour(255, 255, 255), wxColour(246, 245, 244), wxColour(200, 200, 200), wxNullColour})
        EXPECT_EQ(GetOkStatusColour(Light), *wxBLUE) << Light.GetAsString().ToStdString();
    for (const wxColour& Dark : {wxColour(45, 45, 45), wxColour(30, 30, 30), wxColour(0, 0, 0),
                                 wxColour(53, 53, 53), wxColour(40, 42, 54)})
    {
        const wxColour Text = GetOkStatusColour(Dark);
        EXPECT_GE(ContrastRatio(Text, Dark), 4.5) << Dark.GetAsString().ToStdString();
        // White or grey text could pass the contrast check too, so blue must also be the strongest
        // channel.
        EXPECT_GT(Text.Blue(), Text.Red());
        EXPECT_GT(Text.Blue(), Text.Green());
    }
}

// Each case varies one column's key; every key is distinct, so descending is ascending reversed.
TEST_F(WebLogListViewTest, SortKeysPerColumn)
{
    struct
    {
        const char* Name;
        int Column;
        std::vector<CRecord> Records;
        std::vector<int32_t> Ascending;
    } Cases[] = {
        {"IP numeric", CWebLogListView::COL_IP, {}, {1, 0, 2, 3}},
        {"request bytes", CWebLogListView::COL_REQUEST, {}, {4, 1, 0, 2, 3}},
        {"country text, empty first", CWebLogListView::COL_COUNTRY, {}, {1, 2, 3, 0}},
        {"date, no time first", CWebLogListView::COL_DATE, {}, {1, 2, 0}},
        {"status text", CWebLogListView::COL_STATUS, {}, {1, 3, 2, 0}},
        {"user agent bytes", CWebLogListView::COL_USER_AGENT, {}, {2, 1, 0, 3}},
    };
    for (const char* pIp : {"10.0.0.1", "9.0.0.1", "200.1.1.1", "255.255.255.255"})
        Cases[0].Records.push_back(CRecord{pIp});
    // Bytes decide, not letters: B (0x42) comes before a (0x61), a prefix comes before the longer
    // text, and 0xC3 counts as unsigned and so ends up last.
    for (const char* pRequest : {"GET /a", "GET /B", "GET /a/b", "GET /\xc3\xa9", ""})
    {
        Cases[1].Records.push_back(CRecord());
        Cases[1].Records.back().Request = pRequest;
    }
    // The countries are DE, none, AU and CN, so ascending order is none, AU, CN, DE, or 1, 2, 3,
    // 0.
    for (const char* pIp : {"2.0.0.1", "5.5.5.5", "1.0.0.7", "3.1.1.1"})
        Cases[2].Records.push_back(CRecord{pIp});
    // DateText is the same in these records, so nothing but Time can produce the expected order.
    for (int64_t Time : {1700000000, 0, 1600000000})
    {
        Cases[3].Records.push_back(CRecord());
        Cases[3].Records.back().Time = Time;
    }
    // The key is the text: "1000" sorts before "200", and "-" before the digits. The numeric
    // Status stays 200 throughout and must not matter.
    for (const char* pStatus : {"404", "-", "200", "1000"})
    {
        Cases[4].Records.push_back(CRecord());
        Cases[4].Records.back().StatusText = pStatus;
    }
    for (const char* pAgent : {"curl/8", "Mozilla/5.0", "Googlebot", "mozilla"})
    {
        Cases[5].Records.push_back(CRecord());
        Cases[5].Records.back().UserAgent = pAgent;
    }

    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        m_pList->SetItems(MakeItems(Case.Records));
        // Clicks on one column cycle through descending, ascending and unsorted. The third click
        // is needed so that the next case starts from the unsorted state again.
        ClickColumn(m_pList, Case.Column);
        std::vector<int32_t> Descending(Case.Ascending.rbegin(), Case.Ascending.rend());
        EXPECT_EQ(Rows(), Descending);
        ClickColumn(m_pList, Case.Column);
        EXPECT_EQ(Rows(), Case.Ascending);
        ClickColumn(m_pList, Case.Column);
        ASSERT_EQ(m_pList->m_SortType, CSortedListView::SORT_NONE);
    }
}

TEST_F(WebLogListViewTest, CountryCacheFilledBySortAndDroppedBySetItems)
{
    m_pList->SetItems(MakeItems({CRecord{"3.1.1.1"}, CRecord{"1.0.0.1"}}));
    ClickColumn(m_pList, CWebLogListView::COL_COUNTRY);
    EXPECT_EQ(m_pList->m_LogItemsCountries, (std::vector<std::string>{"CN", "AU"}));
    // The cache is indexed by item, so a leftover entry would give the new item 0 the CN of the
    // old one.
    m_pList->SetItems(MakeItems({CRecord{"2.0.0.9"}}));
    EXPECT_TRUE(m_pList->m_LogItemsCountries.empty());
    ClickColumn(m_pList, CWebLogListView::COL_COUNTRY);
    EXPECT_EQ(m_pList->m_LogItemsCountries, (std::vector<std::string>{"DE"}));
}

TEST_F(WebLogListViewTest, WithoutCountryTableCountryClickMovesArrowOnly)
{
    // The view keeps a pointer to this local table, so it is destroyed at the end of the test,
    // before the table goes out of scope.
    CIpToCountryDb NoCountries;
    CWebLogListView* pList =
        new CWebLogListView(&NoCountries, TestParent(), wxDefaultPosition, wxSize(800, 300));
    pList->SetItems(MakeItems({CRecord{"3.1.1.1"}, CRecord{"1.0.0.1"}, CRecord{"2.0.0.1"}}));
    ClickColumn(pList, CWebLogListView::COL_IP);
    const std::vector<int32_t> Before = pList->m_IncludedItems;
    ASSERT_EQ(Before, (std::vector<int32_t>{0, 2, 1}));

    ClickColumn(pList, CWebLogListView::COL_COUNTRY);
    EXPECT_EQ(pList->GetSortIndicator(), CWebLogListView::COL_COUNTRY);
    EXPECT_EQ(pList->m_IncludedItems, Before);
    EXPECT_TRUE(pList->m_LogItemsCountries.empty());
    EXPECT_EQ(pList->OnGetItemText(0, CWebLogListView::COL_COUNTRY), "");
    pList->Destroy();
}

TEST_F(WebLogListViewTest, NewItemsWhileSortedShowFileOrderAndKeepSortState)
{
    m_pList->SetItems(MakeItems({CRecord{"1.1.1.1"}, CRecord{"2.2.2.2"}}));
    ClickColumn(m_pList, CWebLogListView::COL_IP);
    ASSERT_EQ(Rows(), (std::vector<int32_t>{1, 0}));

    m_pList->SetItems(MakeItems({CRecord{"5.5.5.5"}, CRecord{"9.9.9.9"}, CRecord{"7.7.7.7"}}));
    EXPECT_EQ(Rows(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(m_pList->GetItemCount(), 3);
    EXPECT_EQ(m_pList->OnGetItemText(1, CWebLogListView::COL_IP), "9.9.9.9");
    EXPECT_EQ(m_pList->GetSortIndicator(), CWebLogListView::COL_IP);
    EXPECT_EQ(m_pList->m_SortType, CSortedListView::SORT_DESCENDING);

    // The kept state is what makes this click ascending: a view that had forgotten it would start
    // with descending again.
    ClickColumn(m_pList, CWebLogListView::COL_IP);
    EXPECT_EQ(m_pList->m_SortType, CSortedListView::SORT_ASCENDING);
    EXPECT_EQ(Rows(), (std::vector<int32_t>{0, 2, 1}));
}

TEST_F(WebLogListViewTest, ImpossibleRowsAndColumnsAreReported)
{
    m_pList->SetItems(MakeItems({CRecord(), CRecord(), CRecord()}));
    // Row 1 is now a valid row that leads to no item, unlike rows -1 and 3, which lie outside the
    // list. The bad columns use row 0, so they get past the row checks and are reported one level
    // down.
    m_pList->m_IncludedItems[1] = -1;
    struct
    {
        long Row;
        long Column;
        const char* Function;
    } const Cases[] = {
        {-1, 0, "OnGetItemText"},       {3, 0, "OnGetItemText"},         {1, 0, "OnGetItemText"},
        {0, 6, "OnGetItemTextByIndex"}, {0, -1, "OnGetItemTextByIndex"},
    };
    for (const auto& Case : Cases)
    {
        // A fresh recorder for each case keeps an assertion raised by an earlier case from
        // satisfying this one.
        CExpectAsserts Asserts;
        EXPECT_EQ(m_pList->OnGetItemText(Case.Row, Case.Column), "");
        EXPECT_TRUE(Asserts.Has(Case.Function, "false")) << Case.Row << "," << Case.Column;
    }
    for (long Index : {-1L, 3L})
    {
        CExpectAsserts Asserts;
        EXPECT_EQ(m_pList->OnGetItemTextByIndex(Index, 0), "");
        EXPECT_TRUE(Asserts.Has("OnGetItemTextByIndex", "false")) << Index;
    }
    // 3 is one past the last item index, so row 2 now fails at the upper bound as row 1 does at
    // the lower.
    m_pList->m_IncludedItems[2] = 3;
    for (long Row : {-1L, 1L, 2L, 3L})
    {
        CExpectAsserts Asserts;
        EXPECT_EQ(m_pList->OnGetItemAttr(Row), nullptr);
        EXPECT_TRUE(Asserts.Has("OnGetItemAttr", "false")) << Row;
    }
}

TEST_F(WebLogListViewTest, StrayIndexInSortIsReportedAndKept)
{
    struct
    {
        int Column;
        const char* Condition;
    } const Cases[] = {
        {CWebLogListView::COL_REQUEST,
         "(size_t)Index1 < pItems->size() && (size_t)Index2 < pItems->size()"},
        {CWebLogListView::COL_COUNTRY, "(size_t)Index1 < m_LogItemsCountries.size() && "
                                       "(size_t)Index2 < m_LogItemsCountries.size()"},
    };
    for (const auto& Case : Cases)
    {
        m_pList->SetItems(MakeItems({CRecord{"3.0.0.1"}, CRecord{"2.0.0.1"}, CRecord{"1.0.0.1"}}));
        // This has to follow SetItems, which puts the rows back into file order. Index 7 matches
        // none of the three items.
        m_pList->m_IncludedItems = {0, 7, 1, 2};
        CExpectAsserts Asserts;
        m_pList->DoSort(Case.Column, true);
        EXPECT_TRUE(Asserts.Has("operator()", Case.Condition)) << Case.Column;
        // Where the stray index ends up is left open; sorting the copy checks just that no row was
        // lost or doubled.
        std::vector<int32_t> Sorted = Rows();
        std::sort(Sorted.begin(), Sorted.end());
        EXPECT_EQ(Sorted, (std::vector<int32_t>{0, 1, 2, 7}));
    }
}

TEST_F(WebLogListViewTest, EverySortCountsOneProfilingRun)
{
    // The counters are global and other tests add to them, so differences are compared. The list
    // is empty here and 42 is no column, yet both calls count.
    const int64_t Before = ProfilingRuns("CWebLogListView::DoSort");
    m_pList->DoSort(CWebLogListView::COL_IP, true);
    m_pList->DoSort(42, false);
    EXPECT_EQ(ProfilingRuns("CWebLogListView::DoSort"), Before + 2);
    const int64_t SetItemsBefore = ProfilingRuns("CWebLogListView::SetItems");
    m_pList->SetItems(MakeItems({CRecord()}));
    EXPECT_EQ(ProfilingRuns("CWebLogListView::SetItems"), SetItemsBefore + 1);
}

TEST_F(WebLogListViewTest, CopyGivesTheDisplayedCell)
{
    CRecord Record;
    Record.Ip = "8.8.8.8";
    m_pList->SetItems(MakeItems({CRecord(), Record}));
    // The copy command carries a column in its id but no row, so the row has to come from the
    // list's state, set here beforehand.
    m_pList->SetItemState(1, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                          wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
    wxCommandEvent CopyDate(wxEVT_MENU, 6999 + CWebLogListView::COL_DATE);
    m_pList->m_CtxMenuHlp.OnContextMenu_CopyColumn(CopyDate);
    EXPECT_EQ(GetClipboardText(), m_pList->OnGetItemText(1, CWebLogListView::COL_DATE));

    // 8.8.8.8 is in no range: its empty Country cell leaves the clipboard as it was.
    wxCommandEvent CopyCountry(wxEVT_MENU, 6999 + CWebLogListView::COL_COUNTRY);
    m_pList->m_CtxMenuHlp.OnContextMenu_CopyColumn(CopyCountry);
    EXPECT_EQ(GetClipboardText(), m_pList->OnGetItemText(1, CWebLogListView::COL_DATE));
}
} // namespace
