#include "MallocTuning.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

void RestartWithHugePageMalloc(int Argc, char** Argv)
{
#ifdef __GLIBC__
    if (Argc < 1 || !Argv)
        return;
    const char* pTunables = std::getenv("GLIBC_TUNABLES");
    std::string Tunables = pTunables ? pTunables : "";
    // Set before (by us or by the user, whatever its value): start as we are.
    if (Tunables.find("glibc.malloc.hugetlb") != std::string::npos)
        return;
    Tunables = Tunables.empty() ? "glibc.malloc.hugetlb=1" : Tunables + ":glibc.malloc.hugetlb=1";
    if (::setenv("GLIBC_TUNABLES", Tunables.c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", Argv);
    // Not restarted: go on as before, without the setting.
    if (pTunables)
        ::setenv("GLIBC_TUNABLES", pTunables, 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
#else
    (void)Argc;
    (void)Argv;
#endif
}
