// The one way a log is loaded, by the window, the command line and file sets alike: open each
// file (regular file, stream, compressed or not), parse it, keep within the memory budget, and
// say how the load ended.
#pragma once

#include "LoadOutcome.h"

#include <wx/string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CLogParser;

// How far a load has come. Bytes are those of the file as stored (compressed bytes for a
// compressed file); the total is 0 when it cannot be known (a pipe).
struct CLoadProgress
{
    uint64_t FileBytesDone = 0;
    uint64_t FileBytesTotal = 0;
    // The file being read, counted from 0, of FileCount files.
    size_t FileIndex = 0;
    size_t FileCount = 1;
    // Its name without folder.
    std::string FileName;
};

// What a load is doing, in words: "Reading a.log (2 of 3): 1.2 of 3.4 GB", or "Waiting for data
// from fifo.log" while a stream has given nothing yet.
std::string FormatLoadProgress(const CLoadProgress& Progress);

struct CLoadRequest
{
    // One file, or several read as one log (oldest first). "-" is the standard input.
    std::vector<wxString> FileNames;
    // Called now and then while the load runs (a few times a second at most, and once at the
    // end), on the thread that called LoadLogFiles.
    std::function<void(const CLoadProgress&)> OnProgress;
    // When set and made true, the load ends soon with LOAD_CANCELLED, keeping what it read.
    const std::atomic<bool>* pCancel = nullptr;
    // When not 0, a stream (a FIFO, a pipe) that gives no byte at all within this time is given
    // up: its load ends early with what it has, nothing ("nothing was written to it in 5 s").
    unsigned StreamFirstByteWaitMilliseconds = 0;
};

// Replaces the store's records, bots and findings with those of the request's files and
// returns how the load ended (also kept in the store's m_LoadResult). A file named more than
// once is read once; several files are read oldest first (OrderLogFiles) as one log, each within
// what the files before it left of the memory budget. Loading stops at the memory limit or when
// cancelled, keeping the records read until then: a gapless beginning of the log. The result
// names every file that did not load fully, and lists the files in the order read.
CLoadResult LoadLogFiles(CLogParser& Parser, const CLoadRequest& Request);
