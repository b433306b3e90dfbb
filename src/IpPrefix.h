// Address prefixes as operators publish them ("66.249.64.0/27", "2001:4860:4801:10::/64", or a
// bare address for a single host), as inclusive ranges of IPv4 numbers or 128-bit IPv6 numbers.
#pragma once

#include "Ipv6Address.h"

#include <cstdint>
#include <string>
#include <string_view>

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

// Reads "address/length" or a bare address (a single host). The address need not be the first of
// its prefix: the range covers the whole prefix, as routers read it. Returns the kind read and
// fills the matching range; IP_PREFIX_NONE for anything else (a length past 32 or 128, blanks,
// an empty length).
IpPrefixKind ParseIpPrefix(std::string_view Text, CIpv4Range& V4, CIpv6Range& V6);
