// The record of one accepted access-log line, and the vector of records a parse produces.
#pragma once

#include "Ipv6Address.h"
#include "SystemLimits.h"

#include <wx/debug.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One accepted access-log line. The text fields hold the line's bytes unchanged and point into
// the text storage of the CLogItems they belong to, so they stay valid exactly as long as it.
struct CLogItem
{
    // Field 5 (the status) exactly as written.
    std::string_view m_StatusText;
    // Field 8 without its quotes.
    std::string_view m_UserAgent;
    // Field 4 (the request line) without its quotes.
    std::string_view m_Request;
    // Field 3 (the time stamp) without its brackets.
    std::string_view m_DateText;
    // Seconds since the epoch of field 3 read as local time; 0 when it is not a valid time stamp.
    int64_t m_Time = 0;
    // The client: its IPv4 number, or for an IPv6 client (IsIpv6Client) the index of its address
    // in the IPv6 table of the CLogItems holding the record. A client is the pair of the two.
    uint32_t m_IpNumber = 0;

    CLogItem() = default;
    CLogItem(uint32_t IpNumber, std::string_view DateText, int64_t Time,
             std::string_view StatusText, uint32_t Status, std::string_view UserAgent,
             std::string_view Request)
        : m_StatusText(StatusText), m_UserAgent(UserAgent), m_Request(Request),
          m_DateText(DateText), m_Time(Time), m_IpNumber(IpNumber),
          m_StatusWord(Status < STATUS_FROM_TEXT ? Status : STATUS_FROM_TEXT)
    {
    }

    // Field 5 as an unsigned decimal number; 0 when it is not one.
    uint32_t GetStatus() const
    {
        const uint32_t Status = m_StatusWord & ~IPV6_CLIENT_FLAG;
        return Status != STATUS_FROM_TEXT ? Status : ReadLargeStatus();
    }
    bool IsIpv6Client() const { return (m_StatusWord & IPV6_CLIENT_FLAG) != 0; }
    // Makes the record that of the IPv6 client at Index in its CLogItems' table.
    void SetIpv6Client(uint32_t Index)
    {
        m_IpNumber = Index;
        m_StatusWord |= IPV6_CLIENT_FLAG;
    }

private:
    // IPv6 clients must cost the records of IPv4 clients nothing (a record is 80 bytes, and a
    // log has millions): the flag takes the top bit of the status word, which no real status
    // needs. The rare status of 2^31 - 1 or more keeps its exact value in the text.
    static constexpr uint32_t IPV6_CLIENT_FLAG = 0x80000000u;
    static constexpr uint32_t STATUS_FROM_TEXT = 0x7FFFFFFFu;
    uint32_t ReadLargeStatus() const;

    uint32_t m_StatusWord = 0;
};

// Append-only byte storage in large blocks; stored texts never move until Clear().
class CTextArena
{
public:
    CTextArena() = default;
    CTextArena(CTextArena&&) = default;
    CTextArena& operator=(CTextArena&&) = default;
    CTextArena(const CTextArena&) = delete;
    CTextArena& operator=(const CTextArena&) = delete;

    // Copies the bytes into the arena and returns a view of the copy.
    std::string_view Store(std::string_view Text);
    // Takes over every block of Other (its views stay valid), leaving Other empty. The room left
    // in Other's last block is given back to the system where it can be: nothing is stored
    // there any more.
    void Adopt(CTextArena&& Other);
    void Clear();
    // Bytes held in blocks, used or not.
    size_t GetReservedBytes() const { return m_ReservedBytes; }

private:
    // Large blocks are mapped from the system; unused room of a block is never touched and
    // costs no memory.
    static constexpr size_t BLOCK_SIZE = size_t(8) << 20;
    // The first block is small and each next one twice the size of the one before, up to
    // BLOCK_SIZE: a small log (one of a set of thousands) holds little more than its texts,
    // where a block of BLOCK_SIZE would count fully against the memory budget.
    static constexpr size_t FIRST_BLOCK_SIZE = size_t(16) << 10;

    struct CBlock
    {
        char* pData = nullptr;
        size_t Size = 0;
        bool bMapped = false;
    };
    struct CBlockDeleter
    {
        void operator()(CBlock* pBlock) const;
    };
    using CBlockPtr = std::unique_ptr<CBlock, CBlockDeleter>;
    static CBlockPtr NewBlock(size_t Size);
    // Unmaps the whole pages after the used part of the block being filled, if it is mapped.
    void ReleaseUnused();

    std::vector<CBlockPtr> m_Blocks;
    char* m_pFree = nullptr;
    size_t m_FreeBytes = 0;
    size_t m_ReservedBytes = 0;
    size_t m_NextBlockSize = FIRST_BLOCK_SIZE;
    // The block m_pFree points into.
    CBlock* m_pCurrent = nullptr;
};

// The records of one parse in file order, together with the storage of their texts.
// Indexing and iteration behave as for a std::vector<CLogItem>.
class CLogItems
{
public:
    using const_iterator = std::vector<CLogItem>::const_iterator;

