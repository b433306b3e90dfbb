/*
 * Binds the base class's grouping to m_UserAgent; the false makes its filter drop records whose
 * text is empty.
 */
#include "GroupByAgent.h"

#include <wx/debug.h>

CGroupByAgent::CGroupByAgent(const std::shared_ptr<CLogParser>& pLogParser, uint32_t Options)
    : CGroupByText(pLogParser, Options, &CLogItem::m_UserAgent, false)
{
}

bool CGroupByAgent::GetAgentInfo(const CGroupItemInfo& Info, CGroupIndexesPtr& Items) const
{
    if (!ShareGroupItems(Info, Items))
    {
        wxASSERT(false);
        return false;
    }
    return true;
}
