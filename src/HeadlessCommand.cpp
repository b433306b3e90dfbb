#include "HeadlessCommand.h"

#include "ClientFacts.h"
#include "CrawlerFacts.h"
#include "CsvWriter.h"
#include "FilteredLog.h"
#include "IpToCountryDb.h"
#include "Ipv6ClientOptions.h"
#include "LineReader.h"
#include "LogFileSet.h"
#include "LogLoad.h"
#include "LogParser.h"
#include "RecordCsv.h"
#include "RecordFilter.h"
#include "RecordQuery.h"
#include "ReportFormat.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void PrintError(const std::string& Message)
{
    std::fprintf(stderr, "sentrova: %s\n", Message.c_str());
}

// The reason a failed write or flush left in errno; some other cause when it left none.
int TakeWriteError()
{
    return errno != 0 ? errno : EIO;
}

// The exit status for output that could not be written. A reader that went away (a pipe into
// `head`) took what it wanted: nobody is left to tell, so that ends quietly; any other failure
// (a full disk) says why.
int OutputFailed(int Error)
{
    if (Error != EPIPE)
        PrintError(std::string("cannot write the output: ") + std::strerror(Error));
    return COMMAND_NOTHING_READ;
}

int WriteOutput(const std::string& Text)
{
    errno = 0;
    if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size())
        return OutputFailed(TakeWriteError());
    errno = 0;
    if (std::fflush(stdout) != 0)
        return OutputFailed(TakeWriteError());
    return COMMAND_COMPLETE;
}

int ExportCsv(const CLogParser& LogParser, const CIpToCountryDb* pCountries,
              const CCrawlerFacts* pCrawlerFacts)
{
    CCsvWriter Writer(stdout);
    CRecordCsvRows Rows(LogParser, pCountries, pCrawlerFacts);
    errno = 0;
    CRecordCsvRows::WriteHeader(Writer);
    for (const CLogItem& Item : *LogParser.m_LogItems)
    {
        Rows.WriteRow(Writer, Item);
        // Checked at once, while errno still holds the failed write's reason; the rows after
        // it would only be formatted to be thrown away.
        if (Writer.HasFailed())
            return OutputFailed(TakeWriteError());
    }
    if (!Writer.Flush())
        return OutputFailed(TakeWriteError());
    return COMMAND_COMPLETE;
}

struct CNamedFile
{
    std::string Name;
    wxString FileName;
    // Pipes, FIFOs, devices and "-" are streams.
    bool bRegular = false;
    // A FIFO by its own name (not a link to one, such as /dev/stdin or <(zcat x.gz)): nothing
    // says that anybody will ever write to it.
    bool bNamedFifo = false;
};

// A FIFO that nobody opens for writing would be waited on for ever; the load of a named FIFO is
// given up when nothing at all came from it within this time.
constexpr unsigned FIFO_WRITER_WAIT_SECONDS = 10;

// The alarm's handler sets them; lock-free atomics are safe to touch there.
std::atomic<bool> g_bFifoBytesCame{false};
std::atomic<bool> g_bFifoGivenUp{false};
std::atomic<bool> g_bCancelFifo{false};

void OnFifoWaitOver(int)
{
    if (!g_bFifoBytesCame)
    {
        g_bFifoGivenUp = true;
        g_bCancelFifo = true;
    }
}

// Sets the alarm that gives a FIFO up; false when it cannot be set.
bool WatchFifoWriter(CLoadRequest& Request)
{
    struct sigaction Action = {};
    Action.sa_handler = OnFifoWaitOver;
    // Other system calls go on; the load's wait for input wakes to look at the cancel flag.
    Action.sa_flags = SA_RESTART;
    sigemptyset(&Action.sa_mask);
    if (::sigaction(SIGALRM, &Action, nullptr) != 0)
        return false;
    Request.pCancel = &g_bCancelFifo;
    Request.OnProgress = [](const CLoadProgress& Progress)
    {
        if (Progress.FileBytesDone > 0)
            g_bFifoBytesCame = true;
    };
    ::alarm(FIFO_WRITER_WAIT_SECONDS);
    return true;
}

