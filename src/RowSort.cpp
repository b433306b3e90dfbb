#include "RowSort.h"

#include <algorithm>
#include <cstddef>

namespace
{
struct CKeyedRow
{
    uint64_t Key;
    int32_t Index;
};

// Least-significant-digit radix sort on the whole 64-bit key, one byte per pass; a pass is
// skipped where every key has the same byte. Linear in the number of rows, and it reads
// memory in order, which is what counts for millions of rows.
void RadixSortByKey(std::vector<CKeyedRow>& Rows)
{
    const size_t Count = Rows.size();
    if (Count < 2)
        return;
    std::vector<size_t> Histograms(8 * 256, 0);
    for (const CKeyedRow& Row : Rows)
        for (unsigned Digit = 0; Digit < 8; ++Digit)
            ++Histograms[Digit * 256 + ((Row.Key >> (Digit * 8)) & 0xFF)];
    std::vector<CKeyedRow> Buffer(Count);
    for (unsigned Digit = 0; Digit < 8; ++Digit)
    {
        size_t* pCounts = &Histograms[Digit * 256];
        if (std::find(pCounts, pCounts + 256, Count) != pCounts + 256)
            continue;
        size_t Offset = 0;
        for (unsigned Byte = 0; Byte < 256; ++Byte)
        {
            const size_t BucketSize = pCounts[Byte];
            pCounts[Byte] = Offset;
            Offset += BucketSize;
        }
        for (const CKeyedRow& Row : Rows)
            Buffer[pCounts[(Row.Key >> (Digit * 8)) & 0xFF]++] = Row;
        Rows.swap(Buffer);
    }
}

void WriteBack(const std::vector<CKeyedRow>& Keyed, std::vector<int32_t>& Rows)
{
    for (size_t Pos = 0; Pos < Keyed.size(); ++Pos)
        Rows[Pos] = Keyed[Pos].Index;
}
} // namespace

// Keys of at most 32 bits travel with their row in one 64-bit word: half the memory traffic.
static bool SortRowsBySmallNumber(std::vector<int32_t>& Rows, const std::vector<uint64_t>& Keys,
                                  bool bAscending)
{
    std::vector<uint64_t> Packed;
    Packed.reserve(Rows.size());
    for (const int32_t Index : Rows)
    {
        const uint64_t Key = (size_t)Index < Keys.size() ? Keys[(size_t)Index] : 0;
        if (Key > UINT32_MAX)
            return false;
        const uint64_t Ordered = bAscending ? Key : UINT32_MAX - Key;
        Packed.push_back(Ordered << 32 | (uint32_t)Index);
    }
    std::vector<uint64_t> Buffer(Packed.size());
    for (unsigned Digit = 4; Digit < 8; ++Digit)
    {
        size_t Counts[256] = {};
        for (const uint64_t Word : Packed)
            ++Counts[(Word >> (Digit * 8)) & 0xFF];
        if (std::find(Counts, Counts + 256, Packed.size()) != Counts + 256)
            continue;
        size_t Offset = 0;
        for (size_t& Count : Counts)
        {
            const size_t BucketSize = Count;
            Count = Offset;
            Offset += BucketSize;
        }
        for (const uint64_t Word : Packed)
            Buffer[Counts[(Word >> (Digit * 8)) & 0xFF]++] = Word;
        Packed.swap(Buffer);
    }
    for (size_t Pos = 0; Pos < Packed.size(); ++Pos)
        Rows[Pos] = (int32_t)(uint32_t)Packed[Pos];
    return true;
}

void SortRowsByNumber(std::vector<int32_t>& Rows, const std::vector<uint64_t>& Keys,
                      bool bAscending)
{
    if (SortRowsBySmallNumber(Rows, Keys, bAscending))
        return;
    std::vector<CKeyedRow> Keyed;
    Keyed.reserve(Rows.size());
    for (const int32_t Index : Rows)
    {
        // A row outside the keys sorts as the smallest key (the caller reports it).
        const uint64_t Key = (size_t)Index < Keys.size() ? Keys[(size_t)Index] : 0;
        Keyed.push_back(CKeyedRow{bAscending ? Key : ~Key, Index});
    }
    RadixSortByKey(Keyed);
    WriteBack(Keyed, Rows);
}

namespace
{
// Numbers the distinct (address, length) pairs of texts in an open-addressing table keyed by
// the address: texts are never read here.
class CAddressNumbers
{
public:
    CAddressNumbers() : m_Slots(1024) {}

