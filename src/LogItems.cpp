#include "LogItems.h"

#include "IpAddress.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace
{
// Text blocks of this size and more are mapped from the system directly, so that letting one go
// returns its memory at once; the shares of a prefault are whole multiples of it.
constexpr size_t LARGE_BLOCK_BYTES = size_t(2) << 20;

// Gives the whole pages within [pData, pData + Size) back to the system; they read as zeros
// afterwards. For memory whose contents are no longer needed: the records of a part of a load
// once they are copied into the whole.
void ReleasePages(const void* pData, size_t Size)
{
#ifdef MADV_DONTNEED
    const uintptr_t PageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t Begin = (uintptr_t(pData) + PageSize - 1) & ~(PageSize - 1);
    const uintptr_t End = (uintptr_t(pData) + Size) & ~(PageSize - 1);
    if (End > Begin)
        ::madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_DONTNEED);
#else
    (void)pData;
    (void)Size;
#endif
}

// A later part of a load is joined in slices of this size (see Append).
constexpr size_t JOIN_SLICE_BYTES = size_t(64) << 20;

// Has the system back [pData, pData + Size) with memory now, on several threads: a fresh page
// is zeroed by the kernel when first written, and on a new process that zeroing costs more than
// the copy that follows. Only an optimisation: nothing happens where the system cannot do it.
void PrefaultInParallel(void* pData, size_t Size)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t PageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t Begin = (uintptr_t(pData) + PageSize - 1) & ~(PageSize - 1);
    const uintptr_t End = (uintptr_t(pData) + Size) & ~(PageSize - 1);
    const unsigned Threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    if (End <= Begin || Threads < 2 || End - Begin < Threads * LARGE_BLOCK_BYTES)
        return;
    const uintptr_t Share =
        ((End - Begin) / Threads + LARGE_BLOCK_BYTES - 1) & ~(LARGE_BLOCK_BYTES - 1);
    auto Populate = [](uintptr_t From, uintptr_t To)
    {
        if (To > From)
            ::madvise(reinterpret_cast<void*>(From), To - From, MADV_POPULATE_WRITE);
    };
    std::vector<std::thread> Helpers;
    uintptr_t From = Begin;
    for (unsigned Index = 1; Index < Threads && From + Share < End; ++Index, From += Share)
    {
        try
        {
            Helpers.emplace_back(Populate, From, From + Share);
        }
        catch (const std::system_error&)
        {
            // No thread: this part is faulted in by the copy itself.
        }
    }
    Populate(From, End);
    for (std::thread& Helper : Helpers)
        Helper.join();
#else
    (void)pData;
    (void)Size;
#endif
}

} // namespace

void CTextArena::CBlockDeleter::operator()(CBlock* pBlock) const
{
    if (pBlock->bMapped)
        ::munmap(pBlock->pData, pBlock->Size);
    else
        delete[] pBlock->pData;
    delete pBlock;
}

CTextArena::CBlockPtr CTextArena::NewBlock(size_t Size)
{
    CBlockPtr pBlock(new CBlock);
    pBlock->Size = Size;
    if (Size >= LARGE_BLOCK_BYTES)
    {
        void* pData =
            ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pData != MAP_FAILED)
        {
            pBlock->pData = static_cast<char*>(pData);
            pBlock->bMapped = true;
            return pBlock;
        }
    }
    // Small blocks, and any block the system would not map, come from the heap (which reports
    // exhaustion as usual).
    pBlock->pData = new char[Size];
    return pBlock;
}

std::string_view CTextArena::Store(std::string_view Text)
{
    if (Text.empty())
        return std::string_view();
    if (Text.size() > m_FreeBytes)
    {
        // A text larger than a quarter of a block gets a block of its own; the current block
        // stays in use.
        if (Text.size() > m_NextBlockSize / 4)
        {
            m_Blocks.push_back(NewBlock(Text.size()));
            m_ReservedBytes += Text.size();
            char* pBlock = m_Blocks.back()->pData;
            std::memcpy(pBlock, Text.data(), Text.size());
            return std::string_view(pBlock, Text.size());
        }
        const size_t BlockSize = m_NextBlockSize;
        m_Blocks.push_back(NewBlock(BlockSize));
        m_ReservedBytes += BlockSize;
        m_NextBlockSize = std::min(BlockSize * 2, BLOCK_SIZE);
        m_pCurrent = m_Blocks.back().get();
        m_pFree = m_pCurrent->pData;
        m_FreeBytes = BlockSize;
    }
    char* pCopy = m_pFree;
    std::memcpy(pCopy, Text.data(), Text.size());
    m_pFree += Text.size();
    m_FreeBytes -= Text.size();
    return std::string_view(pCopy, Text.size());
}

