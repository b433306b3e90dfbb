/*
 * Runs user-agent strings through CCrawlerFamilies and compares the family and purpose that come
 * back with known answers. An agent goes to FindFamily, which gives an index or NO_FAMILY, and
 * GetFamily turns that index into a name and purpose. Tests of the real list share one instance,
 * loaded on first use by ShippedFamilies, while tests of the parsing build their own with
 * LoadText, so bad text cannot touch the shared one. RealAgents also serves as the workload of the
 * thread test.
 */
#include "CrawlerFamilies.h"

#include "TestSupport.h"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The shipped list, read once for all tests.
const CCrawlerFamilies& ShippedFamilies()
{
    // The lambda runs once, on the first call, and the language makes that initialisation
    // thread-safe. The object is not deleted, so the reference handed out stays valid until the
    // process ends. Load's result is not looked at here: NamesRealCrawlerAgents asserts IsLoaded.
    static CCrawlerFamilies* pFamilies = []
    {
        auto* pLoaded = new CCrawlerFamilies;
        pLoaded->Load(SourceDir() + "/data");
        return pLoaded;
    }();
    return *pFamilies;
}

struct CNamingCase
{
    const char* pAgent;
    const char* pFamily;
    CrawlerPurpose Purpose;
};

// Real user agents, from the samples of the list the families come from.
const CNamingCase RealAgents[] = {
    {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "Googlebot",
     PURPOSE_SEARCH},
    {"Googlebot-Image/1.0", "Googlebot-Image", PURPOSE_SEARCH},
    {"Mozilla/5.0 (Windows Phone 8.1; ARM; Trident/7.0; Touch; rv:11.0; IEMobile/11.0; NOKIA; "
     "Lumia 530) like Gecko (compatible; adidxbot/2.0; +http://www.bing.com/bingbot.htm)",
     "bingbot", PURPOSE_SEARCH},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.0; "
     "+https://openai.com/gptbot)",
     "GPTBot", PURPOSE_AI},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; ChatGPT-User/1.0; "
     "+https://openai.com/bot",
     "ChatGPT-User", PURPOSE_AI},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; OAI-SearchBot/1.0; "
     "+https://openai.com/searchbot",
     "OAI-SearchBot", PURPOSE_AI},
    {"claudebot", "ClaudeBot", PURPOSE_AI},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; PerplexityBot/1.0; "
     "+https://perplexity.ai/perplexitybot)",
     "PerplexityBot", PURPOSE_AI},
    {"CCBot/2.0 (http://commoncrawl.org/faq/)", "CCBot", PURPOSE_AI},
    {"Mozilla/5.0 (compatible; AhrefsBot/6.1; +http://ahrefs.com/robot/)", "AhrefsBot",
     PURPOSE_SEO},
    {"Mozilla/5.0 (compatible; SemrushBot-SA/0.97; +http://www.semrush.com/bot.html)", "SemrushBot",
     PURPOSE_SEO},
    {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", "YandexBot",
     PURPOSE_SEARCH},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_10_1) AppleWebKit/600.2.5 (KHTML, like Gecko) "
     "Version/8.0.2 Safari/600.2.5 (Applebot/0.1)",
     "Applebot", PURPOSE_SEARCH},
    {"DuckDuckBot/1.0; (+http://duckduckgo.com/duckduckbot.html)", "DuckDuckBot", PURPOSE_SEARCH},
    {"AdsBot-Google (+http://www.google.com/adsbot.html)", "AdsBot-Google", PURPOSE_ADS},
    {"AdsBot-Google-Mobile-Apps", "AdsBot-Google-Mobile", PURPOSE_ADS},
    {"Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)", "UptimeRobot",
     PURPOSE_MONITORING},
    {"facebookexternalhit/1.0 (+http://www.facebook.com/externalhit_uatext.php)",
     "facebookexternalhit", PURPOSE_SOCIAL},
    {"Twitterbot/0.1", "Twitterbot", PURPOSE_SOCIAL},
    {"Feedly/1.0 (+http://www.feedly.com/fetcher.html; like FeedFetcher-Google)", "Feedly",
     PURPOSE_FEED},
    {"Mozilla/5.0 (compatible; heritrix/3.1.1-SNAPSHOT-20120116.200628 "
     "+http://www.archive.org/details/archive.org_bot)",
     "archive.org_bot", PURPOSE_ARCHIVER},
    {"Mozilla/5.0 zgrab/0.x", "zgrab", PURPOSE_SCANNER},
    {"python-requests/2.9.2", "python-requests", PURPOSE_LIBRARY},
    {"curl/7.64.1", "curl", PURPOSE_LIBRARY},
    {"Wget/1.20.3 (linux-gnu)", "Wget", PURPOSE_LIBRARY},
    {"Go-http-client/1.1", "Go-http-client", PURPOSE_LIBRARY},
    {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "HeadlessChrome/74.0.3729.169 Safari/537.36",
     "HeadlessChrome", PURPOSE_AUTOMATION},
};

