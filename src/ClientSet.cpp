/*
 * Turns the two address sets into per-record lookups: IPv4 numbers stay a set, IPv6 addresses
 * become flags at their index in the records' table.
 */
#include "ClientSet.h"

#include "LogParser.h"

CClientSet::CClientSet(const std::set<uint32_t>& Ipv4, const std::set<CIpv6Number>& Ipv6,
                       const CLogItems& Items)
    : m_Ipv4(Ipv4)
{
    // m_Ipv6 stays empty here, so the bounds checks of both lookups answer false.
    if (Ipv6.empty() || Items.GetIpv6Clients().empty())
        return;
    m_Ipv6.assign(Items.GetIpv6Clients().size(), 0);
    for (const CIpv6Number& Address : Ipv6)
    {
        uint32_t Index = 0;
        if (Items.FindIpv6Client(Address, Index))
            m_Ipv6[Index] = 1;
    }
}

CClientSet MakeBotClientSet(const CLogParser& Parser)
{
    return CClientSet(Parser.m_BotIpNumbers, Parser.m_BotIpv6Clients, *Parser.m_LogItems);
}
