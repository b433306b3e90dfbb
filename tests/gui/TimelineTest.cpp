#include "GuiTestSupport.h"

#include "main.h"

#include "LogParser.h"
#include "TimeHistogram.h"
#include "TimelineChart.h"
#include "TimelineWindow.h"
#include "WebLogListView.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/srchctrl.h>
#include <wx/statusbr.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// 2023-10-10 13:00:00 UTC.
constexpr int64_t T0 = 1696942800;
constexpr uint32_t IP_GENERAL = 0x0A000001;
constexpr uint32_t IP_BOT = 0x0B000001;

// The dialog that is running modally, if any.
CTimelineWindow* FindTimelineWindow()
{
    for (wxWindow* pWindow : wxTopLevelWindows)
        if (CTimelineWindow* pDialog = dynamic_cast<CTimelineWindow*>(pWindow))
            if (pDialog->IsModal())
                return pDialog;
    return nullptr;
}

wxButton* FindButton(wxWindow* pParent, const wxString& Label)
{
    for (wxWindow* pChild : pParent->GetChildren())
        if (wxButton* pButton = dynamic_cast<wxButton*>(pChild))
            if (pButton->GetLabel() == Label)
                return pButton;
    return nullptr;
}

void Click(wxButton* pButton)
{
    ASSERT_TRUE(pButton);
    wxCommandEvent Event(wxEVT_BUTTON, pButton->GetId());
    Event.SetEventObject(pButton);
    pButton->GetEventHandler()->ProcessEvent(Event);
}

void SendMouse(wxWindow* pWindow, wxEventType Type, int X, int Y, bool bShift, bool bLeftDown)
{
    wxMouseEvent Event(Type);
    Event.SetEventObject(pWindow);
    Event.m_x = X;
    Event.m_y = Y;
    Event.m_shiftDown = bShift;
    Event.m_leftDown = bLeftDown;
    pWindow->GetEventHandler()->ProcessEvent(Event);
}

void SendWheel(wxWindow* pWindow, int X, int Y, int Rotation)
{
    wxMouseEvent Event(wxEVT_MOUSEWHEEL);
    Event.SetEventObject(pWindow);
    Event.m_x = X;
    Event.m_y = Y;
    Event.m_wheelRotation = Rotation;
    Event.m_wheelDelta = 120;
    Event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    pWindow->GetEventHandler()->ProcessEvent(Event);
}

// The x in the middle of a bar.
int BarMiddle(CTimelineChart* pChart, int Bar)
{
    const CTimeBar& Info = pChart->GetHistogram().m_Bars[Bar];
    return (pChart->TimeToX(Info.m_Start) + pChart->TimeToX(Info.m_End)) / 2;
}

// A store with records of ten minutes, one bot address, and two records without a time.
class TimelineTest : public testing::Test
{
protected:
    TimelineTest() : m_WorkingDir(m_Dir.Path()), m_pStore(std::make_shared<CLogParser>())
    {
        auto pItems = std::make_shared<CLogItems>();
        auto Add = [&](int64_t Time, uint32_t IpNumber, uint32_t Status)
        {
            pItems->Add(IpNumber, "10/Oct/2023:13:00:00 +0000", Time, std::to_string(Status),
                        Status, "agent", "GET / HTTP/1.1");
        };
        // Minute 0: two general, one bot (404); minute 3: one general (500); minute 9: one bot.
        Add(T0 + 5, IP_GENERAL, 200);
        Add(T0 + 30, IP_GENERAL, 200);
        Add(T0 + 50, IP_BOT, 404);
        Add(0, IP_GENERAL, 200);
        Add(T0 + 3 * 60 + 1, IP_GENERAL, 500);
        Add(0, IP_GENERAL, 200);
        Add(T0 + 9 * 60 + 59, IP_BOT, 200);
        m_pStore->m_LogItems = pItems;
        m_pStore->m_BotIpNumbers = {IP_BOT};
    }

    // A Timeline window shown without its modal loop, so the test can work it directly.
    CTimelineWindow* OpenWindow()
    {
        m_pWindow.reset(new CTimelineWindow(m_pStore, TestParent()));
        m_pWindow->SetSize(m_pWindow->FromDIP(wxSize(1000, 500)));
        m_pWindow->Show();
        PumpEvents();
        return m_pWindow.get();
    }

