#include <wx/wx.h>

#include "main.h"

#include "AgentFilter.h"
#include "BotsWindow.h"
#include "ClientFacts.h"
#include "CrawlerFacts.h"
#include "CsvFileDialog.h"
#include "FilteredLog.h"
#include "HeadlessCommand.h"
#include "LineReader.h"
#include "ListViewCtxMenuHlp.h"
#include "LoadJob.h"
#include "LogFileSet.h"
#include "LogParser.h"
#include "ProfilingTimer.h"
#include "RecordCsv.h"
#include "RecordFilter.h"
#include "RecordQuery.h"
#include "ReqFilter.h"
#include "TimeHistogram.h"
#include "TimelineWindow.h"
#include "UsableReport.h"
#include "WebLogListView.h"

#include <wx/aboutdlg.h>
#include <wx/cmdline.h>
#include <wx/config.h>
#include <wx/dir.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/notebook.h>
#include <wx/progdlg.h>
#include <wx/srchctrl.h>
#include <wx/stdpaths.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

bool g_DeveloperMode = false;

namespace
{

// A load shows its progress once it has taken this long, and updates it this often.
constexpr unsigned PROGRESS_DELAY_MS = 500;
constexpr unsigned PROGRESS_STEP_MS = 50;
constexpr int PROGRESS_RANGE = 1000;
// The window gives up a FIFO or pipe that gives nothing for this long: nothing says that anybody
// will ever write to it, and the user is waiting.
constexpr unsigned STREAM_FIRST_BYTE_WAIT_MS = 5000;

CLoadRequest MakeLoadRequest(const std::vector<wxString>& FileNames)
{
    CLoadRequest Request;
    Request.FileNames = FileNames;
    Request.StreamFirstByteWaitMilliseconds = STREAM_FIRST_BYTE_WAIT_MS;
    return Request;
}

// Typing applies the filter after this pause.
constexpr int FILTER_TYPING_PAUSE_MS = 300;
constexpr size_t FILTER_HISTORY_SIZE = 20;
const char* const FILTER_HISTORY_GROUP = "/FilterHistory";

const char* const FILTER_HINT = "Filter: status:404 agent:bot -ip:66.249.";
const char* const FILTER_TOOLTIP =
    "Show only the records that match every term; a leading - excludes.\n"
    "  word, \"two words\", /regex/i   in the request or the user agent\n"
    "  request:php  agent:googlebot  method:POST\n"
    "  status:404,5xx  ip:66.249.64.0/19  ip:66.249.  country:DE,none\n"
    "  is:bot  is:general  is:spoofed  is:verified  family:GPTBot  purpose:ai\n"
    "  time:2015-05-18  time:2015-05-18T10:00..2015-05-18T11:59\n"
    "Enter applies, Escape clears, Ctrl+F comes here.";

// The load of the log named on the command line, started before the toolkit (see
// StartEarlyLoad); the frame takes it over.
std::unique_ptr<CLoadJob> s_pEarlyLoad;
CIpv6ClientOptions s_CommandLineIpv6;

// The stored choice, or the command line's for this run.
CIpv6ClientOptions GetStartIpv6Options(const CIpv6ClientOptions& Stored)
{
    CIpv6ClientOptions Options = Stored;
    Options.bInclude = Options.bInclude || s_CommandLineIpv6.bInclude;
    Options.bPrefix64 = Options.bPrefix64 || s_CommandLineIpv6.bPrefix64;
    return Options;
}

} // namespace

void StartEarlyLoad(const std::string& LogName)
{
    // File names are in the user's character set, as the toolkit will read them.
    std::setlocale(LC_ALL, "");
    wxFileName Name(wxString(LogName.c_str(), *wxConvFileName));
    Name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_CASE | wxPATH_NORM_ABSOLUTE);
    auto pParser = std::make_shared<CLogParser>();
    ApplyIpv6ClientOptions(*pParser, GetStartIpv6Options(ReadStoredIpv6ClientOptions()));
    // The crawler data is read from the working directory, as the frame would.
    s_pEarlyLoad = std::make_unique<CLoadJob>(pParser, MakeLoadRequest({Name.GetFullPath()}),
                                              LoadCrawlerData(wxString()));
}

void SetCommandLineIpv6Options(const CIpv6ClientOptions& Options)
{
    s_CommandLineIpv6 = Options;
}

#ifndef SENTROVA_NO_APP_ENTRY
wxIMPLEMENT_WX_THEME_SUPPORT wxIMPLEMENT_APP_NO_MAIN(CMainApp);

// The report and the export print to standard output and must run where there is no display
// (over SSH, from cron), and so must --help, --version and a mistyped option: the whole command
// line is read before the toolkit starts, and the toolkit gets only what the window uses.
int main(int argc, char** argv)
{
    const CCommandLine Line =
        ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (Line.Action != COMMAND_OPEN_WINDOW)
        return RunHeadlessCommand(Line);
    SetCommandLineIpv6Options(Line.Ipv6);
    if (Line.LogFiles.size() == 1 && Line.LogFiles[0] != "-")
        StartEarlyLoad(Line.LogFiles[0]);
    std::vector<std::string> Arguments =
        GetWindowArguments(Line, argc > 0 ? argv[0] : std::string("sentrova"));
    std::vector<char*> WindowArgv;
    for (std::string& Argument : Arguments)
        WindowArgv.push_back(Argument.data());
    WindowArgv.push_back(nullptr);
    int WindowArgc = int(Arguments.size());
    return wxEntry(WindowArgc, WindowArgv.data());
}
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
        new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, m_LogFileName, m_Filter);
    pFrame->Show(true);
    ReportWhenUsable(pFrame);
    return true;
}

