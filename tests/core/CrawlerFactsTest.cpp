/*
 * Checks what is worked out about crawlers from a small log, and how each output shows it.
 * CTestLog puts RECORDS into a parser's store, marks three clients as bots and, if asked, computes
 * the facts from the fixture data. The tests then hand the parser and the facts to the filter's
 * questions, the CSV export, the report in text and JSON, and the evidence text. The expected
 * values are counted by hand from RECORDS, so a record added, moved or changed there alters
 * counts, row order and record numbers in several tests. Runs without crawler data check that the
 * outputs leave the crawler parts empty or say that the data is missing.
 */
#include "CrawlerFacts.h"

#include "ClientFacts.h"
#include "CsvWriter.h"
#include "IpAddress.h"
#include "LogItems.h"
#include "LogParser.h"
#include "RecordCsv.h"
#include "ReportFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

uint32_t Ip(const char* pText)
{
    uint32_t IpNumber = 0;
    // A text that does not parse is reported with its spelling, and the test goes on with whatever
    // number is left, 0 at the start.
    EXPECT_TRUE(StrToIpNumber(pText, std::char_traits<char>::length(pText), IpNumber)) << pText;
    return IpNumber;
}

// The fixture families and ranges: ExampleBot's operator "Example" owns 192.0.2.0/27,
// 198.51.100.7, 198.51.100.9 and 203.0.113.128/25; curl has no operator.
std::shared_ptr<const CCrawlerData> LoadTestData()
{
    // Filled through a non-const pointer and returned as a pointer to const, so the tests share
    // data they cannot change.
    auto pData = std::make_shared<CCrawlerData>();
    EXPECT_TRUE(pData->m_Families.LoadText("ExampleBot\tsearch\tExampleBot\n"
                                           "curl\tlibrary\t^curl/\n"
                                           "ScanBot\tscanner\tScanBot\n"));
    EXPECT_TRUE(pData->m_Ranges.Load(SourceDir() + "/tests/data/crawlers/ranges"));
    EXPECT_EQ(pData->m_Probes.AddPatterns("/wp-login.php\n/.env\n", false), 2u);
    // Linking comes last because it joins the families to the ranges, and both must be in place by
    // then.
    pData->LinkFamiliesToRanges();
    return pData;
}

// One log line in short form. The date must keep its fixed layout, since TimeOf cuts the hour,
// minute and second out by position.
struct CRecord
{
    const char* pIp;
    const char* pDate;
    uint32_t Status;
    const char* pRequest;
    const char* pAgent;
};

// Matches none of the three fixture patterns, so a client with this agent has no family.
const char* const BROWSER = "Mozilla/5.0 (X11; Linux x86_64) Firefox/125.0";

// The order counts. The outputs number records from 1, so the first probe is record 6, and the CSV
// test expects its rows in this order. One probe has an earlier time than the two lines before it,
// which tells the earliest time from the first line.
const CRecord RECORDS[] = {
    // A verified ExampleBot.
    {"192.0.2.1", "10/Oct/2023:13:55:36 +0000", 200, "GET / HTTP/1.1", "ExampleBot/1.0"},
    {"192.0.2.1", "10/Oct/2023:13:55:37 +0000", 200, "GET /robots.txt HTTP/1.1", "ExampleBot/1.0"},
    // A spoofed one.
    {"198.51.100.200", "10/Oct/2023:13:56:00 +0000", 200, "GET / HTTP/1.1", "ExampleBot/1.0"},
    {"198.51.100.200", "10/Oct/2023:13:56:01 +0000", 200, "GET /a HTTP/1.1", "ExampleBot/1.0"},
    {"192.0.2.1", "10/Oct/2023:13:57:00 +0000", 404, "GET /b HTTP/1.1", "ExampleBot/1.0"},
    // A scanner without a family: three failed probes among four requests.
    {"203.0.113.50", "10/Oct/2023:14:00:05 +0000", 404, "GET /.env HTTP/1.1", BROWSER},
    {"203.0.113.50", "10/Oct/2023:14:00:06 +0000", 404, "GET /wp-login.php HTTP/1.1", BROWSER},
    {"203.0.113.50", "10/Oct/2023:13:59:59 +0000", 404, "GET /x/.env HTTP/1.1", BROWSER},
    {"203.0.113.50", "10/Oct/2023:14:00:08 +0000", 200, "GET / HTTP/1.1", BROWSER},
    // An HTTP library (no operator publishes ranges for it) and a plain browser.
    {"203.0.113.70", "10/Oct/2023:14:01:00 +0000", 200, "GET / HTTP/1.1", "curl/8.5.0"},
    {"10.0.0.1", "10/Oct/2023:14:02:00 +0000", 200, "GET / HTTP/1.1", BROWSER},
};