    uint32_t NumberOf(std::string_view Text)
    {
        if ((m_Texts.size() + 1) * 2 > m_Slots.size())
            Grow();
        const size_t Mask = m_Slots.size() - 1;
        for (size_t Pos = Hash(Text.data()) & Mask;; Pos = (Pos + 1) & Mask)
        {
            CSlot& Slot = m_Slots[Pos];
            if (Slot.Number == 0)
            {
                m_Texts.push_back(Text);
                Slot = CSlot{Text.data(), Text.size(), (uint32_t)m_Texts.size()};
                return Slot.Number - 1;
            }
            if (Slot.pData == Text.data() && Slot.Size == Text.size())
                return Slot.Number - 1;
        }
    }
    const std::vector<std::string_view>& GetTexts() const { return m_Texts; }

private:
    struct CSlot
    {
        const char* pData = nullptr;
        size_t Size = 0;
        // 1 + the text's number; 0 marks a free slot.
        uint32_t Number = 0;
    };
    static size_t Hash(const char* pData)
    {
        return size_t(((uint64_t)(uintptr_t)pData * 0x9E3779B97F4A7C15ull) >> 24);
    }
    void Grow()
    {
        std::vector<CSlot> Old(m_Slots.size() * 2);
        Old.swap(m_Slots);
        const size_t Mask = m_Slots.size() - 1;
        for (const CSlot& Slot : Old)
        {
            if (Slot.Number == 0)
                continue;
            size_t Pos = Hash(Slot.pData) & Mask;
            while (m_Slots[Pos].Number != 0)
                Pos = (Pos + 1) & Mask;
            m_Slots[Pos] = Slot;
        }
    }

    std::vector<CSlot> m_Slots;
    std::vector<std::string_view> m_Texts;
};

// Eight bytes of a text from Pos on as a big-endian number (missing bytes count as zero), and
// how many bytes of the text are left there: 0 to 8 when it ends within them, 9 when it goes on.
// Ordering by the pair is the byte order of the texts from Pos on, up to the ones that go on.
struct CTextChunk
{
    uint64_t Bytes;
    uint32_t Left;
    uint32_t Number;

