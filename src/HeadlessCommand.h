// The commands that print to standard output and end without opening a window:
//   sentrova --report[=text|json] [--top N] [--exclude-bots] [--exclude-failed] LOG...
//   sentrova --export=csv LOG...
// Several logs are read as one, oldest first, as File > "Open log files..." does.
#pragma once

#include "Report.h"

#include <string>
#include <vector>

enum HeadlessExitCode
{
    HEADLESS_DONE = 0,
    // The log (or the output) could not be read (or written).
    HEADLESS_IO_ERROR = 1,
    HEADLESS_BAD_USAGE = 2,
};

enum HeadlessMode
{
    HEADLESS_REPORT = 0,
    HEADLESS_EXPORT_CSV = 1,
};

struct CHeadlessArgs
{
    HeadlessMode Mode = HEADLESS_REPORT;
    CReportOptions Report;
    // As named on the command line, at least one.
    std::vector<std::string> LogFiles;
};

// True when the arguments (program name excluded) hold a switch of these commands; the
// program then runs them instead of the window.
bool IsHeadlessCommand(const std::vector<std::string>& Args);
// False with a one-line reason for a command line these commands do not accept.
bool ParseHeadlessArgs(const std::vector<std::string>& Args, CHeadlessArgs& Out,
                       std::string& Error);
// Runs the command, writing to standard output and errors to standard error in one line.
int RunHeadlessCommand(const std::vector<std::string>& Args);
