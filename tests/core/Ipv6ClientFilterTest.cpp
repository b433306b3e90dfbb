// The record filter and the client facts on a log of IPv4 and IPv6 clients: ip: with IPv6
// addresses and blocks against a plain reading by the system's address functions, the facts
// (bot, country, crawler verdict) of IPv6 clients, and the store of the matching records.
#include "ClientFacts.h"
#include "ClientSet.h"
#include "CrawlerFacts.h"
#include "FilteredLog.h"
#include "IpToCountryDb.h"
#include "LogParser.h"
#include "RecordFilter.h"
#include "RecordQuery.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using CBytes = std::array<uint8_t, 16>;

// A dual-stack log's clients: IPv4 ones (one logged in mapped form), IPv6 ones of one /64 and of
// neighbouring networks, and an address of a published crawler range (2001:db8:1::/48 in the
// fixture ranges).
const char* const CLIENTS[] = {
    "192.0.2.1",
    "2001:db8::1",
    "192.0.2.77",
    "2001:db8:1:2:a1b2:c3d4:e5f6:789",
    "2001:db8:1:2::5",
    "2001:DB8:0:0::1",
    "198.51.100.7",
    "2001:db8:1:3::1",
    "2a03:2880:f12f:83:face:b00c:0:25de",
    "::1",
    "::ffff:192.0.2.1",
    "2001:db9::1",
};

std::string LogLine(const std::string& Client, const std::string& Request, const std::string& Agent)
{
    return Client + " - - [10/Oct/2023:13:55:36 +0000] \"" + Request + "\" 200 5 \"-\" \"" + Agent +
           "\"\n";
}

// Each client twice; every third one asks for a bot request once, and 2001:db8:1:2::5 and
// 2001:db9::1 claim to be ExampleBot.
std::string MixedLog()
{
    std::string Log;
    for (int Round = 0; Round < 2; ++Round)
        for (size_t Index = 0; Index < std::size(CLIENTS); ++Index)
        {
            const std::string Client = CLIENTS[Index];
            const bool bBot = Round == 1 && Index % 3 == 0;
            const bool bCrawler = Client == "2001:db8:1:2::5" || Client == "2001:db9::1";
            Log += LogLine(Client, bBot ? "GET /wp-login.php HTTP/1.1" : "GET / HTTP/1.1",
                           bCrawler ? "ExampleBot/1.0" : "Mozilla/5.0");
        }
    return Log;
}

// The plain model: a client as 16 bytes, an IPv4 one in its mapped form (::ffff:a.b.c.d), as the
// system reads it.
CBytes ModelAddress(const std::string& Text)
{
    CBytes Bytes{};
    in_addr V4;
    if (inet_pton(AF_INET, Text.c_str(), &V4) == 1)
    {
        Bytes[10] = Bytes[11] = 0xFF;
        std::memcpy(&Bytes[12], &V4, 4);
        return Bytes;
    }
    in6_addr V6;
    EXPECT_EQ(inet_pton(AF_INET6, Text.c_str(), &V6), 1) << Text;
    std::memcpy(Bytes.data(), &V6, 16);
    return Bytes;
}

bool IsMapped(const CBytes& Bytes)
{
    static const uint8_t PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(Bytes.data(), PREFIX, 12) == 0;
}

// The client of a log field; where clients are grouped by /64, an IPv6 one is its network.
CBytes ModelClient(const std::string& Field, bool bPrefix64)
{
    CBytes Bytes = ModelAddress(Field);
    if (bPrefix64 && !IsMapped(Bytes))
        std::fill(Bytes.begin() + 8, Bytes.end(), 0);
    return Bytes;
}

bool SameBits(const CBytes& A, const CBytes& B, int Bits)
{
    for (int Bit = 0; Bit < Bits; ++Bit)
    {
        const int Mask = 0x80 >> (Bit % 8);
        if ((A[size_t(Bit / 8)] & Mask) != (B[size_t(Bit / 8)] & Mask))
            return false;
    }
    return true;
}

// Whether one value of ip: (address or block, IPv4 in its mapped form) names the client; a /64
// network is named by any block that shares an address with it.
bool ModelMatches(const std::string& Value, const CBytes& Client, bool bNetwork)
{
    const size_t Slash = Value.find('/');
    const std::string Address = Value.substr(0, Slash);
    const bool bIpv4 = Address.find(':') == std::string::npos;
    int Bits = Slash == std::string::npos ? 128 : std::atoi(Value.c_str() + Slash + 1);
    if (bIpv4 && Slash != std::string::npos)
        Bits += 96;
    const CBytes Block = ModelAddress(Address);
    // An IPv4 block (or a mapped one) holds IPv4 clients only.
    if (IsMapped(Block) && Bits >= 96 && !IsMapped(Client))
        return false;
    if (bNetwork && !IsMapped(Client) && Bits > 64)
        Bits = 64;
    return SameBits(Block, Client, Bits);
}

