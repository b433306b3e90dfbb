#include "GroupByText.h"

#include "LogParser.h"

#include <wx/debug.h>

#include <algorithm>
#include <functional>
#include <utility>

CGroupByText::CGroupByText(const std::shared_ptr<CLogParser>& pLogParser, uint32_t Options,
                           CKeyField KeyField, bool bGroupEmptyKey)
{
    // clang-format off
    wxASSERT((Options & (~OPT_VALID_MASK) ) == 0);
    // clang-format on
    wxASSERT(pLogParser);
    if (!pLogParser)
    {
        m_LogItems = std::make_shared<CLogItems>();
        return;
    }
    m_LogItems = pLogParser->m_LogItems;
    if (!m_LogItems)
        m_LogItems = std::make_shared<CLogItems>();
    Build(*pLogParser, Options, KeyField, bGroupEmptyKey);
}

namespace
{
// Distinct texts of one grouping, numbered in order of first appearance. Open addressing over a
// flat table, and compact copies of the texts to compare and sort with, keep the cache misses
// per record low: they, not the arithmetic, set the speed on large logs.
class CDistinctTexts
{
public:
    CDistinctTexts() : m_Slots(1024) {}

    // The number of the text, given the next free number when it is new.
    uint32_t Add(std::string_view Text)
    {
        if ((m_Texts.size() + 1) * 2 > m_Slots.size())
            Grow();
        const uint64_t Hash = std::hash<std::string_view>()(Text);
        for (size_t Pos = (size_t)Hash & (m_Slots.size() - 1);;
             Pos = (Pos + 1) & (m_Slots.size() - 1))
        {
            CSlot& Slot = m_Slots[Pos];
            if (Slot.Number == 0)
            {
                m_Texts.emplace_back(Text);
                Slot = CSlot{Hash, (uint32_t)m_Texts.size()};
                return Slot.Number - 1;
            }
            if (Slot.Hash == Hash && m_Texts[Slot.Number - 1] == Text)
                return Slot.Number - 1;
        }
    }

    std::vector<std::string>& GetTexts() { return m_Texts; }

private:
    struct CSlot
    {
        uint64_t Hash = 0;
        // 1 + the text's number; 0 marks a free slot.
        uint32_t Number = 0;
    };

    void Grow()
    {
        std::vector<CSlot> Slots(m_Slots.size() * 2);
        for (const CSlot& Slot : m_Slots)
        {
            if (Slot.Number == 0)
                continue;
            size_t Pos = (size_t)Slot.Hash & (Slots.size() - 1);
            while (Slots[Pos].Number != 0)
                Pos = (Pos + 1) & (Slots.size() - 1);
            Slots[Pos] = Slot;
        }
        m_Slots.swap(Slots);
    }

    std::vector<CSlot> m_Slots;
    std::vector<std::string> m_Texts;
};

constexpr uint32_t NO_GROUP = UINT32_MAX;

// The first pass: the distinct texts of the records that pass the options, and for each record
// the number of its text (NO_GROUP when left out).
struct CTextCensus
{
    CDistinctTexts Texts;
    std::vector<uint32_t> TextOfRecord;
    std::vector<uint64_t> RecordsOfText;
};

struct CRecordFilter
{
    std::string_view CLogItem::*KeyField;
    bool bGroupEmptyKey;
    bool bExcludeFailed;
    // Ascending; a flat copy of the bot set stays in cache, the set's nodes would not.
    std::vector<uint32_t> BotIpNumbers;

    bool Passes(const CLogItem& Item) const
    {
        if ((Item.*KeyField).empty() && !bGroupEmptyKey)
            return false;
        if (bExcludeFailed && Item.m_Status != 200)
            return false;
        return !std::binary_search(BotIpNumbers.begin(), BotIpNumbers.end(), Item.m_IpNumber);
    }
};

void TakeCensus(const CLogItems& Items, const CRecordFilter& Filter, CTextCensus& Census)
{
    Census.TextOfRecord.assign(Items.size(), NO_GROUP);
    for (size_t i = 0; i < Items.size(); ++i)
    {
        const CLogItem& Item = Items[i];
        if (!Filter.Passes(Item))
            continue;
        const uint32_t Text = Census.Texts.Add(Item.*Filter.KeyField);
        if (Text == Census.RecordsOfText.size())
            Census.RecordsOfText.push_back(0);
        ++Census.RecordsOfText[Text];
        Census.TextOfRecord[i] = Text;
    }
}

// Text numbers in ascending byte order of their texts.
std::vector<uint32_t> SortTexts(const std::vector<std::string>& Texts)
{
    std::vector<uint32_t> Order(Texts.size());
    for (uint32_t Text = 0; Text < Order.size(); ++Text)
        Order[Text] = Text;
    std::sort(Order.begin(), Order.end(),
              [&Texts](uint32_t Left, uint32_t Right) { return Texts[Left] < Texts[Right]; });
    return Order;
}
} // namespace

// Two passes: the first numbers the distinct texts and counts their records, the second fills
// index vectors of exactly the right size, already in byte order of their texts.
void CGroupByText::Build(const CLogParser& LogParser, uint32_t Options, CKeyField KeyField,
                         bool bGroupEmptyKey)
{
    CRecordFilter Filter{KeyField, bGroupEmptyKey, (Options & OPT_EXCLUDE_FAILED) != 0, {}};
    if ((Options & OPT_EXCLUDE_BOTS) != 0)
        Filter.BotIpNumbers.assign(LogParser.m_BotIpNumbers.begin(),
                                   LogParser.m_BotIpNumbers.end());
    CTextCensus Census;
    TakeCensus(*m_LogItems, Filter, Census);

    std::vector<std::string>& Texts = Census.Texts.GetTexts();
    std::vector<uint32_t> GroupOfText(Texts.size());
    m_Groups.clear();
    m_Groups.reserve(Texts.size());
    for (const uint32_t Text : SortTexts(Texts))
    {
        GroupOfText[Text] = (uint32_t)m_Groups.size();
        auto pIndexes = std::make_shared<CGroupIndexes>();
        pIndexes->reserve((size_t)Census.RecordsOfText[Text]);
        m_Groups.push_back(CGroupRecord{std::move(Texts[Text]), std::move(pIndexes)});
    }
    for (size_t i = 0; i < Census.TextOfRecord.size(); ++i)
        if (Census.TextOfRecord[i] != NO_GROUP)
            m_Groups[GroupOfText[Census.TextOfRecord[i]]].Items->push_back(i);
}

bool CGroupByText::GetItem(uint64_t n, CGroupItemInfo& Info) const
{
    const CGroupRecord* pGroup = FindGroup(n);
    if (!pGroup)
    {
        wxASSERT(false);
        return false;
    }
    Info.Index = n;
    Info.Text = pGroup->Text;
    Info.Count = pGroup->Items->size();
    return true;
}

bool CGroupByText::GetLogItemInfo(uint64_t Index, CLogItem& Item) const
{
    if (Index >= m_LogItems->size())
    {
        wxASSERT(false);
        return false;
    }
    Item = (*m_LogItems)[(size_t)Index];
    return true;
}

bool CGroupByText::ShareGroupItems(const CGroupItemInfo& Info, CGroupIndexesPtr& Items) const
{
    const CGroupRecord* pGroup = FindGroup(Info.Index);
    if (!pGroup)
        return false;
    Items = pGroup->Items;
    return true;
}
