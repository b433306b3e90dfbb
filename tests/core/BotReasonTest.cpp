/*
 * Checks why the log parser calls a client a bot, and how it counts the lines it can't use. The
 * fixture writes pattern files and a small log into a temporary directory, parses the log and
 * looks at the parser's public results. Each test runs with one parse thread and with three,
 * because results gathered by separate threads must join into what a single thread finds.
 */
#include "LogParser.h"

#include "IpAddress.h"
#include "TestSupport.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{
std::string LogLine(const std::string& Ip, const std::string& Request,
                    const std::string& UserAgent = "Mozilla/5.0")
{
    return Ip + " - - [10/Oct/2023:13:55:36 +0200] \"" + Request + "\" 200 123 \"-\" \"" +
           UserAgent + "\"\n";
}

uint32_t Ip(const char* pText)
{
    uint32_t IpNumber = 0;
    // EXPECT rather than ASSERT: ASSERT returns without a value, which a function returning a
    // number can't do.
    EXPECT_TRUE(StrToIpNumber(pText, std::strlen(pText), IpNumber)) << pText;
    return IpNumber;
}

// A store with the pattern files "bot"/"Crawler" (agents) and "/wp-login"/"/.env" (requests).
class CBotReasonTest : public testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        m_Dir.Write("BotAgents.txt", "bot\nCrawler\n");
        m_Dir.Write("BotRequests.txt", "/wp-login\n/.env\n");
        // The parser is built while the directory with the pattern files is the working directory,
        // so the files have to be written before this point. The scope ends with SetUp, hence the
        // full path in Parse.
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        m_pParser = std::make_unique<CLogParser>();
        // Several threads on tiny files: every run holds a few lines.
        m_pParser->SetParseThreads(GetParam());
        m_pParser->SetMinBytesPerThread(1);
    }
    size_t Parse(const std::string& Text)
    {
        return m_pParser->ParseLogFile(wxString(m_Dir.Write("access.log", Text)));
    }

    CTempDir m_Dir;
    std::unique_ptr<CLogParser> m_pParser;
};
} // namespace

TEST_P(CBotReasonTest, KeepsPatternFieldAndFirstMatchingRecord)
{
    std::string Log;
    Log += LogLine("10.0.0.1", "GET /wp-login.php HTTP/1.1", "Googlebot/2.1"); // 0
    Log += LogLine("10.0.0.2", "GET / HTTP/1.1", "MyCrawler 1.0");             // 1
    Log += LogLine("10.0.0.3", "GET / HTTP/1.1");                              // 2
    Log += LogLine("10.0.0.3", "GET /about HTTP/1.1");                         // 3
    Log += LogLine("10.0.0.3", "GET /.env HTTP/1.1", "Crawler");               // 4
    Log += LogLine("10.0.0.3", "GET /wp-login HTTP/1.1");                      // 5
    Log += LogLine("10.0.0.4", "GET / HTTP/1.1");                              // 6
    ASSERT_EQ(Parse(Log), 7u);

    struct CCase
    {
        const char* pIp;
        const char* pPattern;
        BotField Field;
        uint64_t RecordIndex;
    };
    // The request is searched first, so it wins where both fields hold a pattern; the third
    // client's first bot record is its third record.
    const CCase Cases[] = {
        {"10.0.0.1", "/wp-login", BOT_FIELD_REQUEST, 0},
        {"10.0.0.2", "Crawler", BOT_FIELD_USER_AGENT, 1},
        {"10.0.0.3", "/.env", BOT_FIELD_REQUEST, 4},
    };
    for (const CCase& Case : Cases)
    {
        const CBotReason* pReason = m_pParser->FindBotReason(Ip(Case.pIp));
        ASSERT_NE(pReason, nullptr) << Case.pIp;
        EXPECT_EQ(pReason->Pattern, Case.pPattern) << Case.pIp;
        EXPECT_EQ(pReason->Field, Case.Field) << Case.pIp;
        EXPECT_EQ(pReason->RecordIndex, Case.RecordIndex) << Case.pIp;
        EXPECT_EQ(m_pParser->m_BotIpNumbers.count(Ip(Case.pIp)), 1u);
    }
    EXPECT_EQ(m_pParser->FindBotReason(Ip("10.0.0.4")), nullptr);
    // One reason for each bot address, so neither collection may hold an entry the other lacks.
    EXPECT_EQ(m_pParser->m_BotReasons.size(), m_pParser->m_BotIpNumbers.size());
}

TEST_P(CBotReasonTest, ReasonsDescribeTheLastParseOnly)
{
    Parse(LogLine("10.0.0.1", "GET /.env HTTP/1.1"));
    ASSERT_NE(m_pParser->FindBotReason(Ip("10.0.0.1")), nullptr);
    // The same client comes back with a harmless request; a reason left from the first parse would
    // show here.
    Parse(LogLine("10.0.0.1", "GET / HTTP/1.1"));
    EXPECT_EQ(m_pParser->FindBotReason(Ip("10.0.0.1")), nullptr);
    EXPECT_TRUE(m_pParser->m_BotReasons.empty());
}

// A pattern must match the stored bytes exactly: the reason holds them, NUL and all.
TEST_P(CBotReasonTest, PatternKeepsTheBytesOfTheField)
{
    // The length 3 keeps the NUL, where a plain C string would end. "bot" is a separate literal
    // because b is a hex digit and would be read as part of the \xff escape.
    std::string Agent = std::string("x\0y", 3) + " \xff" + "bot";
    Parse(LogLine("10.0.0.9", "GET / HTTP/1.1", Agent));
    const CBotReason* pReason = m_pParser->FindBotReason(Ip("10.0.0.9"));
    ASSERT_NE(pReason, nullptr);
    EXPECT_EQ(pReason->Pattern, "bot");
    EXPECT_EQ(pReason->Field, BOT_FIELD_USER_AGENT);
}

TEST_P(CBotReasonTest, CountsSkippedLinesByReason)
{
    std::string Log;
    Log += "short line\n";
    Log += LogLine("10.0.0.1", "GET / HTTP/1.1") + "";
    Log += LogLine("2001:db8::1", "GET / HTTP/1.1");
    Log += LogLine("[2001:db8::2]", "GET / HTTP/1.1");
    Log += LogLine("::ffff:192.0.2.1", "GET / HTTP/1.1");
    Log += LogLine("crawl-66.example.com", "GET / HTTP/1.1");
    Log += LogLine("localhost", "GET / HTTP/1.1");
    Log += LogLine("300.1.1.1", "GET / HTTP/1.1");
    Log += LogLine("-", "GET / HTTP/1.1");
    // The quotes inside the request close it early and open another quoted field, so this line has
    // too many fields where "short line" has too few.
    Log += LogLine("10.0.0.1", "GET / HTTP/1.1 extra\" x \"y");
    ASSERT_EQ(Parse(Log), 1u);
    const CSkippedLines& Skipped = m_pParser->m_SkippedLines;
    EXPECT_EQ(Skipped.WrongFieldCount, 2u);
    EXPECT_EQ(Skipped.Ipv6Client, 3u);
    EXPECT_EQ(Skipped.HostNameClient, 2u);
    EXPECT_EQ(Skipped.OtherClient, 2u);
    EXPECT_EQ(Skipped.GetTotal(), 9u);
    // A dropped line never makes its client a bot, nor counts as a bot record.
    EXPECT_TRUE(m_pParser->m_BotReasons.empty());
}

INSTANTIATE_TEST_SUITE_P(Threads, CBotReasonTest, testing::Values(1u, 3u));
