// The log store: the records of the open log, the bot addresses and the bot pattern matchers.
#pragma once

#include "AhoCorasick.h"
#include "LogItems.h"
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

    // Replaces the records and the bot set with those of the file; returns the record count.
    size_t ParseLogFile(const wxString& FileName);
    // True when the request contains a request pattern or the user agent an agent pattern.
    bool IsBot(std::string_view Request, std::string_view UserAgent);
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

private:
    unsigned GetThreadCount(uint64_t FileSize) const;

    unsigned m_ParseThreads = 0;
    uint64_t m_MinBytesPerThread = uint64_t(4) << 20;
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

// Reads time stamps exactly as ParseLogTime does, but calls mktime only where the local UTC
// offset changes: for a day (or else an hour) whose offset is the same everywhere near it, the
// time is the offset-free wall-clock count minus that offset. Each thread of a parse needs an
// instance of its own; the time zone is read when the instance is made.
class CLogTimeParser
{
public:
    CLogTimeParser();
    bool Parse(const char* pText, size_t Length, int64_t& Time);

private:
    // A run of wall-clock time (a day or an hour) and the time_t of its first second, valid
    // when the zone's offset is one and the same across and around it.
    struct CWallSpan
    {
        int64_t Key = INT64_MIN;
        int64_t Base = 0;
        bool bStable = false;
    };
    static constexpr size_t DAY_SLOTS = 8;
    static constexpr size_t HOUR_SLOTS = 64;

    const CWallSpan& GetDay(int64_t DayNumber);
    const CWallSpan& GetHour(int64_t HourNumber);

    CWallSpan m_Days[DAY_SLOTS];
    CWallSpan m_Hours[HOUR_SLOTS];
};

// Turns log lines into the records of one CLogItems and collects the bot addresses among them.
// Runs of lines may go to several instances (one per thread), whose record vectors are then
// joined in file order with CLogItems::Append and whose bot addresses are merged; both give the
// same result as one instance reading every line. The matchers must be built (Build) before
// instances on several threads search them.
class CLogLineParser
{
public:
    CLogLineParser(CAhoCorasick& BotRequests, CAhoCorasick& BotAgents, CLogItems& Items);

    // Appends the record of an accepted line; false for a dropped line, which leaves no trace.
    bool ParseLine(std::string_view Line);
    // Moves the bot addresses found so far into BotIpNumbers.
    void TakeBotIpNumbers(std::set<uint32_t>& BotIpNumbers);
    // Folds the tokenizer times measured so far into the "LogSplitStrings" timer (call it on
    // one thread at a time).
    void FlushSplitTimer();

private:
    // A text stored in m_Items, and whether it holds a bot pattern (-1: not searched yet).
    struct CKnownText
    {
        std::string_view Stored;
        // The text's hash, and whether a table slot holds the entry.
        uint32_t Hash = 0;
        int8_t Match = -1;
        bool bUsed = false;
    };
    // Distinct texts in an open-addressing table: one hash (eight bytes at a step) and
    // usually one probe per lookup, with no division and no node to chase.
    class CKnownTexts
    {
    public:
        CKnownTexts() : m_Slots(INITIAL_SLOTS) {}
        // The entry of Text, or null.
        CKnownText* Find(std::string_view Text, uint32_t Hash);
        // Adds an entry for a text not yet in the table; valid until the next Add.
        CKnownText& Add(std::string_view Stored, uint32_t Hash);
        size_t size() const { return m_Count; }
        static uint32_t HashOf(std::string_view Text);

    private:
        static constexpr size_t INITIAL_SLOTS = size_t(1) << 14;
        void Grow();

        // Compact slots (24 bytes), so that more of the table stays in the caches.
        std::vector<CKnownText> m_Slots;
        size_t m_Count = 0;
    };

    CKnownText& StoreText(CKnownTexts& Known, std::string_view Text, CKnownText& Spare);
    static bool Matches(CAhoCorasick& Matcher, CKnownText& Text);

    CAhoCorasick& m_BotRequests;
    CAhoCorasick& m_BotAgents;
    CLogItems& m_Items;
    CLogTimeParser m_TimeParser;
    std::unordered_set<uint32_t> m_BotIpNumbers;
    // Requests, user agents and statuses repeat a lot: each distinct one is stored once (which
    // also lets the views tell equal texts by their address), and a request or an agent is
    // searched for bot patterns once.
    CKnownTexts m_StatusTexts;
    CKnownTexts m_UserAgents;
    CKnownTexts m_Requests;
    // Neighbouring lines often share their time stamp, which is then stored once.
    std::string_view m_LastDateText;
    // The "LogSplitStrings" runs of this parser, until FlushSplitTimer.
    CRunAccumulator m_SplitRuns;
};