// The time of a date text of 10 October 2023 in UTC.
int64_t TimeOf(const std::string& DateText)
{
    // Midnight at the start of that day. For "10/Oct/2023:13:55:36 +0000" the hour is at 12, the
    // minute at 15 and the second at 18: 13 * 3600 + 55 * 60 + 36 = 50136 seconds are added. The
    // zone is not read, so it has to be +0000.
    const int64_t Day = 1696896000;
    return Day + std::stoi(DateText.substr(12, 2)) * 3600 + std::stoi(DateText.substr(15, 2)) * 60 +
           std::stoi(DateText.substr(18, 2));
}

// A store holding RECORDS, with the first three clients as bots (by the user agent, say).
struct CTestLog
{
    CTempDir WorkingDir;
    std::shared_ptr<CLogParser> pParser;
    std::shared_ptr<const CCrawlerFacts> pFacts;

    // Without data pFacts stays null, which is how the tests ask for outputs that know nothing
    // about crawlers.
    explicit CTestLog(bool bWithData)
    {
        // No pattern files in the working folder: the bots are set by hand.
        CScopedWorkingDir Cwd(WorkingDir.Path());
        pParser = std::make_shared<CLogParser>();
        CLogItems& Items = *pParser->m_LogItems;
        // The agent goes in before the request, the other way round than in CRecord. Both are
        // texts, so a swap would compile and only show up in the results.
        for (const CRecord& Record : RECORDS)
            Items.Add(Ip(Record.pIp), Record.pDate, TimeOf(Record.pDate),
                      std::to_string(Record.Status), Record.Status, Record.pAgent, Record.pRequest);
        for (const char* pBot : {"192.0.2.1", "198.51.100.200", "203.0.113.50"})
        {
            // The set and the reasons are filled for the same three addresses: the set makes a
            // client a bot, the reason is what the report prints for it.
            pParser->m_BotIpNumbers.insert(Ip(pBot));
            CBotReason Reason;
            Reason.Pattern = "x";
            pParser->m_BotReasons[Ip(pBot)] = Reason;
        }
        if (bWithData)
            pFacts = ComputeCrawlerFacts(LoadTestData(), Items);
    }
};

std::string ReadWhole(std::FILE* pFile)
{
    // The export leaves the position at the end of what it wrote, so reading must start over. The
    // file stays open, and closing it is up to the caller.
    std::rewind(pFile);
    std::string Text;
    char Buffer[4096];
    size_t Count = 0;
    // The count from fread sets how much is appended, so a last, partly filled block adds no stale
    // bytes.
    while ((Count = std::fread(Buffer, 1, sizeof(Buffer), pFile)) > 0)
        Text.append(Buffer, Count);
    return Text;
}

} // namespace

TEST(CrawlerFacts, NothingIsComputedWithoutData)
{
    CLogItems Items;
    // The agent would match a fixture family, so the null results below come from the missing data
    // and not from an empty log.
    Items.Add(Ip("192.0.2.1"), "-", 0, "200", 200, "ExampleBot/1.0", "GET / HTTP/1.1");
    EXPECT_EQ(ComputeCrawlerFacts(nullptr, Items), nullptr);
    EXPECT_EQ(ComputeCrawlerFacts(std::make_shared<CCrawlerData>(), Items), nullptr);
    CTempDir Empty;
    EXPECT_EQ(LoadCrawlerData(Empty.Path()), nullptr);
    const auto pShipped = LoadCrawlerData(SourceDir() + "/data");
    ASSERT_NE(pShipped, nullptr);
    EXPECT_TRUE(pShipped->m_Families.IsLoaded());
    EXPECT_TRUE(pShipped->m_Ranges.IsLoaded());
    EXPECT_TRUE(pShipped->m_Probes.HasProbePaths());
}

