// Log lines into records: the tokenizer, the status field and the per-thread line parser.
#pragma once

#include "AhoCorasick.h"
#include "BotReason.h"
#include "Ipv6Address.h"
#include "LogItems.h"
#include "LogTime.h"
#include "ProfilingTimer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

// One field of a log line: a view into the line, not a copy.
struct CLogToken
{
    const char* pData = nullptr;
    size_t Length = 0;
};

// Splits a line into fields; returns how many the whole line has (may exceed Capacity, of which
// only the first Capacity are written).
size_t LogSplitStrings(CLogToken* pTokens, size_t Capacity, const char* pLine, size_t Length);
// The lines a parse dropped, by reason.
struct CSkippedLines
{
    // Not exactly nine fields.
    uint64_t WrongFieldCount = 0;
    // Nine fields, but the client is not a dotted IPv4 address: an IPv6 address, a host name,
    // or anything else.
    uint64_t Ipv6Client = 0;
    uint64_t HostNameClient = 0;
    uint64_t OtherClient = 0;

    uint64_t GetTotal() const
    {
        return WrongFieldCount + Ipv6Client + HostNameClient + OtherClient;
    }
    CSkippedLines& operator+=(const CSkippedLines& Other);
};

// Reads an unsigned decimal status of at most 4294967295; false leaves Status untouched.
bool ParseStatus(const char* pText, size_t Length, uint32_t& Status);
// Turns log lines into the records of one CLogItems and collects the bot addresses among them.
// Runs of lines may go to several instances (one per thread), whose record vectors are then
// joined in file order with CLogItems::Append and whose bot addresses are merged; both give the
// same result as one instance reading every line. The matchers must be built (Build) before
// instances on several threads search them.
class CLogLineParser
{
public:
    CLogLineParser(CAhoCorasick& BotRequests, CAhoCorasick& BotAgents, CLogItems& Items);

    // Off by default: a line whose client is an IPv6 address is dropped (and counted). On, such
    // a line is the record of an IPv6 client (CLogItem::IsIpv6Client), and an IPv4-mapped
    // address that of the IPv4 client it maps. Set it before the first line.
    void SetIncludeIpv6Clients(bool bInclude) { m_bIncludeIpv6Clients = bInclude; }
    // Makes an IPv6 client's /64 network the client (its address with the host half zeroed).
    void SetIpv6Prefix64(bool bPrefix64) { m_bIpv6Prefix64 = bPrefix64; }
    // Appends the record of an accepted line; false for a dropped line, which leaves no trace.
    bool ParseLine(std::string_view Line);
    // Parses lines a few at a time, which lets the lookups of their texts wait for memory side by
    // side: the line is copied, and its record appended by a later call or by FlushLines at the
    // latest. Records come in line order, as from ParseLine; FlushLines comes before any
    // ParseLine call in between.
    void AddLine(std::string_view Line);
    void FlushLines();
    // After an exception (memory ran out): the lines handed in before it still give their
    // records, unless it came from parsing them; then the rest are dropped, so that the records
    // stay a gapless beginning. May throw again; DropLines then forgets them.
    void FinishLinesAfterError();
    void DropLines();
    // Moves the bot addresses found so far into BotIpNumbers, and those of IPv6 clients into
    // BotIpv6Clients.
    void TakeBotIpNumbers(std::set<uint32_t>& BotIpNumbers);
    void TakeBotIpv6Clients(std::set<CIpv6Number>& BotIpv6Clients);
    // Moves the reasons of the bot addresses found so far into Reasons, where an address
    // already there keeps its reason; FirstIndex is the index the first record of this parser
    // gets in the joined vector.
    void TakeBotReasons(std::map<uint32_t, CBotReason>& Reasons, uint64_t FirstIndex);
    void TakeBotIpv6Reasons(std::map<CIpv6Number, CBotReason>& Reasons, uint64_t FirstIndex);
    const CSkippedLines& GetSkippedLines() const { return m_SkippedLines; }
    // Folds the tokenizer times measured so far into the "LogSplitStrings" timer (call it on
    // one thread at a time).
    void FlushSplitTimer();

private:
    static constexpr size_t FIELD_COUNT = 9;
    // A line split, its client read and its texts hashed, before its texts are looked up.
    struct CPreparedLine
    {
        CLogToken Tokens[FIELD_COUNT];
        size_t Count = 0;
        uint32_t IpNumber = 0;
        bool bIpv4 = false;
        uint32_t RequestHash = 0;
        uint32_t AgentHash = 0;
    };
    static constexpr size_t BATCH_LINES = 8;
    static constexpr size_t BATCH_BYTES = 4096;

