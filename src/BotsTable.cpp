/*
 * Presents the gathered crawler evidence as a table: which clients to show, their cell texts,
 * their order and the addresses of a selection. A row is the index of a client in the shared
 * facts, so SelectRows yields indexes that SortRows reorders and the address getters turn back
 * into addresses. Bot membership is worked out once in the constructor, while the other cells are
 * read from the facts on demand. Without facts the table behaves as an empty one.
 */
#include "BotsTable.h"

#include "DisplayText.h"
#include "IpToCountryDb.h"
#include "LogTime.h"

#include <algorithm>
#include <map>

const char* GetBotsShowText(BotsShow Show)
{
    switch (Show)
    {
    case BOTS_SHOW_BOTS:
        return "Bots";
    case BOTS_SHOW_SPOOFED:
        return "Spoofed crawlers";
    case BOTS_SHOW_SCANNERS:
        return "Scanners";
    case BOTS_SHOW_ALL:
    case BOTS_SHOW_COUNT:
        break;
    }
    // Shared by the "all" choice and the count marker, which is no real choice; having no default
    // label lets a compiler warn about a new enumerator left out of the switch.
    return "All clients";
}

const char* GetBotsColumnTitle(int Column)
{
    static const char* const TITLES[BOTS_COL_COUNT] = {
        "Address",   "Category",       "Family",         "Purpose", "Verification",
        "Records",   "Country",        "First",          "Last",    "Fetched robots.txt",
        "4xx share", "Probe requests", "Peak per minute"};
    if (Column < 0 || Column >= BOTS_COL_COUNT)
    {
        wxFAIL_MSG("no such column");
        return "";
    }
    return TITLES[Column];
}

// For IPv4-only bot lists: the empty IPv6 set means that no IPv6 client counts as a bot.
CBotsTable::CBotsTable(std::shared_ptr<const CCrawlerFacts> pFacts,
                       const std::set<uint32_t>& BotIpNumbers, const CIpToCountryDb* pCountries)
    : CBotsTable(std::move(pFacts), BotIpNumbers, std::set<CIpv6Number>(), pCountries)
{
}

CBotsTable::CBotsTable(std::shared_ptr<const CCrawlerFacts> pFacts,
                       const std::set<uint32_t>& BotIpNumbers,
                       const std::set<CIpv6Number>& BotIpv6Clients,
                       const CIpToCountryDb* pCountries)
    : m_pFacts(std::move(pFacts)), m_pCountries(pCountries)
{
    // Leaves m_bBot empty, matching the client count of 0 that GetClientCount gives without facts.
    if (!m_pFacts)
        return;
    const std::vector<CClientEvidence>& Clients = m_pFacts->GetClients().GetClients();
    m_bBot.resize(Clients.size());
    for (size_t Index = 0; Index < Clients.size(); ++Index)
    {
        const CClientEvidence& Client = Clients[Index];
        // The client's address family decides which set is asked, because only the matching
        // address field identifies it.
        const bool bBot = Client.bIpv6 ? BotIpv6Clients.count(Client.Ipv6Address) != 0
                                       : BotIpNumbers.count(Client.IpNumber) != 0;
        m_bBot[Index] = bBot ? 1 : 0;
    }
}

size_t CBotsTable::GetClientCount() const
{
    return m_pFacts ? m_pFacts->GetClients().size() : 0;
}

// Index must be below GetClientCount(), which also guarantees that m_pFacts is not null.
const CClientEvidence& CBotsTable::GetClient(size_t Index) const
{
    wxASSERT(Index < GetClientCount());
    return m_pFacts->GetClients().GetClients()[Index];
}

// An index past the end is simply not a bot, so callers need no range check.
bool CBotsTable::IsBot(size_t Index) const
{
    return Index < m_bBot.size() && m_bBot[Index] != 0;
}

bool CBotsTable::IsSpoofed(size_t Index) const
{
    return Index < GetClientCount() && GetClient(Index).Verification == VERIFICATION_SPOOFED;
}

