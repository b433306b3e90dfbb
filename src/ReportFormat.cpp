/*
 * Writes the gathered report as plain text for a terminal or as a JSON document, each built up in
 * one string from the same CReportData. Nothing is counted or sorted here: the lists appear in the
 * order they arrive. The text form shortens the bot, family, spoofed and scanner lists to the top
 * length, while the JSON writes its bot and scanner lists in full. Text taken from the log or from
 * data files passes through TextSafe or JsonString, so each form has its own escaping. Missing
 * data is kept apart from empty data, by a sentence in the text and by null in the JSON.
 */
#include "ReportFormat.h"

#include "CrawlerFacts.h"
#include "LoadOutcome.h"
#include "Utf8.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

namespace
{

// ---- Text escapes ----

void AppendHexByte(std::string& Out, const char* pPrefix, unsigned Value)
{
    // Room for the longest prefix in use, four characters, with two digits and the closing zero.
    // The mask keeps Value to two digits: prefix \x and value 27 give \x1B.
    char Buffer[12];
    std::snprintf(Buffer, sizeof(Buffer), "%s%02X", pPrefix, Value & 0xFFu);
    Out += Buffer;
}

// Log bytes for a terminal: control characters (which could steer the terminal) and bytes
// that are not UTF-8 are shown as \xNN.
std::string TextSafe(std::string_view Text)
{
    // Walks the text one UTF-8 sequence at a time and copies whole sequences, so readable
    // non-ASCII text stays as it is.
    std::string Out;
    Out.reserve(Text.size());
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(Text.data());
    for (size_t Pos = 0; Pos < Text.size();)
    {
        uint32_t CodePoint = 0;
        const size_t Length = DecodeUtf8Sequence(pBytes + Pos, Text.size() - Pos, CodePoint);
        if (Length == 0 || IsControlCodePoint(CodePoint))
        {
            // Only one byte is escaped before decoding resumes. The remaining bytes of a longer
            // control character are then no valid start of a sequence and are escaped in turn, so
            // each byte shows as its own \xNN.
            AppendHexByte(Out, "\\x", pBytes[Pos]);
            ++Pos;
            continue;
        }
        Out.append(Text.data() + Pos, Length);
        Pos += Length;
    }
    return Out;
}

// A JSON string literal; bytes that are not UTF-8 become U+FFFD, one per byte.
std::string JsonString(std::string_view Text)
{
    std::string Out = "\"";
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(Text.data());
    for (size_t Pos = 0; Pos < Text.size();)
    {
        uint32_t CodePoint = 0;
        const size_t Length = DecodeUtf8Sequence(pBytes + Pos, Text.size() - Pos, CodePoint);
        // Moving on by a single byte lets valid text right after a bad byte survive. Skipping
        // further could swallow a quote that needs its escape.
        if (Length == 0)
        {
            Out += "\\ufffd";
            ++Pos;
            continue;
        }
        // Only the backslash is added here; the character itself follows through the append below,
        // so a quote becomes \" in the output.
        if (CodePoint == '"' || CodePoint == '\\')
            Out.push_back('\\');
        if (CodePoint < 0x20)
            AppendHexByte(Out, "\\u00", CodePoint);
        else
            Out.append(Text.data() + Pos, Length);
        Pos += Length;
    }
    return Out + "\"";
}

// Plain digits without group separators, which serve as a JSON number as well as in the text.
std::string Number(uint64_t Value)
{
    return std::to_string(Value);
}

// Gives the JSON literals, unquoted. Callers also pass a masked option bit, where any value but 0
// counts as true.
std::string Flag(bool bValue)
{
    return bValue ? "true" : "false";
}

// Starts with a space so that it can follow a heading directly, and is empty when nothing is
// excluded. Both options together give " (bots excluded, failed requests excluded)".
std::string OptionsText(uint32_t GroupOptions)
{
    std::string Text;
    if (GroupOptions & OPT_EXCLUDE_BOTS)
        Text += "bots excluded";
    if (GroupOptions & OPT_EXCLUDE_FAILED)
        Text += std::string(Text.empty() ? "" : ", ") + "failed requests excluded";
    return Text.empty() ? std::string() : " (" + Text + ")";
}

std::string BotReasonText(const CReportBot& Bot)
{
    // RecordIndex counts from 0 and the report from 1, so index 0 reads "at record 1". The JSON
    // adds the same 1, which keeps both forms naming the same record.
    std::string Text = std::string(GetBotFieldName(Bot.Reason.Field)) + " contains \"" +
                       TextSafe(Bot.Reason.Pattern) + "\" at record " +
                       Number(Bot.Reason.RecordIndex + 1);
    // A bot found by its pattern alone may name no crawler family; the purpose and verdict are
    // then left out with it.
    if (!Bot.Family.empty())
        Text += "; " + TextSafe(Bot.Family) + " (" + GetCrawlerPurposeText(Bot.Purpose) + ", " +
                GetCrawlerVerificationKey(Bot.Verification) + ")";
    return Text;
}

void AppendCrawlerSections(std::string& Out, const CReportData& Data, size_t Top)
{
    // One line replaces all three sections, because "(none)" under each would claim that the log
    // had been checked against crawler data.
    if (!Data.bCrawlerData)
    {
        Out += "\nBot families: no crawler data found\n";
        return;
    }
    Out += "\nBot families:\n";
    if (Data.Families.empty())
        Out += "  (none)\n";
    // The list arrives complete, so it is cut here, by whichever ends first: the list or Top. The
    // two sections below do the same.
    for (size_t i = 0; i < Data.Families.size() && i < Top; ++i)
    {
        const CReportFamily& Family = Data.Families[i];
        Out += "  " + Number(Family.Records) + "  " + TextSafe(Family.Family) + " (" +
               GetCrawlerPurposeText(Family.Purpose) + ", clients: " + Number(Family.Clients) +
               ")\n";
    }
    Out += "\nSpoofed crawlers:\n";
    if (Data.Spoofed.empty())
        Out += "  (none)\n";
    for (size_t i = 0; i < Data.Spoofed.size() && i < Top; ++i)
    {
        const CReportSpoofed& Spoofed = Data.Spoofed[i];
        Out += "  " + Number(Spoofed.Records) + "  " + Spoofed.Address + ": " +
               TextSafe(Spoofed.Family) + ", not in the ranges " + TextSafe(Spoofed.Operator) +
               " publishes\n";
    }
    Out += "\nScanners:\n";
    if (Data.Scanners.empty())
        Out += "  (none)\n";
    for (size_t i = 0; i < Data.Scanners.size() && i < Top; ++i)
    {
        const CReportScanner& Scanner = Data.Scanners[i];
        // The leading number is the count the list is sorted by, which for scanners is probe
        // requests and not records as in the other sections.
        Out += "  " + Number(Scanner.ProbeRequests) + "  " + Scanner.Address + ": " +
               Number(Scanner.ProbeRequests) + " probe requests of " + Number(Scanner.Records);
        // Both times are set together, so a first time implies a last one.
        if (!Scanner.FirstTime.empty())
            Out += ", " + Scanner.FirstTime + " to " + Scanner.LastTime;
        Out += "; ";
        for (size_t Path = 0; Path < Scanner.ProbePaths.size(); ++Path)
            Out += (Path ? ", " : "") + TextSafe(Scanner.ProbePaths[Path]);
        Out += "\n";
    }
}

// Gives null without quotes for an empty text, so a reader can tell "no value" from a string.
std::string JsonOptionalText(const std::string& Text)
{
    return Text.empty() ? "null" : JsonString(Text);
}

// Prints every entry it gets: the request and user-agent lists were already cut to the top length
// when gathered, and the status list is meant to be whole.
void AppendCountList(std::string& Out, const std::vector<CReportCount>& Counts)
{
    if (Counts.empty())
        Out += "  (none)\n";
    for (const CReportCount& Entry : Counts)
        Out += "  " + Number(Entry.Count) + "  " + TextSafe(Entry.Text) + "\n";
}

// For a file that was found, the line must end in ")" and a line feed: FormatReportText inserts
// the IPv6 ranges just before those two characters.
std::string SourceText(const char* pWhat, const CReportSource& Source, const char* pUnit)
{
    if (!Source.bFound)
        return std::string("  ") + pWhat + ": not found (" + TextSafe(Source.Path) + ")\n";
    return std::string("  ") + pWhat + ": " + TextSafe(Source.Path) + " (" +
           Number(Source.Entries) + " " + pUnit + ")\n";
}

// More members, each starting with ", ", may follow the count.
std::string JsonSource(const CReportSource& Source, const char* pUnit,
                       const std::string& More = std::string())
{
    // The unit doubles as the name of the count's member, so changing it changes the JSON layout.
    // More goes in before the closing brace, which is why it brings its own comma.
    return "{\"path\": " + JsonString(Source.Path) + ", \"found\": " + Flag(Source.bFound) +
           ", \"" + pUnit + "\": " + Number(Source.Entries) + More + "}";
}

// The line break comes before each entry and the comma only from the second on, so no comma
// trails. An empty list closes on the same line as [].
std::string JsonCountList(const std::vector<CReportCount>& Counts, const char* pKey)
{
    std::string Out = "[";
    for (size_t i = 0; i < Counts.size(); ++i)
        Out += std::string(i ? ",\n    " : "\n    ") + "{\"" + pKey +
               "\": " + JsonString(Counts[i].Text) + ", \"count\": " + Number(Counts[i].Count) +
               "}";
    return Out + (Counts.empty() ? "]" : "\n  ]");
}

std::string JsonOptionalTime(const std::string& Time)
{
    return Time.empty() ? "null" : JsonString(Time);
}

// These names are values in the JSON that its readers compare against, unlike the wording of
// DescribeLoadOutcome, which is for people. LOAD_COMPLETE leaves the switch and gets its name from
// the return at the end.
const char* LoadOutcomeName(ELoadOutcome Outcome)
{
    switch (Outcome)
    {
    case LOAD_COMPLETE:
        break;
    case LOAD_ENDED_EARLY:
        return "ended_early";
    case LOAD_DAMAGED:
        return "damaged";
    case LOAD_MEMORY_LIMIT:
        return "memory_limit";
    case LOAD_NOT_TEXT:
        return "not_text";
    case LOAD_CHANGED:
        return "changed";
    case LOAD_CANCELLED:
        return "cancelled";
    }
    return "complete";
}

} // namespace

