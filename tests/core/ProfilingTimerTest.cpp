/*
 * Checks the statistics of single timers and the text report built from a list of them. Some tests
 * build a list of their own and so know the whole report text. Others use the PROFILING_TIMER
 * macro, whose regions land in the list that the report reads by default, so they look for their
 * own lines and leave the rest alone.
 */
#include "ProfilingTimer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Report()
{
    return BuildProfilingReport().ToStdString();
}

// Gives the report line of one timer without its line feed, or "" when there is none. The space at
// the end of the key keeps "TestRegionA" from finding a longer name that begins the same.
std::string LineOf(const std::string& Text, const std::string& Name)
{
    const std::string Key = "Timer: " + Name + " ";
    const size_t Start = Text.find(Key);
    if (Start == std::string::npos)
        return std::string();
    return Text.substr(Start, Text.find('\n', Start) - Start);
}

// Each region is a function of its own, as in the program: the statics belong to the function.
void RunRegionA()
{
    PROFILING_TIMER(Timer, "TestRegionA");
    Timer.Start();
    Timer.Stop();
}

void RunRegionB()
{
    PROFILING_TIMER(Timer, "TestRegionB");
    Timer.Start();
    Timer.Stop();
}

void StartRegionNeverStopped()
{
    PROFILING_TIMER(Timer, "TestRegionNeverStopped");
    Timer.Start();
}
} // namespace

TEST(ProfilingReport, HeaderAloneBeforeAnyRegionRan)
{
    // A list head is made with its own address, which stands for a list without timers.
    CProfilingTimerNode EmptyList(&EmptyList);
    EXPECT_EQ(BuildProfilingReport(EmptyList).ToStdString(), "Profiling info - Release\n");
}

TEST(ProfilingReport, LinesInRegistrationOrderWithAllStatistics)
{
    CProfilingTimerNode List(&List);
    CProfilingTimer First, Second;
    CProfilingTimerNode FirstNode("First", &First), SecondNode("Second", &Second);
    // Registered in the opposite order to their construction, so the expected text shows that
    // registration decides the order.
    RegisterProfilingTimer(SecondNode, List);
    RegisterProfilingTimer(FirstNode, List);
    Second.AddRun(5);
    Second.AddRun(10);
    Second.AddRun(30);
    EXPECT_EQ(BuildProfilingReport(List).ToStdString(),
              "Profiling info - Release\n"
              "Timer: Second TotalTime: 45 Count: 3 Min: 5 Max: 30\n"
              "Timer: First TotalTime: 0 Count: 0 Min: 0 Max: 0\n");
}

TEST(ProfilingReport, RegionsAppearInOrderOfFirstRun)
{
    RunRegionB();
    RunRegionA();
    RunRegionB();
    const std::string Text = Report();
    const size_t PosB = Text.find("Timer: TestRegionB ");
    const size_t PosA = Text.find("Timer: TestRegionA ");
    ASSERT_NE(PosB, std::string::npos);
    ASSERT_NE(PosA, std::string::npos);
    EXPECT_LT(PosB, PosA);
    // The statics keep their count between tests, so no other test may run region B without
    // changing this number.
    EXPECT_NE(LineOf(Text, "TestRegionB").find("Count: 2 "), std::string::npos);
    // Registered once however often it ran.
    EXPECT_EQ(Text.find("Timer: TestRegionB ", PosB + 1), std::string::npos);
}

TEST(ProfilingReport, RegionStartedButNeverStoppedShowsZeros)
{
    StartRegionNeverStopped();
    EXPECT_EQ(LineOf(Report(), "TestRegionNeverStopped"),
              "Timer: TestRegionNeverStopped TotalTime: 0 Count: 0 Min: 0 Max: 0");
}

TEST(ProfilingTimerStatistics, RunsOf5And10And30)
{
    CProfilingTimer Timer;
    for (int64_t Micros : {5, 10, 30})
        Timer.AddRun(Micros);
    EXPECT_EQ(Timer.GetTotalTime(), 45);
    EXPECT_EQ(Timer.GetCount(), 3);
    EXPECT_EQ(Timer.GetMin(), 5);
    EXPECT_EQ(Timer.GetMax(), 30);
}

// A run of 0 is counted, but Min becomes 12 with the next run instead of staying at 0.
TEST(ProfilingTimerStatistics, ZeroRunDoesNotPinExtremes)
{
    CProfilingTimer Timer;
    Timer.AddRun(0);
    Timer.AddRun(12);
    EXPECT_EQ(Timer.GetMin(), 12);
    EXPECT_EQ(Timer.GetMax(), 12);
    EXPECT_EQ(Timer.GetCount(), 2);
    EXPECT_EQ(Timer.GetTotalTime(), 12);
}

TEST(ProfilingTimerStatistics, MergedStatisticsFoldLikeSingleRuns)
{
    CProfilingTimer Timer;
    Timer.AddRun(7);
    // The arguments are count, total, least and greatest: 1 + 3 runs, 7 + 45 = 52, the lesser of 7
    // and 5, and 30. The empty merge after it must not pull Min down to 0.
    Timer.Merge(3, 45, 5, 30);
    Timer.Merge(0, 0, 0, 0);
    EXPECT_EQ(Timer.GetCount(), 4);
    EXPECT_EQ(Timer.GetTotalTime(), 52);
    EXPECT_EQ(Timer.GetMin(), 5);
    EXPECT_EQ(Timer.GetMax(), 30);
}
