/*
 * Checks how log records are counted into bars over time, and how records are picked by a time
 * range. The tests build small logs with MakeItems, lay bars of a given width over them through
 * Build or BuildTimeHistogram, and compare edges and counts with fixed values, with a recount made
 * by hand or with FilterRecordsByTime. Ranges include their start and leave out their end, and a
 * record time of 0 means the record has no time. Bars follow the local clock, so a test sets its
 * zone with CScopedTimeZone before it builds a histogram; the Berlin tests are skipped without
 * zone data.
 */
#include "TimeHistogram.h"

#include "TestSupport.h"

#include <ctime>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr int64_t HOUR = 3600;
constexpr int64_t DAY = 86400;
// 2024-01-15 12:00:00 UTC, a Monday.
constexpr int64_t JAN_15_NOON = 1705320000;
constexpr uint32_t IP_GENERAL = 0x0A000001;
constexpr uint32_t IP_BOT = 0x0B000001;

// One log record cut down to what the histogram looks at. The defaults let a case give just the
// time and still count as a general request with status 200.
struct CRecord
{
    int64_t Time;
    uint32_t IpNumber = IP_GENERAL;
    uint32_t Status = 200;
};

// Keeps the order of Records, so an index returned by FilterRecordsByTime is also an index into
// the list given here. The status goes in both as text and as number, and the other fields are the
// same for each record.
CLogItems MakeItems(const std::vector<CRecord>& Records)
{
    CLogItems Items;
    for (const CRecord& Record : Records)
        Items.Add(Record.IpNumber, "date", Record.Time, std::to_string(Record.Status),
                  Record.Status, "agent", "GET / HTTP/1.1");
    return Items;
}

// Builds with a fixed width and hands back the histogram alone. The success flag is dropped, so a
// test that uses this helper has to look at the bars to notice a failed build.
CTimeHistogram Build(const CLogItems& Items, int64_t From, int64_t To, const CBucketWidth& Width,
                     const std::set<uint32_t>& Bots = {})
{
    CTimeHistogram Histogram;
    BuildTimeHistogram(Items, Bots, From, To, Width, Histogram);
    return Histogram;
}

const CBucketWidth MINUTE_WIDTH{CBucketWidth::UNIT_SECONDS, 60};
const CBucketWidth HOUR_WIDTH{CBucketWidth::UNIT_SECONDS, HOUR};
// The width is given in seconds, yet a day bar runs from local midnight to local midnight and can
// last 23 or 25 hours.
const CBucketWidth DAY_WIDTH{CBucketWidth::UNIT_SECONDS, DAY};
const CBucketWidth MONTH_WIDTH{CBucketWidth::UNIT_MONTHS, 1};

// The zone name in the text tells the two passes of a repeated hour apart in failure messages and
// comparisons.
std::string LocalText(int64_t Time)
{
    return FormatLocalTime(Time, L"%Y-%m-%d %H:%M:%S %Z").ToStdString();
}

// The local-clock fields of an instant.
struct tm LocalFields(int64_t Time)
{
    const time_t Instant = time_t(Time);
    struct tm Local;
    localtime_r(&Instant, &Local);
    return Local;
}

// The Berlin tests use the offset in January, one hour, to find out whether the zone data is
// there.
int64_t UtcOffsetSeconds(int64_t Time)
{
    return LocalFields(Time).tm_gmtoff;
}
} // namespace

