/*
 * Draws a log's records as stacked bars over time and turns mouse and keyboard input into zooming,
 * panning and a selected time range. Zooming and panning go through SetView, which keeps the view
 * inside the log and has Rebuild count the records again into m_Histogram; layout, hit testing and
 * drawing all read from there. A bar's index holds only until the next rebuild, so the selection
 * is kept as times and the hover bar is dropped. Render paints this state onto the DC it is given,
 * for the window and for RenderBitmap alike.
 */
#include "TimelineChart.h"

#include "LogParser.h"
#include "TimeAxis.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

wxDEFINE_EVENT(EVT_TIMELINE_RANGE_CHOSEN, wxCommandEvent);

namespace
{
// Zooming in stops at ten minutes shown (ten bars of a minute).
constexpr int64_t MIN_VIEW_SPAN = 600;
// A press and release closer than this is a click, not a drag.
constexpr int DRAG_THRESHOLD = 3;

const wxColour GENERAL_COLOUR(76, 120, 168);
const wxColour BOT_COLOUR(245, 133, 24);
const wxColour GENERAL_NOT_OK_COLOUR(228, 87, 86);
const wxColour BOT_NOT_OK_COLOUR(157, 42, 42);

// The colours of the desktop theme, so that a dark theme gets a dark chart; the bar colours read
// on either.
struct CThemeColours
{
    wxColour Background;
    wxColour Text;
    wxColour Grid;
    wxColour Selection;
};

// Mixes channel by channel: Weight 0 gives Base and 1 gives Other, and a weight between them keeps
// each channel within 0 to 255. White towards black at 0.15 gives 255 - 38.25, rounded to 217, a
// light grey.
wxColour Blend(const wxColour& Base, const wxColour& Other, double Weight)
{
    auto Mix = [Weight](unsigned char A, unsigned char B)
    { return (unsigned char)std::lround(A + (B - A) * Weight); };
    return wxColour(Mix(Base.Red(), Other.Red()), Mix(Base.Green(), Other.Green()),
                    Mix(Base.Blue(), Other.Blue()));
}

CThemeColours GetThemeColours()
{
    CThemeColours Colours;
    Colours.Background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    Colours.Text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    // Both colours are replaced together, because one theme colour beside one fixed colour could
    // leave the text unreadable on its background.
    if (!Colours.Background.IsOk() || !Colours.Text.IsOk())
    {
        Colours.Background = *wxWHITE;
        Colours.Text = *wxBLACK;
    }
    Colours.Grid = Blend(Colours.Background, Colours.Text, 0.15);
    wxColour Highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    Colours.Selection = Blend(Colours.Background, Highlight.IsOk() ? Highlight : *wxBLUE, 0.3);
    return Colours;
}

// An example of the labels of a step, as wide as they get, to measure the room they need.
wxString ExampleTickText(const CTickStep& Step)
{
    switch (Step.m_Unit)
    {
    case CTickStep::UNIT_SECONDS:
        return "00:00";
    case CTickStep::UNIT_DAYS:
        return FormatLocalTime(1695600000, L"%b %d"); // late September
    default:
        return Step.m_Amount < 12 ? FormatLocalTime(1695600000, L"%b") : wxString("0000");
    }
}

// GetPlotRect measures this text for the left margin and DrawCountAxis draws it, so both must use
// the same format for the labels to fit.
wxString CountText(uint32_t Count)
{
    return wxString::Format("%u", Count);
}
} // namespace

CTimelineChart::CTimelineChart(wxWindow* pParent, std::shared_ptr<CLogParser> pLogParser)
    : wxWindow(pParent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS),
      m_pLogParser(std::move(pLogParser))
{
    // wxAutoBufferedPaintDC in OnPaint needs this style: the system then leaves the background
    // alone and Render clears it, which also avoids flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(FromDIP(wxSize(400, 200)));
    m_pItems = m_pLogParser ? m_pLogParser->m_LogItems : std::make_shared<CLogItems>();
    int64_t First = 0;
    int64_t Last = 0;
    // When no record has a time, the full range and the view stay [0, 0). The code that divides by
    // the span or narrows it has to cope with that.
    if (FindTimeSpan(*m_pItems, First, Last))
    {
        m_FullFrom = First;
        m_FullTo = Last + 1;
        // A log shorter than the shortest view (a single record) is shown in such a view from
        // its first whole minute, or ending with its last second where that would cut it: bars
        // and an axis rather than one bar that fills the chart.
        if (m_FullTo - m_FullFrom < MIN_VIEW_SPAN)
        {
            // Rounds down to a whole minute. The second modulo keeps the remainder positive for
            // times before 1970: -10 gives a remainder of 50 and so -60. With a single record at
            // 1000 the view becomes [960, 1560).
            int64_t From = First - ((First % 60) + 60) % 60;
            if (From + MIN_VIEW_SPAN <= Last)
                From = Last + 1 - MIN_VIEW_SPAN;
            // The span is under 600 here, so a start moved to Last - 599 still lies at or before
            // First. With First 1059 and Last 1650, the start at 1020 would end the view at 1620,
            // so it moves to 1051.
            m_FullFrom = From;
            m_FullTo = From + MIN_VIEW_SPAN;
        }
    }
    m_ViewFrom = m_FullFrom;
    m_ViewTo = m_FullTo;
    Rebuild();

    Bind(wxEVT_PAINT, &CTimelineChart::OnPaint, this);
    Bind(wxEVT_SIZE, &CTimelineChart::OnSize, this);
    Bind(wxEVT_MOUSEWHEEL, &CTimelineChart::OnMouseWheel, this);
    Bind(wxEVT_LEFT_DOWN, &CTimelineChart::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CTimelineChart::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CTimelineChart::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &CTimelineChart::OnLeave, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CTimelineChart::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &CTimelineChart::OnKeyDown, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CTimelineChart::OnSysColourChanged, this);
}

