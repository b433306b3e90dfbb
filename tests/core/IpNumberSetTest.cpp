// The address set used by passes over all records answers as the ordered set it is made from.
#include "IpNumberSet.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

TEST(IpNumberSet, AnswersAsTheStandardSetItIsMadeOf)
{
    std::mt19937 Random(11);
    // Empty, tiny, with 0.0.0.0 and the last address, clustered networks and spread addresses.
    std::vector<std::set<uint32_t>> Sets = {{}, {0u}, {0xFFFFFFFFu}, {0u, 1u, 0xFFFFFFFFu}};
    for (const size_t Size : {7u, 1000u, 40000u})
    {
        std::set<uint32_t> Spread;
        std::set<uint32_t> Network;
        while (Spread.size() < Size)
            Spread.insert(uint32_t(Random()));
        for (uint32_t Offset = 0; Network.size() < Size; ++Offset)
            Network.insert(0x0A000000u + Offset * 3);
        Sets.push_back(Spread);
        Sets.push_back(Network);
    }
    for (const std::set<uint32_t>& Members : Sets)
    {
        const CIpNumberSet Set(Members);
        std::vector<uint32_t> Probes = {0u, 1u, 2u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x0A000000u};
        for (const uint32_t Member : Members)
        {
            Probes.push_back(Member);
            Probes.push_back(Member + 1);
            Probes.push_back(Member - 1);
        }
        for (int Count = 0; Count < 20000; ++Count)
            Probes.push_back(uint32_t(Random()));
        for (const uint32_t Probe : Probes)
            ASSERT_EQ(Set.Contains(Probe), Members.count(Probe) != 0)
                << std::hex << Probe << " in a set of " << std::dec << Members.size();
    }
    EXPECT_FALSE(CIpNumberSet().Contains(0));
}
