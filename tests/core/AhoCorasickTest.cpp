/*
 * Checks CAhoCorasick, a matcher of many byte patterns in one pass, through its node count, its
 * built state and its searches. AddPatterns fills a matcher, FirstMatch searches without a
 * callback, and Collect records what a search with a callback reports. BruteForce gives the
 * reference answer for random input. The order expected throughout is smallest end position first,
 * then the longest pattern among those ending there.
 */
#include "AhoCorasick.h"

#include "TestSupport.h"

#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
struct COccurrence
{
    std::string Pattern;
    size_t Start;
    uint32_t Length;
    bool operator==(const COccurrence& Other) const
    {
        return std::tie(Pattern, Start, Length) ==
               std::tie(Other.Pattern, Other.Start, Other.Length);
    }
};

// Lets gtest print a differing occurrence in readable form, "she@1/3" for "she" at offset 1.
std::ostream& operator<<(std::ostream& Out, const COccurrence& Item)
{
    return Out << Item.Pattern << "@" << Item.Start << "/" << Item.Length;
}

void AddPatterns(CAhoCorasick& Matcher, const std::vector<std::string>& Patterns)
{
    for (const std::string& Pattern : Patterns)
        Matcher.AddPattern(Pattern.data(), uint32_t(Pattern.size()));
}

// Result of a search without callback, as {start, length}; start NO_MATCH when none.
std::pair<uint32_t, uint32_t> FirstMatch(CAhoCorasick& Matcher, const std::string& Text)
{
    // The odd start value stands for "no length". On NO_MATCH the helper returns 12345 itself, so
    // a table of cases can compare whole pairs whatever Search left in Length.
    uint32_t Length = 12345;
    const uint32_t Start = Matcher.Search(Length, Text.data(), uint32_t(Text.size()));
    return {Start, Start == CAhoCorasick::NO_MATCH ? 12345u : Length};
}

struct CCollector
{
    std::vector<COccurrence> Seen;
    size_t StopAfter = SIZE_MAX;
};

// UserData carries the address of a CCollector, which must outlive the search. Returning false
// stops the search: with StopAfter 1 the first call already does so, while the default SIZE_MAX
// lets it run to the end of the text.
bool Collect(uintptr_t UserData, size_t Start, const char* pMatch, uint32_t Length)
{
    CCollector& Collector = *reinterpret_cast<CCollector*>(UserData);
    Collector.Seen.push_back({std::string(pMatch, Length), Start, Length});
    return Collector.Seen.size() < Collector.StopAfter;
}

// Every occurrence ordered by end position, then longest first: the order a search reports.
std::vector<COccurrence> BruteForce(const std::vector<std::string>& Patterns,
                                    const std::string& Text)
{
    std::vector<COccurrence> Result;
    // For "ushers" with "he", "she" and "hers", End 4 gives "she" at 1 and then "he" at 2, and End
    // 6 gives "hers" at 2.
    for (size_t End = 1; End <= Text.size(); ++End)
        for (size_t Length = End; Length >= 1; --Length)
        {
            const std::string Candidate = Text.substr(End - Length, Length);
            for (const std::string& Pattern : Patterns)
                if (Pattern == Candidate)
                {
                    Result.push_back({Pattern, End - Length, uint32_t(Length)});
                    // A pattern listed twice counts once here, as the matcher also reports it
                    // once.
                    break;
                }
        }
    return Result;
}
} // namespace

TEST(AhoCorasick, FreshMatcherFindsNothing)
{
    CAhoCorasick Matcher;
    EXPECT_EQ(Matcher.GetNodeCount(), 1u);
    EXPECT_EQ(FirstMatch(Matcher, "anything").first, CAhoCorasick::NO_MATCH);
    EXPECT_EQ(FirstMatch(Matcher, "").first, CAhoCorasick::NO_MATCH);
    EXPECT_FALSE(Matcher.Contains("x", 1));
}

TEST(AhoCorasick, EmptyDuplicateAndPrefixPatternsAddNoNode)
{
    CAhoCorasick Matcher;
    AddPatterns(Matcher, {"abc"});
    // The root and one node each for "a", "b" and "c" make four.
    EXPECT_EQ(Matcher.GetNodeCount(), 4u);
    Matcher.Build();
    Matcher.AddPattern("", 0);
    // Even an empty pattern, which adds no node, drops the built state.
    EXPECT_FALSE(Matcher.IsBuilt());
    AddPatterns(Matcher, {"abc", "ab"});
    EXPECT_EQ(Matcher.GetNodeCount(), 4u);
    // The prefix became a pattern of its own.
    EXPECT_EQ(FirstMatch(Matcher, "xaby"), std::make_pair(1u, 2u));
    // Nothing called Build again after the patterns were added; the search did it.
    EXPECT_TRUE(Matcher.IsBuilt());
}