CTimelineChart::~CTimelineChart() = default;

// Has to run after every change of the view, since the bars cover the shown range only. The finest
// width that keeps to TIMELINE_MAX_BARS is chosen anew, so zooming in can switch to narrower bars.
void CTimelineChart::Rebuild()
{
    // Read at every rebuild, as the store's bot clients are.
    const CClientSet Bots = m_pLogParser ? CClientSet(m_pLogParser->m_BotIpNumbers,
                                                      m_pLogParser->m_BotIpv6Clients, *m_pItems)
                                         : CClientSet();
    // The result needs no check: on failure the histogram is left empty, and Render then shows a
    // message instead of bars.
    BuildTimeHistogram(*m_pItems, &Bots, m_ViewFrom, m_ViewTo, TIMELINE_MAX_BARS, m_Histogram);
    // The old index may mean another bar now, or none, so the hover frame and its tooltip go too.
    m_HoverBar = -1;
    UnsetToolTip();
}

// Limits the span first and then the start, so a request that runs past an end is moved back, not
// cut. In a log of [0, 10000), asking for [9800, 10400) shows [9400, 10000). Panning against the
// edge therefore keeps the zoom.
void CTimelineChart::SetView(int64_t From, int64_t To)
{
    const int64_t FullSpan = m_FullTo - m_FullFrom;
    // The lower limit is capped at the full span because std::clamp needs its lower bound not
    // above its upper one, and the full span is 0 when no record has a time.
    int64_t Span = std::clamp(To - From, std::min(MIN_VIEW_SPAN, FullSpan), FullSpan);
    From = std::clamp(From, m_FullFrom, m_FullTo - Span);
    // An unchanged view skips the recount of all records, and keeps the hover bar.
    if (From == m_ViewFrom && From + Span == m_ViewTo)
        return;
    m_ViewFrom = From;
    m_ViewTo = From + Span;
    Rebuild();
    Refresh();
}

void CTimelineChart::ResetZoom()
{
    SetView(m_FullFrom, m_FullTo);
}

// Scales the time on both sides of the anchor by the same factor, so the instant under X stays in
// place. With view [0, 1000), anchor 250 and factor 0.8 the new view is [50, 850), and 250 is
// still a quarter of the way along. Near an end of the log SetView shifts the result, and the
// anchor moves.
void CTimelineChart::ZoomAt(int X, double Factor)
{
    if (m_ViewTo <= m_ViewFrom)
        return;
    const int64_t Anchor = XToTime(X);
    const double Before = double(Anchor - m_ViewFrom) * Factor;
    const double After = double(m_ViewTo - Anchor) * Factor;
    int64_t From = Anchor - int64_t(std::llround(Before));
    int64_t To = Anchor + int64_t(std::llround(After));
    // Zooming in always narrows by at least a second on each side.
    if (Factor < 1 && To - From >= m_ViewTo - m_ViewFrom)
        To = From + (m_ViewTo - m_ViewFrom) - 2;
    SetView(From, To);
}

// Converts pixels to seconds at the current zoom: with 5000 seconds across 500 pixels, a Dx of 10
// moves the view 100 seconds later.
void CTimelineChart::PanBy(int Dx)
{
    const wxRect Plot = GetPlotRect();
    if (Plot.width <= 0)
        return;
    const int64_t Span = m_ViewTo - m_ViewFrom;
    const int64_t Shift = int64_t(std::llround(double(Dx) * double(Span) / Plot.width));
    SetView(m_ViewFrom + Shift, m_ViewTo + Shift);
}

// No rebuild is needed, as the histogram holds the not-200 counts either way. The tooltip is set
// again because its text gains or loses a line.
void CTimelineChart::SetMarkNotOk(bool bMark)
{
    m_bMarkNotOk = bMark;
    if (m_HoverBar >= 0)
        SetToolTip(GetBarToolTip(m_HoverBar));
    Refresh();
}

