// A load on a thread of its own gives what a load on the caller's thread gives.
#include "LoadJob.h"

#include "CrawlerFacts.h"
#include "LogParser.h"
#include "TestSupport.h"

#include <memory>
#include <string>

namespace
{

std::string SmallLog(int Lines)
{
    std::string Log;
    for (int Line = 0; Line < Lines; ++Line)
        Log += "10.0.0." + std::to_string(Line % 200 + 1) +
               " - - [10/Oct/2023:13:55:36 +0000] \"GET /page-" + std::to_string(Line) +
               " HTTP/1.1\" 200 12 \"-\" \"" + (Line % 7 == 0 ? "Googlebot/2.1" : "Mozilla/5.0") +
               "\"\n";
    return Log;
}

} // namespace

TEST(LoadJob, GivesTheRecordsAndOutcomeOfALoadOnTheCallersThread)
{
    CTempDir Dir;
    const std::string Log = Dir.Write("access.log", SmallLog(5000));
    CLogParser Direct;
    Direct.ParseLogFile(Log);

    auto pParser = std::make_shared<CLogParser>();
    CLoadRequest Request;
    Request.FileNames = {Log};
    CLoadJob Job(pParser, Request);
    // WaitFor returns false while the job is still running, so Finish is called here on a job that
    // is already done. The test of the crawler facts calls Finish without waiting first.
    while (!Job.WaitFor(10))
    {
    }
    const CLoadResult Result = Job.Finish();
    EXPECT_EQ(Result.Outcome, LOAD_COMPLETE);
    EXPECT_EQ(Result.Records, Direct.m_LogItems->size());
    // Has to stop the test on a difference, because the loop below indexes both stores with the
    // same number.
    ASSERT_EQ(pParser->m_LogItems->size(), Direct.m_LogItems->size());
    for (size_t Index = 0; Index < Direct.m_LogItems->size(); ++Index)
        ASSERT_EQ((*pParser->m_LogItems)[Index].m_Request, (*Direct.m_LogItems)[Index].m_Request);
    EXPECT_EQ(pParser->m_BotIpNumbers, Direct.m_BotIpNumbers);
}

TEST(LoadJob, AJobLeftRunningIsEndedByItsDestructor)
{
    CTempDir Dir;
    const std::string Log = Dir.Write("access.log", SmallLog(20000));
    auto pParser = std::make_shared<CLogParser>();
    CLoadRequest Request;
    Request.FileNames = {Log};
    {
        // Leaves scope without WaitFor or Finish. The destructor must not return before the job's
        // thread has let go of the parser, or that thread and the load below would write to the
        // same store.
        CLoadJob Job(pParser, Request);
    }
    // The store is the job's no longer: a load on it works as always.
    EXPECT_EQ(pParser->ParseLogFile(Log), size_t(20000));
}

// The crawler facts come with the records, computed on the job's thread; none without data.
TEST(LoadJob, ComputesTheCrawlerFactsOfTheRecords)
{
    CTempDir Dir;
    const std::string Log = Dir.Write("access.log", SmallLog(5000));
    auto pData = std::make_shared<CCrawlerData>();
    ASSERT_TRUE(pData->m_Families.LoadText("Googlebot\tsearch\tGooglebot\n"));
    // Called after the families are loaded and before the data is handed to a job, which then only
    // shares it.
    pData->LinkFamiliesToRanges();
    for (const bool bWithData : {true, false})
    {
        auto pParser = std::make_shared<CLogParser>();
        CLoadRequest Request;
        Request.FileNames = {Log};
        CLoadJob Job(pParser, Request, bWithData ? pData : nullptr);
        // Waits for the whole job, so the facts are ready when they are fetched on the next line.
        Job.Finish();
        const std::shared_ptr<const CCrawlerFacts> pFacts = Job.GetCrawlerFacts();
        if (!bWithData)
        {
            EXPECT_EQ(pFacts, nullptr);
            continue;
        }
        ASSERT_NE(pFacts, nullptr);
        // The same computation on this thread, over the records the job stored, serves as the
        // reference.
        const std::shared_ptr<const CCrawlerFacts> pExpected =
            ComputeCrawlerFacts(pData, *pParser->m_LogItems);
        ASSERT_EQ(pFacts->GetClients().size(), 200u);
        ASSERT_EQ(pFacts->GetClients().size(), pExpected->GetClients().size());
        for (size_t Index = 0; Index < pFacts->GetClients().size(); ++Index)
        {
            // Clients are compared by index, so both computations must also list them in the same
            // order.
            const CClientEvidence& Client = pFacts->GetClients().GetClients()[Index];
            EXPECT_EQ(Client.IpNumber, pExpected->GetClients().GetClients()[Index].IpNumber);
            // 5000 lines over 200 addresses make 25 records each.
            EXPECT_EQ(Client.RecordCount, 25u);
            EXPECT_EQ(pFacts->GetFamilyName(Client),
                      pExpected->GetFamilyName(pExpected->GetClients().GetClients()[Index]));
        }
    }
}

// The window fills its views once the records are read, while the crawler facts are still
// computed: by then every record must be in the store, and the outcome the one Finish gives.
TEST(LoadJob, RecordsAreWholeOnceReadEvenWhileTheFactsAreComputed)
{
    CTempDir Dir;
    const std::string Log = Dir.Write("access.log", SmallLog(50000));
    auto pData = std::make_shared<CCrawlerData>();
    ASSERT_TRUE(pData->m_Families.LoadText("Googlebot\tsearch\tGooglebot\n"));
    pData->LinkFamiliesToRanges();
    for (const bool bTimed : {false, true})
    {
        // A new parser in each round keeps the records of the first round from satisfying the
        // checks of the second.
        auto pParser = std::make_shared<CLogParser>();
        CLoadRequest Request;
        Request.FileNames = {Log};
        CLoadJob Job(pParser, Request, pData);
        // Tries both forms of the wait: the one with a time limit is called until it returns true,
        // the one without blocks until the records are read.
        if (bTimed)
            while (!Job.WaitForRecords(5))
            {
            }
        else
            Job.WaitForRecords();
        // Reads the store before Finish, while the job may still be running. This works only as
        // long as the job adds and changes no records once WaitForRecords has reported them read.
        EXPECT_EQ(pParser->m_LogItems->size(), size_t(50000));
        // The last line of the log must be the last record, which a count alone would not show.
        EXPECT_EQ((*pParser->m_LogItems)[49999].m_Request, "GET /page-49999 HTTP/1.1");
        const CLoadResult Result = Job.Finish();
        EXPECT_EQ(Result.Outcome, LOAD_COMPLETE);
        EXPECT_EQ(Result.Records, size_t(50000));
        ASSERT_NE(Job.GetCrawlerFacts(), nullptr);
    }
}
