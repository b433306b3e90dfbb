/*
 * Answers flag and text questions about one client by looking it up in sorted bot lists, a country
 * table and crawler evidence. A question by client key is split first: an IPv4 key is narrowed to
 * its address and passed to the 32-bit overload, while an IPv6 key is turned into an address
 * through the records' client list. Both paths then test the bot list or the country table and
 * leave the remaining names to two shared helpers, which take the client's evidence or null. The
 * Items passed with a key must therefore be the records that key came from.
 */
#include "ClientFacts.h"

#include "CrawlerFacts.h"
#include "IpToCountryDb.h"
#include "LogItems.h"

#include <wx/debug.h>

#include <algorithm>

namespace
{

// The IPv6 address of a client key of Items' records.
const CIpv6Number& Ipv6AddressOf(uint64_t ClientKey, const CLogItems& Items)
{
    // An IPv6 key is the base plus a position in the client list, so base + 2 gives index 2, the
    // third client. A key below the base would wrap round to a huge index, which is why callers
    // test IsIpv6ClientKey first.
    const uint64_t Index = ClientKey - IPV6_CLIENT_KEY_BASE;
    wxASSERT(Index < Items.GetIpv6Clients().size());
    return Items.GetIpv6Clients()[size_t(Index)];
}

} // namespace

bool CClientFacts::HasFlag(std::string_view Name, uint64_t ClientKey, const CLogItems&) const
{
    if (!IsIpv6ClientKey(ClientKey))
        return HasFlag(Name, uint32_t(ClientKey));
    return Name == "general";
}

std::string CClientFacts::GetText(std::string_view Field, uint64_t ClientKey,
                                  const CLogItems&) const
{
    if (!IsIpv6ClientKey(ClientKey))
        return GetText(Field, uint32_t(ClientKey));
    return std::string();
}

CLogClientFacts::CLogClientFacts(const std::set<uint32_t>& BotIpNumbers,
                                 const CIpToCountryDb* pCountries,
                                 std::shared_ptr<const CCrawlerFacts> pCrawlerFacts)
    : CLogClientFacts(BotIpNumbers, std::set<CIpv6Number>(), pCountries, std::move(pCrawlerFacts))
{
}

// A std::set iterates in ascending order, so the copied vectors are already sorted as the binary
// searches in HasFlag require.
CLogClientFacts::CLogClientFacts(const std::set<uint32_t>& BotIpNumbers,
                                 const std::set<CIpv6Number>& BotIpv6Clients,
                                 const CIpToCountryDb* pCountries,
                                 std::shared_ptr<const CCrawlerFacts> pCrawlerFacts)
    : m_BotIpNumbers(BotIpNumbers.begin(), BotIpNumbers.end()),
      m_BotIpv6Clients(BotIpv6Clients.begin(), BotIpv6Clients.end()), m_pCountries(pCountries),
      m_pCrawlerFacts(std::move(pCrawlerFacts))
{
}

namespace
{

// The flags after the bot flag, from the crawler evidence of the client (null: none).
bool HasEvidenceFlag(std::string_view Name, const CClientEvidence* pClient)
{
    // A client without evidence is neither spoofed nor verified, so both flags can be false for
    // the same client.
    if (Name == "spoofed" || Name == "verified")
        return pClient && pClient->Verification ==
                              (Name == "spoofed" ? VERIFICATION_SPOOFED : VERIFICATION_VERIFIED);
    wxFAIL_MSG("a flag the query language does not know");
    return false;
}

std::string GetEvidenceText(std::string_view Field, const CCrawlerFacts* pFacts,
                            const CClientEvidence* pClient)
{
    if (Field == "family" || Field == "purpose")
    {
        // This test also protects pFacts: callers pass a null client whenever the facts are null,
        // so past this point pFacts can be dereferenced.
        if (!pClient)
            return std::string();
        if (Field == "family")
            return pFacts->GetFamilyName(*pClient);
        return GetCrawlerPurposeKey(pFacts->GetPurpose(*pClient));
    }
    wxFAIL_MSG("a client text the query language does not know");
    return std::string();
}

} // namespace

bool CLogClientFacts::HasFlag(std::string_view Name, uint32_t IpNumber) const
{
    // Bot and general are exact complements, so an address that is in no bot list, even one
    // without records, counts as general.
    const bool bBot = std::binary_search(m_BotIpNumbers.begin(), m_BotIpNumbers.end(), IpNumber);
    if (Name == "bot")
        return bBot;
    if (Name == "general")
        return !bBot;
    return HasEvidenceFlag(Name, m_pCrawlerFacts ? m_pCrawlerFacts->Find(IpNumber) : nullptr);
}

std::string CLogClientFacts::GetText(std::string_view Field, uint32_t IpNumber) const
{
    if (Field == "country")
        return m_pCountries ? m_pCountries->GetCountry(IpNumber) : std::string();
    return GetEvidenceText(Field, m_pCrawlerFacts.get(),
                           m_pCrawlerFacts ? m_pCrawlerFacts->Find(IpNumber) : nullptr);
}

bool CLogClientFacts::HasFlag(std::string_view Name, uint64_t ClientKey,
                              const CLogItems& Items) const
{
    if (!IsIpv6ClientKey(ClientKey))
        return HasFlag(Name, uint32_t(ClientKey));
    const CIpv6Number& Address = Ipv6AddressOf(ClientKey, Items);
    // The search compares whole addresses, so the bot list must hold /64 networks whenever the
    // records' client list does.
    const bool bBot = std::binary_search(m_BotIpv6Clients.begin(), m_BotIpv6Clients.end(), Address);
    if (Name == "bot")
        return bBot;
    if (Name == "general")
        return !bBot;
    return HasEvidenceFlag(Name, m_pCrawlerFacts ? m_pCrawlerFacts->FindIpv6(Address) : nullptr);
}

std::string CLogClientFacts::GetText(std::string_view Field, uint64_t ClientKey,
                                     const CLogItems& Items) const
{
    if (!IsIpv6ClientKey(ClientKey))
        return GetText(Field, uint32_t(ClientKey));
    const CIpv6Number& Address = Ipv6AddressOf(ClientKey, Items);
    // A /64 network has the country of its first address: a country table splits no network
    // that small.
    if (Field == "country")
        return m_pCountries ? m_pCountries->GetCountry(Address) : std::string();
    return GetEvidenceText(Field, m_pCrawlerFacts.get(),
                           m_pCrawlerFacts ? m_pCrawlerFacts->FindIpv6(Address) : nullptr);
}
