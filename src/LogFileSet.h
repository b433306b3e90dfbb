// Several log files loaded as one log, as a server's rotated logs are (access.log,
// access.log.1, access.log.2.gz, ...): oldest first, records joined, bots over the whole set.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class CLogParser;

// The first time stamp of an accepted line in the file's text (plain or compressed), read from
// at most MaxTextBytes of it; false when there is none.
bool FindFirstLogTime(const wxString& FileName, int64_t& Time,
                      uint64_t MaxTextBytes = uint64_t(64) << 20);
// The files oldest first by their first time stamp, files without one last; ties by file name
// (without folder), then by full path.
std::vector<wxString> OrderLogFiles(const std::vector<wxString>& FileNames);
// Parses the files in that order into the store as one log: the records of each in file order,
// one after the other, and the bots of them all. The store's m_LoadResult counts the files and
// names the first one that did not load completely. Returns the record count.
size_t ParseLogFileSet(CLogParser& Parser, const std::vector<wxString>& FileNames);
