// The records of a log as CSV rows: the columns of the command-line export and of the List View
// export.
#pragma once

#include "ClientSet.h"
#include "CountryByAddress.h"
#include "LogItems.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class CCrawlerFacts;
class CCsvWriter;
class CIpToCountryDb;
class CLogParser;

// "2023-10-10T13:55:36+02:00" from a record's date text: the wall-clock time as logged (out of
// range days carried as the parser does) with the logged offset, or without an offset when the
// log has none that reads as +hhmm/-hhmm. Empty when the record has no time (Time 0).
std::string FormatIsoTime(std::string_view DateText, int64_t Time);
// The same, appended to Out.
void AppendIsoTime(std::string& Out, std::string_view DateText, int64_t Time);

// Writes records as rows of address, time, date_text, status_text, status, request,
// user_agent, category, country, bot_family, bot_purpose, bot_verification: the client's crawler
// family, its purpose key ("ai") and the verdict on its address ("verified", "spoofed",
// "unverified"), each empty when there is none. An IPv6 client's address is in its canonical
// text ("2001:db8::1", or "2001:db8:1:2::/64" where clients are grouped by their network).
class CRecordCsvRows
{
public:
    // For the records of the store's last parse. Countries stay empty without a table, the
    // crawler columns without crawler facts; the objects must outlive the writer.
    CRecordCsvRows(const CLogParser& LogParser, const CIpToCountryDb* pCountries,
                   const CCrawlerFacts* pCrawlerFacts = nullptr);
    // For records of Items, a vector that may have its own table of IPv6 clients (a filtered
    // copy); the bot clients are those of the store.
    CRecordCsvRows(const CLogParser& LogParser, const CLogItems& Items,
                   const CIpToCountryDb* pCountries, const CCrawlerFacts* pCrawlerFacts = nullptr);

    static void WriteHeader(CCsvWriter& Writer);
    // Item must be a record of the vector the rows were made for.
    void WriteRow(CCsvWriter& Writer, const CLogItem& Item);

private:
    void UpdateClient(const CLogItem& Item);

    const CLogItems& m_Items;
    CClientSet m_Bots;
    CCountryByAddress m_Countries;
    // Neighbouring records often share their client or their time stamp text.
    uint64_t m_LastClientKey = 0;
    bool m_bHasLastClient = false;
    std::string m_AddressText;
    std::string_view m_Country;
    const CCrawlerFacts* m_pCrawlerFacts = nullptr;
    std::string_view m_Family;
    std::string_view m_Purpose;
    std::string_view m_Verification;
    bool m_bBot = false;
    const char* m_pLastDateText = nullptr;
    size_t m_LastDateLength = 0;
    std::string m_IsoTime;
};

// Header and one row per record index of Rows, in that order; false when writing failed.
bool ExportRecordRowsCsv(std::FILE* pFile, const CLogParser& LogParser, const CLogItems& Items,
                         const std::vector<int32_t>& Rows, const CIpToCountryDb* pCountries,
                         const CCrawlerFacts* pCrawlerFacts = nullptr);
// Header and one row per record of the store, in file order; false when writing failed.
bool ExportRecordsCsv(std::FILE* pFile, const CLogParser& LogParser,
                      const CIpToCountryDb* pCountries,
                      const CCrawlerFacts* pCrawlerFacts = nullptr);
