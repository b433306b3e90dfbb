// The log store: the records of the open log, the bot addresses and the bot pattern matchers.
#pragma once

#include "AhoCorasick.h"
#include "LogInput.h"
#include "LogItems.h"
#include "LogLineParser.h"
#include "LogTime.h"
#include "ProfilingTimer.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class CLogParser
{
public:
    // Loads "BotAgents.txt" and then "BotRequests.txt" from the working directory.
    CLogParser();

    // Replaces the records and the bot set with those of the file, plain or compressed; returns
    // the record count. How the load ended is left in m_LoadResult.
    size_t ParseLogFile(const wxString& FileName);
    // True when the request contains a request pattern or the user agent an agent pattern.
    bool IsBot(std::string_view Request, std::string_view UserAgent);
    void LoadBotAgents();
    void LoadBotRequests();
    // Parses on up to this many threads; 0 (the default) means one per processor core.
    void SetParseThreads(unsigned Count) { m_ParseThreads = Count; }
    // Gives each thread a run of at least this many bytes (smaller files use fewer threads).
    void SetMinBytesPerThread(uint64_t Bytes) { m_MinBytesPerThread = Bytes ? Bytes : 1; }
    // Bytes the records and their texts may take; loading stops before passing it.
    void SetMemoryBudget(uint64_t Bytes) { m_MemoryBudget = Bytes; }
    uint64_t GetMemoryBudget() const { return m_MemoryBudget; }

    CAhoCorasick m_BotAgents;
    CAhoCorasick m_BotRequests;
    // Never null; every parse points it at a new vector.
    CLogItemsPtr m_LogItems;
    std::set<uint32_t> m_BotIpNumbers;
    // How the last load ended, with its record count.
    CLoadResult m_LoadResult;

private:
    unsigned GetThreadCount(uint64_t FileSize) const;
    // Reads compressed files, and plain ones that may not fit in the budget, as a stream of
    // blocks; false for the other plain files, which are read in parallel runs.
    bool ParseThroughLogInput(const wxString& FileName);
    // Completes m_LoadResult after a plain file's parse and returns the record count.
    size_t FinishPlainLoad();

    unsigned m_ParseThreads = 0;
    uint64_t m_MinBytesPerThread = uint64_t(4) << 20;
    uint64_t m_MemoryBudget = DefaultMemoryBudget();
    // Set when the first bytes of the plain file being parsed are not text.
    bool m_bHeadLooksBinary = false;
};
