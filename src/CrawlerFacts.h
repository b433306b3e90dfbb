// The crawler facts of one loaded log: the data they were drawn from and what each client's
// records show (ClientEvidence.h), with the texts every view, the report and the CSV give them.
// Shared read-only by the window, the filter thread and the Bots window once computed.
#pragma once

#include "ClientEvidence.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CLogItems;

class CCrawlerFacts
{
public:
    CCrawlerFacts(std::shared_ptr<const CCrawlerData> pData, CClientEvidenceTable Clients);

    const CCrawlerData& GetData() const { return *m_pData; }
    const CClientEvidenceTable& GetClients() const { return m_Clients; }
    // The IPv4 client's evidence, or null when the address made no record.
    const CClientEvidence* Find(uint32_t IpNumber) const { return m_Clients.Find(IpNumber); }
    // The IPv6 client's evidence (its /64 network's where clients are grouped by it), or null.
    const CClientEvidence* FindIpv6(const CIpv6Number& Address) const
    {
        return m_Clients.FindIpv6(Address);
    }
    // The evidence of a record's client, IPv4 or IPv6; Items holds the record.
    const CClientEvidence* Find(const CLogItem& Item, const CLogItems& Items) const
    {
        return m_Clients.Find(Item, Items);
    }
    // The client's address as the views show it: "192.0.2.1", "2001:db8::1" or, where IPv6
    // clients are grouped by /64, "2001:db8:1:2::/64".
    std::string FormatClient(const CClientEvidence& Client) const;

    // The family's name, "" for a client that no family names.
    const std::string& GetFamilyName(const CClientEvidence& Client) const;
    CrawlerPurpose GetPurpose(const CClientEvidence& Client) const;
    bool IsScanner(const CClientEvidence& Client) const;
    // The operator whose published ranges decide the client's verdict ("Google"), or "".
    std::string GetOperatorName(const CClientEvidence& Client) const;

private:
    std::shared_ptr<const CCrawlerData> m_pData;
    CClientEvidenceTable m_Clients;
};

// Reads the crawler data from the data folder (empty: the working directory, where the bot
// pattern files are read too); null when none of its files gave anything, so that a log costs
// no extra pass.
std::shared_ptr<const CCrawlerData> LoadCrawlerData(const wxString& DataFolder);

// The facts of the records; null, having read nothing, without data.
std::shared_ptr<const CCrawlerFacts>
ComputeCrawlerFacts(const std::shared_ptr<const CCrawlerData>& pData, const CLogItems& Items,
                    unsigned Threads = 2);

// What the records show about one client, a line each, for "Why is this a bot?" and "What is
// this client?": family and purpose, the verdict on its address, robots.txt, failed requests,
// probe requests with the first one, the peak rate, empty or library agents, scanner. Items are
// the records the evidence was computed from (for the texts of the records it names).
wxString FormatClientEvidence(const CCrawlerFacts& Facts, const CClientEvidence& Client,
                              const CLogItems& Items);
