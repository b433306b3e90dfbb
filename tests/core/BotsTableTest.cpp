/*
 * Checks the table of clients behind the bots view: which rows a filter selects, how they sort,
 * what each cell says and which addresses go into a block list. Two fixtures build small logs in
 * memory, one with IPv4 clients only and one that mixes IPv4 and IPv6, and turn them into crawler
 * facts and then a table. The rows that SelectRows returns are client indexes, which the sorting,
 * cell and address calls take in turn. The expected values follow from the record lists, so a
 * changed record means recounting them in several tests.
 */
#include "BotsTable.h"

#include "BlockList.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogItems.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

uint32_t Ip(const char* pText)
{
    uint32_t IpNumber = 0;
    EXPECT_TRUE(StrToIpNumber(pText, std::char_traits<char>::length(pText), IpNumber)) << pText;
    return IpNumber;
}

// ExampleBot's operator owns 192.0.2.0/27 (the fixture ranges); GPTBot and ClaudeBot are AI
// crawlers without published ranges here.
std::shared_ptr<const CCrawlerData> LoadTestData()
{
    // Each family line holds a name, a category and an agent pattern, parted by tabs. The ^ ties
    // the curl pattern to the start of the agent.
    auto pData = std::make_shared<CCrawlerData>();
    EXPECT_TRUE(pData->m_Families.LoadText("ExampleBot\tsearch\tExampleBot\n"
                                           "GPTBot\tai\tGPTBot\n"
                                           "ClaudeBot\tai\tClaudeBot\n"
                                           "curl\tlibrary\t^curl/\n"));
    EXPECT_TRUE(pData->m_Ranges.Load(SourceDir() + "/tests/data/crawlers/ranges"));
    EXPECT_EQ(pData->m_Probes.AddPatterns("/wp-login.php\n/.env\n", false), 2u);
    // Linking comes last, once both the families and the ranges are loaded. It lets an ExampleBot
    // client be checked against its operator's addresses.
    pData->LinkFamiliesToRanges();
    return pData;
}

struct CRecord
{
    const char* pIp;
    uint32_t Status;
    const char* pRequest;
    const char* pAgent;
};

const CRecord RECORDS[] = {
    {"192.0.2.1", 200, "GET / HTTP/1.1", "ExampleBot/1.0"},
    {"198.51.100.200", 200, "GET / HTTP/1.1", "ExampleBot/1.0"},
    {"198.51.100.200", 200, "GET /a HTTP/1.1", "ExampleBot/1.0"},
    {"203.0.113.10", 200, "GET / HTTP/1.1", "GPTBot/1.2"},
    {"203.0.113.10", 200, "GET /b HTTP/1.1", "GPTBot/1.2"},
    {"203.0.113.10", 200, "GET /c HTTP/1.1", "GPTBot/1.2"},
    {"203.0.113.11", 200, "GET / HTTP/1.1", "ClaudeBot/1.0"},
    // A General scanner: three failed probes.
    {"203.0.113.50", 404, "GET /.env HTTP/1.1", "Mozilla/5.0"},
    {"203.0.113.50", 404, "GET /wp-login.php HTTP/1.1", "Mozilla/5.0"},
    {"203.0.113.50", 404, "GET /x/.env HTTP/1.1", "Mozilla/5.0"},
    {"10.0.0.1", 200, "GET / HTTP/1.1", "Mozilla/5.0"},
    {"10.0.0.2", 200, "GET / HTTP/1.1", "curl/8.0"},
};

// The table is given the address of Countries. Members are destroyed in reverse order, so
// Countries has to stay declared before pTable to outlive it.
struct CTestTable
{
    CLogItems Items;
    CIpToCountryDb Countries;
    std::unique_ptr<CBotsTable> pTable;

    CTestTable()
    {
        for (const CRecord& Record : RECORDS)
            Items.Add(Ip(Record.pIp), "-", 0, std::to_string(Record.Status), Record.Status,
                      Record.pAgent, Record.pRequest);
        // Covers the three 203.0.113.x clients only; the others have no country. Sort follows the
        // last insert, before the table gets the database.
        Countries.Insert(Ip("203.0.113.0"), Ip("203.0.113.255"), "ZZ");
        Countries.Sort();
        const std::set<uint32_t> Bots = {Ip("192.0.2.1"), Ip("198.51.100.200"), Ip("203.0.113.10"),
                                         Ip("203.0.113.11")};
        pTable = std::make_unique<CBotsTable>(ComputeCrawlerFacts(LoadTestData(), Items), Bots,
                                              &Countries);
    }

