// What the views count of a log with IPv6 clients, against a plain model of the log: the
// groupings' bot exclusion, the timeline's bot bars, the address sort of the list and the
// filtered copy the analysis windows read under a filter.
#include "ClientSet.h"
#include "FilteredLog.h"
#include "GroupByRequest.h"
#include "IpAddress.h"
#include "LogParser.h"
#include "RowSort.h"
#include "TestSupport.h"
#include "TimeHistogram.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ctime>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A dual-stack server's clients: one client in several spellings, an IPv4 client also logged in
// its IPv4-mapped form, two clients of one /64 network, and a line that is no client at all.
const char* const Clients[] = {
    "192.0.2.1",
    "2001:db8::1",
    "2001:DB8:0:0::1",
    "::ffff:192.0.2.1",
    "10.0.0.2",
    "2001:db8:1:2:a1b2:c3d4:e5f6:789",
    "2001:db8:1:2::5",
    "fe80::1",
    "198.51.100.7",
    "2a03:2880:f12f:83:face:b00c:0:25de",
    "::1",
    "0.0.0.1",
    "2001:db8::1:0:0:1",
    "fe80::1%eth0",
};
// Three rounds give each client a record before, during and after the round with the bot requests,
// and 14 clients times 3 rounds make 42 log lines.
constexpr int ROUNDS = 3;
constexpr int64_t FIRST_TIME = 1696946136; // 10/Oct/2023:13:55:36 +0000

// What the parser should make of one log line, worked out without its code. Two spellings of one
// client give equal Client and equal SortKey.
struct CModelRecord
{
    // "4 192.0.2.1", "6 2001:db8::1", "6 2001:db8:1:2::/64".
    std::string Client;
    // Orders clients as they are listed: the family, then the address's bytes.
    std::string SortKey;
    // Both flags describe the single record: a 404 status, and a request for wp-login.php. Whether
    // the client is a bot is decided over the whole log, in m_ModelBots.
    bool bNotOk = false;
    bool bBotRequest = false;
};

// The client of a field by the system's own address functions; false for no client.
bool ModelClient(const std::string& Field, bool bPrefix64, CModelRecord& Record)
{
    in_addr V4;
    in6_addr V6;
    char Text[INET6_ADDRSTRLEN];
    if (Field.find(':') == std::string::npos && inet_pton(AF_INET, Field.c_str(), &V4) == 1)
    {
        Record.Client = "4 " + Field;
        // The address is in network byte order, so comparing the bytes as a string compares the
        // addresses as numbers. The leading "4" or "6" puts all IPv4 clients ahead of IPv6. The
        // explicit length keeps zero bytes, as in 0.0.0.1.
        Record.SortKey = "4" + std::string(reinterpret_cast<const char*>(&V4), 4);
        return true;
    }
    // Drops "fe80::1%eth0", the one entry here that inet_pton refuses, because of its zone suffix.
    if (inet_pton(AF_INET6, Field.c_str(), &V6) != 1)
        return false;
    if (IN6_IS_ADDR_V4MAPPED(&V6))
    {
        inet_ntop(AF_INET, &V6.s6_addr[12], Text, sizeof(Text));
        Record.Client = "4 " + std::string(Text);
        Record.SortKey = "4" + std::string(reinterpret_cast<const char*>(&V6.s6_addr[12]), 4);
        return true;
    }
    if (bPrefix64)
        std::fill(V6.s6_addr + 8, V6.s6_addr + 16, 0);
    // Writing the address back from its bytes removes differences of spelling: 2001:DB8:0:0::1
    // becomes 2001:db8::1. With the host half cleared, 2001:db8:1:2::5 becomes 2001:db8:1:2::/64.
    inet_ntop(AF_INET6, &V6, Text, sizeof(Text));
    Record.Client = "6 " + std::string(Text) + (bPrefix64 ? "/64" : "");
    Record.SortKey = "6" + std::string(reinterpret_cast<const char*>(V6.s6_addr), 16);
    return true;
}

// Gives a parsed record's client in the form of CModelRecord::Client, so the two compare as
// strings. Items must be the list that holds Item.
std::string ClientOf(const CLogItems& Items, const CLogItem& Item)
{
    return (Item.IsIpv6Client() ? "6 " : "4 ") + Items.FormatClient(Item);
}

