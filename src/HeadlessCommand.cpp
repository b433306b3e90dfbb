#include "HeadlessCommand.h"

#include "IpToCountryDb.h"
#include "LineReader.h"
#include "LogFileSet.h"
#include "LogParser.h"
#include "RecordCsv.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char* const USAGE = "usage: sentrova --report[=text|json] [--top N] [--exclude-bots] "
                          "[--exclude-failed] LOG..., or sentrova --export=csv LOG...";

bool StartsWith(const std::string& Text, const char* pPrefix)
{
    return Text.compare(0, std::strlen(pPrefix), pPrefix) == 0;
}

bool ReadCount(const std::string& Text, size_t& Count)
{
    if (Text.empty() || Text.size() > 9 || Text.find_first_not_of("0123456789") != Text.npos)
        return false;
    Count = size_t(std::stoul(Text));
    return true;
}

void PrintError(const std::string& Message)
{
    std::fprintf(stderr, "sentrova: %s\n", Message.c_str());
}

// An error text when the log cannot be read as a file, empty when it can.
std::string CheckReadable(const std::string& FileName)
{
    const int Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return "cannot read " + FileName + ": " + std::strerror(errno);
    struct stat Status;
    const bool bDirectory = ::fstat(Fd, &Status) == 0 && S_ISDIR(Status.st_mode);
    ::close(Fd);
    return bDirectory ? "cannot read " + FileName + ": " + std::strerror(EISDIR) : std::string();
}

// The country table the window would load: the first "dbip-country-lite*.csv" beside the
// program. Empty path when there is none or it cannot be read.
wxString LoadCountries(CIpToCountryDb& Countries)
{
    // The paths helper needs an application object for its traits; a console one starts no
    // toolkit and needs no display.
    std::unique_ptr<wxAppConsole> pApp;
    if (wxApp::GetInstance() == nullptr)
    {
        pApp = std::make_unique<wxAppConsole>();
        wxApp::SetInstance(pApp.get());
    }
    const wxString Folder =
        wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath(wxPATH_GET_VOLUME);
    if (pApp)
        wxApp::SetInstance(nullptr);
    const wxString Path = FindIpToCountryDbFile(Folder);
    if (Path.empty())
        return wxString();
    CMappedLineReader Reader(Path.ToStdWstring());
    if (!Reader.IsOpen() || !LoadIpToCountryDb(Reader, Countries))
        return wxString();
    return Path;
}

int WriteAll(const std::string& Text)
{
    if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size() || std::fflush(stdout))
    {
        PrintError("cannot write the output");
        return HEADLESS_IO_ERROR;
    }
    return HEADLESS_DONE;
}

} // namespace

bool IsHeadlessCommand(const std::vector<std::string>& Args)
{
    for (const std::string& Arg : Args)
    {
        if (Arg == "--")
            return false;
        if (StartsWith(Arg, "--report") || StartsWith(Arg, "--export") ||
            StartsWith(Arg, "--top") || Arg == "--exclude-bots" || Arg == "--exclude-failed")
            return true;
    }
    return false;
}

bool ParseHeadlessArgs(const std::vector<std::string>& Args, CHeadlessArgs& Out, std::string& Error)
{
    bool bReport = false;
    bool bExport = false;
    bool bReportOption = false;
    std::vector<std::string> Files;
    for (size_t i = 0; i < Args.size(); ++i)
    {
        const std::string& Arg = Args[i];
        if (Arg == "--report" || Arg == "--report=text" || Arg == "--report=json")
        {
            bReport = true;
            Out.Report.Format = Arg == "--report=json" ? REPORT_JSON : REPORT_TEXT;
        }
        else if (Arg == "--export=csv")
            bExport = true;
        else if (Arg == "--top" || StartsWith(Arg, "--top="))
        {
            const std::string Value =
                Arg == "--top" ? (i + 1 < Args.size() ? Args[++i] : std::string()) : Arg.substr(6);
            if (!ReadCount(Value, Out.Report.Top))
            {
                Error = "--top needs a number of at most 9 digits";
                return false;
            }
            bReportOption = true;
        }
        else if (Arg == "--exclude-bots" || Arg == "--exclude-failed")
        {
            Out.Report.GroupOptions |=
                Arg == "--exclude-bots" ? OPT_EXCLUDE_BOTS : OPT_EXCLUDE_FAILED;
            bReportOption = true;
        }
        else if (StartsWith(Arg, "-") && Arg != "-")
        {
            Error = "unknown option " + Arg;
            return false;
        }
        else
            Files.push_back(Arg);
    }
    if (bReport == bExport)
        Error =
            bReport ? "--report and --export cannot be combined" : "--report or --export needed";
    else if (bExport && bReportOption)
        Error = "--top, --exclude-bots and --exclude-failed belong to --report";
    else if (Files.empty())
        Error = "no log file named";
    if (!Error.empty())
        return false;
    Out.Mode = bReport ? HEADLESS_REPORT : HEADLESS_EXPORT_CSV;
    Out.LogFiles = std::move(Files);
    return true;
}

int RunHeadlessCommand(const std::vector<std::string>& Args)
{
    // File names are in the user's character set.
    std::setlocale(LC_CTYPE, "");
    CHeadlessArgs Parsed;
    std::string Error;
    if (!ParseHeadlessArgs(Args, Parsed, Error))
    {
        PrintError(Error + "; " + USAGE);
        return HEADLESS_BAD_USAGE;
    }
    std::vector<wxString> LogFiles;
    for (const std::string& Name : Parsed.LogFiles)
    {
        Error = CheckReadable(Name);
        // The readers take file names as wide strings: a name the file-name conversion cannot
        // carry there and back would open another file, or none.
        const wxString LogFile(Name.c_str(), *wxConvFileName);
        if (Error.empty() && (LogFile.empty() || std::string(LogFile.fn_str()) != Name))
            Error = "cannot read " + Name + ": the name does not convert in this locale";
        if (!Error.empty())
        {
            PrintError(Error);
            return HEADLESS_IO_ERROR;
        }
        LogFiles.push_back(LogFile);
    }
    CIpToCountryDb Countries;
    const wxString CountryFile = LoadCountries(Countries);
    const CIpToCountryDb* pCountries = CountryFile.empty() ? nullptr : &Countries;
    auto pLogParser = std::make_shared<CLogParser>();
    if (LogFiles.size() == 1)
        pLogParser->ParseLogFile(LogFiles[0]);
    else
        ParseLogFileSet(*pLogParser, LogFiles);
    if (Parsed.Mode == HEADLESS_EXPORT_CSV)
    {
        if (!ExportRecordsCsv(stdout, *pLogParser, pCountries))
        {
            PrintError("cannot write the output");
            return HEADLESS_IO_ERROR;
        }
        return HEADLESS_DONE;
    }
    const CReportData Data =
        BuildReport(pLogParser, Parsed.LogFiles, pCountries,
                    std::string(wxFileName(CountryFile).GetFullName().utf8_str()), Parsed.Report);
    return WriteAll(Parsed.Report.Format == REPORT_JSON ? FormatReportJson(Data, Parsed.Report)
                                                        : FormatReportText(Data, Parsed.Report));
}
