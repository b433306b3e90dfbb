#include "ClientFacts.h"

#include "CrawlerFacts.h"
#include "IpToCountryDb.h"

#include <wx/debug.h>

#include <algorithm>

CLogClientFacts::CLogClientFacts(const std::set<uint32_t>& BotIpNumbers,
                                 const CIpToCountryDb* pCountries,
                                 std::shared_ptr<const CCrawlerFacts> pCrawlerFacts)
    : m_BotIpNumbers(BotIpNumbers.begin(), BotIpNumbers.end()), m_pCountries(pCountries),
      m_pCrawlerFacts(std::move(pCrawlerFacts))
{
}

bool CLogClientFacts::HasFlag(std::string_view Name, uint32_t IpNumber) const
{
    const bool bBot = std::binary_search(m_BotIpNumbers.begin(), m_BotIpNumbers.end(), IpNumber);
    if (Name == "bot")
        return bBot;
    if (Name == "general")
        return !bBot;
    if (Name == "spoofed" || Name == "verified")
    {
        const CClientEvidence* pClient =
            m_pCrawlerFacts ? m_pCrawlerFacts->Find(IpNumber) : nullptr;
        return pClient && pClient->Verification ==
                              (Name == "spoofed" ? VERIFICATION_SPOOFED : VERIFICATION_VERIFIED);
    }
    wxFAIL_MSG("a flag the query language does not know");
    return false;
}

std::string CLogClientFacts::GetText(std::string_view Field, uint32_t IpNumber) const
{
    if (Field == "country")
        return m_pCountries ? m_pCountries->GetCountry(IpNumber) : std::string();
    if (Field == "family" || Field == "purpose")
    {
        const CClientEvidence* pClient =
            m_pCrawlerFacts ? m_pCrawlerFacts->Find(IpNumber) : nullptr;
        if (!pClient)
            return std::string();
        if (Field == "family")
            return m_pCrawlerFacts->GetFamilyName(*pClient);
        return GetCrawlerPurposeKey(m_pCrawlerFacts->GetPurpose(*pClient));
    }
    wxFAIL_MSG("a client text the query language does not know");
    return std::string();
}
