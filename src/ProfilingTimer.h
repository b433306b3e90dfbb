// Named, accumulating timers for the program's expensive regions, and the report that lists them.
#pragma once

#include <wx/stopwatch.h>
#include <wx/string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

class CProfilingTimer
{
public:
    CProfilingTimer();

    // Restarts the stopwatch from zero; an unfinished earlier run is discarded.
    void Start();
    // Ends the run and folds its duration into the statistics.
    void Stop();

    // Folds one run of the given length into the statistics.
    void AddRun(int64_t Micros);
    // Folds statistics gathered elsewhere (for example on a worker thread) into this timer.
    void Merge(int64_t Count, int64_t TotalTime, int64_t Min, int64_t Max);

    int64_t GetTotalTime() const { return m_TotalTime; }
    int64_t GetCount() const { return m_Count; }
    int64_t GetMin() const { return m_Min; }
    int64_t GetMax() const { return m_Max; }

private:
    wxStopWatch m_StopWatch;
    int64_t m_Count = 0;
    int64_t m_TotalTime = 0;
    // 0 means "no value yet" for both extremes.
    int64_t m_Min = 0;
    int64_t m_Max = 0;
};

// Statistics of a region that runs very often (once per input line), gathered apart from its
// timer and folded into it with Flush: a run costs two reads of the processor's time-stamp
// counter (a clock read where there is none) and a few integer updates. Every run is counted
// and timed; the counter is converted to microseconds at Flush against the steady clock over
// the accumulator's lifetime. One accumulator per thread; Flush on one thread at a time.
class CRunAccumulator
{
public:
    CRunAccumulator();

    static uint64_t ReadTicks();
    // Counts one run that started at the given ReadTicks() value and ends now.
    void AddRunSince(uint64_t StartTicks)
    {
        const uint64_t Ticks = ReadTicks() - StartTicks;
        if (m_Count == 0 || Ticks < m_MinTicks)
            m_MinTicks = Ticks;
        if (Ticks > m_MaxTicks)
            m_MaxTicks = Ticks;
        m_TotalTicks += Ticks;
        ++m_Count;
    }
    // Folds the runs so far into Timer and starts over.
    void Flush(CProfilingTimer& Timer);
    int64_t GetCount() const { return m_Count; }

private:
    int64_t m_Count = 0;
    uint64_t m_TotalTicks = 0;
    uint64_t m_MinTicks = 0;
    uint64_t m_MaxTicks = 0;
    // Where the conversion of ticks to time is measured from.
    uint64_t m_StartTicks = 0;
    int64_t m_StartNanos = 0;
};

// One registered timer; the nodes form a circular list headed by g_ProfilingTimers.
struct CProfilingTimerNode
{
    CProfilingTimerNode* next;
    CProfilingTimerNode* prev;
    const char* TimerName;
    CProfilingTimer* pTimer;

    CProfilingTimerNode(const char* Name, CProfilingTimer* Timer)
        : next(nullptr), prev(nullptr), TimerName(Name), pTimer(Timer)
    {
    }
    constexpr CProfilingTimerNode(CProfilingTimerNode* Self)
        : next(Self), prev(Self), TimerName(nullptr), pTimer(nullptr)
    {
    }
};

// Sentinel of the registration list: statically initialised, so timers may register at any time.
extern CProfilingTimerNode g_ProfilingTimers;

// Appends a node at the tail of a registration list (called once per timer).
void RegisterProfilingTimer(CProfilingTimerNode& Node,
                            CProfilingTimerNode& Head = g_ProfilingTimers);

// The text of the "Profiling info" box: a header line, then one line per timer in order of first
// run.
wxString BuildProfilingReport(const CProfilingTimerNode& Head = g_ProfilingTimers);

// Declares the timer of a region as the reference Var, registering it on the first pass.
// After the first pass this costs one atomic exchange on a flag that is already set.
#define PROFILING_TIMER(Var, Name)                                                                 \
    static CProfilingTimer Var##_Timer;                                                            \
    static CProfilingTimerNode Var##_Node(Name, &Var##_Timer);                                     \
    static std::atomic<bool> Var##_bRegistered(false);                                             \
    if (!Var##_bRegistered.exchange(true))                                                         \
        RegisterProfilingTimer(Var##_Node);                                                        \
    CProfilingTimer& Var = Var##_Timer
