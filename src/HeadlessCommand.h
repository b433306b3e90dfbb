// What the program does without opening a window: --help, --version, a usage error, and the
// commands that print to standard output and end:
//   sentrova --report[=text|json] [--top N] [--exclude-bots] [--exclude-failed] [--ipv6] LOG...
//   sentrova --export=csv [--ipv6] LOG...
// Several logs are read as one, oldest first, as File > "Open log files..." does.
#pragma once

#include "CommandLine.h"
#include "LoadOutcome.h"

#include <string>

// Runs every action of the command line but the window: the output goes to standard output,
// each error and note to standard error in one line starting with "sentrova: ". Returns the exit
// status (ECommandExit).
int RunHeadlessCommand(const CCommandLine& Line);

// How a load ends the report or the export: COMMAND_COMPLETE, COMMAND_PARTIAL (what was read is
// still written) or COMMAND_NOTHING_READ, with the line for standard error (without the program
// name; empty for a complete load). Result holds the outcome of the log Name (as the user named
// it) and the record count of the whole load.
ECommandExit JudgeLoad(const CLoadResult& Result, const std::string& Name, std::string& Message);
