/*
 * Decodes a single UTF-8 sequence: the lead byte sets length and minimum, continuation bytes add
 * six bits each, and range checks come last.
 */
#include "Utf8.h"

size_t DecodeUtf8Sequence(const unsigned char* pBytes, size_t Left, uint32_t& CodePoint)
{
    const unsigned char Lead = pBytes[0];
    size_t Length = 0;
    uint32_t Min = 0;
    if (Lead < 0x80)
    {
        CodePoint = Lead;
        return 1;
    }
    if ((Lead & 0xE0) == 0xC0)
        Length = 2, Min = 0x80, CodePoint = Lead & 0x1Fu;
    else if ((Lead & 0xF0) == 0xE0)
        Length = 3, Min = 0x800, CodePoint = Lead & 0x0Fu;
    else if ((Lead & 0xF8) == 0xF0)
        Length = 4, Min = 0x10000, CodePoint = Lead & 0x07u;
    else
        return 0;
    if (Left < Length)
        return 0;
    for (size_t i = 1; i < Length; ++i)
    {
        if ((pBytes[i] & 0xC0) != 0x80)
            return 0;
        CodePoint = (CodePoint << 6) | (pBytes[i] & 0x3Fu);
    }
    // C0 80 decodes to 0, below the two-byte minimum 0x80, so it is refused; CodePoint is already
    // overwritten by then.
    if (CodePoint < Min || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
        return 0;
    return Length;
}
