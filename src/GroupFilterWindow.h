// The common design of the Requests and User Agents windows: a searchable, sortable list of the
// groups of a grouping above the list of the clients behind the focused group.
//
// A window is described by a traits type with:
//   CGrouping                    the grouping class (CGroupByRequest, CGroupByAgent)
//   Title(), TextColumnTitle()   the dialog title and the heading of the group column
//   Options()                    the process-wide option bits of this window
//   GetGroupItems(...)           the grouping's hand-out of a group's record indexes
//   FilterWhat(), FilterField()  "Filter to this <what>" of a group and the query field of its
//                                text ("request", "agent")
#pragma once

#include "CsvFileDialog.h"
#include "DisplayText.h"
#include "FilteredLog.h"
#include "GroupByText.h"
#include "IPList.h"
#include "ListViewCtxMenuHlp.h"
#include "SortedListView.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/srchctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CLogParser;
class CWebLogTreeModel;

// Entries of the Options popup.
enum
{
    ID_EXCLUDE_BOTS = 5999,
    ID_EXCLUDE_FAILED = 6000,
    ID_EXPORT_GROUPS = 6006,
    ID_EXPORT_IP_LIST = 6007,
};

// The rows of an export of the group list or the IP list, as CSV.
bool WriteGroupRowsCsv(std::FILE* pFile, const char* pTextColumn, const CGroupByText& Grouping,
                       const std::vector<int32_t>& Rows);
bool WriteIPListCsv(std::FILE* pFile, const CIPList& List);

// The text as the search compares it: towupper applied to every code unit.
std::wstring ToSearchCase(const wxString& Text);
// The option bit a popup entry toggles; 0 for any other id.
uint32_t OptionBitOfMenuId(int Id);

// The upper pane: one row per group, filtered by a search text and sortable by text or count.
// A data index of m_IncludedItems is a group position.
template <class TTraits> class CGroupListView : public CSortedListView
{
public:
    using CGrouping = typename TTraits::CGrouping;
    using CGroupingPtr = std::shared_ptr<CGrouping>;

    enum
    {
        COL_TEXT = 0,
        COL_COUNT = 1,
    };

    CGroupListView(CGroupingPtr pGrouping, wxWindow* pParent, const wxPoint& Pos,
                   const wxSize& Size);

    // Takes a newer grouping; the caller re-applies the filter (SetFilter) to show it.
    void SetGrouping(CGroupingPtr pGrouping);
    const CGroupingPtr& GetGrouping() const { return m_pGrouping; }
    // Under a filter the grouping reads a log of the matching records only; entry i is the
    // index in the whole log of its record i, which the IP list selects in the tree. Null:
    // the grouping reads the whole log.
    std::shared_ptr<const std::vector<int32_t>> m_pRecordRows;
    // Shows the groups whose displayed text contains Filter in any letter case (all groups for
    // an empty filter), in the current sort order.
    void SetFilter(const wxString& Filter);
    const wxString& GetFilter() const { return m_Filter; }
    // The records of the group shown in the row, in log order.
    bool GetItemInfo(long lRow, std::vector<CLogItemEntry>& Entries) const;
    // Filter to (or exclude) the group's text; none for a row that does not exist.
    std::vector<CFilterChoice> GetFilterChoices(long lRow) const;

    wxString OnGetItemText(long lRow, long lColumn) const override;
    wxString OnGetItemTextByIndex(uint64_t GroupPos, long lColumn) const;
    void DoSort(int Column, bool bAscending) override;
    void DoResetSort() override;

private:
    size_t GroupCount() const { return m_pGrouping ? m_pGrouping->GetGroupCount() : 0; }
    bool IsValidRow(long lRow) const;
    // The search-case display texts of all groups, made once per grouping: typing then costs
    // one substring search per group instead of a conversion per group and keystroke.
    const std::vector<std::wstring>& GetSearchTexts();

    CGroupingPtr m_pGrouping;
    wxString m_Filter;
    CListViewCtxMenuHlp m_CtxMenuHlp;
    std::vector<std::wstring> m_SearchTexts;
    bool m_bSearchTextsValid = false;
};

