/*
 * Shows the clients of a log in a dialog, narrowed by two choices, and turns the shown rows into a
 * block list. SetLog builds the table, FillFamilies fills the family choice from it, and FillRows
 * passes the selected client indexes to the list, which asks the table for each cell's text as it
 * draws. The list's m_IncludedItems is the shared state: drawing, the focused client and the block
 * list all read it, so they agree on order and content. FillFamilies has to run before FillRows,
 * because it may change m_Family, which FillRows selects by.
 */
#include "BotsWindow.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>

namespace
{

// Spoofed crawlers in orange-red text: dark on a light list, light on a dark one, so that it
// stays readable in either theme.
wxColour GetSpoofedColour(const wxColour& Background)
{
    // A colour that is not valid counts as light, and is tested first so that its luminance is
    // never asked for.
    if (!Background.IsOk() || Background.GetLuminance() >= 0.5)
        return wxColour(190, 40, 0);
    return wxColour(255, 140, 90);
}

// Widths in the order of BotsColumn, before scaling by FromDIP. A column added to the enum without
// a width here would get 0 and not be seen.
const int COLUMN_WIDTHS[BOTS_COL_COUNT] = {120, 70, 150, 120, 90, 70, 60, 150, 150, 70, 70, 70, 70};

// In the order of the format choice.
const BlockListFormat FORMATS[] = {BLOCK_LIST_NGINX, BLOCK_LIST_APACHE, BLOCK_LIST_PLAIN};

} // namespace

