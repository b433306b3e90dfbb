#include "LogBlockParser.h"

#include "AhoCorasick.h"
#include "LogLineParser.h"

#include <wx/debug.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

// A binary file that gave no record in this many bytes is not read further: a compressed file
// of zeros could otherwise take very long to read past for nothing.
constexpr uint64_t NOT_TEXT_GIVE_UP_BYTES = uint64_t(64) << 20;
// A line longer than a block is gathered in pieces of at least this size.
constexpr size_t MIN_CHUNK_SIZE = size_t(1) << 20;
// How much of the text's beginning is kept to tell a binary file or an archive.
constexpr size_t HEAD_BYTES = 4096;

// A piece of the text holding whole lines only (the last block may end without a line feed).
struct CTextBlock
{
    std::unique_ptr<char[]> pData;
    size_t Capacity = 0;
    size_t Size = 0;
    size_t Index = 0;
    // Offset in the text of the block's first byte.
    uint64_t TextBegin = 0;
    // Where in the block the text that had passed its checks ended when the block was read,
    // when that was inside it: the records from before it are counted, so that they alone can
    // be kept should the rest fail its check. SIZE_MAX when the block was checked whole or not
    // at all.
    size_t CheckedPos = SIZE_MAX;
};

// Blocks travel from the reader to the workers and back empty, so that a few buffers serve the
// whole file; the reader waits while too many are out. A block grown beyond the usual size for
// a long line gives its buffer up when it comes back, and counts against the budget until then.
class CBlockQueue
{
public:
    CBlockQueue(size_t MaxBlocks, size_t BlockSize) : m_MaxBlocks(MaxBlocks), m_BlockSize(BlockSize)
    {
    }

    // An empty block of at least Capacity bytes, once fewer than the maximum are out.
    CTextBlock TakeEmpty(size_t Capacity)
    {
        std::unique_lock<std::mutex> Lock(m_Mutex);
        m_Returned.wait(Lock, [this] { return m_Out < m_MaxBlocks || !m_Empty.empty(); });
        CTextBlock Block;
        if (!m_Empty.empty())
        {
            Block = std::move(m_Empty.back());
            m_Empty.pop_back();
        }
        else
            ++m_Out;
        Lock.unlock();
        Block.Size = 0;
        Block.CheckedPos = SIZE_MAX;
        if (Block.Capacity < Capacity)
            Grow(Block, Capacity);
        return Block;
    }
    // Gives the block a buffer of Capacity bytes, keeping its Size bytes.
    void Grow(CTextBlock& Block, size_t Capacity)
    {
        std::unique_ptr<char[]> pBigger(new char[Capacity]);
        const size_t Size = std::min(Block.Size, Capacity);
        if (Size > 0)
            std::memcpy(pBigger.get(), Block.pData.get(), Size);
        Adopt(Block, std::move(pBigger), Capacity, Size);
    }
    // Hands a buffer filled elsewhere to the block, which gives its own up.
    void Adopt(CTextBlock& Block, std::unique_ptr<char[]> pData, size_t Capacity, size_t Size)
    {
        Release(Block);
        Block.pData = std::move(pData);
        Block.Capacity = Capacity;
        Block.Size = Size;
        m_GrownBytes += Grown(Capacity);
    }
    // Takes the block's buffer away (to keep its bytes elsewhere).
    std::unique_ptr<char[]> TakeBuffer(CTextBlock& Block)
    {
        m_GrownBytes -= Grown(Block.Capacity);
        Block.Capacity = 0;
        Block.Size = 0;
        return std::move(Block.pData);
    }
    // Frees the block's buffer.
    void Release(CTextBlock& Block) { TakeBuffer(Block).reset(); }
    // Bytes of block buffers beyond the usual block size.
    uint64_t GetGrownBytes() const { return m_GrownBytes; }

    void Push(CTextBlock&& Block)
    {
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_Full.push_back(std::move(Block));
        }
        m_Filled.notify_one();
    }
    // No more blocks: the workers end once the queue is empty.
    void Close()
    {
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_bClosed = true;
        }
        m_Filled.notify_all();
    }
    bool Pop(CTextBlock& Block)
    {
        std::unique_lock<std::mutex> Lock(m_Mutex);
        m_Filled.wait(Lock, [this] { return !m_Full.empty() || m_bClosed; });
        if (m_Full.empty())
            return false;
        Block = std::move(m_Full.front());
        m_Full.pop_front();
        ++m_Busy;
        return true;
    }
    // Returns a block taken with Pop (or one the reader did not push).
    void GiveBack(CTextBlock&& Block, bool bPopped)
    {
        if (Block.Capacity > m_BlockSize)
            Release(Block);
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_Empty.push_back(std::move(Block));
            if (bPopped)
                --m_Busy;
        }
        m_Returned.notify_all();
    }
    // Waits until every block pushed has been parsed and given back.
    void WaitUntilIdle()
    {
        std::unique_lock<std::mutex> Lock(m_Mutex);
        m_Returned.wait(Lock, [this] { return m_Full.empty() && m_Busy == 0; });
    }

