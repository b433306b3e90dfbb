/*
 * Checks the per-client evidence that ComputeClientEvidence gathers from log records and crawler
 * data. The fixed cases turn a hand-written record table into log items, run the computation and
 * compare clients with values worked out by hand. The random case builds a seeded log, gathers the
 * same evidence with a plain one-pass reference and asks for equal results on several thread
 * counts. Both sides name a record by its position in the log, so input order is part of what is
 * expected.
 */
#include "ClientEvidence.h"

#include "IpAddress.h"
#include "LogItems.h"
#include "TestSupport.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so need a void
// function. A text that does not parse therefore fails the test but still gives a number back, 0
// unless the call has changed it.
uint32_t Ip(const char* pText)
{
    uint32_t IpNumber = 0;
    EXPECT_TRUE(StrToIpNumber(pText, std::char_traits<char>::length(pText), IpNumber)) << pText;
    return IpNumber;
}

// The start of a minute of the clock.
constexpr int64_t T0 = int64_t(28333334) * 60;

// Families and probes of the tests, with the fixture ranges (ExampleBot's operator owns
// 192.0.2.0/27, 198.51.100.7, 198.51.100.9 and 203.0.113.128/25).
void LoadTestData(CCrawlerData& Data)
{
    // Each line holds name, kind and agent pattern, split by tabs. The kind drives later checks:
    // curl, a library, must satisfy HasLibraryAgent, and ScanBot, a scanner, must make a client a
    // scanner without any probe. A failed ASSERT leaves only this function; the calling test runs
    // on.
    ASSERT_TRUE(Data.m_Families.LoadText("ExampleBot\tsearch\tExampleBot\n"
                                         "curl\tlibrary\t^curl/\n"
                                         "ScanBot\tscanner\tScanBot\n"));
    ASSERT_TRUE(Data.m_Ranges.Load(SourceDir() + "/tests/data/crawlers/ranges"));
    // Two patterns in, two accepted. Linking follows as the last step, once families and ranges
    // are both loaded, because the verified and spoofed results need a family tied to its
    // operator's addresses.
    ASSERT_EQ(Data.m_Probes.AddPatterns("/wp-login.php\n/.env\n", false), 2u);
    Data.LinkFamiliesToRanges();
}

struct CRecord
{
    const char* pIp;
    int64_t Time;
    uint32_t Status;
    const char* pRequest;
    const char* pAgent;
};

const char* const BROWSER = "Mozilla/5.0 (X11; Linux x86_64) Firefox/125.0";

