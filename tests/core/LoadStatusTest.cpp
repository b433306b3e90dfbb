// The status-bar text after a load: the count, the IPv6 lines left out, what went wrong.
#include "LoadOutcome.h"
#include "LogFileSet.h"
#include "LogParser.h"
#include "TestSupport.h"

#include <memory>
#include <string>

namespace
{

std::string LogLine(const std::string& Client, const std::string& Request = "GET /")
{
    return Client + " - - [10/Oct/2023:13:55:36 +0000] \"" + Request +
           "\" 200 5 \"-\" \"Mozilla/5.0\"\n";
}

class CLoadStatusTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        m_pParser = std::make_unique<CLogParser>();
    }
    // The text the window shows after loading these files.
    std::string StatusAfterLoading(const std::vector<std::string>& Texts)
    {
        std::vector<wxString> Paths;
        for (size_t Index = 0; Index < Texts.size(); ++Index)
            Paths.emplace_back(m_Dir.Write("access.log." + std::to_string(Index), Texts[Index]));
        if (Paths.size() == 1)
            m_pParser->ParseLogFile(Paths.front());
        else
            ParseLogFileSet(*m_pParser, Paths);
        return FormatLoadStatus(m_pParser->m_LoadResult, m_pParser->m_SkippedLines.Ipv6Client);
    }

    CTempDir m_Dir;
    std::unique_ptr<CLogParser> m_pParser;
};

} // namespace

TEST_F(CLoadStatusTest, SaysHowManyIpv6LinesWereSkipped)
{
    struct CCase
    {
        std::vector<std::string> Texts;
        std::string Status;
    };
    const std::string V4 = LogLine("192.0.2.1");
    const CCase Cases[] = {
        // Without IPv6 clients the text is exactly the count, whatever else was dropped.
        {{V4 + V4}, "2 log records processed"},
        {{V4 + "not a log line\n" + LogLine("crawler.example.com") + LogLine("-")},
         "1 log records processed"},
        {{""}, "0 log records processed"},
        // Every line from an IPv6 client counts, also those with a zone or brackets, which the
        // option would not include either.
        {{V4 + LogLine("2001:db8::1") + LogLine("2001:db8::2") + LogLine("[2001:db8::3]")},
         "1 log records processed; 3 IPv6 lines skipped (View > Include IPv6 clients)"},
        {{LogLine("::1") + LogLine("fe80::1%eth0")},
         "0 log records processed; 2 IPv6 lines skipped (View > Include IPv6 clients)"},
        // The note comes before what went wrong; a set counts the lines of all its files.
        {{V4, LogLine("2001:db8::1"), V4 + LogLine("2001:db8::1")},
         "2 log records processed from 3 files; 2 IPv6 lines skipped (View > Include IPv6 "
         "clients)"},
        {{V4, std::string("\x89PNG\r\n\x1a\n\0\0", 10), LogLine("2001:db8::1") + V4},
         "2 log records processed from 3 files; 1 IPv6 lines skipped (View > Include IPv6 "
         "clients); access.log.1 is not a text "
         "log"},
    };
    for (const CCase& Case : Cases)
        EXPECT_EQ(StatusAfterLoading(Case.Texts), Case.Status) << Case.Status;
}

TEST(LoadStatus, TheIpv6NoteStandsRightAfterTheCount)
{
    CLoadResult Result;
    Result.Records = 12;
    Result.Outcome = LOAD_ENDED_EARLY;
    EXPECT_EQ(FormatLoadStatus(Result, 0), "12 log records processed; the file ended early");
    EXPECT_EQ(
        FormatLoadStatus(Result, 3),
        "12 log records processed; 3 IPv6 lines skipped (View > Include IPv6 clients); the file "
        "ended early");
    // With IPv6 clients included, the lines still skipped (a zone, brackets) are told plainly.
    EXPECT_EQ(FormatLoadStatus(Result, 3, true),
              "12 log records processed; 3 IPv6 lines skipped; the file ended early");
    EXPECT_EQ(FormatLoadStatus(Result), FormatLoadStatus(Result, 0));
}
