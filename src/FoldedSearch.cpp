/*
 * Searches texts for one word without regard to ASCII case. The constructor folds the word once
 * and prepares the OR masks for its two end bytes; IsIn then tests sixteen start positions at a
 * time where SSE2 is present and hands the remaining ones to IsInScalar. Both paths must give the
 * same answer, so a change to the folding belongs in both.
 */
#include "FoldedSearch.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SENTROVA_FOLDED_SSE2 1
#endif

namespace
{

inline unsigned char FoldByte(unsigned char Byte)
{
    // Upper and lower case differ in one bit: 'A' is 0x41, 'a' is 0x61.
    return Byte >= 'A' && Byte <= 'Z' ? Byte | 0x20 : Byte;
}

inline bool IsLowerLetter(unsigned char Byte)
{
    return Byte >= 'a' && Byte <= 'z';
}

// Folded comparison of Length bytes; pFolded is lower case already.
inline bool EqualsFoldedBytes(const char* pText, const char* pFolded, size_t Length)
{
    for (size_t Index = 0; Index < Length; ++Index)
        if (FoldByte(static_cast<unsigned char>(pText[Index])) !=
            static_cast<unsigned char>(pFolded[Index]))
            return false;
    return true;
}

} // namespace

std::string FoldAscii(std::string_view Text)
{
    std::string Folded(Text);
    for (char& Ch : Folded)
        Ch = char(FoldByte(static_cast<unsigned char>(Ch)));
    return Folded;
}

bool EqualsFolded(std::string_view Text, std::string_view Folded)
{
    return Text.size() == Folded.size() &&
           EqualsFoldedBytes(Text.data(), Folded.data(), Text.size());
}

CFoldedSearch::CFoldedSearch(std::string_view Word) : m_Word(FoldAscii(Word))
{
    if (!m_Word.empty())
    {
        // Only a letter may be folded by the OR: 0x20 would also join "@" with "`", "[" with "{".
        m_FirstFold = IsLowerLetter(static_cast<unsigned char>(m_Word.front())) ? 0x20 : 0;
        m_LastFold = IsLowerLetter(static_cast<unsigned char>(m_Word.back())) ? 0x20 : 0;
    }
}

// The word must not be empty, since its first byte is read unconditionally; IsIn answers for the
// empty word before calling this.
bool CFoldedSearch::IsInScalar(const char* pText, size_t Length) const
{
    const size_t WordLength = m_Word.size();
    if (Length < WordLength)
        return false;
    const unsigned char First = static_cast<unsigned char>(m_Word[0]);
    for (size_t Pos = 0; Pos + WordLength <= Length; ++Pos)
        if ((static_cast<unsigned char>(pText[Pos]) | m_FirstFold) == First &&
            EqualsFoldedBytes(pText + Pos + 1, m_Word.data() + 1, WordLength - 1))
            return true;
    return false;
}

bool CFoldedSearch::IsIn(std::string_view Text) const
{
    const size_t WordLength = m_Word.size();
    if (WordLength == 0)
        return true;
    if (Text.size() < WordLength)
        return false;
    const char* pText = Text.data();
    size_t Pos = 0;
#ifdef SENTROVA_FOLDED_SSE2
    // Sixteen windows at a time: a window is a candidate when its first and its last byte match
    // the word's; only candidates are compared in full.
    if (WordLength > 1)
    {
        const __m128i First = _mm_set1_epi8(char(m_Word.front()));
        const __m128i Last = _mm_set1_epi8(char(m_Word.back()));
        const __m128i FirstFold = _mm_set1_epi8(char(m_FirstFold));
        const __m128i LastFold = _mm_set1_epi8(char(m_LastFold));
        const char* pMiddle = m_Word.data() + 1;
        // Both end bytes are already settled by the mask, so only those between are compared; a
        // two-byte word leaves none. The length check above keeps this from wrapping below zero.
        const size_t MiddleLength = WordLength - 2;
        // The load at the windows' last bytes reaches furthest and must stay inside the text. With
        // a 5-byte word and 40 bytes of text, blocks start at 0 and 16, and the loop ends with Pos
        // at 32.
        for (; Pos + WordLength - 1 + 16 <= Text.size(); Pos += 16)
        {
            const __m128i Head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pText + Pos));
            const __m128i Tail =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pText + Pos + WordLength - 1));
            const __m128i Both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(Head, FirstFold), First),
                                               _mm_cmpeq_epi8(_mm_or_si128(Tail, LastFold), Last));
            // Bit n stands for the window starting at Pos + n.
            unsigned Mask = unsigned(_mm_movemask_epi8(Both));
            for (size_t Bit = 0; Mask != 0; ++Bit, Mask >>= 1)
                if ((Mask & 1) != 0 &&
                    EqualsFoldedBytes(pText + Pos + Bit + 1, pMiddle, MiddleLength))
                    return true;
        }
    }
#endif
    // Takes the starts no full block covered (32 to 35 in that example), and the whole text when
    // it is short or the word is a single byte.
    return IsInScalar(pText + Pos, Text.size() - Pos);
}
