// Entry of the GUI tests: the tests run from inside a real wxApp's event loop, so that modal
// dialogs, popup menus, the clipboard and paint events behave as in the program.
#include "GuiTestSupport.h"

#include <wx/app.h>
#include <wx/frame.h>

#include <clocale>

namespace
{
wxFrame* g_pHiddenFrame = nullptr;

class CTestApp : public wxApp
{
public:
    // The command line belongs to GoogleTest; the toolkit's parser is not asked.
    bool OnInit() override
    {
        SetExitOnFrameDelete(false);
        g_pHiddenFrame = new wxFrame(nullptr, wxID_ANY, "Sentrova tests");
        return true;
    }

    int OnRun() override
    {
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
    int m_Result = 1;
};
} // namespace

wxIMPLEMENT_APP_NO_MAIN(CTestApp);

wxWindow* TestParent()
{
    return g_pHiddenFrame;
}

void PumpEvents()
{
    for (int Round = 0; Round < 3; ++Round)
    {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    InstallAssertRecorder();
    int Result = wxEntry(argc, argv);
    std::setlocale(LC_ALL, "C");
    return Result;
}
