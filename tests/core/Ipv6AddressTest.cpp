/*
 * Checks how the text of a client field becomes an IPv6 or IPv4 client, and how addresses and /64
 * networks are written back as text. The first test runs every row of one table through
 * ReadIpv6Client; the kind it returns decides which output must hold the client and which must
 * keep its preset value, and an IPv6 client is also written and read again. The second test parses
 * addresses with StrToIpv6Number, cuts them to their upper 64 bits and compares both the number
 * and the text of the network.
 */
#include "Ipv6Address.h"

#include "IpAddress.h"

#include "TestSupport.h"

#include <string>

namespace
{

// What a client field gives: an IPv6 client with its canonical text, the IPv4 client it maps,
// or no client.
struct CClientCase
{
    // A std::string rather than a char pointer, because some rows hold zero bytes: read as a C
    // string, the 11 bytes of "2001:db8::\0" would end after ten and become a valid address.
    std::string Text;
    ClientAddressKind Kind;
    std::string Canonical;
};

const CClientCase ClientCases[] = {
    // RFC 5952, section 2: one address, many texts.
    {"2001:db8:0:0:1:0:0:1", CLIENT_ADDRESS_V6, "2001:db8::1:0:0:1"},
    {"2001:0db8:0:0:1:0:0:1", CLIENT_ADDRESS_V6, "2001:db8::1:0:0:1"},
    {"2001:db8::1:0:0:1", CLIENT_ADDRESS_V6, "2001:db8::1:0:0:1"},
    {"2001:db8::0:1:0:0:1", CLIENT_ADDRESS_V6, "2001:db8::1:0:0:1"},
    {"2001:0db8::1:0:0:1", CLIENT_ADDRESS_V6, "2001:db8::1:0:0:1"},
    {"2001:db8:0:0:1::1", CLIENT_ADDRESS_V6, "2001:db8::1:0:0:1"},
    {"2001:db8:0000:0:1::1", CLIENT_ADDRESS_V6, "2001:db8::1:0:0:1"},
    {"2001:DB8:0:0:1::1", CLIENT_ADDRESS_V6, "2001:db8::1:0:0:1"},
    {"2001:db8:aaaa:bbbb:cccc:dddd:eeee:0001", CLIENT_ADDRESS_V6,
     "2001:db8:aaaa:bbbb:cccc:dddd:eeee:1"},
    {"2001:db8:aaaa:bbbb:cccc:dddd:eeee:001", CLIENT_ADDRESS_V6,
     "2001:db8:aaaa:bbbb:cccc:dddd:eeee:1"},
    {"2001:db8:aaaa:bbbb:cccc:dddd:eeee:01", CLIENT_ADDRESS_V6,
     "2001:db8:aaaa:bbbb:cccc:dddd:eeee:1"},
    {"2001:db8:aaaa:bbbb:cccc:dddd:eeee:1", CLIENT_ADDRESS_V6,
     "2001:db8:aaaa:bbbb:cccc:dddd:eeee:1"},
    {"2001:db8::aaaa:0:0:1", CLIENT_ADDRESS_V6, "2001:db8::aaaa:0:0:1"},
    {"2001:db8:0:0:aaaa::1", CLIENT_ADDRESS_V6, "2001:db8::aaaa:0:0:1"},
    {"2001:db8:aaaa:bbbb:cccc:dddd::1", CLIENT_ADDRESS_V6, "2001:db8:aaaa:bbbb:cccc:dddd:0:1"},
    // Section 4: leading zeros go, the longest zero run (the first of equal ones) becomes "::",
    // a single zero group stays, hex digits are lower case.
    {"2001:0db8::0001", CLIENT_ADDRESS_V6, "2001:db8::1"},
    {"2001:db8:0:0:0:0:2:1", CLIENT_ADDRESS_V6, "2001:db8::2:1"},
    {"2001:db8:0:1:1:1:1:1", CLIENT_ADDRESS_V6, "2001:db8:0:1:1:1:1:1"},
    {"2001:0:0:1:0:0:0:1", CLIENT_ADDRESS_V6, "2001:0:0:1::1"},
    {"2001:db8:0:0:1:0:0:1", CLIENT_ADDRESS_V6, "2001:db8::1:0:0:1"},
    {"2001:DB8:0:0::1", CLIENT_ADDRESS_V6, "2001:db8::1"},
    {"2001:DB8::ABCD:EF", CLIENT_ADDRESS_V6, "2001:db8::abcd:ef"},
    {"::", CLIENT_ADDRESS_V6, "::"},
    {"::1", CLIENT_ADDRESS_V6, "::1"},
    {"1::", CLIENT_ADDRESS_V6, "1::"},
    {"1:0:0:0:0:0:0:0", CLIENT_ADDRESS_V6, "1::"},
    {"0:0:0:0:0:0:0:1", CLIENT_ADDRESS_V6, "::1"},
    {"1:2:3:4:5:6:7::", CLIENT_ADDRESS_V6, "1:2:3:4:5:6:7:0"},
    {"::2:3:4:5:6:7:8", CLIENT_ADDRESS_V6, "0:2:3:4:5:6:7:8"},
    {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", CLIENT_ADDRESS_V6,
     "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    {"2a03:2880:f12f:83:face:b00c:0:25de", CLIENT_ADDRESS_V6, "2a03:2880:f12f:83:face:b00c:0:25de"},
    // IPv4-mapped addresses are the IPv4 client, in either notation.
    {"::ffff:192.0.2.1", CLIENT_ADDRESS_V4, "192.0.2.1"},
    {"::FFFF:192.0.2.1", CLIENT_ADDRESS_V4, "192.0.2.1"},
    {"0:0:0:0:0:ffff:192.0.2.1", CLIENT_ADDRESS_V4, "192.0.2.1"},
    {"::ffff:c000:201", CLIENT_ADDRESS_V4, "192.0.2.1"},
    {"::ffff:0.0.0.0", CLIENT_ADDRESS_V4, "0.0.0.0"},
    {"::ffff:255.255.255.255", CLIENT_ADDRESS_V4, "255.255.255.255"},
    // The deprecated IPv4-compatible form and other dotted tails are IPv6 addresses.
    {"::192.0.2.1", CLIENT_ADDRESS_V6, "::c000:201"},
    {"64:ff9b::192.0.2.1", CLIENT_ADDRESS_V6, "64:ff9b::c000:201"},
    {"::fffe:192.0.2.1", CLIENT_ADDRESS_V6, "::fffe:c000:201"},
    {"1:2:3:4:5:6:1.2.3.4", CLIENT_ADDRESS_V6, "1:2:3:4:5:6:102:304"},
    // Too many or too few groups.
    {"1:2:3:4:5:6:7:8:9", CLIENT_ADDRESS_NONE, ""},
    {"1:2:3:4:5:6:7:8::", CLIENT_ADDRESS_NONE, ""},
    {"::1:2:3:4:5:6:7:8", CLIENT_ADDRESS_NONE, ""},
    {"1:2:3:4::5:6:7:8", CLIENT_ADDRESS_NONE, ""},
    {"1:2:3:4:5:6:7", CLIENT_ADDRESS_NONE, ""},
    {"1:2:3:4:5:6:7:1.2.3.4", CLIENT_ADDRESS_NONE, ""},
    {"::1:2:3:4:5:6:1.2.3.4", CLIENT_ADDRESS_NONE, ""},
    // Two "::", or stray colons.
    {"2001:db8::1::2", CLIENT_ADDRESS_NONE, ""},
    {"::1::", CLIENT_ADDRESS_NONE, ""},
    {":::", CLIENT_ADDRESS_NONE, ""},
    {"2001:db8:::1", CLIENT_ADDRESS_NONE, ""},
    {":1:2:3:4:5:6:7", CLIENT_ADDRESS_NONE, ""},
    {"1:2:3:4:5:6:7:", CLIENT_ADDRESS_NONE, ""},
    {":", CLIENT_ADDRESS_NONE, ""},
    {"", CLIENT_ADDRESS_NONE, ""},
    // Bad hex, or a group of more than four digits.
    {"g::1", CLIENT_ADDRESS_NONE, ""},
    {"2001:db8::g", CLIENT_ADDRESS_NONE, ""},
    {"12345::", CLIENT_ADDRESS_NONE, ""},
    {"2001:db8::00001", CLIENT_ADDRESS_NONE, ""},
    {"-1::", CLIENT_ADDRESS_NONE, ""},
    {"0x20::1", CLIENT_ADDRESS_NONE, ""},
    // Bad dotted tails.
    {"::1.2.3", CLIENT_ADDRESS_NONE, ""},
    {"::ffff:1.2.3.256", CLIENT_ADDRESS_NONE, ""},
    {"::ffff:1.2.3.4.5", CLIENT_ADDRESS_NONE, ""},
    {"1.2.3.4::", CLIENT_ADDRESS_NONE, ""},
    {"::1.2.3.4:5", CLIENT_ADDRESS_NONE, ""},
    // A zone, brackets, a port, a prefix length, blanks: not a client address.
    {"fe80::1%eth0", CLIENT_ADDRESS_NONE, ""},
    {"fe80::1%25eth0", CLIENT_ADDRESS_NONE, ""},
    {"fe80::1%", CLIENT_ADDRESS_NONE, ""},
    {"[2001:db8::1]", CLIENT_ADDRESS_NONE, ""},
    {"[2001:db8::1]:443", CLIENT_ADDRESS_NONE, ""},
    {"2001:db8::1]", CLIENT_ADDRESS_NONE, ""},
    {"2001:db8::1/128", CLIENT_ADDRESS_NONE, ""},
    {"2001:db8::/64", CLIENT_ADDRESS_NONE, ""},
    {" 2001:db8::1", CLIENT_ADDRESS_NONE, ""},
    {"2001:db8::1 ", CLIENT_ADDRESS_NONE, ""},
    {"2001:db8::1\r", CLIENT_ADDRESS_NONE, ""},
    // Bytes that are no text.
    {std::string("2001:db8::\0", 11), CLIENT_ADDRESS_NONE, ""},
    {std::string("\0::1", 4), CLIENT_ADDRESS_NONE, ""},
    {"2001:db8::\xff", CLIENT_ADDRESS_NONE, ""},
    {"2001:db8::\xc3\xa9", CLIENT_ADDRESS_NONE, ""},
    // Plain IPv4 and host names are no IPv6 client (the IPv4 parse reads the former first).
    {"192.0.2.1", CLIENT_ADDRESS_NONE, ""},
    {"crawl-66-249-66-1.googlebot.com", CLIENT_ADDRESS_NONE, ""},
    {"-", CLIENT_ADDRESS_NONE, ""},
};

} // namespace

TEST(Ipv6Address, ReadsClientsStrictlyAndWritesThemCanonically)
{
    for (const CClientCase& Case : ClientCases)
    {
        // PrintToString escapes zero and control bytes, so a failure in any row names its input
        // legibly.
        SCOPED_TRACE(::testing::PrintToString(Case.Text));
        // This and the number below are preset to values that no row yields as its client, so an
        // output that was not filled in fails the comparison with Canonical.
        uint32_t Ipv4 = 0x01020304u;
        CIpv6Number Ipv6{7, 7};
        const ClientAddressKind Kind = ReadIpv6Client(Case.Text, Ipv4, Ipv6);
        // Must stop the test on a mismatch: the switch below picks its checks by the returned
        // kind, and Canonical only fits the expected one.
        ASSERT_EQ(Kind, Case.Kind);
        switch (Kind)
        {
        case CLIENT_ADDRESS_V6:
        {
            EXPECT_EQ(Ipv6NumberToStr(Ipv6), Case.Canonical);
            EXPECT_EQ(Ipv4, 0x01020304u);
            // The canonical text reads back as the same client.
            CIpv6Number Again;
            // Asserted, because the comparison after it means something only if Again was filled
            // from the text.
            ASSERT_TRUE(StrToIpv6Number(Ipv6NumberToStr(Ipv6), Again));
            EXPECT_TRUE(Again == Ipv6);
            break;
        }
        case CLIENT_ADDRESS_V4:
            EXPECT_EQ(IpNumberToStr(Ipv4), Case.Canonical);
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // argument in two.
            EXPECT_TRUE((Ipv6 == CIpv6Number{7, 7}));
            break;
        // A refused field must change neither output, even when it starts with a valid address, as
        // "2001:db8::1/128" does.
        case CLIENT_ADDRESS_NONE:
            EXPECT_EQ(Ipv4, 0x01020304u);
            EXPECT_TRUE((Ipv6 == CIpv6Number{7, 7}));
            break;
        }
    }
}

TEST(Ipv6Address, GroupsAddressesByTheirSlash64Network)
{
    struct CCase
    {
        const char* pAddress;
        const char* pNetwork;
    };
    // The first four groups are the network. The last row keeps "0:0:0:1" written out because the
    // four zero groups after it are a longer run than the three before it, and only the longest
    // becomes "::".
    const CCase Cases[] = {
        {"2001:db8:1:2:a1b2:c3d4:e5f6:789", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"2001:db8::1", "2001:db8::/64"},
        {"::1", "::/64"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff::/64"},
        {"0:0:0:1::", "0:0:0:1::/64"},
    };
    for (const CCase& Case : Cases)
    {
        CIpv6Number Number;
        ASSERT_TRUE(StrToIpv6Number(Case.pAddress, Number)) << Case.pAddress;
        EXPECT_EQ(Ipv6Prefix64ToStr(Number), Case.pNetwork) << Case.pAddress;
        // Only the lower half is cleared: "2001:db8:1:2::1" has High 0x20010db800010002 and Low 1,
        // and its network keeps that High with Low 0.
        EXPECT_TRUE((GetIpv6Prefix64(Number) == CIpv6Number{Number.High, 0})) << Case.pAddress;
    }
    // Every address of one /64 is one network; the next /64 is another.
    CIpv6Number A, B, C;
    // A and B are the last and first address of one /64, so all 64 low bits differ and none may
    // count; C differs from B only in the lowest bit of the upper half (3 against 2), so that bit
    // must count.
    ASSERT_TRUE(StrToIpv6Number("2001:db8:1:2:ffff:ffff:ffff:ffff", A));
    ASSERT_TRUE(StrToIpv6Number("2001:db8:1:2::", B));
    ASSERT_TRUE(StrToIpv6Number("2001:db8:1:3::", C));
    EXPECT_TRUE(GetIpv6Prefix64(A) == GetIpv6Prefix64(B));
    EXPECT_TRUE(GetIpv6Prefix64(A) != GetIpv6Prefix64(C));
}