// The list is virtual: it stores no texts, only a row count, and calls OnGetItemText and
// OnGetItemAttr for the rows it draws.
CBotsListView::CBotsListView(wxWindow* pParent)
    : CSortedListView(pParent, wxDefaultPosition, wxDefaultSize,
                      wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SUNKEN)
{
    SetName("bots");
    for (int Column = 0; Column < BOTS_COL_COUNT; ++Column)
        InsertColumn(Column, GetBotsColumnTitle(Column), wxLIST_FORMAT_LEFT,
                     FromDIP(COLUMN_WIDTHS[Column]));
    m_SpoofedAttr.SetTextColour(
        GetSpoofedColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
    // The spoofed colour was picked for the old background, so a theme change has to pick it
    // again. Skip lets the event go on to the control's own handling.
    Bind(wxEVT_SYS_COLOUR_CHANGED,
         [this](wxSysColourChangedEvent& Event)
         {
             Event.Skip();
             m_SpoofedAttr.SetTextColour(
                 GetSpoofedColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
             Refresh();
         });
    m_CtxMenuHlp.Attach(this);
}

CBotsListView::~CBotsListView() = default;

void CBotsListView::SetRows(const CBotsTable* pTable, std::vector<int32_t> Rows)
{
    // Set before the sort below, since DoSort orders by this table's values and does nothing
    // without one.
    m_pTable = pTable;
    // Copied before Rows is moved from: DoResetSort needs the order the rows came in, which
    // sorting m_IncludedItems destroys.
    m_NaturalRows = Rows;
    m_IncludedItems = std::move(Rows);
    // New rows arrive in address order, so the sort the user chose is applied again; with no sort
    // they stay as they came.
    if (m_SortType != SORT_NONE && GetSortIndicator() >= 0)
        DoSort(GetSortIndicator(), m_SortType == SORT_ASCENDING);
    SetItemCount(long(m_IncludedItems.size()));
    // The new rows may be as many as the old ones, with other clients in them, so the repaint is
    // asked for in any case.
    Refresh();
}

void CBotsListView::DoSort(int Column, bool bAscending)
{
    if (m_pTable)
        m_pTable->SortRows(m_IncludedItems, Column, bAscending);
}

void CBotsListView::DoResetSort()
{
    m_IncludedItems = m_NaturalRows;
}

// A list row is a position in m_IncludedItems, not a client index: with {7, 2} there, row 0 shows
// client 7 of the table.
wxString CBotsListView::OnGetItemText(long lRow, long lColumn) const
{
    if (!m_pTable || lRow < 0 || size_t(lRow) >= m_IncludedItems.size())
    {
        wxFAIL_MSG("no such row");
        return wxString();
    }
    return m_pTable->GetCellText(size_t(m_IncludedItems[size_t(lRow)]), int(lColumn));
}

// The list gets a pointer and does not own it, so the attribute is a member that outlives the
// call; it is mutable because this method is const. Other rows keep the base class's look.
wxListItemAttr* CBotsListView::OnGetItemAttr(long lRow) const
{
    if (m_pTable && lRow >= 0 && size_t(lRow) < m_IncludedItems.size() &&
        m_pTable->IsSpoofed(size_t(m_IncludedItems[size_t(lRow)])))
        return &m_SpoofedAttr;
    return CSortedListView::OnGetItemAttr(lRow);
}

int32_t CBotsListView::GetFocusedClient() const
{
    // Starting from -1 makes the search include row 0. The focused row is wanted here, not the
    // selected one.
    const long lRow = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (lRow < 0 || size_t(lRow) >= m_IncludedItems.size())
        return -1;
    return m_IncludedItems[size_t(lRow)];
}

CBotsWindow::CBotsWindow(wxWindow* pParent, std::function<void(uint64_t RecordIndex)> OnShowRecord)
    : wxDialog(pParent, wxID_ANY, "Bots", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_OnShowRecord(std::move(OnShowRecord))
{
    const int Border = FromDIP(8);
    wxBoxSizer* pSizer = new wxBoxSizer(wxVERTICAL);

    wxBoxSizer* pTop = new wxBoxSizer(wxHORIZONTAL);
    m_ShowChoice = new wxChoice(this, wxID_ANY);
    m_ShowChoice->SetName("show");
    // Appended in enum order, so that a selection index is the BotsShow value itself.
    for (int Show = 0; Show < BOTS_SHOW_COUNT; ++Show)
        m_ShowChoice->Append(GetBotsShowText(BotsShow(Show)));
    m_ShowChoice->SetSelection(int(m_Show));
    m_FamilyChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(320, -1)));
    m_FamilyChoice->SetName("family");
    m_CountText = new wxStaticText(this, wxID_ANY, wxString());
    pTop->Add(new wxStaticText(this, wxID_ANY, "Show:"), 0, wxALIGN_CENTER_VERTICAL);
    pTop->Add(m_ShowChoice, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(5));
    pTop->Add(new wxStaticText(this, wxID_ANY, "Family:"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT,
              Border * 2);
    pTop->Add(m_FamilyChoice, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(5));
    pTop->AddStretchSpacer(1);
    pTop->Add(m_CountText, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, Border);
    pSizer->Add(pTop, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, Border);

    m_List = new CBotsListView(this);
    m_List->SetInitialSize(FromDIP(wxSize(1150, 420)));
    pSizer->Add(m_List, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, Border);

    wxBoxSizer* pBottom = new wxBoxSizer(wxHORIZONTAL);
    m_WhatIsThis = new wxButton(this, wxID_ANY, "What is this client?");
    m_FormatChoice = new wxChoice(this, wxID_ANY);
    m_FormatChoice->SetName("format");
    // These three entries must keep the order of FORMATS, which GetBlockList indexes by the
    // selection; OnExport picks its file name by the same index.
    m_FormatChoice->Append("nginx (deny ...;)");
    m_FormatChoice->Append("Apache (Require not ip ...)");
    m_FormatChoice->Append("Plain (one address a line)");
    m_FormatChoice->SetSelection(0);
    wxButton* pCopy = new wxButton(this, wxID_ANY, "Copy block list");
    wxButton* pExport = new wxButton(this, wxID_ANY, "Export block list...");
    pBottom->Add(m_WhatIsThis, 0, wxALIGN_CENTER_VERTICAL);
    pBottom->AddStretchSpacer(1);
    pBottom->Add(new wxStaticText(this, wxID_ANY, "Block list:"), 0, wxALIGN_CENTER_VERTICAL);
    pBottom->Add(m_FormatChoice, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(5));
    pBottom->Add(pCopy, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(5));
    pBottom->Add(pExport, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(5));
    pSizer->Add(pBottom, 0, wxEXPAND | wxALL, Border);

    m_ShowChoice->Bind(wxEVT_CHOICE,
                       [this](wxCommandEvent& Event) { SetShow(BotsShow(Event.GetSelection())); });
    m_FamilyChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent& Event)
                         { SetFamilyIndex(size_t(Event.GetSelection())); });
    m_List->Bind(wxEVT_LIST_ITEM_ACTIVATED,
                 [this](wxListEvent&) { ShowClient(m_List->GetFocusedClient()); });
    m_WhatIsThis->Bind(wxEVT_BUTTON, &CBotsWindow::OnWhatIsThis, this);
    // The button's state is worked out anew at each update event, so code that changes the rows or
    // the focus need not touch it.
    m_WhatIsThis->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& Event)
                       { Event.Enable(m_List->GetFocusedClient() >= 0); });
    pCopy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CopyBlockList(); });
    pExport->Bind(wxEVT_BUTTON, &CBotsWindow::OnExport, this);
    for (wxButton* pButton : {pCopy, pExport})
        pButton->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& Event)
                      { Event.Enable(!m_List->m_IncludedItems.empty()); });
    // Closing hides nothing away: the window goes, and View > "Bots..." makes a new one.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });

    SetSizerAndFit(pSizer);
    // There is no table yet: this leaves the single entry "All families", and FillRows then shows
    // "No log loaded".
    FillFamilies();
    FillRows();
    Centre(wxBOTH);
}

