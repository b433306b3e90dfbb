// Time stamps of log lines: reading "10/Oct/2023:13:55:36 +0200" as local time, and showing it.
#pragma once

#include "LogItems.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

// The fields of a time stamp as written: "10/Oct/2023:13:55:36 +0200".
struct CLogDateFields
{
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    // The logged offset from UTC, when the time is followed by exactly +hhmm or -hhmm.
    bool bHasOffset = false;
    int32_t OffsetSeconds = 0;
};

// Reads "10/Oct/2023:13:55:36 +0200" as local time; false leaves Time untouched. The logged
// offset is not read: a record's time is the wall-clock time written, on the local clock.
bool ParseLogTime(const char* pText, size_t Length, int64_t& Time);
// Reads the time stamp layout that ParseLogTime accepts, and the logged offset after it; false
// (Fields untouched) for a text ParseLogTime refuses.
bool ReadLogDateText(const char* pText, size_t Length, CLogDateFields& Fields);
// The wall-clock time of the fields counted in seconds from 1970-01-01 00:00 as if no time zone
// existed; a day past the month's end and a 60th minute or second carry on, as mktime does.
int64_t WallClockSeconds(const CLogDateFields& Fields);
// The instant a time stamp denotes: by its logged offset when it has one, else read as local
// time like ParseLogTime. For ordering logs: when the clocks go back, the repeated local hour
// makes wall-clock times ambiguous, while the logged offsets tell the instants apart.
bool ParseLogInstant(const char* pText, size_t Length, int64_t& Time);
// Local wall-clock seconds minus UTC seconds at the instant Time; false when the C library
// cannot tell.
bool UtcOffsetAt(int64_t Time, int64_t& Offset);
// A time as local date and time in the strftime format ("%x %X" as in the Date column); empty
// when it cannot be shown.
wxString FormatLocalTime(int64_t Time, const wchar_t* pFormat);
// The display text of a record's time stamp: local "%x %X", or the raw date text without a time.
wxString FormatLogItemTime(const CLogItem& Item);

// Reads time stamps exactly as ParseLogTime does, but calls mktime only where the local UTC
// offset changes: for a day (or else an hour) whose offset is the same everywhere near it, the
// time is the offset-free wall-clock count minus that offset. Each thread of a parse needs an
// instance of its own; the time zone is read when the instance is made.
class CLogTimeParser
{
public:
    CLogTimeParser();
    bool Parse(const char* pText, size_t Length, int64_t& Time);

private:
    // A run of wall-clock time (a day or an hour) and the time_t of its first second, valid
    // when the zone's offset is one and the same across and around it.
    struct CWallSpan
    {
        int64_t Key = INT64_MIN;
        int64_t Base = 0;
        bool bStable = false;
    };
    static constexpr size_t DAY_SLOTS = 8;
    static constexpr size_t HOUR_SLOTS = 64;

    const CWallSpan& GetDay(int64_t DayNumber);
    const CWallSpan& GetHour(int64_t HourNumber);

    CWallSpan m_Days[DAY_SLOTS];
    CWallSpan m_Hours[HOUR_SLOTS];
};

// The instant of a local wall-clock time, read as ParseLogTime reads a time stamp: a time that
// occurs twice is its first occurrence, a skipped one is read as standard time. Fields past their
// range count on into the next unit (day 32 is the next month's first). False when the C library
// cannot convert it.
bool LocalWallTimeToEpoch(int Year, int Month, int Day, int Hour, int Minute, int Second,
                          int64_t& Time);

// Days from 1970-01-01 of a proleptic Gregorian date (a day past the month's end counts on).
int64_t DaysFromCivil(int64_t Year, int Month, int Day);
// The proleptic Gregorian date of a day number (days from 1970-01-01); month and day from 1.
void CivilFromDays(int64_t Days, int64_t& Year, int& Month, int& Day);
