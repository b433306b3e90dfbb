/*
 * Checks a helper that fills a context menu with one copy entry per list column and copies the
 * focused row's cell to the clipboard. The fixture attaches the helper to a three-column list and
 * puts "before" on the clipboard, so a test can tell a copy from none. Its tests call the helper
 * directly, while the last test goes from a context-menu event through a real popup.
 */
#include "GuiTestSupport.h"

#include "ListViewCtxMenuHlp.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

namespace
{
// The entry for column n has the id FIRST_ID + n, so "Size", column 2, is FIRST_ID + 2.
constexpr int FIRST_ID = CListViewCtxMenuHlp::ID_COPY_COLUMN_FIRST;

// A plain report list with its helper attached, as the program's lists hold one.
class ListViewCtxMenuHlpTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pList = new wxListCtrl(TestParent(), wxID_ANY, wxDefaultPosition, wxSize(300, 200),
                                 wxLC_REPORT | wxLC_SINGLE_SEL);
        m_pList->InsertColumn(0, "Name");
        m_pList->InsertColumn(1, "Empty");
        m_pList->InsertColumn(2, "Size");
        // Column 1 gets no text in any row, which the empty-cell test needs; row 2 reads "name 2"
        // and "20 bytes".
        for (long Row = 0; Row < 3; ++Row)
        {
            m_pList->InsertItem(Row, wxString::Format("name %ld", Row));
            m_pList->SetItem(Row, 2, wxString::Format("%ld bytes", Row * 10));
        }
        m_Hlp.Attach(m_pList);
        // A fatal failure in SetUp skips the test body, so no test compares against unknown
        // clipboard content.
        ASSERT_TRUE(SetClipboardText("before"));
    }
    void TearDown() override { m_pList->Destroy(); }

    void Focus(long Row)
    {
        m_pList->SetItemState(Row, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                              wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
    }
    // Calls the handler without a menu, so ids that belong to no entry can be tried too.
    void Copy(int Id)
    {
        wxCommandEvent Event(wxEVT_MENU, Id);
        m_Hlp.OnContextMenu_CopyColumn(Event);
    }

    wxListCtrl* m_pList = nullptr;
    CListViewCtxMenuHlp m_Hlp;
};

TEST_F(ListViewCtxMenuHlpTest, MenuHasOneCopyEntryPerColumnInOrder)
{
    wxMenu Menu;
    m_Hlp.FillContextMenu(&Menu);
    ASSERT_EQ(Menu.GetMenuItemCount(), 3u);
    const char* const Labels[] = {"Copy Name", "Copy Empty", "Copy Size"};
    for (int Column = 0; Column < 3; ++Column)
    {
        const wxMenuItem* pItem = Menu.FindItemByPosition(Column);
        EXPECT_EQ(pItem->GetId(), FIRST_ID + Column);
        EXPECT_EQ(pItem->GetItemLabel(), Labels[Column]);
        EXPECT_EQ(pItem->GetKind(), wxITEM_NORMAL);
        EXPECT_TRUE(pItem->GetHelp().empty());
    }
}

TEST_F(ListViewCtxMenuHlpTest, ListWithoutColumnsGivesEmptyMenu)
{
    // ClearAll removes the columns as well as the rows; DeleteAllItems would leave the columns.
    m_pList->ClearAll();
    wxMenu Menu;
    m_Hlp.FillContextMenu(&Menu);
    EXPECT_EQ(Menu.GetMenuItemCount(), 0u);
}

TEST_F(ListViewCtxMenuHlpTest, ChosenEntryCopiesFocusedRowCell)
{
    Focus(2);
    wxMenu Menu;
    m_Hlp.FillContextMenu(&Menu);
    // As when the user picks the entry: the event goes to the menu, whose binding copies.
    wxCommandEvent Event(wxEVT_MENU, FIRST_ID + 2);
    Menu.ProcessEvent(Event);
    EXPECT_EQ(GetClipboardText(), "20 bytes");

    Copy(FIRST_ID);
    EXPECT_EQ(GetClipboardText(), "name 2");
}

