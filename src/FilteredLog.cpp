#include "FilteredLog.h"

#include "LogParser.h"

CLogItemsPtr MakeFilteredItems(const CLogItemsPtr& pAll, const std::vector<int32_t>& Rows)
{
    // The deleter holds the whole log, whose text storage the chosen records point into.
    CLogItemsPtr pFiltered(new CLogItems, [pAll](CLogItems* pItems) { delete pItems; });
    if (!pAll)
        return pFiltered;
    pFiltered->reserve(Rows.size());
    pFiltered->SetIpv6Prefix64(pAll->IsIpv6Prefix64());
    // An IPv6 client's record names its address by an index into its own vector's table: the
    // copy enters the address in its table and renumbers the record.
    const bool bIpv6 = !pAll->GetIpv6Clients().empty();
    for (const int32_t Row : Rows)
    {
        if (Row < 0 || (size_t)Row >= pAll->size())
        {
            wxFAIL_MSG("a filtered row past the log's end");
            continue;
        }
        CLogItem Item = (*pAll)[(size_t)Row];
        if (bIpv6 && Item.IsIpv6Client())
            Item.SetIpv6Client(pFiltered->AddIpv6Client(pAll->GetIpv6Client(Item)));
        pFiltered->push_back(Item);
    }
    // Client keys in address order, as in a loaded log.
    pFiltered->SortIpv6Clients();
    return pFiltered;
}

std::shared_ptr<CLogParser> MakeFilteredParser(const CLogParser& Parser,
                                               const std::vector<int32_t>& Rows)
{
    auto pFiltered = std::make_shared<CLogParser>();
    pFiltered->m_LogItems = MakeFilteredItems(Parser.m_LogItems, Rows);
    pFiltered->m_LoadResult = Parser.m_LoadResult;
    pFiltered->SetIncludeIpv6Clients(Parser.GetIncludeIpv6Clients());
    pFiltered->SetIpv6Prefix64(Parser.GetIpv6Prefix64());
    const CLogItems& Filtered = *pFiltered->m_LogItems;
    // An IPv6 bot is one of the copy's clients when any record has it.
    for (const CIpv6Number& Address : Parser.m_BotIpv6Clients)
    {
        uint32_t Index = 0;
        if (!Filtered.FindIpv6Client(Address, Index))
            continue;
        pFiltered->m_BotIpv6Clients.insert(Address);
        const auto Reason = Parser.m_BotIpv6Reasons.find(Address);
        if (Reason != Parser.m_BotIpv6Reasons.end())
            pFiltered->m_BotIpv6Reasons.insert(*Reason);
    }
    uint32_t LastIpNumber = 0;
    bool bLast = false;
    for (const CLogItem& Item : Filtered)
    {
        if (Item.IsIpv6Client())
            continue;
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
