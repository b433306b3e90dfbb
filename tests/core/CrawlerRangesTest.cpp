/*
 * Checks the verdict on a visitor that claims to be a crawler, which depends on whether its
 * address lies in the ranges its operator publishes. Load reads an index that ties families to
 * operators and operators to list files; VerifyFamily then takes a family name, and VerifyIpv6 an
 * operator index from FindOperator. Tables of cases run through ExpectVerdicts against the shipped
 * snapshot and a fixture with broken lists, while later tests write an index by hand or feed
 * single texts to ParseList. The recurring rule is that a list that cannot be used leads to
 * unverified, not to spoofed.
 */
#include "CrawlerRanges.h"

#include "IpAddress.h"
#include "TestSupport.h"

#include <sys/stat.h>

#include <map>
#include <string>

namespace
{

// Uses the non-fatal EXPECT_TRUE because the fatal ASSERT macros only work in functions that
// return void. A mistyped address is reported with its text and the test goes on.
uint32_t Ip(const char* pText)
{
    uint32_t IpNumber = 0;
    EXPECT_TRUE(StrToIpNumber(pText, std::char_traits<char>::length(pText), IpNumber)) << pText;
    return IpNumber;
}

CIpv6Number Ip6(const char* pText)
{
    CIpv6Number Number;
    EXPECT_TRUE(StrToIpv6Number(pText, Number)) << pText;
    return Number;
}

struct CVerifyCase
{
    const char* pFamily;
    const char* pAddress;
    CrawlerVerification Expected;
};

// The shipped snapshot, with the answers worked out from the same files by another program
// (Python's ipaddress): addresses inside, outside and at both edges of published ranges.
const CVerifyCase ShippedCases[] = {
    {"Googlebot", "66.249.66.1", VERIFICATION_VERIFIED},
    {"Googlebot", "66.249.64.0", VERIFICATION_VERIFIED},
    {"Googlebot", "66.249.63.255", VERIFICATION_SPOOFED},
    {"Googlebot", "192.178.4.127", VERIFICATION_VERIFIED},
    // A Googlebot from anyone else's address: spoofed.
    {"Googlebot", "8.8.8.8", VERIFICATION_SPOOFED},
    {"Googlebot", "203.0.113.9", VERIFICATION_SPOOFED},
    // Any of Google's lists verifies any of its crawlers.
    {"Googlebot-Image", "66.249.66.1", VERIFICATION_VERIFIED},
    {"AdsBot-Google", "66.249.66.1", VERIFICATION_VERIFIED},
    {"GPTBot", "20.171.206.0", VERIFICATION_VERIFIED},
    {"GPTBot", "20.171.207.255", VERIFICATION_VERIFIED},
    {"GPTBot", "20.171.205.255", VERIFICATION_SPOOFED},
    {"GPTBot", "20.171.208.0", VERIFICATION_SPOOFED},
    {"ChatGPT-User", "9.129.127.255", VERIFICATION_VERIFIED},
    {"ChatGPT-User", "9.129.128.0", VERIFICATION_SPOOFED},
    {"OAI-SearchBot", "20.171.206.1", VERIFICATION_VERIFIED},
    {"AhrefsBot", "198.244.186.192", VERIFICATION_SPOOFED},
    {"AhrefsBot", "198.244.186.193", VERIFICATION_VERIFIED},
    {"AhrefsBot", "198.244.186.202", VERIFICATION_VERIFIED},
    {"AhrefsBot", "198.244.186.203", VERIFICATION_SPOOFED},
    {"AhrefsBot", "54.36.149.255", VERIFICATION_VERIFIED},
    {"AhrefsBot", "54.36.150.0", VERIFICATION_SPOOFED},
    {"CCBot", "18.97.14.91", VERIFICATION_VERIFIED},
    {"CCBot", "18.97.14.92", VERIFICATION_SPOOFED},
    {"bingbot", "157.55.39.1", VERIFICATION_VERIFIED},
    {"bingbot", "40.77.191.255", VERIFICATION_VERIFIED},
    {"bingbot", "40.77.192.0", VERIFICATION_SPOOFED},
    {"Applebot", "17.241.208.191", VERIFICATION_VERIFIED},
    {"Applebot", "17.241.208.192", VERIFICATION_SPOOFED},
    {"DuckDuckBot", "104.43.55.117", VERIFICATION_VERIFIED},
    {"DuckDuckBot", "104.43.55.118", VERIFICATION_SPOOFED},
    {"PerplexityBot", "18.97.9.103", VERIFICATION_VERIFIED},
    {"Perplexity-User", "18.97.9.104", VERIFICATION_SPOOFED},
    {"Amazonbot", "3.81.253.213", VERIFICATION_VERIFIED},
    {"Amazonbot", "3.81.253.214", VERIFICATION_SPOOFED},
    {"Amzn-SearchBot", "184.73.154.145", VERIFICATION_VERIFIED},
    // Families whose operators publish nothing.
    {"YandexBot", "66.249.66.1", VERIFICATION_UNVERIFIED},
    {"python-requests", "8.8.8.8", VERIFICATION_UNVERIFIED},
    {"", "8.8.8.8", VERIFICATION_NONE},
};

// The fixture: tests/data/crawlers/ranges/crawler-ranges/.
const CVerifyCase FixtureCases[] = {
    // 192.0.2.0/28 and 192.0.2.16/28 touch and read as one range.
    {"ExampleBot", "192.0.2.0", VERIFICATION_VERIFIED},
    {"ExampleBot", "192.0.2.15", VERIFICATION_VERIFIED},
    {"ExampleBot", "192.0.2.16", VERIFICATION_VERIFIED},
    {"ExampleBot", "192.0.2.31", VERIFICATION_VERIFIED},
    {"ExampleBot", "192.0.2.32", VERIFICATION_SPOOFED},
    {"ExampleBot", "198.51.100.6", VERIFICATION_SPOOFED},
    {"ExampleBot", "198.51.100.7", VERIFICATION_VERIFIED},
    {"ExampleBot", "198.51.100.8", VERIFICATION_SPOOFED},
    {"ExampleBot", "198.51.100.9", VERIFICATION_VERIFIED},
    // From the text list, one address behind an invisible zero-width space.
    {"Example-Image", "203.0.113.5", VERIFICATION_VERIFIED},
    {"Example-Image", "203.0.113.127", VERIFICATION_SPOOFED},
    {"Example-Image", "203.0.113.128", VERIFICATION_VERIFIED},
    {"Example-Image", "203.0.113.255", VERIFICATION_VERIFIED},
    {"ExampleBot", "0.0.0.0", VERIFICATION_SPOOFED},
    {"ExampleBot", "255.255.255.255", VERIFICATION_SPOOFED},
    // A damaged, missing, empty or escaping list never calls anyone spoofed.
    {"DamagedBot", "192.0.2.64", VERIFICATION_UNVERIFIED},
    {"DamagedBot", "8.8.8.8", VERIFICATION_UNVERIFIED},
    {"HtmlBot", "192.0.2.1", VERIFICATION_UNVERIFIED},
    {"EmptyBot", "8.8.8.8", VERIFICATION_UNVERIFIED},
    {"MissingBot", "8.8.8.8", VERIFICATION_UNVERIFIED},
    {"EscapeBot", "8.8.8.8", VERIFICATION_UNVERIFIED},
    {"NoListBot", "8.8.8.8", VERIFICATION_UNVERIFIED},
    // One bad list of two: the operator's other list alone could call its real crawlers spoofed.
    {"SplitBot", "198.51.100.1", VERIFICATION_UNVERIFIED},
    {"SplitBot", "203.0.113.1", VERIFICATION_UNVERIFIED},
    {"UnknownBot", "192.0.2.1", VERIFICATION_UNVERIFIED},
};

// Takes a pointer pair so that one function serves both tables, whose lengths differ; pEnd is one
// past the last row.
void ExpectVerdicts(const CCrawlerRanges& Ranges, const CVerifyCase* pBegin,
                    const CVerifyCase* pEnd)
{
    for (const CVerifyCase* pCase = pBegin; pCase != pEnd; ++pCase)
        EXPECT_EQ(Ranges.VerifyFamily(pCase->pFamily, Ip(pCase->pAddress)), pCase->Expected)
            << pCase->pFamily << " " << pCase->pAddress;
}

} // namespace