// Agents that two or more patterns match: the specific one must name them, never the generic.
const CNamingCase SpecificOverGeneric[] = {
    // A crawler written with an HTTP library names the library too.
    {"Mozilla/5.0 (compatible; Go-http-client/1.1; +centurybot9@gmail.com)", "centurybot",
     PURPOSE_SEO},
    {"W3C-checklink/4.5 [4.160] libwww-perl/5.823", "W3C-checklink", PURPOSE_MONITORING},
    // ... or the headless browser it drives.
    {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "HeadlessChrome/87.0.4280.88 YextBot/Java Safari/537.36",
     "YextBot", PURPOSE_SEO},
    {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "HeadlessChrome/120.0.0.0 Safari/537.36 Puppeteer",
     "Puppeteer", PURPOSE_AUTOMATION},
    // App Engine's fetcher carries whatever runs on it.
    {"AppEngine-Google; (+http://code.google.com/appengine; appid: s~virustotalcloud)",
     "virustotal", PURPOSE_SCANNER},
    {"AppEngine-Google; (+http://code.google.com/appengine; appid: example)", "AppEngine-Google",
     PURPOSE_LIBRARY},
    // Crawler software used by many crawlers.
    {"linkdexbot/Nutch-1.0-dev (http://www.linkdex.com/; crawl at linkdex dot com)", "linkdex",
     PURPOSE_SEO},
    {"OICrawler/Nutch https://openindex.ai", "OICrawler", PURPOSE_SEARCH},
    // Longer names that contain shorter ones.
    {"Mozilla/5.0 (compatible; YandexRenderResourcesBot/1.0; +http://yandex.com/bots) "
     "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/81.0.4044.268 YaBrowser/20.6.0.905.10 "
     "Safari/537.36",
     "YandexRenderResourcesBot", PURPOSE_SEARCH},
    {"EvoUptimeBot/1.0", "EvoUptimeBot", PURPOSE_MONITORING},
    {"SentryUptimeBot/1.0 (+http://docs.sentry.io/product/alerts/uptime-monitoring/)",
     "SentryUptimeBot", PURPOSE_MONITORING},
    {"Mozilla/5.0 (compatible; Linux x86_64; Mail.RU_Bot/2.0; +http://go.mail.ru/help/robots)",
     "Mail.RU_Bot", PURPOSE_SEARCH},
    {"FeedBurner/1.0 (http://www.FeedBurner.com) Specificfeeds", "Specificfeeds", PURPOSE_FEED},
    // Googlebot-Image is listed above Googlebot, so an agent naming both is an image crawler.
    {"Googlebot-Image/1.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
     "Googlebot-Image", PURPOSE_SEARCH},
};

// Agents that must give NO_FAMILY. The two browsers share "Mozilla/5.0" and "like Gecko" with many
// rows of RealAgents, so a pattern loose enough to match those parts shows up here.
const char* const NotCrawlers[] = {
    "",
    "-",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.4 Mobile/15E148 Safari/604.1",
    // Case matters: the patterns are the crawlers' own spellings.
    "GPTBOT/1.0",
};

