#include "FilteredLog.h"

#include "LogParser.h"

CLogItemsPtr MakeFilteredItems(const CLogItemsPtr& pAll, const std::vector<int32_t>& Rows)
{
    // The deleter holds the whole log, whose text storage the chosen records point into.
    CLogItemsPtr pFiltered(new CLogItems, [pAll](CLogItems* pItems) { delete pItems; });
    if (!pAll)
        return pFiltered;
    pFiltered->reserve(Rows.size());
    if (pAll->GetIpv6Clients().empty())
    {
        for (const int32_t Row : Rows)
            if (Row >= 0 && (size_t)Row < pAll->size())
                pFiltered->push_back((*pAll)[(size_t)Row]);
            else
                wxFAIL_MSG("a filtered row past the log's end");
        return pFiltered;
    }
    // An IPv6 client's record names it by its place in the vector's own table: the copy enters
    // the clients it keeps in a table of its own.
    pFiltered->SetIpv6Prefix64(pAll->IsIpv6Prefix64());
    for (const int32_t Row : Rows)
    {
        if (Row < 0 || (size_t)Row >= pAll->size())
        {
            wxFAIL_MSG("a filtered row past the log's end");
            continue;
        }
        CLogItem Item = (*pAll)[(size_t)Row];
        if (Item.IsIpv6Client())
            Item.SetIpv6Client(pFiltered->AddIpv6Client(pAll->GetIpv6Client((*pAll)[(size_t)Row])));
        pFiltered->push_back(Item);
    }
    // Client keys in listing order, as in any loaded log.
    pFiltered->SortIpv6Clients();
    return pFiltered;
}

std::shared_ptr<CLogParser> MakeFilteredParser(const CLogParser& Parser,
                                               const std::vector<int32_t>& Rows)
{
    auto pFiltered = std::make_shared<CLogParser>();
    pFiltered->m_LogItems = MakeFilteredItems(Parser.m_LogItems, Rows);
    pFiltered->m_LoadResult = Parser.m_LoadResult;
    // The report says whether the records hold IPv6 clients, and as what.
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
    // The copy's table holds each of its IPv6 clients once.
    for (const CIpv6Number& Address : pFiltered->m_LogItems->GetIpv6Clients())
    {
        if (Parser.m_BotIpv6Clients.count(Address) == 0)
            continue;
        pFiltered->m_BotIpv6Clients.insert(Address);
        const auto Reason = Parser.m_BotIpv6Reasons.find(Address);
        if (Reason != Parser.m_BotIpv6Reasons.end())
            pFiltered->m_BotIpv6Reasons.insert(*Reason);
    }
    return pFiltered;
}