TEST(CrawlerRanges, VerifiesAgainstTheShippedSnapshot)
{
    CCrawlerRanges Ranges;
    ASSERT_TRUE(Ranges.Load(SourceDir() + "/data"));
    // Load can succeed while single lists fail, as the fixture test shows, so each shipped list is
    // checked for its own error, at least one range and a filled Source and Taken.
    for (const CCrawlerRangeList& List : Ranges.GetLists())
    {
        EXPECT_EQ(List.Error, "") << List.File;
        EXPECT_GT(List.Ipv4Count + List.Ipv6Count, 0u) << List.File;
        EXPECT_FALSE(List.Source.empty()) << List.File;
        EXPECT_FALSE(List.Taken.empty()) << List.File;
    }
    // A floor and not an exact count: lists may be added, but an index that lost many entries
    // would still pass the loop above.
    EXPECT_GE(Ranges.GetLists().size(), 15u);
    ExpectVerdicts(Ranges, std::begin(ShippedCases), std::end(ShippedCases));

    // IPv6 ranges are kept for the clients that will carry them.
    const int Google = Ranges.FindOperator("Googlebot");
    EXPECT_EQ(Ranges.VerifyIpv6(Google, Ip6("2001:4860:4801:10::1")), VERIFICATION_VERIFIED);
    EXPECT_EQ(Ranges.VerifyIpv6(Google, Ip6("2001:4860:4801:9::1")), VERIFICATION_SPOOFED);
    const int CommonCrawl = Ranges.FindOperator("CCBot");
    // This is the last address before 2600:1f28:365:80c0::, which is tried next, so the upper edge
    // of the range is checked to the single address.
    EXPECT_EQ(Ranges.VerifyIpv6(CommonCrawl, Ip6("2600:1f28:365:80bf:ffff:ffff:ffff:ffff")),
              VERIFICATION_VERIFIED);
    EXPECT_EQ(Ranges.VerifyIpv6(CommonCrawl, Ip6("2600:1f28:365:80c0::")), VERIFICATION_SPOOFED);
    // The address that was verified for Googlebot above is spoofed for GPTBot: a verdict looks
    // only at the ranges of the family's own operator.
    EXPECT_EQ(Ranges.VerifyIpv6(Ranges.FindOperator("GPTBot"), Ip6("2001:4860:4801:10::1")),
              VERIFICATION_SPOOFED);
}

