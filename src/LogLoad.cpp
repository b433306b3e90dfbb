#include "LogLoad.h"

#include "LogFileSet.h"
#include "LogParser.h"

#include <wx/filename.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

namespace
{

// Hands the parse's progress on to the request's callback a few times a second at most: the
// parse reports far more often than anyone can read.
class CProgressThrottle
{
public:
    explicit CProgressThrottle(const CLoadRequest& Request) : m_Request(Request) {}

    void StartFile(size_t Index, size_t Count, const wxString& FileName)
    {
        m_Progress.FileIndex = Index;
        m_Progress.FileCount = Count;
        m_Progress.FileName = wxFileName(FileName).GetFullName().ToStdString();
        m_Progress.FileBytesDone = 0;
        m_Progress.FileBytesTotal = 0;
    }
    void Update(uint64_t BytesDone, uint64_t BytesTotal)
    {
        m_Progress.FileBytesDone = BytesDone;
        m_Progress.FileBytesTotal = BytesTotal;
        const auto Now = std::chrono::steady_clock::now();
        if (m_bReported && Now - m_LastReport < REPORT_INTERVAL)
            return;
        m_bReported = true;
        m_LastReport = Now;
        m_Request.OnProgress(m_Progress);
    }
    // The last report, whenever the one before it came.
    void Finish()
    {
        if (m_Request.OnProgress)
            m_Request.OnProgress(m_Progress);
    }

private:
    static constexpr std::chrono::milliseconds REPORT_INTERVAL{200};

    const CLoadRequest& m_Request;
    CLoadProgress m_Progress;
    bool m_bReported = false;
    std::chrono::steady_clock::time_point m_LastReport;
};

bool IsCancelled(const CLoadRequest& Request)
{
    return Request.pCancel != nullptr && Request.pCancel->load(std::memory_order_relaxed);
}

bool StopsTheLoad(ELoadOutcome Outcome)
{
    return Outcome == LOAD_MEMORY_LIMIT || Outcome == LOAD_CANCELLED;
}

// The outcome of the whole load: the first file's that kept only a part of its log, or else the
// first that went wrong at all (not a text log).
void SetOverallOutcome(CLoadResult& Total, bool bSet)
{
    const CLoadFileResult* pChosen = nullptr;
    for (const CLoadFileResult& File : Total.FileResults)
        if (IsPartialLoad(File.Outcome))
        {
            pChosen = &File;
            break;
        }
    if (pChosen == nullptr)
        for (const CLoadFileResult& File : Total.FileResults)
            if (File.Outcome != LOAD_COMPLETE)
            {
                pChosen = &File;
                break;
            }
    if (pChosen == nullptr)
        return;
    Total.Outcome = pChosen->Outcome;
    Total.Detail = pChosen->Detail;
    // A single file is "the file" in the texts.
    if (bSet)
        Total.OutcomeFile = pChosen->Name;
}

} // namespace

