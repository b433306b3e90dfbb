/*
 * Checks that grouping log records by request text and by user agent gives the right groups, in
 * byte order, with the right record indexes. The tests put records straight into a log parser's
 * store, build groupings over it, and compare what these hand out with literal groups or with an
 * ordered map filled by a plain loop. Both groupings are read through one template, which also
 * checks that each group's position and count agree with its index list. Records and bot addresses
 * must be in the parser before a grouping is constructed, because a grouping keeps the records it
 * was built from.
 */
#include "GroupByAgent.h"
#include "GroupByRequest.h"
#include "LogParser.h"
#include "TestSupport.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct CTestRecord
{
    std::string Request;
    std::string UserAgent;
    uint32_t Status = 200;
    uint32_t IpNumber = 0x0A000001;
};

using CGroups = std::vector<std::pair<std::string, std::vector<uint64_t>>>;

// A log store made in an empty working directory (no pattern files) and filled directly.
class CGroupByTest : public testing::Test
{
protected:
    CGroupByTest() : m_WorkingDir(m_Dir.Path()), m_pLogParser(std::make_shared<CLogParser>()) {}

    // Puts a new store in place of the old one instead of adding to it, so a grouping built
    // earlier can go on using its own. A record's position in the list is the index that the
    // groupings report for it. The bot set stays as it was.
    void SetRecords(const std::vector<CTestRecord>& Records)
    {
        auto pItems = std::make_shared<CLogItems>();
        // The date text is the same for each record, and
        // GroupingKeepsItsRecordsWhenTheStoreMovesOn reads it back, so the two must change
        // together.
        for (const CTestRecord& Record : Records)
            pItems->Add(Record.IpNumber, "10/Oct/2023:13:55:36 +0000", 0,
                        std::to_string(Record.Status), Record.Status, Record.UserAgent,
                        Record.Request);
        m_pLogParser->m_LogItems = pItems;
    }

    // The order of these three members matters. They are built as declared: the directory exists
    // before it becomes the working directory, and the parser is made while that directory is
    // current. They are destroyed in reverse, so the working directory is given up before the
    // directory object goes.
    CTempDir m_Dir;
    CScopedWorkingDir m_WorkingDir;
    std::shared_ptr<CLogParser> m_pLogParser;
};

// Walks the groups by position and fetches each one's record indexes through HandOut, a pointer to
// a member function, since the two groupings name that function differently. The result keeps the
// order of the walk, so comparing it with expected groups checks the sorting too.
template <class TGrouping, class THandOut>
CGroups CollectGroups(const TGrouping& Grouping, THandOut HandOut)
{
    CGroups Groups;
    for (uint64_t n = 0; n < Grouping.GetGroupCount(); ++n)
    {
        CGroupItemInfo Info;
        EXPECT_TRUE(Grouping.GetItem(n, Info));
        EXPECT_EQ(n, Info.Index);
        CGroupIndexesPtr pItems;
        EXPECT_TRUE((Grouping.*HandOut)(Info, pItems));
        EXPECT_TRUE(pItems);
        // The check above records a failure but does not stop the test, so a null list has to be
        // skipped before it is dereferenced.
        if (!pItems)
            continue;
        EXPECT_EQ(pItems->size(), Info.Count);
        Groups.emplace_back(Info.Text, *pItems);
    }
    return Groups;
}

// The grouping is a temporary that lives until CollectGroups returns, which is long enough because
// the texts and index lists are copied into the result.
CGroups RequestGroups(const std::shared_ptr<CLogParser>& pLogParser, uint32_t Options)
{
    return CollectGroups(CGroupByRequest(pLogParser, Options), &CGroupByRequest::GetRequestInfo);
}

CGroups AgentGroups(const std::shared_ptr<CLogParser>& pLogParser, uint32_t Options)
{
    return CollectGroups(CGroupByAgent(pLogParser, Options), &CGroupByAgent::GetAgentInfo);
}

