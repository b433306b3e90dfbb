/*
 * Compares the record filter with a slow, plainly written evaluator on generated logs. MakeLog
 * writes each record twice, as a model record and as the log item that the filter reads, both at
 * the same index, so the row numbers of the two sides can be compared directly. ParseOrFail turns
 * a query text into terms, RefFilter tries them record by record, and the filter must give the
 * same rows in the same order. Further tests cover wall-clock times, missing facts, how often
 * facts are asked, cancelling, and threads that share one filter.
 */
#include "RecordFilter.h"

#include "ClientFacts.h"
#include "CrawlerFacts.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogTime.h"
#include "RecordQuery.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{

// ---- A generated log and the facts about its clients ----

using CWallTime = std::tuple<int, int, int, int, int, int>;

// One record as the generator made it: the wall-clock time its time stamp says, and the texts.
struct CModelRecord
{
    uint32_t IpNumber = 0;
    // False for a record whose date text is "-"; Wall then means nothing and the item's time is 0.
    bool bHasTime = false;
    CWallTime Wall;
    std::string StatusText;
    // The number in StatusText, or 0 for "-". The text "0" gives 0 as well, and status terms treat
    // both as no status.
    uint32_t Status = 0;
    std::string Request;
    std::string Agent;
};

struct CModelLog
{
    std::vector<CModelRecord> Records;
    // Shared with the filters made from this log. An item's index equals that of its record in
    // Records.
    CLogItemsPtr pItems = std::make_shared<CLogItems>();
    std::set<uint32_t> Bots;
    CIpToCountryDb Countries;
    std::shared_ptr<const CCrawlerFacts> pCrawlerFacts;
    // The family of each client that has one, told by RefFamily.
    std::map<uint32_t, std::string> Families;
};

// The crawler families of the model's agents, and Google's addresses 66.249.64.0/19.
std::shared_ptr<const CCrawlerData> MakeCrawlerData()
{
    CTempDir Dir;
    std::filesystem::create_directory(Dir.File("crawler-ranges"));
    // The first line declares Google's address list and its file, the second ties the Googlebot
    // family to that list. The other three families get no such line, so their clients are neither
    // verified nor spoofed.
    Dir.Write("crawler-ranges/index.txt",
              "list\tGoogle\tgoogle.json\thttps://example.com/google.json\t2026-01-01\ttest\n"
              "family\tGooglebot\tGoogle\n");
    Dir.Write("crawler-ranges/google.json",
              "{\"prefixes\": [{\"ipv4Prefix\": \"66.249.64.0/19\"}]}");
    auto pData = std::make_shared<CCrawlerData>();
    // Each line gives a family's name, its purpose and the pattern for the agent, with tabs
    // between them. RefFamily and the purpose branch of RefTermMatches repeat this table by hand,
    // so a change here needs one there. EXPECT is used because ASSERT can't stand in a function
    // that returns a value.
    EXPECT_TRUE(pData->m_Families.LoadText("Googlebot\tsearch\tGooglebot\n"
                                           "bingbot\tsearch\tbingbot\n"
                                           "curl\tlibrary\t^curl/\n"
                                           "python-requests\tlibrary\tpython-requests\n"));
    EXPECT_TRUE(pData->m_Ranges.Load(Dir.Path()));
    // Comes after both loads, since it joins what the two of them read.
    pData->LinkFamiliesToRanges();
    return pData;
}

// The family the model's agent names, by hand: "" for none.
std::string RefFamily(const std::string& Agent)
{
    // Case counts here, so the agent "GOOGLEBOT" names no family. No agent in MakeLog names two
    // families, so the order of these checks doesn't matter.
    if (Agent.find("Googlebot") != std::string::npos)
        return "Googlebot";
    if (Agent.find("bingbot") != std::string::npos)
        return "bingbot";
    if (Agent.compare(0, 5, "curl/") == 0)
        return "curl";
    if (Agent.find("python-requests") != std::string::npos)
        return "python-requests";
    return std::string();
}

// Asks for the client's family, not the record's: a record with a browser agent still belongs to
// family curl if an earlier record of the same address said "curl/8.0".
std::string RefClientFamily(const CModelLog& Log, uint32_t IpNumber)
{
    const auto Found = Log.Families.find(IpNumber);
    return Found != Log.Families.end() ? Found->second : std::string();
}

uint32_t Ip(const char* pText)
{
    uint32_t IpNumber = 0;
    EXPECT_TRUE(StrToIpNumber(pText, std::strlen(pText), IpNumber)) << pText;
    return IpNumber;
}