// The margins follow the font: the left one fits the label of the axis top, the top one holds the
// legend row, and the bottom one holds two rows for tick labels and their context. The left margin
// depends on the histogram, so the plot can change width after a rebuild. Width and height may
// come out as 0, which callers have to allow for.
wxRect CTimelineChart::GetPlotRect(const wxSize& Size) const
{
    uint32_t Step = 1;
    const int CountWidth = GetTextExtent(CountText(GetAxisTop(Step))).GetWidth();
    const int TextHeight = GetCharHeight();
    const int Left = CountWidth + FromDIP(12);
    const int Top = TextHeight + FromDIP(12);
    const int Right = FromDIP(16);
    const int Bottom = 2 * TextHeight + FromDIP(12);
    return wxRect(Left, Top, std::max(0, Size.GetWidth() - Left - Right),
                  std::max(0, Size.GetHeight() - Top - Bottom));
}

// The result may lie outside the plot for a time outside the view, so callers limit it where that
// matters. With the plot at 50, 500 pixels wide, and view [0, 1000), time 200 gives 150.
int CTimelineChart::TimeToX(int64_t Time) const
{
    const wxRect Plot = GetPlotRect();
    const int64_t Span = m_ViewTo - m_ViewFrom;
    if (Span <= 0)
        return Plot.x;
    const double X = Plot.x + double(Time - m_ViewFrom) * Plot.width / double(Span);
    // Limited before the conversion, since a time far from a narrow view could give a value that
    // does not fit an int.
    return int(std::lround(std::clamp(X, -1e6, 1e6)));
}

int64_t CTimelineChart::XToTime(int X) const
{
    const wxRect Plot = GetPlotRect();
    if (Plot.width <= 0)
        return m_ViewFrom;
    // Rounding down instead of towards zero keeps positions left of the plot before the view's
    // start: at half a second per pixel, one pixel to the left gives -1, not 0.
    return m_ViewFrom +
           int64_t(std::floor(double(X - Plot.x) * double(m_ViewTo - m_ViewFrom) / Plot.width));
}

int CTimelineChart::BarAt(int X) const
{
    const wxRect Plot = GetPlotRect();
    if (X < Plot.x || X >= Plot.GetRight() + 1 || m_Histogram.m_Bars.empty())
        return -1;
    const int64_t Time = XToTime(X);
    const std::vector<CTimeBar>& Bars = m_Histogram.m_Bars;
    // Finds the first bar that starts after Time, so the one before it is the only candidate. This
    // relies on the bars being in time order.
    const auto Found =
        std::upper_bound(Bars.begin(), Bars.end(), Time,
                         [](int64_t Value, const CTimeBar& Bar) { return Value < Bar.m_Start; });
    if (Found == Bars.begin())
        return -1;
    const int Bar = int(Found - Bars.begin()) - 1;
    // The candidate may have ended before Time where two bars do not touch, as at a local hour the
    // clocks skip.
    return Time < Bars[Bar].m_End ? Bar : -1;
}

wxString CTimelineChart::GetBarToolTip(int Bar) const
{
    if (Bar < 0 || size_t(Bar) >= m_Histogram.m_Bars.size())
        return wxString();
    const CTimeBar& Info = m_Histogram.m_Bars[Bar];
    wxString Text = FormatTimeRange(Info.m_Start, Info.m_End);
    Text +=
        wxString::Format("\n%u %s: %u general, %u bot", Info.GetTotal(),
                         Info.GetTotal() == 1 ? "record" : "records", Info.m_General, Info.m_Bot);
    if (m_bMarkNotOk)
        Text += wxString::Format("\n%u with status not 200", Info.GetNotOk());
    return Text;
}

// Stores the bars' times, not their indexes, so the selection outlives zooming and panning. It
// sends no event; the input handlers do that.
void CTimelineChart::SelectBars(int First, int Last)
{
    const int Count = int(m_Histogram.m_Bars.size());
    if (First < 0 || First >= Count)
    {
        m_bSelection = false;
        Refresh();
        return;
    }
    // A Last before First selects First alone, and one past the end stops at the last bar: with
    // ten bars, (3, 1) selects bar 3 and (3, 99) selects bars 3 to 9.
    Last = std::clamp(Last, First, Count - 1);
    m_bSelection = true;
    m_SelectionFrom = m_Histogram.m_Bars[First].m_Start;
    m_SelectionTo = m_Histogram.m_Bars[Last].m_End;
    // First becomes the fixed end and Last the moving end, so Shift+arrows can carry on from a
    // selection made with the mouse.
    m_AnchorFrom = m_SelectionFrom;
    m_AnchorTo = m_Histogram.m_Bars[First].m_End;
    m_CursorFrom = m_Histogram.m_Bars[Last].m_Start;
    m_CursorTo = m_SelectionTo;
    Refresh();
}

bool CTimelineChart::GetChosenRange(int64_t& From, int64_t& To) const
{
    if (!m_bSelection)
        return false;
    From = m_SelectionFrom;
    To = m_SelectionTo;
    return true;
}

