// The Timeline window: the chart of records over time with its commands.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <memory>

class CLogParser;
class CTimelineChart;
class wxCheckBox;
class wxStaticText;
class wxButton;

class CTimelineWindow : public wxDialog
{
public:
    CTimelineWindow(std::shared_ptr<CLogParser> pLogParser, wxWindow* pParent);
    ~CTimelineWindow() override;

    // Ends the window with the range chosen on the chart, for the List View.
    void ShowChosenRange();
    // The chart as a picture on the clipboard; false when the clipboard cannot be opened.
    bool CopyChart();
    // The chart as a PNG file; false when it cannot be written.
    bool SaveChart(const wxString& FileName);
    // The title of copied and saved pictures: the log's file names and the time shown.
    wxString GetPictureTitle() const;

    CTimelineChart* GetChart() const { return m_Chart; }
    // Set when the window ended with a range for the List View.
    bool m_bRangeChosen = false;
    int64_t m_RangeFrom = 0;
    int64_t m_RangeTo = 0;

private:
    void OnSave(wxCommandEvent& Event);
    void OnCharHook(wxKeyEvent& Event);

    CTimelineChart* m_Chart = nullptr;
    wxCheckBox* m_MarkNotOk = nullptr;
    wxButton* m_ResetZoom = nullptr;
    wxButton* m_ShowInList = nullptr;
    wxStaticText* m_NoTimeText = nullptr;
    // "access.log", "a.log, b.log and 3 more"; empty when the store does not tell.
    wxString m_LogName;
};

// Runs the Timeline window; true when it ended with a range for the List View, in From and To.
bool ShowTimelineWindow(std::shared_ptr<CLogParser> pLogParser, wxWindow* pParent, int64_t& From,
                        int64_t& To);