// The dialog: search field and "Options >>" above a splitter with the group list and the
// IP list. TListView is the window's CGroupListView<TTraits> class.
template <class TTraits, class TListView> class CGroupFilterDialog : public wxDialog
{
public:
    using CGrouping = typename TTraits::CGrouping;

    // The model is not owned and must outlive the window.
    CGroupFilterDialog(CWebLogTreeModel* pModel, const std::shared_ptr<CLogParser>& pLogParser,
                       wxWindow* pParent);

    // Shows the clients of the focused row, or none.
    void SyncIPListWindow();
    // Rebuilds the grouping with the current options; search text and sort order stay.
    void Regroup();
    // The Options popup with the check marks of the current options, bound to this window.
    std::unique_ptr<wxMenu> CreateOptionsMenu();
    // Switches one option bit for this window (and its later openings) and regroups.
    void ToggleOption(uint32_t Bit);
    // Writes the group list (its rows as shown: options, filter, sort) or the IP list as CSV;
    // false (and no file left) when that failed.
    bool ExportGroupsCsv(const wxString& FileName) const;
    bool ExportIPListCsv(const wxString& FileName) const;

    // The term a context menu asked the main window's filter bar to add ("-agent:curl"); the
    // window ends as soon as one is chosen, since the views it would filter are behind it.
    const wxString& GetFilterTerm() const { return m_FilterTerm; }

    TListView* GetList() const { return m_pList; }
    wxSearchCtrl* GetSearchCtrl() const { return m_pSearchCtrl; }
    CIPList* GetIPList() const { return m_pIPList; }
    wxButton* GetOptionsButton() const { return m_pOptionsButton; }

private:
    std::shared_ptr<CGrouping> MakeGrouping() const
    {
        return std::make_shared<CGrouping>(m_pLogParser, TTraits::Options());
    }
    void BindEvents();
    void OnOptionsButton(wxCommandEvent& Event);
    void OnOptionsMenu(wxCommandEvent& Event);
    void OnExportMenu(wxCommandEvent& Event);
    void OnSearchCancel(wxCommandEvent& Event);
    void OnSearchText(wxCommandEvent& Event);
    void OnItemFocused(wxListEvent& Event);
    void OnListSorted(wxListEvent& Event);
    void OnCharHook(wxKeyEvent& Event);
    void OnAddFilterTerm(wxCommandEvent& Event);

    TListView* m_pList = nullptr;
    wxSearchCtrl* m_pSearchCtrl = nullptr;
    CIPList* m_pIPList = nullptr;
    wxButton* m_pOptionsButton = nullptr;
    // Held while the window is open, so that every regroup sees the same store.
    std::shared_ptr<CLogParser> m_pLogParser;
    wxString m_FilterTerm;
};

// Runs the window modally; without a tree model nothing is opened. With pRows (the indexes of
// the records a filter matched) the groupings count those records only. Returns the term chosen
// from a context menu for the main window's filter bar, or an empty string.
template <class TDialog>
wxString ShowGroupFilterWindow(CWebLogTreeModel* pModel,
                               const std::shared_ptr<CLogParser>& pLogParser, wxWindow* pParent,
                               const std::vector<int32_t>* pRows = nullptr)
{
    if (!pModel)
        return wxString();
    if (pRows == nullptr || !pLogParser)
    {
        TDialog Dialog(pModel, pLogParser, pParent);
        Dialog.ShowModal();
        return Dialog.GetFilterTerm();
    }
    TDialog Dialog(pModel, MakeFilteredParser(*pLogParser, *pRows), pParent);
    Dialog.GetList()->m_pRecordRows = std::make_shared<const std::vector<int32_t>>(*pRows);
    Dialog.ShowModal();
    return Dialog.GetFilterTerm();
}

// ---------------------------------------------------------------------------------------------

