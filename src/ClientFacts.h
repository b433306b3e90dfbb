// What the record filter may ask about a client beyond its records: is:NAME flags and per-client
// texts such as the country. The filter asks once per distinct client of a log and keeps the
// answers (CRecordFilter), so an answer may be slow to compute but must not change until the
// filter is told so (CRecordFilter::ForgetClientFacts).
#pragma once

#include "Ipv6Address.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CCrawlerFacts;
class CIpToCountryDb;
class CLogItems;

class CClientFacts
{
public:
    virtual ~CClientFacts() = default;

    // is:Name for the IPv4 address; Name is one of the flags the query language knows, in lower
    // case. A filter asks from one thread at a time, which need not be the GUI thread; facts
    // shared by several filters must answer several threads at once (CLogClientFacts does).
    virtual bool HasFlag(std::string_view Name, uint32_t IpNumber) const = 0;
    // The text of the per-client field Field ("country") for the IPv4 address, compared without
    // case; empty when the address has none. Same threading as HasFlag.
    virtual std::string GetText(std::string_view Field, uint32_t IpNumber) const = 0;

    // The same for a client of Items' records by its client key (GetClientKey), IPv4 or IPv6:
    // what the filter asks. An IPv4 key is answered as its address above; unless a subclass
    // knows more, an IPv6 client is is:general and has no text.
    virtual bool HasFlag(std::string_view Name, uint64_t ClientKey, const CLogItems& Items) const;
    virtual std::string GetText(std::string_view Field, uint64_t ClientKey,
                                const CLogItems& Items) const;
};

// The facts of a parsed log: is:bot (a client of the bot set), is:general (any other), the
// country of the country table, and from the crawler facts the family (its name), the purpose
// (its key, "ai") and is:spoofed, is:verified; for IPv6 clients as for IPv4 ones. Unchanging, so
// any number of threads may ask at once.
class CLogClientFacts : public CClientFacts
{
public:
    // The bot sets are copied, so that the next parse may empty the store's. The country table
    // is not owned and must outlive this object; without one (null or empty) no client has a
    // country. Without crawler facts no client has a family or a verdict. The IPv6 bots are
    // addresses, or /64 networks where the records group their clients by them.
    CLogClientFacts(const std::set<uint32_t>& BotIpNumbers, const CIpToCountryDb* pCountries,
                    std::shared_ptr<const CCrawlerFacts> pCrawlerFacts = nullptr);
    CLogClientFacts(const std::set<uint32_t>& BotIpNumbers,
                    const std::set<CIpv6Number>& BotIpv6Clients, const CIpToCountryDb* pCountries,
                    std::shared_ptr<const CCrawlerFacts> pCrawlerFacts = nullptr);

    bool HasFlag(std::string_view Name, uint32_t IpNumber) const override;
    std::string GetText(std::string_view Field, uint32_t IpNumber) const override;
    bool HasFlag(std::string_view Name, uint64_t ClientKey, const CLogItems& Items) const override;
    std::string GetText(std::string_view Field, uint64_t ClientKey,
                        const CLogItems& Items) const override;

private:
    // Ascending.
    std::vector<uint32_t> m_BotIpNumbers;
    std::vector<CIpv6Number> m_BotIpv6Clients;
    const CIpToCountryDb* m_pCountries;
    std::shared_ptr<const CCrawlerFacts> m_pCrawlerFacts;
};