// The tests name rows by index, counted from 0 over the whole table: row 2 is the spoofed
// ExampleBot, row 8 the first failed probe. A row inserted earlier shifts the expected
// FirstRecord, FamilyRecord and FirstProbeRecord, so add new rows at the end or adjust those
// numbers.
const CRecord Records[] = {
    // 192.0.2.1: a browser first, then ExampleBot from its operator's address.
    {"192.0.2.1", T0 + 0, 200, "GET / HTTP/1.1", BROWSER},
    {"192.0.2.1", T0 + 10, 200, "GET /robots.txt HTTP/1.1", "ExampleBot/1.0"},
    {"198.51.100.200", T0 + 11, 200, "GET / HTTP/1.1", "ExampleBot/1.0"},
    {"192.0.2.1", T0 + 59, 404, "GET /a HTTP/1.1", "ExampleBot/1.0"},
    {"192.0.2.1", T0 + 61, 200, "GET /b HTTP/1.1", "ExampleBot/1.0"},
    // Logged late: counts in the first minute, which so holds four records.
    {"192.0.2.1", T0 + 30, 200, "GET /c HTTP/1.1", "ExampleBot/1.0"},
    {"192.0.2.1", 0, 200, "GET /d HTTP/1.1", "ExampleBot/1.0"},
    {"192.0.2.1", T0 + 125, 200, "GET /e HTTP/1.1", BROWSER},
    // 203.0.113.50: probes that fail.
    {"203.0.113.50", T0 + 5, 404, "GET /.env HTTP/1.1", BROWSER},
    {"203.0.113.50", T0 + 6, 404, "GET /wp-login.php HTTP/1.1", BROWSER},
    {"203.0.113.50", T0 + 7, 404, "GET /x/.env HTTP/1.1", BROWSER},
    {"203.0.113.50", T0 + 8, 200, "GET / HTTP/1.1", BROWSER},
    // 203.0.113.60: a site's own WordPress user, answered.
    {"203.0.113.60", T0 + 20, 200, "GET /wp-login.php HTTP/1.1", BROWSER},
    {"203.0.113.60", T0 + 21, 302, "POST /wp-login.php HTTP/1.1", BROWSER},
    {"203.0.113.60", T0 + 22, 200, "GET /wp-login.php?loggedout=true HTTP/1.1", BROWSER},
    {"203.0.113.60", T0 + 23, 200, "GET /wp-admin/ HTTP/1.1", BROWSER},
    // 203.0.113.70: no user agent, then curl.
    {"203.0.113.70", T0 + 30, 200, "GET / HTTP/1.1", "-"},
    {"203.0.113.70", T0 + 31, 499, "GET / HTTP/1.1", "curl/8.5.0"},
    // 203.0.113.80: a scanner by its name, from ExampleBot's operator's addresses (which do not
    // verify a family of another operator).
    {"203.0.113.80", T0 + 40, 200, "GET / HTTP/1.1", "ScanBot/2"},
    {"203.0.113.129", T0 + 41, 200, "GET / HTTP/1.1", ""},
};

CLogItems MakeItems(const CRecord* pBegin, const CRecord* pEnd)
{
    CLogItems Items;
    // The status text is made from the number, so the two agree. Add takes the agent before the
    // request, the other way round from CRecord, and both are plain C strings, so a swap would
    // still compile.
    for (const CRecord* pRecord = pBegin; pRecord != pEnd; ++pRecord)
        Items.Add(Ip(pRecord->pIp), "date", pRecord->Time, std::to_string(pRecord->Status),
                  pRecord->Status, pRecord->pAgent, pRecord->pRequest);
    return Items;
}

} // namespace