std::vector<std::string> SplitList(const std::string& Values)
{
    std::vector<std::string> Parts;
    size_t Begin = 0;
    for (size_t Comma; (Comma = Values.find(',', Begin)) != std::string::npos; Begin = Comma + 1)
        Parts.push_back(Values.substr(Begin, Comma - Begin));
    Parts.push_back(Values.substr(Begin));
    return Parts;
}

class Ipv6ClientFilterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir.Write("BotRequests.txt", "wp-login\n");
        m_Log = m_Dir.Write("access.log", MixedLog());
    }

    std::shared_ptr<CLogParser> Parse(bool bPrefix64)
    {
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        auto pParser = std::make_shared<CLogParser>();
        pParser->SetIncludeIpv6Clients(true);
        pParser->SetIpv6Prefix64(bPrefix64);
        pParser->ParseLogFile(wxString(m_Log));
        EXPECT_EQ(pParser->m_LogItems->size(), 2 * std::size(CLIENTS));
        return pParser;
    }

    static std::vector<int32_t> Run(const CLogParser& Parser, const std::string& Text,
                                    std::shared_ptr<const CClientFacts> pFacts = nullptr)
    {
        CRecordQuery Query;
        CQueryError Error;
        EXPECT_TRUE(Query.Parse(Text, Error)) << Text << ": " << Error.m_Message;
        CRecordFilter Filter(Parser.m_LogItems, std::move(pFacts));
        std::vector<int32_t> Rows;
        EXPECT_TRUE(Filter.Run(Query, Rows));
        return Rows;
    }

    CTempDir m_Dir;
    std::string m_Log;
};

} // namespace

TEST_F(Ipv6ClientFilterTest, IpTermsMatchWhatThePlainReadingOfTheAddressesSays)
{
    const char* const VALUES[] = {
        "2001:db8::1",
        "2001:DB8:0:0::1",
        "2001:0db8:0000:0000:0000:0000:0000:0001",
        "2001:db8::1/128",
        "2001:db8::/32",
        "2001:db8:1:2::/64",
        "2001:db8:1:2::5",
        "2001:db8:1:2::5/126",
        "2001:db8:1::/48",
        "2a03:2880::/29",
        "::1",
        "::/0",
        "192.0.2.1",
        "192.0.2.0/24",
        "0.0.0.0/0",
        "::ffff:192.0.2.1",
        "::ffff:192.0.2.0/120",
        "2001:db8::1,198.51.100.7",
        "2001:db8:1:3::/64,192.0.2.77,::1",
    };
    for (const bool bPrefix64 : {false, true})
    {
        const std::shared_ptr<CLogParser> pParser = Parse(bPrefix64);
        // Each record's client as the model reads its field, in file order.
        std::vector<CBytes> Clients;
        for (int Round = 0; Round < 2; ++Round)
            for (const char* pClient : CLIENTS)
                Clients.push_back(ModelClient(pClient, bPrefix64));
        for (const char* pValue : VALUES)
        {
            SCOPED_TRACE(std::string(pValue) + (bPrefix64 ? " by /64" : ""));
            std::vector<int32_t> Expected;
            std::vector<int32_t> ExpectedOthers;
            for (size_t Row = 0; Row < Clients.size(); ++Row)
            {
                bool bMatch = false;
                for (const std::string& Value : SplitList(pValue))
                    bMatch = bMatch || ModelMatches(Value, Clients[Row], bPrefix64);
                (bMatch ? Expected : ExpectedOthers).push_back(int32_t(Row));
            }
            EXPECT_EQ(Run(*pParser, std::string("ip:") + pValue), Expected);
            EXPECT_EQ(Run(*pParser, std::string("-ip:") + pValue), ExpectedOthers);
        }
    }
}

