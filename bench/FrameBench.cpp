// What a user waits for in the real main window on a big log: the Tree View page's expand,
// "Expand all", scrolling, selecting a record from the IP list and rebuilding the tree, each
// timed up to the moment the control has painted the result; and the start of the program
// itself, from starting it to the window answering input, next to `wc -l` on the same file.
//
// A second build of this benchmark against the distribution's wxWidgets (the native GTK data-view
// control) can be named with --native: its figures are printed beside ours. Each of its steps runs
// in a process of its own with a time limit, since some of them freeze for minutes.
//
//   sentrova_frame_bench --log FILE [--agents FILE] [--requests FILE] [--countries FILE]
//                        [--runs N] [--limit SECONDS] [--native BENCH] [--program SENTROVA]
//                        [--native-program SENTROVA] [--only STEP]

#include "main.h"

#include "IPList.h"
#include "LogParser.h"

#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

struct CFrameBenchOptions
{
    std::string LogFile;
    std::string AgentsFile;
    std::string RequestsFile;
    std::string CountriesFile;
    std::string NativeBench;
    std::string Program;
    std::string NativeProgram;
    std::string Only;
    int Runs = 3;
    double Limit = 30;
};

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of the calling thread: on a busy machine it shows what the work itself costs.
double ThreadCpuSeconds()
{
    timespec Time;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Time);
    return double(Time.tv_sec) + double(Time.tv_nsec) / 1e9;
}

// Wall time, CPU time of all threads and minor page faults of this process.
struct CUsage
{
    double Wall = 0;
    double Cpu = 0;
    double Faults = 0;

    static CUsage Now()
    {
        struct rusage Usage;
        ::getrusage(RUSAGE_SELF, &Usage);
        CUsage Result;
        Result.Wall = ::Now();
        Result.Cpu = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                     double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
        Result.Faults = double(Usage.ru_minflt);
        return Result;
    }
};

