/*
 * The frame around an export: the caller asks for a name, opens it, writes, then hands the handle
 * to CloseCsvFile, which keeps or removes the file.
 */
#include "CsvFileDialog.h"

#include <wx/filedlg.h>
#include <wx/filefn.h>

wxString AskCsvExportFile(wxWindow* pParent, const wxString& DefaultName)
{
    return wxFileSelector("Export list as CSV", wxString(), DefaultName, "csv",
                          "CSV files (*.csv)|*.csv", wxFD_SAVE | wxFD_OVERWRITE_PROMPT, pParent);
}

std::FILE* OpenCsvFile(const wxString& FileName)
{
    return std::fopen(FileName.fn_str(), "wb");
}

bool CloseCsvFile(std::FILE* pFile, bool bWritten, const wxString& FileName)
{
    // Closing writes out what stdio still buffers, so a full disk may show only here.
    const bool bClosed = pFile != nullptr && std::fclose(pFile) == 0;
    if (bWritten && bClosed)
        return true;
    if (pFile != nullptr)
        wxRemoveFile(FileName);
    return false;
}
