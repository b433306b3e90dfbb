/*
 * Turns the argument list into one CCommandLine: a single pass collects options and log names,
 * then checks after the loop refuse combinations that do not fit together. The first error ends
 * parsing and comes back as an action with its message, so nothing here prints or exits. For the
 * window, GetWindowArguments translates the result back into a shorter argument list. QuoteName
 * makes user text fit for the one-line messages.
 */
#include "CommandLine.h"

#include "RecordQuery.h"
#include "Utf8.h"

#include <cstdio>
#include <cstring>

namespace
{

// Kept equal to the project's version (CMakeLists.txt), which the command-line tests check.
const char* const PROGRAM_VERSION = "1.0.1";

// Starts with a space, because it is appended directly to a message.
const char* const SEE_HELP = " (sentrova --help lists the options)";

bool StartsWith(const std::string& Text, const char* pPrefix)
{
    // A Text shorter than the prefix compares unequal, so no length check is needed.
    return Text.compare(0, std::strlen(pPrefix), pPrefix) == 0;
}

bool ReadCount(const std::string& Text, size_t& Count)
{
    // Nine digits give at most 999999999, which fits a 32-bit unsigned long, so stoul cannot
    // throw. The digit test also refuses signs and spaces, which stoul would accept. Count is left
    // alone on failure.
    if (Text.empty() || Text.size() > 9 || Text.find_first_not_of("0123456789") != Text.npos)
        return false;
    Count = size_t(std::stoul(Text));
    return true;
}

CCommandLine UsageError(const std::string& Error)
{
    // A fresh object, so that nothing parsed before the error reaches the caller.
    CCommandLine Line;
    Line.Action = COMMAND_USAGE_ERROR;
    Line.Error = Error;
    return Line;
}

} // namespace