double Median(std::vector<double> Values)
{
    if (Values.empty())
        return NAN;
    std::sort(Values.begin(), Values.end());
    const size_t Middle = Values.size() / 2;
    return Values.size() % 2 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

void CopyFile(const std::string& From, const std::string& To)
{
    std::ifstream In(From, std::ios::binary);
    std::ofstream Out(To, std::ios::binary | std::ios::trunc);
    Out << In.rdbuf();
}

// A working folder with the chosen pattern files (the program reads them from its working
// directory) and a home of its own (the frame saves its recent-files list there on closing).
std::string MakeWorkDir(const CFrameBenchOptions& Options)
{
    char Template[] = "/tmp/sentrova-frame-bench-XXXXXX";
    const char* pDir = ::mkdtemp(Template);
    if (pDir == nullptr)
        return std::string();
    const std::string Dir = pDir;
    if (!Options.AgentsFile.empty())
        CopyFile(Options.AgentsFile, Dir + "/BotAgents.txt");
    if (!Options.RequestsFile.empty())
        CopyFile(Options.RequestsFile, Dir + "/BotRequests.txt");
    return Dir;
}

void RemoveWorkDir(const std::string& Dir)
{
    if (Dir.empty())
        return;
    const std::string Command = "rm -rf '" + Dir + "'";
    if (std::system(Command.c_str()) != 0)
        std::fprintf(stderr, "sentrova_frame_bench: could not remove %s\n", Dir.c_str());
}

// Ends the process when a step runs past the limit: a frozen toolkit cannot be interrupted.
class CWatchdog
{
public:
    CWatchdog(const std::string& Step, double Limit)
        : m_Thread(
              [this, Step, Limit]
              {
                  std::unique_lock<std::mutex> Lock(m_Mutex);
                  if (m_Done.wait_for(Lock, std::chrono::duration<double>(Limit),
                                      [this] { return m_bStopped; }))
                      return;
                  std::printf("RESULT %s >%g\n", Step.c_str(), Limit);
                  std::fflush(stdout);
                  ::_exit(0);
              })
    {
    }
    ~CWatchdog()
    {
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_bStopped = true;
        }
        m_Done.notify_all();
        m_Thread.join();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_bStopped = false;
    std::thread m_Thread;
};

class CFrameBenchApp : public wxApp
{
public:
    bool OnInit() override
    {
        SetVendorName("Pellworth");
        SetAppName("Sentrova");
        return true;
    }
};

// The main window on the log, and the ways a user works its Tree View page.
class CTreeSteps
{
public:
    explicit CTreeSteps(CMainFrame* pFrame) : m_pFrame(pFrame), m_pCtrl(pFrame->m_DataViewCtrl)
    {
        // The generic control paints through a window of its own: waiting for its paint event
        // makes every figure include the drawing of the result.
        m_pCtrl->GetMainWindow()->Bind(wxEVT_PAINT,
                                       [this](wxPaintEvent& Event)
                                       {
                                           ++m_Paints;
                                           Event.Skip();
                                       });
        m_pFrame->Show();
        const double Deadline = Now() + 10;
        while (!m_pFrame->IsShownOnScreen() && Now() < Deadline)
            wxTheApp->Yield(true);
        m_pCtrl->SetFocus();
        Settle();
    }

    CWebLogTreeModel& Model() { return *m_pFrame->m_TreeModel; }
    size_t RecordCount() const { return m_pFrame->m_LogParser->m_LogItems->size(); }

    // Lets the control handle everything pending and waits for its next paint, when it is one
    // that reports its paints.
    void Settle()
    {
        const int PaintsBefore = m_Paints;
        m_pCtrl->GetMainWindow()->Refresh();
        const double Deadline = Now() + (m_bPaintsSeen ? 2.0 : 0.05);
        do
        {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);
            wxTheApp->ProcessIdle();
            m_pCtrl->GetMainWindow()->Update();
        } while (m_Paints == PaintsBefore && Now() < Deadline);
        if (m_Paints != PaintsBefore)
            m_bPaintsSeen = true;
    }

    // A fresh tree: every category and client collapsed, as after loading the log.
    void Rebuild()
    {
        const double Start = Now();
        const double CpuStart = ThreadCpuSeconds();
        Model().SetItems(m_pFrame->m_LogParser);
        m_ModelSeconds = Now() - Start;
        m_ModelCpuSeconds = ThreadCpuSeconds() - CpuStart;
        Settle();
    }

    void ExpandGeneral()
    {
        m_pCtrl->Expand(CWebLogTreeModel::IDToItem(Model().GetGeneralCategoryID()));
        Settle();
    }

    void ScrollToTop()
    {
        m_pCtrl->EnsureVisible(CWebLogTreeModel::IDToItem(Model().GetGeneralCategoryID()));
        Settle();
    }

    // The last client of "General", brought into view.
    void ScrollToEndOfGeneral()
    {
        wxDataViewItemArray Clients;
        Model().GetChildren(CWebLogTreeModel::IDToItem(Model().GetGeneralCategoryID()), Clients);
        if (!Clients.empty())
            m_pCtrl->EnsureVisible(Clients.back());
        Settle();
    }

    // The IP list of an analysis window showing the clients of the last records of the log.
    void FillIpList()
    {
        if (!m_pIpList)
        {
            m_pListFrame = new wxFrame(nullptr, wxID_ANY, "IP list");
            m_pIpList = new CIPList(&Model(), m_pListFrame, wxDefaultPosition, wxDefaultSize);
        }
        const CLogItems& Items = *m_pFrame->m_LogParser->m_LogItems;
        std::vector<CLogItemEntry> Entries;
        if (Items.empty())
        {
            m_pIpList->SetLogItems(&Entries);
            return;
        }
        const size_t First = Items.size() > 1000 ? Items.size() - 1000 : 0;
        for (size_t Index = First; Index < Items.size(); ++Index)
            if (Items[Index].m_IpNumber == Items[Items.size() - 1].m_IpNumber)
                Entries.push_back(CLogItemEntry{Index, Items[Index]});
        m_pIpList->SetLogItems(&Entries);
    }

    // Activates the IP list's row, which selects its record in the tree and scrolls to it.
    bool SelectFromIpList()
    {
        if (!m_pIpList || m_pIpList->GetRows().empty())
            return false;
        wxListEvent Event(wxEVT_LIST_ITEM_ACTIVATED, m_pIpList->GetId());
        Event.SetEventObject(m_pIpList);
        Event.m_itemIndex = 0;
        m_pIpList->OnListItemActivated(Event);
        Settle();
        return m_pCtrl->GetSelection() == m_pIpList->GetRows()[0].TreeItem;
    }

    // Loads the log again in this process, as File > Open does: parse, tree and list.
    void Reload(const wxString& LogFile)
    {
        m_pFrame->LoadLog(LogFile);
        Settle();
    }

    void ExpandAll()
    {
        wxCommandEvent Event(wxEVT_MENU, ID_EXPAND_ALL);
        m_pFrame->OnExpandAll(Event);
        Settle();
    }

    // Every client of both categories shows its records after "Expand all".
    bool IsAllExpanded()
    {
        for (int64_t CategoryID : {Model().GetGeneralCategoryID(), Model().GetBotCategoryID()})
        {
            const wxDataViewItem Category = CWebLogTreeModel::IDToItem(CategoryID);
            if (!m_pCtrl->IsExpanded(Category))
                return false;
            wxDataViewItemArray Clients;
            Model().GetChildren(Category, Clients);
            for (size_t Index : {size_t(0), Clients.size() / 2, Clients.size() - 1})
                if (Index < Clients.size() && !m_pCtrl->IsExpanded(Clients[Index]))
                    return false;
        }
        return true;
    }

    void Close()
    {
        if (m_pListFrame)
            m_pListFrame->Destroy();
        m_pFrame->Destroy();
        wxTheApp->ProcessIdle();
    }

private:
    CMainFrame* m_pFrame;
    wxDataViewCtrl* m_pCtrl;
    wxFrame* m_pListFrame = nullptr;
    CIPList* m_pIpList = nullptr;
    int m_Paints = 0;
    bool m_bPaintsSeen = false;

public:
    // The model's share of the last rebuild, without the control's.
    double m_ModelSeconds = 0;
    double m_ModelCpuSeconds = 0;
};

