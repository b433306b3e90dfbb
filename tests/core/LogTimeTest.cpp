/*
 * Checks how log stamps such as 10/Oct/2023:13:55:36 +0200 become seconds since 1970, and how
 * those seconds become dates and display text again. ParseLogTime is tested against fixed numbers
 * and then serves as the reference for the caching CLogTimeParser: Stamp and HourlyStamps build
 * the texts, and ExpectCacheAgrees runs both parsers over them. The later tests compare the
 * offset-aware reading, the day arithmetic and the local formatting with gmtime_r, timegm,
 * localtime_r and strftime. Results depend on the process-wide time zone and locale, so the scoped
 * objects must be constructed before anything is parsed or formatted.
 */
#include "LogTime.h"
#include "LogParser.h"

#include "TestSupport.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{
// Switches every category of the C library locale for its lifetime.
class CScopedCLocale
{
public:
    CScopedCLocale()
    {
        // A null locale argument only queries. The string returned belongs to the C library and
        // may be overwritten by the next setlocale call, so it is copied before the switch below.
        const char* pOld = std::setlocale(LC_ALL, nullptr);
        m_Old = pOld ? pOld : "C";
        std::setlocale(LC_ALL, "C");
    }
    // Restores by name, so nested or consecutive scopes must end in reverse order of construction,
    // as stack objects do.
    ~CScopedCLocale() { std::setlocale(LC_ALL, m_Old.c_str()); }

private:
    std::string m_Old;
};

struct CTimeCase
{
    // A std::string and not a char pointer, because one case holds a NUL byte in the seconds field
    // and has to keep its full length of 26 bytes.
    std::string Text;
    bool bValid;
    // Expected seconds since 1970, with the logged offset ignored: +0200 and -0700 give the same
    // number. Overflowing fields carry on, so 31/Feb is 3 March, and 10/Oct 23:60:60 is 00:01:00
    // on 11 October. Not compared when bValid is false.
    int64_t Time;
};

// Under TZ=UTC.
const CTimeCase UtcCases[] = {
    {"10/Oct/2023:13:55:36 +0200", true, 1696946136},
    {"10/Oct/2023:13:55:36 -0700", true, 1696946136},
    {"10/Oct/2023:13:55:36 garbage", true, 1696946136},
    {"10/Oct/2023:13:55:36 ", true, 1696946136},
    {"31/Feb/2023:10:00:00 +0000", true, 1677837600},
    {"29/Feb/2023:00:00:00 +0000", true, 1677628800},
    {"10/Oct/2023:13:60:00 +0000", true, 1696946400},
    {"10/Oct/2023:13:59:60 +0000", true, 1696946400},
    {"10/Oct/2023:23:60:60 +0000", true, 1696982460},
    {"31/Dec/2023:23:60:60 +0000", true, 1704067260},
    {"31/Dec/9999:23:59:59 +0000", true, 253402300799},
    {"01/Jan/1970:00:00:00 +0000", true, 0},
    {"10/oct/2023:13:55:36 +0200", false, 0},
    {"10/OCT/2023:13:55:36 +0200", false, 0},
    {"10/Okt/2023:13:55:36 +0200", false, 0},
    {"10/Oct/1969:13:55:36 +0200", false, 0},
    {"31/Dec/1969:23:59:59 +0000", false, 0},
    {"10/Oct/2023:13:55:36", false, 0},
    {"10/Oct/2023:13:55:36+0200", false, 0},
    {"00/Oct/2023:13:55:36 +0200", false, 0},
    {"32/Oct/2023:13:55:36 +0200", false, 0},
    {"10/Oct/2023:24:00:00 +0200", false, 0},
    {"10/Oct/2023:13:61:00 +0200", false, 0},
    {"10/Oct/2023:13:55:61 +0200", false, 0},
    {"1a/Oct/2023:13:55:36 +0200", false, 0},
    {" 1/Oct/2023:13:55:36 +0200", false, 0},
    {"10/Oct/2023:1 :55:36 +0200", false, 0},
    {"10/Oct/+023:13:55:36 +0200", false, 0},
    {"10-Oct-2023 13:55:36 +0200", false, 0},
    {"2023-10-10T13:55:36+02:00", false, 0},
    {std::string("10/Oct/2023:13:55:3\0 +0200", 26), false, 0},
    {"", false, 0},
};

