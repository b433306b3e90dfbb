#include "CountryByAddress.h"
#include "IpToCountryDb.h"
#include "LogLineParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{

CIpToCountryDb MakeTable()
{
    CIpToCountryDb Db;
    Db.Insert(0x00000000u, 0x000000FFu, "ZZ");
    Db.Insert(0x0A000000u, 0x0AFFFFFFu, "DE");
    Db.Insert(0x0B000000u, 0x0B00FFFFu, "FR");
    // A gap from 0x0B010000 to 0x7FFFFFFF: no country.
    Db.Insert(0x80000000u, 0xBFFFFFFFu, "US");
    Db.Insert(0xC0000000u, 0xFFFFFFFFu, "JP");
    Db.Sort();
    return Db;
}

} // namespace

// Addresses at the range edges, address 0 and the last address, and enough random ones to
// make the table grow several times, each asked twice: every answer is the table's own.
TEST(CountryByAddress, GivesTheTablesAnswerForEveryAddress)
{
    const CIpToCountryDb Db = MakeTable();
    std::vector<uint32_t> Addresses = {0x00000000u, 0x000000FFu, 0x00000100u, 0x09FFFFFFu,
                                       0x0A000000u, 0x0AFFFFFFu, 0x0B00FFFFu, 0x0B010000u,
                                       0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    std::mt19937 Random(7);
    for (int Count = 0; Count < 50000; ++Count)
        Addresses.push_back(uint32_t(Random()));
    // Neighbouring addresses of one network, as in real logs.
    for (uint32_t Offset = 0; Offset < 5000; ++Offset)
        Addresses.push_back(0x0AFFF000u + Offset);
    std::vector<uint32_t> Twice = Addresses;
    std::shuffle(Twice.begin(), Twice.end(), Random);
    Addresses.insert(Addresses.end(), Twice.begin(), Twice.end());

    CCountryByAddress Countries(&Db);
    for (const uint32_t Address : Addresses)
        ASSERT_EQ(Countries.Get(Address), Db.GetCountry(Address)) << std::hex << Address;
}

TEST(CountryByAddress, WithoutATableEveryAddressHasNoCountry)
{
    CCountryByAddress Countries(nullptr);
    for (const uint32_t Address : {0u, 1u, 0x0A000001u, 0xFFFFFFFFu})
        EXPECT_EQ(Countries.Get(Address), "");
}

// A text handed out stays where it is while the object lives, also when many countries are met
// after it (a vector of texts would move them when it grows).
TEST(CountryByAddress, ATextHandedOutStaysValidWhenCountriesAreAdded)
{
    CIpToCountryDb Db;
    for (uint32_t Index = 0; Index < 2000; ++Index)
        Db.Insert(Index << 16, (Index << 16) | 0xFFFFu, "C" + std::to_string(Index));
    Db.Sort();
    CCountryByAddress Countries(&Db);
    const std::string& First = Countries.Get(0x00000001u);
    const std::string* const pFirst = &First;
    const char* const pFirstText = First.data();
    std::vector<const std::string*> Handed;
    for (uint32_t Index = 1; Index < 2000; ++Index)
        Handed.push_back(&Countries.Get((Index << 16) | 7u));
    EXPECT_EQ(&Countries.Get(0x00000002u), pFirst);
    EXPECT_EQ(First.data(), pFirstText);
    EXPECT_EQ(First, "C0");
    for (uint32_t Index = 1; Index < 2000; ++Index)
        ASSERT_EQ(*Handed[Index - 1], "C" + std::to_string(Index));
}

// A record's client: IPv4 records by their number, IPv6 ones by their address in the records'
// table, each the table's own answer.
TEST(CountryByAddress, GivesRecordsOfBothFamiliesTheirTablesAnswer)
{
    CIpToCountryDb Db = MakeTable();
    Db.SetIncludeIpv6(true);
    const CIpv6Number Net{0x20010DB800000000ull, 0};
    Db.InsertIpv6(Net, CIpv6Number{0x20010DB8FFFFFFFFull, ~0ull}, "NL");
    Db.Sort();
    CAhoCorasick NoPatterns;
    NoPatterns.Build();
    CLogItems Items;
    CLogLineParser Parser(NoPatterns, NoPatterns, Items);
    Parser.SetIncludeIpv6Clients(true);
    for (const char* Client : {"10.0.0.1", "2001:db8:0:1::5", "2001:db9::1", "2001:db8:0:1::5"})
        ASSERT_TRUE(Parser.ParseLine(
            std::string(Client) + " - - [10/Oct/2023:13:55:36 +0000] \"GET /\" 200 5 \"-\" \"a\""));
    CCountryByAddress Countries(&Db);
    const std::vector<std::string> Expected = {"DE", "NL", "", "NL"};
    for (int Round = 0; Round < 2; ++Round)
        for (size_t Index = 0; Index < Items.size(); ++Index)
            EXPECT_EQ(Countries.Get(Items[Index], Items), Expected[Index]) << Index;
}
