// The program's command line, read whole before any toolkit starts, so that --help, --version,
// a mistyped option and the report and export commands all work where there is no display:
//   sentrova [--dev] [--verbose] [--filter QUERY] [--ipv6] [--ipv6-prefix=64] [--] [LOG]
//   sentrova --report[=text|json] [--top N] [--exclude-bots] [--exclude-failed] [--filter QUERY]
//            [--ipv6] [--ipv6-prefix=64] [--] LOG...
//   sentrova --export=csv [--filter QUERY] [--ipv6] [--ipv6-prefix=64] [--] LOG...
//   sentrova --help | --version
#pragma once

#include "Ipv6ClientOptions.h"
#include "Report.h"

#include <string>
#include <string_view>
#include <vector>

// How the program ends when it runs without its window. Scripts rely on these numbers.
enum ECommandExit
{
    COMMAND_COMPLETE = 0,
    // No log could be read (missing, unreadable, a folder, not a text log), or the output could
    // not be written.
    COMMAND_NOTHING_READ = 1,
    COMMAND_BAD_USAGE = 2,
    // A log was read only in part; what was read is written all the same.
    COMMAND_PARTIAL = 3,
};

enum ECommandAction
{
    COMMAND_OPEN_WINDOW,
    COMMAND_REPORT,
    COMMAND_EXPORT_CSV,
    COMMAND_HELP,
    COMMAND_VERSION,
    COMMAND_USAGE_ERROR,
};

struct CCommandLine
{
    ECommandAction Action = COMMAND_OPEN_WINDOW;
    // The window's switches.
    bool bDeveloperMode = false;
    bool bVerbose = false;
    CReportOptions Report;
    // As named, in the order named: at most one for the window, at least one for the report and
    // the export. "-" is the standard input.
    std::vector<std::string> LogFiles;
    // --filter: the records the report, the export or the window's views are limited to
    // (docs/query-language.md). The report and the export refuse a query that cannot be read;
    // the window shows what is wrong beside its filter bar.
    bool bFilter = false;
    std::string Filter;
    // --ipv6 (bInclude): lines of IPv6 clients make records (in the report, the export and the
    // window's log, where they add to the View entries' choice), and the country file's IPv6
    // ranges are read; without it those lines are skipped and counted. --ipv6-prefix=64
    // (bPrefix64): the clients of one /64 network are one client; it implies --ipv6, as grouping
    // clients that are left out would mean nothing.
    CIpv6ClientOptions Ipv6;
    // For COMMAND_USAGE_ERROR: what is wrong, in one line, file names and options quoted.
    std::string Error;
};

CCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// The arguments the toolkit gets for the window (program name first): only what it knows, and a
// log name that cannot be taken for an option.
std::vector<std::string> GetWindowArguments(const CCommandLine& Line,
                                            const std::string& ProgramName);

// What --help prints.
std::string GetCommandLineHelp();
// What --version prints: "sentrova 1.0.1" and a line feed.
std::string GetVersionText();

// A file name (or any argument) for a one-line message, in single quotes: control characters,
// bytes that are not UTF-8, the quote and the backslash are escaped (\n, \t, \xNN, \', \\), so
// that a name cannot end the line or steer the terminal.
std::string QuoteName(std::string_view Name);
