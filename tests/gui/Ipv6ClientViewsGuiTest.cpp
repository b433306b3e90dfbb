// A log with IPv6 clients in the views, against a plain model of the log: the tree's clients
// under "General" and "Bot", the List View's address column and its sort, and the Requests
// window's IP list, with each address and with clients grouped by their /64 network.
#include "FilteredLog.h"
#include "GuiTestSupport.h"
#include "IPList.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogParser.h"
#include "ReqFilter.h"
#include "WebLogListView.h"
#include "WebLogTreeModel.h"

#include <wx/dataview.h>

#include <algorithm>
#include <arpa/inet.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

// Several spellings name one client on purpose. Entries 1 and 2 are the same IPv6 address, and
// entry 3 is entry 0 in IPv4-mapped form, so the 12 entries give 10 clients. Grouped by /64,
// entries 1, 2 and 11 fall together under 2001:db8::/64 and entries 5 and 6 under
// 2001:db8:1:2::/64, which leaves 8. The tests pick entries by position (Index % 3 and so on), so
// inserting or moving one changes which clients are bots and which survive a filter.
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
    "2001:db8::1:0:0:1",
};

// What the views should show for one log line, worked out without the program's own parser. Two
// lines belong to the same client exactly when their SortKey is equal.
struct CModelClient
{
    // As shown: "192.0.2.1", "2001:db8::1", "2001:db8:1:2::/64".
    std::string Text;
    // The family, then the address's bytes: the order clients are listed in.
    std::string SortKey;
    // Empty when the address lies in neither range of the test's country table.
    std::string Country;
};

// By the system's own address functions.
CModelClient ModelClient(const std::string& Field, bool bPrefix64)
{
    CModelClient Client;
    in_addr V4;
    in6_addr V6;
    char Text[INET6_ADDRSTRLEN];
    if (Field.find(':') == std::string::npos && inet_pton(AF_INET, Field.c_str(), &V4) == 1)
    {
        Client.Text = Field;
        // The bytes are in network order and std::string compares them as unsigned, so keys sort
        // by numeric address. The leading "4" or "6" puts each IPv4 client before the IPv6 ones.
        Client.SortKey = "4" + std::string(reinterpret_cast<const char*>(&V4), 4);
    }
    else if (inet_pton(AF_INET6, Field.c_str(), &V6) == 1 && IN6_IS_ADDR_V4MAPPED(&V6))
    {
        inet_ntop(AF_INET, &V6.s6_addr[12], Text, sizeof(Text));
        Client.Text = Text;
        Client.SortKey = "4" + std::string(reinterpret_cast<const char*>(&V6.s6_addr[12]), 4);
    }
    else
    {
        EXPECT_EQ(inet_pton(AF_INET6, Field.c_str(), &V6), 1) << Field;
        // Clearing the low 8 bytes leaves the network: 2001:db8:1:2:a1b2:c3d4:e5f6:789 becomes
        // 2001:db8:1:2::, shown with "/64" added. The key is built after this, so clients of one
        // network share it.
        if (bPrefix64)
            std::fill(V6.s6_addr + 8, V6.s6_addr + 16, 0);
        // Printing the parsed bytes also normalises the spelling: "2001:DB8:0:0::1" comes out as
        // "2001:db8::1".
        inet_ntop(AF_INET6, &V6, Text, sizeof(Text));
        Client.Text = std::string(Text) + (bPrefix64 ? "/64" : "");
        Client.SortKey = "6" + std::string(reinterpret_cast<const char*>(V6.s6_addr), 16);
        // The country table below has one IPv6 range: 2001:db8::/32.
        if (V6.s6_addr[0] == 0x20 && V6.s6_addr[1] == 0x01 && V6.s6_addr[2] == 0x0d &&
            V6.s6_addr[3] == 0xb8)
            Client.Country = "NL";
    }
    if (Client.SortKey[0] == '4' && Client.Text.rfind("10.", 0) == 0)
        Client.Country = "DE";
    return Client;
}

