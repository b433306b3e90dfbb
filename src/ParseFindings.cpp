#include "ParseFindings.h"

#include <utility>

void CParseFindings::Merge(CParseFindings&& Part, uint64_t FirstIndex)
{
    if (BotIpNumbers.empty())
        BotIpNumbers = std::move(Part.BotIpNumbers);
    else
        BotIpNumbers.insert(Part.BotIpNumbers.begin(), Part.BotIpNumbers.end());
    for (auto& [IpNumber, Reason] : Part.BotReasons)
    {
        Reason.RecordIndex += FirstIndex;
        // try_emplace leaves Reason alone when the address is there already.
        const auto [Found, bAdded] = BotReasons.try_emplace(IpNumber, std::move(Reason));
        if (!bAdded && Reason.RecordIndex < Found->second.RecordIndex)
            Found->second = std::move(Reason);
    }
    SkippedLines += Part.SkippedLines;
    Part = CParseFindings();
}

CParseFindings TakeFindings(CLogLineParser& LineParser)
{
    CParseFindings Findings;
    LineParser.TakeBotIpNumbers(Findings.BotIpNumbers);
    LineParser.TakeBotReasons(Findings.BotReasons, 0);
    Findings.SkippedLines = LineParser.GetSkippedLines();
    return Findings;
}
