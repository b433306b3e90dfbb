/*
 * Checks how a step is chosen for a time axis and where its ticks then fall. ChooseTickStep turns
 * the least number of seconds between ticks into a step, GetTimeTicks lays a step over a range of
 * instants, and the tests compare the texts, the context and the instants of the ticks. Ticks
 * follow the local clock, so the tests that ask for them first set a zone with CScopedTimeZone,
 * and the helpers read the same process-wide zone through localtime_r. The Berlin tests are
 * skipped when the zone data is missing.
 */
#include "TimeAxis.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr int64_t MINUTE = 60;
constexpr int64_t HOUR = 3600;
constexpr int64_t DAY = 86400;
// 2023-10-10 05:00:00 UTC.
constexpr int64_t OCT_10_0500_UTC = 1696914000;
// Europe/Berlin: 2024-03-31 00:00 CET and 2024-10-27 00:00 CEST; the clocks went forward at
// 02:00 and back at 03:00 on those days.
constexpr int64_t MAR_31_MIDNIGHT = 1711839600;
constexpr int64_t OCT_27_MIDNIGHT = 1729980000;
constexpr int64_t JAN_15_NOON = 1705320000;

std::vector<std::string> Texts(const std::vector<CTimeTick>& Ticks)
{
    std::vector<std::string> Result;
    for (const CTimeTick& Tick : Ticks)
        Result.push_back(Tick.m_Text.ToStdString());
    return Result;
}

// Breaks an instant down in the zone in force at the moment of the call, so a test has to set its
// zone first.
struct tm LocalFields(int64_t Time)
{
    const time_t Instant = time_t(Time);
    struct tm Local;
    localtime_r(&Instant, &Local);
    return Local;
}

// Tells whether the zone just set really is Berlin time: in January it is one hour ahead of UTC,
// while a system without the zone data falls back to an offset of 0.
bool HaveBerlin()
{
    return LocalFields(JAN_15_NOON).tm_gmtoff == HOUR;
}

const CTickStep HOURS_3{CTickStep::UNIT_SECONDS, 3 * HOUR};
const CTickStep ONE_HOUR{CTickStep::UNIT_SECONDS, HOUR};
} // namespace

TEST(TimeAxisTest, StepIsTheFinestCalendarStepWithRoom)
{
    struct CCase
    {
        int64_t MinSeconds;
        CTickStep::Unit Unit;
        int64_t Amount;
    };
    // The step is never finer than asked for: 61 seconds no longer fit one minute and give two,
    // and 3 days go straight to 7. The last case asks for more than any step offers and gets 12000
    // months, a thousand years, instead of failing.
    const CCase Cases[] = {
        {1, CTickStep::UNIT_SECONDS, MINUTE},
        {61, CTickStep::UNIT_SECONDS, 2 * MINUTE},
        {4 * MINUTE, CTickStep::UNIT_SECONDS, 5 * MINUTE},
        {2 * HOUR + 1, CTickStep::UNIT_SECONDS, 3 * HOUR},
        {13 * HOUR, CTickStep::UNIT_DAYS, 1},
        {3 * DAY, CTickStep::UNIT_DAYS, 7},
        {8 * DAY, CTickStep::UNIT_MONTHS, 1},
        {100 * DAY, CTickStep::UNIT_MONTHS, 6},
        {200 * DAY, CTickStep::UNIT_MONTHS, 12},
        {3 * 365 * DAY, CTickStep::UNIT_MONTHS, 60},
        {INT64_MAX / 2, CTickStep::UNIT_MONTHS, 12000},
    };
    for (const CCase& Case : Cases)
    {
        const CTickStep Step = ChooseTickStep(Case.MinSeconds);
        EXPECT_EQ(Step.m_Unit, Case.Unit) << Case.MinSeconds;
        EXPECT_EQ(Step.m_Amount, Case.Amount) << Case.MinSeconds;
    }
}