// Works on times alone, so unlike BarAt it does not depend on the size of the window.
int CTimelineChart::BarHolding(int64_t Time) const
{
    const std::vector<CTimeBar>& Bars = m_Histogram.m_Bars;
    const auto Found =
        std::upper_bound(Bars.begin(), Bars.end(), Time,
                         [](int64_t Value, const CTimeBar& Bar) { return Value < Bar.m_Start; });
    if (Found == Bars.begin())
        return -1;
    const int Bar = int(Found - Bars.begin()) - 1;
    return Time < Bars[size_t(Bar)].m_End ? Bar : -1;
}

void CTimelineChart::MoveKeyboardSelection(int Step)
{
    // Points at the vector itself, which stays in place when SetView refills the histogram.
    // References to its bars do not survive that.
    const std::vector<CTimeBar>* pBars = &m_Histogram.m_Bars;
    if (pBars->empty() || Step == 0)
        return;
    // The moving end may have been scrolled or zoomed out of the bars; the selection then starts
    // again from the middle of the view.
    int Cursor = m_bSelection ? BarHolding(m_CursorFrom) : -1;
    if (Cursor < 0)
    {
        // The keyboard starts at the bar in the middle of the view, selected alone.
        Cursor = BarHolding(m_ViewFrom + (m_ViewTo - m_ViewFrom) / 2);
        if (Cursor < 0)
            Cursor = 0;
        SelectBars(Cursor, Cursor);
        return;
    }
    int Next = Cursor + Step;
    if (Next < 0 || Next >= int(pBars->size()))
    {
        // Past the edge of the view: the view moves on by that much, as far as the log goes.
        const CTimeBar& Bar = (*pBars)[size_t(Cursor)];
        // Worked out before SetView, because Bar refers to an element that the rebuild replaces.
        // For a one-hour bar and Step -1 the view moves 3600 seconds earlier.
        const int64_t Shift = (Bar.m_End - Bar.m_Start) * Step;
        SetView(m_ViewFrom + Shift, m_ViewTo + Shift);
        // The rebuild has renumbered the bars, so the cursor is looked up again by its time.
        Cursor = BarHolding(m_CursorFrom);
        Next = Cursor < 0 ? -1 : Cursor + Step;
        // Still no bar there, as at the end of the log: the selection stays as it was.
        if (Next < 0 || Next >= int(pBars->size()))
            return;
    }
    const CTimeBar& Bar = (*pBars)[size_t(Next)];
    // Copied out first, since the SetView calls below may rebuild the bars and leave Bar dangling.
    m_CursorFrom = Bar.m_Start;
    m_CursorTo = Bar.m_End;
    // An edge bar cut by the view is brought wholly into it.
    const int64_t Span = m_ViewTo - m_ViewFrom;
    if (m_CursorFrom < m_ViewFrom)
        SetView(m_CursorFrom, m_CursorFrom + Span);
    else if (m_CursorTo > m_ViewTo)
        SetView(m_CursorTo - Span, m_CursorTo);
    m_bSelection = true;
    // Spanning both ranges keeps the anchor bar selected whichever way the cursor goes: anchor
    // [100, 160) with the cursor at [40, 100) selects [40, 160).
    m_SelectionFrom = std::min(m_AnchorFrom, m_CursorFrom);
    m_SelectionTo = std::max(m_AnchorTo, m_CursorTo);
    Refresh();
}

// The drag may run in either direction and leave the plot; its ends are put in order and held at
// the plot's edges.
void CTimelineChart::SelectBetween(int X1, int X2)
{
    const wxRect Plot = GetPlotRect();
    const int Low = std::clamp(std::min(X1, X2), Plot.x, Plot.GetRight());
    const int High = std::clamp(std::max(X1, X2), Plot.x, Plot.GetRight());
    int First = BarAt(Low);
    int Last = BarAt(High);
    // An end over a gap (a skipped hour, the edge) takes the nearest bar inside the drag.
    for (int X = Low; First < 0 && X <= High; ++X)
        First = BarAt(X);
    for (int X = High; Last < 0 && X >= Low; --X)
        Last = BarAt(X);
    // If no bar lies under the drag, First is still -1 and SelectBars clears the selection.
    SelectBars(First, Last);
}

// Returns early on the same bar, so that mouse movement within a bar causes no repaint.
void CTimelineChart::SetHoverBar(int Bar)
{
    if (Bar == m_HoverBar)
        return;
    m_HoverBar = Bar;
    if (Bar >= 0)
        SetToolTip(GetBarToolTip(Bar));
    else
        UnsetToolTip();
    Refresh();
}

// ---- Drawing ----

