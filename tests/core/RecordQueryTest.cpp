/*
 * Runs the query parser against tables of accepted and rejected queries, then tests separately
 * what a table row cannot show. An accepted query must give the expected terms, and their
 * description must parse to the same terms again. A rejected one must give a message and a byte
 * position, and leave the query empty. The later tests cover reuse of a query object, term
 * positions, days on which the clocks change, and the round trip through QuoteQueryValue and
 * FormatQueryTime. Dates are read in the local zone, so the tests that use them set a zone before
 * they parse.
 */
#include "RecordQuery.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Terms is checked twice: as the description of Query, and as a query that must describe itself. A
// new row therefore needs the exact written form, such as status:400-499 for status:4xx. An empty
// Terms also says that the query must be empty.
struct CParseCase
{
    // Ends at the first NUL, so a text with a NUL byte cannot be a row here;
    // QuotedValuesReadBackUnchanged has one.
    const char* Query;
    // The terms as CRecordQuery::Describe gives them, times in UTC.
    const char* Terms;
};

struct CErrorCase
{
    const char* Query;
    // A part of the message.
    const char* Message;
    size_t Position;
};

} // namespace

// Every form the language accepts, read in UTC, as the terms it gives.
TEST(RecordQuery, ReadsEveryFormIntoItsTerms)
{
    // Has to stand before the loop: the zone matters both when a date is parsed and when Describe
    // writes it.
    CScopedTimeZone Zone("UTC");
    const CParseCase Cases[] = {
        {"", ""},
        {" \t ", ""},
        // Bare words: a substring of the request or the user agent, folded.
        {"wp-login", "\"wp-login\""},
        {"WP-Login", "\"wp-login\""},
        {"  a b\tc  ", "\"a\" \"b\" \"c\""},
        {"-bot", "-\"bot\""},
        {"--x", "-\"-x\""},
        {"\"a b\"", "\"a b\""},
        {"\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\""},
        // Only a quote and a backslash are escaped.
        {"\"C:\\logs\\\\x\"", "\"c:\\\\logs\\\\x\""},
        {"a,b", "\"a,b\""},
        {"10:30", "\"10:30\""},
        {"a1:b", "\"a1:b\""},
        {"/", "\"/\""},
        {"//", "\"//\""},
        {"//i", "\"//i\""},
        {"/index.html", "\"/index.html\""},
        {"\"/re/\"", "\"/re/\""},
        // Regular expressions, bare or of the request or user agent.
        {"/wp-(login|admin)/", "/wp-(login|admin)/"},
        {"/Bot/i", "/Bot/i"},
        {"/i/", "/i/"},
        {"/a/b/", "/a/b/"},
        {"/\"x\"/", "/\"x\"/"},
        {"-/x/", "-/x/"},
        {"request:/\\.php$/", "request:/\\.php$/"},
        {"agent:/bot|spider/i", "agent:/bot|spider/i"},
        {"request:/admin", "request:\"/admin\""},
        {"request:a,\"b c\",D", "request:\"a\",\"b c\",\"d\""},
        {"AGENT:Googlebot", "agent:\"googlebot\""},
        {"agent:-", "agent:\"-\""},
        // Addresses, blocks and dotted prefixes.
        {"ip:66.249.73.135", "ip:66.249.73.135"},
        {"ip:66.249.64.0/19", "ip:66.249.64.0/19"},
        {"ip:66.249.73.135/19", "ip:66.249.64.0/19"},
        {"ip:0.0.0.0/0", "ip:0.0.0.0/0"},
        {"ip:1.2.3.4/32", "ip:1.2.3.4"},
        {"ip:66.", "ip:66.0.0.0/8"},
        {"ip:66.249.", "ip:66.249.0.0/16"},
        {"ip:1.2.3.", "ip:1.2.3.0/24"},
        {"ip:1.2.3.4,5.6.", "ip:1.2.3.4,5.6.0.0/16"},
        {"-ip:10.0.0.0/8", "-ip:10.0.0.0/8"},
        // Status codes, classes and ranges.
        {"status:404", "status:404"},
        {"status:4xx", "status:400-499"},
        {"status:5XX", "status:500-599"},
        {"status:400-404,3xx,200", "status:400-404,300-399,200"},
        {"status:200-200", "status:200"},
        {"-status:200", "-status:200"},
        {"method:post,HEAD", "method:post,head"},
        // A quoted value with blanks or a comma is quoted again, so that it reads back whole.
        {"method:post,\"POST /a.php HTTP/1.1\"", "method:post,\"post /a.php http/1.1\""},
        {"family:\"Some, Bot\"", "family:\"some, bot\""},
        {"country:de,NONE", "country:de,none"},
        {"country:None", "country:none"},
        {"is:bot", "is:bot"},
        {"IS:General", "is:general"},
        {"is:bot,general", "is:bot,general"},
        {"family:GPTBot", "family:gptbot"},
        {"-Family:\"Googlebot-Image\",none", "-family:googlebot-image,none"},
        {"purpose:AI,search", "purpose:ai,search"},
        {"is:Spoofed", "is:spoofed"},
        {"is:verified,spoofed", "is:verified,spoofed"},
        // Times: a day, a minute and a second, each whole; ranges with either end open.
        {"time:2015-05-18", "time:2015-05-18T00:00:00..2015-05-18T23:59:59"},
        {"time:2015-05-18T10:30", "time:2015-05-18T10:30:00..2015-05-18T10:30:59"},
        {"time:2015-05-18t10:30", "time:2015-05-18T10:30:00..2015-05-18T10:30:59"},
        {"time:\"2015-05-18 10:30\"", "time:2015-05-18T10:30:00..2015-05-18T10:30:59"},
        {"time:2015-05-18T10:30:15", "time:2015-05-18T10:30:15..2015-05-18T10:30:15"},
        {"time:2015-05-18..2015-05-19", "time:2015-05-18T00:00:00..2015-05-19T23:59:59"},
        {"time:2015-05-18T23:00..2015-05-19", "time:2015-05-18T23:00:00..2015-05-19T23:59:59"},
        {"time:2015-05-18T10:30..2015-05-18T10:30",
         "time:2015-05-18T10:30:00..2015-05-18T10:30:59"},
        {"time:2015-05-18T23:00..", "time:2015-05-18T23:00:00.."},
        {"time:..2015-05-18", "time:..2015-05-18T23:59:59"},
        {"time:2016-02-29", "time:2016-02-29T00:00:00..2016-02-29T23:59:59"},
        {"time:2015-12-31", "time:2015-12-31T00:00:00..2015-12-31T23:59:59"},
        {"time:2015-05-18,2015-05-20T08:00", "time:2015-05-18T00:00:00..2015-05-18T23:59:59,"
                                             "2015-05-20T08:00:00..2015-05-20T08:00:59"},
        {"-is:bot status:200 method:GET wp", "-is:bot status:200 method:get \"wp\""},
    };
    for (const CParseCase& Case : Cases)
    {
        CRecordQuery Query;
        CQueryError Error;
        // An EXPECT, not an ASSERT, so that one bad row does not hide the results of the rows
        // after it; the query in the output tells which row failed.
        EXPECT_TRUE(Query.Parse(Case.Query, Error))
            << Case.Query << ": " << Error.m_Message << " at " << Error.m_Position;
        EXPECT_EQ(Query.Describe(), Case.Terms) << Case.Query;
        EXPECT_EQ(Query.IsEmpty(), std::string(Case.Terms).empty()) << Case.Query;
        // The description is itself a query, of the same terms.
        CRecordQuery Again;
        // Shows that describing does not widen a range: "time:2015-05-18" is written with the end
        // 23:59:59, and an end given to the second stands for that second alone.
        EXPECT_TRUE(Again.Parse(Query.Describe(), Error)) << Case.Terms << ": " << Error.m_Message;
        EXPECT_EQ(Again.Describe(), Case.Terms);
    }
}

