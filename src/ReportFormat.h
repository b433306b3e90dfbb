// The report's two forms: the text for a reader and the JSON of docs/report-schema.json.
#pragma once

#include "Report.h"

#include <string>

// What went wrong in a load, with its detail where there is one ("the file is damaged (...)");
// empty for a complete load.
std::string DescribeLoadOutcome(const CLoadResult& Result);
std::string FormatReportText(const CReportData& Data, const CReportOptions& Options);
std::string FormatReportJson(const CReportData& Data, const CReportOptions& Options);