// Member order matters: HourlyStamps fills this with a brace list of day, month, hour, minute,
// second.
struct CStampParts
{
    int Day;
    // Not owned; the callers here pass string literals.
    const char* pMonth;
    int Hour;
    int Minute;
    int Second;
};

// The offset is fixed at +0000, which is harmless because ParseLogTime reads the wall-clock time
// in the local zone. Under Europe/Berlin, 26/Mar/2023:02:30:00 +0000 is therefore a time in the
// skipped hour.
std::string Stamp(const CStampParts& Parts, int Year = 2023)
{
    char Buffer[64];
    std::snprintf(Buffer, sizeof(Buffer), "%02d/%s/%04d:%02d:%02d:%02d +0000", Parts.Day,
                  Parts.pMonth, Year, Parts.Hour, Parts.Minute, Parts.Second);
    return Buffer;
}

// The stamps of the given days, hour by hour in file order, with the minute and second values
// that matter for the carry: 0, the last regular value and 60.
std::vector<std::string> HourlyStamps(const std::vector<std::pair<int, const char*>>& Days,
                                      int FirstHour = 0, int LastHour = 23)
{
    std::vector<std::string> Stamps;
    // The values of 60 carry: {0, 60} is one minute past the hour, {60, 0} the next full hour,
    // {60, 60} a minute after that. The following hour starts again at {0, 0}, so the sequence
    // steps back by a minute, for example from 05:60:60, which is 06:01:00, to 06:00:00.
    const std::pair<int, int> MinuteSeconds[] = {{0, 0},   {0, 60}, {30, 0}, {59, 59},
                                                 {59, 60}, {60, 0}, {60, 60}};
    for (const auto& Day : Days)
        for (int Hour = FirstHour; Hour <= LastHour; ++Hour)
            for (const auto& MinuteSecond : MinuteSeconds)
                Stamps.push_back(
                    Stamp({Day.first, Day.second, Hour, MinuteSecond.first, MinuteSecond.second}));
    return Stamps;
}

// Parses the stamps in order, once with mktime for every stamp and once with the cache; both
// must give the same times and the same failures.
void ExpectCacheAgrees(const std::vector<std::string>& Stamps, const char* pZone)
{
    // The zone must already be set by the caller; pZone only labels a failure.
    std::vector<std::pair<bool, int64_t>> Direct;
    for (const std::string& Text : Stamps)
    {
        int64_t Time = -7;
        const bool bOk = ParseLogTime(Text.data(), Text.size(), Time);
        Direct.emplace_back(bOk, Time);
    }
    // One parser takes the whole list, so whatever it keeps from one stamp is in play for the
    // next. It is new for each call, so nothing carries over from another zone.
    CLogTimeParser Parser;
    for (size_t Index = 0; Index < Stamps.size(); ++Index)
    {
        // Both passes start from the same value, so a failed parse that writes to its output in
        // only one of them shows as a difference.
        int64_t Time = -7;
        const bool bOk = Parser.Parse(Stamps[Index].data(), Stamps[Index].size(), Time);
        // Ends this helper at the first difference, but the calling test still goes on to its next
        // list.
        ASSERT_EQ(std::make_pair(bOk, Time), Direct[Index]) << pZone << " " << Stamps[Index];
    }
}
} // namespace

TEST(LogTime, FixedLayoutUnderUtc)
{
    CScopedTimeZone Zone("UTC");
    // Shared by all cases, so refused stamps come between accepted ones and must not disturb what
    // the cache returns afterwards.
    CLogTimeParser Cached;
    for (const CTimeCase& Case : UtcCases)
    {
        int64_t Time = -7;
        EXPECT_EQ(ParseLogTime(Case.Text.data(), Case.Text.size(), Time), Case.bValid) << Case.Text;
        // A refused stamp must leave the output as it was, hence the starting value of -7 is
        // expected back.
        EXPECT_EQ(Time, Case.bValid ? Case.Time : -7) << Case.Text;
        int64_t CachedTime = -7;
        EXPECT_EQ(Cached.Parse(Case.Text.data(), Case.Text.size(), CachedTime), Case.bValid)
            << Case.Text;
        EXPECT_EQ(CachedTime, Time) << Case.Text;
    }
}