// Every kind of mistake, with the byte where it is.
TEST(RecordQuery, NamesTheMistakeAndWhereItIs)
{
    CScopedTimeZone Zone("UTC");
    const CErrorCase Cases[] = {
        {"foo:bar", "unknown field \"foo\"", 0},
        {"x -Foo:bar", "unknown field \"foo\"", 3},
        {"http://example.com", "unknown field \"http\"", 0},
        {"-", "nothing follows", 0},
        {"a - b", "nothing follows", 2},
        {"\"abc", "unterminated quote", 0},
        {"agent:\"abc", "unterminated quote", 6},
        {"a \"b\\\"", "unterminated quote", 2},
        {"\"abc\"def", "a blank must follow a closing quote", 5},
        {"agent:\"a\"b", "a blank or a comma must follow a closing quote", 9},
        {"agent:a\"b", "a quote may only open a value", 7},
        {"\"\"", "empty value", 0},
        {"agent:a,\"\"", "empty value", 8},
        {"status:", "missing value", 7},
        {"status:404,", "missing value", 11},
        {"status:,404", "missing value", 7},
        {"ip:1.2.3", "bad address", 3},
        {"ip:1.2.3.4.", "bad address", 3},
        {"ip:256.1.", "bad address", 3},
        {"ip:1..", "bad address", 3},
        {"ip:.", "bad address", 3},
        {"ip:host.example", "bad address", 3},
        {"ip:1.2.3.4,5.6.7", "bad address", 11},
        {"ip:1.2.3.4/33", "bad CIDR block", 11},
        {"ip:1.2.3.4/", "bad CIDR block", 11},
        {"ip:1.2.3.4/1x", "bad CIDR block", 11},
        {"ip:1.2.3.0/024", "bad CIDR block", 11},
        {"ip:1.2.3/24", "bad address", 3},
        {"status:abc", "bad status", 7},
        {"status:4x", "bad status", 7},
        {"status:99", "bad status", 7},
        {"status:1000", "bad status", 7},
        {"status:040", "bad status", 7},
        {"status:0xx", "bad status", 7},
        {"status:400-", "bad status", 7},
        {"status:4xx-5xx", "bad status", 7},
        {"status:200,499-400", "bad status range: it ends before it starts", 11},
        {"is:robot", "unknown client kind \"robot\"", 3},
        {"is:bot,x", "unknown client kind \"x\"", 7},
        {"is:fake",
         "unknown client kind \"fake\" after is: (known: bot, general, spoofed, verified)", 3},
        {"families:gptbot",
         "unknown field \"families\" (the fields are ip, status, method, request, "
         "agent, country, family, purpose, is, time)",
         0},
        {"time:2015-02-30", "bad date", 5},
        {"time:2015-02-29", "bad date", 5},
        {"time:2015-13-01", "bad date", 5},
        {"time:2015-00-10", "bad date", 5},
        {"time:1969-12-31", "bad date", 5},
        {"time:2015-5-18", "bad date", 5},
        {"time:2015-05-18T24:00", "bad date", 5},
        {"time:2015-05-18T10:60", "bad date", 5},
        {"time:2015-05-18T10:30:60", "bad date", 5},
        {"time:2015-05-18T10", "bad date", 5},
        {"time:2015-05-18X10:30", "bad date", 5},
        {"time:yesterday", "bad date", 5},
        {"time:..", "bad date", 5},
        {"time:2015-05-18..2015-05-1", "bad date", 17},
        {"time:2015-05-19..2015-05-18", "bad time range: it ends before it starts", 5},
        {"time:2015-05-18T10:31..2015-05-18T10:30", "ends before it starts", 5},
        {"/a(/", "bad regular expression: missing )", 1},
        {"x request:/[z-a]/", "bad regular expression: invalid character class range", 12},
        {"agent:/a**/i", "bad regular expression: bad repetition operator", 8},
    };
    for (const CErrorCase& Case : Cases)
    {
        CRecordQuery Query;
        CQueryError Error;
        EXPECT_FALSE(Query.Parse(Case.Query, Error)) << Case.Query;
        // Searches for a part, so a row may give just the beginning of a message, or a piece from
        // its middle such as "ends before it starts".
        EXPECT_NE(Error.m_Message.find(Case.Message), std::string::npos)
            << Case.Query << ": " << Error.m_Message;
        EXPECT_EQ(Error.m_Position, Case.Position) << Case.Query << ": " << Error.m_Message;
        // Matters most where good terms come before the mistake: in "x -Foo:bar" the word x is
        // valid, yet it must not remain.
        EXPECT_TRUE(Query.IsEmpty()) << Case.Query;
    }
}