template <class TTraits>
CGroupListView<TTraits>::CGroupListView(CGroupingPtr pGrouping, wxWindow* pParent,
                                        const wxPoint& Pos, const wxSize& Size)
    : CSortedListView(pParent, Pos, Size,
                      wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SUNKEN),
      m_pGrouping(std::move(pGrouping))
{
    InsertColumn(COL_TEXT, TTraits::TextColumnTitle(), wxLIST_FORMAT_LEFT, FromDIP(300));
    InsertColumn(COL_COUNT, "Count", wxLIST_FORMAT_LEFT, FromDIP(120));
    ResetIncludedItems(GroupCount());
    SetItemCount((long)GroupCount());
    m_CtxMenuHlp.Attach(this);
    m_CtxMenuHlp.m_GetFilterChoices = [this](long lRow) { return GetFilterChoices(lRow); };
}

template <class TTraits>
std::vector<CFilterChoice> CGroupListView<TTraits>::GetFilterChoices(long lRow) const
{
    std::vector<CFilterChoice> Choices;
    CGroupItemInfo Info;
    if (IsValidRow(lRow) && m_pGrouping->GetItem((uint64_t)m_IncludedItems[(size_t)lRow], Info))
        AddFilterChoice(Choices, TTraits::FilterWhat(), TTraits::FilterField(), Info.Text);
    return Choices;
}

template <class TTraits> void CGroupListView<TTraits>::SetGrouping(CGroupingPtr pGrouping)
{
    m_pGrouping = std::move(pGrouping);
    m_SearchTexts.clear();
    m_SearchTexts.shrink_to_fit();
    m_bSearchTextsValid = false;
}

template <class TTraits> void CGroupListView<TTraits>::SetFilter(const wxString& Filter)
{
    m_Filter = Filter;
    if (Filter.empty())
        ResetIncludedItems(GroupCount());
    else
    {
        m_IncludedItems.clear();
        const std::wstring Wanted = ToSearchCase(Filter);
        const std::vector<std::wstring>& SearchTexts = GetSearchTexts();
        for (size_t GroupPos = 0; GroupPos < SearchTexts.size(); ++GroupPos)
        {
            const std::wstring& Text = SearchTexts[GroupPos];
            if (!Text.empty() && Text.find(Wanted) != std::wstring::npos)
                m_IncludedItems.push_back((int32_t)GroupPos);
        }
    }
    if (m_SortType != SORT_NONE)
        DoSort(GetSortIndicator(), m_SortType == SORT_ASCENDING);
    SetItemCount((long)m_IncludedItems.size());
    Refresh();
}

template <class TTraits> const std::vector<std::wstring>& CGroupListView<TTraits>::GetSearchTexts()
{
    if (m_bSearchTextsValid)
        return m_SearchTexts;
    m_SearchTexts.clear();
    m_SearchTexts.reserve(GroupCount());
    for (size_t GroupPos = 0; GroupPos < GroupCount(); ++GroupPos)
        m_SearchTexts.push_back(ToSearchCase(OnGetItemTextByIndex(GroupPos, COL_TEXT)));
    m_bSearchTextsValid = true;
    return m_SearchTexts;
}

template <class TTraits> bool CGroupListView<TTraits>::IsValidRow(long lRow) const
{
    return lRow >= 0 && (size_t)lRow < GroupCount() && (size_t)lRow < m_IncludedItems.size() &&
           m_IncludedItems[(size_t)lRow] != -1;
}

template <class TTraits>
bool CGroupListView<TTraits>::GetItemInfo(long lRow, std::vector<CLogItemEntry>& Entries) const
{
    Entries.clear();
    if (!IsValidRow(lRow))
    {
        wxASSERT(false);
        return false;
    }
    CGroupItemInfo Info;
    if (!m_pGrouping->GetItem((uint64_t)m_IncludedItems[(size_t)lRow], Info))
    {
        wxASSERT(false);
        return false;
    }
    CGroupIndexesPtr pIndexes;
    if (!TTraits::GetGroupItems(*m_pGrouping, Info, pIndexes) || !pIndexes)
    {
        wxASSERT(false);
        return false;
    }
    Entries.reserve(pIndexes->size());
    for (const uint64_t Index : *pIndexes)
    {
        CLogItemEntry Entry;
        Entry.Index = Index;
        if (m_pRecordRows && Index < m_pRecordRows->size())
            Entry.Index = (uint64_t)(*m_pRecordRows)[(size_t)Index];
        if (m_pGrouping->GetLogItemInfo(Index, Entry.Item))
            Entries.push_back(Entry);
        else
            wxASSERT(false);
    }
    return true;
}