// Three-hour labels are three hours apart on the clock, not every few bars of some width.
TEST(TimeAxisTest, TimesOfDayStepFromMidnightWithTheDateBelow)
{
    CScopedTimeZone Zone("UTC");
    // The range runs from 05:00 to 11:00 on the next day. The first multiple of three hours in it
    // is 06:00 and the last 09:00, which makes ten ticks.
    const std::vector<CTimeTick> Ticks =
        GetTimeTicks(OCT_10_0500_UTC, OCT_10_0500_UTC + 30 * HOUR, HOURS_3);
    EXPECT_EQ(Texts(Ticks),
              (std::vector<std::string>{"06:00", "09:00", "12:00", "15:00", "18:00", "21:00",
                                        "00:00", "03:00", "06:00", "09:00"}));
    ASSERT_EQ(Ticks.size(), 10u);
    EXPECT_EQ(Ticks[0].m_Time, OCT_10_0500_UTC + HOUR);
    EXPECT_EQ(Ticks[0].m_Context, "10/10/23");
    // Tick 6 is the midnight, so from there the context names the new date.
    EXPECT_EQ(Ticks[6].m_Context, "10/11/23");
    // Both ends count.
    EXPECT_EQ(GetTimeTicks(OCT_10_0500_UTC + HOUR, OCT_10_0500_UTC + 4 * HOUR, HOURS_3).size(), 2u);
    // No multiple of three hours lies strictly between 05:00 and 06:00, and a range that ends
    // before it starts gives no ticks either.
    EXPECT_TRUE(GetTimeTicks(OCT_10_0500_UTC + 1, OCT_10_0500_UTC + HOUR - 1, HOURS_3).empty());
    EXPECT_TRUE(GetTimeTicks(OCT_10_0500_UTC, OCT_10_0500_UTC - 1, HOURS_3).empty());
}

TEST(TimeAxisTest, DatesOnceTheStepIsADayOrMore)
{
    CScopedTimeZone Zone("UTC");
    struct CCase
    {
        CTickStep Step;
        int64_t Days;
        std::vector<std::string> Texts;
        std::string Context;
    };
    // From 2023-10-10 05:00 UTC (a Tuesday).
    const CCase Cases[] = {
        {{CTickStep::UNIT_DAYS, 1}, 3, {"Oct 11", "Oct 12", "Oct 13"}, "2023"},
        {{CTickStep::UNIT_DAYS, 2}, 6, {"Oct 11", "Oct 13", "Oct 15"}, "2023"},
        {{CTickStep::UNIT_DAYS, 2},
         23,
         {"Oct 11", "Oct 13", "Oct 15", "Oct 17", "Oct 19", "Oct 21", "Oct 23", "Oct 25", "Oct 27",
          "Oct 29", "Nov 01"},
         "2023"},
        {{CTickStep::UNIT_DAYS, 7}, 20, {"Oct 16", "Oct 23", "Oct 30"}, "2023"},
        {{CTickStep::UNIT_MONTHS, 1}, 90, {"Nov", "Dec", "Jan"}, "2024"},
        {{CTickStep::UNIT_MONTHS, 3}, 400, {"Jan", "Apr", "Jul", "Oct"}, "2024"},
        {{CTickStep::UNIT_MONTHS, 60}, 365 * 20, {"2025", "2030", "2035", "2040"}, ""},
    };
    // Two-day steps count from the first of the month: 11, 13 and so on up to 29. The 31st is left
    // out, as it would stand right beside Nov 01. Weeks fall on Mondays, and 60 months on years
    // divisible by five, where the text is the year itself and the context stays empty.
    for (const CCase& Case : Cases)
    {
        const std::vector<CTimeTick> Ticks =
            GetTimeTicks(OCT_10_0500_UTC, OCT_10_0500_UTC + Case.Days * DAY, Case.Step);
        EXPECT_EQ(Texts(Ticks), Case.Texts) << Case.Step.m_Amount;
        ASSERT_FALSE(Ticks.empty());
        EXPECT_EQ(Ticks.back().m_Context, Case.Context);
        // In UTC each midnight is a multiple of 86400 seconds, so the remainder alone proves the
        // tick is on a day's start.
        for (const CTimeTick& Tick : Ticks)
            EXPECT_EQ(Tick.m_Time % DAY, 0) << Tick.m_Text;
    }
}

// Berlin: the skipped hour has no tick, the repeated one two, told apart by their zones.
TEST(TimeAxisTest, ClockChangesSkipOrRepeatTicksAndNameTheZone)
{
    CScopedTimeZone Zone("Europe/Berlin");
    if (!HaveBerlin())
        GTEST_SKIP() << "no time zone data for Europe/Berlin";
    // Four real hours from midnight end at 05:00 on the clock, since it jumps from 02:00 to 03:00.
    EXPECT_EQ(Texts(GetTimeTicks(MAR_31_MIDNIGHT, MAR_31_MIDNIGHT + 4 * HOUR, ONE_HOUR)),
              (std::vector<std::string>{"00:00", "01:00", "03:00", "04:00", "05:00"}));
    const std::vector<CTimeTick> Autumn =
        GetTimeTicks(OCT_27_MIDNIGHT, OCT_27_MIDNIGHT + 5 * HOUR, ONE_HOUR);
    EXPECT_EQ(Texts(Autumn), (std::vector<std::string>{"00:00", "01:00", "02:00 CEST", "02:00 CET",
                                                       "03:00", "04:00"}));
    // The two ticks at 02:00 are a real hour apart like all the others; only their clock texts
    // repeat.
    for (size_t Index = 1; Index < Autumn.size(); ++Index)
        EXPECT_EQ(Autumn[Index].m_Time - Autumn[Index - 1].m_Time, HOUR);
    // Day ticks stay on local midnight on both sides of a change.
    for (const CTimeTick& Tick : GetTimeTicks(MAR_31_MIDNIGHT - 3 * DAY, MAR_31_MIDNIGHT + 3 * DAY,
                                              {CTickStep::UNIT_DAYS, 1}))
    {
        // One day in this range has 23 hours, so ticks spaced by a fixed 86400 seconds would miss
        // midnight after it.
        const struct tm Local = LocalFields(Tick.m_Time);
        EXPECT_EQ(Local.tm_hour * HOUR + Local.tm_min * MINUTE + Local.tm_sec, 0) << Tick.m_Text;
    }
}

