/*
 * Turns parsed log records into CSV rows of twelve columns. Both export functions create a writer
 * and a row object, write the header, pass the records through one by one and return the result of
 * the final flush. The row object keeps the client's columns and the ISO time of the previous
 * record and works them out again only when the client or the time stamp text changes.
 */
#include "RecordCsv.h"

#include "CrawlerFacts.h"
#include "CsvWriter.h"
#include "IpAddress.h"
#include "LogParser.h"
#include "LogTime.h"

namespace
{

// Fills the buffer from its end, lowest digit first, and pads with zeros up to Width: 7 with width
// 2 gives "07". The loop runs at least once, so 0 still yields a digit. Value must not be
// negative, because its remainders would fall below '0', and Width must fit the 24 characters.
void AppendNumber(std::string& Out, int64_t Value, int Width)
{
    char Digits[24];
    int Pos = sizeof(Digits);
    do
    {
        Digits[--Pos] = char('0' + Value % 10);
        Value /= 10;
    } while (Value != 0 || int(sizeof(Digits)) - Pos < Width);
    Out.append(Digits + Pos, sizeof(Digits) - size_t(Pos));
}

void AppendIpText(std::string& Out, uint32_t IpNumber)
{
    // Takes the highest byte first: 0xC0A80001 becomes 192.168.0.1.
    for (int Shift = 24; Shift >= 0; Shift -= 8)
    {
        AppendNumber(Out, (IpNumber >> Shift) & 0xFFu, 1);
        if (Shift != 0)
            Out.push_back('.');
    }
}

} // namespace

std::string FormatIsoTime(std::string_view DateText, int64_t Time)
{
    std::string Out;
    AppendIsoTime(Out, DateText, Time);
    return Out;
}

void AppendIsoTime(std::string& Out, std::string_view DateText, int64_t Time)
{
    // A record has a time only when its date text passed the fixed-position checks.
    CLogDateFields Fields;
    // Time serves only as the sign that there is a time; the digits come from the date text, so
    // the logged wall clock is kept and not shifted to another zone.
    if (Time == 0 || !ReadLogDateText(DateText.data(), DateText.size(), Fields))
        return;
    int64_t Seconds = WallClockSeconds(Fields);
    int64_t Year = 0;
    int Day = 0;
    int Month = 0;
    CivilFromDays(Seconds / 86400, Year, Month, Day);
    // What remains is the second of the day: 50136 gives 13 hours, 835 % 60 = 55 minutes and 36
    // seconds.
    Seconds %= 86400;
    AppendNumber(Out, Year, 4);
    Out.push_back('-');
    AppendNumber(Out, Month, 2);
    Out.push_back('-');
    AppendNumber(Out, Day, 2);
    Out.push_back('T');
    AppendNumber(Out, Seconds / 3600, 2);
    Out.push_back(':');
    AppendNumber(Out, Seconds / 60 % 60, 2);
    Out.push_back(':');
    AppendNumber(Out, Seconds % 60, 2);
    if (Fields.bHasOffset)
    {
        // In "10/Oct/2023:13:55:36 +0200" the sign and hours stand at 21 to 23 and the minutes at
        // 24 and 25; bHasOffset vouches for these positions.
        Out.append(DateText.data() + 21, 3);
        Out.push_back(':');
        Out.append(DateText.data() + 24, 2);
    }
}

// The store's record vector is dereferenced here, so the parser must already have one.
CRecordCsvRows::CRecordCsvRows(const CLogParser& LogParser, const CIpToCountryDb* pCountries,
                               const CCrawlerFacts* pCrawlerFacts)
    : CRecordCsvRows(LogParser, *LogParser.m_LogItems, pCountries, pCrawlerFacts)
{
}

CRecordCsvRows::CRecordCsvRows(const CLogParser& LogParser, const CLogItems& Items,
                               const CIpToCountryDb* pCountries, const CCrawlerFacts* pCrawlerFacts)
    : m_Items(Items), m_Bots(LogParser.m_BotIpNumbers, LogParser.m_BotIpv6Clients, Items),
      m_Countries(pCountries), m_pCrawlerFacts(pCrawlerFacts)
{
}