void CMainApp::OnInitCmdLine(wxCmdLineParser& Parser)
{
    wxApp::OnInitCmdLine(Parser);
    Parser.AddSwitch(wxString(), "dev", _("Developer mode"), 0);
    Parser.AddOption(wxString(), "filter", _("Filter query"), wxCMD_LINE_VAL_STRING, 0);
    Parser.AddParam("Log filename", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

bool CMainApp::OnCmdLineParsed(wxCmdLineParser& Parser)
{
    const bool bResult = wxApp::OnCmdLineParsed(Parser);
    if (!bResult)
        return false;
    if (Parser.Found("dev"))
        g_DeveloperMode = true;
    Parser.Found("filter", &m_Filter);
    // "-" is the standard input, not a file of that name in the working folder.
    if (Parser.GetParamCount() == 1 && Parser.GetParam(0) == "-")
        m_LogFileName = Parser.GetParam(0);
    else if (Parser.GetParamCount() == 1)
    {
        wxFileName Name(Parser.GetParam(0));
        Name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_CASE | wxPATH_NORM_ABSOLUTE);
        m_LogFileName = Name.GetFullPath();
    }
    return bResult;
}

CMainFrame::CMainFrame(const wxString& Title, const wxPoint& Pos, const wxSize& Size,
                       const wxString& LogFileName, const wxString& Filter)
    : wxFrame(nullptr, wxID_ANY, Title, Pos, Size, wxDEFAULT_FRAME_STYLE, wxFrameNameStr),
      m_FilterTimer(this)
{
    m_LogParser = std::make_shared<CLogParser>();
    if (wxConfigBase* pConfig = wxConfigBase::Get())
        m_Ipv6Options = GetStartIpv6Options(ReadIpv6ClientOptions(*pConfig));
    // From the working directory, like the bot pattern files the store has just read (the load
    // of the command line's log has read it already).
    m_pCrawlerData = s_pEarlyLoad ? s_pEarlyLoad->GetCrawlerData() : LoadCrawlerData(wxString());
    // Dates are shown in the user's own format ("%x %X").
    std::setlocale(LC_ALL, "");
    CreateMenus();

    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    Bind(wxEVT_DROP_FILES, &CMainFrame::OnDropFiles, this);
    DragAcceptFiles(true);

    wxBoxSizer* pSizer = new wxBoxSizer(wxVERTICAL);
    CreateFilterBar(pSizer);
    m_Notebook =
        new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxNotebookNameStr);
    m_DataViewCtrl =
        new wxDataViewCtrl(m_Notebook, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(1000, 500)), 0,
                           wxDefaultValidator, wxDataViewCtrlNameStr);
    m_TreeModel = new CWebLogTreeModel(&m_IpToCountryDb);
    m_TreeModel->AttachToCtrl(m_DataViewCtrl);
    m_ListView =
        new CWebLogListView(&m_IpToCountryDb, m_Notebook, wxDefaultPosition, wxDefaultSize);
    m_Notebook->AddPage(m_DataViewCtrl, "Tree View");
    m_Notebook->AddPage(m_ListView, "List View");
    pSizer->Add(m_Notebook, 1, wxEXPAND, 0);

    CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY, wxStatusLineNameStr);

    LoadCountryFile();

    if (!LogFileName.empty())
        OnLoadLog(LogFileName);
    SetStatusText("Hello", 0);
    if (!Filter.empty())
        SetFilterText(Filter);

    SetSizer(pSizer);
    // The data view gets its best size as the notebook's page; the notebook adds its tab row to
    // that (sizing the client to the page alone squeezes the page and makes GTK complain).
    SetClientSize(pSizer->CalcMin());
    Centre(wxBOTH);
}

CMainFrame::~CMainFrame()
{
    CancelFilter();
    m_FilterTimer.Stop();
    wxConfigBase* pConfig = wxConfigBase::Get(true);
    if (pConfig && m_FileHistory)
        m_FileHistory->Save(*pConfig);
    m_LogParser.reset();
    m_FileHistory.reset();
    m_TreeModel.reset(nullptr);
}

