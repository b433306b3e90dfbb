/*
 * Converts IPv6 addresses between text and a pair of 64-bit halves, and reads client fields
 * through that conversion. Parsing splits the text at "::", reads each side into 16-bit groups and
 * then places the groups into the number; formatting takes the number apart again and shortens a
 * run of zeros. ReadIpv6Client parses first and then picks out the IPv4-mapped numbers. The
 * functions share no state.
 */
#include "Ipv6Address.h"

#include "IpAddress.h"

#include <cstdio>

namespace
{

int HexValue(char Ch)
{
    if (Ch >= '0' && Ch <= '9')
        return Ch - '0';
    if (Ch >= 'a' && Ch <= 'f')
        return Ch - 'a' + 10;
    if (Ch >= 'A' && Ch <= 'F')
        return Ch - 'A' + 10;
    return -1;
}

// Reads the groups of one side of "::" (or of an address without one) into Groups; a dotted
// IPv4 tail counts as two groups and is only allowed at the very end of the address.
bool ParseGroups(std::string_view Text, bool bMayEndWithIpv4, uint16_t* pGroups, int& Count)
{
    Count = 0;
    // An address may begin or end with "::", so an empty side is valid and gives no groups; a
    // wholly empty address fails on the group count in StrToIpv6Number.
    if (Text.empty())
        return true;
    size_t Pos = 0;
    for (;;)
    {
        const size_t Colon = Text.find(':', Pos);
        const std::string_view Group = Text.substr(
            Pos, Colon == std::string_view::npos ? std::string_view::npos : Colon - Pos);
        if (Colon == std::string_view::npos && bMayEndWithIpv4 &&
            Group.find('.') != std::string_view::npos)
        {
            uint32_t Ipv4 = 0;
            // The tail fills two groups, so at most six may stand before it.
            if (Count > 6 || !StrToIpNumber(Group.data(), Group.size(), Ipv4))
                return false;
            pGroups[Count++] = uint16_t(Ipv4 >> 16);
            pGroups[Count++] = uint16_t(Ipv4 & 0xFFFF);
            return true;
        }
        // At most four hex digits keep Value within 16 bits. The empty check also rejects a
        // trailing colon: after "1:" the last pass finds no text.
        if (Group.empty() || Group.size() > 4 || Count >= 8)
            return false;
        uint32_t Value = 0;
        for (char Ch : Group)
        {
            const int Digit = HexValue(Ch);
            if (Digit < 0)
                return false;
            Value = Value * 16 + uint32_t(Digit);
        }
        pGroups[Count++] = uint16_t(Value);
        if (Colon == std::string_view::npos)
            return true;
        Pos = Colon + 1;
    }
}

} // namespace

bool StrToIpv6Number(std::string_view Text, CIpv6Number& Number)
{
    uint16_t Head[8];
    uint16_t Tail[8];
    int HeadCount = 0;
    int TailCount = 0;
    const size_t Gap = Text.find("::");
    if (Gap == std::string_view::npos)
    {
        if (!ParseGroups(Text, true, Head, HeadCount) || HeadCount != 8)
            return false;
    }
    else
    {
        // Searching from one character after the first match makes ":::" count as two gaps.
        if (Text.find("::", Gap + 1) != std::string_view::npos)
            return false;
        // The limit of seven makes "::" stand for at least one group.
        if (!ParseGroups(Text.substr(0, Gap), false, Head, HeadCount) ||
            !ParseGroups(Text.substr(Gap + 2), true, Tail, TailCount) || HeadCount + TailCount > 7)
            return false;
    }
    uint16_t Groups[8] = {};
    for (int i = 0; i < HeadCount; ++i)
        Groups[i] = Head[i];
    // The tail is right-aligned: "2001:db8::1" puts 1 into Groups[7], and the groups between stay
    // zero.
    for (int i = 0; i < TailCount; ++i)
        Groups[8 - TailCount + i] = Tail[i];
    CIpv6Number Result;
    for (int i = 0; i < 4; ++i)
        Result.High = (Result.High << 16) | Groups[i];
    for (int i = 4; i < 8; ++i)
        Result.Low = (Result.Low << 16) | Groups[i];
    Number = Result;
    return true;
}

std::string Ipv6NumberToStr(const CIpv6Number& Number)
{
    uint16_t Groups[8];
    for (int i = 0; i < 4; ++i)
    {
        Groups[i] = uint16_t(Number.High >> (48 - 16 * i));
        Groups[4 + i] = uint16_t(Number.Low >> (48 - 16 * i));
    }
    // The longest run of two or more zero groups, the first of equal runs.
    int BestStart = -1;
    // Starting at 1 keeps a single zero group from winning, so it is printed as "0".
    int BestLength = 1;
    for (int i = 0; i < 8;)
    {
        if (Groups[i] != 0)
        {
            ++i;
            continue;
        }
        int End = i;
        while (End < 8 && Groups[End] == 0)
            ++End;
        if (End - i > BestLength)
        {
            BestStart = i;
            BestLength = End - i;
        }
        i = End;
    }
    std::string Text;
    char Buffer[8];
    for (int i = 0; i < 8; ++i)
    {
        // The run may be shortened only once. 2001:0:0:1:0:0:0:1 has runs of two and three, so the
        // second wins and the text is "2001:0:0:1::1".
        if (i == BestStart)
        {
            Text += "::";
            i += BestLength - 1;
            continue;
        }
        if (!Text.empty() && Text.back() != ':')
            Text += ':';
        std::snprintf(Buffer, sizeof(Buffer), "%x", unsigned(Groups[i]));
        Text += Buffer;
    }
    return Text;
}

bool IsIpv4MappedIpv6(const CIpv6Number& Number)
{
    return Number.High == 0 && (Number.Low >> 32) == 0xFFFFu;
}

ClientAddressKind ReadIpv6Client(std::string_view Text, uint32_t& Ipv4, CIpv6Number& Ipv6)
{
    CIpv6Number Number;
    if (!StrToIpv6Number(Text, Number))
        return CLIENT_ADDRESS_NONE;
    if (IsIpv4MappedIpv6(Number))
    {
        // The low 32 bits are the IPv4 address, whether the text wrote them dotted or as two hex
        // groups.
        Ipv4 = uint32_t(Number.Low);
        return CLIENT_ADDRESS_V4;
    }
    Ipv6 = Number;
    return CLIENT_ADDRESS_V6;
}

std::string Ipv6Prefix64ToStr(const CIpv6Number& Number)
{
    return Ipv6NumberToStr(GetIpv6Prefix64(Number)) + "/64";
}
