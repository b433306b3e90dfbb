#include "LoadOutcome.h"

#include <cstdio>

std::string FormatLoadStatus(const CLoadResult& Result)
{
    char Text[96];
    if (Result.Files > 1)
        std::snprintf(Text, sizeof(Text), "%zu log records processed from %zu files",
                      Result.Records, Result.Files);
    else
        std::snprintf(Text, sizeof(Text), "%zu log records processed", Result.Records);
    const std::string Outcome = FormatLoadOutcome(Result);
    return Outcome.empty() ? std::string(Text) : std::string(Text) + "; " + Outcome;
}

std::string FormatLoadOutcome(const CLoadResult& Result)
{
    const std::string Subject = Result.OutcomeFile.empty() ? "the file" : Result.OutcomeFile;
    switch (Result.Outcome)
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

bool IsPartialLoad(ELoadOutcome Outcome)
{
    return Outcome == LOAD_ENDED_EARLY || Outcome == LOAD_DAMAGED || Outcome == LOAD_MEMORY_LIMIT ||
           Outcome == LOAD_CHANGED || Outcome == LOAD_CANCELLED;
}
