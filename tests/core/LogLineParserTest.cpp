// The line parser keeps one copy of each distinct request, user agent and status text, in tables
// that start small and double as texts come.
#include "LogLineParser.h"
#include "AhoCorasick.h"

#include <gtest/gtest.h>

#include <map>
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

std::string RequestOf(int Index)
{
    return (Index % 7 == 0 ? "GET /wp-login/" : "GET /page/") + std::to_string(Index);
}

std::string AgentOf(int Index)
{
    return (Index % 11 == 0 ? "examplebot/" : "Mozilla/") + std::to_string(Index);
}

} // namespace

TEST(LogLineParser, EqualTextsShareOneCopyWhileTheTablesGrow)
{
    CAhoCorasick Requests = MakeMatcher("wp-login");
    CAhoCorasick Agents = MakeMatcher("bot");
    CLogItems Items;
    CLogLineParser Parser(Requests, Agents, Items);
    // Thousands of distinct texts of each kind double every table many times over; the second
    // round must find each text of the first.
    constexpr int DISTINCT = 3000;
    std::set<uint32_t> ExpectedBots;
    for (int Round = 0; Round < 2; ++Round)
        for (int Index = 0; Index < DISTINCT; ++Index)
        {
            const std::string Ip =
                "10.1." + std::to_string(Index / 256) + "." + std::to_string(Index % 256);
            const std::string Line = Ip + " - - [10/Oct/2023:13:55:36 +0000] \"" +
                                     RequestOf(Index) + "\" " + std::to_string(1000 + Index) +
                                     " 512 \"-\" \"" + AgentOf(Index) + "\"";
            ASSERT_TRUE(Parser.ParseLine(Line)) << Line;
            if (Index % 7 == 0 || Index % 11 == 0)
                ExpectedBots.insert((10u << 24) | (1u << 16) | uint32_t(Index));
        }

    ASSERT_EQ(Items.size(), size_t(2 * DISTINCT));
    for (int Index = 0; Index < DISTINCT; ++Index)
    {
        SCOPED_TRACE(Index);
        const CLogItem& First = Items[size_t(Index)];
        const CLogItem& Again = Items[size_t(DISTINCT + Index)];
        EXPECT_EQ(First.m_Request, RequestOf(Index));
        EXPECT_EQ(First.m_UserAgent, AgentOf(Index));
        EXPECT_EQ(First.m_StatusText, std::to_string(1000 + Index));
        EXPECT_EQ(First.GetStatus(), uint32_t(1000 + Index));
        EXPECT_EQ(Again.m_Request.data(), First.m_Request.data());
        EXPECT_EQ(Again.m_UserAgent.data(), First.m_UserAgent.data());
        EXPECT_EQ(Again.m_StatusText.data(), First.m_StatusText.data());
    }
    std::set<uint32_t> Bots;
    Parser.TakeBotIpNumbers(Bots);
    EXPECT_EQ(Bots, ExpectedBots);
}