    ~TimelineTest() override
    {
        if (m_pWindow)
            m_pWindow->Hide();
    }

    CTempDir m_Dir;
    CScopedWorkingDir m_WorkingDir;
    CScopedTimeZone m_Zone{"UTC"};
    std::shared_ptr<CLogParser> m_pStore;
    std::unique_ptr<CTimelineWindow> m_pWindow;
};
} // namespace

TEST_F(TimelineTest, BarsAreDrawnAndRecordsWithoutTimeAreCounted)
{
    CTimelineWindow* pWindow = OpenWindow();
    CTimelineChart* pChart = pWindow->GetChart();
    const CTimeHistogram& Histogram = pChart->GetHistogram();
    ASSERT_EQ(Histogram.m_Bars.size(), 10u);
    EXPECT_EQ(Histogram.m_Width.GetName(), "1 minute");
    EXPECT_EQ(Histogram.m_Bars[0].m_General, 2u);
    EXPECT_EQ(Histogram.m_Bars[0].m_Bot, 1u);
    EXPECT_EQ(Histogram.m_NoTimeCount, 2u);

    bool bFoundText = false;
    for (wxWindow* pChild : pWindow->GetChildren())
        if (pChild->GetLabel() == "Records without a time: 2")
            bFoundText = true;
    EXPECT_TRUE(bFoundText);

    // The picture has the general colour at the foot of bar 0, the bot colour on top of it,
    // and nothing but background in the empty bar 1.
    const wxImage Image = pChart->RenderBitmap().ConvertToImage();
    const wxRect Plot = pChart->GetPlotRect();
    const int Foot = Plot.GetBottom() - 1;
    auto ColourAt = [&](int X, int Y)
    { return wxColour(Image.GetRed(X, Y), Image.GetGreen(X, Y), Image.GetBlue(X, Y)); };
    EXPECT_EQ(ColourAt(BarMiddle(pChart, 0), Foot), wxColour(76, 120, 168));
    EXPECT_EQ(ColourAt(BarMiddle(pChart, 9), Foot), wxColour(245, 133, 24));
    // The background is the theme's, not a white panel in a dark theme.
    EXPECT_EQ(ColourAt(BarMiddle(pChart, 1), Foot),
              wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
}

TEST_F(TimelineTest, HoverShowsRangeAndCounts)
{
    CTimelineChart* pChart = OpenWindow()->GetChart();
    const int Y = pChart->GetPlotRect().GetBottom() - 2;
    SendMouse(pChart, wxEVT_MOTION, BarMiddle(pChart, 0), Y, false, false);
    const wxString Range = FormatTimeRange(T0, T0 + 60);
    EXPECT_EQ(pChart->GetToolTipText(), Range + "\n3 records: 2 general, 1 bot");

    // With the not-200 mark on, the tip tells that part too.
    wxCheckBox* pMark = nullptr;
    for (wxWindow* pChild : m_pWindow->GetChildren())
        if (wxCheckBox* pBox = dynamic_cast<wxCheckBox*>(pChild))
            pMark = pBox;
    ASSERT_TRUE(pMark);
    EXPECT_EQ(pMark->GetLabel(), "Mark status not 200");
    pMark->SetValue(true);
    wxCommandEvent Checked(wxEVT_CHECKBOX, pMark->GetId());
    Checked.SetInt(1);
    Checked.SetEventObject(pMark);
    pMark->GetEventHandler()->ProcessEvent(Checked);
    EXPECT_TRUE(pChart->GetMarkNotOk());
    EXPECT_EQ(pChart->GetToolTipText(),
              Range + "\n3 records: 2 general, 1 bot\n1 with status not 200");

    SendMouse(pChart, wxEVT_MOTION, BarMiddle(pChart, 3), Y, false, false);
    EXPECT_EQ(pChart->GetToolTipText(), FormatTimeRange(T0 + 180, T0 + 240) +
                                            "\n1 record: 1 general, 0 bot\n1 with status not 200");

    // Off the bars there is no tip.
    SendMouse(pChart, wxEVT_MOTION, 1, Y, false, false);
    EXPECT_EQ(pChart->GetToolTipText(), "");
}

TEST_F(TimelineTest, WheelZoomsAroundThePointerDragPansAndResetRestores)
{
    CTimelineChart* pChart = OpenWindow()->GetChart();
    const int64_t FullFrom = pChart->GetViewFrom();
    const int64_t FullTo = pChart->GetViewTo();
    // Shorter than the shortest view, the log is shown in one from its first whole minute.
    EXPECT_EQ(FullFrom, T0);
    EXPECT_EQ(FullTo, T0 + 600);
    EXPECT_FALSE(pChart->IsZoomed());
    const int Y = pChart->GetPlotRect().GetBottom() - 2;

    // Zooming out of the whole log changes nothing; the minimum span holds ten minutes.
    SendWheel(pChart, BarMiddle(pChart, 5), Y, -120);
    EXPECT_FALSE(pChart->IsZoomed());

    // A bigger log: an hour of records, zoomed in around minute 30.
    auto pItems = std::make_shared<CLogItems>();
    for (int Minute = 0; Minute <= 60; ++Minute)
        pItems->Add(IP_GENERAL, "d", T0 + Minute * 60, "200", 200, "a", "r");
    m_pStore->m_LogItems = pItems;
    pChart = OpenWindow()->GetChart();
    const int64_t Span = pChart->GetViewTo() - pChart->GetViewFrom();
    const int X = pChart->TimeToX(T0 + 30 * 60);
    SendWheel(pChart, X, Y, 240);
    EXPECT_TRUE(pChart->IsZoomed());
    const int64_t ZoomedSpan = pChart->GetViewTo() - pChart->GetViewFrom();
    EXPECT_NEAR(double(ZoomedSpan), Span * 0.64, 2);
    // The instant under the pointer stays under it.
    EXPECT_NEAR(pChart->TimeToX(T0 + 30 * 60), X, 2);
    EXPECT_EQ(pChart->GetHistogram().m_Bars.front().m_Start, T0 + 10 * 60);

    // Dragging to the right shows earlier times.
    const int64_t Before = pChart->GetViewFrom();
    SendMouse(pChart, wxEVT_LEFT_DOWN, X, Y, false, true);
    SendMouse(pChart, wxEVT_MOTION, X + 100, Y, false, true);
    SendMouse(pChart, wxEVT_LEFT_UP, X + 100, Y, false, false);
    EXPECT_LT(pChart->GetViewFrom(), Before);
    EXPECT_EQ(pChart->GetViewTo() - pChart->GetViewFrom(), ZoomedSpan);
    EXPECT_FALSE(pChart->HasSelection());

    Click(FindButton(m_pWindow.get(), "Reset zoom"));
    EXPECT_FALSE(pChart->IsZoomed());
    EXPECT_EQ(pChart->GetViewTo() - pChart->GetViewFrom(), Span);
}

// Copy works in a program that has saved nothing yet: no image handler is registered then.
TEST_F(TimelineTest, ChartCopiesAsPictureBeforeAnySaveAndSavesAsPng)
{
    if (wxImageHandler* pPng = wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::RemoveHandler(pPng->GetName());
    ASSERT_EQ(wxImage::FindHandler(wxBITMAP_TYPE_PNG), nullptr);
    CLoadFileResult Read;
    Read.Name = "access.log";
    m_pStore->m_LoadResult.FileResults = {Read, Read, Read, Read};
    m_pStore->m_LoadResult.FileResults[1].Name = "b.log";
    CTimelineWindow* pWindow = OpenWindow();
    // Pictures carry the log's name and the time shown, in a band above the chart.
    EXPECT_EQ(pWindow->GetPictureTitle(),
              "access.log, b.log, access.log and 1 more: " + FormatTimeRange(T0, T0 + 600));
    const wxSize ChartSize = pWindow->GetChart()->GetClientSize();
    const wxSize Size(ChartSize.x, ChartSize.y + pWindow->GetChart()->GetCharHeight() +
                                       pWindow->GetChart()->FromDIP(12));
    RecordedAsserts().clear();
    ASSERT_TRUE(pWindow->CopyChart());
    EXPECT_TRUE(RecordedAsserts().empty());
    ASSERT_TRUE(wxTheClipboard->Open());
    EXPECT_TRUE(wxTheClipboard->IsSupported(wxDF_BITMAP));
    wxBitmapDataObject Data;
    EXPECT_TRUE(wxTheClipboard->GetData(Data));
    wxTheClipboard->Close();
    ASSERT_TRUE(Data.GetBitmap().IsOk());
    EXPECT_EQ(Data.GetBitmap().GetSize(), Size);

    const std::string File = m_Dir.File("chart.png");
    ASSERT_TRUE(pWindow->SaveChart(File));
    wxImage Saved;
    ASSERT_TRUE(Saved.LoadFile(File, wxBITMAP_TYPE_PNG));
    EXPECT_EQ(Saved.GetSize(), Size);
    EXPECT_FALSE(pWindow->SaveChart(m_Dir.File("no-such-folder/chart.png")));
}

TEST_F(TimelineTest, ClickSelectsABarAndShowInListViewEndsWithItsRange)
{
    CTimelineWindow* pWindow = OpenWindow();
    CTimelineChart* pChart = pWindow->GetChart();
    int64_t From = 0;
    int64_t To = 0;
    EXPECT_FALSE(pChart->GetChosenRange(From, To));
    const int Y = pChart->GetPlotRect().GetBottom() - 2;
    // Pointing at a bar chooses nothing: "Show in List View" waits for a selection.
    SendMouse(pChart, wxEVT_MOTION, BarMiddle(pChart, 2), Y, false, false);
    SendMouse(pChart, wxEVT_LEAVE_WINDOW, 1, 1, false, false);
    EXPECT_FALSE(pChart->GetChosenRange(From, To));
    wxButton* pShow = FindButton(pWindow, "Show in List View");
    pWindow->UpdateWindowUI();
    EXPECT_FALSE(pShow->IsEnabled());
    Click(pShow);
    EXPECT_FALSE(pWindow->m_bRangeChosen);
    SendMouse(pChart, wxEVT_LEFT_DOWN, BarMiddle(pChart, 3), Y, false, true);
    SendMouse(pChart, wxEVT_LEFT_UP, BarMiddle(pChart, 3), Y, false, false);
    EXPECT_TRUE(pChart->HasSelection());
    Click(FindButton(pWindow, "Show in List View"));
    EXPECT_TRUE(pWindow->m_bRangeChosen);
    EXPECT_EQ(pWindow->m_RangeFrom, T0 + 180);
    EXPECT_EQ(pWindow->m_RangeTo, T0 + 240);
}

// Zoomed so that the view starts and ends inside bars: an edge bar's count, its tooltip and the
// range it chooses all take the whole bar.
TEST_F(TimelineTest, ZoomedEdgeBarsAgreeInCountTooltipAndRange)
{
    auto pItems = std::make_shared<CLogItems>();
    for (int Second = 0; Second <= 3600; Second += 20)
        pItems->Add(Second % 60 == 0 ? IP_BOT : IP_GENERAL, "d", T0 + Second, "200", 200, "a", "r");
    m_pStore->m_LogItems = pItems;
    CTimelineChart* pChart = OpenWindow()->GetChart();
    pChart->ZoomAt(pChart->TimeToX(T0 + 1234), 0.37);
    ASSERT_TRUE(pChart->IsZoomed());
    const std::vector<CTimeBar>& Bars = pChart->GetHistogram().m_Bars;
    ASSERT_GE(Bars.size(), 3u);
    ASSERT_LT(Bars.front().m_Start, pChart->GetViewFrom());
    ASSERT_GT(Bars.back().m_End, pChart->GetViewTo());
    for (const int Bar : {0, 1, int(Bars.size()) - 1})
    {
        SCOPED_TRACE(Bar);
        const size_t Matching =
            FilterRecordsByTime(*pItems, Bars[Bar].m_Start, Bars[Bar].m_End).size();
        EXPECT_EQ(Bars[Bar].GetTotal(), Matching);
        EXPECT_TRUE(
            pChart->GetBarToolTip(Bar).Contains(wxString::Format("\n%zu records", Matching)));
        pChart->SelectBars(Bar, Bar);
        int64_t From = 0;
        int64_t To = 0;
        ASSERT_TRUE(pChart->GetChosenRange(From, To));
        EXPECT_EQ(FilterRecordsByTime(*pItems, From, To).size(), Matching);
    }
}

TEST_F(TimelineTest, OneRecordGetsBarsAndAnAxis)
{
    auto pItems = std::make_shared<CLogItems>();
    pItems->Add(IP_GENERAL, "d", T0 + 125, "200", 200, "a", "r");
    m_pStore->m_LogItems = pItems;
    CTimelineChart* pChart = OpenWindow()->GetChart();
    EXPECT_EQ(pChart->GetViewFrom(), T0 + 120);
    EXPECT_EQ(pChart->GetViewTo(), T0 + 720);
    const CTimeHistogram& Histogram = pChart->GetHistogram();
    ASSERT_EQ(Histogram.m_Bars.size(), 10u);
    EXPECT_EQ(Histogram.m_Bars[0].GetTotal(), 1u);
    // The record's bar takes a tenth of the chart, not all of it.
    const wxImage Image = pChart->RenderBitmap().ConvertToImage();
    const int Foot = pChart->GetPlotRect().GetBottom() - 1;
    auto ColourAt = [&](int X)
    { return wxColour(Image.GetRed(X, Foot), Image.GetGreen(X, Foot), Image.GetBlue(X, Foot)); };
    EXPECT_EQ(ColourAt(BarMiddle(pChart, 0)), wxColour(76, 120, 168));
    EXPECT_EQ(ColourAt(BarMiddle(pChart, 5)), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
}

namespace
{
void SendKey(wxWindow* pWindow, int KeyCode, bool bShift = false)
{
    wxKeyEvent Key(wxEVT_KEY_DOWN);
    Key.SetEventObject(pWindow);
    Key.m_keyCode = KeyCode;
    Key.m_shiftDown = bShift;
    pWindow->GetEventHandler()->ProcessEvent(Key);
}
} // namespace

TEST_F(TimelineTest, KeyboardZoomsPansSelectsAndShowsTheRange)
{
    auto pItems = std::make_shared<CLogItems>();
    for (int Minute = 0; Minute <= 60; ++Minute)
        pItems->Add(IP_GENERAL, "d", T0 + Minute * 60, "200", 200, "a", "r");
    m_pStore->m_LogItems = pItems;
    CTimelineWindow* pWindow = OpenWindow();
    CTimelineChart* pChart = pWindow->GetChart();
    const int64_t Span = pChart->GetViewTo() - pChart->GetViewFrom();

    SendKey(pChart, '+');
    EXPECT_TRUE(pChart->IsZoomed());
    EXPECT_LT(pChart->GetViewTo() - pChart->GetViewFrom(), Span);
    SendKey(pChart, '+');
    const int64_t From = pChart->GetViewFrom();
    SendKey(pChart, WXK_RIGHT);
    EXPECT_GT(pChart->GetViewFrom(), From);
    SendKey(pChart, WXK_LEFT);
    EXPECT_EQ(pChart->GetViewFrom(), From);
    SendKey(pChart, '-');
    SendKey(pChart, WXK_HOME);
    EXPECT_FALSE(pChart->IsZoomed());

    // Shift+arrows: the bar in the middle, then two more to the right and one back.
    int64_t RangeFrom = 0;
    int64_t RangeTo = 0;
    SendKey(pChart, WXK_RIGHT, true);
    ASSERT_TRUE(pChart->GetChosenRange(RangeFrom, RangeTo));
    const int64_t Middle = pChart->GetViewFrom() + Span / 2;
    EXPECT_LE(RangeFrom, Middle);
    EXPECT_GT(RangeTo, Middle);
    const int64_t Width = RangeTo - RangeFrom;
    SendKey(pChart, WXK_RIGHT, true);
    SendKey(pChart, WXK_RIGHT, true);
    SendKey(pChart, WXK_LEFT, true);
    int64_t Chosen = 0;
    ASSERT_TRUE(pChart->GetChosenRange(Chosen, RangeTo));
    EXPECT_EQ(Chosen, RangeFrom);
    EXPECT_EQ(RangeTo - RangeFrom, 2 * Width);
    // Far to the left, past the selection's start, and past the log's start: it stops there.
    for (int i = 0; i < 100; ++i)
        SendKey(pChart, WXK_LEFT, true);
    ASSERT_TRUE(pChart->GetChosenRange(Chosen, RangeTo));
    EXPECT_EQ(Chosen, pChart->GetHistogram().m_Bars.front().m_Start);
    EXPECT_EQ(RangeTo, RangeFrom + Width);

    SendKey(pChart, WXK_RETURN);
    EXPECT_TRUE(pWindow->m_bRangeChosen);
    EXPECT_EQ(pWindow->m_RangeFrom, Chosen);
    EXPECT_EQ(pWindow->m_RangeTo, RangeTo);
}

TEST_F(TimelineTest, WindowShrinksBelowItsFirstSize)
{
    m_pWindow.reset(new CTimelineWindow(m_pStore, TestParent()));
    const wxSize First = m_pWindow->GetSize();
    EXPECT_LT(m_pWindow->GetMinSize().x, First.x);
    EXPECT_LT(m_pWindow->GetMinSize().y, First.y);
    m_pWindow->Show();
    m_pWindow->SetSize(First.x - 200, First.y - 100);
    PumpEvents();
    EXPECT_LT(m_pWindow->GetSize().x, First.x);
}

// The whole road through the main window: a log, the Timeline from the View menu, a range
// chosen with Shift+drag, the List View limited to it, then every record again.
class TimelineFrameTest : public testing::Test
{
protected:
    void TearDown() override { delete m_pFrame; }

    std::string WriteLog()
    {
        std::string Text;
        // Minutes 0 to 9 of 13:00 UTC, one record each, and one with no readable time.
        for (int Minute = 0; Minute < 10; ++Minute)
            Text += "10.0.0." + std::to_string(Minute + 1) + " - - [10/Oct/2023:13:0" +
                    std::to_string(Minute) + ":30 +0000] \"GET /" + std::to_string(Minute) +
                    " HTTP/1.1\" " + (Minute % 2 ? "404" : "200") + " 5 \"-\" \"Mozilla/5.0\"\n";
        Text += "10.0.0.99 - - [-] \"GET /none HTTP/1.1\" 200 5 \"-\" \"Mozilla/5.0\"\n";
        return m_Home.Write("timeline.log", Text);
    }

    wxMenu* ViewMenu() { return m_pFrame->m_MenuBar->GetMenu(1); }
    wxString Status0() { return m_pFrame->GetStatusBar()->GetStatusText(0); }

    // The match runs off the GUI thread; its result arrives as an event.
    void WaitForFilter()
    {
        for (int i = 0; i < 500 && m_pFrame->IsFilterRunning(); ++i)
        {
            wxMilliSleep(10);
            PumpEvents();
        }
        ASSERT_FALSE(m_pFrame->IsFilterRunning());
    }

    // Opens the Timeline from the menu and runs Work inside its modal loop.
    void RunTimeline(const std::function<void(CTimelineWindow*)>& Work)
    {
        int ModalCount = -1;
        // The call can come before the window's modal loop runs (showing the window may process
        // events), when ending it would be lost: it then waits until that loop is the active one.
        const wxEventLoopBase* pOuterLoop = wxEventLoopBase::GetActive();
        std::function<void()> WorkInside = [&]
        {
            CTimelineWindow* pWindow = FindTimelineWindow();
            if (!pWindow || wxEventLoopBase::GetActive() == pOuterLoop)
            {
                wxTheApp->CallAfter(WorkInside);
                return;
            }
            ModalCount = m_pFrame->m_ModalCount;
            pWindow->SetSize(pWindow->FromDIP(wxSize(1000, 500)));
            Work(pWindow);
            if (pWindow->IsModal())
                pWindow->EndModal(wxID_CANCEL);
        };
        wxTheApp->CallAfter(WorkInside);
        wxCommandEvent Open(wxEVT_MENU, ID_TIMELINE);
        ViewMenu()->ProcessEvent(Open);
        EXPECT_EQ(ModalCount, 1);
        EXPECT_EQ(m_pFrame->m_ModalCount, 0);
    }

    CScopedHome m_ScopedHome;
    const CTempDir& m_Home = m_ScopedHome.Dir();
    CScopedTimeZone m_Zone{"UTC"};
    CMainFrame* m_pFrame = nullptr;
};

TEST_F(TimelineFrameTest, MenuItemsFollowTheExistingOnes)
{
    m_pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, wxString());
    wxMenu* pView = ViewMenu();
    ASSERT_EQ(pView->GetMenuItemCount(), 12u);
    EXPECT_EQ(pView->FindItemByPosition(3)->GetItemLabel(), "Expand all");
    EXPECT_TRUE(pView->FindItemByPosition(4)->IsSeparator());
    EXPECT_EQ(pView->FindItemByPosition(5)->GetItemLabel(), "Timeline\tCtrl-T");
    EXPECT_EQ(pView->FindItemByPosition(5)->GetId(), ID_TIMELINE);
    EXPECT_EQ(pView->FindItemByPosition(6)->GetItemLabel(), "Show all records");
    EXPECT_EQ(pView->FindItemByPosition(6)->GetId(), ID_SHOW_ALL_RECORDS);
}

TEST_F(TimelineFrameTest, ShiftDragWritesATimeTermUntilShowAll)
{
    m_pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, wxString());
    const std::string Log = WriteLog();
    m_pFrame->OnLoadLog(Log);
    CWebLogListView* pList = m_pFrame->m_ListView;
    ASSERT_EQ(pList->GetItemCount(), 11);

    // Without a choice the window changes nothing.
    RunTimeline([](CTimelineWindow*) {});
    EXPECT_EQ(pList->GetItemCount(), 11);
    EXPECT_EQ(Status0(), "11 log records processed");

    // Shift+drag from minute 2 to minute 4: three records.
    RunTimeline(
        [](CTimelineWindow* pWindow)
        {
            CTimelineChart* pChart = pWindow->GetChart();
            PumpEvents();
            ASSERT_EQ(pChart->GetHistogram().m_Bars.size(), 10u);
            const int Y = pChart->GetPlotRect().GetBottom() - 2;
            SendMouse(pChart, wxEVT_LEFT_DOWN, BarMiddle(pChart, 2), Y, true, true);
            SendMouse(pChart, wxEVT_MOTION, BarMiddle(pChart, 3), Y, true, true);
            SendMouse(pChart, wxEVT_LEFT_UP, BarMiddle(pChart, 4), Y, true, false);
        });
    WaitForFilter();
    ASSERT_EQ(pList->GetItemCount(), 3);
    EXPECT_EQ(m_pFrame->m_FilterCtrl->GetValue(), "time:2023-10-10T13:02:00..2023-10-10T13:04:59");
    EXPECT_EQ(m_pFrame->m_Notebook->GetCurrentPage(), pList);
    EXPECT_EQ(Status0(), "3 of 11 records");
    EXPECT_EQ(pList->GetItemText(0, CWebLogListView::COL_REQUEST), "GET /2 HTTP/1.1");
    EXPECT_EQ(pList->GetItemText(2, CWebLogListView::COL_REQUEST), "GET /4 HTTP/1.1");

    // Sorting works on the rows of the range only, and so does copying a cell.
    wxListEvent ColumnClick(wxEVT_LIST_COL_CLICK, pList->GetId());
    ColumnClick.SetEventObject(pList);
    ColumnClick.SetColumn(CWebLogListView::COL_STATUS);
    pList->GetEventHandler()->ProcessEvent(ColumnClick);
    ASSERT_EQ(pList->GetItemCount(), 3);
    EXPECT_EQ(pList->GetItemText(0, CWebLogListView::COL_STATUS), "404");
    EXPECT_EQ(pList->GetItemText(0, CWebLogListView::COL_REQUEST), "GET /3 HTTP/1.1");
    const long State = wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED;
    pList->SetItemState(1, State, State);
    wxCommandEvent Copy(wxEVT_MENU,
                        CListViewCtxMenuHlp::ID_COPY_COLUMN_FIRST + CWebLogListView::COL_REQUEST);
    pList->m_CtxMenuHlp.OnContextMenu_CopyColumn(Copy);
    const wxString Copied = GetClipboardText();
    EXPECT_TRUE(Copied == "GET /2 HTTP/1.1" || Copied == "GET /4 HTTP/1.1") << Copied;

    // "Show all records" brings every record back, still sorted by status.
    wxCommandEvent ShowAll(wxEVT_MENU, ID_SHOW_ALL_RECORDS);
    ViewMenu()->ProcessEvent(ShowAll);
    EXPECT_EQ(m_pFrame->m_FilterCtrl->GetValue(), "");
    ASSERT_EQ(pList->GetItemCount(), 11);
    EXPECT_EQ(pList->GetItemText(0, CWebLogListView::COL_STATUS), "404");
    EXPECT_EQ(Status0(), "All 11 records");

    // A second range replaces the first time term and keeps the others; the bars count the
    // matching records only.
    m_pFrame->SetFilterText("-status:404");
    WaitForFilter();
    ASSERT_EQ(pList->GetItemCount(), 6);
    RunTimeline(
        [](CTimelineWindow* pWindow)
        {
            CTimelineChart* pChart = pWindow->GetChart();
            PumpEvents();
            size_t Total = pChart->GetHistogram().m_NoTimeCount;
            for (const auto& Bar : pChart->GetHistogram().m_Bars)
                Total += Bar.GetTotal();
            EXPECT_EQ(Total, 6u);
            pChart->SelectBars(0, 1);
            Click(FindButton(pWindow, "Show in List View"));
        });
    WaitForFilter();
    const wxString WithRange = m_pFrame->m_FilterCtrl->GetValue();
    EXPECT_TRUE(WithRange.StartsWith("-status:404 time:2023-10-10T13:0")) << WithRange;
    EXPECT_EQ(WithRange.Freq(':'), 1 + 1 + 4) << WithRange;
    m_pFrame->SetFilterText("time:2023-10-10 -status:404");
    WaitForFilter();
    RunTimeline(
        [](CTimelineWindow* pWindow)
        {
            PumpEvents();
            pWindow->GetChart()->SelectBars(0, 0);
            Click(FindButton(pWindow, "Show in List View"));
        });
    WaitForFilter();
    const wxString Replaced = m_pFrame->m_FilterCtrl->GetValue();
    EXPECT_TRUE(Replaced.StartsWith("-status:404 time:2023-10-10T13:0")) << Replaced;
    EXPECT_EQ(Replaced.Freq(':'), 1 + 1 + 4) << Replaced;

    // The filter in the bar holds for the next log loaded.
    m_pFrame->SetFilterText(wxString());
    RunTimeline(
        [](CTimelineWindow* pWindow)
        {
            CTimelineChart* pChart = pWindow->GetChart();
            PumpEvents();
            pChart->SelectBars(0, 0);
            Click(FindButton(pWindow, "Show in List View"));
        });
    WaitForFilter();
    ASSERT_EQ(pList->GetItemCount(), 1);
    m_pFrame->OnLoadLog(Log);
    WaitForFilter();
    EXPECT_EQ(pList->GetItemCount(), 1);
    EXPECT_EQ(Status0(), "1 of 11 records");
}

TEST_F(TimelineFrameTest, DropsAreIgnoredWhileTheTimelineIsOpen)
{
    m_pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, wxString());
    const std::string Log = WriteLog();
    RunTimeline(
        [&](CTimelineWindow*)
        {
            wxString* pNames = new wxString[1];
            pNames[0] = Log;
            wxDropFilesEvent Drop(wxEVT_DROP_FILES, 1, pNames);
            m_pFrame->GetEventHandler()->ProcessEvent(Drop);
        });
    EXPECT_EQ(m_pFrame->m_ListView->GetItemCount(), 0);
}
