// The client addresses a query term names: one address, a CIDR block or a dotted prefix, IPv4 or
// IPv6. Every address test of the queries goes through here.
#pragma once

#include "Ipv6Address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A block of addresses: those whose masked bits equal the network's. An IPv4 block holds IPv4
// clients only; an IPv6 block holds IPv6 clients and the IPv4 clients whose mapped form
// (::ffff:a.b.c.d) lies in it, since a mapped address is that IPv4 client.
struct CAddressPattern
{
    uint32_t m_Network = 0;
    uint32_t m_Mask = 0;
    bool m_bIpv6 = false;
    CIpv6Number m_Ipv6Network;
    CIpv6Number m_Ipv6Mask;

    bool Matches(uint32_t IpNumber) const
    {
        if (!m_bIpv6)
            return (IpNumber & m_Mask) == m_Network;
        return MatchesIpv6(CIpv6Number{0, 0xFFFF00000000ull | IpNumber});
    }
    bool MatchesIpv6(const CIpv6Number& Address) const
    {
        return m_bIpv6 && (Address.High & m_Ipv6Mask.High) == m_Ipv6Network.High &&
               (Address.Low & m_Ipv6Mask.Low) == m_Ipv6Network.Low;
    }
    // For a client that is a whole /64 network (clients grouped by /64; Network has its host
    // half zero): whether the block and the network share an address, so that an address of the
    // network, the network itself and any block around it all name the client.
    bool MatchesIpv6Network64(const CIpv6Number& Network) const
    {
        return m_bIpv6 && (Network.High & m_Ipv6Mask.High) == m_Ipv6Network.High;
    }
};

// Reads "66.249.73.135", "66.249.64.0/19" (bits past the prefix are ignored, so the block of an
// address can be named by the address), "66.249." (one to three whole octets and a dot),
// "2001:db8::1" or "2001:db8::/32". An IPv4-mapped IPv6 address or block of at least /96 is read
// as the IPv4 address or block it maps. False with a reason and the offset in Text where it is
// wrong.
bool ParseAddressPattern(std::string_view Text, CAddressPattern& Pattern, std::string& Error,
                         size_t& ErrorOffset);
// "66.249.73.135" or "2001:db8::1" for a single address, "66.249.64.0/19" or "2001:db8::/32"
// for a block (IPv6 in its canonical text).
std::string FormatAddressPattern(const CAddressPattern& Pattern);