uint32_t CTimelineChart::GetAxisTop(uint32_t& Step) const
{
    // Steps of 1, 2 or 5 times a power of ten, about five of them up the axis.
    const uint32_t Max = std::max<uint32_t>(m_Histogram.m_MaxTotal, 1);
    // Kept in 64 bits because the products below can pass the 32-bit limit before they reach a
    // large Max.
    uint64_t Power = 1;
    Step = 1;
    for (;;)
    {
        // Takes the first step of which five reach Max. For Max 37 the tops 5, 10, 25 are too low
        // and 50 is enough, so the step is 10, and the axis ends at 40, the next multiple of the
        // step.
        for (const uint64_t Factor : {1, 2, 5})
            if (Max <= Power * Factor * 5)
            {
                Step = uint32_t(Power * Factor);
                return uint32_t((Max + Step - 1) / Step * Step);
            }
        Power *= 10;
    }
}

// The order of drawing matters: the selection lies under the grid, the grid under the bars, and
// the axis lines go over both.
void CTimelineChart::Render(wxDC& Dc, const wxSize& Size) const
{
    const CThemeColours Colours = GetThemeColours();
    // GetPlotRect measures with the window's font, so the DC must use the same one for the labels
    // to fit their margins.
    Dc.SetFont(GetFont());
    Dc.SetBackground(wxBrush(Colours.Background));
    Dc.Clear();
    const wxRect Plot = GetPlotRect(Size);
    if (Plot.width < 2 || Plot.height < 2)
        return;
    Dc.SetTextForeground(Colours.Text);
    if (m_Histogram.m_Bars.empty())
    {
        const wxString Text = "No records with a time";
        const wxSize Extent = Dc.GetTextExtent(Text);
        Dc.DrawText(Text, Plot.x + (Plot.width - Extent.x) / 2,
                    Plot.y + (Plot.height - Extent.y) / 2);
        return;
    }
    if (m_bSelection)
    {
        // The selection may lie partly or wholly outside the view. Cut to the plot, a selection
        // out of sight ends up with X2 not above X1 and is not drawn.
        const int X1 = std::max(TimeToX(m_SelectionFrom), Plot.x);
        const int X2 = std::min(TimeToX(m_SelectionTo), Plot.GetRight() + 1);
        Dc.SetPen(*wxTRANSPARENT_PEN);
        Dc.SetBrush(wxBrush(Colours.Selection));
        if (X2 > X1)
            Dc.DrawRectangle(X1, Plot.y, X2 - X1, Plot.height);
    }
    DrawCountAxis(Dc, Plot);
    // Slightly larger than the plot above, below and on the right, to leave room for the lower and
    // right lines of the hover frame.
    Dc.SetClippingRegion(Plot.x, Plot.y - 1, Plot.width + 1, Plot.height + 2);
    DrawBars(Dc, Plot);
    // The axes and legend lie outside the plot and would be cut off if the clipping stayed on.
    Dc.DestroyClippingRegion();
    Dc.SetPen(wxPen(Colours.Text));
    Dc.DrawLine(Plot.x, Plot.GetBottom() + 1, Plot.GetRight() + 1, Plot.GetBottom() + 1);
    Dc.DrawLine(Plot.x - 1, Plot.y, Plot.x - 1, Plot.GetBottom() + 2);
    DrawTimeAxis(Dc, Plot, Size.GetHeight());
    DrawLegend(Dc, Plot);
}

void CTimelineChart::DrawCountAxis(wxDC& Dc, const wxRect& Plot) const
{
    uint32_t Step = 1;
    const uint32_t Top = GetAxisTop(Step);
    const int TextHeight = Dc.GetCharHeight();
    // Fewer labels when the chart is too low for all of them.
    uint32_t LabelStep = Step;
    // Skips whole steps until labels are 1.5 text heights apart. For Top 40, Step 10, a plot 50
    // high and text 15 high, 10 gives 12.5 pixels, too few for 22.5, but 20 gives 25, so the
    // labels are 0, 20 and 40.
    while (LabelStep < Top && double(Plot.height) * LabelStep / Top < TextHeight * 1.5)
        LabelStep += Step;
    for (uint32_t Value = 0; Value <= Top; Value += LabelStep)
    {
        // Measures from the same base line and scale as DrawBars, so a bar of exactly this count
        // ends on the grid line.
        const int Y = Plot.GetBottom() + 1 - int(std::lround(double(Plot.height) * Value / Top));
        if (Value > 0)
        {
            Dc.SetPen(wxPen(GetThemeColours().Grid));
            Dc.DrawLine(Plot.x, Y, Plot.GetRight() + 1, Y);
        }
        const wxString Text = CountText(Value);
        const wxSize Extent = Dc.GetTextExtent(Text);
        Dc.DrawText(Text, Plot.x - FromDIP(6) - Extent.x, Y - Extent.y / 2);
        // Stops before Value could pass Top, which also rules out unsigned wrap-around at very
        // large counts. Top itself may go unlabelled: with Top 30 and LabelStep 20 the labels are
        // 0 and 20.
        if (Top - Value < LabelStep)
            break;
    }
}

