/*
 * Checks how the end of a load is told to the user: as an exit status with a one-line message, and
 * inside the text and JSON reports. The load results are made by hand, so no log is read. One
 * helper builds a load result, and another wraps it in report data with fixed file names and
 * sources; the tests then format that data and search the output for exact passages. Wording, key
 * order and indentation in those passages are therefore part of what is checked.
 */
#include "HeadlessCommand.h"

#include "ReportFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Without an OutcomeFile the result is that of a single file; with one it is that of a set of
// three files, in which the named file caused the outcome.
CLoadResult MakeResult(ELoadOutcome Outcome, size_t Records, const std::string& OutcomeFile = "",
                       const std::string& Detail = "")
{
    CLoadResult Result;
    Result.Outcome = Outcome;
    Result.Records = Records;
    Result.Files = OutcomeFile.empty() ? 1 : 3;
    Result.OutcomeFile = OutcomeFile;
    Result.Detail = Detail;
    return Result;
}

// Every way a load can end gives its exit status and says which file and why, in one line.
TEST(HeadlessCommand, JudgeLoadForEveryOutcome)
{
    // The record count does not soften or worsen an early end: 7 records and 0 records both give
    // COMMAND_PARTIAL. A file that is not text gives COMMAND_NOTHING_READ when it was the only
    // one, but COMMAND_PARTIAL in a set where 7 records came from the other files.
    const struct
    {
        CLoadResult Result;
        ECommandExit Status;
        const char* pMessage;
    } Cases[] = {
        {MakeResult(LOAD_COMPLETE, 10), COMMAND_COMPLETE, ""},
        {MakeResult(LOAD_COMPLETE, 0), COMMAND_COMPLETE, ""},
        {MakeResult(LOAD_ENDED_EARLY, 7), COMMAND_PARTIAL,
         "'x.log': the file ended early; the output covers what was read before"},
        {MakeResult(LOAD_ENDED_EARLY, 0), COMMAND_PARTIAL,
         "'x.log': the file ended early; the output covers what was read before"},
        {MakeResult(LOAD_DAMAGED, 7), COMMAND_PARTIAL,
         "'x.log': the file is damaged; the output covers what was read before"},
        {MakeResult(LOAD_DAMAGED, 7, "", "it needs a decoding window of 2 GiB"), COMMAND_PARTIAL,
         "'x.log': the file is damaged (it needs a decoding window of 2 GiB); the output covers "
         "what was read before"},
        {MakeResult(LOAD_MEMORY_LIMIT, 7), COMMAND_PARTIAL,
         "'x.log': stopped at the memory limit; the output covers what was read before"},
        {MakeResult(LOAD_CHANGED, 7), COMMAND_PARTIAL,
         "'x.log': the file changed while it was read; the output covers what was read before"},
        {MakeResult(LOAD_CANCELLED, 7), COMMAND_PARTIAL,
         "'x.log': cancelled; the output covers what was read before"},
        {MakeResult(LOAD_NOT_TEXT, 0), COMMAND_NOTHING_READ,
         "cannot read 'x.log': the file is not a text log"},
        // In a set, the message names the file as the user did, not the load's short name.
        {MakeResult(LOAD_ENDED_EARLY, 7, "x.log"), COMMAND_PARTIAL,
         "'x.log': the file ended early; the output covers what was read before"},
        {MakeResult(LOAD_NOT_TEXT, 7, "x.log"), COMMAND_PARTIAL,
         "'x.log': the file is not a text log; the output covers the other files"},
    };
    for (const auto& Case : Cases)
    {
        // The old text must be replaced in every case, and a complete load must clear it, not
        // leave it standing.
        std::string Message = "stale";
        EXPECT_EQ(JudgeLoad(Case.Result, "x.log", Message), Case.Status) << Case.pMessage;
        EXPECT_EQ(Message, Case.pMessage);
    }
    std::string Message;
    // A line break in a file name must come out as a backslash and an n, or the message would no
    // longer fit on one line.
    JudgeLoad(MakeResult(LOAD_DAMAGED, 1), "a\nb.gz", Message);
    EXPECT_EQ(Message, "'a\\nb.gz': the file is damaged; the output covers what was read before");
}

