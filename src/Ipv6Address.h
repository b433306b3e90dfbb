// IPv6 addresses as 128-bit numbers: the strict text parse, the canonical text form (RFC 5952),
// the client-address reading of the access-log parser and the /64 networks clients are grouped by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An IPv6 address as a 128-bit number, first group most significant.
struct CIpv6Number
{
    uint64_t High = 0;
    uint64_t Low = 0;

    bool operator==(const CIpv6Number& Other) const
    {
        return High == Other.High && Low == Other.Low;
    }
    bool operator!=(const CIpv6Number& Other) const { return !(*this == Other); }
    bool operator<(const CIpv6Number& Other) const
    {
        return High != Other.High ? High < Other.High : Low < Other.Low;
    }
    bool operator<=(const CIpv6Number& Other) const { return !(Other < *this); }
};

struct CIpv6NumberHash
{
    size_t operator()(const CIpv6Number& Number) const
    {
        // Clients of one network share the high half: the low half must spread them.
        uint64_t Mixed = Number.High * 0x9E3779B97F4A7C15ull ^ Number.Low;
        Mixed ^= Mixed >> 29;
        Mixed *= 0xBF58476D1CE4E5B9ull;
        return size_t(Mixed ^ (Mixed >> 32));
    }
};

// Strict text form of an IPv6 address: eight groups of one to four hex digits, at most one "::",
// optionally a dotted IPv4 tail ("::ffff:192.0.2.1"); no zone and no brackets. Takes any bytes;
// false leaves Number untouched.
bool StrToIpv6Number(std::string_view Text, CIpv6Number& Number);
// Lower-case text with leading zeros dropped and the longest run of two or more zero groups (the
// first of equal runs) shortened to "::" (RFC 5952). IPv4-mapped addresses never get here as
// IPv6 clients, so the dotted tail form is not used.
std::string Ipv6NumberToStr(const CIpv6Number& Number);

// True for ::ffff:0:0/96, the IPv4 addresses a dual-stack socket reports in IPv6 form.
bool IsIpv4MappedIpv6(const CIpv6Number& Number);

enum ClientAddressKind
{
    CLIENT_ADDRESS_NONE = 0,
    CLIENT_ADDRESS_V4 = 1,
    CLIENT_ADDRESS_V6 = 2,
};

// Reads a client field that is not a dotted IPv4 address as an IPv6 client. An IPv4-mapped
// address is the IPv4 client it maps (written to Ipv4), so that one client is counted once
// whichever way the server logged it. A zone ("%eth0"), brackets or a port make no client:
// CLIENT_ADDRESS_NONE, with both outputs untouched.
ClientAddressKind ReadIpv6Client(std::string_view Text, uint32_t& Ipv4, CIpv6Number& Ipv6);

// The /64 network an address belongs to (its host half zeroed). Privacy addresses change within
// their /64, so one network is one client where clients are grouped by it.
inline CIpv6Number GetIpv6Prefix64(const CIpv6Number& Number)
{
    return CIpv6Number{Number.High, 0};
}
// "2001:db8:1:2::/64" for every address of that network.
std::string Ipv6Prefix64ToStr(const CIpv6Number& Number);