// ASSERT_NE returns from this helper, not from the calling test, so after a miss the two lookups
// by index are skipped and the caller's loop carries on with its next case.
void ExpectNamed(const CCrawlerFamilies& Families, const CNamingCase& Case)
{
    const uint16_t Family = Families.FindFamily(Case.pAgent);
    ASSERT_NE(Family, CCrawlerFamilies::NO_FAMILY) << Case.pAgent;
    EXPECT_EQ(Families.GetFamily(Family).Name, Case.pFamily) << Case.pAgent;
    EXPECT_EQ(Families.GetFamily(Family).Purpose, Case.Purpose) << Case.pAgent;
}

} // namespace

TEST(CrawlerFamilies, NamesRealCrawlerAgents)
{
    const CCrawlerFamilies& Families = ShippedFamilies();
    ASSERT_TRUE(Families.IsLoaded());
    // A skipped line drops a pattern without making the load fail, so the count is checked on its
    // own: a damaged line must show up even if no agent below depends on it.
    EXPECT_EQ(Families.GetSkippedLineCount(), 0u);
    for (const CNamingCase& Case : RealAgents)
        ExpectNamed(Families, Case);
    for (const char* pAgent : NotCrawlers)
        EXPECT_EQ(Families.FindFamily(pAgent), CCrawlerFamilies::NO_FAMILY) << pAgent;
}

// Each row depends on the order of lines in the list. The agent with both HeadlessChrome and
// YextBot must give YextBot, so moving lines in the list can break this test without changing a
// pattern.
TEST(CrawlerFamilies, SpecificPatternsWinOverGenericOnes)
{
    for (const CNamingCase& Case : SpecificOverGeneric)
        ExpectNamed(ShippedFamilies(), Case);
}

// Every sample agent of the list, with the family it belongs to (tests/data/crawlers/agents.tsv,
// written by scripts/convert-crawler-agents from the same list).
TEST(CrawlerFamilies, NamesEverySampleAgentOfTheList)
{
    std::ifstream In(SourceDir() + "/tests/data/crawlers/agents.tsv", std::ios::binary);
    ASSERT_TRUE(In.is_open());
    const CCrawlerFamilies& Families = ShippedFamilies();
    size_t Checked = 0;
    std::string Line;
    while (std::getline(In, Line))
    {
        if (Line.empty() || Line[0] == '#')
            continue;
        // A row is name, purpose key and agent, split at the first two tabs. One check covers
        // both: with no tab at all Tab1 is npos, npos + 1 wraps to 0, and the second search finds
        // nothing either. For curl, tab, library, tab, curl/7 the tabs are at 4 and 12, so the key
        // is the 7 characters from 5 and the agent starts at 13.
        const size_t Tab1 = Line.find('\t');
        const size_t Tab2 = Line.find('\t', Tab1 + 1);
        ASSERT_NE(Tab2, std::string::npos) << Line;
        const std::string Name = Line.substr(0, Tab1);
        const std::string Key = Line.substr(Tab1 + 1, Tab2 - Tab1 - 1);
        const std::string Agent = Line.substr(Tab2 + 1);
        const uint16_t Family = Families.FindFamily(Agent);
        ASSERT_NE(Family, CCrawlerFamilies::NO_FAMILY) << Agent;
        EXPECT_EQ(Families.GetFamily(Family).Name, Name) << Agent;
        EXPECT_EQ(GetCrawlerPurposeKey(Families.GetFamily(Family).Purpose), Key) << Agent;
        ++Checked;
    }
    // Without a floor on the count, a sample file cut short or holding only comments would pass
    // with nothing checked.
    EXPECT_GT(Checked, 2000u);
}

