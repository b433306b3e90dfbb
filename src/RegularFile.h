// Opening input files for reading without ever waiting on them.
#pragma once

#include <cstdint>
#include <string>

// The file-system form of a wide file name; empty when it cannot be converted.
std::string ToFileSystemName(const std::wstring& FileName);

// Opens a regular, non-empty file for reading and gives its size; -1 otherwise. A FIFO, a
// device or a directory is refused before anything could block on it, which is why the open
// itself does not wait.
int OpenRegularFile(const std::wstring& FileName, uint64_t& Size);