// ANY and AI are selector values rather than real family numbers, so they are handled before the
// comparison. AI goes by purpose and so can span several families.
bool CBotsTable::IsOfFamily(const CClientEvidence& Client, int Family) const
{
    if (Family == CBotsFamilyEntry::ANY)
        return true;
    if (Family == CBotsFamilyEntry::AI)
        return m_pFacts->GetPurpose(Client) == PURPOSE_AI;
    return Client.Family == Family;
}

// Both conditions must hold for a client to be listed. Rows come out in ascending index order,
// which is address order; without facts the loop never runs and m_pFacts is not touched.
std::vector<int32_t> CBotsTable::SelectRows(BotsShow Show, int Family) const
{
    std::vector<int32_t> Rows;
    for (size_t Index = 0; Index < GetClientCount(); ++Index)
    {
        const CClientEvidence& Client = GetClient(Index);
        bool bShown = false;
        switch (Show)
        {
        case BOTS_SHOW_BOTS:
            bShown = IsBot(Index);
            break;
        case BOTS_SHOW_SPOOFED:
            bShown = Client.Verification == VERIFICATION_SPOOFED;
            break;
        case BOTS_SHOW_SCANNERS:
            bShown = m_pFacts->IsScanner(Client);
            break;
        case BOTS_SHOW_ALL:
        case BOTS_SHOW_COUNT:
            bShown = true;
            break;
        }
        if (bShown && IsOfFamily(Client, Family))
            Rows.push_back(int32_t(Index));
    }
    return Rows;
}

namespace
{

// Builds a label such as "All families (1 client, 25 records)", choosing singular or plural for
// each number separately. The casts make the arguments fit %llu whatever type uint64_t is on the
// platform.
wxString FamilyLabel(const wxString& Name, uint64_t Clients, uint64_t Records)
{
    return wxString::Format("%s (%llu %s, %llu %s)", Name, (unsigned long long)Clients,
                            Clients == 1 ? "client" : "clients", (unsigned long long)Records,
                            Records == 1 ? "record" : "records");
}

} // namespace

// Counts clients and records per family among the clients that Show selects, for a list of
// choices. The order is the "All families" total, the AI total if there is one, then the single
// families.
std::vector<CBotsFamilyEntry> CBotsTable::ListFamilies(BotsShow Show) const
{
    std::vector<CBotsFamilyEntry> Entries;
    CBotsFamilyEntry Any;
    CBotsFamilyEntry Ai;
    Ai.Family = CBotsFamilyEntry::AI;
    std::map<uint16_t, CBotsFamilyEntry> ByFamily;
    for (const int32_t Row : SelectRows(Show, CBotsFamilyEntry::ANY))
    {
        const CClientEvidence& Client = GetClient(size_t(Row));
        ++Any.Clients;
        Any.Records += Client.RecordCount;
        // A client without a family counts in the overall total only, so the family entries can
        // add up to less than "All families".
        if (Client.Family == CCrawlerFamilies::NO_FAMILY)
            continue;
        CBotsFamilyEntry& Entry = ByFamily[Client.Family];
        Entry.Family = Client.Family;
        ++Entry.Clients;
        Entry.Records += Client.RecordCount;
        // An AI client is counted twice on purpose, in its own family and in the AI total, so the
        // entries overlap and must not be summed.
        if (m_pFacts->GetPurpose(Client) == PURPOSE_AI)
        {
            ++Ai.Clients;
            Ai.Records += Client.RecordCount;
        }
    }
    Any.Label = FamilyLabel("All families", Any.Clients, Any.Records);
    Entries.push_back(Any);
    // The overall entry is there even without facts, with zero counts; the family names below need
    // the facts.
    if (!m_pFacts)
        return Entries;
    if (Ai.Clients != 0)
    {
        Ai.Label = FamilyLabel("AI crawlers", Ai.Clients, Ai.Records);
        Entries.push_back(Ai);
    }
    // The map is ordered by family number, so the entries are copied to a vector that can be
    // sorted for display.
    std::vector<CBotsFamilyEntry> Families;
    for (auto& Entry : ByFamily)
    {
        const CCrawlerFamily& Family = m_pFacts->GetData().m_Families.GetFamily(Entry.first);
        Entry.second.Label =
            FamilyLabel(ToDisplayText(Family.Name), Entry.second.Clients, Entry.second.Records);
        Families.push_back(Entry.second);
    }
    const CCrawlerFamilies& All = m_pFacts->GetData().m_Families;
    // AI families come first, then those with more records, then by name. An AI family with 10
    // records thus precedes another family with 500, and equal counts still give a steady order.
    std::sort(Families.begin(), Families.end(),
              [&All](const CBotsFamilyEntry& a, const CBotsFamilyEntry& b)
              {
                  const bool bAiA = All.GetFamily(uint16_t(a.Family)).Purpose == PURPOSE_AI;
                  const bool bAiB = All.GetFamily(uint16_t(b.Family)).Purpose == PURPOSE_AI;
                  if (bAiA != bAiB)
                      return bAiA;
                  if (a.Records != b.Records)
                      return a.Records > b.Records;
                  return All.GetFamily(uint16_t(a.Family)).Name <
                         All.GetFamily(uint16_t(b.Family)).Name;
              });
    Entries.insert(Entries.end(), Families.begin(), Families.end());
    return Entries;
}