std::string FormatReportText(const CReportData& Data, const CReportOptions& Options)
{
    const CSkippedLines& Skipped = Data.Skipped;
    std::string Out;
    // With several files the label also states how they were joined, since the record numbers and
    // the time span refer to the joined log.
    Out += (Data.FileNames.size() == 1 ? "File: " : "Files (read as one log, oldest first): ");
    for (size_t i = 0; i < Data.FileNames.size(); ++i)
        Out += (i ? ", " : "") + TextSafe(Data.FileNames[i]);
    Out += "\n";
    Out += "Records: " + Number(Data.Records) + "\n";
    // Shown only when the load stopped short, so that the figures below are not taken for those of
    // the whole input.
    if (Data.Load.Outcome != LOAD_COMPLETE)
        Out += "Load incomplete: " + TextSafe(DescribeLoadOutcome(Data.Load)) +
               "; the figures cover what was read before\n";
    Out += "Lines skipped: " + Number(Skipped.GetTotal()) + "\n";
    Out += "  wrong number of fields: " + Number(Skipped.WrongFieldCount) + "\n";
    Out += "  client is an IPv6 address: " + Number(Skipped.Ipv6Client) + "\n";
    Out += "  client is a host name: " + Number(Skipped.HostNameClient) + "\n";
    Out += "  client is another non-IPv4 text: " + Number(Skipped.OtherClient) + "\n";
    // An empty first time means that no record had a time; the last time is then empty too.
    if (Data.FirstTime.empty())
        Out += "Time span: none\n";
    else
        Out += "Time span: " + Data.FirstTime + " to " + Data.LastTime + "\n";
    Out += "Records without time: " + Number(Data.RecordsWithoutTime) + "\n";
    Out += "Distinct clients: " + Number(Data.DistinctClients);
    if (Data.bIpv6Clients)
        Out += Data.bIpv6Prefix64 ? " (IPv6 clients included, one per /64 network)"
                                  : " (IPv6 clients included)";
    Out += "\n";
    Out +=
        "Bot clients: " + Number(Data.BotClients) + " (" + Number(Data.BotRecords) + " records)\n";
    Out += "\nStatus counts:\n";
    AppendCountList(Out, Data.Statuses);
    // This is the limit asked for, not the number of rows: with 3 distinct requests and a limit of
    // 10 the heading still says "Top 10".
    const std::string Top = Number(Options.Top);
    Out += "\nTop " + Top + " requests" + OptionsText(Options.GroupOptions) + ":\n";
    AppendCountList(Out, Data.TopRequests);
    Out += "\nTop " + Top + " user agents" + OptionsText(Options.GroupOptions) + ":\n";
    AppendCountList(Out, Data.TopUserAgents);
    // The file name decides, not the list. With a country file but no match, the heading appears
    // with no rows and the records count as without country.
    if (Data.CountryFile.empty())
        Out += "\nCountries: no country file found\n";
    else
    {
        Out += "\nTop " + Top + " countries (" + TextSafe(Data.CountryFile) + "):\n";
        for (const CReportCountry& Country : Data.TopCountries)
            Out += "  " + Number(Country.Records) + "  " + TextSafe(Country.Country) +
                   " (clients: " + Number(Country.Clients) + ")\n";
        Out += "  records without country: " + Number(Data.RecordsWithoutCountry) + "\n";
    }
    Out += "\nTop " + Top + " bot clients:\n";
    if (Data.Bots.empty())
        Out += "  (none)\n";
    // Data.Bots holds every bot client, so the limit is applied here, unlike for the countries
    // above, which come already cut.
    for (size_t i = 0; i < Data.Bots.size() && i < Options.Top; ++i)
        Out += "  " + Number(Data.Bots[i].Records) + "  " + Data.Bots[i].Address + ": " +
               BotReasonText(Data.Bots[i]) + "\n";
    AppendCrawlerSections(Out, Data, Options.Top);
    Out += "\nSources:\n";
    Out += SourceText("agent patterns", Data.Sources.AgentPatterns, "patterns");
    Out += SourceText("request patterns", Data.Sources.RequestPatterns, "patterns");
    // Kept apart from Out so that the IPv6 count can be put inside its brackets: "(500 ranges)"
    // becomes "(500 ranges, 20 IPv6 ranges)". The insertion point lies two characters before the
    // end, ahead of ")" and the line feed. When the file was not found the brackets hold only the
    // path, so nothing is inserted.
    std::string Countries = SourceText("countries", Data.Sources.Countries, "ranges");
    // Without IPv6 clients the file's IPv6 lines are not read, and not worth a word.
    if (Data.bIpv6Clients && Data.Sources.Countries.bFound)
        Countries.insert(Countries.size() - 2,
                         ", " + Number(Data.Sources.Countries.Ipv6Entries) + " IPv6 ranges");
    Out += Countries;
    return Out;
}