TEST(LogTime, StampsShowAsWrittenInLocalTime)
{
    // The offsets in the texts match Berlin's own on those dates, so the display must repeat the
    // logged wall-clock time.
    CScopedTimeZone Zone("Europe/Berlin");
    CScopedCLocale Locale;
    struct CCase
    {
        const char* pText;
        int64_t Time;
        const char* pDisplay;
    };
    const CCase Cases[] = {
        {"15/Jul/2023:13:55:36 +0200", 1689422136, "07/15/23 13:55:36"},
        {"15/Jan/2023:13:55:36 +0100", 1673787336, "01/15/23 13:55:36"},
        // Outside the 32-bit range of time_t.
        {"01/Jan/1970:00:30:00 +0100", -1800, "01/01/70 00:30:00"},
        {"01/Jan/2100:00:00:00 +0100", 4102441200, "01/01/00 00:00:00"},
        {"31/Dec/9999:23:59:59 +0100", 253402297199, "12/31/99 23:59:59"},
    };
    for (const CCase& Case : Cases)
    {
        CLogItem Item;
        // The date text is set as well, but its layout differs from the expected display, so a
        // match shows that the display was made from m_Time.
        Item.m_DateText = Case.pText;
        ASSERT_TRUE(ParseLogTime(Case.pText, std::strlen(Case.pText), Item.m_Time));
        EXPECT_EQ(Item.m_Time, Case.Time) << Case.pText;
        EXPECT_EQ(FormatLogItemTime(Item), wxString(Case.pDisplay)) << Case.pText;
    }
}

TEST(LogTime, RecordWithoutTimeShowsItsDateText)
{
    CLogItem Item;
    // The lower-case month is one the parser refuses, so m_Time is left at its default and the
    // text itself must be shown.
    Item.m_DateText = "10/oct/2023:13:55:36 +0200";
    EXPECT_EQ(FormatLogItemTime(Item), wxString("10/oct/2023:13:55:36 +0200"));
    Item.m_DateText = std::string_view();
    EXPECT_TRUE(FormatLogItemTime(Item).empty());
    // Bytes that are no text in the locale still show, one character per byte.
    Item.m_DateText = "\xff\xfe";
    EXPECT_EQ(FormatLogItemTime(Item).length(), 2u);
}

TEST(LogTime, CacheAgreesWithMktimeAcrossDaylightSavingChanges)
{
    CScopedTimeZone Zone("Europe/Berlin");
    // Hours 1 to 4 enclose both changes of 2023 in Berlin: 02:00 jumps to 03:00 on 26 March, and
    // 03:00 falls back to 02:00 on 29 October.
    ExpectCacheAgrees(HourlyStamps({{26, "Mar"}, {29, "Oct"}}, 1, 4), "Europe/Berlin");
    ExpectCacheAgrees(
        HourlyStamps(
            {{25, "Mar"}, {26, "Mar"}, {27, "Mar"}, {28, "Oct"}, {29, "Oct"}, {30, "Oct"}}),
        "Europe/Berlin");
    // Before 1970-01-01 00:00 UTC: mktime gives -1 for 00:59:59 local, which fails.
    const std::vector<std::string> Epoch = {
        "01/Jan/1970:00:00:00 +0100", "01/Jan/1970:00:59:59 +0100", "01/Jan/1970:01:00:00 +0100"};
    ExpectCacheAgrees(Epoch, "Europe/Berlin");
    int64_t Time = -7;
    // Agreement alone would also hold if both parsers accepted this stamp, so the refusal is
    // checked directly. Only the value -1 is affected, since it doubles as the error return of
    // mktime; 00:30:00 on that day parses as -1800.
    EXPECT_FALSE(ParseLogTime(Epoch[1].data(), Epoch[1].size(), Time));
}