const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Wall-clock times around both daylight-saving changes of 2024 in Europe, and plain days. The
// hour that Europe/Berlin skips is left out: a time stamp there names an instant that another
// wall-clock time also names.
CWallTime RandomWall(std::mt19937& Random)
{
    static const int DAYS[][3] = {{2024, 3, 30},  {2024, 3, 31},  {2024, 4, 1},   {2024, 10, 26},
                                  {2024, 10, 27}, {2024, 10, 28}, {2024, 12, 31}, {2025, 1, 1}};
    const auto& Day = DAYS[Random() % std::size(DAYS)];
    // On 27 October hour 2 is forced in one draw of three and comes up by chance in 1 of 24 of the
    // others, which makes 13 in 36 altogether.
    int Hour = int(Random() % 24);
    if (Day[1] == 3 && Day[2] == 31 && Hour == 2)
        Hour = 1;
    // The repeated hour of 27 October comes up often.
    if (Day[1] == 10 && Day[2] == 27 && Random() % 3 == 0)
        Hour = 2;
    return CWallTime(Day[0], Day[1], Day[2], Hour, int(Random() % 60), int(Random() % 60));
}

// The first and last seconds of the units the time tests name.
const CWallTime EDGE_TIMES[] = {
    {2024, 3, 30, 23, 59, 59},  {2024, 3, 31, 0, 0, 0},  {2024, 3, 31, 3, 0, 0},
    {2024, 10, 27, 2, 59, 59},  {2024, 10, 27, 3, 0, 0}, {2024, 10, 27, 2, 30, 15},
    {2024, 12, 31, 23, 59, 59}, {2025, 1, 1, 0, 0, 0},   {2025, 1, 1, 0, 0, 59},
};

// Takes the array by reference so that N is deduced from it, and returns a reference into it. An
// entry written several times is drawn more often, as "GET" is among the methods.
template <typename T, size_t N> const T& Pick(std::mt19937& Random, const T (&Choices)[N])
{
    return Choices[Random() % N];
}