struct CStep
{
    const char* pName;
    const char* pTitle;
    double Target;
    // Untimed preparation before each run, then the timed work.
    std::function<void(CTreeSteps&)> Prepare;
    std::function<void(CTreeSteps&)> Work;
};

std::vector<CStep> TreeSteps()
{
    return {
        {"setitems", "SetItems with the control", 0.5, [](CTreeSteps&) {},
         [](CTreeSteps& Steps) { Steps.Rebuild(); }},
        {"expand-general", "expand General", 0.5, [](CTreeSteps& Steps) { Steps.Rebuild(); },
         [](CTreeSteps& Steps) { Steps.ExpandGeneral(); }},
        {"scroll-end", "scroll to the end of General (expanded)", 0.2,
         [](CTreeSteps& Steps)
         {
             Steps.Rebuild();
             Steps.ExpandGeneral();
             Steps.ScrollToTop();
         },
         [](CTreeSteps& Steps) { Steps.ScrollToEndOfGeneral(); }},
        {"select", "select a record near the end from the IP list", 0.3,
         [](CTreeSteps& Steps)
         {
             Steps.Rebuild();
             Steps.FillIpList();
         },
         [](CTreeSteps& Steps)
         {
             if (!Steps.SelectFromIpList())
                 std::printf("  (the record was not selected)\n");
         }},
        {"expand-all", "\"Expand all\"", 10, [](CTreeSteps& Steps) { Steps.Rebuild(); },
         [](CTreeSteps& Steps)
         {
             Steps.ExpandAll();
             if (!Steps.IsAllExpanded())
                 std::printf("  (\"Expand all\" left clients collapsed)\n");
         }},
    };
}

CMainFrame* OpenFrame(const CFrameBenchOptions& Options)
{
    auto* pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize,
                                  wxString::FromUTF8(Options.LogFile.c_str()));
    if (!Options.CountriesFile.empty())
        pFrame->ParseIpToCountryDb(wxString::FromUTF8(Options.CountriesFile.c_str()));
    return pFrame;
}

std::string FormatSeconds(double Seconds)
{
    char Buffer[64];
    if (std::isnan(Seconds))
        std::snprintf(Buffer, sizeof(Buffer), "%10s", "-");
    else if (Seconds < 0)
        std::snprintf(Buffer, sizeof(Buffer), "%8s s",
                      (">" + std::to_string(int(-Seconds))).c_str());
    else
        std::snprintf(Buffer, sizeof(Buffer), "%8.3f s", Seconds);
    return Buffer;
}