TEST(Ipv6AddressTerms, AreDescribedCanonicallyAndBadOnesAreRefused)
{
    struct CCase
    {
        const char* pQuery;
        // The description, or null for a query that is refused.
        const char* pDescribed;
        size_t ErrorPosition;
    };
    const CCase CASES[] = {
        {"ip:2001:DB8:0:0::1", "ip:2001:db8::1", 0},
        {"ip:2001:db8::1/128", "ip:2001:db8::1", 0},
        {"ip:2001:db8::5/32", "ip:2001:db8::/32", 0},
        {"ip:2001:db8:1:2:a1b2:c3d4:e5f6:789/64", "ip:2001:db8:1:2::/64", 0},
        {"ip:::/0", "ip:::/0", 0},
        {"ip:2001:db8::1/127", "ip:2001:db8::/127", 0},
        {"ip:2001:db8::/65", "ip:2001:db8::/65", 0},
        // A mapped address is the IPv4 client.
        {"ip:::ffff:192.0.2.1", "ip:192.0.2.1", 0},
        {"ip:::ffff:192.0.2.9/120", "ip:192.0.2.0/24", 0},
        {"ip:::ffff:0:0/95", "ip:::fffe:0:0/95", 0},
        {"-ip:192.0.2.1,2001:db8::/48", "-ip:192.0.2.1,2001:db8::/48", 0},
        {"ip:2001:db8::/129", nullptr, 14},
        {"ip:2001:db8::/", nullptr, 14},
        {"ip:fe80::1%eth0", nullptr, 3},
        {"ip:[2001:db8::1]", nullptr, 3},
        {"ip:2001:db8:::1", nullptr, 3},
        {"ip:1:2:3:4:5:6:7:8:9", nullptr, 3},
        {"ip:2001:db8::1,zz::1", nullptr, 15},
    };
    for (const CCase& Case : CASES)
    {
        CRecordQuery Query;
        CQueryError Error;
        const bool bRead = Query.Parse(Case.pQuery, Error);
        EXPECT_EQ(bRead, Case.pDescribed != nullptr) << Case.pQuery << ": " << Error.m_Message;
        if (Case.pDescribed)
        {
            EXPECT_EQ(Query.Describe(), Case.pDescribed) << Case.pQuery;
            // The description reads back as itself.
            CRecordQuery Again;
            EXPECT_TRUE(Again.Parse(Query.Describe(), Error)) << Case.pQuery;
            EXPECT_EQ(Again.Describe(), Query.Describe()) << Case.pQuery;
        }
        else
            EXPECT_EQ(Error.m_Position, Case.ErrorPosition)
                << Case.pQuery << ": " << Error.m_Message;
    }
}

TEST_F(Ipv6ClientFilterTest, BotCountryAndCrawlerFactsOfIpv6Clients)
{
    const std::shared_ptr<CLogParser> pParser = Parse(false);
    const CLogItems& Items = *pParser->m_LogItems;
    ASSERT_FALSE(pParser->m_BotIpv6Clients.empty());
    CIpToCountryDb Countries;
    CIpv6Number First;
    CIpv6Number Last;
    ASSERT_TRUE(StrToIpv6Number("2001:db8::", First));
    ASSERT_TRUE(StrToIpv6Number("2001:db8:0:ffff:ffff:ffff:ffff:ffff", Last));
    Countries.InsertIpv6(First, Last, "DE");
    Countries.Insert(0xC0000200u, 0xC00002FFu, "FR");
    Countries.Sort();

    auto pData = std::make_shared<CCrawlerData>();
    ASSERT_TRUE(pData->m_Families.LoadText("ExampleBot\tsearch\tExampleBot\n"));
    ASSERT_TRUE(pData->m_Ranges.Load(SourceDir() + "/tests/data/crawlers/ranges"));
    pData->LinkFamiliesToRanges();
    const std::shared_ptr<const CCrawlerFacts> pCrawlers = ComputeCrawlerFacts(pData, Items);
    ASSERT_TRUE(pCrawlers);
    const auto pFacts = std::make_shared<CLogClientFacts>(
        pParser->m_BotIpNumbers, pParser->m_BotIpv6Clients, &Countries, pCrawlers);

    // The facts each record's client has, by hand.
    const CClientSet Bots = MakeBotClientSet(*pParser);
    auto RowsWhere = [&](auto Test)
    {
        std::vector<int32_t> Rows;
        for (size_t Row = 0; Row < Items.size(); ++Row)
            if (Test(Items[Row], Items.FormatClient(Items[Row])))
                Rows.push_back(int32_t(Row));
        return Rows;
    };
    EXPECT_EQ(
        Run(*pParser, "is:bot", pFacts),
        RowsWhere([&](const CLogItem& Item, const std::string&) { return Bots.Contains(Item); }));
    EXPECT_EQ(
        Run(*pParser, "is:general", pFacts),
        RowsWhere([&](const CLogItem& Item, const std::string&) { return !Bots.Contains(Item); }));
    EXPECT_EQ(Run(*pParser, "country:de", pFacts),
              RowsWhere([&](const CLogItem&, const std::string& Client)
                        { return Client == "2001:db8::1"; }));
    EXPECT_EQ(Run(*pParser, "country:fr", pFacts),
              RowsWhere([&](const CLogItem&, const std::string& Client)
                        { return Client.rfind("192.0.2.", 0) == 0; }));
    // ExampleBot's operator publishes 2001:db8:1::/48: 2001:db8:1:2::5 lies in it, 2001:db9::1
    // does not.
    EXPECT_EQ(Run(*pParser, "is:verified", pFacts),
              RowsWhere([&](const CLogItem&, const std::string& Client)
                        { return Client == "2001:db8:1:2::5"; }));
    EXPECT_EQ(Run(*pParser, "is:spoofed", pFacts),
              RowsWhere([&](const CLogItem&, const std::string& Client)
                        { return Client == "2001:db9::1"; }));
    EXPECT_EQ(Run(*pParser, "family:examplebot purpose:search", pFacts),
              RowsWhere([&](const CLogItem&, const std::string& Client)
                        { return Client == "2001:db8:1:2::5" || Client == "2001:db9::1"; }));

    // Facts that know no IPv6 client answer for IPv4 ones as before and make IPv6 ones general.
    const auto pIpv4Only = std::make_shared<CLogClientFacts>(pParser->m_BotIpNumbers, &Countries);
    EXPECT_EQ(Run(*pParser, "is:bot", pIpv4Only),
              RowsWhere([&](const CLogItem& Item, const std::string&)
                        { return !Item.IsIpv6Client() && Bots.Contains(Item); }));
}