template <class TTraits>
wxString CGroupListView<TTraits>::OnGetItemText(long lRow, long lColumn) const
{
    if (!IsValidRow(lRow))
    {
        wxASSERT(false);
        return wxString();
    }
    return OnGetItemTextByIndex((uint64_t)m_IncludedItems[(size_t)lRow], lColumn);
}

template <class TTraits>
wxString CGroupListView<TTraits>::OnGetItemTextByIndex(uint64_t GroupPos, long lColumn) const
{
    CGroupItemInfo Info;
    if (!m_pGrouping || !m_pGrouping->GetItem(GroupPos, Info))
    {
        wxASSERT(false);
        return wxString();
    }
    switch (lColumn)
    {
    case COL_TEXT:
        return ToDisplayText(Info.Text);
    case COL_COUNT:
        return wxString::Format("%llu", (unsigned long long)Info.Count);
    default:
        wxASSERT(false);
        return wxString();
    }
}

// Equal keys keep their natural (text) order, so that a sort gives the same rows every time.
template <class TTraits> void CGroupListView<TTraits>::DoSort(int Column, bool bAscending)
{
    if ((Column != COL_TEXT && Column != COL_COUNT) || !m_pGrouping)
    {
        wxASSERT(false);
        return;
    }
    const CGrouping& Grouping = *m_pGrouping;
    const bool bByText = Column == COL_TEXT;
    std::sort(m_IncludedItems.begin(), m_IncludedItems.end(),
              [&Grouping, bByText, bAscending](int32_t Left, int32_t Right)
              {
                  const CGroupRecord* pLeft = Grouping.FindGroup((uint64_t)Left);
                  const CGroupRecord* pRight = Grouping.FindGroup((uint64_t)Right);
                  if (!pLeft || !pRight)
                  {
                      wxASSERT(false);
                      return false;
                  }
                  if (!bAscending)
                      std::swap(pLeft, pRight);
                  if (bByText)
                      return pLeft->Text < pRight->Text;
                  const size_t LeftCount = pLeft->Items->size();
                  const size_t RightCount = pRight->Items->size();
                  return LeftCount != RightCount ? LeftCount < RightCount : Left < Right;
              });
}

template <class TTraits> void CGroupListView<TTraits>::DoResetSort()
{
    if (m_IncludedItems.size() >= GroupCount())
        ResetIncludedItems(GroupCount());
    else
        std::sort(m_IncludedItems.begin(), m_IncludedItems.end());
}

// ---------------------------------------------------------------------------------------------

template <class TTraits, class TListView>
CGroupFilterDialog<TTraits, TListView>::CGroupFilterDialog(
    CWebLogTreeModel* pModel, const std::shared_ptr<CLogParser>& pLogParser, wxWindow* pParent)
    : wxDialog(pParent, wxID_ANY, TTraits::Title(), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_pLogParser(pLogParser)
{
    const int Border = FromDIP(10);
    auto* pSizer = new wxBoxSizer(wxVERTICAL);
    auto* pBarSizer = new wxBoxSizer(wxHORIZONTAL);
    auto* pBar = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL | wxNO_BORDER);
    pBar->SetSizer(pBarSizer);
    m_pSearchCtrl =
        new wxSearchCtrl(pBar, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
    m_pSearchCtrl->ShowCancelButton(true);
    m_pSearchCtrl->ShowSearchButton(true);
    pBarSizer->Add(m_pSearchCtrl, 1, wxEXPAND, 0);
    m_pOptionsButton =
        new wxButton(pBar, wxID_ANY, "Options >>", wxDefaultPosition, wxDefaultSize, 0);
    pBarSizer->Add(m_pOptionsButton, 0, wxLEFT, FromDIP(5));
    pSizer->Add(pBar, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, Border);

    auto* pSplitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                           wxSP_3D | wxSP_LIVE_UPDATE);
    pSplitter->SetSashGravity(0.5);
    m_pList = new TListView(MakeGrouping(), pSplitter, wxDefaultPosition, wxDefaultSize);
    m_pIPList = new CIPList(pModel, pSplitter, wxDefaultPosition, wxDefaultSize);
    pSplitter->SplitHorizontally(m_pList, m_pIPList, 0);
    pSizer->Add(pSplitter, 1, wxEXPAND | wxALL, Border);

    BindEvents();
    SetSizerAndFit(pSizer);
    m_pList->SetFocus();
    Centre(wxBOTH);
}

