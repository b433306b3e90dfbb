// Stretches of time in which the local clock keeps one offset from UTC: between two of them the
// clocks change (daylight saving), so local wall-clock times repeat or are skipped there.
#pragma once

#include <cstdint>
#include <vector>

struct CClockRun
{
    // The instants [m_Start, m_End), in seconds since the epoch.
    int64_t m_Start = 0;
    int64_t m_End = 0;
    // Local wall-clock seconds minus UTC seconds throughout (0 where the C library cannot tell).
    int64_t m_Offset = 0;
};

// The runs that cover [From, To), in order, each change of the offset found to the second; one
// run for an empty range. Offsets are sampled daily: no zone changes its offset twice within a
// day and back.
std::vector<CClockRun> FindClockRuns(int64_t From, int64_t To);
