// The summary of a log that `sentrova --report` prints, as text or as JSON.
#pragma once

#include "BotReason.h"
#include "CrawlerFamilies.h"
#include "CrawlerRanges.h"
#include "GroupByText.h"
#include "LoadOutcome.h"
#include "LogLineParser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCrawlerFacts;
class CIpToCountryDb;
class CLogParser;

enum ReportFormat
{
    REPORT_TEXT = 0,
    REPORT_JSON = 1,
};

// Version of the JSON layout (docs/report-schema.json); raised whenever a field changes.
constexpr int REPORT_SCHEMA_VERSION = 5;

struct CReportOptions
{
    ReportFormat Format = REPORT_TEXT;
    // Length of the top lists (the JSON lists every bot client regardless).
    size_t Top = 10;
    // OPT_EXCLUDE_FAILED and OPT_EXCLUDE_BOTS, applied to the request and user-agent lists.
    uint32_t GroupOptions = 0;
};

struct CReportCount
{
    std::string Text;
    uint64_t Count = 0;
};

struct CReportCountry
{
    std::string Country;
    uint64_t Records = 0;
    uint64_t Clients = 0;
};

struct CReportBot
{
    // The client as shown: dotted quad, RFC 5952 text, or "2001:db8:1:2::/64" where IPv6
    // clients are grouped by their network.
    std::string Address;
    // Its IPv4 number; 0 for an IPv6 client, whose address (or network) is Ipv6Address.
    uint32_t IpNumber = 0;
    bool bIpv6Client = false;
    CIpv6Number Ipv6Address;
    uint64_t Records = 0;
    CBotReason Reason;
    // The crawler family its user agent names ("" for none), with its purpose and the verdict
    // on the address.
    std::string Family;
    CrawlerPurpose Purpose = PURPOSE_NONE;
    CrawlerVerification Verification = VERIFICATION_NONE;
};

// The clients one crawler family names, General or Bot.
struct CReportFamily
{
    std::string Family;
    CrawlerPurpose Purpose = PURPOSE_NONE;
    uint64_t Clients = 0;
    uint64_t Records = 0;
};

// A client that claims a crawler from an address outside its operator's published ranges.
struct CReportSpoofed
{
    // As in CReportBot.
    std::string Address;
    uint32_t IpNumber = 0;
    uint64_t Records = 0;
    std::string Family;
    std::string Operator;
};

// A client that requested probe paths as scanners do (IsScannerClient).
struct CReportScanner
{
    // As in CReportBot.
    std::string Address;
    uint32_t IpNumber = 0;
    uint64_t Records = 0;
    uint64_t ProbeRequests = 0;
    // The probe patterns its requests contained, each once, in ascending byte order.
    std::vector<std::string> ProbePaths;
    // ISO 8601 times of its earliest and latest record (empty without any time).
    std::string FirstTime;
    std::string LastTime;
};

// Where one input of the report came from.
struct CReportSource
{
    // The file read, or where it was looked for when it was not found (absolute).
    std::string Path;
    bool bFound = false;
    // The patterns or the country ranges read from it (IPv4 ranges: the count the window
    // shows).
    uint64_t Entries = 0;
    // The country file's IPv6 ranges, which are read only where IPv6 clients are included.
    uint64_t Ipv6Entries = 0;
};

// The files beside the log that the figures depend on: a missing pattern file finds fewer bots,
// a missing country file no countries.
struct CReportSources
{
    CReportSource AgentPatterns;
    CReportSource RequestPatterns;
    // Path: the file read, or the folder's "dbip-country-lite*.csv" when there is none.
    CReportSource Countries;
};

struct CReportData
{
    // As named on the command line, in the order read (several are read as one log, oldest
    // first).
    std::vector<std::string> FileNames;
    // How the load ended: a damaged or cut file leaves figures of what was read before.
    CLoadResult Load;
    uint64_t Records = 0;
    CSkippedLines Skipped;
    // ISO 8601 times of the earliest and the latest record (empty without any time).
    std::string FirstTime;
    std::string LastTime;
    uint64_t RecordsWithoutTime = 0;
    // Whether lines of IPv6 clients made records (--ipv6), and whether such a client is its
    // /64 network (--ipv6-prefix=64).
    bool bIpv6Clients = false;
    bool bIpv6Prefix64 = false;
    uint64_t DistinctClients = 0;
    uint64_t BotClients = 0;
    uint64_t BotRecords = 0;
    // By status text, in ascending byte order.
    std::vector<CReportCount> Statuses;
    // By count, descending; equal counts in ascending byte order of their text.
    std::vector<CReportCount> TopRequests;
    std::vector<CReportCount> TopUserAgents;
    // Empty file name: no country file was found.
    std::string CountryFile;
    CReportSources Sources;
    std::vector<CReportCountry> TopCountries;
    uint64_t RecordsWithoutCountry = 0;
    // Every bot client, by record count descending, then by address.
    std::vector<CReportBot> Bots;
    // False when no crawler data was found: no families, verdicts or scanners are known.
    bool bCrawlerData = false;
    // By record count descending, then by name.
    std::vector<CReportFamily> Families;
    // By record count descending, then by address.
    std::vector<CReportSpoofed> Spoofed;
    // By probe requests descending, then by address.
    std::vector<CReportScanner> Scanners;
};

// Gathers the figures of the store's last parse. FileNames in the order they were read;
// pCountries may be null (no country file), pCrawlerFacts null when there is no crawler data.
// The crawler facts may be those of the whole log when the store holds the records a filter
// matched: facts about a client (its family, verdict, being a scanner) are of its whole log,
// counts of records of the reported ones.
CReportData BuildReport(const std::shared_ptr<CLogParser>& pLogParser,
                        const std::vector<std::string>& FileNames, const CIpToCountryDb* pCountries,
                        const CReportSources& Sources, const CReportOptions& Options,
                        const CCrawlerFacts* pCrawlerFacts = nullptr);