// Writes the log, builds the model beside it and parses the log anew for each test. The parameter
// is true where IPv6 clients are grouped by /64 network, and both the model and the parser follow
// it.
class CIpv6ClientViewsTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Must exist before the parser is constructed below, with this directory as the working
        // directory.
        m_Dir.Write("BotRequests.txt", "wp-login\n");
        std::string Text;
        int Minute = 0;
        for (int Round = 0; Round < ROUNDS; ++Round)
            for (size_t Index = 0; Index < std::size(Clients); ++Index, ++Minute)
            {
                // Every third client sends one bot request, in the second round.
                const bool bBot = Round == 1 && Index % 3 == 1;
                // Each client fails in exactly one of the three rounds. The bot requests have
                // status 200: client 1 sends its one in round 1, where (1 + 1) % 3 is 2, and fails
                // in round 2.
                const bool bNotOk = (Index + size_t(Round)) % 3 == 0;
                const int64_t Time = FIRST_TIME + 60 * Minute;
                char Date[64];
                const time_t Seconds = time_t(Time);
                std::strftime(Date, sizeof(Date), "%d/%b/%Y:%H:%M:%S +0000", std::gmtime(&Seconds));
                // The minute serves as the path of ordinary requests, so no two of them ask for
                // the same thing.
                Text += std::string(Clients[Index]) + " - - [" + Date + "] \"GET /" +
                        (bBot ? "wp-login.php" : std::to_string(Minute)) + " HTTP/1.1\" " +
                        (bNotOk ? "404" : "200") + " 5 \"-\" \"Mozilla/5.0\"\n";
                CModelRecord Record;
                // The loop header still advances Minute, so a dropped line leaves a gap of one
                // minute in the log and no entry in the model.
                if (!ModelClient(Clients[Index], GetParam(), Record))
                    continue;
                Record.bNotOk = bNotOk;
                Record.bBotRequest = bBot;
                m_Model.push_back(Record);
            }
        // Needs the finished model, as one bot request marks a client's records in all rounds, the
        // earlier ones too. Grouped by /64, the request from 2001:db8::1 also marks
        // 2001:db8::1:0:0:1.
        for (const CModelRecord& Record : m_Model)
            if (Record.bBotRequest)
                m_ModelBots.insert(Record.Client);
        const std::string Log = m_Dir.Write("access.log", Text);

        CScopedWorkingDir WorkingDir(m_Dir.Path());
        m_pParser = std::make_shared<CLogParser>();
        m_pParser->SetIncludeIpv6Clients(true);
        m_pParser->SetIpv6Prefix64(GetParam());
        // 39 of the 42 lines are kept. A failure here or below ends the set-up and the test body
        // does not run.
        ASSERT_EQ(m_pParser->ParseLogFile(wxString(Log)), m_Model.size());
        const CLogItems& Items = *m_pParser->m_LogItems;
        ASSERT_FALSE(Items.GetIpv6Clients().empty());
        // Establishes what the tests build on: record Index of the parser and entry Index of the
        // model stand for the same log line.
        for (size_t Index = 0; Index < Items.size(); ++Index)
            ASSERT_EQ(ClientOf(Items, Items[Index]), m_Model[Index].Client) << Index;
    }

    // Judges by the record's client, so it is true for ordinary requests of a bot client as well.
    bool IsModelBot(size_t Index) const { return m_ModelBots.count(m_Model[Index].Client) != 0; }

    // Keeps the results independent of the machine's own time zone.
    CScopedTimeZone m_TimeZone{"UTC"};
    CTempDir m_Dir;
    std::shared_ptr<CLogParser> m_pParser;
    std::vector<CModelRecord> m_Model;
    std::set<std::string> m_ModelBots;
};

} // namespace

TEST_P(CIpv6ClientViewsTest, BotSetHoldsTheModelsBotClientsOfBothFamilies)
{
    const CLogItems& Items = *m_pParser->m_LogItems;
    const CClientSet Bots = MakeBotClientSet(*m_pParser);
    std::set<std::string> Found;
    for (size_t Index = 0; Index < Items.size(); ++Index)
    {
        EXPECT_EQ(Bots.Contains(Items[Index]), IsModelBot(Index)) << m_Model[Index].Client;
        // The lookup by key has to agree with the lookup by record.
        EXPECT_EQ(Bots.ContainsKey(GetClientKey(Items[Index])), IsModelBot(Index));
        if (Bots.Contains(Items[Index]))
            Found.insert(m_Model[Index].Client);
    }
    EXPECT_EQ(Found, m_ModelBots);
    // The model's bots must be of both families, or this test proves little.
    EXPECT_NE(m_ModelBots.begin()->at(0), m_ModelBots.rbegin()->at(0));
}