TEST(CrawlerFamilies, FirstMatchingLineWinsAndFamiliesShareNames)
{
    CCrawlerFamilies Families;
    // The comment and the blank line are passed over, which leaves five patterns; the two Example
    // lines share one family, which leaves four families. Line ends are mixed: a CR kept on the
    // Specific pattern would stop it from matching "ExampleBot-Image/1.0".
    ASSERT_TRUE(Families.LoadText("# comment\r\n"
                                  "\n"
                                  "Specific\tsearch\tExampleBot-Image\r\n"
                                  "Example\tsearch\tExampleBot\n"
                                  "Example\tads\tExampleAds\n"
                                  "Anchored\tseo\t^Start\n"
                                  "Library\tlibrary\t[lL]ib/\\d+\n"));
    EXPECT_EQ(Families.GetPatternCount(), 5u);
    EXPECT_EQ(Families.GetFamilyCount(), 4u);
    auto NameOf = [&](const char* pAgent)
    { return Families.GetFamily(Families.FindFamily(pAgent)).Name; };
    EXPECT_EQ(NameOf("x ExampleBot-Image/1.0 ExampleBot/2.0"), "Specific");
    // ExampleBot comes first in this agent, yet the answer is still Specific: the order of lines
    // in the list decides, not the position of the match.
    EXPECT_EQ(NameOf("ExampleBot/2.0 ExampleBot-Image/1.0"), "Specific");
    EXPECT_EQ(NameOf("ExampleBot/2.0"), "Example");
    // A family's purpose is that of its first line.
    EXPECT_EQ(Families.GetFamily(Families.FindFamily("ExampleAds")).Purpose, PURPOSE_SEARCH);
    // A pattern may match anywhere in the agent unless it is anchored, so ^Start rejects "Not
    // Start" while the Library pattern finds lib/12 behind "uses ".
    EXPECT_EQ(NameOf("Start here"), "Anchored");
    EXPECT_EQ(Families.FindFamily("Not Start"), CCrawlerFamilies::NO_FAMILY);
    EXPECT_EQ(NameOf("uses lib/12"), "Library");
    EXPECT_EQ(Families.FindFamily("uses lib/x"), CCrawlerFamilies::NO_FAMILY);
    EXPECT_EQ(Families.FindFamilyByName("Example"), Families.FindFamily("ExampleBot"));
    EXPECT_EQ(Families.FindFamilyByName("example"), CCrawlerFamilies::NO_FAMILY);
}

TEST(CrawlerFamilies, SkipsDamagedLinesAndMatchesAnyBytes)
{
    CCrawlerFamilies Families;
    // The first six lines each fail for their own reason: a missing column, an unknown purpose
    // key, an empty name, an empty pattern, an unclosed parenthesis and a backreference. The two
    // good ones are enough for LoadText to return true.
    ASSERT_TRUE(Families.LoadText("NoPurpose\tExampleBot\n"
                                  "Unknown\tcrawler\tExampleBot\n"
                                  "\tsearch\tNoName\n"
                                  "NoPattern\tsearch\t\n"
                                  "BadRegex\tsearch\tExample(Bot\n"
                                  "Backreference\tsearch\t(a)\\1\n"
                                  "Good\tsearch\tExampleBot\n"
                                  "Bytes\tsearch\t\xE9t\xE9\n"));
    EXPECT_EQ(Families.GetSkippedLineCount(), 6u);
    EXPECT_EQ(Families.GetPatternCount(), 2u);
    // Two of the rejected lines carry this same pattern text ahead of Good, so getting Good shows
    // that they left nothing behind.
    EXPECT_EQ(Families.GetFamily(Families.FindFamily("ExampleBot")).Name, "Good");
    // Patterns and agents compare byte for byte, whatever their encoding.
    EXPECT_EQ(Families.GetFamily(Families.FindFamily("l'\xE9t\xE9 bot")).Name, "Bytes");
    // The lengths are given because a NUL would end a plain C string. The agent is 3 + 100000 + 11
    // = 100014 bytes long with its only match near the end, so a search that stopped at the first
    // NUL or at a byte that is not UTF-8 would miss it.
    const std::string Hostile =
        std::string("\0\xFF\xC3", 3) + std::string(100000, 'x') + std::string("ExampleBot\0", 11);
    EXPECT_EQ(Families.GetFamily(Families.FindFamily(Hostile)).Name, "Good");

    CCrawlerFamilies Empty;
    // A list without a usable pattern counts as a failed load, yet the object can still be
    // queried: GetFamily even accepts NO_FAMILY and answers with an empty name.
    EXPECT_FALSE(Empty.LoadText("# only a comment\nBad\tsearch\t(\n"));
    EXPECT_FALSE(Empty.IsLoaded());
    EXPECT_EQ(Empty.FindFamily("ExampleBot"), CCrawlerFamilies::NO_FAMILY);
    EXPECT_EQ(Empty.GetFamily(CCrawlerFamilies::NO_FAMILY).Name, "");
    CTempDir Dir;
    EXPECT_FALSE(Empty.Load(Dir.Path()));
}

