// What every fuzz target shares: wxBase set up once, a wx assertion or a failed check stops the
// run (libFuzzer then keeps the input as a crash), and a scratch file for the file readers.
#pragma once

#include "LogInput.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

// Input options with the largest decoding window the targets let a compressed input ask for:
// the smallest the program grants on any machine. On a large machine the program grants up to
// 2 GiB (the writer chooses the window, within an eighth of the memory), and the decoder
// allocates it when the frame header is read: eleven bytes make an allocation libFuzzer counts
// as out of memory.
CLogInputOptions FuzzInputOptions();

// Initialises wxBase, the C locale (UTF-8) and the time zone once per process. A zone with
// daylight-saving time makes the time-stamp conversions take their harder paths.
void InitFuzzEnvironment(const char* pTimeZone = "Europe/Berlin");

// Prints the message with the failed condition and aborts, so that the input is kept.
[[noreturn]] void FuzzFail(const char* pCondition, const char* pFile, int Line,
                           const std::string& Message);

#define FUZZ_CHECK(Condition, Message)                                                             \
    do                                                                                             \
    {                                                                                              \
        if (!(Condition))                                                                          \
            FuzzFail(#Condition, __FILE__, __LINE__, (Message));                                   \
    } while (false)

// A file of this process, rewritten for every input: a file in memory (memfd), opened by its
// /proc/self/fd name, or else a file in the temporary folder, removed at exit. A disk file that
// is cut to nothing and rewritten makes ext4 flush it to the disk on close, on every run.
class CFuzzScratchFile
{
public:
    explicit CFuzzScratchFile(const char* pTag);
    ~CFuzzScratchFile();
    CFuzzScratchFile(const CFuzzScratchFile&) = delete;
    CFuzzScratchFile& operator=(const CFuzzScratchFile&) = delete;

    const std::string& Path() const { return m_Path; }
    std::wstring WidePath() const { return std::wstring(m_Path.begin(), m_Path.end()); }
    // Replaces the contents with the bytes.
    void Write(const uint8_t* pData, size_t Size) const;

private:
    std::string m_Path;
    // The memory file, or -1 for a disk file.
    int m_MemoryHandle = -1;
};

// Whether a run starts real threads for a parse, picked from the input's bytes (about one input
// in OneIn) so that the input alone reproduces a finding. A thread start and the hand-over of
// its work cost a run far more than the parse of a small input, most of all on a busy machine;
// the other runs have every thread start refused (ThreadStartRefused), which the parsers answer
// by doing that work on the calling thread: the same records must come out either way.
bool UseRealThreads(const uint8_t* pData, size_t Size, unsigned OneIn);
// A thread starter that throws std::system_error as a system out of threads does.
std::function<std::thread(std::function<void()>)> ThreadStartRefused();

// Printable form of some bytes for a failure message (escapes for everything else).
std::string Escaped(std::string_view Bytes);
