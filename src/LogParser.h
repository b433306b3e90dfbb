// The log store: the records of the open log, the bot addresses and the bot pattern matchers.
#pragma once

#include "AhoCorasick.h"
#include "LogItems.h"
#include "LogLineParser.h"
#include "LogTime.h"
#include "ProfilingTimer.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class CLogParser
{
public:
    // Loads "BotAgents.txt" and then "BotRequests.txt" from the working directory.
    CLogParser();

    // Replaces the records and the bot set with those of the file; returns the record count.
    size_t ParseLogFile(const wxString& FileName);
    // True when the request contains a request pattern or the user agent an agent pattern.
    bool IsBot(std::string_view Request, std::string_view UserAgent);
    // Why the address is in the bot set, or null when it is not.
    const CBotReason* FindBotReason(uint32_t IpNumber) const;
    void LoadBotAgents();
    void LoadBotRequests();
    // Parses on up to this many threads; 0 (the default) means one per processor core.
    void SetParseThreads(unsigned Count) { m_ParseThreads = Count; }
    // Gives each thread a run of at least this many bytes (smaller files use fewer threads).
    void SetMinBytesPerThread(uint64_t Bytes) { m_MinBytesPerThread = Bytes ? Bytes : 1; }

    CAhoCorasick m_BotAgents;
    CAhoCorasick m_BotRequests;
    // Never null; every parse points it at a new vector.
    CLogItemsPtr m_LogItems;
    std::set<uint32_t> m_BotIpNumbers;
    // For each address of m_BotIpNumbers, the first of its records that matched a pattern.
    std::map<uint32_t, CBotReason> m_BotReasons;
    // The lines the last parse dropped, by reason.
    CSkippedLines m_SkippedLines;

private:
    unsigned GetThreadCount(uint64_t FileSize) const;

    unsigned m_ParseThreads = 0;
    uint64_t m_MinBytesPerThread = uint64_t(4) << 20;
};
