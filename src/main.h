// The application object and the main window with its commands.
#pragma once

#include <wx/app.h>
#include <wx/frame.h>

#include <memory>

class wxNotebook;
class wxDataViewCtrl;
class wxMenuBar;
class wxMenu;
class wxMenuItem;
class wxFileHistory;
class wxCmdLineParser;
class wxDropFilesEvent;

// Set once by the command line (--dev); only adds the profiling report to the View menu.
extern bool g_DeveloperMode;

class CMainApp : public wxApp
{
public:
    ~CMainApp() override;
    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& Parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& Parser) override;

    // Empty, or the normalised full path of the log named on the command line.
    wxString m_LogFileName;
};

wxDECLARE_APP(CMainApp);

class CMainFrame : public wxFrame
{
public:
    CMainFrame(const wxString& Title, const wxPoint& Pos, const wxSize& Size,
               const wxString& LogFileName);
    ~CMainFrame() override;

    // Parses the file into the log store and hands the records to both views.
    size_t LoadLog(const wxString& FileName);
    // LoadLog with status messages; a log that gave records enters the recent-files list.
    void OnLoadLog(const wxString& FileName);
    void OnDropFiles(wxDropFilesEvent& Event);

    wxMenuBar* m_MenuBar = nullptr;
    wxDataViewCtrl* m_DataViewCtrl = nullptr;
    // Number of analysis windows open at this moment; drops are ignored meanwhile.
    int32_t m_ModalCount = 0;
    std::shared_ptr<wxFileHistory> m_FileHistory;
    wxNotebook* m_Notebook = nullptr;
    wxMenu* m_FileMenu = nullptr;
    wxMenuItem* m_RecentFilesItem = nullptr;
};