// EXPECT is used because an ASSERT macro cannot stand in a function that returns a value. After a
// failed parse the test is marked failed but carries on with the number as it is.
CIpv6Number Ipv6(const char* pText)
{
    CIpv6Number Number;
    EXPECT_TRUE(StrToIpv6Number(pText, Number)) << pText;
    return Number;
}

// The bool parameter says whether IPv6 clients are grouped by /64. It goes both to the parser and
// to ModelClient, so the log and the model must agree in either mode.
class Ipv6ClientViewsGuiTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        m_Countries.Insert(0x0A000000, 0x0A0000FF, "DE");
        m_Countries.SetIncludeIpv6(true);
        m_Countries.InsertIpv6(Ipv6("2001:db8::"), Ipv6("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"),
                               "NL");
        m_Countries.Sort();
        // Written before the parser is made, which happens further down with this folder as the
        // working directory. The term matches the "GET /wp-login.php" requests that the loop below
        // puts in the log.
        m_Dir.Write("BotRequests.txt", "wp-login\n");
        std::string Text;
        // The same 12 clients come round three times, so a client's records are spread over the
        // log. Record number is Round * 12 + Index, 36 records in all, and the tests rely on this
        // to work out a record's round and client.
        for (int Round = 0; Round < 3; ++Round)
            for (size_t Index = 0; Index < std::size(Clients); ++Index)
            {
                // Clients 1 (IPv6), 4 (IPv4), 7 (IPv6) and 10 (IPv6) are bots.
                const bool bBot = Round == 1 && Index % 3 == 1;
                // The client is written in its raw spelling from the table; the expected,
                // normalised form goes to m_Records.
                Text += std::string(Clients[Index]) + " - - [10/Oct/2023:13:55:36 +0000] \"GET /" +
                        (bBot ? "wp-login.php" : "") + " HTTP/1.1\" 200 5 \"-\" \"Mozilla/5.0\"\n";
                // Pushed in step with the log text, so m_Records[i] describes log record i.
                m_Records.push_back(ModelClient(Clients[Index], GetParam()));
                if (bBot)
                    m_Bots.insert(m_Records.back().Text);
            }
        const std::string Log = m_Dir.Write("access.log", Text);
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        m_pParser = std::make_shared<CLogParser>();
        // Both client options are set before the parse, because they decide which lines become
        // records and which client each belongs to.
        m_pParser->SetIncludeIpv6Clients(true);
        m_pParser->SetIpv6Prefix64(GetParam());
        // Requires that each of the 36 lines gives a record; a skipped line would shift the
        // indexes that tie m_Records to the log.
        ASSERT_EQ(m_pParser->ParseLogFile(wxString(Log)), m_Records.size());
        // wxObjectDataPtr takes over the reference the new model starts with, so the model needs
        // no delete.
        m_pModel = wxObjectDataPtr<CWebLogTreeModel>(new CWebLogTreeModel(&m_Countries));
        m_pCtrl = new wxDataViewCtrl(TestParent(), wxID_ANY);
        m_pModel->AttachToCtrl(m_pCtrl);
        m_pModel->SetItems(m_pParser);
    }
    void TearDown() override
    {
        // Still null if the assertion on the parse ended SetUp early, since TearDown runs in that
        // case too.
        if (m_pCtrl)
            m_pCtrl->Destroy();
        PumpEvents();
    }

    // The children of a tree node in the order the model lists them. Given a category it returns
    // the client containers, and given a container its records.
    std::vector<int64_t> Children(int64_t ID) const
    {
        wxDataViewItemArray Items;
        m_pModel->GetChildren(CWebLogTreeModel::IDToItem(ID), Items);
        std::vector<int64_t> IDs;
        for (const wxDataViewItem& Item : Items)
            IDs.push_back(CWebLogTreeModel::ItemToID(Item));
        return IDs;
    }
    std::string Value(int64_t ID, unsigned Column = 0) const
    {
        wxVariant Variant;
        m_pModel->GetValue(Variant, CWebLogTreeModel::IDToItem(ID), Column);
        return Variant.GetString().ToStdString();
    }

    // The model's clients in listing order with their record indexes.
    std::map<std::string, std::pair<std::string, std::vector<size_t>>> ModelGroups() const
    {
        std::map<std::string, std::pair<std::string, std::vector<size_t>>> Groups;
        for (size_t Index = 0; Index < m_Records.size(); ++Index)
        {
            auto& Group = Groups[m_Records[Index].SortKey];
            Group.first = m_Records[Index].Text;
            Group.second.push_back(Index);
        }
        return Groups;
    }

    CTempDir m_Dir;
    // The tree model holds a pointer to this table. It is declared before m_pModel and so
    // destroyed after it.
    CIpToCountryDb m_Countries;
    // One entry for each log record, at the same index.
    std::vector<CModelClient> m_Records;
    // Clients with at least one bot request, by their shown text. With /64 grouping a single bot
    // request marks the whole network.
    std::set<std::string> m_Bots;
    std::shared_ptr<CLogParser> m_pParser;
    wxObjectDataPtr<CWebLogTreeModel> m_pModel;
    wxDataViewCtrl* m_pCtrl = nullptr;
};

} // namespace

