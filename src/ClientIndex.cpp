#include "ClientIndex.h"

#include <wx/debug.h>

#include <algorithm>

namespace
{

// How many records go between two looks at the cancel flag.
constexpr size_t CANCEL_STRIDE = size_t(1) << 16;

// Open addressing over a power-of-two table of address and client number: a client is found in
// one or two cache lines.
class CClientTable
{
public:
    CClientTable() : m_Slots(size_t(1) << 12) {}

    // The client number of the address; a new address gets Next.
    uint32_t Find(uint32_t IpNumber, uint32_t Next)
    {
        size_t Slot = SlotOf(IpNumber);
        if (m_Slots[Slot].Client != 0)
            return m_Slots[Slot].Client - 1;
        // Kept at most half full, so that a search ends soon.
        if (2 * (m_Used + 1) > m_Slots.size())
        {
            Grow();
            Slot = SlotOf(IpNumber);
        }
        m_Slots[Slot].IpNumber = IpNumber;
        m_Slots[Slot].Client = Next + 1;
        ++m_Used;
        return Next;
    }

private:
    struct CSlot
    {
        uint32_t IpNumber = 0;
        // Client number plus one; 0 marks an empty slot.
        uint32_t Client = 0;
    };

    size_t SlotOf(uint32_t IpNumber) const
    {
        // Fibonacci hashing spreads the neighbouring addresses of one network over the table.
        const size_t Mask = m_Slots.size() - 1;
        size_t Slot = size_t((uint64_t(IpNumber) * 0x9E3779B97F4A7C15ull) >> 32) & Mask;
        while (m_Slots[Slot].Client != 0 && m_Slots[Slot].IpNumber != IpNumber)
            Slot = (Slot + 1) & Mask;
        return Slot;
    }

    void Grow()
    {
        std::vector<CSlot> Old(m_Slots.size() * 2);
        Old.swap(m_Slots);
        for (const CSlot& Entry : Old)
            if (Entry.Client != 0)
                m_Slots[SlotOf(Entry.IpNumber)] = Entry;
    }

    std::vector<CSlot> m_Slots;
    size_t m_Used = 0;
};

} // namespace

namespace
{

// The numbering pass; without IPv6 clients (bIpv6 false) it reads the IPv4 number alone, as it
// always has.
template <bool bIpv6>
bool NumberClients(const CLogItems& Items, const std::atomic<bool>* pCancel,
                   std::vector<uint64_t>& ClientKeys, std::vector<uint32_t>& ClientOfRecord)
{
    CClientTable Table;
    // IPv6 clients are numbered densely by their vector: a plain table finds them.
    std::vector<uint32_t> Ipv6Clients(bIpv6 ? Items.GetIpv6Clients().size() : 0, UINT32_MAX);
    // The last record's client comes again often (a client's requests come in bursts).
    uint64_t LastKey = 0;
    uint32_t LastClient = UINT32_MAX;
    for (size_t Begin = 0; Begin < Items.size(); Begin += CANCEL_STRIDE)
    {
        if (pCancel && pCancel->load(std::memory_order_relaxed))
            return false;
        const size_t End = std::min(Items.size(), Begin + CANCEL_STRIDE);
        for (size_t Index = Begin; Index < End; ++Index)
        {
            const CLogItem& Item = Items[Index];
            const uint64_t Key = bIpv6 ? GetClientKey(Item) : uint64_t(Item.m_IpNumber);
            if (Key != LastKey || LastClient == UINT32_MAX)
            {
                const uint32_t Next = uint32_t(ClientKeys.size());
                if (!bIpv6 || !Item.IsIpv6Client())
                    LastClient = Table.Find(Item.m_IpNumber, Next);
                else
                {
                    wxASSERT(Item.m_IpNumber < Ipv6Clients.size());
                    uint32_t& Client = Ipv6Clients[Item.m_IpNumber];
                    if (Client == UINT32_MAX)
                        Client = Next;
                    LastClient = Client;
                }
                LastKey = Key;
                if (LastClient == Next)
                    ClientKeys.push_back(Key);
            }
            ClientOfRecord[Index] = LastClient;
        }
    }
    return true;
}

} // namespace

bool CClientIndex::Build(const CLogItems& Items, const std::atomic<bool>* pCancel)
{
    m_ClientKeys.clear();
    m_ClientOfRecord.clear();
    std::vector<uint64_t> ClientKeys;
    std::vector<uint32_t> ClientOfRecord(Items.size());
    const bool bDone = Items.GetIpv6Clients().empty()
                           ? NumberClients<false>(Items, pCancel, ClientKeys, ClientOfRecord)
                           : NumberClients<true>(Items, pCancel, ClientKeys, ClientOfRecord);
    if (!bDone)
        return false;
    m_ClientKeys = std::move(ClientKeys);
    m_ClientOfRecord = std::move(ClientOfRecord);
    return true;
}
