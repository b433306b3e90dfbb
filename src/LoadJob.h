// A load run on a thread of its own, so that the window stays responsive, shows the progress and
// can cancel it; also used to start the load of a log named on the command line before the
// toolkit has started.
#pragma once

#include "LogLoad.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class CCrawlerData;
class CCrawlerFacts;
class CLogParser;

class CLoadJob
{
public:
    // Starts loading the request's files into the store at once. The store must not be used
    // elsewhere until the records are read (WaitForRecords), and only read until Finish has
    // returned. With crawler data, the crawler facts of the records are computed on the job's
    // thread too, once the records are read (so the job ends after them).
    CLoadJob(std::shared_ptr<CLogParser> pParser, CLoadRequest Request,
             std::shared_ptr<const CCrawlerData> pCrawlerData = nullptr);
    // Cancels and waits when the load still runs.
    ~CLoadJob();
    CLoadJob(const CLoadJob&) = delete;
    CLoadJob& operator=(const CLoadJob&) = delete;

    // True once the load has ended, waiting at most Milliseconds for it.
    bool WaitFor(unsigned Milliseconds);
    // True once the records are read (the crawler facts may still be computed), waiting at most
    // Milliseconds for it.
    bool WaitForRecords(unsigned Milliseconds);
    // Waits as long as it takes for the records to be read.
    void WaitForRecords();
    // The last progress the load reported.
    CLoadProgress GetProgress() const;
    // Asks the load to end soon; it keeps what it read (LOAD_CANCELLED).
    void Cancel() { m_bCancel = true; }
    // Waits for the end and gives the result; the store then holds the records.
    CLoadResult Finish();
    const std::shared_ptr<CLogParser>& GetParser() const { return m_pParser; }
    const CLoadRequest& GetRequest() const { return m_Request; }
    const std::shared_ptr<const CCrawlerData>& GetCrawlerData() const { return m_pCrawlerData; }
    // The crawler facts of the loaded records once Finish has returned; null without crawler
    // data.
    std::shared_ptr<const CCrawlerFacts> GetCrawlerFacts() const;

private:
    std::shared_ptr<CLogParser> m_pParser;
    CLoadRequest m_Request;
    std::shared_ptr<const CCrawlerData> m_pCrawlerData;
    std::shared_ptr<const CCrawlerFacts> m_pCrawlerFacts;
    std::atomic<bool> m_bCancel{false};
    mutable std::mutex m_Mutex;
    std::condition_variable m_Ended;
    bool m_bRecordsRead = false;
    bool m_bEnded = false;
    CLoadProgress m_Progress;
    CLoadResult m_Result;
    std::thread m_Thread;
};
