// The records grouped by user-agent text, behind the User Agents window.
#pragma once

#include "GroupByText.h"

// Records with an empty user agent are left out under every option value.
class CGroupByAgent : public CGroupByText
{
public:
    CGroupByAgent(const std::shared_ptr<CLogParser>& pLogParser, uint32_t Options);

    // Shares the record indexes of the group at Info.Index; Text and Count are not consulted.
    bool GetAgentInfo(const CGroupItemInfo& Info, CGroupIndexesPtr& Items) const;
};
