#include "ClientEvidence.h"

#include "LogItems.h"

#include <wx/debug.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace
{

constexpr uint8_t FLAG_ROBOTS = 1;
constexpr uint8_t FLAG_EMPTY_AGENT = 2;
// The client is IPv6: its IpNumber is the index of its address in the records' IPv6 table.
constexpr uint8_t FLAG_IPV6 = 4;
constexpr unsigned MAX_PARTS = 16;
constexpr uint32_t NO_MINUTE = UINT32_MAX;
constexpr size_t PREFETCH_AHEAD = 16;
// The client tables are asked for this many records ahead, once the records are in the cache,
// and a known client's state half as many, once its slot is.
constexpr size_t PREFETCH_CLIENT_AHEAD = 8;
constexpr size_t PREFETCH_STATE_AHEAD = 4;

// A minute of the clock and the client's records in it.
struct CMinuteCount
{
    uint32_t Minute = NO_MINUTE;
    uint32_t Count = 0;
};

// The per-record state of a client, one cache line: the pass touches it for every record.
struct alignas(64) CHotState
{
    // The last user agent tried for a family name (texts are stored once per distinct value, so
    // an unchanged address means an unchanged agent).
    const char* pLastAgent = nullptr;
    // Seconds from the base time of the pass (see CTimeBase).
    int32_t FirstTime = 0;
    int32_t LastTime = 0;
    // The IPv4 address, or the IPv6 client's index (FLAG_IPV6).
    uint32_t IpNumber = 0;
    uint32_t Count = 0;
    uint32_t Count4xx = 0;
    uint32_t Probes = 0;
    uint32_t Peak = 0;
    // The client's latest minute and the one before it (see CountMinute).
    CMinuteCount Cur;
    CMinuteCount Prev;
    // The second of the two earliest minutes, NO_MINUTE until two are known: records in earlier
    // minutes update CColdState::Lows.
    uint32_t SecondLowMinute = NO_MINUTE;
    uint16_t Family = CCrawlerFamilies::NO_FAMILY;
    uint8_t Flags = 0;
    bool bHasTime = false;
};

// Written once or a few times per client.
struct CColdState
{
    uint64_t FirstRecord = 0;
    uint64_t FamilyRecord = CClientEvidence::NO_RECORD;
    uint64_t FirstProbeRecord = CClientEvidence::NO_RECORD;
    // The two earliest minutes of the client in this part, for joining parts: the records of a
    // minute may be split between the end of one part and the start of the next.
    CMinuteCount Lows[2];
};

// Times are kept as seconds from the first valid time of the log, which fits 32 bits for any
// log spanning less than 68 years; times further off are held at the limit.
class CTimeBase
{
public:
    explicit CTimeBase(const CLogItems& Items)
    {
        for (const CLogItem& Item : Items)
            if (Item.m_Time > 0)
            {
                m_Base = Item.m_Time;
                break;
            }
    }
    int32_t ToOffset(int64_t Time) const
    {
        return int32_t(std::min<int64_t>(std::max<int64_t>(Time - m_Base, INT32_MIN), INT32_MAX));
    }
    int64_t FromOffset(int32_t Offset) const { return m_Base + Offset; }

private:
    int64_t m_Base = 0;
};

uint32_t MixAddress(uint32_t IpNumber)
{
    uint32_t Mixed = IpNumber * 0x9E3779B1u;
    return Mixed ^ (Mixed >> 15);
}

// Address to client index, open addressing over a power-of-two table: one or two cache lines
// per lookup where a node-based map costs a miss per record.
class CClientSlots
{
public:
    CClientSlots() : m_Slots(4096) {}

    // Asks the memory for the slot where a lookup of IpNumber starts.
    void Prefetch(uint32_t IpNumber) const
    {
        __builtin_prefetch(&m_Slots[MixAddress(IpNumber) & (m_Slots.size() - 1)]);
    }

    // The client's index, or UINT32_MAX when the address is not known yet.
    uint32_t Find(uint32_t IpNumber) const
    {
        const size_t Mask = m_Slots.size() - 1;
        for (size_t Pos = MixAddress(IpNumber) & Mask;; Pos = (Pos + 1) & Mask)
        {
            const CSlot& Slot = m_Slots[Pos];
            if (Slot.Index == 0)
                return UINT32_MAX;
            if (Slot.IpNumber == IpNumber)
                return Slot.Index - 1;
        }
    }

    // The client's index, or Count (the index it is to get) when the address is new.
    uint32_t FindOrAdd(uint32_t IpNumber, uint32_t Count, bool& bAdded)
    {
        if ((Count + 1) * 2 > m_Slots.size())
            Grow();
        const size_t Mask = m_Slots.size() - 1;
        for (size_t Pos = MixAddress(IpNumber) & Mask;; Pos = (Pos + 1) & Mask)
        {
            CSlot& Slot = m_Slots[Pos];
            if (Slot.Index == 0)
            {
                Slot = CSlot{IpNumber, Count + 1};
                bAdded = true;
                return Count;
            }
            if (Slot.IpNumber == IpNumber)
            {
                bAdded = false;
                return Slot.Index - 1;
            }
        }
    }

private:
    struct CSlot
    {
        uint32_t IpNumber = 0;
        // Client index plus one; 0 marks an empty slot.
        uint32_t Index = 0;
    };

    void Grow()
    {
        std::vector<CSlot> Old(m_Slots.size() * 2);
        Old.swap(m_Slots);
        const size_t Mask = m_Slots.size() - 1;
        for (const CSlot& Slot : Old)
        {
            if (Slot.Index == 0)
                continue;
            size_t Pos = MixAddress(Slot.IpNumber) & Mask;
            while (m_Slots[Pos].Index != 0)
                Pos = (Pos + 1) & Mask;
            m_Slots[Pos] = Slot;
        }
    }

    std::vector<CSlot> m_Slots;
};

constexpr uint8_t REQUEST_PROBE = 1;
constexpr uint8_t REQUEST_ROBOTS = 2;

// What a request line is (a probe, a robots.txt fetch), remembered by the address of its text:
// the parser stores each distinct request once, so most records find the answer here without
// reading the text. A direct-mapped table, sized by the records (a log has up to about one
// distinct request in ten records); a request that finds its slot taken is read again.
class CRequestFacts
{
public:
    CRequestFacts(const CProbePaths& Probes, size_t Records)
        : m_Probes(Probes), m_SlotBits(SlotBitsFor(Records)), m_Slots(size_t(1) << m_SlotBits)
    {
    }

    void Prefetch(std::string_view Request) const { __builtin_prefetch(&SlotOf(Request)); }

    uint8_t Get(std::string_view Request)
    {
        CSlot& Slot = SlotOf(Request);
        if (Slot.pText == Request.data() && Slot.Size == Request.size())
            return Slot.Facts;
        uint8_t Facts = 0;
        if (m_Probes.IsProbe(Request))
            Facts |= REQUEST_PROBE;
        if (IsRobotsTxtRequest(Request))
            Facts |= REQUEST_ROBOTS;
        if (Request.size() <= UINT32_MAX)
            Slot = CSlot{Request.data(), uint32_t(Request.size()), Facts};
        return Facts;
    }

private:
    // From 8,192 slots to 524,288 (8 MiB): a small log does not pay for clearing a large table.
    static constexpr int MIN_SLOT_BITS = 13;
    static constexpr int MAX_SLOT_BITS = 19;

    static int SlotBitsFor(size_t Records)
    {
        int Bits = MIN_SLOT_BITS;
        while (Bits < MAX_SLOT_BITS && (size_t(1) << Bits) < Records / 8)
            ++Bits;
        return Bits;
    }

    struct CSlot
    {
        const char* pText = nullptr;
        uint32_t Size = 0;
        uint8_t Facts = 0;
    };

    CSlot& SlotOf(std::string_view Request) const
    {
        const uint64_t Key = reinterpret_cast<uintptr_t>(Request.data());
        return const_cast<CSlot&>(
            m_Slots[size_t((Key * 0x9E3779B97F4A7C15ull) >> (64 - m_SlotBits))]);
    }

    const CProbePaths& m_Probes;
    int m_SlotBits;
    std::vector<CSlot> m_Slots;
};

// The clients of one run of records; runs are joined afterwards in file order.
class CEvidencePart
{
public:
    CEvidencePart(const CLogItems& Items, const CCrawlerData& Data, const CTimeBase& TimeBase,
                  size_t Begin, size_t End)
        : m_Items(Items), m_Data(Data), m_TimeBase(TimeBase), m_Begin(Begin), m_End(End),
          m_RequestFacts(Data.m_Probes, End - Begin)
    {
    }

    void Run()
    {
        if (m_Items.GetIpv6Clients().empty())
            RunRecords<false>();
        else
            RunRecords<true>();
    }

    size_t GetClientCount() const { return m_Hot.size(); }
    const CHotState& GetHot(size_t Client) const { return m_Hot[Client]; }
    const CColdState& GetCold(size_t Client) const { return m_Cold[Client]; }

private:
    // The pass over the records; without IPv6 clients (bIpv6 false) a client is its IPv4 number
    // alone, as it always has been.
    template <bool bIpv6> void RunRecords()
    {
        const bool bFamilies = m_Data.m_Families.IsLoaded();
        uint64_t LastKey = 0;
        uint32_t Client = UINT32_MAX;
        for (size_t Index = m_Begin; Index < m_End; ++Index)
        {
            // The records are read in order but the work per record is uneven (hash tables, the
            // odd pattern search): asking for records ahead keeps memory busy meanwhile.
            if (Index + PREFETCH_AHEAD < m_End)
            {
                const char* pAhead =
                    reinterpret_cast<const char*>(&m_Items[Index + PREFETCH_AHEAD]);
                __builtin_prefetch(pAhead);
                __builtin_prefetch(pAhead + sizeof(CLogItem) - 1);
            }
            if (Index + PREFETCH_CLIENT_AHEAD < m_End)
            {
                const CLogItem& Ahead = m_Items[Index + PREFETCH_CLIENT_AHEAD];
                if (!bIpv6 || !Ahead.IsIpv6Client())
                    m_Slots.Prefetch(Ahead.m_IpNumber);
                m_RequestFacts.Prefetch(Ahead.m_Request);
            }
            if (Index + PREFETCH_STATE_AHEAD < m_End)
                PrefetchState<bIpv6>(m_Items[Index + PREFETCH_STATE_AHEAD]);
            const CLogItem& Item = m_Items[Index];
            const uint64_t Key = bIpv6 ? GetClientKey(Item) : uint64_t(Item.m_IpNumber);
            if (Key != LastKey || Client == UINT32_MAX)
            {
                bool bAdded = false;
                const bool bIpv6Client = bIpv6 && Item.IsIpv6Client();
                Client = bIpv6Client
                             ? FindOrAddIpv6(Item.m_IpNumber, bAdded)
                             : m_Slots.FindOrAdd(Item.m_IpNumber, uint32_t(m_Hot.size()), bAdded);
                if (bAdded)
                {
                    m_Hot.emplace_back();
                    m_Hot.back().IpNumber = Item.m_IpNumber;
                    if (bIpv6Client)
                        m_Hot.back().Flags = FLAG_IPV6;
                    m_Cold.emplace_back();
                    m_Cold.back().FirstRecord = Index;
                }
                LastKey = Key;
            }
            CHotState& State = m_Hot[Client];
            ++State.Count;
            if (Item.GetStatus() - 400u < 100u)
                ++State.Count4xx;
            if (Item.m_Time > 0)
                CountTime(State, Client, Item.m_Time);

            const std::string_view Agent = Item.m_UserAgent;
            if (Agent.empty() || (Agent.size() == 1 && Agent[0] == '-'))
                State.Flags |= FLAG_EMPTY_AGENT;
            else if (bFamilies && State.Family == CCrawlerFamilies::NO_FAMILY &&
                     Agent.data() != State.pLastAgent)
            {
                State.pLastAgent = Agent.data();
                State.Family = FamilyOf(Agent);
                if (State.Family != CCrawlerFamilies::NO_FAMILY)
                    m_Cold[Client].FamilyRecord = Index;
            }

            const uint8_t Facts = m_RequestFacts.Get(Item.m_Request);
            if (Facts & REQUEST_ROBOTS)
                State.Flags |= FLAG_ROBOTS;
            if (Facts & REQUEST_PROBE)
            {
                if (State.Probes++ == 0)
                    m_Cold[Client].FirstProbeRecord = Index;
            }
        }
    }

    template <bool bIpv6> void PrefetchState(const CLogItem& Item) const
    {
        uint32_t Client = UINT32_MAX;
        if (!bIpv6 || !Item.IsIpv6Client())
            Client = m_Slots.Find(Item.m_IpNumber);
        else if (Item.m_IpNumber < m_Ipv6Clients.size())
            Client = m_Ipv6Clients[Item.m_IpNumber];
        if (Client < m_Hot.size())
            __builtin_prefetch(&m_Hot[Client]);
    }

    // IPv6 clients are numbered densely by the records' table: a plain vector finds them.
    uint32_t FindOrAddIpv6(uint32_t Ipv6Index, bool& bAdded)
    {
        if (m_Ipv6Clients.empty())
            m_Ipv6Clients.assign(m_Items.GetIpv6Clients().size(), UINT32_MAX);
        wxASSERT(Ipv6Index < m_Ipv6Clients.size());
        uint32_t& Client = m_Ipv6Clients[Ipv6Index];
        bAdded = Client == UINT32_MAX;
        if (bAdded)
            Client = uint32_t(m_Hot.size());
        return Client;
    }

    void CountTime(CHotState& State, uint32_t Client, int64_t Time)
    {
        const int32_t Offset = m_TimeBase.ToOffset(Time);
        if (!State.bHasTime || Offset < State.FirstTime)
            State.FirstTime = Offset;
        if (!State.bHasTime || Offset > State.LastTime)
            State.LastTime = Offset;
        State.bHasTime = true;
        const uint32_t Minute = uint32_t(uint64_t(Time) / 60);
        CountMinute(State, Minute);
        // Only a later run's earliest minutes can continue an earlier run's.
        if (m_Begin != 0 && (State.SecondLowMinute == NO_MINUTE || Minute <= State.SecondLowMinute))
            CountLowMinute(State, m_Cold[Client], Minute);
    }

    // Two minutes are counted at a time: the client's latest and one before it. A server logs a
    // request when it ends, with the time it began, so a record may come a little after later
    // ones; as long as none comes more than a minute after a later one, every minute is counted
    // whole, and the two minutes are the client's latest two.
    static void CountMinute(CHotState& State, uint32_t Minute)
    {
        uint32_t InMinute = 0;
        if (State.Cur.Count != 0 && Minute == State.Cur.Minute)
            InMinute = ++State.Cur.Count;
        else if (State.Prev.Count != 0 && Minute == State.Prev.Minute)
            InMinute = ++State.Prev.Count;
        else if (State.Cur.Count == 0 || Minute > State.Cur.Minute)
        {
            State.Prev = State.Cur;
            State.Cur = CMinuteCount{Minute, 1};
            InMinute = 1;
        }
        else
        {
            State.Prev = CMinuteCount{Minute, 1};
            InMinute = 1;
        }
        if (InMinute > State.Peak)
            State.Peak = InMinute;
    }

    // The two earliest minutes with their counts, exactly.
    static void CountLowMinute(CHotState& State, CColdState& Cold, uint32_t Minute)
    {
        CMinuteCount* Lows = Cold.Lows;
        if (Lows[0].Count != 0 && Minute == Lows[0].Minute)
            ++Lows[0].Count;
        else if (Lows[1].Count != 0 && Minute == Lows[1].Minute)
            ++Lows[1].Count;
        else if (Lows[0].Count == 0 || Minute < Lows[0].Minute)
        {
            Lows[1] = Lows[0];
            Lows[0] = CMinuteCount{Minute, 1};
        }
        else
            Lows[1] = CMinuteCount{Minute, 1};
        State.SecondLowMinute = Lows[1].Count != 0 ? Lows[1].Minute : NO_MINUTE;
    }

    uint16_t FamilyOf(std::string_view Agent)
    {
        const auto Found = m_AgentFamilies.find(Agent);
        if (Found != m_AgentFamilies.end())
            return Found->second;
        const uint16_t Family = m_Data.m_Families.FindFamily(Agent);
        m_AgentFamilies.emplace(Agent, Family);
        return Family;
    }

    const CLogItems& m_Items;
    const CCrawlerData& m_Data;
    const CTimeBase& m_TimeBase;
    size_t m_Begin;
    size_t m_End;
    CClientSlots m_Slots;
    // By IPv6 client index: the client's index in m_Hot, UINT32_MAX before its first record.
    std::vector<uint32_t> m_Ipv6Clients;
    std::vector<CHotState> m_Hot;
    std::vector<CColdState> m_Cold;
    std::unordered_map<std::string_view, uint16_t> m_AgentFamilies;
    CRequestFacts m_RequestFacts;
};

// A client's evidence gathered so far over the parts before, and the minute counts needed to
// join the next part.
struct CJoined
{
    CClientEvidence Evidence;
    bool bHasTime = false;
    int32_t FirstTime = 0;
    int32_t LastTime = 0;
    const CHotState* pLastHot = nullptr;
    // The client's latest two minutes so far.
    CMinuteCount Cur;
    CMinuteCount Prev;
};

// The count of a minute among the latest two minutes of the parts before.
uint32_t CountIn(const CJoined& Joined, uint32_t Minute)
{
    if (Joined.Cur.Count != 0 && Joined.Cur.Minute == Minute)
        return Joined.Cur.Count;
    if (Joined.Prev.Count != 0 && Joined.Prev.Minute == Minute)
        return Joined.Prev.Count;
    return 0;
}

// Adds one part's state of the client to what the parts before it gave. The records of the
// part's earliest minutes may continue the latest minutes of the parts before.
void JoinPart(CJoined& Joined, bool bFirst, const CHotState& Hot, const CColdState& Cold)
{
    CClientEvidence& Evidence = Joined.Evidence;
    if (bFirst)
    {
        Evidence.IpNumber = Hot.IpNumber;
        Evidence.FirstRecord = Cold.FirstRecord;
    }
    Evidence.RecordCount += Hot.Count;
    Evidence.Status4xxCount += Hot.Count4xx;
    if (Evidence.ProbeCount == 0 && Hot.Probes != 0)
        Evidence.FirstProbeRecord = Cold.FirstProbeRecord;
    Evidence.ProbeCount += Hot.Probes;
    if (Evidence.Family == CCrawlerFamilies::NO_FAMILY && Hot.Family != CCrawlerFamilies::NO_FAMILY)
    {
        Evidence.Family = Hot.Family;
        Evidence.FamilyRecord = Cold.FamilyRecord;
    }
    Evidence.bFetchedRobots |= (Hot.Flags & FLAG_ROBOTS) != 0;
    Evidence.bEmptyAgent |= (Hot.Flags & FLAG_EMPTY_AGENT) != 0;
    if (!Hot.bHasTime)
        return;
    if (!Joined.bHasTime || Hot.FirstTime < Joined.FirstTime)
        Joined.FirstTime = Hot.FirstTime;
    if (!Joined.bHasTime || Hot.LastTime > Joined.LastTime)
        Joined.LastTime = Hot.LastTime;

    uint32_t Peak = std::max(Evidence.PeakPerMinute, Hot.Peak);
    for (const CMinuteCount& Low : Cold.Lows)
        if (Low.Count != 0)
            Peak = std::max(Peak, Low.Count + CountIn(Joined, Low.Minute));
    Evidence.PeakPerMinute = Peak;

    // The latest two minutes of everything so far, with whole counts: the part's own, which
    // may continue minutes of the parts before, and those of the parts before that the part did
    // not reach.
    CMinuteCount Candidates[4] = {Hot.Cur, Hot.Prev, Joined.Cur, Joined.Prev};
    for (int Index = 0; Index < 2; ++Index)
        if (Candidates[Index].Count != 0)
            Candidates[Index].Count += CountIn(Joined, Candidates[Index].Minute);
    for (int Index = 2; Index < 4; ++Index)
        for (int Own = 0; Own < 2; ++Own)
            if (Candidates[Own].Count != 0 && Candidates[Own].Minute == Candidates[Index].Minute)
                Candidates[Index].Count = 0;
    CMinuteCount Top[2];
    for (const CMinuteCount& Candidate : Candidates)
    {
        if (Candidate.Count == 0)
            continue;
        if (Top[0].Count == 0 || Candidate.Minute > Top[0].Minute)
        {
            Top[1] = Top[0];
            Top[0] = Candidate;
        }
        else if (Candidate.Minute != Top[0].Minute &&
                 (Top[1].Count == 0 || Candidate.Minute > Top[1].Minute))
            Top[1] = Candidate;
    }
    Joined.Cur = Top[0];
    Joined.Prev = Top[1];
    Joined.bHasTime = true;
}

} // namespace

