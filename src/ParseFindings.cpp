/*
 * Carries bot findings from a line parser into a total for the whole log: TakeFindings gathers one
 * parser's results with indexes local to its part, and Merge shifts those indexes and folds the
 * results in, the same way for 32-bit and IPv6 addresses.
 */
#include "ParseFindings.h"

#include <utility>

namespace
{

template <typename TClient>
void MergeBots(std::set<TClient>& Bots, std::map<TClient, CBotReason>& Reasons,
               std::set<TClient>& PartBots, std::map<TClient, CBotReason>& PartReasons,
               uint64_t FirstIndex)
{
    if (Bots.empty())
        Bots = std::move(PartBots);
    else
        Bots.insert(PartBots.begin(), PartBots.end());
    for (auto& [Client, Reason] : PartReasons)
    {
        // A reason at index 5 of a part that begins at 1000 becomes 1005. The shift must come
        // before the comparison below, because the stored indexes already count from the start of
        // the joined records.
        Reason.RecordIndex += FirstIndex;
        // try_emplace leaves Reason alone when the address is there already.
        const auto [Found, bAdded] = Reasons.try_emplace(Client, std::move(Reason));
        if (!bAdded && Reason.RecordIndex < Found->second.RecordIndex)
            Found->second = std::move(Reason);
    }
}

} // namespace

void CParseFindings::Merge(CParseFindings&& Part, uint64_t FirstIndex)
{
    MergeBots(BotIpNumbers, BotReasons, Part.BotIpNumbers, Part.BotReasons, FirstIndex);
    MergeBots(BotIpv6Clients, BotIpv6Reasons, Part.BotIpv6Clients, Part.BotIpv6Reasons, FirstIndex);
    SkippedLines += Part.SkippedLines;
    // Merging has shifted and moved from the part's contents, so it is reset to empty.
    Part = CParseFindings();
}

CParseFindings TakeFindings(CLogLineParser& LineParser)
{
    CParseFindings Findings;
    LineParser.TakeBotIpNumbers(Findings.BotIpNumbers);
    LineParser.TakeBotReasons(Findings.BotReasons, 0);
    LineParser.TakeBotIpv6Clients(Findings.BotIpv6Clients);
    LineParser.TakeBotIpv6Reasons(Findings.BotIpv6Reasons, 0);
    Findings.SkippedLines = LineParser.GetSkippedLines();
    return Findings;
}
