#include "UsableReport.h"

#include "ProfilingTimer.h"

#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

double SecondsSinceProcessStart()
{
    // Field 22 of /proc/self/stat: the start time in clock ticks since boot. The command name
    // (field 2) may hold blanks, so fields are counted after its closing parenthesis.
    std::ifstream Stat("/proc/self/stat");
    std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
    const size_t NameEnd = Text.rfind(')');
    if (NameEnd == std::string::npos)
        return -1;
    std::istringstream Fields(Text.substr(NameEnd + 1));
    std::string Field;
    for (int Number = 3; Number < 22 && Fields >> Field; ++Number)
    {
    }
    unsigned long long StartTicks = 0;
    if (!(Fields >> StartTicks))
        return -1;
    timespec Now;
    if (::clock_gettime(CLOCK_BOOTTIME, &Now) != 0)
        return -1;
    const double Ticks = double(::sysconf(_SC_CLK_TCK));
    return double(Now.tv_sec) + double(Now.tv_nsec) / 1e9 - double(StartTicks) / Ticks;
}

void ReportWhenUsable(wxFrame* pFrame)
{
    const char* pValue = std::getenv("SENTROVA_EXIT_WHEN_USABLE");
    if (!pFrame || !pValue || !*pValue)
        return;
    // Idle time comes only after every pending event, the first paint included: from then on
    // the window answers input at once.
    auto pReported = std::make_shared<bool>(false);
    pFrame->Bind(wxEVT_IDLE,
                 [pFrame, pReported](wxIdleEvent& Event)
                 {
                     Event.Skip();
                     if (*pReported)
                         return;
                     if (!pFrame->IsShownOnScreen())
                     {
                         // Idle events stop once nothing happens: ask for more until it is.
                         Event.RequestMore();
                         return;
                     }
                     *pReported = true;
                     std::printf("usable after %.2f s\n", SecondsSinceProcessStart());
                     // What the start spent its time on, for the one who measures.
                     std::printf("%s\n", (const char*)BuildProfilingReport().utf8_str());
                     std::fflush(stdout);
                     pFrame->Close(true);
                 });
}
