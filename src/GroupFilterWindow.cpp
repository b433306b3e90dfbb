/*
 * Holds the parts of the group windows that do not depend on the traits type: case folding for the
 * search, the mapping of menu ids to option bits, and the CSV writers behind both exports.
 */
#include "GroupFilterWindow.h"

#include "CsvWriter.h"

#include <cwctype>

std::wstring ToSearchCase(const wxString& Text)
{
    std::wstring Folded = Text.ToStdWstring();
    // One code unit gives one code unit, so the length never changes. Filter and group texts must
    // both pass through here, or the substring search misses matches.
    for (wchar_t& Char : Folded)
        Char = (wchar_t)std::towupper((std::wint_t)Char);
    return Folded;
}

uint32_t OptionBitOfMenuId(int Id)
{
    switch (Id)
    {
    case ID_EXCLUDE_BOTS:
        return OPT_EXCLUDE_BOTS;
    case ID_EXCLUDE_FAILED:
        return OPT_EXCLUDE_FAILED;
    // OnOptionsMenu takes 0 as nothing to toggle and skips the regroup.
    default:
        return 0;
    }
}

bool WriteGroupRowsCsv(std::FILE* pFile, const char* pTextColumn, const CGroupByText& Grouping,
                       const std::vector<int32_t>& Rows)
{
    CCsvWriter Writer(pFile);
    Writer.AddField(pTextColumn);
    Writer.AddField("count");
    Writer.EndRow();
    // Rows holds group positions in display order: {2, 0} writes group 2, then group 0.
    for (const int32_t Row : Rows)
    {
        const CGroupRecord* pGroup = Row >= 0 ? Grouping.FindGroup(uint64_t(Row)) : nullptr;
        if (!pGroup)
            continue;
        // The stored text goes out, not the ToDisplayText form the list shows.
        Writer.AddField(pGroup->Text);
        Writer.AddField(uint64_t(pGroup->Items->size()));
        Writer.EndRow();
    }
    return Writer.Flush();
}

bool WriteIPListCsv(std::FILE* pFile, const CIPList& List)
{
    CCsvWriter Writer(pFile);
    for (const char* pName : {"address", "category", "country", "count"})
        Writer.AddField(pName);
    Writer.EndRow();
    for (size_t Row = 0; Row < List.GetRows().size(); ++Row)
    {
        // Addresses, categories and country codes are plain ASCII on screen too.
        for (const long Column : {CIPList::COL_IP, CIPList::COL_CATEGORY, CIPList::COL_COUNTRY})
            Writer.AddField(std::string(List.OnGetItemText(long(Row), Column).utf8_str()));
        Writer.AddField(List.GetRows()[Row].Count);
        Writer.EndRow();
    }
    return Writer.Flush();
}
