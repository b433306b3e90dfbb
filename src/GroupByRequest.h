// The records grouped by request text, behind the Requests window.
#pragma once

#include "GroupByText.h"

// Records with an empty request form one group with empty text, which sorts first.
class CGroupByRequest : public CGroupByText
{
public:
    CGroupByRequest(const std::shared_ptr<CLogParser>& pLogParser, uint32_t Options);

    // Shares the record indexes of the group at Info.Index; Text and Count are not consulted.
    bool GetRequestInfo(const CGroupItemInfo& Info, CGroupIndexesPtr& Items) const;
};
