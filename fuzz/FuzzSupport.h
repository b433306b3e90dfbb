// What every fuzz target shares: wxBase set up once, a wx assertion or a failed check stops the
// run (libFuzzer then keeps the input as a crash), and a scratch file for the file readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// A file of this process in the temporary folder, rewritten for every input and removed at exit.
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
};

// Printable form of some bytes for a failure message (escapes for everything else).
std::string Escaped(std::string_view Bytes);
