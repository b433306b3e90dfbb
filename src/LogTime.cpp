#include "LogTime.h"

#include "DisplayText.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace
{

// ---- Time stamps ----

bool ReadDigits(const char* pText, int Count, int& Value)
{
    int Result = 0;
    for (int Index = 0; Index < Count; ++Index)
    {
        const unsigned Digit = unsigned(static_cast<unsigned char>(pText[Index])) - '0';
        if (Digit > 9)
            return false;
        Result = Result * 10 + int(Digit);
    }
    Value = Result;
    return true;
}

// The three bytes of a month name as one number, for comparing all three at once.
constexpr uint32_t MonthKey(const char* pName)
{
    return uint32_t(static_cast<unsigned char>(pName[0])) |
           uint32_t(static_cast<unsigned char>(pName[1])) << 8 |
           uint32_t(static_cast<unsigned char>(pName[2])) << 16;
}

int ReadMonth(const char* pText)
{
    static constexpr uint32_t MONTHS[12] = {MonthKey("Jan"), MonthKey("Feb"), MonthKey("Mar"),
                                            MonthKey("Apr"), MonthKey("May"), MonthKey("Jun"),
                                            MonthKey("Jul"), MonthKey("Aug"), MonthKey("Sep"),
                                            MonthKey("Oct"), MonthKey("Nov"), MonthKey("Dec")};
    const uint32_t Key = MonthKey(pText);
    for (int Month = 0; Month < 12; ++Month)
        if (MONTHS[Month] == Key)
            return Month + 1;
    return 0;
}

// Checks the fixed layout "dd/Mon/yyyy:hh:mm:ss " and the ranges; the zone offset is not read.
bool ReadLogTimeFields(const char* pText, size_t Length, CLogDateFields& Fields)
{
    if (pText == nullptr || Length < 21 || pText[2] != '/' || pText[6] != '/' || pText[11] != ':' ||
        pText[14] != ':' || pText[17] != ':' || pText[20] != ' ')
        return false;
    CLogDateFields Result;
    Result.Month = ReadMonth(pText + 3);
    if (!ReadDigits(pText, 2, Result.Day) || Result.Day < 1 || Result.Day > 31 ||
        Result.Month == 0 || !ReadDigits(pText + 7, 4, Result.Year) || Result.Year < 1970 ||
        !ReadDigits(pText + 12, 2, Result.Hour) || Result.Hour > 23 ||
        !ReadDigits(pText + 15, 2, Result.Minute) || Result.Minute > 60 ||
        !ReadDigits(pText + 18, 2, Result.Second) || Result.Second > 60)
        return false;
    Fields = Result;
    return true;
}

// mktime of the fields with the given daylight-saving flag; false unless the result is an
// instant whose local time has that flag.
bool LocalTimeWithFlag(const CLogDateFields& Fields, int bDaylightSaving, time_t& Result)
{
    struct tm Calendar;
    std::memset(&Calendar, 0, sizeof(Calendar));
    Calendar.tm_sec = Fields.Second;
    Calendar.tm_min = Fields.Minute;
    Calendar.tm_hour = Fields.Hour;
    Calendar.tm_mday = Fields.Day;
    Calendar.tm_mon = Fields.Month - 1;
    Calendar.tm_year = Fields.Year - 1900;
    Calendar.tm_isdst = bDaylightSaving;
    Result = std::mktime(&Calendar);
    return Result != time_t(-1) && (Calendar.tm_isdst > 0) == (bDaylightSaving > 0);
}

// The library decides whether daylight-saving time applies, so that a summer time stamp means
// the wall-clock time written in it. Left to itself, mktime resolves a wall-clock time that
// occurs twice (the hour repeated when the clocks go back) or never (the hour skipped) by its
// previous call, which would make a record's time depend on the lines before it and on which
// thread parsed it. Here the answer depends on the time stamp alone: a repeated time is its
// first occurrence, a skipped one is read as standard time.
bool LocalTimeToEpoch(const CLogDateFields& Fields, int64_t& Time)
{
    time_t Standard = 0;
    time_t Summer = 0;
    const bool bStandard = LocalTimeWithFlag(Fields, 0, Standard);
    const bool bSummer = LocalTimeWithFlag(Fields, 1, Summer);
    time_t Result = Standard;
    if (bStandard && bSummer)
        Result = std::min(Standard, Summer);
    else if (bSummer)
        Result = Summer;
    if (Result == time_t(-1))
        return false;
    Time = int64_t(Result);
    return true;
}

// Real zones lie within 15 hours of UTC.
constexpr int64_t MAX_UTC_OFFSET = 15 * 3600;

// Finds the time_t of wall time WallStart if the zone's offset is one and the same at every
// instant that any wall time of [WallStart, WallStart + WallLength] could denote. Then each of
// those wall times exists exactly once, and mktime gives WallStart + n - Offset for WallStart + n
// whatever it guesses first. Offsets are sampled hourly: no zone changes its offset twice within
// an hour.
bool FindStableBase(int64_t WallStart, int64_t WallLength, int64_t& Base)
{
    int64_t Guess = 0;
    int64_t Offset = 0;
    if (!UtcOffsetAt(WallStart, Guess) || !UtcOffsetAt(WallStart - Guess, Offset) ||
        Offset > MAX_UTC_OFFSET || Offset < -MAX_UTC_OFFSET)
        return false;
    const int64_t First = WallStart - MAX_UTC_OFFSET;
    const int64_t Last = WallStart + WallLength + MAX_UTC_OFFSET;
    for (int64_t Instant = First;; Instant = std::min(Instant + 3600, Last))
    {
        int64_t Sample = 0;
        if (!UtcOffsetAt(Instant, Sample) || Sample != Offset)
            return false;
        if (Instant == Last)
            break;
    }
    Base = WallStart - Offset;
    return true;
}

} // namespace

