/*
 * Builds a list's context menu anew at each request and carries out the entry picked.
 * OnContextMenu finds the position and shows a menu that lives on its stack, after FillContextMenu
 * has added the copy entries and, if a callback is set, the filter entries. A copy entry carries
 * its column in its id, while a filter entry carries its finished term in its handler. Both kinds
 * work on the focused row, which need not be the row under the mouse.
 */
#include "ListViewCtxMenuHlp.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

wxDEFINE_EVENT(EVT_ADD_FILTER_TERM, wxCommandEvent);

void AppendFilterChoices(wxMenu& Menu, wxWindow* pWindow, const std::vector<CFilterChoice>& Choices)
{
    if (Choices.empty())
        return;
    // The separator is added only below existing entries, so a menu never starts with one.
    if (Menu.GetMenuItemCount() > 0)
        Menu.AppendSeparator();
    for (const CFilterChoice& Choice : Choices)
        for (const bool bExclude : {false, true})
        {
            wxMenuItem* pItem =
                Menu.Append(wxID_ANY, (bExclude ? "Exclude this " : "Filter to this ") +
                                          wxString::FromUTF8(Choice.What));
            const wxString Term = (bExclude ? "-" : "") + wxString::FromUTF8(Choice.Term);
            // The handler holds its own copy of the term, because Choices may be a temporary that
            // is gone before the menu is shown. The term "status:404" yields one entry sending
            // "status:404" and one sending "-status:404".
            Menu.Bind(
                wxEVT_MENU,
                [pWindow, Term](wxCommandEvent&)
                {
                    wxCommandEvent Event(EVT_ADD_FILTER_TERM, pWindow->GetId());
                    Event.SetEventObject(pWindow);
                    Event.SetString(Term);
                    pWindow->GetEventHandler()->ProcessEvent(Event);
                },
                pItem->GetId());
        }
}

void CListViewCtxMenuHlp::Attach(wxListCtrl* pListCtrl)
{
    m_pListCtrl = pListCtrl;
    m_pListCtrl->Bind(wxEVT_CONTEXT_MENU, &CListViewCtxMenuHlp::OnContextMenu, this);
}

void CListViewCtxMenuHlp::OnContextMenu(wxContextMenuEvent& event)
{
    wxPoint Position = event.GetPosition();
    // From the keyboard there is no mouse position: the menu opens in the middle of the list.
    if (Position == wxDefaultPosition)
    {
        const wxSize Size = m_pListCtrl->GetSize();
        Position = wxPoint(Size.x / 2, Size.y / 2);
    }
    else
    {
        // The event reports screen coordinates, but PopupMenu expects them relative to the list.
        Position = m_pListCtrl->ScreenToClient(Position);
    }
    wxMenu Menu;
    FillContextMenu(&Menu);
    m_pListCtrl->PopupMenu(&Menu, Position.x, Position.y);
}

void CListViewCtxMenuHlp::FillContextMenu(wxMenu* pMenu)
{
    const int ColumnCount = m_pListCtrl->GetColumnCount();
    for (int Column = 0; Column < ColumnCount; ++Column)
    {
        wxListItem Item;
        Item.SetMask(wxLIST_MASK_TEXT);
        if (!m_pListCtrl->GetColumn(Column, Item))
            continue;
        // The id comes from the column index, not from the number of entries so far, so a skipped
        // column does not shift the others: column 2 is always 7001.
        const int Id = ID_COPY_COLUMN_FIRST + Column;
        pMenu->Append(Id, wxString::Format("Copy %s", Item.GetText()), wxEmptyString,
                      wxITEM_NORMAL);
        pMenu->Bind(wxEVT_MENU, &CListViewCtxMenuHlp::OnContextMenu_CopyColumn, this, Id);
    }
    if (!m_GetFilterChoices)
        return;
    const long lRow = m_pListCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (lRow != -1)
        AppendFilterChoices(*pMenu, m_pListCtrl, m_GetFilterChoices(lRow));
}

namespace
{
bool PutTextOnClipboard(const wxString& Text)
{
    // GTK wants the clipboard open around AddData and Flush; elsewhere this does no harm.
    if (!wxTheClipboard->Open())
        return false;
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    const bool bAdded = wxTheClipboard->AddData(new wxTextDataObject(Text));
    if (bAdded)
        wxTheClipboard->Flush();
    wxTheClipboard->Close();
    return bAdded;
}
} // namespace

void CListViewCtxMenuHlp::OnContextMenu_CopyColumn(wxCommandEvent& event)
{
    const int Column = event.GetId() - ID_COPY_COLUMN_FIRST;
    // Both ends are checked before the column is used: with two columns, id 7001 gives column 2,
    // which is out of range.
    if (event.GetId() < ID_COPY_COLUMN_FIRST || Column >= m_pListCtrl->GetColumnCount())
    {
        wxASSERT(false);
        return;
    }
    const long lRow = m_pListCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (lRow == -1)
        return;
    wxListItem Item;
    Item.SetId(lRow);
    Item.SetColumn(Column);
    Item.SetMask(wxLIST_MASK_TEXT);
    if (!m_pListCtrl->GetItem(Item))
        return;
    const wxString Text = Item.GetText();
    if (Text.empty())
        return;
    PutTextOnClipboard(Text);
}