// All choices come from one generator started with Seed, so a failing query can be run again on
// the same log. Time stamps become instants here, so a test that needs a certain time zone must
// set it before the call.
CModelLog MakeLog(size_t Count, unsigned Seed)
{
    static const char* const METHODS[] = {"GET", "GET", "get", "POST", "HEAD", "Head", "PUT", "-"};
    // Besides plain paths there are UTF-8 text, bytes that aren't valid UTF-8, and a zero byte
    // inside a text. The length 13 is needed for the last: 4 characters, the zero byte and 8 more.
    // Without it the string would end at "/nul".
    static const std::string PATHS[] = {"/",
                                        "/index.html",
                                        "/wp-login.php",
                                        "/WP-LOGIN.PHP?x=1",
                                        "/a.php",
                                        "/a.php5",
                                        "/.env",
                                        "/static/app.js",
                                        "/caf\xc3\xa9",
                                        "/bad\xff\xfe",
                                        std::string("/nul\0wp-login", 13),
                                        "/blog/2024/123x"};
    static const std::string AGENTS[] = {"Mozilla/5.0 (X11; Linux x86_64)",
                                         "Mozilla/5.0 (compatible; Googlebot/2.1)",
                                         "GOOGLEBOT",
                                         "curl/8.0",
                                         "-",
                                         "",
                                         "python-requests/2.31",
                                         "Mozilla/5.0 bingbot/2.0",
                                         "\xff\xfe",
                                         std::string("spider\0man", 10),
                                         "wp-login scanner"};
    // 42 and 1000 lie just outside what status:100-999 should match and 999 is its upper end. "-"
    // and "0" are the records without a usable status.
    static const char* const STATUSES[] = {"200", "200", "200", "304", "404",  "404", "500",
                                           "503", "301", "-",   "999", "1000", "42",  "0"};
    std::mt19937 Random(Seed);
    std::vector<uint32_t> Addresses = {
        Ip("66.249.64.0"), Ip("66.249.73.135"),  Ip("66.249.95.255"), Ip("66.249.96.0"),
        Ip("66.248.1.1"),  Ip("10.0.0.1"),       Ip("10.200.3.4"),    Ip("192.168.1.7"),
        Ip("0.0.0.0"),     Ip("255.255.255.255")};
    while (Addresses.size() < 300)
        Addresses.push_back(uint32_t(Random()));

    CModelLog Log;
    // Takes indexes 0, 7, 14 and so on up to 294, so the bots include one address within Google's
    // range and one outside it, 192.168.1.7.
    for (size_t Index = 0; Index < Addresses.size(); Index += 7)
        Log.Bots.insert(Addresses[Index]);
    Log.Countries.Insert(Ip("10.0.0.0"), Ip("10.255.255.255"), "DE");
    Log.Countries.Insert(Ip("66.249.64.0"), Ip("66.249.79.255"), "FR");
    Log.Countries.Insert(Ip("128.0.0.0"), Ip("191.255.255.255"), "us");
    Log.Countries.Sort();

    // The parse's own reading of time stamps; the time terms are checked against the wall clock
    // in TimeTermsFollowTheWallClockOfTheTimeStamps.
    CLogTimeParser TimeParser;
    CLogItems& Items = *Log.pItems;
    std::map<std::string, std::string_view> SharedTexts;
    // Gives equal texts one and the same stored view: the first use stores the text, later ones
    // find it in the map.
    auto Shared = [&](const std::string& Text)
    {
        const auto Found = SharedTexts.find(Text);
        if (Found != SharedTexts.end())
            return Found->second;
        return SharedTexts.emplace(Text, Items.Text().Store(Text)).first->second;
    };
    for (size_t Index = 0; Index < Count; ++Index)
    {
        CModelRecord Record;
        // Clients come in bursts, as in real logs.
        Record.IpNumber = Index > 0 && Random() % 2 ? Log.Records.back().IpNumber
                                                    : Addresses[Random() % Addresses.size()];
        std::string DateText = "-";
        int64_t Time = 0;
        // About one record in ten keeps the date "-" and the time 0, to show that time terms pass
        // over it.
        if (Random() % 10 != 0)
        {
            Record.Wall = Index % 50 == 0 ? Pick(Random, EDGE_TIMES) : RandomWall(Random);
            const auto [Year, Month, Day, Hour, Minute, Second] = Record.Wall;
            char Buffer[64];
            // The stamp says +0000 whatever the zone of the test, while the time tests expect the
            // digits of the clock alone to count.
            std::snprintf(Buffer, sizeof(Buffer), "%02d/%s/%04d:%02d:%02d:%02d +0000", Day,
                          MONTHS[Month - 1], Year, Hour, Minute, Second);
            DateText = Buffer;
            Record.bHasTime = TimeParser.Parse(DateText.data(), DateText.size(), Time);
            EXPECT_TRUE(Record.bHasTime) << DateText;
        }
        Record.StatusText = Pick(Random, STATUSES);
        const bool bNumber = Record.StatusText != "-";
        // stoul throws on a text without a number, so "-" must not reach it.
        Record.Status = bNumber ? uint32_t(std::stoul(Record.StatusText)) : 0;
        if (Random() % 20 == 0)
            Record.Request = Random() % 2 ? "-" : "";
        else
        {
            // Hundreds of distinct first words, as a hostile log may hold.
            const std::string Method = Random() % 20 == 0 ? "X" + std::to_string(Random() % 600)
                                                          : std::string(Pick(Random, METHODS));
            // The invented first words run from X0 to X599, so the query method:x7,X599,get names
            // the last one there can be.
            Record.Request = Method + " " + Pick(Random, PATHS) + " HTTP/1.1";
        }
        Record.Agent = Pick(Random, AGENTS);
        // One record in four goes in through Add with its own texts, the others through views that
        // several items share, so the filter meets both ways of storing texts.
        if (Random() % 4 == 0)
            Items.Add(Record.IpNumber, DateText, Time, Record.StatusText, Record.Status,
                      Record.Agent, Record.Request);
        else
        {
            // Most records share their texts with others, as the parse stores them; some
            // texts begin where a longer one does.
            std::string_view Request = Shared(Record.Request);
            // Cuts off " HTTP/1.1", which is 9 characters, and so makes a view that begins at the
            // same address as a longer one. A filter that told texts apart by address alone would
            // confuse the two. The length check keeps "-" and "" from underflowing.
            if (Index % 97 == 0 && Request.size() > 8)
            {
                Request = Request.substr(0, Request.size() - 9);
                // The model must follow the cut, or the evaluator would still look for words in
                // the longer text.
                Record.Request = std::string(Request);
            }
            Items.push_back(CLogItem(Record.IpNumber, Shared(DateText), Time,
                                     Shared(Record.StatusText), Record.Status, Shared(Record.Agent),
                                     Request));
        }
        // Comes last because the item is built from the record's fields, which the move empties.
        // Both branches above added one item, so record and item share the index.
        Log.Records.push_back(std::move(Record));
    }
    // Needs the finished items, as the facts about crawlers are worked out from all of a client's
    // records.
    Log.pCrawlerFacts = ComputeCrawlerFacts(MakeCrawlerData(), *Log.pItems);
    // A client is named by its first record whose agent names a family.
    for (const CModelRecord& Record : Log.Records)
        if (!RefFamily(Record.Agent).empty())
            Log.Families.emplace(Record.IpNumber, RefFamily(Record.Agent));
    return Log;
}

// ---- The plain evaluator ----

std::string Lower(std::string Text)
{
    // Changes ASCII letters alone and leaves the bytes of UTF-8 characters as they are. The
    // evaluator lowers the record's side of a comparison but not the words of a term, so it relies
    // on the parser to deliver those in lower case.
    for (char& Ch : Text)
        if (Ch >= 'A' && Ch <= 'Z')
            Ch = char(Ch - 'A' + 'a');
    return Text;
}

bool RefRegex(const CQueryTerm& Term, const std::string& Text)
{
    // Compiled once per pattern: the evaluator runs for every record.
    static std::map<std::pair<std::string, bool>, std::unique_ptr<RE2>> Compiled;
    // The case flag is part of the key, since /php/ and /php/i need different expressions. The
    // lookup makes an empty pointer for a new key, which the next step fills. Nothing guards this
    // map, so the evaluator must stay on one thread.
    std::unique_ptr<RE2>& pRegex = Compiled[{Term.m_Regex, Term.m_bIgnoreCase}];
    if (!pRegex)
    {
        RE2::Options Options;
        Options.set_case_sensitive(!Term.m_bIgnoreCase);
        pRegex = std::make_unique<RE2>(Term.m_Regex, Options);
        EXPECT_TRUE(pRegex->ok()) << Term.m_Regex;
    }
    // Looks for the pattern anywhere in the text, so /^$/ matches just an empty one.
    return RE2::PartialMatch(Text, *pRegex);
}

