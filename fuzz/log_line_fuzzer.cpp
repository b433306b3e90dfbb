// Every line of the input through the whole line path (fields, address, time stamp, status, bot
// test), compared with the plain restatement of the rules in ReferenceLog.
#include "DisplayText.h"
#include "FuzzSupport.h"
#include "LogParser.h"
#include "ReferenceLog.h"

#include <set>
#include <utility>
#include <vector>

namespace
{

const std::vector<std::string>& RequestPatterns()
{
    // The zero byte needs the explicit length 2: built from a plain literal, the string would end
    // at that byte and be empty. Odd bytes and a quote with a backslash are here because request
    // text may hold any byte but a line feed.
    static const std::vector<std::string> Patterns = {"wp-login", "/.env", "..%2f",
                                                      std::string("\0\xff", 2), "\"x\\"};
    return Patterns;
}

const std::vector<std::string>& AgentPatterns()
{
    // The last hex escape ends before the "t", which is no hex digit, so this pattern is three
    // bytes long. "a a" has a space inside, so it can only be found in text that keeps its spaces.
    static const std::vector<std::string> Patterns = {"bot", "crawl", "Spider", "\xc3\xa9t", "a a"};
    return Patterns;
}

// Build comes after the last AddPattern, so the matcher covers the whole list.
CAhoCorasick MakeMatcher(const std::vector<std::string>& Patterns)
{
    CAhoCorasick Matcher;
    for (const std::string& Pattern : Patterns)
        Matcher.AddPattern(Pattern.data(), uint32_t(Pattern.size()));
    Matcher.Build();
    return Matcher;
}

// Compares the field splitter with RefSplitFields, first the count and then each stored token byte
// for byte.
void CheckSplit(std::string_view Line)
{
    const std::vector<std::string_view> Expected = RefSplitFields(Line);
    CLogToken Tokens[9];
    const size_t Count = LogSplitStrings(Tokens, 9, Line.data(), Line.size());
    FUZZ_CHECK(Count == Expected.size(), "field count of " + Escaped(Line));
    // Bounded by the array as well as by the count, so a count above 9 cannot lead to a read past
    // Tokens.
    for (size_t Index = 0; Index < Count && Index < 9; ++Index)
        FUZZ_CHECK(std::string_view(Tokens[Index].pData, Tokens[Index].Length) == Expected[Index],
                   "field " + std::to_string(Index) + " of " + Escaped(Line));
    // With no room for tokens the count must stay the same: it may depend on the line only, not on
    // the capacity passed in.
    FUZZ_CHECK(LogSplitStrings(nullptr, 0, Line.data(), Line.size()) == Count,
               "count without tokens of " + Escaped(Line));
}

// The result of ParseLogTime is ignored on purpose: for a date text it refuses, the expected time
// is whatever it leaves in Time, which starts at 0.
int64_t ExpectedTime(std::string_view DateText)
{
    int64_t Time = 0;
    ParseLogTime(DateText.data(), DateText.size(), Time);
    return Time;
}

// FastParser is the caller's and lives across all lines of an input, so anything it keeps from an
// earlier text is put to the test against the plain function.
void CheckTimeParsers(CLogTimeParser& FastParser, std::string_view Text)
{
    // Both start from the same unlikely value, so the comparison also holds for refused texts: if
    // only one parser wrote to its output on failure, the two would normally differ.
    int64_t Fast = 12345;
    int64_t Slow = 12345;
    const bool bFast = FastParser.Parse(Text.data(), Text.size(), Fast);
    const bool bSlow = ParseLogTime(Text.data(), Text.size(), Slow);
    FUZZ_CHECK(bFast == bSlow && Fast == Slow, "time " + Escaped(Text) + ": " +
                                                   std::to_string(Fast) + " / " +
                                                   std::to_string(Slow));
}

// The record's values against the reference; Time is what ParseLogTime makes of its date text.
void CheckRecord(const CLogItem& Item, const CRefRecord& Expected, int64_t Time,
                 std::string_view Line)
{
    FUZZ_CHECK(Item.m_IpNumber == Expected.IpNumber, "address of " + Escaped(Line));
    FUZZ_CHECK(Item.m_DateText == Expected.DateText, "date text of " + Escaped(Line));
    FUZZ_CHECK(Item.m_Request == Expected.Request, "request of " + Escaped(Line));
    FUZZ_CHECK(Item.m_StatusText == Expected.StatusText, "status text of " + Escaped(Line));
    FUZZ_CHECK(Item.GetStatus() == Expected.Status, "status of " + Escaped(Line));
    FUZZ_CHECK(Item.m_UserAgent == Expected.UserAgent, "user agent of " + Escaped(Line));
    FUZZ_CHECK(Item.m_Time == Time, "time of " + Escaped(Line));
}

// A field with bytes, and a time stamp, never show as nothing.
void CheckDisplay(const CLogItem& Item, std::string_view Line)
{
    for (const std::string_view Field :
         {Item.m_DateText, Item.m_Request, Item.m_StatusText, Item.m_UserAgent})
        FUZZ_CHECK(Field.empty() || !ToDisplayText(Field).empty(),
                   "empty display text for " + Escaped(Field));
    // An empty display is accepted only when the record has no date text at all.
    FUZZ_CHECK(!FormatLogItemTime(Item).empty() || Item.m_DateText.empty(),
               "empty date display for " + Escaped(Line));
}

// Built on the first call and kept for later inputs; LLVMFuzzerInitialize makes that call, so no
// input pays for the build.
CAhoCorasick& RequestMatcher()
{
    static CAhoCorasick Matcher = MakeMatcher(RequestPatterns());
    return Matcher;
}

CAhoCorasick& AgentMatcher()
{
    static CAhoCorasick Matcher = MakeMatcher(AgentPatterns());
    return Matcher;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitFuzzEnvironment();
    RequestMatcher();
    AgentMatcher();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
    CAhoCorasick& Requests = RequestMatcher();
    CAhoCorasick& Agents = AgentMatcher();

    const std::string_view Input(reinterpret_cast<const char*>(pData), Size);
    CLogItems Items;
    CLogLineParser Parser(Requests, Agents, Items);
    CLogTimeParser TimeParser;
    std::set<uint32_t> ExpectedBots;
    std::vector<std::pair<CRefRecord, int64_t>> ExpectedRecords;
    size_t Pos = 0;
    // "<=" lets an empty last line through: for "a\n" the second round starts at Pos 2, equal to
    // the size, and checks "". Pos then becomes 3 and the loop ends. Empty input gives one empty
    // line in the same way.
    while (Pos <= Input.size())
    {
        const size_t Feed = Input.find('\n', Pos);
        const size_t End = Feed == std::string_view::npos ? Input.size() : Feed;
        const std::string_view Line = Input.substr(Pos, End - Pos);
        Pos = End + 1;

        CheckSplit(Line);
        // The whole line serves as a time text too, which gives both parsers input that no field
        // split has shaped.
        CheckTimeParsers(TimeParser, Line);
        CRefRecord Expected;
        const bool bExpected = RefParseLine(Line, Expected);
        // The count before parsing is also the index of the record this line adds, if it is
        // accepted.
        const size_t Before = Items.size();
        const bool bAccepted = Parser.ParseLine(Line);
        FUZZ_CHECK(bAccepted == bExpected, "acceptance of " + Escaped(Line));
        FUZZ_CHECK(Items.size() == Before + (bAccepted ? 1 : 0), "record count");
        if (!bAccepted)
            continue;
        CheckTimeParsers(TimeParser, Expected.DateText);
        const int64_t Time = ExpectedTime(Expected.DateText);
        CheckRecord(Items[Before], Expected, Time, Line);
        CheckDisplay(Items[Before], Line);
        if (RefContainsAny(Expected.Request, RequestPatterns()) ||
            RefContainsAny(Expected.UserAgent, AgentPatterns()))
            ExpectedBots.insert(Expected.IpNumber);
        // Expected is moved from here, so this must stay after its last use in the round.
        ExpectedRecords.emplace_back(std::move(Expected), Time);
    }
    // Later lines must not disturb the texts of earlier records (whose display depends on
    // nothing but the texts, and was checked).
    for (size_t Index = 0; Index < ExpectedRecords.size(); ++Index)
        CheckRecord(Items[Index], ExpectedRecords[Index].first, ExpectedRecords[Index].second,
                    Input);
    // The addresses are taken once, after the last line, and compared as a set: several bot lines
    // from one address count once.
    std::set<uint32_t> Bots;
    Parser.TakeBotIpNumbers(Bots);
    FUZZ_CHECK(Bots == ExpectedBots, "bot addresses of " + Escaped(Input));
    return 0;
}
