// What the records of a log show about each client beside the bot verdict: the crawler family
// its user agent names with the verdict on its address, and the behaviour that tells crawlers
// and scanners apart (robots.txt, failed requests, probes for weak spots, request rate).
#pragma once

#include "CrawlerData.h"
#include "Ipv6Address.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CLogItems;
struct CLogItem;

struct CClientEvidence
{
    static constexpr uint64_t NO_RECORD = UINT64_MAX;

    // The client's IPv4 address; 0 for an IPv6 client (bIpv6), whose address (or /64 network,
    // where the records group clients by it) is Ipv6Address.
    uint32_t IpNumber = 0;
    bool bIpv6 = false;
    CIpv6Number Ipv6Address;
    uint32_t RecordCount = 0;
    // Records answered with a status from 400 to 499.
    uint32_t Status4xxCount = 0;
    // Records whose request contains a probe path (CProbePaths).
    uint32_t ProbeCount = 0;
    // The most records in one minute of the clock (m_Time / 60). Servers log a request when it
    // ends, with the time it began, so records come a little out of order: the count is exact
    // as long as none is logged more than a minute after a later-timed record of the client.
    uint32_t PeakPerMinute = 0;
    // The family named by the first of the client's user agents, in file order, that names one;
    // CCrawlerFamilies::NO_FAMILY when none does.
    uint16_t Family = CCrawlerFamilies::NO_FAMILY;
    CrawlerVerification Verification = VERIFICATION_NONE;
    bool bFetchedRobots = false;
    // Some record has an empty user agent ("" or "-").
    bool bEmptyAgent = false;
    // The earliest and the latest valid m_Time of the client's records; 0 when none is valid.
    int64_t FirstTime = 0;
    int64_t LastTime = 0;
    // Indexes in the record vector: the client's first record, the record whose user agent named
    // the family, the first probe request.
    uint64_t FirstRecord = 0;
    uint64_t FamilyRecord = NO_RECORD;
    uint64_t FirstProbeRecord = NO_RECORD;

    // Status4xxCount / RecordCount, 0 without records.
    double Get4xxShare() const
    {
        return RecordCount ? double(Status4xxCount) / double(RecordCount) : 0.0;
    }
};

// A client is a scanner when its family's purpose is "scanner", or when it asked for at least
// SCANNER_MIN_PROBES probe paths and at least half of all its requests failed with a 4xx status
// (a site's own WordPress users ask for wp-login.php too, but get answers).
constexpr uint32_t SCANNER_MIN_PROBES = 3;
constexpr double SCANNER_MIN_4XX_SHARE = 0.5;
bool IsScannerClient(const CClientEvidence& Client, const CCrawlerFamilies& Families);
// The user agent that named the client is an HTTP library ("python-requests", "curl", ...).
bool HasLibraryAgent(const CClientEvidence& Client, const CCrawlerFamilies& Families);

// The evidence of every client of a log in listing order: every IPv4 client in ascending address
// order, then every IPv6 client in ascending address order.
class CClientEvidenceTable
{
public:
    const std::vector<CClientEvidence>& GetClients() const { return m_Clients; }
    // The IPv4 client's evidence, or null when the address made no record (or nothing was
    // computed). One hash lookup, so that passes over all records (the CSV, a filter) can ask
    // per record.
    const CClientEvidence* Find(uint32_t IpNumber) const;
    // The IPv6 client's evidence (its /64 network's where clients are grouped by it), or null.
    const CClientEvidence* FindIpv6(const CIpv6Number& Address) const;
    // The evidence of a record's client, IPv4 or IPv6; Items holds the record.
    const CClientEvidence* Find(const CLogItem& Item, const CLogItems& Items) const;
    bool empty() const { return m_Clients.empty(); }
    size_t size() const { return m_Clients.size(); }
    // Whether the IPv6 clients are /64 networks (the records grouped them so).
    bool IsIpv6Prefix64() const { return m_bIpv6Prefix64; }

private:
    friend CClientEvidenceTable ComputeClientEvidence(const CLogItems& Items,
                                                      const CCrawlerData& Data, unsigned Threads,
                                                      size_t MinRecordsPerThread);
    void BuildIndex();

    std::vector<CClientEvidence> m_Clients;
    // Where the IPv6 clients begin in m_Clients.
    size_t m_Ipv6Begin = 0;
    bool m_bIpv6Prefix64 = false;
    // Open addressing over a power-of-two table: index in m_Clients plus one, 0 for empty.
    std::vector<uint32_t> m_Slots;
};

// One pass over the records: each of up to Threads threads reads a run of at least
// MinRecordsPerThread records (fewer records use fewer threads), and the runs are joined in file
// order, so the result is that of one thread. Returns an empty table, having read nothing, when
// none of the crawler data was loaded.
CClientEvidenceTable ComputeClientEvidence(const CLogItems& Items, const CCrawlerData& Data,
                                           unsigned Threads = 2,
                                           size_t MinRecordsPerThread = 65536);