// Args must not contain the program name: element 0 is already read as an option or a log.
CCommandLine ParseCommandLine(const std::vector<std::string>& Args)
{
    CCommandLine Line;
    // These flags record what was given, since the checks after the loop cannot tell it from Line:
    // a --top 10 may look just like the default.
    bool bReport = false;
    bool bExport = false;
    bool bReportOption = false;
    bool bOptionsEnded = false;
    for (size_t i = 0; i < Args.size(); ++i)
    {
        const std::string& Arg = Args[i];
        // Tested before the options, so that "-" and everything after "--" become log names. An
        // empty argument lands here too.
        if (bOptionsEnded || Arg == "-" || !StartsWith(Arg, "-"))
            Line.LogFiles.push_back(Arg);
        else if (Arg == "--")
            bOptionsEnded = true;
        else if (Arg == "-h" || Arg == "--help")
        {
            // Returned at once, so what follows is not checked: "--help --bogus" prints the help,
            // while "--bogus --help" is a usage error.
            Line.Action = COMMAND_HELP;
            return Line;
        }
        else if (Arg == "--version")
        {
            Line.Action = COMMAND_VERSION;
            return Line;
        }
        else if (Arg == "--dev")
            Line.bDeveloperMode = true;
        else if (Arg == "--verbose")
            Line.bVerbose = true;
        else if (Arg == "--report" || Arg == "--report=text" || Arg == "--report=json")
        {
            bReport = true;
            // When --report is repeated, the last one decides the format.
            Line.Report.Format = Arg == "--report=json" ? REPORT_JSON : REPORT_TEXT;
        }
        else if (StartsWith(Arg, "--report="))
            return UsageError("--report is text or json, not " + QuoteName(Arg.substr(9)));
        else if (Arg == "--export=csv")
            bExport = true;
        else if (Arg == "--export" || StartsWith(Arg, "--export="))
            return UsageError("--export writes csv only (--export=csv)");
        else if (Arg == "--top" || StartsWith(Arg, "--top="))
        {
            // The separate form takes the next argument whatever it looks like, and ++i keeps that
            // argument from being read again as a log. "--top" at the very end gives an empty
            // value, which ReadCount refuses; "--top=5" leaves "5" after its 6 characters.
            const std::string Value =
                Arg == "--top" ? (i + 1 < Args.size() ? Args[++i] : std::string()) : Arg.substr(6);
            if (!ReadCount(Value, Line.Report.Top))
                return UsageError("--top needs a number of at most 9 digits");
            bReportOption = true;
        }
        else if (Arg == "--filter" || StartsWith(Arg, "--filter="))
        {
            // A missing value is told apart from an empty one: "--filter=" is accepted and sets
            // bFilter with an empty query.
            if (Arg == "--filter" && i + 1 >= Args.size())
                return UsageError("--filter needs a query");
            Line.Filter = Arg == "--filter" ? Args[++i] : Arg.substr(9);
            Line.bFilter = true;
        }
        else if (Arg == "--ipv6")
            Line.Ipv6.bInclude = true;
        else if (Arg == "--ipv6-prefix" || StartsWith(Arg, "--ipv6-prefix="))
        {
            if (Arg == "--ipv6-prefix" && i + 1 >= Args.size())
                return UsageError("--ipv6-prefix needs a length (--ipv6-prefix=64)");
            // 14 is the length of "--ipv6-prefix=" with its equals sign.
            const std::string Value = Arg == "--ipv6-prefix" ? Args[++i] : Arg.substr(14);
            // A /64 is what one home or office line is given, and privacy addresses change
            // within it; another length would join several customers or split one.
            if (Value != "64")
                return UsageError("--ipv6-prefix is 64, not " + QuoteName(Value));
            Line.Ipv6.bPrefix64 = true;
            Line.Ipv6.bInclude = true;
        }
        else if (Arg == "--exclude-bots" || Arg == "--exclude-failed")
        {
            // Joined with OR, so both exclusions can be given, in either order.
            Line.Report.GroupOptions |=
                Arg == "--exclude-bots" ? OPT_EXCLUDE_BOTS : OPT_EXCLUDE_FAILED;
            bReportOption = true;
        }
        else
            return UsageError("unknown option " + QuoteName(Arg) + SEE_HELP);
    }
    // Checked after the loop because options may come in any order, as in "--top 5 --report".
    if (bReport && bExport)
        return UsageError("--report and --export cannot be combined");
    if (bReportOption && !bReport)
        return UsageError("--top, --exclude-bots and --exclude-failed belong to --report");
    if (bReport || bExport)
    {
        if (Line.bDeveloperMode || Line.bVerbose)
            return UsageError("--dev and --verbose belong to the window, not to --report or "
                              "--export");
        if (Line.LogFiles.empty())
            return UsageError("no log file named");
        // Parsed just to refuse a bad query before any log is opened; the parsed form is dropped
        // and Line carries the text.
        CRecordQuery Query;
        CQueryError Error;
        if (Line.bFilter && !Query.Parse(Line.Filter, Error))
            return UsageError("--filter: " + Error.m_Message + ", at " +
                              std::to_string(Error.m_Position) + " in " + QuoteName(Line.Filter));
        Line.Action = bReport ? COMMAND_REPORT : COMMAND_EXPORT_CSV;
        return Line;
    }
    // Here Action still has its default, COMMAND_OPEN_WINDOW.
    if (Line.LogFiles.size() > 1)
        return UsageError("the window opens one log; --report and --export read several" +
                          std::string(SEE_HELP));
    return Line;
}

std::vector<std::string> GetWindowArguments(const CCommandLine& Line,
                                            const std::string& ProgramName)
{
    // The program name goes first, as in argv. Line.Ipv6 gets no argument here.
    std::vector<std::string> Arguments{ProgramName};
    if (Line.bDeveloperMode)
        Arguments.push_back("--dev");
    if (Line.bVerbose)
        Arguments.push_back("--verbose");
    // Joined to its option, so that a query starting with "-" is not taken for an option.
    if (Line.bFilter)
        Arguments.push_back("--filter=" + Line.Filter);
    if (!Line.LogFiles.empty())
    {
        // The toolkit's parser would take "-x" for an option; "./-x" names the same file, and
        // the window makes every name absolute anyway.
        const std::string& Name = Line.LogFiles[0];
        // A lone "-" is kept, as it stands for the standard input. A log given as "-- -x.log"
        // becomes "./-x.log", because the "--" itself is not passed on.
        Arguments.push_back(Name != "-" && StartsWith(Name, "-") ? "./" + Name : Name);
    }
    return Arguments;
}

