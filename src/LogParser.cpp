#include "LogParser.h"

#include "LineReader.h"
#include "LogBlockParser.h"
#include "ProfilingTimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

// ---- Pattern files ----

void LoadPatterns(const wchar_t* pFileName, CAhoCorasick& Matcher)
{
    CStreamLineReader Reader(pFileName);
    if (!Reader.IsOpen())
        return;
    std::string_view Line;
    while (Reader.ReadLine(Line))
        if (!Line.empty() && Line.size() <= UINT32_MAX)
            Matcher.AddPattern(Line.data(), uint32_t(Line.size()));
}

// Sizes the record vector for the whole file from the share of it read so far, so that it
// neither grows by copying nor keeps much unused room.
constexpr size_t RESERVE_SAMPLE_LINES = 4096;
void ReserveForFile(CLogItems& Items, uint64_t FileSize, uint64_t BytesRead)
{
    if (BytesRead == 0 || FileSize <= BytesRead)
        return;
    const double Estimate = std::min(double(Items.size()) * double(FileSize) / double(BytesRead),
                                     double(FileSize) / MIN_ACCEPTED_LINE_BYTES + 1);
    Items.reserve(CapReservation(uint64_t(Estimate * 1.02) + 256, sizeof(CLogItem)));
}

// How often a run tells the others what it stores.
constexpr size_t BUDGET_CHECK_LINES = 4096;

} // namespace

// ---- CLogParser ----

CParseRunHooks DefaultParseRunHooks()
{
    CParseRunHooks Hooks;
    Hooks.OpenRun = [](const CMappedLineReader& Whole, uint64_t RangeBegin, uint64_t RangeEnd)
    { return std::make_unique<CMappedLineReader>(Whole, RangeBegin, RangeEnd); };
    Hooks.StartThread = [](std::function<void()> Work) { return std::thread(std::move(Work)); };
    return Hooks;
}

CLogParser::CLogParser()
    : m_LogItems(std::make_shared<CLogItems>()),
      m_MaxLineLength(CMappedLineReader::DefaultMaxLineLength()), m_RunHooks(DefaultParseRunHooks())
{
    LoadBotAgents();
    LoadBotRequests();
}

void CLogParser::LoadBotAgents()
{
    LoadPatterns(L"BotAgents.txt", m_BotAgents);
}

void CLogParser::LoadBotRequests()
{
    LoadPatterns(L"BotRequests.txt", m_BotRequests);
}

bool CLogParser::IsBot(std::string_view Request, std::string_view UserAgent)
{
    return m_BotRequests.Contains(Request.data(), Request.size()) ||
           m_BotAgents.Contains(UserAgent.data(), UserAgent.size());
}

const CBotReason* CLogParser::FindBotReason(uint32_t IpNumber) const
{
    const auto Found = m_BotReasons.find(IpNumber);
    return Found != m_BotReasons.end() ? &Found->second : nullptr;
}

const CBotReason* CLogParser::FindBotReason(const CIpv6Number& Address) const
{
    const auto Found = m_BotIpv6Reasons.find(Address);
    return Found != m_BotIpv6Reasons.end() ? &Found->second : nullptr;
}

const CBotReason* CLogParser::FindBotReason(const CLogItem& Item) const
{
    return Item.IsIpv6Client() ? FindBotReason(m_LogItems->GetIpv6Client(Item))
                               : FindBotReason(Item.m_IpNumber);
}

bool CLogParser::IsBotClient(const CLogItem& Item) const
{
    return Item.IsIpv6Client() ? m_BotIpv6Clients.count(m_LogItems->GetIpv6Client(Item)) != 0
                               : m_BotIpNumbers.count(Item.m_IpNumber) != 0;
}

unsigned CLogParser::GetThreadCount(uint64_t FileSize) const
{
    const unsigned Cores = ProcessorCount();
    const uint64_t Wanted = m_ParseThreads != 0 ? m_ParseThreads : Cores;
    return unsigned(std::max<uint64_t>(1, std::min(Wanted, FileSize / m_MinBytesPerThread)));
}

