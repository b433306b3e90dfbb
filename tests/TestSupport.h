// Helpers shared by the headless and the GUI tests.
#pragma once

#include <gtest/gtest.h>

#include <wx/string.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

// One wx assertion as the toolkit reported it.
struct CRecordedAssert
{
    std::string File;
    int Line = 0;
    std::string Function;
    std::string Condition;
    std::string Message;
};

// Every wx assertion raised in a test is recorded here. A test that provokes one expects it
// with a CExpectAsserts in scope; any other assertion fails the running test at once.
std::vector<CRecordedAssert>& RecordedAsserts();
void InstallAssertRecorder();

// Takes the assertions raised during its lifetime, so that a test can check them.
class CExpectAsserts
{
public:
    CExpectAsserts();
    ~CExpectAsserts();
    const std::vector<CRecordedAssert>& Get() const { return RecordedAsserts(); }
    size_t Count() const { return RecordedAsserts().size(); }
    // True when an assertion with this function name (and, if given, this condition) was raised.
    bool Has(const std::string& Function, const std::string& Condition = std::string()) const;
};

// A fresh directory below the system's temporary folder, removed with its contents at the end.
class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    const std::string& Path() const { return m_Path; }
    // Full path of a file in the directory.
    std::string File(const std::string& Name) const { return m_Path + "/" + Name; }
    // Writes the bytes to a file in the directory and returns its full path.
    std::string Write(const std::string& Name, const std::string& Bytes) const;

private:
    std::string m_Path;
};

// Sets TZ for its lifetime and restores the previous value afterwards.
class CScopedTimeZone
{
public:
    explicit CScopedTimeZone(const char* Zone);
    ~CScopedTimeZone();

private:
    bool m_bHadOld = false;
    std::string m_Old;
};

// Changes the process's working directory for its lifetime.
class CScopedWorkingDir
{
public:
    explicit CScopedWorkingDir(const std::string& Dir);
    ~CScopedWorkingDir();

private:
    std::string m_Old;
};

// Folder of the shared trial data (may not exist on a CI machine: tests then skip).
std::string SharedDataDir();
// The source folder of the repository, for the shipped data/ files and the fixtures in
// tests/data/; empty where the test binary was built without it.
std::string SourceDir();