// Days from 1970-01-01 of a proleptic Gregorian date; a day past the month's end simply counts
// on into the next month, as mktime does.
int64_t DaysFromCivil(int64_t Year, int Month, int Day)
{
    Year -= Month <= 2;
    const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
    const int64_t YearOfEra = Year - Era * 400;
    const int64_t DayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
    const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + DayOfEra - 719468;
}

void CivilFromDays(int64_t Days, int64_t& Year, int& Month, int& Day)
{
    Days += 719468;
    const int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
    const int64_t DayOfEra = Days - Era * 146097;
    const int64_t YearOfEra =
        (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    const int64_t MonthIndex = (5 * DayOfYear + 2) / 153;
    Day = int(DayOfYear - (153 * MonthIndex + 2) / 5 + 1);
    Month = int(MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9);
    Year = YearOfEra + Era * 400 + (Month <= 2);
}

bool LocalWallTimeToEpoch(int Year, int Month, int Day, int Hour, int Minute, int Second,
                          int64_t& Time)
{
    CLogDateFields Fields;
    Fields.Year = Year;
    Fields.Month = Month;
    Fields.Day = Day;
    Fields.Hour = Hour;
    Fields.Minute = Minute;
    Fields.Second = Second;
    return LocalTimeToEpoch(Fields, Time);
}

bool ParseLogTime(const char* pText, size_t Length, int64_t& Time)
{
    CLogDateFields Fields;
    return ReadLogTimeFields(pText, Length, Fields) && LocalTimeToEpoch(Fields, Time);
}

bool ReadLogDateText(const char* pText, size_t Length, CLogDateFields& Fields)
{
    CLogDateFields Result;
    if (!ReadLogTimeFields(pText, Length, Result))
        return false;
    const char* pZone = pText + 21;
    int Hours = 0;
    int Minutes = 0;
    if (Length == 26 && (pZone[0] == '+' || pZone[0] == '-') && ReadDigits(pZone + 1, 2, Hours) &&
        ReadDigits(pZone + 3, 2, Minutes))
    {
        Result.bHasOffset = true;
        Result.OffsetSeconds = (pZone[0] == '-' ? -1 : 1) * (Hours * 3600 + Minutes * 60);
    }
    Fields = Result;
    return true;
}

int64_t WallClockSeconds(const CLogDateFields& Fields)
{
    return DaysFromCivil(Fields.Year, Fields.Month, Fields.Day) * 86400 +
           int64_t(Fields.Hour) * 3600 + int64_t(Fields.Minute) * 60 + Fields.Second;
}

bool ParseLogInstant(const char* pText, size_t Length, int64_t& Time)
{
    CLogDateFields Fields;
    if (!ReadLogDateText(pText, Length, Fields))
        return false;
    if (!Fields.bHasOffset)
        return LocalTimeToEpoch(Fields, Time);
    Time = WallClockSeconds(Fields) - Fields.OffsetSeconds;
    return true;
}

bool UtcOffsetAt(int64_t Time, int64_t& Offset)
{
    const time_t Instant = time_t(Time);
    struct tm Local;
    if (localtime_r(&Instant, &Local) == nullptr)
        return false;
    const int64_t Wall =
        DaysFromCivil(int64_t(Local.tm_year) + 1900, Local.tm_mon + 1, Local.tm_mday) * 86400 +
        Local.tm_hour * 3600 + Local.tm_min * 60 + Local.tm_sec;
    Offset = Wall - Time;
    return true;
}

wxString FormatLocalTime(int64_t Time, const wchar_t* pFormat)
{
    // The C library's formatting, as wxDateTime::Format uses it for times in the 32-bit range;
    // outside it (before 1970 UTC or from 2038 on) wxDateTime formats by itself and shows
    // some years wrongly (2100 as "0").
    const time_t Instant = time_t(Time);
    struct tm Local;
    wchar_t Buffer[128];
    if (localtime_r(&Instant, &Local) == nullptr ||
        std::wcsftime(Buffer, sizeof(Buffer) / sizeof(Buffer[0]), pFormat, &Local) == 0)
        return wxString();
    return wxString(Buffer);
}

wxString FormatLogItemTime(const CLogItem& Item)
{
    if (Item.m_Time == 0)
        return ToDisplayText(Item.m_DateText);
    const wxString Text = FormatLocalTime(Item.m_Time, L"%x %X");
    return Text.empty() ? ToDisplayText(Item.m_DateText) : Text;
}

// ---- CLogTimeParser ----

CLogTimeParser::CLogTimeParser()
{
    // localtime_r need not look at TZ again by itself.
    tzset();
}

const CLogTimeParser::CWallSpan& CLogTimeParser::GetDay(int64_t DayNumber)
{
    CWallSpan& Span = m_Days[size_t(DayNumber) % DAY_SLOTS];
    if (Span.Key != DayNumber)
    {
        Span.Key = DayNumber;
        // Hour 23, minute 60 and second 60 reach 00:01:00 of the next day.
        Span.bStable = FindStableBase(DayNumber * 86400, 86400 + 60, Span.Base);
    }
    return Span;
}

const CLogTimeParser::CWallSpan& CLogTimeParser::GetHour(int64_t HourNumber)
{
    CWallSpan& Span = m_Hours[size_t(HourNumber) % HOUR_SLOTS];
    if (Span.Key != HourNumber)
    {
        Span.Key = HourNumber;
        Span.bStable = FindStableBase(HourNumber * 3600, 3600 + 60, Span.Base);
    }
    return Span;
}

bool CLogTimeParser::Parse(const char* pText, size_t Length, int64_t& Time)
{
    CLogDateFields Fields;
    if (!ReadLogTimeFields(pText, Length, Fields))
        return false;
    const int64_t DayNumber = DaysFromCivil(Fields.Year, Fields.Month, Fields.Day);
    const int64_t MinuteSecond = int64_t(Fields.Minute) * 60 + Fields.Second;
    int64_t Result = 0;
    const CWallSpan& Day = GetDay(DayNumber);
    if (Day.bStable)
        Result = Day.Base + int64_t(Fields.Hour) * 3600 + MinuteSecond;
    else
    {
        // Near an offset change only the hours clear of it are counted; the rest asks mktime.
        const CWallSpan& Hour = GetHour(DayNumber * 24 + Fields.Hour);
        if (!Hour.bStable)
            return LocalTimeToEpoch(Fields, Time);
        Result = Hour.Base + MinuteSecond;
    }
    if (Result == -1)
        return false;
    Time = Result;
    return true;
}