// Formats one cell when asked for. An index or column out of range raises a debug failure and
// gives an empty text.
wxString CBotsTable::GetCellText(size_t Index, int Column) const
{
    if (Index >= GetClientCount())
    {
        wxFAIL_MSG("no such client");
        return wxString();
    }
    const CClientEvidence& Client = GetClient(Index);
    switch (Column)
    {
    case BOTS_COL_ADDRESS:
        return m_pFacts->FormatClient(Client);
    case BOTS_COL_CATEGORY:
        return IsBot(Index) ? "Bot" : "General";
    case BOTS_COL_FAMILY:
        return ToDisplayText(m_pFacts->GetFamilyName(Client));
    case BOTS_COL_PURPOSE:
        return GetCrawlerPurposeText(m_pFacts->GetPurpose(Client));
    case BOTS_COL_VERIFICATION:
        return GetCrawlerVerificationText(Client.Verification);
    case BOTS_COL_RECORDS:
        return wxString::Format("%u", Client.RecordCount);
    case BOTS_COL_COUNTRY:
        // The country database is optional; without it the column stays blank.
        if (!m_pCountries)
            return wxString();
        return wxString(Client.bIpv6 ? m_pCountries->GetCountry(Client.Ipv6Address)
                                     : m_pCountries->GetCountry(Client.IpNumber));
    case BOTS_COL_FIRST:
        // A time of 0 stands for no known time and is shown as blank, not as a date.
        return Client.FirstTime ? FormatLocalTime(Client.FirstTime, L"%x %X") : wxString();
    case BOTS_COL_LAST:
        return Client.LastTime ? FormatLocalTime(Client.LastTime, L"%x %X") : wxString();
    case BOTS_COL_ROBOTS:
        return Client.bFetchedRobots ? "yes" : "no";
    case BOTS_COL_4XX:
        // The share is a fraction, shown as a whole percentage: 0.256 becomes "26%".
        return wxString::Format("%.0f%%", Client.Get4xxShare() * 100.0);
    case BOTS_COL_PROBES:
        return wxString::Format("%u", Client.ProbeCount);
    case BOTS_COL_PEAK:
        return wxString::Format("%u", Client.PeakPerMinute);
    default:
        wxFAIL_MSG("no such column");
        return wxString();
    }
}