    std::vector<std::string> Addresses(const std::vector<int32_t>& Rows) const
    {
        std::vector<std::string> Texts;
        for (const int32_t Row : Rows)
            Texts.push_back(IpNumberToStr(pTable->GetClient(size_t(Row)).IpNumber));
        return Texts;
    }

    // Looks the name up in the data the table itself was built from, so the index fits the one
    // SelectRows compares with.
    int FamilyIndex(const char* pName) const
    {
        return pTable->GetFacts()->GetData().m_Families.FindFamilyByName(pName);
    }
};

using CAddresses = std::vector<std::string>;

} // namespace

TEST(BotsTable, ChoosesTheClientsOfEachShowAndFamily)
{
    const CTestTable Test;
    struct CCase
    {
        BotsShow Show;
        const char* pFamily;
        CAddresses Expected;
    };
    const CCase Cases[] = {
        {BOTS_SHOW_BOTS, nullptr, {"192.0.2.1", "198.51.100.200", "203.0.113.10", "203.0.113.11"}},
        {BOTS_SHOW_SPOOFED, nullptr, {"198.51.100.200"}},
        // General clients too.
        {BOTS_SHOW_SCANNERS, nullptr, {"203.0.113.50"}},
        {BOTS_SHOW_ALL,
         nullptr,
         {"10.0.0.1", "10.0.0.2", "192.0.2.1", "198.51.100.200", "203.0.113.10", "203.0.113.11",
          "203.0.113.50"}},
        {BOTS_SHOW_ALL, "AI", {"203.0.113.10", "203.0.113.11"}},
        {BOTS_SHOW_BOTS, "ExampleBot", {"192.0.2.1", "198.51.100.200"}},
        {BOTS_SHOW_ALL, "curl", {"10.0.0.2"}},
        {BOTS_SHOW_BOTS, "curl", {}},
    };
    for (const CCase& Case : Cases)
    {
        // No name means any family, and "AI" stands for the whole category, here GPTBot and
        // ClaudeBot together. Other names are looked up as single families.
        const int Family = !Case.pFamily                       ? CBotsFamilyEntry::ANY
                           : std::string(Case.pFamily) == "AI" ? CBotsFamilyEntry::AI
                                                               : Test.FamilyIndex(Case.pFamily);
        EXPECT_EQ(Test.Addresses(Test.pTable->SelectRows(Case.Show, Family)), Case.Expected)
            << GetBotsShowText(Case.Show) << " " << (Case.pFamily ? Case.pFamily : "any");
    }
}

// AI crawlers together first, then the other families by records.
TEST(BotsTable, FamilyListPutsAiCrawlersTogether)
{
    const CTestTable Test;
    std::vector<std::string> Labels;
    for (const CBotsFamilyEntry& Entry : Test.pTable->ListFamilies(BOTS_SHOW_ALL))
        Labels.push_back(std::string(Entry.Label.utf8_str()));
    EXPECT_EQ(Labels,
              (std::vector<std::string>{
                  "All families (7 clients, 12 records)", "AI crawlers (2 clients, 4 records)",
                  "GPTBot (1 client, 3 records)", "ClaudeBot (1 client, 1 record)",
                  "ExampleBot (2 clients, 3 records)", "curl (1 client, 1 record)"}));
    Labels.clear();
    for (const CBotsFamilyEntry& Entry : Test.pTable->ListFamilies(BOTS_SHOW_SPOOFED))
        Labels.push_back(std::string(Entry.Label.utf8_str()));
    // Entries depend on the filter: families without a spoofed client are dropped, and so is the
    // AI entry, while the counts cover the spoofed client alone.
    EXPECT_EQ(Labels, (std::vector<std::string>{"All families (1 client, 2 records)",
                                                "ExampleBot (1 client, 2 records)"}));
}

