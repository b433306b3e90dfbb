#include "WebLogListView.h"

#include "CountryByAddress.h"
#include "DisplayText.h"
#include "FilterChoices.h"
#include "IpToCountryDb.h"
#include "LogParser.h"
#include "ProfilingTimer.h"
#include "RowSort.h"
#include "TimeHistogram.h"

#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

namespace
{
struct CColumnInfo
{
    const char* Heading;
    // Device-independent pixels.
    int Width;
};

const CColumnInfo g_Columns[] = {
    {"IP", 120},   {"Request", 300}, {"Country", 120},
    {"Date", 120}, {"Status", 70},   {"User Agent", 120},
};
static_assert(std::size(g_Columns) == CWebLogListView::COL_COUNT, "one entry per column");

// Reports a row that shows no record the way a comparison of two rows would; the sort then
// treats it as the smallest key, so that the rows stay a permutation.
void ReportStrayRows(const std::vector<int32_t>& Rows, const CLogItems* pItems)
{
    auto Check = [pItems](int32_t Index1, int32_t Index2)
    { wxASSERT((size_t)Index1 < pItems->size() && (size_t)Index2 < pItems->size()); };
    for (const int32_t Row : Rows)
        if ((size_t)Row >= pItems->size())
        {
            Check(Row, Row);
            return;
        }
}

// Numbers are read once per record, in record order, and the rows ordered by a radix sort;
// texts are ranked by sorting only the distinct ones (see RowSort.h). On a log of millions of
// records that is many times faster than comparing records scattered over the heap, and it
// gives the order of such a comparison sort.
template <typename KeyOf>
void SortRowsByRecordNumber(std::vector<int32_t>& Rows, const CLogItems* pItems, bool bAscending,
                            KeyOf KeyOfRecord)
{
    if (Rows.empty())
        return;
    ReportStrayRows(Rows, pItems);
    std::vector<uint64_t> Keys;
    Keys.reserve(pItems->size());
    for (const CLogItem& Item : *pItems)
        Keys.push_back(KeyOfRecord(Item));
    SortRowsByNumber(Rows, Keys, bAscending);
}

void SortRowsByRecordText(std::vector<int32_t>& Rows, const CLogItems* pItems, bool bAscending,
                          std::string_view CLogItem::*Field)
{
    if (Rows.empty())
        return;
    ReportStrayRows(Rows, pItems);
    SortRowsByText(Rows, *pItems, Field, bAscending);
}
} // namespace

CWebLogListView::CWebLogListView(CIpToCountryDb* pIpToCountryDb, wxWindow* parent,
                                 const wxPoint& pos, const wxSize& size)
    : CSortedListView(parent, pos, size,
                      wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SUNKEN),
      m_pItems(std::make_shared<CLogItems>()), m_pIpToCountryDb(pIpToCountryDb),
      m_OkStatusAttr(GetOkStatusColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)),
                     wxNullColour, wxNullFont)
{
    wxASSERT(m_pIpToCountryDb);
    CreateColumns();
    SetItemCount(0);
    m_CtxMenuHlp.Attach(this);
    m_CtxMenuHlp.m_GetFilterChoices = [this](long Row)
    {
        const long Index = RowToIndex(Row);
        return Index == -1 ? std::vector<CFilterChoice>() : GetFilterChoices(Index);
    };
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CWebLogListView::OnSysColourChanged, this);
}

CWebLogListView::~CWebLogListView() = default;

wxColour GetOkStatusColour(const wxColour& Background)
{
    if (!Background.IsOk() || Background.GetLuminance() >= 0.5)
        return *wxBLUE;
    return wxColour(110, 160, 255);
}

void CWebLogListView::OnSysColourChanged(wxSysColourChangedEvent& Event)
{
    Event.Skip();
    m_OkStatusAttr.SetTextColour(
        GetOkStatusColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
    Refresh();
}

void CWebLogListView::CreateColumns()
{
    for (int Column = 0; Column < COL_COUNT; ++Column)
    {
        wxListItem Item;
        Item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_IMAGE);
        Item.SetText(g_Columns[Column].Heading);
        Item.SetImage(-1);
        InsertColumn(Column, Item);
        SetColumnWidth(Column, FromDIP(g_Columns[Column].Width));
    }
}

