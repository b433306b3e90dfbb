/*
 * Loads log files on a worker thread, then computes crawler facts from the records, while other
 * threads poll or wait. Each of the two stages stores its result and sets its flag under the mutex
 * before it notifies. WaitForRecords returns after the first stage, WaitFor and Finish only after
 * the second.
 */
#include "LoadJob.h"

#include "CrawlerFacts.h"
#include "LogParser.h"

#include <chrono>
#include <system_error>

CLoadJob::CLoadJob(std::shared_ptr<CLogParser> pParser, CLoadRequest Request,
                   std::shared_ptr<const CCrawlerData> pCrawlerData)
    : m_pParser(std::move(pParser)), m_Request(std::move(Request)),
      m_pCrawlerData(std::move(pCrawlerData))
{
    // The caller's own progress handler, if any, is called too.
    auto Forward = m_Request.OnProgress;
    // Forward was copied out first, since the new handler would otherwise call itself. It is
    // called after the lock is released, so it may call GetProgress without a deadlock.
    m_Request.OnProgress = [this, Forward](const CLoadProgress& Progress)
    {
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_Progress = Progress;
        }
        if (Forward)
            Forward(Progress);
    };
    m_Request.pCancel = &m_bCancel;
    auto Work = [this]
    {
        CLoadResult Result = LoadLogFiles(*m_pParser, m_Request);
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_Result = std::move(Result);
            m_bRecordsRead = true;
        }
        m_Ended.notify_all();
        // Here rather than on the caller's thread, which is the window's: the window fills its
        // views meanwhile.
        std::shared_ptr<const CCrawlerFacts> pFacts =
            ComputeCrawlerFacts(m_pCrawlerData, *m_pParser->m_LogItems);
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_pCrawlerFacts = std::move(pFacts);
        m_bEnded = true;
        m_Ended.notify_all();
    };
    try
    {
        // The thread gets a copy of Work, which leaves the original usable if no thread can be
        // started.
        m_Thread = std::thread(Work);
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the load runs here, and the caller finds it ended.
        Work();
    }
}

CLoadJob::~CLoadJob()
{
    // Nothing is left to join after Finish or when the load ran in the constructor. Otherwise the
    // join must come before the members go, as the worker uses them.
    if (m_Thread.joinable())
    {
        Cancel();
        m_Thread.join();
    }
}

bool CLoadJob::WaitFor(unsigned Milliseconds)
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    // Both stages signal the same condition variable, so a wake-up after the first one finds
    // m_bEnded false and the wait goes on for the remaining time.
    return m_Ended.wait_for(Lock, std::chrono::milliseconds(Milliseconds),
                            [this] { return m_bEnded; });
}

bool CLoadJob::WaitForRecords(unsigned Milliseconds)
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    return m_Ended.wait_for(Lock, std::chrono::milliseconds(Milliseconds),
                            [this] { return m_bRecordsRead; });
}

void CLoadJob::WaitForRecords()
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    m_Ended.wait(Lock, [this] { return m_bRecordsRead; });
}

CLoadProgress CLoadJob::GetProgress() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_Progress;
}

std::shared_ptr<const CCrawlerFacts> CLoadJob::GetCrawlerFacts() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_pCrawlerFacts;
}

CLoadResult CLoadJob::Finish()
{
    // Joining comes before locking: the worker needs the mutex to store its results and would
    // never end if it were held here.
    if (m_Thread.joinable())
        m_Thread.join();
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_Result;
}