TEST(BotsTable, CellTexts)
{
    const CTestTable Test;
    const std::vector<int32_t> Rows =
        Test.pTable->SelectRows(BOTS_SHOW_SPOOFED, CBotsFamilyEntry::ANY);
    // ASSERT, because Rows[0] is read below and would be out of bounds for an empty selection.
    ASSERT_EQ(Rows.size(), 1u);
    // Records without a time have no first, last or peak minute.
    const char* const Expected[BOTS_COL_COUNT] = {"198.51.100.200",
                                                  "Bot",
                                                  "ExampleBot",
                                                  "Search engine",
                                                  "Spoofed",
                                                  "2",
                                                  "",
                                                  "",
                                                  "",
                                                  "no",
                                                  "0%",
                                                  "0",
                                                  "0"};
    for (int Column = 0; Column < BOTS_COL_COUNT; ++Column)
        EXPECT_EQ(Test.pTable->GetCellText(size_t(Rows[0]), Column), Expected[Column])
            << GetBotsColumnTitle(Column);
    EXPECT_TRUE(Test.pTable->IsSpoofed(size_t(Rows[0])));
    const std::vector<int32_t> Scanner =
        Test.pTable->SelectRows(BOTS_SHOW_SCANNERS, CBotsFamilyEntry::ANY);
    ASSERT_EQ(Scanner.size(), 1u);
    EXPECT_EQ(Test.pTable->GetCellText(size_t(Scanner[0]), BOTS_COL_CATEGORY), "General");
    EXPECT_EQ(Test.pTable->GetCellText(size_t(Scanner[0]), BOTS_COL_COUNTRY), "ZZ");
    // All three of the scanner's records have status 404, hence 100%. The probe count of 3
    // includes "/x/.env", so a probe pattern also matches further inside the path.
    EXPECT_EQ(Test.pTable->GetCellText(size_t(Scanner[0]), BOTS_COL_4XX), "100%");
    EXPECT_EQ(Test.pTable->GetCellText(size_t(Scanner[0]), BOTS_COL_PROBES), "3");
}

// Largest first unless ascending; equal keys in address order either way.
TEST(BotsTable, SortsByEachKindOfColumn)
{
    const CTestTable Test;
    struct CCase
    {
        int Column;
        bool bAscending;
        CAddresses Expected;
    };
    // By records, .10 and .50 tie at 3 and keep address order in both directions, so ascending
    // isn't simply the descending list reversed. By family, the two clients without one come
    // first, and curl comes after GPTBot because capitals sort before small letters.
    const CCase Cases[] = {
        {BOTS_COL_RECORDS,
         false,
         {"203.0.113.10", "203.0.113.50", "198.51.100.200", "10.0.0.1", "10.0.0.2", "192.0.2.1",
          "203.0.113.11"}},
        {BOTS_COL_RECORDS,
         true,
         {"10.0.0.1", "10.0.0.2", "192.0.2.1", "203.0.113.11", "198.51.100.200", "203.0.113.10",
          "203.0.113.50"}},
        {BOTS_COL_FAMILY,
         true,
         {"10.0.0.1", "203.0.113.50", "203.0.113.11", "192.0.2.1", "198.51.100.200", "203.0.113.10",
          "10.0.0.2"}},
        {BOTS_COL_ADDRESS,
         false,
         {"203.0.113.50", "203.0.113.11", "203.0.113.10", "198.51.100.200", "192.0.2.1", "10.0.0.2",
          "10.0.0.1"}},
        {BOTS_COL_PROBES,
         false,
         {"203.0.113.50", "10.0.0.1", "10.0.0.2", "192.0.2.1", "198.51.100.200", "203.0.113.10",
          "203.0.113.11"}},
    };
    for (const CCase& Case : Cases)
    {
        // Selected afresh for each case, so that no case starts from the order the previous one
        // left.
        std::vector<int32_t> Rows = Test.pTable->SelectRows(BOTS_SHOW_ALL, CBotsFamilyEntry::ANY);
        Test.pTable->SortRows(Rows, Case.Column, Case.bAscending);
        EXPECT_EQ(Test.Addresses(Rows), Case.Expected)
            << GetBotsColumnTitle(Case.Column) << (Case.bAscending ? " ascending" : "");
    }
}