TEST(CrawlerRanges, DamagedOrMissingListsLeaveTheirFamiliesUnverified)
{
    CCrawlerRanges Ranges;
    // Returns true although several of the lists fail; the errors are kept per list and checked
    // further down.
    ASSERT_TRUE(Ranges.Load(SourceDir() + "/tests/data/crawlers/ranges"));
    ExpectVerdicts(Ranges, std::begin(FixtureCases), std::end(FixtureCases));

    const int Example = Ranges.FindOperator("ExampleBot");
    EXPECT_EQ(Ranges.VerifyIpv6(Example, Ip6("2001:db8:1:ffff::1")), VERIFICATION_VERIFIED);
    EXPECT_EQ(Ranges.VerifyIpv6(Example, Ip6("2001:db8:2::")), VERIFICATION_SPOOFED);
    EXPECT_EQ(Ranges.VerifyIpv6(Ranges.FindOperator("DamagedBot"), Ip6("2001:db8:1::1")),
              VERIFICATION_UNVERIFIED);
    EXPECT_EQ(Ranges.GetIpv4Ranges(Example).size(), 5u);
    // One bad list costs the operator its good ranges too. Were they kept, the SplitBot rows would
    // come out as verified or spoofed instead of unverified.
    EXPECT_TRUE(Ranges.GetIpv4Ranges(Ranges.FindOperator("SplitBot")).empty());

    std::map<std::string, std::string> Errors;
    for (const CCrawlerRangeList& List : Ranges.GetLists())
        Errors[List.File] = List.Error;
    // Has to come before the lookups: operator[] adds an empty entry for an absent name, so an
    // index without example.json would still pass the check for an empty error.
    EXPECT_EQ(Errors.size(), 9u);
    EXPECT_EQ(Errors["example.json"], "");
    EXPECT_EQ(Errors["example-text.txt"], "");
    EXPECT_EQ(Errors["damaged.json"], "damaged JSON");
    EXPECT_EQ(Errors["page.html"], "not an address list");
    EXPECT_EQ(Errors["empty.json"], "no address");
    EXPECT_EQ(Errors["missing.json"], "missing");
    EXPECT_EQ(Errors["split-bad.json"], "damaged JSON");
    // This name leads out of the directory that holds the lists, so it is turned down for the name
    // itself.
    EXPECT_EQ(Errors["../index.txt"], "bad file name");
}