TEST(AhoCorasick, ReportsSmallestEndThenLongest)
{
    struct CCase
    {
        std::vector<std::string> Patterns;
        std::string Text;
        uint32_t Start;
        uint32_t Length;
    };
    // The pairs show the order at work. In "abcd", "bc" wins over "abcd" because it ends at 3
    // instead of 4, and "abotq" leaves the path of "abotx" at its last byte yet must still give
    // "bot" at 1. Patterns with a null byte are built with an explicit length, and the literal is
    // split before "c" because the hex escape would otherwise take that letter in as a digit.
    const CCase Cases[] = {
        {{"he", "she", "hers"}, "ushers", 1, 3},
        {{"bot", "abotx"}, "abotq", 1, 3},
        {{"bot"}, "Bot", CAhoCorasick::NO_MATCH, 12345},
        {{"Bot"}, "xxBot", 2, 3},
        {{"abcd", "bc"}, "abcd", 1, 2},
        {{"a", "aa", "aaa"}, "aaaa", 0, 1},
        {{"abab"}, "abababab", 0, 4},
        {{std::string("\xff\x00\x80", 3)},
         std::string("ab\xff\x00\x80"
                     "c",
                     6),
         2,
         3},
        {{std::string("\x00", 1)}, std::string("abc\x00", 4), 3, 1},
        {{"\xe9t\xe9"}, "\xc9t\xe9 \xe9t\xe9", 4, 3},
    };
    for (const CCase& Case : Cases)
    {
        CAhoCorasick Matcher;
        AddPatterns(Matcher, Case.Patterns);
        EXPECT_EQ(FirstMatch(Matcher, Case.Text), std::make_pair(Case.Start, Case.Length))
            << Case.Text;
    }
}

TEST(AhoCorasick, CallbackSeesEveryOccurrenceInOrder)
{
    CAhoCorasick Matcher;
    AddPatterns(Matcher, {"he", "she", "hers"});
    const std::string Text = "ushers";
    CCollector Collector;
    uint32_t Length = 77;
    EXPECT_EQ(Matcher.Search(Length, Text.data(), uint32_t(Text.size()), Collect,
                             reinterpret_cast<uintptr_t>(&Collector)),
              CAhoCorasick::NO_MATCH);
    // A search whose callback never stops it returns NO_MATCH and leaves Length untouched.
    EXPECT_EQ(Length, 77u);
    const std::vector<COccurrence> Expected = {{"she", 1, 3}, {"he", 2, 2}, {"hers", 2, 4}};
    EXPECT_EQ(Collector.Seen, Expected);

    // Stopping on the first occurrence makes it the result.
    CCollector Stopper;
    Stopper.StopAfter = 1;
    EXPECT_EQ(Matcher.Search(Length, Text.data(), uint32_t(Text.size()), Collect,
                             reinterpret_cast<uintptr_t>(&Stopper)),
              1u);
    EXPECT_EQ(Length, 3u);
    // Stopping on the second one, which ends at the same byte.
    CCollector Second;
    // "she" and "he" both end at offset 4, so this stops between two reports for the same text
    // byte and must give the shorter one, at 2.
    Second.StopAfter = 2;
    EXPECT_EQ(Matcher.Search(Length, Text.data(), uint32_t(Text.size()), Collect,
                             reinterpret_cast<uintptr_t>(&Second)),
              2u);
    EXPECT_EQ(Length, 2u);
}

TEST(AhoCorasick, FourthChildMovesNodeToTableAndKeepsAllChildren)
{
    CAhoCorasick Matcher;
    AddPatterns(Matcher, {"xa", "xc", "xb"});
    // Five nodes at this point: the root, "x" and its three children. The two patterns added later
    // share "x" and so bring one node each.
    const size_t InlineNodes = Matcher.GetNodeCount();
    // Searching here builds the matcher while the node still has three children, so the later
    // patterns change a matcher already in use.
    EXPECT_EQ(FirstMatch(Matcher, "--xb").first, 2u);
    // The bytes 0x01 and 0xfe lie near both ends of the byte range; the high one would become a
    // negative index if taken as a signed char.
    AddPatterns(Matcher, {"x\x01", "x\xfe"});
    EXPECT_EQ(Matcher.GetNodeCount(), InlineNodes + 2);
    for (const char* pText : {"xa", "xb", "xc", "x\x01", "x\xfe"})
        EXPECT_EQ(FirstMatch(Matcher, std::string(".") + pText), std::make_pair(1u, 2u)) << pText;
    EXPECT_EQ(FirstMatch(Matcher, "xd").first, CAhoCorasick::NO_MATCH);
    // A child added to a node already in table form is found too.
    AddPatterns(Matcher, {"xd"});
    EXPECT_EQ(FirstMatch(Matcher, "xd"), std::make_pair(0u, 2u));
}