// Decides one term for one record: the values of a term are alternatives, so each case joins them
// with "or", and the negation is applied once at the end. Record must be an element of
// Log.Records, because the time case works out its index from its address.
bool RefTermMatches(const CQueryTerm& Term, const CModelRecord& Record, const CModelLog& Log)
{
    bool bMatch = false;
    std::vector<std::string> Texts;
    // A term without a field name looks at both the request and the agent, so one match in either
    // is enough, and its negation needs both to be free of it.
    if (Term.m_Field == QUERY_TEXT || Term.m_Field == QUERY_REQUEST)
        Texts.push_back(Record.Request);
    if (Term.m_Field == QUERY_TEXT || Term.m_Field == QUERY_AGENT)
        Texts.push_back(Record.Agent);
    switch (Term.m_Field)
    {
    case QUERY_TEXT:
    case QUERY_REQUEST:
    case QUERY_AGENT:
        for (const std::string& Text : Texts)
        {
            if (Term.m_bRegex)
                bMatch = bMatch || RefRegex(Term, Text);
            else
                for (const std::string& Word : Term.m_Texts)
                    bMatch = bMatch || Lower(Text).find(Word) != std::string::npos;
        }
        break;
    case QUERY_METHOD:
    {
        // A request without a space, such as "-", is a method as a whole: find then gives npos and
        // substr takes everything.
        const std::string Method = Lower(Record.Request.substr(0, Record.Request.find(' ')));
        for (const std::string& Wanted : Term.m_Texts)
            bMatch = bMatch || Method == Wanted;
        break;
    }
    case QUERY_STATUS:
        // Status 0 lies in no range, so "-status:200" does match a record without a status.
        for (const CQueryRange& Range : Term.m_Ranges)
            bMatch = bMatch || (Record.Status != 0 && Record.Status >= Range.m_First &&
                                Record.Status <= Range.m_Last);
        break;
    case QUERY_TIME:
    {
        // Takes the instant that the parse stored, so this case checks the comparison and not the
        // reading of the stamps. A record without a time has 0 here, which a range open at its
        // beginning could take in, hence the test of bHasTime.
        const int64_t Time = (*Log.pItems)[&Record - Log.Records.data()].m_Time;
        for (const CQueryRange& Range : Term.m_Ranges)
            bMatch = bMatch || (Record.bHasTime && Time >= Range.m_First && Time <= Range.m_Last);
        break;
    }
    case QUERY_IP:
        for (const CAddressPattern& Pattern : Term.m_Addresses)
            bMatch = bMatch || (Record.IpNumber & Pattern.m_Mask) == Pattern.m_Network;
        break;
    case QUERY_CLIENT_TEXT:
    {
        // Stays empty for a client without a family, whose purpose is then empty too. A name that
        // the evaluator doesn't know fails the test instead of passing quietly as no match.
        std::string Text;
        const std::string Family = RefClientFamily(Log, Record.IpNumber);
        if (Term.m_Name == "country")
            Text = Lower(Log.Countries.GetCountry(Record.IpNumber));
        else if (Term.m_Name == "family")
            Text = Lower(Family);
        else if (Term.m_Name == "purpose")
            Text = Family.empty()                                    ? ""
                   : Family == "curl" || Family == "python-requests" ? "library"
                                                                     : "search";
        else
            ADD_FAILURE() << Term.m_Name;
        for (const std::string& Wanted : Term.m_Texts)
            bMatch = bMatch || Text == Wanted;
        break;
    }
    case QUERY_CLIENT_FLAG:
    {
        const bool bBot = Log.Bots.count(Record.IpNumber) != 0;
        // Google's crawlers come from 66.249.64.0/19; no other family's operator publishes any.
        const bool bGoogle =
            Record.IpNumber >= Ip("66.249.64.0") && Record.IpNumber <= Ip("66.249.95.255");
        const bool bGooglebot = RefClientFamily(Log, Record.IpNumber) == "Googlebot";
        for (const std::string& Name : Term.m_Texts)
        {
            if (Name == "bot" || Name == "general")
                bMatch = bMatch || (Name == "bot" ? bBot : !bBot);
            else if (Name == "spoofed" || Name == "verified")
                bMatch = bMatch || (bGooglebot && bGoogle == (Name == "verified"));
            else
                ADD_FAILURE() << Name;
        }
        break;
    }
    }
    return bMatch != Term.m_bNegated;
}

// A record's row is kept when all terms match, so a query without terms keeps every row. Rows come
// out in ascending order, which the comparisons with the filter's result rely on.
std::vector<int32_t> RefFilter(const CRecordQuery& Query, const CModelLog& Log)
{
    std::vector<int32_t> Rows;
    for (size_t Index = 0; Index < Log.Records.size(); ++Index)
    {
        bool bMatch = true;
        for (const CQueryTerm& Term : Query.GetTerms())
            bMatch = bMatch && RefTermMatches(Term, Log.Records[Index], Log);
        if (bMatch)
            Rows.push_back(int32_t(Index));
    }
    return Rows;
}

