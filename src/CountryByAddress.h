// Country texts of client addresses, each address looked up in the country table once: for
// passes over all records, where a client's many records would repeat the same search.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

class CIpToCountryDb;
class CLogItems;
struct CLogItem;

class CCountryByAddress
{
public:
    // The table is not owned; without one every address has the empty text.
    explicit CCountryByAddress(const CIpToCountryDb* pCountries);

    // The country text of the address, as CIpToCountryDb::GetCountry gives it. The reference
    // stays valid as long as this object, however many countries are met after it.
    const std::string& Get(uint32_t IpNumber);
    // The country text of a record's client, IPv4 or IPv6 (a /64 network by its first address).
    // Items holds the record; every call on one object must pass the same Items.
    const std::string& Get(const CLogItem& Item, const CLogItems& Items);

private:
    // Open addressing over a power-of-two table: an address is found in one or two cache lines,
    // where a node-based map costs a cache miss per record.
    struct CSlot
    {
        uint32_t IpNumber = 0;
        // Index in m_Texts plus one; 0 marks an empty slot.
        uint32_t Text = 0;
    };

    size_t SlotOf(uint32_t IpNumber) const;
    uint32_t TextIndexOf(std::string Country);
    void Grow();

    const CIpToCountryDb* m_pCountries;
    std::vector<CSlot> m_Slots;
    size_t m_Used = 0;
    // The distinct country texts met so far (a few hundred at most). A deque, because adding a
    // text must not move the ones handed out before (a vector would, when it grows).
    std::deque<std::string> m_Texts;
    std::unordered_map<std::string, uint32_t> m_TextIndexes;
    // By IPv6 client index: index in m_Texts plus one; 0 for not looked up yet.
    std::vector<uint32_t> m_Ipv6Texts;
};
