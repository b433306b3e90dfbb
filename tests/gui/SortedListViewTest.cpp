/*
 * Checks how a virtual list reacts to column-header clicks: which sort state follows which, where
 * the arrow stands, what order the rows take and what happens to focus and selection. A small list
 * of integers stands in for real data and reorders a vector of indices, while the values
 * themselves stay put. Simulated clicks go through the list's own event handling, which calls back
 * into the sort and reset overrides and then notifies the parent panel. The fixture records those
 * notifications, so a test can compare the list's state with what a listener saw.
 */
#include "GuiTestSupport.h"

#include "SortedListView.h"

#include <wx/panel.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// A list of integers shown in three columns; every column sorts by the value, except column 2,
// which the list does not know how to sort.
class CNumberList : public CSortedListView
{
public:
    explicit CNumberList(wxWindow* pParent)
        : CSortedListView(pParent, wxDefaultPosition, wxSize(400, 200),
                          wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SUNKEN)
    {
        for (int Column = 0; Column < 3; ++Column)
            InsertColumn(Column, wxString::Format("C%d", Column));
    }

    // The index vector and the control's item count must both match the number of values, because
    // row text is looked up through the index vector. Three values give the indices 0, 1, 2 and
    // three rows.
    void SetValues(const std::vector<int>& Values)
    {
        m_Values = Values;
        ResetIncludedItems(Values.size());
        SetItemCount(static_cast<long>(Values.size()));
    }

    // Sorts the indices by the values they point to. The call is counted before the early return,
    // so a click on column 2 still counts as a sort although the order stays.
    void DoSort(int Column, bool bAscending) override
    {
        ++m_SortCalls;
        if (Column == 2)
            return;
        std::sort(m_IncludedItems.begin(), m_IncludedItems.end(),
                  [this, bAscending](int32_t Index1, int32_t Index2) {
                      // Descending swaps the operands instead of negating the result: equal
                      // values, such as the two 1s in {3, 1, 4, 1, 5}, must compare false both
                      // ways, as std::sort requires.
                      return bAscending ? m_Values[Index1] < m_Values[Index2]
                                        : m_Values[Index2] < m_Values[Index1];
                  });
    }

    void DoResetSort() override
    {
        ++m_ResetCalls;
        ResetIncludedItems(m_Values.size());
    }

    wxString OnGetItemText(long Row, long) const override
    {
        return wxString::Format("%d", m_Values[m_IncludedItems[Row]]);
    }

    // Reads through the index vector rather than the control, so the result has as many entries as
    // that vector, even when the control's item count differs.
    std::vector<int> RowValues() const
    {
        std::vector<int> Values;
        for (int32_t Index : m_IncludedItems)
            Values.push_back(m_Values[Index]);
        return Values;
    }

    // Starting at -1 includes row 0 in the search; the result is -1 when no row has the focus.
    long FocusedRow() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }

    std::vector<int> m_Values;
    int m_SortCalls = 0;
    int m_ResetCalls = 0;
};

// ProcessEvent runs the handlers before it returns, so the effects of a click can be checked on
// the next line.
void ClickColumn(wxListCtrl* pList, int Column)
{
    wxListEvent Event(wxEVT_LIST_COL_CLICK, pList->GetId());
    Event.SetEventObject(pList);
    Event.SetColumn(Column);
    pList->GetEventHandler()->ProcessEvent(Event);
}

class SortedListViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A panel between the list and the frame shows whether the notification travels up.
        m_pPanel = new wxPanel(TestParent());
        m_pList = new CNumberList(m_pPanel);
        m_pPanel->Bind(EVT_LIST_VIEW_SORTED,
                       [this](wxListEvent& Event)
                       {
                           m_SortedColumns.push_back(Event.GetColumn());
                           // Taken during the notification, so it shows the state a listener sees
                           // at that moment, not the one left after the click.
                           m_SortedTypes.push_back(m_pList->m_SortType);
                       });
    }
    // Destroying the panel also destroys its child list, which therefore needs no delete of its
    // own.
    void TearDown() override { m_pPanel->Destroy(); }

    wxPanel* m_pPanel = nullptr;
    CNumberList* m_pList = nullptr;
    std::vector<int> m_SortedColumns;
    std::vector<CSortedListView::SortType> m_SortedTypes;
};

