/*
 * Groups log entries into one row per client and serves the rows to a virtual list, which asks for
 * cell text on demand instead of storing it. SetLogItems builds the rows; drawing, activation and
 * the context menu then look them up by row number. A row keeps only a client key, a record index,
 * a tree item and a count, so categories, countries and IPv6 addresses are fetched from the tree
 * model each time they are needed.
 */
#include "IPList.h"

#include "DisplayText.h"
#include "FilterChoices.h"
#include "IpAddress.h"
#include "WebLogTreeModel.h"

#include <map>

CIPList::CIPList(CWebLogTreeModel* pModel, wxWindow* pParent, const wxPoint& Pos,
                 const wxSize& Size)
    : wxListCtrl(pParent, wxID_ANY, Pos, Size,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SUNKEN, wxDefaultValidator,
                 "listCtrl"),
      m_pModel(pModel)
{
    wxASSERT(pModel);
    InsertColumn(COL_IP, "IP", wxLIST_FORMAT_LEFT, FromDIP(300));
    InsertColumn(COL_CATEGORY, "Category", wxLIST_FORMAT_LEFT, FromDIP(120));
    InsertColumn(COL_COUNTRY, "Country", wxLIST_FORMAT_LEFT, FromDIP(150));
    InsertColumn(COL_COUNT, "Count", wxLIST_FORMAT_LEFT, FromDIP(120));
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CIPList::OnListItemActivated, this);
    m_CtxMenuHlp.Attach(this);
    m_CtxMenuHlp.m_GetFilterChoices = [this](long lRow) { return GetFilterChoices(lRow); };
}

std::vector<CFilterChoice> CIPList::GetFilterChoices(long lRow) const
{
    if (lRow < 0 || (size_t)lRow >= m_Rows.size())
        return std::vector<CFilterChoice>();
    const CIPListRow& Row = m_Rows[(size_t)lRow];
    const CIpToCountryDb* pCountries = m_pModel ? m_pModel->GetIpToCountryDb() : nullptr;
    if (!IsIpv6ClientKey(Row.ClientKey))
        return GetClientFilterChoices(uint32_t(Row.ClientKey), pCountries);
    // A record found here also proves that the model and its log exist, so both can be
    // dereferenced in the call.
    return FindIpv6Record(Row)
               ? GetClientFilterChoices(Row.ClientKey, *m_pModel->GetLogItems(), pCountries)
               : std::vector<CFilterChoice>();
}

const CLogItem* CIPList::FindIpv6Record(const CIPListRow& Row) const
{
    if (!IsIpv6ClientKey(Row.ClientKey) || !m_pModel || !m_pModel->GetLogItems() ||
        Row.FirstIndex >= m_pModel->GetLogItems()->size())
        return nullptr;
    const CLogItem& Item = (*m_pModel->GetLogItems())[(size_t)Row.FirstIndex];
    // The index alone does not identify the client: should the model hold other records than when
    // the rows were built, the same index could belong to someone else. Comparing the key again
    // turns such a row into one without a record.
    return GetClientKey(Item) == Row.ClientKey ? &Item : nullptr;
}

CIPList::~CIPList() = default;

void CIPList::SetLogItems(const std::vector<CLogItemEntry>* pEntries)
{
    std::vector<CIPListRow> Rows;
    if (pEntries)
    {
        // An IPv6 client is known by its key in the tree model's records: the entries of a
        // filtered log come from a copy that numbers its IPv6 clients differently.
        const CLogItems* pModelItems = m_pModel ? m_pModel->GetLogItems().get() : nullptr;
        // The map's ascending key order becomes the row order, so the rows need no sorting
        // afterwards.
        std::map<uint64_t, CIPListRow> RowOfIp;
        for (const CLogItemEntry& Entry : *pEntries)
        {
            uint64_t ClientKey = Entry.Item.m_IpNumber;
            if (Entry.Item.IsIpv6Client())
            {
                // Entry.Index counts the model's records, not the entries passed in, so it is
                // checked against the model's size. An entry that fails is left out of both the
                // rows and the counts.
                if (!pModelItems || Entry.Index >= pModelItems->size() ||
                    !(*pModelItems)[(size_t)Entry.Index].IsIpv6Client())
                {
                    wxFAIL_MSG("an IPv6 client's record that the tree does not hold");
                    continue;
                }
                ClientKey = GetClientKey((*pModelItems)[(size_t)Entry.Index]);
            }
            // A row is created only for a key not seen before, so the first entry fixes the index
            // and tree item and later ones just raise the count. Entries 4, 7 and 9 of one client
            // give a single row with FirstIndex 4 and Count 3.
            const auto Found = RowOfIp.try_emplace(ClientKey);
            CIPListRow& Row = Found.first->second;
            if (Found.second)
            {
                Row.ClientKey = ClientKey;
                Row.FirstIndex = Entry.Index;
                Row.TreeItem = CWebLogTreeModel::IDToItem(
                    CWebLogTreeModel::IndexToID((size_t)Entry.Index, false));
            }
            ++Row.Count;
        }
        Rows.reserve(RowOfIp.size());
        for (const auto& IpAndRow : RowOfIp)
            Rows.push_back(IpAndRow.second);
    }
    m_Rows = std::move(Rows);
    // The new rows must be in place before the count is set, since the control may ask for the
    // text of any row below it. Refresh redraws the visible rows even if the count did not change.
    SetItemCount((long)m_Rows.size());
    Refresh();
}

wxString CIPList::OnGetItemText(long lRow, long lColumn) const
{
    if (lRow < 0 || (size_t)lRow >= m_Rows.size())
    {
        wxASSERT(false);
        return wxString();
    }
    const CIPListRow& Row = m_Rows[(size_t)lRow];
    switch (lColumn)
    {
    case COL_IP:
        if (!IsIpv6ClientKey(Row.ClientKey))
            return ToDisplayText(IpNumberToStr(uint32_t(Row.ClientKey)));
        return FindIpv6Record(Row)
                   ? ToDisplayText(m_pModel->GetLogItems()->FormatClientKey(Row.ClientKey))
                   : wxString();
    case COL_CATEGORY:
        // The row has one tree item, so the category shown is that of the client's first record in
        // the group.
        return m_pModel ? m_pModel->GetItemCategoryStr(Row.TreeItem) : wxString();
    case COL_COUNTRY:
        if (!IsIpv6ClientKey(Row.ClientKey))
            return m_pModel ? m_pModel->GetCountry(uint32_t(Row.ClientKey)) : wxString();
        if (const CLogItem* pItem = FindIpv6Record(Row))
            return m_pModel->GetClientCountry(*pItem);
        return wxString();
    case COL_COUNT:
        return wxString::Format("%llu", (unsigned long long)Row.Count);
    default:
        wxASSERT(false);
        return wxString();
    }
}

void CIPList::OnListItemActivated(wxListEvent& Event)
{
    const long lRow = Event.GetIndex();
    if (lRow < 0 || (size_t)lRow >= m_Rows.size())
    {
        wxASSERT(false);
        return;
    }
    if (m_pModel)
        m_pModel->SelectItem(m_Rows[(size_t)lRow].TreeItem);
}
