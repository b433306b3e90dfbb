/*
 * Turns a parsed log into the figures of one CReportData. BuildReport first walks the records
 * once, counting them by client and by status; the helpers then take their record counts from that
 * client table, so it has to be complete before they run. Each helper appends to its own members
 * of the shared Data and sorts them there. Bots are listed before crawler families are looked up,
 * because that lookup fills in entries already in the list. The orders among equal counts rest on
 * stable sorts over input that comes in ascending order.
 */
#include "Report.h"

#include "ClientRecordCounts.h"
#include "CrawlerFacts.h"
#include "GroupByAgent.h"
#include "GroupByRequest.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogParser.h"
#include "RecordCsv.h"
#include "Utf8.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

namespace
{

// ---- Figures ----

std::vector<CReportCount> TopGroups(const CGroupByText& Groups, size_t Top)
{
    // Counts holds only the group sizes, with empty texts; the text is fetched at the end, and
    // only for the groups that make the list.
    std::vector<CReportCount> Counts;
    Counts.reserve(Groups.GetGroupCount());
    // The groups come in ascending byte order, which a stable sort keeps among equal counts.
    for (size_t n = 0; n < Groups.GetGroupCount(); ++n)
    {
        const CGroupRecord* pGroup = Groups.FindGroup(n);
        Counts.push_back(CReportCount{std::string(), pGroup->Items->size()});
    }
    // Group numbers are sorted instead of the counts themselves, since the number is needed
    // afterwards to find the group's text. Sizes 3, 5, 5 with Top 2 give the order 1, 2, 0, cut to
    // 1, 2.
    std::vector<size_t> Order(Counts.size());
    for (size_t i = 0; i < Order.size(); ++i)
        Order[i] = i;
    std::stable_sort(Order.begin(), Order.end(),
                     [&](size_t a, size_t b) { return Counts[a].Count > Counts[b].Count; });
    // Without the minimum, a Top above the group count would make resize append zeros, and group 0
    // would be listed again.
    Order.resize(std::min(Top, Order.size()));
    std::vector<CReportCount> Result;
    for (const size_t i : Order)
        Result.push_back(CReportCount{Groups.FindGroup(i)->Text, Counts[i].Count});
    return Result;
}

void AddTimeSpan(const CLogItems& Items, CReportData& Data)
{
    // Pointers to the records are kept and only the two that win are formatted, after the loop.
    const CLogItem* pFirst = nullptr;
    const CLogItem* pLast = nullptr;
    for (const CLogItem& Item : Items)
    {
        // A time of 0 stands for no time. Such a record is counted and passed over, or it would
        // become the earliest.
        if (Item.m_Time == 0)
        {
            ++Data.RecordsWithoutTime;
            continue;
        }
        // Among equal times the first record in the log gives the start and, through the >= below,
        // the last one gives the end.
        if (!pFirst || Item.m_Time < pFirst->m_Time)
            pFirst = &Item;
        if (!pLast || Item.m_Time >= pLast->m_Time)
            pLast = &Item;
    }
    // The first record with a time sets both pointers, so checking one covers the other.
    if (pFirst)
    {
        Data.FirstTime = FormatIsoTime(pFirst->m_DateText, pFirst->m_Time);
        Data.LastTime = FormatIsoTime(pLast->m_DateText, pLast->m_Time);
    }
}

// Called once for each client, so Clients grows by one while Records grows by the client's whole
// count: two clients of one country with 5 and 2 records give 7 records and 2 clients. Without a
// country only the records are counted.
void AddClientCountry(const std::string& Country, uint64_t Records,
                      std::map<std::string, CReportCountry>& ByCountry, CReportData& Data)
{
    if (Country.empty())
    {
        Data.RecordsWithoutCountry += Records;
        return;
    }
    CReportCountry& Entry = ByCountry[Country];
    Entry.Country = Country;
    Entry.Records += Records;
    ++Entry.Clients;
}

// An IPv6 client's country is that of its address, or of its network's first address where
// clients are grouped by /64 (the table holds that); empty unless the country table was loaded
// with its IPv6 ranges.
void AddCountries(const CClientRecordCounts& ClientRecords, const CLogItems& Items,
                  const CIpToCountryDb& Countries, size_t Top, CReportData& Data)
{
    // The map is ordered by country text, and the stable sort below keeps that order among
    // countries with equal record counts.
    std::map<std::string, CReportCountry> ByCountry;
    for (const auto& Client : ClientRecords.GetIpv4Counts())
        AddClientCountry(Countries.GetCountry(Client.first), Client.second, ByCountry, Data);
    // The position in this vector is the client's number in Items, which is how its address is
    // found. Numbers with a count of 0 are skipped, or they would add a client to a country
    // without any record.
    const std::vector<uint64_t>& Ipv6Records = ClientRecords.GetIpv6Counts();
    for (size_t Index = 0; Index < Ipv6Records.size(); ++Index)
        if (Ipv6Records[Index] != 0)
            AddClientCountry(Countries.GetCountry(Items.GetIpv6Clients()[Index]),
                             Ipv6Records[Index], ByCountry, Data);
    for (const auto& Entry : ByCountry)
        Data.TopCountries.push_back(Entry.second);
    std::stable_sort(Data.TopCountries.begin(), Data.TopCountries.end(),
                     [](const CReportCountry& a, const CReportCountry& b)
                     { return a.Records > b.Records; });
    // Cut only after sorting, and never enlarged: a larger Top would otherwise add blank
    // countries.
    Data.TopCountries.resize(std::min(Top, Data.TopCountries.size()));
}

void AddBots(const CLogParser& LogParser, const CClientRecordCounts& ClientRecords,
             CReportData& Data)
{
    for (const uint32_t IpNumber : LogParser.m_BotIpNumbers)
    {
        CReportBot Bot;
        Bot.Address = IpNumberToStr(IpNumber);
        Bot.IpNumber = IpNumber;
        Bot.Records = ClientRecords.GetIpv4(IpNumber);
        if (const CBotReason* pReason = LogParser.FindBotReason(IpNumber))
            Bot.Reason = *pReason;
        // Both loops add to BotRecords, so it covers IPv4 and IPv6 bots together.
        Data.BotRecords += Bot.Records;
        Data.Bots.push_back(std::move(Bot));
    }
    // The set holds an address, or a network where clients are grouped by /64, as the records'
    // table does.
    const CLogItems& Items = *LogParser.m_LogItems;
    for (const CIpv6Number& Address : LogParser.m_BotIpv6Clients)
    {
        CReportBot Bot;
        Bot.bIpv6Client = true;
        Bot.Ipv6Address = Address;
        // A bot address that Items does not know has no client number there. It is still listed,
        // with 0 records and its address formatted straight from the number.
        uint32_t Index = 0;
        if (Items.FindIpv6Client(Address, Index))
        {
            Bot.Address = Items.FormatClientKey(MakeIpv6ClientKey(Index));
            Bot.Records = ClientRecords.GetIpv6(Index);
        }
        else
            Bot.Address =
                Items.IsIpv6Prefix64() ? Ipv6Prefix64ToStr(Address) : Ipv6NumberToStr(Address);
        if (const CBotReason* pReason = LogParser.FindBotReason(Address))
            Bot.Reason = *pReason;
        Data.BotRecords += Bot.Records;
        Data.Bots.push_back(std::move(Bot));
    }
    // Both sets are in ascending address order, IPv4 before IPv6 as clients are listed, which the
    // stable sort keeps among equal counts.
    std::stable_sort(Data.Bots.begin(), Data.Bots.end(),
                     [](const CReportBot& a, const CReportBot& b)
                     { return a.Records > b.Records; });
    // Taken from the full list, which is not cut to the top length here; the text report shortens
    // it when printing.
    Data.BotClients = Data.Bots.size();
}

// Needs Data.Bots filled by AddBots. A bot without evidence in Facts keeps its defaults: no
// family, no purpose and no verdict.
void AddBotFamilies(const CCrawlerFacts& Facts, CReportData& Data)
{
    for (CReportBot& Bot : Data.Bots)
        if (const CClientEvidence* pClient =
                Bot.bIpv6Client ? Facts.FindIpv6(Bot.Ipv6Address) : Facts.Find(Bot.IpNumber))
        {
            Bot.Family = Facts.GetFamilyName(*pClient);
            Bot.Purpose = Facts.GetPurpose(*pClient);
            Bot.Verification = pClient->Verification;
        }
}

// The records of the client the evidence is of, among Items (which may be a filtered copy, with
// IPv6 clients of its own numbering), and its client key there; 0 records when it has none.
uint64_t RecordsOf(const CClientEvidence& Client, const CLogItems& Items,
                   const CClientRecordCounts& ClientRecords, uint64_t& Key)
{
    // For an IPv6 client the key is replaced once its number in Items is known. When the function
    // returns 0 the key may not be one of Items, so callers use it only with a count above 0.
    Key = Client.IpNumber;
    if (!Client.bIpv6)
        return ClientRecords.GetIpv4(Client.IpNumber);
    uint32_t Index = 0;
    if (!Items.FindIpv6Client(Client.Ipv6Address, Index))
        return 0;
    Key = MakeIpv6ClientKey(Index);
    return ClientRecords.GetIpv6(Index);
}

// The facts may be of a whole log whose filtered records are reported: its clients without a
// reported record are left out, and records are counted among the reported ones.
void AddFamilies(const CCrawlerFacts& Facts, const CLogItems& Items,
                 const CClientRecordCounts& ClientRecords, CReportData& Data)
{
    // Keyed by family number so that each family's clients add up in one entry; the final order
    // comes from the sort below.
    std::map<uint16_t, CReportFamily> ByFamily;
    for (const CClientEvidence& Client : Facts.GetClients().GetClients())
    {
        uint64_t Key = 0;
        const uint64_t Records = RecordsOf(Client, Items, ClientRecords, Key);
        if (Client.Family == CCrawlerFamilies::NO_FAMILY || Records == 0)
            continue;
        CReportFamily& Family = ByFamily[Client.Family];
        Family.Family = Facts.GetFamilyName(Client);
        Family.Purpose = Facts.GetPurpose(Client);
        ++Family.Clients;
        Family.Records += Records;
        // A spoofed client still counts in its family's totals above and is listed here in
        // addition.
        if (Client.Verification == VERIFICATION_SPOOFED)
            Data.Spoofed.push_back(CReportSpoofed{Facts.FormatClient(Client), Client.IpNumber,
                                                  Records, Family.Family,
                                                  Facts.GetOperatorName(Client)});
    }
    for (auto& Entry : ByFamily)
        Data.Families.push_back(std::move(Entry.second));
    // Records decide first and the name breaks ties, so the order does not depend on the family
    // numbers the map was sorted by.
    std::sort(Data.Families.begin(), Data.Families.end(),
              [](const CReportFamily& a, const CReportFamily& b)
              { return a.Records != b.Records ? a.Records > b.Records : a.Family < b.Family; });
    // The clients come in ascending address order, which the stable sort keeps.
    std::stable_sort(Data.Spoofed.begin(), Data.Spoofed.end(),
                     [](const CReportSpoofed& a, const CReportSpoofed& b)
                     { return a.Records > b.Records; });
}

// A scanner's probe count is a fact about its whole log, like its being one; its records, times
// and probe paths are those of the reported records.
void AddScanners(const CLogItems& Items, const CCrawlerFacts& Facts,
                 const CClientRecordCounts& ClientRecords, CReportData& Data)
{
    // By client key among Items.
    std::unordered_map<uint64_t, size_t> ScannerIndexes;
    // The first pass picks the scanners and gives each a position in Data.Scanners; the second,
    // over the records, collects their times and paths by that position.
    for (const CClientEvidence& Client : Facts.GetClients().GetClients())
    {
        uint64_t Key = 0;
        const uint64_t Records = RecordsOf(Client, Items, ClientRecords, Key);
        if (Records != 0 && Facts.IsScanner(Client))
        {
            // The size is read before the push_back below, so it is the position the new scanner
            // is about to take.
            ScannerIndexes.emplace(Key, Data.Scanners.size());
            CReportScanner Scanner;
            Scanner.Address = Facts.FormatClient(Client);
            Scanner.IpNumber = Client.IpNumber;
            Scanner.Records = Records;
            Scanner.ProbeRequests = Client.ProbeCount;
            Data.Scanners.push_back(std::move(Scanner));
        }
    }
    if (ScannerIndexes.empty())
        return;
    // The records that give each scanner's earliest and latest time, and its probe patterns.
    std::vector<const CLogItem*> First(Data.Scanners.size(), nullptr);
    // First, Last and Paths run parallel to Data.Scanners, so that list must keep its order until
    // they have been copied into it.
    std::vector<const CLogItem*> Last(Data.Scanners.size(), nullptr);
    std::vector<std::set<std::string>> Paths(Data.Scanners.size());
    const CProbePaths& Probes = Facts.GetData().m_Probes;
    for (const CLogItem& Item : Items)
    {
        const auto Found = ScannerIndexes.find(GetClientKey(Item));
        if (Found == ScannerIndexes.end())
            continue;
        const size_t Index = Found->second;
        if (Item.m_Time != 0)
        {
            if (!First[Index] || Item.m_Time < First[Index]->m_Time)
                First[Index] = &Item;
            if (!Last[Index] || Item.m_Time >= Last[Index]->m_Time)
                Last[Index] = &Item;
        }
        // Outside the time check, so a record without a time still adds its probe pattern.
        std::string Probe = Probes.FindProbe(Item.m_Request);
        if (!Probe.empty())
            Paths[Index].insert(std::move(Probe));
    }
    for (size_t Index = 0; Index < Data.Scanners.size(); ++Index)
    {
        CReportScanner& Scanner = Data.Scanners[Index];
        // The set has already dropped repeats and put the patterns in ascending order.
        Scanner.ProbePaths.assign(Paths[Index].begin(), Paths[Index].end());
        if (First[Index])
        {
            Scanner.FirstTime = FormatIsoTime(First[Index]->m_DateText, First[Index]->m_Time);
            Scanner.LastTime = FormatIsoTime(Last[Index]->m_DateText, Last[Index]->m_Time);
        }
    }
    // Sorted last, since the positions in ScannerIndexes and the parallel vectors hold only for
    // the unsorted list.
    std::stable_sort(Data.Scanners.begin(), Data.Scanners.end(),
                     [](const CReportScanner& a, const CReportScanner& b)
                     { return a.ProbeRequests > b.ProbeRequests; });
}

// Cuts after the last slash of either kind: "data/x.csv" gives "x.csv", and a path without one is
// returned whole.
std::string FileNameOf(const std::string& Path)
{
    const size_t Slash = Path.find_last_of("/\\");
    return Slash == Path.npos ? Path : Path.substr(Slash + 1);
}

} // namespace