TEST_F(Ipv6ClientFilterTest, TheStoreOfMatchingRecordsKeepsTheirIpv6ClientsAndBots)
{
    for (const bool bPrefix64 : {false, true})
    {
        SCOPED_TRACE(bPrefix64 ? "by /64" : "by address");
        const std::shared_ptr<CLogParser> pParser = Parse(bPrefix64);
        const CLogItems& All = *pParser->m_LogItems;
        const CClientSet AllBots = MakeBotClientSet(*pParser);
        // Every record but those of 2001:db8::1 and of 192.0.2.1, in two runs.
        const std::vector<int32_t> Rows =
            Run(*pParser, "-ip:2001:db8::1,192.0.2.1 -ip:2001:db8::1/127");
        ASSERT_FALSE(Rows.empty());
        const std::shared_ptr<CLogParser> pFiltered = MakeFilteredParser(*pParser, Rows);
        const CLogItems& Kept = *pFiltered->m_LogItems;
        ASSERT_EQ(Kept.size(), Rows.size());
        EXPECT_EQ(Kept.IsIpv6Prefix64(), bPrefix64);

        const CClientSet KeptBots = MakeBotClientSet(*pFiltered);
        std::set<std::string> KeptClients;
        std::set<std::string> ExpectedBots;
        for (size_t Index = 0; Index < Kept.size(); ++Index)
        {
            const CLogItem& Item = All[size_t(Rows[Index])];
            const std::string Client = All.FormatClient(Item);
            ASSERT_EQ(Kept.FormatClient(Kept[Index]), Client);
            EXPECT_EQ(KeptBots.Contains(Kept[Index]), AllBots.Contains(Item)) << Client;
            KeptClients.insert(Client);
            if (Item.IsIpv6Client() && AllBots.Contains(Item))
            {
                ExpectedBots.insert(Client);
                const CBotReason* pReason = pFiltered->FindBotReason(Kept[Index]);
                ASSERT_NE(pReason, nullptr) << Client;
                // The reason names the record in the whole log.
                EXPECT_EQ(pReason->RecordIndex, pParser->FindBotReason(Item)->RecordIndex);
            }
        }
        EXPECT_EQ(KeptClients.count("2001:db8::1"), 0u);
        std::set<std::string> Ipv6Bots;
        for (const CIpv6Number& Address : pFiltered->m_BotIpv6Clients)
            Ipv6Bots.insert(bPrefix64 ? Ipv6Prefix64ToStr(Address) : Ipv6NumberToStr(Address));
        EXPECT_EQ(Ipv6Bots, ExpectedBots);
        EXPECT_EQ(pFiltered->m_BotIpv6Reasons.size(), ExpectedBots.size());
        // The copy's keys are in listing order, as a loaded log's.
        const std::vector<CIpv6Number>& Table = Kept.GetIpv6Clients();
        EXPECT_TRUE(std::is_sorted(Table.begin(), Table.end()));
        EXPECT_EQ(Table.size(), KeptClients.size() - 2u); // 192.0.2.77 and 198.51.100.7
    }
}