void CTextArena::ReleaseUnused()
{
    if (m_pCurrent != nullptr && m_pCurrent->bMapped)
    {
        const uintptr_t PageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
        const uintptr_t Begin = (uintptr_t(m_pFree) + PageSize - 1) & ~(PageSize - 1);
        const uintptr_t End = uintptr_t(m_pCurrent->pData) + m_pCurrent->Size;
        if (End > Begin && ::munmap(reinterpret_cast<void*>(Begin), End - Begin) == 0)
        {
            m_pCurrent->Size -= End - Begin;
            m_ReservedBytes -= End - Begin;
        }
    }
    m_pCurrent = nullptr;
    m_pFree = nullptr;
    m_FreeBytes = 0;
}

void CTextArena::Adopt(CTextArena&& Other)
{
    Other.ReleaseUnused();
    for (auto& Block : Other.m_Blocks)
        m_Blocks.push_back(std::move(Block));
    m_ReservedBytes += Other.m_ReservedBytes;
    Other.m_Blocks.clear();
    Other.m_pFree = nullptr;
    Other.m_FreeBytes = 0;
    Other.m_ReservedBytes = 0;
}

void CTextArena::Clear()
{
    m_Blocks.clear();
    m_Blocks.shrink_to_fit();
    m_pFree = nullptr;
    m_FreeBytes = 0;
    m_ReservedBytes = 0;
    m_NextBlockSize = FIRST_BLOCK_SIZE;
    m_pCurrent = nullptr;
}

void CLogItems::clear()
{
    m_Items.clear();
    m_Items.shrink_to_fit();
    m_Text.Clear();
    m_Ipv6Clients = std::vector<CIpv6Number>();
    m_Ipv6Index = std::unordered_map<CIpv6Number, uint32_t, CIpv6NumberHash>();
}

void CLogItems::reserve(size_t Count)
{
    if (Count <= m_Items.capacity())
        return;
    m_Items.reserve(Count);
}

void CLogItems::Add(uint32_t IpNumber, std::string_view DateText, int64_t Time,
                    std::string_view StatusText, uint32_t Status, std::string_view UserAgent,
                    std::string_view Request)
{
    m_Items.emplace_back(IpNumber, m_Text.Store(DateText), Time, m_Text.Store(StatusText), Status,
                         m_Text.Store(UserAgent), m_Text.Store(Request));
}

void CLogItems::Append(CLogItems&& Other)
{
    const size_t FirstAppended = m_Items.size();
    if (m_Items.empty())
        m_Items = std::move(Other.m_Items);
    else
    {
        // Joined a slice at a time, each slice's source pages given back to the system once
        // copied: the later part's records are never held twice, which would be a load's peak.
        const bool bRoom = m_Items.capacity() - m_Items.size() >= Other.m_Items.size();
        const size_t Count = Other.m_Items.size();
        const size_t Slice = JOIN_SLICE_BYTES / sizeof(CLogItem);
        for (size_t Done = 0; Done < Count; Done += Slice)
        {
            const size_t SliceCount = std::min(Slice, Count - Done);
            const CLogItem* pFrom = Other.m_Items.data() + Done;
            if (bRoom)
                PrefaultInParallel(m_Items.data() + m_Items.size(), SliceCount * sizeof(CLogItem));
            m_Items.insert(m_Items.end(), pFrom, pFrom + SliceCount);
            ReleasePages(pFrom, SliceCount * sizeof(CLogItem));
        }
    }
    m_Text.Adopt(std::move(Other.m_Text));
    Other.m_Items.clear();
    m_bIpv6Prefix64 = m_bIpv6Prefix64 || Other.m_bIpv6Prefix64;
    // Only a log with IPv6 clients pays for renumbering them.
    if (!Other.m_Ipv6Clients.empty())
    {
        std::vector<uint32_t> NewIndexes;
        NewIndexes.reserve(Other.m_Ipv6Clients.size());
        for (const CIpv6Number& Address : Other.m_Ipv6Clients)
            NewIndexes.push_back(AddIpv6Client(Address));
        for (size_t Index = FirstAppended; Index < m_Items.size(); ++Index)
        {
            CLogItem& Item = m_Items[Index];
            if (Item.IsIpv6Client())
                Item.SetIpv6Client(NewIndexes[Item.m_IpNumber]);
        }
        Other.m_Ipv6Clients = std::vector<CIpv6Number>();
        Other.m_Ipv6Index = std::unordered_map<CIpv6Number, uint32_t, CIpv6NumberHash>();
    }
}