private:
    size_t Grown(size_t Capacity) const
    {
        return Capacity > m_BlockSize ? Capacity - m_BlockSize : 0;
    }

    std::mutex m_Mutex;
    std::condition_variable m_Filled;
    std::condition_variable m_Returned;
    std::deque<CTextBlock> m_Full;
    std::vector<CTextBlock> m_Empty;
    size_t m_Out = 0;
    // Blocks popped by a worker and not yet given back.
    size_t m_Busy = 0;
    const size_t m_MaxBlocks;
    const size_t m_BlockSize;
    std::atomic<uint64_t> m_GrownBytes{0};
    bool m_bClosed = false;
};

// The records a worker made from one block: [Begin, End) of its record vector, and where the
// first of them lands in the joined vector.
struct CBlockRecords
{
    size_t BlockIndex = 0;
    size_t Begin = 0;
    size_t End = 0;
    size_t JoinedBegin = 0;
    // The block's place in the text, and the end of its records from text before its checked
    // position (End when it had none).
    uint64_t TextBegin = 0;
    uint64_t TextEnd = 0;
    size_t CheckedEnd = 0;
    // The text offset of the block's checked position, UINT64_MAX when it had none.
    uint64_t CheckedText = UINT64_MAX;
};

// Where the records of a block that is not kept would go: past any kept record.
constexpr size_t NOT_JOINED = SIZE_MAX / 2;

// The reader's guess of the whole text's size (from the share of the file read so far) and
// the number of workers, for the workers' reservations.
struct CShareEstimate
{
    std::atomic<uint64_t> TextBytes{0};
    std::atomic<unsigned> Workers{1};
};

// The memory budget of one parse, told by every thread that holds memory: each worker now and
// then what its records and texts take, the reader what it holds of lines and grown blocks. The
// first to find the sum past the budget stops the parse; workers stop where they stand.
class CBlockBudget
{
public:
    CBlockBudget(uint64_t Budget, unsigned MaxWorkers)
        : m_Budget(Budget), m_WorkerBytes(MaxWorkers), m_WorkerRecords(MaxWorkers)
    {
    }
    // Each returns true when the parse must stop.
    bool TellWorker(unsigned Worker, const CLogItems& Items)
    {
        m_WorkerBytes[Worker] = Items.size() * sizeof(CLogItem) + Items.Text().GetReservedBytes();
        m_WorkerRecords[Worker] = Items.size();
        return Check();
    }
    // The reader stops without stopping the workers: the line it held is dropped, and the
    // blocks it handed out before are parsed as the workers' own share of the budget allows.
    bool TellReader(uint64_t HeldBytes)
    {
        m_ReaderBytes = HeldBytes;
        if (!IsOver() && !m_bStop)
            return false;
        m_ReaderBytes = 0;
        return true;
    }
    void Stop() { m_bStop = true; }
    bool IsStopped() const { return m_bStop; }
    size_t GetRecords() const
    {
        size_t Records = 0;
        for (const std::atomic<size_t>& WorkerRecords : m_WorkerRecords)
            Records += WorkerRecords.load(std::memory_order_relaxed);
        return Records;
    }
    void AddWorker() { ++m_Workers; }
    uint64_t GetBudget() const { return m_Budget; }

private:
    bool IsOver() const
    {
        uint64_t Used = m_ReaderBytes.load(std::memory_order_relaxed);
        for (const std::atomic<uint64_t>& WorkerBytes : m_WorkerBytes)
            Used += WorkerBytes.load(std::memory_order_relaxed);
        // With several workers the records exist twice while they are joined.
        if (m_Workers > 1)
            Used += GetRecords() * sizeof(CLogItem);
        return Used > m_Budget;
    }
    bool Check()
    {
        if (IsOver())
            m_bStop = true;
        return m_bStop;
    }

    const uint64_t m_Budget;
    std::vector<std::atomic<uint64_t>> m_WorkerBytes;
    std::vector<std::atomic<size_t>> m_WorkerRecords;
    std::atomic<uint64_t> m_ReaderBytes{0};
    std::atomic<unsigned> m_Workers{0};
    std::atomic<bool> m_bStop{false};
};

// How often a worker tells the budget what it holds.
constexpr size_t BUDGET_CHECK_LINES = 4096;

// One worker thread: its line parser and its records.
struct CWorker
{
    CWorker(CAhoCorasick& BotRequests, CAhoCorasick& BotAgents, size_t MaxLine, unsigned Number,
            CBlockBudget& SharedBudget)
        : LineParser(BotRequests, BotAgents, Items), MaxLineLength(MaxLine), Index(Number),
          Budget(SharedBudget)
    {
    }
    CLogItems Items;
    CLogLineParser LineParser;
    const size_t MaxLineLength;
    const unsigned Index;
    CBlockBudget& Budget;
    std::vector<CBlockRecords> Blocks;
    uint64_t ParsedBytes = 0;
    size_t LinesSinceTold = 0;
    // The record count the vector was last sized for.
    size_t ReservedRecords = 0;
    // The block in which the worker stopped (SIZE_MAX while it did not) and how many of that
    // block's records are whole: none when memory ran out (the worker parses nothing after it),
    // those before the budget stopped it otherwise. No record from a later block is kept.
    size_t StopBlock = SIZE_MAX;
    size_t StopRecords = 0;
    std::thread Thread;
};

