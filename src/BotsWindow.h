// The Bots window (View > "Bots..."): every client with its crawler family, the verdict on its
// address and its behaviour, chosen as bots, spoofed crawlers, scanners or all clients and by
// family, with a block list of the clients shown. Modeless: it stays open beside the main window
// and follows each new load.
#pragma once

#include "BlockList.h"
#include "BotsTable.h"
#include "ListViewCtxMenuHlp.h"
#include "LogItems.h"
#include "SortedListView.h"

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class CIpToCountryDb;
class wxButton;
class wxChoice;
class wxStaticText;

// The list: one row per client of the table's chosen rows, spoofed crawlers in a warning colour.
class CBotsListView : public CSortedListView
{
public:
    CBotsListView(wxWindow* pParent);
    ~CBotsListView() override;

    // Shows the rows (client indexes of the table, which must outlive the list until the next
    // call), keeping the column the user sorted by.
    void SetRows(const CBotsTable* pTable, std::vector<int32_t> Rows);
    const CBotsTable* GetTable() const { return m_pTable; }

    void DoSort(int Column, bool bAscending) override;
    void DoResetSort() override;
    wxString OnGetItemText(long lRow, long lColumn) const override;
    wxListItemAttr* OnGetItemAttr(long lRow) const override;
    // The client index of the focused row, or -1.
    int32_t GetFocusedClient() const;

private:
    const CBotsTable* m_pTable = nullptr;
    // The rows in their natural (address) order, for DoResetSort.
    std::vector<int32_t> m_NaturalRows;
    mutable wxListItemAttr m_SpoofedAttr;
    CListViewCtxMenuHlp m_CtxMenuHlp;
};

class CBotsWindow : public wxDialog
{
public:
    // OnShowRecord selects a record (its index in the log) in the main window's Tree View.
    CBotsWindow(wxWindow* pParent, std::function<void(uint64_t RecordIndex)> OnShowRecord);
    ~CBotsWindow() override;

    // Shows the clients of a newly loaded log. pFacts null: no crawler data (the list stays
    // empty and says so); the record vector is the one the facts were computed from. The
    // country table is not owned and must outlive the window. The bots are the store's
    // (CLogParser::m_BotIpNumbers and m_BotIpv6Clients).
    void SetLog(std::shared_ptr<const CCrawlerFacts> pFacts, const std::set<uint32_t>& Bots,
                const CIpToCountryDb* pCountries, CLogItemsPtr pItems);
    void SetLog(std::shared_ptr<const CCrawlerFacts> pFacts, const std::set<uint32_t>& Bots,
                const std::set<CIpv6Number>& Ipv6Bots, const CIpToCountryDb* pCountries,
                CLogItemsPtr pItems);

    // What the choices above the list show; SetShow and SetFamily change them as the user does.
    void SetShow(BotsShow Show);
    BotsShow GetShow() const { return m_Show; }
    // Index of the family list (0 "All families").
    void SetFamilyIndex(size_t Index);
    const std::vector<CBotsFamilyEntry>& GetFamilies() const { return m_Families; }

    // The block list of the shown clients in the format chosen below the list.
    std::string GetBlockList() const;
    bool CopyBlockList();
    bool ExportBlockList(const wxString& FileName);
    // "What is this client?" text of a row's client: its address, category and evidence.
    wxString DescribeClient(int32_t Client) const;
    // Selects the client's first record in the Tree View.
    void ShowClient(int32_t Client);

    CBotsListView* GetList() const { return m_List; }
    wxChoice* GetShowChoice() const { return m_ShowChoice; }
    wxChoice* GetFamilyChoice() const { return m_FamilyChoice; }
    wxChoice* GetFormatChoice() const { return m_FormatChoice; }

private:
    void FillFamilies();
    void FillRows();
    void OnExport(wxCommandEvent& Event);
    void OnWhatIsThis(wxCommandEvent& Event);

    std::function<void(uint64_t)> m_OnShowRecord;
    std::unique_ptr<CBotsTable> m_pTable;
    CLogItemsPtr m_pItems;
    BotsShow m_Show = BOTS_SHOW_BOTS;
    std::vector<CBotsFamilyEntry> m_Families;
    int m_Family = CBotsFamilyEntry::ANY;

    wxChoice* m_ShowChoice = nullptr;
    wxChoice* m_FamilyChoice = nullptr;
    wxStaticText* m_CountText = nullptr;
    CBotsListView* m_List = nullptr;
    wxChoice* m_FormatChoice = nullptr;
    wxButton* m_WhatIsThis = nullptr;
};