void CWebLogListView::SetItems(CLogItemsPtr pItems)
{
    PROFILING_TIMER(Timer, "CWebLogListView::SetItems");
    Timer.Start();
    wxASSERT(pItems);
    m_pItems = pItems ? std::move(pItems) : std::make_shared<CLogItems>();
    m_LogItemsCountries.clear();
    m_bTimeRange = false;
    ResetIncludedItems(m_pItems->size());
    SetItemCount(static_cast<long>(m_pItems->size()));
    Refresh();
    Timer.Stop();
}

void CWebLogListView::SetTimeRange(int64_t From, int64_t To)
{
    wxBusyCursor BusyCursor;
    m_bTimeRange = true;
    m_RangeFrom = From;
    m_RangeTo = To;
    ShowRows(FilterRecordsByTime(*m_pItems, From, To));
}

void CWebLogListView::ClearTimeRange()
{
    wxBusyCursor BusyCursor;
    m_bTimeRange = false;
    std::vector<int32_t> Rows(m_pItems->size());
    std::iota(Rows.begin(), Rows.end(), 0);
    ShowRows(std::move(Rows));
}

void CWebLogListView::SetRows(const std::vector<int32_t>* pRows)
{
    wxBusyCursor BusyCursor;
    m_bTimeRange = false;
    if (pRows)
    {
        ShowRows(*pRows);
        return;
    }
    std::vector<int32_t> Rows(m_pItems->size());
    std::iota(Rows.begin(), Rows.end(), 0);
    ShowRows(std::move(Rows));
}