// Every step over a year of Berlin time: each tick lies on its step of the local clock, the
// ticks ascend, and between two ticks of a time-of-day step lies no other multiple of it.
TEST(TimeAxisTest, EveryStepLandsOnItsLocalCalendar)
{
    CScopedTimeZone Zone("Europe/Berlin");
    if (!HaveBerlin())
        GTEST_SKIP() << "no time zone data for Europe/Berlin";
    constexpr int64_t YEAR_START = 1704063600; // 2024-01-01 00:00 CET
    // A thousand ticks from New Year and from the evening before each change of 2024, at most
    // twenty years.
    const int64_t Starts[] = {YEAR_START, MAR_31_MIDNIGHT - 6 * HOUR, OCT_27_MIDNIGHT - 6 * HOUR};
    for (const CTickStep& Step : GetTickSteps())
        for (const int64_t Start : Starts)
        {
            SCOPED_TRACE(std::to_string(Step.m_Unit) + " " + std::to_string(Step.m_Amount) + " " +
                         std::to_string(Start));
            // The twenty-year cap keeps the range bounded for the long steps, but it can make the
            // range shorter than the step itself. A tick is therefore demanded only where two
            // whole steps fit.
            const int64_t Span = std::min<int64_t>(Step.ApproxSeconds() * 1000, 20 * 366 * DAY);
            const std::vector<CTimeTick> Ticks = GetTimeTicks(Start, Start + Span, Step);
            if (Span >= 2 * Step.ApproxSeconds())
            {
                ASSERT_FALSE(Ticks.empty());
            }
            for (size_t Index = 0; Index < Ticks.size(); ++Index)
            {
                const struct tm Local = LocalFields(Ticks[Index].m_Time);
                const int64_t Clock = Local.tm_hour * HOUR + Local.tm_min * MINUTE + Local.tm_sec;
                if (Index > 0)
                    EXPECT_LT(Ticks[Index - 1].m_Time, Ticks[Index].m_Time);
                if (Step.m_Unit == CTickStep::UNIT_SECONDS)
                {
                    EXPECT_EQ(Clock % Step.m_Amount, 0) << Ticks[Index].m_Text;
                    // A clock change can stretch a gap by one hour. With three-hour steps the
                    // ticks at 00:00 and 03:00 on October 27 are four real hours apart.
                    if (Index > 0)
                        EXPECT_LE(Ticks[Index].m_Time - Ticks[Index - 1].m_Time,
                                  Step.m_Amount + HOUR);
                    continue;
                }
                EXPECT_EQ(Clock, 0) << Ticks[Index].m_Text;
                // The weekday, day of the month, month or year the step counts.
                int Counted = Local.tm_year + 1900;
                // Holds for steps of whole years: 60 months check the year against 5. For shorter
                // steps the division can give 0, and the branches below replace it before it is
                // used as a divisor.
                int64_t Every = Step.m_Amount / 12;
                if (Step.m_Unit == CTickStep::UNIT_DAYS && Step.m_Amount == 7)
                {
                    // tm_wday counts from Sunday as 0; the shift makes Monday 0 and Sunday 6, so
                    // only Mondays pass.
                    Counted = (Local.tm_wday + 6) % 7;
                    Every = 7;
                }
                else if (Step.m_Unit == CTickStep::UNIT_DAYS)
                {
                    Counted = Local.tm_mday - 1;
                    Every = Step.m_Amount;
                }
                else if (Step.m_Amount < 12)
                {
                    // tm_mon starts at 0 for January, so a three-month step allows 0, 3, 6 and 9.
                    Counted = Local.tm_mon;
                    Every = Step.m_Amount;
                }
                EXPECT_EQ(Counted % Every, 0) << Ticks[Index].m_Text;
                if (Step.m_Unit == CTickStep::UNIT_MONTHS)
                {
                    EXPECT_EQ(Local.tm_mday, 1);
                }
            }
        }
}
