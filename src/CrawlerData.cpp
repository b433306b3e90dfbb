/*
 * Loads the crawler data and turns a family index and an address into a verdict. Load must read
 * families and ranges before it links them by name into a table, so that Verify and VerifyIpv6
 * find the operator by index.
 */
#include "CrawlerData.h"

bool CCrawlerData::Load(const wxString& DataFolder)
{
    m_Families.Load(DataFolder);
    m_Ranges.Load(DataFolder);
    m_Probes.Load(DataFolder);
    LinkFamiliesToRanges();
    return IsLoaded();
}

void CCrawlerData::LinkFamiliesToRanges()
{
    m_FamilyOperators.assign(m_Families.GetFamilyCount(), CCrawlerRanges::NO_OPERATOR);
    for (size_t Index = 0; Index < m_FamilyOperators.size(); ++Index)
        m_FamilyOperators[Index] =
            m_Ranges.FindOperator(m_Families.GetFamily(uint16_t(Index)).Name);
}

int CCrawlerData::GetFamilyOperator(uint16_t Family) const
{
    return Family < m_FamilyOperators.size() ? m_FamilyOperators[Family]
                                             : CCrawlerRanges::NO_OPERATOR;
}

CrawlerVerification CCrawlerData::Verify(uint16_t Family, uint32_t IpNumber) const
{
    // Without this test an unknown family would reach the ranges with no operator, not end as
    // VERIFICATION_NONE.
    if (Family >= m_Families.GetFamilyCount())
        return VERIFICATION_NONE;
    return m_Ranges.Verify(GetFamilyOperator(Family), IpNumber);
}

CrawlerVerification CCrawlerData::VerifyIpv6(uint16_t Family, const CIpv6Number& Address) const
{
    if (Family >= m_Families.GetFamilyCount())
        return VERIFICATION_NONE;
    return m_Ranges.VerifyIpv6(GetFamilyOperator(Family), Address);
}
