// The application object and the main window with its commands.
#pragma once

#include "IpToCountryDb.h"
#include "Ipv6ClientOptions.h"
#include "WebLogTreeModel.h"

#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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
class CCrawlerData;
class CCrawlerFacts;
class CLoadJob;
class CBotsWindow;
struct CLoadResult;
class CWebLogListView;
class CRecordFilter;
class CRecordQuery;
class wxSearchCtrl;
class wxStaticText;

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
    ID_FOCUS_FILTER = 6017,
    ID_BOTS = 6018,
    ID_INCLUDE_IPV6 = 6019,
    ID_GROUP_IPV6_BY_64 = 6020,
    // The filter bar's recent queries, most recent first.
    ID_FILTER_HISTORY_FIRST = 6100,
    ID_FILTER_HISTORY_LAST = ID_FILTER_HISTORY_FIRST + 19,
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
    // --filter: the query the window opens with in its filter bar.
    wxString m_Filter;
};

wxDECLARE_APP(CMainApp);

// Starts loading the log named on the command line at once, before the toolkit starts; the
// frame's load of that file then takes it over.
void StartEarlyLoad(const std::string& LogName);
// What the command line says of IPv6 clients (--ipv6, --ipv6-prefix=64), before the toolkit
// starts: the window includes them for this run whatever the configuration store says.
void SetCommandLineIpv6Options(const CIpv6ClientOptions& Options);

class CMainFrame : public wxFrame
{
public:
    CMainFrame(const wxString& Title, const wxPoint& Pos, const wxSize& Size,
               const wxString& LogFileName, const wxString& Filter = wxString());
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
    // Hands the records of the last parse, with m_pCrawlerFacts, to the tree and the list.
    // Fills the views with the job's records, then waits for its end; gives its result.
    CLoadResult ShowParsedRecords(CLoadJob& Job);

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
    // Opens the Bots window, or brings the open one to the front.
    void OnBots(wxCommandEvent& Event);
    // Selects a record (by its index in the log) in the Tree View and shows that page.
    void ShowRecordInTree(uint64_t RecordIndex);
    // The open Bots window, or null.
    CBotsWindow* GetBotsWindow() const { return m_pBotsWindow.get(); }
    void OnShowAllRecords(wxCommandEvent& Event);
    // View > "Include IPv6 clients" and "Group IPv6 clients by /64": remembered in the
    // configuration store; the open log or set is read again with the new choice.
    void OnIpv6Option(wxCommandEvent& Event);
    void SetIpv6ClientOptions(const CIpv6ClientOptions& Options);
    const CIpv6ClientOptions& GetIpv6ClientOptions() const { return m_Ipv6Options; }
    void OnAbout(wxCommandEvent& Event);
    void OnCharHook(wxKeyEvent& Event);

    // The filter bar. Puts the text in the bar and applies it at once (as Enter does).
    void SetFilterText(const wxString& Text);
    // Reads the bar's query: an empty one shows every record, a bad one leaves the views as
    // they are and says what is wrong beside the bar, a good one starts the match off the GUI
    // thread (cancelling one still running); the views change when it is done.
    void ApplyFilter();
    // Adds a term to the bar's query ("status:404", "-ip:1.2.3.4") and applies it.
    void AddFilterTerm(const wxString& Term);
    // Puts time:FROM..TO for [From, To) in place of the bar's own time: terms and applies it.
    void SetFilterTimeRange(int64_t From, int64_t To);
    // True while a match runs, or its result has not reached the views yet.
    bool IsFilterRunning() const { return m_FilterGeneration != m_FilterShownGeneration; }
    // The records the views show under the active filter; null when no filter is active.
    const std::vector<int32_t>* GetFilterRows() const
    {
        return m_bFilterActive ? &m_FilterRows : nullptr;
    }
    wxSearchCtrl* m_FilterCtrl = nullptr;
    wxStaticText* m_FilterError = nullptr;

    wxMenuBar* m_MenuBar = nullptr;
    wxDataViewCtrl* m_DataViewCtrl = nullptr;
    CIpToCountryDb m_IpToCountryDb;
    wxObjectDataPtr<CWebLogTreeModel> m_TreeModel;
    CWebLogListView* m_ListView = nullptr;
    // Number of analysis windows open at this moment; drops are ignored meanwhile.
    int32_t m_ModalCount = 0;
    std::shared_ptr<wxFileHistory> m_FileHistory;
    std::shared_ptr<CLogParser> m_LogParser;
    // Crawler families, published crawler ranges and probe paths, read at start (null when none
    // of their files was found), and what they tell of the clients of the records shown (null
    // without data).
    std::shared_ptr<const CCrawlerData> m_pCrawlerData;
    std::shared_ptr<const CCrawlerFacts> m_pCrawlerFacts;
    wxNotebook* m_Notebook = nullptr;
    wxMenu* m_FileMenu = nullptr;
    wxMenuItem* m_RecentFilesItem = nullptr;

private:
    void CreateFilterBar(wxSizer* pSizer);
    void OnFilterText(wxCommandEvent& Event);
    void OnFilterTimer(wxTimerEvent& Event);
    void OnFilterHistory(wxCommandEvent& Event);
    // Stops the running match, if any, and waits for its thread.
    void CancelFilter();
    void StartFilter(const CRecordQuery& Query);
    void ShowFilterResult(uint64_t Generation, std::vector<int32_t> Rows);
    // Shows every record (no filter).
    void ShowAllRows();
    void RememberFilter(const wxString& Text);
    void UpdateFilterMenu();
    void ShowFilterStatus();

    // Shows the new log's clients in the Bots window, when it is open.
    void UpdateBotsWindow();

    wxWeakRef<CBotsWindow> m_pBotsWindow;
    // Loads the country file beside the program, with its IPv6 lines when IPv6 clients are in.
    void LoadCountryFile();
    void UpdateIpv6Menu();
    CIpv6ClientOptions m_Ipv6Options;
    // The files of the log shown, to read again when an IPv6 choice changes.
    std::vector<wxString> m_OpenFileNames;
    wxMenu* m_ViewMenu = nullptr;
    wxTimer m_FilterTimer;
    // The recent queries, most recent first, kept in the configuration store.
    std::vector<wxString> m_FilterHistory;
    std::shared_ptr<CRecordFilter> m_pRecordFilter;
    std::thread m_FilterThread;
    std::shared_ptr<std::atomic<bool>> m_pFilterCancel;
    // Raised by each match started; a result of an older one is dropped.
    uint64_t m_FilterGeneration = 0;
    uint64_t m_FilterShownGeneration = 0;
    bool m_bFilterActive = false;
    std::vector<int32_t> m_FilterRows;
    // The query applied last, so that a pause in typing does not repeat it.
    wxString m_AppliedFilter;
};
