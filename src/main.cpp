#include <wx/wx.h>

#include "main.h"

#include <wx/cmdline.h>
#include <wx/dataview.h>
#include <wx/filename.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <clocale>

bool g_DeveloperMode = false;

#ifndef SENTROVA_NO_APP_ENTRY
wxIMPLEMENT_APP(CMainApp);
#endif

CMainApp::~CMainApp() = default;

bool CMainApp::OnInit()
{
    if (!wxApp::OnInit())
        return false;
    // The frame's constructor already reads the configuration store, so name it first.
    SetVendorName("Pellworth");
    SetVendorDisplayName("Pellworth");
    SetAppDisplayName("Sentrova");
    SetAppName("Sentrova");
    CMainFrame* pFrame =
        new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, m_LogFileName);
    pFrame->Show(true);
    return true;
}

void CMainApp::OnInitCmdLine(wxCmdLineParser& Parser)
{
    wxApp::OnInitCmdLine(Parser);
    Parser.AddSwitch(wxString(), "dev", _("Developer mode"), 0);
    Parser.AddParam("Log filename", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

bool CMainApp::OnCmdLineParsed(wxCmdLineParser& Parser)
{
    const bool bResult = wxApp::OnCmdLineParsed(Parser);
    if (!bResult)
        return false;
    if (Parser.Found("dev"))
        g_DeveloperMode = true;
    if (Parser.GetParamCount() == 1)
    {
        wxFileName Name(Parser.GetParam(0));
        Name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_CASE | wxPATH_NORM_ABSOLUTE);
        m_LogFileName = Name.GetFullPath();
    }
    return bResult;
}

CMainFrame::CMainFrame(const wxString& Title, const wxPoint& Pos, const wxSize& Size,
                       const wxString& LogFileName)
    : wxFrame(nullptr, wxID_ANY, Title, Pos, Size, wxDEFAULT_FRAME_STYLE, wxFrameNameStr)
{
    std::setlocale(LC_ALL, "");

    Bind(wxEVT_DROP_FILES, &CMainFrame::OnDropFiles, this);
    DragAcceptFiles(true);

    wxBoxSizer* pSizer = new wxBoxSizer(wxVERTICAL);
    m_Notebook =
        new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxNotebookNameStr);
    m_DataViewCtrl =
        new wxDataViewCtrl(m_Notebook, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(1000, 500)), 0,
                           wxDefaultValidator, wxDataViewCtrlNameStr);
    m_Notebook->AddPage(m_DataViewCtrl, "Tree View");
    pSizer->Add(m_Notebook, 1, wxEXPAND, 0);

    CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY, wxStatusLineNameStr);

    if (!LogFileName.empty())
        OnLoadLog(LogFileName);
    SetStatusText("Hello", 0);

    SetSizer(pSizer);
    SetClientSize(m_DataViewCtrl->GetBestSize());
    Centre(wxBOTH);
}

CMainFrame::~CMainFrame() = default;

size_t CMainFrame::LoadLog(const wxString& FileName)
{
    wxBusyCursor Busy;
    (void)FileName;
    return 0;
}

void CMainFrame::OnLoadLog(const wxString& FileName)
{
    SetStatusText("Parsing Log file...", 0);
    const size_t Count = LoadLog(FileName);
    SetStatusText(wxString::Format("%zu log records processed", Count), 0);
}

void CMainFrame::OnDropFiles(wxDropFilesEvent& Event)
{
    if (m_ModalCount != 0 || Event.GetNumberOfFiles() <= 0)
        return;
    OnLoadLog(Event.GetFiles()[0]);
}