void CRecordCsvRows::WriteHeader(CCsvWriter& Writer)
{
    // Must keep the order of the AddField calls in WriteRow; nothing else ties a name to its
    // value.
    for (const char* pName :
         {"address", "time", "date_text", "status_text", "status", "request", "user_agent",
          "category", "country", "bot_family", "bot_purpose", "bot_verification"})
        Writer.AddField(pName);
    Writer.EndRow();
}

void CRecordCsvRows::UpdateClient(const CLogItem& Item)
{
    const uint64_t Key = GetClientKey(Item);
    // The flag tells the first record apart from a client whose key equals the initial 0.
    if (m_bHasLastClient && Key == m_LastClientKey)
        return;
    m_bHasLastClient = true;
    m_LastClientKey = Key;
    m_AddressText.clear();
    if (!Item.IsIpv6Client())
        AppendIpText(m_AddressText, Item.m_IpNumber);
    else
        m_AddressText = m_Items.FormatClient(Item);
    m_bBot = m_Bots.Contains(Item);
    m_Country = m_Countries.Get(Item, m_Items);
    const CClientEvidence* pClient =
        m_pCrawlerFacts ? m_pCrawlerFacts->Find(Item, m_Items) : nullptr;
    // These columns are views, so the texts behind them must stay in place until the next client
    // replaces them. A found client implies that the crawler facts exist, which makes the
    // dereference valid.
    m_Family = pClient ? std::string_view(m_pCrawlerFacts->GetFamilyName(*pClient)) : "";
    m_Purpose = pClient ? GetCrawlerPurposeKey(m_pCrawlerFacts->GetPurpose(*pClient)) : "";
    m_Verification = pClient ? GetCrawlerVerificationKey(pClient->Verification) : "";
}

void CRecordCsvRows::WriteRow(CCsvWriter& Writer, const CLogItem& Item)
{
    // Has to come before the cells are added, since it fills the client columns they read.
    UpdateClient(Item);
    // The parser stores a run of equal time stamps once, so the address tells them apart.
    if (Item.m_DateText.data() != m_pLastDateText || Item.m_DateText.size() != m_LastDateLength)
    {
        // Address and length are compared, not characters; an equal text stored elsewhere is just
        // formatted again with the same result.
        m_pLastDateText = Item.m_DateText.data();
        m_LastDateLength = Item.m_DateText.size();
        m_IsoTime.clear();
        AppendIsoTime(m_IsoTime, Item.m_DateText, Item.m_Time);
    }
    Writer.AddField(m_AddressText);
    Writer.AddField(m_IsoTime);
    Writer.AddField(Item.m_DateText);
    Writer.AddField(Item.m_StatusText);
    Writer.AddField(uint64_t(Item.GetStatus()));
    Writer.AddField(Item.m_Request);
    Writer.AddField(Item.m_UserAgent);
    Writer.AddField(m_bBot ? "Bot" : "General");
    Writer.AddField(m_Country);
    Writer.AddField(m_Family);
    Writer.AddField(m_Purpose);
    Writer.AddField(m_Verification);
    Writer.EndRow();
}

bool ExportRecordsCsv(std::FILE* pFile, const CLogParser& LogParser,
                      const CIpToCountryDb* pCountries, const CCrawlerFacts* pCrawlerFacts)
{
    CCsvWriter Writer(pFile);
    CRecordCsvRows Rows(LogParser, pCountries, pCrawlerFacts);
    CRecordCsvRows::WriteHeader(Writer);
    for (const CLogItem& Item : *LogParser.m_LogItems)
        Rows.WriteRow(Writer, Item);
    return Writer.Flush();
}

bool ExportRecordRowsCsv(std::FILE* pFile, const CLogParser& LogParser, const CLogItems& Items,
                         const std::vector<int32_t>& Rows, const CIpToCountryDb* pCountries,
                         const CCrawlerFacts* pCrawlerFacts)
{
    CCsvWriter Writer(pFile);
    CRecordCsvRows Writers(LogParser, Items, pCountries, pCrawlerFacts);
    CRecordCsvRows::WriteHeader(Writer);
    // Indexes outside the vector are skipped silently, so the file can have fewer rows than the
    // list: with 10 records, -1 and 10 write nothing.
    for (const int32_t Index : Rows)
        if (Index >= 0 && size_t(Index) < Items.size())
            Writers.WriteRow(Writer, Items[size_t(Index)]);
    return Writer.Flush();
}
