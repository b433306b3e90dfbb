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

// A piece of the text holding whole lines only (the last block may end without a line feed).
struct CTextBlock
{
    std::unique_ptr<char[]> pData;
    size_t Capacity = 0;
    size_t Size = 0;
    size_t Index = 0;
};

// Blocks travel from the reader to the workers and back empty, so that a few buffers serve the
// whole file; the reader waits while too many are out.
class CBlockQueue
{
public:
    explicit CBlockQueue(size_t MaxBlocks) : m_MaxBlocks(MaxBlocks) {}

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
        if (Block.Capacity < Capacity)
            Grow(Block, Capacity);
        return Block;
    }
    void Grow(CTextBlock& Block, size_t Capacity)
    {
        std::unique_ptr<char[]> pBigger(new char[Capacity]);
        if (Block.Size > 0)
            std::memcpy(pBigger.get(), Block.pData.get(), Block.Size);
        Block.pData = std::move(pBigger);
        Block.Capacity = Capacity;
    }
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
        return true;
    }
    void GiveBack(CTextBlock&& Block)
    {
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_Empty.push_back(std::move(Block));
        }
        m_Returned.notify_one();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Filled;
    std::condition_variable m_Returned;
    std::deque<CTextBlock> m_Full;
    std::vector<CTextBlock> m_Empty;
    size_t m_Out = 0;
    const size_t m_MaxBlocks;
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
};

// The reader's guess of the whole text's size (from the share of the file read so far) and
// the number of workers, for the workers' reservations.
struct CShareEstimate
{
    std::atomic<uint64_t> TextBytes{0};
    std::atomic<unsigned> Workers{1};
};

// One worker thread: its line parser, its records and what it has told the reader of its size.
struct CWorker
{
    CWorker(CAhoCorasick& BotRequests, CAhoCorasick& BotAgents, size_t MaxLine)
        : LineParser(BotRequests, BotAgents, Items), MaxLineLength(MaxLine)
    {
    }
    CLogItems Items;
    CLogLineParser LineParser;
    const size_t MaxLineLength;
    std::vector<CBlockRecords> Blocks;
    uint64_t ParsedBytes = 0;
    // The record count the vector was last sized for.
    size_t ReservedRecords = 0;
    std::atomic<uint64_t> UsedBytes{0};
    std::atomic<size_t> RecordCount{0};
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
    const double Wanted = std::max(RecordsPerByte * Share * 1.05, double(Items.size()) * 1.5);
    Worker.ReservedRecords = CapReservation(uint64_t(Wanted) + 1024, sizeof(CLogItem));
    Items.reserve(Worker.ReservedRecords);
}

void ParseBlock(CWorker& Worker, const CTextBlock& Block, const CShareEstimate& Estimate)
{
    ReserveForShare(Worker, Block.Size, Estimate);
    const size_t Begin = Worker.Items.size();
    const char* pText = Block.pData.get();
    size_t Pos = 0;
    while (Pos < Block.Size)
    {
        const void* pFeed = std::memchr(pText + Pos, '\n', Block.Size - Pos);
        const size_t End = pFeed ? size_t(static_cast<const char*>(pFeed) - pText) : Block.Size;
        std::string_view Line(pText + Pos, End - Pos);
        if (!Line.empty() && Line.back() == '\r')
            Line.remove_suffix(1);
        // Overlong lines are skipped, as the plain file reader does.
        if (End - Pos <= Worker.MaxLineLength)
            Worker.LineParser.ParseLine(Line);
        Pos = End + 1;
    }
    Worker.Blocks.push_back(CBlockRecords{Block.Index, Begin, Worker.Items.size()});
    Worker.ParsedBytes += Block.Size;
    // What is stored, not the room reserved ahead from an estimate.
    Worker.UsedBytes =
        Worker.Items.size() * sizeof(CLogItem) + Worker.Items.Text().GetReservedBytes();
    Worker.RecordCount = Worker.Items.size();
}

void RunWorker(CWorker& Worker, CBlockQueue& Queue, const CShareEstimate& Estimate)
{
    CTextBlock Block;
    while (Queue.Pop(Block))
    {
        ParseBlock(Worker, Block, Estimate);
        Queue.GiveBack(std::move(Block));
    }
}

