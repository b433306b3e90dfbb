// Small data files the program reads whole at start (crawler families, address lists, probe
// paths), and the lines of their text.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <string_view>

// Reads a regular file whole; false when it is missing, empty, not a regular file (a FIFO is
// refused before anything could wait on it), unreadable or larger than MaxBytes.
bool ReadDataFile(const wxString& Path, std::string& Text, uint64_t MaxBytes);

// The path of a file in a folder; an empty folder means the working directory.
wxString DataFilePath(const wxString& Folder, const wxString& Name);

// Takes the next line of Text from Pos on, without its line end (LF or CR LF); false at the end.
bool NextDataLine(std::string_view Text, size_t& Pos, std::string_view& Line);
