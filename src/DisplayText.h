// Turns bytes written by strangers into text for the screen.
#pragma once

#include <wx/string.h>

#include <string_view>

// The locale's conversion where it succeeds; otherwise each byte becomes the character of the
// same value (Latin-1), so that a non-empty field never shows as an empty cell.
wxString ToDisplayText(std::string_view Bytes);
