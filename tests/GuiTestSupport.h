// Helpers for the GUI tests, which run inside a real wxApp and event loop under Xvfb.
#pragma once

#include "TestSupport.h"

#include <wx/string.h>

// wxTEST_DIALOG reports a dialog it does not expect and then shows it, which would wait for a
// click forever under Xvfb; this hook closes such a dialog at once (with Cancel) instead.
#define wxTEST_DIALOG_HOOK_CLASS CTestDialogHook
#include <wx/testing.h>

#include <string>
#include <vector>

class CTestDialogHook : public wxTestingModalHook
{
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    int Enter(wxDialog* pDialog) override
    {
        const int Result = wxTestingModalHook::Enter(pDialog);
        return Result == wxID_NONE ? wxID_CANCEL : Result;
    }
};

class wxListCtrl;
class wxWindow;

// A hidden frame that tests use as the parent of the controls they create.
wxWindow* TestParent();
// Lets the event loop handle everything pending (paint, size, idle, posted calls).
void PumpEvents();

// Puts text on the system clipboard; false when the clipboard cannot be opened.
bool SetClipboardText(const wxString& Text);
// The clipboard's text, or "<no text>" / "<clipboard not open>".
wxString GetClipboardText();

// A list column as the user sees it: its heading and its width in device-independent pixels.
struct CColumnHeading
{
    const char* pText;
    int Width;
};
// Expects the list's columns to be exactly these, in this order.
void ExpectColumnHeadings(wxListCtrl* pList, const std::vector<CColumnHeading>& Headings);
// The texts of one column of the list, row by row.
std::vector<std::string> ColumnTexts(wxListCtrl* pList, int Column);
// Makes the row the focused and selected one, as a click would.
void FocusRow(wxListCtrl* pList, long lRow);

// Points HOME at a fresh temporary folder for its lifetime, so that the recent-files store
// starts empty and the user's own is never touched; the toolkit's store is dropped on both ends.
class CScopedHome
{
public:
    CScopedHome();
    ~CScopedHome();
    const CTempDir& Dir() const { return m_Dir; }

private:
    CTempDir m_Dir;
    std::string m_OldHome;
};