void CMainFrame::CreateMenus()
{
    m_MenuBar = new wxMenuBar();
    m_FileMenu = new wxMenu();
    wxMenu* pViewMenu = new wxMenu();
    wxMenu* pHelpMenu = new wxMenu();

    m_FileMenu->Append(ID_OPEN_LOG, "Open log file...\tCtrl-O", wxString(), wxITEM_NORMAL);
    m_FileMenu->Bind(wxEVT_MENU, &CMainFrame::OnOpen, this, ID_OPEN_LOG);
    m_FileMenu->Append(ID_OPEN_LOGS, "Open log files...\tCtrl-Shift-O", wxString(), wxITEM_NORMAL);
    m_FileMenu->Bind(wxEVT_MENU, &CMainFrame::OnOpenFiles, this, ID_OPEN_LOGS);

    wxMenu* pRecentFilesMenu = new wxMenu();
    m_FileHistory = std::make_shared<wxFileHistory>(9, ID_FILE_HISTORY_FIRST);
    m_FileHistory->SetMenuPathStyle(wxFH_PATH_SHOW_ALWAYS);
    m_FileHistory->UseMenu(pRecentFilesMenu);
    wxConfigBase* pConfig = wxConfigBase::Get();
    // Stored paths are file names, not templates: "%HOME%" in a name stays as written.
    pConfig->SetExpandEnvVars(false);
    m_FileHistory->Load(*pConfig);
    for (int i = 0; i < m_FileHistory->GetMaxFiles(); ++i)
        Bind(wxEVT_MENU, &CMainFrame::OnFileHistory, this, ID_FILE_HISTORY_FIRST + i);

    m_RecentFilesItem = m_FileMenu->AppendSubMenu(pRecentFilesMenu, "Recent Files");
    m_FileMenu->Append(ID_EXPORT_LIST, "Export list as CSV...", wxString(), wxITEM_NORMAL);
    m_FileMenu->Bind(wxEVT_MENU, &CMainFrame::OnExportList, this, ID_EXPORT_LIST);
    m_FileMenu->AppendSeparator();
    m_FileMenu->Append(wxID_EXIT, "&Exit", wxString(), wxITEM_NORMAL);
    m_FileMenu->Bind(wxEVT_MENU, &CMainFrame::OnExit, this, wxID_EXIT);
    m_FileMenu->Bind(wxEVT_MENU_OPEN, &CMainFrame::OnMenuOpen, this);

    if (g_DeveloperMode)
    {
        pViewMenu->Append(ID_PROFILING_INFO, "Profiling info...\tCtrl-P", wxString(),
                          wxITEM_NORMAL);
        pViewMenu->Bind(wxEVT_MENU, &CMainFrame::OnProfilingInfo, this, ID_PROFILING_INFO);
    }
    pViewMenu->Append(ID_REQUESTS, "Requests", wxString(), wxITEM_NORMAL);
    pViewMenu->Bind(wxEVT_MENU, &CMainFrame::OnRequests, this, ID_REQUESTS);
    pViewMenu->Append(ID_USER_AGENTS, "User Agents", wxString(), wxITEM_NORMAL);
    pViewMenu->Bind(wxEVT_MENU, &CMainFrame::OnUserAgents, this, ID_USER_AGENTS);
    pViewMenu->AppendSeparator();
    pViewMenu->Append(ID_EXPAND_ALL, "Expand all", wxString(), wxITEM_NORMAL);
    pViewMenu->Bind(wxEVT_MENU, &CMainFrame::OnExpandAll, this, ID_EXPAND_ALL);
    pViewMenu->AppendSeparator();
    pViewMenu->Append(ID_TIMELINE, "Timeline\tCtrl-T", wxString(), wxITEM_NORMAL);
    pViewMenu->Bind(wxEVT_MENU, &CMainFrame::OnTimeline, this, ID_TIMELINE);
    pViewMenu->Append(ID_SHOW_ALL_RECORDS, "Show all records", wxString(), wxITEM_NORMAL);
    pViewMenu->Bind(wxEVT_MENU, &CMainFrame::OnShowAllRecords, this, ID_SHOW_ALL_RECORDS);
    // Last, so that the entries above keep their places.
    pViewMenu->AppendSeparator();
    pViewMenu->Append(ID_BOTS, "Bots...", wxString(), wxITEM_NORMAL);
    pViewMenu->Bind(wxEVT_MENU, &CMainFrame::OnBots, this, ID_BOTS);
    pViewMenu->AppendSeparator();
    pViewMenu->AppendCheckItem(ID_INCLUDE_IPV6, "Include IPv6 clients");
    pViewMenu->AppendCheckItem(ID_GROUP_IPV6_BY_64, "Group IPv6 clients by /64");
    Bind(wxEVT_MENU, &CMainFrame::OnIpv6Option, this, ID_INCLUDE_IPV6, ID_GROUP_IPV6_BY_64);
    m_ViewMenu = pViewMenu;
    UpdateIpv6Menu();

    pHelpMenu->Append(ID_ABOUT, "About", wxString(), wxITEM_NORMAL);
    pHelpMenu->Bind(wxEVT_MENU, &CMainFrame::OnAbout, this, ID_ABOUT);

    m_MenuBar->Append(m_FileMenu, "&File");
    m_MenuBar->Append(pViewMenu, "&View");
    m_MenuBar->Append(pHelpMenu, "&Help");
    SetMenuBar(m_MenuBar);
}

void CMainFrame::OnOpen(wxCommandEvent&)
{
    const wxString Filter =
        wxString::Format("All files (%s)|%s|TXT files (*.txt)|*.txt",
                         wxFileSelectorDefaultWildcardStr, wxFileSelectorDefaultWildcardStr);
    const wxString FileName = wxFileSelector("Choose log file", wxString(), wxString(), wxString(),
                                             Filter, wxFD_OPEN | wxFD_FILE_MUST_EXIST, this);
    SetStatusText(wxString(), 0);
    if (!FileName.empty())
        OnLoadLog(FileName);
}

