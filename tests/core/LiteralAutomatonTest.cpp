/*
 * Compares CLiteralAutomaton with a plain search that is slow but easy to trust in its result.
 * Both helpers return pairs of start and literal id in the same order, so whole lists can be
 * compared, including the order of reports. Literals go in through Add, Build makes them
 * searchable, and ForEachMatch then calls back for each occurrence. One test does this with random
 * literals and texts, the other with chosen edge cases.
 */
#include "LiteralAutomaton.h"

#include "TestSupport.h"

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using COccurrence = std::tuple<size_t, uint32_t>; // start, literal

std::vector<COccurrence> Automaton(const CLiteralAutomaton& Matcher, std::string_view Text)
{
    std::vector<COccurrence> Found;
    Matcher.ForEachMatch(Text,
                         [&](uint32_t Literal, size_t Start)
                         {
                             Found.emplace_back(Start, Literal);
                             return true;
                         });
    return Found;
}

// Every occurrence by plain search, in the order the automaton reports them: by end, longer
// first.
std::vector<COccurrence> Plain(const std::vector<std::string>& Literals, std::string_view Text)
{
    // Sorting on SIZE_MAX minus the length puts longer literals first among those with the same
    // end. With "ab" and "b" in the text "ab", both end at 2 and "ab" comes first.
    std::vector<std::tuple<size_t, size_t, uint32_t>> Found; // end, -length, literal
    for (uint32_t Id = 0; Id < Literals.size(); ++Id)
        for (size_t At = Text.find(Literals[Id]); At != std::string_view::npos;
             At = Text.find(Literals[Id], At + 1))
            Found.emplace_back(At + Literals[Id].size(), SIZE_MAX - Literals[Id].size(), Id);
    std::sort(Found.begin(), Found.end());
    std::vector<COccurrence> Result;
    for (const auto& [End, Length, Id] : Found)
        Result.emplace_back(End - Literals[Id].size(), Id);
    return Result;
}

} // namespace

TEST(LiteralAutomaton, FindsEveryOccurrenceLikeAPlainSearch)
{
    // A fixed seed gives the same literals and texts on every run, so a failing round can be
    // repeated.
    std::mt19937 Random(7);
    for (int Round = 0; Round < 300; ++Round)
    {
        // Small alphabets make literals overlap, nest and share prefixes and suffixes; the last
        // rounds use every byte value.
        const int Alphabet = Round < 100 ? 2 : Round < 200 ? 4 : 256;
        auto RandomText = [&](size_t Length)
        {
            std::string Text;
            for (size_t i = 0; i < Length; ++i)
                Text += char(Alphabet == 256 ? Random() % 256 : 'a' + Random() % Alphabet);
            return Text;
        };
        CLiteralAutomaton Matcher;
        std::vector<std::string> Literals;
        const int Count = 1 + Random() % 40;
        for (int i = 0; i < Count; ++i)
        {
            const std::string Literal = RandomText(1 + Random() % 6);
            const uint32_t Id = Matcher.Add(Literal);
            // New literals get consecutive ids from 0, so an id equal to the list's size means a
            // new one. Any other id must be that of an equal literal added before, which happens
            // often with two letters and lengths from 1.
            if (Id == Literals.size())
                Literals.push_back(Literal);
            else
                ASSERT_EQ(Literals[Id], Literal);
        }
        Matcher.Build();
        for (int Text = 0; Text < 20; ++Text)
        {
            // The length runs from 0 to 199, so empty texts occur as well.
            const std::string Sample = RandomText(Random() % 200);
            ASSERT_EQ(Automaton(Matcher, Sample), Plain(Literals, Sample)) << Round;
        }
    }
}

TEST(LiteralAutomaton, EdgeCases)
{
    CLiteralAutomaton Matcher;
    EXPECT_EQ(Matcher.Add(""), CLiteralAutomaton::NO_LITERAL);
    // Nothing is found before Build, nor in an empty automaton.
    EXPECT_TRUE(Automaton(Matcher, "anything").empty());
    Matcher.Build();
    EXPECT_TRUE(Automaton(Matcher, "anything").empty());

    // Adding after Build is allowed, but it takes the automaton out of its built state until Build
    // is called again.
    const uint32_t Bot = Matcher.Add("bot");
    const uint32_t Nul = Matcher.Add(std::string("\0\xFF", 2));
    EXPECT_EQ(Matcher.Add("bot"), Bot);
    EXPECT_FALSE(Matcher.IsBuilt());
    Matcher.Build();
    const std::string Text = std::string("a\0\xFF", 3) + "botbot";
    EXPECT_EQ(Automaton(Matcher, Text), (std::vector<COccurrence>{{1, Nul}, {3, Bot}, {6, Bot}}));

    // Stopping early.
    size_t Calls = 0;
    Matcher.ForEachMatch(Text,
                         [&](uint32_t, size_t)
                         {
                             ++Calls;
                             return false;
                         });
    // The text holds three matches, so a count of 1 shows that returning false ends the search at
    // once.
    EXPECT_EQ(Calls, 1u);

    // Every byte value in use: no byte class is left over for "none".
    CLiteralAutomaton All;
    std::vector<std::string> Literals;
    for (int Byte = 0; Byte < 256; ++Byte)
    {
        Literals.push_back(std::string(1, char(Byte)) + "x");
        All.Add(Literals.back());
    }
    All.Build();
    std::string Sample;
    // Descending order differs from the order of adding. Around the letter x the sample reads
    // "yxxx", so the literal "xx" occurs twice, overlapping, and the whole sample has 257 matches.
    for (int Byte = 255; Byte >= 0; --Byte)
        Sample += std::string(1, char(Byte)) + "x";
    EXPECT_EQ(Automaton(All, Sample), Plain(Literals, Sample));
}