// A text that doesn't parse fails the test with the parser's message, yet the query is still
// returned and the caller goes on with it.
CRecordQuery ParseOrFail(const std::string& Text)
{
    CRecordQuery Query;
    CQueryError Error;
    EXPECT_TRUE(Query.Parse(Text, Error)) << Text << ": " << Error.m_Message;
    return Query;
}

// The facts are given the address of the log's country table, so Log has to live for as long as
// they are asked.
std::shared_ptr<CLogClientFacts> FactsOf(const CModelLog& Log)
{
    return std::make_shared<CLogClientFacts>(Log.Bots, &Log.Countries, Log.pCrawlerFacts);
}

// Every kind of term, alone, negated, with several values and together.
const char* const TWIN_QUERIES[] = {
    "",
    "wp-login",
    "WP-LOGIN",
    "-wp-login",
    "\"login.php\"",
    "caf\xc3\xa9",
    "\xff\xfe",
    "GOOGLEBOT",
    "x",
    "\"HTTP/1.1\"",
    "request:wp,env",
    "request:mozilla",
    "agent:mozilla,curl",
    "-agent:mozilla",
    "agent:-",
    "request:/\\.php( |$)/",
    "request:/\\.PHP/i",
    "/wp-(login|admin)/",
    "/[0-9]{3}x/",
    "/^$/",
    "-/bot/i",
    "agent:/^Mozilla/",
    "request:/caf./",
    "method:get",
    "method:POST,head",
    "method:-",
    "-method:get",
    "method:x7,X599,get",
    "-method:x1,x2,x3,x300",
    "status:200",
    "status:4xx",
    "status:404,500-503",
    "status:100-999",
    "-status:200",
    "-status:1xx,2xx,3xx,4xx,5xx",
    "ip:66.249.73.135",
    "ip:66.249.64.0/19",
    "ip:66.249.",
    "ip:66.",
    "ip:0.0.0.0",
    "ip:255.255.255.255/32",
    "ip:0.0.0.0/0",
    "-ip:10.0.0.0/8,192.168.",
    "country:de",
    "country:FR,us",
    "country:none",
    "-country:none",
    "country:zz",
    "is:bot",
    "is:general",
    "-is:bot",
    "is:bot,general",
    "family:googlebot",
    "family:BINGBOT,curl",
    "family:none",
    "-family:none",
    "family:python-requests is:bot",
    "purpose:search",
    "purpose:library,none",
    "-purpose:search",
    "is:spoofed",
    "is:verified",
    "-is:spoofed",
    "is:spoofed,verified",
    "is:verified ip:66.249.",
    "time:2024-03-31",
    "time:2024-10-27",
    "time:2024-10-27T02:30",
    "time:2024-10-27T02:30:15",
    "time:2024-12-31..2025-01-01",
    "time:2024-10-27T02:59..2024-10-27T03:00",
    "time:..2024-03-31",
    "time:2024-10-26T12:00..",
    "-time:2024-03-30,2024-04-01",
    "is:bot status:4xx",
    "-is:bot status:200 method:get wp",
    "ip:66.249. -country:fr",
    "country:de is:general request:/php/ -agent:curl",
    "time:2024-10-27 status:404 -method:get \"php\"",
    "ip:66.249.73.135 ip:10.",
    "status:200 -status:200",
};

} // namespace

// Each kind of term against a plain evaluator on a generated log, in a zone with daylight-saving
// changes, on one, two and three threads; the log spans several units of work.
TEST(RecordFilter, MatchesThePlainEvaluator)
{
    // Must come first: both the stamps in MakeLog and the ends of time terms in ParseOrFail are
    // turned into instants under the zone in force at that moment.
    CScopedTimeZone Zone("Europe/Berlin");
    const CModelLog Log = MakeLog(40000, 1);
    std::vector<CRecordQuery> Queries;
    std::vector<std::vector<int32_t>> Expected;
    for (const char* pText : TWIN_QUERIES)
    {
        Queries.push_back(ParseOrFail(pText));
        Expected.push_back(RefFilter(Queries.back(), Log));
    }
    for (unsigned Threads : {1u, 2u, 3u})
    {
        // A new filter for each number of threads, so that what one has learnt about the clients
        // can't hide a mistake in the next.
        CRecordFilter Filter(Log.pItems, FactsOf(Log));
        Filter.SetThreads(Threads);
        for (size_t Index = 0; Index < Queries.size(); ++Index)
        {
            const char* pText = TWIN_QUERIES[Index];
            // The -1 is no valid row. It would remain in the result if Run added to the vector
            // instead of replacing its content.
            std::vector<int32_t> Rows = {-1};
            ASSERT_TRUE(Filter.Run(Queries[Index], Rows)) << pText;
            // Compared before the rows themselves, so a wrong count is reported as two plain
            // numbers and ends the test.
            ASSERT_EQ(Rows.size(), Expected[Index].size())
                << pText << " on " << Threads << " threads";
            EXPECT_EQ(Rows, Expected[Index]) << pText << " on " << Threads << " threads";
        }
    }
}

