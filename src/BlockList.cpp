/*
 * Turns client addresses into deny rules or a plain list. The IPv4-only overload forwards to the
 * general one, which sorts and deduplicates copies of both lists, picks the text to put around an
 * address, and writes IPv4 lines before IPv6 lines. FindBlockListFormat maps a name to the format
 * to pass in.
 */
#include "BlockList.h"

#include "IpAddress.h"

#include <algorithm>

std::string FormatBlockList(const std::vector<uint32_t>& IpNumbers, BlockListFormat Format)
{
    return FormatBlockList(IpNumbers, {}, false, Format);
}

std::string FormatBlockList(const std::vector<uint32_t>& IpNumbers,
                            const std::vector<CIpv6Number>& Ipv6Clients, bool bIpv6Prefix64,
                            BlockListFormat Format)
{
    std::vector<uint32_t> Sorted(IpNumbers);
    std::sort(Sorted.begin(), Sorted.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    Sorted.erase(std::unique(Sorted.begin(), Sorted.end()), Sorted.end());
    std::vector<CIpv6Number> Sorted6(Ipv6Clients);
    std::sort(Sorted6.begin(), Sorted6.end());
    // Duplicates are judged on the whole 128-bit number, before any /64 formatting.
    Sorted6.erase(std::unique(Sorted6.begin(), Sorted6.end()), Sorted6.end());

    const char* pBefore = "";
    const char* pAfter = "\n";
    switch (Format)
    {
    case BLOCK_LIST_NGINX:
        pBefore = "deny ";
        pAfter = ";\n";
        break;
    case BLOCK_LIST_APACHE:
        pBefore = "Require not ip ";
        break;
    case BLOCK_LIST_PLAIN:
        break;
    }
    std::string Text;
    Text.reserve(Sorted.size() * 32 + Sorted6.size() * 64);
    for (uint32_t IpNumber : Sorted)
    {
        Text += pBefore;
        Text += IpNumberToStr(IpNumber);
        Text += pAfter;
    }
    for (const CIpv6Number& Client : Sorted6)
    {
        Text += pBefore;
        Text += bIpv6Prefix64 ? Ipv6Prefix64ToStr(Client) : Ipv6NumberToStr(Client);
        Text += pAfter;
    }
    return Text;
}

// Names are matched exactly, so "Nginx" is not accepted.
bool FindBlockListFormat(const std::string& Name, BlockListFormat& Format)
{
    if (Name == "nginx")
        Format = BLOCK_LIST_NGINX;
    else if (Name == "apache")
        Format = BLOCK_LIST_APACHE;
    else if (Name == "plain")
        Format = BLOCK_LIST_PLAIN;
    else
        return false;
    return true;
}