TEST_F(SortedListViewTest, RepeatedClicksCycleDescendingAscendingNatural)
{
    m_pList->SetValues({3, 1, 4, 1, 5});
    struct
    {
        CSortedListView::SortType Type;
        int Indicator;
        std::vector<int> Values;
    } const Steps[] = {
        {CSortedListView::SORT_DESCENDING, 0, {5, 4, 3, 1, 1}},
        {CSortedListView::SORT_ASCENDING, 0, {1, 1, 3, 4, 5}},
        {CSortedListView::SORT_NONE, -1, {3, 1, 4, 1, 5}},
        {CSortedListView::SORT_DESCENDING, 0, {5, 4, 3, 1, 1}},
    };
    for (size_t Step = 0; Step < std::size(Steps); ++Step)
    {
        ClickColumn(m_pList, 0);
        SCOPED_TRACE(Step);
        EXPECT_EQ(m_pList->m_SortType, Steps[Step].Type);
        EXPECT_EQ(m_pList->GetSortIndicator(), Steps[Step].Indicator);
        // Without an arrow there is no direction to compare, so the natural-order step skips this
        // check.
        if (Steps[Step].Indicator != -1)
        {
            EXPECT_EQ(m_pList->IsAscendingSortIndicator(),
                      Steps[Step].Type == CSortedListView::SORT_ASCENDING);
        }
        EXPECT_EQ(m_pList->RowValues(), Steps[Step].Values);
    }
    // Of the four clicks, only the third returns to the natural order; the other three sort.
    EXPECT_EQ(m_pList->m_ResetCalls, 1);
    EXPECT_EQ(m_pList->m_SortCalls, 3);
}

TEST_F(SortedListViewTest, OtherColumnStartsDescendingAndTakesTheArrow)
{
    m_pList->SetValues({2, 7, 1});
    ClickColumn(m_pList, 1);
    ClickColumn(m_pList, 1);
    ASSERT_EQ(m_pList->m_SortType, CSortedListView::SORT_ASCENDING);

    ClickColumn(m_pList, 0);
    EXPECT_EQ(m_pList->m_SortType, CSortedListView::SORT_DESCENDING);
    EXPECT_EQ(m_pList->GetSortIndicator(), 0);
    EXPECT_FALSE(m_pList->IsAscendingSortIndicator());
    EXPECT_EQ(m_pList->RowValues(), (std::vector<int>{7, 2, 1}));
}

TEST_F(SortedListViewTest, ClickOutsideAnyColumnChangesNothing)
{
    m_pList->SetValues({2, 7, 1});
    ClickColumn(m_pList, 0);
    // Forgets the first click's notification, so the emptiness check below speaks only for the
    // click on column -1.
    m_SortedColumns.clear();

    ClickColumn(m_pList, -1);
    EXPECT_EQ(m_pList->m_SortType, CSortedListView::SORT_DESCENDING);
    EXPECT_EQ(m_pList->GetSortIndicator(), 0);
    EXPECT_EQ(m_pList->m_SortCalls, 1);
    EXPECT_TRUE(m_SortedColumns.empty());
}

TEST_F(SortedListViewTest, SortedEventReachesParentWithClickedColumnAfterSort)
{
    m_pList->SetValues({2, 7, 1});
    // A column the list does not sort: the order stays, the notification is sent all the same.
    ClickColumn(m_pList, 2);
    ClickColumn(m_pList, 0);
    EXPECT_EQ(m_SortedColumns, (std::vector<int>{2, 0}));
    // Both entries are descending because moving from column 2 to column 0 starts the cycle anew
    // instead of advancing to ascending.
    EXPECT_EQ(m_SortedTypes,
              (std::vector<CSortedListView::SortType>{CSortedListView::SORT_DESCENDING,
                                                      CSortedListView::SORT_DESCENDING}));
    EXPECT_EQ(m_pList->GetSortIndicator(), 0);
}

TEST_F(SortedListViewTest, EmptyListStillCyclesTheArrow)
{
    ClickColumn(m_pList, 1);
    EXPECT_EQ(m_pList->GetSortIndicator(), 1);
    ClickColumn(m_pList, 1);
    ClickColumn(m_pList, 1);
    EXPECT_EQ(m_pList->GetSortIndicator(), -1);
    EXPECT_EQ(m_SortedColumns.size(), 3u);
}

