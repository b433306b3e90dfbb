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
    return GetClientFilterChoices(m_Rows[(size_t)lRow].IpNumber,
                                  m_pModel ? m_pModel->GetIpToCountryDb() : nullptr);
}

CIPList::~CIPList() = default;

void CIPList::SetLogItems(const std::vector<CLogItemEntry>* pEntries)
{
    std::vector<CIPListRow> Rows;
    if (pEntries)
    {
        std::map<uint32_t, CIPListRow> RowOfIp;
        for (const CLogItemEntry& Entry : *pEntries)
        {
            const uint32_t IpNumber = Entry.Item.m_IpNumber;
            const auto Found = RowOfIp.try_emplace(IpNumber);
            CIPListRow& Row = Found.first->second;
            if (Found.second)
            {
                Row.IpNumber = IpNumber;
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
        return ToDisplayText(IpNumberToStr(Row.IpNumber));
    case COL_CATEGORY:
        return m_pModel ? m_pModel->GetItemCategoryStr(Row.TreeItem) : wxString();
    case COL_COUNTRY:
        return m_pModel ? m_pModel->GetCountry(Row.IpNumber) : wxString();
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