// The same object is parsed twice, unlike in the tables. The second query begins with the terms of
// the first, so neither the old terms nor those read before the mistake may survive.
TEST(RecordQuery, AFailedParseLeavesNoTermsOfAnEarlierQuery)
{
    CRecordQuery Query;
    CQueryError Error;
    ASSERT_TRUE(Query.Parse("status:404 wp", Error));
    // Without two terms here, the check for emptiness at the end would prove nothing.
    ASSERT_EQ(Query.GetTerms().size(), 2u);
    EXPECT_FALSE(Query.Parse("status:404 wp foo:bar", Error));
    EXPECT_TRUE(Query.IsEmpty());
}

TEST(RecordQuery, KeepsWhereEachTermStarts)
{
    CRecordQuery Query;
    CQueryError Error;
    // Blanks in front, a tab as separator, a minus and a quote: each shifts where a term could be
    // thought to start.
    ASSERT_TRUE(Query.Parse("  wp -status:404\t\"a b\" /x/", Error));
    std::vector<size_t> Positions;
    for (const CQueryTerm& Term : Query.GetTerms())
        Positions.push_back(Term.m_Position);
    // The minus and the opening quote belong to the term: -status:404 starts at 5, not 6. An error
    // position differs here, being 3 for "x -Foo:bar", after the minus. The parentheses around the
    // vector keep the commas in its braces from splitting the macro's arguments.
    EXPECT_EQ(Positions, (std::vector<size_t>{2, 5, 17, 23}));
}

