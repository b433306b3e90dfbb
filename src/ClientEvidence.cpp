#include "ClientEvidence.h"

#include "LogItems.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace
{

constexpr uint8_t FLAG_ROBOTS = 1;
constexpr uint8_t FLAG_EMPTY_AGENT = 2;
constexpr unsigned MAX_PARTS = 16;

// The per-record state of a client, one cache line: the pass touches it for every record.
struct CHotState
{
    // The last user agent tried for a family name (texts are stored once per distinct value, so
    // an unchanged address means an unchanged agent).
    const char* pLastAgent = nullptr;
    int64_t FirstTime = 0;
    int64_t LastTime = 0;
    uint32_t IpNumber = 0;
    uint32_t Count = 0;
    uint32_t Count4xx = 0;
    uint32_t Probes = 0;
    uint32_t CurMinute = 0;
    uint32_t CurCount = 0;
    uint32_t PrevMinute = 0;
    uint32_t PrevCount = 0;
    uint32_t Peak = 0;
    uint16_t Family = CCrawlerFamilies::NO_FAMILY;
    uint8_t Flags = 0;
};

// Written once or twice per client.
struct CColdState
{
    uint64_t FirstRecord = 0;
    uint64_t FamilyRecord = CClientEvidence::NO_RECORD;
    uint64_t FirstProbeRecord = CClientEvidence::NO_RECORD;
};

uint32_t MixAddress(uint32_t IpNumber)
{
    uint32_t Mixed = IpNumber * 0x9E3779B1u;
    return Mixed ^ (Mixed >> 15);
}

unsigned PartOf(uint32_t IpNumber, unsigned Parts)
{
    return unsigned((uint64_t(MixAddress(IpNumber)) * Parts) >> 32);
}

// Address to client index, open addressing over a power-of-two table: one or two cache lines
// per lookup where a node-based map costs a miss per record.
class CClientSlots
{
public:
    CClientSlots() : m_Slots(4096) {}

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

// Whether a request is a probe, remembered by the address of the request text: the parser stores
// each distinct request once, so most records find their answer without a search.
class CProbeCache
{
public:
    explicit CProbeCache(const CProbePaths& Probes) : m_Probes(Probes), m_Slots(1 << 16) {}

    bool IsProbe(std::string_view Request)
    {
        const size_t Mask = m_Slots.size() - 1;
        const uintptr_t Key = reinterpret_cast<uintptr_t>(Request.data());
        for (size_t Pos = size_t((Key >> 3) * 0x9E3779B97F4A7C15ull >> 40) & Mask;;
             Pos = (Pos + 1) & Mask)
        {
            CSlot& Slot = m_Slots[Pos];
            if (Slot.pText == Request.data() && Slot.Size == Request.size())
                return Slot.bProbe;
            if (Slot.pText != nullptr)
                continue;
            const bool bProbe = m_Probes.IsProbe(Request);
            // Past the limit a log of mostly distinct requests is searched without remembering.
            if (m_Used * 2 + 2 > m_Slots.size())
            {
                if (m_Slots.size() >= MAX_SLOTS)
                    return bProbe;
                Grow();
                return bProbe;
            }
            Slot = CSlot{Request.data(), Request.size(), bProbe};
            ++m_Used;
            return bProbe;
        }
    }

private:
    static constexpr size_t MAX_SLOTS = size_t(1) << 23;

    struct CSlot
    {
        const char* pText = nullptr;
        size_t Size = 0;
        bool bProbe = false;
    };

    void Grow()
    {
        std::vector<CSlot> Old(m_Slots.size() * 2);
        Old.swap(m_Slots);
        const size_t Mask = m_Slots.size() - 1;
        for (const CSlot& Slot : Old)
        {
            if (Slot.pText == nullptr)
                continue;
            const uintptr_t Key = reinterpret_cast<uintptr_t>(Slot.pText);
            size_t Pos = size_t((Key >> 3) * 0x9E3779B97F4A7C15ull >> 40) & Mask;
            while (m_Slots[Pos].pText != nullptr)
                Pos = (Pos + 1) & Mask;
            m_Slots[Pos] = Slot;
        }
    }

    const CProbePaths& m_Probes;
    std::vector<CSlot> m_Slots;
    size_t m_Used = 0;
};

// The clients of one share of the addresses, over all records.
class CEvidencePart
{
public:
    CEvidencePart(const CLogItems& Items, const CCrawlerData& Data, unsigned Part, unsigned Parts)
        : m_Items(Items), m_Data(Data), m_Part(Part), m_Parts(Parts), m_ProbeCache(Data.m_Probes)
    {
    }

    void Run()
    {
        const bool bFamilies = m_Data.m_Families.IsLoaded();
        const bool bProbes = m_Data.m_Probes.IsLoaded();
        const size_t Count = m_Items.size();
        uint32_t LastIpNumber = 0;
        uint32_t Client = UINT32_MAX;
        for (size_t Index = 0; Index < Count; ++Index)
        {
            const CLogItem& Item = m_Items[Index];
            const uint32_t IpNumber = Item.m_IpNumber;
            if (m_Parts > 1 && PartOf(IpNumber, m_Parts) != m_Part)
                continue;
            if (IpNumber != LastIpNumber || Client == UINT32_MAX)
            {
                bool bAdded = false;
                Client = m_Slots.FindOrAdd(IpNumber, uint32_t(m_Hot.size()), bAdded);
                if (bAdded)
                {
                    m_Hot.emplace_back();
                    m_Hot.back().IpNumber = IpNumber;
                    m_Cold.emplace_back();
                    m_Cold.back().FirstRecord = Index;
                }
                LastIpNumber = IpNumber;
            }
            CHotState& State = m_Hot[Client];
            ++State.Count;
            if (Item.m_Status - 400u < 100u)
                ++State.Count4xx;
            if (Item.m_Time > 0)
                CountTime(State, Item.m_Time);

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

            const std::string_view Request = Item.m_Request;
            if (!(State.Flags & FLAG_ROBOTS) && IsRobotsTxtRequest(Request))
                State.Flags |= FLAG_ROBOTS;
            if (bProbes && m_ProbeCache.IsProbe(Request))
            {
                if (State.Probes++ == 0)
                    m_Cold[Client].FirstProbeRecord = Index;
            }
        }
    }

    // Appends this part's clients.
    void Collect(std::vector<CClientEvidence>& Clients) const
    {
        for (size_t Index = 0; Index < m_Hot.size(); ++Index)
        {
            const CHotState& State = m_Hot[Index];
            const CColdState& Cold = m_Cold[Index];
            CClientEvidence Client;
            Client.IpNumber = State.IpNumber;
            Client.RecordCount = State.Count;
            Client.Status4xxCount = State.Count4xx;
            Client.ProbeCount = State.Probes;
            Client.PeakPerMinute = State.Peak;
            Client.Family = State.Family;
            Client.Verification = m_Data.Verify(State.Family, State.IpNumber);
            Client.bFetchedRobots = (State.Flags & FLAG_ROBOTS) != 0;
            Client.bEmptyAgent = (State.Flags & FLAG_EMPTY_AGENT) != 0;
            Client.FirstTime = State.FirstTime;
            Client.LastTime = State.LastTime;
            Client.FirstRecord = Cold.FirstRecord;
            Client.FamilyRecord = Cold.FamilyRecord;
            Client.FirstProbeRecord = Cold.FirstProbeRecord;
            Clients.push_back(Client);
        }
    }

private:
    static void CountTime(CHotState& State, int64_t Time)
    {
        if (State.FirstTime == 0 || Time < State.FirstTime)
            State.FirstTime = Time;
        if (Time > State.LastTime)
            State.LastTime = Time;
        // Two minutes are counted at a time: the client's latest and one before it. A server logs
        // a request when it ends with the time it began, so a record may come a little after
        // later ones; as long as no record is more than a minute late, every minute is counted
        // whole.
        const uint32_t Minute = uint32_t(uint64_t(Time) / 60);
        uint32_t InMinute = 0;
        if (State.CurCount != 0 && Minute == State.CurMinute)
            InMinute = ++State.CurCount;
        else if (State.PrevCount != 0 && Minute == State.PrevMinute)
            InMinute = ++State.PrevCount;
        else if (State.CurCount == 0 || Minute > State.CurMinute)
        {
            State.PrevMinute = State.CurMinute;
            State.PrevCount = State.CurCount;
            State.CurMinute = Minute;
            State.CurCount = InMinute = 1;
        }
        else
        {
            State.PrevMinute = Minute;
            State.PrevCount = InMinute = 1;
        }
        if (InMinute > State.Peak)
            State.Peak = InMinute;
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
    unsigned m_Part;
    unsigned m_Parts;
    CClientSlots m_Slots;
    std::vector<CHotState> m_Hot;
    std::vector<CColdState> m_Cold;
    std::unordered_map<std::string_view, uint16_t> m_AgentFamilies;
    CProbeCache m_ProbeCache;
};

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

const CClientEvidence* CClientEvidenceTable::Find(uint32_t IpNumber) const
{
    const auto Found = std::lower_bound(m_Clients.begin(), m_Clients.end(), IpNumber,
                                        [](const CClientEvidence& Client, uint32_t Value)
                                        { return Client.IpNumber < Value; });
    return Found != m_Clients.end() && Found->IpNumber == IpNumber ? &*Found : nullptr;
}

CClientEvidenceTable ComputeClientEvidence(const CLogItems& Items, const CCrawlerData& Data,
                                           unsigned Threads)
{
    CClientEvidenceTable Table;
    if (!Data.IsLoaded() || Items.empty())
        return Table;
    const unsigned Parts = std::min(std::max(Threads, 1u), MAX_PARTS);
    std::vector<CEvidencePart> PartsWork;
    PartsWork.reserve(Parts);
    for (unsigned Part = 0; Part < Parts; ++Part)
        PartsWork.emplace_back(Items, Data, Part, Parts);

    std::vector<std::thread> Helpers;
    std::vector<CEvidencePart*> HereParts{&PartsWork[0]};
    for (unsigned Part = 1; Part < Parts; ++Part)
    {
        CEvidencePart* pPart = &PartsWork[Part];
        try
        {
            Helpers.emplace_back([pPart] { pPart->Run(); });
        }
        catch (const std::system_error&)
        {
            // No thread: this share is read here, after the first.
            HereParts.push_back(pPart);
        }
    }
    for (CEvidencePart* pPart : HereParts)
        pPart->Run();
    for (std::thread& Helper : Helpers)
        Helper.join();

    for (const CEvidencePart& Part : PartsWork)
        Part.Collect(Table.m_Clients);
    std::sort(Table.m_Clients.begin(), Table.m_Clients.end(),
              [](const CClientEvidence& A, const CClientEvidence& B)
              { return A.IpNumber < B.IpNumber; });
    return Table;
}