CReportData BuildReport(const std::shared_ptr<CLogParser>& pLogParser,
                        const std::vector<std::string>& FileNames, const CIpToCountryDb* pCountries,
                        const CReportSources& Sources, const CReportOptions& Options,
                        const CCrawlerFacts* pCrawlerFacts)
{
    CReportData Data;
    Data.FileNames = FileNames;
    Data.Sources = Sources;
    Data.Load = pLogParser->m_LoadResult;
    const CLogItems& Items = *pLogParser->m_LogItems;
    Data.Records = Items.size();
    Data.Skipped = pLogParser->m_SkippedLines;
    AddTimeSpan(Items, Data);
    Data.bIpv6Clients = pLogParser->GetIncludeIpv6Clients();
    // The prefix setting is reported only when IPv6 clients are included; otherwise it has no
    // effect on the records.
    Data.bIpv6Prefix64 = Data.bIpv6Clients && pLogParser->GetIpv6Prefix64();
    CClientRecordCounts ClientRecords(Items);
    // The keys are views of the records' own status text, so the records must stay unchanged until
    // the texts are copied into Data.Statuses below.
    std::map<std::string_view, uint64_t> Statuses;
    for (const CLogItem& Item : Items)
    {
        ClientRecords.Add(Item);
        ++Statuses[Item.m_StatusText];
    }
    Data.DistinctClients = ClientRecords.GetClientCount();
    for (const auto& Status : Statuses)
        Data.Statuses.push_back(CReportCount{std::string(Status.first), Status.second});
    // The group options shape only the request and user-agent lists. The record, status, client
    // and country figures count all records, whatever is excluded here.
    Data.TopRequests =
        TopGroups(CGroupByRequest(pLogParser, Options.GroupOptions & OPT_VALID_MASK), Options.Top);
    Data.TopUserAgents =
        TopGroups(CGroupByAgent(pLogParser, Options.GroupOptions & OPT_VALID_MASK), Options.Top);
    // Without a country table CountryFile stays empty, which is how the formatters tell that there
    // are no country figures.
    if (pCountries != nullptr)
    {
        Data.CountryFile = FileNameOf(Sources.Countries.Path);
        AddCountries(ClientRecords, Items, *pCountries, Options.Top, Data);
    }
    AddBots(*pLogParser, ClientRecords, Data);
    if (pCrawlerFacts != nullptr)
    {
        Data.bCrawlerData = true;
        AddBotFamilies(*pCrawlerFacts, Data);
        AddFamilies(*pCrawlerFacts, Items, ClientRecords, Data);
        AddScanners(Items, *pCrawlerFacts, ClientRecords, Data);
    }
    return Data;
}