void CLogItems::AppendRange(const CLogItems& From, size_t Begin, size_t End)
{
    wxASSERT(Begin <= End && End <= From.size());
    const size_t FirstAppended = m_Items.size();
    m_Items.insert(m_Items.end(), From.m_Items.begin() + ptrdiff_t(Begin),
                   From.m_Items.begin() + ptrdiff_t(End));
    m_bIpv6Prefix64 = m_bIpv6Prefix64 || From.m_bIpv6Prefix64;
    if (From.m_Ipv6Clients.empty())
        return;
    for (size_t Index = FirstAppended; Index < m_Items.size(); ++Index)
    {
        CLogItem& Item = m_Items[Index];
        if (Item.IsIpv6Client())
            Item.SetIpv6Client(AddIpv6Client(From.m_Ipv6Clients[Item.m_IpNumber]));
    }
}

uint32_t CLogItems::AddIpv6Client(const CIpv6Number& Address)
{
    const auto Found = m_Ipv6Index.find(Address);
    if (Found != m_Ipv6Index.end())
        return Found->second;
    const uint32_t Index = uint32_t(m_Ipv6Clients.size());
    m_Ipv6Clients.push_back(Address);
    m_Ipv6Index.emplace(Address, Index);
    return Index;
}

void CLogItems::SortIpv6Clients()
{
    if (m_Ipv6Clients.empty() || std::is_sorted(m_Ipv6Clients.begin(), m_Ipv6Clients.end()))
        return;
    std::vector<uint32_t> Order(m_Ipv6Clients.size());
    for (uint32_t Index = 0; Index < Order.size(); ++Index)
        Order[Index] = Index;
    std::sort(Order.begin(), Order.end(),
              [this](uint32_t Left, uint32_t Right)
              { return m_Ipv6Clients[Left] < m_Ipv6Clients[Right]; });
    std::vector<uint32_t> NewIndexes(Order.size());
    std::vector<CIpv6Number> Sorted(Order.size());
    for (uint32_t Position = 0; Position < Order.size(); ++Position)
    {
        NewIndexes[Order[Position]] = Position;
        Sorted[Position] = m_Ipv6Clients[Order[Position]];
        m_Ipv6Index[Sorted[Position]] = Position;
    }
    m_Ipv6Clients.swap(Sorted);
    for (CLogItem& Item : m_Items)
        if (Item.IsIpv6Client())
            Item.SetIpv6Client(NewIndexes[Item.m_IpNumber]);
}

std::string CLogItems::FormatClient(const CLogItem& Item) const
{
    return FormatClientKey(GetClientKey(Item));
}

std::string CLogItems::FormatClientKey(uint64_t Key) const
{
    if (!IsIpv6ClientKey(Key))
        return IpNumberToStr(uint32_t(Key));
    const uint64_t Index = Key - IPV6_CLIENT_KEY_BASE;
    wxASSERT(Index < m_Ipv6Clients.size());
    if (Index >= m_Ipv6Clients.size())
        return std::string();
    return m_bIpv6Prefix64 ? Ipv6Prefix64ToStr(m_Ipv6Clients[Index])
                           : Ipv6NumberToStr(m_Ipv6Clients[Index]);
}

bool CLogItems::FindIpv6Client(const CIpv6Number& Address, uint32_t& Index) const
{
    const auto Found = m_Ipv6Index.find(m_bIpv6Prefix64 ? GetIpv6Prefix64(Address) : Address);
    if (Found == m_Ipv6Index.end())
        return false;
    Index = Found->second;
    return true;
}

uint32_t CLogItem::ReadLargeStatus() const
{
    // The parser gives such a record the text its status was read from.
    uint64_t Value = 0;
    for (const char Ch : m_StatusText)
    {
        if (Ch < '0' || Ch > '9')
            return STATUS_FROM_TEXT;
        Value = Value * 10 + uint64_t(Ch - '0');
        if (Value > 0xFFFFFFFFu)
            return STATUS_FROM_TEXT;
    }
    return m_StatusText.empty() || Value < STATUS_FROM_TEXT ? STATUS_FROM_TEXT : uint32_t(Value);
}
