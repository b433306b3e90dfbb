// Records of IPv6 clients: the flag and table index a record carries, the exact status beside the
// flag, the parser option that lets them in, and the joining of parts of a log (each with its own
// table) into one.
#include "ClientSet.h"
#include "CompressionFixtures.h"
#include "IpAddress.h"
#include "LogBlockParser.h"
#include "LogFileSet.h"
#include "LogInput.h"
#include "LogLineParser.h"
#include "LogParser.h"
#include "ParseFindings.h"
#include "TestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

CAhoCorasick MakeMatcher(const std::string& Pattern)
{
    CAhoCorasick Matcher;
    Matcher.AddPattern(Pattern.data(), uint32_t(Pattern.size()));
    Matcher.Build();
    return Matcher;
}

std::string LogLine(const std::string& Client, const std::string& Request,
                    const std::string& Status = "200", const std::string& Agent = "Mozilla/5.0")
{
    return Client + " - - [10/Oct/2023:13:55:36 +0000] \"" + Request + "\" " + Status +
           " 5 \"-\" \"" + Agent + "\"";
}

// The client of a record as text: "4 192.0.2.1" or "6 2001:db8::1".
std::string ClientOf(const CLogItems& Items, const CLogItem& Item)
{
    if (!Item.IsIpv6Client())
        return "4 " + IpNumberToStr(Item.m_IpNumber);
    return "6 " + Ipv6NumberToStr(Items.GetIpv6Client(Item));
}

// The plain model, by the system's own address functions: the client a field gives, or "" for a
// dropped line.
std::string ModelClient(const std::string& Field, bool bIncludeIpv6)
{
    in_addr V4;
    in6_addr V6;
    // The system reads "1.2.3" as an address too; dotted quads are what the log holds here.
    if (std::count(Field.begin(), Field.end(), '.') == 3 && Field.find(':') == std::string::npos &&
        inet_pton(AF_INET, Field.c_str(), &V4) == 1)
        return "4 " + Field;
    // The tokenizer takes a client out of brackets ("[192.0.2.1]" has always been an IPv4
    // client), but a bracketed IPv6 address is no client.
    const bool bBracketed = Field.size() > 2 && Field.front() == '[' && Field.back() == ']';
    if (bBracketed && inet_pton(AF_INET, Field.substr(1, Field.size() - 2).c_str(), &V4) == 1)
        return "4 " + Field.substr(1, Field.size() - 2);
    if (!bIncludeIpv6 || inet_pton(AF_INET6, Field.c_str(), &V6) != 1)
        return "";
    char Text[INET6_ADDRSTRLEN];
    if (IN6_IS_ADDR_V4MAPPED(&V6))
    {
        inet_ntop(AF_INET, &V6.s6_addr[12], Text, sizeof(Text));
        return "4 " + std::string(Text);
    }
    inet_ntop(AF_INET6, &V6, Text, sizeof(Text));
    return "6 " + std::string(Text);
}

// A dual-stack server's log: the same clients in several spellings, bots among both kinds, and
// IPv6-looking fields that are no client address.
const char* const MixedClients[] = {
    "192.0.2.1",
    "2001:db8::1",
    "2001:DB8:0:0::1",
    "2001:0db8:0000:0000:0000:0000:0000:0001",
    "::ffff:192.0.2.1",
    "::ffff:198.51.100.7",
    "2001:db8:1:2:a1b2:c3d4:e5f6:789",
    "2a03:2880:f12f:83:face:b00c:0:25de",
    "fe80::1%eth0",
    "[2001:db8::1]",
    "[2001:db8::1]:443",
    "[192.0.2.9]",
    "\"2001:db8::1\"",
    "2001:db8::1:0:0:1",
    "2001:db8:0:0:1::1",
    "198.51.100.7",
    "::1",
    "1:2:3:4:5:6:7:8:9",
    "crawler.example.com",
    "0.0.0.1",
    "::",
};

struct CParsed
{
    std::vector<std::string> Clients;
    std::set<std::string> Bots;
    CSkippedLines Skipped;
};

