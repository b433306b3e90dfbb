/*
 * Converts between dotted-quad text and 32-bit IPv4 numbers. Parsing locates three dots, checks
 * the four pieces between them as octets and writes the result only when all have passed. The text
 * is bounded by its length and needs no terminating NUL.
 */
#include "IpAddress.h"

#include <cstdio>
#include <cstring>

namespace
{

// Reads one octet run; the value check alone bounds it, so leading zeros are fine.
bool ParseOctet(const char* pBegin, const char* pEnd, uint32_t& Octet)
{
    if (pBegin == pEnd)
        return false;
    uint32_t Value = 0;
    for (const char* p = pBegin; p != pEnd; ++p)
    {
        const unsigned char Ch = static_cast<unsigned char>(*p);
        if (Ch < '0' || Ch > '9')
            return false;
        Value = Value * 10 + (Ch - '0');
        // Checking after each digit keeps Value at 2559 or less (255 * 10 + 9), so a long run of
        // digits cannot overflow it.
        if (Value >= 256)
            return false;
    }
    Octet = Value;
    return true;
}

const char* FindDot(const char* pBegin, const char* pEnd)
{
    if (pBegin >= pEnd)
        return nullptr;
    return static_cast<const char*>(std::memchr(pBegin, '.', pEnd - pBegin));
}

} // namespace

bool StrToIpNumber(const char* pText, size_t Length, uint32_t& IpNumber)
{
    if (pText == nullptr)
        return false;
    const char* pEnd = pText + Length;
    const char* pDot1 = FindDot(pText, pEnd);
    const char* pDot2 = pDot1 ? FindDot(pDot1 + 1, pEnd) : nullptr;
    const char* pDot3 = pDot2 ? FindDot(pDot2 + 1, pEnd) : nullptr;
    // A fourth dot is not looked for here: it would fall into the last piece, where ParseOctet
    // rejects it as a non-digit.
    if (pDot3 == nullptr || pDot3 + 1 == pEnd || pDot1 == pText)
        return false;
    uint32_t Octets[4];
    if (!ParseOctet(pText, pDot1, Octets[0]) || !ParseOctet(pDot1 + 1, pDot2, Octets[1]) ||
        !ParseOctet(pDot2 + 1, pDot3, Octets[2]) || !ParseOctet(pDot3 + 1, pEnd, Octets[3]))
        return false;
    IpNumber = (Octets[0] << 24) | (Octets[1] << 16) | (Octets[2] << 8) | Octets[3];
    return true;
}

std::string IpNumberToStr(uint32_t IpNumber)
{
    char Buffer[16];
    std::snprintf(Buffer, sizeof(Buffer), "%u.%u.%u.%u", (IpNumber >> 24) & 0xFFu,
                  (IpNumber >> 16) & 0xFFu, (IpNumber >> 8) & 0xFFu, IpNumber & 0xFFu);
    Buffer[sizeof(Buffer) - 1] = 0;
    return std::string(Buffer);
}
