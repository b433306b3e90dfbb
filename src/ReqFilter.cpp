/*
 * Instantiates the list and dialog templates for the Requests window and opens that window through
 * ShowGroupFilterWindow, whose result is handed back unchanged.
 */
#include "ReqFilter.h"

uint32_t s_ReqFilterOptions = OPT_EXCLUDE_FAILED;

template class CGroupListView<CReqWindowTraits>;
template class CGroupFilterDialog<CReqWindowTraits, CReqListView>;

CReqListView::~CReqListView() = default;

CReqFilter::~CReqFilter() = default;

wxString ShowRequestsWindow(CWebLogTreeModel* pModel, std::shared_ptr<CLogParser> pLogParser,
                            wxWindow* pParent, const std::vector<int32_t>* pRows)
{
    return ShowGroupFilterWindow<CReqFilter>(pModel, pLogParser, pParent, pRows);
}
