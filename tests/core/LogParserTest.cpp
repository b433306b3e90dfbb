/*
 * Checks how log text becomes stored records, from splitting one line into fields up to whole
 * files and the set of bot addresses. The first tests call the splitter and the status reader
 * directly on small tables of input. The later ones write pattern files and a log to a temporary
 * directory, build a parser there and compare its public records after a parse. Pattern files must
 * be written before the parser is built, because it reads them at that moment. Timer counts are
 * shared by the whole process, so tests compare them with a value taken beforehand.
 */
#include "LogParser.h"

#include "IpAddress.h"
#include "ProfilingTimer.h"
#include "TestSupport.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Holds exactly the nine fields an accepted line needs. The brackets and quotes around fields are
// not part of their text.
const char WorkedExample[] = "192.0.2.17 - - [10/Oct/2023:13:55:36 +0200] \"GET /index.html "
                             "HTTP/1.1\" 200 5120 \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"";

using CFields = std::vector<std::string>;

// The fields LogSplitStrings writes with room for nine, and the count it returns.
std::pair<size_t, CFields> Split(const std::string& Line)
{
    // The count can be larger than the nine tokens written, so the loop stops at the smaller of
    // the two. The tokens point into the line, hence the copies into strings.
    CLogToken Tokens[9];
    const size_t Count = LogSplitStrings(Tokens, 9, Line.data(), Line.size());
    CFields Fields;
    for (size_t Index = 0; Index < std::min<size_t>(Count, 9); ++Index)
        Fields.emplace_back(Tokens[Index].pData, Tokens[Index].Length);
    return {Count, Fields};
}

// A combined-log line with the given client, date, request, status and user agent.
std::string LogLine(const std::string& Ip, const std::string& Request,
                    const std::string& UserAgent = "Mozilla/5.0", const std::string& Status = "200",
                    const std::string& Date = "10/Oct/2023:13:55:36 +0200")
{
    // The size and the referrer are fixed, since no test varies them. The user agent ends the line
    // inside quotes, so a test can append a tenth field after it.
    return Ip + " - - [" + Date + "] \"" + Request + "\" " + Status + " 123 \"-\" \"" + UserAgent +
           "\"";
}

// A bad address marks the test as failed but does not stop it, and 0 is returned.
uint32_t Ip(const char* pText)
{
    uint32_t IpNumber = 0;
    EXPECT_TRUE(StrToIpNumber(pText, std::strlen(pText), IpNumber)) << pText;
    return IpNumber;
}

// Copies the requests so that a whole list can be compared at once, order included.
std::vector<std::string> Requests(const CLogItems& Items)
{
    std::vector<std::string> Result;
    for (const CLogItem& Item : Items)
        Result.emplace_back(Item.m_Request);
    return Result;
}

// The timers form a ring whose head is g_ProfilingTimers itself. The walk starts after the head
// and ends on coming back to it, so an empty ring gives nullptr at once.
CProfilingTimer* FindTimer(const char* pName)
{
    for (CProfilingTimerNode* pNode = g_ProfilingTimers.next; pNode != &g_ProfilingTimers;
         pNode = pNode->next)
        if (std::strcmp(pNode->TimerName, pName) == 0)
            return pNode->pTimer;
    return nullptr;
}

// A timer that is not in the ring yet counts as 0, so a baseline can be taken before its region
// has first run.
int64_t TimerCount(const char* pName)
{
    const CProfilingTimer* pTimer = FindTimer(pName);
    return pTimer ? pTimer->GetCount() : 0;
}

// A log store made in a fresh working directory holding the given pattern files.
class CLogParserTest : public testing::Test
{
protected:
    // An empty argument means that no such file is written at all, which is not the same as an
    // empty pattern file. The working directory is changed just for the construction.
    void MakeParser(const std::string& Agents, const std::string& Requests)
    {
        if (!Agents.empty())
            m_Dir.Write("BotAgents.txt", Agents);
        if (!Requests.empty())
            m_Dir.Write("BotRequests.txt", Requests);
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        m_pParser = std::make_unique<CLogParser>();
    }
    // Calls without a name write to the same access.log, so a second call replaces the text of the
    // first on disk.
    size_t ParseText(const std::string& Text, const std::string& Name = "access.log")
    {
        return m_pParser->ParseLogFile(wxString(m_Dir.Write(Name, Text)));
    }

