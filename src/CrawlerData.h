// Everything the crawler facts of a log are drawn from: the crawler families, the operators'
// address ranges and the probe paths, read once at start from the data folder (the working
// directory, like the bot pattern files). Each part that is missing or unreadable is simply
// absent; with all three files absent the crawler facts cost nothing (BotRequests.txt alone,
// which every installation has, does not make them run).
#pragma once

#include "CrawlerFamilies.h"
#include "CrawlerRanges.h"
#include "ProbePaths.h"

#include <wx/string.h>

#include <string_view>
#include <vector>

class CCrawlerData
{
public:
    // Reads DataFolder/CrawlerFamilies.txt, DataFolder/crawler-ranges/ and
    // DataFolder/ProbePaths.txt with DataFolder/BotRequests.txt; an empty folder is the working
    // directory. True when any of the three gave something.
    bool Load(const wxString& DataFolder);
    bool IsLoaded() const
    {
        return m_Families.IsLoaded() || m_Ranges.IsLoaded() || m_Probes.HasProbePaths();
    }

    // The verdict on a client of that family at that address: VERIFICATION_NONE for NO_FAMILY.
    CrawlerVerification Verify(uint16_t Family, uint32_t IpNumber) const;
    // The same for an IPv6 address, by the operator's published IPv6 ranges.
    CrawlerVerification VerifyIpv6(uint16_t Family, const CIpv6Number& Address) const;
    // The operator whose ranges verify the family (CCrawlerRanges::NO_OPERATOR if none).
    int GetFamilyOperator(uint16_t Family) const;
    // Fills the family-to-operator table; Load does it, tests that load the parts one by one
    // call it themselves.
    void LinkFamiliesToRanges();

    CCrawlerFamilies m_Families;
    CCrawlerRanges m_Ranges;
    CProbePaths m_Probes;

private:
    // The operator of each family, by family index.
    std::vector<int> m_FamilyOperators;
};