// family:, purpose:, is:spoofed and is:verified as the filter asks them, with and without facts.
TEST(CrawlerFacts, AnswerTheFiltersClientQuestions)
{
    const CTestLog Log(true);
    ASSERT_NE(Log.pFacts, nullptr);
    const CLogClientFacts Facts(Log.pParser->m_BotIpNumbers, nullptr, Log.pFacts);
    // Same bots but no crawler facts: each question must then get an empty text or false, whoever
    // the client is.
    const CLogClientFacts NoFacts(Log.pParser->m_BotIpNumbers, nullptr);
    struct CCase
    {
        const char* pIp;
        const char* pFamily;
        const char* pPurpose;
        bool bSpoofed;
        bool bVerified;
    };
    const CCase Cases[] = {
        {"192.0.2.1", "ExampleBot", "search", false, true},
        {"198.51.100.200", "ExampleBot", "search", true, false},
        {"203.0.113.50", "", "", false, false},
        {"203.0.113.70", "curl", "library", false, false},
        {"10.0.0.1", "", "", false, false},
        // No record at all.
        {"192.0.2.2", "", "", false, false},
    };
    for (const CCase& Case : Cases)
    {
        const uint32_t IpNumber = Ip(Case.pIp);
        EXPECT_EQ(Facts.GetText("family", IpNumber), Case.pFamily) << Case.pIp;
        EXPECT_EQ(Facts.GetText("purpose", IpNumber), Case.pPurpose) << Case.pIp;
        EXPECT_EQ(Facts.HasFlag("spoofed", IpNumber), Case.bSpoofed) << Case.pIp;
        EXPECT_EQ(Facts.HasFlag("verified", IpNumber), Case.bVerified) << Case.pIp;
        EXPECT_EQ(NoFacts.GetText("family", IpNumber), "") << Case.pIp;
        EXPECT_EQ(NoFacts.GetText("purpose", IpNumber), "") << Case.pIp;
        EXPECT_FALSE(NoFacts.HasFlag("spoofed", IpNumber)) << Case.pIp;
        EXPECT_FALSE(NoFacts.HasFlag("verified", IpNumber)) << Case.pIp;
    }
}

// The three crawler columns come after the existing ones, empty where nothing is known.
TEST(CrawlerFacts, CsvColumnsFollowTheExistingOnes)
{
    for (const bool bWithData : {true, false})
    {
        const CTestLog Log(bWithData);
        std::FILE* pFile = std::tmpfile();
        ASSERT_NE(pFile, nullptr);
        ASSERT_TRUE(ExportRecordsCsv(pFile, *Log.pParser, nullptr, Log.pFacts.get()));
        std::istringstream Lines(ReadWhole(pFile));
        std::fclose(pFile);
        std::string Line;
        std::getline(Lines, Line);
        // Lines end in CR LF. getline removes only the LF, so the CR is part of each expected
        // text.
        EXPECT_EQ(Line, "address,time,date_text,status_text,status,request,user_agent,category,"
                        "country,bot_family,bot_purpose,bot_verification\r");
        // Only the end of each row is compared: category, country, family, purpose and
        // verification. The country is empty throughout, as the export gets a null pointer in that
        // place.
        const char* const EXPECTED_ENDS[] = {
            ",Bot,,ExampleBot,search,verified\r",
            ",Bot,,ExampleBot,search,verified\r",
            ",Bot,,ExampleBot,search,spoofed\r",
            ",Bot,,ExampleBot,search,spoofed\r",
            ",Bot,,ExampleBot,search,verified\r",
            ",Bot,,,,\r",
            ",Bot,,,,\r",
            ",Bot,,,,\r",
            ",Bot,,,,\r",
            ",General,,curl,library,unverified\r",
            ",General,,,,\r",
        };
        size_t Row = 0;
        while (std::getline(Lines, Line))
        {
            // Stops before a surplus row could read past the end of the array.
            ASSERT_LT(Row, std::size(EXPECTED_ENDS)) << Line;
            // Without data just the last three columns are checked: two commas between them and
            // one before them.
            const std::string Expected = bWithData ? EXPECTED_ENDS[Row] : ",,,\r";
            // A shorter line would make the subtraction below wrap round to a huge position.
            ASSERT_GE(Line.size(), Expected.size());
            EXPECT_EQ(Line.substr(Line.size() - Expected.size()), Expected)
                << "row " << Row << ": " << Line;
            ++Row;
        }
        // Missing rows would go unnoticed in the loop, so the count is compared with the records
        // as well.
        EXPECT_EQ(Row, std::size(RECORDS));
    }
}

