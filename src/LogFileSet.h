// Several log files loaded as one log, as a server's rotated logs are (access.log,
// access.log.1, access.log.2.gz, ...): which of the named files are one and the same, and the
// order they are read in, oldest first. LoadLogFiles (LogLoad) reads them.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class CLogParser;

// The instant of the first time stamp of an accepted line in the file's text (plain or
// compressed), read from at most MaxTextBytes of it: by the offset the line logged when it has
// one (ParseLogInstant). False when there is none, and for a file that is not a regular file (a
// pipe read here would lose its text).
bool FindFirstLogTime(const wxString& FileName, int64_t& Time,
                      uint64_t MaxTextBytes = uint64_t(64) << 20);
// The positions of the files oldest first by their first time stamp, files without one last;
// ties by file name (without folder), then by full path.
std::vector<size_t> OrderLogFileIndexes(const std::vector<wxString>& FileNames);
// The files in that order.
std::vector<wxString> OrderLogFiles(const std::vector<wxString>& FileNames);
// For each file, the position of the first file of the list that is the same file: the same
// name, or the same file of the file system under another name (a link, another path). A file
// named once gets its own position.
std::vector<size_t> FindSameFiles(const std::vector<wxString>& FileNames);
// LoadLogFiles of the files; returns the record count.
size_t ParseLogFileSet(CLogParser& Parser, const std::vector<wxString>& FileNames);