TEST_P(CIpv6ClientViewsTest, GroupingLeavesOutTheRecordsOfBotClientsOfBothFamilies)
{
    for (const uint32_t Options :
         {0u, uint32_t(OPT_EXCLUDE_BOTS), uint32_t(OPT_EXCLUDE_BOTS | OPT_EXCLUDE_FAILED)})
    {
        SCOPED_TRACE(Options);
        const CGroupByRequest Grouping(m_pParser, Options);
        std::vector<uint64_t> Grouped;
        for (uint64_t Group = 0; Group < Grouping.GetGroupCount(); ++Group)
        {
            CGroupItemInfo Info;
            CGroupIndexesPtr pIndexes;
            ASSERT_TRUE(Grouping.GetItem(Group, Info));
            ASSERT_TRUE(Grouping.GetRequestInfo(Info, pIndexes));
            Grouped.insert(Grouped.end(), pIndexes->begin(), pIndexes->end());
        }
        // The indexes arrive group by group, so they are put back in log order. Duplicates stay,
        // so a record placed in two groups fails the comparison.
        std::sort(Grouped.begin(), Grouped.end());
        std::vector<uint64_t> Expected;
        // With single addresses, 15 of the 39 records belong to bots, leaving 24; excluding
        // failures as well removes one per remaining client entry and leaves 16.
        for (size_t Index = 0; Index < m_Model.size(); ++Index)
            if (!((Options & OPT_EXCLUDE_BOTS) && IsModelBot(Index)) &&
                !((Options & OPT_EXCLUDE_FAILED) && m_Model[Index].bNotOk))
                Expected.push_back(Index);
        EXPECT_EQ(Grouped, Expected);
    }
}

TEST_P(CIpv6ClientViewsTest, TimelineCountsTheRecordsOfBotClientsOfBothFamiliesAsBots)
{
    const CLogItems& Items = *m_pParser->m_LogItems;
    int64_t First = 0;
    int64_t Last = 0;
    ASSERT_TRUE(FindTimeSpan(Items, First, Last));
    // One bar per minute, one record per bar.
    CTimeHistogram Histogram;
    const CClientSet Bots = MakeBotClientSet(*m_pParser);
    // The span ends a second past the last record so that this record is counted too.
    ASSERT_TRUE(BuildTimeHistogram(Items, &Bots, First, Last + 1,
                                   CBucketWidth{CBucketWidth::UNIT_SECONDS, 60}, Histogram));
    std::vector<int> Bars;
    for (const CTimeBar& Bar : Histogram.m_Bars)
        if (Bar.GetTotal() != 0)
            Bars.push_back(int(Bar.m_Bot) * 10 + int(Bar.m_BotNotOk + Bar.m_GeneralNotOk));
    // The bars of the records the model keeps (one line per minute, the dropped ones none).
    std::vector<int> Expected;
    for (size_t Index = 0; Index < m_Model.size(); ++Index)
        Expected.push_back((IsModelBot(Index) ? 10 : 0) + (m_Model[Index].bNotOk ? 1 : 0));
    EXPECT_EQ(Bars, Expected);

    // The IPv4 bot addresses alone make no IPv6 client a bot.
    ASSERT_TRUE(BuildTimeHistogram(Items, m_pParser->m_BotIpNumbers, First, Last + 1,
                                   CBucketWidth{CBucketWidth::UNIT_SECONDS, 60}, Histogram));
    uint32_t Ipv4Bots = 0;
    for (const CTimeBar& Bar : Histogram.m_Bars)
        Ipv4Bots += Bar.m_Bot;
    uint32_t ModelIpv4Bots = 0;
    for (size_t Index = 0; Index < m_Model.size(); ++Index)
        ModelIpv4Bots += IsModelBot(Index) && m_Model[Index].Client[0] == '4' ? 1 : 0;
    EXPECT_EQ(Ipv4Bots, ModelIpv4Bots);
}

