// Fast orderings of list rows by a key of the records they show, for lists of millions of rows.
// Both give the order of a comparison sort on the same keys; rows with equal keys end in no
// particular order, exactly as after an unstable sort.
#pragma once

#include "LogItems.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Rows holds indexes into Keys. Orders them by their keys, largest first unless bAscending.
void SortRowsByNumber(std::vector<int32_t>& Rows, const std::vector<uint64_t>& Keys,
                      bool bAscending);

// Texts compare by unsigned byte values, a proper prefix first. Equal texts stored at one
// address are recognised without reading them, so a log whose repeated texts are stored once
// sorts in little more than the time of sorting its distinct texts.
void SortRowsByText(std::vector<int32_t>& Rows, const std::vector<std::string_view>& Keys,
                    bool bAscending);
// The same with the texts of a field of the records (Rows holds record indexes).
void SortRowsByText(std::vector<int32_t>& Rows, const CLogItems& Items,
                    std::string_view CLogItem::*Field, bool bAscending);

// The key of a text of at most 8 bytes without zero bytes whose numeric order is the texts'
// byte order; false for any other text.
bool ShortTextKey(std::string_view Text, uint64_t& Key);

// A group of rows with equal texts: its text and where its rows lie in the grouped rows.
struct CTextGroup
{
    std::string_view Text;
    size_t First = 0;
    size_t Count = 0;
};

// Groups Rows (indexes into Keys, ascending) by their texts: Groups come in ascending byte
// order of their texts, and Rows is rearranged so that each group's rows lie together, still
// ascending. Equal texts stored at one address are recognised without reading them.
void GroupRowsByText(std::vector<int32_t>& Rows, const std::vector<std::string_view>& Keys,
                     std::vector<CTextGroup>& Groups);
void GroupRowsByText(std::vector<int32_t>& Rows, const CLogItems& Items,
                     std::string_view CLogItem::*Field, std::vector<CTextGroup>& Groups);
