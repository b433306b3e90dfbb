/*
 * Compares the row sorts with std::sort over the same keys, in both directions, and the grouping
 * of rows with a std::map. A row is an index into the keys, and sorting reorders the rows while
 * the keys stay put. Rows with equal keys may come out in any order, so results are compared by
 * their keys and as a set of rows, not row by row. The random generators have fixed seeds.
 */
#include "RowSort.h"

#include "TestSupport.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
// The keys of the rows in their order: the one thing a sort with undefined ties fixes.
template <typename Key>
std::vector<Key> KeysInRowOrder(const std::vector<int32_t>& Rows, const std::vector<Key>& Keys)
{
    std::vector<Key> Result;
    for (const int32_t Row : Rows)
        Result.push_back(Keys[(size_t)Row]);
    return Result;
}

// Rows is taken by value, so the expected and the tested order start from the same input. Equal
// key sequences alone are not enough: with keys 7, 7 the faulty result 0, 0 for the rows 0, 1
// would look right. Comparing both row lists sorted by number catches a lost or doubled row.
template <typename Key>
void ExpectOrderOfComparisonSort(const std::vector<Key>& Keys, std::vector<int32_t> Rows,
                                 bool bAscending,
                                 void (*pSort)(std::vector<int32_t>&, const std::vector<Key>&,
                                               bool))
{
    std::vector<int32_t> Expected = Rows;
    // Descending order swaps the two sides instead of negating the result, since std::sort needs
    // equal keys to compare as not less either way.
    std::sort(Expected.begin(), Expected.end(),
              [&Keys, bAscending](int32_t Left, int32_t Right)
              { return bAscending ? Keys[Left] < Keys[Right] : Keys[Right] < Keys[Left]; });
    pSort(Rows, Keys, bAscending);
    std::vector<int32_t> Sorted = Rows;
    std::sort(Sorted.begin(), Sorted.end());
    std::vector<int32_t> Original = Expected;
    std::sort(Original.begin(), Original.end());
    EXPECT_EQ(Sorted, Original) << "the rows are a permutation of the input";
    EXPECT_EQ(KeysInRowOrder(Rows, Keys), KeysInRowOrder(Expected, Keys));
}

// Takes the generator by reference, so that successive calls go on in its sequence and the two
// directions start from different shuffles.
std::vector<int32_t> Shuffled(size_t Count, std::mt19937& Random)
{
    std::vector<int32_t> Rows(Count);
    for (size_t Index = 0; Index < Count; ++Index)
        Rows[Index] = int32_t(Index);
    std::shuffle(Rows.begin(), Rows.end(), Random);
    return Rows;
}
} // namespace

TEST(RowSort, NumbersSortLikeAComparisonSort)
{
    std::mt19937 Random(3);
    std::vector<uint64_t> Keys;
    // A third of the keys are below 10 and so have many ties; the others spread over the full 64
    // bits.
    for (int Index = 0; Index < 5000; ++Index)
        Keys.push_back(Index % 3 == 0 ? Random() % 10 : (uint64_t(Random()) << 32 | Random()));
    Keys.push_back(0);
    Keys.push_back(UINT64_MAX);
    for (bool bAscending : {true, false})
    {
        ExpectOrderOfComparisonSort(Keys, Shuffled(Keys.size(), Random), bAscending,
                                    &SortRowsByNumber);
        // A subset of the rows, as a filtered list has.
        ExpectOrderOfComparisonSort(Keys, {5, 3, 4000, 17}, bAscending, &SortRowsByNumber);
    }
    // No rows, though there are keys: the row list, not the key list, decides what is sorted.
    std::vector<int32_t> Empty;
    SortRowsByNumber(Empty, Keys, true);
    EXPECT_TRUE(Empty.empty());
}

// Keys of at most 32 bits (IP numbers, times as shown) take a path of their own.
TEST(RowSort, ThirtyTwoBitNumbersSortLikeAComparisonSort)
{
    std::mt19937 Random(5);
    std::vector<uint64_t> Keys;
    // No key may exceed UINT32_MAX here, or the test would leave the path it is meant for.
    for (int Index = 0; Index < 5000; ++Index)
        Keys.push_back(Index % 4 == 0 ? Random() % 8 : uint64_t(Random()));
    for (int Copy = 0; Copy < 3; ++Copy)
    {
        Keys.push_back(0);
        Keys.push_back(UINT32_MAX);
        Keys.push_back(UINT32_MAX - 1);
        // The top bit alone: a signed comparison would put this key before zero.
        Keys.push_back(uint64_t(1) << 31);
    }
    for (bool bAscending : {true, false})
    {
        ExpectOrderOfComparisonSort(Keys, Shuffled(Keys.size(), Random), bAscending,
                                    &SortRowsByNumber);
        // Rows 5000 and 5004 both have the key 0 and row 5001 has UINT32_MAX, so a short list
        // still holds a tie and both extremes.
        ExpectOrderOfComparisonSort(Keys, {5000, 5001, 3, 5004, 17}, bAscending, &SortRowsByNumber);
        ExpectOrderOfComparisonSort(std::vector<uint64_t>(300, UINT32_MAX), Shuffled(300, Random),
                                    bAscending, &SortRowsByNumber);
    }
}

