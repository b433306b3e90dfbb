#include "TimeHistogram.h"

#include "ClockRuns.h"
#include "LogTime.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>

namespace
{

constexpr int64_t MINUTE = 60;
constexpr int64_t HOUR = 3600;
constexpr int64_t DAY = 86400;
constexpr int64_t WEEK = 7 * DAY;
// 1970-01-01 was a Thursday; shifting by three days puts week starts on Mondays.
constexpr int64_t WEEK_SHIFT = 3 * DAY;
// More bars than this would only mean a width far too fine for the range.
constexpr int64_t MAX_BUILD_BARS = 1000000;

int64_t FloorDiv(int64_t Value, int64_t Divisor)
{
    const int64_t Quotient = Value / Divisor;
    return (Value % Divisor != 0 && (Value < 0) != (Divisor < 0)) ? Quotient - 1 : Quotient;
}

// Months since January 1970 of a day number (days since 1970-01-01).
int64_t MonthsFromDays(int64_t Days)
{
    int64_t Year = 0;
    int Month = 0;
    int Day = 0;
    CivilFromDays(Days, Year, Month, Day);
    return (Year - 1970) * 12 + Month - 1;
}

// Local wall-clock seconds minus UTC seconds at the instant Time (0 when it cannot be told).
// A run of one UTC offset, and where its bars lie.
struct COffsetRun
{
    int64_t m_Start = 0;
    int64_t m_End = 0;
    int64_t m_Offset = 0;
    // Key of the run's first bar and that bar's index in the histogram.
    int64_t m_FirstKey = 0;
    int64_t m_FirstBar = 0;
};

std::vector<COffsetRun> FindOffsetRuns(int64_t From, int64_t To)
{
    std::vector<COffsetRun> Runs;
    for (const CClockRun& Run : FindClockRuns(From, To))
        Runs.push_back({Run.m_Start, Run.m_End, Run.m_Offset});
    return Runs;
}

// Turns local wall-clock seconds into bar keys and back.
class CBucketKeys
{
public:
    explicit CBucketKeys(const CBucketWidth& Width) : m_Width(Width) {}

    int64_t KeyOf(int64_t Wall) const
    {
        if (m_Width.m_Unit == CBucketWidth::UNIT_MONTHS)
            return FloorDiv(MonthsFromDays(FloorDiv(Wall, DAY)), m_Width.m_Amount);
        return FloorDiv(Wall + Shift(), m_Width.m_Amount);
    }
    // Wall-clock seconds at which the bar with the key starts.
    int64_t WallStart(int64_t Key) const
    {
        if (m_Width.m_Unit == CBucketWidth::UNIT_MONTHS)
        {
            const int64_t Months = Key * m_Width.m_Amount;
            const int64_t Year = 1970 + FloorDiv(Months, 12);
            const int Month = int(Months - FloorDiv(Months, 12) * 12) + 1;
            return DaysFromCivil(Year, Month, 1) * DAY;
        }
        return Key * m_Width.m_Amount - Shift();
    }
    bool IsBarStart(int64_t Wall) const { return WallStart(KeyOf(Wall)) == Wall; }

private:
    int64_t Shift() const { return m_Width.m_Amount == WEEK ? WEEK_SHIFT : 0; }

