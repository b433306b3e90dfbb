// The line parser keeps one copy of each distinct request, user agent and status text, in tables
// that start small and double as texts come.
#include "LogLineParser.h"
#include "AhoCorasick.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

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
