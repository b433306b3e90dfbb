// Measures what a user waits for on a big log, next to the floor (the same file read and split
// into lines, nothing more) and, when installed, GoAccess on the same file. Every figure is the
// median of several runs; the parts that need windows run only when a display is available.
//
//   sentrova_bench --log FILE [--agents FILE] [--requests FILE] [--countries FILE] [--runs N]
//                  [--threads N] [--peers] [--peer-runs N] [--no-gui] [--load-only]
//                  [--compressed FILE.gz|FILE.zst ...] [--filter-only]
//                  [--program FILE --ipv4-log FILE]
// Each --compressed file (the same log packed) is loaded and timed next to its decompressor
// alone (gzip -dc, zstd -dc). With --program (the built sentrova) and --ipv4-log (a log without
// IPv6 clients), the report and the export are run as commands with --ipv6 and without.

#include "AhoCorasick.h"
#include "BotReason.h"
#include "ClientEvidence.h"
#include "ClientFacts.h"
#include "CsvWriter.h"
#include "GroupByAgent.h"
#include "GroupByRequest.h"
#include "IpToCountryDb.h"
#include "LogLoad.h"
#include "LogParser.h"
#include "RecordCsv.h"
#include "RecordFilter.h"
#include "RecordQuery.h"
#include "ReqFilter.h"
#include "TimeHistogram.h"
#include "TimelineChart.h"
#include "WebLogListView.h"
#include "WebLogTreeModel.h"

#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

struct CBenchOptions
{
    std::string LogFile;
    std::string AgentsFile;
    std::string RequestsFile;
    // The folder of CrawlerFamilies.txt, crawler-ranges/ and ProbePaths.txt; by default that of
    // the request patterns.
    std::string CrawlerDataFolder;
    std::string CountriesFile;
    int Runs = 5;
    int PeerRuns = 1;
    unsigned Threads = 0;
    bool bGui = true;
    bool bLoadOnly = false;
    // Only the load and the record filter.
    bool bFilterOnly = false;
    bool bPeers = false;
    std::vector<std::string> CompressedFiles;
    // The program itself, and a log without IPv6 clients to run it on.
    std::string ProgramFile;
    std::string Ipv4LogFile;
};

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// User and system time of the whole process, all threads.
double ProcessCpuSeconds()
{
    struct rusage Usage;
    ::getrusage(RUSAGE_SELF, &Usage);
    return double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> Values)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    const size_t Middle = Values.size() / 2;
    return Values.size() % 2 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

// The CPU time (all threads) of the last MedianSeconds, as a median too: on a busy machine it
// shows what the work itself costs.
double g_LastCpuSeconds = 0;

// The median of Runs timed calls of Work; Prepare runs untimed before each call.
double MedianSeconds(int Runs, const std::function<void()>& Work,
                     const std::function<void()>& Prepare = nullptr)
{
    std::vector<double> Times;
    std::vector<double> CpuTimes;
    for (int Run = 0; Run < Runs; ++Run)
    {
        if (Prepare)
            Prepare();
        const double CpuStart = ProcessCpuSeconds();
        const double Start = Now();
        Work();
        Times.push_back(Now() - Start);
        CpuTimes.push_back(ProcessCpuSeconds() - CpuStart);
    }
    g_LastCpuSeconds = Median(CpuTimes);
    return Median(Times);
}

size_t ResidentBytes()
{
    std::ifstream Statm("/proc/self/statm");
    size_t Pages = 0;
    size_t Resident = 0;
    Statm >> Pages >> Resident;
    return Resident * size_t(sysconf(_SC_PAGESIZE));
}

uint64_t FileSize(const std::string& Path)
{
    struct stat Status;
    return ::stat(Path.c_str(), &Status) == 0 ? uint64_t(Status.st_size) : 0;
}

// The floor: one large read at a time and a byte search for line feeds, which is what any
// line-based reader has to do at least.
size_t CountLines(const std::string& Path)
{
    const int File = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (File < 0)
        return 0;
    const size_t BufferSize = size_t(1) << 20;
    std::unique_ptr<char[]> Buffer(new char[BufferSize]);
    size_t Lines = 0;
    // Bytes after the last line feed seen: a last line without one still counts.
    size_t Tail = 0;
    for (;;)
    {
        const ssize_t Count = ::read(File, Buffer.get(), BufferSize);
        if (Count <= 0)
            break;
        const char* pPos = Buffer.get();
        const char* pEnd = pPos + Count;
        Tail += size_t(pEnd - pPos);
        while (const void* pFeed = std::memchr(pPos, '\n', size_t(pEnd - pPos)))
        {
            pPos = static_cast<const char*>(pFeed) + 1;
            ++Lines;
            Tail = size_t(pEnd - pPos);
        }
    }
    ::close(File);
    return Lines + (Tail > 0 ? 1 : 0);
}

void CopyFile(const std::string& From, const std::string& To)
{
    std::ifstream In(From, std::ios::binary);
    std::ofstream Out(To, std::ios::binary | std::ios::trunc);
    Out << In.rdbuf();
}

// The store reads its pattern files from the working directory: give it the chosen ones there.
std::shared_ptr<CLogParser> MakeStore(const CBenchOptions& Options)
{
    char Template[] = "/tmp/sentrova-bench-XXXXXX";
    const char* pDir = ::mkdtemp(Template);
    char OldDir[4096];
    if (pDir == nullptr || ::getcwd(OldDir, sizeof(OldDir)) == nullptr)
        return std::make_shared<CLogParser>();
    const std::string Dir = pDir;
    if (!Options.AgentsFile.empty())
        CopyFile(Options.AgentsFile, Dir + "/BotAgents.txt");
    if (!Options.RequestsFile.empty())
        CopyFile(Options.RequestsFile, Dir + "/BotRequests.txt");
    std::shared_ptr<CLogParser> pStore;
    if (::chdir(pDir) == 0)
    {
        pStore = std::make_shared<CLogParser>();
        if (::chdir(OldDir) != 0)
            std::perror("chdir");
    }
    else
        pStore = std::make_shared<CLogParser>();
    std::remove((Dir + "/BotAgents.txt").c_str());
    std::remove((Dir + "/BotRequests.txt").c_str());
    ::rmdir(pDir);
    return pStore;
}