// Sorts the given rows in place by one column. An unknown column or missing facts leave their
// order as it was.
void CBotsTable::SortRows(std::vector<int32_t>& Rows, int Column, bool bAscending) const
{
    if (Column < 0 || Column >= BOTS_COL_COUNT || !m_pFacts)
        return;
    // Texts are compared as shown; countries are looked up once per row.
    std::vector<std::string> Texts;
    if (Column == BOTS_COL_COUNTRY || Column == BOTS_COL_FAMILY || Column == BOTS_COL_PURPOSE ||
        Column == BOTS_COL_VERIFICATION || Column == BOTS_COL_CATEGORY)
    {
        // Sized for all clients so that a row number indexes it directly, but filled only for the
        // rows being sorted. Building the texts here avoids formatting them again in every
        // comparison.
        Texts.resize(GetClientCount());
        for (const int32_t Row : Rows)
            Texts[size_t(Row)] = std::string(GetCellText(size_t(Row), Column).utf8_str());
    }
    // Numeric columns are compared as numbers, so 9 sorts before 10, which their cell texts would
    // not do. Every case returns a double because the lambda can have only one return type.
    auto Key = [&](int32_t Row)
    {
        const CClientEvidence& Client = GetClient(size_t(Row));
        switch (Column)
        {
        case BOTS_COL_RECORDS:
            return double(Client.RecordCount);
        case BOTS_COL_FIRST:
            // An unknown time is 0 and so sorts before all known times in ascending order.
            return double(Client.FirstTime);
        case BOTS_COL_LAST:
            return double(Client.LastTime);
        case BOTS_COL_ROBOTS:
            return Client.bFetchedRobots ? 1.0 : 0.0;
        case BOTS_COL_4XX:
            return Client.Get4xxShare();
        case BOTS_COL_PROBES:
            return double(Client.ProbeCount);
        case BOTS_COL_PEAK:
            return double(Client.PeakPerMinute);
        default:
            return 0.0;
        }
    };
    // -1, 0 or 1 by the column's key alone.
    auto Compare = [&](int32_t a, int32_t b)
    {
        // Always a tie, which leaves the address order to the index comparison in the sort below.
        if (Column == BOTS_COL_ADDRESS)
            return 0;
        // Texts is filled only for text columns, so its being empty selects the numeric key. The
        // comparison is by UTF-8 bytes and therefore case-sensitive.
        if (!Texts.empty())
            return Texts[size_t(a)].compare(Texts[size_t(b)]);
        const double KeyA = Key(a);
        const double KeyB = Key(b);
        return KeyA < KeyB ? -1 : KeyA > KeyB ? 1 : 0;
    };
    // Equal keys stay in address order either way; the clients are in address order (IPv4,
    // then IPv6), so a client's index is its place in it.
    std::sort(Rows.begin(), Rows.end(),
              [&](int32_t a, int32_t b)
              {
                  const int Order = Compare(a, b);
                  // Only the key order is reversed for a descending sort. If rows 2 and 5 have 7
                  // records and row 3 has 9, descending gives 3, 2, 5 and ascending gives 2, 5, 3.
                  if (Order != 0)
                      return bAscending ? Order < 0 : Order > 0;
                  // The address column has no key of its own, so here the index comparison itself
                  // must be reversed.
                  if (Column == BOTS_COL_ADDRESS && !bAscending)
                      return a > b;
                  return a < b;
              });
}

// Gives the IPv4 addresses of the rows in their given order and skips IPv6 clients, which
// GetIpv6Addresses returns; a selection with both kinds needs both calls.
std::vector<uint32_t> CBotsTable::GetAddresses(const std::vector<int32_t>& Rows) const
{
    std::vector<uint32_t> Addresses;
    Addresses.reserve(Rows.size());
    // The cast turns a negative row into a huge index, so the one comparison drops rows out of
    // range at either end.
    for (const int32_t Row : Rows)
        if (size_t(Row) < GetClientCount() && !GetClient(size_t(Row)).bIpv6)
            Addresses.push_back(GetClient(size_t(Row)).IpNumber);
    return Addresses;
}

// The IPv6 counterpart of GetAddresses, with the same order and the same handling of rows out of
// range.
std::vector<CIpv6Number> CBotsTable::GetIpv6Addresses(const std::vector<int32_t>& Rows) const
{
    std::vector<CIpv6Number> Addresses;
    for (const int32_t Row : Rows)
        if (size_t(Row) < GetClientCount() && GetClient(size_t(Row)).bIpv6)
            Addresses.push_back(GetClient(size_t(Row)).Ipv6Address);
    return Addresses;
}