// Several files at once, loaded as one log.
void CMainFrame::OnOpenFiles(wxCommandEvent&)
{
    const wxString Filter =
        wxString::Format("All files (%s)|%s|TXT files (*.txt)|*.txt",
                         wxFileSelectorDefaultWildcardStr, wxFileSelectorDefaultWildcardStr);
    wxFileDialog Dialog(this, "Choose log files", wxString(), wxString(), Filter,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    const bool bChosen = Dialog.ShowModal() == wxID_OK;
    SetStatusText(wxString(), 0);
    wxArrayString Paths;
    if (bChosen)
        Dialog.GetPaths(Paths);
    if (!Paths.empty())
        OnLoadLogFiles(std::vector<wxString>(Paths.begin(), Paths.end()));
}

void CMainFrame::OnExportList(wxCommandEvent&)
{
    const wxString FileName = AskCsvExportFile(this, "sentrova-list.csv");
    if (FileName.empty())
        return;
    wxBusyCursor Busy;
    if (ExportListCsv(FileName))
        SetStatusText(wxString::Format("%zu rows exported to %s",
                                       m_ListView->m_IncludedItems.size(), FileName),
                      0);
    else
        SetStatusText(wxString::Format("Could not write %s", FileName), 0);
}

bool CMainFrame::ExportListCsv(const wxString& FileName)
{
    if (!m_ListView || !m_LogParser)
        return false;
    std::FILE* pFile = OpenCsvFile(FileName);
    const bool bWritten =
        pFile != nullptr &&
        ExportRecordRowsCsv(pFile, *m_LogParser, *m_ListView->m_pItems, m_ListView->m_IncludedItems,
                            m_IpToCountryDb.IsSorted() ? &m_IpToCountryDb : nullptr,
                            m_pCrawlerFacts.get());
    return CloseCsvFile(pFile, bWritten, FileName);
}

void CMainFrame::OnExit(wxCommandEvent&)
{
    Close(true);
}

void CMainFrame::OnMenuOpen(wxMenuEvent&)
{
    if (m_RecentFilesItem)
        m_RecentFilesItem->Enable(m_FileHistory && m_FileHistory->GetCount() > 0);
}

void CMainFrame::OnFileHistory(wxCommandEvent& Event)
{
    if (!m_FileHistory)
        return;
    const int Index = Event.GetId() - ID_FILE_HISTORY_FIRST;
    if (Index >= 0 && (size_t)Index < m_FileHistory->GetCount())
        OnLoadLog(m_FileHistory->GetHistoryFile((size_t)Index));
    else
        wxASSERT(false);
}

void CMainFrame::OnProfilingInfo(wxCommandEvent&)
{
    wxMessageBox(BuildProfilingReport(), "Profiling info", wxOK | wxCENTRE, nullptr);
}

void CMainFrame::OnExpandAll(wxCommandEvent&)
{
    wxBusyCursor Busy;
    const int Page = m_Notebook->FindPage(m_DataViewCtrl);
    if (Page != wxNOT_FOUND)
        m_Notebook->ChangeSelection((size_t)Page);
    wxASSERT(m_TreeModel);
    if (m_TreeModel)
        m_TreeModel->ExpandAll();
}

void CMainFrame::OnRequests(wxCommandEvent&)
{
    ++m_ModalCount;
    const wxString Term = ShowRequestsWindow(m_TreeModel.get(), m_LogParser, this, GetFilterRows());
    --m_ModalCount;
    if (!Term.empty())
        AddFilterTerm(Term);
}

void CMainFrame::OnUserAgents(wxCommandEvent&)
{
    ++m_ModalCount;
    const wxString Term = ShowAgentsWindow(m_TreeModel.get(), m_LogParser, this, GetFilterRows());
    --m_ModalCount;
    if (!Term.empty())
        AddFilterTerm(Term);
}

void CMainFrame::OnTimeline(wxCommandEvent&)
{
    int64_t From = 0;
    int64_t To = 0;
    ++m_ModalCount;
    const bool bChosen = ShowTimelineWindow(
        m_bFilterActive ? MakeFilteredParser(*m_LogParser, m_FilterRows) : m_LogParser, this, From,
        To);
    --m_ModalCount;
    if (bChosen)
    {
        SetFilterTimeRange(From, To);
        const int Page = m_Notebook->FindPage(m_ListView);
        if (Page != wxNOT_FOUND)
            m_Notebook->ChangeSelection((size_t)Page);
    }
}

void CMainFrame::OnBots(wxCommandEvent&)
{
    if (m_pBotsWindow)
    {
        m_pBotsWindow->Raise();
        return;
    }
    m_pBotsWindow =
        new CBotsWindow(this, [this](uint64_t RecordIndex) { ShowRecordInTree(RecordIndex); });
    UpdateBotsWindow();
    m_pBotsWindow->Show();
}

void CMainFrame::UpdateBotsWindow()
{
    if (m_pBotsWindow)
        m_pBotsWindow->SetLog(
            m_pCrawlerFacts, m_LogParser->m_BotIpNumbers, m_LogParser->m_BotIpv6Clients,
            m_IpToCountryDb.IsSorted() ? &m_IpToCountryDb : nullptr, m_LogParser->m_LogItems);
}

void CMainFrame::ShowRecordInTree(uint64_t RecordIndex)
{
    if (!m_TreeModel || !m_LogParser || RecordIndex >= m_LogParser->m_LogItems->size())
        return;
    // A record the filter hides has no node to select.
    if (m_bFilterActive &&
        !std::binary_search(m_FilterRows.begin(), m_FilterRows.end(), int32_t(RecordIndex)))
    {
        SetStatusText("The filter hides this client's first record", 0);
        return;
    }
    const int Page = m_Notebook->FindPage(m_DataViewCtrl);
    if (Page != wxNOT_FOUND)
        m_Notebook->ChangeSelection((size_t)Page);
    m_TreeModel->SelectItem(
        CWebLogTreeModel::IDToItem(CWebLogTreeModel::IndexToID(size_t(RecordIndex), false)));
    Raise();
}

void CMainFrame::OnShowAllRecords(wxCommandEvent&)
{
    if (!m_ListView)
        return;
    if (m_ListView->HasTimeRange())
        m_ListView->ClearTimeRange();
    SetFilterText(wxString());
    SetStatusText(wxString::Format("All %zu records", m_ListView->m_pItems->size()), 0);
}

// The tree control keeps Ctrl+P for itself (cursor up), so the menu accelerator would never fire
// while the tree has the focus; the key is taken before any control sees it.
void CMainFrame::OnCharHook(wxKeyEvent& Event)
{
    if (g_DeveloperMode && Event.GetModifiers() == wxMOD_CONTROL && Event.GetKeyCode() == 'P')
    {
        wxCommandEvent Command(wxEVT_MENU, ID_PROFILING_INFO);
        OnProfilingInfo(Command);
        return;
    }
    if (Event.GetModifiers() == wxMOD_CONTROL && Event.GetKeyCode() == 'F' && m_FilterCtrl)
    {
        m_FilterCtrl->SetFocus();
        m_FilterCtrl->SelectAll();
        return;
    }
    if (Event.GetModifiers() == wxMOD_NONE && Event.GetKeyCode() == WXK_ESCAPE && m_FilterCtrl &&
        m_FilterCtrl->HasFocus())
    {
        SetFilterText(wxString());
        return;
    }
    Event.Skip();
}

void CMainFrame::OnAbout(wxCommandEvent&)
{
    wxAboutDialogInfo Info;
    Info.SetName(wxTheApp->GetAppName());
    Info.SetCopyright("(C) 2026 Pellworth");
    Info.SetVersion("1.0.1");
    Info.SetWebSite("https://sentrova.pellworth.example", "https://sentrova.pellworth.example");
    wxAboutBox(Info, this);
}

wxString CMainFrame::FindIpToCountryDbFile()
{
    return ::FindIpToCountryDbFile(GetProgramFolder());
}

void CMainFrame::ParseIpToCountryDb(const wxString& Path)
{
    ShowCountryFileLoad(LoadIpToCountryDbFile(Path, m_IpToCountryDb, AnnounceCountryFileLoad()));
}

std::function<void(const wxString&)> CMainFrame::AnnounceCountryFileLoad()
{
    return [this](const wxString&) { SetStatusText("Parsing IpToCountry database...", 0); };
}

void CMainFrame::LoadCountryFile()
{
    m_IpToCountryDb = CIpToCountryDb();
    m_IpToCountryDb.SetIncludeIpv6(m_Ipv6Options.bInclude);
    ShowCountryFileLoad(LoadIpToCountryDbBesideProgram(m_IpToCountryDb, AnnounceCountryFileLoad()));
}

void CMainFrame::UpdateIpv6Menu()
{
    if (!m_ViewMenu)
        return;
    m_ViewMenu->Check(ID_INCLUDE_IPV6, m_Ipv6Options.bInclude);
    m_ViewMenu->Check(ID_GROUP_IPV6_BY_64, m_Ipv6Options.bPrefix64);
    // Networks group only the clients that are included.
    m_ViewMenu->Enable(ID_GROUP_IPV6_BY_64, m_Ipv6Options.bInclude);
}

void CMainFrame::OnIpv6Option(wxCommandEvent& Event)
{
    CIpv6ClientOptions Options = m_Ipv6Options;
    if (Event.GetId() == ID_INCLUDE_IPV6)
        Options.bInclude = Event.IsChecked();
    else
        Options.bPrefix64 = Event.IsChecked();
    if (wxConfigBase* pConfig = wxConfigBase::Get())
        WriteIpv6ClientOptions(*pConfig, Options);
    SetIpv6ClientOptions(Options);
}

void CMainFrame::SetIpv6ClientOptions(const CIpv6ClientOptions& Options)
{
    const bool bCountriesLackIpv6 = Options.bInclude && !m_IpToCountryDb.GetIncludeIpv6();
    const bool bChanged = Options != m_Ipv6Options;
    m_Ipv6Options = Options;
    UpdateIpv6Menu();
    if (bCountriesLackIpv6)
        LoadCountryFile();
    // The standard input cannot be read a second time: the choice holds for the next log.
    if (!bChanged || m_OpenFileNames.empty() || m_OpenFileNames == std::vector<wxString>{"-"})
        return;
    const std::vector<wxString> FileNames = m_OpenFileNames;
    if (FileNames.size() == 1)
        OnLoadLog(FileNames.front());
    else
        OnLoadLogFiles(FileNames);
}

void CMainFrame::ShowCountryFileLoad(const CCountryFileLoad& Load)
{
    if (Load.Path.empty())
        SetStatusText("dbip-country-lite.csv not found", 1);
    else if (Load.bLoaded)
        SetStatusText(wxString::Format("%s: %zu records processed.",
                                       wxFileName(Load.Path).GetFullName(), Load.Count),
                      1);
}

size_t CMainFrame::LoadLog(const wxString& FileName)
{
    return RunLoad({FileName}).Records;
}

CLoadResult CMainFrame::RunLoad(const std::vector<wxString>& FileNames)
{
    wxBusyCursor Busy;
    // The log named on the command line may be loading since before the toolkit started.
    std::unique_ptr<CLoadJob> pJob = std::move(s_pEarlyLoad);
    if (pJob && pJob->GetRequest().FileNames == FileNames &&
        pJob->GetParser()->GetIncludeIpv6Clients() == m_Ipv6Options.bInclude &&
        pJob->GetParser()->GetIpv6Prefix64() == m_Ipv6Options.bPrefix64)
        m_LogParser = pJob->GetParser();
    else
    {
        pJob.reset();
        ApplyIpv6ClientOptions(*m_LogParser, m_Ipv6Options);
        pJob = std::make_unique<CLoadJob>(m_LogParser, MakeLoadRequest(FileNames), m_pCrawlerData);
    }
    m_OpenFileNames = FileNames;
    // A short load ends before anything is shown; a longer one in a shown window shows how far
    // it is, with Cancel.
    if (IsShown() && !pJob->WaitForRecords(PROGRESS_DELAY_MS))
        FollowLoad(*pJob);
    pJob->WaitForRecords();
    return ShowParsedRecords(*pJob);
}

void CMainFrame::FollowLoad(CLoadJob& Job)
{
    wxProgressDialog Dialog("Loading", wxString::FromUTF8(FormatLoadProgress(Job.GetProgress())),
                            PROGRESS_RANGE, this,
                            wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
    // Update and Pulse let the windows repaint while the load runs on its own thread.
    while (!Job.WaitForRecords(PROGRESS_STEP_MS))
    {
        const CLoadProgress Progress = Job.GetProgress();
        const wxString Text = wxString::FromUTF8(FormatLoadProgress(Progress));
        const bool bGoOn =
            Progress.FileBytesTotal == 0
                ? Dialog.Pulse(Text)
                : Dialog.Update(int(std::min<uint64_t>(PROGRESS_RANGE - 1,
                                                       Progress.FileBytesDone * PROGRESS_RANGE /
                                                           Progress.FileBytesTotal)),
                                Text);
        if (!bGoOn)
            Job.Cancel();
    }
}

CLoadResult CMainFrame::ShowParsedRecords(CLoadJob& Job)
{
    CLogItemsPtr pItems = m_LogParser->m_LogItems;
    // The tree empties the previous records, and the list lets go of them right after.
    CancelFilter();
    m_bFilterActive = false;
    m_FilterRows.clear();
    if (m_TreeModel)
    {
        m_TreeModel->SetCrawlerFacts(nullptr);
        m_TreeModel->SetItems(m_LogParser);
    }
    if (m_ListView)
        m_ListView->SetItems(pItems);
    // The crawler facts were computed while the views took the records.
    const CLoadResult Result = Job.Finish();
    m_pCrawlerFacts = Job.GetCrawlerFacts();
    if (m_TreeModel)
        m_TreeModel->SetCrawlerFacts(m_pCrawlerFacts);
    m_pRecordFilter = std::make_shared<CRecordFilter>(
        pItems, std::make_shared<CLogClientFacts>(
                    m_LogParser->m_BotIpNumbers, m_LogParser->m_BotIpv6Clients,
                    m_IpToCountryDb.IsSorted() ? &m_IpToCountryDb : nullptr, m_pCrawlerFacts));
    UpdateBotsWindow();
    // The filter in the bar holds for the new log too.
    m_AppliedFilter.clear();
    if (m_FilterCtrl && !m_FilterCtrl->GetValue().empty())
        ApplyFilter();
    return Result;
}

void CMainFrame::OnLoadLog(const wxString& FileName)
{
    SetStatusText("Parsing Log file...", 0);
    const size_t Count = LoadLog(FileName);
    // A load that did not end normally says why after the count.
    CLoadResult Result = m_LogParser->m_LoadResult;
    Result.Records = Count;
    SetStatusText(wxString(FormatLoadStatus(Result, m_LogParser->m_SkippedLines.Ipv6Client,
                                            m_Ipv6Options.bInclude)),
                  0);
    // The standard input cannot be opened again from the list.
    if (Count != 0 && m_FileHistory && FileName != "-")
        m_FileHistory->AddFileToHistory(FileName);
}

size_t CMainFrame::LoadLogFiles(const std::vector<wxString>& FileNames)
{
    return RunLoad(FileNames).Records;
}

void CMainFrame::OnLoadLogFiles(const std::vector<wxString>& FileNames)
{
    SetStatusText("Parsing Log files...", 0);
    LoadLogFiles(FileNames);
    SetStatusText(
        wxString(FormatLoadStatus(m_LogParser->m_LoadResult, m_LogParser->m_SkippedLines.Ipv6Client,
                                  m_Ipv6Options.bInclude)),
        0);
}

void CMainFrame::OnDropFiles(wxDropFilesEvent& Event)
{
    if (m_ModalCount != 0 || Event.GetNumberOfFiles() <= 0)
        return;
    OnLoadLog(Event.GetFiles()[0]);
}

void CMainFrame::CreateFilterBar(wxSizer* pSizer)
{
    wxBoxSizer* pBar = new wxBoxSizer(wxHORIZONTAL);
    m_FilterCtrl = new wxSearchCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                    wxTE_PROCESS_ENTER);
    m_FilterCtrl->ShowCancelButton(true);
    m_FilterCtrl->SetDescriptiveText(FILTER_HINT);
    m_FilterCtrl->SetHint(FILTER_HINT);
    m_FilterCtrl->SetToolTip(FILTER_TOOLTIP);
    m_FilterCtrl->SetName("filter");
    m_FilterError = new wxStaticText(this, wxID_ANY, wxString());
    m_FilterError->SetForegroundColour(*wxRED);
    pBar->Add(m_FilterCtrl, 3, wxALIGN_CENTER_VERTICAL);
    pBar->Add(m_FilterError, 2, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(8));
    pSizer->Add(pBar, 0, wxEXPAND | wxALL, FromDIP(4));

    wxConfigBase* pConfig = wxConfigBase::Get();
    for (size_t i = 0; pConfig && i < FILTER_HISTORY_SIZE; ++i)
    {
        wxString Query;
        if (pConfig->Read(wxString::Format("%s/Query%zu", FILTER_HISTORY_GROUP, i + 1), &Query) &&
            !Query.empty())
            m_FilterHistory.push_back(Query);
    }
    UpdateFilterMenu();

    m_FilterCtrl->Bind(wxEVT_TEXT, &CMainFrame::OnFilterText, this);
    m_FilterCtrl->Bind(wxEVT_SEARCH, [this](wxCommandEvent&) { ApplyFilter(); });
    m_FilterCtrl->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { ApplyFilter(); });
    m_FilterCtrl->Bind(wxEVT_SEARCH_CANCEL, [this](wxCommandEvent&) { SetFilterText(wxString()); });
    Bind(wxEVT_TIMER, &CMainFrame::OnFilterTimer, this, m_FilterTimer.GetId());
    Bind(wxEVT_MENU, &CMainFrame::OnFilterHistory, this, ID_FILTER_HISTORY_FIRST,
         ID_FILTER_HISTORY_LAST);
    // From the context menus of the views.
    Bind(EVT_ADD_FILTER_TERM, [this](wxCommandEvent& Event) { AddFilterTerm(Event.GetString()); });
}