// A timed row: wall-clock seconds, and the CPU seconds of the same runs.
void PrintRow(const char* pWhat, double Seconds, const std::string& Extra = std::string(),
              double CpuSeconds = -1)
{
    if (CpuSeconds < 0)
        CpuSeconds = g_LastCpuSeconds;
    std::printf("  %-44s %8.3f s %8.3f s  %s\n", pWhat, Seconds, CpuSeconds, Extra.c_str());
}

std::string Format(const char* pFormat, double A, double B = 0, double C = 0)
{
    char Buffer[256];
    std::snprintf(Buffer, sizeof(Buffer), pFormat, A, B, C);
    return Buffer;
}

struct CPeerResult
{
    bool bRan = false;
    double Seconds = 0;
    double CpuSeconds = 0;
    double MaxRssMiB = 0;
};

// Runs a program with its output discarded, in WorkingFolder when one is given; the time and
// the peak memory of the child.
bool RunProgram(const std::vector<std::string>& Args, double& Seconds, double& CpuSeconds,
                double& MaxRssMiB, const std::string& WorkingFolder = std::string())
{
    std::vector<char*> Argv;
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    const double Start = Now();
    const pid_t Child = ::fork();
    if (Child < 0)
        return false;
    if (Child == 0)
    {
        const int Null = ::open("/dev/null", O_RDWR);
        ::dup2(Null, 0);
        ::dup2(Null, 1);
        ::dup2(Null, 2);
        if (!WorkingFolder.empty() && ::chdir(WorkingFolder.c_str()) != 0)
            ::_exit(126);
        ::execvp(Argv[0], Argv.data());
        ::_exit(127);
    }
    int Status = 0;
    struct rusage Usage;
    if (::wait4(Child, &Status, 0, &Usage) != Child)
        return false;
    Seconds = Now() - Start;
    MaxRssMiB = double(Usage.ru_maxrss) / 1024.0;
    CpuSeconds = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                 double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

CPeerResult RunGoAccess(const CBenchOptions& Options)
{
    CPeerResult Result;
    if (std::system("command -v goaccess >/dev/null 2>&1") != 0)
        return Result;
    std::vector<double> Times;
    std::vector<double> CpuTimes;
    for (int Run = 0; Run < Options.PeerRuns; ++Run)
    {
        double Seconds = 0;
        double CpuSeconds = 0;
        double MaxRss = 0;
        if (!RunProgram({"goaccess", Options.LogFile, "--log-format=COMBINED", "-o",
                         "/tmp/sentrova-bench-goaccess.json"},
                        Seconds, CpuSeconds, MaxRss))
            return Result;
        Times.push_back(Seconds);
        CpuTimes.push_back(CpuSeconds);
        Result.MaxRssMiB = std::max(Result.MaxRssMiB, MaxRss);
    }
    std::remove("/tmp/sentrova-bench-goaccess.json");
    Result.bRan = true;
    Result.Seconds = Median(Times);
    Result.CpuSeconds = Median(CpuTimes);
    return Result;
}

// The load of a compressed copy of the log next to its decompressor alone, writing to
// /dev/null: the load cannot be faster than the decompression it contains.
void BenchCompressed(const CBenchOptions& Options, CLogParser& Store, size_t PlainRecords)
{
    std::printf("\nCompressed logs (the same log packed)\n");
    for (const std::string& Packed : Options.CompressedFiles)
    {
        const bool bZstd = Packed.size() > 4 && Packed.compare(Packed.size() - 4, 4, ".zst") == 0;
        const std::vector<std::string> Command = {bZstd ? "zstd" : "gzip", "-dc", Packed};
        const wxString PackedFile = wxString::FromUTF8(Packed.c_str());
        size_t Records = 0;
        Store.m_LogItems = std::make_shared<CLogItems>();
        const size_t RssBefore = ResidentBytes();
        const double Load = MedianSeconds(
            Options.Runs, [&] { Records = Store.ParseLogFile(PackedFile); },
            [&] { Store.m_LogItems = std::make_shared<CLogItems>(); });
        const double LoadCpu = g_LastCpuSeconds;
        const size_t RssAfter = ResidentBytes();
        std::vector<double> Times;
        std::vector<double> CpuTimes;
        for (int Run = 0; Run < Options.Runs; ++Run)
        {
            double Seconds = 0;
            double CpuSeconds = 0;
            double MaxRss = 0;
            if (RunProgram(Command, Seconds, CpuSeconds, MaxRss))
            {
                Times.push_back(Seconds);
                CpuTimes.push_back(CpuSeconds);
            }
        }
        const std::string Name = Packed.substr(Packed.find_last_of('/') + 1);
        const std::string What = Name + ": " + FormatLoadStatus(Store.m_LoadResult);
        std::printf("  %s, %.1f MiB packed%s\n", What.c_str(),
                    double(FileSize(Packed)) / (1024.0 * 1024.0),
                    Records == PlainRecords ? "" : " (RECORDS DIFFER FROM THE PLAIN FILE)");
        const std::string Tool = Command[0] + " -dc FILE > /dev/null";
        if (Times.empty())
        {
            PrintRow("Sentrova load", Load, std::string(), LoadCpu);
            std::printf("  %s: not installed or failed, skipped\n", Tool.c_str());
            continue;
        }
        const double Decompress = Median(Times);
        PrintRow(
            "Sentrova load", Load,
            Format("%.2fx the decompressor alone; resident +%.0f MiB", Load / Decompress,
                   double(RssAfter > RssBefore ? RssAfter - RssBefore : 0) / (1024.0 * 1024.0)),
            LoadCpu);
        PrintRow(Tool.c_str(), Decompress, std::string(), Median(CpuTimes));
    }
}

class CBenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

void BenchGui(const CBenchOptions& Options, const std::shared_ptr<CLogParser>& pStore,
              const CIpToCountryDb& Db)
{
    const int Runs = Options.Runs;
    std::printf("\nViews (wxWidgets, hidden windows)\n");
    wxFrame* pFrame = new wxFrame(nullptr, wxID_ANY, "bench");

    {
        wxObjectDataPtr<CWebLogTreeModel> pModel(new CWebLogTreeModel(&Db));
        PrintRow("tree SetItems (model alone)",
                 MedianSeconds(Runs, [&] { pModel->SetItems(pStore); }));
        auto* pCtrl = new wxDataViewCtrl(pFrame, wxID_ANY);
        wxObjectDataPtr<CWebLogTreeModel> pShown(new CWebLogTreeModel(&Db));
        pShown->AttachToCtrl(pCtrl);
        PrintRow("tree SetItems (with its wxDataViewCtrl)",
                 MedianSeconds(Runs, [&] { pShown->SetItems(pStore); }));
        // The tree rebuilt under a filter, as the filter bar has it done when a match ends: a
        // large share of the records and a small one.
        CRecordFilter Filter(pStore->m_LogItems,
                             std::make_shared<CLogClientFacts>(pStore->m_BotIpNumbers,
                                                               Db.IsSorted() ? &Db : nullptr));
        for (const char* pQuery : {"is:bot", "status:404"})
        {
            CRecordQuery Query;
            CQueryError Error;
            std::vector<int32_t> Rows;
            if (!Query.Parse(pQuery, Error) || !Filter.Run(Query, Rows))
                continue;
            const std::string What =
                std::string("tree SetRows under ") + pQuery + " (with its wxDataViewCtrl)";
            PrintRow(What.c_str(), MedianSeconds(Runs, [&] { pShown->SetRows(&Rows); }),
                     Format("%.0f records", double(Rows.size())));
        }
        pCtrl->AssociateModel(nullptr);
        pCtrl->Destroy();
    }

    auto* pList = new CWebLogListView(const_cast<CIpToCountryDb*>(&Db), pFrame, wxDefaultPosition,
                                      wxDefaultSize);
    PrintRow("List View SetItems",
             MedianSeconds(Runs, [&] { pList->SetItems(pStore->m_LogItems); }));
    static const char* const ColumnNames[] = {"IP",   "Request", "Country",
                                              "Date", "Status",  "User Agent"};
    for (int Column = 0; Column < CWebLogListView::COL_COUNT; ++Column)
    {
        if (Column == CWebLogListView::COL_COUNTRY)
        {
            // The first sort by country looks every record's country up once.
            pList->SetItems(pStore->m_LogItems);
            const double Seconds = MedianSeconds(1, [&] { pList->DoSort(Column, false); });
            PrintRow("List View sort Country, first (fills cache)", Seconds);
        }
        const std::string What = std::string("List View sort ") + ColumnNames[Column];
        PrintRow(What.c_str(),
                 MedianSeconds(
                     Runs, [&] { pList->DoSort(Column, false); }, [&] { pList->DoResetSort(); }));
    }
    pList->Destroy();

    // The Requests list with the window's default options, fed keystroke by keystroke.
    auto pGrouping = std::make_shared<CGroupByRequest>(pStore, OPT_EXCLUDE_FAILED);
    auto* pReqList = new CReqListView(pGrouping, pFrame, wxDefaultPosition, wxDefaultSize);
    const char* const Keys[] = {"p", "ph", "php", "/", "/b", "/bl", "/blo", "/blog"};
    const double FirstKey = MedianSeconds(1, [&] { pReqList->SetFilter(Keys[0]); });
    PrintRow("Requests filter, first keystroke", FirstKey,
             Format("(%.0f groups)", double(pGrouping->GetGroupCount())));
    size_t Key = 0;
    const double LaterKey =
        MedianSeconds(int(std::size(Keys)), [&] { pReqList->SetFilter(Keys[Key++]); });
    PrintRow("Requests filter, later keystroke", LaterKey);
    pReqList->Destroy();

    // The Timeline chart drawn at 1600 x 900 pixels, the whole log and zoomed in step by step.
    auto* pChart = new CTimelineChart(pFrame, pStore);
    pChart->SetSize(1600, 900);
    wxBitmap Bitmap(1600, 900, 24);
    for (int Zoom = 0; Zoom <= 3; ++Zoom)
    {
        const double Redraw = MedianSeconds(std::max(Runs, 9),
                                            [&]
                                            {
                                                wxMemoryDC Dc(Bitmap);
                                                pChart->Render(Dc, wxSize(1600, 900));
                                            });
        const std::string What = Format("Timeline redraw, zoom step %.0f", Zoom);
        PrintRow(What.c_str(), Redraw,
                 Format("%.0f bars", double(pChart->GetHistogram().m_Bars.size())) + ", " +
                     pChart->GetHistogram().m_Width.GetName().ToStdString());
        // Three wheel notches in around the middle: a sixth of the span as much as allowed.
        const double Rezoom = MedianSeconds(1, [&] { pChart->ZoomAt(800, 0.17); });
        if (Zoom < 3)
            PrintRow("Timeline zoom in (new histogram)", Rezoom);
    }
    pChart->Destroy();
    pFrame->Destroy();
}

// The export of every record as CSV (`sentrova --export=csv`) into /dev/null, next to its floor:
// the same records' texts joined by commas through the same buffering, with no quoting, no time
// conversion, no category and no country.
void BenchExport(const CLogParser& Store, const CIpToCountryDb* pCountries, int Runs)
{
    std::printf("\nExport (sentrova --export=csv, to /dev/null)\n");
    std::FILE* pNull = std::fopen("/dev/null", "wb");
    if (!pNull)
        return;
    const double Records = double(Store.m_LogItems->size());
    const double Floor = MedianSeconds(Runs,
                                       [&]
                                       {
                                           CCsvWriter Writer(pNull);
                                           std::string Row;
                                           for (const CLogItem& Item : *Store.m_LogItems)
                                           {
                                               Row.assign(Item.m_DateText);
                                               Row += ',';
                                               Row += Item.m_StatusText;
                                               Row += ',';
                                               Row += Item.m_Request;
                                               Row += ',';
                                               Row += Item.m_UserAgent;
                                               Writer.AddField(Row);
                                               Writer.EndRow();
                                           }
                                       });
    PrintRow("floor: record texts joined, unquoted", Floor,
             Format("%.2f M records/s", Records / Floor / 1e6));
    const double Export = MedianSeconds(Runs, [&] { ExportRecordsCsv(pNull, Store, pCountries); });
    PrintRow(pCountries ? "CSV export (with countries)" : "CSV export (no country file)", Export,
             Format("%.2f M records/s, %.1fx the floor", Records / Export / 1e6, Export / Floor));
    std::fclose(pNull);
}

// The Timeline's counting next to its floor, one pass that only reads every record's time.
void BenchTimeline(const CBenchOptions& Options, const std::shared_ptr<CLogParser>& pStore)
{
    const int Runs = Options.Runs;
    const CLogItems& Items = *pStore->m_LogItems;
    std::printf("\nTimeline\n");
    int64_t Sum = 0;
    PrintRow("floor: one pass reading m_Time", MedianSeconds(Runs,
                                                             [&]
                                                             {
                                                                 for (const CLogItem& Item : Items)
                                                                     Sum += Item.m_Time;
                                                             }));
    // Printed, so that the compiler cannot drop the pass.
    if (Sum == 42)
        std::printf("  (time stamps add up to 42)\n");
    int64_t First = 0;
    int64_t Last = 0;
    PrintRow("time span (first and last time)",
             MedianSeconds(Runs, [&] { FindTimeSpan(Items, First, Last); }));
    CTimeHistogram Histogram;
    const double Build =
        MedianSeconds(Runs,
                      [&]
                      {
                          BuildTimeHistogram(Items, pStore->m_BotIpNumbers, First, Last + 1,
                                             TIMELINE_MAX_BARS, Histogram);
                      });
    PrintRow("histogram, whole log", Build,
             Format("%.0f bars of ", double(Histogram.m_Bars.size())) +
                 Histogram.m_Width.GetName().ToStdString());
    // A tenth of the span in the middle: the count still reads every record.
    const int64_t Tenth = (Last - First) / 10;
    const int64_t From = First + 4 * Tenth;
    const int64_t To = From + Tenth + 1;
    const double Zoomed = MedianSeconds(Runs,
                                        [&] {
                                            BuildTimeHistogram(Items, pStore->m_BotIpNumbers, From,
                                                               To, TIMELINE_MAX_BARS, Histogram);
                                        });
    PrintRow("histogram, a tenth of the span (zoomed)", Zoomed,
             Format("%.0f bars of ", double(Histogram.m_Bars.size())) +
                 Histogram.m_Width.GetName().ToStdString());
    size_t Rows = 0;
    const double FilterTenth =
        MedianSeconds(Runs, [&] { Rows = FilterRecordsByTime(Items, From, To).size(); });
    PrintRow("filter records to a tenth of the span", FilterTenth,
             Format("%.0f rows", double(Rows)));
    const int64_t Half = (Last - First) / 2;
    const double FilterHalf =
        MedianSeconds(Runs, [&] { Rows = FilterRecordsByTime(Items, First, First + Half).size(); });
    PrintRow("filter records to half of the span", FilterHalf, Format("%.0f rows", double(Rows)));
}

// The record filter (the filter bar and --filter) over every record, each query next to two
// floors: a plain loop reading one number of each record, and one looking for a fixed word in
// each record's request and user agent, case and all.
void BenchFilter(const CBenchOptions& Options, const std::shared_ptr<CLogParser>& pStore,
                 const CIpToCountryDb& Db)
{
    const int Runs = Options.Runs;
    const CLogItems& Items = *pStore->m_LogItems;
    std::printf("\nRecord filter (filter bar, --filter), %u threads\n",
                Options.Threads ? Options.Threads : std::thread::hardware_concurrency());
    size_t Count = 0;
    const double StatusFloor = MedianSeconds(Runs,
                                             [&]
                                             {
                                                 Count = 0;
                                                 for (const CLogItem& Item : Items)
                                                     Count += Item.GetStatus() == 404;
                                             });
    PrintRow("floor: plain loop, m_Status == 404", StatusFloor,
             Format("%.0f records", double(Count)));
    const double WordFloor =
        MedianSeconds(Runs,
                      [&]
                      {
                          Count = 0;
                          for (const CLogItem& Item : Items)
                              Count += Item.m_Request.find("wp-login") != std::string::npos ||
                                       Item.m_UserAgent.find("wp-login") != std::string::npos;
                      });
    PrintRow("floor: plain loop, find \"wp-login\" (with case)", WordFloor,
             Format("%.0f records", double(Count)));

    // A day in the middle of the log, in the local zone as the query reads it.
    int64_t First = 0;
    int64_t Last = 0;
    std::string Day = "2023-10-10";
    if (FindTimeSpan(Items, First, Last))
    {
        const time_t Middle = time_t(First + (Last - First) / 2);
        struct tm Local;
        char Buffer[32];
        if (localtime_r(&Middle, &Local) &&
            std::strftime(Buffer, sizeof(Buffer), "%Y-%m-%d", &Local) != 0)
            Day = Buffer;
    }
    auto pFacts =
        std::make_shared<CLogClientFacts>(pStore->m_BotIpNumbers, Db.IsSorted() ? &Db : nullptr);
    CQueryError Error;
    std::vector<int32_t> Rows;
    {
        // What a log's first queries pay once: numbering its clients and methods, and the
        // facts asked once per client.
        CRecordFilter Fresh(pStore->m_LogItems, pFacts);
        Fresh.SetThreads(Options.Threads);
        PrintRow("Prepare (numbers clients and methods, once)",
                 MedianSeconds(1, [&] { Fresh.Prepare(); }));
        CRecordQuery Query;
        Query.Parse("is:bot country:DE", Error);
        PrintRow("first is:bot country:DE (facts of each client)",
                 MedianSeconds(1, [&] { Fresh.Run(Query, Rows); }));
    }
    CRecordFilter Filter(pStore->m_LogItems, pFacts);
    Filter.SetThreads(Options.Threads);
    const std::string Queries[] = {
        "",
        "status:404",
        "status:4xx,5xx",
        "-status:200",
        "ip:66.249.",
        "ip:10.0.0.0/8,66.249.64.0/19",
        "method:POST,HEAD",
        "is:bot",
        "country:DE,FR",
        "country:none",
        "time:" + Day,
        "time:" + Day + "T10:00.." + Day + "T11:59",
        "-is:bot status:200 method:GET",
        "wp-login",
        "agent:googlebot",
        "request:php,env",
        "-mozilla",
        "/wp-(login|admin)/",
        "request:/\\.php$/",
        "agent:/bot|crawler|spider/i",
        "/[0-9]{3}x/",
    };
    for (const std::string& Text : Queries)
    {
        CRecordQuery Query;
        if (!Query.Parse(Text, Error))
        {
            std::printf("  %s: %s at %zu\n", Text.c_str(), Error.m_Message.c_str(),
                        Error.m_Position);
            continue;
        }
        // The first run asks the client facts once; later queries reuse the answers.
        Filter.Run(Query, Rows);
        const double Seconds = MedianSeconds(Runs, [&] { Filter.Run(Query, Rows); });
        const std::string What = "filter " + (Text.empty() ? std::string("(empty query)") : Text);
        PrintRow(What.c_str(), Seconds, Format("%.0f records", double(Rows.size())));
    }
}

// What keeping the bot reasons adds to a load: for each bot address, the pattern is found again in
// the field that matched, and the reason is kept in a map. The same work, timed on its own, is
// set against the whole load (whose run-to-run noise is some percent).
void PrintBotReasonCost(CLogParser& Store, double Load)
{
    const CLogItems& Items = *Store.m_LogItems;
    std::map<uint32_t, CBotReason> Kept;
    const double Seconds = MedianSeconds(
        3,
        [&]
        {
            for (const auto& [IpNumber, Reason] : Store.m_BotReasons)
            {
                const CLogItem& Item = Items[Reason.RecordIndex];
                const bool bRequest = Reason.Field == BOT_FIELD_REQUEST;
                const std::string_view Text = bRequest ? Item.m_Request : Item.m_UserAgent;
                CAhoCorasick& Matcher = bRequest ? Store.m_BotRequests : Store.m_BotAgents;
                size_t Start = 0;
                uint32_t Length = 0;
                CBotReason Copy;
                if (Matcher.FindFirst(Text.data(), Text.size(), Start, Length))
                    Copy.Pattern.assign(Text.data() + Start, Length);
                Copy.RecordIndex = Reason.RecordIndex;
                Kept.emplace(IpNumber, std::move(Copy));
            }
        },
        [&] { Kept.clear(); });
    PrintRow("  of which keeping the bot reasons", Seconds,
             Format("%.0f reasons, %.2f%% of the load", double(Store.m_BotReasons.size()),
                    100.0 * Seconds / Load));
}

// The load entry as the window calls it (progress reported, a cancel flag watched) against the
// bare parse, timed in turns (one first, then the other first) so that both see the same
// machine; the CPU time tells more than the wall time on a busy one.
void BenchLoadEntry(CLogParser& Store, const wxString& LogFile, int Runs)
{
    std::atomic<bool> bCancel{false};
    size_t Reports = 0;
    CLoadRequest Request;
    Request.FileNames = {LogFile};
    Request.pCancel = &bCancel;
    Request.OnProgress = [&Reports](const CLoadProgress&) { ++Reports; };
    std::vector<double> Bare[2];
    std::vector<double> Watched[2];
    auto Time = [&Store](const std::function<void()>& Load, std::vector<double>* pTimes)
    {
        Store.m_LogItems = std::make_shared<CLogItems>();
        const double CpuStart = ProcessCpuSeconds();
        const double Start = Now();
        Load();
        pTimes[0].push_back(Now() - Start);
        pTimes[1].push_back(ProcessCpuSeconds() - CpuStart);
    };
    auto LoadBare = [&] { Store.ParseLogFile(LogFile); };
    auto LoadWatched = [&]
    {
        Reports = 0;
        LoadLogFiles(Store, Request);
    };
    for (int Run = 0; Run < std::max(Runs, 4); ++Run)
    {
        if (Run % 2 == 0)
        {
            Time(LoadBare, Bare);
            Time(LoadWatched, Watched);
        }
        else
        {
            Time(LoadWatched, Watched);
            Time(LoadBare, Bare);
        }
    }
    const double BareWall = Median(Bare[0]);
    const double BareCpu = Median(Bare[1]);
    const double WatchedWall = Median(Watched[0]);
    const double WatchedCpu = Median(Watched[1]);
    PrintRow("ParseLogFile, in turns with the next row", BareWall, std::string(), BareCpu);
    PrintRow("LoadLogFiles (progress and cancel watched)", WatchedWall,
             Format("%+.1f%% wall, %+.1f%% CPU against the row above, %.0f reports",
                    (WatchedWall / BareWall - 1) * 100, (WatchedCpu / BareCpu - 1) * 100,
                    double(Reports)),
             WatchedCpu);
}

// The IPv6 option must cost a log without IPv6 clients nothing: the same parse with the option
// off and on, in turns, and the bytes the records hold each way.
void BenchIpv6Option(CLogParser& Store, const wxString& LogFile, int Runs)
{
    std::vector<double> Times[2][2];
    size_t Bytes[2] = {0, 0};
    size_t Ipv6Clients = 0;
    auto Time = [&](bool bInclude)
    {
        Store.m_LogItems = std::make_shared<CLogItems>();
        Store.SetIncludeIpv6Clients(bInclude);
        const double CpuStart = ProcessCpuSeconds();
        const double Start = Now();
        Store.ParseLogFile(LogFile);
        Times[bInclude][0].push_back(Now() - Start);
        Times[bInclude][1].push_back(ProcessCpuSeconds() - CpuStart);
        Bytes[bInclude] = Store.m_LogItems->GetReservedBytes();
        if (bInclude)
            Ipv6Clients = Store.m_LogItems->GetIpv6Clients().size();
    };
    for (int Run = 0; Run < std::max(Runs, 4); ++Run)
    {
        Time(Run % 2 != 0);
        Time(Run % 2 == 0);
    }
    Store.SetIncludeIpv6Clients(false);
    const double OffWall = Median(Times[0][0]);
    const double OnWall = Median(Times[1][0]);
    const double OffCpu = Median(Times[0][1]);
    const double OnCpu = Median(Times[1][1]);
    PrintRow("ParseLogFile, IPv6 clients off (in turns)", OffWall,
             Format("%.1f MiB of records and texts", double(Bytes[0]) / (1024.0 * 1024.0)), OffCpu);
    PrintRow("ParseLogFile, IPv6 clients on", OnWall,
             Format("%+.1f%% wall, %+.1f%% CPU, %+.2f%% bytes", (OnWall / OffWall - 1) * 100,
                    (OnCpu / OffCpu - 1) * 100,
                    (double(Bytes[1]) / double(std::max<size_t>(1, Bytes[0])) - 1) * 100) +
                 ", " + std::to_string(Ipv6Clients) + " IPv6 clients",
             OnCpu);
}

// The report and the export as a user runs them on a log without IPv6 clients, with --ipv6 and
// without, in turns: the option must cost such a log nothing, in time or in memory. The program
// runs from a folder of its own that has no country file, whose IPv6 ranges --ipv6 reads too
// (the country file rows show what they cost), and the pattern files in it as working folder.
void BenchHeadlessIpv6(const CBenchOptions& Options)
{
    std::printf("\nIPv6 option on a log without IPv6 clients (whole command, peak RSS)\n");
    if (Options.ProgramFile.empty() || Options.Ipv4LogFile.empty() ||
        FileSize(Options.Ipv4LogFile) == 0)
    {
        std::printf("  skipped: needs --program and --ipv4-log\n");
        return;
    }
    char Template[] = "/tmp/sentrova-bench-ipv6-XXXXXX";
    const char* pDir = ::mkdtemp(Template);
    if (pDir == nullptr)
        return;
    const std::string Dir = pDir;
    const std::string Program = Dir + "/sentrova";
    CopyFile(Options.ProgramFile, Program);
    ::chmod(Program.c_str(), 0755);
    if (!Options.AgentsFile.empty())
        CopyFile(Options.AgentsFile, Dir + "/BotAgents.txt");
    if (!Options.RequestsFile.empty())
        CopyFile(Options.RequestsFile, Dir + "/BotRequests.txt");
    // The program runs in that folder: a relative name would not find the log.
    char Resolved[PATH_MAX];
    const std::string Log =
        ::realpath(Options.Ipv4LogFile.c_str(), Resolved) ? Resolved : Options.Ipv4LogFile;
    std::printf("  %s, %zu lines\n", Log.c_str(), CountLines(Log));
    for (const char* pCommand : {"--report=json", "--export=csv"})
    {
        // [off, on] x runs.
        std::vector<double> Wall[2];
        std::vector<double> Cpu[2];
        std::vector<double> Rss[2];
        bool bRan = true;
        for (int Run = 0; Run < std::max(Options.Runs, 4) && bRan; ++Run)
            for (const bool bOn : {Run % 2 != 0, Run % 2 == 0})
            {
                std::vector<std::string> Args = {Program, pCommand};
                if (bOn)
                    Args.push_back("--ipv6");
                Args.push_back(Log);
                double Seconds = 0;
                double CpuSeconds = 0;
                double MaxRss = 0;
                bRan = bRan && RunProgram(Args, Seconds, CpuSeconds, MaxRss, Dir);
                Wall[bOn].push_back(Seconds);
                Cpu[bOn].push_back(CpuSeconds);
                Rss[bOn].push_back(MaxRss);
            }
        if (!bRan)
        {
            std::printf("  sentrova %s failed\n", pCommand);
            continue;
        }
        const double OffWall = Median(Wall[0]);
        const double OnWall = Median(Wall[1]);
        const double OffCpu = Median(Cpu[0]);
        const double OnCpu = Median(Cpu[1]);
        const double OffRss = Median(Rss[0]);
        const double OnRss = Median(Rss[1]);
        PrintRow((std::string("sentrova ") + pCommand + " (in turns)").c_str(), OffWall,
                 Format("peak %.0f MiB", OffRss), OffCpu);
        PrintRow((std::string("sentrova ") + pCommand + " --ipv6").c_str(), OnWall,
                 Format("peak %.0f MiB; %+.1f%% wall, %+.1f%% CPU", OnRss,
                        (OnWall / OffWall - 1) * 100, (OnCpu / OffCpu - 1) * 100) +
                     Format(", %+.2f%% peak", (OnRss / OffRss - 1) * 100),
                 OnCpu);
    }
    for (const char* pName : {"/sentrova", "/BotAgents.txt", "/BotRequests.txt"})
        std::remove((Dir + pName).c_str());
    ::rmdir(pDir);
}

// The crawler facts (families, verification, per-client evidence) that follow a load: the load
// alone and the load followed by the facts, in the same run, and the facts on their own, with the
// data files and without them.
void BenchCrawlerFacts(const CBenchOptions& Options, CLogParser& Store, double Load)
{
    std::string Folder = Options.CrawlerDataFolder;
    if (Folder.empty() && !Options.RequestsFile.empty())
    {
        const size_t Slash = Options.RequestsFile.rfind('/');
        Folder = Slash == std::string::npos ? "." : Options.RequestsFile.substr(0, Slash);
    }
    CCrawlerData Data;
    const double Read =
        MedianSeconds(Options.Runs, [&] { Data.Load(wxString::FromUTF8(Folder.c_str())); });
    if (!Data.IsLoaded())
    {
        std::printf("  crawler facts: no crawler data in %s, skipped\n", Folder.c_str());
        return;
    }
    PrintRow("crawler data files read (once, at start)", Read,
             std::to_string(Data.m_Families.GetPatternCount()) + " patterns, " +
                 std::to_string(Data.m_Ranges.GetLists().size()) + " range lists, " +
                 std::to_string(Data.m_Probes.GetPatternCount()) + " probe paths");

    // The two loads take turns, so that a change in the machine's load hits both alike.
    const wxString LogFile = wxString::FromUTF8(Options.LogFile.c_str());
    CClientEvidenceTable Table;
    std::vector<double> Alone;
    std::vector<double> With;
    std::vector<double> AloneCpu;
    std::vector<double> WithCpu;
    for (int Run = 0; Run < Options.Runs; ++Run)
    {
        Table = CClientEvidenceTable();
        double Start = Now();
        double CpuStart = ProcessCpuSeconds();
        Store.ParseLogFile(LogFile);
        Alone.push_back(Now() - Start);
        AloneCpu.push_back(ProcessCpuSeconds() - CpuStart);
        Start = Now();
        CpuStart = ProcessCpuSeconds();
        Store.ParseLogFile(LogFile);
        Table = ComputeClientEvidence(*Store.m_LogItems, Data);
        With.push_back(Now() - Start);
        WithCpu.push_back(ProcessCpuSeconds() - CpuStart);
    }
    const double LoadAlone = Median(Alone);
    const double LoadWith = Median(With);
    PrintRow("ParseLogFile, taking turns with the next row", LoadAlone, std::string(),
             Median(AloneCpu));
    PrintRow("ParseLogFile + crawler facts", LoadWith,
             Format("%+.1f%% (target at most +5%%), CPU %+.1f%%",
                    100.0 * (LoadWith - LoadAlone) / LoadAlone,
                    100.0 * (Median(WithCpu) - Median(AloneCpu)) / Median(AloneCpu)),
             Median(WithCpu));
    const double Facts = MedianSeconds(
        Options.Runs, [&] { Table = ComputeClientEvidence(*Store.m_LogItems, Data); },
        [&] { Table = CClientEvidenceTable(); });
    const double FactsCpu = g_LastCpuSeconds;
    size_t Named = 0, Verified = 0, Spoofed = 0, Scanners = 0;
    for (const CClientEvidence& Client : Table.GetClients())
    {
        Named += Client.Family != CCrawlerFamilies::NO_FAMILY;
        Verified += Client.Verification == VERIFICATION_VERIFIED;
        Spoofed += Client.Verification == VERIFICATION_SPOOFED;
        Scanners += IsScannerClient(Client, Data.m_Families);
    }
    PrintRow("  crawler facts alone (2 threads)", Facts,
             Format("%.1f%% of the load; ", 100.0 * Facts / Load) + std::to_string(Table.size()) +
                 " clients, " + std::to_string(Named) + " named, " + std::to_string(Verified) +
                 " verified, " + std::to_string(Spoofed) + " spoofed, " + std::to_string(Scanners) +
                 " scanners",
             FactsCpu);
    const double OneThread = MedianSeconds(
        Options.Runs, [&] { Table = ComputeClientEvidence(*Store.m_LogItems, Data, 1); },
        [&] { Table = CClientEvidenceTable(); });
    PrintRow("  crawler facts alone (1 thread)", OneThread, std::string(), g_LastCpuSeconds);
    // What any pass over the records costs: reading the fields the facts read.
    uint64_t Sum = 0;
    const double Floor = MedianSeconds(Options.Runs,
                                       [&]
                                       {
                                           for (const CLogItem& Item : *Store.m_LogItems)
                                               Sum += Item.m_IpNumber + Item.GetStatus() +
                                                      uint64_t(Item.m_Time) +
                                                      uintptr_t(Item.m_UserAgent.data()) +
                                                      uintptr_t(Item.m_Request.data());
                                       });
    PrintRow("  floor: one pass reading those fields (1 thread)", Floor,
             Sum == 42 ? "" : std::string(), g_LastCpuSeconds);
    const CCrawlerData NoData;
    const double Absent = MedianSeconds(
        Options.Runs, [&] { Table = ComputeClientEvidence(*Store.m_LogItems, NoData); });
    PrintRow("  crawler facts without the data files", Absent, std::string(), g_LastCpuSeconds);
}

int RunBench(const CBenchOptions& Options, bool bGuiReady)
{
    const uint64_t Bytes = FileSize(Options.LogFile);
    if (Bytes == 0)
    {
        std::fprintf(stderr, "sentrova_bench: cannot read %s\n", Options.LogFile.c_str());
        return 1;
    }
    const double MiB = double(Bytes) / (1024.0 * 1024.0);
    const int Runs = Options.Runs;
    size_t Lines = 0;
    const double Floor = MedianSeconds(Runs, [&] { Lines = CountLines(Options.LogFile); });
    const double FloorCpu = g_LastCpuSeconds;
    std::printf("Sentrova benchmark: %s, %.1f MiB, %zu lines, median of %d runs, %u cores\n",
                Options.LogFile.c_str(), MiB, Lines, Runs, std::thread::hardware_concurrency());
    std::printf("  %-44s %10s %10s\n", "", "wall", "CPU");
    std::printf("\nLoad\n");
    PrintRow("floor: read + split into lines", Floor,
             Format("%.1f M lines/s, %.0f MiB/s", double(Lines) / Floor / 1e6, MiB / Floor));

    const size_t RssBefore = ResidentBytes();
    std::shared_ptr<CLogParser> pStore = MakeStore(Options);
    if (Options.Threads != 0)
        pStore->SetParseThreads(Options.Threads);
    size_t Records = 0;
    const wxString LogFile = wxString::FromUTF8(Options.LogFile.c_str());
    // The first load also gives the memory figures, before anything else was allocated.
    const double FirstLoadStart = Now();
    const double FirstLoadCpuStart = ProcessCpuSeconds();
    Records = pStore->ParseLogFile(LogFile);
    const double FirstLoad = Now() - FirstLoadStart;
    const double FirstLoadCpu = ProcessCpuSeconds() - FirstLoadCpuStart;
    const size_t RssAfter = ResidentBytes();
    const double Load = Runs > 1 ? MedianSeconds(
                                       Runs - 1, [&] { Records = pStore->ParseLogFile(LogFile); },
                                       [&] { pStore->m_LogItems = std::make_shared<CLogItems>(); })
                                 : FirstLoad;
    const double LoadCpu = Runs > 1 ? g_LastCpuSeconds : FirstLoadCpu;
    PrintRow("ParseLogFile (records built, bots classified)", Load,
             Format("%.2f M lines/s, %.0f MiB/s, %.1fx the floor", double(Lines) / Load / 1e6,
                    MiB / Load, Load / Floor),
             LoadCpu);
    std::printf("  %zu records, %zu bot addresses, first load %.3f s wall, %.3f s CPU\n", Records,
                pStore->m_BotIpNumbers.size(), FirstLoad, FirstLoadCpu);
    PrintBotReasonCost(*pStore, Load);
    BenchLoadEntry(*pStore, LogFile, Runs);
    BenchIpv6Option(*pStore, LogFile, Runs);
    BenchHeadlessIpv6(Options);
    const double Grown = double(RssAfter > RssBefore ? RssAfter - RssBefore : 0);
    std::printf("  memory: resident +%.0f MiB after the load, %.0f B per record, %.2fx the file\n",
                Grown / (1024.0 * 1024.0), Records ? Grown / double(Records) : 0.0,
                Grown / double(Bytes));
    BenchCrawlerFacts(Options, *pStore, Load);

    if (!Options.CompressedFiles.empty())
    {
        BenchCompressed(Options, *pStore, Records);
        pStore->ParseLogFile(LogFile);
    }
    if (Options.bLoadOnly)
        return 0;
    CIpToCountryDb Db;
    if (!Options.CountriesFile.empty() && FileSize(Options.CountriesFile) != 0)
    {
        const std::wstring CountryFile =
            wxString::FromUTF8(Options.CountriesFile.c_str()).ToStdWstring();
        const double Countries = MedianSeconds(Runs,
                                               [&]
                                               {
                                                   CIpToCountryDb Fresh;
                                                   LoadIpToCountryDb(CountryFile, Fresh);
                                               });
        LoadIpToCountryDb(CountryFile, Db);
        PrintRow("country file load", Countries, Format("%.0f ranges", double(Db.GetCount())));
        // What --ipv6 adds to every load of the table, whatever the log.
        size_t Ipv6Ranges = 0;
        size_t Ipv6Bytes = 0;
        const double WithIpv6 = MedianSeconds(Runs,
                                              [&]
                                              {
                                                  CIpToCountryDb Fresh;
                                                  Fresh.SetIncludeIpv6(true);
                                                  LoadIpToCountryDb(CountryFile, Fresh);
                                                  Ipv6Ranges = Fresh.GetIpv6Count();
                                                  Ipv6Bytes = Ipv6Ranges * sizeof(Ipv6Range);
                                              });
        PrintRow("country file load with IPv6 ranges (--ipv6)", WithIpv6,
                 Format("%+.0f ms, %.0f IPv6 ranges, %.1f MiB more", (WithIpv6 - Countries) * 1000,
                        double(Ipv6Ranges), double(Ipv6Bytes) / (1024.0 * 1024.0)));
    }
    else
        std::printf("  country file: none given, skipped\n");

    if (Options.bFilterOnly)
    {
        BenchFilter(Options, pStore, Db);
        return 0;
    }
    BenchExport(*pStore, Db.IsSorted() ? &Db : nullptr, Runs);

    std::printf("\nGroupings (Requests and User Agents windows)\n");
    for (uint32_t Option = 0; Option <= OPT_VALID_MASK; ++Option)
    {
        const std::string Suffix = std::string(Option & OPT_EXCLUDE_FAILED ? " -failed" : "") +
                                   (Option & OPT_EXCLUDE_BOTS ? " -bots" : "");
        size_t Groups = 0;
        const double ByRequest =
            MedianSeconds(Runs, [&] { Groups = CGroupByRequest(pStore, Option).GetGroupCount(); });
        PrintRow(("group by request" + Suffix).c_str(), ByRequest,
                 Format("%.0f groups", double(Groups)));
        const double ByAgent =
            MedianSeconds(Runs, [&] { Groups = CGroupByAgent(pStore, Option).GetGroupCount(); });
        PrintRow(("group by agent" + Suffix).c_str(), ByAgent,
                 Format("%.0f groups", double(Groups)));
    }

    BenchTimeline(Options, pStore);
    BenchFilter(Options, pStore, Db);

    if (bGuiReady)
        BenchGui(Options, pStore, Db);
    else
        std::printf("\nViews: skipped (%s)\n",
                    Options.bGui ? "no display; run under xvfb-run" : "--no-gui");

    std::printf("\nPeers on the same file\n");
    PrintRow("Sentrova load", Load, std::string(), LoadCpu);
    PrintRow("floor", Floor, std::string(), FloorCpu);
    const CPeerResult GoAccess = Options.bPeers ? RunGoAccess(Options) : CPeerResult();
    if (GoAccess.bRan)
        PrintRow("GoAccess (--log-format=COMBINED -o json)", GoAccess.Seconds,
                 Format("peak %.0f MiB; Sentrova is %.1fx faster", GoAccess.MaxRssMiB,
                        GoAccess.Seconds / Load),
                 GoAccess.CpuSeconds);
    else
        std::printf("  GoAccess: %s\n", Options.bPeers
                                            ? "not installed, skipped (make bench PEERS=1 "
                                              "installs it)"
                                            : "not asked for (--peers, make bench PEERS=1)");
    return 0;
}

bool ParseOptions(int argc, char** argv, CBenchOptions& Options)
{
    for (int Index = 1; Index < argc; ++Index)
    {
        const std::string Arg = argv[Index];
        const bool bHasValue = Index + 1 < argc;
        if (Arg == "--no-gui")
            Options.bGui = false;
        else if (Arg == "--peers")
            Options.bPeers = true;
        else if (Arg == "--filter-only")
        {
            Options.bFilterOnly = true;
            Options.bGui = false;
        }
        else if (Arg == "--load-only")
        {
            Options.bLoadOnly = true;
            Options.bGui = false;
        }
        else if (!bHasValue)
            return false;
        else if (Arg == "--log")
            Options.LogFile = argv[++Index];
        else if (Arg == "--agents")
            Options.AgentsFile = argv[++Index];
        else if (Arg == "--requests")
            Options.RequestsFile = argv[++Index];
        else if (Arg == "--crawler-data")
            Options.CrawlerDataFolder = argv[++Index];
        else if (Arg == "--countries")
            Options.CountriesFile = argv[++Index];
        else if (Arg == "--runs")
            Options.Runs = std::max(1, std::atoi(argv[++Index]));
        else if (Arg == "--peer-runs")
            Options.PeerRuns = std::max(1, std::atoi(argv[++Index]));
        else if (Arg == "--compressed")
            Options.CompressedFiles.push_back(argv[++Index]);
        else if (Arg == "--program")
            Options.ProgramFile = argv[++Index];
        else if (Arg == "--ipv4-log")
            Options.Ipv4LogFile = argv[++Index];
        else if (Arg == "--threads")
            Options.Threads = unsigned(std::max(0, std::atoi(argv[++Index])));
        else
            return false;
    }
    return !Options.LogFile.empty();
}

} // namespace

int main(int argc, char** argv)
{
    CBenchOptions Options;
    if (!ParseOptions(argc, argv, Options))
    {
        std::fprintf(stderr,
                     "usage: sentrova_bench --log FILE [--agents FILE] [--requests FILE] "
                     "[--countries FILE] [--crawler-data DIR] [--runs N] [--threads N] [--peers] "
                     "[--peer-runs N] [--no-gui] [--load-only] [--filter-only] "
                     "[--compressed FILE ...] [--program FILE --ipv4-log FILE]\n");
        return 2;
    }
    // The views need the GUI toolkit and a display; everything else runs on wxBase alone.
    if (Options.bGui)
    {
        wxApp::SetInstance(new CBenchApp);
        if (wxEntryStart(argc, argv) && wxTheApp->CallOnInit())
        {
            const int Result = RunBench(Options, true);
            wxTheApp->OnExit();
            wxEntryCleanup();
            return Result;
        }
    }
    wxInitializer Base;
    if (!Base.IsOk())
        return 1;
    return RunBench(Options, false);
}