CBotsWindow::~CBotsWindow() = default;

void CBotsWindow::SetLog(std::shared_ptr<const CCrawlerFacts> pFacts,
                         const std::set<uint32_t>& Bots, const CIpToCountryDb* pCountries,
                         CLogItemsPtr pItems)
{
    SetLog(std::move(pFacts), Bots, std::set<CIpv6Number>(), pCountries, std::move(pItems));
}

void CBotsWindow::SetLog(std::shared_ptr<const CCrawlerFacts> pFacts,
                         const std::set<uint32_t>& Bots, const std::set<CIpv6Number>& Ipv6Bots,
                         const CIpToCountryDb* pCountries, CLogItemsPtr pItems)
{
    // The list lets go of the old table's rows before the table goes.
    m_List->SetRows(nullptr, {});
    m_pTable = std::make_unique<CBotsTable>(std::move(pFacts), Bots, Ipv6Bots, pCountries);
    m_pItems = std::move(pItems);
    // Without this, FillFamilies would keep the old family whenever the new log has it too.
    // m_Show, in contrast, carries over to the new log.
    m_Family = CBotsFamilyEntry::ANY;
    FillFamilies();
    FillRows();
}

void CBotsWindow::SetShow(BotsShow Show)
{
    if (Show < 0 || Show >= BOTS_SHOW_COUNT)
        return;
    m_Show = Show;
    if (m_ShowChoice->GetSelection() != int(Show))
        m_ShowChoice->SetSelection(int(Show));
    // The family chosen may be missing among the clients now shown; FillFamilies then falls back
    // to every family before the rows are selected.
    FillFamilies();
    FillRows();
}

// The index is a position in m_Families, not a family number. A selection of -1 becomes a huge
// size_t and is ignored, as is index 0 while only the placeholder entry is there.
void CBotsWindow::SetFamilyIndex(size_t Index)
{
    if (Index >= m_Families.size())
        return;
    m_Family = m_Families[Index].Family;
    if (m_FamilyChoice->GetSelection() != int(Index))
        m_FamilyChoice->SetSelection(int(Index));
    FillRows();
}

// The family chosen stays chosen while the clients shown still have it.
void CBotsWindow::FillFamilies()
{
    m_Families.clear();
    if (m_pTable)
        m_Families = m_pTable->ListFamilies(m_Show);
    m_FamilyChoice->Clear();
    // Entry 0 is the fallback. With m_Family 4 and families ANY, AI, 4 and 9, Chosen becomes 2;
    // without the 4 it stays 0, and m_Family becomes ANY below.
    int Chosen = 0;
    for (size_t Index = 0; Index < m_Families.size(); ++Index)
    {
        m_FamilyChoice->Append(m_Families[Index].Label);
        if (m_Families[Index].Family == m_Family)
            Chosen = int(Index);
    }
    // A placeholder, so that the selection of entry 0 below has an entry to select; m_Families
    // stays empty.
    if (m_Families.empty())
        m_FamilyChoice->Append("All families");
    m_FamilyChoice->SetSelection(Chosen);
    m_Family = m_Families.empty() ? CBotsFamilyEntry::ANY : m_Families[size_t(Chosen)].Family;
}