    CBucketWidth m_Width;
};

// Lays out the bars of [From, To) and notes in each run where its bars start. Where the offset
// changes inside a bar (a day bar on the day the clocks change), the bar goes on; where a bar
// would start again at a wall time already counted (the hour the clocks go back), a new bar
// starts.
bool LayOutBars(const CBucketKeys& Keys, std::vector<COffsetRun>& Runs, std::vector<CTimeBar>& Bars)
{
    int64_t PreviousLastKey = 0;
    for (size_t RunIndex = 0; RunIndex < Runs.size(); ++RunIndex)
    {
        COffsetRun& Run = Runs[RunIndex];
        const int64_t FirstKey = Keys.KeyOf(Run.m_Start + Run.m_Offset);
        const int64_t LastKey = Keys.KeyOf(Run.m_End - 1 + Run.m_Offset);
        const bool bContinues = RunIndex > 0 && FirstKey == PreviousLastKey &&
                                !Keys.IsBarStart(Run.m_Start + Run.m_Offset);
        if (int64_t(Bars.size()) + (LastKey - FirstKey + 1) > MAX_BUILD_BARS)
            return false;
        Run.m_FirstKey = FirstKey;
        Run.m_FirstBar = int64_t(Bars.size()) - (bContinues ? 1 : 0);
        for (int64_t Key = FirstKey; Key <= LastKey; ++Key)
        {
            if (Key == FirstKey && bContinues)
                continue;
            CTimeBar Bar;
            Bar.m_Key = Key;
            Bar.m_Start = Keys.WallStart(Key) - Run.m_Offset;
            if (RunIndex > 0 && Key == FirstKey)
                Bar.m_Start = std::max(Bar.m_Start, Run.m_Start);
            if (!Bars.empty())
                Bars.back().m_End = Bar.m_Start;
            Bars.push_back(Bar);
        }
        Bars.back().m_End = Keys.WallStart(LastKey + 1) - Run.m_Offset;
        PreviousLastKey = LastKey;
    }
    return true;
}

// Longer than any bar of the width can be: a month has at most 31 days, and a change of the
// clocks lengthens a bar by at most a day (a zone that skipped a whole date).
int64_t MaxBarSeconds(const CBucketWidth& Width)
{
    return Width.m_Unit == CBucketWidth::UNIT_MONTHS ? Width.m_Amount * 31 * DAY + DAY
                                                     : Width.m_Amount + DAY;
}

// The index of the bar whose range holds Time; Bars are consecutive and cover it.
size_t BarHolding(const std::vector<CTimeBar>& Bars, int64_t Time)
{
    const auto Found =
        std::upper_bound(Bars.begin(), Bars.end(), Time,
                         [](int64_t Value, const CTimeBar& Bar) { return Value < Bar.m_Start; });
    return Found == Bars.begin() ? 0 : size_t(Found - Bars.begin()) - 1;
}

} // namespace

int64_t CBucketWidth::ApproxSeconds() const
{
    // A month is counted as 30.44 days.
    return m_Unit == UNIT_MONTHS ? m_Amount * 2629746 : m_Amount;
}

wxString CBucketWidth::GetName() const
{
    struct CUnitName
    {
        Unit Kind;
        int64_t Size;
        const char* Singular;
        const char* Plural;
    };
    static const CUnitName Names[] = {
        {UNIT_MONTHS, 12, "year", "years"},     {UNIT_MONTHS, 1, "month", "months"},
        {UNIT_SECONDS, WEEK, "week", "weeks"},  {UNIT_SECONDS, DAY, "day", "days"},
        {UNIT_SECONDS, HOUR, "hour", "hours"},  {UNIT_SECONDS, MINUTE, "minute", "minutes"},
        {UNIT_SECONDS, 1, "second", "seconds"},
    };
    for (const CUnitName& Name : Names)
        if (Name.Kind == m_Unit && m_Amount % Name.Size == 0)
        {
            const int64_t Count = m_Amount / Name.Size;
            return wxString::Format("%lld %s", (long long)Count,
                                    Count == 1 ? Name.Singular : Name.Plural);
        }
    return wxString();
}

const std::vector<CBucketWidth>& GetBucketWidths()
{
    static const std::vector<CBucketWidth> Widths = {
        {CBucketWidth::UNIT_SECONDS, MINUTE},
        {CBucketWidth::UNIT_SECONDS, 5 * MINUTE},
        {CBucketWidth::UNIT_SECONDS, 15 * MINUTE},
        {CBucketWidth::UNIT_SECONDS, 30 * MINUTE},
        {CBucketWidth::UNIT_SECONDS, HOUR},
        {CBucketWidth::UNIT_SECONDS, 3 * HOUR},
        {CBucketWidth::UNIT_SECONDS, 6 * HOUR},
        {CBucketWidth::UNIT_SECONDS, 12 * HOUR},
        {CBucketWidth::UNIT_SECONDS, DAY},
        {CBucketWidth::UNIT_SECONDS, WEEK},
        {CBucketWidth::UNIT_MONTHS, 1},
        {CBucketWidth::UNIT_MONTHS, 3},
        {CBucketWidth::UNIT_MONTHS, 12},
        {CBucketWidth::UNIT_MONTHS, 120},
        {CBucketWidth::UNIT_MONTHS, 1200},
    };
    return Widths;
}