std::vector<std::string> MixedLog()
{
    std::vector<std::string> Lines;
    for (int Round = 0; Round < 3; ++Round)
        for (size_t Index = 0; Index < std::size(MixedClients); ++Index)
        {
            // Every fifth client in file order sends one bot request, in the second round.
            const bool bBot = Round == 1 && Index % 5 == 2;
            Lines.push_back(LogLine(MixedClients[Index], bBot ? "GET /wp-login.php" : "GET /",
                                    std::to_string(200 + Index)));
        }
    return Lines;
}

CParsed ParseWithModel(const std::vector<std::string>& Lines, bool bIncludeIpv6)
{
    CParsed Result;
    size_t LineIndex = 0;
    for (int Round = 0; Round < 3; ++Round)
        for (size_t Index = 0; Index < std::size(MixedClients); ++Index, ++LineIndex)
        {
            const std::string Client = ModelClient(MixedClients[Index], bIncludeIpv6);
            if (Client.empty())
                continue;
            Result.Clients.push_back(Client);
            if (Lines[LineIndex].find("wp-login") != std::string::npos)
                Result.Bots.insert(Client);
        }
    return Result;
}

// The bots a parse found, in the model's form.
std::set<std::string> BotsOf(CParseFindings& Findings)
{
    std::set<std::string> Bots;
    for (const uint32_t IpNumber : Findings.BotIpNumbers)
        Bots.insert("4 " + IpNumberToStr(IpNumber));
    for (const CIpv6Number& Address : Findings.BotIpv6Clients)
        Bots.insert("6 " + Ipv6NumberToStr(Address));
    return Bots;
}

} // namespace

TEST(Ipv6ClientRecords, ARecordStaysEightyBytesAndKeepsItsExactStatus)
{
    EXPECT_EQ(sizeof(CLogItem), 80u);
    CAhoCorasick Requests = MakeMatcher("wp-login");
    CAhoCorasick Agents = MakeMatcher("bot");
    const std::pair<const char*, uint32_t> Statuses[] = {
        {"200", 200},
        {"0", 0},
        {"2147483646", 2147483646u},
        {"2147483647", 2147483647u},
        {"2147483648", 2147483648u},
        {"4294967295", 4294967295u},
        {"0004294967295", 4294967295u},
        {"4294967296", 0},
        {"-", 0},
    };
    for (const char* pClient : {"192.0.2.1", "2001:db8::1"})
    {
        CLogItems Items;
        CLogLineParser Parser(Requests, Agents, Items);
        Parser.SetIncludeIpv6Clients(true);
        for (const auto& [pText, Status] : Statuses)
        {
            ASSERT_TRUE(Parser.ParseLine(LogLine(pClient, "GET /", pText))) << pText;
            const CLogItem& Item = Items[Items.size() - 1];
            EXPECT_EQ(Item.GetStatus(), Status) << pClient << " " << pText;
            EXPECT_EQ(Item.m_StatusText, pText);
            // The flag is the client's alone, whatever the status.
            EXPECT_EQ(Item.IsIpv6Client(), pClient[0] == '2' && pClient[1] == '0') << pText;
        }
    }
    // A record made directly reads its status back, too.
    const CLogItem Item(1, "", 0, "3000000000", 3000000000u, "", "");
    EXPECT_EQ(Item.GetStatus(), 3000000000u);
    EXPECT_FALSE(Item.IsIpv6Client());
}

