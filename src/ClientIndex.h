// The distinct client addresses of a log and the client of each record, so that a test about
// clients (the country, the bot set, an address block) is answered once per client and then
// read per record from a small table instead of being searched for in every record.
#pragma once

#include "LogItems.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class CClientIndex
{
public:
    // Numbers the clients of the records (IPv4 and IPv6) in the order of their first record.
    // False, with the index left empty, when *pCancel became true.
    bool Build(const CLogItems& Items, const std::atomic<bool>* pCancel = nullptr);

    size_t GetClientCount() const { return m_ClientKeys.size(); }
    // The client key (GetClientKey) of each client, by client number: keys of the records the
    // index was built from.
    const std::vector<uint64_t>& GetClientKeys() const { return m_ClientKeys; }
    // The client number of each record, by record index.
    const std::vector<uint32_t>& GetClientOfRecord() const { return m_ClientOfRecord; }

private:
    std::vector<uint64_t> m_ClientKeys;
    std::vector<uint32_t> m_ClientOfRecord;
};
