// How a load ended and what it gave, and the texts that say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// How one file of a load went.
struct CLoadFileResult
{
    // Its position in the load's list of file names.
    size_t RequestIndex = 0;
    // Its name without folder.
    std::string Name;
    ELoadOutcome Outcome = LOAD_COMPLETE;
    // Why, where the outcome has more to say; may be empty.
    std::string Detail;
    size_t Records = 0;
    // False for a file the load did not reach: it stopped before (at the memory limit, or
    // cancelled); Outcome then says why.
    bool bRead = true;
};

// A file named again in the same load (the same path, or the same file under another name):
// it is read once, where it was first named.
struct CLoadRepeat
{
    // Its position in the load's list of file names, and that of its first naming.
    size_t RequestIndex = 0;
    size_t FirstIndex = 0;
    // Its name without folder.
    std::string Name;
};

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
    // Each file of a load through LoadLogFiles: those read, in the order read (which is the
    // order of their records), then those not reached.
    std::vector<CLoadFileResult> FileResults;
    // The files named more than once.
    std::vector<CLoadRepeat> Repeats;
};

// The status-bar text of a load: "%zu log records processed", the number of files for a set,
// the lines dropped because their client was an IPv6 address (with where to include them, unless
// they are included already), after "; " what went wrong, if anything, and a note on files named
// more than once.
std::string FormatLoadStatus(const CLoadResult& Result, uint64_t SkippedIpv6Lines = 0,
                             bool bIpv6ClientsIncluded = false);
// What went wrong in a load, as the status text says it ("the file is damaged"); when several
// files of a set did not load fully, each of them ("2 files did not load fully: a.gz ended
// early, b.gz is damaged"). Empty for a complete load.
std::string FormatLoadOutcome(const CLoadResult& Result);
// What went wrong with one file of a set, naming it ("a.gz ended early"); empty when nothing did.
std::string FormatFileOutcome(const CLoadFileResult& File);
