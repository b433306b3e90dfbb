// The Requests window: the request texts of the log with their counts and clients.
#pragma once

#include "GroupByRequest.h"
#include "GroupFilterWindow.h"

#include <cstdint>
#include <memory>
#include <vector>

class CLogParser;
class CWebLogTreeModel;

// Option bits of the Requests window for the whole run; failed requests are left out at first.
extern uint32_t s_ReqFilterOptions;

struct CReqWindowTraits
{
    using CGrouping = CGroupByRequest;
    static const char* Title() { return "Requests"; }
    static const char* TextColumnTitle() { return "Request"; }
    // Heading of the text column of the CSV export.
    static const char* CsvTextColumn() { return "request"; }
    static const char* FilterWhat() { return "request"; }
    static const char* FilterField() { return "request"; }
    static uint32_t& Options() { return s_ReqFilterOptions; }
    static bool GetGroupItems(const CGroupByRequest& Grouping, const CGroupItemInfo& Info,
                              CGroupIndexesPtr& pItems)
    {
        return Grouping.GetRequestInfo(Info, pItems);
    }
};

// Made once, in ReqFilter.cpp.
extern template class CGroupListView<CReqWindowTraits>;

class CReqListView : public CGroupListView<CReqWindowTraits>
{
public:
    using CGroupListView<CReqWindowTraits>::CGroupListView;
    ~CReqListView() override;
};

extern template class CGroupFilterDialog<CReqWindowTraits, CReqListView>;

class CReqFilter : public CGroupFilterDialog<CReqWindowTraits, CReqListView>
{
public:
    using CGroupFilterDialog<CReqWindowTraits, CReqListView>::CGroupFilterDialog;
    ~CReqFilter() override;
};

// Runs the Requests window modally; does nothing without a tree model. Returns the term a context
// menu chose for the main window's filter bar, or an empty string.
wxString ShowRequestsWindow(CWebLogTreeModel* pModel, std::shared_ptr<CLogParser> pLogParser,
                            wxWindow* pParent, const std::vector<int32_t>* pRows = nullptr);