// Compares the condition text alone and in full, whichever function raised the assert.
bool HasCondition(const CExpectAsserts& Asserts, const std::string& Condition)
{
    const auto& All = Asserts.Get();
    return std::any_of(All.begin(), All.end(),
                       [&](const CRecordedAssert& Assert)
                       { return Assert.Condition == Condition; });
}
} // namespace

// Each case lists requests in record order. Indexes within a group must ascend as well: "GET /a"
// in records 0 and 2 gives {0, 2}.
TEST_F(CGroupByTest, RequestGroupsAscendInByteOrder)
{
    struct
    {
        std::vector<std::string> Requests;
        CGroups Expected;
    } const Cases[] = {
        {{"GET /a", "GET /b", "GET /a"}, {{"GET /a", {0, 2}}, {"GET /b", {1}}}},
        // Case and query string make different groups; upper case sorts before lower case.
        {{"GET /a", "get /a", "GET /a?x=1", "GET /B"},
         {{"GET /B", {3}}, {"GET /a", {0}}, {"GET /a?x=1", {2}}, {"get /a", {1}}}},
        // An empty request is a group of its own, sorting first.
        {{"GET /", "", "GET /", ""}, {{"", {1, 3}}, {"GET /", {0, 2}}}},
        // Bytes compare unsigned; a proper prefix comes before the longer text.
        {{"\xC3\xA9t\xC3\xA9", "z", "GET /ab", "GET /a"},
         {{"GET /a", {3}}, {"GET /ab", {2}}, {"z", {1}}, {"\xC3\xA9t\xC3\xA9", {0}}}},
        {{}, {}},
    };
    for (const auto& Case : Cases)
    {
        std::vector<CTestRecord> Records;
        for (const std::string& Request : Case.Requests)
            Records.push_back({Request, "Agent"});
        SetRecords(Records);
        EXPECT_EQ(Case.Expected, RequestGroups(m_pLogParser, 0));
    }
}

// Enough distinct texts, with repeats, prefixes and high bytes, to make the grouping's tables grow
// several times; the result must equal a plain ordered-map grouping.
TEST_F(CGroupByTest, ManyDistinctTextsMatchAnOrderedMapGrouping)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 Random(7);
    std::vector<CTestRecord> Records;
    for (int i = 0; i < 20000; ++i)
    {
        const uint32_t Pick = Random() % 6000;
        std::string Text = "GET /" + std::to_string(Pick);
        // The high byte tests unsigned comparison: "GET /7" followed by 0xFF must sort after "GET
        // /70", while a signed comparison would put it before.
        if (Pick % 7 == 0)
            Text += "\xFF";
        // Halving cuts off the number: Pick 11 turns the seven characters of "GET /11" into "GET",
        // and Pick 1100 leaves "GET " with its blank. Many picks thus fall into a few groups whose
        // texts are proper prefixes of others.
        if (Pick % 11 == 0)
            Text.resize(Text.size() / 2);
        // Request and agent are the same text, so one expected map serves both groupings. The
        // mixed statuses must make no difference, as the options are 0.
        Records.push_back({Text, Text, Pick % 3 == 0 ? 404u : 200u});
    }
    SetRecords(Records);

    std::map<std::string, std::vector<uint64_t>> Expected;
    // std::string compares its characters as unsigned bytes, so the map has the order the
    // groupings must have, and the rising i keeps each index list ascending.
    for (size_t i = 0; i < Records.size(); ++i)
        Expected[Records[i].Request].push_back(i);
    EXPECT_EQ(CGroups(Expected.begin(), Expected.end()), RequestGroups(m_pLogParser, 0));
    EXPECT_EQ(CGroups(Expected.begin(), Expected.end()), AgentGroups(m_pLogParser, 0));
}