void CMainFrame::OnFilterText(wxCommandEvent&)
{
    m_FilterTimer.StartOnce(FILTER_TYPING_PAUSE_MS);
}

void CMainFrame::OnFilterTimer(wxTimerEvent&)
{
    ApplyFilter();
}

void CMainFrame::OnFilterHistory(wxCommandEvent& Event)
{
    const size_t Index = size_t(Event.GetId() - ID_FILTER_HISTORY_FIRST);
    if (Index < m_FilterHistory.size())
        SetFilterText(m_FilterHistory[Index]);
}

void CMainFrame::SetFilterText(const wxString& Text)
{
    if (!m_FilterCtrl)
        return;
    // ChangeValue sends no text event, so no pause runs after it.
    m_FilterCtrl->ChangeValue(Text);
    m_FilterCtrl->SetInsertionPointEnd();
    ApplyFilter();
}

void CMainFrame::AddFilterTerm(const wxString& Term)
{
    if (!m_FilterCtrl)
        return;
    wxString Text = m_FilterCtrl->GetValue();
    Text.Trim(true);
    SetFilterText(Text.empty() ? Term : Text + " " + Term);
}

void CMainFrame::SetFilterTimeRange(int64_t From, int64_t To)
{
    if (!m_FilterCtrl)
        return;
    const wxString Term = "time:" + FormatLocalTime(From, L"%Y-%m-%dT%H:%M:%S") + ".." +
                          FormatLocalTime(To - 1, L"%Y-%m-%dT%H:%M:%S");
    const std::string Text(m_FilterCtrl->GetValue().utf8_str());
    CRecordQuery Query;
    CQueryError Error;
    if (!Query.Parse(Text, Error))
    {
        SetFilterText(Term);
        return;
    }
    // Each term runs up to the next one; the blanks between belong to the earlier.
    std::string Kept;
    const std::vector<CQueryTerm>& Terms = Query.GetTerms();
    for (size_t i = 0; i < Terms.size(); ++i)
    {
        if (Terms[i].m_Field == QUERY_TIME && !Terms[i].m_bNegated)
            continue;
        const size_t End = i + 1 < Terms.size() ? Terms[i + 1].m_Position : Text.size();
        std::string Part = Text.substr(Terms[i].m_Position, End - Terms[i].m_Position);
        while (!Part.empty() && (Part.back() == ' ' || Part.back() == '\t'))
            Part.pop_back();
        Kept += (Kept.empty() ? "" : " ") + Part;
    }
    SetFilterText(Kept.empty() ? Term : wxString::FromUTF8(Kept) + " " + Term);
}