// Sizes a worker's record vector for its share of the whole text, as far as it can be told
// yet, so that it neither grows by copying nor keeps much unused room.
void ReserveForShare(CWorker& Worker, size_t BlockSize, const CShareEstimate& Estimate)
{
    CLogItems& Items = Worker.Items;
    if (Worker.ParsedBytes == 0 || Items.size() == 0)
        return;
    const double RecordsPerByte = double(Items.size()) / double(Worker.ParsedBytes);
    if (Items.size() + size_t(RecordsPerByte * double(BlockSize)) + 16 < Worker.ReservedRecords)
        return;
    const double Share = double(Estimate.TextBytes) / std::max(1u, Estimate.Workers.load());
    double Wanted = std::max(RecordsPerByte * Share * 1.05, double(Items.size()) * 1.5);
    // Never room for more than the budget lets a worker keep (reserved room is no memory
    // until it is used, but it is address space).
    Wanted = std::min(Wanted, double(Worker.Budget.GetBudget() / sizeof(CLogItem)) /
                                  std::max(1u, Estimate.Workers.load()));
    Worker.ReservedRecords = CapReservation(uint64_t(Wanted) + 1024, sizeof(CLogItem));
    Items.reserve(Worker.ReservedRecords);
}

// False when the budget stopped the worker inside the block.
bool ParseLines(CWorker& Worker, const CTextBlock& Block, CBlockRecords& Records)
{
    const char* pText = Block.pData.get();
    size_t Pos = 0;
    size_t CheckedPos = Block.CheckedPos;
    while (Pos < Block.Size)
    {
        const void* pFeed = std::memchr(pText + Pos, '\n', Block.Size - Pos);
        const size_t End = pFeed ? size_t(static_cast<const char*>(pFeed) - pText) : Block.Size;
        // A line is checked when its line feed is.
        if (End >= CheckedPos)
        {
            Records.CheckedEnd = Worker.Items.size();
            CheckedPos = SIZE_MAX;
        }
        std::string_view Line(pText + Pos, End - Pos);
        if (!Line.empty() && Line.back() == '\r')
            Line.remove_suffix(1);
        // Overlong lines are skipped, as the plain file reader does.
        if (End - Pos <= Worker.MaxLineLength)
            Worker.LineParser.ParseLine(Line);
        Pos = End + 1;
        if (++Worker.LinesSinceTold == BUDGET_CHECK_LINES)
        {
            Worker.LinesSinceTold = 0;
            if (Worker.Budget.TellWorker(Worker.Index, Worker.Items))
                return false;
        }
    }
    return true;
}

// False when the worker stopped in the block: at the budget, or out of memory.
bool ParseBlock(CWorker& Worker, const CTextBlock& Block, const CShareEstimate& Estimate)
{
    CBlockRecords Records;
    Records.BlockIndex = Block.Index;
    Records.Begin = Worker.Items.size();
    Records.TextBegin = Block.TextBegin;
    Records.TextEnd = Block.TextBegin + Block.Size;
    Records.CheckedEnd = SIZE_MAX;
    if (Block.CheckedPos != SIZE_MAX)
        Records.CheckedText = Block.TextBegin + Block.CheckedPos;
    bool bListed = false;
    // Running out of memory on a worker thread would end the program; caught here (and only
    // here on the workers), it ends the load at the memory limit instead.
    try
    {
        // Room for the block's entry first: it must exist even for a failed block, so that
        // the block's stray records map past the kept ones.
        if (Worker.Blocks.size() == Worker.Blocks.capacity())
            Worker.Blocks.reserve(Worker.Blocks.size() * 2 + 64);
        bListed = true;
        ReserveForShare(Worker, Block.Size, Estimate);
        if (!ParseLines(Worker, Block, Records))
        {
            Worker.StopBlock = Block.Index;
            Worker.StopRecords = Worker.Items.size() - Records.Begin;
        }
    }
    catch (const std::bad_alloc&)
    {
        Worker.StopBlock = Block.Index;
        Worker.StopRecords = 0;
        Worker.Budget.Stop();
    }
    Records.End = Worker.Items.size();
    if (Records.CheckedEnd == SIZE_MAX)
        Records.CheckedEnd = Records.End;
    if (bListed)
        Worker.Blocks.push_back(Records);
    Worker.ParsedBytes += Block.Size;
    Worker.Budget.TellWorker(Worker.Index, Worker.Items);
    return Worker.StopBlock == SIZE_MAX;
}

void RunWorker(CWorker& Worker, CBlockQueue& Queue, const CShareEstimate& Estimate)
{
    CTextBlock Block;
    while (Queue.Pop(Block))
    {
        // Once stopped, the worker only hands the blocks back, so that the reader never waits
        // for it; a block it does not parse is where the kept records end.
        if (Worker.StopBlock == SIZE_MAX)
        {
            if (Worker.Budget.IsStopped())
            {
                Worker.StopBlock = Block.Index;
                Worker.StopRecords = 0;
            }
            else
                ParseBlock(Worker, Block, Estimate);
        }
        Queue.GiveBack(std::move(Block), true);
    }
}

