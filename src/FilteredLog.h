// A log limited to the records a filter matched, for the views and commands that read a whole
// store (the Timeline, the Requests and User Agents windows, the report and the export): they
// then count the matching records only, without knowing about filters.
#pragma once

#include "LogItems.h"

#include <cstdint>
#include <memory>
#include <vector>

class CLogParser;

// The records of Rows (indexes into *pAll, ascending) in their order, with a table of their own
// IPv6 clients (so their client keys are the copy's own). Their texts stay in *pAll, which the
// result keeps alive; nothing may clear *pAll while the result is in use.
CLogItemsPtr MakeFilteredItems(const CLogItemsPtr& pAll, const std::vector<int32_t>& Rows);

// A store holding the records of Rows of Parser's last parse, with the bot clients, IPv4 and
// IPv6 (and their reasons), of those records only; a reason keeps its record number in the whole
// log, the one the user can find. The patterns are read again as for any store.
std::shared_ptr<CLogParser> MakeFilteredParser(const CLogParser& Parser,
                                               const std::vector<int32_t>& Rows);
