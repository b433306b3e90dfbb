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
    auto pData = std::make_shared<CCrawlerData>();
    EXPECT_TRUE(pData->m_Families.LoadText("ExampleBot\tsearch\tExampleBot\n"
                                           "GPTBot\tai\tGPTBot\n"
                                           "ClaudeBot\tai\tClaudeBot\n"
                                           "curl\tlibrary\t^curl/\n"));
    EXPECT_TRUE(pData->m_Ranges.Load(SourceDir() + "/tests/data/crawlers/ranges"));
    EXPECT_EQ(pData->m_Probes.AddPatterns("/wp-login.php\n/.env\n", false), 2u);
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
    EXPECT_EQ(Labels, (std::vector<std::string>{"All families (1 client, 2 records)",
                                                "ExampleBot (1 client, 2 records)"}));
}

TEST(BotsTable, CellTexts)
{
    const CTestTable Test;
    const std::vector<int32_t> Rows =
        Test.pTable->SelectRows(BOTS_SHOW_SPOOFED, CBotsFamilyEntry::ANY);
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
        std::vector<int32_t> Rows = Test.pTable->SelectRows(BOTS_SHOW_ALL, CBotsFamilyEntry::ANY);
        Test.pTable->SortRows(Rows, Case.Column, Case.bAscending);
        EXPECT_EQ(Test.Addresses(Rows), Case.Expected)
            << GetBotsColumnTitle(Case.Column) << (Case.bAscending ? " ascending" : "");
    }
}

TEST(BotsTable, BlockListOfTheShownClients)
{
    const CTestTable Test;
    const std::vector<int32_t> Rows = Test.pTable->SelectRows(BOTS_SHOW_ALL, CBotsFamilyEntry::AI);
    EXPECT_EQ(FormatBlockList(Test.pTable->GetAddresses(Rows), BLOCK_LIST_NGINX),
              "deny 203.0.113.10;\ndeny 203.0.113.11;\n");
}

TEST(BotsTable, WithoutCrawlerDataThereAreNoRows)
{
    const CBotsTable Table(nullptr, {Ip("10.0.0.1")}, nullptr);
    EXPECT_FALSE(Table.HasFacts());
    EXPECT_EQ(Table.GetClientCount(), 0u);
    EXPECT_TRUE(Table.SelectRows(BOTS_SHOW_ALL, CBotsFamilyEntry::ANY).empty());
    ASSERT_EQ(Table.ListFamilies(BOTS_SHOW_ALL).size(), 1u);
}
