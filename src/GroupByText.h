// Grouping of the log records by one of their text fields, shared by the request and the
// user-agent groupings of the analysis windows.
#pragma once

#include "LogItems.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CLogParser;

// Option bits of the groupings.
enum : uint32_t
{
    // Leaves out every record whose status is not exactly 200.
    OPT_EXCLUDE_FAILED = 1,
    // Leaves out every record whose client (IPv4 or IPv6) is in the bot set.
    OPT_EXCLUDE_BOTS = 2,
    OPT_VALID_MASK = 3,
};

// Indexes into the shared record vector, ascending.
using CGroupIndexes = std::vector<uint64_t>;
using CGroupIndexesPtr = std::shared_ptr<CGroupIndexes>;

// One group: the key text exactly as stored in the records, and the records that carry it.
struct CGroupRecord
{
    std::string Text;
    CGroupIndexesPtr Items;
};

// The description of one group that the lists pass around.
struct CGroupItemInfo
{
    std::string Text;
    // Position of the group in the grouping.
    uint64_t Index = 0;
    // Number of records in the group.
    uint64_t Count = 0;
};

// One record of a group, with its position in the shared record vector.
struct CLogItemEntry
{
    uint64_t Index = 0;
    CLogItem Item;
};

// Groups in ascending byte order of their text, each with its record indexes in log order.
// Built once in the constructor and never changed afterwards.
class CGroupByText
{
public:
    size_t GetGroupCount() const { return m_Groups.size(); }
    bool GetItem(uint64_t n, CGroupItemInfo& Info) const;
    // A copy of the record at Index of the shared record vector.
    bool GetLogItemInfo(uint64_t Index, CLogItem& Item) const;
    // The group at position n, or null; for callers that look at many groups (sorting).
    const CGroupRecord* FindGroup(uint64_t n) const
    {
        return n < m_Groups.size() ? &m_Groups[(size_t)n] : nullptr;
    }

protected:
    using CKeyField = std::string_view CLogItem::*;

    // Records whose key is empty form a group of their own when bGroupEmptyKey is set and are
    // left out otherwise.
    CGroupByText(const std::shared_ptr<CLogParser>& pLogParser, uint32_t Options,
                 CKeyField KeyField, bool bGroupEmptyKey);
    ~CGroupByText() = default;

    // Shares the record indexes of the group at Info.Index (only Index is read); false when
    // there is no such group.
    bool ShareGroupItems(const CGroupItemInfo& Info, CGroupIndexesPtr& Items) const;

private:
    void Build(const CLogParser& LogParser, uint32_t Options, CKeyField KeyField,
               bool bGroupEmptyKey);

    // Kept so that the indexed records (and the texts they point to) outlive the grouping.
    CLogItemsPtr m_LogItems;
    std::vector<CGroupRecord> m_Groups;
};