TEST(Ipv6ClientRecords, AMixedLogGivesTheModelsClientsAndBots)
{
    CAhoCorasick Requests = MakeMatcher("wp-login");
    CAhoCorasick Agents = MakeMatcher("bot");
    const std::vector<std::string> Lines = MixedLog();
    for (const bool bIncludeIpv6 : {false, true})
    {
        SCOPED_TRACE(bIncludeIpv6 ? "IPv6 clients included" : "IPv6 clients skipped");
        const CParsed Model = ParseWithModel(Lines, bIncludeIpv6);
        CLogItems Items;
        CLogLineParser Parser(Requests, Agents, Items);
        Parser.SetIncludeIpv6Clients(bIncludeIpv6);
        for (const std::string& Line : Lines)
            Parser.ParseLine(Line);

        std::vector<std::string> Clients;
        for (const CLogItem& Item : Items)
            Clients.push_back(ClientOf(Items, Item));
        EXPECT_EQ(Clients, Model.Clients);
        // One table entry per distinct IPv6 client, none without them.
        std::set<std::string> DistinctV6;
        for (const std::string& Client : Model.Clients)
            if (Client[0] == '6')
                DistinctV6.insert(Client);
        EXPECT_EQ(Items.GetIpv6Clients().size(), DistinctV6.size());

        CParseFindings Findings = TakeFindings(Parser);
        EXPECT_EQ(BotsOf(Findings), Model.Bots);
        EXPECT_EQ(Findings.BotReasons.size(), Findings.BotIpNumbers.size());
        EXPECT_EQ(Findings.BotIpv6Reasons.size(), Findings.BotIpv6Clients.size());
        for (const auto& [Address, Reason] : Findings.BotIpv6Reasons)
        {
            ASSERT_LT(Reason.RecordIndex, Items.size());
            const CLogItem& Item = Items[size_t(Reason.RecordIndex)];
            EXPECT_EQ(ClientOf(Items, Item), "6 " + Ipv6NumberToStr(Address));
            EXPECT_EQ(Item.m_Request, "GET /wp-login.php");
            EXPECT_EQ(Reason.Pattern, "wp-login");
        }

        // Lines with a zone, brackets, quotes or nine groups are skipped either way and counted
        // as IPv6 (a port after brackets makes a tenth field).
        const CSkippedLines& Skipped = Parser.GetSkippedLines();
        EXPECT_EQ(Skipped.GetTotal(), Lines.size() - Items.size());
        EXPECT_EQ(Skipped.HostNameClient, 3u);
        EXPECT_EQ(Skipped.WrongFieldCount, 3u);
        EXPECT_EQ(Skipped.OtherClient, 0u);
        if (bIncludeIpv6)
            EXPECT_EQ(Skipped.Ipv6Client, 3u * 4u);
    }
}

// Parts of a log parsed apart (threads, blocks, files of a set) each number their IPv6 clients
// from 0; joined, they must name the same clients as one parse of the whole.
TEST(Ipv6ClientRecords, JoinedPartsNameTheSameClientsAsOneParse)
{
    CAhoCorasick Requests = MakeMatcher("wp-login");
    CAhoCorasick Agents = MakeMatcher("bot");
    const std::vector<std::string> Lines = MixedLog();
    const CParsed Model = ParseWithModel(Lines, true);
    for (size_t Cut = 0; Cut <= Lines.size(); Cut += 7)
    {
        SCOPED_TRACE(Cut);
        CLogItems First, Second;
        CLogLineParser FirstParser(Requests, Agents, First);
        CLogLineParser SecondParser(Requests, Agents, Second);
        FirstParser.SetIncludeIpv6Clients(true);
        SecondParser.SetIncludeIpv6Clients(true);
        for (size_t Index = 0; Index < Lines.size(); ++Index)
            (Index < Cut ? FirstParser : SecondParser).ParseLine(Lines[Index]);
        CParseFindings Findings = TakeFindings(FirstParser);
        const size_t FirstCount = First.size();
        Findings.Merge(TakeFindings(SecondParser), FirstCount);

        // Record by record from a part's range, as the block parser joins its workers.
        CLogItems ByRange;
        ByRange.AppendRange(First, 0, First.size());
        ByRange.AppendRange(Second, 0, Second.size() / 2);
        ByRange.AppendRange(Second, Second.size() / 2, Second.size());
        // Whole parts, as the runs of a file and the files of a set are joined.
        First.Append(std::move(Second));
        EXPECT_TRUE(Second.GetIpv6Clients().empty());

        for (const CLogItems* pJoined : {&First, &ByRange})
        {
            std::vector<std::string> Clients;
            for (const CLogItem& Item : *pJoined)
                Clients.push_back(ClientOf(*pJoined, Item));
            EXPECT_EQ(Clients, Model.Clients);
            std::set<std::string> DistinctV6;
            for (const std::string& Client : Model.Clients)
                if (Client[0] == '6')
                    DistinctV6.insert(Client);
            EXPECT_EQ(pJoined->GetIpv6Clients().size(), DistinctV6.size());
        }
        EXPECT_EQ(BotsOf(Findings), Model.Bots);
        for (const auto& [Address, Reason] : Findings.BotIpv6Reasons)
        {
            ASSERT_LT(Reason.RecordIndex, First.size());
            EXPECT_EQ(ClientOf(First, First[size_t(Reason.RecordIndex)]),
                      "6 " + Ipv6NumberToStr(Address));
        }
    }
}