void CTimelineChart::DrawBars(wxDC& Dc, const wxRect& Plot) const
{
    uint32_t Step = 1;
    const double Scale = double(Plot.height) / GetAxisTop(Step);
    const int Base = Plot.GetBottom() + 1;
    Dc.SetPen(*wxTRANSPARENT_PEN);
    const std::vector<CTimeBar>& Bars = m_Histogram.m_Bars;
    for (size_t Index = 0; Index < Bars.size(); ++Index)
    {
        const CTimeBar& Bar = Bars[Index];
        // An edge bar is drawn only as far as the view reaches, but its height still counts all
        // its records.
        const int X1 = TimeToX(std::max(Bar.m_Start, m_ViewFrom));
        const int X2 = TimeToX(std::min(Bar.m_End, m_ViewTo));
        // Leave a pixel between bars that are wide enough for it.
        const int Width = std::max(1, X2 - X1 - (X2 - X1 >= 4 ? 1 : 0));
        struct CPart
        {
            uint32_t Count;
            const wxColour& Colour;
        };
        // Listed from the bottom of the stack up. The not-200 records are taken out of their
        // category and drawn as a part of their own, so marking them leaves the counts' sum
        // unchanged: 10 general records with 3 not 200 become 7 and 3.
        const CPart Parts[] = {
            {m_bMarkNotOk ? Bar.m_General - Bar.m_GeneralNotOk : Bar.m_General, GENERAL_COLOUR},
            {m_bMarkNotOk ? Bar.m_GeneralNotOk : 0, GENERAL_NOT_OK_COLOUR},
            {m_bMarkNotOk ? Bar.m_Bot - Bar.m_BotNotOk : Bar.m_Bot, BOT_COLOUR},
            {m_bMarkNotOk ? Bar.m_BotNotOk : 0, BOT_NOT_OK_COLOUR},
        };
        uint32_t Below = 0;
        for (const CPart& Part : Parts)
        {
            if (Part.Count == 0)
                continue;
            // Rounds the running total, not each part's height, so the parts meet without gaps and
            // errors do not add up. At half a pixel per record, two parts of 5 end at 3 and 5
            // pixels; rounded one by one they would reach 6.
            const int Y1 = Base - int(std::lround(Below * Scale));
            Below += Part.Count;
            const int Y2 = Base - int(std::lround(Below * Scale));
            Dc.SetBrush(wxBrush(Part.Colour));
            // Every non-empty part stays visible, however small.
            Dc.DrawRectangle(X1, std::min(Y2, Y1 - 1), Width, std::max(1, Y1 - Y2));
        }
        if (int(Index) == m_HoverBar)
        {
            Dc.SetBrush(*wxTRANSPARENT_BRUSH);
            Dc.SetPen(wxPen(GetThemeColours().Text));
            Dc.DrawRectangle(X1 - 1, Plot.y, Width + 2, Plot.height + 1);
            // Back to no outline for the bars that follow.
            Dc.SetPen(*wxTRANSPARENT_PEN);
        }
    }
}

void CTimelineChart::DrawTimeAxis(wxDC& Dc, const wxRect& Plot, int Bottom) const
{
    if (Plot.width <= 0)
        return;
    const int Gap = FromDIP(12);
    const double SecondsPerPixel = double(std::max<int64_t>(m_ViewTo - m_ViewFrom, 1)) / Plot.width;
    // The finest calendar step whose labels have room.
    CTickStep Step = GetTickSteps().back();
    // The first step that fits is taken, or the last in the list if none does. At 10 seconds per
    // pixel, a label 35 pixels wide with a gap of 12 needs a step of at least 470 seconds.
    for (const CTickStep& Candidate : GetTickSteps())
        if (double(Candidate.ApproxSeconds()) >=
            (Dc.GetTextExtent(ExampleTickText(Candidate)).x + Gap) * SecondsPerPixel)
        {
            Step = Candidate;
            break;
        }
    const int TextHeight = Dc.GetCharHeight();
    const int TickY = Plot.GetBottom() + 2;
    const int LabelY = TickY + FromDIP(4);
    // Means that no label has been drawn yet. The gap is added to it, never subtracted, so the sum
    // cannot overflow.
    int LastRight = INT32_MIN;
    int LastContextRight = INT32_MIN;
    wxString LastContext;
    Dc.SetPen(wxPen(GetThemeColours().Text));
    for (const CTimeTick& Tick : GetTimeTicks(m_ViewFrom, m_ViewTo, Step))
    {
        const int X = TimeToX(Tick.m_Time);
        const wxSize Extent = Dc.GetTextExtent(Tick.m_Text);
        const int Left = X - Extent.x / 2;
        // Labels never overlap each other or run off the window.
        if (Left < LastRight + Gap || Left < 0 || Left + Extent.x > Plot.GetRight() + Gap)
            continue;
        // Reached only by ticks whose label fits, so no mark stands without a label.
        Dc.DrawLine(X, TickY, X, TickY + FromDIP(3));
        Dc.DrawText(Tick.m_Text, Left, LabelY);
        LastRight = Left + Extent.x;
        if (Tick.m_Context.empty())
            continue;
        const wxSize ContextExtent = Dc.GetTextExtent(Tick.m_Context);
        const int ContextLeft = std::max(0, X - ContextExtent.x / 2);
        // The context is drawn where it changes, not under every tick. LastContext is set only
        // after drawing, so a context without room here gets another try at the next labelled tick
        // that carries it.
        if (Tick.m_Context != LastContext && ContextLeft >= LastContextRight + Gap &&
            LabelY + TextHeight + ContextExtent.y <= Bottom)
        {
            Dc.DrawText(Tick.m_Context, ContextLeft, LabelY + TextHeight);
            LastContextRight = ContextLeft + ContextExtent.x;
            LastContext = Tick.m_Context;
        }
    }
}