TEST(ClientEvidence, CollectsEachClientsEvidence)
{
    CCrawlerData Data;
    LoadTestData(Data);
    const CLogItems Items = MakeItems(std::begin(Records), std::end(Records));
    const CClientEvidenceTable Table = ComputeClientEvidence(Items, Data);
    ASSERT_EQ(Table.size(), 7u);
    // Addresses must rise strictly, which rules out a wrong order and also a client listed twice.
    for (size_t Index = 1; Index < Table.size(); ++Index)
        EXPECT_LT(Table.GetClients()[Index - 1].IpNumber, Table.GetClients()[Index].IpNumber);
    const CCrawlerFamilies& Families = Data.m_Families;
    auto NameOf = [&](const CClientEvidence* pClient)
    { return Families.GetFamily(pClient->Family).Name; };

    const CClientEvidence* pBot = Table.Find(Ip("192.0.2.1"));
    ASSERT_NE(pBot, nullptr);
    EXPECT_EQ(pBot->RecordCount, 7u);
    EXPECT_EQ(pBot->Status4xxCount, 1u);
    EXPECT_NEAR(pBot->Get4xxShare(), 1.0 / 7, 1e-12);
    EXPECT_EQ(pBot->ProbeCount, 0u);
    // T0 + 0, + 10, + 59 and the late + 30 share the first minute; + 61 and + 125 fall into later
    // ones, and the record with time 0 into none.
    EXPECT_EQ(pBot->PeakPerMinute, 4u);
    // Named by its first agent that names a family, not by its first agent.
    EXPECT_EQ(NameOf(pBot), "ExampleBot");
    EXPECT_EQ(pBot->FamilyRecord, 1u);
    EXPECT_EQ(pBot->Verification, VERIFICATION_VERIFIED);
    EXPECT_TRUE(pBot->bFetchedRobots);
    EXPECT_FALSE(pBot->bEmptyAgent);
    EXPECT_EQ(pBot->FirstTime, T0);
    EXPECT_EQ(pBot->LastTime, T0 + 125);
    EXPECT_EQ(pBot->FirstRecord, 0u);
    EXPECT_EQ(pBot->FirstProbeRecord, CClientEvidence::NO_RECORD);
    EXPECT_FALSE(IsScannerClient(*pBot, Families));

    const CClientEvidence* pSpoofed = Table.Find(Ip("198.51.100.200"));
    ASSERT_NE(pSpoofed, nullptr);
    EXPECT_EQ(NameOf(pSpoofed), "ExampleBot");
    EXPECT_EQ(pSpoofed->Verification, VERIFICATION_SPOOFED);
    EXPECT_FALSE(pSpoofed->bFetchedRobots);
    EXPECT_EQ(pSpoofed->FirstRecord, 2u);

    const CClientEvidence* pScanner = Table.Find(Ip("203.0.113.50"));
    ASSERT_NE(pScanner, nullptr);
    EXPECT_EQ(pScanner->ProbeCount, 3u);
    EXPECT_EQ(pScanner->FirstProbeRecord, 8u);
    // The three probes were answered with 404. The fourth request, a 200, raises the peak to 4 but
    // neither of these counts.
    EXPECT_EQ(pScanner->Status4xxCount, 3u);
    EXPECT_EQ(pScanner->Family, CCrawlerFamilies::NO_FAMILY);
    EXPECT_EQ(pScanner->Verification, VERIFICATION_NONE);
    EXPECT_EQ(pScanner->PeakPerMinute, 4u);
    EXPECT_TRUE(IsScannerClient(*pScanner, Families));

    const CClientEvidence* pWordPress = Table.Find(Ip("203.0.113.60"));
    ASSERT_NE(pWordPress, nullptr);
    // As many probes as the client before, but answered with 200 and 302. The query string does
    // not hide the third one, and /wp-admin/ is no pattern. Without a 4xx status the probes do not
    // make this client a scanner.
    EXPECT_EQ(pWordPress->ProbeCount, 3u);
    EXPECT_EQ(pWordPress->Status4xxCount, 0u);
    EXPECT_FALSE(IsScannerClient(*pWordPress, Families));

    const CClientEvidence* pCurl = Table.Find(Ip("203.0.113.70"));
    ASSERT_NE(pCurl, nullptr);
    EXPECT_TRUE(pCurl->bEmptyAgent);
    EXPECT_EQ(NameOf(pCurl), "curl");
    EXPECT_TRUE(HasLibraryAgent(*pCurl, Families));
    // The fixture has no ranges for curl to check the address against, so the result is
    // unverified, not spoofed.
    EXPECT_EQ(pCurl->Verification, VERIFICATION_UNVERIFIED);
    EXPECT_EQ(pCurl->Status4xxCount, 1u);

    const CClientEvidence* pNamedScanner = Table.Find(Ip("203.0.113.80"));
    ASSERT_NE(pNamedScanner, nullptr);
    EXPECT_EQ(pNamedScanner->ProbeCount, 0u);
    EXPECT_TRUE(IsScannerClient(*pNamedScanner, Families));
    EXPECT_FALSE(HasLibraryAgent(*pNamedScanner, Families));

    const CClientEvidence* pQuiet = Table.Find(Ip("203.0.113.129"));
    ASSERT_NE(pQuiet, nullptr);
    EXPECT_TRUE(pQuiet->bEmptyAgent);
    EXPECT_EQ(pQuiet->Family, CCrawlerFamilies::NO_FAMILY);
    EXPECT_EQ(pQuiet->PeakPerMinute, 1u);

    EXPECT_EQ(Table.Find(Ip("192.0.2.2")), nullptr);
}