// Reads the text into blocks that end after a line feed; what follows the last line feed of a
// block is carried into the next one.
class CBlockReader
{
public:
    CBlockReader(CLogInput& Input, const CBlockParseSettings& Settings)
        : m_Input(Input), m_Settings(Settings)
    {
    }

    // Fills Block with the next whole lines; false at the end of the text (Block then holds no
    // line). bLast is set when the text ends with this block.
    bool Fill(CBlockQueue& Queue, CTextBlock& Block, bool& bLast);
    uint64_t GetCarriedBytes() const { return m_Carry.capacity(); }
    // Keeps nothing of a line still open, when reading stops before the text ends.
    void DropCarry() { m_Carry.clear(); }
    const std::string& GetHead() const { return m_Head; }
    uint64_t GetTextBytes() const { return m_TextBytes; }

private:
    // Reads until the block is full or the text ends.
    void ReadInto(CTextBlock& Block);

    CLogInput& m_Input;
    const CBlockParseSettings& m_Settings;
    std::string m_Carry;
    bool m_bEnded = false;
    // Set while the rest of an overlong line is being read past.
    bool m_bSkippingLine = false;
    // The first bytes of the text, to tell a binary file.
    std::string m_Head;
    uint64_t m_TextBytes = 0;
};

void CBlockReader::ReadInto(CTextBlock& Block)
{
    while (!m_bEnded && Block.Size < Block.Capacity)
    {
        const size_t Count =
            m_Input.Read(Block.pData.get() + Block.Size, Block.Capacity - Block.Size);
        if (Count == 0)
            m_bEnded = true;
        if (m_Head.size() < 4096)
            m_Head.append(Block.pData.get() + Block.Size, std::min(Count, 4096 - m_Head.size()));
        Block.Size += Count;
        m_TextBytes += Count;
    }
}

bool CBlockReader::Fill(CBlockQueue& Queue, CTextBlock& Block, bool& bLast)
{
    bLast = false;
    while (!m_bEnded || !m_Carry.empty())
    {
        // A line longer than a block makes the block grow (doubling keeps that linear).
        const size_t Wanted = std::max(m_Settings.BlockSize, m_Carry.size() * 2);
        if (Block.Capacity < Wanted)
            Queue.Grow(Block, Wanted);
        std::memcpy(Block.pData.get(), m_Carry.data(), m_Carry.size());
        Block.Size = m_Carry.size();
        m_Carry.clear();
        ReadInto(Block);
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
        if (TailSize > m_Settings.MaxLineLength)
            m_bSkippingLine = !m_bEnded;
        else if (!m_bEnded)
            m_Carry.assign(pText + Keep, TailSize);
        else if (m_Input.GetOutcome() == LOAD_COMPLETE)
            Keep = Block.Size;
        if (Start > 0)
            std::memmove(pText, pText + Start, Keep - Start);
        Block.Size = Keep - Start;
        bLast = m_bEnded && m_Carry.empty();
        if (Block.Size > 0)
            return true;
    }
    return false;
}

