#include "TestSupport.h"

#include "MallocTuning.h"

#include <cstdlib>
#include <string>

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
