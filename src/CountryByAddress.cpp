/*
 * Caches country texts per client: IPv4 addresses go through a hash table, IPv6 clients through a
 * vector by index. Both store a number into one shared list of distinct texts, so the database is
 * asked on a client's first record and later ones reuse the answer.
 */
#include "CountryByAddress.h"

#include "IpToCountryDb.h"
#include "LogItems.h"

namespace
{
constexpr size_t INITIAL_SLOTS = size_t(1) << 12;
}

CCountryByAddress::CCountryByAddress(const CIpToCountryDb* pCountries)
    : m_pCountries(pCountries), m_Slots(INITIAL_SLOTS)
{
}

size_t CCountryByAddress::SlotOf(uint32_t IpNumber) const
{
    // Fibonacci hashing spreads the neighbouring addresses of one network over the table.
    const size_t Mask = m_Slots.size() - 1;
    size_t Slot = size_t((uint64_t(IpNumber) * 0x9E3779B97F4A7C15ull) >> 32) & Mask;
    // Ends at the address or at the empty slot where it belongs; the half-full limit guarantees an
    // empty one.
    while (m_Slots[Slot].Text != 0 && m_Slots[Slot].IpNumber != IpNumber)
        Slot = (Slot + 1) & Mask;
    return Slot;
}

const std::string& CCountryByAddress::Get(uint32_t IpNumber)
{
    size_t Slot = SlotOf(IpNumber);
    if (m_Slots[Slot].Text == 0)
    {
        // Kept at most half full, so that a search ends soon.
        if (2 * (m_Used + 1) > m_Slots.size())
        {
            Grow();
            // Growing changed the mask and moved the entries, so the old slot is void.
            Slot = SlotOf(IpNumber);
        }
        const std::string Country =
            m_pCountries ? m_pCountries->GetCountry(IpNumber) : std::string();
        m_Slots[Slot].IpNumber = IpNumber;
        // An empty country text gets a nonzero number too, so a failed lookup is not repeated.
        m_Slots[Slot].Text = TextIndexOf(Country) + 1;
        ++m_Used;
    }
    return m_Texts[m_Slots[Slot].Text - 1];
}

const std::string& CCountryByAddress::Get(const CLogItem& Item, const CLogItems& Items)
{
    if (!Item.IsIpv6Client())
        return Get(Item.m_IpNumber);
    // New entries start at 0, not looked up yet.
    if (m_Ipv6Texts.size() != Items.GetIpv6Clients().size())
        m_Ipv6Texts.resize(Items.GetIpv6Clients().size());
    uint32_t& Text = m_Ipv6Texts[Item.m_IpNumber];
    if (Text == 0)
        Text = TextIndexOf(m_pCountries ? m_pCountries->GetCountry(Items.GetIpv6Client(Item))
                                        : std::string()) +
               1;
    return m_Texts[Text - 1];
}

uint32_t CCountryByAddress::TextIndexOf(std::string Country)
{
    // For a known text emplace changes nothing and returns the number it already has.
    const auto Found = m_TextIndexes.emplace(Country, uint32_t(m_Texts.size()));
    if (Found.second)
        m_Texts.push_back(std::move(Country));
    return Found.first->second;
}

void CCountryByAddress::Grow()
{
    // After the swap SlotOf works on the doubled, empty table while Old holds the entries to place
    // again.
    std::vector<CSlot> Old(m_Slots.size() * 2);
    Old.swap(m_Slots);
    for (const CSlot& Entry : Old)
        if (Entry.Text != 0)
            m_Slots[SlotOf(Entry.IpNumber)] = Entry;
}
