/*
 * Collects run durations as count, total, minimum and maximum in microseconds and prints them as a
 * text report. A run comes in through the stopwatch of a timer or as ticks gathered in an
 * accumulator, and both paths end in the same merge. Timers hang in a circular list around a
 * sentinel node, and the report walks that list once, from the oldest registration to the newest.
 */
#include "ProfilingTimer.h"

#include <chrono>
#include <mutex>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define SENTROVA_HAS_TSC 1
#endif

// Pointing at itself is the empty list: the report loop ends at once and registration needs no
// null checks.
CProfilingTimerNode g_ProfilingTimers(&g_ProfilingTimers);

namespace
{
// Only guards the one-time linking, which may be reached from a worker thread.
std::mutex& RegistrationMutex()
{
    // Built on the first call, so a registration during static initialisation finds a ready mutex.
    static std::mutex Mutex;
    return Mutex;
}
} // namespace

CProfilingTimer::CProfilingTimer()
{
    m_StopWatch.Start(0);
}

void CProfilingTimer::Start()
{
    m_StopWatch.Start(0);
}

void CProfilingTimer::Stop()
{
    m_StopWatch.Pause();
    AddRun(m_StopWatch.TimeInMicro().GetValue());
}

void CProfilingTimer::AddRun(int64_t Micros)
{
    Merge(1, Micros, Micros, Micros);
}

void CProfilingTimer::Merge(int64_t Count, int64_t TotalTime, int64_t Min, int64_t Max)
{
    // An accumulator without runs hands over zeros; its Min of 0 would otherwise replace a real
    // minimum such as 5.
    if (Count <= 0)
        return;
    // A run measured as 0 us must not pin the extremes: 0 stands for "no value yet".
    if (m_Min == 0 || Min < m_Min)
        m_Min = Min;
    if (m_Max == 0 || Max > m_Max)
        m_Max = Max;
    m_Count += Count;
    m_TotalTime += TotalTime;
}

namespace
{
int64_t SteadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

CRunAccumulator::CRunAccumulator() : m_StartTicks(ReadTicks()), m_StartNanos(SteadyNanos()) {}

uint64_t CRunAccumulator::ReadTicks()
{
#ifdef SENTROVA_HAS_TSC
    return __rdtsc();
#else
    return uint64_t(SteadyNanos());
#endif
}

void CRunAccumulator::Flush(CProfilingTimer& Timer)
{
    const uint64_t Ticks = ReadTicks() - m_StartTicks;
    const int64_t Nanos = SteadyNanos() - m_StartNanos;
    // Without a measurable interval (a very short parse) ticks count as nanoseconds.
    const double NanosPerTick = Ticks > 0 && Nanos > 0 ? double(Nanos) / double(Ticks) : 1.0;
#ifndef SENTROVA_HAS_TSC
    (void)NanosPerTick;
#endif
    auto ToMicros = [NanosPerTick](uint64_t RunTicks)
    { return int64_t(double(RunTicks) * NanosPerTick / 1000.0); };
    Timer.Merge(m_Count, ToMicros(m_TotalTicks), ToMicros(m_MinTicks), ToMicros(m_MaxTicks));
    // The start values stay as they are, so a later flush converts with a rate measured over a
    // longer span.
    m_Count = 0;
    m_TotalTicks = 0;
    m_MinTicks = 0;
    m_MaxTicks = 0;
}

void RegisterProfilingTimer(CProfilingTimerNode& Node, CProfilingTimerNode& Head)
{
    std::lock_guard<std::mutex> Lock(RegistrationMutex());
    // In an empty list the tail is Head itself, so the same four assignments also set Head.next.
    CProfilingTimerNode* pTail = Head.prev;
    Node.prev = pTail;
    Node.next = &Head;
    pTail->next = &Node;
    Head.prev = &Node;
}

wxString BuildProfilingReport(const CProfilingTimerNode& Head)
{
    wxString Report = "Profiling info - Release\n";
    for (const CProfilingTimerNode* pNode = Head.next; pNode != &Head; pNode = pNode->next)
    {
        const CProfilingTimer& Timer = *pNode->pTimer;
        Report += wxString::Format("Timer: %s TotalTime: %lld Count: %lld Min: %lld Max: %lld\n",
                                   pNode->TimerName, (long long)Timer.GetTotalTime(),
                                   (long long)Timer.GetCount(), (long long)Timer.GetMin(),
                                   (long long)Timer.GetMax());
    }
    return Report;
}
