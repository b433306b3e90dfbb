// The outcome of one test on texts, remembered by the text's address: the parse stores each
// distinct request and user agent once (LogLineParser.h), so the records of a log share far
// fewer texts than there are records, and a text tested once need not be searched again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Direct mapped: a text whose slot another text took is simply tested again. Equal texts at
// different addresses are tested once each, which costs time but never gives a wrong answer.
class CTextVerdicts
{
public:
    // Texts is how many texts there can be at most (a small log needs a small table).
    explicit CTextVerdicts(size_t Texts)
    {
        while (m_SlotBits < MAX_SLOT_BITS && (size_t(1) << m_SlotBits) < 2 * Texts)
            ++m_SlotBits;
        m_Slots.resize(size_t(1) << m_SlotBits);
    }

    template <typename Test> bool Get(std::string_view Text, const Test& TextTest)
    {
        if (Text.size() > UINT32_MAX)
            return TextTest(Text);
        CSlot& Slot = m_Slots[size_t(
            (uint64_t(reinterpret_cast<uintptr_t>(Text.data())) * 0x9E3779B97F4A7C15ull) >>
            (64 - m_SlotBits))];
        if (Slot.bUsed && Slot.pData == Text.data() && Slot.Length == uint32_t(Text.size()))
            return Slot.bMatch;
        const bool bMatch = TextTest(Text);
        Slot = CSlot{Text.data(), uint32_t(Text.size()), true, bMatch};
        return bMatch;
    }

private:
    // 16-byte slots, at most two megabytes: room for the often repeated texts of most logs. A
    // probe that misses the caches still costs far less than a search.
    static constexpr unsigned MAX_SLOT_BITS = 17;
    unsigned m_SlotBits = 4;
    struct CSlot
    {
        const char* pData = nullptr;
        uint32_t Length = 0;
        bool bUsed = false;
        bool bMatch = false;
    };
    std::vector<CSlot> m_Slots;
};
