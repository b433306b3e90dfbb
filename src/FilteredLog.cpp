#include "FilteredLog.h"

#include "LogParser.h"

CLogItemsPtr MakeFilteredItems(const CLogItemsPtr& pAll, const std::vector<int32_t>& Rows)
{
    // The deleter holds the whole log, whose text storage the chosen records point into.
    CLogItemsPtr pFiltered(new CLogItems, [pAll](CLogItems* pItems) { delete pItems; });
    if (!pAll)
        return pFiltered;
    pFiltered->reserve(Rows.size());
    // An IPv6 client's record names its address by an index into the table of its vector: the
    // copy enters those it has in a table of its own.
    const bool bIpv6 = !pAll->GetIpv6Clients().empty();
    for (const int32_t Row : Rows)
        if (Row < 0 || (size_t)Row >= pAll->size())
            wxFAIL_MSG("a filtered row past the log's end");
        else if (bIpv6)
            pFiltered->AppendRange(*pAll, size_t(Row), size_t(Row) + 1);
        else
            pFiltered->push_back((*pAll)[(size_t)Row]);
    pFiltered->SetIpv6Prefix64(pAll->IsIpv6Prefix64());
    // Client keys in address order, as in the whole log.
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
    uint32_t LastIpNumber = 0;
    bool bLast = false;
    for (const CLogItem& Item : *pFiltered->m_LogItems)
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
    // The copy's table holds each IPv6 client of its records once (the network where clients
    // are grouped by /64, as the bot set does).
    for (const CIpv6Number& Client : pFiltered->m_LogItems->GetIpv6Clients())
    {
        if (Parser.m_BotIpv6Clients.count(Client) == 0)
            continue;
        pFiltered->m_BotIpv6Clients.insert(Client);
        const auto Reason = Parser.m_BotIpv6Reasons.find(Client);
        if (Reason != Parser.m_BotIpv6Reasons.end())
            pFiltered->m_BotIpv6Reasons.insert(*Reason);
    }
    return pFiltered;
}
