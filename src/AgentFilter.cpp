/*
 * Makes the one instantiation of the user-agent list and dialog templates that the extern
 * declarations promise, and opens that dialog through the shared group-window helper.
 */
#include "AgentFilter.h"

uint32_t s_AgentFilterOptions = 0;

template class CGroupListView<CAgentWindowTraits>;
template class CGroupFilterDialog<CAgentWindowTraits, CAgentListView>;

CAgentListView::~CAgentListView() = default;

CAgentFilter::~CAgentFilter() = default;

wxString ShowAgentsWindow(CWebLogTreeModel* pModel, std::shared_ptr<CLogParser> pLogParser,
                          wxWindow* pParent, const std::vector<int32_t>* pRows)
{
    return ShowGroupFilterWindow<CAgentFilter>(pModel, pLogParser, pParent, pRows);
}