bool IsScannerClient(const CClientEvidence& Client, const CCrawlerFamilies& Families)
{
    if (Families.GetFamily(Client.Family).Purpose == PURPOSE_SCANNER)
        return true;
    return Client.ProbeCount >= SCANNER_MIN_PROBES && Client.Get4xxShare() >= SCANNER_MIN_4XX_SHARE;
}

bool HasLibraryAgent(const CClientEvidence& Client, const CCrawlerFamilies& Families)
{
    return Families.GetFamily(Client.Family).Purpose == PURPOSE_LIBRARY;
}

void CClientEvidenceTable::BuildIndex()
{
    m_Ipv6Begin = size_t(std::find_if(m_Clients.begin(), m_Clients.end(),
                                      [](const CClientEvidence& Client) { return Client.bIpv6; }) -
                         m_Clients.begin());
    size_t Size = 16;
    while (Size < m_Ipv6Begin * 2)
        Size *= 2;
    m_Slots.assign(Size, 0);
    for (size_t Index = 0; Index < m_Ipv6Begin; ++Index)
    {
        size_t Pos = MixAddress(m_Clients[Index].IpNumber) & (Size - 1);
        while (m_Slots[Pos] != 0)
            Pos = (Pos + 1) & (Size - 1);
        m_Slots[Pos] = uint32_t(Index + 1);
    }
}