CBucketWidth ChooseBucketWidth(int64_t Span, size_t MaxBars)
{
    const std::vector<CBucketWidth>& Widths = GetBucketWidths();
    for (const CBucketWidth& Width : Widths)
    {
        // One bar more than the span needs, for a range that does not start on a bar start.
        const int64_t Seconds = Width.ApproxSeconds();
        const int64_t Bars = (std::max<int64_t>(Span, 1) + Seconds - 1) / Seconds + 1;
        if (Bars <= int64_t(MaxBars))
            return Width;
    }
    return Widths.back();
}

bool FindTimeSpan(const CLogItems& Items, int64_t& First, int64_t& Last)
{
    int64_t Low = INT64_MAX;
    int64_t High = 0;
    for (const CLogItem& Item : Items)
    {
        const int64_t Time = Item.m_Time;
        if (Time == 0)
            continue;
        Low = std::min(Low, Time);
        High = std::max(High, Time);
    }
    if (High == 0)
        return false;
    First = Low;
    Last = High;
    return true;
}

bool BuildTimeHistogram(const CLogItems& Items, const CClientSet* pBots, int64_t From, int64_t To,
                        const CBucketWidth& Width, CTimeHistogram& Histogram)
{
    static const CClientSet NoBots;
    const CClientSet& Bots = pBots ? *pBots : NoBots;
    Histogram = CTimeHistogram();
    Histogram.m_Width = Width;
    if (Width.m_Amount <= 0)
        return false;
    // The time zone may have changed since the last look (the tests switch it).
    tzset();
    std::vector<COffsetRun> Runs;
    const CBucketKeys Keys(Width);
    // Every bar laid out, of a range widened by more than a bar on each side: the bar that
    // holds From may start before a change of the clocks that lies before From, and only runs
    // that reach back over that change give its start in the offset of its own time.
    std::vector<CTimeBar> Bars;
    size_t FirstBar = 0;
    size_t EndBar = 0;
    if (From < To && To - From <= MAX_BUILD_BARS * Width.ApproxSeconds())
    {
        const int64_t Pad = MaxBarSeconds(Width) + DAY;
        Runs = FindOffsetRuns(From - Pad, To + Pad);
        if (LayOutBars(Keys, Runs, Bars) && !Bars.empty())
        {
            FirstBar = BarHolding(Bars, From);
            EndBar = BarHolding(Bars, To - 1) + 1;
        }
        else
        {
            Bars.clear();
            Runs.clear();
        }
    }
    if (EndBar - FirstBar > size_t(MAX_BUILD_BARS))
    {
        Bars.clear();
        Runs.clear();
        FirstBar = EndBar = 0;
    }
    // Whole bars are counted, also where they reach out of [From, To): a bar's count, its
    // range and the records a filter on that range finds are then the same.
    const int64_t CountFrom = FirstBar < EndBar ? Bars[FirstBar].m_Start : 0;
    const int64_t CountTo = FirstBar < EndBar ? Bars[EndBar - 1].m_End : 0;
    // Four counters per bar: general and bot, each with its not-200 part.
    std::vector<uint32_t> Counts((EndBar - FirstBar) * 4);
    size_t RunIndex = 0;
    size_t NoTimeCount = 0;
    // Log lines come mostly in time order: the bar of the previous record usually holds the
    // next one too, which saves the division of the bar arithmetic.
    int64_t CachedStart = 0;
    int64_t CachedEnd = 0;
    size_t CachedBar = 0;
    for (const CLogItem& Item : Items)
    {
        const int64_t Time = Item.m_Time;
        if (Time == 0)
        {
            ++NoTimeCount;
            continue;
        }
        if (Time < CountFrom || Time >= CountTo)
            continue;
        if (Time >= CachedStart && Time < CachedEnd)
        {
            ++Counts[CachedBar * 4 + (Bots.Contains(Item) ? 2 : 0) +
                     (Item.GetStatus() != 200 ? 1 : 0)];
            continue;
        }
        if (Time < Runs[RunIndex].m_Start || Time >= Runs[RunIndex].m_End)
        {
            const auto Found = std::upper_bound(Runs.begin(), Runs.end(), Time,
                                                [](int64_t Value, const COffsetRun& Run)
                                                { return Value < Run.m_Start; });
            RunIndex = size_t(Found - Runs.begin()) - 1;
        }
        const COffsetRun& Run = Runs[RunIndex];
        const int64_t Bar = Run.m_FirstBar + Keys.KeyOf(Time + Run.m_Offset) - Run.m_FirstKey;
        if (Bar < int64_t(FirstBar) || Bar >= int64_t(EndBar))
        {
            wxFAIL_MSG("a time inside the counted bars maps to no bar");
            continue;
        }
        CachedBar = size_t(Bar) - FirstBar;
        CachedStart = Bars[size_t(Bar)].m_Start;
        CachedEnd = Bars[size_t(Bar)].m_End;
        const size_t Slot =
            CachedBar * 4 + (Bots.Contains(Item) ? 2 : 0) + (Item.GetStatus() != 200 ? 1 : 0);
        ++Counts[Slot];
    }
    Histogram.m_NoTimeCount = NoTimeCount;
    Histogram.m_Bars.assign(Bars.begin() + std::ptrdiff_t(FirstBar),
                            Bars.begin() + std::ptrdiff_t(EndBar));
    for (size_t Index = 0; Index < Histogram.m_Bars.size(); ++Index)
    {
        CTimeBar& Bar = Histogram.m_Bars[Index];
        const uint32_t* pCounts = &Counts[Index * 4];
        Bar.m_GeneralNotOk = pCounts[1];
        Bar.m_General = pCounts[0] + pCounts[1];
        Bar.m_BotNotOk = pCounts[3];
        Bar.m_Bot = pCounts[2] + pCounts[3];
        Histogram.m_MaxTotal = std::max(Histogram.m_MaxTotal, Bar.GetTotal());
    }
    return !Histogram.m_Bars.empty();
}