// A day on which the clocks change is 23 or 25 hours long; a minute is always 60 seconds.
TEST(RecordQuery, ADayRunsFromMidnightToMidnightInTheLocalZone)
{
    CScopedTimeZone Zone("Europe/Berlin");
    CRecordQuery Query;
    CQueryError Error;
    ASSERT_TRUE(Query.Parse("time:2024-03-31,2024-10-27,2024-07-01,2024-03-31T03:30", Error));
    // One term with four values gives four ranges in the order written, not in order of time: July
    // stands after October. The reference points into Query, so Query must not be parsed again
    // while it is in use.
    const std::vector<CQueryRange>& Ranges = Query.GetTerms()[0].m_Ranges;
    ASSERT_EQ(Ranges.size(), 4u);
    // A summer date serves as the probe because it shows both the zone and its daylight saving.
    // Read as UTC, this midnight would be 1719792000, two hours later.
    if (Ranges[2].m_First != 1719784800) // 2024-07-01 00:00 CEST
        GTEST_SKIP() << "no time zone data for Europe/Berlin";
    EXPECT_EQ(Ranges[0].m_First, 1711839600); // 2024-03-31 00:00 CET
    // m_Last is the last second inside the range, hence the + 1 to get a length: 82800 seconds
    // here.
    EXPECT_EQ(Ranges[0].m_Last - Ranges[0].m_First + 1, 23 * 3600);
    EXPECT_EQ(Ranges[1].m_First, 1729980000); // 2024-10-27 00:00 CEST
    EXPECT_EQ(Ranges[1].m_Last - Ranges[1].m_First + 1, 25 * 3600);
    EXPECT_EQ(Ranges[2].m_Last - Ranges[2].m_First + 1, 24 * 3600);
    // Two and a half hours after that day's midnight by elapsed time, 1711839600 + 9000, though
    // the clock shows 03:30.
    EXPECT_EQ(Ranges[3].m_First, 1711848600); // 03:30 CEST, the hour after the skipped one
    EXPECT_EQ(Ranges[3].m_Last - Ranges[3].m_First + 1, 60);
}