TEST(RowSort, TextsSortByBytesWhereverTheyAreStored)
{
    // Texts stored once and shared by many rows, and equal texts stored separately.
    const std::vector<std::string> Stored = {
        "GET /a", "GET /a/b", "GET /B", "",     "\xff\x80",
        "GET /a", "-",        "200",    "2000", std::string("a\0b", 3)};
    std::mt19937 Random(5);
    std::vector<std::string_view> Keys;
    for (int Index = 0; Index < 3000; ++Index)
        Keys.push_back(Stored[Random() % Stored.size()]);
    // A default view has a null data pointer and length zero; it must sort as equal to the stored
    // empty text.
    Keys.push_back(std::string_view());
    for (bool bAscending : {true, false})
        ExpectOrderOfComparisonSort(Keys, Shuffled(Keys.size(), Random), bAscending,
                                    &SortRowsByText);
}

// Distinct texts are ordered eight bytes at a time: texts that end inside those bytes, NUL bytes
// where a shorter text ends, high bytes, and beginnings shared for longer than the chunked
// comparison goes (then strings are compared) must all give plain byte order.
TEST(RowSort, TextsDifferingAnywhereSortByBytes)
{
    std::mt19937 Random(11);
    // An array without a terminating NUL, so sizeof gives 4, the number of letters to draw from.
    const char Alphabet[] = {'\0', 'a', 'b', '\xff'};
    const std::string LongBeginning(70, 'x');
    std::vector<std::string> Stored;
    for (int Index = 0; Index < 1500; ++Index)
    {
        std::string Text = Index % 3 == 0 ? LongBeginning : std::string();
        const size_t Length = Random() % 20;
        for (size_t Pos = 0; Pos < Length; ++Pos)
            Text += Alphabet[Random() % sizeof(Alphabet)];
        Stored.push_back(Text);
    }
    for (const char* pText : {"abcdefgh", "abcdefg", "abcdefghi", ""})
        Stored.push_back(pText);
    // Padded with zeros to eight bytes, "abcdefg" and the same text with a NUL after it look
    // alike; their lengths must decide. The same holds for "abcdefgh" with one or two NULs in the
    // next eight.
    Stored.push_back(std::string("abcdefgh\0", 9));
    Stored.push_back(std::string("abcdefgh\0\0", 10));
    Stored.push_back(std::string("abcdefg\0", 8));
    // The views are taken after the last push_back to Stored, because its growth moves the strings
    // and would leave earlier views dangling.
    std::vector<std::string_view> Keys;
    for (const std::string& Text : Stored)
        Keys.push_back(Text);
    for (bool bAscending : {true, false})
        ExpectOrderOfComparisonSort(Keys, Shuffled(Keys.size(), Random), bAscending,
                                    &SortRowsByText);
}

TEST(RowSort, ShortTextKeysFollowByteOrder)
{
    const std::vector<std::string> Texts = {"", "A", "AU", "AUT", "B", "a", "\xff", "ZZZZZZZZ"};
    std::vector<uint64_t> Keys;
    for (const std::string& Text : Texts)
    {
        uint64_t Key = 0;
        ASSERT_TRUE(ShortTextKey(Text, Key)) << Text;
        Keys.push_back(Key);
    }
    // Covers the pairs in both directions, so distinct texts must get distinct keys.
    for (size_t Left = 0; Left < Texts.size(); ++Left)
        for (size_t Right = 0; Right < Texts.size(); ++Right)
            EXPECT_EQ(Keys[Left] < Keys[Right], Texts[Left] < Texts[Right])
                << Texts[Left] << " vs " << Texts[Right];
    uint64_t Key = 0;
    // Nine bytes do not fit into a 64-bit key, while the eight of "ZZZZZZZZ" do. A text with a NUL
    // is refused as well, even a short one.
    EXPECT_FALSE(ShortTextKey("NINE CHAR", Key));
    EXPECT_FALSE(ShortTextKey(std::string("A\0", 2), Key));
}

TEST(RowSort, GroupsAreTheDistinctTextsInByteOrderWithTheirRowsAscending)
{
    const std::vector<std::string> Stored = {"GET /b", "GET /a", "", "GET /a", "\xff", "GET /"};
    std::mt19937 Random(9);
    std::vector<std::string_view> Keys;
    for (int Index = 0; Index < 2000; ++Index)
        Keys.push_back(Stored[Random() % Stored.size()]);
    // Every third row left out, as the options do.
    std::vector<int32_t> Rows;
    std::map<std::string, std::vector<int32_t>> Expected;
    for (int32_t Index = 0; Index < (int32_t)Keys.size(); ++Index)
        if (Index % 3 != 0)
        {
            Rows.push_back(Index);
            Expected[std::string(Keys[(size_t)Index])].push_back(Index);
        }
    std::vector<CTextGroup> Groups;
    // Rows is rearranged in place: a group is the run of Count entries from First in the new
    // order.
    GroupRowsByText(Rows, Keys, Groups);
    std::map<std::string, std::vector<int32_t>> Actual;
    std::vector<std::string> Order;
    for (const CTextGroup& Group : Groups)
    {
        Order.emplace_back(Group.Text);
        Actual[std::string(Group.Text)] = std::vector<int32_t>(
            Rows.begin() + Group.First, Rows.begin() + Group.First + Group.Count);
    }
    // The lists are compared in order, which also checks that rows ascend within a group.
    EXPECT_EQ(Actual, Expected);
    EXPECT_TRUE(std::is_sorted(Order.begin(), Order.end()));
    // A text split into two groups would pass is_sorted, which allows equal neighbours; the count
    // rules that out.
    EXPECT_EQ(Order.size(), Expected.size());
}
