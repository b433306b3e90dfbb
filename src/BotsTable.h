// The rows of the Bots window: one per client of the crawler facts, chosen by what is shown
// (bots, spoofed crawlers, scanners, every client) and by family, with the texts and the order
// of each column. Kept apart from the window so that it is tested without a display.
#pragma once

#include "CrawlerFacts.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CIpToCountryDb;

enum BotsShow
{
    // The clients of the Bot category.
    BOTS_SHOW_BOTS = 0,
    BOTS_SHOW_SPOOFED,
    // Every client, General or Bot, that requested probe paths as scanners do.
    BOTS_SHOW_SCANNERS,
    BOTS_SHOW_ALL,
    BOTS_SHOW_COUNT
};

// "Bots", "Spoofed crawlers", "Scanners", "All clients".
const char* GetBotsShowText(BotsShow Show);

enum BotsColumn
{
    BOTS_COL_ADDRESS = 0,
    BOTS_COL_CATEGORY,
    BOTS_COL_FAMILY,
    BOTS_COL_PURPOSE,
    BOTS_COL_VERIFICATION,
    BOTS_COL_RECORDS,
    BOTS_COL_COUNTRY,
    BOTS_COL_FIRST,
    BOTS_COL_LAST,
    BOTS_COL_ROBOTS,
    BOTS_COL_4XX,
    BOTS_COL_PROBES,
    BOTS_COL_PEAK,
    BOTS_COL_COUNT
};

const char* GetBotsColumnTitle(int Column);

// A family of the family list, or one of the two groups before them.
struct CBotsFamilyEntry
{
    static constexpr int ANY = -1;
    // Every family whose purpose is "AI crawler".
    static constexpr int AI = -2;

    // A family index of the crawler families, ANY or AI.
    int Family = ANY;
    // "All families", "AI crawlers", or the family's name, with its clients and records:
    // "GPTBot (3 clients, 120 records)".
    wxString Label;
    uint64_t Clients = 0;
    uint64_t Records = 0;
};

class CBotsTable
{
public:
    // pFacts may be null (no crawler data: no rows). The country table is not owned, may be
    // null and must outlive the table. The IPv6 bots are addresses, or /64 networks where the
    // records group their clients by them (CLogParser::m_BotIpv6Clients).
    CBotsTable(std::shared_ptr<const CCrawlerFacts> pFacts, const std::set<uint32_t>& BotIpNumbers,
               const CIpToCountryDb* pCountries);
    CBotsTable(std::shared_ptr<const CCrawlerFacts> pFacts, const std::set<uint32_t>& BotIpNumbers,
               const std::set<CIpv6Number>& BotIpv6Clients, const CIpToCountryDb* pCountries);

    bool HasFacts() const { return m_pFacts != nullptr; }
    const std::shared_ptr<const CCrawlerFacts>& GetFacts() const { return m_pFacts; }
    size_t GetClientCount() const;
    const CClientEvidence& GetClient(size_t Index) const;
    bool IsBot(size_t Index) const;
    bool IsSpoofed(size_t Index) const;

    // The clients that Show shows, of the family (or group) Family, in listing order (IPv4
    // addresses ascending, then IPv6 ones): indexes for GetClient.
    std::vector<int32_t> SelectRows(BotsShow Show, int Family) const;
    // "All families" and, when there is one, "AI crawlers", then each family of the clients
    // Show shows: AI crawlers first, the others after, each part by records descending, then
    // by name.
    std::vector<CBotsFamilyEntry> ListFamilies(BotsShow Show) const;

    wxString GetCellText(size_t Index, int Column) const;
    // Orders the rows by the column (largest first unless bAscending; equal keys by address, all
    // IPv4 addresses before all IPv6 ones).
    void SortRows(std::vector<int32_t>& Rows, int Column, bool bAscending) const;
    // The IPv4 addresses of the rows, for a block list.
    std::vector<uint32_t> GetAddresses(const std::vector<int32_t>& Rows) const;
    // The IPv6 clients of the rows (addresses, or /64 networks when IsIpv6Prefix64).
    std::vector<CIpv6Number> GetIpv6Addresses(const std::vector<int32_t>& Rows) const;
    bool IsIpv6Prefix64() const { return m_pFacts && m_pFacts->GetClients().IsIpv6Prefix64(); }

private:
    bool IsOfFamily(const CClientEvidence& Client, int Family) const;

    std::shared_ptr<const CCrawlerFacts> m_pFacts;
    // Per client of the facts' table.
    std::vector<uint8_t> m_bBot;
    const CIpToCountryDb* m_pCountries;
};
