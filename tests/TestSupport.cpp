/*
 * Gathers wx assertions in one process-wide list and fails the running test on one raised while no
 * CExpectAsserts is alive. The remaining classes change process state in their constructor and put
 * it back in their destructor: a temporary directory, the TZ variable, the working directory. That
 * state belongs to the whole process, so guards of one kind must end in reverse order of their
 * start.
 */
#include "TestSupport.h"

#include <wx/debug.h>

#include <cstdio>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

std::vector<CRecordedAssert>& RecordedAsserts()
{
    static std::vector<CRecordedAssert> Asserts;
    return Asserts;
}

// A counter instead of a flag lets scopes nest. The list is shared, though, so an inner scope
// empties what the outer one had gathered.
int& ExpectDepth()
{
    static int Depth = 0;
    return Depth;
}

namespace
{
// An assertion outside CExpectAsserts fails the running test at once, with where it came from.
void RecordAssert(const wxString& File, int Line, const wxString& Function, const wxString& Cond,
                  const wxString& Msg)
{
    RecordedAsserts().push_back(
        {File.ToStdString(), Line, Function.ToStdString(), Cond.ToStdString(), Msg.ToStdString()});
    if (ExpectDepth() == 0)
        ADD_FAILURE() << "unexpected wx assertion in " << Function << " (" << File << ":" << Line
                      << "): " << Cond << " " << Msg;
}
} // namespace

void InstallAssertRecorder()
{
    wxSetAssertHandler(RecordAssert);
}

CExpectAsserts::CExpectAsserts()
{
    ++ExpectDepth();
    RecordedAsserts().clear();
}

CExpectAsserts::~CExpectAsserts()
{
    // Clearing here keeps expected assertions from being counted by a later reader of the list.
    --ExpectDepth();
    RecordedAsserts().clear();
}

bool CExpectAsserts::Has(const std::string& Function, const std::string& Condition) const
{
    for (const CRecordedAssert& Assert : RecordedAsserts())
        if (Assert.Function == Function && (Condition.empty() || Assert.Condition == Condition))
            return true;
    return false;
}

CTempDir::CTempDir()
{
    const char* pBase = std::getenv("TMPDIR");
    std::string Pattern = std::string(pBase && *pBase ? pBase : "/tmp") + "/sentrova-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
    std::vector<char> Buffer(Pattern.begin(), Pattern.end());
    Buffer.push_back('\0');
    if (mkdtemp(Buffer.data()))
        m_Path = Buffer.data();
    EXPECT_FALSE(m_Path.empty()) << "cannot create a temporary directory";
}

CTempDir::~CTempDir()
{
    if (!m_Path.empty())
        std::system(("rm -rf '" + m_Path + "'").c_str());
}

std::string CTempDir::Write(const std::string& Name, const std::string& Bytes) const
{
    const std::string Path = File(Name);
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), (std::streamsize)Bytes.size());
    return Path;
}

CScopedTimeZone::CScopedTimeZone(const char* Zone)
{
    if (const char* pOld = std::getenv("TZ"))
    {
        // An unset TZ and an empty one mean different things, so the flag tells them apart on
        // restore.
        m_bHadOld = true;
        m_Old = pOld;
    }
    setenv("TZ", Zone, 1);
    tzset();
}

CScopedTimeZone::~CScopedTimeZone()
{
    if (m_bHadOld)
        setenv("TZ", m_Old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

CScopedWorkingDir::CScopedWorkingDir(const std::string& Dir)
{
    char Buffer[4096];
    if (getcwd(Buffer, sizeof(Buffer)))
        m_Old = Buffer;
    EXPECT_EQ(chdir(Dir.c_str()), 0) << Dir;
}

CScopedWorkingDir::~CScopedWorkingDir()
{
    // m_Old is empty when getcwd failed; the directory then stays as it is.
    if (!m_Old.empty() && chdir(m_Old.c_str()) != 0)
        ADD_FAILURE() << "cannot return to " << m_Old;
}

std::string SharedDataDir()
{
#ifdef SENTROVA_SHARED_DATA
    return SENTROVA_SHARED_DATA;
#else
    return std::string();
#endif
}

std::string SourceDir()
{
#ifdef SENTROVA_SOURCE_DIR
    return SENTROVA_SOURCE_DIR;
#else
    return std::string();
#endif
}
