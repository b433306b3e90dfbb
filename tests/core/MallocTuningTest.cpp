#include "TestSupport.h"

#include "MallocTuning.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A setting already made, by an earlier start or by the user, is kept as it is and the process
// goes on without starting again (a restart here would replace the test program).
TEST(MallocTuningTest, KeepsAnExistingSettingAndDoesNotRestart)
{
    const char* pOld = std::getenv("GLIBC_TUNABLES");
    const std::string Old = pOld ? pOld : "";
    for (const char* pValue :
         {"glibc.malloc.hugetlb=0", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"})
    {
        ::setenv("GLIBC_TUNABLES", pValue, 1);
        char Name[] = "sentrova";
        char* Argv[] = {Name, nullptr};
        RestartWithHugePageMalloc(1, Argv);
        EXPECT_STREQ(pValue, std::getenv("GLIBC_TUNABLES"));
    }
    if (pOld)
        ::setenv("GLIBC_TUNABLES", Old.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}
} // namespace

namespace
{
// Run by the test below in a restarted copy of this test program: writes the allocator setting
// the restart gave it to the file named in SENTROVA_TUNABLES_OUT. Does nothing otherwise.
TEST(MallocTuningChild, WritesItsTunables)
{
    const char* pOut = std::getenv("SENTROVA_TUNABLES_OUT");
    if (pOut == nullptr)
        return;
    const char* pTunables = std::getenv("GLIBC_TUNABLES");
    if (FILE* pFile = std::fopen(pOut, "w"))
    {
        std::fputs(pTunables ? pTunables : "<unset>", pFile);
        std::fclose(pFile);
    }
}

// The setting a restart from a process with these tunables (null: none) gives the new process;
// "<not restarted>" when the function returned instead.
std::string TunablesAfterRestart(const char* pBefore)
{
    CTempDir Dir;
    const std::string Out = Dir.File("tunables");
    const pid_t Child = ::fork();
    if (Child == 0)
    {
        ::setenv("SENTROVA_TUNABLES_OUT", Out.c_str(), 1);
        if (pBefore)
            ::setenv("GLIBC_TUNABLES", pBefore, 1);
        else
            ::unsetenv("GLIBC_TUNABLES");
        char Name[] = "sentrova_core_tests";
        char Filter[] = "--gtest_filter=MallocTuningChild.WritesItsTunables";
        char* Argv[] = {Name, Filter, nullptr};
        RestartWithHugePageMalloc(2, Argv);
        ::_exit(3);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    std::ifstream File(Out);
    std::string Text;
    if (!std::getline(File, Text))
        return "<not restarted>";
    return Text;
}

#ifdef __GLIBC__
TEST(MallocTuningTest, RestartsOnceWithHugePagesAddedToTheUsersSettings)
{
    EXPECT_EQ(TunablesAfterRestart(nullptr), "glibc.malloc.hugetlb=1");
    EXPECT_EQ(TunablesAfterRestart("glibc.malloc.arena_max=2"),
              "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1");
    EXPECT_EQ(TunablesAfterRestart("glibc.malloc.hugetlb=0"), "<not restarted>");
}
#endif
} // namespace
