// Entry of the GUI tests: the tests run from inside a real wxApp's event loop, so that modal
// dialogs, popup menus, the clipboard and paint events behave as in the program.
#include "GuiTestSupport.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/config.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/log.h>

#include <clocale>
#include <cstdlib>

namespace
{
// Null until OnInit creates the frame and again once the tests have run, so TestParent() is of use
// only from inside a test.
wxFrame* g_pHiddenFrame = nullptr;
} // namespace

class CTestApp : public wxApp
{
public:
    // The command line belongs to GoogleTest; the toolkit's parser is not asked.
    bool OnInit() override
    {
        // Otherwise the main loop could end as soon as a test deleted the last top-level window.
        SetExitOnFrameDelete(false);
        // Messages the toolkit logs go to the test output: a message box would stop the run.
        delete wxLog::SetActiveTarget(new wxLogStderr());
        g_pHiddenFrame = new wxFrame(nullptr, wxID_ANY, "Sentrova tests");
        return true;
    }

    int OnRun() override
    {
        // Queued here, the lambda runs only once wxApp::OnRun() below has started the event loop.
        CallAfter(
            [this]
            {
                m_Result = RUN_ALL_TESTS();
                g_pHiddenFrame->Destroy();
                g_pHiddenFrame = nullptr;
                ExitMainLoop();
            });
        wxApp::OnRun();
        return m_Result;
    }

private:
    // Starts as failure, so a loop that ends before the tests have run does not report success.
    int m_Result = 1;
};

wxIMPLEMENT_APP_NO_MAIN(CTestApp);

wxWindow* TestParent()
{
    return g_pHiddenFrame;
}

std::vector<std::string> ColumnTexts(wxListCtrl* pList, int Column)
{
    std::vector<std::string> Texts;
    for (long lRow = 0; lRow < pList->GetItemCount(); ++lRow)
        Texts.push_back(pList->GetItemText(lRow, Column).ToStdString());
    return Texts;
}

void FocusRow(wxListCtrl* pList, long lRow)
{
    // Passed as both value and mask, so the row's other state bits stay as they are.
    const long State = wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED;
    pList->SetItemState(lRow, State, State);
}

void ExpectColumnHeadings(wxListCtrl* pList, const std::vector<CColumnHeading>& Headings)
{
    // A failed ASSERT leaves only this helper, not the calling test; here it also keeps the
    // indexing below in range.
    ASSERT_EQ(pList->GetColumnCount(), int(Headings.size()));
    for (int Column = 0; Column < int(Headings.size()); ++Column)
    {
        wxListItem Item;
        Item.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(pList->GetColumn(Column, Item));
        EXPECT_EQ(Item.GetText(), Headings[size_t(Column)].pText) << "column " << Column;
        EXPECT_EQ(pList->GetColumnWidth(Column), pList->FromDIP(Headings[size_t(Column)].Width))
            << "column " << Column;
    }
}

void PumpEvents()
{
    // Handlers may queue further events, which a later round picks up. Yield(true) returns quietly
    // when a yield is already in progress.
    for (int Round = 0; Round < 3; ++Round)
    {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

bool SetClipboardText(const wxString& Text)
{
    if (!wxTheClipboard->Open())
        return false;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    const bool bOk = wxTheClipboard->SetData(new wxTextDataObject(Text));
    wxTheClipboard->Close();
    return bOk;
}

wxString GetClipboardText()
{
    wxTextDataObject Data;
    if (!wxTheClipboard->Open())
        return "<clipboard not open>";
    // The bracketed results let a failed comparison tell a missing text from an empty one.
    const bool bRead =
        wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(Data);
    wxTheClipboard->Close();
    return bRead ? Data.GetText() : wxString("<no text>");
}

CScopedHome::CScopedHome()
{
    if (const char* pHome = std::getenv("HOME"))
        m_OldHome = pHome;
    setenv("HOME", m_Dir.Path().c_str(), 1);
    // Set() hands back the old config object; with it gone, the next wxConfigBase::Get() can
    // create one under the new HOME.
    delete wxConfigBase::Set(nullptr);
}

CScopedHome::~CScopedHome()
{
    // Runs before m_Dir is destroyed, so a config that writes on deletion still finds its
    // directory.
    delete wxConfigBase::Set(nullptr);
    setenv("HOME", m_OldHome.c_str(), 1);
}

int main(int argc, char** argv)
{
    // Takes GoogleTest's own flags out of argv before wxEntry() sees it.
    testing::InitGoogleTest(&argc, argv);
    InstallAssertRecorder();
    int Result = wxEntry(argc, argv);
    std::setlocale(LC_ALL, "C");
    return Result;
}
