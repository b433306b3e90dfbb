// Asking for the file a list is exported to, and opening it.
#pragma once

#include <wx/string.h>

#include <cstdio>

class wxWindow;

// A save dialog for a CSV file (asks before replacing one); empty when cancelled.
wxString AskCsvExportFile(wxWindow* pParent, const wxString& DefaultName);
// Opens the file for writing in binary mode, or null.
std::FILE* OpenCsvFile(const wxString& FileName);
// Closes the file; false when the export or the close failed (the file is then removed, so that
// no half-written export is left behind).
bool CloseCsvFile(std::FILE* pFile, bool bWritten, const wxString& FileName);
