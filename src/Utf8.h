// Telling UTF-8 text from other bytes, for output that must stay readable and harmless.
#pragma once

#include <cstddef>
#include <cstdint>

// Length of the valid UTF-8 sequence at the start of the bytes (1 to 4, Left at least 1) with its
// code point; 0 when the bytes there are not UTF-8 (overlong forms and surrogates included).
size_t DecodeUtf8Sequence(const unsigned char* pBytes, size_t Left, uint32_t& CodePoint);

// C0 and C1 control characters and DEL: they could move the cursor or recolour a terminal.
inline bool IsControlCodePoint(uint32_t CodePoint)
{
    return CodePoint < 0x20 || (CodePoint >= 0x7F && CodePoint < 0xA0);
}