// A value of a click-made query reads back as itself, after a field and as a bare word.
TEST(RecordQuery, QuotedValuesReadBackUnchanged)
{
    // Several values would mean something else unquoted: /re/ an expression, -minus a negation,
    // x:y a field. A backslash at the end, as in C:\logs\, would swallow the closing quote if it
    // were not escaped. The NUL value needs its explicit length of 8, or the string would stop
    // after "nul".
    const std::vector<std::string> Values = {
        "plain",
        "a b",
        "say \"hi\"",
        "C:\\logs\\",
        "back\\\"slash",
        "a,b",
        "/re/",
        "/re/i",
        "-minus",
        "x:y",
        "\"",
        "\\",
        "tab\there",
        "GET / HTTP/1.1",
        "Mozilla/5.0 (X11; Linux x86_64)",
        "\xc3\xa9t\xc3\xa9",
        std::string("nul\0byte", 8),
    };
    for (const std::string& Value : Values)
    {
        for (const std::string& Prefix : {std::string("agent:"), std::string()})
        {
            const std::string Text = Prefix + QuoteQueryValue(Value);
            CRecordQuery Query;
            CQueryError Error;
            // Stops the test on failure, as the lines below index the first term.
            ASSERT_TRUE(Query.Parse(Text, Error)) << Text << ": " << Error.m_Message;
            ASSERT_EQ(Query.GetTerms().size(), 1u) << Text;
            const CQueryTerm& Term = Query.GetTerms()[0];
            EXPECT_FALSE(Term.m_bRegex) << Text;
            EXPECT_FALSE(Term.m_bNegated) << Text;
            ASSERT_EQ(Term.m_Texts.size(), 1u) << Text;
            std::string Folded = Value;
            for (char& Ch : Folded)
                if (Ch >= 'A' && Ch <= 'Z')
                    Ch = char(Ch - 'A' + 'a');
            EXPECT_EQ(Term.m_Texts[0], Folded) << Text;
        }
    }
    // The loop would also pass if plain values were quoted; these two lines fix that quotes are
    // added where needed.
    EXPECT_EQ(QuoteQueryValue("plain"), "plain");
    EXPECT_EQ(QuoteQueryValue("a b"), "\"a b\"");
}

// Every hour of a year, at an odd second, in a zone with daylight-saving changes: the written
// time reads back as that second, but in the repeated hour's second pass, whose wall-clock
// times name the first pass.
TEST(RecordQuery, AWrittenTimeReadsBackAsThatSecond)
{
    for (const char* pZone : {"UTC", "Europe/Berlin", "America/New_York"})
    {
        CScopedTimeZone Zone(pZone);
        constexpr int64_t YEAR_2024 = 1704067200; // 2024-01-01 00:00 UTC
        // Steps by elapsed time, not by the clock, so both passes of a repeated hour are visited.
        // 2024 is a leap year, hence 366 days. The 17 seconds would expose a written time that
        // drops its seconds.
        for (int64_t Time = YEAR_2024 + 17; Time < YEAR_2024 + 366 * 86400; Time += 3600)
        {
            const std::string Text = "time:" + FormatQueryTime(Time);
            CRecordQuery Query;
            CQueryError Error;
            ASSERT_TRUE(Query.Parse(Text, Error)) << Text << ": " << Error.m_Message;
            const CQueryRange& Range = Query.GetTerms()[0].m_Ranges[0];
            // A time written to the minute would give a range of 60 seconds and fail here.
            EXPECT_EQ(Range.m_Last, Range.m_First) << Text;
            // In Berlin, 1729990817 is 02:00:17 in the second pass and reads back as 1729987217,
            // 02:00:17 in the first. Asking also that both times are written alike keeps an error
            // of one hour at other times from being excused.
            const bool bRepeated = Range.m_First == Time - 3600 &&
                                   FormatQueryTime(Time - 3600) == FormatQueryTime(Time);
            EXPECT_TRUE(Range.m_First == Time || bRepeated) << Text << " in " << pZone;
        }
    }
}
