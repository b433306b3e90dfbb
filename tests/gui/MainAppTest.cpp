/*
 * Checks how command-line arguments turn into a log file name and the developer-mode flag.
 * ParseCmdLine puts a temporary application object through option setup, parsing and evaluation,
 * then hands back plain values for the tests to compare. The flag is a global, so it is cleared
 * before and after each run.
 */
#include "GuiTestSupport.h"

#include "main.h"

#include "CommandLine.h"

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/notebook.h>

#include <string>
#include <vector>

namespace
{
// Runs the application's command-line handling as the toolkit does at start-up.
struct CParsedCmdLine
{
    bool bAccepted = false;
    bool bDeveloperMode = false;
    wxString LogFileName;
};

CParsedCmdLine ParseCmdLine(const std::vector<wxString>& Args)
{
    wxAppConsole* pTestApp = wxApp::GetInstance();
    g_DeveloperMode = false;
    CParsedCmdLine Result;
    {
        CMainApp App;
        wxCmdLineParser Parser;
        App.OnInitCmdLine(Parser);
        // The parser takes the first element for the program name and skips it.
        std::vector<std::string> Storage{"sentrova"};
        for (const wxString& Arg : Args)
            Storage.push_back(Arg.ToStdString());
        // The pointers are collected only once Storage is complete, because a growing vector moves
        // its strings and would leave earlier pointers dangling.
        std::vector<char*> Argv;
        for (std::string& Arg : Storage)
            Argv.push_back(Arg.data());
        Parser.SetCmdLine((int)Argv.size(), Argv.data());
        // Usage and errors would go to a message box; keep them quiet.
        wxLogNull NoLog;
        // Parse returns 0 only on success, and OnCmdLineParsed runs only then, so after a syntax
        // error m_LogFileName keeps its initial value.
        Result.bAccepted = Parser.Parse(false) == 0 && App.OnCmdLineParsed(Parser);
        Result.LogFileName = App.m_LogFileName;
    }
    Result.bDeveloperMode = g_DeveloperMode;
    g_DeveloperMode = false;
    // Constructing App made it the registered instance, and its destructor clears that, so the
    // test program's own object is put back after the inner block.
    wxApp::SetInstance(pTestApp);
    return Result;
}
} // namespace

TEST(MainAppCmdLine, NoArguments)
{
    const CParsedCmdLine Parsed = ParseCmdLine({});
    EXPECT_TRUE(Parsed.bAccepted);
    EXPECT_FALSE(Parsed.bDeveloperMode);
    EXPECT_TRUE(Parsed.LogFileName.empty());
}

TEST(MainAppCmdLine, DevSwitchAlone)
{
    const CParsedCmdLine Parsed = ParseCmdLine({"--dev"});
    EXPECT_TRUE(Parsed.bAccepted);
    EXPECT_TRUE(Parsed.bDeveloperMode);
    EXPECT_TRUE(Parsed.LogFileName.empty());
}

TEST(MainAppCmdLine, RelativeNameWithDotSegmentsBecomesAbsoluteNormalisedPath)
{
    CTempDir Dir;
    ASSERT_EQ(wxMkdir(Dir.File("logs")), true);
    CScopedWorkingDir Cwd(Dir.Path());
    // The ".." cancels the first "logs" and the "." drops out, leaving logs/access.log. That file
    // is never created: only its name is handled.
    const CParsedCmdLine Parsed = ParseCmdLine({"--dev", "logs/../logs/./access.log"});
    EXPECT_TRUE(Parsed.bAccepted);
    EXPECT_TRUE(Parsed.bDeveloperMode);
    wxFileName Expected(Dir.File("logs/access.log"));
    Expected.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    EXPECT_EQ(Parsed.LogFileName, Expected.GetFullPath());
    EXPECT_EQ(Parsed.LogFileName.Find(".."), wxNOT_FOUND);
}

TEST(MainAppCmdLine, TwoFileNamesAreRejected)
{
    const CParsedCmdLine Parsed = ParseCmdLine({"a.log", "b.log"});
    EXPECT_FALSE(Parsed.bAccepted);
    EXPECT_TRUE(Parsed.LogFileName.empty());
}

TEST(MainAppCmdLine, UnknownSwitchIsRejected)
{
    EXPECT_FALSE(ParseCmdLine({"--verbose-please"}).bAccepted);
}

TEST(MainAppCmdLine, DashIsTheStandardInput)
{
    CTempDir Dir;
    CScopedWorkingDir Cwd(Dir.Path());
    const CParsedCmdLine Parsed = ParseCmdLine({"-"});
    EXPECT_TRUE(Parsed.bAccepted);
    EXPECT_EQ(Parsed.LogFileName, "-");
}

// A log named "-x.log" reaches the window as "./-x.log" (the command line is read before the
// toolkit, which would take "-x.log" for an option) and is stored as the same absolute path.
TEST(MainAppCmdLine, NameStartingWithDashBecomesAbsolutePath)
{
    CTempDir Dir;
    CScopedWorkingDir Cwd(Dir.Path());
    const std::vector<std::string> Arguments =
        GetWindowArguments(ParseCommandLine({"--", "-x.log"}), "sentrova");
    ASSERT_EQ(Arguments.size(), 2u);
    // Only element 1 is passed on, as ParseCmdLine adds a program name itself.
    const CParsedCmdLine Parsed = ParseCmdLine({Arguments[1]});
    EXPECT_TRUE(Parsed.bAccepted);
    wxFileName Expected(Dir.File("-x.log"));
    Expected.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    EXPECT_EQ(Parsed.LogFileName, Expected.GetFullPath());
}
