// A list of client addresses as a web server's block list, for pasting into its configuration.
#pragma once

#include "Ipv6Address.h"

#include <cstdint>
#include <string>
#include <vector>

enum BlockListFormat
{
    // "deny 203.0.113.9;" lines for an nginx server or location block.
    BLOCK_LIST_NGINX = 0,
    // "Require not ip 203.0.113.9" lines for Apache 2.4 (inside a <RequireAll> section).
    BLOCK_LIST_APACHE = 1,
    // One address a line.
    BLOCK_LIST_PLAIN = 2,
};

// The addresses in ascending order, each once, one line each, every line ending with "\n"; an
// empty text for no address.
std::string FormatBlockList(const std::vector<uint32_t>& IpNumbers, BlockListFormat Format);
// The same with IPv6 clients after the IPv4 ones, each in ascending order: addresses in their
// canonical text, or /64 networks ("2001:db8:1:2::/64") where bIpv6Prefix64. Both servers take
// IPv6 addresses and CIDR blocks as they take IPv4 ones.
std::string FormatBlockList(const std::vector<uint32_t>& IpNumbers,
                            const std::vector<CIpv6Number>& Ipv6Clients, bool bIpv6Prefix64,
                            BlockListFormat Format);

// "nginx", "apache", "plain": the names of the formats on a command line or in a menu. False
// (Format untouched) for any other name.
bool FindBlockListFormat(const std::string& Name, BlockListFormat& Format);