// Reads the text into blocks that end after a line feed; what follows the last line feed of a
// block is carried into the next one. A line longer than a block is gathered in pieces and put
// together once its end is seen, so that it is never held twice; a line longer than the limit
// is read past without keeping it. Before each piece the Check function is asked whether
// reading may go on (the budget, the not-text give-up), with the bytes held for lines.
class CBlockReader
{
public:
    using CCheck = std::function<ELoadOutcome(uint64_t HeldLineBytes)>;

    CBlockReader(CLogInput& Input, const CBlockParseSettings& Settings)
        : m_Input(Input), m_Settings(Settings),
          m_ChunkSize(std::max(Settings.BlockSize, MIN_CHUNK_SIZE))
    {
    }
    void SetCheck(CCheck Check) { m_Check = std::move(Check); }

    // Fills Block with the next whole lines; false at the end of the text or when a check
    // stopped the reading (GetStop then says why). bLast is set when the text ends with this
    // block.
    bool Fill(CBlockQueue& Queue, CTextBlock& Block, bool& bLast);
    // LOAD_COMPLETE, or what stopped the reading.
    ELoadOutcome GetStop() const { return m_Stop; }
    uint64_t GetCarriedBytes() const { return m_Carry.capacity(); }
    // Keeps nothing of a line still open, when reading stops before the text ends.
    void DropCarry()
    {
        m_Carry.clear();
        m_Carry.shrink_to_fit();
        DropChunks();
    }
    const std::string& GetHead() const { return m_Head; }
    uint64_t GetTextBytes() const { return m_TextBytes; }
    uint64_t GetPeakLineBytes() const { return m_PeakLineBytes; }

private:
    struct CChunk
    {
        std::unique_ptr<char[]> pData;
        size_t Size = 0;
    };

    // Reads into [pData + Size, pData + Capacity) until it is full or the text ends.
    void ReadInto(char* pData, size_t Capacity, size_t& Size);
    // Gathers the line that fills the whole of Block; true when Block then holds it whole.
    bool GatherLongLine(CBlockQueue& Queue, CTextBlock& Block);
    // Puts the gathered pieces together into Block, freeing each piece once copied.
    void JoinChunks(CBlockQueue& Queue, CTextBlock& Block, uint64_t LineBegin, size_t LineBytes);
    void DropChunks()
    {
        m_Chunks.clear();
        m_ChunkBytes = 0;
    }
    bool MayGoOn(uint64_t HeldLineBytes)
    {
        m_PeakLineBytes = std::max(m_PeakLineBytes, HeldLineBytes);
        if (m_Stop == LOAD_COMPLETE && m_Check)
            m_Stop = m_Check(HeldLineBytes);
        return m_Stop == LOAD_COMPLETE;
    }
    // Where the checked text ends inside [Begin, Begin + Size), or SIZE_MAX.
    size_t CheckedPosIn(uint64_t Begin, size_t Size) const
    {
        const uint64_t Checked = m_Input.GetCheckedTextBytes();
        return Checked > Begin && Checked < Begin + Size ? size_t(Checked - Begin) : SIZE_MAX;
    }

    CLogInput& m_Input;
    const CBlockParseSettings& m_Settings;
    const size_t m_ChunkSize;
    CCheck m_Check;
    ELoadOutcome m_Stop = LOAD_COMPLETE;
    std::string m_Carry;
    // The pieces of a line longer than a block, while its end is looked for.
    std::vector<CChunk> m_Chunks;
    uint64_t m_ChunkBytes = 0;
    bool m_bEnded = false;
    // Set while the rest of an overlong line is being read past.
    bool m_bSkippingLine = false;
    // The first bytes of the text, to tell a binary file.
    std::string m_Head;
    uint64_t m_TextBytes = 0;
    uint64_t m_PeakLineBytes = 0;
};

void CBlockReader::ReadInto(char* pData, size_t Capacity, size_t& Size)
{
    while (!m_bEnded && Size < Capacity)
    {
        const size_t Count = m_Input.Read(pData + Size, Capacity - Size);
        if (Count == 0)
            m_bEnded = true;
        if (m_Head.size() < HEAD_BYTES)
            m_Head.append(pData + Size, std::min(Count, HEAD_BYTES - m_Head.size()));
        Size += Count;
        m_TextBytes += Count;
    }
}