namespace
{

// What the store holds after a load, in comparable form.
struct CStoreView
{
    std::vector<std::string> Clients;
    std::set<std::string> Bots;
    std::map<std::string, uint64_t> BotRecords;

    bool operator==(const CStoreView& Other) const
    {
        return Clients == Other.Clients && Bots == Other.Bots && BotRecords == Other.BotRecords;
    }
};

CStoreView ViewOf(const CLogItems& Items, CParseFindings& Findings)
{
    CStoreView View;
    for (const CLogItem& Item : Items)
        View.Clients.push_back(ClientOf(Items, Item));
    View.Bots = BotsOf(Findings);
    for (const auto& [IpNumber, Reason] : Findings.BotReasons)
        View.BotRecords["4 " + IpNumberToStr(IpNumber)] = Reason.RecordIndex;
    for (const auto& [Address, Reason] : Findings.BotIpv6Reasons)
        View.BotRecords["6 " + Ipv6NumberToStr(Address)] = Reason.RecordIndex;
    return View;
}

std::string Joined(const std::vector<std::string>& Lines, size_t Begin, size_t End)
{
    std::string Text;
    for (size_t Index = Begin; Index < End; ++Index)
        Text += Lines[Index] + "\n";
    return Text;
}

// The clients' keys, in their order, must list every IPv4 address in numeric order and then
// every IPv6 address in numeric order (the model orders by the system's binary forms).
void ExpectKeysInAddressOrder(const CLogItems& Items)
{
    std::map<uint64_t, std::string> ByKey;
    for (const CLogItem& Item : Items)
    {
        const std::string Text = Items.FormatClient(Item);
        EXPECT_EQ((Item.IsIpv6Client() ? "6 " : "4 ") + Text, ClientOf(Items, Item));
        const auto [Found, bAdded] = ByKey.emplace(GetClientKey(Item), Text);
        // One key, one client.
        EXPECT_EQ(Found->second, Text);
    }
    std::vector<std::pair<std::string, std::string>> Listed;
    for (const auto& [Key, Text] : ByKey)
    {
        unsigned char Binary[16] = {};
        const bool bIpv6 = Key >> 32 != 0;
        EXPECT_EQ(inet_pton(bIpv6 ? AF_INET6 : AF_INET, Text.c_str(), Binary), 1) << Text;
        Listed.emplace_back(std::string(bIpv6 ? "6" : "4") +
                                std::string(reinterpret_cast<char*>(Binary), bIpv6 ? 16 : 4),
                            Text);
    }
    EXPECT_TRUE(std::is_sorted(Listed.begin(), Listed.end()));
}

class CIpv6LoadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir.Write("BotRequests.txt", "wp-login\n");
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        m_pParser = std::make_unique<CLogParser>();
        m_pParser->SetIncludeIpv6Clients(true);
        m_pParser->m_BotRequests.Build();
        m_pParser->m_BotAgents.Build();
        // Enough lines that every thread gets a run, in two files a day apart.
        for (int Round = 0; Round < 30; ++Round)
            for (std::string Line : MixedLog())
            {
                if (Round >= 20)
                    Line.replace(Line.find("10/Oct"), 2, "11");
                m_Lines.push_back(Line);
            }
        CLogItems Items;
        CLogLineParser Parser(m_pParser->m_BotRequests, m_pParser->m_BotAgents, Items);
        Parser.SetIncludeIpv6Clients(true);
        for (const std::string& Line : m_Lines)
            Parser.ParseLine(Line);
        CParseFindings Findings = TakeFindings(Parser);
        m_Expected = ViewOf(Items, Findings);
        ASSERT_FALSE(Items.GetIpv6Clients().empty());
    }
    CStoreView StoreView()
    {
        ExpectKeysInAddressOrder(*m_pParser->m_LogItems);
        CParseFindings Findings = m_pParser->TakeFindings();
        return ViewOf(*m_pParser->m_LogItems, Findings);
    }

    CTempDir m_Dir;
    std::unique_ptr<CLogParser> m_pParser;
    std::vector<std::string> m_Lines;
    CStoreView m_Expected;
};

} // namespace