TEST(TimeHistogramTest, WidthIsTheFinestThatFitsTheSpan)
{
    struct CCase
    {
        int64_t Span;
        const char* Name;
    };
    // The span is the distance from the first to the last record, so the bars number one more than
    // the widths that fit in it. 299 minutes make 300 one-minute bars and keep that width, while
    // 300 minutes would make 301 and move on to 5 minutes. In the same way 12 days give 289 hour
    // bars, and 13 days would give 313 and so get 3 hours.
    const CCase Cases[] = {
        {0, "1 minute"},
        {1, "1 minute"},
        {HOUR, "1 minute"},
        {299 * 60, "1 minute"},
        {300 * 60, "5 minutes"},
        {DAY, "5 minutes"},
        {3 * DAY, "15 minutes"},
        {6 * DAY, "30 minutes"},
        {12 * DAY, "1 hour"},
        {13 * DAY, "3 hours"},
        {60 * DAY, "6 hours"},
        {120 * DAY, "12 hours"},
        {299 * DAY, "1 day"},
        {2 * 365 * DAY, "1 week"},
        {10 * 365 * DAY, "1 month"},
        {40 * 365 * DAY, "3 months"},
        {200 * 365 * DAY, "1 year"},
        {2000 * 365 * DAY, "10 years"},
        {8000 * 365 * DAY, "100 years"},
    };
    for (const CCase& Case : Cases)
        EXPECT_EQ(ChooseBucketWidth(Case.Span, TIMELINE_MAX_BARS).GetName(), Case.Name)
            << "span " << Case.Span;
    // Whatever the span, the chosen width never gives more bars than allowed.
    for (const CCase& Case : Cases)
    {
        const CBucketWidth Width = ChooseBucketWidth(Case.Span, TIMELINE_MAX_BARS);
        // Only widths in seconds can be checked by division, as months differ in length.
        if (Width.m_Unit == CBucketWidth::UNIT_SECONDS)
        {
            EXPECT_LE(Case.Span / Width.m_Amount + 1, int64_t(TIMELINE_MAX_BARS));
        }
    }
}

TEST(TimeHistogramTest, CountsRecordsByBarCategoryAndStatus)
{
    CScopedTimeZone Zone("UTC");
    const CLogItems Items = MakeItems({
        {JAN_15_NOON},                       // bar 0
        {JAN_15_NOON + 59, IP_BOT},          // bar 0
        {JAN_15_NOON + 60, IP_GENERAL, 404}, // bar 1
        {JAN_15_NOON + 61, IP_BOT, 500},     // bar 1
        {JAN_15_NOON + 179, IP_GENERAL, 0},  // bar 2
        {0},                                 // no time
        {JAN_15_NOON + 180},                 // outside [From, To)
        {JAN_15_NOON - 1},                   // outside
    });
    const CTimeHistogram Histogram =
        Build(Items, JAN_15_NOON, JAN_15_NOON + 180, MINUTE_WIDTH, {IP_BOT});
    // The six records inside the range and with a time fall into three one-minute bars. Seconds 0
    // and 59 share the first, 60 and 61 the second, and 179 is alone in the third.
    ASSERT_EQ(Histogram.m_Bars.size(), 3u);
    struct CExpected
    {
        int64_t Start;
        uint32_t General, Bot, GeneralNotOk, BotNotOk;
    };
    // The counts of failed requests are part of the general and bot counts, not added to them. A
    // status of 0 counts as not OK too, which is why the third bar has 1 in both general columns.
    const CExpected Expected[] = {
        {JAN_15_NOON, 1, 1, 0, 0},
        {JAN_15_NOON + 60, 1, 1, 1, 1},
        {JAN_15_NOON + 120, 1, 0, 1, 0},
    };
    for (size_t Index = 0; Index < 3; ++Index)
    {
        const CTimeBar& Bar = Histogram.m_Bars[Index];
        EXPECT_EQ(Bar.m_Start, Expected[Index].Start) << Index;
        EXPECT_EQ(Bar.m_End, Expected[Index].Start + 60) << Index;
        EXPECT_EQ(Bar.m_General, Expected[Index].General) << Index;
        EXPECT_EQ(Bar.m_Bot, Expected[Index].Bot) << Index;
        EXPECT_EQ(Bar.m_GeneralNotOk, Expected[Index].GeneralNotOk) << Index;
        EXPECT_EQ(Bar.m_BotNotOk, Expected[Index].BotNotOk) << Index;
    }
    // The record without a time is counted apart, while the two outside the range show up in no
    // count at all.
    EXPECT_EQ(Histogram.m_NoTimeCount, 1u);
    EXPECT_EQ(Histogram.m_MaxTotal, 2u);
}

