/*
 * Groups a log's records by one text field, chosen by a member pointer. The constructor takes a
 * share of the parser's records and Build filters their indexes, sorts them into groups and stores
 * each group's text with its own index list. The getters only read that result, so options or bot
 * lists changed later have no effect on an existing object.
 */
#include "GroupByText.h"

#include "ClientSet.h"
#include "LogParser.h"
#include "RowSort.h"

#include <wx/debug.h>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

CGroupByText::CGroupByText(const std::shared_ptr<CLogParser>& pLogParser, uint32_t Options,
                           CKeyField KeyField, bool bGroupEmptyKey)
{
    // clang-format off
    wxASSERT((Options & (~OPT_VALID_MASK) ) == 0);
    // clang-format on
    wxASSERT(pLogParser);
    // The assertion is gone in release builds; an empty store lets the getters run without a null
    // check.
    if (!pLogParser)
    {
        m_LogItems = std::make_shared<CLogItems>();
        return;
    }
    m_LogItems = pLogParser->m_LogItems;
    if (!m_LogItems)
        m_LogItems = std::make_shared<CLogItems>();
    // Build reads m_LogItems, so it has to be set by now.
    Build(*pLogParser, Options, KeyField, bGroupEmptyKey);
}

namespace
{
struct CRecordFilter
{
    std::string_view CLogItem::*KeyField;
    bool bGroupEmptyKey;
    bool bExcludeFailed;
    bool bExcludeBots;
    CClientSet Bots;

    bool Passes(const CLogItem& Item) const
    {
        if ((Item.*KeyField).empty() && !bGroupEmptyKey)
            return false;
        // Only status 200 passes: a 206 or a 304 is dropped along with the 404s.
        if (bExcludeFailed && Item.GetStatus() != 200)
            return false;
        return !bExcludeBots || !Bots.Contains(Item);
    }
};

} // namespace

// The records that pass the options are grouped by the address of their text first (a radix
// sort; the parser stores each distinct text once), and only the distinct texts are compared:
// on millions of records that is far faster than looking every text up by its content.
void CGroupByText::Build(const CLogParser& LogParser, uint32_t Options, CKeyField KeyField,
                         bool bGroupEmptyKey)
{
    const bool bExcludeBots = (Options & OPT_EXCLUDE_BOTS) != 0;
    const CLogItems& Items = *m_LogItems;
    // The bot set is built only when the option asks for it; otherwise it stays empty and Passes
    // never consults it.
    const CRecordFilter Filter{
        KeyField, bGroupEmptyKey, (Options & OPT_EXCLUDE_FAILED) != 0, bExcludeBots,
        bExcludeBots ? CClientSet(LogParser.m_BotIpNumbers, LogParser.m_BotIpv6Clients, Items)
                     : CClientSet()};
    std::vector<int32_t> Rows;
    Rows.reserve(Items.size());
    for (size_t i = 0; i < Items.size(); ++i)
        if (Filter.Passes(Items[i]))
            Rows.push_back((int32_t)i);
    std::vector<CTextGroup> Groups;
    // Each resulting group is a slice of Rows, given by First and Count: First 3 and Count 2 mean
    // Rows[3] and Rows[4]. Rows must therefore stay unchanged until the slices are copied below.
    GroupRowsByText(Rows, Items, KeyField, Groups);
    m_Groups.clear();
    m_Groups.reserve(Groups.size());
    for (const CTextGroup& Group : Groups)
    {
        auto pIndexes = std::make_shared<CGroupIndexes>(Rows.begin() + Group.First,
                                                        Rows.begin() + Group.First + Group.Count);
        m_Groups.push_back(CGroupRecord{std::string(Group.Text), std::move(pIndexes)});
    }
}

bool CGroupByText::GetItem(uint64_t n, CGroupItemInfo& Info) const
{
    const CGroupRecord* pGroup = FindGroup(n);
    if (!pGroup)
    {
        wxASSERT(false);
        return false;
    }
    Info.Index = n;
    Info.Text = pGroup->Text;
    Info.Count = pGroup->Items->size();
    return true;
}

bool CGroupByText::GetLogItemInfo(uint64_t Index, CLogItem& Item) const
{
    if (Index >= m_LogItems->size())
    {
        wxASSERT(false);
        return false;
    }
    // The copied record's texts are still views, not owned strings, so they need the log's text
    // storage to stay alive.
    Item = (*m_LogItems)[(size_t)Index];
    return true;
}

bool CGroupByText::ShareGroupItems(const CGroupItemInfo& Info, CGroupIndexesPtr& Items) const
{
    const CGroupRecord* pGroup = FindGroup(Info.Index);
    if (!pGroup)
        return false;
    // Hands out the stored list itself, not a copy, so callers must not modify it.
    Items = pGroup->Items;
    return true;
}
