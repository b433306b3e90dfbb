// Helpers for the GUI tests, which run inside a real wxApp and event loop under Xvfb.
#pragma once

#include "TestSupport.h"

#include <wx/string.h>

class wxWindow;

// A hidden frame that tests use as the parent of the controls they create.
wxWindow* TestParent();
// Lets the event loop handle everything pending (paint, size, idle, posted calls).
void PumpEvents();

// Puts text on the system clipboard; false when the clipboard cannot be opened.
bool SetClipboardText(const wxString& Text);
// The clipboard's text, or "<no text>" / "<clipboard not open>".
wxString GetClipboardText();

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