TEST(ClientEvidence, NothingWithoutDataOrRecords)
{
    const CLogItems Items = MakeItems(std::begin(Records), std::end(Records));
    const CCrawlerData NoData;
    EXPECT_TRUE(ComputeClientEvidence(Items, NoData).empty());
    // BotRequests.txt alone (every installation has one) does not make the pass run.
    CCrawlerData BotRequestsOnly;
    // With true as second argument IsLoaded stays false and the table stays empty. The same
    // pattern added with false, further down, is enough to get a table of all clients.
    BotRequestsOnly.m_Probes.AddPatterns("/.env\n", true);
    EXPECT_FALSE(BotRequestsOnly.IsLoaded());
    EXPECT_TRUE(ComputeClientEvidence(Items, BotRequestsOnly).empty());

    CCrawlerData Data;
    LoadTestData(Data);
    EXPECT_TRUE(ComputeClientEvidence(CLogItems(), Data).empty());

    // Any one part of the data is enough for the behaviour evidence.
    CCrawlerData ProbesOnly;
    ProbesOnly.m_Probes.AddPatterns("/.env\n", false);
    const CClientEvidenceTable Table = ComputeClientEvidence(Items, ProbesOnly);
    ASSERT_EQ(Table.size(), 7u);
    // Rows 8 and 10 ask for .env. Row 9, /wp-login.php, is no pattern in this data, so 2 and not
    // 3.
    EXPECT_EQ(Table.Find(Ip("203.0.113.50"))->ProbeCount, 2u);
    EXPECT_EQ(Table.Find(Ip("192.0.2.1"))->Family, CCrawlerFamilies::NO_FAMILY);
    EXPECT_EQ(Table.Find(Ip("192.0.2.1"))->Verification, VERIFICATION_NONE);
}