const CClientEvidence* CClientEvidenceTable::Find(uint32_t IpNumber) const
{
    if (m_Slots.empty())
        return nullptr;
    const size_t Mask = m_Slots.size() - 1;
    for (size_t Pos = MixAddress(IpNumber) & Mask; m_Slots[Pos] != 0; Pos = (Pos + 1) & Mask)
    {
        const CClientEvidence& Client = m_Clients[m_Slots[Pos] - 1];
        if (Client.IpNumber == IpNumber)
            return &Client;
    }
    return nullptr;
}

const CClientEvidence* CClientEvidenceTable::FindIpv6(const CIpv6Number& Address) const
{
    const auto End = m_Clients.end();
    const auto Found = std::lower_bound(m_Clients.begin() + ptrdiff_t(m_Ipv6Begin), End, Address,
                                        [](const CClientEvidence& Client, const CIpv6Number& Wanted)
                                        { return Client.Ipv6Address < Wanted; });
    return Found != End && Found->Ipv6Address == Address ? &*Found : nullptr;
}

const CClientEvidence* CClientEvidenceTable::Find(const CLogItem& Item,
                                                  const CLogItems& Items) const
{
    if (!Item.IsIpv6Client())
        return Find(Item.m_IpNumber);
    return FindIpv6(Items.GetIpv6Client(Item));
}

