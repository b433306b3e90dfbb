// Texts compared with the ASCII letters folded to lower case, as the record filter's words,
// methods and country codes are. Other bytes, UTF-8 sequences included, must be equal: log text
// is bytes of no known encoding, and only ASCII folds the same in all of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text with A-Z made a-z.
std::string FoldAscii(std::string_view Text);
// True when Text equals Folded (already lower case) but for the case of ASCII letters.
bool EqualsFolded(std::string_view Text, std::string_view Folded);

// Finds one word in many texts.
class CFoldedSearch
{
public:
    explicit CFoldedSearch(std::string_view Word);

    // True when the word occurs in Text, ASCII letters compared without case. The empty word
    // occurs in every text.
    bool IsIn(std::string_view Text) const;
    // The word, folded.
    const std::string& GetWord() const { return m_Word; }

private:
    bool IsInScalar(const char* pText, size_t Length) const;

    std::string m_Word;
    // What an OR with the first (last) byte of a text window must give: 0x20 folds a letter.
    unsigned char m_FirstFold = 0;
    unsigned char m_LastFold = 0;
};
