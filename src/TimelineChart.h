// The Timeline's bar chart: records per time bucket, zoomed with the wheel or +/-, panned by
// dragging or the arrow keys, and a time range chosen with Shift+drag or Shift+arrows.
#pragma once

#include "LogItems.h"
#include "TimeHistogram.h"

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/window.h>

#include <cstdint>
#include <memory>

class CLogParser;
class wxDC;

// Sent by the chart when a Shift+drag (or Shift+click) has chosen a range, or Enter was pressed
// with a selection; GetChosenRange tells it.
wxDECLARE_EVENT(EVT_TIMELINE_RANGE_CHOSEN, wxCommandEvent);

class CTimelineChart : public wxWindow
{
public:
    CTimelineChart(wxWindow* pParent, std::shared_ptr<CLogParser> pLogParser);
    ~CTimelineChart() override;

    // Shows the whole log again.
    void ResetZoom();
    // Narrows (Factor below 1) or widens the shown time around the instant at the x position.
    void ZoomAt(int X, double Factor);
    // Moves the shown time by Dx pixels' worth (positive: later).
    void PanBy(int Dx);
    void SetMarkNotOk(bool bMark);
    bool GetMarkNotOk() const { return m_bMarkNotOk; }

    // The bar under the x position, or -1.
    int BarAt(int X) const;
    // Range and counts of a bar, as its tooltip shows them.
    wxString GetBarToolTip(int Bar) const;
    // Selects bars First to Last (inclusive); a negative First clears the selection.
    void SelectBars(int First, int Last);
    bool HasSelection() const { return m_bSelection; }
    // The selected range; false without a selection.
    bool GetChosenRange(int64_t& From, int64_t& To) const;
    // Moves the keyboard's bar by Step bars (negative: earlier), scrolling the view along, and
    // selects from the bar where the keyboard selection began to it. Without a selection the
    // keyboard starts at the bar in the middle of the view.
    void MoveKeyboardSelection(int Step);

    const CTimeHistogram& GetHistogram() const { return m_Histogram; }
    bool IsZoomed() const { return m_ViewFrom != m_FullFrom || m_ViewTo != m_FullTo; }
    int64_t GetViewFrom() const { return m_ViewFrom; }
    int64_t GetViewTo() const { return m_ViewTo; }
    // The area the bars are drawn in, for the current client size.
    wxRect GetPlotRect() const { return GetPlotRect(GetClientSize()); }
    int TimeToX(int64_t Time) const;

    // Draws the chart as it is on screen into the DC, at the given size.
    void Render(wxDC& Dc, const wxSize& Size) const;
    // A picture of the chart at its current size; a title, when given, goes in a band above it.
    wxBitmap RenderBitmap(const wxString& Title = wxString()) const;

private:
    enum DragMode
    {
        DRAG_NONE,
        DRAG_PAN,
        DRAG_SELECT
    };

    void Rebuild();
    void SetView(int64_t From, int64_t To);
    wxRect GetPlotRect(const wxSize& Size) const;
    int64_t XToTime(int X) const;
    uint32_t GetAxisTop(uint32_t& Step) const;
    void DrawCountAxis(wxDC& Dc, const wxRect& Plot) const;
    void DrawBars(wxDC& Dc, const wxRect& Plot) const;
    void DrawTimeAxis(wxDC& Dc, const wxRect& Plot, int Bottom) const;
    void DrawLegend(wxDC& Dc, const wxRect& Plot) const;
    void SelectBetween(int X1, int X2);
    void SetHoverBar(int Bar);

    void OnPaint(wxPaintEvent& Event);
    void OnSize(wxSizeEvent& Event);
    void OnMouseWheel(wxMouseEvent& Event);
    void OnLeftDown(wxMouseEvent& Event);
    void OnLeftUp(wxMouseEvent& Event);
    void OnMotion(wxMouseEvent& Event);
    void OnLeave(wxMouseEvent& Event);
    void OnCaptureLost(wxMouseCaptureLostEvent& Event);
    void OnKeyDown(wxKeyEvent& Event);
    void OnSysColourChanged(wxSysColourChangedEvent& Event);
    // The bar holding the time, or -1.
    int BarHolding(int64_t Time) const;

    std::shared_ptr<CLogParser> m_pLogParser;
    CLogItemsPtr m_pItems;
    // The whole log, [first time, last time + 1), and the part shown.
    int64_t m_FullFrom = 0;
    int64_t m_FullTo = 0;
    int64_t m_ViewFrom = 0;
    int64_t m_ViewTo = 0;
    CTimeHistogram m_Histogram;
    bool m_bMarkNotOk = false;
    int m_HoverBar = -1;
    bool m_bSelection = false;
    int64_t m_SelectionFrom = 0;
    int64_t m_SelectionTo = 0;
    // The bars where a selection began and where it ends now, as their ranges (bars are rebuilt
    // with every zoom and pan), for Shift+arrows.
    int64_t m_AnchorFrom = 0;
    int64_t m_AnchorTo = 0;
    int64_t m_CursorFrom = 0;
    int64_t m_CursorTo = 0;
    DragMode m_DragMode = DRAG_NONE;
    int m_DragStartX = 0;
    int m_DragLastX = 0;
    bool m_bDragMoved = false;
};
