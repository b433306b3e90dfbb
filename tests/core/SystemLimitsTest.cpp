// The memory limit of the process's control group, read from a cgroup tree of either version:
// the lowest limit on the way from the process's group up to the root counts.
#include "SystemLimits.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace
{

// One cgroup tree with the membership text that places the process in it, and the limit in bytes
// that must come out. An expected UINT64_MAX stands for no limit.
struct CControlGroupCase
{
    const char* pName;
    // Limit files by their path below the tree's root.
    std::map<std::string, std::string> Files;
    // What /proc/self/cgroup says.
    const char* pMembership;
    uint64_t Expected;
};

constexpr uint64_t MiB = uint64_t(1) << 20;

} // namespace

TEST(SystemLimits, ControlGroupLimitOfEitherVersionIsTheLowestUpTheTree)
{
    // In the case with the lower ancestor the group itself says max, so the 134217728 of its
    // parent counts, which is 128 * MiB. In the first v1 case the process is listed in three
    // hierarchies, and the line of the memory controller is the one that leads to the limit,
    // 1073741824 bytes or 1024 * MiB.
    const CControlGroupCase Cases[] = {
        {"no limit files", {}, "0::/user.slice/app\n", UINT64_MAX},
        {"v2, the group's own limit",
         {{"user.slice/app/memory.max", "268435456\n"}, {"user.slice/memory.max", "max\n"}},
         "0::/user.slice/app\n",
         256 * MiB},
        {"v2, an ancestor's limit is lower",
         {{"user.slice/app/memory.max", "max\n"}, {"user.slice/memory.max", "134217728\n"}},
         "0::/user.slice/app\n",
         128 * MiB},
        {"v2, the container's own group seen as the root",
         {{"memory.max", "536870912\n"}},
         "0::/\n",
         512 * MiB},
        {"v1, the memory controller's group",
         {{"memory/docker/abc/memory.limit_in_bytes", "1073741824\n"},
          {"cpu/docker/abc/cpu.shares", "1024\n"}},
         "12:cpu,cpuacct:/docker/abc\n5:memory:/docker/abc\n1:name=systemd:/docker/abc\n",
         1024 * MiB},
        {"v1, no limit is the largest page-aligned number",
         {{"memory/docker/abc/memory.limit_in_bytes", "9223372036854771712\n"}},
         "5:memory:/docker/abc\n",
         UINT64_MAX},
        {"v1, the memory controller listed among others",
         {{"memory/job/memory.limit_in_bytes", "67108864\n"}},
         "3:cpu,memory,pids:/job\n",
         64 * MiB},
        {"a limit file that is not a number is no limit",
         {{"user.slice/app/memory.max", "lots\n"}},
         "0::/user.slice/app\n",
         UINT64_MAX},
        {"a group of another controller does not count",
         {{"memory/other/memory.limit_in_bytes", "67108864\n"}},
         "4:pids:/other\n",
         UINT64_MAX},
    };
    for (const CControlGroupCase& Case : Cases)
    {
        SCOPED_TRACE(Case.pName);
        // The directory is made anew for each case, so a limit file of one case cannot lower the
        // result of the next.
        CTempDir Root;
        for (const auto& [Path, Text] : Case.Files)
        {
            // Limit files can lie several directories deep, and these must exist before the file
            // is written. Files of one case may share a directory; create_directories accepts one
            // that is already there.
            std::filesystem::create_directories(
                std::filesystem::path(Root.File(Path)).parent_path());
            Root.Write(Path, Text);
        }
        EXPECT_EQ(ReadControlGroupMemoryLimit(Root.Path(), Case.pMembership), Case.Expected);
    }
}