TEST(CrawlerFacts, ReportNamesFamiliesSpoofedCrawlersAndScanners)
{
    const CTestLog Log(true);
    CReportOptions Options;
    const CReportData Data = BuildReport(Log.pParser, {"test.log"}, nullptr, CReportSources(),
                                         Options, Log.pFacts.get());
    ASSERT_TRUE(Data.bCrawlerData);

    struct CBotCase
    {
        const char* pIp;
        const char* pFamily;
        CrawlerPurpose Purpose;
        CrawlerVerification Verification;
    };
    // By record count, descending.
    const CBotCase Bots[] = {
        {"203.0.113.50", "", PURPOSE_NONE, VERIFICATION_NONE},
        {"192.0.2.1", "ExampleBot", PURPOSE_SEARCH, VERIFICATION_VERIFIED},
        {"198.51.100.200", "ExampleBot", PURPOSE_SEARCH, VERIFICATION_SPOOFED},
    };
    // The bots have 4, 3 and 2 records. curl and the plain browser are not in the bot set and must
    // not appear.
    ASSERT_EQ(Data.Bots.size(), std::size(Bots));
    for (size_t i = 0; i < Data.Bots.size(); ++i)
    {
        EXPECT_EQ(Data.Bots[i].IpNumber, Ip(Bots[i].pIp)) << i;
        EXPECT_EQ(Data.Bots[i].Family, Bots[i].pFamily) << i;
        EXPECT_EQ(Data.Bots[i].Purpose, Bots[i].Purpose) << i;
        EXPECT_EQ(Data.Bots[i].Verification, Bots[i].Verification) << i;
    }

    // Families of every client, General ones included.
    ASSERT_EQ(Data.Families.size(), 2u);
    EXPECT_EQ(Data.Families[0].Family, "ExampleBot");
    // Families are counted by what the agent claims: the verified client's 3 records and the
    // spoofed one's 2 make 5.
    EXPECT_EQ(Data.Families[0].Clients, 2u);
    EXPECT_EQ(Data.Families[0].Records, 5u);
    EXPECT_EQ(Data.Families[1].Family, "curl");
    EXPECT_EQ(Data.Families[1].Purpose, PURPOSE_LIBRARY);
    EXPECT_EQ(Data.Families[1].Records, 1u);

    // One entry for the client, not one for each of its two records.
    ASSERT_EQ(Data.Spoofed.size(), 1u);
    EXPECT_EQ(Data.Spoofed[0].IpNumber, Ip("198.51.100.200"));
    EXPECT_EQ(Data.Spoofed[0].Records, 2u);
    EXPECT_EQ(Data.Spoofed[0].Operator, "Example");

    ASSERT_EQ(Data.Scanners.size(), 1u);
    const CReportScanner& Scanner = Data.Scanners[0];
    EXPECT_EQ(Scanner.IpNumber, Ip("203.0.113.50"));
    // "/x/.env" counts as a probe too, since the pattern "/.env" is found below another folder.
    EXPECT_EQ(Scanner.ProbeRequests, 3u);
    EXPECT_EQ(Scanner.Records, 4u);
    // The paths are the patterns that matched, each named once, so three probes give two entries.
    EXPECT_EQ(Scanner.ProbePaths, (std::vector<std::string>{"/.env", "/wp-login.php"}));
    // The earliest and the latest time stamps, not the first and the last lines.
    EXPECT_EQ(Scanner.FirstTime, "2023-10-10T13:59:59+00:00");
    EXPECT_EQ(Scanner.LastTime, "2023-10-10T14:00:08+00:00");

    // The parts are searched for one by one, so other sections may change freely. A part that
    // starts with a line break pins its heading to the start of a line and the entries directly
    // below it.
    const std::string Text = FormatReportText(Data, Options);
    for (const char* pPart :
         {"\nBot families:\n  5  ExampleBot (Search engine, clients: 2)\n"
          "  1  curl (HTTP library, clients: 1)\n",
          "\nSpoofed crawlers:\n  2  198.51.100.200: ExampleBot, not in the ranges Example "
          "publishes\n",
          "\nScanners:\n  3  203.0.113.50: 3 probe requests of 4, 2023-10-10T13:59:59+00:00 to "
          "2023-10-10T14:00:08+00:00; /.env, /wp-login.php\n",
          "192.0.2.1: request contains \"x\" at record 1; ExampleBot (Search engine, "
          "verified)\n"})
        EXPECT_NE(Text.find(pPart), std::string::npos) << pPart << "\n---\n" << Text;

    // Unknown values are null here, not empty texts. The last part includes the closing brace, so
    // the scanners must stay the final member of the document.
    const std::string Json = FormatReportJson(Data, Options);
    for (const char* pPart :
         {"\"version\": 5,",
          "{\"address\": \"198.51.100.200\", \"records\": 2, \"field\": \"request\", "
          "\"pattern\": \"x\", \"record\": 1, \"family\": \"ExampleBot\", \"purpose\": "
          "\"search\", \"verification\": \"spoofed\"}",
          "{\"address\": \"203.0.113.50\", \"records\": 4, \"field\": \"request\", \"pattern\": "
          "\"x\", \"record\": 1, \"family\": null, \"purpose\": null, \"verification\": null}",
          "\"scanners\": [\n    {\"address\": \"203.0.113.50\", \"records\": 4, "
          "\"probe_requests\": 3, \"probe_paths\": [\"/.env\", \"/wp-login.php\"], \"first\": "
          "\"2023-10-10T13:59:59+00:00\", \"last\": \"2023-10-10T14:00:08+00:00\"}\n  ]\n}\n"})
        EXPECT_NE(Json.find(pPart), std::string::npos) << pPart << "\n---\n" << Json;
}

