// Applies record queries (RecordQuery.h) to the records of one log, off the GUI thread and on
// several cores, giving the indexes of the matching records in file order: what the List View
// shows (CSortedListView::m_IncludedItems), the tree, the Timeline, the analysis windows and
// the command line's --filter all take the same vector.
#pragma once

#include "LogItems.h"
#include "RecordQuery.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CClientFacts;
class CClientIndex;
class CMethodIndex;

// Told after each few thousand records how many of the log's records have been looked at so
// far, and how many there are; called on the matching threads, one call at a time.
using CFilterProgress = std::function<void(size_t RecordsDone, size_t RecordsTotal)>;

class CRecordFilter
{
public:
    // One filter per parsed log. The records must not change while the filter holds them (a
    // parse makes a new vector). Without client facts (null) no address is a bot or has a
    // country, so is:general and country:none match every record.
    CRecordFilter(CLogItemsPtr pItems, std::shared_ptr<const CClientFacts> pFacts);
    ~CRecordFilter();
    CRecordFilter(const CRecordFilter&) = delete;
    CRecordFilter& operator=(const CRecordFilter&) = delete;

    // Threads a match uses; 0 (the default) means one per processor core. The result does not
    // depend on it.
    void SetThreads(unsigned Count) { m_Threads = Count; }

    // Fills Rows with the indexes of the records that match the query, ascending; an empty
    // query matches every record. Returns false, with Rows empty, when *pCancel became true
    // before the match was complete; the flag is looked at every few thousand records. May run
    // on any thread, and on several at once. The first query about clients (ip:, country:,
    // is:) numbers the log's clients, the first about a client fact asks the facts once per
    // client, and the first about methods numbers the records' methods; later queries reuse
    // all three.
    bool Run(const CRecordQuery& Query, std::vector<int32_t>& Rows,
             const std::atomic<bool>* pCancel = nullptr,
             const CFilterProgress& OnProgress = CFilterProgress());

    // Numbers the clients and the methods now (after a load, on the load's thread), so that the
    // first query about them need not; false when cancelled.
    bool Prepare(const std::atomic<bool>* pCancel = nullptr);

    // Drops the answers of the client facts, for when they have changed (an address verified
    // later); the next query asks again.
    void ForgetClientFacts();

    const CLogItemsPtr& GetItems() const { return m_pItems; }

private:
    // A per-client text (country) as a small table: the distinct texts and each client's.
    struct CClientTexts
    {
        std::vector<std::string> Texts;
        std::vector<uint32_t> TextOfClient;
    };

    // For each client, whether it passes every client term; false when cancelled.
    bool FindClientVerdicts(const std::vector<const CQueryTerm*>& Terms,
                            const std::atomic<bool>* pCancel,
                            std::shared_ptr<const CClientIndex>& pIndex,
                            std::vector<uint8_t>& Verdicts);
    // With m_Mutex held: the indexes, unless they exist; false when cancelled.
    bool BuildClientIndex(const std::atomic<bool>* pCancel);
    bool BuildMethodIndex(const std::atomic<bool>* pCancel);
    // The method of each record, numbered by the first query about methods; false when
    // cancelled.
    bool GetMethodIndex(const std::atomic<bool>* pCancel,
                        std::shared_ptr<const CMethodIndex>& pMethods);
    const std::vector<uint8_t>* GetClientFlag(const std::string& Name,
                                              const std::atomic<bool>* pCancel);
    const CClientTexts* GetClientTexts(const std::string& Field, const std::atomic<bool>* pCancel);

    CLogItemsPtr m_pItems;
    std::shared_ptr<const CClientFacts> m_pFacts;
    unsigned m_Threads = 0;
    // Guards the indexes and the facts learnt; the match itself runs without it.
    std::mutex m_Mutex;
    std::shared_ptr<const CClientIndex> m_pIndex;
    std::shared_ptr<const CMethodIndex> m_pMethods;
    // By flag name, one byte per client number.
    std::map<std::string, std::vector<uint8_t>> m_Flags;
    std::map<std::string, CClientTexts> m_Texts;
};
