#include "FoldedSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

std::string NaiveFold(std::string Text)
{
    for (char& Ch : Text)
        if (Ch >= 'A' && Ch <= 'Z')
            Ch = char(Ch - 'A' + 'a');
    return Text;
}

} // namespace

// Words and texts from a small alphabet, so that near misses abound: letters of both cases,
// the bytes an OR with 0x20 would join to others (@ and `, [ and {), a NUL, a byte above 127
// and a blank; every length around the 16-byte steps of the fast path.
TEST(FoldedSearch, FindsWhatANaiveFoldedSearchFinds)
{
    static const char ALPHABET[] = {'a', 'A', 'b', 'B', '@', '`', '[', '{', '\0', '\xc1', ' ', 'z'};
    std::mt19937 Random(11);
    auto RandomText = [&](size_t Length)
    {
        std::string Text;
        for (size_t Index = 0; Index < Length; ++Index)
            Text += ALPHABET[Random() % sizeof(ALPHABET)];
        return Text;
    };
    size_t Found = 0;
    for (int Round = 0; Round < 20000; ++Round)
    {
        const std::string Word = RandomText(1 + Random() % 6);
        std::string Text = RandomText(Random() % 70);
        // Plant the word, in another case, in a third of the texts.
        if (Round % 3 == 0 && Text.size() >= Word.size())
        {
            std::string Planted = Word;
            for (char& Ch : Planted)
                if ((Ch >= 'a' && Ch <= 'z') || (Ch >= 'A' && Ch <= 'Z'))
                    Ch = char(Ch ^ (Random() % 2 ? 0x20 : 0));
            Text.replace(Random() % (Text.size() - Word.size() + 1), Word.size(), Planted);
        }
        const bool bExpected = NaiveFold(Text).find(NaiveFold(Word)) != std::string::npos;
        Found += bExpected;
        ASSERT_EQ(CFoldedSearch(Word).IsIn(Text), bExpected)
            << "word \"" << Word << "\" in \"" << Text << "\"";
    }
    EXPECT_GT(Found, 5000u);
}

TEST(FoldedSearch, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(FoldAscii("GET /Caf\xc3\x89 @[`{"), "get /caf\xc3\x89 @[`{");
    EXPECT_TRUE(EqualsFolded("PoSt", "post"));
    EXPECT_FALSE(EqualsFolded("POST", "pos"));
    EXPECT_FALSE(EqualsFolded("@", "`"));
    EXPECT_TRUE(CFoldedSearch("").IsIn(""));
    EXPECT_FALSE(CFoldedSearch("[x").IsIn("{X"));
    EXPECT_TRUE(CFoldedSearch("wp-login").IsIn(std::string(1000, 'x') + "WP-Login"));
}
