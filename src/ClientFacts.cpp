#include "ClientFacts.h"

#include "IpToCountryDb.h"

#include <wx/debug.h>

#include <algorithm>

CLogClientFacts::CLogClientFacts(const std::set<uint32_t>& BotIpNumbers,
                                 const CIpToCountryDb* pCountries)
    : m_BotIpNumbers(BotIpNumbers.begin(), BotIpNumbers.end()), m_pCountries(pCountries)
{
}

bool CLogClientFacts::HasFlag(std::string_view Name, uint32_t IpNumber) const
{
    const bool bBot = std::binary_search(m_BotIpNumbers.begin(), m_BotIpNumbers.end(), IpNumber);
    if (Name == "bot")
        return bBot;
    if (Name == "general")
        return !bBot;
    wxFAIL_MSG("a flag the query language does not know");
    return false;
}

std::string CLogClientFacts::GetText(std::string_view Field, uint32_t IpNumber) const
{
    if (Field == "country")
        return m_pCountries ? m_pCountries->GetCountry(IpNumber) : std::string();
    wxFAIL_MSG("a client text the query language does not know");
    return std::string();
}