// Why the log cannot be read, or an empty text. Only a regular file is opened here: opening a
// FIFO would wait for a writer (or let one start writing to a reader that then goes away), and
// the standard input must be left whole for the load.
std::string CheckReadable(CNamedFile& File)
{
    if (File.Name == "-")
        return std::string();
    struct stat Status;
    if (::stat(File.Name.c_str(), &Status) != 0)
        return std::strerror(errno);
    if (S_ISDIR(Status.st_mode))
        return std::strerror(EISDIR);
    File.bRegular = S_ISREG(Status.st_mode);
    struct stat Link;
    File.bNamedFifo = S_ISFIFO(Status.st_mode) && ::lstat(File.Name.c_str(), &Link) == 0 &&
                      S_ISFIFO(Link.st_mode);
    if (!File.bRegular)
        return std::string();
    const int Fd = ::open(File.Name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        return std::strerror(errno);
    ::close(Fd);
    return std::string();
}

// The current folder as the file system names it; empty when it cannot be told.
std::string GetWorkingFolder()
{
    std::vector<char> Buffer(PATH_MAX);
    while (::getcwd(Buffer.data(), Buffer.size()) == nullptr)
    {
        if (errno != ERANGE)
            return std::string();
        Buffer.resize(Buffer.size() * 2);
    }
    return std::string(Buffer.data());
}

// A pattern file as the log store reads it (from the working folder, non-empty lines).
CReportSource FindPatternFile(const std::string& Folder, const char* pFileName)
{
    CReportSource Source;
    Source.Path = Folder.empty() ? std::string(pFileName) : Folder + "/" + pFileName;
    CStreamLineReader Reader(wxString(pFileName).ToStdWstring());
    Source.bFound = Reader.IsOpen();
    std::string_view Line;
    while (Source.bFound && Reader.ReadLine(Line))
        if (!Line.empty() && Line.size() <= UINT32_MAX)
            ++Source.Entries;
    return Source;
}

// A missing pattern file finds fewer bots, silently in the window; here the user may never see
// the report's sources, so it is said where errors are.
void NoteMissingPatterns(const std::string& Folder, const CReportSources& Sources)
{
    const std::string Where = " in " + QuoteName(Folder);
    if (!Sources.AgentPatterns.bFound && !Sources.RequestPatterns.bFound)
        PrintError("no BotAgents.txt or BotRequests.txt" + Where + ": no client counts as a bot");
    else if (!Sources.AgentPatterns.bFound)
        PrintError("no BotAgents.txt" + Where + ": bots are found by their requests only");
    else if (!Sources.RequestPatterns.bFound)
        PrintError("no BotRequests.txt" + Where + ": bots are found by their user agents only");
}

// The country table the window would load: the first "dbip-country-lite*.csv" beside the
// program, with its IPv6 ranges where IPv6 clients are included. Fills the source; false when
// there is none or it cannot be read.
bool LoadCountries(bool bIncludeIpv6, CIpToCountryDb& Countries, CReportSource& Source)
{
    Countries.SetIncludeIpv6(bIncludeIpv6);
    const CCountryFileLoad Load = LoadIpToCountryDbBesideProgram(Countries);
    const wxString Path =
        Load.Path.empty() ? GetProgramFolder() + "/dbip-country-lite*.csv" : Load.Path;
    Source.Path = std::string(Path.fn_str());
    Source.bFound = Load.bLoaded;
    Source.Entries = Load.bLoaded ? Load.Count : 0;
    Source.Ipv6Entries = Load.bLoaded ? Countries.GetIpv6Count() : 0;
    return Source.bFound;
}

// The logs as the user named them, in the order the load read them.
std::vector<std::string> ListInReadOrder(const CLoadResult& Result,
                                         const std::vector<CNamedFile>& Files)
{
    std::vector<std::string> Names;
    for (const CLoadFileResult& File : Result.FileResults)
        if (File.bRead && File.RequestIndex < Files.size())
            Names.push_back(Files[File.RequestIndex].Name);
    if (Names.empty())
        for (const CNamedFile& File : Files)
            Names.push_back(File.Name);
    return Names;
}

// A log that did not load fully, as the user named it, with its outcome and the load's record
// count.
struct CIncompleteFile
{
    std::string Name;
    CLoadResult Result;
};

// Every file that did not load fully, in the order read, named as the user named it.
std::vector<CIncompleteFile> ListIncompleteFiles(const CLoadResult& Result,
                                                 const std::vector<CNamedFile>& Files)
{
    std::vector<CIncompleteFile> Incomplete;
    for (const CLoadFileResult& File : Result.FileResults)
    {
        if (File.Outcome == LOAD_COMPLETE || File.RequestIndex >= Files.size())
            continue;
        CLoadResult One;
        One.Records = Result.Records;
        One.Files = 1;
        One.Outcome = File.Outcome;
        One.Detail = File.Detail;
        Incomplete.push_back(CIncompleteFile{Files[File.RequestIndex].Name, One});
    }
    if (Incomplete.empty() && Result.Outcome != LOAD_COMPLETE && !Files.empty())
        Incomplete.push_back(CIncompleteFile{Files[0].Name, Result});
    return Incomplete;
}

// The logs as named, checked so far as that reads nothing from them; false after saying why one
// cannot be read.
bool CheckLogFiles(const std::vector<std::string>& Names, std::vector<CNamedFile>& Files)
{
    for (const std::string& Name : Names)
    {
        CNamedFile File;
        File.Name = Name;
        std::string Error = CheckReadable(File);
        // The readers take file names as wide strings: a name the file-name conversion cannot
        // carry there and back would open another file, or none.
        File.FileName = wxString(Name.c_str(), *wxConvFileName);
        if (Error.empty() && (File.FileName.empty() || std::string(File.FileName.fn_str()) != Name))
            Error = "the name does not convert in this locale";
        if (!Error.empty())
        {
            PrintError("cannot read " + QuoteName(Name) + ": " + Error);
            return false;
        }
        Files.push_back(std::move(File));
    }
    return true;
}

// On a terminal, a long load says what it is doing on one line of standard error, rewritten in
// place and cleared at its end; a script (standard error not a terminal) sees nothing of it.
class CTerminalProgress
{
public:
    CTerminalProgress()
        : m_bTerminal(::isatty(STDERR_FILENO) == 1), m_Start(std::chrono::steady_clock::now())
    {
    }
    ~CTerminalProgress() { Clear(); }
    CTerminalProgress(const CTerminalProgress&) = delete;
    CTerminalProgress& operator=(const CTerminalProgress&) = delete;

    void Show(const CLoadProgress& Progress)
    {
        if (!m_bTerminal || std::chrono::steady_clock::now() - m_Start < SHOW_AFTER)
            return;
        std::string Line = "sentrova: " + FormatLoadProgress(Progress);
        // A file name must not send the terminal control sequences.
        for (char& Byte : Line)
            if (static_cast<unsigned char>(Byte) < 0x20 || Byte == 0x7f)
                Byte = '?';
        std::fprintf(stderr, "\r%s\x1b[K", Line.c_str());
        std::fflush(stderr);
        m_bShown = true;
    }
    void Clear()
    {
        if (!m_bShown)
            return;
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        m_bShown = false;
    }

private:
    // A load shorter than this shows nothing.
    static constexpr std::chrono::milliseconds SHOW_AFTER{500};
    const bool m_bTerminal;
    const std::chrono::steady_clock::time_point m_Start;
    bool m_bShown = false;
};

// Loads the logs into the store and says on standard error what did not load fully.
ECommandExit LoadLogs(CLogParser& LogParser, const std::vector<CNamedFile>& Files)
{
    CLoadRequest Request;
    for (const CNamedFile& File : Files)
        Request.FileNames.push_back(File.FileName);
    // A set waits on its FIFO only once the files before it are read, which cannot be told from
    // here; a FIFO alone is watched.
    const bool bWatchFifo = Files.size() == 1 && Files[0].bNamedFifo && WatchFifoWriter(Request);
    CTerminalProgress Terminal;
    Request.OnProgress = [&Terminal, Watcher = Request.OnProgress](const CLoadProgress& Progress)
    {
        if (Watcher)
            Watcher(Progress);
        Terminal.Show(Progress);
    };
    const CLoadResult Result = LoadLogFiles(LogParser, Request);
    Terminal.Clear();
    if (bWatchFifo)
        ::alarm(0);
    if (bWatchFifo && g_bFifoGivenUp && Result.Records == 0)
    {
        PrintError("cannot read " + QuoteName(Files[0].Name) + ": nothing was written to it in " +
                   std::to_string(FIFO_WRITER_WAIT_SECONDS) + " s");
        return COMMAND_NOTHING_READ;
    }
    ECommandExit LoadStatus = COMMAND_COMPLETE;
    for (const CIncompleteFile& File : ListIncompleteFiles(Result, Files))
    {
        std::string Message;
        const ECommandExit Status = JudgeLoad(File.Result, File.Name, Message);
        if (!Message.empty())
            PrintError(Message);
        if (LoadStatus != COMMAND_NOTHING_READ && Status != COMMAND_COMPLETE)
            LoadStatus = Status;
    }
    return LoadStatus;
}

// Puts a store of the matching records only in place of *pLogParser, so that the report and
// the export count and write those as they would a whole log. The query was checked when the
// command line was read.
bool ApplyFilter(const std::string& Text, const CIpToCountryDb* pCountries,
                 const std::shared_ptr<const CCrawlerFacts>& pCrawlerFacts,
                 std::shared_ptr<CLogParser>& pLogParser)
{
    CRecordQuery Query;
    CQueryError Error;
    if (!Query.Parse(Text, Error))
    {
        wxFAIL_MSG("the command line let a bad query through");
        PrintError("--filter: " + Error.m_Message);
        return false;
    }
    CRecordFilter Filter(pLogParser->m_LogItems,
                         std::make_shared<CLogClientFacts>(pLogParser->m_BotIpNumbers,
                                                           pLogParser->m_BotIpv6Clients, pCountries,
                                                           pCrawlerFacts));
    std::vector<int32_t> Rows;
    Filter.Run(Query, Rows);
    pLogParser = MakeFilteredParser(*pLogParser, Rows);
    return true;
}

int RunLogCommand(const CCommandLine& Line)
{
    // A write to a pipe whose reader has gone must fail with EPIPE and be handled, not end the
    // process from inside a write with the work looking done.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // File names are in the user's character set.
    std::setlocale(LC_CTYPE, "");
    if (::fcntl(STDOUT_FILENO, F_GETFL) < 0)
        return OutputFailed(EBADF);
    std::vector<CNamedFile> Files;
    if (!CheckLogFiles(Line.LogFiles, Files))
        return COMMAND_NOTHING_READ;
    auto pLogParser = std::make_shared<CLogParser>();
    const std::string WorkingFolder = GetWorkingFolder();
    CReportSources Sources;
    Sources.AgentPatterns = FindPatternFile(WorkingFolder, "BotAgents.txt");
    Sources.RequestPatterns = FindPatternFile(WorkingFolder, "BotRequests.txt");
    NoteMissingPatterns(WorkingFolder, Sources);
    CIpToCountryDb Countries;
    const CIpToCountryDb* pCountries =
        LoadCountries(Line.Ipv6.bInclude, Countries, Sources.Countries) ? &Countries : nullptr;
    // Read from the working folder, like the pattern files.
    const std::shared_ptr<const CCrawlerData> pCrawlerData = LoadCrawlerData(wxString());
    ApplyIpv6ClientOptions(*pLogParser, Line.Ipv6);
    const ECommandExit LoadStatus = LoadLogs(*pLogParser, Files);
    if (LoadStatus == COMMAND_NOTHING_READ)
        return LoadStatus;
    // Facts about a client come from its whole log, filtered or not, as its category does.
    const std::shared_ptr<const CCrawlerFacts> pCrawlerFacts =
        ComputeCrawlerFacts(pCrawlerData, *pLogParser->m_LogItems);
    if (Line.bFilter && !ApplyFilter(Line.Filter, pCountries, pCrawlerFacts, pLogParser))
        return COMMAND_BAD_USAGE;
    int Status = COMMAND_COMPLETE;
    if (Line.Action == COMMAND_EXPORT_CSV)
        Status = ExportCsv(*pLogParser, pCountries, pCrawlerFacts.get());
    else
    {
        const CReportData Data =
            BuildReport(pLogParser, ListInReadOrder(pLogParser->m_LoadResult, Files), pCountries,
                        Sources, Line.Report, pCrawlerFacts.get());
        Status =
            WriteOutput(Line.Report.Format == REPORT_JSON ? FormatReportJson(Data, Line.Report)
                                                          : FormatReportText(Data, Line.Report));
    }
    return Status != COMMAND_COMPLETE ? Status : LoadStatus;
}

} // namespace