bool CBlockReader::Fill(CBlockQueue& Queue, CTextBlock& Block, bool& bLast)
{
    bLast = false;
    while (!m_bEnded || !m_Carry.empty())
    {
        if (!MayGoOn(m_Carry.capacity()))
            return false;
        Block.Size = 0;
        if (Block.Capacity < std::max(m_Settings.BlockSize, m_Carry.size()))
            Queue.Grow(Block, std::max(m_Settings.BlockSize, m_Carry.size()));
        std::memcpy(Block.pData.get(), m_Carry.data(), m_Carry.size());
        Block.Size = m_Carry.size();
        Block.TextBegin = m_TextBytes - m_Carry.size();
        m_Carry.clear();
        ReadInto(Block.pData.get(), Block.Capacity, Block.Size);
        char* pText = Block.pData.get();
        size_t Start = 0;
        if (m_bSkippingLine)
        {
            const void* pFeed = std::memchr(pText, '\n', Block.Size);
            if (pFeed == nullptr)
                continue;
            m_bSkippingLine = false;
            Start = size_t(static_cast<const char*>(pFeed) - pText) + 1;
        }
        // Up to the last line feed the block holds whole lines; the rest waits for the next
        // block, unless the text ends here: then it is a last line without a line feed, but not
        // when damage or an early end cut it.
        size_t Keep = Block.Size;
        while (Keep > Start && pText[Keep - 1] != '\n')
            --Keep;
        const size_t TailSize = Block.Size - Keep;
        if (Keep == 0 && !m_bEnded && TailSize <= m_Settings.MaxLineLength)
        {
            // One line fills the whole block.
            if (GatherLongLine(Queue, Block))
            {
                bLast = m_bEnded && m_Carry.empty();
                return true;
            }
            if (m_Stop != LOAD_COMPLETE)
                return false;
            // The line was too long and is read past; a new buffer goes on with the text.
            continue;
        }
        if (TailSize > m_Settings.MaxLineLength)
            m_bSkippingLine = !m_bEnded;
        else if (!m_bEnded)
            m_Carry.assign(pText + Keep, TailSize);
        else if (m_Input.GetOutcome() == LOAD_COMPLETE)
            Keep = Block.Size;
        if (Start > 0)
            std::memmove(pText, pText + Start, Keep - Start);
        Block.Size = Keep - Start;
        Block.TextBegin += Start;
        Block.CheckedPos = CheckedPosIn(Block.TextBegin, Block.Size);
        bLast = m_bEnded && m_Carry.empty();
        if (Block.Size > 0)
            return true;
    }
    return false;
}

bool CBlockReader::GatherLongLine(CBlockQueue& Queue, CTextBlock& Block)
{
    const uint64_t LineBegin = Block.TextBegin;
    // The block's buffer is the line's first piece.
    const size_t FirstSize = Block.Size;
    m_Chunks.push_back(CChunk{Queue.TakeBuffer(Block), FirstSize});
    m_ChunkBytes = FirstSize;
    uint64_t LineBytes = FirstSize;
    for (;;)
    {
        if (LineBytes > m_Settings.MaxLineLength)
        {
            // Too long to be kept: the rest up to its line feed is read past.
            DropChunks();
            m_bSkippingLine = true;
            return false;
        }
        if (!MayGoOn(m_ChunkBytes + m_ChunkSize))
        {
            DropChunks();
            return false;
        }
        CChunk Chunk{std::unique_ptr<char[]>(new char[m_ChunkSize]), 0};
        ReadInto(Chunk.pData.get(), m_ChunkSize, Chunk.Size);
        const void* pFeed = std::memchr(Chunk.pData.get(), '\n', Chunk.Size);
        if (pFeed != nullptr)
        {
            // The line ends here; what follows is the next block's beginning.
            const size_t Used = size_t(static_cast<const char*>(pFeed) - Chunk.pData.get()) + 1;
            m_Carry.assign(Chunk.pData.get() + Used, Chunk.Size - Used);
            Chunk.Size = Used;
            LineBytes += Used;
            m_ChunkBytes += m_ChunkSize;
            m_Chunks.push_back(std::move(Chunk));
            if (LineBytes - 1 > m_Settings.MaxLineLength)
            {
                DropChunks();
                return false;
            }
            JoinChunks(Queue, Block, LineBegin, size_t(LineBytes));
            return true;
        }
        LineBytes += Chunk.Size;
        m_ChunkBytes += m_ChunkSize;
        m_Chunks.push_back(std::move(Chunk));
        if (m_bEnded)
        {
            // A last line without a line feed, kept only when nothing cut it.
            if (LineBytes <= m_Settings.MaxLineLength && m_Input.GetOutcome() == LOAD_COMPLETE)
            {
                JoinChunks(Queue, Block, LineBegin, size_t(LineBytes));
                return true;
            }
            DropChunks();
            return false;
        }
    }
}

void CBlockReader::JoinChunks(CBlockQueue& Queue, CTextBlock& Block, uint64_t LineBegin,
                              size_t LineBytes)
{
    std::unique_ptr<char[]> pLine(new char[LineBytes]);
    m_PeakLineBytes = std::max(m_PeakLineBytes, m_ChunkBytes + LineBytes);
    size_t Size = 0;
    for (CChunk& Chunk : m_Chunks)
    {
        std::memcpy(pLine.get() + Size, Chunk.pData.get(), Chunk.Size);
        Size += Chunk.Size;
        Chunk.pData.reset();
    }
    DropChunks();
    Queue.Adopt(Block, std::move(pLine), LineBytes, LineBytes);
    Block.TextBegin = LineBegin;
    Block.CheckedPos = CheckedPosIn(LineBegin, LineBytes);
}

// Which records survive: all of the blocks before BlockIndex, the first Records of that block,
// none of the later ones. SIZE_MAX keeps everything.
struct CRecordCut
{
    size_t BlockIndex = SIZE_MAX;
    size_t Records = 0;
};