TEST(BotsTable, BlockListOfTheShownClients)
{
    const CTestTable Test;
    // The family filter carries through to the block list: only the two AI crawlers are written,
    // although five other clients are in the table.
    const std::vector<int32_t> Rows = Test.pTable->SelectRows(BOTS_SHOW_ALL, CBotsFamilyEntry::AI);
    EXPECT_EQ(FormatBlockList(Test.pTable->GetAddresses(Rows), BLOCK_LIST_NGINX),
              "deny 203.0.113.10;\ndeny 203.0.113.11;\n");
}

TEST(BotsTable, WithoutCrawlerDataThereAreNoRows)
{
    // Without facts the given bot address must not make a row of its own. The family list still
    // has one entry, so there is something to choose.
    const CBotsTable Table(nullptr, {Ip("10.0.0.1")}, nullptr);
    EXPECT_FALSE(Table.HasFacts());
    EXPECT_EQ(Table.GetClientCount(), 0u);
    EXPECT_TRUE(Table.SelectRows(BOTS_SHOW_ALL, CBotsFamilyEntry::ANY).empty());
    ASSERT_EQ(Table.ListFamilies(BOTS_SHOW_ALL).size(), 1u);
}

namespace
{

// A dual-stack log: ExampleBot from an IPv4 and an IPv6 address of its operator's published
// ranges (192.0.2.0/27, 2001:db8:1::/48) and from an IPv6 address outside them, a browser from
// IPv6 before all of them, and one from IPv4.
struct CDualStackRecord
{
    const char* pClient;
    const char* pAgent;
};
// The clients are deliberately not in address order, and two of them return later.
// "2001:db8:1:0::8" is a longer spelling of 2001:db8:1::8, and shares its /64 with 2001:db8:1::7;
// 2001:db8:1:2::9 lies in the same /48 but in another /64.
const CDualStackRecord DUAL_STACK[] = {
    {"2001:db8:1:2::9", "Mozilla/5.0"},    {"2001:db8:2::7", "ExampleBot/1.0"},
    {"2001:db8:1::7", "ExampleBot/1.0"},   {"192.0.2.1", "ExampleBot/1.0"},
    {"2001:db8:2::7", "ExampleBot/1.0"},   {"10.0.0.1", "Mozilla/5.0"},
    {"2001:db8:1:0::8", "ExampleBot/1.0"}, {"2001:db8:1::7", "ExampleBot/1.0"},
};

// The records of DUAL_STACK, with IPv6 clients grouped by /64 where asked; the IPv6 bots are
// the ExampleBot clients.
struct CDualStackTable
{
    CLogItems Items;
    CIpToCountryDb Countries;
    std::set<CIpv6Number> Ipv6Bots;
    // Kept beside the table so that tests can read the evidence directly.
    std::shared_ptr<const CCrawlerFacts> pFacts;
    std::unique_ptr<CBotsTable> pTable;

    CDualStackTable(bool bPrefix64, unsigned Threads = 1)
    {
        for (const CDualStackRecord& Record : DUAL_STACK)
        {
            CIpv6Number Address;
            // A text that doesn't parse as IPv6 is taken as IPv4, and Ip fails the test if it
            // isn't that either.
            if (!StrToIpv6Number(Record.pClient, Address))
            {
                Items.Add(Ip(Record.pClient), "-", 0, "200", 200, Record.pAgent, "GET / HTTP/1.1");
                continue;
            }
            // Cut to the network before it is stored, so that the records of one /64 share a
            // client and Ipv6Bots holds the same form as the items. Cutting only one of the two
            // would leave the bots unmatched.
            if (bPrefix64)
                Address = GetIpv6Prefix64(Address);
            CLogItem Item(0, "-", 0, "200", 200, Record.pAgent, "GET / HTTP/1.1");
            // The item is built with IPv4 number 0 and becomes an IPv6 record only here, by
            // referring to a client held in Items. It has to be done before the item is added.
            Item.SetIpv6Client(Items.AddIpv6Client(Address));
            Items.push_back(Item);
            if (std::string(Record.pAgent) != "Mozilla/5.0")
                Ipv6Bots.insert(Address);
        }
        // Clients were added in log order, starting with 2001:db8:1:2::9, and records already
        // refer to them. The references must still lead to the right client after the sort, which
        // the loop over the items in the first test below checks.
        Items.SortIpv6Clients();
        // Tells the items that their addresses are networks, so that they are written with "/64".
        // It has to agree with the cutting done above.
        Items.SetIpv6Prefix64(bPrefix64);
        CIpv6Number First;
        CIpv6Number Last;
        EXPECT_TRUE(StrToIpv6Number("2001:db8:1::", First));
        EXPECT_TRUE(StrToIpv6Number("2001:db8:1:ffff:ffff:ffff:ffff:ffff", Last));
        // The range is the whole of 2001:db8:1::/48, both ends included. It takes in
        // 2001:db8:1:2::9 but not 2001:db8:2::7.
        Countries.InsertIpv6(First, Last, "NL");
        Countries.Sort();
        // The facts keep one copy of the data while the evidence is computed with another, which
        // lives only until the end of this statement. The two agree because both are loaded from
        // the same text.
        pFacts = std::make_shared<const CCrawlerFacts>(
            LoadTestData(), ComputeClientEvidence(Items, *LoadTestData(), Threads, 1));
        pTable = std::make_unique<CBotsTable>(pFacts, std::set<uint32_t>{Ip("192.0.2.1")}, Ipv6Bots,
                                              &Countries);
    }