TEST(CrawlerRanges, NoIndexMeansNothingLoaded)
{
    CTempDir Dir;
    CCrawlerRanges Ranges;
    EXPECT_FALSE(Ranges.Load(Dir.Path()));
    EXPECT_FALSE(Ranges.IsLoaded());
    EXPECT_EQ(Ranges.VerifyFamily("Googlebot", Ip("66.249.66.1")), VERIFICATION_UNVERIFIED);
    EXPECT_EQ(Ranges.FindOperator("Googlebot"), CCrawlerRanges::NO_OPERATOR);

    // An index whose only list is damaged loads nothing usable either.
    ASSERT_EQ(::mkdir((Dir.Path() + "/crawler-ranges").c_str(), 0700), 0);
    // The list line ties the file g.json to the operator Google, and the family line ties
    // Googlebot to that operator. Columns are separated by tabs.
    Dir.Write("crawler-ranges/index.txt",
              "list\tGoogle\tg.json\tsource\tdate\tnote\nfamily\tGooglebot\tGoogle\n");
    Dir.Write("crawler-ranges/g.json", "{\"prefixes\": [");
    EXPECT_FALSE(Ranges.Load(Dir.Path()));
    EXPECT_EQ(Ranges.VerifyFamily("Googlebot", Ip("66.249.66.1")), VERIFICATION_UNVERIFIED);
    Dir.Write("crawler-ranges/g.json", "{\"prefixes\": [{\"ipv4Prefix\": \"66.249.64.0/19\"}]}");
    EXPECT_TRUE(Ranges.Load(Dir.Path()));
    EXPECT_EQ(Ranges.VerifyFamily("Googlebot", Ip("66.249.66.1")), VERIFICATION_VERIFIED);
}

TEST(CrawlerRanges, ParsesEveryPublishedShape)
{
    // pError is both the expected message and the expected outcome: an empty string means that
    // ParseList must succeed. The two counts are compared only then, so the zeros in the failing
    // rows are not checked.
    struct CCase
    {
        std::string Text;
        size_t Ipv4;
        size_t Ipv6;
        const char* pError;
    };
    // The failing rows set three errors apart. One line that is no address turns down a whole text
    // list, though its first line is good. JSON cut off before its closing brackets is damaged,
    // even with a complete prefix in it. A prefix length of 33, over the IPv4 limit of 32, leaves
    // well-formed JSON with no address.
    const CCase Cases[] = {
        // Google, Bing, OpenAI, Apple: creationTime and prefixes.
        {R"({"creationTime": "2026-08-20T14:46:45.000000", "prefixes": [
            {"ipv6Prefix": "2001:4860:4801:10::/64"}, {"ipv4Prefix": "66.249.64.0/27"}]})",
         1, 1, ""},
        // A mirror's combined shape with nulls.
        {R"({"gptbot": {"creationTime": "2025-10-30T11:00:00Z",
            "ipv4Prefixes": [{"ipv4Prefix": "132.196.86.0/24"}], "ipv6Prefixes": null}})",
         1, 0, ""},
        // Single addresses under other keys, with a byte order mark in front.
        {"\xEF\xBB\xBF{\"ips\": [{\"ip_address\": \"3.81.245.78\"}, {\"ip_address\": \"::1\"}]}", 1,
         1, ""},
        {"# plain text\n192.0.2.0/24\r\n2001:db8::/32\n\n", 1, 1, ""},
        {"192.0.2.0/24\nnot an address\n", 0, 0, "not an address list"},
        {"{\"prefixes\": [{\"ipv4Prefix\": \"192.0.2.0/24\"}", 0, 0, "damaged JSON"},
        {"{\"prefixes\": [{\"ipv4Prefix\": \"192.0.2.0/33\"}]}", 0, 0, "no address"},
        {"", 0, 0, "no address"},
        {"\n# nothing\n", 0, 0, "no address"},
    };
    for (const CCase& Case : Cases)
    {
        std::vector<CIpv4Range> V4;
        std::vector<CIpv6Range> V6;
        std::string Error;
        EXPECT_EQ(CCrawlerRanges::ParseList(Case.Text, V4, V6, Error), *Case.pError == 0)
            << Case.Text;
        EXPECT_EQ(Error, Case.pError) << Case.Text;
        if (*Case.pError == 0)
        {
            EXPECT_EQ(V4.size(), Case.Ipv4) << Case.Text;
            EXPECT_EQ(V6.size(), Case.Ipv6) << Case.Text;
        }
    }
}

// VERIFICATION_NONE, the verdict for an empty family name, has an empty key and an empty text.
TEST(CrawlerRanges, VerificationKeysAndTexts)
{
    EXPECT_STREQ(GetCrawlerVerificationKey(VERIFICATION_NONE), "");
    EXPECT_STREQ(GetCrawlerVerificationKey(VERIFICATION_UNVERIFIED), "unverified");
    EXPECT_STREQ(GetCrawlerVerificationKey(VERIFICATION_VERIFIED), "verified");
    EXPECT_STREQ(GetCrawlerVerificationKey(VERIFICATION_SPOOFED), "spoofed");
    EXPECT_STREQ(GetCrawlerVerificationText(VERIFICATION_SPOOFED), "Spoofed");
    EXPECT_STREQ(GetCrawlerVerificationText(VERIFICATION_NONE), "");
}
