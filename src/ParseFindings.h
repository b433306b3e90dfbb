// What a parse finds beside the records: the bot addresses, why each is a bot, and the lines it
// dropped. A log is parsed in parts (the runs of a file, the blocks of a stream, the files of a
// set) whose findings are merged into those of the whole.
#pragma once

#include "BotReason.h"
#include "LogLineParser.h"

#include <cstdint>
#include <map>
#include <set>

struct CParseFindings
{
    std::set<uint32_t> BotIpNumbers;
    // For each bot address, its first record that matched a pattern (its index in the records).
    std::map<uint32_t, CBotReason> BotReasons;
    // The same for IPv6 clients (found only where the parse includes them).
    std::set<CIpv6Number> BotIpv6Clients;
    std::map<CIpv6Number, CBotReason> BotIpv6Reasons;
    CSkippedLines SkippedLines;

    // Adds the findings of another part of the log, whose records begin at FirstIndex of the
    // joined records (its reasons' indexes are moved on by that much). An address found in both
    // keeps the reason of its earlier record, so that the order in which parts are merged does
    // not matter.
    void Merge(CParseFindings&& Part, uint64_t FirstIndex);
};

// Moves what the line parser found into a findings object of its own, the reasons indexed in
// the parser's own records. Once per parser: its dropped-line counts are not reset.
CParseFindings TakeFindings(CLogLineParser& LineParser);