    // Declared before the parser and so destroyed after it: the directory outlives the store that
    // was filled from it.
    CTempDir m_Dir;
    std::unique_ptr<CLogParser> m_pParser;
};
} // namespace

TEST(LogSplitStrings, SplitsFieldsOfEveryKind)
{
    struct CCase
    {
        std::string Line;
        size_t Count;
        CFields Fields;
    };
    // Quotes and brackets open a field only at its start, so a"b stays whole. A closing mark ends
    // the field even without a space: "a"b gives a and b. A quote with a backslash before it does
    // not close, even after two backslashes. An unclosed field takes the rest of the line, but an
    // opening mark at the very end gives no field, whereas a closed empty pair gives an empty one.
    // In [a "b]" c the bracket ends at the first ], and the next quote opens a second field.
    const CCase Cases[] = {
        {WorkedExample,
         9,
         {"192.0.2.17", "-", "-", "10/Oct/2023:13:55:36 +0200", "GET /index.html HTTP/1.1", "200",
          "5120", "-", "Mozilla/5.0 (X11; Linux x86_64)"}},
        {std::string(WorkedExample) + " tenth",
         10,
         {"192.0.2.17", "-", "-", "10/Oct/2023:13:55:36 +0200", "GET /index.html HTTP/1.1", "200",
          "5120", "-", "Mozilla/5.0 (X11; Linux x86_64)"}},
        {"a \"GET /x\\\"y HTTP/1.1\" b", 3, {"a", "GET /x\\\"y HTTP/1.1", "b"}},
        {"\"a\\\\\" b\" c", 2, {"a\\\\\" b", "c"}},
        {"a \"b c d", 2, {"a", "b c d"}},
        {"a b \"", 2, {"a", "b"}},
        {"a b [", 2, {"a", "b"}},
        {"[10/Oct x", 1, {"10/Oct x"}},
        {"a  b   c", 3, {"a", "b", "c"}},
        {"  a b  ", 2, {"a", "b"}},
        {"a\tb c", 2, {"a\tb", "c"}},
        {"a\"b c[d e]", 3, {"a\"b", "c[d", "e]"}},
        {"\"a\"b [x]y", 4, {"a", "b", "x", "y"}},
        {"\"\" x", 2, {"", "x"}},
        {"[] ]", 2, {"", "]"}},
        {"[a \"b]\" c", 2, {"a \"b", " c"}},
        {"\"a\" ", 1, {"a"}},
        {"", 0, {}},
        {"   ", 0, {}},
        {"\"", 0, {}},
        {std::string("a\0b c\xff", 6), 2, {std::string("a\0b", 3), "c\xff"}},
        {"a b c d e f g h i j k l", 12, {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
    };
    // The line is printed on a failure, as the table rows have no names.
    for (const CCase& Case : Cases)
        EXPECT_EQ(Split(Case.Line), std::make_pair(Case.Count, Case.Fields)) << Case.Line;
}

TEST(LogSplitStrings, WritesNoMoreThanTheCapacity)
{
    CLogToken Tokens[3];
    // A mark in the slot behind the two the splitter may use: if it wrote a third token, the 99
    // would be gone. The returned 4 still counts the fields that found no room.
    Tokens[2].Length = 99;
    const std::string Line = "one two three four";
    EXPECT_EQ(LogSplitStrings(Tokens, 2, Line.data(), Line.size()), 4u);
    EXPECT_EQ(std::string(Tokens[1].pData, Tokens[1].Length), "two");
    EXPECT_EQ(Tokens[2].Length, 99u);
}

TEST(ParseStatus, ReadsUnsignedDecimalsUpTo32Bits)
{
    struct CCase
    {
        std::string Text;
        bool bValid;
        uint32_t Status;
    };
    // The limit is 4294967295. One more is refused, and 4294967300 would come out as 4 if it
    // wrapped. Leading zeros do not count towards the length, so the eleven digits of 04294967295
    // are accepted. Signs, blanks and a zero byte make the whole text invalid, as nothing is
    // trimmed.
    const CCase Cases[] = {
        {"200", true, 200},
        {"007", true, 7},
        {"0", true, 0},
        {"4294967295", true, 4294967295u},
        {"04294967295", true, 4294967295u},
        {"4294967296", false, 0},
        {"4294967300", false, 0},
        {"42949672950", false, 0},
        {"99999999999", false, 0},
        {"-", false, 0},
        {"", false, 0},
        {"+1", false, 0},
        {" 200", false, 0},
        {"200 ", false, 0},
        {"2x0", false, 0},
        {std::string("2\0", 2), false, 0},
    };
    for (const CCase& Case : Cases)
    {
        // A starting value that no row expects, to show that a refused text leaves the output
        // untouched.
        uint32_t Status = 12345;
        EXPECT_EQ(ParseStatus(Case.Text.data(), Case.Text.size(), Status), Case.bValid)
            << Case.Text;
        EXPECT_EQ(Status, Case.bValid ? Case.Status : 12345u) << Case.Text;
    }
}

TEST_F(CLogParserTest, WorkedExampleGivesEveryField)
{
    // The expected time depends on the zone of the process, so it is fixed here to give the same
    // number on every machine.
    CScopedTimeZone Zone("UTC");
    MakeParser("", "");
    ASSERT_EQ(ParseText(std::string(WorkedExample) + "\n"), 1u);
    const CLogItem& Item = (*m_pParser->m_LogItems)[0];
    EXPECT_EQ(Item.m_StatusText, "200");
    EXPECT_EQ(Item.m_UserAgent, "Mozilla/5.0 (X11; Linux x86_64)");
    EXPECT_EQ(Item.GetStatus(), 200u);
    EXPECT_EQ(Item.m_Request, "GET /index.html HTTP/1.1");
    // The first address byte is the highest: 192 * 2^24 + 0 + 2 * 256 + 17 is 3221226001.
    EXPECT_EQ(Item.m_IpNumber, 3221226001u);
    EXPECT_EQ(Item.m_DateText, "10/Oct/2023:13:55:36 +0200");
    // This is 13:55:36 on that day read as UTC: midnight is 1696896000, and 13 hours, 55 minutes
    // and 36 seconds add 50136. The +0200 in the text does not shift it.
    EXPECT_EQ(Item.m_Time, 1696946136);
    EXPECT_TRUE(m_pParser->m_BotIpNumbers.empty());
}

TEST_F(CLogParserTest, KeepsAcceptedLinesInFileOrderAndDropsTheRest)
{
    CScopedTimeZone Zone("UTC");
    MakeParser("", "");
    // Six of the eleven lines are dropped: too few or too many fields, an IPv6 or named client,
    // and the empty line. In the /open line the request runs on to the next quote, which leaves
    // seven fields. An unreadable date or status does not drop a line. The last line carries zero
    // and non-ASCII bytes, so its lengths are given explicitly.
    const std::string Lines[] = {
        LogLine("10.0.0.1", "GET /1"),
        "10.0.0.2 - - [10/Oct/2023:13:55:36 +0200] \"GET /common\" 200 123",
        LogLine("10.0.0.3", "GET /tenth") + " \"extra\"",
        LogLine("2001:db8::1", "GET /ipv6"),
        LogLine("example.com", "GET /host"),
        "10.0.0.4 - - [10/Oct/2023:13:55:36 +0200] \"GET /open 200 1 \"-\" \"agent\"",
        "",
        LogLine("10.0.0.5", "GET /bad-date", "agent", "200", "10/oct/2023:13:55:36 +0200"),
        LogLine("10.0.0.6", "GET /no-status", "agent", "-"),
        LogLine("10.0.0.7", "GET /a\\\"b"),
        LogLine("10.0.0.8", std::string("GET /\0\xff\x80", 8), std::string("\xc3\0", 2)),
    };
    std::string Text;
    for (const std::string& Line : Lines)
        Text += Line + "\n";
    ASSERT_EQ(ParseText(Text), 5u);
    const CLogItems& Items = *m_pParser->m_LogItems;
    EXPECT_EQ(Requests(Items),
              (std::vector<std::string>{"GET /1", "GET /bad-date", "GET /no-status", "GET /a\\\"b",
                                        std::string("GET /\0\xff\x80", 8)}));
    // The month is matched with its case, so "oct" gives time 0 while the text is kept as written.
    EXPECT_EQ(Items[1].m_Time, 0);
    EXPECT_EQ(Items[1].m_DateText, "10/oct/2023:13:55:36 +0200");
    // A status that is not a number reads as 0, and its text still tells it apart from a real 0.
    EXPECT_EQ(Items[2].GetStatus(), 0u);
    EXPECT_EQ(Items[2].m_StatusText, "-");
    EXPECT_EQ(Items[4].m_UserAgent, std::string_view("\xc3\0", 2));
    EXPECT_EQ(Items[4].m_IpNumber, Ip("10.0.0.8"));
}

TEST_F(CLogParserTest, LineEndsDoNotChangeTheRecords)
{
    CScopedTimeZone Zone("UTC");
    MakeParser("", "");
    const std::string Lines[] = {LogLine("10.0.0.1", "GET /1"), LogLine("10.0.0.2", "GET /2"),
                                 LogLine("10.0.0.3", "GET /3", "last agent")};
    const std::string Unix = Lines[0] + "\n" + Lines[1] + "\n" + Lines[2] + "\n";
    const std::string Windows = Lines[0] + "\r\n" + Lines[1] + "\r\n" + Lines[2] + "\r\n";
    // Mixes both line ends and leaves the last line without one; it must still become a record.
    const std::string NoFinalFeed = Lines[0] + "\r\n" + Lines[1] + "\n" + Lines[2];
    ASSERT_EQ(ParseText(Unix, "unix.log"), 3u);
    // Keeps the first list alive while later parses replace the one in the store. A carriage
    // return left on a line would start a tenth field after the closing quote and drop the record.
    const CLogItemsPtr pExpected = m_pParser->m_LogItems;
    for (const std::string& Text : {Windows, NoFinalFeed})
    {
        ASSERT_EQ(ParseText(Text), 3u);
        const CLogItems& Items = *m_pParser->m_LogItems;
        for (size_t Index = 0; Index < 3; ++Index)
        {
            const CLogItem& Item = Items[Index];
            const CLogItem& Expected = (*pExpected)[Index];
            EXPECT_EQ(Item.m_Request, Expected.m_Request);
            EXPECT_EQ(Item.m_UserAgent, Expected.m_UserAgent);
            EXPECT_EQ(Item.m_DateText, Expected.m_DateText);
            EXPECT_EQ(Item.m_StatusText, Expected.m_StatusText);
            EXPECT_EQ(Item.m_Time, Expected.m_Time);
            EXPECT_EQ(Item.m_IpNumber, Expected.m_IpNumber);
        }
    }
}

TEST_F(CLogParserTest, VeryLongLineIsParsedWhole)
{
    MakeParser("needle\n", "");
    // The agent is 48 MiB long, and the pattern is put 10 bytes before its end, followed by four
    // more letters. It is found only if the line is neither cut nor searched just in part.
    std::string Agent(48 << 20, 'a');
    Agent.replace(Agent.size() - 10, 6, "needle");
    const std::string Text = LogLine("10.0.0.1", "GET /before") + "\n" +
                             LogLine("10.0.0.2", "GET /long", Agent) + "\n" +
                             LogLine("10.0.0.3", "GET /after") + "\n";
    ASSERT_EQ(ParseText(Text), 3u);
    const CLogItems& Items = *m_pParser->m_LogItems;
    EXPECT_EQ(Items[1].m_UserAgent.size(), Agent.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 48 MiB strings on a failure.
    EXPECT_TRUE(Items[1].m_UserAgent == Agent);
    EXPECT_EQ(Items[2].m_Request, "GET /after");
    EXPECT_EQ(m_pParser->m_BotIpNumbers, (std::set<uint32_t>{Ip("10.0.0.2")}));
}

TEST_F(CLogParserTest, MissingAndEmptyFilesGiveAnEmptyStore)
{
    MakeParser("bot\n", "");
    // The store is filled first, so the empty results below show that old records and bot
    // addresses are cleared and not just that there were none.
    ASSERT_EQ(ParseText(LogLine("10.0.0.1", "GET /", "bot")), 1u);
    ASSERT_EQ(m_pParser->m_BotIpNumbers.size(), 1u);
    // Taken after the successful parse; the missing and the empty file must both leave this count
    // as it is.
    const int64_t ParseRuns = TimerCount("ParseLogFile");
    EXPECT_EQ(m_pParser->ParseLogFile(wxString(m_Dir.File("missing.log"))), 0u);
    ASSERT_NE(m_pParser->m_LogItems, nullptr);
    EXPECT_TRUE(m_pParser->m_LogItems->empty());
    EXPECT_TRUE(m_pParser->m_BotIpNumbers.empty());
    EXPECT_EQ(ParseText("", "empty.log"), 0u);
    EXPECT_TRUE(m_pParser->m_LogItems->empty());
    // The parse timer runs only for a file that could be opened.
    EXPECT_EQ(TimerCount("ParseLogFile"), ParseRuns);
    // A path that names a directory gives no records, like a missing file.
    EXPECT_EQ(m_pParser->ParseLogFile(wxString(m_Dir.Path())), 0u);
}

TEST_F(CLogParserTest, SecondParseLeavesTheFirstRecordsToTheirHolders)
{
    MakeParser("bot\n", "");
    ASSERT_EQ(ParseText(LogLine("10.0.0.1", "GET /first", "a bot") + "\n" +
                        LogLine("10.0.0.2", "GET /first2")),
              2u);
    // Stands for a user of the records who still holds them when a new log is opened. The next
    // parse must make a new list and not refill this one, even though the same file on disk is
    // overwritten.
    const CLogItemsPtr pFirst = m_pParser->m_LogItems;
    ASSERT_EQ(ParseText(LogLine("10.0.0.3", "GET /second", "bot")), 1u);
    EXPECT_NE(m_pParser->m_LogItems, pFirst);
    EXPECT_EQ(Requests(*pFirst), (std::vector<std::string>{"GET /first", "GET /first2"}));
    EXPECT_EQ((*pFirst)[0].m_UserAgent, "a bot");
    EXPECT_EQ(m_pParser->m_BotIpNumbers, (std::set<uint32_t>{Ip("10.0.0.3")}));
}

TEST_F(CLogParserTest, NewStoreIsEmptyWithoutPatternFiles)
{
    MakeParser("", "");
    ASSERT_NE(m_pParser->m_LogItems, nullptr);
    EXPECT_TRUE(m_pParser->m_LogItems->empty());
    EXPECT_TRUE(m_pParser->m_BotIpNumbers.empty());
    // No patterns means that nothing is a bot, not that everything is.
    EXPECT_FALSE(m_pParser->IsBot("GET /wp-login.php", "Googlebot"));
    ASSERT_EQ(ParseText(LogLine("10.0.0.1", "GET /wp-login.php", "Googlebot")), 1u);
    EXPECT_TRUE(m_pParser->m_BotIpNumbers.empty());
}

TEST_F(CLogParserTest, BotPatternsMatchBytesExactly)
{
    // The carriage return is taken off each pattern but a space before it is kept, so "spider "
    // matches "a spider here" and not "a spider". Empty lines give no pattern: an empty one would
    // be found in every text, and the last row would then be a bot.
    MakeParser("bot\r\nspider \r\n\r\n", "/wp-login.php\n\n/.env\n");
    struct CCase
    {
        const char* pRequest;
        const char* pAgent;
        bool bBot;
    };
    // Agent patterns are looked for only in the agent and request patterns only in the request, so
    // "GET /bot" is no match. The case of letters counts in both.
    const CCase Cases[] = {
        {"GET / HTTP/1.1", "examplebot/2.1", true},
        {"GET / HTTP/1.1", "ExampleBot/2.1", false},
        {"GET / HTTP/1.1", "a spider here", true},
        {"GET / HTTP/1.1", "a spider", false},
        {"GET / HTTP/1.1", "spiders", false},
        {"POST /wp-login.php HTTP/1.1", "Mozilla/5.0", true},
        {"GET /.env HTTP/1.1", "", true},
        {"GET /WP-LOGIN.PHP HTTP/1.1", "Mozilla/5.0", false},
        {"GET /bot HTTP/1.1", "Mozilla/5.0", false},
        {"", "", false},
    };
    for (const CCase& Case : Cases)
        EXPECT_EQ(m_pParser->IsBot(Case.pRequest, Case.pAgent), Case.bBot)
            << Case.pRequest << " / " << Case.pAgent;
}

TEST_F(CLogParserTest, PatternFileWithCarriageReturnsGivesTheSamePatterns)
{
    MakeParser("bot\r\nspider\r\n", "");
    CTempDir OtherDir;
    OtherDir.Write("BotAgents.txt", "bot\nspider\n");
    // Only the parser built below is affected, since the fixture's parser has already read its
    // patterns. Had it kept the carriage returns, "bot" would match in one and not in the other.
    CScopedWorkingDir WorkingDir(OtherDir.Path());
    CLogParser Unix;
    for (const char* pAgent : {"bot", "bot\r", "spider", "spider\r", "xspiderx", "Spider"})
        EXPECT_EQ(m_pParser->IsBot("", pAgent), Unix.IsBot("", pAgent)) << pAgent;
    // Guards the comparison above, which would also hold if both parsers had no patterns at all.
    EXPECT_TRUE(Unix.IsBot("", "xspiderx"));
}

TEST_F(CLogParserTest, BotSetHoldsAddressesWithAtLeastOneMatchingAcceptedLine)
{
    MakeParser("crawler\n", "/xmlrpc.php\n");
    std::string Text;
    for (int Index = 0; Index < 20; ++Index)
        Text += LogLine("10.0.0.1", "GET /page" + std::to_string(Index)) + "\n";
    Text += LogLine("10.0.0.1", "POST /xmlrpc.php HTTP/1.1") + "\n";
    Text += LogLine("10.0.0.1", "GET /after") + "\n";
    Text += LogLine("10.0.0.2", "GET /", "crawler/1.0") + "\n";
    Text += LogLine("10.0.0.2", "GET /", "crawler/1.0") + "\n";
    // Dropped lines: a missing field, a tenth field, a bad address.
    Text += "10.0.0.3 - - [10/Oct/2023:13:55:36 +0200] \"GET /xmlrpc.php\" 200 1 \"crawler\"\n";
    Text += LogLine("10.0.0.4", "GET /xmlrpc.php", "crawler") + " \"x\"\n";
    Text += LogLine("10.0.0.256", "GET /xmlrpc.php", "crawler") + "\n";
    Text += LogLine("10.0.0.3", "GET /", "Crawler") + "\n";
    Text += LogLine("10.0.0.4", "GET /XMLRPC.php") + "\n";
    ASSERT_EQ(ParseText(Text), 26u);
    EXPECT_EQ(m_pParser->m_BotIpNumbers, (std::set<uint32_t>{Ip("10.0.0.1"), Ip("10.0.0.2")}));
}

TEST_F(CLogParserTest, PatternsComeFromTheWorkingDirectoryAtConstruction)
{
    m_Dir.Write("BotAgents.txt", "bot\n");
    CTempDir Elsewhere;
    {
        // The directory here has no pattern files, though they exist in m_Dir.
        CScopedWorkingDir WorkingDir(Elsewhere.Path());
        m_pParser = std::make_unique<CLogParser>();
    }
    EXPECT_FALSE(m_pParser->IsBot("", "bot"));
    {
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        // Moving to the directory with the patterns changes nothing for a parser already built;
        // the new one beside it does find them.
        EXPECT_FALSE(m_pParser->IsBot("", "bot"));
        CLogParser InPlace;
        EXPECT_TRUE(InPlace.IsBot("", "bot"));
    }
}

TEST_F(CLogParserTest, ProfilingRegionsCountParsesAndLines)
{
    MakeParser("", "");
    // Other tests in the same process have already run these timers, so the checks below look at
    // the increase.
    const int64_t ParseRuns = TimerCount("ParseLogFile");
    const int64_t SplitRuns = TimerCount("LogSplitStrings");
    // Three lines are split although one is accepted: the empty line and the one with too few
    // fields are counted by the splitter's timer too.
    ASSERT_EQ(ParseText(LogLine("10.0.0.1", "GET /") + "\n\nnot a log line\n"), 1u);
    EXPECT_EQ(TimerCount("ParseLogFile"), ParseRuns + 1);
    EXPECT_EQ(TimerCount("LogSplitStrings"), SplitRuns + 3);
}

// The sample log that ships with the program (the one "make run" opens).
TEST_F(CLogParserTest, ShippedSampleLogKeepsEveryWellFormedLine)
{
    const std::string Path = std::string(SENTROVA_SOURCE_DIR) + "/data/sample-access.log";
    // The patterns mark bots but do not remove records, so they have no influence on the count
    // below.
    MakeParser("bot\nspider\ncrawl\n", "");
    // 2,000 lines: 3 without nine fields, 2 from IPv6 clients, 4 from host names.
    EXPECT_EQ(m_pParser->ParseLogFile(wxString(Path)), 1991u);
    EXPECT_EQ(m_pParser->m_LoadResult.Outcome, LOAD_COMPLETE);
    // The two skip counters cover five of the nine lines left out; the other four are the clients
    // given by host name.
    EXPECT_EQ(m_pParser->m_SkippedLines.WrongFieldCount, 3u);
    EXPECT_EQ(m_pParser->m_SkippedLines.Ipv6Client, 2u);
}