TEST(CrawlerFacts, ReportWithoutCrawlerDataSaysSo)
{
    const CTestLog Log(false);
    CReportOptions Options;
    const CReportData Data =
        BuildReport(Log.pParser, {"test.log"}, nullptr, CReportSources(), Options, nullptr);
    EXPECT_FALSE(Data.bCrawlerData);
    const std::string Text = FormatReportText(Data, Options);
    EXPECT_NE(Text.find("\nBot families: no crawler data found\n"), std::string::npos) << Text;
    // The heading is left out altogether, so that nobody reads an empty list as "no scanner
    // found".
    EXPECT_EQ(Text.find("Scanners"), std::string::npos) << Text;
    const std::string Json = FormatReportJson(Data, Options);
    EXPECT_NE(Json.find("\"family\": null, \"purpose\": null, \"verification\": null}"),
              std::string::npos)
        << Json;
    // Null stands for "not computed", which an empty array would not tell apart from a log without
    // scanners.
    EXPECT_NE(Json.find("\"scanners\": null\n}\n"), std::string::npos) << Json;
}

// What "Why is this a bot?" and "What is this client?" say under the reason.
TEST(CrawlerFacts, EvidenceTextNamesFamilyVerdictAndBehaviour)
{
    const CTestLog Log(true);
    const CLogItems& Items = *Log.pParser->m_LogItems;
    // The lines are looked for separately, so their order is not checked, and a case may list only
    // those that matter for its client.
    struct CCase
    {
        const char* pIp;
        std::vector<const char*> Lines;
    };
    // The percentages are whole numbers: 1 of 3 is shown as 33%, 3 of 4 as 75%. For the scanner,
    // the request of its first probe must be quoted as well, which is looked up in the log items.
    const CCase Cases[] = {
        {"192.0.2.1",
         {"Crawler family: ExampleBot (Search engine), named by the user agent of record 1",
          "Verification: verified, the address is in the ranges Example publishes",
          "Fetched /robots.txt: yes", "Failed requests (4xx): 1 of 3 (33%)", "Probe requests: 0",
          "Scanner: no"}},
        {"198.51.100.200",
         {"Verification: spoofed, the address is not in the ranges Example publishes",
          "Fetched /robots.txt: no"}},
        {"203.0.113.50",
         {"Crawler family: none known", "Failed requests (4xx): 3 of 4 (75%)",
          "Probe requests: 3, the first at record 6", ": GET /.env HTTP/1.1", "Scanner: yes"}},
        {"203.0.113.70",
         {"Crawler family: curl (HTTP library)",
          "Verification: unverified, its operator publishes no address ranges",
          "HTTP library agent: yes"}},
    };
    for (const CCase& Case : Cases)
    {
        const CClientEvidence* pClient = Log.pFacts->Find(Ip(Case.pIp));
        // Stops here if the client has no evidence, because the pointer is dereferenced in the
        // next step.
        ASSERT_NE(pClient, nullptr) << Case.pIp;
        const std::string Text(FormatClientEvidence(*Log.pFacts, *pClient, Items).utf8_str());
        for (const char* pLine : Case.Lines)
            EXPECT_NE(Text.find(pLine), std::string::npos) << Case.pIp << ": " << pLine << "\n"
                                                           << Text;
    }
}