TEST(CrawlerFamilies, PurposeKeysAndTextsRoundTrip)
{
    EXPECT_STREQ(GetCrawlerPurposeKey(PURPOSE_NONE), "");
    EXPECT_STREQ(GetCrawlerPurposeText(PURPOSE_NONE), "");
    EXPECT_STREQ(GetCrawlerPurposeText(PURPOSE_AI), "AI crawler");
    EXPECT_STREQ(GetCrawlerPurposeText(PURPOSE_LIBRARY), "HTTP library");
    // Starts at 1 to pass over PURPOSE_NONE, whose empty key cannot be looked up. A purpose added
    // before PURPOSE_COUNT is picked up here and needs its own key and text.
    for (int Index = 1; Index < PURPOSE_COUNT; ++Index)
    {
        const CrawlerPurpose Purpose = CrawlerPurpose(Index);
        CrawlerPurpose Found = PURPOSE_NONE;
        ASSERT_TRUE(FindCrawlerPurpose(GetCrawlerPurposeKey(Purpose), Found)) << Index;
        EXPECT_EQ(Found, Purpose);
        EXPECT_STRNE(GetCrawlerPurposeText(Purpose), "");
    }
    // Preset to a real purpose so that the last check can tell whether a failed lookup left the
    // output alone.
    CrawlerPurpose Untouched = PURPOSE_SEO;
    EXPECT_FALSE(FindCrawlerPurpose("", Untouched));
    EXPECT_FALSE(FindCrawlerPurpose("Search", Untouched));
    EXPECT_EQ(Untouched, PURPOSE_SEO);
}

TEST(CrawlerFamilies, NamesTheSameFromSeveralThreads)
{
    const CCrawlerFamilies& Families = ShippedFamilies();
    std::vector<uint16_t> Expected;
    for (const CNamingCase& Case : RealAgents)
        Expected.push_back(Families.FindFamily(Case.pAgent));
    std::vector<std::thread> Threads;
    // Given its full size before a thread starts, so the elements do not move, and each thread
    // writes only its own, so no lock is needed.
    std::vector<int> Mismatches(4, 0);
    // The index is captured by value because the loop changes it while threads run; the rest is
    // captured by reference and outlives the threads, which are joined below.
    for (size_t Thread = 0; Thread < Mismatches.size(); ++Thread)
        Threads.emplace_back(
            [&, Thread]
            {
                for (int Round = 0; Round < 50; ++Round)
                    for (size_t Index = 0; Index < Expected.size(); ++Index)
                        Mismatches[Thread] +=
                            Families.FindFamily(RealAgents[Index].pAgent) != Expected[Index];
            });
    // Joining comes before the counts are read: it makes the workers' writes visible here, and
    // destroying a std::thread that is still joinable would end the program.
    for (std::thread& Thread : Threads)
        Thread.join();
    for (int Count : Mismatches)
        EXPECT_EQ(Count, 0);
}
