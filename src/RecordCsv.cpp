#include "RecordCsv.h"

#include "CsvWriter.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogParser.h"
#include "LogTime.h"

#include <algorithm>
#include <cstring>

namespace
{

int ReadDigits(std::string_view Text, size_t Pos, size_t Count)
{
    int Value = 0;
    for (size_t i = Pos; i < Pos + Count; ++i)
        Value = Value * 10 + (Text[i] - '0');
    return Value;
}

int MonthNumber(std::string_view Name)
{
    static const char* const Names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (Name == Names[i])
            return i + 1;
    return 0;
}

bool IsDigit(char Ch)
{
    return Ch >= '0' && Ch <= '9';
}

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
    if (Time == 0 || DateText.size() < 21)
        return;
    const int Month = MonthNumber(DateText.substr(3, 3));
    if (Month == 0)
        return;
    int64_t Seconds = DaysFromCivil(ReadDigits(DateText, 7, 4), Month, 1) * 86400 +
                      int64_t(ReadDigits(DateText, 0, 2) - 1) * 86400 +
                      ReadDigits(DateText, 12, 2) * 3600 + ReadDigits(DateText, 15, 2) * 60 +
                      ReadDigits(DateText, 18, 2);
    int64_t Year = 0;
    int Day = 0;
    int NormalMonth = 0;
    CivilFromDays(Seconds / 86400, Year, NormalMonth, Day);
    Seconds %= 86400;
    AppendNumber(Out, Year, 4);
    Out.push_back('-');
    AppendNumber(Out, NormalMonth, 2);
    Out.push_back('-');
    AppendNumber(Out, Day, 2);
    Out.push_back('T');
    AppendNumber(Out, Seconds / 3600, 2);
    Out.push_back(':');
    AppendNumber(Out, Seconds / 60 % 60, 2);
    Out.push_back(':');
    AppendNumber(Out, Seconds % 60, 2);
    const std::string_view Zone = DateText.substr(21);
    if (Zone.size() == 5 && (Zone[0] == '+' || Zone[0] == '-') && IsDigit(Zone[1]) &&
        IsDigit(Zone[2]) && IsDigit(Zone[3]) && IsDigit(Zone[4]))
    {
        Out.append(Zone.data(), 3);
        Out.push_back(':');
        Out.append(Zone.data() + 3, 2);
    }
}

CRecordCsvRows::CRecordCsvRows(const CLogParser& LogParser, const CIpToCountryDb* pCountries)
    : m_BotIpNumbers(LogParser.m_BotIpNumbers.begin(), LogParser.m_BotIpNumbers.end())
{
    if (pCountries == nullptr || !pCountries->IsSorted())
        return;
    const std::vector<IpRange>& Ranges = pCountries->GetRanges();
    m_RangeFirsts.reserve(Ranges.size());
    m_RangeLasts.reserve(Ranges.size());
    m_RangeCountries.reserve(Ranges.size());
    for (const IpRange& Range : Ranges)
    {
        m_RangeFirsts.push_back(Range.First);
        m_RangeLasts.push_back(Range.Last);
        m_RangeCountries.emplace_back(Range.Country, strnlen(Range.Country, sizeof(Range.Country)));
    }
}

void CRecordCsvRows::WriteHeader(CCsvWriter& Writer)
{
    for (const char* pName : {"address", "time", "date_text", "status_text", "status", "request",
                              "user_agent", "category", "country"})
        Writer.AddField(pName);
    Writer.EndRow();
}

void CRecordCsvRows::UpdateAddress(uint32_t IpNumber)
{
    if (m_bHasLastIp && IpNumber == m_LastIpNumber)
        return;
    m_bHasLastIp = true;
    m_LastIpNumber = IpNumber;
    m_AddressText.clear();
    AppendIpText(m_AddressText, IpNumber);
    m_bBot = m_BotIpNumbers.count(IpNumber) != 0;
    LookUpCountry(IpNumber);
}

// The same search as CIpToCountryDb::GetCountry: the first range ending at or after the
// address, if it starts at or before it.
void CRecordCsvRows::LookUpCountry(uint32_t IpNumber)
{
    m_Country = std::string_view();
    const auto Found = std::lower_bound(m_RangeLasts.begin(), m_RangeLasts.end(), IpNumber);
    const size_t Index = size_t(Found - m_RangeLasts.begin());
    if (Found != m_RangeLasts.end() && m_RangeFirsts[Index] <= IpNumber)
        m_Country = m_RangeCountries[Index];
}

void CRecordCsvRows::WriteRow(CCsvWriter& Writer, const CLogItem& Item)
{
    UpdateAddress(Item.m_IpNumber);
    // The parser stores a run of equal time stamps once, so the address tells them apart.
    if (Item.m_DateText.data() != m_pLastDateText || Item.m_DateText.size() != m_LastDateLength)
    {
        m_pLastDateText = Item.m_DateText.data();
        m_LastDateLength = Item.m_DateText.size();
        m_IsoTime.clear();
        AppendIsoTime(m_IsoTime, Item.m_DateText, Item.m_Time);
    }
    Writer.AddField(m_AddressText);
    Writer.AddField(m_IsoTime);
    Writer.AddField(Item.m_DateText);
    Writer.AddField(Item.m_StatusText);
    Writer.AddField(uint64_t(Item.m_Status));
    Writer.AddField(Item.m_Request);
    Writer.AddField(Item.m_UserAgent);
    Writer.AddField(m_bBot ? "Bot" : "General");
    Writer.AddField(m_Country);
    Writer.EndRow();
}

bool ExportRecordsCsv(std::FILE* pFile, const CLogParser& LogParser,
                      const CIpToCountryDb* pCountries)
{
    CCsvWriter Writer(pFile);
    CRecordCsvRows Rows(LogParser, pCountries);
    CRecordCsvRows::WriteHeader(Writer);
    for (const CLogItem& Item : *LogParser.m_LogItems)
        Rows.WriteRow(Writer, Item);
    return Writer.Flush();
}

bool ExportRecordRowsCsv(std::FILE* pFile, const CLogParser& LogParser, const CLogItems& Items,
                         const std::vector<int32_t>& Rows, const CIpToCountryDb* pCountries)
{
    CCsvWriter Writer(pFile);
    CRecordCsvRows Writers(LogParser, pCountries);
    CRecordCsvRows::WriteHeader(Writer);
    for (const int32_t Index : Rows)
        if (Index >= 0 && size_t(Index) < Items.size())
            Writers.WriteRow(Writer, Items[size_t(Index)]);
    return Writer.Flush();
}