    void PrepareLine(std::string_view Line, CPreparedLine& Prepared);
    bool FinishLine(std::string_view Line, const CPreparedLine& Prepared);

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
        // Asks the memory for the slot where a lookup of Hash starts.
        void PrefetchSlot(uint32_t Hash) const
        {
            __builtin_prefetch(&m_Slots[Hash & (m_Slots.size() - 1)]);
        }
        // Asks the memory for the text of that slot when it probably is the one looked up.
        void PrefetchText(uint32_t Hash) const
        {
            const CKnownText& Slot = m_Slots[Hash & (m_Slots.size() - 1)];
            if (Slot.bUsed && Slot.Hash == Hash)
                __builtin_prefetch(Slot.Stored.data());
        }
        // Adds an entry for a text not yet in the table; valid until the next Add.
        CKnownText& Add(std::string_view Stored, uint32_t Hash);
        size_t size() const { return m_Count; }
        static uint32_t HashOf(std::string_view Text);

    private:
        // Small to start with: a parser is made per thread and per file, and a large first
        // table would cost every small file (and every short fuzz run) its zeroing, while
        // doubling costs a large file a few rehashes of what it holds.
        static constexpr size_t INITIAL_SLOTS = 16;
        void Grow();

        // Compact slots (24 bytes), so that more of the table stays in the caches.
        std::vector<CKnownText> m_Slots;
        size_t m_Count = 0;
    };

    CKnownText& StoreText(CKnownTexts& Known, std::string_view Text, CKnownText& Spare);
    CKnownText& StoreText(CKnownTexts& Known, std::string_view Text, uint32_t Hash,
                          CKnownText& Spare);
    static bool Matches(CAhoCorasick& Matcher, CKnownText& Text);
    void AddBotIpNumber(uint32_t IpNumber, const CKnownText& Request, const CKnownText& UserAgent);
    void CountSkippedClient(std::string_view Client);
    bool ParseIpv6ClientLine(const CLogToken* pTokens, const CIpv6Number& Address);
    CBotReason FindBotReason(const CKnownText& Request, const CKnownText& UserAgent) const;
    // Stores the record of an accepted line, whose client is already read.
    void AddRecord(const CLogToken* pTokens, uint32_t IpNumber, const CKnownText& Request,
                   const CKnownText& UserAgent, bool bIpv6Client);

    CAhoCorasick& m_BotRequests;
    CAhoCorasick& m_BotAgents;
    CLogItems& m_Items;
    CLogTimeParser m_TimeParser;
    std::unordered_set<uint32_t> m_BotIpNumbers;
    // One entry per address of m_BotIpNumbers, with the index in m_Items of its first bot record.
    std::vector<std::pair<uint32_t, CBotReason>> m_BotReasons;
    // The IPv6 clients classified as bots, with their reasons. By address, not by index in
    // m_Items' table: the records may be joined to others (and the table with them) before
    // these are taken.
    std::unordered_set<CIpv6Number, CIpv6NumberHash> m_BotIpv6Clients;
    std::vector<std::pair<CIpv6Number, CBotReason>> m_BotIpv6Reasons;
    CSkippedLines m_SkippedLines;
    bool m_bIncludeIpv6Clients = false;
    bool m_bIpv6Prefix64 = false;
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
    // The lines handed to AddLine and not parsed yet, their bytes in m_BatchBytes.
    CPreparedLine m_Batch[BATCH_LINES];
    std::string_view m_BatchLines[BATCH_LINES];
    size_t m_BatchCount = 0;
    // The lines of the batch taken so far by FlushLines, which is running while m_bFlushing.
    size_t m_BatchDone = 0;
    bool m_bFlushing = false;
    size_t m_BatchUsed = 0;
    char m_BatchBytes[BATCH_BYTES];
};