// Progress and cancel as the runs of one plain-file parse see them: every run adds the bytes it
// has read, and only the calling thread reports, so that the callback never runs on two threads
// at once.
class CRunsWatch
{
public:
    CRunsWatch(const CParseWatch& Watch, uint64_t FileSize) : m_Watch(Watch), m_FileSize(FileSize)
    {
    }

    // Adds bytes a run has read; true when the parse is to stop.
    bool Add(uint64_t Bytes)
    {
        m_Done.fetch_add(Bytes, std::memory_order_relaxed);
        return IsCancelled();
    }
    bool IsCancelled() const
    {
        return m_Watch.pCancel != nullptr && m_Watch.pCancel->load(std::memory_order_relaxed);
    }
    void Report()
    {
        if (m_Watch.OnProgress)
            m_Watch.OnProgress(std::min(m_Done.load(std::memory_order_relaxed), m_FileSize),
                               m_FileSize);
    }
    // The runs count the bytes of the lines they parse, not the line ends and skipped lines
    // they read past: at the end of a whole file, all of it was read.
    void ReportEnd(bool bWhole)
    {
        if (bWhole)
            m_Done = m_FileSize;
        Report();
    }
    // Called by a run on a thread of its own as its last step.
    void RunEnded()
    {
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            ++m_EndedRuns;
        }
        m_Ended.notify_one();
    }
    // Waits until Count runs on threads of their own have ended, reporting meanwhile: the
    // calling thread's own run may end long before the others.
    void WaitForRuns(size_t Count)
    {
        std::unique_lock<std::mutex> Lock(m_Mutex);
        while (m_EndedRuns < Count)
        {
            m_Ended.wait_for(Lock, std::chrono::milliseconds(100));
            Lock.unlock();
            Report();
            Lock.lock();
        }
    }

private:
    const CParseWatch& m_Watch;
    const uint64_t m_FileSize;
    std::atomic<uint64_t> m_Done{0};
    std::mutex m_Mutex;
    std::condition_variable m_Ended;
    size_t m_EndedRuns = 0;
};

namespace
{
// A run adds its bytes to the watch (and looks at the cancel flag) after about this many: often
// enough to stop within milliseconds, rarely enough to cost nothing measurable.
constexpr uint64_t WATCH_STEP_BYTES = uint64_t(1) << 20;

// The memory budget the runs of one parse share: each run tells now and then what its records
// and texts take; a run that finds them all together, with the line buffers, past the budget
// stops every run.
struct CRunBudget
{
    CRunBudget(size_t Runs, uint64_t Bytes, const CBufferMeter& LineBuffers)
        : Budget(Bytes), Meter(LineBuffers), Used(Runs)
    {
    }
    // True when the runs must stop.
    bool Tell(size_t Run, const CLogItems& Items)
    {
        Used[Run] = Items.size() * sizeof(CLogItem) + Items.Text().GetReservedBytes();
        uint64_t Sum = Meter.GetHeld();
        for (const std::atomic<uint64_t>& RunUsed : Used)
            Sum += RunUsed.load(std::memory_order_relaxed);
        if (Sum > Budget)
            bStop = true;
        return bStop;
    }