    bool operator<(const CTextChunk& Other) const
    {
        return Bytes != Other.Bytes ? Bytes < Other.Bytes : Left < Other.Left;
    }
};

CTextChunk ChunkOf(std::string_view Text, size_t Pos, uint32_t Number)
{
    const size_t Left = Text.size() - Pos;
    uint64_t Bytes = 0;
    for (size_t Offset = 0; Offset < 8; ++Offset)
        Bytes = (Bytes << 8) | (Offset < Left ? (unsigned char)Text[Pos + Offset] : 0u);
    return CTextChunk{Bytes, uint32_t(std::min<size_t>(Left, 9)), Number};
}

// Sorts the text numbers in [pBegin, pEnd) by the byte order of their texts, all of which share
// their first Pos bytes. Eight bytes at a time are compared as numbers, which is far quicker
// than comparing strings; texts that share a long beginning (more than MAX_CHUNK_LEVELS chunks)
// are compared as strings after all, so that no input costs more than that.
void SortTextNumbers(uint32_t* pBegin, uint32_t* pEnd, const std::vector<std::string_view>& Texts,
                     size_t Pos, int Level)
{
    constexpr int MAX_CHUNK_LEVELS = 8;
    const size_t Count = size_t(pEnd - pBegin);
    if (Count < 2)
        return;
    if (Level == MAX_CHUNK_LEVELS)
    {
        std::sort(pBegin, pEnd,
                  [&Texts, Pos](uint32_t Left, uint32_t Right)
                  { return Texts[Left].substr(Pos) < Texts[Right].substr(Pos); });
        return;
    }
    std::vector<CTextChunk> Chunks;
    Chunks.reserve(Count);
    for (const uint32_t* pNumber = pBegin; pNumber != pEnd; ++pNumber)
        Chunks.push_back(ChunkOf(Texts[*pNumber], Pos, *pNumber));
    std::sort(Chunks.begin(), Chunks.end());
    for (size_t Index = 0; Index < Count; ++Index)
        pBegin[Index] = Chunks[Index].Number;
    // Texts equal in these eight bytes that go on are ordered by the next eight.
    for (size_t First = 0; First < Count;)
    {
        size_t End = First + 1;
        while (End < Count && Chunks[End].Bytes == Chunks[First].Bytes &&
               Chunks[End].Left == Chunks[First].Left)
            ++End;
        if (Chunks[First].Left == 9 && End - First > 1)
            SortTextNumbers(pBegin + First, pBegin + End, Texts, Pos + 8, Level + 1);
        First = End;
    }
}

// The rows ordered (stably) by the byte order of their texts, and where each distinct text's
// rows begin. Only the distinct addresses' texts are compared; equal texts at several
// addresses share one rank.
struct CRankedRows
{
    std::vector<int32_t> Rows;
    // Per rank in ascending text order: its text and the position of its first row.
    std::vector<std::string_view> RankText;
    std::vector<size_t> RankFirst;
};

// TextOf(Index) gives the text of a row (an empty text for an index outside the data).
template <typename TextOfIndex>
void RankRowsByText(const std::vector<int32_t>& Rows, TextOfIndex TextOf, CRankedRows& Ranked)
{
    CAddressNumbers Numbers;
    std::vector<uint32_t> NumberOfRow;
    NumberOfRow.reserve(Rows.size());
    for (const int32_t Index : Rows)
        NumberOfRow.push_back(Numbers.NumberOf(TextOf(Index)));
    const std::vector<std::string_view>& Texts = Numbers.GetTexts();
    std::vector<uint32_t> Order(Texts.size());
    for (uint32_t Number = 0; Number < Order.size(); ++Number)
        Order[Number] = Number;
    SortTextNumbers(Order.data(), Order.data() + Order.size(), Texts, 0, 0);
    std::vector<uint32_t> RankOf(Texts.size());
    Ranked.RankText.clear();
    for (size_t Pos = 0; Pos < Order.size(); ++Pos)
    {
        if (Pos == 0 || Texts[Order[Pos]] != Texts[Order[Pos - 1]])
            Ranked.RankText.push_back(Texts[Order[Pos]]);
        RankOf[Order[Pos]] = (uint32_t)Ranked.RankText.size() - 1;
    }
    // A counting sort by rank keeps the rows of one rank in their given order.
    std::vector<size_t> Next(Ranked.RankText.size() + 1, 0);
    for (uint32_t& Number : NumberOfRow)
    {
        Number = RankOf[Number];
        ++Next[Number + 1];
    }
    for (size_t Rank = 1; Rank < Next.size(); ++Rank)
        Next[Rank] += Next[Rank - 1];
    Ranked.RankFirst.assign(Next.begin(), Next.end() - 1);
    Ranked.Rows.resize(Rows.size());
    for (size_t Pos = 0; Pos < Rows.size(); ++Pos)
        Ranked.Rows[Next[NumberOfRow[Pos]]++] = Rows[Pos];
}

template <typename TextOfIndex>
void GroupRows(std::vector<int32_t>& Rows, TextOfIndex TextOf, std::vector<CTextGroup>& Groups)
{
    CRankedRows Ranked;
    RankRowsByText(Rows, TextOf, Ranked);
    Groups.clear();
    Groups.reserve(Ranked.RankText.size());
    for (size_t Rank = 0; Rank < Ranked.RankText.size(); ++Rank)
    {
        const size_t End =
            Rank + 1 < Ranked.RankFirst.size() ? Ranked.RankFirst[Rank + 1] : Ranked.Rows.size();
        Groups.push_back(CTextGroup{Ranked.RankText[Rank], Ranked.RankFirst[Rank],
                                    End - Ranked.RankFirst[Rank]});
    }
    Rows.swap(Ranked.Rows);
}

template <typename TextOfIndex>
void SortRows(std::vector<int32_t>& Rows, TextOfIndex TextOf, bool bAscending)
{
    CRankedRows Ranked;
    RankRowsByText(Rows, TextOf, Ranked);
    if (bAscending)
    {
        Rows.swap(Ranked.Rows);
        return;
    }
    // Largest text first: the ranks' blocks in reverse order.
    size_t Out = 0;
    for (size_t Rank = Ranked.RankText.size(); Rank-- > 0;)
    {
        const size_t End =
            Rank + 1 < Ranked.RankFirst.size() ? Ranked.RankFirst[Rank + 1] : Ranked.Rows.size();
        for (size_t Pos = Ranked.RankFirst[Rank]; Pos < End; ++Pos)
            Rows[Out++] = Ranked.Rows[Pos];
    }
}

auto TextsOfVector(const std::vector<std::string_view>& Keys)
{
    return [&Keys](int32_t Index)
    { return (size_t)Index < Keys.size() ? Keys[(size_t)Index] : std::string_view(); };
}

auto TextsOfRecords(const CLogItems& Items, std::string_view CLogItem::*Field)
{
    return [&Items, Field](int32_t Index)
    { return (size_t)Index < Items.size() ? Items[(size_t)Index].*Field : std::string_view(); };
}
} // namespace

void GroupRowsByText(std::vector<int32_t>& Rows, const std::vector<std::string_view>& Keys,
                     std::vector<CTextGroup>& Groups)
{
    GroupRows(Rows, TextsOfVector(Keys), Groups);
}

void GroupRowsByText(std::vector<int32_t>& Rows, const CLogItems& Items,
                     std::string_view CLogItem::*Field, std::vector<CTextGroup>& Groups)
{
    GroupRows(Rows, TextsOfRecords(Items, Field), Groups);
}

void SortRowsByText(std::vector<int32_t>& Rows, const std::vector<std::string_view>& Keys,
                    bool bAscending)
{
    SortRows(Rows, TextsOfVector(Keys), bAscending);
}

void SortRowsByText(std::vector<int32_t>& Rows, const CLogItems& Items,
                    std::string_view CLogItem::*Field, bool bAscending)
{
    SortRows(Rows, TextsOfRecords(Items, Field), bAscending);
}

bool ShortTextKey(std::string_view Text, uint64_t& Key)
{
    if (Text.size() > 8)
        return false;
    uint64_t Result = 0;
    for (size_t Pos = 0; Pos < 8; ++Pos)
    {
        const unsigned char Byte = Pos < Text.size() ? (unsigned char)Text[Pos] : 0;
        if (Pos < Text.size() && Byte == 0)
            return false;
        Result = (Result << 8) | Byte;
    }
    Key = Result;
    return true;
}
