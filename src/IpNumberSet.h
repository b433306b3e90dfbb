// A fixed set of IPv4 numbers for passes over all records: the bot addresses asked about once per
// record by the groupings, the timeline and the export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// Open addressing over a power-of-two table at most half full: one hash and usually one probe
// per lookup, where a search of an ordered set takes a dozen steps and a node-based hash set a
// cache miss per record.
class CIpNumberSet
{
public:
    CIpNumberSet() : CIpNumberSet(std::set<uint32_t>()) {}
    explicit CIpNumberSet(const std::set<uint32_t>& IpNumbers);

    bool Contains(uint32_t IpNumber) const
    {
        if (IpNumber == 0)
            return m_bHasZero;
        for (size_t Slot = Hash(IpNumber);; Slot = (Slot + 1) & m_Mask)
        {
            if (m_Slots[Slot] == IpNumber)
                return true;
            if (m_Slots[Slot] == 0)
                return false;
        }
    }

private:
    size_t Hash(uint32_t IpNumber) const
    {
        // Fibonacci hashing spreads the neighbouring addresses of one network over the table.
        return size_t((uint64_t(IpNumber) * 0x9E3779B97F4A7C15ull) >> 32) & m_Mask;
    }

    std::vector<uint32_t> m_Slots;
    size_t m_Mask = 0;
    // 0.0.0.0 cannot be told from a free slot, so it is kept apart.
    bool m_bHasZero = false;
};