    const uint64_t Budget;
    const CBufferMeter& Meter;
    std::vector<std::atomic<uint64_t>> Used;
    std::atomic<bool> bStop{false};
};

// Parses the lines of one run of the file into Items, reserving room for the records of
// ReserveForBytes of the file: the first run's vector receives all the others in the end.
// False when the budget or a cancel stopped the run before its end. Only the run that reports
// calls the progress callback.
bool ParseRange(CMappedLineReader& Reader, CLogLineParser& LineParser, CLogItems& Items,
                uint64_t ReserveForBytes, CRunBudget& Budget, size_t RunIndex, CRunsWatch& Watch,
                bool bReports)
{
    if (Watch.IsCancelled())
        return false;
    std::string_view Line;
    uint64_t BytesRead = 0;
    uint64_t BytesWatched = 0;
    size_t LinesRead = 0;
    if (Budget.bStop)
        return false;
    // Every line read is parsed before the run returns, whatever ends it.
    while (Reader.ReadLine(Line))
    {
        LineParser.AddLine(Line);
        BytesRead += Line.size() + 1;
        if (++LinesRead % BUDGET_CHECK_LINES == 0)
        {
            LineParser.FlushLines();
            if (LinesRead == RESERVE_SAMPLE_LINES)
                ReserveForFile(Items, ReserveForBytes, BytesRead);
            if (Budget.Tell(RunIndex, Items))
                return false;
        }
        if (BytesRead - BytesWatched >= WATCH_STEP_BYTES)
        {
            LineParser.FlushLines();
            const bool bStop = Watch.Add(BytesRead - BytesWatched);
            BytesWatched = BytesRead;
            if (bStop)
                return false;
            if (bReports)
                Watch.Report();
        }
    }
    LineParser.FlushLines();
    Watch.Add(BytesRead - BytesWatched);
    // A paused run has not reached its end; it is told again when it carries on.
    return !Budget.Tell(RunIndex, Items) || !Reader.IsPaused();
}

size_t SaturatingAdd(size_t Left, size_t Right)
{
    return Left > SIZE_MAX - Right ? SIZE_MAX : Left + Right;
}

// Appends a later run's records; false, with the records as they were, when there is no room
// for them (running out of memory is caught here, where it ends the load at the memory limit).
bool AppendRun(CLogItems& Items, CLogItems& Later)
{
    try
    {
        Items.Append(std::move(Later));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace

// One run of whole lines of the file: its reader, the parser of its lines and its records (the
// first run's records go straight into the store).
struct CLogParser::CRun
{
    CMappedLineReader* pReader = nullptr;
    std::unique_ptr<CMappedLineReader> pOwnReader;
    std::unique_ptr<CLogLineParser> pLineParser;
    CLogItems LaterItems;
    CLogItems* pItems = nullptr;
    uint64_t ReserveForBytes = 0;
    std::thread Thread;
    size_t Index = 0;
    CRunBudget* pBudget = nullptr;
    // Set when the budget or a cancel stopped the run, or memory ran out, before the end of its
    // range.
    bool bStopped = false;
    // What else ended the run early, handed on once every thread has ended.
    std::exception_ptr Error;

    // True when the run did not read its whole range: the runs after it are not kept.
    bool EndedEarly() const { return bStopped || pReader->WasCutShort(); }

    void ParseCatching(CRunsWatch& Watch, bool bReports) noexcept
    {
        // Running out of memory on a run's thread would end the program: caught here, at the
        // one boundary of a run, it ends the load at the memory limit, as the budget would.
        try
        {
            bStopped = !ParseRange(*pReader, *pLineParser, *pItems, ReserveForBytes, *pBudget,
                                   Index, Watch, bReports);
        }
        catch (const std::bad_alloc&)
        {
            bStopped = true;
            pBudget->bStop = true;
            FinishLinesRead();
        }
        catch (...)
        {
            Error = std::current_exception();
            pLineParser->DropLines();
        }
    }

    // The lines read before memory ran out give their records where there is room for them.
    void FinishLinesRead() noexcept
    {
        try
        {
            pLineParser->FinishLinesAfterError();
        }
        catch (const std::bad_alloc&)
        {
            pLineParser->DropLines();
        }
    }
};

bool CLogParser::OpenRuns(CMappedLineReader& Whole, std::vector<CRun>& Runs, CBufferMeter& Meter)
{
    const uint64_t FileSize = Whole.GetSize();
    const size_t Count = Runs.size();
    // The runs read side by side share the line buffer budget: each holds at most its part, and
    // a longer line pauses its run until the others are done (JoinRuns).
    const size_t Share = SaturatingAdd(m_MaxLineLength, 1) / Count;
    for (size_t Index = 0; Index < Count; ++Index)
    {
        CRun& Run = Runs[Index];
        Run.pOwnReader =
            m_RunHooks.OpenRun(Whole, FileSize * Index / Count, FileSize * (Index + 1) / Count);
        if (Run.pOwnReader == nullptr || !Run.pOwnReader->IsOpen())
            return false;
        Run.pReader = Run.pOwnReader.get();
        Run.pReader->SetMaxLineLength(m_MaxLineLength);
        Run.pReader->SetPauseLength(Share > 0 ? Share - 1 : 0);
        Run.pReader->SetBufferMeter(&Meter);
        Run.ReserveForBytes = Index == 0 ? FileSize : FileSize / Count + 1;
    }
    return true;
}

// Reads the runs: the first on this thread, each other one on a thread of its own, or on this
// thread too when its thread cannot be started.
void CLogParser::ParseRuns(std::vector<CRun>& Runs, CRunsWatch& Watch)
{
    std::vector<CRun*> HereRuns;
    HereRuns.reserve(Runs.size());
    HereRuns.push_back(&Runs[0]);
    for (size_t Index = 1; Index < Runs.size(); ++Index)
    {
        CRun& Run = Runs[Index];
        try
        {
            Run.Thread = m_RunHooks.StartThread(
                [&Run, &Watch]
                {
                    Run.ParseCatching(Watch, false);
                    Watch.RunEnded();
                });
        }
        catch (const std::system_error&)
        {
            HereRuns.push_back(&Run);
        }
    }
    for (CRun* pRun : HereRuns)
        pRun->ParseCatching(Watch, true);
}

// Waits for the run threads, hands on the first run's exception, then finishes the paused runs
// one after the other with the whole line buffer budget.
void CLogParser::JoinRuns(std::vector<CRun>& Runs, CRunsWatch& Watch)
{
    size_t Threads = 0;
    for (CRun& Run : Runs)
        Threads += Run.Thread.joinable() ? 1 : 0;
    Watch.WaitForRuns(Threads);
    for (CRun& Run : Runs)
        if (Run.Thread.joinable())
            Run.Thread.join();
    for (CRun& Run : Runs)
        if (Run.Error)
            std::rethrow_exception(Run.Error);
    for (CRun& Run : Runs)
        if (Run.pReader->IsPaused())
        {
            Run.pReader->SetPauseLength(SIZE_MAX);
            Run.ReserveForBytes = 0;
            if (Run.pBudget->bStop || Watch.IsCancelled())
                Run.bStopped = true;
            else
                Run.ParseCatching(Watch, true);
            if (Run.Error)
                std::rethrow_exception(Run.Error);
        }
}

// The file is cut into one run of whole lines per thread; each thread fills a record vector of
// its own, and the vectors are joined in file order. The records, their order and the bot set
// are those of a single pass over the file.
size_t CLogParser::ParseLogFile(const wxString& FileName)
{
    m_BotIpNumbers.clear();
    m_BotReasons.clear();
    m_BotIpv6Clients.clear();
    m_BotIpv6Reasons.clear();
    m_SkippedLines = CSkippedLines();
    // Other holders keep the previous records; this parse fills a vector of its own.
    m_LogItems = std::make_shared<CLogItems>();
    m_PeakBufferBytes = 0;
    if (ParseThroughLogInput(FileName))
        return m_LoadResult.Records;
    // Declared first: every reader counts its buffer in it until its end.
    CBufferMeter Meter;
    CMappedLineReader Whole(FileName.ToStdWstring());
    if (!Whole.IsOpen())
        return 0;
    PROFILING_TIMER(ParseTimer, "ParseLogFile");
    ParseTimer.Start();
    // Searching only reads the automaton once it is built.
    m_BotRequests.Build();
    m_BotAgents.Build();
    const uint64_t FileSize = Whole.GetSize();
    std::vector<CRun> Runs(GetThreadCount(FileSize));
    if (!OpenRuns(Whole, Runs, Meter))
    {
        // A run without a reader (no file handle left to duplicate) must not leave a gap: one
        // reader over the whole file does the work instead.
        Runs = std::vector<CRun>(1);
        Runs[0].pReader = &Whole;
        Whole.SetMaxLineLength(m_MaxLineLength);
        Whole.SetBufferMeter(&Meter);
        Runs[0].ReserveForBytes = FileSize;
    }
    CRunBudget Budget(Runs.size(), m_MemoryBudget, Meter);
    for (size_t Index = 0; Index < Runs.size(); ++Index)
    {
        CRun& Run = Runs[Index];
        Run.pItems = Index == 0 ? m_LogItems.get() : &Run.LaterItems;
        Run.pLineParser = std::make_unique<CLogLineParser>(m_BotRequests, m_BotAgents, *Run.pItems);
        Run.pLineParser->SetIncludeIpv6Clients(m_bIncludeIpv6Clients);
        Run.pLineParser->SetIpv6Prefix64(m_bIpv6Prefix64);
        Run.Index = Index;
        Run.pBudget = &Budget;
    }
    CRunsWatch Watch(m_Watch, FileSize);
    {
        // Joins the threads also when an exception leaves early, before the runs go.
        struct CJoinGuard
        {
            std::vector<CRun>& Runs;
            ~CJoinGuard()
            {
                for (CRun& Run : Runs)
                    if (Run.Thread.joinable())
                        Run.Thread.join();
            }
        } JoinGuard{Runs};
        ParseRuns(Runs, Watch);
        JoinRuns(Runs, Watch);
    }
    // A file cut short while it was read ends in the first run that found its end early: the
    // runs after it may have read their bytes before the cut, but the file no longer has them.
    // Dropping them keeps the records a gapless beginning of the file, as one pass gives. So
    // for a run that the budget or a cancel stopped.
    size_t KeptRuns = 1;
    while (KeptRuns < Runs.size() && !Runs[KeptRuns - 1].EndedEarly())
        ++KeptRuns;
    const bool bStoppedEarly = Runs[KeptRuns - 1].bStopped;
    Watch.ReportEnd(!bStoppedEarly);
    CParseFindings Findings;
    for (size_t Index = 0; Index < Runs.size(); ++Index)
    {
        CRun& Run = Runs[Index];
        const uint64_t FirstIndex = Index == 0 ? 0 : m_LogItems->size();
        if (Index > 0 && Index < KeptRuns && !AppendRun(*m_LogItems, Run.LaterItems))
        {
            // No room to join this run: the runs before it are the records.
            KeptRuns = Index;
            Budget.bStop = true;
        }
        // Each run's vector goes as soon as it is joined, not with the runs at the end.
        Run.LaterItems.clear();
        // Earlier runs come first, so an address keeps the reason of its first bot record.
        if (Index < KeptRuns)
            Findings.Merge(::TakeFindings(*Run.pLineParser), FirstIndex);
        Run.pLineParser->FlushSplitTimer();
    }
    SetFindings(std::move(Findings));
    m_PeakBufferBytes = Meter.GetPeak();
    ParseTimer.Stop();
    bool bChanged = Whole.HasChanged();
    for (size_t Index = 0; Index < KeptRuns; ++Index)
        bChanged = bChanged || Runs[Index].pReader->WasCutShort();
    if (bChanged)
        m_LoadResult.Outcome = LOAD_CHANGED;
    else if (Budget.bStop)
        m_LoadResult.Outcome = LOAD_MEMORY_LIMIT;
    else if (bStoppedEarly)
        m_LoadResult.Outcome = LOAD_CANCELLED;
    return FinishPlainLoad();
}

bool CLogParser::ParseThroughLogInput(const wxString& FileName)
{
    m_LoadResult = CLoadResult();
    m_LoadResult.Files = 1;
    m_bHeadLooksBinary = false;
    CLogInputOptions Options = m_InputOptions;
    if (Options.pCancel == nullptr)
        Options.pCancel = m_Watch.pCancel;
    CLogInput Input(FileName.ToStdWstring(), Options);
    if (!Input.IsOpen())
        return false;
    if (Input.GetFormat() == LOG_FORMAT_PLAIN && !Input.IsStream())
    {
        const std::string_view First = Input.GetFirstBytes();
        const char* Head = First.data();
        const size_t HeadSize = std::min<size_t>(First.size(), 4096);
        if (LooksLikeTarArchive(Head, HeadSize))
        {
            // Its first header would be glued to the first line of the first file.
            m_LoadResult.Outcome = LOAD_NOT_TEXT;
            m_LoadResult.Detail = "it is a tar archive";
            return true;
        }
        // The parallel runs hold their records twice while they are joined, and nothing stops
        // them before the budget but a check now and then: they are for files whose records
        // fit in the worst case. The others are read as a stream, which stops at the budget.
        const bool bRuns =
            m_RunHooks.ReadInRuns
                ? m_RunHooks.ReadInRuns(Input.GetFileSize(), m_MemoryBudget)
                : WorstCaseRecordBytes(Input.GetFileSize(), GetThreadCount(Input.GetFileSize())) <=
                      m_MemoryBudget;
        if (bRuns)
        {
            m_bHeadLooksBinary = LooksBinary(Head, HeadSize);
            return false;
        }
    }
    return ParseLogBlocksOf(Input);
}

bool CLogParser::ParseLogBlocksOf(CLogInput& Input)
{
    PROFILING_TIMER(ParseTimer, "ParseLogFile");
    ParseTimer.Start();
    m_BotRequests.Build();
    m_BotAgents.Build();
    CBlockParseSettings Settings;
    Settings.Threads = m_ParseThreads;
    Settings.MemoryBudget = m_MemoryBudget;
    Settings.MaxLineLength = m_MaxLineLength;
    Settings.StartThread = m_RunHooks.StartThread;
    Settings.OnProgress = m_Watch.OnProgress;
    Settings.pCancel = m_Watch.pCancel;
    Settings.bIncludeIpv6Clients = m_bIncludeIpv6Clients;
    Settings.bIpv6Prefix64 = m_bIpv6Prefix64;
    CParseFindings Findings;
    CBlockParseStats Stats;
    m_LoadResult.Outcome =
        ParseLogBlocks(Input, m_BotRequests, m_BotAgents, Settings, *m_LogItems, Findings, &Stats);
    m_LoadResult.Detail = Stats.Detail;
    m_PeakBufferBytes = Stats.PeakLineBytes;
    SetFindings(std::move(Findings));
    ParseTimer.Stop();
    m_LoadResult.Records = m_LogItems->size();
    return true;
}

uint64_t WorstCaseRecordBytes(uint64_t TextBytes, unsigned Runs)
{
    // Every record costs its CLogItem and at most its line's bytes of text; the shorter the
    // lines, the more records, so lines of the shortest accepted length are the worst. Runs
    // read side by side hold their records twice while joined, and each keeps a text block
    // partly unused.
    const uint64_t Records = TextBytes / MIN_ACCEPTED_LINE_BYTES + 1;
    const uint64_t Copies = Runs > 1 ? 2 : 1;
    return Records * sizeof(CLogItem) * Copies + TextBytes + uint64_t(Runs) * (uint64_t(8) << 20);
}

size_t CLogParser::FinishPlainLoad()
{
    m_LoadResult.Records = m_LogItems->size();
    if (m_LoadResult.Records == 0 && m_bHeadLooksBinary && m_LoadResult.Outcome == LOAD_COMPLETE)
        m_LoadResult.Outcome = LOAD_NOT_TEXT;
    return m_LoadResult.Records;
}

CParseFindings CLogParser::TakeFindings()
{
    CParseFindings Findings;
    Findings.BotIpNumbers = std::move(m_BotIpNumbers);
    Findings.BotReasons = std::move(m_BotReasons);
    Findings.SkippedLines = m_SkippedLines;
    Findings.BotIpv6Clients = std::move(m_BotIpv6Clients);
    Findings.BotIpv6Reasons = std::move(m_BotIpv6Reasons);
    m_BotIpNumbers.clear();
    m_BotReasons.clear();
    m_BotIpv6Clients.clear();
    m_BotIpv6Reasons.clear();
    m_SkippedLines = CSkippedLines();
    return Findings;
}

void CLogParser::SetFindings(CParseFindings&& Findings)
{
    m_BotIpNumbers = std::move(Findings.BotIpNumbers);
    m_BotReasons = std::move(Findings.BotReasons);
    m_SkippedLines = Findings.SkippedLines;
    m_BotIpv6Clients = std::move(Findings.BotIpv6Clients);
    m_BotIpv6Reasons = std::move(Findings.BotIpv6Reasons);
    // Every load ends here: its clients are listed in address order from now on.
    m_LogItems->SetIpv6Prefix64(m_bIpv6Prefix64);
    m_LogItems->SortIpv6Clients();
}
