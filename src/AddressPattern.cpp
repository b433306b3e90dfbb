#include "AddressPattern.h"

#include "IpAddress.h"

namespace
{

uint32_t MaskOfPrefix(unsigned Bits)
{
    // Zero is handled apart because shifting a 32-bit value by 32 is undefined. 19 bits give ~0 <<
    // 13, which is 0xFFFFE000.
    return Bits == 0 ? 0 : ~uint32_t(0) << (32 - Bits);
}

// "66." to "66.249.73.": whole octets, each followed by a dot.
bool ParseDottedPrefix(std::string_view Text, CAddressPattern& Pattern)
{
    uint32_t Network = 0;
    unsigned Octets = 0;
    size_t Pos = 0;
    while (Pos < Text.size())
    {
        const size_t Dot = Text.find('.', Pos);
        // Refuses a missing dot, an empty octet, more than three digits and a fourth octet. The
        // digit limit keeps Value at 999 or less, so it cannot overflow before the range check.
        if (Dot == std::string_view::npos || Dot == Pos || Dot - Pos > 3 || Octets == 3)
            return false;
        unsigned Value = 0;
        for (size_t Index = Pos; Index < Dot; ++Index)
        {
            // A character below '0' wraps to a huge unsigned value, so the single comparison
            // catches both sides.
            const unsigned Digit = unsigned(static_cast<unsigned char>(Text[Index])) - '0';
            if (Digit > 9)
                return false;
            Value = Value * 10 + Digit;
        }
        if (Value > 255)
            return false;
        Network = Network << 8 | Value;
        ++Octets;
        Pos = Dot + 1;
    }
    // Besides refusing empty text, this keeps the shift below under 32.
    if (Octets == 0)
        return false;
    Pattern.m_Mask = MaskOfPrefix(8 * Octets);
    Pattern.m_Network = Network << (32 - 8 * Octets);
    return true;
}

// The digits after the slash: 0 to Max.
bool ParsePrefixLength(std::string_view Length, unsigned Max, unsigned& Bits)
{
    Bits = 0;
    if (Length.empty() || Length.size() > 3)
        return false;
    for (const char Ch : Length)
    {
        const unsigned Digit = unsigned(static_cast<unsigned char>(Ch)) - '0';
        if (Digit > 9)
            return false;
        Bits = Bits * 10 + Digit;
    }
    return Bits <= Max;
}

uint64_t MaskOfHalf(unsigned Bits)
{
    // Both ends are handled apart, since a shift by 64 is undefined and the high half is asked for
    // up to 128 bits.
    return Bits == 0 ? 0 : Bits >= 64 ? ~uint64_t(0) : ~uint64_t(0) << (64 - Bits);
}

bool ParseIpv6Pattern(std::string_view Text, CAddressPattern& Pattern, std::string& Error,
                      size_t& ErrorOffset)
{
    const size_t Slash = Text.find('/');
    CIpv6Number Address;
    if (!StrToIpv6Number(Text.substr(0, Slash), Address))
    {
        Error = "bad IPv6 address: expected an address (2001:db8::1) or a CIDR block "
                "(2001:db8::/32)";
        return false;
    }
    // Without a slash the pattern is a single address.
    unsigned Bits = 128;
    if (Slash != std::string_view::npos && !ParsePrefixLength(Text.substr(Slash + 1), 128, Bits))
    {
        Error = "bad CIDR block: the prefix length after the slash must be 0 to 128";
        ErrorOffset = Slash + 1;
        return false;
    }
    // A mapped address is the IPv4 client it maps, and is named as that.
    if (Bits >= 96 && IsIpv4MappedIpv6(Address))
    {
        Pattern = CAddressPattern();
        Pattern.m_Mask = MaskOfPrefix(Bits - 96);
        Pattern.m_Network = uint32_t(Address.Low) & Pattern.m_Mask;
        return true;
    }
    Pattern = CAddressPattern();
    Pattern.m_bIpv6 = true;
    // /72 fills the high half and sets 8 bits of the low one. Up to 64 the low half gets 0, which
    // also keeps Bits - 64 from wrapping.
    Pattern.m_Ipv6Mask = CIpv6Number{MaskOfHalf(Bits), MaskOfHalf(Bits > 64 ? Bits - 64 : 0)};
    Pattern.m_Ipv6Network =
        CIpv6Number{Address.High & Pattern.m_Ipv6Mask.High, Address.Low & Pattern.m_Ipv6Mask.Low};
    return true;
}

unsigned CountLeadingOnes(uint64_t Half)
{
    unsigned Bits = 0;
    while (Bits < 64 && (Half & (uint64_t(1) << (63 - Bits))))
        ++Bits;
    return Bits;
}

} // namespace

bool ParseAddressPattern(std::string_view Text, CAddressPattern& Pattern, std::string& Error,
                         size_t& ErrorOffset)
{
    static const char* const EXPECTED =
        "bad address: expected an address (66.249.73.135), a CIDR block (66.249.64.0/19) or a "
        "prefix ending in a dot (66.249.)";
    ErrorOffset = 0;
    const size_t Slash = Text.find('/');
    const std::string_view Address = Text.substr(0, Slash);
    if (Address.find(':') != std::string_view::npos)
        return ParseIpv6Pattern(Text, Pattern, Error, ErrorOffset);
    if (Slash == std::string_view::npos && !Text.empty() && Text.back() == '.')
    {
        if (ParseDottedPrefix(Text, Pattern))
            return true;
        Error = EXPECTED;
        return false;
    }
    uint32_t IpNumber = 0;
    if (!StrToIpNumber(Address.data(), Address.size(), IpNumber))
    {
        Error = EXPECTED;
        return false;
    }
    unsigned Bits = 32;
    if (Slash != std::string_view::npos)
    {
        const std::string_view Length = Text.substr(Slash + 1);
        Bits = 0;
        // Two digits at most, so Bits cannot overflow; the loop ends at the first character that
        // is no digit.
        bool bOk = !Length.empty() && Length.size() <= 2;
        for (size_t Index = 0; bOk && Index < Length.size(); ++Index)
        {
            const unsigned Digit = unsigned(static_cast<unsigned char>(Length[Index])) - '0';
            bOk = Digit <= 9;
            Bits = Bits * 10 + Digit;
        }
        if (!bOk || Bits > 32)
        {
            Error = "bad CIDR block: the prefix length after the slash must be 0 to 32";
            ErrorOffset = Slash + 1;
            return false;
        }
    }
    Pattern.m_Mask = MaskOfPrefix(Bits);
    Pattern.m_Network = IpNumber & Pattern.m_Mask;
    return true;
}

std::string FormatAddressPattern(const CAddressPattern& Pattern)
{
    if (Pattern.m_bIpv6)
    {
        // The low half counts only when the high one is full, as a prefix is one unbroken run of
        // ones.
        const unsigned Bits =
            CountLeadingOnes(Pattern.m_Ipv6Mask.High) +
            (Pattern.m_Ipv6Mask.High == ~uint64_t(0) ? CountLeadingOnes(Pattern.m_Ipv6Mask.Low)
                                                     : 0);
        std::string Text = Ipv6NumberToStr(Pattern.m_Ipv6Network);
        if (Bits != 128)
            Text += "/" + std::to_string(Bits);
        return Text;
    }
    unsigned Bits = 0;
    while (Bits < 32 && (Pattern.m_Mask & (uint32_t(1) << (31 - Bits))))
        ++Bits;
    std::string Text = IpNumberToStr(Pattern.m_Network);
    if (Bits != 32)
        Text += "/" + std::to_string(Bits);
    return Text;
}