TEST(TimeHistogramTest, BarsAlignToTheLocalClock)
{
    CScopedTimeZone Zone("UTC");
    // The record is at 12:20:34, so its quarter of an hour runs from 12:15 to 12:30, 900 to 1800
    // seconds after noon.
    const CLogItems Items = MakeItems({{JAN_15_NOON + 1234}});
    struct CCase
    {
        CBucketWidth Width;
        int64_t Start;
        int64_t End;
    };
    const CCase Cases[] = {
        {{CBucketWidth::UNIT_SECONDS, 15 * 60}, JAN_15_NOON + 900, JAN_15_NOON + 1800},
        {HOUR_WIDTH, JAN_15_NOON, JAN_15_NOON + HOUR},
        {DAY_WIDTH, JAN_15_NOON - 12 * HOUR, JAN_15_NOON + 12 * HOUR},
        // Weeks start on Mondays.
        {{CBucketWidth::UNIT_SECONDS, 7 * DAY},
         JAN_15_NOON - 12 * HOUR,
         JAN_15_NOON + 6 * DAY + 12 * HOUR},
        // January 2024, then the year 2024.
        {MONTH_WIDTH, 1704067200, 1706745600},
        {{CBucketWidth::UNIT_MONTHS, 12}, 1704067200, 1735689600},
    };
    for (const CCase& Case : Cases)
    {
        // The range is one second long, but the bar is not cut down to it: its edges are those of
        // the whole quarter, day, week, month or year around it.
        const CTimeHistogram Histogram =
            Build(Items, JAN_15_NOON + 1234, JAN_15_NOON + 1235, Case.Width);
        ASSERT_EQ(Histogram.m_Bars.size(), 1u) << Case.Width.GetName();
        EXPECT_EQ(Histogram.m_Bars[0].m_Start, Case.Start) << Case.Width.GetName();
        EXPECT_EQ(Histogram.m_Bars[0].m_End, Case.End) << Case.Width.GetName();
        EXPECT_EQ(Histogram.m_Bars[0].m_General, 1u) << Case.Width.GetName();
    }
}

TEST(TimeHistogramTest, EmptyLogOneRecordAndNoTimes)
{
    CScopedTimeZone Zone("UTC");
    int64_t First = 0;
    int64_t Last = 0;
    // The same object goes through several builds, so each must replace what the one before left.
    // The count of records without a time goes from 0 to 2 and then to 1, not to 3.
    CTimeHistogram Histogram;

    const CLogItems Empty;
    // Without a single usable time there is no span to report, and the overload that picks its own
    // width from a maximum number of bars returns false.
    EXPECT_FALSE(FindTimeSpan(Empty, First, Last));
    EXPECT_FALSE(BuildTimeHistogram(Empty, {}, 0, 0, TIMELINE_MAX_BARS, Histogram));
    EXPECT_TRUE(Histogram.m_Bars.empty());
    EXPECT_EQ(Histogram.m_NoTimeCount, 0u);

    const CLogItems NoTimes = MakeItems({{0}, {0}});
    EXPECT_FALSE(FindTimeSpan(NoTimes, First, Last));
    EXPECT_FALSE(BuildTimeHistogram(NoTimes, {}, 0, 0, TIMELINE_MAX_BARS, Histogram));
    // Even a build that returns false reports how many records had no time.
    EXPECT_EQ(Histogram.m_NoTimeCount, 2u);
    // The range starts at 0, yet records with time 0 are still left out, because 0 marks a missing
    // time and not an instant.
    EXPECT_TRUE(FilterRecordsByTime(NoTimes, 0, INT64_MAX).empty());

    const CLogItems One = MakeItems({{0}, {JAN_15_NOON + 5}});
    ASSERT_TRUE(FindTimeSpan(One, First, Last));
    EXPECT_EQ(First, JAN_15_NOON + 5);
    EXPECT_EQ(Last, JAN_15_NOON + 5);
    // The end of the range is exclusive, so it takes Last + 1 to include the last record. With one
    // record, Last alone would make the range empty.
    ASSERT_TRUE(BuildTimeHistogram(One, {}, First, Last + 1, TIMELINE_MAX_BARS, Histogram));
    ASSERT_EQ(Histogram.m_Bars.size(), 1u);
    // The bar begins at the full minute, five seconds before its only record.
    EXPECT_EQ(Histogram.m_Bars[0].m_Start, JAN_15_NOON);
    EXPECT_EQ(Histogram.m_Bars[0].GetTotal(), 1u);
    EXPECT_EQ(Histogram.m_NoTimeCount, 1u);
}

