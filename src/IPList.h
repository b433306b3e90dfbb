// The lower pane of the analysis windows: the clients behind a group of log records.
#pragma once

#include "GroupByText.h"
#include "ListViewCtxMenuHlp.h"

#include <wx/dataview.h>
#include <wx/listctrl.h>

#include <cstdint>
#include <vector>

class CWebLogTreeModel;

// One client of the group.
struct CIPListRow
{
    // The client key (GetClientKey) in the tree model's records: for an IPv4 client its number.
    uint64_t ClientKey = 0;
    // The model's index of the client's first record in the group.
    uint64_t FirstIndex = 0;
    // The tree item of the client's first record in the group.
    wxDataViewItem TreeItem;
    // Records of the group from this client.
    uint64_t Count = 0;
};

// One row per distinct client, always in client order (no sorting): IPv4 addresses in numeric
// order, then IPv6 addresses in numeric order.
// Activating a row selects the client's first record of the group in the tree view.
class CIPList : public wxListCtrl
{
public:
    enum
    {
        COL_IP = 0,
        COL_CATEGORY,
        COL_COUNTRY,
        COL_COUNT,
        COL_TOTAL
    };

    // The model is not owned and must outlive the list.
    CIPList(CWebLogTreeModel* pModel, wxWindow* pParent, const wxPoint& Pos, const wxSize& Size);
    ~CIPList() override;

    // Replaces all rows with the clients of the entries (given in log order); null empties it.
    void SetLogItems(const std::vector<CLogItemEntry>* pEntries);
    wxString OnGetItemText(long lRow, long lColumn) const override;
    void OnListItemActivated(wxListEvent& Event);
    // Filter to (or exclude) the row's client and its country; none for a row that does not
    // exist.
    std::vector<CFilterChoice> GetFilterChoices(long lRow) const;

    const std::vector<CIPListRow>& GetRows() const { return m_Rows; }

private:
    // The model's record of an IPv6 row's client; null for an IPv4 row or a record the model
    // does not hold.
    const CLogItem* FindIpv6Record(const CIPListRow& Row) const;

    CWebLogTreeModel* m_pModel;
    std::vector<CIPListRow> m_Rows;
    CListViewCtxMenuHlp m_CtxMenuHlp;
};