namespace
{

// The obvious evidence of a client, for comparison: every record of the client in a list, and
// every minute counted exactly.
struct CReference
{
    uint32_t Count = 0;
    uint32_t Count4xx = 0;
    uint32_t Probes = 0;
    // Set to the client's first index as soon as the client is created. Index 0 is a real record,
    // which is why the two optional indexes below start at NO_RECORD instead.
    uint64_t FirstRecord = 0;
    uint64_t FirstProbe = CClientEvidence::NO_RECORD;
    uint64_t FamilyRecord = CClientEvidence::NO_RECORD;
    uint16_t Family = CCrawlerFamilies::NO_FAMILY;
    bool bRobots = false;
    bool bEmptyAgent = false;
    // 0 means no valid time seen yet, which works because only times above 0 are stored.
    int64_t FirstTime = 0;
    int64_t LastTime = 0;
    std::map<int64_t, uint32_t> Minutes;
};

// Gathers the expected evidence in one pass in log order, so each "first" field is simply the
// first hit. Probe, robots.txt and family decisions are taken from the program's own functions;
// what is worked out independently here is the counting, not the matching. The ordered map yields
// clients by rising address, as the table must.
std::map<uint32_t, CReference> ReferenceEvidence(const CLogItems& Items, const CCrawlerData& Data)
{
    std::map<uint32_t, CReference> Clients;
    for (size_t Index = 0; Index < Items.size(); ++Index)
    {
        const CLogItem& Item = Items[Index];
        // Must be asked before operator[] below, which inserts the client and would make it look
        // known.
        const bool bNew = Clients.find(Item.m_IpNumber) == Clients.end();
        CReference& Client = Clients[Item.m_IpNumber];
        if (bNew)
            Client.FirstRecord = Index;
        ++Client.Count;
        Client.Count4xx += Item.GetStatus() >= 400 && Item.GetStatus() <= 499;
        if (Data.m_Probes.IsProbe(Item.m_Request))
        {
            if (Client.Probes == 0)
                Client.FirstProbe = Index;
            ++Client.Probes;
        }
        Client.bRobots |= IsRobotsTxtRequest(Item.m_Request);
        Client.bEmptyAgent |= Item.m_UserAgent.empty() || Item.m_UserAgent == "-";
        // Tries agents until one names a family and then stops, so a later curl record cannot
        // rename an ExampleBot client. An agent without a match leaves NO_FAMILY, and the next
        // record is tried.
        if (Client.Family == CCrawlerFamilies::NO_FAMILY && !Item.m_UserAgent.empty() &&
            Item.m_UserAgent != "-")
        {
            Client.Family = Data.m_Families.FindFamily(Item.m_UserAgent);
            if (Client.Family != CCrawlerFamilies::NO_FAMILY)
                Client.FamilyRecord = Index;
        }
        if (Item.m_Time > 0)
        {
            if (Client.FirstTime == 0 || Item.m_Time < Client.FirstTime)
                Client.FirstTime = Item.m_Time;
            Client.LastTime = std::max(Client.LastTime, Item.m_Time);
            ++Client.Minutes[Item.m_Time / 60];
        }
    }
    return Clients;
}

// A seeded log of many clients: crawlers real and spoofed, scanners, browsers; times rising
// with requests logged up to 59 seconds late, some invalid; texts shared between records as the
// parser shares them.
CLogItems RandomLog(uint32_t Seed, size_t Count)
{
    static const char* const Agents[] = {
        "",
        "-",
        "ExampleBot/1.0",
        "curl/8.5.0",
        "ScanBot/2",
        "Mozilla/5.0 Chrome/124",
        "Mozilla/5.0 Firefox/125",
        "Mozilla/5.0 (compatible; ExampleBot/2.1)",
    };
    static const char* const Requests[] = {
        "GET / HTTP/1.1",
        "GET /robots.txt HTTP/1.1",
        "GET /.env HTTP/1.1",
        "POST /wp-login.php HTTP/1.1",
        "GET /index.html HTTP/1.1",
        "GET /robots.txt?x HTTP/1.0",
        "-",
    };
    static const char* const Statuses[] = {"200", "301", "404", "403", "500", "499", "-"};
    static const uint32_t StatusNumbers[] = {200, 301, 404, 403, 500, 499, 0};
    // The C++ standard fixes the sequence of mt19937, so a failure can be repeated from the seed
    // in its message. Adding or moving a call to Random changes the rest of the log.
    std::mt19937 Random(Seed);
    CLogItems Items;
    int64_t Now = T0;
    for (size_t Index = 0; Index < Count; ++Index)
    {
        Now += Random() % 3;
        // A few hundred clients, some in ExampleBot's ranges.
        const uint32_t Base = (Random() % 4 == 0) ? Ip("192.0.2.0") : Ip("198.51.100.0");
        const uint32_t IpNumber = Base + Random() % 64;
        // Random() % 5 / 4 is 1 for one value in five and otherwise 0. A client thus mostly keeps
        // the agent its address picks and now and then uses the next in the list.
        const size_t Agent = (IpNumber + Random() % 5 / 4) % std::size(Agents);
        const size_t Request = Random() % std::size(Requests);
        const size_t Status = Random() % std::size(Statuses);
        // At most 59 seconds late puts a record in the minute of Now or the one before it, so the
        // test can demand exact peaks.
        int64_t Time = Now - int64_t(Random() % 60);
        if (Random() % 50 == 0)
            Time = 0;
        CLogItem Item(IpNumber, "date", Time, Statuses[Status], StatusNumbers[Status],
                      Agents[Agent], Requests[Request]);
        Items.push_back(Item);
    }
    return Items;
}

} // namespace