// The cut that keeps only records from the first TrustedBytes of text.
CRecordCut CutAtText(const std::vector<std::unique_ptr<CWorker>>& Workers, uint64_t TrustedBytes)
{
    CRecordCut Cut;
    for (const auto& pWorker : Workers)
        for (const CBlockRecords& Records : pWorker->Blocks)
        {
            if (Records.TextEnd <= TrustedBytes || Records.BlockIndex >= Cut.BlockIndex)
                continue;
            Cut.BlockIndex = Records.BlockIndex;
            Cut.Records = 0;
            // A block that reaches over the trusted end was read when that end was the last
            // checked one, which it noted.
            wxASSERT(Records.TextBegin >= TrustedBytes || Records.CheckedText == TrustedBytes);
            if (Records.TextBegin < TrustedBytes && Records.CheckedText == TrustedBytes)
                Cut.Records = Records.CheckedEnd - Records.Begin;
        }
    return Cut;
}

// Every worker's blocks, in file order.
std::vector<const CBlockRecords*>
BlocksInOrder(const std::vector<std::unique_ptr<CWorker>>& Workers)
{
    std::vector<const CBlockRecords*> Blocks;
    for (const auto& pWorker : Workers)
        for (const CBlockRecords& Records : pWorker->Blocks)
            Blocks.push_back(&Records);
    std::sort(Blocks.begin(), Blocks.end(),
              [](const CBlockRecords* pLeft, const CBlockRecords* pRight)
              { return pLeft->BlockIndex < pRight->BlockIndex; });
    return Blocks;
}

// How many of the block's records Cut keeps.
size_t KeptRecords(const CBlockRecords& Records, const CRecordCut& Cut)
{
    if (Records.BlockIndex < Cut.BlockIndex)
        return Records.End - Records.Begin;
    if (Records.BlockIndex == Cut.BlockIndex)
        return std::min(Cut.Records, Records.End - Records.Begin);
    return 0;
}

// A cut that keeps half of what Cut keeps (nothing when it keeps one record or none).
CRecordCut HalveCut(const std::vector<std::unique_ptr<CWorker>>& Workers, const CRecordCut& Cut)
{
    const std::vector<const CBlockRecords*> Blocks = BlocksInOrder(Workers);
    size_t Kept = 0;
    for (const CBlockRecords* pRecords : Blocks)
        Kept += KeptRecords(*pRecords, Cut);
    size_t Wanted = Kept / 2;
    for (const CBlockRecords* pRecords : Blocks)
    {
        const size_t Count = KeptRecords(*pRecords, Cut);
        if (Count >= Wanted)
            return CRecordCut{pRecords->BlockIndex, Wanted};
        Wanted -= Count;
    }
    return CRecordCut{0, 0};
}

// Appends the workers' records to Items in the order of the blocks they came from, up to the
// cut. Should memory run out, Items is left without records.
void JoinInFileOrder(std::vector<std::unique_ptr<CWorker>>& Workers, CLogItems& Items,
                     const CRecordCut& Cut)
{
    if (Workers.size() == 1 && Cut.BlockIndex == SIZE_MAX)
    {
        for (CBlockRecords& Records : Workers[0]->Blocks)
            Records.JoinedBegin = Items.size() + Records.Begin;
        Items.Append(std::move(Workers[0]->Items));
        return;
    }
    std::vector<CBlockRecords*> Blocks;
    for (auto& pWorker : Workers)
        for (CBlockRecords& Records : pWorker->Blocks)
        {
            Records.JoinedBegin = NOT_JOINED;
            Blocks.push_back(&Records);
        }
    std::sort(Blocks.begin(), Blocks.end(),
              [](const CBlockRecords* pLeft, const CBlockRecords* pRight)
              { return pLeft->BlockIndex < pRight->BlockIndex; });
    // Each block's records, in the order the blocks were read.
    std::vector<const CWorker*> Owners(Blocks.size());
    for (auto& pWorker : Workers)
        for (const CBlockRecords& Records : pWorker->Blocks)
        {
            const auto Found = std::lower_bound(Blocks.begin(), Blocks.end(), Records.BlockIndex,
                                                [](const CBlockRecords* pBlock, size_t Index)
                                                { return pBlock->BlockIndex < Index; });
            Owners[size_t(Found - Blocks.begin())] = pWorker.get();
        }
    // The texts stay where they are; the joined vector takes over their storage first, so that
    // whatever is copied points into it.
    for (auto& pWorker : Workers)
        Items.Text().Adopt(std::move(pWorker->Items.Text()));
    size_t Kept = 0;
    for (const CBlockRecords* pRecords : Blocks)
        Kept += KeptRecords(*pRecords, Cut);
    Items.reserve(Items.size() + Kept);
    for (size_t Block = 0; Block < Blocks.size() && Blocks[Block]->BlockIndex <= Cut.BlockIndex;
         ++Block)
    {
        CBlockRecords& Records = *Blocks[Block];
        Records.JoinedBegin = Items.size();
        size_t End = Records.End;
        if (Records.BlockIndex == Cut.BlockIndex)
            End = std::min(End, Records.Begin + Cut.Records);
        Items.AppendRange(Owners[Block]->Items, Records.Begin, End);
    }
    for (auto& pWorker : Workers)
        pWorker->Items.clear();
}

