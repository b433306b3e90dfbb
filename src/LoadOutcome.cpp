#include "LoadOutcome.h"

#include <cstdio>
#include <set>

namespace
{

std::string DescribeOutcome(ELoadOutcome Outcome, const std::string& OutcomeFile)
{
    const std::string Subject = OutcomeFile.empty() ? "the file" : OutcomeFile;
    switch (Outcome)
    {
    case LOAD_COMPLETE:
        break;
    case LOAD_ENDED_EARLY:
        return Subject + " ended early";
    case LOAD_DAMAGED:
        return Subject + " is damaged";
    case LOAD_MEMORY_LIMIT:
        return "stopped at the memory limit";
    case LOAD_NOT_TEXT:
        return Subject + " is not a text log";
    case LOAD_CHANGED:
        return Subject + " changed while it was read";
    case LOAD_CANCELLED:
        return "cancelled";
    }
    return std::string();
}

// The outcome's text with why, where the load knows more ("the file is damaged (it needs a
// decoding window of 2 GiB (at most 128 MiB here))").
std::string WithDetail(const std::string& Text, const std::string& Detail)
{
    return Text.empty() || Detail.empty() ? Text : Text + " (" + Detail + ")";
}

} // namespace

std::string FormatLoadStatus(const CLoadResult& Result, uint64_t SkippedIpv6Lines,
                             bool bIpv6ClientsIncluded)
{
    char Text[96];
    if (Result.Files > 1)
        std::snprintf(Text, sizeof(Text), "%zu log records processed from %zu files",
                      Result.Records, Result.Files);
    else
        std::snprintf(Text, sizeof(Text), "%zu log records processed", Result.Records);
    std::string Status(Text);
    // A dual-stack server logs many IPv6 clients: their absence must not pass unnoticed. Where
    // they are included already, the lines left (a zone, brackets) are still told, without the
    // pointer to the entry that is on.
    if (SkippedIpv6Lines != 0)
    {
        std::snprintf(Text, sizeof(Text), "; %zu IPv6 lines skipped", size_t(SkippedIpv6Lines));
        Status += Text;
        if (!bIpv6ClientsIncluded)
            Status += " (View > Include IPv6 clients)";
    }
    const std::string Outcome = FormatLoadOutcome(Result);
    if (!Outcome.empty())
        Status += "; " + Outcome;
    // A file named twice or more counts once, however often.
    std::set<size_t> Repeated;
    for (const CLoadRepeat& Repeat : Result.Repeats)
        Repeated.insert(Repeat.FirstIndex);
    if (Repeated.size() == 1)
        Status += "; " + Result.Repeats.front().Name + " was named more than once and read once";
    else if (Repeated.size() > 1)
        Status += "; " + std::to_string(Repeated.size()) +
                  " files were named more than once and read once";
    return Status;
}

std::string FormatLoadOutcome(const CLoadResult& Result)
{
    std::vector<const CLoadFileResult*> Problems;
    for (const CLoadFileResult& File : Result.FileResults)
        if (File.bRead && File.Outcome != LOAD_COMPLETE)
            Problems.push_back(&File);
    if (Problems.size() < 2)
        return WithDetail(DescribeOutcome(Result.Outcome, Result.OutcomeFile), Result.Detail);
    std::string Text = std::to_string(Problems.size()) + " files did not load fully: ";
    for (size_t Index = 0; Index < Problems.size(); ++Index)
        Text += (Index > 0 ? ", " : "") + FormatFileOutcome(*Problems[Index]);
    return Text;
}

std::string FormatFileOutcome(const CLoadFileResult& File)
{
    // The two ends of a whole load say where they came.
    if (File.Outcome == LOAD_MEMORY_LIMIT || File.Outcome == LOAD_CANCELLED)
        return WithDetail(DescribeOutcome(File.Outcome, File.Name) + " in " + File.Name,
                          File.Detail);
    return WithDetail(DescribeOutcome(File.Outcome, File.Name), File.Detail);
}

bool IsPartialLoad(ELoadOutcome Outcome)
{
    return Outcome == LOAD_ENDED_EARLY || Outcome == LOAD_DAMAGED || Outcome == LOAD_MEMORY_LIMIT ||
           Outcome == LOAD_CHANGED || Outcome == LOAD_CANCELLED;
}
