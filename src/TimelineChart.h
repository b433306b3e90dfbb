// The Timeline's bar chart: records per time bucket, zoomed with the wheel, panned by dragging,
// and a time range chosen with Shift+drag.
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

// Sent by the chart when a Shift+drag (or Shift+click) has chosen a range; GetChosenRange
// tells it.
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
    // The selected range, else the range of the bar last pointed at; false when neither exists.
    bool GetChosenRange(int64_t& From, int64_t& To) const;

    const CTimeHistogram& GetHistogram() const { return m_Histogram; }
    bool IsZoomed() const { return m_ViewFrom != m_FullFrom || m_ViewTo != m_FullTo; }
    int64_t GetViewFrom() const { return m_ViewFrom; }
    int64_t GetViewTo() const { return m_ViewTo; }
    // The area the bars are drawn in, for the current client size.
    wxRect GetPlotRect() const { return GetPlotRect(GetClientSize()); }
    int TimeToX(int64_t Time) const;

    // Draws the chart as it is on screen into the DC, at the given size.
    void Render(wxDC& Dc, const wxSize& Size) const;
    // A picture of the chart at its current size.
    wxBitmap RenderBitmap() const;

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
    // The range of the bar pointed at last, kept when the pointer leaves for a button.
    bool m_bLastHover = false;
    int64_t m_LastHoverFrom = 0;
    int64_t m_LastHoverTo = 0;
    bool m_bSelection = false;
    int64_t m_SelectionFrom = 0;
    int64_t m_SelectionTo = 0;
    DragMode m_DragMode = DRAG_NONE;
    int m_DragStartX = 0;
    int m_DragLastX = 0;
    bool m_bDragMoved = false;
};