void CBotsWindow::FillRows()
{
    if (!m_pTable || !m_pTable->HasFacts())
    {
        m_List->SetRows(m_pTable.get(), {});
        m_CountText->SetLabel(
            m_pTable ? "No crawler data found (CrawlerFamilies.txt, crawler-ranges, ProbePaths.txt)"
                     : "No log loaded");
        Layout();
        return;
    }
    std::vector<int32_t> Rows = m_pTable->SelectRows(m_Show, m_Family);
    // Taken before Rows is moved into the list.
    const size_t Count = Rows.size();
    m_List->SetRows(m_pTable.get(), std::move(Rows));
    m_CountText->SetLabel(wxString::Format("%zu %s", Count, Count == 1 ? "client" : "clients"));
    // The label's width changes with its text, so the row above the list is laid out again.
    Layout();
}

// Covers every row shown, not just the focused one, and passes them in the list's current order.
std::string CBotsWindow::GetBlockList() const
{
    if (!m_pTable)
        return std::string();
    const int Format = m_FormatChoice->GetSelection();
    const std::vector<int32_t>& Rows = m_List->m_IncludedItems;
    // No selection (-1) falls back to the first format, nginx.
    return FormatBlockList(m_pTable->GetAddresses(Rows), m_pTable->GetIpv6Addresses(Rows),
                           m_pTable->IsIpv6Prefix64(),
                           FORMATS[Format >= 0 && Format < 3 ? Format : 0]);
}

// Returns false when there is nothing to copy or the clipboard cannot be opened. Once opened it
// must be closed on either outcome, or other programs could not use it.
bool CBotsWindow::CopyBlockList()
{
    const std::string Text = GetBlockList();
    if (Text.empty() || !wxTheClipboard->Open())
        return false;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    const bool bAdded = wxTheClipboard->AddData(new wxTextDataObject(wxString::FromUTF8(Text)));
    if (bAdded)
        wxTheClipboard->Flush();
    wxTheClipboard->Close();
    return bAdded;
}

bool CBotsWindow::ExportBlockList(const wxString& FileName)
{
    const std::string Text = GetBlockList();
    // Binary mode writes the line ends just as the text has them.
    std::FILE* pFile = std::fopen(FileName.fn_str(), "wb");
    if (!pFile)
        return false;
    const bool bWritten = std::fwrite(Text.data(), 1, Text.size(), pFile) == Text.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts too. It stands first
    // so that the file is closed even after a short write. An empty list gives an empty file and
    // true.
    return (std::fclose(pFile) == 0) && bWritten;
}

void CBotsWindow::OnExport(wxCommandEvent&)
{
    const int Format = m_FormatChoice->GetSelection();
    const wxString DefaultName = Format == 0   ? "blocklist-nginx.conf"
                                 : Format == 1 ? "blocklist-apache.conf"
                                               : "blocklist.txt";
    // The question about replacing a file is asked by this dialog; ExportBlockList itself
    // overwrites without asking.
    wxFileDialog Dialog(this, "Export block list", wxString(), DefaultName, "All files (*)|*",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (Dialog.ShowModal() != wxID_OK)
        return;
    if (!ExportBlockList(Dialog.GetPath()))
        wxMessageBox(wxString::Format("Could not write %s", Dialog.GetPath()), "Export block list",
                     wxOK | wxICON_ERROR, this);
}

// Empty when there is no such client or no records to quote from; OnWhatIsThis then shows no
// message.
wxString CBotsWindow::DescribeClient(int32_t Client) const
{
    if (!m_pTable || Client < 0 || size_t(Client) >= m_pTable->GetClientCount() || !m_pItems)
        return wxString();
    const CClientEvidence& Evidence = m_pTable->GetClient(size_t(Client));
    return wxString::Format("%s (%s, %u records)\n\n", m_pTable->GetFacts()->FormatClient(Evidence),
                            m_pTable->IsBot(size_t(Client)) ? "Bot" : "General",
                            Evidence.RecordCount) +
           FormatClientEvidence(*m_pTable->GetFacts(), Evidence, *m_pItems);
}

void CBotsWindow::OnWhatIsThis(wxCommandEvent&)
{
    const wxString Text = DescribeClient(m_List->GetFocusedClient());
    if (!Text.empty())
        wxMessageBox(Text, "What is this client?", wxOK | wxCENTRE, this);
}

// Takes -1 from GetFocusedClient without harm. Unlike DescribeClient it needs no records, as the
// index of the client's first record is in its evidence.
void CBotsWindow::ShowClient(int32_t Client)
{
    if (!m_pTable || Client < 0 || size_t(Client) >= m_pTable->GetClientCount())
        return;
    if (m_OnShowRecord)
        m_OnShowRecord(m_pTable->GetClient(size_t(Client)).FirstRecord);
}
