// The log store: the records of the open log, the bot addresses and the bot pattern matchers.
#pragma once

#include "AhoCorasick.h"
#include "LogItems.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <set>
#include <string_view>

class CLogParser
{
public:
    // Loads "BotAgents.txt" and then "BotRequests.txt" from the working directory.
    CLogParser();

    // Replaces the records and the bot set with those of the file; returns the record count.
    size_t ParseLogFile(const wxString& FileName);
    // True when the request contains a request pattern or the user agent an agent pattern.
    bool IsBot(std::string_view Request, std::string_view UserAgent);
    void LoadBotAgents();
    void LoadBotRequests();

    CAhoCorasick m_BotAgents;
    CAhoCorasick m_BotRequests;
    // Never null; every parse points it at a new vector.
    CLogItemsPtr m_LogItems;
    std::set<uint32_t> m_BotIpNumbers;
};

// One field of a log line: a view into the line, not a copy.
struct CLogToken
{
    const char* pData = nullptr;
    size_t Length = 0;
};

// Splits a line into fields; returns how many the whole line has (may exceed Capacity, of which
// only the first Capacity are written).
size_t LogSplitStrings(CLogToken* pTokens, size_t Capacity, const char* pLine, size_t Length);
// Reads "10/Oct/2023:13:55:36 +0200" as local time; false leaves Time untouched.
bool ParseLogTime(const char* pText, size_t Length, int64_t& Time);
// Reads an unsigned decimal status of at most 4294967295; false leaves Status untouched.
bool ParseStatus(const char* pText, size_t Length, uint32_t& Status);
// The display text of a record's time stamp: local "%x %X", or the raw date text without a time.
wxString FormatLogItemTime(const CLogItem& Item);
