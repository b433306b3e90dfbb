// How a load ended and what it gave, and the texts that say so.
#pragma once

#include <cstddef>
#include <string>

// How reading a log ended. The records read before a bad end are kept.
enum ELoadOutcome
{
    LOAD_COMPLETE,
    // The compressed data stops in the middle (a cut or still growing file).
    LOAD_ENDED_EARLY,
    // The compressed data is corrupt.
    LOAD_DAMAGED,
    // Storing more records would have passed the memory budget.
    LOAD_MEMORY_LIMIT,
    // No records, and the file's first bytes are not text (an image, a program).
    LOAD_NOT_TEXT,
    // The file shrank or was replaced while it was read.
    LOAD_CHANGED,
    // The user stopped the load; the records read until then are kept.
    LOAD_CANCELLED,
};

// True for the outcomes that keep only a part of what the log holds.
bool IsPartialLoad(ELoadOutcome Outcome);

// What a load gave, kept by the log store next to its records.
struct CLoadResult
{
    size_t Records = 0;
    // Files read together as one log (0 or 1 for a single file).
    size_t Files = 0;
    ELoadOutcome Outcome = LOAD_COMPLETE;
    // For a set of files: the name (without folder) of the file the outcome concerns.
    std::string OutcomeFile;
    // Why, where the outcome has more to say ("it needs a decoding window of 2 GiB"); may be
    // empty.
    std::string Detail;
};

// The status-bar text of a load: "%zu log records processed", the number of files for a set, and
// after "; " what went wrong, if anything.
std::string FormatLoadStatus(const CLoadResult& Result);
// What went wrong in a load, as the status text says it ("the file is damaged"); empty for a
// complete load.
std::string FormatLoadOutcome(const CLoadResult& Result);
