// The findings of the parts of a log (runs, blocks, files) merge into those of the whole: every
// bot address, the reason of its earliest record whatever the order of the merges, and the sums
// of the dropped lines.
#include "ParseFindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace
{

CBotReason Reason(uint64_t RecordIndex, const char* pPattern)
{
    CBotReason Result;
    Result.RecordIndex = RecordIndex;
    Result.Pattern = pPattern;
    return Result;
}

} // namespace

TEST(ParseFindings, APartsReasonsMoveOnByWhereItsRecordsBegin)
{
    CParseFindings Whole;
    Whole.BotIpNumbers = {1, 2};
    Whole.BotReasons = {{1, Reason(4, "early")}, {2, Reason(9, "second")}};
    Whole.SkippedLines.WrongFieldCount = 3;
    CParseFindings Later;
    Later.BotIpNumbers = {2, 3};
    Later.BotReasons = {{2, Reason(0, "later")}, {3, Reason(1, "third")}};
    Later.SkippedLines.WrongFieldCount = 1;
    Later.SkippedLines.Ipv6Client = 2;
    Whole.Merge(std::move(Later), 10);
    EXPECT_EQ(Whole.BotIpNumbers, (std::set<uint32_t>{1, 2, 3}));
    EXPECT_EQ(Whole.BotReasons.at(1).RecordIndex, 4u);
    // Address 2's earlier record is the whole's record 9, not the part's record 10.
    EXPECT_EQ(Whole.BotReasons.at(2).Pattern, "second");
    EXPECT_EQ(Whole.BotReasons.at(2).RecordIndex, 9u);
    EXPECT_EQ(Whole.BotReasons.at(3).RecordIndex, 11u);
    EXPECT_EQ(Whole.SkippedLines.WrongFieldCount, 4u);
    EXPECT_EQ(Whole.SkippedLines.Ipv6Client, 2u);
}

// Parts made from one list of bot records, merged in every order, give what one pass gives:
// for each address its first record (compared with a plain map of first occurrences).
TEST(ParseFindings, AnyMergeOrderGivesTheFirstRecordOfEachAddress)
{
    std::mt19937 Random(5);
    std::vector<uint32_t> RecordAddresses(3000);
    for (uint32_t& Address : RecordAddresses)
        Address = uint32_t(Random() % 200);
    std::map<uint32_t, uint64_t> Expected;
    for (size_t Index = 0; Index < RecordAddresses.size(); ++Index)
        Expected.emplace(RecordAddresses[Index], Index);

    // Five parts of consecutive records, each with its own first record per address.
    std::vector<size_t> Bounds = {0, 100, 900, 1000, 2500, RecordAddresses.size()};
    std::vector<size_t> Order = {0, 1, 2, 3, 4};
    for (int Shuffle = 0; Shuffle < 10; ++Shuffle)
    {
        std::shuffle(Order.begin(), Order.end(), Random);
        CParseFindings Whole;
        for (const size_t Part : Order)
        {
            CParseFindings Findings;
            for (size_t Index = Bounds[Part]; Index < Bounds[Part + 1]; ++Index)
            {
                Findings.BotIpNumbers.insert(RecordAddresses[Index]);
                Findings.BotReasons.emplace(RecordAddresses[Index],
                                            Reason(Index - Bounds[Part], "bot"));
            }
            Findings.SkippedLines.OtherClient = 1;
            Whole.Merge(std::move(Findings), Bounds[Part]);
        }
        std::map<uint32_t, uint64_t> Got;
        for (const auto& [IpNumber, BotReason] : Whole.BotReasons)
            Got.emplace(IpNumber, BotReason.RecordIndex);
        EXPECT_EQ(Got, Expected);
        EXPECT_EQ(Whole.BotIpNumbers.size(), Expected.size());
        EXPECT_EQ(Whole.SkippedLines.OtherClient, 5u);
    }
}
