#include "GroupFilterWindow.h"

#include <cwctype>

std::wstring ToSearchCase(const wxString& Text)
{
    std::wstring Folded = Text.ToStdWstring();
    for (wchar_t& Char : Folded)
        Char = (wchar_t)std::towupper((std::wint_t)Char);
    return Folded;
}

uint32_t OptionBitOfMenuId(int Id)
{
    switch (Id)
    {
    case ID_EXCLUDE_BOTS:
        return OPT_EXCLUDE_BOTS;
    case ID_EXCLUDE_FAILED:
        return OPT_EXCLUDE_FAILED;
    default:
        return 0;
    }
}
