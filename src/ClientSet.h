// A fixed set of the clients of one log's records (IPv4 and IPv6), asked once per record by the
// groupings, the timeline and the export: the bot clients, mostly.
#pragma once

#include "IpNumberSet.h"
#include "LogItems.h"

#include <cstdint>
#include <set>
#include <vector>

class CLogParser;

class CClientSet
{
public:
    CClientSet() = default;
    // The IPv4 numbers and the IPv6 clients (addresses, or /64 networks where the records group
    // clients by them) of Items' records; addresses no record of Items has are left out.
    CClientSet(const std::set<uint32_t>& Ipv4, const std::set<CIpv6Number>& Ipv6,
               const CLogItems& Items);

    bool Contains(const CLogItem& Item) const
    {
        if (!Item.IsIpv6Client())
            return m_Ipv4.Contains(Item.m_IpNumber);
        return Item.m_IpNumber < m_Ipv6.size() && m_Ipv6[Item.m_IpNumber] != 0;
    }
    // For a client key (GetClientKey) of the records the set was made for.
    bool ContainsKey(uint64_t Key) const
    {
        if (!IsIpv6ClientKey(Key))
            return m_Ipv4.Contains(uint32_t(Key));
        const uint64_t Index = Key - IPV6_CLIENT_KEY_BASE;
        return Index < m_Ipv6.size() && m_Ipv6[size_t(Index)] != 0;
    }

private:
    CIpNumberSet m_Ipv4;
    // By index in the records' IPv6 table: nonzero for a member.
    std::vector<uint8_t> m_Ipv6;
};

// The bot clients of the store's records (m_BotIpNumbers and m_BotIpv6Clients).
CClientSet MakeBotClientSet(const CLogParser& Parser);