TEST_P(Ipv6ClientViewsGuiTest, TreeListsEveryClientUnderGeneralOrBotInAddressOrder)
{
    // Index 0 is "General" and 1 is "Bot", the same order as Categories below.
    std::vector<std::string> Expected[2];
    std::vector<std::vector<int64_t>> ExpectedRecords[2];
    for (const auto& [SortKey, Group] : ModelGroups())
    {
        const int Category = m_Bots.count(Group.first) ? 1 : 0;
        Expected[Category].push_back(Group.first + "(" + std::to_string(Group.second.size()) + ")");
        std::vector<int64_t> IDs;
        for (const size_t Index : Group.second)
            IDs.push_back(CWebLogTreeModel::IndexToID(Index, false));
        ExpectedRecords[Category].push_back(IDs);
    }
    // Without a bot client the "Bot" half of the comparison would pass on two empty lists.
    ASSERT_FALSE(Expected[1].empty());
    const int64_t Categories[2] = {m_pModel->GetGeneralCategoryID(), m_pModel->GetBotCategoryID()};
    for (int Category = 0; Category < 2; ++Category)
    {
        std::vector<std::string> Labels;
        std::vector<std::vector<int64_t>> Records;
        for (const int64_t Container : Children(Categories[Category]))
        {
            Labels.push_back(Value(Container));
            Records.push_back(Children(Container));
        }
        // Comparing whole vectors checks the order of the clients as well as their labels and
        // counts.
        EXPECT_EQ(Labels, Expected[Category]);
        EXPECT_EQ(Records, ExpectedRecords[Category]);
    }
    // A record's country, IPv4 or IPv6.
    for (size_t Index = 0; Index < m_Records.size(); ++Index)
        EXPECT_EQ(Value(CWebLogTreeModel::IndexToID(Index, false), 1), m_Records[Index].Country)
            << m_Records[Index].Text;

    // A filter's rows: only their clients, with their counts.
    std::vector<int32_t> Rows;
    for (size_t Index = 0; Index < m_Records.size(); Index += 2)
        Rows.push_back(int32_t(Index));
    m_pModel->SetRows(&Rows);
    std::map<std::string, size_t> Shown;
    for (const int64_t Category : Categories)
        for (const int64_t Container : Children(Category))
            for (const int64_t Record : Children(Container))
            {
                bool bContainer = false;
                const size_t Index = size_t(CWebLogTreeModel::IDToIndex(Record, bContainer));
                // Stops the test before a wrong ID can index past the end of m_Records.
                ASSERT_LT(Index, m_Records.size());
                // The "(" is part of the comparison so that a client whose text begins another's
                // is not mistaken for it: "2001:db8::1" is also the start of "2001:db8::1:0:0:1".
                EXPECT_EQ(Value(Container).substr(0, m_Records[Index].Text.size() + 1),
                          m_Records[Index].Text + "(");
                ++Shown[m_Records[Index].Text];
            }
    std::map<std::string, size_t> ExpectedShown;
    for (const int32_t Row : Rows)
        ++ExpectedShown[m_Records[size_t(Row)].Text];
    // Equal maps mean that no filtered-out client is shown, none is missing, and each has the
    // right number of records.
    EXPECT_EQ(Shown, ExpectedShown);
}