TEST_P(CIpv6ClientViewsTest, SortByClientKeyListsIpv4NumericallyThenIpv6Numerically)
{
    const CLogItems& Items = *m_pParser->m_LogItems;
    std::vector<uint64_t> Keys;
    for (const CLogItem& Item : Items)
        Keys.push_back(GetClientKey(Item));
    std::vector<std::pair<std::string, std::string>> Sorted;
    for (const CModelRecord& Record : m_Model)
        Sorted.emplace_back(Record.SortKey, Record.Client);
    std::sort(Sorted.begin(), Sorted.end());
    std::vector<std::string> Expected;
    for (const auto& Entry : Sorted)
        Expected.push_back(Entry.second);
    for (const bool bAscending : {true, false})
    {
        std::vector<int32_t> Rows(Items.size());
        std::iota(Rows.begin(), Rows.end(), 0);
        SortRowsByNumber(Rows, Keys, bAscending);
        std::vector<std::string> Listed;
        for (const int32_t Row : Rows)
            Listed.push_back(ClientOf(Items, Items[size_t(Row)]));
        // Reversing the descending list lets both directions share one expectation. Records of the
        // same client have equal text, so their order among themselves is not tested.
        if (!bAscending)
            std::reverse(Listed.begin(), Listed.end());
        EXPECT_EQ(Listed, Expected) << (bAscending ? "ascending" : "descending");
        // The lists above compare clients only, and would not notice one record listed twice in
        // place of another of the same client. Here the rows must still hold each index once.
        std::sort(Rows.begin(), Rows.end());
        EXPECT_EQ(Rows.back(), int32_t(Items.size()) - 1);
        EXPECT_EQ(std::adjacent_find(Rows.begin(), Rows.end()), Rows.end());
    }
}

// Under a filter the analysis windows and the timeline read a copy of the matching records,
// whose IPv6 clients are numbered afresh.
TEST_P(CIpv6ClientViewsTest, FilteredCopyKeepsTheClientsAndBotsOfItsRecords)
{
    for (const int Step : {1, 2, 3, 5})
    {
        SCOPED_TRACE(Step);
        std::vector<int32_t> Rows;
        for (size_t Index = size_t(Step) - 1; Index < m_Model.size(); Index += size_t(Step))
            Rows.push_back(int32_t(Index));
        const std::shared_ptr<CLogParser> pFiltered = MakeFilteredParser(*m_pParser, Rows);
        const CLogItems& Items = *pFiltered->m_LogItems;
        ASSERT_EQ(Items.size(), Rows.size());
        EXPECT_EQ(Items.IsIpv6Prefix64(), GetParam());
        const CClientSet Bots = MakeBotClientSet(*pFiltered);
        std::map<uint64_t, std::string> ClientOfKey;
        std::set<std::string> ExpectedBots;
        std::set<std::string> FoundBots;
        for (size_t Position = 0; Position < Rows.size(); ++Position)
        {
            const CModelRecord& Record = m_Model[size_t(Rows[Position])];
            EXPECT_EQ(ClientOf(Items, Items[Position]), Record.Client);
            EXPECT_EQ(Bots.Contains(Items[Position]), IsModelBot(size_t(Rows[Position])));
            if (IsModelBot(size_t(Rows[Position])))
                ExpectedBots.insert(Record.Client);
            const uint64_t Key = GetClientKey(Items[Position]);
            // emplace keeps the first address seen under a key, so the next check fails if two
            // different clients share one.
            ClientOfKey.emplace(Key, Record.SortKey);
            EXPECT_EQ(ClientOfKey[Key], Record.SortKey);
        }
        for (const CIpv6Number& Address : pFiltered->m_BotIpv6Clients)
            FoundBots.insert("6 " +
                             (GetParam() ? Ipv6Prefix64ToStr(Address) : Ipv6NumberToStr(Address)));
        for (const uint32_t IpNumber : pFiltered->m_BotIpNumbers)
            FoundBots.insert("4 " + IpNumberToStr(IpNumber));
        // Bots of the whole log that have no record among the chosen rows must be absent from the
        // copy's sets.
        EXPECT_EQ(FoundBots, ExpectedBots);
        EXPECT_EQ(pFiltered->m_BotIpv6Reasons.size(), pFiltered->m_BotIpv6Clients.size());
        // The copy's keys list its clients in address order too.
        std::vector<std::string> ByKey;
        // The map runs through its keys in ascending order, so the addresses collected must ascend
        // as well.
        for (const auto& Entry : ClientOfKey)
            ByKey.push_back(Entry.second);
        EXPECT_TRUE(std::is_sorted(ByKey.begin(), ByKey.end()));
    }
}

// Runs each test twice, with single addresses and with /64 networks as the IPv6 clients.
INSTANTIATE_TEST_SUITE_P(Ipv6Clients, CIpv6ClientViewsTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info)
                         { return Info.param ? "GroupedBy64" : "EachAddress"; });
