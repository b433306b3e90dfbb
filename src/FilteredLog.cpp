#include "FilteredLog.h"

#include "LogParser.h"

CLogItemsPtr MakeFilteredItems(const CLogItemsPtr& pAll, const std::vector<int32_t>& Rows)
{
    // The deleter holds the whole log, whose text storage the chosen records point into.
    CLogItemsPtr pFiltered(new CLogItems, [pAll](CLogItems* pItems) { delete pItems; });
    if (!pAll)
        return pFiltered;
    pFiltered->reserve(Rows.size());
    for (const int32_t Row : Rows)
        if (Row >= 0 && (size_t)Row < pAll->size())
            pFiltered->push_back((*pAll)[(size_t)Row]);
        else
            wxFAIL_MSG("a filtered row past the log's end");
    return pFiltered;
}

std::shared_ptr<CLogParser> MakeFilteredParser(const CLogParser& Parser,
                                               const std::vector<int32_t>& Rows)
{
    auto pFiltered = std::make_shared<CLogParser>();
    pFiltered->m_LogItems = MakeFilteredItems(Parser.m_LogItems, Rows);
    pFiltered->m_LoadResult = Parser.m_LoadResult;
    uint32_t LastIpNumber = 0;
    bool bLast = false;
    for (const CLogItem& Item : *pFiltered->m_LogItems)
    {
        if (bLast && Item.m_IpNumber == LastIpNumber)
            continue;
        bLast = true;
        LastIpNumber = Item.m_IpNumber;
        if (Parser.m_BotIpNumbers.count(Item.m_IpNumber) == 0)
            continue;
        pFiltered->m_BotIpNumbers.insert(Item.m_IpNumber);
        const auto Reason = Parser.m_BotReasons.find(Item.m_IpNumber);
        if (Reason != Parser.m_BotReasons.end())
            pFiltered->m_BotReasons.insert(*Reason);
    }
    return pFiltered;
}
