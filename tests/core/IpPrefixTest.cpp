/*
 * Checks that ParseIpPrefix turns a text into the first and last address of its range and tells by
 * its return value which of the two outputs, IPv4 or IPv6, holds it. Tables supply accepted texts
 * of each family and texts that must give IP_PREFIX_NONE. The last test sends IPv6 addresses
 * through StrToIpv6Number and Ipv6NumberToStr to check the written form.
 */
#include "IpPrefix.h"

#include "TestSupport.h"

#include <string>

namespace
{

struct CV4Case
{
    std::string Text;
    uint32_t First;
    uint32_t Last;
};

// A /27 leaves 5 host bits, so Last is First + 31: 0x42F94000 to 0x42F9401F.
const CV4Case V4Cases[] = {
    {"66.249.64.0/27", 0x42F94000u, 0x42F9401Fu},
    {"198.244.186.193/32", 0xC6F4BAC1u, 0xC6F4BAC1u},
    {"198.244.186.194/31", 0xC6F4BAC2u, 0xC6F4BAC3u},
    // A bare address is one host.
    {"3.81.245.78", 0x0351F54Eu, 0x0351F54Eu},
    // An address inside its prefix stands for the whole prefix.
    {"10.1.2.3/8", 0x0A000000u, 0x0AFFFFFFu},
    {"0.0.0.0/0", 0u, 0xFFFFFFFFu},
    {"255.255.255.255/1", 0x80000000u, 0xFFFFFFFFu},
};

// Near misses of both families: lengths past 32 or 128, a length with too many digits, a wrong
// number of groups, a second "::", and zone or bracket notation.
const char* const NotPrefixes[] = {
    "",
    "/24",
    "66.249.64.0/",
    "66.249.64.0/33",
    "66.249.64.0/-1",
    "66.249.64.0/2 4",
    "66.249.64.0 /24",
    " 66.249.64.0/24",
    "66.249.64/24",
    "66.249.64.0/24/1",
    "66.249.64.0/0024",
    "2001:db8::/129",
    "2001:db8::/",
    "2001:db8:::1",
    "2001:db8::1::2",
    "1:2:3:4:5:6:7:8:9",
    "1:2:3:4:5:6:7",
    ":1:2:3:4:5:6:7",
    "1:2:3:4:5:6:7:",
    "12345::",
    "g::1",
    "fe80::1%eth0",
    "[2001:db8::1]",
    "::1.2.3",
    "1.2.3.4::",
    "1:2:3:4:5:6:7:1.2.3.4",
    "creationTime",
    "2026-08-20T14:46:45.000000",
};

struct CV6Case
{
    std::string Text;
    CIpv6Number First;
    CIpv6Number Last;
};

// The numbers are the upper and lower 64 bits. A /60 leaves 4 free bits in the upper half, so 80b0
// runs to 80bf while the lower half fills with ones; /65 fixes just the top bit of the lower half.
// An IPv4-mapped address still counts as IPv6.
const CV6Case V6Cases[] = {
    {"2001:4860:4801:10::/64", {0x2001486048010010ull, 0}, {0x2001486048010010ull, ~0ull}},
    {"2600:1f28:365:80b0::/60", {0x26001f28036580b0ull, 0}, {0x26001f28036580bfull, ~0ull}},
    {"2001:db8::1", {0x20010db800000000ull, 1}, {0x20010db800000000ull, 1}},
    {"::", {0, 0}, {0, 0}},
    {"::/0", {0, 0}, {~0ull, ~0ull}},
    {"::ffff:192.0.2.1", {0, 0x0000ffffc0000201ull}, {0, 0x0000ffffc0000201ull}},
    {"1:2:3:4:5:6:7:8/112",
     {0x0001000200030004ull, 0x0005000600070000ull},
     {0x0001000200030004ull, 0x000500060007ffffull}},
    {"2001:DB8:0:0:0:0:0:0/33", {0x20010db800000000ull, 0}, {0x20010db87fffffffull, ~0ull}},
    {"2001:db8::8000:0:0:0/65",
     {0x20010db800000000ull, 0x8000000000000000ull},
     {0x20010db800000000ull, ~0ull}},
};

} // namespace

TEST(IpPrefix, ReadsIpv4PrefixesAndHosts)
{
    for (const CV4Case& Case : V4Cases)
    {
        CIpv4Range V4;
        CIpv6Range V6;
        ASSERT_EQ(ParseIpPrefix(Case.Text, V4, V6), IP_PREFIX_V4) << Case.Text;
        EXPECT_EQ(V4.First, Case.First) << Case.Text;
        EXPECT_EQ(V4.Last, Case.Last) << Case.Text;
    }
}

TEST(IpPrefix, ReadsIpv6PrefixesAndHosts)
{
    for (const CV6Case& Case : V6Cases)
    {
        CIpv4Range V4;
        CIpv6Range V6;
        // A fatal check, since the range means nothing if the text was not read as IPv6.
        ASSERT_EQ(ParseIpPrefix(Case.Text, V4, V6), IP_PREFIX_V6) << Case.Text;
        EXPECT_TRUE(V6.First == Case.First) << Case.Text;
        EXPECT_TRUE(V6.Last == Case.Last) << Case.Text;
    }
}

TEST(IpPrefix, RefusesEverythingElse)
{
    for (const char* pText : NotPrefixes)
    {
        CIpv4Range V4;
        CIpv6Range V6;
        EXPECT_EQ(ParseIpPrefix(pText, V4, V6), IP_PREFIX_NONE) << pText;
    }
}

TEST(IpPrefix, Ipv6TextRoundTripsInItsShortestForm)
{
    const std::pair<const char*, const char*> Cases[] = {
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},
        // The first of two equally long zero runs is shortened; a single zero group is not.
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"::", "::"},
        {"::1", "::1"},
        {"1::", "1::"},
        {"FE80::ABCD", "fe80::abcd"},
    };
    for (const auto& [pIn, pOut] : Cases)
    {
        CIpv6Number Number;
        ASSERT_TRUE(StrToIpv6Number(pIn, Number)) << pIn;
        EXPECT_EQ(Ipv6NumberToStr(Number), pOut) << pIn;
        CIpv6Number Again;
        // The shortened text is parsed again, which shows that dropping zero groups lost nothing.
        ASSERT_TRUE(StrToIpv6Number(Ipv6NumberToStr(Number), Again)) << pIn;
        EXPECT_TRUE(Again == Number) << pIn;
    }
}