std::string GetCommandLineHelp()
{
    // Written by hand, apart from the parser: a new option needs a branch in ParseCommandLine and
    // a line here.
    return "Usage:\n"
           "  sentrova [--dev] [--filter QUERY] [--ipv6] [--ipv6-prefix=64] [--] [LOG]\n"
           "  sentrova --report[=text|json] [--top N] [--exclude-bots] [--exclude-failed]\n"
           "           [--filter QUERY] [--ipv6] [--ipv6-prefix=64] [--] LOG...\n"
           "  sentrova --export=csv [--filter QUERY] [--ipv6] [--ipv6-prefix=64] [--] LOG...\n"
           "  sentrova --help | --version\n"
           "\n"
           "Without --report or --export the window opens, with LOG loaded when one is named.\n"
           "\n"
           "  --dev             developer mode: the window's View menu gets \"Profiling info...\"\n"
           "  --verbose         the window logs more messages\n"
           "  --report[=FORMAT] print a summary of the logs, as text (the default) or json\n"
           "  --top N           length of the report's top lists (10 when not given)\n"
           "  --exclude-bots    leave bot clients out of the report's requests and user agents\n"
           "  --exclude-failed  leave records whose status is not 200 out of them\n"
           "  --export=csv      print every record as CSV\n"
           "  --filter QUERY    only the records the query matches, as the filter bar does\n"
           "                    (status:404 agent:bot -ip:66.249. ; see the README); the\n"
           "                    window opens with the query in its filter bar\n"
           "  --ipv6            include lines of IPv6 clients as records (they are skipped\n"
           "                    and counted otherwise); the country file's IPv6 ranges are\n"
           "                    read too\n"
           "  --ipv6-prefix=64  each /64 network of IPv6 clients is one client\n"
           "                    (2001:db8:1:2::/64); implies --ipv6\n"
           "  -h, --help        print this help\n"
           "  --version         print the version\n"
           "  --                end of the options: every later argument is a log\n"
           "\n"
           "A LOG may be compressed (gzip, zstd, xz, bzip2), a pipe or a FIFO (given up when\n"
           "nothing is written to it in 10 s); - is the standard input. Several LOGs are read as\n"
           "one log, oldest first. The bot patterns are read from BotAgents.txt and\n"
           "BotRequests.txt in the working folder, the countries from the first\n"
           "dbip-country-lite*.csv beside the program.\n"
           "\n"
           "Exit status of --report and --export:\n"
           "  0  complete\n"
           "  1  nothing could be read (a log is missing, unreadable, a folder or not a text\n"
           "     log), or the output could not be written\n"
           "  2  bad usage\n"
           "  3  partial: a log was read only in part (it ended early, is damaged, changed while\n"
           "     it was read, or the memory limit was reached); what was read is written, and a\n"
           "     line on standard error says which file and why\n"
           "When the reader of the output goes away (sentrova --export=csv LOG | head), the\n"
           "program stops quietly with status 1.\n";
}

std::string GetVersionText()
{
    // The std::string comes first because two character pointers cannot be joined with +.
    return std::string("sentrova ") + PROGRAM_VERSION + "\n";
}

std::string QuoteName(std::string_view Name)
{
    std::string Out = "'";
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(Name.data());
    // Pos has no step in the loop header: an escaped byte advances it by one, a copied character
    // by its whole length.
    for (size_t Pos = 0; Pos < Name.size();)
    {
        uint32_t CodePoint = 0;
        const size_t Length = DecodeUtf8Sequence(pBytes + Pos, Name.size() - Pos, CodePoint);
        if (Length == 0 || IsControlCodePoint(CodePoint))
        {
            // One byte is consumed even if the control character has several. Its remaining bytes
            // do not decode by themselves, so later passes escape them as well.
            const unsigned char Byte = pBytes[Pos++];
            if (Byte == '\n')
                Out += "\\n";
            else if (Byte == '\t')
                Out += "\\t";
            else if (Byte == '\r')
                Out += "\\r";
            else
            {
                // Room for the four characters of an escape such as \x1B and the closing zero.
                char Escape[8];
                std::snprintf(Escape, sizeof(Escape), "\\x%02X", unsigned(Byte));
                Out += Escape;
            }
            continue;
        }
        // The name it's becomes 'it\'s'. Doubling the backslash keeps a name with a literal
        // backslash and n distinct from one with a line feed.
        if (CodePoint == '\'' || CodePoint == '\\')
            Out.push_back('\\');
        Out.append(Name.data() + Pos, Length);
        Pos += Length;
    }
    return Out + "'";
}
