// The client addresses a query term names: one address, a CIDR block or a dotted prefix. Every
// address test of the queries goes through here, so that IPv6 blocks join in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A block of IPv4 addresses: those whose masked bits equal the network's.
struct CAddressPattern
{
    uint32_t m_Network = 0;
    uint32_t m_Mask = 0;

    bool Matches(uint32_t IpNumber) const { return (IpNumber & m_Mask) == m_Network; }
};

// Reads "66.249.73.135", "66.249.64.0/19" (bits past the prefix are ignored, so the block of an
// address can be named by the address) or "66.249." (one to three whole octets and a dot). False
// with a reason and the offset in Text where it is wrong.
bool ParseAddressPattern(std::string_view Text, CAddressPattern& Pattern, std::string& Error,
                         size_t& ErrorOffset);
// "66.249.73.135" for a single address, "66.249.64.0/19" for a block.
std::string FormatAddressPattern(const CAddressPattern& Pattern);
