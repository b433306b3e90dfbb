#include "LogItems.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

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

TEST(LogItems, ClearEmptiesRecordsAndStorage)
{
    CLogItems Items;
    Items.Add(1, "d", 1, "200", 200, "a", "r");
    Items.clear();
    EXPECT_TRUE(Items.empty());
    EXPECT_EQ(Items.Text().GetReservedBytes(), 0u);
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
