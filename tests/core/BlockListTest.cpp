/*
 * Checks the text written for a list of IPv4 addresses in each format, and the lookup of a format
 * by name. One unsorted list with a duplicate goes through a table of cases, so the formats have
 * to agree on order and on dropping repeats.
 */
#include "BlockList.h"

#include "TestSupport.h"

#include <string>
#include <vector>

TEST(BlockList, WritesTheThreeForms)
{
    // 203.0.113.9, 192.0.2.1 twice, 10.0.0.255: written once each, in address order.
    const std::vector<uint32_t> Addresses = {0xCB007109u, 0xC0000201u, 0x0A0000FFu, 0xC0000201u};
    struct CCase
    {
        BlockListFormat Format;
        const char* pName;
        const char* pText;
    };
    const CCase Cases[] = {
        {BLOCK_LIST_NGINX, "nginx",
         "deny 10.0.0.255;\n"
         "deny 192.0.2.1;\n"
         "deny 203.0.113.9;\n"},
        {BLOCK_LIST_APACHE, "apache",
         "Require not ip 10.0.0.255\n"
         "Require not ip 192.0.2.1\n"
         "Require not ip 203.0.113.9\n"},
        {BLOCK_LIST_PLAIN, "plain",
         "10.0.0.255\n"
         "192.0.2.1\n"
         "203.0.113.9\n"},
    };
    for (const CCase& Case : Cases)
    {
        EXPECT_EQ(FormatBlockList(Addresses, Case.Format), Case.pText) << Case.pName;
        EXPECT_EQ(FormatBlockList({}, Case.Format), "") << Case.pName;
        // Starts at a value outside the table, so the check below passes only if the lookup wrote
        // its result.
        BlockListFormat Found = BlockListFormat(-1);
        ASSERT_TRUE(FindBlockListFormat(Case.pName, Found)) << Case.pName;
        EXPECT_EQ(Found, Case.Format);
    }
    // Signed comparison would put 0xFFFFFFFF, as -1, before 0.
    EXPECT_EQ(FormatBlockList({0xFFFFFFFFu, 0u}, BLOCK_LIST_PLAIN), "0.0.0.0\n255.255.255.255\n");
    // Names are case-sensitive, and a failed lookup must leave the caller's value alone.
    BlockListFormat Untouched = BLOCK_LIST_PLAIN;
    EXPECT_FALSE(FindBlockListFormat("Nginx", Untouched));
    EXPECT_FALSE(FindBlockListFormat("", Untouched));
    EXPECT_EQ(Untouched, BLOCK_LIST_PLAIN);
}