// Forgets the bots whose first bot record was not kept (all their records then were not).
void DropFindingsFrom(CBlockParseFindings& Findings, size_t KeptRecords)
{
    for (auto Reason = Findings.BotReasons.begin(); Reason != Findings.BotReasons.end();)
    {
        if (Reason->second.RecordIndex >= KeptRecords)
        {
            Findings.BotIpNumbers.erase(Reason->first);
            Reason = Findings.BotReasons.erase(Reason);
        }
        else
            ++Reason;
    }
    for (auto Reason = Findings.BotIpv6Reasons.begin(); Reason != Findings.BotIpv6Reasons.end();)
    {
        if (Reason->second.RecordIndex >= KeptRecords)
        {
            Findings.BotIpv6Clients.erase(Reason->first);
            Reason = Findings.BotIpv6Reasons.erase(Reason);
        }
        else
            ++Reason;
    }
}

// Where a record of the worker's vector went in the joined vector.
uint64_t ToJoinedIndex(const CWorker& Worker, uint64_t Index)
{
    // A worker's blocks lie one after the other in its vector.
    auto Found = std::upper_bound(Worker.Blocks.begin(), Worker.Blocks.end(), Index,
                                  [](uint64_t Value, const CBlockRecords& Records)
                                  { return Value < Records.Begin; });
    wxASSERT(Found != Worker.Blocks.begin());
    if (Found == Worker.Blocks.begin())
        return Index;
    --Found;
    return Found->JoinedBegin + (Index - Found->Begin);
}

// Moves a worker's bots, bot reasons and dropped-line counts into Findings. Each worker saw its
// blocks in file order, so its reason for an address is its first bot record of that address;
// the merge keeps the earliest over all workers.
void TakeWorkerFindings(CWorker& Worker, CParseFindings& Findings)
{
    CParseFindings Part = TakeFindings(Worker.LineParser);
    for (auto& Entry : Part.BotReasons)
        Entry.second.RecordIndex = ToJoinedIndex(Worker, Entry.second.RecordIndex);
    for (auto& Entry : Part.BotIpv6Reasons)
        Entry.second.RecordIndex = ToJoinedIndex(Worker, Entry.second.RecordIndex);
    Findings.Merge(std::move(Part), 0);
    Worker.LineParser.FlushSplitTimer();
}

