// The labels of the Timeline's time axis: on whole minutes, hours, days, months or years of the
// local clock, whatever the width of the bars.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <vector>

// One labelled tick.
struct CTimeTick
{
    int64_t m_Time = 0;
    // "06:00", "Oct 10", "Oct", "2023"; "02:00 CET" in an hour the clocks repeat, so that both
    // passes can be told apart.
    wxString m_Text;
    // The line under the label that tells the wider unit ("10/10/23" under times, the year
    // under dates and months); empty for year labels.
    wxString m_Context;
};

// A step between ticks: a number of seconds within a day, of days, or of months.
struct CTickStep
{
    enum Unit
    {
        UNIT_SECONDS,
        UNIT_DAYS,
        UNIT_MONTHS
    };
    Unit m_Unit = UNIT_SECONDS;
    int64_t m_Amount = 60;

    // Roughly how many seconds one step covers.
    int64_t ApproxSeconds() const;
};

// The steps the axis uses, finest first: 1, 2, 5, 10, 15, 30 minutes; 1, 2, 3, 6, 12 hours;
// 1 and 2 days, a week (Mondays); 1, 2, 3, 6 months; 1, 2, 5, 10, ... years.
const std::vector<CTickStep>& GetTickSteps();
// The finest step at least MinSeconds long.
CTickStep ChooseTickStep(int64_t MinSeconds);

// The ticks of Step in [From, To], in time order. Times of day step from local midnight, two
// days from the 1st of the month (1, 3, 5, ...), weeks on Mondays, months from January, years
// from year 0. A local time that the clocks skip has no tick; one that they repeat has two.
std::vector<CTimeTick> GetTimeTicks(int64_t From, int64_t To, const CTickStep& Step);