TEST_P(Ipv6ClientViewsGuiTest, ListViewShowsIpv6ClientsAndSortsIpv4FirstThenIpv6)
{
    // A child window of the shared test parent, so the test destroys it itself at the end.
    auto* pList =
        new CWebLogListView(&m_Countries, TestParent(), wxDefaultPosition, wxSize(800, 300));
    pList->SetItems(m_pParser->m_LogItems);
    for (size_t Index = 0; Index < m_Records.size(); ++Index)
    {
        EXPECT_EQ(pList->OnGetItemTextByIndex(long(Index), CWebLogListView::COL_IP),
                  m_Records[Index].Text);
        EXPECT_EQ(pList->OnGetItemTextByIndex(long(Index), CWebLogListView::COL_COUNTRY),
                  m_Records[Index].Country);
    }
    std::vector<std::pair<std::string, std::string>> Sorted;
    for (const CModelClient& Record : m_Records)
        Sorted.emplace_back(Record.SortKey, Record.Text);
    // Records with equal keys also have equal text, so the order among them makes no difference to
    // Expected.
    std::sort(Sorted.begin(), Sorted.end());
    std::vector<std::string> Expected;
    for (const auto& Entry : Sorted)
        Expected.push_back(Entry.second);
    for (const bool bAscending : {true, false})
    {
        pList->DoSort(CWebLogListView::COL_IP, bAscending);
        std::vector<std::string> Listed;
        // m_IncludedItems gives log indexes in display order, which is why the text is fetched by
        // index and not by list position.
        for (const int32_t Row : pList->m_IncludedItems)
            Listed.push_back(
                pList->OnGetItemTextByIndex(long(Row), CWebLogListView::COL_IP).ToStdString());
        // Turned round, the descending list must equal the ascending one. Rows of the same client
        // show the same text, so how the sort orders ties does not matter.
        if (!bAscending)
            std::reverse(Listed.begin(), Listed.end());
        EXPECT_EQ(Listed, Expected);
    }
    // By country: the IPv6 records of 2001:db8::/32 are "NL".
    pList->DoSort(CWebLogListView::COL_COUNTRY, true);
    // The countries come from the model through the sorted rows, with the empty country first,
    // then "DE", then "NL".
    std::vector<std::string> Countries;
    for (const int32_t Row : pList->m_IncludedItems)
        Countries.push_back(m_Records[size_t(Row)].Country);
    EXPECT_TRUE(std::is_sorted(Countries.begin(), Countries.end()));
    // Guards against rows lost or repeated by the sort. Entries 1, 2, 5, 6 and 11 lie in the
    // range, so over three rounds 15 records are "NL".
    EXPECT_EQ(std::count(Countries.begin(), Countries.end(), "NL"),
              std::count_if(m_Records.begin(), m_Records.end(),
                            [](const CModelClient& Record) { return Record.Country == "NL"; }));
    pList->Destroy();
}