TEST(TimeHistogramTest, FilterKeepsRecordsOfTheHalfOpenRangeInFileOrder)
{
    const CLogItems Items = MakeItems({
        {JAN_15_NOON + 10},
        {0},
        {JAN_15_NOON},
        {JAN_15_NOON + 20},
        {JAN_15_NOON - 1},
        {JAN_15_NOON + 19},
    });
    // Index 3 lies exactly on the excluded end, index 4 a second before the start, and index 1 has
    // no time. The result keeps file order, though record 2 is earlier than record 0.
    EXPECT_EQ(FilterRecordsByTime(Items, JAN_15_NOON, JAN_15_NOON + 20),
              (std::vector<int32_t>{0, 2, 5}));
    // Equal bounds hold nothing, and reversed bounds give an empty list too.
    EXPECT_TRUE(FilterRecordsByTime(Items, JAN_15_NOON + 20, JAN_15_NOON + 20).empty());
    EXPECT_TRUE(FilterRecordsByTime(Items, JAN_15_NOON + 20, JAN_15_NOON).empty());
}

// Europe/Berlin: clocks went forward on 2024-03-31 at 02:00 CET (01:00 UTC) and back on
// 2024-10-27 at 03:00 CEST (01:00 UTC).
TEST(TimeHistogramTest, DaylightSavingDaysFollowTheLocalClock)
{
    CScopedTimeZone Zone("Europe/Berlin");
    if (UtcOffsetSeconds(JAN_15_NOON) != HOUR)
        GTEST_SKIP() << "no time zone data for Europe/Berlin";
    constexpr int64_t MAR_31_MIDNIGHT = 1711839600; // 2024-03-30 23:00 UTC
    constexpr int64_t APR_01_MIDNIGHT = 1711922400; // 2024-03-31 22:00 UTC
    constexpr int64_t OCT_27_MIDNIGHT = 1729980000; // 2024-10-26 22:00 UTC
    constexpr int64_t OCT_28_MIDNIGHT = 1730070000; // 2024-10-27 23:00 UTC

    // One record in every real hour of each change day.
    std::vector<CRecord> Records;
    // The half-hour offset keeps each record in the middle of a bar, away from the edges. March 31
    // is 82800 seconds long and gets 23 records, October 27 is 90000 seconds long and gets 25.
    for (int64_t Time = MAR_31_MIDNIGHT + 1800; Time < APR_01_MIDNIGHT; Time += HOUR)
        Records.push_back({Time});
    for (int64_t Time = OCT_27_MIDNIGHT + 1800; Time < OCT_28_MIDNIGHT; Time += HOUR)
        Records.push_back({Time});
    const CLogItems Items = MakeItems(Records);

    // The spring day has 23 hour bars and no 02:00; the autumn day 25, with 02:00 twice.
    struct CDayCase
    {
        int64_t From;
        int64_t To;
        // The local hour at which each bar starts, in order; its size is also the number of bars
        // and records expected for the day.
        std::vector<int> Hours;
    };
    const CDayCase Days[] = {
        {MAR_31_MIDNIGHT, APR_01_MIDNIGHT, {0,  1,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {OCT_27_MIDNIGHT, OCT_28_MIDNIGHT, {0,  1,  2,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                            12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
    };
    for (const CDayCase& Day : Days)
    {
        const CTimeHistogram Hours = Build(Items, Day.From, Day.To, HOUR_WIDTH);
        ASSERT_EQ(Hours.m_Bars.size(), Day.Hours.size()) << LocalText(Day.From);
        for (size_t Index = 0; Index < Hours.m_Bars.size(); ++Index)
        {
            const CTimeBar& Bar = Hours.m_Bars[Index];
            // In spring the bar at index 2 starts at 3, as there is no 2 on the clock. In autumn
            // the bars at 2 and 3 both start at 2.
            EXPECT_EQ(LocalFields(Bar.m_Start).tm_hour, Day.Hours[Index]) << LocalText(Bar.m_Start);
            // A change of the clocks skips or repeats a label but does not stretch a bar: each
            // still covers one real hour and holds the one record put there.
            EXPECT_EQ(Bar.m_End - Bar.m_Start, HOUR) << LocalText(Bar.m_Start);
            EXPECT_EQ(Bar.GetTotal(), 1u) << LocalText(Bar.m_Start);
        }
        EXPECT_EQ(Hours.m_Bars.front().m_Start, Day.From);
        EXPECT_EQ(Hours.m_Bars.back().m_End, Day.To);

        // As one day bar it runs from local midnight to local midnight: 23 or 25 hours.
        const CTimeHistogram Whole = Build(Items, Day.From, Day.To, DAY_WIDTH);
        ASSERT_EQ(Whole.m_Bars.size(), 1u);
        EXPECT_EQ(Whole.m_Bars[0].m_Start, Day.From);
        EXPECT_EQ(Whole.m_Bars[0].m_End, Day.To);
        // The day bar has to take in all records of its day, 23 or 25; one of a fixed 24 hours
        // would end an hour off.
        EXPECT_EQ(Whole.m_Bars[0].GetTotal(), Day.Hours.size());
    }

    // Day bars over the whole spring week keep starting at local midnight.
    const CTimeHistogram Week =
        Build(Items, MAR_31_MIDNIGHT - 3 * DAY, APR_01_MIDNIGHT + 3 * DAY, DAY_WIDTH);
    // Three days before the change, the day itself and three days after. The range is an hour
    // short of seven times 24 hours and still has seven bars.
    ASSERT_EQ(Week.m_Bars.size(), 7u);
    for (const CTimeBar& Bar : Week.m_Bars)
    {
        const struct tm Local = LocalFields(Bar.m_Start);
        EXPECT_EQ(Local.tm_hour * 3600 + Local.tm_min * 60 + Local.tm_sec, 0)
            << LocalText(Bar.m_Start);
    }
}

// Every record lies in the bar whose range holds its time, and every bar starts where the local
// clock shows a multiple of the width: checked against the C library over a year of Berlin time.
TEST(TimeHistogramTest, RandomTimesLandInTheirLocalBars)
{
    CScopedTimeZone Zone("Europe/Berlin");
    if (UtcOffsetSeconds(JAN_15_NOON) != HOUR)
        GTEST_SKIP() << "no time zone data for Europe/Berlin";
    constexpr int64_t YEAR_START = 1704063600; // 2024-01-01 00:00 CET
    // The fixed seed gives the same times on each run, so a failure can be repeated.
    std::mt19937_64 Random(15);
    std::vector<CRecord> Records;
    // Every third record is from the bot and every fifth has a 404, so each fifteenth is both and
    // all four counters get filled.
    for (int Index = 0; Index < 20000; ++Index)
        Records.push_back({YEAR_START + int64_t(Random() % uint64_t(366 * DAY)),
                           Index % 3 == 0 ? IP_BOT : IP_GENERAL, Index % 5 == 0 ? 404u : 200u});
    const CLogItems Items = MakeItems(Records);
    const CBucketWidth Widths[] = {{CBucketWidth::UNIT_SECONDS, 15 * 60},
                                   {CBucketWidth::UNIT_SECONDS, 3 * HOUR},
                                   DAY_WIDTH,
                                   {CBucketWidth::UNIT_SECONDS, 7 * DAY},
                                   MONTH_WIDTH};
    for (const CBucketWidth& Width : Widths)
    {
        const CTimeHistogram Histogram =
            Build(Items, YEAR_START, YEAR_START + 366 * DAY, Width, {IP_BOT});
        ASSERT_FALSE(Histogram.m_Bars.empty());
        // The recount borrows the bars' edges from the histogram under test and clears only the
        // counts. It therefore proves nothing about the edges, which are checked on their own
        // below.
        std::vector<CTimeBar> Expected = Histogram.m_Bars;
        for (CTimeBar& Bar : Expected)
            Bar.m_General = Bar.m_Bot = Bar.m_GeneralNotOk = Bar.m_BotNotOk = 0;
        for (const CRecord& Record : Records)
            for (CTimeBar& Bar : Expected)
                if (Record.Time >= Bar.m_Start && Record.Time < Bar.m_End)
                {
                    const bool bBot = Record.IpNumber == IP_BOT;
                    ++(bBot ? Bar.m_Bot : Bar.m_General);
                    if (Record.Status != 200)
                        ++(bBot ? Bar.m_BotNotOk : Bar.m_GeneralNotOk);
                    // Bars do not overlap, so the first match is the only one.
                    break;
                }
        for (size_t Index = 0; Index < Histogram.m_Bars.size(); ++Index)
        {
            const CTimeBar& Bar = Histogram.m_Bars[Index];
            SCOPED_TRACE(Width.GetName().ToStdString() + " " + LocalText(Bar.m_Start));
            if (Index + 1 < Histogram.m_Bars.size())
            {
                // Each bar ends where the next begins, so no instant falls between two bars or
                // into both.
                EXPECT_EQ(Bar.m_End, Histogram.m_Bars[Index + 1].m_Start);
            }
            EXPECT_LT(Bar.m_Start, Bar.m_End);
            const struct tm Local = LocalFields(Bar.m_Start);
            const int64_t Clock = Local.tm_hour * 3600 + Local.tm_min * 60 + Local.tm_sec;
            // Bars of a day or longer must start at midnight, so the whole clock time has to be 0.
            // For shorter ones the remainder by the width counts: 06:00 passes for three hours.
            // Months need the first branch, since their amount is a number of months and dividing
            // by 1 would let any clock time pass.
            const int64_t ClockPastBarStart =
                Width.m_Unit == CBucketWidth::UNIT_MONTHS || Width.m_Amount >= DAY
                    ? Clock
                    : Clock % Width.m_Amount;
            EXPECT_EQ(ClockPastBarStart, 0);
            if (Width.m_Unit == CBucketWidth::UNIT_MONTHS)
            {
                EXPECT_EQ(Local.tm_mday, 1);
            }
            if (Width.m_Amount == 7 * DAY)
            {
                // tm_wday is 1 on Mondays, the day on which weeks start.
                EXPECT_EQ(Local.tm_wday, 1);
            }
            EXPECT_EQ(Bar.m_General, Expected[Index].m_General);
            EXPECT_EQ(Bar.m_Bot, Expected[Index].m_Bot);
            EXPECT_EQ(Bar.m_GeneralNotOk, Expected[Index].m_GeneralNotOk);
            EXPECT_EQ(Bar.m_BotNotOk, Expected[Index].m_BotNotOk);
        }
    }
}

// A zoomed chart cuts its edge bars on screen but not their counts: a bar's count, its range and
// the records of that range are the same everywhere.
TEST(TimeHistogramTest, EdgeBarsCountTheirWholeRange)
{
    CScopedTimeZone Zone("UTC");
    const CLogItems Items = MakeItems({{JAN_15_NOON + 5},
                                       {JAN_15_NOON + 59},
                                       {JAN_15_NOON + 60, IP_BOT},
                                       {JAN_15_NOON + 119},
                                       {JAN_15_NOON + 120, IP_GENERAL, 404},
                                       {JAN_15_NOON + 179},
                                       {JAN_15_NOON + 180},
                                       {JAN_15_NOON - 1}});
    // The range runs from second 30 to second 150, so it begins and ends in the middle of a bar.
    // The bars still cover 0 to 180, and the records at 5 and 179 are counted though they lie
    // outside the range asked for. Those at 180 and one second before noon belong to neighbouring
    // bars and are not.
    const CTimeHistogram Histogram =
        Build(Items, JAN_15_NOON + 30, JAN_15_NOON + 150, MINUTE_WIDTH, {IP_BOT});
    ASSERT_EQ(Histogram.m_Bars.size(), 3u);
    EXPECT_EQ(Histogram.m_Bars.front().m_Start, JAN_15_NOON);
    EXPECT_EQ(Histogram.m_Bars.back().m_End, JAN_15_NOON + 180);
    for (const CTimeBar& Bar : Histogram.m_Bars)
    {
        EXPECT_EQ(Bar.GetTotal(), 2u) << Bar.m_Start - JAN_15_NOON;
        // Picking the records by a bar's own edges must give as many as the bar shows.
        EXPECT_EQ(Bar.GetTotal(), FilterRecordsByTime(Items, Bar.m_Start, Bar.m_End).size());
    }
    EXPECT_EQ(Histogram.m_Bars[1].m_Bot, 1u);
    EXPECT_EQ(Histogram.m_Bars[2].m_GeneralNotOk, 1u);
    EXPECT_EQ(Histogram.m_MaxTotal, 2u);
}

// A range next to a change of the clocks, but not over it: the bar that holds it starts and ends
// where the local clock of its own edges says, not a whole hour off in the offset of the range.
TEST(TimeHistogramTest, EdgeBarsBeyondAClockChangeKeepTheirLocalEdges)
{
    CScopedTimeZone Zone("Europe/Berlin");
    if (UtcOffsetSeconds(JAN_15_NOON) != HOUR)
        GTEST_SKIP() << "no time zone data for Europe/Berlin";
    constexpr int64_t MAR_01_MIDNIGHT = 1709247600;
    constexpr int64_t MAR_25_MIDNIGHT = 1711321200;
    constexpr int64_t MAR_31_MIDNIGHT = 1711839600;
    // Noon in summer time, 11 real hours after the midnight of the same day, since an hour was
    // skipped in between.
    constexpr int64_t MAR_31_NOON = 1711879200;
    constexpr int64_t APR_01_MIDNIGHT = 1711922400;
    constexpr int64_t OCT_01_MIDNIGHT = 1727733600;
    constexpr int64_t OCT_27_MIDNIGHT = 1729980000;
    // 20:00 in winter time, after the clocks went back that day, while the day's midnight is still
    // in summer time.
    constexpr int64_t OCT_27_EVENING = 1730055600;
    constexpr int64_t OCT_28_MIDNIGHT = 1730070000;
    constexpr int64_t NOV_01_MIDNIGHT = 1730415600;
    struct CCase
    {
        CBucketWidth Width;
        int64_t From;
        int64_t Start;
        int64_t End;
    };
    // The offset at From must not be used for both edges. From noon on March 31 the summer offset
    // would put the start of the day an hour too early, at 23:00 the evening before. The week from
    // March 25 is 167 hours long, and the 12-hour bar up to noon on March 31 lasts 11.
    const CCase Cases[] = {
        // After the change, in a bar that began before it, and before it in a bar that ends
        // after it.
        {DAY_WIDTH, MAR_31_NOON, MAR_31_MIDNIGHT, APR_01_MIDNIGHT},
        {DAY_WIDTH, MAR_31_MIDNIGHT + 1800, MAR_31_MIDNIGHT, APR_01_MIDNIGHT},
        {DAY_WIDTH, OCT_27_EVENING, OCT_27_MIDNIGHT, OCT_28_MIDNIGHT},
        {DAY_WIDTH, OCT_27_MIDNIGHT + 1800, OCT_27_MIDNIGHT, OCT_28_MIDNIGHT},
        {{CBucketWidth::UNIT_SECONDS, 7 * DAY},
         APR_01_MIDNIGHT - HOUR,
         MAR_25_MIDNIGHT,
         APR_01_MIDNIGHT},
        {{CBucketWidth::UNIT_SECONDS, 7 * DAY}, MAR_25_MIDNIGHT, MAR_25_MIDNIGHT, APR_01_MIDNIGHT},
        {MONTH_WIDTH, MAR_31_NOON, MAR_01_MIDNIGHT, APR_01_MIDNIGHT},
        {MONTH_WIDTH, OCT_01_MIDNIGHT + HOUR, OCT_01_MIDNIGHT, NOV_01_MIDNIGHT},
        {{CBucketWidth::UNIT_SECONDS, 12 * HOUR}, MAR_31_NOON - HOUR, MAR_31_MIDNIGHT, MAR_31_NOON},
    };
    // The first and the last second of March 31, the places where an edge an hour off would lose a
    // record. The October cases have no records and compare 0 with 0.
    const CLogItems Items = MakeItems({{MAR_31_MIDNIGHT}, {APR_01_MIDNIGHT - 1}});
    for (const CCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Width.GetName().ToStdString() + " " + LocalText(Case.From));
        const CTimeHistogram Histogram = Build(Items, Case.From, Case.From + 1, Case.Width);
        ASSERT_EQ(Histogram.m_Bars.size(), 1u);
        // Comparing as local text makes a failure show clock time and zone instead of two long
        // numbers.
        EXPECT_EQ(LocalText(Histogram.m_Bars[0].m_Start), LocalText(Case.Start));
        EXPECT_EQ(LocalText(Histogram.m_Bars[0].m_End), LocalText(Case.End));
        // The expected count comes from the edges in the case, not from those of the bar, so a
        // wrong bar cannot confirm itself.
        EXPECT_EQ(Histogram.m_Bars[0].GetTotal(),
                  FilterRecordsByTime(Items, Case.Start, Case.End).size());
    }
}

TEST(TimeHistogramTest, TooManyBarsGiveNoHistogram)
{
    CScopedTimeZone Zone("UTC");
    const CLogItems Items = MakeItems({{JAN_15_NOON}});
    CTimeHistogram Histogram;
    // Ten years of minutes would take 3650 * 1440 = 5256000 bars. The build returns false and
    // leaves the bar list empty instead of filling part of it, so a caller that sets its own width
    // has to check the result.
    EXPECT_FALSE(BuildTimeHistogram(Items, {}, JAN_15_NOON, JAN_15_NOON + 10 * 365 * DAY,
                                    MINUTE_WIDTH, Histogram));
    EXPECT_TRUE(Histogram.m_Bars.empty());
}
