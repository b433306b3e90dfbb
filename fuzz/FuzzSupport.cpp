/*
 * Prepares the process for a fuzz target and gives it the shared means to fail, store an input and
 * print bytes. A broken wx assertion and a failed check both end in abort after a message on
 * stderr. The scratch file settles on memory or disk in its constructor, and writing and clean-up
 * follow that choice through the stored handle.
 */
#include "FuzzSupport.h"

#include <wx/debug.h>
#include <wx/init.h>
#include <wx/string.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <system_error>
#include <unistd.h>

namespace
{

void AbortOnAssert(const wxString& File, int Line, const wxString& Function,
                   const wxString& Condition, const wxString& Message)
{
    std::fprintf(stderr, "wx assertion in %s (%s:%d): %s %s\n", (const char*)Function.utf8_str(),
                 (const char*)File.utf8_str(), Line, (const char*)Condition.utf8_str(),
                 (const char*)Message.utf8_str());
    std::abort();
}

} // namespace

void InitFuzzEnvironment(const char* pTimeZone)
{
    // The first call decides the time zone; a later call with another one returns here without
    // effect.
    static bool bDone = false;
    if (bDone)
        return;
    bDone = true;
#ifdef PR_SET_THP_DISABLE
    // A fuzz run stores a few bytes at a time: where the system backs memory with huge pages
    // anyway, having it clear a 2 MB page for them would be most of the run's time.
    ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
    ::setenv("TZ", pTimeZone, 1);
    ::tzset();
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr)
        std::setlocale(LC_ALL, "C");
    // Lives until the process ends; libFuzzer exits without unwinding.
    static wxInitializer* pInitializer = new wxInitializer();
    if (!pInitializer->IsOk())
        FuzzFail("wxInitializer", __FILE__, __LINE__, "wxBase did not initialise");
    wxSetAssertHandler(AbortOnAssert);
}

void FuzzFail(const char* pCondition, const char* pFile, int Line, const std::string& Message)
{
    // stderr is unbuffered, so the text is out before abort, which need not flush streams.
    std::fprintf(stderr, "check failed at %s:%d: %s\n  %s\n", pFile, Line, pCondition,
                 Message.c_str());
    std::abort();
}

CFuzzScratchFile::CFuzzScratchFile(const char* pTag)
{
    m_MemoryHandle = ::memfd_create(pTag, MFD_CLOEXEC);
    if (m_MemoryHandle >= 0)
    {
        // Opening this name gives a reader its own file position, starting at 0.
        m_Path = "/proc/self/fd/" + std::to_string(m_MemoryHandle);
        return;
    }
    const char* pBase = std::getenv("TMPDIR");
    // The process id keeps parallel runs apart; within one process, disk files need different
    // tags.
    m_Path = std::string(pBase && *pBase ? pBase : "/tmp") + "/sentrova-fuzz-" + pTag + "-" +
             std::to_string(::getpid());
}

CFuzzScratchFile::~CFuzzScratchFile()
{
    if (m_MemoryHandle >= 0)
        ::close(m_MemoryHandle);
    else
        ::unlink(m_Path.c_str());
}

void CFuzzScratchFile::Write(const uint8_t* pData, size_t Size) const
{
    int Handle = m_MemoryHandle;
    // Cutting or growing to the exact size first leaves no tail of a longer earlier input.
    if (Handle >= 0)
        FUZZ_CHECK(::ftruncate(Handle, off_t(Size)) == 0, "cannot resize " + m_Path);
    else
        Handle = ::open(m_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(Handle >= 0, "cannot create " + m_Path);
    size_t Done = 0;
    // A short write continues at the explicit offset; a size of 0 skips the loop and leaves an
    // empty file.
    while (Done < Size)
    {
        const ssize_t Count = ::pwrite(Handle, pData + Done, Size - Done, off_t(Done));
        FUZZ_CHECK(Count > 0, "cannot write " + m_Path);
        Done += size_t(Count);
    }
    // The memory handle must stay open, since the path refers to it.
    if (Handle != m_MemoryHandle)
        ::close(Handle);
}

bool UseRealThreads(const uint8_t* pData, size_t Size, unsigned OneIn)
{
    // FNV-1a: every byte counts, so that a mutation anywhere picks again.
    uint32_t Hash = 2166136261u;
    for (size_t Index = 0; Index < Size; ++Index)
        Hash = (Hash ^ pData[Index]) * 16777619u;
    // The first test also keeps 0 from becoming a divisor. An empty input leaves 0x811C (33052) in
    // the upper half: true for OneIn 4, false for 8.
    return OneIn <= 1 || (Hash >> 16) % OneIn == 0;
}

std::function<std::thread(std::function<void()>)> ThreadStartRefused()
{
    // The return type must be spelled out, as a body that just throws would deduce void.
    return [](std::function<void()>) -> std::thread
    { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
}

std::string Escaped(std::string_view Bytes)
{
    std::string Result;
    for (const char Ch : Bytes)
    {
        const unsigned char Byte = static_cast<unsigned char>(Ch);
        // The backslash is escaped too, as \x5C, so an escape can't be confused with literal text.
        if (Byte >= 0x20 && Byte < 0x7F && Byte != '\\')
            Result += Ch;
        else
        {
            char Buffer[8];
            std::snprintf(Buffer, sizeof(Buffer), "\\x%02X", Byte);
            Result += Buffer;
        }
    }
    return Result;
}

CLogInputOptions FuzzInputOptions()
{
    CLogInputOptions Options;
    Options.MaxDecodeWindow = uint64_t(128) << 20;
    return Options;
}
