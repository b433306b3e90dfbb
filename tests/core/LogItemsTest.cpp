#include "LogItems.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

TEST(LogItems, AppendKeepsEveryTextOfBothVectorsReadable)
{
    CLogItems First, Second;
    First.Add(1, "10/Oct/2023:13:55:36 +0200", 5, "200", 200, "agent one", "GET /a");
    const std::string LongRequest(3 << 20, 'x');
    Second.Add(2, "", 0, "-", 0, "", LongRequest);
    Second.Add(3, "d", 7, "404", 404, "agent two", "GET /b");
    First.Append(std::move(Second));

    ASSERT_EQ(First.size(), 3u);
    EXPECT_TRUE(Second.empty());
    EXPECT_EQ(First[0].m_UserAgent, "agent one");
    EXPECT_EQ(First[1].m_Request, LongRequest);
    EXPECT_EQ(First[1].m_StatusText, "-");
    EXPECT_TRUE(First[1].m_DateText.empty());
    EXPECT_EQ(First[2].m_IpNumber, 3u);
    EXPECT_EQ(First[2].m_Request, "GET /b");
    EXPECT_EQ(First[2].m_Time, 7);
}

// A later part is joined in slices whose source pages are given back as they are copied: every
// record arrives, in order, whether the first vector has room for them all or must grow.
TEST(LogItems, AppendOfMoreThanOneSliceKeepsEveryRecordInOrder)
{
    // Over 64 MiB of records: more than one slice.
    const uint32_t Later = uint32_t((size_t(64) << 20) / sizeof(CLogItem)) + 4099;
    for (const bool bRoom : {true, false})
    {
        SCOPED_TRACE(bRoom);
        CLogItems First, Second;
        if (bRoom)
            First.reserve(Later + 2);
        First.Add(0, "d", 1, "200", 200, "first", "GET /0");
        for (uint32_t Index = 1; Index <= Later; ++Index)
            Second.Add(Index, "", Index, "404", 404, "", "");
        First.Append(std::move(Second));
        ASSERT_EQ(First.size(), size_t(Later) + 1);
        EXPECT_TRUE(Second.empty());
        uint32_t Misplaced = 0;
        for (uint32_t Index = 0; Index <= Later; ++Index)
            Misplaced +=
                First[Index].m_IpNumber != Index || First[Index].m_Time != (Index ? Index : 1);
        EXPECT_EQ(Misplaced, 0u);
        EXPECT_EQ(First[Later].GetStatus(), 404u);
    }
}

TEST(LogItems, ClearEmptiesRecordsAndStorage)
{
    CLogItems Items;
    Items.Add(1, "d", 1, "200", 200, "a", "r");
    Items.clear();
    EXPECT_TRUE(Items.empty());
    EXPECT_EQ(Items.Text().GetReservedBytes(), 0u);
}

// A small log's texts take a small block, a big log's blocks grow to the full size; adopting
// an arena gives back the room left in its last block, and every text stays readable.
TEST(LogItems, TextStorageFollowsTheTextsStored)
{
    CLogItems Small;
    Small.Add(1, "10/Oct/2023:13:55:36 +0200", 5, "200", 200, "agent", "GET /");
    EXPECT_LE(Small.Text().GetReservedBytes(), size_t(64) << 10);

    CLogItems Big;
    std::vector<std::string> Requests;
    for (int Index = 0; Index < 200000; ++Index)
        Requests.push_back("GET /page/" + std::to_string(Index) + std::string(40, 'x'));
    size_t Stored = 0;
    for (const std::string& Request : Requests)
    {
        Big.Add(2, "", 0, "", 0, "", Request);
        Stored += Request.size();
    }
    const size_t Reserved = Big.Text().GetReservedBytes();
    EXPECT_GE(Reserved, Stored);
    EXPECT_LE(Reserved, Stored * 2 + (size_t(8) << 20));

    CLogItems Joined;
    Joined.Append(std::move(Small));
    Joined.Append(std::move(Big));
    // The room left in the last block is given back, but for less than a page (the blocks below
    // 2 MiB come from the heap and keep theirs).
    EXPECT_LT(Joined.Text().GetReservedBytes(), Reserved + (size_t(64) << 10));
    EXPECT_LT(Joined.Text().GetReservedBytes(), Stored + (size_t(4) << 20));
    ASSERT_EQ(Joined.size(), Requests.size() + 1);
    EXPECT_EQ(Joined[0].m_Request, "GET /");
    for (size_t Index = 0; Index < Requests.size(); ++Index)
        ASSERT_EQ(Joined[Index + 1].m_Request, Requests[Index]);
}

TEST(CapReservation, AbsurdCountsAreCutToAQuarterOfTheMemory)
{
    const uint64_t Memory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    // A 40 GB sparse file would otherwise ask for about 48 GB of records.
    EXPECT_LE(CapReservation(uint64_t(600) << 20, sizeof(CLogItem)) * sizeof(CLogItem),
              Memory / 4 + sizeof(CLogItem));
    EXPECT_EQ(CapReservation(1000, sizeof(CLogItem)), 1000u);
    EXPECT_EQ(CapReservation(0, 16), 0u);
}