// Starts a worker's thread; false when the system cannot start one.
bool StartWorker(CWorker& Worker, CBlockQueue& Queue, const CShareEstimate& Estimate,
                 const CBlockParseSettings& Settings)
{
    try
    {
        auto Work = [&Worker, &Queue, &Estimate] { RunWorker(Worker, Queue, Estimate); };
        Worker.Thread = Settings.StartThread ? Settings.StartThread(Work) : std::thread(Work);
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

} // namespace

ELoadOutcome ParseLogBlocks(CLogInput& Input, CAhoCorasick& BotRequests, CAhoCorasick& BotAgents,
                            const CBlockParseSettings& Settings, CLogItems& Items,
                            CBlockParseFindings& Findings, CBlockParseStats* pStats)
{
    unsigned MaxWorkers = Settings.Threads != 0 ? Settings.Threads : ProcessorCount();
    CBlockQueue Queue(size_t(MaxWorkers) * 2 + 1, Settings.BlockSize);
    CBlockReader Reader(Input, Settings);
    std::vector<std::unique_ptr<CWorker>> Workers;
    CShareEstimate Estimate;
    Estimate.Workers = MaxWorkers;
    // Set when no worker thread could be started: that worker's blocks are parsed here.
    CWorker* pInlineWorker = nullptr;
    // The budget is for records and texts, the line being gathered and blocks grown for long
    // lines (blocks of the usual size are a few and bounded).
    CBlockBudget Budget(Settings.MemoryBudget, MaxWorkers);
    // Once a record is known, the text is text.
    bool bHadRecords = false;
    std::string Detail;
    // Whether reading may go on, asked between blocks and while a long line is gathered.
    Reader.SetCheck(
        [&](uint64_t HeldLineBytes)
        {
            if (Budget.TellReader(HeldLineBytes + Queue.GetGrownBytes()))
                return LOAD_MEMORY_LIMIT;
            bHadRecords = bHadRecords || Budget.GetRecords() > 0;
            const std::string& Head = Reader.GetHead();
            if (!bHadRecords && Reader.GetTextBytes() > NOT_TEXT_GIVE_UP_BYTES &&
                LooksBinary(Head.data(), Head.size()))
            {
                // Blocks still being parsed may yet give a record.
                Queue.WaitUntilIdle();
                bHadRecords = Budget.GetRecords() > 0;
                if (!bHadRecords)
                    return LOAD_NOT_TEXT;
            }
            return LOAD_COMPLETE;
        });
    ELoadOutcome Stop = LOAD_COMPLETE;
    for (size_t BlockIndex = 0;; ++BlockIndex)
    {
        CTextBlock Block;
        bool bFilled = false;
        bool bLast = false;
        // Memory that runs out while the text is read (a block, a piece of a long line, a
        // worker) ends the load at the memory limit, which is what the budget is there for:
        // the one place on this thread where running out is caught.
        try
        {
            Block = Queue.TakeEmpty(Settings.BlockSize);
            bFilled = Reader.Fill(Queue, Block, bLast);
            Stop = Reader.GetStop();
            if (bFilled && BlockIndex == 0)
            {
                const std::string& Head = Reader.GetHead();
                if (LooksLikeTarArchive(Head.data(), Head.size()))
                {
                    Stop = LOAD_NOT_TEXT;
                    Detail = "it is a tar archive";
                }
            }
            if (bFilled && Stop == LOAD_COMPLETE)
            {
                Block.Index = BlockIndex;
                const uint64_t FileBytes = std::max<uint64_t>(1, Input.GetFileBytesUsed());
                Estimate.TextBytes =
                    uint64_t(double(Reader.GetTextBytes()) *
                             double(std::max(Input.GetFileSize(), FileBytes)) / double(FileBytes));
                // Workers start as blocks come, so a small file is parsed on one thread.
                if (Workers.size() < MaxWorkers && BlockIndex >= Workers.size())
                {
                    Workers.push_back(std::make_unique<CWorker>(BotRequests, BotAgents,
                                                                Settings.MaxLineLength,
                                                                unsigned(Workers.size()), Budget));
                    Workers.back()->LineParser.SetIncludeIpv6Clients(Settings.bIncludeIpv6Clients);
                    Workers.back()->LineParser.SetIpv6Prefix64(Settings.bIpv6Prefix64);
                    Budget.AddWorker();
                    if (!StartWorker(*Workers.back(), Queue, Estimate, Settings))
                    {
                        // No more threads to be had: the workers there are go on alone, and
                        // with none the blocks are parsed here, one after the other.
                        MaxWorkers = unsigned(std::max<size_t>(1, Workers.size() - 1));
                        Estimate.Workers = MaxWorkers;
                        if (Workers.size() > 1)
                            Workers.pop_back();
                        else
                            pInlineWorker = Workers.back().get();
                    }
                }
            }
        }
        catch (const std::bad_alloc&)
        {
            Stop = LOAD_MEMORY_LIMIT;
        }
        // A cancel keeps the blocks handed out before it: the records stay a gapless beginning.
        if (Stop == LOAD_COMPLETE && Settings.pCancel != nullptr &&
            Settings.pCancel->load(std::memory_order_relaxed))
            Stop = LOAD_CANCELLED;
        if (!bFilled || Stop != LOAD_COMPLETE)
        {
            Queue.GiveBack(std::move(Block), false);
            break;
        }
        if (pInlineWorker != nullptr)
        {
            if (!ParseBlock(*pInlineWorker, Block, Estimate))
                Stop = LOAD_MEMORY_LIMIT;
            Queue.GiveBack(std::move(Block), false);
        }
        else
            Queue.Push(std::move(Block));
        if (Settings.OnProgress)
            Settings.OnProgress(Input.GetFileBytesUsed(), Input.GetFileSize());
        if (bLast || Stop != LOAD_COMPLETE)
            break;
    }
    if (Stop != LOAD_COMPLETE)
        Reader.DropCarry();
    Queue.Close();
    for (auto& pWorker : Workers)
        if (pWorker->Thread.joinable())
            pWorker->Thread.join();

    // The records kept end where the first worker stopped (at the budget or out of memory),
    // and before any text that failed its check.
    CRecordCut Cut;
    for (const auto& pWorker : Workers)
        if (pWorker->StopBlock < Cut.BlockIndex)
        {
            Cut.BlockIndex = pWorker->StopBlock;
            Cut.Records = pWorker->StopRecords;
        }
    if (Cut.BlockIndex != SIZE_MAX || Budget.IsStopped())
        Stop = LOAD_MEMORY_LIMIT;
    if (Input.GetTrustedTextBytes() < Input.GetTextBytes())
    {
        const CRecordCut Untrusted = CutAtText(Workers, Input.GetTrustedTextBytes());
        if (Untrusted.BlockIndex < Cut.BlockIndex)
            Cut = Untrusted;
        else if (Untrusted.BlockIndex == Cut.BlockIndex)
            Cut.Records = std::min(Cut.Records, Untrusted.Records);
    }
    for (;;)
    {
        // Joining needs room for the kept records once more; where there is none (an
        // address-space limit counts the workers' reserved room too), half as many are kept.
        bool bJoined = true;
        try
        {
            JoinInFileOrder(Workers, Items, Cut);
        }
        catch (const std::bad_alloc&)
        {
            bJoined = false;
        }
        if (bJoined)
            break;
        Stop = LOAD_MEMORY_LIMIT;
        Cut = HalveCut(Workers, Cut);
    }
    for (auto& pWorker : Workers)
        TakeWorkerFindings(*pWorker, Findings);
    if (Cut.BlockIndex != SIZE_MAX)
        DropFindingsFrom(Findings, Items.size());

    if (pStats != nullptr)
    {
        pStats->TextBytes = Reader.GetTextBytes();
        pStats->PeakLineBytes = Reader.GetPeakLineBytes();
        pStats->Detail = Detail.empty() ? Input.GetDetail() : Detail;
    }
    if (Stop == LOAD_MEMORY_LIMIT || Stop == LOAD_CANCELLED)
        return Stop;
    const std::string& Head = Reader.GetHead();
    if (Stop == LOAD_NOT_TEXT ||
        (Input.GetOutcome() == LOAD_COMPLETE && LooksBinary(Head.data(), Head.size())))
    {
        if (Items.empty())
            return LOAD_NOT_TEXT;
    }
    return Input.GetOutcome();
}