// The time terms as the log's own clock reads: a record matches when the wall-clock time its
// time stamp says lies within the ends, each end whole at its precision.
TEST(RecordFilter, TimeTermsFollowTheWallClockOfTheTimeStamps)
{
    // Both ends belong to the range. A query open at one end gets a bound that no generated time
    // reaches, year 0 or year 9999.
    struct CTimeCase
    {
        const char* Query;
        CWallTime From;
        CWallTime To;
    };
    const CTimeCase Cases[] = {
        {"time:2024-03-31", {2024, 3, 31, 0, 0, 0}, {2024, 3, 31, 23, 59, 59}},
        {"time:2024-10-27", {2024, 10, 27, 0, 0, 0}, {2024, 10, 27, 23, 59, 59}},
        {"time:2024-10-27T02:30", {2024, 10, 27, 2, 30, 0}, {2024, 10, 27, 2, 30, 59}},
        {"time:2024-10-27T02:00..2024-10-27T02:59",
         {2024, 10, 27, 2, 0, 0},
         {2024, 10, 27, 2, 59, 59}},
        {"time:2024-10-27T02:59..2024-10-27T03:00",
         {2024, 10, 27, 2, 59, 0},
         {2024, 10, 27, 3, 0, 59}},
        {"time:2024-10-27T03:00..", {2024, 10, 27, 3, 0, 0}, {9999, 1, 1, 0, 0, 0}},
        {"time:2024-03-31T03:00:00..2024-03-31T03:00:00",
         {2024, 3, 31, 3, 0, 0},
         {2024, 3, 31, 3, 0, 0}},
        {"time:..2024-03-31T01:59", {0, 0, 0, 0, 0, 0}, {2024, 3, 31, 1, 59, 59}},
        {"time:2024-12-31T23:59:59..2025-01-01T00:00",
         {2024, 12, 31, 23, 59, 59},
         {2025, 1, 1, 0, 0, 59}},
        {"time:2024-03-30..2024-04-01", {2024, 3, 30, 0, 0, 0}, {2024, 4, 1, 23, 59, 59}},
    };
    // Berlin changes its clocks on two of the generated days. UTC has no changes, and New York's
    // fall on other days, 10 March and 3 November 2024, so the same expectations have to hold with
    // and without a change.
    for (const char* pZone : {"UTC", "Europe/Berlin", "America/New_York"})
    {
        CScopedTimeZone Zone(pZone);
        const CModelLog Log = MakeLog(20000, 2);
        // No facts are needed, as the cases hold time terms alone.
        CRecordFilter Filter(Log.pItems, nullptr);
        for (const CTimeCase& Case : Cases)
        {
            std::vector<int32_t> Rows;
            ASSERT_TRUE(Filter.Run(ParseOrFail(Case.Query), Rows));
            std::vector<int32_t> Expected;
            for (size_t Index = 0; Index < Log.Records.size(); ++Index)
            {
                const CModelRecord& Record = Log.Records[Index];
                // Tuples compare from the year down to the second, so this is an order of clock
                // readings and no time zone enters into it.
                if (Record.bHasTime && Record.Wall >= Case.From && Record.Wall <= Case.To)
                    Expected.push_back(int32_t(Index));
            }
            // A case that no record meets would prove nothing. Even the one for a single second
            // has matches: of 20000 records 400 draw an edge time, about 360 of them keep a date,
            // and that makes some 40 for each of the nine edges.
            EXPECT_FALSE(Expected.empty()) << Case.Query;
            EXPECT_EQ(Rows, Expected) << Case.Query << " in " << pZone;
        }
    }
}

TEST(RecordFilter, AnEmptyQueryMatchesEveryRecord)
{
    const CModelLog Log = MakeLog(20000, 3);
    CRecordFilter Filter(Log.pItems, FactsOf(Log));
    std::vector<int32_t> Rows = {7, 7};
    // A query that was never parsed has no terms and must behave like the empty text.
    ASSERT_TRUE(Filter.Run(CRecordQuery(), Rows));
    ASSERT_EQ(Rows.size(), Log.Records.size());
    for (size_t Index = 0; Index < Rows.size(); ++Index)
        ASSERT_EQ(Rows[Index], int32_t(Index));

    // An empty log is a success with no rows, and the rows of the run before must be gone from the
    // vector.
    CRecordFilter Empty(std::make_shared<CLogItems>(), nullptr);
    ASSERT_TRUE(Empty.Run(ParseOrFail("status:404 is:bot /x/"), Rows));
    EXPECT_TRUE(Rows.empty());
}