void CTimelineChart::DrawLegend(wxDC& Dc, const wxRect& Plot) const
{
    struct CEntry
    {
        const char* Text;
        const wxColour* pColour;
    };
    std::vector<CEntry> Entries = {{"General", &GENERAL_COLOUR}, {"Bot", &BOT_COLOUR}};
    if (m_bMarkNotOk)
    {
        // Placed directly after its category, so the legend reads in the order in which DrawBars
        // stacks the parts.
        Entries.insert(Entries.begin() + 1, {"General, status not 200", &GENERAL_NOT_OK_COLOUR});
        Entries.push_back({"Bot, status not 200", &BOT_NOT_OK_COLOUR});
    }
    const int TextHeight = Dc.GetCharHeight();
    const int Y = Plot.y - TextHeight - FromDIP(6);
    // The bar width on the left, the legend on the right.
    const wxString Width = "1 bar = " + m_Histogram.m_Width.GetName();
    Dc.DrawText(Width, Plot.x, Y);
    int X = Plot.GetRight() + 1;
    Dc.SetPen(*wxTRANSPARENT_PEN);
    // Laid out from the right edge leftwards, so in a narrow window the first entries are the ones
    // left out.
    for (auto Entry = Entries.rbegin(); Entry != Entries.rend(); ++Entry)
    {
        const wxSize Extent = Dc.GetTextExtent(Entry->Text);
        X -= Extent.x;
        if (X - TextHeight < Plot.x + Dc.GetTextExtent(Width).x + FromDIP(12))
            break;
        Dc.DrawText(Entry->Text, X, Y);
        X -= TextHeight;
        Dc.SetBrush(wxBrush(*Entry->pColour));
        Dc.DrawRectangle(X, Y + TextHeight / 4, TextHeight * 2 / 3, TextHeight * 2 / 3);
        X -= FromDIP(12);
    }
}

wxBitmap CTimelineChart::RenderBitmap(const wxString& Title) const
{
    const wxSize Size = GetClientSize();
    const int Band = Title.empty() ? 0 : GetCharHeight() + FromDIP(12);
    // At least one pixel each way, since a bitmap cannot have an empty size.
    wxBitmap Bitmap(std::max(Size.x, 1), std::max(Size.y + Band, 1), 24);
    wxMemoryDC Dc(Bitmap);
    // Shifts everything Render draws down by the band, so Render needs no knowledge of the title.
    Dc.SetDeviceOrigin(0, Band);
    Render(Dc, Size);
    if (Band > 0)
    {
        // Render cleared the whole picture; the band is drawn over its top.
        const CThemeColours Colours = GetThemeColours();
        // Back to the picture's own corner, since the band lies above the origin Render used.
        Dc.SetDeviceOrigin(0, 0);
        Dc.SetPen(*wxTRANSPARENT_PEN);
        Dc.SetBrush(wxBrush(Colours.Background));
        Dc.DrawRectangle(0, 0, Size.x, Band);
        Dc.SetFont(GetFont().Bold());
        Dc.SetTextForeground(Colours.Text);
        Dc.DrawText(Title, GetPlotRect(Size).x, FromDIP(8));
    }
    // A bitmap must not stay selected in a DC while it is used elsewhere, so it is released before
    // being returned.
    Dc.SelectObject(wxNullBitmap);
    return Bitmap;
}

// ---- Events ----

void CTimelineChart::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC Dc(this);
    Render(Dc, GetClientSize());
}

// A repaint is enough: the number of bars does not depend on the window's size. Skip lets the
// default size handling run as well.
void CTimelineChart::OnSize(wxSizeEvent& Event)
{
    Refresh();
    Event.Skip();
}

void CTimelineChart::OnMouseWheel(wxMouseEvent& Event)
{
    if (Event.GetWheelRotation() == 0 || Event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL)
        return;
    // May be a fraction on devices that scroll finely. One notch forward gives the factor 0.8, two
    // give 0.64, and one back gives 1.25.
    const double Notches = double(Event.GetWheelRotation()) / Event.GetWheelDelta();
    ZoomAt(Event.GetX(), std::pow(0.8, Notches));
    // Zooming may have put another bar under a pointer that has not moved.
    SetHoverBar(BarAt(Event.GetX()));
}