template <class TTraits, class TListView> void CGroupFilterDialog<TTraits, TListView>::BindEvents()
{
    m_pOptionsButton->Bind(wxEVT_BUTTON, &CGroupFilterDialog::OnOptionsButton, this);
    m_pSearchCtrl->Bind(wxEVT_SEARCH_CANCEL, &CGroupFilterDialog::OnSearchCancel, this);
    m_pSearchCtrl->Bind(wxEVT_SEARCH, &CGroupFilterDialog::OnSearchText, this);
    m_pSearchCtrl->Bind(wxEVT_TEXT, &CGroupFilterDialog::OnSearchText, this);
    m_pList->Bind(wxEVT_LIST_ITEM_FOCUSED, &CGroupFilterDialog::OnItemFocused, this);
    m_pList->Bind(EVT_LIST_VIEW_SORTED, &CGroupFilterDialog::OnListSorted, this);
    Bind(wxEVT_CHAR_HOOK, &CGroupFilterDialog::OnCharHook, this);
    // A dialog stops command events from going up to its parent, so the lists' filter terms
    // end here.
    Bind(EVT_ADD_FILTER_TERM, &CGroupFilterDialog::OnAddFilterTerm, this);
}

template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::SyncIPListWindow()
{
    const long lRow = m_pList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (lRow == -1)
    {
        m_pIPList->SetLogItems(nullptr);
        return;
    }
    std::vector<CLogItemEntry> Entries;
    if (!m_pList->GetItemInfo(lRow, Entries))
    {
        wxASSERT(false);
        m_pIPList->SetLogItems(nullptr);
        return;
    }
    m_pIPList->SetLogItems(&Entries);
}

template <class TTraits, class TListView> void CGroupFilterDialog<TTraits, TListView>::Regroup()
{
    m_pList->SetGrouping(MakeGrouping());
    m_pList->SetFilter(m_pList->GetFilter());
    SyncIPListWindow();
}

template <class TTraits, class TListView>
std::unique_ptr<wxMenu> CGroupFilterDialog<TTraits, TListView>::CreateOptionsMenu()
{
    const uint32_t Options = TTraits::Options();
    auto pMenu = std::make_unique<wxMenu>();
    pMenu->AppendCheckItem(ID_EXCLUDE_BOTS, "Exclude bots", wxEmptyString)
        ->Check((Options & OPT_EXCLUDE_BOTS) != 0);
    pMenu->AppendCheckItem(ID_EXCLUDE_FAILED, "Exclude failed requests", wxEmptyString)
        ->Check((Options & OPT_EXCLUDE_FAILED) != 0);
    pMenu->Bind(wxEVT_MENU, &CGroupFilterDialog::OnOptionsMenu, this, ID_EXCLUDE_BOTS);
    pMenu->Bind(wxEVT_MENU, &CGroupFilterDialog::OnOptionsMenu, this, ID_EXCLUDE_FAILED);
    pMenu->AppendSeparator();
    pMenu->Append(ID_EXPORT_GROUPS, "Export list as CSV...", wxEmptyString);
    pMenu->Append(ID_EXPORT_IP_LIST, "Export IP list as CSV...", wxEmptyString);
    pMenu->Bind(wxEVT_MENU, &CGroupFilterDialog::OnExportMenu, this, ID_EXPORT_GROUPS);
    pMenu->Bind(wxEVT_MENU, &CGroupFilterDialog::OnExportMenu, this, ID_EXPORT_IP_LIST);
    return pMenu;
}

