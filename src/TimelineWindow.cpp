/*
 * Builds a dialog around a timeline chart and turns what the user does there into a picture or a
 * time range for the caller. The constructor creates the chart and wires buttons, chart events and
 * keys to it; the chart keeps the zoom and the selection, and the window asks it for them when
 * needed. A range leaves through ShowChosenRange, which stores it in public members that
 * ShowTimelineWindow reads after the modal loop ends.
 */
#include "TimelineWindow.h"

#include "LogParser.h"
#include "TimeHistogram.h"
#include "TimelineChart.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <vector>

namespace
{
// The clipboard of GTK takes a picture as PNG, and a save writes one; the toolkit registers
// no image handler by itself.
void AddPngHandler()
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
}

// The files the records came from, in the order read.
wxString NameLogFiles(const CLoadResult& Result)
{
    // With five files read, the first three are named and the others counted: "a, b, c and 2
    // more". Files without bRead are neither named nor counted.
    constexpr size_t NAMED = 3;
    std::vector<wxString> Names;
    for (const CLoadFileResult& File : Result.FileResults)
        if (File.bRead)
            Names.push_back(wxString::FromUTF8(File.Name));
    wxString Text;
    for (size_t Index = 0; Index < Names.size() && Index < NAMED; ++Index)
        Text += (Index == 0 ? "" : ", ") + Names[Index];
    if (Names.size() > NAMED)
        Text += wxString::Format(" and %zu more", Names.size() - NAMED);
    return Text;
}
} // namespace

CTimelineWindow::CTimelineWindow(std::shared_ptr<CLogParser> pLogParser, wxWindow* pParent)
    : wxDialog(pParent, wxID_ANY, "Timeline", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    const int Border = FromDIP(10);
    // The names are read before pLogParser is moved into the chart below, which leaves the pointer
    // here null. Without a parser the name stays empty.
    if (pLogParser)
        m_LogName = NameLogFiles(pLogParser->m_LoadResult);
    wxBoxSizer* pSizer = new wxBoxSizer(wxVERTICAL);
    m_Chart = new CTimelineChart(this, std::move(pLogParser));
    m_Chart->SetInitialSize(FromDIP(wxSize(900, 420)));
    pSizer->Add(m_Chart, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, Border);

    m_NoTimeText = new wxStaticText(
        this, wxID_ANY,
        wxString::Format("Records without a time: %zu", m_Chart->GetHistogram().m_NoTimeCount));
    const wxString Hint = "Wheel or +/-: zoom. Drag or arrows: pan. Click: select a bar. "
                          "Shift+drag or Shift+arrows: select a range, Enter: show it in the "
                          "List View.";
    // The hint gives way when the window shrinks; its tooltip keeps all of it.
    wxStaticText* pHint = new wxStaticText(this, wxID_ANY, Hint, wxDefaultPosition, wxDefaultSize,
                                           wxST_ELLIPSIZE_END);
    pHint->SetToolTip(Hint);
    pHint->SetMinSize(wxSize(FromDIP(100), -1));
    wxBoxSizer* pInfo = new wxBoxSizer(wxHORIZONTAL);
    pInfo->Add(m_NoTimeText, 0, wxALIGN_CENTER_VERTICAL);
    pInfo->AddSpacer(FromDIP(12));
    pInfo->Add(pHint, 1, wxALIGN_CENTER_VERTICAL);
    pSizer->Add(pInfo, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, Border);

    m_MarkNotOk = new wxCheckBox(this, wxID_ANY, "Mark status not 200");
    m_ResetZoom = new wxButton(this, wxID_ANY, "Reset zoom");
    m_ShowInList = new wxButton(this, wxID_ANY, "Show in List View");
    wxButton* pCopy = new wxButton(this, wxID_ANY, "Copy");
    wxButton* pSave = new wxButton(this, wxID_ANY, "Save as PNG...");
    wxBoxSizer* pButtons = new wxBoxSizer(wxHORIZONTAL);
    pButtons->Add(m_MarkNotOk, 0, wxALIGN_CENTER_VERTICAL);
    pButtons->AddStretchSpacer(1);
    for (wxButton* pButton : {m_ResetZoom, m_ShowInList, pCopy, pSave})
        pButtons->Add(pButton, 0, wxLEFT, FromDIP(5));
    pSizer->Add(pButtons, 0, wxEXPAND | wxALL, Border);

    m_MarkNotOk->Bind(wxEVT_CHECKBOX,
                      [this](wxCommandEvent& Event) { m_Chart->SetMarkNotOk(Event.IsChecked()); });
    m_ResetZoom->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_Chart->ResetZoom(); });
    // wxWidgets sends this event repeatedly, so the button follows the chart's zoom state without
    // the chart having to know the button.
    m_ResetZoom->Bind(wxEVT_UPDATE_UI,
                      [this](wxUpdateUIEvent& Event) { Event.Enable(m_Chart->IsZoomed()); });
    m_ShowInList->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowChosenRange(); });
    m_ShowInList->Bind(wxEVT_UPDATE_UI,
                       [this](wxUpdateUIEvent& Event)
                       {
                           int64_t From = 0;
                           int64_t To = 0;
                           Event.Enable(m_Chart->GetChosenRange(From, To));
                       });
    pCopy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CopyChart(); });
    pSave->Bind(wxEVT_BUTTON, &CTimelineWindow::OnSave, this);
    m_Chart->Bind(EVT_TIMELINE_RANGE_CHOSEN, [this](wxCommandEvent&) { ShowChosenRange(); });
    // The hook sees a key before the focused child does, so Escape works while the chart has the
    // focus.
    Bind(wxEVT_CHAR_HOOK, &CTimelineWindow::OnCharHook, this);

    SetSizerAndFit(pSizer);
    // The chart's initial size is also taken as its minimum; the window may shrink to the
    // chart's own minimum instead.
    const wxSize FirstSize = GetSize();
    m_Chart->SetMinSize(FromDIP(wxSize(400, 200)));
    // This also fits the window to its new, smaller minimum, so the size saved above has to be set
    // again afterwards.
    pSizer->SetSizeHints(this);
    SetSize(FirstSize);
    m_Chart->SetFocus();
    Centre(wxBOTH);
}