void CTimelineChart::OnLeftDown(wxMouseEvent& Event)
{
    // Without the focus, the arrow, zoom and Enter keys would not reach the chart.
    SetFocus();
    m_DragMode = Event.ShiftDown() ? DRAG_SELECT : DRAG_PAN;
    m_DragStartX = m_DragLastX = Event.GetX();
    m_bDragMoved = false;
    // With the mouse captured, the drag goes on and its release is seen even outside the window.
    if (!HasCapture())
        CaptureMouse();
    // Selecting at the press already lets a Shift+click without any movement choose a single bar.
    if (m_DragMode == DRAG_SELECT)
        SelectBetween(m_DragStartX, m_DragStartX);
}

void CTimelineChart::OnMotion(wxMouseEvent& Event)
{
    const int X = Event.GetX();
    if (m_DragMode == DRAG_NONE || !Event.LeftIsDown())
    {
        SetHoverBar(BarAt(X));
        return;
    }
    // Once set, this stays set until the next press, so a drag that returns to its start does not
    // count as a click.
    if (std::abs(X - m_DragStartX) > DRAG_THRESHOLD)
        m_bDragMoved = true;
    if (m_DragMode == DRAG_SELECT)
        SelectBetween(m_DragStartX, X);
    else if (m_bDragMoved)
        PanBy(m_DragLastX - X);
    // Updated below the threshold too, so a pan starts smoothly instead of jumping by the first
    // few pixels.
    m_DragLastX = X;
}

void CTimelineChart::OnLeftUp(wxMouseEvent& Event)
{
    if (HasCapture())
        ReleaseMouse();
    // The drag is ended before the event goes out, because its handlers run inside
    // ProcessWindowEvent and must not find the chart still dragging.
    const DragMode Mode = m_DragMode;
    m_DragMode = DRAG_NONE;
    if (Mode == DRAG_SELECT)
    {
        SelectBetween(m_DragStartX, Event.GetX());
        if (m_bSelection)
        {
            wxCommandEvent Chosen(EVT_TIMELINE_RANGE_CHOSEN, GetId());
            Chosen.SetEventObject(this);
            ProcessWindowEvent(Chosen);
        }
    }
    else if (Mode == DRAG_PAN && !m_bDragMoved)
    {
        // A click selects the bar under it, or clears the selection off the bars.
        const int Bar = BarAt(Event.GetX());
        SelectBars(Bar, Bar);
    }
}

// During a drag the pointer may leave the window, and the drag goes on.
void CTimelineChart::OnLeave(wxMouseEvent&)
{
    if (m_DragMode == DRAG_NONE)
        SetHoverBar(-1);
}

// wxWidgets requires a window that captures the mouse to handle this. The drag ends without an
// event, and a selection stays as it was last drawn.
void CTimelineChart::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    m_DragMode = DRAG_NONE;
}

void CTimelineChart::OnKeyDown(wxKeyEvent& Event)
{
    const wxRect Plot = GetPlotRect();
    const int Middle = Plot.x + Plot.width / 2;
    const int Modifiers = Event.GetModifiers();
    const bool bShift = Modifiers == wxMOD_SHIFT;
    switch (Event.GetKeyCode())
    {
    case '+':
    // On many keyboards '=' shares a key with '+', so zooming in works without Shift.
    case '=':
    case WXK_ADD:
    case WXK_NUMPAD_ADD:
        ZoomAt(Middle, 0.8);
        break;
    case '-':
    case WXK_SUBTRACT:
    case WXK_NUMPAD_SUBTRACT:
        // The inverse of 0.8, so zooming in and out again gives back the same span, apart from
        // rounding and the limits in SetView.
        ZoomAt(Middle, 1.25);
        break;
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
    {
        const int Direction =
            Event.GetKeyCode() == WXK_LEFT || Event.GetKeyCode() == WXK_NUMPAD_LEFT ? -1 : 1;
        // Shift alone moves the selection, and no modifier pans by a tenth of the plot. Other
        // combinations are passed on.
        if (bShift)
            MoveKeyboardSelection(Direction);
        else if (Modifiers == wxMOD_NONE)
            PanBy(Direction * std::max(1, Plot.width / 10));
        else
            Event.Skip();
        break;
    }
    case WXK_HOME:
        ResetZoom();
        break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        if (m_bSelection)
        {
            wxCommandEvent Chosen(EVT_TIMELINE_RANGE_CHOSEN, GetId());
            Chosen.SetEventObject(this);
            ProcessWindowEvent(Chosen);
        }
        break;
    default:
        Event.Skip();
        // Keys the chart does not use leave the hover bar alone.
        return;
    }
    SetHoverBar(-1);
}

// The theme's colours are read at each drawing, so a repaint is enough to pick up the new ones.
void CTimelineChart::OnSysColourChanged(wxSysColourChangedEvent& Event)
{
    Event.Skip();
    Refresh();
}