bool BuildTimeHistogram(const CLogItems& Items, const CClientSet* pBots, int64_t From, int64_t To,
                        size_t MaxBars, CTimeHistogram& Histogram)
{
    return BuildTimeHistogram(Items, pBots, From, To, ChooseBucketWidth(To - From, MaxBars),
                              Histogram);
}

bool BuildTimeHistogram(const CLogItems& Items, const std::set<uint32_t>& BotIpNumbers,
                        int64_t From, int64_t To, const CBucketWidth& Width,
                        CTimeHistogram& Histogram)
{
    const CClientSet Bots(BotIpNumbers, std::set<CIpv6Number>(), Items);
    return BuildTimeHistogram(Items, &Bots, From, To, Width, Histogram);
}

bool BuildTimeHistogram(const CLogItems& Items, const std::set<uint32_t>& BotIpNumbers,
                        int64_t From, int64_t To, size_t MaxBars, CTimeHistogram& Histogram)
{
    const CClientSet Bots(BotIpNumbers, std::set<CIpv6Number>(), Items);
    return BuildTimeHistogram(Items, &Bots, From, To, MaxBars, Histogram);
}

std::vector<int32_t> FilterRecordsByTime(const CLogItems& Items, int64_t From, int64_t To)
{
    std::vector<int32_t> Rows;
    if (From >= To)
        return Rows;
    const size_t Count = Items.size();
    for (size_t Index = 0; Index < Count; ++Index)
    {
        const int64_t Time = Items[Index].m_Time;
        if (Time != 0 && Time >= From && Time < To)
            Rows.push_back(int32_t(Index));
    }
    return Rows;
}

wxString FormatTimeRange(int64_t From, int64_t To)
{
    return FormatLocalTime(From, L"%x %X") + L" \u2013 " + FormatLocalTime(To, L"%x %X");
}