TEST_F(ListViewCtxMenuHlpTest, NothingCopiedWithoutFocusOrFromEmptyCell)
{
    Copy(FIRST_ID);
    EXPECT_EQ(GetClipboardText(), "before");

    Focus(1);
    // The cell is empty. Copying its empty text would replace "before", so the unchanged clipboard
    // shows that the copy was skipped.
    Copy(FIRST_ID + 1);
    EXPECT_EQ(GetClipboardText(), "before");
}

TEST_F(ListViewCtxMenuHlpTest, IdOutsideTheColumnsIsReported)
{
    Focus(0);
    // With three columns the last good id is FIRST_ID + 2. Row 0 has the focus, so a missing focus
    // can't be why nothing is copied.
    for (int Id : {FIRST_ID - 1, FIRST_ID + 3, 0})
    {
        // A new collector for each id keeps one id's assert from satisfying the check of the next.
        CExpectAsserts Asserts;
        Copy(Id);
        EXPECT_TRUE(Asserts.Has("OnContextMenu_CopyColumn", "false")) << Id;
    }
    EXPECT_EQ(GetClipboardText(), "before");
}

// The whole road from the context-menu key: the menu pops up with the list's columns, and
// choosing the second entry copies the focused row's second cell.
TEST(ListViewCtxMenuHlpPopupTest, KeyboardMenuCopiesChosenColumn)
{
    // A popup menu needs a window on screen.
    wxFrame* pFrame = new wxFrame(nullptr, wxID_ANY, "popup", wxDefaultPosition, wxSize(400, 300));
    wxListCtrl* pList = new wxListCtrl(pFrame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxLC_REPORT | wxLC_SINGLE_SEL);
    pList->InsertColumn(0, "Name");
    pList->InsertColumn(1, "Size");
    pList->InsertItem(0, "alpha");
    pList->SetItem(0, 1, "12");
    pList->InsertItem(1, "beta");
    pList->SetItem(1, 1, "34");
    CListViewCtxMenuHlp Hlp;
    Hlp.Attach(pList);
    pFrame->Show();
    PumpEvents();
    pList->SetItemState(1, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                        wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
    ASSERT_TRUE(SetClipboardText("before"));

    wxArrayString Labels;
    pList->Bind(wxEVT_MENU_OPEN,
                [&Labels](wxMenuEvent& Event)
                {
                    if (Event.GetMenu())
                        for (const wxMenuItem* pItem : Event.GetMenu()->GetMenuItems())
                            Labels.push_back(pItem->GetItemLabel());
                    Event.Skip();
                });
    // Runs inside the popup's own event loop.
    pList->CallAfter(
        []
        {
            wxUIActionSimulator Simulator;
            // The first Down highlights "Copy Name", the second "Copy Size", and Return chooses
            // it.
            Simulator.Char(WXK_DOWN);
            Simulator.Char(WXK_DOWN);
            Simulator.Char(WXK_RETURN);
        });
    // wxDefaultPosition marks the event as coming from the keyboard. The key presses are queued
    // beforehand because this call returns only when the popup has closed.
    wxContextMenuEvent Event(wxEVT_CONTEXT_MENU, pList->GetId(), wxDefaultPosition);
    Event.SetEventObject(pList);
    pList->GetEventHandler()->ProcessEvent(Event);

    ASSERT_EQ(Labels.size(), 2u);
    EXPECT_EQ(Labels[0], "Copy Name");
    EXPECT_EQ(Labels[1], "Copy Size");
    EXPECT_EQ(GetClipboardText(), "34");
    // Destroy() only schedules a top-level window for deletion; pumping events lets it happen.
    pFrame->Destroy();
    PumpEvents();
}
} // namespace
