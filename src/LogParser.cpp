#include "LogParser.h"

#include "LineReader.h"
#include "ProfilingTimer.h"

#include <algorithm>
#include <string>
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
    // No accepted line is shorter than about 30 bytes.
    const double Estimate = std::min(double(Items.size()) * double(FileSize) / double(BytesRead),
                                     double(FileSize) / 30);
    Items.reserve(CapReservation(uint64_t(Estimate * 1.02) + 256, sizeof(CLogItem)));
}

} // namespace

// ---- CLogParser ----

CLogParser::CLogParser() : m_LogItems(std::make_shared<CLogItems>())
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

unsigned CLogParser::GetThreadCount(uint64_t FileSize) const
{
    const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
    const uint64_t Wanted = m_ParseThreads != 0 ? m_ParseThreads : Cores;
    return unsigned(std::max<uint64_t>(1, std::min(Wanted, FileSize / m_MinBytesPerThread)));
}

namespace
{
// Parses the lines of one run of the file into Items, reserving room for the records of
// ReserveForBytes of the file: the first run's vector receives all the others in the end.
void ParseRange(CMappedLineReader& Reader, CLogLineParser& LineParser, CLogItems& Items,
                uint64_t ReserveForBytes)
{
    std::string_view Line;
    uint64_t BytesRead = 0;
    size_t LinesRead = 0;
    while (Reader.ReadLine(Line))
    {
        LineParser.ParseLine(Line);
        BytesRead += Line.size() + 1;
        if (++LinesRead == RESERVE_SAMPLE_LINES)
            ReserveForFile(Items, ReserveForBytes, BytesRead);
    }
}
} // namespace

// The file is cut into one run of whole lines per thread; each thread fills a record vector of
// its own, and the vectors are joined in file order. The records, their order and the bot set
// are those of a single pass over the file.
size_t CLogParser::ParseLogFile(const wxString& FileName)
{
    m_BotIpNumbers.clear();
    m_BotReasons.clear();
    m_SkippedLines = CSkippedLines();
    // Other holders keep the previous records; this parse fills a vector of its own.
    m_LogItems = std::make_shared<CLogItems>();
    CMappedLineReader Whole(FileName.ToStdWstring());
    if (!Whole.IsOpen())
        return 0;
    PROFILING_TIMER(ParseTimer, "ParseLogFile");
    ParseTimer.Start();
    // Searching only reads the automaton once it is built.
    m_BotRequests.Build();
    m_BotAgents.Build();
    const uint64_t FileSize = Whole.GetSize();
    const unsigned ThreadCount = GetThreadCount(FileSize);
    std::vector<CLogItems> LaterRuns(ThreadCount - 1);
    std::vector<std::unique_ptr<CLogLineParser>> LineParsers;
    std::vector<std::unique_ptr<CMappedLineReader>> Readers;
    for (unsigned Run = 0; Run < ThreadCount; ++Run)
    {
        CLogItems& Items = Run == 0 ? *m_LogItems : LaterRuns[Run - 1];
        LineParsers.push_back(std::make_unique<CLogLineParser>(m_BotRequests, m_BotAgents, Items));
        Readers.push_back(std::make_unique<CMappedLineReader>(Whole, FileSize * Run / ThreadCount,
                                                              FileSize * (Run + 1) / ThreadCount));
    }
    std::vector<std::thread> Threads;
    for (unsigned Run = 1; Run < ThreadCount; ++Run)
        Threads.emplace_back(ParseRange, std::ref(*Readers[Run]), std::ref(*LineParsers[Run]),
                             std::ref(LaterRuns[Run - 1]), FileSize / ThreadCount + 1);
    ParseRange(*Readers[0], *LineParsers[0], *m_LogItems, FileSize);
    for (std::thread& Thread : Threads)
        Thread.join();
    // A file cut short while it was read ends in the first run that found its end early: the
    // runs after it may have read their bytes before the cut, but the file no longer has them.
    // Dropping them keeps the records a gapless beginning of the file, as one pass gives.
    unsigned KeptRuns = 1;
    while (KeptRuns < ThreadCount && !Readers[KeptRuns - 1]->WasCutShort())
        ++KeptRuns;
    for (unsigned Run = 0; Run < ThreadCount; ++Run)
    {
        const uint64_t FirstIndex = Run == 0 ? 0 : m_LogItems->size();
        if (Run > 0 && Run < KeptRuns)
            m_LogItems->Append(std::move(LaterRuns[Run - 1]));
        std::set<uint32_t> RunBots;
        LineParsers[Run]->TakeBotIpNumbers(Run < KeptRuns ? m_BotIpNumbers : RunBots);
        // Earlier runs come first, so an address keeps the reason of its first bot record.
        if (Run < KeptRuns)
        {
            LineParsers[Run]->TakeBotReasons(m_BotReasons, FirstIndex);
            m_SkippedLines += LineParsers[Run]->GetSkippedLines();
        }
        LineParsers[Run]->FlushSplitTimer();
    }
    ParseTimer.Stop();
    return m_LogItems->size();
}