void PrintUsage(const char* pWhat, const CUsage& Before, const CUsage& After)
{
    std::printf("  %-48s %s   CPU %.3f s, %.0f page faults\n", pWhat,
                FormatSeconds(After.Wall - Before.Wall).c_str(), After.Cpu - Before.Cpu,
                After.Faults - Before.Faults);
}

// Runs one step in this process: the child side of a native run. Prints "RESULT step seconds".
int RunOnlyStep(const CFrameBenchOptions& Options)
{
    const CUsage OpenStart = CUsage::Now();
    CTreeSteps Steps(OpenFrame(Options));
    if (Options.Only == "reload")
    {
        PrintUsage("first load", OpenStart, CUsage::Now());
        const CUsage Before = CUsage::Now();
        Steps.Reload(wxString::FromUTF8(Options.LogFile.c_str()));
        PrintUsage("second load", Before, CUsage::Now());
    }
    for (const CStep& Step : TreeSteps())
    {
        if (Options.Only != Step.pName)
            continue;
        double Seconds = 0;
        {
            // A preparation that freezes (expanding a category, on some controls) counts as a
            // step that does.
            CWatchdog Watchdog(Step.pName, Options.Limit);
            Step.Prepare(Steps);
            const double Start = Now();
            Step.Work(Steps);
            Seconds = Now() - Start;
        }
        std::printf("RESULT %s %.4f\n", Step.pName, Seconds);
        if (Options.Only == "setitems")
            std::printf("model alone %.4f s, CPU %.4f s\n", Steps.m_ModelSeconds,
                        Steps.m_ModelCpuSeconds);
    }
    std::fflush(stdout);
    Steps.Close();
    return 0;
}

// Runs a program, returns its standard output; Seconds is the time until it ended.
std::string RunCapture(const std::vector<std::string>& Args, const std::string& WorkDir)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return std::string();
    const pid_t Child = ::fork();
    if (Child < 0)
        return std::string();
    if (Child == 0)
    {
        ::dup2(Pipe[1], 1);
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        if (!WorkDir.empty() && ::chdir(WorkDir.c_str()) != 0)
            ::_exit(127);
        std::vector<char*> Argv;
        for (const std::string& Arg : Args)
            Argv.push_back(const_cast<char*>(Arg.c_str()));
        Argv.push_back(nullptr);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    ::close(Pipe[1]);
    std::string Output;
    char Buffer[4096];
    ssize_t Count;
    while ((Count = ::read(Pipe[0], Buffer, sizeof(Buffer))) > 0)
        Output.append(Buffer, size_t(Count));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    return Output;
}

// The native figure of one step, from a process of its own: NAN when it failed, a negative
// number (minus the limit) when it ran past the limit.
double RunNativeStep(const CFrameBenchOptions& Options, const CStep& Step,
                     const std::string& WorkDir)
{
    std::vector<std::string> Args = {
        Options.NativeBench,          "--log", Options.LogFile, "--only", Step.pName, "--limit",
        std::to_string(Options.Limit)};
    if (!Options.CountriesFile.empty())
        Args.insert(Args.end(), {"--countries", Options.CountriesFile});
    const std::string Output = RunCapture(Args, WorkDir);
    const std::string Key = std::string("RESULT ") + Step.pName + " ";
    const size_t Pos = Output.find(Key);
    if (Pos == std::string::npos)
        return NAN;
    const char* pValue = Output.c_str() + Pos + Key.size();
    if (*pValue == '>')
        return -std::atof(pValue + 1);
    return std::atof(pValue);
}

