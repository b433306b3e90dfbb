// The parse of a log read as a stream (a pipe, a compressed file, or a plain one whose records
// might not fit): one thread reads (and decompresses) the text into line-aligned blocks, worker
// threads turn the blocks into records, and the records are joined in file order. At most a few
// blocks of text exist at a time; loading stops before the records, the blocks and the line being
// gathered pass a memory budget.
#pragma once

#include "BotReason.h"
#include "LogInput.h"
#include "LogItems.h"
#include "LogLineParser.h"
#include "ParseFindings.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

class CAhoCorasick;

struct CBlockParseSettings
{
    // Worker threads; 0 means one per processor core. Small inputs use fewer.
    unsigned Threads = 0;
    // Bytes the records, their texts and the blocks in flight may take together.
    uint64_t MemoryBudget = UINT64_MAX;
    size_t BlockSize = size_t(4) << 20;
    // Lines longer than this are skipped whole; the reader holds no more of such a line than it
    // takes to see that it is too long.
    size_t MaxLineLength = SIZE_MAX;
    // Starts a worker thread (std::thread when empty); may throw std::system_error.
    std::function<std::thread(std::function<void()> Work)> StartThread;
    // Called after each block with the bytes of the file used so far and the file's size (0
    // when it cannot be known), on the calling thread.
    std::function<void(uint64_t BytesDone, uint64_t BytesTotal)> OnProgress;
    // When made true, reading stops: the blocks read until then are parsed and the parse ends
    // with LOAD_CANCELLED.
    const std::atomic<bool>* pCancel = nullptr;
    // Lines of IPv6 clients make records (CLogLineParser::SetIncludeIpv6Clients).
    bool bIncludeIpv6Clients = false;
    // An IPv6 client is its /64 network (CLogLineParser::SetIpv6Prefix64).
    bool bIpv6Prefix64 = false;
};

// What a block parse finds beside the records (the reasons indexed in the joined records).
using CBlockParseFindings = CParseFindings;

// What a block parse tells beside its outcome.
struct CBlockParseStats
{
    // Text bytes read (decompressed).
    uint64_t TextBytes = 0;
    // The most bytes held at once for lines that did not fit in a block (an overlong line is
    // held only up to the line limit or the budget).
    uint64_t PeakLineBytes = 0;
    // Why the parse ended as it did, where the outcome has more to say.
    std::string Detail;
};

// Parses the text of Input into Items (which must be empty) and the bot addresses, reasons and
// dropped lines into Findings, with the same results as the plain file parse of that text. A
// last line cut by damage, by an early end or by the memory budget is not parsed, and no record
// comes from text that failed its check (the records of a damaged member, frame or stream are
// dropped; those before it are kept). Returns how the input ended; LOAD_MEMORY_LIMIT when the
// budget stopped it (or memory ran out); LOAD_NOT_TEXT when nothing was accepted and the text
// does not look like text, or is a tar archive. The matchers must be built. When no worker
// thread can be started, the blocks are parsed on the calling thread.
ELoadOutcome ParseLogBlocks(CLogInput& Input, CAhoCorasick& BotRequests, CAhoCorasick& BotAgents,
                            const CBlockParseSettings& Settings, CLogItems& Items,
                            CBlockParseFindings& Findings, CBlockParseStats* pStats = nullptr);
