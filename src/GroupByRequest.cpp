/*
 * Binds the base class's grouping to m_Request; the true lets records with an empty text through
 * to a group.
 */
#include "GroupByRequest.h"

#include <wx/debug.h>

CGroupByRequest::CGroupByRequest(const std::shared_ptr<CLogParser>& pLogParser, uint32_t Options)
    : CGroupByText(pLogParser, Options, &CLogItem::m_Request, true)
{
}

bool CGroupByRequest::GetRequestInfo(const CGroupItemInfo& Info, CGroupIndexesPtr& Items) const
{
    if (!ShareGroupItems(Info, Items))
    {
        wxASSERT(false);
        return false;
    }
    return true;
}