TEST(LogTime, CacheAgreesWithMktimeEveryHourOfAYear)
{
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // February has 28 days because Stamp defaults to 2023. The table gives 365 days, and with 24
    // hours and 7 minute-second pairs 61320 stamps.
    static const int MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::vector<std::pair<int, const char*>> Days;
    for (int Month = 0; Month < 12; ++Month)
        for (int Day = 1; Day <= MonthDays[Month]; ++Day)
            Days.emplace_back(Day, Months[Month]);
    // Built once, since the texts do not depend on the zone; only their reading does.
    const std::vector<std::string> Stamps = HourlyStamps(Days);
    // Whole-hour and half-hour changes, both hemispheres, and zones without any change.
    for (const char* pZone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                              "America/Santiago", "Asia/Kolkata", "UTC"})
    {
        CScopedTimeZone Zone(pZone);
        ExpectCacheAgrees(Stamps, pZone);
    }
}

// Day numbers and dates convert both ways, around 1970, leap days and the 400-year cycle, and
// agree with the C library's UTC calendar.
TEST(LogTime, DayNumbersAndDatesConvertBothWays)
{
    const struct
    {
        int64_t Year;
        int Month;
        int Day;
        int64_t Days;
    } Cases[] = {{1970, 1, 1, 0},       {1969, 12, 31, -1},    {2000, 2, 29, 11016},
                 {2000, 3, 1, 11017},   {1900, 3, 1, -25508},  {2023, 10, 10, 19640},
                 {1600, 1, 1, -135140}, {2400, 12, 31, 157419}};
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(DaysFromCivil(Case.Year, Case.Month, Case.Day), Case.Days) << Case.Year;
        int64_t Year = 0;
        int Month = 0;
        int Day = 0;
        CivilFromDays(Case.Days, Year, Month, Day);
        EXPECT_EQ(Year, Case.Year) << Case.Days;
        EXPECT_EQ(Month, Case.Month) << Case.Days;
        EXPECT_EQ(Day, Case.Day) << Case.Days;
    }
    // Covers roughly the years 1422 to 2517, more than two full 400-year cycles of 146097 days.
    // The step of 97 shares no factor with that cycle, so the samples keep falling on different
    // places in it.
    for (int64_t Days = -200000; Days <= 200000; Days += 97)
    {
        const time_t Seconds = time_t(Days) * 86400;
        struct tm Utc;
        ASSERT_NE(gmtime_r(&Seconds, &Utc), nullptr);
        int64_t Year = 0;
        int Month = 0;
        int Day = 0;
        CivilFromDays(Days, Year, Month, Day);
        // struct tm counts years from 1900 and months from 0, while CivilFromDays gives the full
        // year and months from 1.
        ASSERT_EQ(Year, Utc.tm_year + 1900) << Days;
        ASSERT_EQ(Month, Utc.tm_mon + 1) << Days;
        ASSERT_EQ(Day, Utc.tm_mday) << Days;
        ASSERT_EQ(DaysFromCivil(Year, Month, Day), Days);
    }
}

