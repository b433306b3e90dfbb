/*
 * Sorts the list on a click on a column header and keeps the focused item in focus while the rows
 * move. m_IncludedItems maps a row position to a data index, so the focus is held as a data index
 * across the sort and turned back into a row afterwards. ApplyNextSortState picks the sort state
 * and leaves the ordering to DoSort and DoResetSort; EVT_LIST_VIEW_SORTED goes out last.
 */
#include "SortedListView.h"

wxDEFINE_EVENT(EVT_LIST_VIEW_SORTED, wxListEvent);

CSortedListView::CSortedListView(wxWindow* parent, const wxPoint& pos, const wxSize& size,
                                 long style)
    : wxListCtrl(parent, wxID_ANY, pos, size, style, wxDefaultValidator, wxListCtrlNameStr)
{
    Bind(wxEVT_LIST_COL_CLICK, &CSortedListView::OnColumnClick, this);
}

CSortedListView::~CSortedListView() = default;

// Restores the natural order, row N showing item N: a Count of 3 gives 0, 1, 2. A list of the same
// size is overwritten in place.
void CSortedListView::ResetIncludedItems(size_t Count)
{
    if (m_IncludedItems.size() != Count)
    {
        m_IncludedItems.clear();
        m_IncludedItems.reserve(Count);
        for (size_t Index = 0; Index < Count; ++Index)
            m_IncludedItems.push_back(static_cast<int32_t>(Index));
        return;
    }
    for (size_t Index = 0; Index < Count; ++Index)
        m_IncludedItems[Index] = static_cast<int32_t>(Index);
}

// SORT_LAST wraps to SORT_FIRST through the same branch that catches a corrupt value.
void CSortedListView::SortNext()
{
    wxASSERT(m_SortType >= SORT_FIRST && m_SortType <= SORT_LAST);
    // A corrupt value restarts the cycle rather than staying outside it.
    if (m_SortType >= SORT_FIRST && m_SortType < SORT_LAST)
        m_SortType = static_cast<SortType>(m_SortType + 1);
    else
        m_SortType = SORT_FIRST;
}

void CSortedListView::OnColumnClick(wxListEvent& event)
{
    const int Column = event.GetColumn();
    if (Column == -1)
        return;

    // Read before sorting, because afterwards this position may show another item.
    const long lFocusedItemPos = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    bool bHasFocusedIndex = false;
    int32_t FocusedIndex = -1;
    if (lFocusedItemPos != -1)
    {
        wxASSERT((size_t)lFocusedItemPos < m_IncludedItems.size());
        if ((size_t)lFocusedItemPos < m_IncludedItems.size())
        {
            bHasFocusedIndex = true;
            FocusedIndex = m_IncludedItems[lFocusedItemPos];
        }
    }

    ApplyNextSortState(Column);

    if (bHasFocusedIndex)
    {
        const long lRow = FindRowOfDataIndex(FocusedIndex, lFocusedItemPos);
        if (lRow != -1)
        {
            SetItemState(lRow, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                         wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
            EnsureVisible(lRow);
        }
    }
    Refresh();

    // The copy keeps the clicked column for the handlers.
    wxListEvent SortedEvent(event);
    SortedEvent.SetEventType(EVT_LIST_VIEW_SORTED);
    GetEventHandler()->ProcessEvent(SortedEvent);
}

// A repeated click on the sorted column steps through the states, while another column starts at
// descending. SORT_NONE removes the indicator, so the next click on that column starts at
// descending too.
void CSortedListView::ApplyNextSortState(int Column)
{
    if (Column == GetSortIndicator())
    {
        SortNext();
        if (m_SortType == SORT_DESCENDING || m_SortType == SORT_ASCENDING)
        {
            ShowSortIndicator(Column, m_SortType == SORT_ASCENDING);
            DoSort(Column, m_SortType == SORT_ASCENDING);
        }
        else if (m_SortType == SORT_NONE)
        {
            RemoveSortIndicator();
            DoResetSort();
        }
        return;
    }
    m_SortType = SORT_DESCENDING;
    ShowSortIndicator(Column, false);
    DoSort(Column, false);
}

long CSortedListView::FindRowOfDataIndex(int32_t DataIndex, long lOldRow) const
{
    // An item that has not moved is found here without the linear scan.
    if (lOldRow >= 0 && (size_t)lOldRow < m_IncludedItems.size() &&
        m_IncludedItems[lOldRow] == DataIndex)
        return lOldRow;
    for (size_t Row = 0; Row < m_IncludedItems.size(); ++Row)
        if (m_IncludedItems[Row] == DataIndex)
            return static_cast<long>(Row);
    return -1;
}