TEST(AhoCorasick, PatternAddedAfterSearchRebuildsFailureLinks)
{
    CAhoCorasick Matcher;
    AddPatterns(Matcher, {"bcd"});
    EXPECT_EQ(FirstMatch(Matcher, "abcd"), std::make_pair(1u, 3u));
    AddPatterns(Matcher, {"ab"});
    EXPECT_FALSE(Matcher.IsBuilt());
    // "ab" ends at 2, before "bcd" ends at 4, so the new pattern takes over as first match.
    EXPECT_EQ(FirstMatch(Matcher, "abcd"), std::make_pair(0u, 2u));
    // After "xbc" the search stands on the node of "bc"; "c" is found only along its failure
    // link, which the rebuild must set.
    AddPatterns(Matcher, {"c"});
    EXPECT_EQ(FirstMatch(Matcher, "xbcd"), std::make_pair(2u, 1u));
}

TEST(AhoCorasick, CopiesAreIndependent)
{
    auto pOriginal = std::make_unique<CAhoCorasick>();
    // Five children under "a" put that node in table form, so copying has to cover the table as
    // well as the nodes.
    AddPatterns(*pOriginal, {"a1", "a2", "a3", "a4", "a5", "zz"});
    CAhoCorasick Copy(*pOriginal);
    // Destroying the original before the copy is searched shows that the copy holds nothing owned
    // by it.
    pOriginal.reset();
    EXPECT_EQ(FirstMatch(Copy, "xxa4"), std::make_pair(2u, 2u));
    CAhoCorasick Assigned;
    Assigned = Copy;
    // Changing Copy after the assignment must not reach Assigned, which still lacks "a6".
    AddPatterns(Copy, {"a6"});
    EXPECT_EQ(FirstMatch(Assigned, "a6").first, CAhoCorasick::NO_MATCH);
    EXPECT_EQ(FirstMatch(Copy, "a6").first, 0u);
}

TEST(AhoCorasick, AgreesWithBruteForceOnRandomInput)
{
    // The fixed seed gives the same rounds on every run, so a reported round number can be
    // repeated.
    std::mt19937 Random(11);
    auto RandomText = [&](size_t MaxLength)
    {
        std::string Text(Random() % (MaxLength + 1), ' ');
        // Four byte values, null and 0xff among them, make overlapping, nested and repeated
        // patterns frequent in short texts.
        for (char& Ch : Text)
            Ch = "ab\0\xff"[Random() % 4];
        return Text;
    };
    for (int Round = 0; Round < 400; ++Round)
    {
        std::vector<std::string> Patterns;
        // Draws one to eight patterns. Empty ones are skipped because BruteForce starts at length
        // 1, so a round may end up with no pattern at all and then expects no match.
        for (int Index = int(Random() % 8); Index >= 0; --Index)
        {
            std::string Pattern = RandomText(5);
            if (!Pattern.empty())
                Patterns.push_back(Pattern);
        }
        CAhoCorasick Matcher;
        AddPatterns(Matcher, Patterns);
        const std::string Text = RandomText(40);
        const std::vector<COccurrence> Expected = BruteForce(Patterns, Text);
        CCollector Collector;
        uint32_t Length = 0;
        Matcher.Search(Length, Text.data(), uint32_t(Text.size()), Collect,
                       reinterpret_cast<uintptr_t>(&Collector));
        ASSERT_EQ(Collector.Seen, Expected) << "round " << Round;
        // The same matcher is searched again without a callback; its answer must equal the first
        // occurrence of the full list, which ties the two ways of searching together.
        const auto First = FirstMatch(Matcher, Text);
        if (Expected.empty())
            ASSERT_EQ(First.first, CAhoCorasick::NO_MATCH);
        else
            ASSERT_EQ(First, std::make_pair(uint32_t(Expected[0].Start), Expected[0].Length));
        ASSERT_EQ(Matcher.Contains(Text.data(), Text.size()), !Expected.empty());
    }
}
