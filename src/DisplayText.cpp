/*
 * Converts bytes for display; an empty result from the locale conversion is what selects the
 * Latin-1 fallback.
 */
#include "DisplayText.h"

#include <wx/strconv.h>

wxString ToDisplayText(std::string_view Bytes)
{
    if (Bytes.empty())
        return wxString();
    wxString Text(Bytes.data(), wxConvLibc, Bytes.size());
    if (Text.empty())
        Text = wxString(Bytes.data(), wxConvISO8859_1, Bytes.size());
    return Text;
}
