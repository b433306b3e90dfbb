/*
 * Turns a prefix into its first and last address by clearing and setting the host bits of the
 * parsed number. A colon in the address part selects IPv6, and a range is written only after both
 * address and length have parsed.
 */
#include "IpPrefix.h"

#include "IpAddress.h"

namespace
{

bool ParseLength(std::string_view Text, unsigned Max, unsigned& Length)
{
    // Three digits are enough for 128 and keep Value below 1000.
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
    // Shifting a 64-bit value by 64 is undefined, so that case is answered separately.
    return Bits >= 64 ? 0 : (~uint64_t(0) >> Bits);
}

} // namespace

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
    // Up to /64 the whole low half is host bits, and the test keeps Length - 64 from wrapping
    // around.
    const uint64_t LowMask = Length <= 64 ? ~uint64_t(0) : HostMask64(Length - 64);
    V6.First = CIpv6Number{Number.High & ~HighMask, Number.Low & ~LowMask};
    V6.Last = CIpv6Number{Number.High | HighMask, Number.Low | LowMask};
    return IP_PREFIX_V6;
}