TEST(ClientEvidence, MatchesThePlainCountOnAnyNumberOfThreads)
{
    CCrawlerData Data;
    LoadTestData(Data);
    for (uint32_t Seed = 1; Seed <= 4; ++Seed)
    {
        const CLogItems Items = RandomLog(Seed, 20000);
        const std::map<uint32_t, CReference> Expected = ReferenceEvidence(Items, Data);
        for (unsigned Threads : {1u, 2u, 3u, 7u, 16u})
        {
            // Runs of a few hundred records: many clients and minutes span two runs.
            const CClientEvidenceTable Table = ComputeClientEvidence(Items, Data, Threads, 1);
            ASSERT_EQ(Table.size(), Expected.size()) << Seed << " " << Threads;
            // Map and table are both sorted by address, so one counter walks them side by side;
            // the size check above keeps it in range.
            size_t Index = 0;
            for (const auto& [IpNumber, Want] : Expected)
            {
                const CClientEvidence& Got = Table.GetClients()[Index++];
                const std::string Where = IpNumberToStr(IpNumber) + " seed " +
                                          std::to_string(Seed) + " threads " +
                                          std::to_string(Threads);
                ASSERT_EQ(Got.IpNumber, IpNumber) << Where;
                EXPECT_EQ(Table.Find(IpNumber), &Got) << Where;
                EXPECT_EQ(Got.RecordCount, Want.Count) << Where;
                EXPECT_EQ(Got.Status4xxCount, Want.Count4xx) << Where;
                EXPECT_EQ(Got.ProbeCount, Want.Probes) << Where;
                EXPECT_EQ(Got.FirstRecord, Want.FirstRecord) << Where;
                EXPECT_EQ(Got.FirstProbeRecord, Want.FirstProbe) << Where;
                EXPECT_EQ(Got.Family, Want.Family) << Where;
                EXPECT_EQ(Got.FamilyRecord, Want.FamilyRecord) << Where;
                EXPECT_EQ(Got.Verification, Data.Verify(Want.Family, IpNumber)) << Where;
                EXPECT_EQ(Got.bFetchedRobots, Want.bRobots) << Where;
                EXPECT_EQ(Got.bEmptyAgent, Want.bEmptyAgent) << Where;
                EXPECT_EQ(Got.FirstTime, Want.FirstTime) << Where;
                EXPECT_EQ(Got.LastTime, Want.LastTime) << Where;
                uint32_t Peak = 0;
                for (const auto& [Minute, InMinute] : Want.Minutes)
                    Peak = std::max(Peak, InMinute);
                EXPECT_EQ(Got.PeakPerMinute, Peak) << Where;
            }
        }
    }
}

// Minutes 5 and 9 come back after another minute was counted in between. Minute 5 holds rows 0 and
// 4, minute 9 rows 1 and 3, minute 6 a single row, so the peak is 2. The first time comes from row
// 0, the last from row 3.
TEST(ClientEvidence, RecordsFarOutOfOrderStillGiveABoundedPeak)
{
    CCrawlerData Data;
    LoadTestData(Data);
    // Minutes 5, 9, 6, 9, 5: records an hour late are counted in minutes of their own.
    const CRecord Jumbled[] = {
        {"192.0.2.1", T0 + 5 * 60, 200, "GET / HTTP/1.1", BROWSER},
        {"192.0.2.1", T0 + 9 * 60, 200, "GET / HTTP/1.1", BROWSER},
        {"192.0.2.1", T0 + 6 * 60, 200, "GET / HTTP/1.1", BROWSER},
        {"192.0.2.1", T0 + 9 * 60 + 1, 200, "GET / HTTP/1.1", BROWSER},
        {"192.0.2.1", T0 + 5 * 60 + 1, 200, "GET / HTTP/1.1", BROWSER},
    };
    const CLogItems Items = MakeItems(std::begin(Jumbled), std::end(Jumbled));
    const CClientEvidenceTable Table = ComputeClientEvidence(Items, Data);
    ASSERT_EQ(Table.size(), 1u);
    EXPECT_EQ(Table.GetClients()[0].PeakPerMinute, 2u);
    EXPECT_EQ(Table.GetClients()[0].FirstTime, T0 + 5 * 60);
    EXPECT_EQ(Table.GetClients()[0].LastTime, T0 + 9 * 60 + 1);
}