TEST_F(CGroupByTest, OptionsLeaveOutFailedAndBotRecordsButKeepIndexes)
{
    const uint32_t Bot = 0x0A000009;
    // Among these statuses only 200 counts as success: OPT_EXCLUDE_FAILED drops 304 and 206 as
    // well as 404. Indexes stay positions in the whole store, so with both options "GET /b" is
    // still record 5 although only two records remain. A group that loses all its records, like
    // "GET /c", disappears.
    SetRecords({{"GET /a", "A", 200},
                {"GET /a", "A", 304},
                {"GET /b", "B", 206},
                {"GET /a", "A", 200, Bot},
                {"GET /c", "C", 404, Bot},
                {"GET /b", "B", 200}});
    m_pLogParser->m_BotIpNumbers = {Bot};
    struct
    {
        uint32_t Options;
        CGroups ExpectedRequests;
        CGroups ExpectedAgents;
    } const Cases[] = {
        {0,
         {{"GET /a", {0, 1, 3}}, {"GET /b", {2, 5}}, {"GET /c", {4}}},
         {{"A", {0, 1, 3}}, {"B", {2, 5}}, {"C", {4}}}},
        {OPT_EXCLUDE_FAILED, {{"GET /a", {0, 3}}, {"GET /b", {5}}}, {{"A", {0, 3}}, {"B", {5}}}},
        {OPT_EXCLUDE_BOTS,
         {{"GET /a", {0, 1}}, {"GET /b", {2, 5}}},
         {{"A", {0, 1}}, {"B", {2, 5}}}},
        {OPT_EXCLUDE_FAILED | OPT_EXCLUDE_BOTS,
         {{"GET /a", {0}}, {"GET /b", {5}}},
         {{"A", {0}}, {"B", {5}}}},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(Case.ExpectedRequests, RequestGroups(m_pLogParser, Case.Options))
            << "options " << Case.Options;
        EXPECT_EQ(Case.ExpectedAgents, AgentGroups(m_pLogParser, Case.Options))
            << "options " << Case.Options;
    }

    // Bots are told by their address only: with an empty bot set nothing is left out.
    m_pLogParser->m_BotIpNumbers.clear();
    EXPECT_EQ(RequestGroups(m_pLogParser, 0), RequestGroups(m_pLogParser, OPT_EXCLUDE_BOTS));
}

// Thousands of bot addresses, the lowest and the highest among them, make the bot table of the
// groupings grow; what it leaves out must be what the ordered set holds.
TEST_F(CGroupByTest, ManyBotAddressesAreLeftOutAsTheBotSetSays)
{
    std::mt19937 Random(11);
    std::vector<uint32_t> Addresses = {0, 0xFFFFFFFF, 1, 0xFFFFFFFE};
    for (int i = 0; i < 8000; ++i)
        Addresses.push_back(i % 4 == 0 ? 0x0A000000 + uint32_t(i) : uint32_t(Random()));
    std::set<uint32_t> Bots = {0, 0xFFFFFFFF};
    // Starts after the four extremes, so 1 and 0xFFFFFFFE stay out of the bot set, unless a random
    // address equals one of them, and test the direct neighbours of the bots 0 and 0xFFFFFFFF.
    for (size_t i = 4; i < Addresses.size(); ++i)
        if (Random() % 2 == 0)
            Bots.insert(Addresses[i]);
    // About half of the 8000 addresses are picked, so this holds with room to spare and guards
    // against a set too small to make the table grow.
    ASSERT_GT(Bots.size(), 3000u);
    std::vector<CTestRecord> Records;
    std::map<std::string, std::vector<uint64_t>> Expected;
    for (size_t i = 0; i < 30000; ++i)
    {
        const uint32_t IpNumber = Addresses[Random() % Addresses.size()];
        const std::string Text = "GET /" + std::to_string(i % 97);
        Records.push_back({Text, Text, 200, IpNumber});
        // Each round adds one record, bot or not, so i is also the record's index in the store.
        if (Bots.count(IpNumber) == 0)
            Expected[Text].push_back(i);
    }
    // The extremes are looked up too.
    for (const uint32_t IpNumber : {0u, 0xFFFFFFFFu, 1u, 0xFFFFFFFEu})
    {
        Records.push_back({"GET /edge", "edge", 200, IpNumber});
        if (Bots.count(IpNumber) == 0)
            Expected["GET /edge"].push_back(Records.size() - 1);
    }
    SetRecords(Records);
    // Must be set before RequestGroups builds its grouping, which is when the bots are needed.
    m_pLogParser->m_BotIpNumbers = Bots;
    EXPECT_EQ(CGroups(Expected.begin(), Expected.end()),
              RequestGroups(m_pLogParser, OPT_EXCLUDE_BOTS));
}