    std::vector<std::string> Column(const std::vector<int32_t>& Rows, int Column) const
    {
        std::vector<std::string> Texts;
        for (const int32_t Row : Rows)
            Texts.push_back(std::string(pTable->GetCellText(size_t(Row), Column).utf8_str()));
        return Texts;
    }
};

} // namespace

// IPv6 clients are listed after the IPv4 ones in address order, with their category, country
// and the verdict of the operator's published IPv6 ranges.
TEST(BotsTable, Ipv6ClientsAreVerifiedByThePublishedIpv6Ranges)
{
    const CDualStackTable Test(false);
    const std::vector<int32_t> All = Test.pTable->SelectRows(BOTS_SHOW_ALL, CBotsFamilyEntry::ANY);
    EXPECT_EQ(Test.Column(All, BOTS_COL_ADDRESS),
              (CAddresses{"10.0.0.1", "192.0.2.1", "2001:db8:1::7", "2001:db8:1::8",
                          "2001:db8:1:2::9", "2001:db8:2::7"}));
    // Only clients of a family with published ranges get a verdict. 2001:db8:1:2::9 lies within
    // the operator's range, but as a browser it claims nothing, so its cell stays empty.
    EXPECT_EQ(Test.Column(All, BOTS_COL_VERIFICATION),
              (CAddresses{"", "Verified", "Verified", "Verified", "", "Spoofed"}));
    EXPECT_EQ(Test.Column(All, BOTS_COL_CATEGORY),
              (CAddresses{"General", "Bot", "Bot", "Bot", "General", "Bot"}));
    EXPECT_EQ(Test.Column(All, BOTS_COL_COUNTRY), (CAddresses{"", "", "NL", "NL", "NL", ""}));
    // The counts add up to the eight records: 2001:db8:1::7 and 2001:db8:2::7 were each seen
    // twice.
    EXPECT_EQ(Test.Column(All, BOTS_COL_RECORDS), (CAddresses{"1", "1", "2", "1", "1", "2"}));
    EXPECT_EQ(Test.Column(Test.pTable->SelectRows(BOTS_SHOW_SPOOFED, CBotsFamilyEntry::ANY),
                          BOTS_COL_ADDRESS),
              (CAddresses{"2001:db8:2::7"}));

    std::vector<int32_t> Sorted = All;
    Test.pTable->SortRows(Sorted, BOTS_COL_ADDRESS, false);
    EXPECT_EQ(Test.Column(Sorted, BOTS_COL_ADDRESS),
              (CAddresses{"2001:db8:2::7", "2001:db8:1:2::9", "2001:db8:1::8", "2001:db8:1::7",
                          "192.0.2.1", "10.0.0.1"}));
    // Sorts rows that are in descending address order, yet equal counts must come out ascending.
    // The sort therefore has to compare addresses itself and can't lean on the order it was given.
    Test.pTable->SortRows(Sorted, BOTS_COL_RECORDS, false);
    EXPECT_EQ(Test.Column(Sorted, BOTS_COL_ADDRESS),
              (CAddresses{"2001:db8:1::7", "2001:db8:2::7", "10.0.0.1", "192.0.2.1",
                          "2001:db8:1::8", "2001:db8:1:2::9"}));

    const std::vector<int32_t> Bots =
        Test.pTable->SelectRows(BOTS_SHOW_BOTS, CBotsFamilyEntry::ANY);
    // The same rows go to both calls, and each picks the clients of its own address kind. The IPv4
    // lines come first.
    EXPECT_EQ(FormatBlockList(Test.pTable->GetAddresses(Bots), Test.pTable->GetIpv6Addresses(Bots),
                              Test.pTable->IsIpv6Prefix64(), BLOCK_LIST_APACHE),
              "Require not ip 192.0.2.1\nRequire not ip 2001:db8:1::7\n"
              "Require not ip 2001:db8:1::8\nRequire not ip 2001:db8:2::7\n");

    // A record finds its client's evidence, whichever family the client is.
    for (const CLogItem& Item : Test.Items)
    {
        const CClientEvidence* pClient = Test.pFacts->Find(Item, Test.Items);
        ASSERT_NE(pClient, nullptr);
        EXPECT_EQ(Test.pFacts->FormatClient(*pClient), Test.Items.FormatClient(Item));
    }
}