void CMainFrame::ApplyFilter()
{
    m_FilterTimer.Stop();
    if (!m_FilterCtrl)
        return;
    const wxString Text = m_FilterCtrl->GetValue();
    if (Text == m_AppliedFilter && (m_bFilterActive || IsFilterRunning() || Text.empty()))
        return;
    CRecordQuery Query;
    CQueryError Error;
    const std::string Utf8(Text.utf8_str());
    if (!Query.Parse(Utf8, Error))
    {
        // The views stay as they are.
        m_FilterError->SetLabel(
            wxString::Format("%s, at %zu", wxString::FromUTF8(Error.m_Message), Error.m_Position));
        m_FilterError->SetToolTip(m_FilterError->GetLabel());
        return;
    }
    m_FilterError->SetLabel(wxString());
    m_FilterError->UnsetToolTip();
    m_AppliedFilter = Text;
    if (Query.IsEmpty())
    {
        CancelFilter();
        m_FilterShownGeneration = m_FilterGeneration;
        if (m_bFilterActive)
            ShowAllRows();
        return;
    }
    RememberFilter(Text);
    StartFilter(Query);
}

void CMainFrame::CancelFilter()
{
    if (m_pFilterCancel)
        m_pFilterCancel->store(true);
    if (m_FilterThread.joinable())
        m_FilterThread.join();
    m_pFilterCancel.reset();
}