// One source is found, with 3 patterns, and two are not, so a single report shows both forms. The
// load result is the only part that varies between tests.
CReportData MakeReport(const CLoadResult& Load)
{
    CReportData Data;
    Data.FileNames = {"a.log", "b.log.gz"};
    Data.Load = Load;
    Data.Sources.AgentPatterns = {"/w/BotAgents.txt", true, 3};
    Data.Sources.RequestPatterns = {"/w/BotRequests.txt", false, 0};
    Data.Sources.Countries = {"/p/dbip-country-lite*.csv", false, 0};
    return Data;
}

// The report says how the load ended for every outcome, with its detail.
TEST(HeadlessCommand, ReportShowsEveryIncompleteLoad)
{
    // The texts for the memory limit and for a cancelled load name no file, yet the JSON gives
    // outcome_file for these as for the other outcomes.
    const struct
    {
        ELoadOutcome Outcome;
        const char* pJsonName;
        const char* pText;
    } Cases[] = {
        {LOAD_ENDED_EARLY, "ended_early", "b.log.gz ended early"},
        {LOAD_DAMAGED, "damaged", "b.log.gz is damaged"},
        {LOAD_MEMORY_LIMIT, "memory_limit", "stopped at the memory limit"},
        {LOAD_NOT_TEXT, "not_text", "b.log.gz is not a text log"},
        {LOAD_CHANGED, "changed", "b.log.gz changed while it was read"},
        {LOAD_CANCELLED, "cancelled", "cancelled"},
    };
    const CReportOptions Options;
    for (const auto& Case : Cases)
    {
        const CReportData Data = MakeReport(MakeResult(Case.Outcome, 4, "b.log.gz", "why"));
        // The line breaks at both ends of the passage require the notice to stand on a line of its
        // own. The detail "why" follows the outcome in brackets.
        EXPECT_NE(FormatReportText(Data, Options)
                      .find(std::string("\nLoad incomplete: ") + Case.pText +
                            " (why); the figures cover what was read before\n"),
                  std::string::npos)
            << Case.pText;
        EXPECT_NE(FormatReportJson(Data, Options)
                      .find(std::string("\"load\": {\"outcome\": \"") + Case.pJsonName +
                            "\", \"outcome_file\": \"b.log.gz\", \"detail\": \"why\"}"),
                  std::string::npos)
            << Case.pJsonName;
    }
    // A complete load adds no notice to the text report, but the JSON keeps its load object with
    // the same keys. The empty file name and detail become null there, not empty strings.
    const CReportData Complete = MakeReport(MakeResult(LOAD_COMPLETE, 4));
    EXPECT_EQ(FormatReportText(Complete, Options).find("Load incomplete"), std::string::npos);
    EXPECT_NE(FormatReportJson(Complete, Options)
                  .find("\"load\": {\"outcome\": \"complete\", \"outcome_file\": null, "
                        "\"detail\": null}"),
              std::string::npos);
}

TEST(HeadlessCommand, ReportNamesItsSources)
{
    const CReportData Data = MakeReport(MakeResult(LOAD_COMPLETE, 4));
    const CReportOptions Options;
    // The text report gives a pattern count only for a source that was found; for a missing one it
    // shows the path in brackets instead.
    EXPECT_NE(FormatReportText(Data, Options)
                  .find("\nSources:\n"
                        "  agent patterns: /w/BotAgents.txt (3 patterns)\n"
                        "  request patterns: not found (/w/BotRequests.txt)\n"
                        "  countries: not found (/p/dbip-country-lite*.csv)\n"),
              std::string::npos);
    // The JSON keeps the same keys whether a source was found or not, with counts of 0 for a
    // missing one. Countries are counted in ranges and ipv6_ranges, not in patterns.
    EXPECT_NE(FormatReportJson(Data, Options)
                  .find("  \"sources\": {\n"
                        "    \"agent_patterns\": {\"path\": \"/w/BotAgents.txt\", \"found\": "
                        "true, \"patterns\": 3},\n"
                        "    \"request_patterns\": {\"path\": \"/w/BotRequests.txt\", \"found\": "
                        "false, \"patterns\": 0},\n"
                        "    \"countries\": {\"path\": \"/p/dbip-country-lite*.csv\", \"found\": "
                        "false, \"ranges\": 0, \"ipv6_ranges\": 0}\n"
                        "  },\n"),
              std::string::npos);
}

} // namespace