TEST(BotsTable, Ipv6ClientsGroupedByTheirNetwork)
{
    const CDualStackTable Test(true);
    const std::vector<int32_t> All = Test.pTable->SelectRows(BOTS_SHOW_ALL, CBotsFamilyEntry::ANY);
    // Five rows instead of six: ::7 and ::8 merge into 2001:db8:1::/64, with 2 + 1 = 3 records.
    // The browser's network stays apart, since its fourth group is 2 rather than 0.
    EXPECT_EQ(Test.Column(All, BOTS_COL_ADDRESS),
              (CAddresses{"10.0.0.1", "192.0.2.1", "2001:db8:1::/64", "2001:db8:1:2::/64",
                          "2001:db8:2::/64"}));
    EXPECT_EQ(Test.Column(All, BOTS_COL_VERIFICATION),
              (CAddresses{"", "Verified", "Verified", "", "Spoofed"}));
    EXPECT_EQ(Test.Column(All, BOTS_COL_RECORDS), (CAddresses{"1", "1", "3", "1", "2"}));
    const std::vector<int32_t> Bots =
        Test.pTable->SelectRows(BOTS_SHOW_BOTS, CBotsFamilyEntry::ANY);
    EXPECT_EQ(FormatBlockList({}, Test.pTable->GetIpv6Addresses(Bots),
                              Test.pTable->IsIpv6Prefix64(), BLOCK_LIST_NGINX),
              "deny 2001:db8:1::/64;\ndeny 2001:db8:2::/64;\n");
}

// The records split between threads join into the evidence one thread gives.
TEST(BotsTable, Ipv6EvidenceIsTheSameOnSeveralThreads)
{
    // With three threads, records 2 and 7 of 2001:db8:1::7 can be counted by different threads.
    // The join has to add the counts to 2 and keep the earlier record as the first.
    const CDualStackTable One(false, 1);
    const CDualStackTable Three(false, 3);
    const std::vector<CClientEvidence>& Expected = One.pFacts->GetClients().GetClients();
    const std::vector<CClientEvidence>& Got = Three.pFacts->GetClients().GetClients();
    ASSERT_EQ(Got.size(), Expected.size());
    // Compared index by index, so the clients must also come out in the same order, whichever
    // thread finishes first.
    for (size_t Index = 0; Index < Got.size(); ++Index)
    {
        EXPECT_EQ(Got[Index].bIpv6, Expected[Index].bIpv6);
        EXPECT_EQ(Got[Index].IpNumber, Expected[Index].IpNumber);
        EXPECT_EQ(Got[Index].Ipv6Address, Expected[Index].Ipv6Address);
        EXPECT_EQ(Got[Index].RecordCount, Expected[Index].RecordCount);
        EXPECT_EQ(Got[Index].FirstRecord, Expected[Index].FirstRecord);
        EXPECT_EQ(Got[Index].FamilyRecord, Expected[Index].FamilyRecord);
        EXPECT_EQ(Got[Index].Verification, Expected[Index].Verification);
    }
}