    size_t size() const { return m_Items.size(); }
    bool empty() const { return m_Items.empty(); }
    const CLogItem& operator[](size_t Index) const { return m_Items[Index]; }
    const CLogItem& at(size_t Index) const { return m_Items.at(Index); }
    const_iterator begin() const { return m_Items.begin(); }
    const_iterator end() const { return m_Items.end(); }
    void reserve(size_t Count);
    // Erases every record and frees the text storage.
    void clear();

    // Appends a record whose texts already live in Text() (or in static storage).
    void push_back(const CLogItem& Item) { m_Items.push_back(Item); }
    // Appends a record, copying its texts into this vector's storage.
    void Add(uint32_t IpNumber, std::string_view DateText, int64_t Time,
             std::string_view StatusText, uint32_t Status, std::string_view UserAgent,
             std::string_view Request);
    // Moves every record of Other, with its text storage, onto the end of this vector.
    void Append(CLogItems&& Other);
    // Appends the records [Begin, End) of From, whose texts must outlive this vector's use of
    // them (Text().Adopt them): the IPv6 clients among them are entered in this vector's table.
    void AppendRange(const CLogItems& From, size_t Begin, size_t End);

    // Bytes held by the records and their texts, used or not.
    size_t GetReservedBytes() const
    {
        return m_Items.capacity() * sizeof(CLogItem) + m_Text.GetReservedBytes() +
               m_Ipv6Clients.capacity() * sizeof(CIpv6Number) +
               m_Ipv6Index.size() * IPV6_INDEX_ENTRY_BYTES;
    }

    // The index of an IPv6 client's address in this vector's table, added if new: one entry per
    // distinct client, which the records of that client name (CLogItem::SetIpv6Client).
    uint32_t AddIpv6Client(const CIpv6Number& Address);
    // The address of an IPv6 client's record of this vector.
    const CIpv6Number& GetIpv6Client(const CLogItem& Item) const
    {
        wxASSERT(Item.IsIpv6Client() && Item.m_IpNumber < m_Ipv6Clients.size());
        return m_Ipv6Clients[Item.m_IpNumber];
    }
    // Every distinct IPv6 client; empty for a log of IPv4 clients. In the order first seen
    // until SortIpv6Clients.
    const std::vector<CIpv6Number>& GetIpv6Clients() const { return m_Ipv6Clients; }
    // Orders the table by address and renumbers the records, so that the client keys
    // (GetClientKey) of a loaded log are in address order. Costs nothing without IPv6 clients.
    void SortIpv6Clients();
    // The client's address as shown: dotted quad, or the canonical IPv6 text ("2001:db8::1", or
    // "2001:db8:1:2::/64" where IPv6 clients are grouped by their /64 network).
    std::string FormatClient(const CLogItem& Item) const;
    // The same for a client key (GetClientKey) of this vector's records.
    std::string FormatClientKey(uint64_t Key) const;
    // The index of an IPv6 client's address (the network's address where clients are grouped by
    // /64) in this vector's table; false when no record of this vector has that client.
    bool FindIpv6Client(const CIpv6Number& Address, uint32_t& Index) const;
    // Whether an IPv6 client of these records is a /64 network (the parser entered networks).
    void SetIpv6Prefix64(bool bPrefix64) { m_bIpv6Prefix64 = bPrefix64; }
    bool IsIpv6Prefix64() const { return m_bIpv6Prefix64; }

    CTextArena& Text() { return m_Text; }
    const CTextArena& Text() const { return m_Text; }

private:
    // A node of the address index with its bucket pointer, roughly.
    static constexpr size_t IPV6_INDEX_ENTRY_BYTES = sizeof(CIpv6Number) + 4 * sizeof(void*);

    std::vector<CLogItem> m_Items;
    CTextArena m_Text;
    std::vector<CIpv6Number> m_Ipv6Clients;
    // Where each address of m_Ipv6Clients stands in it.
    std::unordered_map<CIpv6Number, uint32_t, CIpv6NumberHash> m_Ipv6Index;
    bool m_bIpv6Prefix64 = false;
};

using CLogItemsPtr = std::shared_ptr<CLogItems>;

// A record's client as one number, unique within its CLogItems: the IPv4 number, or 2^32 plus
// the IPv6 client's index. After SortIpv6Clients, key order is the order clients are listed in:
// every IPv4 address in numeric order, then every IPv6 address in numeric order.
constexpr uint64_t IPV6_CLIENT_KEY_BASE = uint64_t(1) << 32;
inline uint64_t GetClientKey(const CLogItem& Item)
{
    return (uint64_t(Item.IsIpv6Client()) << 32) | Item.m_IpNumber;
}
inline bool IsIpv6ClientKey(uint64_t Key)
{
    return Key >= IPV6_CLIENT_KEY_BASE;
}
inline uint64_t MakeIpv6ClientKey(uint32_t Index)
{
    return IPV6_CLIENT_KEY_BASE | Index;
}
