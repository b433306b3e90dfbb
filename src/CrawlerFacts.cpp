/*
 * Joins the loaded crawler data with the evidence of each client and puts both into words.
 * LoadCrawlerData comes first, then ComputeCrawlerFacts, and either answers null when there is
 * nothing to work with. The getters take the family index from a client's evidence and look it up
 * in the shared data, and FormatClientEvidence builds its text from them.
 */
#include "CrawlerFacts.h"

#include "DisplayText.h"
#include "IpAddress.h"
#include "LogItems.h"
#include "LogTime.h"

CCrawlerFacts::CCrawlerFacts(std::shared_ptr<const CCrawlerData> pData,
                             CClientEvidenceTable Clients)
    : m_pData(std::move(pData)), m_Clients(std::move(Clients))
{
    // The parameter was moved from and is empty by now, so the member is tested. The getters
    // dereference it without a check of their own.
    wxASSERT(m_pData);
}

const std::string& CCrawlerFacts::GetFamilyName(const CClientEvidence& Client) const
{
    // NO_FAMILY lands on the empty family, so the name is then "". The reference points into data
    // that these facts keep alive.
    return m_pData->m_Families.GetFamily(Client.Family).Name;
}

CrawlerPurpose CCrawlerFacts::GetPurpose(const CClientEvidence& Client) const
{
    return m_pData->m_Families.GetFamily(Client.Family).Purpose;
}

bool CCrawlerFacts::IsScanner(const CClientEvidence& Client) const
{
    return IsScannerClient(Client, m_pData->m_Families);
}

std::string CCrawlerFacts::GetOperatorName(const CClientEvidence& Client) const
{
    const int Operator = m_pData->GetFamilyOperator(Client.Family);
    if (Operator == CCrawlerRanges::NO_OPERATOR)
        return std::string();
    return m_pData->m_Ranges.GetOperatorName(Operator);
}

std::string CCrawlerFacts::FormatClient(const CClientEvidence& Client) const
{
    if (!Client.bIpv6)
        return IpNumberToStr(Client.IpNumber);
    // A grouped client stands for its whole /64 network, so showing one full address would claim
    // too much.
    return m_Clients.IsIpv6Prefix64() ? Ipv6Prefix64ToStr(Client.Ipv6Address)
                                      : Ipv6NumberToStr(Client.Ipv6Address);
}

std::shared_ptr<const CCrawlerData> LoadCrawlerData(const wxString& DataFolder)
{
    // Not const yet because Load fills it; callers receive it as const.
    auto pData = std::make_shared<CCrawlerData>();
    if (!pData->Load(DataFolder))
        return nullptr;
    return pData;
}

std::shared_ptr<const CCrawlerFacts>
ComputeCrawlerFacts(const std::shared_ptr<const CCrawlerData>& pData, const CLogItems& Items,
                    unsigned Threads)
{
    // The second test is for data built without LoadCrawlerData, which may be present but empty.
    if (!pData || !pData->IsLoaded())
        return nullptr;
    return std::make_shared<const CCrawlerFacts>(pData,
                                                 ComputeClientEvidence(Items, *pData, Threads));
}

namespace
{

// "record 12, 18/May/2015 10:05:03" : the number the user can find in the views.
wxString RecordText(const CLogItems& Items, uint64_t Index)
{
    // Records count from 1 for the user: index 11 reads "record 12". The cast makes the argument
    // fit %llu on every platform.
    wxString Text = wxString::Format("record %llu", (unsigned long long)(Index + 1));
    // An index past the records still gives its number, just without a time.
    if (Index < Items.size())
        Text += ", " + FormatLogItemTime(Items[size_t(Index)]);
    return Text;
}

wxString YesNo(bool bYes)
{
    return bYes ? "yes" : "no";
}

} // namespace

wxString FormatClientEvidence(const CCrawlerFacts& Facts, const CClientEvidence& Client,
                              const CLogItems& Items)
{
    wxString Text;
    if (Client.Family == CCrawlerFamilies::NO_FAMILY)
        Text += "Crawler family: none known\n";
    else
    {
        Text += wxString::Format("Crawler family: %s (%s), named by the user agent of %s\n",
                                 ToDisplayText(Facts.GetFamilyName(Client)),
                                 GetCrawlerPurposeText(Facts.GetPurpose(Client)),
                                 RecordText(Items, Client.FamilyRecord));
        // Empty when no operator is linked to the family, which the last case below relies on.
        const wxString Operator = ToDisplayText(Facts.GetOperatorName(Client));
        switch (Client.Verification)
        {
        case VERIFICATION_VERIFIED:
            Text +=
                "Verification: verified, the address is in the ranges " + Operator + " publishes\n";
            break;
        case VERIFICATION_SPOOFED:
            Text += "Verification: spoofed, the address is not in the ranges " + Operator +
                    " publishes\n";
            break;
        // Both values mean that no ranges decided. A named operator had ranges that could not be
        // used; an empty name means there were none to look for.
        case VERIFICATION_UNVERIFIED:
        case VERIFICATION_NONE:
            Text += Operator.empty()
                        ? wxString("Verification: unverified, its operator publishes no "
                                   "address ranges\n")
                        : "Verification: unverified, the ranges " + Operator +
                              " publishes could not be read\n";
            break;
        }
    }
    Text += "Fetched /robots.txt: " + YesNo(Client.bFetchedRobots) + "\n";
    // The share is a fraction: 3 failed of 12 prints as "3 of 12 (25%)".
    Text += wxString::Format("Failed requests (4xx): %u of %u (%.0f%%)\n", Client.Status4xxCount,
                             Client.RecordCount, Client.Get4xxShare() * 100.0);
    // The first probe record is used as an index below, so it is left out when there was no probe
    // or it lies past the records.
    if (Client.ProbeCount == 0 || Client.FirstProbeRecord >= Items.size())
        Text += wxString::Format("Probe requests: %u\n", Client.ProbeCount);
    else
        Text += wxString::Format("Probe requests: %u, the first at %s: %s\n", Client.ProbeCount,
                                 RecordText(Items, Client.FirstProbeRecord),
                                 ToDisplayText(Items[size_t(Client.FirstProbeRecord)].m_Request));
    Text += wxString::Format("Peak: %u requests in one minute\n", Client.PeakPerMinute);
    Text += "Empty user agent: " + YesNo(Client.bEmptyAgent) + "\n";
    Text +=
        "HTTP library agent: " + YesNo(HasLibraryAgent(Client, Facts.GetData().m_Families)) + "\n";
    // The last line has no line break, unlike those before it.
    Text += "Scanner: " + YesNo(Facts.IsScanner(Client));
    return Text;
}