void BenchTree(const CFrameBenchOptions& Options, const std::string& WorkDir)
{
    const CUsage OpenStart = CUsage::Now();
    CTreeSteps Steps(OpenFrame(Options));
    const CUsage Opened = CUsage::Now();
    std::printf("\nTree View in the main window: %zu records, %zu clients, %d runs (median)\n",
                Steps.RecordCount(), Steps.Model().GetContainerCount() - 2, Options.Runs);
    std::printf("  %-48s %s   CPU %.3f s, %.0f page faults\n",
                "window opened with the log (first load)",
                FormatSeconds(Opened.Wall - OpenStart.Wall).c_str(), Opened.Cpu - OpenStart.Cpu,
                Opened.Faults - OpenStart.Faults);
    const bool bNative =
        !Options.NativeBench.empty() && ::access(Options.NativeBench.c_str(), X_OK) == 0;
    std::printf("  %-48s %10s %10s %10s\n", "", "generic", bNative ? "native" : "", "target");
    for (const CStep& Step : TreeSteps())
    {
        std::vector<double> Times;
        std::vector<double> ModelTimes;
        for (int Run = 0; Run < Options.Runs; ++Run)
        {
            Step.Prepare(Steps);
            const double Start = Now();
            Step.Work(Steps);
            Times.push_back(Now() - Start);
            ModelTimes.push_back(Steps.m_ModelSeconds);
        }
        const double Generic = Median(Times);
        const double Native = bNative ? RunNativeStep(Options, Step, WorkDir) : NAN;
        std::printf("  %-48s %s %s %8.1f s%s\n", Step.pTitle, FormatSeconds(Generic).c_str(),
                    bNative ? FormatSeconds(Native).c_str() : "          ", Step.Target,
                    Generic <= Step.Target ? "" : "  MISSED");
        if (std::strcmp(Step.pName, "setitems") == 0)
            std::printf("  %-48s %s\n", "  of which the model's SetItems",
                        FormatSeconds(Median(ModelTimes)).c_str());
        std::fflush(stdout);
    }
    // The first load above ran in a new process; a repeated one reuses memory the process has
    // already touched. The two should take the same time.
    std::vector<double> Reloads;
    std::vector<double> ReloadCpu;
    std::vector<double> ReloadFaults;
    Steps.Rebuild();
    for (int Run = 0; Run < Options.Runs; ++Run)
    {
        const CUsage Before = CUsage::Now();
        Steps.Reload(wxString::FromUTF8(Options.LogFile.c_str()));
        const CUsage After = CUsage::Now();
        Reloads.push_back(After.Wall - Before.Wall);
        ReloadCpu.push_back(After.Cpu - Before.Cpu);
        ReloadFaults.push_back(After.Faults - Before.Faults);
    }
    std::printf("  %-48s %s   CPU %.3f s, %.0f page faults\n",
                "log loaded again (parse, tree, list)", FormatSeconds(Median(Reloads)).c_str(),
                Median(ReloadCpu), Median(ReloadFaults));
    if (!bNative)
        std::printf("  native control: no build given (NATIVE_BUILD, a build with "
                    "-DSENTROVA_WX=system)\n");
    Steps.Close();
}

// Time from starting a process to the line it prints when usable (or to its end).
double TimeUntilLine(const std::vector<std::string>& Args, const std::string& WorkDir,
                     bool bUntilExit, std::string& Line)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return NAN;
    const double Start = Now();
    const pid_t Child = ::fork();
    if (Child < 0)
        return NAN;
    if (Child == 0)
    {
        ::dup2(Pipe[1], 1);
        const int Null = ::open("/dev/null", O_RDWR);
        ::dup2(Null, 2);
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        if (!WorkDir.empty() && ::chdir(WorkDir.c_str()) != 0)
            ::_exit(127);
        ::setenv("SENTROVA_EXIT_WHEN_USABLE", "1", 1);
        std::vector<char*> Argv;
        for (const std::string& Arg : Args)
            Argv.push_back(const_cast<char*>(Arg.c_str()));
        Argv.push_back(nullptr);
        ::execvp(Argv[0], Argv.data());
        ::_exit(127);
    }
    ::close(Pipe[1]);
    double Seconds = NAN;
    char Buffer[4096];
    ssize_t Count;
    Line.clear();
    while ((Count = ::read(Pipe[0], Buffer, sizeof(Buffer))) > 0)
    {
        Line.append(Buffer, size_t(Count));
        if (!bUntilExit && Line.find('\n') != std::string::npos)
        {
            Seconds = Now() - Start;
            break;
        }
    }
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (bUntilExit)
        Seconds = Now() - Start;
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return NAN;
    Line = Line.substr(0, Line.find('\n'));
    return Seconds;
}

// The goal for start to usable on the 5M-line log, median of the runs.
constexpr double START_TARGET_SECONDS = 2.0;