TEST_F(CIpv6LoadTest, EveryLoadPathGivesOneParsesClientsAndBots)
{
    const std::string Text = Joined(m_Lines, 0, m_Lines.size());
    const std::string Plain = m_Dir.Write("access.log", Text);
    m_pParser->SetMinBytesPerThread(1);
    for (const unsigned Threads : {1u, 2u, 4u})
    {
        SCOPED_TRACE("runs on " + std::to_string(Threads) + " threads");
        m_pParser->SetParseThreads(Threads);
        m_pParser->ParseLogFile(wxString(Plain));
        EXPECT_TRUE(StoreView() == m_Expected);
    }

    const std::string Packed = m_Dir.Write("access.log.zst", Compress(LOG_FORMAT_ZSTD, Text));
    for (const size_t BlockSize : {size_t(100), size_t(4096)})
        for (const unsigned Threads : {1u, 3u})
        {
            SCOPED_TRACE("blocks of " + std::to_string(BlockSize) + " on " +
                         std::to_string(Threads) + " threads");
            CLogInput Input(WidePath(Packed));
            CBlockParseSettings Settings;
            Settings.Threads = Threads;
            Settings.BlockSize = BlockSize;
            Settings.bIncludeIpv6Clients = true;
            CLogItems Items;
            CBlockParseFindings Findings;
            ASSERT_EQ(ParseLogBlocks(Input, m_pParser->m_BotRequests, m_pParser->m_BotAgents,
                                     Settings, Items, Findings),
                      LOAD_COMPLETE);
            EXPECT_TRUE(ViewOf(Items, Findings) == m_Expected);
            Items.SortIpv6Clients();
            ExpectKeysInAddressOrder(Items);
            EXPECT_TRUE(ViewOf(Items, Findings) == m_Expected);
        }

    // A set of two files, the later one named first.
    const size_t Split = m_Lines.size() * 2 / 3;
    const std::string Later =
        m_Dir.Write("b.log.gz", Compress(LOG_FORMAT_GZIP, Joined(m_Lines, Split, m_Lines.size())));
    const std::string Earlier = m_Dir.Write("a.log", Joined(m_Lines, 0, Split));
    ParseLogFileSet(*m_pParser, {wxString(Later), wxString(Earlier)});
    EXPECT_TRUE(StoreView() == m_Expected);

    // Off again, the same files give no IPv6 client.
    m_pParser->SetIncludeIpv6Clients(false);
    m_pParser->ParseLogFile(wxString(Plain));
    EXPECT_TRUE(m_pParser->m_LogItems->GetIpv6Clients().empty());
    for (const CLogItem& Item : *m_pParser->m_LogItems)
        EXPECT_FALSE(Item.IsIpv6Client());
    EXPECT_TRUE(m_pParser->m_BotIpv6Clients.empty());
}

