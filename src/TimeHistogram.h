// Records per time bucket for the Timeline, and the records of a time range for the List View.
#pragma once

#include "ClientSet.h"
#include "LogItems.h"
#include "LogTime.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// The width of one bar: a number of seconds (up to a week) or of calendar months. Bars follow
// the local clock: an hour bar starts at a full local hour, a day bar at local midnight, a
// week bar on a Monday, a month bar on the first of the month.
struct CBucketWidth
{
    enum Unit
    {
        UNIT_SECONDS,
        UNIT_MONTHS
    };
    Unit m_Unit = UNIT_SECONDS;
    int64_t m_Amount = 60;

    bool operator==(const CBucketWidth& Other) const
    {
        return m_Unit == Other.m_Unit && m_Amount == Other.m_Amount;
    }
    // Roughly how many seconds one bar covers.
    int64_t ApproxSeconds() const;
    // "1 minute", "15 minutes", "1 hour", "1 day", "1 week", "1 month", "1 year", ...
    wxString GetName() const;
};

// The widths the Timeline uses, finest first.
const std::vector<CBucketWidth>& GetBucketWidths();
// The finest width that covers Span seconds with at most MaxBars bars.
CBucketWidth ChooseBucketWidth(int64_t Span, size_t MaxBars);

constexpr size_t TIMELINE_MAX_BARS = 300;

// One bar: the records whose time lies in [m_Start, m_End), by category. The two not-200
// counts are parts of the category counts, not additions to them.
struct CTimeBar
{
    int64_t m_Start = 0;
    int64_t m_End = 0;
    // The bar's position on the local clock counted in widths (for aligning axis labels).
    int64_t m_Key = 0;
    uint32_t m_General = 0;
    uint32_t m_Bot = 0;
    uint32_t m_GeneralNotOk = 0;
    uint32_t m_BotNotOk = 0;

    uint32_t GetTotal() const { return m_General + m_Bot; }
    uint32_t GetNotOk() const { return m_GeneralNotOk + m_BotNotOk; }
};

struct CTimeHistogram
{
    CBucketWidth m_Width;
    // Consecutive bars from the bar holding the range's first second to the one holding its
    // last, each starting and ending where the local clock of its own edge says. A local hour
    // that the clocks skip has no bar; one that they repeat has two.
    std::vector<CTimeBar> m_Bars;
    // Records without a readable time (m_Time 0), wherever the range lies.
    size_t m_NoTimeCount = 0;
    // The largest bar total.
    uint32_t m_MaxTotal = 0;
};

// The earliest and the latest readable time of the records; false when no record has one.
bool FindTimeSpan(const CLogItems& Items, int64_t& First, int64_t& Last);

// Counts the records into the bars of the given width that cover [From, To): from the bar that
// holds From to the one that holds To - 1, each bar with all its records, also those outside
// [From, To) (a zoomed chart cuts its edge bars, not their counts). A record is a bot record when
// its client (IPv4 or IPv6) is in *pBots, a set made for Items (null: no client is a bot).
// False (and an empty histogram) when the range is empty or would need more than a million
// bars.
bool BuildTimeHistogram(const CLogItems& Items, const CClientSet* pBots, int64_t From, int64_t To,
                        const CBucketWidth& Width, CTimeHistogram& Histogram);
// The same with the finest width that shows [From, To) in at most MaxBars bars.
bool BuildTimeHistogram(const CLogItems& Items, const CClientSet* pBots, int64_t From, int64_t To,
                        size_t MaxBars, CTimeHistogram& Histogram);
// The same with IPv4 bot addresses only: no IPv6 client is a bot.
bool BuildTimeHistogram(const CLogItems& Items, const std::set<uint32_t>& BotIpNumbers,
                        int64_t From, int64_t To, const CBucketWidth& Width,
                        CTimeHistogram& Histogram);
bool BuildTimeHistogram(const CLogItems& Items, const std::set<uint32_t>& BotIpNumbers,
                        int64_t From, int64_t To, size_t MaxBars, CTimeHistogram& Histogram);

// The indexes of the records whose time lies in [From, To), in file order. Records without a
// time are in no range.
std::vector<int32_t> FilterRecordsByTime(const CLogItems& Items, int64_t From, int64_t To);

// "<from> – <to>" with both ends as in the Date column.
wxString FormatTimeRange(int64_t From, int64_t To);
