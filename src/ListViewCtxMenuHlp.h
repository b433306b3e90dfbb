// The right-click "Copy <column>" menu of a report list.
#pragma once

class wxListCtrl;
class wxMenu;
class wxCommandEvent;
class wxContextMenuEvent;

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

private:
    // Not owned: the list owns this helper.
    wxListCtrl* m_pListCtrl = nullptr;
};
