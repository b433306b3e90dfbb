/*
 * Loads crawler families, address ranges and probe paths from a folder and checks how they work
 * together. The first test reads the shipped data and asks for verdicts on known addresses. The
 * other two feed the loaders and parsers special files and random bytes, and for random input they
 * pass when the calls return. The generators have fixed seeds, so an input that fails comes back
 * on the next run.
 */
#include "CrawlerData.h"

#include "IpAddress.h"
#include "JsonStrings.h"
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

uint32_t Ip(const char* pText)
{
    uint32_t IpNumber = 0;
    // EXPECT, because ASSERT does not compile in a function that returns a value. A bad text fails
    // the test but still yields a number.
    EXPECT_TRUE(StrToIpNumber(pText, std::char_traits<char>::length(pText), IpNumber)) << pText;
    return IpNumber;
}

// Each byte takes two draws: one time in four it can have any of the 256 values, otherwise it
// comes from the alphabet without its ending zero.
std::string RandomBytes(std::mt19937& Random, size_t Length)
{
    // Mostly the bytes these files are made of, so that the parsers get deep into them.
    static const char Alphabet[] = "{}[]\":,\\/.0123456789abcdefABCDEF\t\n\r #^$()|*+?-_ u";
    std::string Text;
    for (size_t i = 0; i < Length; ++i)
        Text +=
            Random() % 4 == 0 ? char(Random() % 256) : Alphabet[Random() % (sizeof(Alphabet) - 1)];
    return Text;
}

} // namespace

TEST(CrawlerData, LoadsTheShippedFilesAndLinksFamiliesToOperators)
{
    CCrawlerData Data;
    ASSERT_TRUE(Data.Load(SourceDir() + "/data"));
    EXPECT_TRUE(Data.m_Families.IsLoaded());
    EXPECT_TRUE(Data.m_Ranges.IsLoaded());
    EXPECT_TRUE(Data.m_Probes.HasProbePaths());

    // Every family the index names exists in the family list, spelled the same.
    std::ifstream Index(SourceDir() + "/data/crawler-ranges/index.txt");
    std::string Line;
    size_t Named = 0;
    while (std::getline(Index, Line))
    {
        if (Line.rfind("family\t", 0) != 0)
            continue;
        // The name runs from column 7 to the next tab: in "family\tA\tX" that tab is at 8, and 8 -
        // 7 = 1 character gives "A".
        const std::string Name = Line.substr(7, Line.find('\t', 7) - 7);
        const uint16_t Family = Data.m_Families.FindFamilyByName(Name);
        ASSERT_NE(Family, CCrawlerFamilies::NO_FAMILY) << Name;
        EXPECT_NE(Data.GetFamilyOperator(Family), CCrawlerRanges::NO_OPERATOR) << Name;
        ++Named;
    }
    // If the index could not be opened, the loop would not run at all and the test would pass
    // without this count.
    EXPECT_GE(Named, 30u);

    const uint16_t Googlebot = Data.m_Families.FindFamilyByName("Googlebot");
    EXPECT_EQ(Data.Verify(Googlebot, Ip("66.249.66.1")), VERIFICATION_VERIFIED);
    EXPECT_EQ(Data.Verify(Googlebot, Ip("203.0.113.9")), VERIFICATION_SPOOFED);
    EXPECT_EQ(Data.Verify(Data.m_Families.FindFamilyByName("YandexBot"), Ip("203.0.113.9")),
              VERIFICATION_UNVERIFIED);
    // This address is verified for Googlebot above, so the missing family alone decides the
    // answer.
    EXPECT_EQ(Data.Verify(CCrawlerFamilies::NO_FAMILY, Ip("66.249.66.1")), VERIFICATION_NONE);
}

TEST(CrawlerData, FilesThatFightBack)
{
    CTempDir Dir;
    // A FIFO must not hang the start; a directory and an empty file read as missing.
    ASSERT_EQ(::mkfifo(Dir.File("CrawlerFamilies.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(Dir.File("ProbePaths.txt").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(Dir.File("crawler-ranges").c_str(), 0700), 0);
    Dir.Write("crawler-ranges/index.txt", "");
    CCrawlerData Data;
    // Nobody opens the FIFO for writing, so a plain blocking open would wait here for ever.
    EXPECT_FALSE(Data.Load(Dir.Path()));
    EXPECT_FALSE(Data.IsLoaded());

    // Random bytes in every file: nothing crashes, whatever loads.
    std::mt19937 Random(11);
    for (int Round = 0; Round < 30; ++Round)
    {
        CTempDir Hostile;
        ASSERT_EQ(::mkdir(Hostile.File("crawler-ranges").c_str(), 0700), 0);
        Hostile.Write("CrawlerFamilies.txt",
                      "A\tsearch\t" + RandomBytes(Random, 40) + "\n" + RandomBytes(Random, 2000));
        Hostile.Write("ProbePaths.txt", RandomBytes(Random, 500));
        // The fixed lines tie family A to list X in x.json, so that loading can get as far as the
        // random JSON.
        Hostile.Write("crawler-ranges/index.txt",
                      "list\tX\tx.json\ts\td\tn\nfamily\tA\tX\n" + RandomBytes(Random, 300));
        Hostile.Write("crawler-ranges/x.json", RandomBytes(Random, 3000));
        CCrawlerData Loaded;
        // The result is ignored: the calls below must also work on data that did not load.
        Loaded.Load(Hostile.Path());
        for (int Agent = 0; Agent < 20; ++Agent)
        {
            const std::string Text = RandomBytes(Random, Random() % 300);
            const uint16_t Family = Loaded.m_Families.FindFamily(Text);
            Loaded.Verify(Family, uint32_t(Random()));
            Loaded.m_Probes.IsProbe(Text);
        }
    }
}

TEST(CrawlerData, ParsersTakeAnyBytes)
{
    std::mt19937 Random(5);
    for (int Round = 0; Round < 3000; ++Round)
    {
        const std::string Text = RandomBytes(Random, Random() % 200);
        std::vector<std::string> Values;
        CollectJsonStrings(Text, Values);
        CIpv4Range V4;
        CIpv6Range V6;
        ParseIpPrefix(Text, V4, V6);
        std::vector<CIpv4Range> List4;
        std::vector<CIpv6Range> List6;
        std::string Error;
        CCrawlerRanges::ParseList(Text, List4, List6, Error);
        CCrawlerFamilies Families;
        Families.LoadText(Text);
        Families.FindFamily(Text);
    }
}
