// The "Filter to this …" and "Exclude this …" choices that the context menus of the views offer
// for a record, a client or a group: each is a query term that keeps the records sharing the
// clicked value, and with a leading "-" drops them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CIpToCountryDb;
class CLogItems;
struct CLogItem;

struct CFilterChoice
{
    // "client", "status", "country", "request", "user agent": the menu says "Filter to this "
    // followed by it.
    std::string What;
    // The term that keeps the records, UTF-8: "ip:10.0.0.1", "request:\"GET / HTTP/1.1\"".
    std::string Term;
};

// Appends the choice Field:Value unless the filter bar could not hold the term or the query
// would read it back as another value: a value that is not UTF-8 or holds control characters
// (log bytes are written by strangers) gives no choice rather than a term that matches other
// records or none. A request or user agent of fewer than four bytes is written as an anchored
// regular expression (agent:/^\-$/), since as a substring it would be found inside other
// texts. Returns whether it was appended.
bool AddFilterChoice(std::vector<CFilterChoice>& Choices, std::string_view What,
                     std::string_view Field, std::string_view Value);

// The client and, with a country table, its country ("country:none" for an address in no
// range). Without a usable table there is no country choice, since country: would then match
// nothing but none.
std::vector<CFilterChoice> GetClientFilterChoices(uint32_t IpNumber,
                                                  const CIpToCountryDb* pCountries);
// The same for the client of a record of Items, IPv4 or IPv6: an IPv6 client as its canonical
// text ("ip:2001:db8::1"), or as its network ("ip:2001:db8:1:2::/64") where Items group clients
// by /64, and a country choice only when the table holds IPv6 ranges.
std::vector<CFilterChoice> GetClientFilterChoices(const CLogItem& Item, const CLogItems& Items,
                                                  const CIpToCountryDb* pCountries);
// The same for a client key (GetClientKey) of Items' records.
std::vector<CFilterChoice> GetClientFilterChoices(uint64_t ClientKey, const CLogItems& Items,
                                                  const CIpToCountryDb* pCountries);

// A record's client, status (a valid one only), country, request and user agent, in that order.
// Without Items an IPv6 client's record offers no client and no country.
std::vector<CFilterChoice> GetRecordFilterChoices(const CLogItem& Item,
                                                  const CIpToCountryDb* pCountries);
std::vector<CFilterChoice> GetRecordFilterChoices(const CLogItem& Item, const CLogItems& Items,
                                                  const CIpToCountryDb* pCountries);
