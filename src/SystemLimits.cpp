#include "SystemLimits.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{

// A limit file's value: a byte count, or "max" (v2) / a huge number (v1) for none.
uint64_t ReadLimitFile(const std::string& Path)
{
    std::ifstream File(Path);
    std::string Text;
    if (!(File >> Text) || Text.empty() || Text.find_first_not_of("0123456789") != Text.npos ||
        Text.size() > 19)
        return UINT64_MAX;
    const uint64_t Bytes = std::stoull(Text);
    // cgroup v1 says "no limit" with the largest page-aligned 63-bit number.
    return Bytes >= (uint64_t(1) << 62) ? UINT64_MAX : Bytes;
}

// The lowest limit on the way from the group up to the root of its tree.
uint64_t LowestLimitUpFrom(const std::string& Root, std::string Group, const char* pFileName)
{
    uint64_t Lowest = UINT64_MAX;
    for (;;)
    {
        Lowest = std::min(Lowest, ReadLimitFile(Root + Group + "/" + pFileName));
        if (Group.empty() || Group == "/")
            break;
        const size_t Slash = Group.rfind('/');
        Group = Slash == std::string::npos ? std::string() : Group.substr(0, Slash);
    }
    return Lowest;
}

} // namespace

uint64_t ReadControlGroupMemoryLimit(const std::string& Root, const std::string& Membership)
{
    // Lines "ID:CONTROLLERS:PATH": "0::/path" for v2, "N:memory:/path" (among others) for v1.
    uint64_t Lowest = UINT64_MAX;
    std::istringstream Lines(Membership);
    std::string Line;
    while (std::getline(Lines, Line))
    {
        const size_t First = Line.find(':');
        const size_t Second = First == std::string::npos ? First : Line.find(':', First + 1);
        if (Second == std::string::npos)
            continue;
        const std::string Controllers = Line.substr(First + 1, Second - First - 1);
        std::string Group = Line.substr(Second + 1);
        if (!Group.empty() && Group.back() == '/')
            Group.pop_back();
        if (Controllers.empty())
            Lowest = std::min(Lowest, LowestLimitUpFrom(Root, Group, "memory.max"));
        else if (("," + Controllers + ",").find(",memory,") != std::string::npos)
            Lowest = std::min(Lowest,
                              LowestLimitUpFrom(Root + "/memory", Group, "memory.limit_in_bytes"));
    }
    // A container often shows its own group as the root of the tree it sees.
    Lowest = std::min(Lowest, ReadLimitFile(Root + "/memory.max"));
    Lowest = std::min(Lowest, ReadLimitFile(Root + "/memory/memory.limit_in_bytes"));
    return Lowest;
}

uint64_t PhysicalMemoryBytes()
{
    static const uint64_t Bytes = []
    {
        const long Pages = ::sysconf(_SC_PHYS_PAGES);
        const long PageSize = ::sysconf(_SC_PAGESIZE);
        if (Pages <= 0 || PageSize <= 0)
            return uint64_t(4) << 30;
        return uint64_t(Pages) * uint64_t(PageSize);
    }();
    return Bytes;
}

uint64_t ControlGroupMemoryLimit()
{
    static const uint64_t Limit = []
    {
        std::ifstream File("/proc/self/cgroup");
        std::stringstream Membership;
        Membership << File.rdbuf();
        return ReadControlGroupMemoryLimit("/sys/fs/cgroup", Membership.str());
    }();
    return Limit;
}

uint64_t AddressSpaceLimit()
{
    struct rlimit Limit;
    if (::getrlimit(RLIMIT_AS, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return uint64_t(Limit.rlim_cur);
}

uint64_t UsableMemoryBytes()
{
    // The address-space limit is read each time: a test may set it for a child process.
    return std::min({PhysicalMemoryBytes(), ControlGroupMemoryLimit(), AddressSpaceLimit()});
}

uint64_t DefaultMemoryBudget()
{
    return UsableMemoryBytes() / 10 * 7;
}

size_t DefaultMaxLineLength()
{
    return size_t(std::min<uint64_t>(UsableMemoryBytes() / 4, SIZE_MAX));
}

uint64_t DefaultMaxDecodeWindow()
{
    uint64_t Window = uint64_t(128) << 20;
    while (Window < (uint64_t(2) << 30) && Window * 2 <= UsableMemoryBytes() / 8)
        Window *= 2;
    return Window;
}

size_t CapReservation(uint64_t Count, size_t ElementSize)
{
    uint64_t Limit = 1u << 20;
    if (ElementSize > 0)
        Limit = std::max<uint64_t>(Limit, UsableMemoryBytes() / 4 / ElementSize);
    return size_t(std::min(Count, Limit));
}

unsigned ProcessorCount()
{
    return std::max(1u, std::thread::hardware_concurrency());
}
