// The number of records of each client of one record vector, IPv4 and IPv6: what the report
// counts clients, countries and bots by.
#pragma once

#include "LogItems.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CClientRecordCounts
{
public:
    // Items must be the vector whose records are added: an IPv6 client is counted by its index
    // in Items' table.
    explicit CClientRecordCounts(const CLogItems& Items) : m_Ipv6(Items.GetIpv6Clients().size(), 0)
    {
    }

    void Add(const CLogItem& Item)
    {
        // The IPv4 map is all a log without IPv6 clients pays for, as before they existed.
        if (!Item.IsIpv6Client())
            ++m_Ipv4[Item.m_IpNumber];
        else if (Item.m_IpNumber < m_Ipv6.size())
            ++m_Ipv6[Item.m_IpNumber];
        else
            wxFAIL_MSG("an IPv6 client outside its vector's table");
    }

    // Clients with at least one record.
    size_t GetClientCount() const;
    // 0 for a client without records.
    uint64_t GetIpv4(uint32_t IpNumber) const
    {
        const auto Found = m_Ipv4.find(IpNumber);
        return Found != m_Ipv4.end() ? Found->second : 0;
    }
    // By the client's index in the table of the vector counted; 0 past its end.
    uint64_t GetIpv6(uint32_t Index) const { return Index < m_Ipv6.size() ? m_Ipv6[Index] : 0; }
    const std::unordered_map<uint32_t, uint64_t>& GetIpv4Counts() const { return m_Ipv4; }
    const std::vector<uint64_t>& GetIpv6Counts() const { return m_Ipv6; }

private:
    std::unordered_map<uint32_t, uint64_t> m_Ipv4;
    std::vector<uint64_t> m_Ipv6;
};