template <class TTraits, class TListView>
bool CGroupFilterDialog<TTraits, TListView>::ExportGroupsCsv(const wxString& FileName) const
{
    if (!m_pList || !m_pList->GetGrouping())
        return false;
    std::FILE* pFile = OpenCsvFile(FileName);
    const bool bWritten =
        pFile != nullptr && WriteGroupRowsCsv(pFile, TTraits::CsvTextColumn(),
                                              *m_pList->GetGrouping(), m_pList->m_IncludedItems);
    return CloseCsvFile(pFile, bWritten, FileName);
}

template <class TTraits, class TListView>
bool CGroupFilterDialog<TTraits, TListView>::ExportIPListCsv(const wxString& FileName) const
{
    if (!m_pIPList)
        return false;
    std::FILE* pFile = OpenCsvFile(FileName);
    const bool bWritten = pFile != nullptr && WriteIPListCsv(pFile, *m_pIPList);
    return CloseCsvFile(pFile, bWritten, FileName);
}

template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::OnExportMenu(wxCommandEvent& Event)
{
    const bool bGroups = Event.GetId() == ID_EXPORT_GROUPS;
    const wxString FileName = AskCsvExportFile(
        this, bGroups ? wxString(TTraits::CsvTextColumn()) + "s.csv" : wxString("clients.csv"));
    if (FileName.empty())
        return;
    wxBusyCursor Busy;
    if (!(bGroups ? ExportGroupsCsv(FileName) : ExportIPListCsv(FileName)))
        wxMessageBox(wxString::Format("Could not write %s", FileName), GetTitle(),
                     wxOK | wxICON_ERROR, this);
}

template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::ToggleOption(uint32_t Bit)
{
    TTraits::Options() ^= Bit;
    Regroup();
}

// The menu opens right under the button's lower left corner.
template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::OnOptionsButton(wxCommandEvent&)
{
    std::unique_ptr<wxMenu> pMenu = CreateOptionsMenu();
    wxPoint Pos = m_pOptionsButton->GetPosition();
    Pos = ScreenToClient(m_pOptionsButton->GetParent()->ClientToScreen(Pos));
    Pos.y += m_pOptionsButton->GetSize().GetHeight();
    PopupMenu(pMenu.get(), Pos);
}

template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::OnOptionsMenu(wxCommandEvent& Event)
{
    const uint32_t Bit = OptionBitOfMenuId(Event.GetId());
    if (Bit != 0)
        ToggleOption(Bit);
}

template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::OnSearchCancel(wxCommandEvent&)
{
    m_pSearchCtrl->Clear();
    m_pList->SetFilter(wxString());
    SyncIPListWindow();
}

template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::OnSearchText(wxCommandEvent& Event)
{
    m_pList->SetFilter(Event.GetString());
    SyncIPListWindow();
}

template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::OnItemFocused(wxListEvent& Event)
{
    const long lRow = Event.GetIndex();
    if (lRow == -1)
        return;
    std::vector<CLogItemEntry> Entries;
    if (m_pList->GetItemInfo(lRow, Entries))
        m_pIPList->SetLogItems(&Entries);
    else
        wxASSERT(false);
}

template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::OnListSorted(wxListEvent& Event)
{
    Event.Skip();
    SyncIPListWindow();
}

template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::OnAddFilterTerm(wxCommandEvent& Event)
{
    m_FilterTerm = Event.GetString();
    if (IsModal())
        EndModal(wxID_OK);
}

template <class TTraits, class TListView>
void CGroupFilterDialog<TTraits, TListView>::OnCharHook(wxKeyEvent& Event)
{
    Event.Skip();
    if (Event.GetKeyCode() == WXK_ESCAPE)
        EndModal(wxID_CANCEL);
}