void CWebLogListView::ShowRows(std::vector<int32_t> Rows)
{
    // A shorter list can keep a focused row past its end; the focus and selection go.
    const long Focused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (Focused != -1)
        SetItemState(Focused, 0, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
    const long Selected = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (Selected != -1)
        SetItemState(Selected, 0, wxLIST_STATE_SELECTED);
    m_IncludedItems = std::move(Rows);
    if (m_SortType != SORT_NONE && GetSortIndicator() != -1)
        DoSort(GetSortIndicator(), m_SortType == SORT_ASCENDING);
    SetItemCount(static_cast<long>(m_IncludedItems.size()));
    if (!m_IncludedItems.empty())
        EnsureVisible(0);
    Refresh();
}

std::vector<CFilterChoice> CWebLogListView::GetFilterChoices(long Index) const
{
    if (Index < 0 || (size_t)Index >= m_pItems->size())
        return std::vector<CFilterChoice>();
    return GetRecordFilterChoices((*m_pItems)[(size_t)Index], *m_pItems, m_pIpToCountryDb);
}

long CWebLogListView::RowToIndex(long row) const
{
    if (row < 0 || (size_t)row >= m_pItems->size() || (size_t)row >= m_IncludedItems.size() ||
        m_IncludedItems[row] == -1)
        return -1;
    return m_IncludedItems[row];
}

wxString CWebLogListView::OnGetItemText(long row, long column) const
{
    const long Index = RowToIndex(row);
    if (Index == -1)
    {
        wxASSERT(false);
        return wxString();
    }
    return OnGetItemTextByIndex(Index, column);
}

wxString CWebLogListView::OnGetItemTextByIndex(long index, long column) const
{
    if (index < 0 || (size_t)index >= m_pItems->size())
    {
        wxASSERT(false);
        return wxString();
    }
    const CLogItem& Item = (*m_pItems)[index];
    switch (column)
    {
    case COL_IP:
        return ToDisplayText(m_pItems->FormatClient(Item));
    case COL_REQUEST:
        return ToDisplayText(Item.m_Request);
    case COL_COUNTRY:
        if (!m_pIpToCountryDb)
            return wxString();
        if (Item.IsIpv6Client())
            return ToDisplayText(m_pIpToCountryDb->GetCountry(m_pItems->GetIpv6Client(Item)));
        return ToDisplayText(m_pIpToCountryDb->GetCountry(Item.m_IpNumber));
    case COL_DATE:
        return FormatLogItemTime(Item);
    case COL_STATUS:
        return ToDisplayText(Item.m_StatusText);
    case COL_USER_AGENT:
        return ToDisplayText(Item.m_UserAgent);
    default:
        wxASSERT(false);
        return wxString();
    }
}

wxItemAttr* CWebLogListView::OnGetItemAttr(long row) const
{
    const long Index = RowToIndex(row);
    // Unlike the text, the colour has no second function to check the record index.
    if (Index < 0 || (size_t)Index >= m_pItems->size())
    {
        wxASSERT(false);
        return CSortedListView::OnGetItemAttr(row);
    }
    if ((*m_pItems)[Index].GetStatus() == 200)
        return const_cast<wxItemAttr*>(&m_OkStatusAttr);
    return CSortedListView::OnGetItemAttr(row);
}

void CWebLogListView::DoResetSort()
{
    if (m_IncludedItems.size() >= m_pItems->size())
        ResetIncludedItems(m_pItems->size());
    else
        std::sort(m_IncludedItems.begin(), m_IncludedItems.end());
}

void CWebLogListView::UpdateLogItemsCountries()
{
    m_LogItemsCountries.clear();
    m_LogItemsCountries.reserve(m_pItems->size());
    // A client's records all have its country: each address is looked up in the table once.
    CCountryByAddress Countries(m_pIpToCountryDb);
    for (const CLogItem& Item : *m_pItems)
        m_LogItemsCountries.push_back(Countries.Get(Item, *m_pItems));
}

std::string_view CWebLogListView::CountryKey(int32_t Index) const
{
    // Same fallback as for the record keys: a stray index sorts as the smallest key.
    if ((size_t)Index >= m_LogItemsCountries.size())
        return std::string_view();
    return m_LogItemsCountries[Index];
}

void CWebLogListView::DoSort(int Column, bool bAscending)
{
    wxBusyCursor BusyCursor;
    PROFILING_TIMER(Timer, "CWebLogListView::DoSort");
    Timer.Start();
    const CLogItems* pItems = m_pItems.get();
    switch (Column)
    {
    case COL_IP:
        // Client keys put every IPv4 address before the IPv6 ones, each family in numeric
        // order; a log of IPv4 clients reads its addresses alone, as it always did.
        if (pItems->GetIpv6Clients().empty())
            SortRowsByRecordNumber(m_IncludedItems, pItems, bAscending,
                                   [](const CLogItem& Item) { return Item.m_IpNumber; });
        else
            SortRowsByRecordNumber(m_IncludedItems, pItems, bAscending,
                                   [](const CLogItem& Item) { return GetClientKey(Item); });
        break;
    case COL_REQUEST:
        SortRowsByRecordText(m_IncludedItems, pItems, bAscending, &CLogItem::m_Request);
        break;
    case COL_COUNTRY:
        SortByCountry(bAscending);
        break;
    case COL_DATE:
        // Only the low 32 bits of the time, read unsigned, take part in the order.
        SortRowsByRecordNumber(m_IncludedItems, pItems, bAscending,
                               [](const CLogItem& Item)
                               { return static_cast<uint32_t>(Item.m_Time); });
        break;
    case COL_STATUS:
        SortRowsByRecordText(m_IncludedItems, pItems, bAscending, &CLogItem::m_StatusText);
        break;
    case COL_USER_AGENT:
        SortRowsByRecordText(m_IncludedItems, pItems, bAscending, &CLogItem::m_UserAgent);
        break;
    default:
        break;
    }
    Timer.Stop();
}

void CWebLogListView::SortByCountry(bool bAscending)
{
    // Without a country table every key would be empty: the order is left as it is.
    if (!m_pIpToCountryDb || m_pIpToCountryDb->GetCount() == 0)
        return;
    if (m_LogItemsCountries.size() != m_pItems->size())
        UpdateLogItemsCountries();
    if (m_IncludedItems.empty())
        return;
    auto Check = [this](int32_t Index1, int32_t Index2)
    {
        wxASSERT((size_t)Index1 < m_LogItemsCountries.size() &&
                 (size_t)Index2 < m_LogItemsCountries.size());
    };
    for (const int32_t Row : m_IncludedItems)
        if ((size_t)Row >= m_LogItemsCountries.size())
        {
            Check(Row, Row);
            break;
        }
    // Country codes are short: as numbers they sort in one or two radix passes.
    std::vector<uint64_t> Keys(m_LogItemsCountries.size());
    for (size_t Index = 0; Index < Keys.size(); ++Index)
        if (!ShortTextKey(m_LogItemsCountries[Index], Keys[Index]))
        {
            std::vector<std::string_view> Texts(m_LogItemsCountries.begin(),
                                                m_LogItemsCountries.end());
            SortRowsByText(m_IncludedItems, Texts, bAscending);
            return;
        }
    SortRowsByNumber(m_IncludedItems, Keys, bAscending);
}
