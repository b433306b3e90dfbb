/*
 * Samples the UTC offset a day at a time and, where two neighbouring samples differ, bisects to
 * the second of the change, which ends one run and starts the next.
 */
#include "ClockRuns.h"

#include "LogTime.h"

#include <algorithm>

namespace
{
constexpr int64_t DAY = 86400;

int64_t OffsetAt(int64_t Time)
{
    int64_t Offset = 0;
    return UtcOffsetAt(Time, Offset) ? Offset : 0;
}
} // namespace

std::vector<CClockRun> FindClockRuns(int64_t From, int64_t To)
{
    std::vector<CClockRun> Runs;
    int64_t RunStart = From;
    int64_t Offset = OffsetAt(From);
    int64_t Sample = From;
    // The last sample is To - 1, the last instant of the half-open range.
    while (Sample < To - 1)
    {
        const int64_t Next = std::min(Sample + DAY, To - 1);
        const int64_t NextOffset = OffsetAt(Next);
        if (NextOffset != Offset)
        {
            // The first second of the new offset lies in (Sample, Next].
            int64_t Low = Sample;
            int64_t High = Next;
            // Low keeps the old offset and High a different one; a day takes at most 17 halvings.
            while (High - Low > 1)
            {
                const int64_t Middle = Low + (High - Low) / 2;
                if (OffsetAt(Middle) == Offset)
                    Low = Middle;
                else
                    High = Middle;
            }
            Runs.push_back({RunStart, High, Offset});
            RunStart = High;
            // Read again at High, as NextOffset may already belong to a later change.
            Offset = OffsetAt(High);
            // Another change within the same day is looked for from here.
            Sample = High;
            continue;
        }
        Sample = Next;
    }
    Runs.push_back({RunStart, To, Offset});
    return Runs;
}
