// The application object and the main window with its commands.
#pragma once

#include "IpToCountryDb.h"
#include "WebLogTreeModel.h"

#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/frame.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxNotebook;
class wxMenuBar;
class wxMenu;
class wxMenuItem;
class wxFileHistory;
class wxCmdLineParser;
class wxDropFilesEvent;
class wxCommandEvent;
class wxMenuEvent;
class CLogParser;
class CLoadJob;
struct CLoadResult;
class CWebLogListView;

// Set once by the command line (--dev); only adds the profiling report to the View menu.
extern bool g_DeveloperMode;

enum
{
    ID_OPEN_LOG = 5999,
    ID_PROFILING_INFO = 6000,
    ID_EXPAND_ALL = 6001,
    ID_REQUESTS = 6002,
    ID_USER_AGENTS = 6003,
    ID_ABOUT = 6004,
    ID_OPEN_LOGS = 6005,
    ID_EXPORT_LIST = 6006,
    ID_TIMELINE = 6015,
    ID_SHOW_ALL_RECORDS = 6016,
    ID_FILE_HISTORY_FIRST = 5051,
};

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

// Starts loading the log named on the command line at once, before the toolkit starts; the
// frame's load of that file then takes it over.
void StartEarlyLoad(const std::string& LogName);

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
    // Parses several files as one log (oldest first) and hands the records to both views.
    size_t LoadLogFiles(const std::vector<wxString>& FileNames);
    // LoadLogFiles with status messages; a set does not enter the recent-files list.
    void OnLoadLogFiles(const std::vector<wxString>& FileNames);
    // Loads the files on a thread of its own while the window stays responsive (with progress
    // and Cancel for a long load), then hands the records to both views.
    CLoadResult RunLoad(const std::vector<wxString>& FileNames);
    // Shows the progress of a running load until it ends; Cancel asks it to stop.
    void FollowLoad(CLoadJob& Job);
    // Hands the records of the last parse to the tree and the list.
    void ShowParsedRecords();

    // The first "dbip-country-lite*.csv" beside the executable, or an empty string.
    wxString FindIpToCountryDbFile();
    void ParseIpToCountryDb(const wxString& Path);
    // Says in the status bar that the country file is being read, once it is open.
    std::function<void(const wxString&)> AnnounceCountryFileLoad();
    // Says in the status bar which country file was loaded, or that none was found.
    void ShowCountryFileLoad(const CCountryFileLoad& Load);

    void CreateMenus();
    void OnOpen(wxCommandEvent& Event);
    void OnOpenFiles(wxCommandEvent& Event);
    // Asks for a file and writes the List View's rows to it, in the order shown.
    void OnExportList(wxCommandEvent& Event);
    // Writes the List View's rows as CSV; false (and no file left) when that failed.
    bool ExportListCsv(const wxString& FileName);
    void OnExit(wxCommandEvent& Event);
    void OnMenuOpen(wxMenuEvent& Event);
    void OnFileHistory(wxCommandEvent& Event);
    void OnProfilingInfo(wxCommandEvent& Event);
    void OnExpandAll(wxCommandEvent& Event);
    void OnRequests(wxCommandEvent& Event);
    void OnUserAgents(wxCommandEvent& Event);
    void OnTimeline(wxCommandEvent& Event);
    void OnShowAllRecords(wxCommandEvent& Event);
    // Limits the List View to the records of [From, To) and shows it.
    void ShowTimeRange(int64_t From, int64_t To);
    void OnAbout(wxCommandEvent& Event);
    void OnCharHook(wxKeyEvent& Event);

    wxMenuBar* m_MenuBar = nullptr;
    wxDataViewCtrl* m_DataViewCtrl = nullptr;
    CIpToCountryDb m_IpToCountryDb;
    wxObjectDataPtr<CWebLogTreeModel> m_TreeModel;
    CWebLogListView* m_ListView = nullptr;
    // Number of analysis windows open at this moment; drops are ignored meanwhile.
    int32_t m_ModalCount = 0;
    std::shared_ptr<wxFileHistory> m_FileHistory;
    std::shared_ptr<CLogParser> m_LogParser;
    wxNotebook* m_Notebook = nullptr;
    wxMenu* m_FileMenu = nullptr;
    wxMenuItem* m_RecentFilesItem = nullptr;
};
