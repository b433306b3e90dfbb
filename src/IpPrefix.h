// Address prefixes as operators publish them ("66.249.64.0/27", "2001:4860:4801:10::/64", or a
// bare address for a single host), as inclusive ranges of IPv4 numbers or 128-bit IPv6 numbers.
#pragma once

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

struct CIpv4Range
{
    uint32_t First = 0;
    uint32_t Last = 0;
};

struct CIpv6Range
{
    CIpv6Number First;
    CIpv6Number Last;
};

enum IpPrefixKind
{
    IP_PREFIX_NONE = 0,
    IP_PREFIX_V4 = 1,
    IP_PREFIX_V6 = 2,
};

// Strict text form of an IPv6 address: eight groups of one to four hex digits, at most one "::",
// optionally a dotted IPv4 tail ("::ffff:192.0.2.1"); no zone and no brackets. False leaves
// Number untouched.
bool StrToIpv6Number(std::string_view Text, CIpv6Number& Number);
// Lower-case text with the longest run of zero groups shortened to "::" (RFC 5952).
std::string Ipv6NumberToStr(const CIpv6Number& Number);

// Reads "address/length" or a bare address (a single host). The address need not be the first of
// its prefix: the range covers the whole prefix, as routers read it. Returns the kind read and
// fills the matching range; IP_PREFIX_NONE for anything else (a length past 32 or 128, blanks,
// an empty length).
IpPrefixKind ParseIpPrefix(std::string_view Text, CIpv4Range& V4, CIpv6Range& V6);
