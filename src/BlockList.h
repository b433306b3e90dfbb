// A list of client addresses as a web server's block list, for pasting into its configuration.
#pragma once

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

// "nginx", "apache", "plain": the names of the formats on a command line or in a menu. False
// (Format untouched) for any other name.
bool FindBlockListFormat(const std::string& Name, BlockListFormat& Format);
