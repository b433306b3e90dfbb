#include "ProfilingTimer.h"

#include <mutex>

CProfilingTimerNode g_ProfilingTimers(&g_ProfilingTimers);

namespace
{
// Only guards the one-time linking, which may be reached from a worker thread.
std::mutex& RegistrationMutex()
{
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

void RegisterProfilingTimer(CProfilingTimerNode& Node, CProfilingTimerNode& Head)
{
    std::lock_guard<std::mutex> Lock(RegistrationMutex());
    CProfilingTimerNode* pTail = Head.prev;
    Node.prev = pTail;
    Node.next = &Head;
    pTail->next = &Node;
    Head.prev = &Node;
}

wxString BuildProfilingReport(const CProfilingTimerNode& Head)
{
    wxString Report = "Profiling info - Release\n";
    for (const CProfilingTimerNode* pNode = Head.next; pNode != &Head;
         pNode = pNode->next)
    {
        const CProfilingTimer& Timer = *pNode->pTimer;
        Report += wxString::Format("Timer: %s TotalTime: %lld Count: %lld Min: %lld Max: %lld\n",
                                   pNode->TimerName, (long long)Timer.GetTotalTime(),
                                   (long long)Timer.GetCount(), (long long)Timer.GetMin(),
                                   (long long)Timer.GetMax());
    }
    return Report;
}