namespace
{

// Lines of every kind the parser meets, some longer than a batch holds or near its size, with
// repeated texts so that lookups find earlier entries.
std::vector<std::string> MixedLines()
{
    const std::string Date = " - - [10/Oct/2023:13:55:36 +0000] ";
    std::vector<std::string> Lines;
    for (int Index = 0; Index < 300; ++Index)
    {
        const std::string Ip =
            "10.0." + std::to_string(Index % 5) + "." + std::to_string(Index % 7);
        const std::string Request =
            Index % 13 == 0 ? "GET /wp-login.php HTTP/1.1" : "GET /p/" + std::to_string(Index % 17);
        const std::string Agent = Index % 19 == 0 ? "examplebot/1.0" : "Mozilla/5.0";
        Lines.push_back(Ip + Date + "\"" + Request + "\" 200 5 \"-\" \"" + Agent + "\"");
        switch (Index % 10)
        {
        case 1:
            Lines.push_back(Ip + Date + "\"GET /" + std::string(900 + Index, 'x') +
                            "\" 404 5 \"-\" \"Mozilla/5.0\"");
            break;
        case 2:
            Lines.push_back(Ip + Date + "\"GET /" + std::string(3000, 'y') +
                            "\" 200 5 \"-\" \"examplebot/2\"");
            break;
        case 3:
            Lines.push_back("2001:db8::" + std::to_string(Index % 3) + Date +
                            "\"GET /v6 HTTP/1.1\" 200 5 \"-\" \"examplebot/6\"");
            break;
        case 4:
            Lines.push_back("::ffff:192.0.2." + std::to_string(Index % 4) + Date +
                            "\"GET /mapped HTTP/1.1\" 301 5 \"-\" \"Mozilla/5.0\"");
            break;
        case 5:
            Lines.push_back("host.example.com" + Date + "\"GET / HTTP/1.1\" 200 5 \"-\" \"-\"");
            break;
        case 6:
            Lines.push_back(Ip + " too few fields");
            Lines.push_back(std::string());
            break;
        case 7:
            Lines.push_back(Ip + Date + "\"GET /nul" + std::string(1, '\0') +
                            "byte\" 500 5 \"-\" \"Mozilla/5.0\"");
            break;
        default:
            break;
        }
    }
    return Lines;
}

struct CParsed
{
    CLogItems Items;
    CSkippedLines Skipped;
    std::set<uint32_t> Bots;
    std::set<CIpv6Number> Ipv6Bots;
    std::map<uint32_t, CBotReason> Reasons;
};

void Parse(const std::vector<std::string>& Lines, bool bBatched, bool bIpv6, CParsed& Parsed)
{
    CAhoCorasick Requests = MakeMatcher("wp-login");
    CAhoCorasick Agents = MakeMatcher("bot");
    CLogLineParser Parser(Requests, Agents, Parsed.Items);
    Parser.SetIncludeIpv6Clients(bIpv6);
    std::string Scratch;
    for (const std::string& Line : Lines)
    {
        if (!bBatched)
        {
            Parser.ParseLine(Line);
            continue;
        }
        // The caller's buffer may change as soon as the line is handed over.
        Scratch = Line;
        Parser.AddLine(Scratch);
        Scratch.assign(Scratch.size(), '#');
    }
    Parser.FlushLines();
    Parsed.Skipped = Parser.GetSkippedLines();
    Parser.TakeBotIpNumbers(Parsed.Bots);
    Parser.TakeBotIpv6Clients(Parsed.Ipv6Bots);
    Parser.TakeBotReasons(Parsed.Reasons, 0);
}

} // namespace

TEST(LogLineParser, LinesAddedInBatchesGiveWhatLineByLineParsingGives)
{
    const std::vector<std::string> Lines = MixedLines();
    for (const bool bIpv6 : {false, true})
    {
        SCOPED_TRACE(bIpv6 ? "IPv6 clients included" : "IPv6 clients skipped");
        CParsed One;
        CParsed Batched;
        Parse(Lines, false, bIpv6, One);
        Parse(Lines, true, bIpv6, Batched);
        ASSERT_EQ(Batched.Items.size(), One.Items.size());
        for (size_t Index = 0; Index < One.Items.size(); ++Index)
        {
            SCOPED_TRACE(Index);
            const CLogItem& Expected = One.Items[Index];
            const CLogItem& Item = Batched.Items[Index];
            EXPECT_EQ(Batched.Items.FormatClientKey(GetClientKey(Item)),
                      One.Items.FormatClientKey(GetClientKey(Expected)));
            EXPECT_EQ(Item.m_Time, Expected.m_Time);
            EXPECT_EQ(Item.GetStatus(), Expected.GetStatus());
            EXPECT_EQ(Item.m_StatusText, Expected.m_StatusText);
            EXPECT_EQ(Item.m_Request, Expected.m_Request);
            EXPECT_EQ(Item.m_UserAgent, Expected.m_UserAgent);
        }
        EXPECT_EQ(Batched.Skipped.WrongFieldCount, One.Skipped.WrongFieldCount);
        EXPECT_EQ(Batched.Skipped.Ipv6Client, One.Skipped.Ipv6Client);
        EXPECT_EQ(Batched.Skipped.HostNameClient, One.Skipped.HostNameClient);
        EXPECT_EQ(Batched.Skipped.OtherClient, One.Skipped.OtherClient);
        EXPECT_EQ(Batched.Bots, One.Bots);
        EXPECT_EQ(Batched.Ipv6Bots, One.Ipv6Bots);
        ASSERT_EQ(Batched.Reasons.size(), One.Reasons.size());
        for (const auto& [IpNumber, Reason] : One.Reasons)
        {
            const CBotReason& Other = Batched.Reasons.at(IpNumber);
            EXPECT_EQ(Other.Pattern, Reason.Pattern);
            EXPECT_EQ(Other.Field, Reason.Field);
            EXPECT_EQ(Other.RecordIndex, Reason.RecordIndex);
        }
        // The mix holds what it is meant to hold.
        EXPECT_GT(One.Skipped.WrongFieldCount, 0u);
        EXPECT_GT(One.Skipped.HostNameClient, 0u);
        EXPECT_GT(One.Bots.size(), 0u);
        EXPECT_EQ(One.Ipv6Bots.empty(), !bIpv6);
    }
}
