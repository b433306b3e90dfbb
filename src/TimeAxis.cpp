/*
 * Picks a spacing for time labels and lists the labelled instants of a range. ChooseTickStep takes
 * a step from the fixed table, and GetTimeTicks then splits the range into runs of constant UTC
 * offset. Within each run it works in wall-clock seconds (UTC plus offset), finds the round local
 * times there, and subtracts the offset again to get the instant that MakeTick formats.
 */
#include "TimeAxis.h"

#include "ClockRuns.h"
#include "LogTime.h"

#include <algorithm>

namespace
{
constexpr int64_t MINUTE = 60;
constexpr int64_t HOUR = 3600;
constexpr int64_t DAY = 86400;
// More ticks than this would only mean a step far too fine for the range.
constexpr size_t MAX_TICKS = 10000;

// Rounds towards minus infinity, where plain division rounds towards zero: -1 / 60 gives 0, but
// FloorDiv(-1, 60) gives -1. Times before 1970 need this.
int64_t FloorDiv(int64_t Value, int64_t Divisor)
{
    const int64_t Quotient = Value / Divisor;
    return (Value % Divisor != 0 && (Value < 0) != (Divisor < 0)) ? Quotient - 1 : Quotient;
}

// Whether the local midnight of the day number (days since 1970-01-01) is a tick of the step.
bool IsTickDay(int64_t Days, const CTickStep& Step)
{
    int64_t Year = 0;
    int Month = 0;
    int Day = 0;
    CivilFromDays(Days, Year, Month, Day);
    switch (Step.m_Unit)
    {
    case CTickStep::UNIT_DAYS:
        // 1970-01-01 was a Thursday: Monday is the day number 4 modulo 7.
        if (Step.m_Amount == 7)
            return ((Days - 4) % 7 + 7) % 7 == 0;
        // The second condition drops a tick too close to the next month's first: with two-day
        // steps the 29th passes (29 + 1 <= 31) but the 31st does not.
        return (Day - 1) % Step.m_Amount == 0 && Day + Step.m_Amount - 1 <= 31;
    case CTickStep::UNIT_MONTHS:
    {
        if (Day != 1)
            return false;
        if (Step.m_Amount < 12)
            return (Month - 1) % Step.m_Amount == 0;
        return Month == 1 && Year % (Step.m_Amount / 12) == 0;
    }
    default:
        return false;
    }
}

// True when the wall-clock second occurs in another run than the given one as well.
bool IsRepeated(const std::vector<CClockRun>& Runs, size_t RunIndex, int64_t Wall)
{
    // Runs are compared by their wall-clock ranges, end excluded. When clocks go back from 03:00
    // to 02:00, one run ends at 03:00 and the next begins at 02:00, so 02:30 lies in both.
    for (size_t Index = 0; Index < Runs.size(); ++Index)
        if (Index != RunIndex && Wall >= Runs[Index].m_Start + Runs[Index].m_Offset &&
            Wall < Runs[Index].m_End + Runs[Index].m_Offset)
            return true;
    return false;
}

CTimeTick MakeTick(int64_t Time, const CTickStep& Step, bool bRepeated)
{
    CTimeTick Tick;
    Tick.m_Time = Time;
    if (Step.m_Unit == CTickStep::UNIT_SECONDS)
    {
        Tick.m_Text = FormatLocalTime(Time, bRepeated ? L"%H:%M %Z" : L"%H:%M");
        Tick.m_Context = FormatLocalTime(Time, L"%x");
    }
    else if (Step.m_Unit == CTickStep::UNIT_DAYS)
    {
        Tick.m_Text = FormatLocalTime(Time, L"%b %d");
        Tick.m_Context = FormatLocalTime(Time, L"%Y");
    }
    else if (Step.m_Amount < 12)
    {
        Tick.m_Text = FormatLocalTime(Time, L"%b");
        Tick.m_Context = FormatLocalTime(Time, L"%Y");
    }
    else
        Tick.m_Text = FormatLocalTime(Time, L"%Y");
    return Tick;
}
} // namespace