// Without a country table no client has a country; without facts no client is a bot.
TEST(RecordFilter, WithoutFactsNoClientHasACountryOrIsABot)
{
    const CModelLog Log = MakeLog(5000, 4);
    // Knows the bots but has no country table. The loop puts it beside a null pointer, as country
    // terms must treat the two alike.
    const auto pNoTable = std::make_shared<CLogClientFacts>(Log.Bots, nullptr);
    for (const std::shared_ptr<const CClientFacts>& pFacts :
         {std::shared_ptr<const CClientFacts>(pNoTable), std::shared_ptr<const CClientFacts>()})
    {
        CRecordFilter Filter(Log.pItems, pFacts);
        std::vector<int32_t> Rows;
        ASSERT_TRUE(Filter.Run(ParseOrFail("country:none"), Rows));
        EXPECT_EQ(Rows.size(), Log.Records.size());
        ASSERT_TRUE(Filter.Run(ParseOrFail("country:de,fr,us"), Rows));
        EXPECT_TRUE(Rows.empty());
        // A client without a country isn't in Germany, so the negated term takes every record.
        ASSERT_TRUE(Filter.Run(ParseOrFail("-country:de"), Rows));
        EXPECT_EQ(Rows.size(), Log.Records.size());
    }
    // Asked with the null pointer alone, because the other facts do know bots. Whoever isn't known
    // as a bot counts as general.
    CRecordFilter Filter(Log.pItems, nullptr);
    std::vector<int32_t> Rows;
    ASSERT_TRUE(Filter.Run(ParseOrFail("is:general"), Rows));
    EXPECT_EQ(Rows.size(), Log.Records.size());
    ASSERT_TRUE(Filter.Run(ParseOrFail("is:bot"), Rows));
    EXPECT_TRUE(Rows.empty());
}

namespace
{

// Facts that count the questions, can change their answers and can raise the cancel flag after
// a number of questions.
class CCountingFacts : public CClientFacts
{
public:
    // With parity 1 the odd addresses are bots: for address 5, "bot" gives true == true and
    // "general" gives false == true. Any name other than "bot" is answered like "general".
    bool HasFlag(std::string_view Name, uint32_t IpNumber) const override
    {
        Ask();
        return (Name == "bot") == ((IpNumber & 1) == m_BotParity);
    }
    // Ignores the name and goes by the second lowest bit: address 6 is in "DE", address 5 has no
    // text.
    std::string GetText(std::string_view, uint32_t IpNumber) const override
    {
        Ask();
        return IpNumber & 2 ? "DE" : "";
    }

    // Mutable because the questions are const methods, and atomic because the filter may ask from
    // several threads.
    mutable std::atomic<size_t> m_Questions{0};
    uint32_t m_BotParity = 1;
    std::atomic<bool>* m_pCancel = nullptr;
    // Counts from 1, so the default 0 never raises the flag.
    size_t m_CancelAfter = 0;

private:
    void Ask() const
    {
        // The increment is atomic, so exactly one question sees the number wanted, whichever
        // thread asks it. The test for equality means that later questions don't raise the flag
        // again.
        if (++m_Questions == m_CancelAfter && m_pCancel)
            m_pCancel->store(true);
    }
};

// Counts the addresses that really occur in the records, which may be fewer than MakeLog had to
// choose from.
size_t ClientCount(const CModelLog& Log)
{
    std::set<uint32_t> Clients;
    for (const CModelRecord& Record : Log.Records)
        Clients.insert(Record.IpNumber);
    return Clients.size();
}

} // namespace

// Each fact is asked once per client however many queries use it, until the filter is told the
// facts changed.
TEST(RecordFilter, AsksTheFactsOncePerClientUntilTold)
{
    const CModelLog Log = MakeLog(30000, 5);
    auto pFacts = std::make_shared<CCountingFacts>();
    CRecordFilter Filter(Log.pItems, pFacts);
    std::vector<int32_t> Rows;
    // Bot is used by four of these queries and the country by three, but the total below allows
    // each client one question per fact.
    for (const char* pText : {"is:bot", "-is:bot status:200", "is:bot,general", "country:de",
                              "-country:none", "is:bot country:de"})
        ASSERT_TRUE(Filter.Run(ParseOrFail(pText), Rows));
    // Two flags and one text.
    EXPECT_EQ(pFacts->m_Questions.load(), 3 * ClientCount(Log));

    ASSERT_TRUE(Filter.Run(ParseOrFail("is:bot"), Rows));
    const std::vector<int32_t> OddBots = Rows;
    // From here on the even addresses are bots, so "-is:bot" must give the rows that "is:bot" gave
    // before. With the old answers still in use it would give the even addresses instead.
    pFacts->m_BotParity = 0;
    Filter.ForgetClientFacts();
    ASSERT_TRUE(Filter.Run(ParseOrFail("is:bot"), Rows));
    ASSERT_TRUE(Filter.Run(ParseOrFail("-is:bot"), Rows));
    EXPECT_EQ(Rows, OddBots);
}