void CMainFrame::StartFilter(const CRecordQuery& Query)
{
    CancelFilter();
    if (!m_pRecordFilter)
        return;
    auto pCancel = std::make_shared<std::atomic<bool>>(false);
    m_pFilterCancel = pCancel;
    const uint64_t Generation = ++m_FilterGeneration;
    SetStatusText("Filtering...", 0);
    // The thread is joined before the frame goes (CancelFilter); a result still queued then is
    // dropped with the frame's pending events.
    m_FilterThread = std::thread(
        [this, pFilter = m_pRecordFilter, Query, pCancel, Generation]()
        {
            std::vector<int32_t> Rows;
            if (!pFilter->Run(Query, Rows, pCancel.get()))
                return;
            CallAfter([this, Generation, Rows = std::move(Rows)]() mutable
                      { ShowFilterResult(Generation, std::move(Rows)); });
        });
}

void CMainFrame::ShowFilterResult(uint64_t Generation, std::vector<int32_t> Rows)
{
    if (Generation != m_FilterGeneration)
        return;
    m_FilterShownGeneration = Generation;
    m_bFilterActive = true;
    m_FilterRows = std::move(Rows);
    if (m_ListView)
        m_ListView->SetRows(&m_FilterRows);
    if (m_TreeModel)
        m_TreeModel->SetRows(&m_FilterRows);
    ShowFilterStatus();
}