// Appends the workers' records to Items in the order of the blocks they came from.
void JoinInFileOrder(std::vector<std::unique_ptr<CWorker>>& Workers, CLogItems& Items)
{
    if (Workers.size() == 1)
    {
        for (CBlockRecords& Records : Workers[0]->Blocks)
            Records.JoinedBegin = Items.size() + Records.Begin;
        Items.Append(std::move(Workers[0]->Items));
        return;
    }
    std::vector<CBlockRecords*> Blocks;
    size_t Total = 0;
    for (auto& pWorker : Workers)
    {
        for (CBlockRecords& Records : pWorker->Blocks)
            Blocks.push_back(&Records);
        Total += pWorker->Items.size();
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
    Items.reserve(Items.size() + Total);
    for (size_t Block = 0; Block < Blocks.size(); ++Block)
    {
        CBlockRecords& Records = *Blocks[Block];
        Records.JoinedBegin = Items.size();
        Items.AppendRange(Owners[Block]->Items, Records.Begin, Records.End);
    }
    // The texts stay where they are; the joined vector takes over their storage.
    for (auto& pWorker : Workers)
    {
        Items.Text().Adopt(std::move(pWorker->Items.Text()));
        pWorker->Items.clear();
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
                            CBlockParseFindings& Findings)
{
    unsigned MaxWorkers = Settings.Threads != 0 ? Settings.Threads : ProcessorCount();
    CBlockQueue Queue(size_t(MaxWorkers) * 2 + 1);
    CBlockReader Reader(Input, Settings);
    std::vector<std::unique_ptr<CWorker>> Workers;
    bool bMemoryLimit = false;
    bool bNotText = false;
    bool bCancelled = false;
    CShareEstimate Estimate;
    Estimate.Workers = MaxWorkers;
    // Set when no worker thread could be started: that worker's blocks are parsed here.
    CWorker* pInlineWorker = nullptr;
    for (size_t BlockIndex = 0;; ++BlockIndex)
    {
        CTextBlock Block = Queue.TakeEmpty(Settings.BlockSize);
        bool bLast = false;
        if (!Reader.Fill(Queue, Block, bLast))
        {
            Queue.GiveBack(std::move(Block));
            break;
        }
        // The budget is for records and texts (the blocks are a few and bounded). With
        // several workers the records exist twice while they are joined.
        uint64_t Used = Reader.GetCarriedBytes();
        size_t Records = 0;
        for (const auto& pWorker : Workers)
        {
            Records += pWorker->RecordCount;
            Used += pWorker->UsedBytes;
        }
        if (Workers.size() > 1)
            Used += Records * sizeof(CLogItem);
        const std::string& Head = Reader.GetHead();
        if (Records == 0 && Reader.GetTextBytes() > NOT_TEXT_GIVE_UP_BYTES &&
            LooksBinary(Head.data(), Head.size()))
        {
            bNotText = true;
            Queue.GiveBack(std::move(Block));
            break;
        }
        if (Settings.pCancel != nullptr && Settings.pCancel->load(std::memory_order_relaxed))
        {
            bCancelled = true;
            Reader.DropCarry();
            Queue.GiveBack(std::move(Block));
            break;
        }
        if (Used > Settings.MemoryBudget)
        {
            bMemoryLimit = true;
            Reader.DropCarry();
            Queue.GiveBack(std::move(Block));
            break;
        }
        Block.Index = BlockIndex;
        const uint64_t FileBytes = std::max<uint64_t>(1, Input.GetFileBytesUsed());
        Estimate.TextBytes =
            uint64_t(double(Reader.GetTextBytes()) *
                     double(std::max(Input.GetFileSize(), FileBytes)) / double(FileBytes));
        // Workers start as blocks come, so a small file is parsed on one thread.
        if (Workers.size() < MaxWorkers && BlockIndex >= Workers.size())
        {
            Workers.push_back(
                std::make_unique<CWorker>(BotRequests, BotAgents, Settings.MaxLineLength));
            Workers.back()->LineParser.SetIncludeIpv6Clients(Settings.bIncludeIpv6Clients);
            if (!StartWorker(*Workers.back(), Queue, Estimate, Settings))
            {
                // No more threads to be had: the workers there are go on alone, and with none
                // the blocks are parsed here, one after the other.
                MaxWorkers = unsigned(std::max<size_t>(1, Workers.size() - 1));
                Estimate.Workers = MaxWorkers;
                if (Workers.size() > 1)
                    Workers.pop_back();
                else
                    pInlineWorker = Workers.back().get();
            }
        }
        if (pInlineWorker != nullptr)
        {
            ParseBlock(*pInlineWorker, Block, Estimate);
            Queue.GiveBack(std::move(Block));
        }
        else
            Queue.Push(std::move(Block));
        if (Settings.OnProgress)
            Settings.OnProgress(Input.GetFileBytesUsed(), Input.GetFileSize());
        if (bLast)
            break;
    }
    Queue.Close();
    for (auto& pWorker : Workers)
        if (pWorker->Thread.joinable())
            pWorker->Thread.join();
    JoinInFileOrder(Workers, Items);
    for (auto& pWorker : Workers)
        TakeWorkerFindings(*pWorker, Findings);
    if (bMemoryLimit)
        return LOAD_MEMORY_LIMIT;
    if (bCancelled)
        return LOAD_CANCELLED;
    const ELoadOutcome Outcome = Input.GetOutcome();
    const std::string& Head = Reader.GetHead();
    if (Items.empty() &&
        (bNotText || (Outcome == LOAD_COMPLETE && LooksBinary(Head.data(), Head.size()))))
        return LOAD_NOT_TEXT;
    return Outcome;
}
