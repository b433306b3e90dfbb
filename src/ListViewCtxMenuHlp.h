// The right-click "Copy <column>" menu of a report list.
#pragma once

#include "FilterChoices.h"

#include <wx/event.h>
#include <wx/string.h>

#include <functional>
#include <vector>

class wxListCtrl;
class wxMenu;
class wxCommandEvent;
class wxContextMenuEvent;

// Asks the main window to add a term (GetString(), "ip:10.0.0.1" or "-status:404") to its filter
// bar; sent to the window the user clicked in and passed up to the main window.
wxDECLARE_EVENT(EVT_ADD_FILTER_TERM, wxCommandEvent);

// Appends a separator and the two entries of each choice, which send EVT_ADD_FILTER_TERM from
// pWindow; nothing without choices.
void AppendFilterChoices(wxMenu& Menu, wxWindow* pWindow,
                         const std::vector<CFilterChoice>& Choices);

// Gives a report-mode list a popup menu with one entry per column that copies that column's
// text in the focused row to the clipboard. The menu is built from the list's columns at every
// request, so the helper needs no knowledge of what the list shows. Held as a member by the
// list it serves, which calls Attach() once its columns exist.
class CListViewCtxMenuHlp
{
public:
    // The entry of column c has the id ID_COPY_COLUMN_FIRST + c.
    static constexpr int ID_COPY_COLUMN_FIRST = 6999;

    void Attach(wxListCtrl* pListCtrl);
    void OnContextMenu(wxContextMenuEvent& event);
    // Appends one "Copy %s" entry per column and binds them to OnContextMenu_CopyColumn.
    void FillContextMenu(wxMenu* pMenu);
    // Copies the displayed text of the focused row's cell; an empty cell leaves the clipboard.
    void OnContextMenu_CopyColumn(wxCommandEvent& event);

    // The filter entries offered for the focused row (FillContextMenu appends them after the
    // copy entries); unset, the menu has the copy entries only.
    std::function<std::vector<CFilterChoice>(long Row)> m_GetFilterChoices;

private:
    // Not owned: the list owns this helper.
    wxListCtrl* m_pListCtrl = nullptr;
};
