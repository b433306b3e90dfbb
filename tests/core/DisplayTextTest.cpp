/*
 * Converts raw log bytes to wxString under two C library locales and checks that bad bytes never
 * cost the whole text. A test holds a CScopedLocale, asks IsOk before it relies on the locale, and
 * leaves the old locale in force when the object goes.
 */
#include "DisplayText.h"

#include "TestSupport.h"

#include <clocale>
#include <string>

namespace
{
// Switches every category of the C library locale for its lifetime.
class CScopedLocale
{
public:
    explicit CScopedLocale(const char* pName)
    {
        // A null name only asks for the current locale. The answer is copied because a later
        // setlocale call may overwrite the returned string.
        const char* pOld = std::setlocale(LC_ALL, nullptr);
        m_Old = pOld ? pOld : "C";
        m_bOk = std::setlocale(LC_ALL, pName) != nullptr;
    }
    ~CScopedLocale() { std::setlocale(LC_ALL, m_Old.c_str()); }
    bool IsOk() const { return m_bOk; }

private:
    std::string m_Old;
    bool m_bOk = false;
};

const char* const Locales[] = {"C", "C.UTF-8"};
} // namespace

TEST(DisplayText, InvalidBytesNeverGiveAnEmptyText)
{
    // The explicit length 3 keeps the zero byte and the "b" behind it.
    const std::string Inputs[] = {"\xff\xfe abc", "\xc3", "abc\x80", std::string("a\0b", 3)};
    for (const char* pLocale : Locales)
    {
        CScopedLocale Locale(pLocale);
        if (!Locale.IsOk())
        {
            ADD_FAILURE() << "locale " << pLocale << " is not available";
            continue;
        }
        for (const std::string& Input : Inputs)
            EXPECT_FALSE(ToDisplayText(Input).empty()) << pLocale << " " << Input;
        const wxString Text = ToDisplayText("\xff\xfe abc");
        EXPECT_TRUE(Text.EndsWith(" abc")) << pLocale;
    }
}

TEST(DisplayText, EmptyInputGivesEmptyText)
{
    EXPECT_TRUE(ToDisplayText(std::string_view()).empty());
}

TEST(DisplayText, ValidUtf8ConvertsUnderUtf8Locale)
{
    CScopedLocale Locale("C.UTF-8");
    if (!Locale.IsOk())
        GTEST_SKIP() << "C.UTF-8 is not available";
    EXPECT_EQ(ToDisplayText("h\xc3\xa9llo \xe2\x82\xac"), wxString(L"h\u00e9llo \u20ac"));
    EXPECT_EQ(ToDisplayText("GET / HTTP/1.1"), wxString("GET / HTTP/1.1"));
}