ECommandExit JudgeLoad(const CLoadResult& Result, const std::string& Name, std::string& Message)
{
    // The message names the file itself, so the outcome is said of "the file".
    CLoadResult AboutOneFile = Result;
    AboutOneFile.OutcomeFile.clear();
    const std::string Subject = QuoteName(Name) + ": ";
    Message.clear();
    if (Result.Outcome == LOAD_NOT_TEXT && Result.Records == 0)
    {
        Message = "cannot read " + Subject + DescribeLoadOutcome(AboutOneFile);
        return COMMAND_NOTHING_READ;
    }
    if (Result.Outcome == LOAD_NOT_TEXT)
    {
        // Another file of the set had records.
        Message =
            Subject + DescribeLoadOutcome(AboutOneFile) + "; the output covers the other files";
        return COMMAND_PARTIAL;
    }
    if (IsPartialLoad(Result.Outcome))
    {
        Message = Subject + DescribeLoadOutcome(AboutOneFile) +
                  "; the output covers what was read before";
        return COMMAND_PARTIAL;
    }
    return COMMAND_COMPLETE;
}

int RunHeadlessCommand(const CCommandLine& Line)
{
    switch (Line.Action)
    {
    case COMMAND_HELP:
    case COMMAND_VERSION:
#ifdef SIGPIPE
        std::signal(SIGPIPE, SIG_IGN);
#endif
        return WriteOutput(Line.Action == COMMAND_HELP ? GetCommandLineHelp() : GetVersionText());
    case COMMAND_USAGE_ERROR:
        PrintError(Line.Error);
        return COMMAND_BAD_USAGE;
    case COMMAND_REPORT:
    case COMMAND_EXPORT_CSV:
        return RunLogCommand(Line);
    case COMMAND_OPEN_WINDOW:
        break;
    }
    wxFAIL_MSG("the window is not a headless command");
    return COMMAND_BAD_USAGE;
}