TEST_F(CGroupByTest, EmptyUserAgentIsNeverGrouped)
{
    SetRecords({{"GET /a", "", 200}, {"GET /b", "Mozilla/5.0", 404}, {"GET /c", "", 404}});
    // Counting up to the mask passes through every combination of the valid bits.
    for (uint32_t Options = 0; Options <= OPT_VALID_MASK; ++Options)
        for (const auto& Group : AgentGroups(m_pLogParser, Options))
            EXPECT_NE("", Group.first) << "options " << Options;
    EXPECT_EQ((CGroups{{"Mozilla/5.0", {1}}}), AgentGroups(m_pLogParser, 0));

    // Only the agent grouping drops records without an agent; the same two records still make two
    // request groups.
    SetRecords({{"GET /a", ""}, {"GET /b", ""}});
    EXPECT_TRUE(AgentGroups(m_pLogParser, 0).empty());
    EXPECT_EQ(2u, RequestGroups(m_pLogParser, 0).size());
}

TEST_F(CGroupByTest, InvalidOptionBitsAssertAndAreIgnored)
{
    SetRecords({{"GET /a", "A", 200}, {"GET /a", "A", 404}, {"GET /b", "", 500}});
    // Must match the asserted expression character for character, blanks included.
    const char* Condition = "(Options & (~OPT_VALID_MASK) ) == 0";
    // 4 is a single invalid bit and must act like 0; the other two mix invalid bits with further
    // ones.
    for (const uint32_t Options : {4u, 7u, 0x80000001u})
    {
        CExpectAsserts Asserts;
        const CGroups Requests = RequestGroups(m_pLogParser, Options);
        const CGroups Agents = AgentGroups(m_pLogParser, Options);
        // One assert for each of the two groupings built above, counted before the comparison
        // groupings below are made.
        EXPECT_EQ(2u, Asserts.Count()) << "options " << Options;
        EXPECT_TRUE(HasCondition(Asserts, Condition)) << "options " << Options;
        EXPECT_EQ(RequestGroups(m_pLogParser, Options & OPT_VALID_MASK), Requests);
        EXPECT_EQ(AgentGroups(m_pLogParser, Options & OPT_VALID_MASK), Agents);
    }
}

