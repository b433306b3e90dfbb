// The log store: the records of the open log, the bot addresses and the bot pattern matchers.
#pragma once

#include "AhoCorasick.h"
#include "LoadOutcome.h"
#include "LogInput.h"
#include "LogItems.h"
#include "LogLineParser.h"
#include "LogTime.h"
#include "ParseFindings.h"
#include "ProfilingTimer.h"
#include "SystemLimits.h"

#include <wx/string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CBufferMeter;
class CMappedLineReader;
class CRunsWatch;

// How a parse opens the reader of one run of the file, starts the thread of a run or of a block
// worker, and chooses between the runs and the block stream for a plain file. Tests replace them
// to make either fail (a reader that is not open, a thread start that throws std::system_error),
// to choose a path, or to change a file at a known moment of its load.
struct CParseRunHooks
{
    std::function<std::unique_ptr<CMappedLineReader>(const CMappedLineReader& Whole,
                                                     uint64_t RangeBegin, uint64_t RangeEnd)>
        OpenRun;
    std::function<std::thread(std::function<void()> Work)> StartThread;
    // Whether a plain file of FileSize bytes is read in parallel runs under Budget; when empty,
    // when its records fit the budget in the worst case (WorstCaseRecordBytes).
    std::function<bool(uint64_t FileSize, uint64_t Budget)> ReadInRuns;
};
CParseRunHooks DefaultParseRunHooks();

// What a parse tells while it runs, and what stops it; LoadLogFiles sets it for each file.
struct CParseWatch
{
    // Called now and then with the bytes of the file read so far (compressed bytes for a
    // compressed file) and its size, always on the thread that called the parse.
    std::function<void(uint64_t BytesDone, uint64_t BytesTotal)> OnProgress;
    // When made true, the parse ends soon with LOAD_CANCELLED and keeps the records of a
    // beginning of the file, without a gap.
    const std::atomic<bool>* pCancel = nullptr;
};
// The shortest line that can be accepted, line feed included: a dotted address of seven bytes
// and eight more fields of one byte (or an empty quoted or bracketed one), blanks between them
// where a field is not quoted ("1.1.1.1 a b c d e f g h").
constexpr uint64_t MIN_ACCEPTED_LINE_BYTES = 24;
// The most memory the records and texts of TextBytes of log text can take when read in Runs
// parallel runs.
uint64_t WorstCaseRecordBytes(uint64_t TextBytes, unsigned Runs);

class CLogParser
{
public:
    // Loads "BotAgents.txt" and then "BotRequests.txt" from the working directory.
    CLogParser();

    // Replaces the records and the bot set with those of the file, plain or compressed, regular
    // file or stream ("-" for standard input); returns the record count. How the load ended is
    // left in m_LoadResult.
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
    // Lines longer than this are skipped (by default a quarter of the machine's memory). The
    // limit holds for the whole parse: however many threads read, their line buffers together
    // hold at most one byte more than this.
    void SetMaxLineLength(size_t Length) { m_MaxLineLength = Length; }
    // The most line-buffer memory the last parse held at one time, in bytes.
    uint64_t GetPeakBufferBytes() const { return m_PeakBufferBytes; }
    void SetRunHooks(CParseRunHooks Hooks) { m_RunHooks = std::move(Hooks); }
    // Bytes the records and their texts may take; loading stops before passing it.
    void SetMemoryBudget(uint64_t Bytes) { m_MemoryBudget = Bytes; }
    uint64_t GetMemoryBudget() const { return m_MemoryBudget; }
    // Progress and cancel of the parses that follow (none by default).
    void SetParseWatch(CParseWatch Watch) { m_Watch = std::move(Watch); }
    // Whether the parses that follow make records of IPv6 clients (off by default, when their
    // lines are dropped and counted in m_SkippedLines).
    void SetIncludeIpv6Clients(bool bInclude) { m_bIncludeIpv6Clients = bInclude; }
    bool GetIncludeIpv6Clients() const { return m_bIncludeIpv6Clients; }
    // Whether the parses that follow make an included IPv6 client's /64 network the client
    // ("2001:db8:1:2::/64"): privacy addresses change within their network.
    void SetIpv6Prefix64(bool bPrefix64) { m_bIpv6Prefix64 = bPrefix64; }
    bool GetIpv6Prefix64() const { return m_bIpv6Prefix64; }
    // Whether the record's client is in the bot set (IPv4 or IPv6).
    bool IsBotClient(const CLogItem& Item) const;
    // Why the record's client is in the bot set, or null when it is not.
    const CBotReason* FindBotReason(const CLogItem& Item) const;
    const CBotReason* FindBotReason(const CIpv6Number& Address) const;
    // Moves the bots, their reasons and the dropped-line counts out of the store.
    CParseFindings TakeFindings();
    void SetFindings(CParseFindings&& Findings);
    // How streams are waited on and what cancels the reading of the log's text.
    void SetInputOptions(const CLogInputOptions& Options) { m_InputOptions = Options; }

    CAhoCorasick m_BotAgents;
    CAhoCorasick m_BotRequests;
    // Never null; every parse points it at a new vector.
    CLogItemsPtr m_LogItems;
    std::set<uint32_t> m_BotIpNumbers;
    // How the last load ended, with its record count.
    CLoadResult m_LoadResult;
    // For each address of m_BotIpNumbers, the first of its records that matched a pattern.
    std::map<uint32_t, CBotReason> m_BotReasons;
    // The lines the last parse dropped, by reason.
    CSkippedLines m_SkippedLines;
    // The IPv6 clients classified as bots, with their reasons (empty unless they are included).
    std::set<CIpv6Number> m_BotIpv6Clients;
    std::map<CIpv6Number, CBotReason> m_BotIpv6Reasons;

private:
    struct CRun;
    unsigned GetThreadCount(uint64_t FileSize) const;
    // Reads streams, compressed files and plain ones whose records may not fit in the budget as
    // a stream of blocks; false for the other plain files, which are read in parallel runs, and
    // for a name that cannot be opened.
    bool ParseThroughLogInput(const wxString& FileName);
    // The block-streamed parse of the text of Input into the store; returns true.
    bool ParseLogBlocksOf(CLogInput& Input);
    // Completes m_LoadResult after a plain file's parse and returns the record count.
    size_t FinishPlainLoad();
    // Opens a reader per run; false when one of them could not be opened.
    bool OpenRuns(CMappedLineReader& Whole, std::vector<CRun>& Runs, CBufferMeter& Meter);
    void ParseRuns(std::vector<CRun>& Runs, CRunsWatch& Watch);
    void JoinRuns(std::vector<CRun>& Runs, CRunsWatch& Watch);

    unsigned m_ParseThreads = 0;
    uint64_t m_MinBytesPerThread = uint64_t(4) << 20;
    size_t m_MaxLineLength;
    uint64_t m_PeakBufferBytes = 0;
    CParseRunHooks m_RunHooks;
    uint64_t m_MemoryBudget = DefaultMemoryBudget();
    // Set when the first bytes of the plain file being parsed are not text.
    bool m_bHeadLooksBinary = false;
    CParseWatch m_Watch;
    CLogInputOptions m_InputOptions;
    bool m_bIncludeIpv6Clients = false;
    bool m_bIpv6Prefix64 = false;
};