TEST(Ipv6ClientRecords, HostileClientFieldsAreSkippedOrReadWhole)
{
    CAhoCorasick Requests = MakeMatcher("wp-login");
    CAhoCorasick Agents = MakeMatcher("bot");
    std::string Groups;
    for (int Index = 0; Index < 200000; ++Index)
        Groups += "ffff:";
    const std::string Fields[] = {
        Groups + "1",
        "::" + std::string(100000, 'f'),
        std::string(100000, ':'),
        std::string("2001:db8::\0", 11) + "1",
        "2001:db8::\xff\xfe",
        "\xef\xbb\xbf"
        "2001:db8::1",
        "2001:db8::1%" + std::string(1000, 'z'),
        std::string(8, '\0'),
    };
    CLogItems Items;
    CLogLineParser Parser(Requests, Agents, Items);
    Parser.SetIncludeIpv6Clients(true);
    for (const std::string& Field : Fields)
    {
        EXPECT_FALSE(Parser.ParseLine(LogLine(Field, "GET /wp-login.php")))
            << ::testing::PrintToString(Field.substr(0, 40));
        // Cut anywhere, the line is dropped or read, never more.
        const std::string Line = LogLine(Field, "GET /");
        for (size_t Length : {size_t(1), Field.size() / 2, Field.size(), Line.size() - 1})
            EXPECT_FALSE(Parser.ParseLine(std::string_view(Line.data(), Length)));
    }
    EXPECT_TRUE(Items.empty());
    EXPECT_TRUE(Items.GetIpv6Clients().empty());
    std::set<CIpv6Number> Bots;
    Parser.TakeBotIpv6Clients(Bots);
    EXPECT_TRUE(Bots.empty());
    // A whole line after them is read as ever.
    ASSERT_TRUE(Parser.ParseLine(LogLine("2001:db8::1", "GET /wp-login.php")));
    EXPECT_EQ(Items.FormatClient(Items[0]), "2001:db8::1");
}

// Grouped by /64, a client is its network: two addresses of one network are one client, shown as
// the network, a bot when any of its addresses was, on every load path.
TEST_F(CIpv6LoadTest, ClientsGroupedBySixtyFourAreTheirNetworks)
{
    const std::string Text = Joined(m_Lines, 0, m_Lines.size()) +
                             LogLine("2001:db8:1:2::77", "GET /wp-login.php") + "\n" +
                             LogLine("2001:db8:1:3::1", "GET /") + "\n";
    const std::string Plain = m_Dir.Write("access.log", Text);
    const std::string Packed = m_Dir.Write("access.log.gz", Compress(LOG_FORMAT_GZIP, Text));
    m_pParser->SetIpv6Prefix64(true);
    m_pParser->SetMinBytesPerThread(1);
    for (const std::string& Name : {Plain, Packed})
    {
        SCOPED_TRACE(Name);
        m_pParser->ParseLogFile(wxString(Name));
        const CLogItems& Items = *m_pParser->m_LogItems;
        const CClientSet Bots = MakeBotClientSet(*m_pParser);
        std::map<std::string, uint64_t> KeyOf;
        for (const CLogItem& Item : Items)
        {
            const std::string Client = Items.FormatClient(Item);
            EXPECT_EQ(KeyOf.emplace(Client, GetClientKey(Item)).first->second, GetClientKey(Item))
                << Client;
            EXPECT_EQ(Items.FormatClientKey(GetClientKey(Item)), Client);
            const bool bBot = m_pParser->IsBotClient(Item);
            EXPECT_EQ(Bots.Contains(Item), bBot) << Client;
            EXPECT_EQ(Bots.ContainsKey(GetClientKey(Item)), bBot) << Client;
            EXPECT_EQ(m_pParser->FindBotReason(Item) != nullptr, bBot) << Client;
            if (Item.IsIpv6Client())
                EXPECT_EQ(Client.substr(Client.size() - 3), "/64");
        }
        // "2001:db8::1" in its spellings and "2001:db8::1:0:0:1" are one network; its bot
        // request came from one of them.
        EXPECT_EQ(KeyOf.count("2001:db8::1"), 0u);
        ASSERT_EQ(KeyOf.count("2001:db8::/64"), 1u);
        ASSERT_EQ(KeyOf.count("2001:db8:1:2::/64"), 1u);
        EXPECT_TRUE(Bots.ContainsKey(KeyOf["2001:db8:1:2::/64"]));
        EXPECT_FALSE(Bots.ContainsKey(KeyOf["2001:db8:1:3::/64"]));
        EXPECT_EQ(KeyOf.count("192.0.2.1"), 1u);
        uint32_t Index = 0;
        ASSERT_TRUE(Items.FindIpv6Client(CIpv6Number{0x20010db800010002ull, 0x77}, Index));
        EXPECT_EQ(MakeIpv6ClientKey(Index), KeyOf["2001:db8:1:2::/64"]);
    }
}