TEST(RecordFilter, ACancelledMatchGivesNoRowsAndLeavesTheFilterUsable)
{
    // Large enough that the match is still under way when the second progress call raises the
    // flag.
    const CModelLog Log = MakeLog(100000, 6);
    const CRecordQuery Query = ParseOrFail("/php/ -status:200 -method:head");
    const std::vector<int32_t> Expected = RefFilter(Query, Log);
    for (unsigned Threads : {1u, 2u})
    {
        CRecordFilter Filter(Log.pItems, FactsOf(Log));
        Filter.SetThreads(Threads);
        std::vector<int32_t> Rows = {1, 2, 3};

        // Raised before the start.
        std::atomic<bool> bCancel(true);
        EXPECT_FALSE(Filter.Run(Query, Rows, &bCancel));
        EXPECT_TRUE(Rows.empty());

        // Raised while the records are matched: the match stops within a few units of work.
        bCancel = false;
        size_t Calls = 0;
        size_t LastDone = 0;
        // The callback changes plain variables, so it relies on the filter not calling it from two
        // threads at once, also when two threads match.
        EXPECT_FALSE(Filter.Run(Query, Rows, &bCancel,
                                [&](size_t Done, size_t Total)
                                {
                                    EXPECT_EQ(Total, Log.Records.size());
                                    LastDone = Done;
                                    if (++Calls == 2)
                                        bCancel = true;
                                }));
        EXPECT_TRUE(Rows.empty());
        // Shows that the work itself stopped early, and not merely that a finished result was
        // thrown away.
        EXPECT_LT(LastDone, Log.Records.size());

        bCancel = false;
        Calls = 0;
        ASSERT_TRUE(Filter.Run(Query, Rows, &bCancel,
                               [&](size_t Done, size_t) { LastDone = Done, ++Calls; }));
        EXPECT_EQ(Rows, Expected);
        // The last call must report the full number of records, or a progress display would stop
        // short of the end.
        EXPECT_EQ(LastDone, Log.Records.size());
    }
}

// A cancel while the clients are numbered or while the facts are asked leaves nothing half
// learnt behind.
TEST(RecordFilter, ACancelWhileLearningAboutClientsKeepsNothingHalfDone)
{
    const CModelLog Log = MakeLog(30000, 7);
    const size_t Clients = ClientCount(Log);
    auto pFacts = std::make_shared<CCountingFacts>();
    std::atomic<bool> bCancel(false);
    pFacts->m_pCancel = &bCancel;
    // The flag goes up during the tenth question, when most clients are still unanswered.
    pFacts->m_CancelAfter = 10;
    CRecordFilter Filter(Log.pItems, pFacts);
    std::vector<int32_t> Rows = {1};
    EXPECT_FALSE(Filter.Run(ParseOrFail("is:bot"), Rows, &bCancel));
    EXPECT_TRUE(Rows.empty());
    bCancel = false;
    pFacts->m_pCancel = nullptr;
    // The same filter again, now without a cancel. Had it kept the ten answers as if they were
    // complete, the rows would differ from the odd addresses expected below.
    ASSERT_TRUE(Filter.Run(ParseOrFail("is:bot"), Rows, &bCancel));
    std::vector<int32_t> Expected;
    for (size_t Index = 0; Index < Log.Records.size(); ++Index)
        if (Log.Records[Index].IpNumber & 1)
            Expected.push_back(int32_t(Index));
    EXPECT_EQ(Rows, Expected);
    // The cancelled run stopped right at its tenth question and kept nothing, so the second run
    // asked about every client anew.
    EXPECT_EQ(pFacts->m_Questions.load(), 10 + Clients);

    // Raised before the clients are numbered, in a query and in a preparation.
    CRecordFilter Fresh(Log.pItems, pFacts);
    bCancel = true;
    EXPECT_FALSE(Fresh.Run(ParseOrFail("ip:10."), Rows, &bCancel));
    EXPECT_FALSE(Fresh.Prepare(&bCancel));
    bCancel = false;
    // A preparation that was cancelled can be repeated, and the query after it must find the
    // clients numbered in full.
    ASSERT_TRUE(Fresh.Prepare(&bCancel));
    const CRecordQuery Query = ParseOrFail("ip:10. -method:get");
    ASSERT_TRUE(Fresh.Run(Query, Rows, &bCancel));
    EXPECT_EQ(Rows, RefFilter(Query, Log));
}

// Views filter at the same time on their own threads, with one filter of the log.
TEST(RecordFilter, RunsOnSeveralThreadsAtOnce)
{
    const CModelLog Log = MakeLog(40000, 8);
    CRecordFilter Filter(Log.pItems, FactsOf(Log));
    const char* const Queries[] = {"is:bot", "country:de -is:bot", "ip:66.249. status:4xx",
                                   "/php/ is:general"};
    // Given its full size before the threads start, so that each writes to its own element and the
    // vector never moves.
    std::vector<std::vector<int32_t>> Results(std::size(Queries));
    std::vector<std::thread> Threads;
    // Index is captured by value because the loop goes on changing it while the threads run; the
    // rest is shared by reference and outlives them through the joins.
    for (size_t Index = 0; Index < std::size(Queries); ++Index)
        Threads.emplace_back(
            [&, Index]
            {
                CRecordQuery Query;
                CQueryError Error;
                if (Query.Parse(Queries[Index], Error))
                    Filter.Run(Query, Results[Index]);
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    // Evaluated after the joins, which makes the results complete and keeps RefRegex with its
    // unguarded map on this thread.
    for (size_t Index = 0; Index < std::size(Queries); ++Index)
        EXPECT_EQ(Results[Index], RefFilter(ParseOrFail(Queries[Index]), Log)) << Queries[Index];
}
