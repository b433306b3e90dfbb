#include "WebLogListView.h"

#include "DisplayText.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogParser.h"
#include "ProfilingTimer.h"

#include <wx/utils.h>

#include <algorithm>
#include <iterator>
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

template <typename Less> void SortRows(std::vector<int32_t>& Rows, bool bAscending, Less IsLess)
{
    if (bAscending)
        std::sort(Rows.begin(), Rows.end(), IsLess);
    else
        std::sort(Rows.begin(), Rows.end(),
                  [&IsLess](int32_t Index1, int32_t Index2) { return IsLess(Index2, Index1); });
}

// Orders record indexes by a key of their records. The keys are first gathered in record order:
// the comparisons then read one compact array instead of records scattered over the heap, which
// halves the time of sorting a million rows and gives exactly the same comparisons.
// An index outside the vector cannot occur while the rows are a permutation of the records;
// should it occur anyway it sorts as the smallest key, so that the ordering stays consistent and
// the sort stays inside the vector.
template <typename KeyOf>
void SortRowsByRecordKey(std::vector<int32_t>& Rows, const CLogItems* pItems, bool bAscending,
                         KeyOf KeyOfRecord)
{
    if (Rows.empty())
        return;
    using Key = decltype(KeyOfRecord(std::declval<const CLogItem&>()));
    std::vector<Key> Keys;
    Keys.reserve(pItems->size());
    for (const CLogItem& Item : *pItems)
        Keys.push_back(KeyOfRecord(Item));
    SortRows(Rows, bAscending,
             [pItems, &Keys](int32_t Index1, int32_t Index2)
             {
                 wxASSERT((size_t)Index1 < pItems->size() && (size_t)Index2 < pItems->size());
                 const Key Key1 = (size_t)Index1 < Keys.size() ? Keys[Index1] : Key();
                 const Key Key2 = (size_t)Index2 < Keys.size() ? Keys[Index2] : Key();
                 return Key1 < Key2;
             });
}
} // namespace

CWebLogListView::CWebLogListView(CIpToCountryDb* pIpToCountryDb, wxWindow* parent,
                                 const wxPoint& pos, const wxSize& size)
    : CSortedListView(parent, pos, size,
                      wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SUNKEN),
      m_pItems(std::make_shared<CLogItems>()), m_pIpToCountryDb(pIpToCountryDb),
      m_OkStatusAttr(*wxBLUE, wxNullColour, wxNullFont)
{
    wxASSERT(m_pIpToCountryDb);
    CreateColumns();
    SetItemCount(0);
    m_CtxMenuHlp.Attach(this);
}

CWebLogListView::~CWebLogListView() = default;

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
    ResetIncludedItems(m_pItems->size());
    SetItemCount(static_cast<long>(m_pItems->size()));
    Refresh();
    Timer.Stop();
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
        return ToDisplayText(IpNumberToStr(Item.m_IpNumber));
    case COL_REQUEST:
        return ToDisplayText(Item.m_Request);
    case COL_COUNTRY:
        return m_pIpToCountryDb ? ToDisplayText(m_pIpToCountryDb->GetCountry(Item.m_IpNumber))
                                : wxString();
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
    if ((*m_pItems)[Index].m_Status == 200)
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
    for (const CLogItem& Item : *m_pItems)
        m_LogItemsCountries.push_back(
            m_pIpToCountryDb ? m_pIpToCountryDb->GetCountry(Item.m_IpNumber) : std::string());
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
        SortRowsByRecordKey(m_IncludedItems, pItems, bAscending,
                            [](const CLogItem& Item) { return Item.m_IpNumber; });
        break;
    case COL_REQUEST:
        SortRowsByRecordKey(m_IncludedItems, pItems, bAscending,
                            [](const CLogItem& Item) { return Item.m_Request; });
        break;
    case COL_COUNTRY:
        SortByCountry(bAscending);
        break;
    case COL_DATE:
        // Only the low 32 bits of the time, read unsigned, take part in the order.
        SortRowsByRecordKey(m_IncludedItems, pItems, bAscending,
                            [](const CLogItem& Item)
                            { return static_cast<uint32_t>(Item.m_Time); });
        break;
    case COL_STATUS:
        SortRowsByRecordKey(m_IncludedItems, pItems, bAscending,
                            [](const CLogItem& Item) { return Item.m_StatusText; });
        break;
    case COL_USER_AGENT:
        SortRowsByRecordKey(m_IncludedItems, pItems, bAscending,
                            [](const CLogItem& Item) { return Item.m_UserAgent; });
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
    SortRows(m_IncludedItems, bAscending,
             [this](int32_t Index1, int32_t Index2)
             {
                 wxASSERT((size_t)Index1 < m_LogItemsCountries.size() &&
                          (size_t)Index2 < m_LogItemsCountries.size());
                 return CountryKey(Index1) < CountryKey(Index2);
             });
}