TEST_F(CGroupByTest, OutOfRangePositionsAssertAndLeaveOutputUntouched)
{
    SetRecords({{"GET /a", "A"}, {"GET /b", "B"}});
    const CGroupByRequest Requests(m_pLogParser, 0);
    const CGroupByAgent Agents(m_pLogParser, 0);
    // Values that no group here has, so that any write to the output shows.
    const CGroupItemInfo Untouched{"keep", 7, 9};
    const CGroupIndexesPtr pUntouchedItems = std::make_shared<CGroupIndexes>(1, 42);
    const CLogItem UntouchedItem(1, "", 5, "418", 418, "ua", "req");

    CExpectAsserts Asserts;
    CGroupItemInfo Info = Untouched;
    EXPECT_FALSE(Requests.GetItem(2, Info));
    // The largest position would wrap to 0 in a range check that adds one to it.
    EXPECT_FALSE(Agents.GetItem(UINT64_MAX, Info));
    EXPECT_EQ(Untouched.Text, Info.Text);
    EXPECT_EQ(Untouched.Index, Info.Index);
    EXPECT_EQ(Untouched.Count, Info.Count);
    EXPECT_TRUE(Asserts.Has("GetItem", "false"));

    CGroupIndexesPtr pItems = pUntouchedItems;
    // The text names an existing group, but position 2 is past the end, and the position decides.
    EXPECT_FALSE(Requests.GetRequestInfo(CGroupItemInfo{"GET /a", 2, 1}, pItems));
    EXPECT_TRUE(Asserts.Has("GetRequestInfo", "false"));
    EXPECT_FALSE(Agents.GetAgentInfo(CGroupItemInfo{"A", 2, 1}, pItems));
    EXPECT_TRUE(Asserts.Has("GetAgentInfo", "false"));
    EXPECT_EQ(pUntouchedItems, pItems);

    CLogItem Item = UntouchedItem;
    EXPECT_FALSE(Requests.GetLogItemInfo(2, Item));
    EXPECT_FALSE(Agents.GetLogItemInfo(UINT64_MAX, Item));
    EXPECT_TRUE(Asserts.Has("GetLogItemInfo", "false"));
    EXPECT_EQ(UntouchedItem.m_Request, Item.m_Request);
    EXPECT_EQ(UntouchedItem.GetStatus(), Item.GetStatus());
    // Two refused calls each for GetItem, the hand-outs and GetLogItemInfo; the empty grouping
    // below comes after this count.
    EXPECT_EQ(6u, Asserts.Count());

    SetRecords({});
    const CGroupByRequest Empty(m_pLogParser, 0);
    EXPECT_EQ(0u, Empty.GetGroupCount());
    EXPECT_FALSE(Empty.GetItem(0, Info));
}

TEST_F(CGroupByTest, HandOutSharesTheGroupAtIndexWhateverTheText)
{
    SetRecords({{"GET /a", "A"}, {"GET /b", "B"}, {"GET /a", "A"}});
    const CGroupByRequest Requests(m_pLogParser, 0);
    CGroupIndexesPtr pFirst;
    CGroupIndexesPtr pSecond;
    // Index 0 is the group of "GET /a", so its records 0 and 2 come back although the text says
    // "GET /b".
    ASSERT_TRUE(Requests.GetRequestInfo(CGroupItemInfo{"GET /b", 0, 1}, pFirst));
    ASSERT_TRUE(Requests.GetRequestInfo(CGroupItemInfo{"", 0, 0}, pSecond));
    EXPECT_EQ((CGroupIndexes{0, 2}), *pFirst);
    // Compares pointers: both calls must hand out the same list, not equal copies.
    EXPECT_EQ(pFirst, pSecond);
}

TEST_F(CGroupByTest, GroupingKeepsItsRecordsWhenTheStoreMovesOn)
{
    SetRecords({{"GET /old", "Old agent", 404, 0x01020304}});
    const CGroupByRequest Requests(m_pLogParser, 0);
    const CGroupByAgent Agents(m_pLogParser, 0);
    // The parser now holds another store, so the groupings must keep the old one alive themselves.
    SetRecords({{"GET /new", "New agent"}});

    // The casts to the common base give the braced list one element type, without which the loop
    // would not compile.
    for (const CGroupByText* pGrouping :
         {(const CGroupByText*)&Requests, (const CGroupByText*)&Agents})
    {
        CLogItem Item;
        ASSERT_TRUE(pGrouping->GetLogItemInfo(0, Item));
        EXPECT_EQ("GET /old", Item.m_Request);
        EXPECT_EQ("Old agent", Item.m_UserAgent);
        EXPECT_EQ("404", Item.m_StatusText);
        EXPECT_EQ(404u, Item.GetStatus());
        EXPECT_EQ(0x01020304u, Item.m_IpNumber);
        EXPECT_EQ("10/Oct/2023:13:55:36 +0000", Item.m_DateText);
    }
}