// The IP list of the Requests window, over the whole log and under a filter (whose copy of the
// records numbers its IPv6 clients afresh).
TEST_P(Ipv6ClientViewsGuiTest, IPListShowsTheGroupsClientsInAddressOrder)
{
    for (const bool bFiltered : {false, true})
    {
        SCOPED_TRACE(bFiltered ? "filtered" : "whole log");
        std::vector<int32_t> Rows;
        for (size_t Index = 0; Index < m_Records.size(); ++Index)
            if (!bFiltered || Index % 3 != 0)
                Rows.push_back(int32_t(Index));
        std::unique_ptr<CReqFilter> pWindow;
        if (bFiltered)
        {
            // The window gets its own parser holding copies of the chosen records, while the tree
            // model stays that of the whole log.
            pWindow = std::make_unique<CReqFilter>(
                m_pModel.get(), MakeFilteredParser(*m_pParser, Rows), TestParent());
            // Tells the list which row of the whole log each copied record came from.
            pWindow->GetList()->m_pRecordRows = std::make_shared<const std::vector<int32_t>>(Rows);
        }
        else
            pWindow = std::make_unique<CReqFilter>(m_pModel.get(), m_pParser, TestParent());
        // "GET / HTTP/1.1" is the first group; the bot requests make the second.
        FocusRow(pWindow->GetList(), 0);
        ASSERT_EQ(pWindow->GetList()->GetItemText(0, 0), "GET / HTTP/1.1");
        // Moves to the bot group and back, so the IP list read below has to be that of the first
        // group again and not a leftover of the second.
        FocusRow(pWindow->GetList(), 1);
        FocusRow(pWindow->GetList(), 0);
        CIPList* pIPList = pWindow->GetIPList();
        // The columns in order: client, category, country and number of requests.
        std::vector<std::string> Columns[4];
        for (int Column = 0; Column < 4; ++Column)
            Columns[Column] = ColumnTexts(pIPList, Column);
        std::vector<std::string> ExpectedColumns[4];
        // Only the group's records: the bot requests are in the other group.
        std::map<std::string, std::vector<std::string>> Group;
        for (const int32_t Row : Rows)
        {
            const CModelClient& Record = m_Records[size_t(Row)];
            // Undoes the numbering from SetUp. Row 16 is round 16 / 12 = 1 and entry 16 % 12 = 4,
            // and 4 % 3 = 1, so it is a bot request; so are rows 13, 19 and 22.
            const bool bBotRequest = (size_t(Row) / std::size(Clients)) == 1 &&
                                     (size_t(Row) % std::size(Clients)) % 3 == 1;
            if (bBotRequest)
                continue;
            auto& Texts = Group[Record.SortKey];
            if (Texts.empty())
                Texts = {Record.Text, m_Bots.count(Record.Text) ? "Bot" : "General", Record.Country,
                         "0"};
            Texts[3] = std::to_string(std::stoul(Texts[3]) + 1);
        }
        for (const auto& Entry : Group)
            for (int Column = 0; Column < 4; ++Column)
                ExpectedColumns[Column].push_back(Entry.second[size_t(Column)]);
        for (int Column = 0; Column < 4; ++Column)
            EXPECT_EQ(Columns[Column], ExpectedColumns[Column]) << Column;
        // Each row's filter choice names its client.
        for (long Row = 0; Row < pIPList->GetItemCount(); ++Row)
        {
            const std::vector<CFilterChoice> Choices = pIPList->GetFilterChoices(Row);
            // Text without a colon is an IPv4 client, which must offer its address as the first
            // choice. For IPv6 rows a choice is not demanded, but a "client" choice that is
            // offered must name the row's client.
            if (Columns[0][size_t(Row)].find(':') == std::string::npos)
            {
                ASSERT_FALSE(Choices.empty());
                EXPECT_EQ(Choices.front().Term, "ip:" + Columns[0][size_t(Row)]);
            }
            for (const CFilterChoice& Choice : Choices)
                if (Choice.What == "client")
                    EXPECT_EQ(Choice.Term, "ip:" + Columns[0][size_t(Row)]);
        }
    }
}

