// A virtual report list whose rows the user sorts by clicking a column header.
#pragma once

#include <wx/event.h>
#include <wx/listctrl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Sent by a CSortedListView after a header click re-sorted its rows, restored the focus and
// refreshed the control: a copy of the header-click event, so GetColumn() is the clicked column.
// Being a command event it travels up to the parents when nobody on the list handles it.
wxDECLARE_EVENT(EVT_LIST_VIEW_SORTED, wxListEvent);

// Rows are mapped to data items through m_IncludedItems, so that sorting and filtering only
// permute or shorten a vector of 32-bit indexes and never move the data. What a data item is,
// how a column's key compares and what the natural order is belong to the subclass.
class CSortedListView : public wxListCtrl
{
public:
    enum SortType : int32_t
    {
        SORT_NONE = 0,
        SORT_FIRST = SORT_NONE,
        SORT_DESCENDING = 1,
        SORT_ASCENDING = 2,
        SORT_LAST = SORT_ASCENDING,
    };

    // Subclasses pass wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SUNKEN.
    CSortedListView(wxWindow* parent, const wxPoint& pos, const wxSize& size, long style);
    ~CSortedListView() override;

    // Makes m_IncludedItems the identity 0 .. Count-1; the item count and the sort state stay.
    void ResetIncludedItems(size_t Count);
    // NONE -> DESCENDING -> ASCENDING -> NONE.
    void SortNext();
    // Descending, ascending, natural order on repeated clicks of one header; another header
    // starts at descending. The focused record keeps focus and selection wherever it moves.
    void OnColumnClick(wxListEvent& event);

    // Orders m_IncludedItems by the column's key (largest first unless bAscending); keeps the
    // same indexes and does not refresh. An unknown column leaves the order unchanged.
    virtual void DoSort(int Column, bool bAscending) = 0;
    // Restores the natural order of the included rows.
    virtual void DoResetSort() = 0;

    // Entry r is the index of the data item shown in row r; no index occurs twice, each is
    // below the subclass's item count, and the control's item count equals the length.
    std::vector<int32_t> m_IncludedItems;
    // The sorted column is the one carrying the header arrow (GetSortIndicator()).
    SortType m_SortType = SORT_NONE;

private:
    // The row now showing DataIndex, looked for first at its old row; -1 when none shows it.
    long FindRowOfDataIndex(int32_t DataIndex, long lOldRow) const;
    void ApplyNextSortState(int Column);
};
