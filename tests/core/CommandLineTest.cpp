/*
 * Checks how program arguments become an action, a list of logs, report settings or a one-line
 * usage error. Nearly all tests are tables: each row is passed through ParseCommandLine and the
 * resulting CCommandLine is compared with the row. The window test sends that result on to
 * GetWindowArguments, which builds the argument list for the window. The last two tests cover the
 * quoting of names in messages and the help and version texts.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Args leaves out the program name. An empty list is valid and means opening the window without a
// log.
struct CParseCase
{
    std::vector<std::string> Args;
    ECommandAction Action;
    std::vector<std::string> LogFiles;
};

// Options may stand before or after the log names. A lone "-" is a log name, not an option, and
// "--" turns everything after it into names, so "-- --help" opens a log called --help.
TEST(CommandLine, ActionsAndLogFiles)
{
    const CParseCase Cases[] = {
        {{}, COMMAND_OPEN_WINDOW, {}},
        {{"access.log"}, COMMAND_OPEN_WINDOW, {"access.log"}},
        {{"--dev", "access.log"}, COMMAND_OPEN_WINDOW, {"access.log"}},
        {{"-"}, COMMAND_OPEN_WINDOW, {"-"}},
        {{"--", "-x.log"}, COMMAND_OPEN_WINDOW, {"-x.log"}},
        {{"--report", "a.log", "b.log.gz"}, COMMAND_REPORT, {"a.log", "b.log.gz"}},
        {{"a.log", "--report=json"}, COMMAND_REPORT, {"a.log"}},
        {{"--report", "-"}, COMMAND_REPORT, {"-"}},
        // After "--" nothing is an option, not even "--" or a switch of the program.
        {{"--report", "--", "-x", "--", "--help"}, COMMAND_REPORT, {"-x", "--", "--help"}},
        {{"--export=csv", "/dev/stdin"}, COMMAND_EXPORT_CSV, {"/dev/stdin"}},
        {{"--help"}, COMMAND_HELP, {}},
        {{"-h"}, COMMAND_HELP, {}},
        // Help wins over what follows it, also a mistake.
        {{"--report", "--help", "--bogus"}, COMMAND_HELP, {}},
        {{"--version", "a.log", "b.log"}, COMMAND_VERSION, {}},
        {{"--", "--help"}, COMMAND_OPEN_WINDOW, {"--help"}},
    };
    for (const CParseCase& Case : Cases)
    {
        const CCommandLine Line = ParseCommandLine(Case.Args);
        std::string Args;
        for (const std::string& Arg : Case.Args)
            Args += Arg + " ";
        EXPECT_EQ(Line.Action, Case.Action) << Args << Line.Error;
        EXPECT_EQ(Line.LogFiles, Case.LogFiles) << Args;
    }
}

TEST(CommandLine, ReportOptions)
{
    CCommandLine Line = ParseCommandLine(
        {"--top", "3", "--exclude-failed", "--report=json", "--exclude-bots", "x.log"});
    ASSERT_EQ(Line.Action, COMMAND_REPORT);
    EXPECT_EQ(Line.Report.Format, REPORT_JSON);
    EXPECT_EQ(Line.Report.Top, 3u);
    EXPECT_EQ(Line.Report.GroupOptions, uint32_t(OPT_EXCLUDE_BOTS | OPT_EXCLUDE_FAILED));
    // The later of two --report options wins, and one without a format means text, so the earlier
    // json is undone. A top of 0 is accepted.
    Line = ParseCommandLine({"--report=json", "--report", "--top=0", "x.log"});
    EXPECT_EQ(Line.Report.Format, REPORT_TEXT);
    EXPECT_EQ(Line.Report.Top, 0u);
    Line = ParseCommandLine({"--dev", "--verbose"});
    EXPECT_TRUE(Line.bDeveloperMode);
    EXPECT_TRUE(Line.bVerbose);
}

TEST(CommandLine, Ipv6ClientsForEveryAction)
{
    const struct
    {
        std::vector<std::string> Args;
        ECommandAction Action;
        bool bIncludeIpv6;
        bool bIpv6Prefix64;
    } Cases[] = {
        {{"--report", "a.log"}, COMMAND_REPORT, false, false},
        {{"--report", "--ipv6", "a.log"}, COMMAND_REPORT, true, false},
        {{"--export=csv", "a.log", "--ipv6"}, COMMAND_EXPORT_CSV, true, false},
        {{"--ipv6", "a.log"}, COMMAND_OPEN_WINDOW, true, false},
        // Grouping by /64 includes IPv6 clients: there would be nothing to group otherwise.
        {{"--ipv6-prefix=64", "--report=json", "a.log"}, COMMAND_REPORT, true, true},
        {{"--ipv6-prefix", "64", "--export=csv", "a.log"}, COMMAND_EXPORT_CSV, true, true},
        {{"--ipv6", "--ipv6-prefix=64"}, COMMAND_OPEN_WINDOW, true, true},
        {{"--report", "--", "--ipv6"}, COMMAND_REPORT, false, false},
    };
    // The messages below print Args[0], so every row needs at least one argument, unlike the rows
    // of the first test.
    for (const auto& Case : Cases)
    {
        const CCommandLine Line = ParseCommandLine(Case.Args);
        EXPECT_EQ(Line.Action, Case.Action) << Case.Args[0] << Line.Error;
        EXPECT_EQ(Line.Ipv6.bInclude, Case.bIncludeIpv6) << Case.Args[0];
        EXPECT_EQ(Line.Ipv6.bPrefix64, Case.bIpv6Prefix64) << Case.Args[0];
    }
}

// Expected texts are compared in full. The --top limit is about digits: 1234567890 has ten and is
// refused. The prefix length must be spelled exactly 64, so 064 is refused although it is the same
// number. Control characters from an argument appear escaped, which keeps the message on one line.
TEST(CommandLine, UsageErrorsAreOneLine)
{
    const struct
    {
        std::vector<std::string> Args;
        const char* pError;
    } Cases[] = {
        {{"--bogus"}, "unknown option '--bogus' (sentrova --help lists the options)"},
        {{"-x.log"}, "unknown option '-x.log' (sentrova --help lists the options)"},
        {{"--report", "--x\n\x1b[2J"},
         "unknown option '--x\\n\\x1B[2J' (sentrova --help lists the options)"},
        {{"--report=xml", "a"}, "--report is text or json, not 'xml'"},
        {{"--export", "a"}, "--export writes csv only (--export=csv)"},
        {{"--export=tsv", "a"}, "--export writes csv only (--export=csv)"},
        {{"--report", "--export=csv", "a"}, "--report and --export cannot be combined"},
        {{"--export=csv", "--top", "3", "a"},
         "--top, --exclude-bots and --exclude-failed belong to --report"},
        {{"--exclude-bots", "a"}, "--top, --exclude-bots and --exclude-failed belong to --report"},
        {{"--report", "--top"}, "--top needs a number of at most 9 digits"},
        {{"--report", "--top", "-1", "a"}, "--top needs a number of at most 9 digits"},
        {{"--report", "--top=1234567890", "a"}, "--top needs a number of at most 9 digits"},
        {{"--report"}, "no log file named"},
        {{"--export=csv", "--"}, "no log file named"},
        {{"--report", "--ipv6-prefix=48", "a"}, "--ipv6-prefix is 64, not '48'"},
        {{"--ipv6-prefix=", "a"}, "--ipv6-prefix is 64, not ''"},
        {{"--ipv6-prefix=064", "a"}, "--ipv6-prefix is 64, not '064'"},
        {{"--export=csv", "--ipv6-prefix", "/64", "a"}, "--ipv6-prefix is 64, not '/64'"},
        {{"--report", "a", "--ipv6-prefix"}, "--ipv6-prefix needs a length (--ipv6-prefix=64)"},
        {{"--report", "--dev", "a"},
         "--dev and --verbose belong to the window, not to --report or --export"},
        {{"a.log", "b.log"},
         "the window opens one log; --report and --export read several (sentrova --help lists "
         "the options)"},
    };
    for (const auto& Case : Cases)
    {
        const CCommandLine Line = ParseCommandLine(Case.Args);
        EXPECT_EQ(Line.Action, COMMAND_USAGE_ERROR) << Case.pError;
        EXPECT_EQ(Line.Error, Case.pError);
        // Also catches a row whose own expected text holds a line feed, which the comparison above
        // would let pass.
        EXPECT_EQ(Line.Error.find('\n'), std::string::npos);
    }
}

// The "--" itself is not passed on, so a log name that starts with a dash gets "./" in front and
// cannot be read as an option a second time. A lone "-" stays as it is, and /var/log/-x needs
// nothing because it starts with a slash.
TEST(CommandLine, WindowArgumentsHoldNoOptionLookalike)
{
    const struct
    {
        std::vector<std::string> Args;
        std::vector<std::string> Window;
    } Cases[] = {
        {{}, {"prog"}},
        {{"--dev", "a.log"}, {"prog", "--dev", "a.log"}},
        {{"--verbose"}, {"prog", "--verbose"}},
        {{"--", "-x.log"}, {"prog", "./-x.log"}},
        {{"--", "--dev"}, {"prog", "./--dev"}},
        {{"-"}, {"prog", "-"}},
        {{"/var/log/-x"}, {"prog", "/var/log/-x"}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(GetWindowArguments(ParseCommandLine(Case.Args), "prog"), Case.Window);
}

TEST(CommandLine, QuoteNameEscapesWhatCouldForgeALine)
{
    const struct
    {
        // A std::string and not a C string, so that the row with a zero byte can give its length
        // of 8; a C string would end after "nul".
        std::string Name;
        const char* pQuoted;
    } Cases[] = {
        {"access.log", "'access.log'"},
        {"", "''"},
        {"a\nsentrova: done", "'a\\nsentrova: done'"},
        {"tab\there\r", "'tab\\there\\r'"},
        {"it's", "'it\\'s'"},
        {"back\\slash", "'back\\\\slash'"},
        {std::string("nul\0byte", 8), "'nul\\x00byte'"},
        {"\x1b[31mred\x7f", "'\\x1B[31mred\\x7F'"},
        {"caf\xc3\xa9 \xe2\x82\xac", "'caf\xc3\xa9 \xe2\x82\xac'"},
        // Not UTF-8, and a C1 control written as UTF-8 (U+0085, next line).
        {"latin\xe9", "'latin\\xE9'"},
        {"c1\xc2\x85", "'c1\\xC2\\x85'"},
        {"cut\xe2\x82", "'cut\\xE2\\x82'"},
    };
    // Complete UTF-8 characters such as the two bytes of é pass unchanged, while a stray or cut
    // sequence is escaped byte by byte.
    for (const auto& Case : Cases)
        EXPECT_EQ(QuoteName(Case.Name), Case.pQuoted);
}

TEST(CommandLine, HelpNamesEveryOptionAndExitStatus)
{
    const std::string Help = GetCommandLineHelp();
    // The blanks are part of the search. "--ipv6 " with its trailing space is not satisfied by
    // --ipv6-prefix=64, and "  --  " is not found inside a longer option. The rfind from position
    // 0 below tests that the version text starts with the name.
    for (const char* pText : {"--dev", "--verbose", "--report[=FORMAT]", "--top N",
                              "--exclude-bots", "--exclude-failed", "--export=csv", "--ipv6 ",
                              "--ipv6-prefix=64", "--help", "--version", "  --  ", "  0  complete",
                              "  1  nothing could be read", "  2  bad usage", "  3  partial"})
        EXPECT_NE(Help.find(pText), std::string::npos) << pText;
    EXPECT_EQ(GetVersionText().rfind("sentrova ", 0), 0u);
}

} // namespace