// A big log's clients are found on two cores: with IPv6 clients among them, the tree is the
// one an ordered map of the clients gives.
TEST(Ipv6ClientTreeGrouping, ABigMixedLogMatchesAnOrderedMapGrouping)
{
    CTempDir EmptyDir;
    std::shared_ptr<CLogParser> pParser;
    {
        // The parser is made with an empty folder as the working directory, so no BotRequests.txt
        // lies there; the test sets the bot clients by hand further down.
        CScopedWorkingDir WorkingDir(EmptyDir.Path());
        pParser = std::make_shared<CLogParser>();
    }
    auto pItems = std::make_shared<CLogItems>();
    // The fixed seed gives the same log on each run, so a failure can be repeated.
    std::mt19937 Random(23);
    // 1500 IPv4 and 500 IPv6 clients, first seen anywhere in the log.
    std::vector<std::pair<bool, CIpv6Number>> Clients;
    // Every fourth client is IPv6, in one of seven /64 networks, so many differ only in the low
    // half. Index is below 2^20 and fills the bits freed by the shift, which keeps those addresses
    // distinct. Even indexes are small IPv4 numbers equal to the index, and the remaining odd ones
    // are random 32-bit numbers.
    for (int Index = 0; Index < 2000; ++Index)
    {
        if (Index % 4 == 3)
            Clients.emplace_back(true, CIpv6Number{0x20010db800000000ull | (Random() % 7),
                                                   uint64_t(Random()) << 20 | uint64_t(Index)});
        else
            Clients.emplace_back(false, CIpv6Number{0, Index % 2 ? Random() : uint64_t(Index)});
    }
    std::vector<size_t> ClientOfRecord;
    // 1,118,576 records, a little over 2^20.
    const size_t Count = (size_t(1) << 20) + 70000;
    while (ClientOfRecord.size() < Count)
    {
        // Among the first 2000 records about half the picks take the client whose index equals the
        // current record count, the rest any client. First appearances are therefore neither in
        // client order nor all at the start.
        const size_t Client = ClientOfRecord.size() < Clients.size() && Random() % 2
                                  ? ClientOfRecord.size()
                                  : Random() % Clients.size();
        // Run starts at 0, 1 or 2, so the client gets three, two or one records in a row.
        for (unsigned Run = Random() % 3; Run < 3; ++Run)
            ClientOfRecord.push_back(Client);
    }
    for (const size_t Client : ClientOfRecord)
    {
        // For an IPv4 client this is the whole address. For an IPv6 client it is merely the low 32
        // bits, and the call below ties the record to the full address.
        CLogItem Item(uint32_t(Clients[Client].second.Low), "10/Oct/2023:13:55:36 +0000", 0, "200",
                      200, "Mozilla/5.0", "GET /");
        if (Clients[Client].first)
            Item.SetIpv6Client(pItems->AddIpv6Client(Clients[Client].second));
        pItems->push_back(Item);
    }
    // Done once all the addresses have been added and before the tree model groups the records.
    pItems->SortIpv6Clients();
    pParser->m_LogItems = pItems;
    // Marks 21 clients as bots. As 97 leaves 1 when divided by 4, the steps pass through all four
    // kinds of index: 291 is an IPv6 client, for example, and 5 of the 21 are.
    for (size_t Client = 0; Client < Clients.size(); Client += 97)
    {
        if (Clients[Client].first)
            pParser->m_BotIpv6Clients.insert(Clients[Client].second);
        else
            pParser->m_BotIpNumbers.insert(uint32_t(Clients[Client].second.Low));
    }

    // The model: clients by (family, address), each with its records in file order.
    auto ModelKey = [&](size_t Client)
    {
        const auto& [bIpv6, Address] = Clients[Client];
        return std::make_pair(bIpv6, bIpv6 ? Address : CIpv6Number{0, uint32_t(Address.Low)});
    };
    auto Text = [&](size_t Client)
    {
        const auto& [bIpv6, Address] = Clients[Client];
        return bIpv6 ? Ipv6NumberToStr(Address) : IpNumberToStr(uint32_t(Address.Low));
    };
    // Looks the address up in the parser's own sets, so indexes that share an address get the same
    // answer.
    auto IsBot = [&](size_t Client)
    {
        const auto& [bIpv6, Address] = Clients[Client];
        return bIpv6 ? pParser->m_BotIpv6Clients.count(Address) != 0
                     : pParser->m_BotIpNumbers.count(uint32_t(Address.Low)) != 0;
    };

    CIpToCountryDb Countries;
    wxObjectDataPtr<CWebLogTreeModel> pModel(new CWebLogTreeModel(&Countries));
    pModel->SetItems(pParser);
    std::vector<int32_t> Rows;
    // Leaves out one record in 50: 7, 57, 107 and so on. The model below must skip the same ones.
    for (size_t Index = 0; Index < Count; ++Index)
        if (Index % 50 != 7)
            Rows.push_back(int32_t(Index));
    // The whole log has to come first, because the rows set in the second pass stay in force on
    // the model.
    for (const bool bFiltered : {false, true})
    {
        SCOPED_TRACE(bFiltered ? "filtered" : "whole log");
        if (bFiltered)
            pModel->SetRows(&Rows);
        // Each entry holds an index into Clients, used for the label and category, and the record
        // IDs in file order. If indexes share an address the last one seen is kept, which gives
        // the same label.
        std::map<std::pair<bool, CIpv6Number>, std::pair<size_t, std::vector<int64_t>>> Model;
        for (size_t Index = 0; Index < Count; ++Index)
            if (!bFiltered || Index % 50 != 7)
            {
                auto& Entry = Model[ModelKey(ClientOfRecord[Index])];
                Entry.first = ClientOfRecord[Index];
                Entry.second.push_back(CWebLogTreeModel::IndexToID(Index, false));
            }
        std::vector<std::string> Expected[2];
        std::vector<std::vector<int64_t>> ExpectedRecords[2];
        for (const auto& [Key, Entry] : Model)
        {
            const int Category = IsBot(Entry.first) ? 1 : 0;
            Expected[Category].push_back(Text(Entry.first) + "(" +
                                         std::to_string(Entry.second.size()) + ")");
            ExpectedRecords[Category].push_back(Entry.second);
        }
        const int64_t Categories[2] = {pModel->GetGeneralCategoryID(), pModel->GetBotCategoryID()};
        for (int Category = 0; Category < 2; ++Category)
        {
            wxDataViewItemArray Containers;
            pModel->GetChildren(CWebLogTreeModel::IDToItem(Categories[Category]), Containers);
            std::vector<std::string> Labels;
            std::vector<std::vector<int64_t>> Records;
            for (const wxDataViewItem& Container : Containers)
            {
                wxVariant Label;
                pModel->GetValue(Label, Container, 0);
                Labels.push_back(Label.GetString().ToStdString());
                wxDataViewItemArray Children;
                pModel->GetChildren(Container, Children);
                Records.emplace_back();
                for (const wxDataViewItem& Child : Children)
                    Records.back().push_back(CWebLogTreeModel::ItemToID(Child));
            }
            EXPECT_EQ(Labels, Expected[Category]);
            // Compared as a plain bool, so a failure says that the lists differ without printing
            // the IDs.
            EXPECT_TRUE(Records == ExpectedRecords[Category]);
        }
    }
}

// Runs each TEST_P of the fixture twice, and the parameter shows in the test's name as
// "EachAddress" or "GroupedBy64".
INSTANTIATE_TEST_SUITE_P(Ipv6Clients, Ipv6ClientViewsGuiTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info)
                         { return Info.param ? "GroupedBy64" : "EachAddress"; });