// The chart and the controls are child windows, which wxWidgets destroys with their parent; the
// raw pointers need no delete.
CTimelineWindow::~CTimelineWindow() = default;

void CTimelineWindow::ShowChosenRange()
{
    // Without a chosen range the window stays open and the flag is left alone.
    if (!m_Chart->GetChosenRange(m_RangeFrom, m_RangeTo))
        return;
    m_bRangeChosen = true;
    // EndModal is only valid inside a modal loop; a window shown otherwise just records the range.
    if (IsModal())
        EndModal(wxID_OK);
}

bool CTimelineWindow::CopyChart()
{
    AddPngHandler();
    if (!wxTheClipboard->Open())
        return false;
    // The clipboard takes ownership of the data object, so it is not deleted here. The result is
    // kept until after Close, which must run even when SetData fails, to release the clipboard.
    const bool bDone =
        wxTheClipboard->SetData(new wxBitmapDataObject(m_Chart->RenderBitmap(GetPictureTitle())));
    wxTheClipboard->Close();
    return bDone;
}

bool CTimelineWindow::SaveChart(const wxString& FileName)
{
    AddPngHandler();
    return m_Chart->RenderBitmap(GetPictureTitle())
        .ConvertToImage()
        .SaveFile(FileName, wxBITMAP_TYPE_PNG);
}

wxString CTimelineWindow::GetPictureTitle() const
{
    // The span is the visible part of the time axis, not the chosen range, so zooming changes the
    // title.
    const wxString Span = FormatTimeRange(m_Chart->GetViewFrom(), m_Chart->GetViewTo());
    return m_LogName.empty() ? Span : m_LogName + ": " + Span;
}

void CTimelineWindow::OnSave(wxCommandEvent&)
{
    const wxString FileName =
        wxFileSelector("Save timeline as PNG", wxString(), "timeline.png", "png",
                       "PNG files (*.png)|*.png", wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
    if (!FileName.empty())
        SaveChart(FileName);
}

void CTimelineWindow::OnCharHook(wxKeyEvent& Event)
{
    // Skipped so that other keys, such as the arrows, still reach the focused control.
    Event.Skip();
    if (Event.GetKeyCode() == WXK_ESCAPE)
        EndModal(wxID_CANCEL);
}

bool ShowTimelineWindow(std::shared_ptr<CLogParser> pLogParser, wxWindow* pParent, int64_t& From,
                        int64_t& To)
{
    CTimelineWindow Window(std::move(pLogParser), pParent);
    Window.ShowModal();
    // The flag decides, not the result of ShowModal; on false, From and To keep the caller's
    // values.
    if (!Window.m_bRangeChosen)
        return false;
    From = Window.m_RangeFrom;
    To = Window.m_RangeTo;
    return true;
}
