/*
 * Builds the probing table once from an ordered set.
 */
#include "IpNumberSet.h"

CIpNumberSet::CIpNumberSet(const std::set<uint32_t>& IpNumbers)
{
    size_t Capacity = 16;
    // Doubling leaves at least half the slots free, which ends every probe: 8 numbers fit 16
    // slots, 9 need 32.
    while (Capacity < IpNumbers.size() * 2)
        Capacity *= 2;
    m_Mask = Capacity - 1;
    m_Slots.assign(Capacity, 0);
    for (const uint32_t IpNumber : IpNumbers)
    {
        if (IpNumber == 0)
        {
            m_bHasZero = true;
            continue;
        }
        size_t Slot = Hash(IpNumber);
        while (m_Slots[Slot] != 0)
            Slot = (Slot + 1) & m_Mask;
        m_Slots[Slot] = IpNumber;
    }
}
