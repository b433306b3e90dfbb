#include "IpPrefix.h"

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
            if (Count > 6 || !StrToIpNumber(Group.data(), Group.size(), Ipv4))
                return false;
            pGroups[Count++] = uint16_t(Ipv4 >> 16);
            pGroups[Count++] = uint16_t(Ipv4 & 0xFFFF);
            return true;
        }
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

bool ParseLength(std::string_view Text, unsigned Max, unsigned& Length)
{
    if (Text.empty() || Text.size() > 3)
        return false;
    unsigned Value = 0;
    for (char Ch : Text)
    {
        if (Ch < '0' || Ch > '9')
            return false;
        Value = Value * 10 + unsigned(Ch - '0');
    }
    if (Value > Max)
        return false;
    Length = Value;
    return true;
}

// The mask of the host bits of a 64-bit half that keeps Bits leading bits.
uint64_t HostMask64(unsigned Bits)
{
    return Bits >= 64 ? 0 : (~uint64_t(0) >> Bits);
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
        if (Text.find("::", Gap + 1) != std::string_view::npos)
            return false;
        if (!ParseGroups(Text.substr(0, Gap), false, Head, HeadCount) ||
            !ParseGroups(Text.substr(Gap + 2), true, Tail, TailCount) || HeadCount + TailCount > 7)
            return false;
    }
    uint16_t Groups[8] = {};
    for (int i = 0; i < HeadCount; ++i)
        Groups[i] = Head[i];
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

IpPrefixKind ParseIpPrefix(std::string_view Text, CIpv4Range& V4, CIpv6Range& V6)
{
    const size_t Slash = Text.find('/');
    const std::string_view Address = Text.substr(0, Slash);
    const bool bHasLength = Slash != std::string_view::npos;
    const std::string_view LengthText = bHasLength ? Text.substr(Slash + 1) : std::string_view();
    unsigned Length = 0;

    if (Address.find(':') == std::string_view::npos)
    {
        uint32_t Number = 0;
        if (!StrToIpNumber(Address.data(), Address.size(), Number))
            return IP_PREFIX_NONE;
        if (!bHasLength)
            Length = 32;
        else if (!ParseLength(LengthText, 32, Length))
            return IP_PREFIX_NONE;
        const uint32_t HostMask = uint32_t(uint64_t(0xFFFFFFFFu) >> Length);
        V4.First = Number & ~HostMask;
        V4.Last = Number | HostMask;
        return IP_PREFIX_V4;
    }

    CIpv6Number Number;
    if (!StrToIpv6Number(Address, Number))
        return IP_PREFIX_NONE;
    if (!bHasLength)
        Length = 128;
    else if (!ParseLength(LengthText, 128, Length))
        return IP_PREFIX_NONE;
    const uint64_t HighMask = HostMask64(Length);
    const uint64_t LowMask = Length <= 64 ? ~uint64_t(0) : HostMask64(Length - 64);
    V6.First = CIpv6Number{Number.High & ~HighMask, Number.Low & ~LowMask};
    V6.Last = CIpv6Number{Number.High | HighMask, Number.Low | LowMask};
    return IP_PREFIX_V6;
}
