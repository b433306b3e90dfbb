/*
 * Checks the conversion between dotted IPv4 text and a 32-bit number whose highest byte is the
 * first octet. A table of good and bad texts drives StrToIpNumber, with a sentinel in the output
 * that shows whether it was written. One buffer is then read at several lengths, and a last loop
 * sends numbers through IpNumberToStr and back.
 */
#include "IpAddress.h"

#include "TestSupport.h"

#include <random>
#include <string>

namespace
{
struct CIpTextCase
{
    std::string Text;
    bool bValid;
    uint32_t IpNumber;
};

const CIpTextCase IpTextCases[] = {
    {"1.2.3.4", true, 0x01020304u},
    {"255.255.255.255", true, 0xFFFFFFFFu},
    {"0.0.0.0", true, 0},
    {"192.0.2.17", true, 0xC0000211u},
    {"001.02.0003.4", true, 0x01020304u},
    {"0000000000001.2.3.4", true, 0x01020304u},
    {"256.1.1.1", false, 0},
    {"1.256.1.1", false, 0},
    {"1.1.256.1", false, 0},
    {"1.2.3.256", false, 0},
    {"1.2.3.1000", false, 0},
    {"1.2.3.4294967297", false, 0},
    {"1.2.3", false, 0},
    {"1.2.3.", false, 0},
    {".1.2.3", false, 0},
    {"1..2.3", false, 0},
    {"1.2..3", false, 0},
    {"1.2.3.4.5", false, 0},
    {"1.2.3.4 ", false, 0},
    {"1.2.3.4\r", false, 0},
    {"1.2.3.4:80", false, 0},
    {" 1.2.3.4", false, 0},
    {"+1.2.3.4", false, 0},
    {"1.2.3.-4", false, 0},
    {"a.b.c.d", false, 0},
    {"0x1.2.3.4", false, 0},
    {"2001:db8::1", false, 0},
    {"::ffff:1.2.3.4", false, 0},
    {"1.2.3.\xb4", false, 0},
    {std::string("1.2.3.4\0", 8), false, 0},
    {std::string("1.2\0.3.4", 8), false, 0},
    {"", false, 0},
    {"...", false, 0},
};
} // namespace

TEST(IpAddress, ParsesOnlyStrictDottedQuads)
{
    for (const CIpTextCase& Case : IpTextCases)
    {
        uint32_t IpNumber = 0xDEADBEEFu;
        EXPECT_EQ(StrToIpNumber(Case.Text.data(), Case.Text.size(), IpNumber), Case.bValid)
            << Case.Text;
        // A failed parse leaves the output as it was.
        EXPECT_EQ(IpNumber, Case.bValid ? Case.IpNumber : 0xDEADBEEFu) << Case.Text;
    }
}

TEST(IpAddress, ReadsExactlyTheGivenLength)
{
    // The bytes after the given length (here a further octet) are never looked at.
    const char Text[] = "10.20.30.40.50";
    uint32_t IpNumber = 0;
    EXPECT_TRUE(StrToIpNumber(Text, 11, IpNumber));
    EXPECT_EQ(IpNumber, 0x0A141E28u);
    // Ten bytes end inside the fourth octet, so 40 is read as 4; nine end on the dot and fail.
    EXPECT_TRUE(StrToIpNumber(Text, 10, IpNumber));
    EXPECT_EQ(IpNumber, 0x0A141E04u);
    EXPECT_FALSE(StrToIpNumber(Text, 9, IpNumber));
    EXPECT_EQ(IpNumber, 0x0A141E04u);
}

TEST(IpAddress, FormatsWithoutLeadingZeros)
{
    EXPECT_EQ(IpNumberToStr(0), "0.0.0.0");
    EXPECT_EQ(IpNumberToStr(0xC0A80001u), "192.168.0.1");
    EXPECT_EQ(IpNumberToStr(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_EQ(IpNumberToStr(0x0A00000Au), "10.0.0.10");
}

TEST(IpAddress, TextRoundTripGivesTheNumberBack)
{
    std::mt19937 Random(7);
    for (int Index = 0; Index < 100000; ++Index)
    {
        // The first 256 rounds give n.n.n.n, so each octet value is tried in all four places.
        const uint32_t IpNumber = Index < 256 ? uint32_t(Index) * 0x01010101u : Random();
        const std::string Text = IpNumberToStr(IpNumber);
        // The complement differs from the expected number, so a parse that succeeds without
        // writing is caught.
        uint32_t Parsed = ~IpNumber;
        ASSERT_TRUE(StrToIpNumber(Text.data(), Text.size(), Parsed)) << Text;
        ASSERT_EQ(Parsed, IpNumber) << Text;
    }
}