std::string FormatReportJson(const CReportData& Data, const CReportOptions& Options)
{
    const CSkippedLines& Skipped = Data.Skipped;
    // The document is put together by hand: each top-level member ends with its own comma except
    // "scanners", which is the last. A new member belongs before it, or the commas have to move.
    std::string Out = "{\n";
    Out += "  \"schema\": \"sentrova-report\",\n";
    Out += "  \"version\": " + Number(REPORT_SCHEMA_VERSION) + ",\n";
    Out += "  \"files\": [";
    for (size_t i = 0; i < Data.FileNames.size(); ++i)
        Out += (i ? ", " : "") + JsonString(Data.FileNames[i]);
    Out += "],\n";
    // The file and the detail are null when the load result names none; the outcome always has a
    // name.
    Out +=
        "  \"load\": {\"outcome\": " + JsonString(LoadOutcomeName(Data.Load.Outcome)) +
        ", \"outcome_file\": " +
        (Data.Load.OutcomeFile.empty() ? std::string("null") : JsonString(Data.Load.OutcomeFile)) +
        ", \"detail\": " +
        (Data.Load.Detail.empty() ? std::string("null") : JsonString(Data.Load.Detail)) + "},\n";
    Out += "  \"sources\": {\n    \"agent_patterns\": " +
           JsonSource(Data.Sources.AgentPatterns, "patterns") +
           ",\n    \"request_patterns\": " + JsonSource(Data.Sources.RequestPatterns, "patterns") +
           ",\n    \"countries\": " +
           JsonSource(Data.Sources.Countries, "ranges",
                      ", \"ipv6_ranges\": " + Number(Data.Sources.Countries.Ipv6Entries)) +
           "\n  },\n";
    // The top length and exclusions come from the options, but the IPv6 settings come from Data,
    // which took them from the parser that made the records. The prefix is the bare number 64 or
    // null, without quotes.
    Out += "  \"options\": {\"top\": " + Number(Options.Top) +
           ", \"exclude_bots\": " + Flag(Options.GroupOptions & OPT_EXCLUDE_BOTS) +
           ", \"exclude_failed\": " + Flag(Options.GroupOptions & OPT_EXCLUDE_FAILED) +
           ", \"ipv6\": " + Flag(Data.bIpv6Clients) +
           ", \"ipv6_prefix\": " + (Data.bIpv6Prefix64 ? "64" : "null") + "},\n";
    Out += "  \"records\": " + Number(Data.Records) + ",\n";
    Out += "  \"skipped_lines\": {\"total\": " + Number(Skipped.GetTotal()) +
           ", \"wrong_field_count\": " + Number(Skipped.WrongFieldCount) +
           ", \"client_ipv6\": " + Number(Skipped.Ipv6Client) +
           ", \"client_host_name\": " + Number(Skipped.HostNameClient) +
           ", \"client_other\": " + Number(Skipped.OtherClient) + "},\n";
    Out += "  \"time_span\": {\"first\": " + JsonOptionalTime(Data.FirstTime) +
           ", \"last\": " + JsonOptionalTime(Data.LastTime) +
           ", \"records_without_time\": " + Number(Data.RecordsWithoutTime) + "},\n";
    Out += "  \"distinct_clients\": " + Number(Data.DistinctClients) + ",\n";
    Out += "  \"bot_clients\": " + Number(Data.BotClients) + ",\n";
    Out += "  \"bot_records\": " + Number(Data.BotRecords) + ",\n";
    Out += "  \"status_counts\": " + JsonCountList(Data.Statuses, "status") + ",\n";
    Out += "  \"top_requests\": " + JsonCountList(Data.TopRequests, "request") + ",\n";
    Out += "  \"top_user_agents\": " + JsonCountList(Data.TopUserAgents, "user_agent") + ",\n";
    // Null says that no country file was used, while an object with an empty "top" says that a
    // file was used but gave no country.
    if (Data.CountryFile.empty())
        Out += "  \"countries\": null,\n";
    else
    {
        Out += "  \"countries\": {\"file\": " + JsonString(Data.CountryFile) +
               ", \"records_without_country\": " + Number(Data.RecordsWithoutCountry) +
               ", \"top\": [";
        for (size_t i = 0; i < Data.TopCountries.size(); ++i)
        {
            const CReportCountry& Country = Data.TopCountries[i];
            Out += std::string(i ? ",\n    " : "\n    ") +
                   "{\"country\": " + JsonString(Country.Country) +
                   ", \"records\": " + Number(Country.Records) +
                   ", \"clients\": " + Number(Country.Clients) + "}";
        }
        // With entries, the bracket goes on a line of its own below the last one; without any, it
        // closes right after the opening one.
        Out += Data.TopCountries.empty() ? "]},\n" : "\n  ]},\n";
    }
    // All bot clients are written, whatever Options.Top says; here that option is only echoed
    // among the options.
    Out += "  \"bots\": [";
    for (size_t i = 0; i < Data.Bots.size(); ++i)
    {
        const CReportBot& Bot = Data.Bots[i];
        // Every entry has the same members. Family, purpose and verification turn into null when
        // their text is empty, so a reader need not check whether a member exists.
        Out +=
            std::string(i ? ",\n    " : "\n    ") + "{\"address\": " + JsonString(Bot.Address) +
            ", \"records\": " + Number(Bot.Records) + ", \"field\": " +
            JsonString(Bot.Reason.Field == BOT_FIELD_REQUEST ? "request" : "user_agent") +
            ", \"pattern\": " + JsonString(Bot.Reason.Pattern) +
            ", \"record\": " + Number(Bot.Reason.RecordIndex + 1) +
            ", \"family\": " + JsonOptionalText(Bot.Family) +
            ", \"purpose\": " + JsonOptionalText(GetCrawlerPurposeKey(Bot.Purpose)) +
            ", \"verification\": " + JsonOptionalText(GetCrawlerVerificationKey(Bot.Verification)) +
            "}";
    }
    Out += Data.Bots.empty() ? "],\n" : "\n  ],\n";
    // Null without crawler data: no client could be told a scanner.
    if (!Data.bCrawlerData)
        Out += "  \"scanners\": null\n";
    else
    {
        Out += "  \"scanners\": [";
        for (size_t i = 0; i < Data.Scanners.size(); ++i)
        {
            const CReportScanner& Scanner = Data.Scanners[i];
            // The paths are joined first so that the entry can be written in one expression; a
            // scanner without any gets an empty array.
            std::string Paths;
            for (size_t Path = 0; Path < Scanner.ProbePaths.size(); ++Path)
                Paths += (Path ? ", " : "") + JsonString(Scanner.ProbePaths[Path]);
            Out += std::string(i ? ",\n    " : "\n    ") +
                   "{\"address\": " + JsonString(Scanner.Address) +
                   ", \"records\": " + Number(Scanner.Records) +
                   ", \"probe_requests\": " + Number(Scanner.ProbeRequests) +
                   ", \"probe_paths\": [" + Paths + "]" +
                   ", \"first\": " + JsonOptionalTime(Scanner.FirstTime) +
                   ", \"last\": " + JsonOptionalTime(Scanner.LastTime) + "}";
        }
        // No comma after the bracket in either branch, as the closing brace of the document
        // follows.
        Out += Data.Scanners.empty() ? "]\n" : "\n  ]\n";
    }
    return Out + "}\n";
}

// Adds the detail in brackets unless the sentence already contains it: the sentence "a b" stays as
// it is with detail "b" and becomes "a b (c)" with detail "c". An empty sentence is returned
// empty, even when there is a detail. The result is not escaped here; FormatReportText passes it
// through TextSafe.
std::string DescribeLoadOutcome(const CLoadResult& Result)
{
    const std::string Outcome = FormatLoadOutcome(Result);
    if (Outcome.empty() || Result.Detail.empty() || Outcome.find(Result.Detail) != Outcome.npos)
        return Outcome;
    return Outcome + " (" + Result.Detail + ")";
}
