// The List View page: one row per log record, sortable by any of its six columns.
#pragma once

#include "ListViewCtxMenuHlp.h"
#include "LogItems.h"
#include "SortedListView.h"

#include <wx/listctrl.h>

#include <string>
#include <string_view>
#include <vector>

class CIpToCountryDb;

// The text colour of rows with status 200: pure blue, or on a dark list background (a dark
// desktop theme) a lighter blue that stays readable there.
wxColour GetOkStatusColour(const wxColour& Background);

// Every record is shown, so m_IncludedItems is a permutation of all record indexes, unless a
// filter or a time range is set: then it holds the matching records only. Rows of successful
// requests (status 200) are drawn in blue.
class CWebLogListView : public CSortedListView
{
public:
    enum WebLogColumn
    {
        COL_IP = 0,
        COL_REQUEST,
        COL_COUNTRY,
        COL_DATE,
        COL_STATUS,
        COL_USER_AGENT,
        COL_COUNT
    };

    // The country table is not owned and must outlive the list.
    CWebLogListView(CIpToCountryDb* pIpToCountryDb, wxWindow* parent, const wxPoint& pos,
                    const wxSize& size);
    ~CWebLogListView() override;

    // Shows the records in file order; the sort state and the header arrow stay as they were.
    // A time range set before is dropped.
    void SetItems(CLogItemsPtr pItems);
    // Shows only the records whose time lies in [From, To), in the current sort order.
    void SetTimeRange(int64_t From, int64_t To);
    // Shows every record again, in the current sort order.
    void ClearTimeRange();
    bool HasTimeRange() const { return m_bTimeRange; }
    // Shows only the records of Rows (indexes, each once), in the current sort order; null
    // shows every record. A time range set before is dropped.
    void SetRows(const std::vector<int32_t>* pRows);
    int64_t GetRangeFrom() const { return m_RangeFrom; }
    int64_t GetRangeTo() const { return m_RangeTo; }

    wxItemAttr* OnGetItemAttr(long row) const override;
    wxString OnGetItemText(long row, long column) const override;
    wxString OnGetItemTextByIndex(long index, long column) const;

    // Filter to (or exclude) the record's client, status, country, request and user agent; none
    // for an index out of range.
    std::vector<CFilterChoice> GetFilterChoices(long Index) const;

    void DoSort(int Column, bool bAscending) override;
    void DoResetSort() override;
    // Looks up the country of every record once, for sorting by country.
    void UpdateLogItemsCountries();

    // Never null.
    CLogItemsPtr m_pItems;
    // The country of each record by record index; filled by the first sort by country.
    std::vector<std::string> m_LogItemsCountries;
    CIpToCountryDb* m_pIpToCountryDb;
    wxItemAttr m_OkStatusAttr;
    CListViewCtxMenuHlp m_CtxMenuHlp;
    // The time range [m_RangeFrom, m_RangeTo) the rows are limited to, when m_bTimeRange is set.
    bool m_bTimeRange = false;
    int64_t m_RangeFrom = 0;
    int64_t m_RangeTo = 0;

private:
    void OnSysColourChanged(wxSysColourChangedEvent& Event);

    void CreateColumns();
    // Puts Rows in place of the shown rows, sorted as the header arrow says.
    void ShowRows(std::vector<int32_t> Rows);
    // The record index shown in the row, or -1 for a row that does not exist.
    long RowToIndex(long row) const;
    std::string_view CountryKey(int32_t Index) const;
    void SortByCountry(bool bAscending);
};
