// The User Agents window: the user-agent texts of the log with their counts and clients.
#pragma once

#include "GroupByAgent.h"
#include "GroupFilterWindow.h"

#include <cstdint>
#include <memory>
#include <vector>

class CLogParser;
class CWebLogTreeModel;

// Option bits of the User Agents window for the whole run; nothing is left out at first.
extern uint32_t s_AgentFilterOptions;

struct CAgentWindowTraits
{
    using CGrouping = CGroupByAgent;
    static const char* Title() { return "User Agents"; }
    static const char* TextColumnTitle() { return "User Agent"; }
    // Heading of the text column of the CSV export.
    static const char* CsvTextColumn() { return "user_agent"; }
    static const char* FilterWhat() { return "user agent"; }
    static const char* FilterField() { return "agent"; }
    static uint32_t& Options() { return s_AgentFilterOptions; }
    static bool GetGroupItems(const CGroupByAgent& Grouping, const CGroupItemInfo& Info,
                              CGroupIndexesPtr& pItems)
    {
        return Grouping.GetAgentInfo(Info, pItems);
    }
};

// Made once, in AgentFilter.cpp.
extern template class CGroupListView<CAgentWindowTraits>;

class CAgentListView : public CGroupListView<CAgentWindowTraits>
{
public:
    using CGroupListView<CAgentWindowTraits>::CGroupListView;
    ~CAgentListView() override;
};

extern template class CGroupFilterDialog<CAgentWindowTraits, CAgentListView>;

class CAgentFilter : public CGroupFilterDialog<CAgentWindowTraits, CAgentListView>
{
public:
    using CGroupFilterDialog<CAgentWindowTraits, CAgentListView>::CGroupFilterDialog;
    ~CAgentFilter() override;
};

// Runs the User Agents window modally; does nothing without a tree model. Returns the term a
// context menu chose for the main window's filter bar, or an empty string.
wxString ShowAgentsWindow(CWebLogTreeModel* pModel, std::shared_ptr<CLogParser> pLogParser,
                          wxWindow* pParent, const std::vector<int32_t>* pRows = nullptr);