TEST_F(SortedListViewTest, FocusedRecordKeepsFocusSelectionAndIsScrolledIntoView)
{
    std::vector<int> Values;
    for (int Value = 0; Value < 500; ++Value)
        Values.push_back(Value);
    // Each value equals its index, so in descending order value v lands on row 499 - v: the record
    // focused at row 3 must move to row 496.
    m_pList->SetValues(Values);
    PumpEvents();
    m_pList->SetItemState(3, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                          wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);

    ClickColumn(m_pList, 0);
    PumpEvents();
    const long Row = m_pList->FocusedRow();
    ASSERT_EQ(Row, 496);
    EXPECT_EQ(m_pList->m_Values[m_pList->m_IncludedItems[Row]], 3);
    EXPECT_EQ(m_pList->GetItemState(Row, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    EXPECT_EQ(m_pList->GetSelectedItemCount(), 1);
    // Selection belongs to a position in the control, so the old row must be deselected, or it
    // would mark a different record after the sort.
    EXPECT_EQ(m_pList->GetItemState(3, wxLIST_STATE_SELECTED), 0);
    const long Top = m_pList->GetTopItem();
    EXPECT_LE(Top, Row);
    // The lower bound of 1 keeps the check satisfiable when less than one full row fits on a page.
    EXPECT_LT(Row, Top + std::max(1, m_pList->GetCountPerPage()));
}

TEST_F(SortedListViewTest, WithoutFocusNothingGetsSelected)
{
    m_pList->SetValues({2, 7, 1});
    ClickColumn(m_pList, 0);
    EXPECT_EQ(m_pList->FocusedRow(), -1);
    EXPECT_EQ(m_pList->GetSelectedItemCount(), 0);
    EXPECT_EQ(m_SortedColumns.size(), 1u);
}

TEST_F(SortedListViewTest, FocusedRowOutsideTheIndexVectorIsReportedAndSortGoesOn)
{
    m_pList->SetValues({2, 7, 1, 9});
    m_pList->SetItemState(3, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    // Leaves the control with four rows but only two indices, so the focused row 3 has no entry.
    // The remaining indices 0 and 1 stand for 2 and 7, which sort to {7, 2}.
    m_pList->m_IncludedItems.resize(2);

    CExpectAsserts Asserts;
    ClickColumn(m_pList, 0);
    EXPECT_TRUE(Asserts.Has("OnColumnClick", "(size_t)lFocusedItemPos < m_IncludedItems.size()"));
    EXPECT_EQ(m_pList->RowValues(), (std::vector<int>{7, 2}));
    EXPECT_EQ(m_SortedColumns.size(), 1u);
}

TEST_F(SortedListViewTest, ResetIncludedItemsMakesIdentity)
{
    // Starts from a shuffled vector, so a reset that only adjusted the length would fail; then
    // covers shrinking and the empty case.
    m_pList->m_IncludedItems = {4, 2, 0, 1, 3};
    m_pList->ResetIncludedItems(5);
    EXPECT_EQ(m_pList->m_IncludedItems, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    m_pList->ResetIncludedItems(2);
    EXPECT_EQ(m_pList->m_IncludedItems, (std::vector<int32_t>{0, 1}));
    m_pList->ResetIncludedItems(0);
    EXPECT_TRUE(m_pList->m_IncludedItems.empty());
}

TEST_F(SortedListViewTest, SortNextWrapsAndReportsCorruptState)
{
    m_pList->m_SortType = CSortedListView::SORT_ASCENDING;
    m_pList->SortNext();
    EXPECT_EQ(m_pList->m_SortType, CSortedListView::SORT_NONE);

    CExpectAsserts Asserts;
    // A value outside the enum's range must be reported and still end in a valid state, the
    // natural order.
    m_pList->m_SortType = static_cast<CSortedListView::SortType>(-7);
    m_pList->SortNext();
    EXPECT_TRUE(Asserts.Has("SortNext", "m_SortType >= SORT_FIRST && m_SortType <= SORT_LAST"));
    EXPECT_EQ(m_pList->m_SortType, CSortedListView::SORT_NONE);
}
} // namespace