CLoadResult LoadLogFiles(CLogParser& Parser, const CLoadRequest& Request)
{
    const std::vector<wxString>& Names = Request.FileNames;
    CLoadResult Total;
    std::vector<size_t> Distinct;
    const std::vector<size_t> Same = FindSameFiles(Names);
    for (size_t Index = 0; Index < Names.size(); ++Index)
        if (Same[Index] == Index)
            Distinct.push_back(Index);
        else
            Total.Repeats.push_back(CLoadRepeat{
                Index, Same[Index], wxFileName(Names[Index]).GetFullName().ToStdString()});
    // A single file is read as it is: ordering would read a stream before its load.
    std::vector<size_t> Order = Distinct;
    if (Distinct.size() > 1)
    {
        std::vector<wxString> DistinctNames;
        for (const size_t Index : Distinct)
            DistinctNames.push_back(Names[Index]);
        Order.clear();
        for (const size_t Position : OrderLogFileIndexes(DistinctNames))
            Order.push_back(Distinct[Position]);
    }

    CProgressThrottle Progress(Request);
    auto pAll = std::make_shared<CLogItems>();
    CParseFindings Findings;
    const uint64_t Budget = Parser.GetMemoryBudget();
    // The store gets its budget back and forgets the watch (which points at this call's
    // locals) also when running out of memory ends the load with an exception.
    struct CRestore
    {
        CLogParser& Parser;
        const uint64_t Budget;
        ~CRestore()
        {
            Parser.SetParseWatch(CParseWatch());
            Parser.SetInputOptions(CLogInputOptions());
            Parser.SetMemoryBudget(Budget);
        }
    } Restore{Parser, Budget};
    CLogInputOptions InputOptions;
    InputOptions.FirstByteWaitMilliseconds = Request.StreamFirstByteWaitMilliseconds;
    Parser.SetInputOptions(InputOptions);
    ELoadOutcome Stop = LOAD_COMPLETE;
    for (size_t Position = 0; Position < Order.size(); ++Position)
    {
        const wxString& FileName = Names[Order[Position]];
        CLoadFileResult File;
        File.RequestIndex = Order[Position];
        File.Name = wxFileName(FileName).GetFullName().ToStdString();
        if (Stop == LOAD_COMPLETE && IsCancelled(Request))
            Stop = LOAD_CANCELLED;
        if (Stop != LOAD_COMPLETE)
        {
            File.bRead = false;
            File.Outcome = Stop;
            Total.FileResults.push_back(std::move(File));
            continue;
        }
        Progress.StartFile(Position, Order.size(), FileName);
        CParseWatch Watch;
        if (Request.OnProgress)
            Watch.OnProgress = [&Progress](uint64_t BytesDone, uint64_t BytesTotal)
            { Progress.Update(BytesDone, BytesTotal); };
        Watch.pCancel = Request.pCancel;
        Parser.SetParseWatch(std::move(Watch));
        // Each file may use what the files before it left of the budget; joining copies the
        // records once more.
        const uint64_t Used = pAll->GetReservedBytes() + pAll->size() * sizeof(CLogItem);
        Parser.SetMemoryBudget(Budget - std::min(Budget, Used));
        Parser.ParseLogFile(FileName);
        const CLoadResult& One = Parser.m_LoadResult;
        File.Outcome = One.Outcome;
        File.Detail = One.Detail;
        File.Records = Parser.m_LogItems->size();
        // The records of each file follow those of the files before it.
        Findings.Merge(Parser.TakeFindings(), pAll->size());
        pAll->Append(std::move(*Parser.m_LogItems));
        if (StopsTheLoad(File.Outcome))
            Stop = File.Outcome;
        Total.FileResults.push_back(std::move(File));
    }
    Parser.m_LogItems = pAll;
    Parser.SetFindings(std::move(Findings));
    Total.Records = pAll->size();
    Total.Files = Order.size();
    SetOverallOutcome(Total, Order.size() > 1);
    Parser.m_LoadResult = Total;
    Progress.Finish();
    return Total;
}

std::string FormatLoadProgress(const CLoadProgress& Progress)
{
    const std::string& Name = Progress.FileName;
    if (Progress.FileBytesTotal == 0 && Progress.FileBytesDone == 0)
        return Name.empty() ? std::string("Waiting for data") : "Waiting for data from " + Name;
    std::string Text = "Reading";
    if (!Name.empty())
        Text += " " + Name;
    char Figures[96];
    if (Progress.FileCount > 1)
    {
        std::snprintf(Figures, sizeof(Figures), " (%zu of %zu)", Progress.FileIndex + 1,
                      Progress.FileCount);
        Text += Figures;
    }
    const double Giga = 1e9;
    if (Progress.FileBytesTotal > 0)
        std::snprintf(Figures, sizeof(Figures), ": %.1f of %.1f GB",
                      double(Progress.FileBytesDone) / Giga,
                      double(Progress.FileBytesTotal) / Giga);
    else
        std::snprintf(Figures, sizeof(Figures), ": %.1f GB", double(Progress.FileBytesDone) / Giga);
    return Text + Figures;
}