void BenchStart(const CFrameBenchOptions& Options, const std::string& WorkDir)
{
    std::printf("\nStart to usable: `sentrova LOG` until the window with tree and list answers "
                "input, a new process per run, %d runs (median)\n",
                Options.Runs);
    std::string Line;
    std::vector<double> Floor;
    for (int Run = 0; Run < Options.Runs; ++Run)
        Floor.push_back(TimeUntilLine({"wc", "-l", Options.LogFile}, WorkDir, true, Line));
    std::printf("  %-48s %s\n", "wc -l on the same file", FormatSeconds(Median(Floor)).c_str());
    const struct
    {
        const char* pTitle;
        const std::string& Program;
    } Programs[] = {{"sentrova (generic control)", Options.Program},
                    {"sentrova (native control)", Options.NativeProgram}};
    for (const auto& Program : Programs)
    {
        if (Program.Program.empty() || ::access(Program.Program.c_str(), X_OK) != 0)
            continue;
        std::vector<double> Times;
        std::string Reported;
        for (int Run = 0; Run < Options.Runs; ++Run)
        {
            Times.push_back(
                TimeUntilLine({Program.Program, Options.LogFile}, WorkDir, false, Line));
            Reported = Line;
        }
        const double Seconds = Median(Times);
        std::printf("  %-48s %s %8.1f s%s   (%s)\n", Program.pTitle, FormatSeconds(Seconds).c_str(),
                    START_TARGET_SECONDS, Seconds <= START_TARGET_SECONDS ? "" : "  MISSED",
                    Reported.c_str());
        std::fflush(stdout);
    }
}

bool ParseOptions(int argc, char** argv, CFrameBenchOptions& Options)
{
    for (int Index = 1; Index + 1 < argc; Index += 2)
    {
        const std::string Arg = argv[Index];
        const char* pValue = argv[Index + 1];
        if (Arg == "--log")
            Options.LogFile = pValue;
        else if (Arg == "--agents")
            Options.AgentsFile = pValue;
        else if (Arg == "--requests")
            Options.RequestsFile = pValue;
        else if (Arg == "--countries")
            Options.CountriesFile = pValue;
        else if (Arg == "--native")
            Options.NativeBench = pValue;
        else if (Arg == "--program")
            Options.Program = pValue;
        else if (Arg == "--native-program")
            Options.NativeProgram = pValue;
        else if (Arg == "--only")
            Options.Only = pValue;
        else if (Arg == "--runs")
            Options.Runs = std::max(1, std::atoi(pValue));
        else if (Arg == "--limit")
            Options.Limit = std::max(1.0, std::atof(pValue));
        else
            return false;
    }
    return argc % 2 == 1 && !Options.LogFile.empty();
}

} // namespace

int main(int argc, char** argv)
{
    CFrameBenchOptions Options;
    if (!ParseOptions(argc, argv, Options))
    {
        std::fprintf(stderr,
                     "usage: sentrova_frame_bench --log FILE [--agents FILE] [--requests FILE] "
                     "[--countries FILE] [--runs N] [--limit SECONDS] [--native BENCH] "
                     "[--program SENTROVA] [--native-program SENTROVA] [--only STEP]\n");
        return 2;
    }
    // A child run of the native build works in the folder its parent made.
    const bool bChild = !Options.Only.empty();
    const std::string WorkDir = bChild ? std::string() : MakeWorkDir(Options);
    if (!bChild && (WorkDir.empty() || ::chdir(WorkDir.c_str()) != 0))
        return 1;
    // The frame saves its recent-files list in the home folder: a throw-away one.
    if (!bChild)
    {
        if (const char* pHome = std::getenv("HOME"))
            if (!std::getenv("XDG_CACHE_HOME"))
                ::setenv("XDG_CACHE_HOME", (std::string(pHome) + "/.cache").c_str(), 1);
        ::setenv("HOME", WorkDir.c_str(), 1);
    }

    wxApp::SetInstance(new CFrameBenchApp);
    int Result = 1;
    if (wxEntryStart(argc, argv) && wxTheApp->CallOnInit())
    {
        if (bChild)
            Result = RunOnlyStep(Options);
        else
        {
            BenchTree(Options, WorkDir);
            BenchStart(Options, WorkDir);
            Result = 0;
        }
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    else
        std::fprintf(stderr, "sentrova_frame_bench: no display (run under xvfb-run)\n");
    if (!bChild)
        RemoveWorkDir(WorkDir);
    return Result;
}