// The instant of a stamp with a logged offset is the C library's UTC calendar of its wall-clock
// time minus the offset, whatever the local zone; without one it is the local reading.
TEST(LogTime, InstantsByTheLoggedOffsetAgreeWithTheUtcCalendar)
{
    // Differs from most of the offsets below, so reading a stamp as local time instead of by its
    // offset would fail.
    CScopedTimeZone Zone("America/New_York");
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const struct
    {
        const char* pOffset;
        // Positive east of UTC, so it is subtracted to reach UTC: +0530 is 5 * 3600 + 30 * 60 =
        // 19800.
        int64_t Seconds;
    } Offsets[] = {{"+0000", 0},     {"-0400", -4 * 3600}, {"-0500", -5 * 3600},
                   {"+0530", 19800}, {"+1400", 14 * 3600}, {"-0930", -34200},
                   {"+1245", 45900}};
    for (int Year : {1970, 1999, 2020, 2024, 2038, 2100})
        for (int Month = 0; Month < 12; ++Month)
            for (int Day : {1, 15, 29, 31})
                for (const auto& Offset : Offsets)
                {
                    char Text[40];
                    // The time of day is derived from the day to vary all fields: day 15 gives
                    // 09:15:15, day 31 gives 01:43:31.
                    std::snprintf(Text, sizeof(Text), "%02d/%s/%04d:%02d:%02d:%02d %s", Day,
                                  Months[Month], Year, (Day * 7) % 24, (Day * 13) % 60, Day % 60,
                                  Offset.pOffset);
                    struct tm Calendar;
                    std::memset(&Calendar, 0, sizeof(Calendar));
                    Calendar.tm_year = Year - 1900;
                    Calendar.tm_mon = Month;
                    Calendar.tm_mday = Day;
                    Calendar.tm_hour = (Day * 7) % 24;
                    Calendar.tm_min = (Day * 13) % 60;
                    Calendar.tm_sec = Day % 60;
                    // timegm carries a day past the month's end on, as the reader does.
                    const int64_t Expected = int64_t(timegm(&Calendar)) - Offset.Seconds;
                    int64_t Time = -7;
                    ASSERT_TRUE(ParseLogInstant(Text, std::strlen(Text), Time)) << Text;
                    ASSERT_EQ(Time, Expected) << Text;
                    CLogDateFields Fields;
                    ASSERT_TRUE(ReadLogDateText(Text, std::strlen(Text), Fields));
                    EXPECT_TRUE(Fields.bHasOffset);
                    EXPECT_EQ(Fields.OffsetSeconds, Offset.Seconds) << Text;
                    // The wall-clock value is the stamp read as if it were UTC, so adding the
                    // offset back must give it.
                    ASSERT_EQ(WallClockSeconds(Fields), Expected + Offset.Seconds) << Text;
                }
    // Without an offset that reads as one, the stamp is local time, as the parse reads it.
    for (const char* pText : {"01/Nov/2020:01:30:00 EST", "01/Nov/2020:01:30:00 +05",
                              "01/Nov/2020:01:30:00 +0500 extra", "15/Jul/2023:13:55:36 -04:00"})
    {
        // The two start values differ, so outputs left unwritten could not pass as equal. In New
        // York 01:30 on 1 November 2020 occurs twice, and both functions must choose the same
        // occurrence.
        int64_t Instant = -7;
        int64_t Local = -8;
        ASSERT_TRUE(ParseLogInstant(pText, std::strlen(pText), Instant)) << pText;
        ASSERT_TRUE(ParseLogTime(pText, std::strlen(pText), Local)) << pText;
        EXPECT_EQ(Instant, Local) << pText;
        CLogDateFields Fields;
        ASSERT_TRUE(ReadLogDateText(pText, std::strlen(pText), Fields));
        EXPECT_FALSE(Fields.bHasOffset) << pText;
    }
    // What the parse refuses, the reader refuses too.
    for (const char* pText : {"10/oct/2023:13:55:36 +0200", "10/Oct/1969:13:55:36 +0200",
                              "10/Oct/2023:13:55:36+0200", "garbage"})
    {
        int64_t Time = -7;
        CLogDateFields Fields;
        EXPECT_FALSE(ParseLogInstant(pText, std::strlen(pText), Time)) << pText;
        EXPECT_FALSE(ReadLogDateText(pText, std::strlen(pText), Fields)) << pText;
        EXPECT_EQ(Time, -7);
    }
}

TEST(LogTime, LocalFormattingAndOffsetAgreeWithTheCLibrary)
{
    CScopedCLocale Locale;
    for (const char* pZone : {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "UTC"})
    {
        CScopedTimeZone Zone(pZone);
        for (const int64_t Time : {int64_t(0), int64_t(1604208600), int64_t(1604211000),
                                   int64_t(1689422136), int64_t(4102441200)})
        {
            // 1604208600 and 1604211000 lie on either side of New York's change on 1 November
            // 2020: 01:30 summer time, then 01:10 standard time. The later instant has the earlier
            // clock time, and its offset goes from -14400 to -18000.
            const time_t Instant = time_t(Time);
            struct tm Local;
            ASSERT_NE(localtime_r(&Instant, &Local), nullptr);
            char Expected[64];
            std::strftime(Expected, sizeof(Expected), "%x %X", &Local);
            EXPECT_EQ(FormatLocalTime(Time, L"%x %X"), wxString(Expected)) << pZone << Time;
            int64_t Offset = 0;
            ASSERT_TRUE(UtcOffsetAt(Time, Offset));
            EXPECT_EQ(Offset, int64_t(Local.tm_gmtoff)) << pZone << Time;
        }
    }
}
