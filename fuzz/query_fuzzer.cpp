// A filter query (the input's first line) read and applied to a log (the other lines): the
// reader must take any bytes, report a position inside the query, and describe an accepted query
// in a form that reads back to the same terms; a match must give ascending record indexes, the
// same on one thread and on three, and a term and its negation must split the records.
#include "ClientFacts.h"
#include "FuzzSupport.h"
#include "LogLineParser.h"
#include "RecordFilter.h"
#include "RecordQuery.h"

#include <algorithm>
#include <set>

namespace
{

CAhoCorasick MakeMatcher(const char* pPattern)
{
    CAhoCorasick Matcher;
    Matcher.AddPattern(pPattern, uint32_t(std::char_traits<char>::length(pPattern)));
    Matcher.Build();
    return Matcher;
}

bool HasTimeTerm(const CRecordQuery& Query)
{
    for (const CQueryTerm& Term : Query.GetTerms())
        if (Term.m_Field == QUERY_TIME)
            return true;
    return false;
}

std::vector<int32_t> Match(CRecordFilter& Filter, const CRecordQuery& Query, unsigned Threads)
{
    std::vector<int32_t> Rows;
    Filter.SetThreads(Threads);
    FUZZ_CHECK(Filter.Run(Query, Rows), "a match without a cancel flag ends");
    return Rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
    InitFuzzEnvironment();
    static CAhoCorasick Requests = MakeMatcher("wp-");
    static CAhoCorasick Agents = MakeMatcher("bot");

    const std::string_view Input(reinterpret_cast<const char*>(pData), Size);
    const size_t Feed = Input.find('\n');
    const std::string_view Text = Input.substr(0, Feed);
    CRecordQuery Query;
    CQueryError Error;
    if (!Query.Parse(Text, Error))
    {
        FUZZ_CHECK(Query.IsEmpty(), "a refused query has no terms: " + Escaped(Text));
        FUZZ_CHECK(Error.m_Position <= Text.size() && !Error.m_Message.empty(),
                   "the error of " + Escaped(Text) + ": " + Error.m_Message + " at " +
                       std::to_string(Error.m_Position));
        return 0;
    }
    // Times are described in UTC and read in the local zone, so only the other terms must read
    // back unchanged.
    if (!HasTimeTerm(Query))
    {
        CRecordQuery Again;
        const std::string Described = Query.Describe();
        FUZZ_CHECK(Again.Parse(Described, Error) && Again.Describe() == Described,
                   Escaped(Text) + " described as " + Escaped(Described) + " reads back as " +
                       Escaped(Again.Describe()) + " " + Error.m_Message);
    }

    auto pItems = std::make_shared<CLogItems>();
    CLogLineParser Parser(Requests, Agents, *pItems);
    size_t Pos = Feed == std::string_view::npos ? Input.size() : Feed + 1;
    while (Pos < Input.size())
    {
        const size_t End = std::min(Input.find('\n', Pos), Input.size());
        Parser.ParseLine(Input.substr(Pos, End - Pos));
        Pos = End + 1;
    }
    std::set<uint32_t> Bots;
    Parser.TakeBotIpNumbers(Bots);
    CRecordFilter Filter(pItems, std::make_shared<CLogClientFacts>(Bots, nullptr));
    const std::vector<int32_t> Rows = Match(Filter, Query, 1);
    FUZZ_CHECK(std::is_sorted(Rows.begin(), Rows.end()) &&
                   std::adjacent_find(Rows.begin(), Rows.end()) == Rows.end() &&
                   (Rows.empty() || (Rows.front() >= 0 && size_t(Rows.back()) < pItems->size())),
               "rows of " + Escaped(Text));
    FUZZ_CHECK(Match(Filter, Query, 3) == Rows, "three threads on " + Escaped(Text));

    // A single term and its negation: every record in exactly one of the two.
    if (Query.GetTerms().size() == 1 && !Text.empty())
    {
        // The description, but for a time term (described in UTC): a time value never starts
        // with "-", so the text itself serves.
        const bool bTime = HasTimeTerm(Query);
        const std::string Term =
            bTime ? std::string(Text.substr(Text.find_first_not_of(" \t\r\n"))) : Query.Describe();
        const bool bNegated = Query.GetTerms()[0].m_bNegated;
        const std::string Negated = bNegated ? Term.substr(1) : "-" + Term;
        CRecordQuery Other;
        FUZZ_CHECK(Other.Parse(Negated, Error) && Other.GetTerms().size() == 1,
                   "negation of " + Escaped(Text) + ": " + Escaped(Negated));
        const std::vector<int32_t> OtherRows = Match(Filter, Other, 2);
        std::vector<int32_t> Both;
        std::merge(Rows.begin(), Rows.end(), OtherRows.begin(), OtherRows.end(),
                   std::back_inserter(Both));
        FUZZ_CHECK(Both.size() == pItems->size() &&
                       std::adjacent_find(Both.begin(), Both.end()) == Both.end(),
                   "a term and its negation on " + Escaped(Text));
    }
    return 0;
}