CClientEvidenceTable ComputeClientEvidence(const CLogItems& Items, const CCrawlerData& Data,
                                           unsigned Threads, size_t MinRecordsPerThread)
{
    CClientEvidenceTable Table;
    if (!Data.IsLoaded() || Items.empty())
        return Table;
    Table.m_bIpv6Prefix64 = Items.IsIpv6Prefix64();
    // Each thread takes a run of records, so that every record is read once.
    const size_t Count = Items.size();
    const size_t Parts =
        std::max<size_t>(1, std::min<size_t>({std::max(Threads, 1u), MAX_PARTS,
                                              Count / std::max<size_t>(MinRecordsPerThread, 1)}));
    const CTimeBase TimeBase(Items);
    std::vector<CEvidencePart> PartsWork;
    PartsWork.reserve(Parts);
    for (size_t Part = 0; Part < Parts; ++Part)
        PartsWork.emplace_back(Items, Data, TimeBase, Count * Part / Parts,
                               Count * (Part + 1) / Parts);

    std::vector<std::thread> Helpers;
    std::vector<CEvidencePart*> HereParts{&PartsWork[0]};
    for (size_t Part = 1; Part < Parts; ++Part)
    {
        CEvidencePart* pPart = &PartsWork[Part];
        try
        {
            Helpers.emplace_back([pPart] { pPart->Run(); });
        }
        catch (const std::system_error&)
        {
            // No thread: this run is read here, after the first.
            HereParts.push_back(pPart);
        }
    }
    for (CEvidencePart* pPart : HereParts)
        pPart->Run();
    for (std::thread& Helper : Helpers)
        Helper.join();

    // Every client's states in key order (IPv4 addresses, then IPv6 clients), each client's in
    // file order.
    struct CEntry
    {
        uint64_t Key;
        uint32_t Part;
        uint32_t Client;
    };
    std::vector<CEntry> Entries;
    size_t Total = 0;
    for (const CEvidencePart& Part : PartsWork)
        Total += Part.GetClientCount();
    Entries.reserve(Total);
    for (size_t Part = 0; Part < Parts; ++Part)
        for (size_t Client = 0; Client < PartsWork[Part].GetClientCount(); ++Client)
        {
            const CHotState& Hot = PartsWork[Part].GetHot(Client);
            const uint64_t Key =
                (Hot.Flags & FLAG_IPV6) ? MakeIpv6ClientKey(Hot.IpNumber) : uint64_t(Hot.IpNumber);
            Entries.push_back(CEntry{Key, uint32_t(Part), uint32_t(Client)});
        }
    std::sort(Entries.begin(), Entries.end(),
              [](const CEntry& A, const CEntry& B)
              { return A.Key != B.Key ? A.Key < B.Key : A.Part < B.Part; });

    for (size_t Begin = 0; Begin < Entries.size();)
    {
        CJoined Joined;
        size_t End = Begin;
        for (; End < Entries.size() && Entries[End].Key == Entries[Begin].Key; ++End)
        {
            const CEvidencePart& Part = PartsWork[Entries[End].Part];
            JoinPart(Joined, End == Begin, Part.GetHot(Entries[End].Client),
                     Part.GetCold(Entries[End].Client));
        }
        CClientEvidence& Evidence = Joined.Evidence;
        if (Joined.bHasTime)
        {
            Evidence.FirstTime = TimeBase.FromOffset(Joined.FirstTime);
            Evidence.LastTime = TimeBase.FromOffset(Joined.LastTime);
        }
        if (IsIpv6ClientKey(Entries[Begin].Key))
        {
            // A /64 network is verified by the address it is known by, its first: operators
            // publish their crawlers' networks as /64 blocks or wider.
            Evidence.bIpv6 = true;
            Evidence.Ipv6Address = Items.GetIpv6Clients()[Evidence.IpNumber];
            Evidence.IpNumber = 0;
            Evidence.Verification = Data.VerifyIpv6(Evidence.Family, Evidence.Ipv6Address);
        }
        else
            Evidence.Verification = Data.Verify(Evidence.Family, Evidence.IpNumber);
        Table.m_Clients.push_back(Evidence);
        Begin = End;
    }
    // The IPv6 clients come last, by index; the table of records whose IPv6 table was not sorted
    // (a filtered copy builds its own) needs them put in address order.
    const auto Ipv6Begin = std::find_if(Table.m_Clients.begin(), Table.m_Clients.end(),
                                        [](const CClientEvidence& Client) { return Client.bIpv6; });
    std::sort(Ipv6Begin, Table.m_Clients.end(),
              [](const CClientEvidence& A, const CClientEvidence& B)
              { return A.Ipv6Address < B.Ipv6Address; });
    Table.BuildIndex();
    return Table;
}