void CMainFrame::ShowAllRows()
{
    m_bFilterActive = false;
    m_FilterRows.clear();
    m_FilterRows.shrink_to_fit();
    if (m_ListView)
        m_ListView->SetRows(nullptr);
    if (m_TreeModel)
        m_TreeModel->SetRows(nullptr);
    ShowFilterStatus();
}

void CMainFrame::ShowFilterStatus()
{
    const size_t Total = m_ListView ? m_ListView->m_pItems->size() : 0;
    if (m_bFilterActive)
        SetStatusText(wxString::Format("%zu of %zu records", m_FilterRows.size(), Total), 0);
    else
        SetStatusText(wxString::Format("All %zu records", Total), 0);
}

void CMainFrame::RememberFilter(const wxString& Text)
{
    auto Found = std::find(m_FilterHistory.begin(), m_FilterHistory.end(), Text);
    if (Found != m_FilterHistory.end())
        m_FilterHistory.erase(Found);
    m_FilterHistory.insert(m_FilterHistory.begin(), Text);
    if (m_FilterHistory.size() > FILTER_HISTORY_SIZE)
        m_FilterHistory.resize(FILTER_HISTORY_SIZE);
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (pConfig)
    {
        pConfig->DeleteGroup(FILTER_HISTORY_GROUP);
        for (size_t i = 0; i < m_FilterHistory.size(); ++i)
            pConfig->Write(wxString::Format("%s/Query%zu", FILTER_HISTORY_GROUP, i + 1),
                           m_FilterHistory[i]);
        pConfig->Flush();
    }
    UpdateFilterMenu();
}

void CMainFrame::UpdateFilterMenu()
{
    if (!m_FilterCtrl)
        return;
    if (m_FilterHistory.empty())
    {
        m_FilterCtrl->SetMenu(nullptr);
        return;
    }
    wxMenu* pMenu = new wxMenu();
    for (size_t i = 0; i < m_FilterHistory.size(); ++i)
    {
        wxString Label = m_FilterHistory[i];
        // A menu label reads & as a mnemonic.
        Label.Replace("&", "&&");
        pMenu->Append(ID_FILTER_HISTORY_FIRST + int(i), Label);
    }
    m_FilterCtrl->SetMenu(pMenu);
}