int64_t CTickStep::ApproxSeconds() const
{
    switch (m_Unit)
    {
    case UNIT_DAYS:
        return m_Amount * DAY;
    case UNIT_MONTHS:
        // A month is counted as 30.44 days.
        return m_Amount * 2629746;
    default:
        return m_Amount;
    }
}

const std::vector<CTickStep>& GetTickSteps()
{
    static const std::vector<CTickStep> Steps = []
    {
        std::vector<CTickStep> Result;
        for (const int64_t Seconds : {MINUTE, 2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE,
                                      30 * MINUTE, HOUR, 2 * HOUR, 3 * HOUR, 6 * HOUR, 12 * HOUR})
            Result.push_back({CTickStep::UNIT_SECONDS, Seconds});
        for (const int64_t Days : {1, 2, 7})
            Result.push_back({CTickStep::UNIT_DAYS, Days});
        for (const int64_t Months : {1, 2, 3, 6})
            Result.push_back({CTickStep::UNIT_MONTHS, Months});
        // Years are stored as months, 5 years as 60; IsTickDay and MakeTick take an amount of 12
        // or more for a year step.
        for (const int64_t Years : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000})
            Result.push_back({CTickStep::UNIT_MONTHS, Years * 12});
        return Result;
    }();
    return Steps;
}

CTickStep ChooseTickStep(int64_t MinSeconds)
{
    const std::vector<CTickStep>& Steps = GetTickSteps();
    // The first match is the finest only because the table ascends: 4000 seconds skips one hour
    // (3600) and gives two hours (7200). Beyond the coarsest step, that one is returned.
    for (const CTickStep& Step : Steps)
        if (Step.ApproxSeconds() >= MinSeconds)
            return Step;
    return Steps.back();
}

std::vector<CTimeTick> GetTimeTicks(int64_t From, int64_t To, const CTickStep& Step)
{
    std::vector<CTimeTick> Ticks;
    // The amount is tested before the division, which a zero step would break. A range too long
    // for the step gives no ticks at all, not a cut-off list.
    if (From > To || Step.m_Amount <= 0 || (To - From) / Step.ApproxSeconds() > int64_t(MAX_TICKS))
        return Ticks;
    // The time zone may have changed since the last look (the tests switch it).
    tzset();
    // The end of a run is exclusive, so one second is added to let a tick fall exactly on To.
    const std::vector<CClockRun> Runs = FindClockRuns(From, To + 1);
    for (size_t RunIndex = 0; RunIndex < Runs.size(); ++RunIndex)
    {
        const CClockRun& Run = Runs[RunIndex];
        const int64_t WallFrom = Run.m_Start + Run.m_Offset;
        const int64_t WallTo = Run.m_End + Run.m_Offset;
        if (Step.m_Unit == CTickStep::UNIT_SECONDS)
        {
            // Every step divides a day, so multiples of it count from each local midnight.
            for (int64_t Wall =
                     FloorDiv(WallFrom + Step.m_Amount - 1, Step.m_Amount) * Step.m_Amount;
                 Wall < WallTo && Ticks.size() < MAX_TICKS; Wall += Step.m_Amount)
                Ticks.push_back(
                    MakeTick(Wall - Run.m_Offset, Step, IsRepeated(Runs, RunIndex, Wall)));
            continue;
        }
        // Starts at the first midnight not before the run: adding DAY - 1 before the floor
        // division rounds up, so a run starting at wall second 90000 begins with day 2.
        for (int64_t Days = FloorDiv(WallFrom + DAY - 1, DAY); Days * DAY < WallTo; ++Days)
            if (IsTickDay(Days, Step) && Ticks.size() < MAX_TICKS)
                Ticks.push_back(MakeTick(Days * DAY - Run.m_Offset, Step, false));
    }
    return Ticks;
}
