// The country-file line tokenizer and the address text conversions against plain
// restatements, round trips of both conversions, and a whole country file through
// LoadIpToCountryDb with lookups at the ends of every range.
#include "FuzzSupport.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "ReferenceLog.h"

#include <cstring>

namespace
{

void CheckAddress(std::string_view Text)
{
    uint32_t Expected = 0;
    const bool bExpected = RefIpNumber(Text, Expected);
    uint32_t IpNumber = 0x5A5A5A5Au;
    const bool bParsed = StrToIpNumber(Text.data(), Text.size(), IpNumber);
    FUZZ_CHECK(bParsed == bExpected, "address acceptance of " + Escaped(Text));
    FUZZ_CHECK(bParsed ? IpNumber == Expected : IpNumber == 0x5A5A5A5Au,
               "address value of " + Escaped(Text));
    if (bParsed)
    {
        uint32_t Back = 0;
        const std::string Printed = IpNumberToStr(IpNumber);
        FUZZ_CHECK(StrToIpNumber(Printed.data(), Printed.size(), Back) && Back == IpNumber,
                   "round trip of " + Escaped(Text));
    }
}

void CheckNumber(uint32_t IpNumber)
{
    const std::string Printed = IpNumberToStr(IpNumber);
    FUZZ_CHECK(Printed == RefIpText(IpNumber), "text of " + std::to_string(IpNumber));
    uint32_t Back = 0;
    FUZZ_CHECK(StrToIpNumber(Printed.data(), Printed.size(), Back) && Back == IpNumber,
               "round trip of " + Printed);
}

// True when no two ranges share an address and none runs backwards (first above last): then
// every address lies in at most one range and a lookup must find it.
bool AreDisjoint(const std::vector<CRefCountryLine>& Ranges)
{
    for (size_t Left = 0; Left < Ranges.size(); ++Left)
    {
        if (Ranges[Left].First > Ranges[Left].Last)
            return false;
        for (size_t Right = Left + 1; Right < Ranges.size(); ++Right)
            if (Ranges[Left].First <= Ranges[Right].Last &&
                Ranges[Right].First <= Ranges[Left].Last)
                return false;
    }
    return true;
}

// The country text as the table keeps it: at most 15 bytes, up to the first zero byte.
std::string StoredCountry(const std::string& Country)
{
    const std::string Cut = Country.substr(0, 15);
    return Cut.substr(0, strnlen(Cut.c_str(), Cut.size()));
}

// GetCountry answers an empty text or the country of a range holding the address; with
// disjoint ranges, exactly the country of the range that holds it.
void CheckLookup(const CIpToCountryDb& Db, const std::vector<CRefCountryLine>& Ranges,
                 bool bDisjoint, uint32_t IpNumber)
{
    const std::string Country = Db.GetCountry(IpNumber);
    const CRefCountryLine* pHolding = nullptr;
    bool bFound = Country.empty();
    for (const CRefCountryLine& Range : Ranges)
        if (Range.First <= IpNumber && IpNumber <= Range.Last)
        {
            pHolding = &Range;
            bFound = bFound || Country == StoredCountry(Range.Country);
        }
    FUZZ_CHECK(bFound, "country " + Escaped(Country) + " of " + IpNumberToStr(IpNumber));
    if (bDisjoint)
        FUZZ_CHECK(Country == (pHolding ? StoredCountry(pHolding->Country) : std::string()),
                   "lookup of " + IpNumberToStr(IpNumber) + " gave " + Escaped(Country));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
    InitFuzzEnvironment();
    static const CFuzzScratchFile File("countries");
    const std::string_view Input(reinterpret_cast<const char*>(pData), Size);
    CheckAddress(Input);
    if (Size >= 4)
    {
        uint32_t IpNumber = 0;
        std::memcpy(&IpNumber, pData, 4);
        CheckNumber(IpNumber);
    }

    std::vector<CRefCountryLine> Ranges;
    for (const std::string& Line : RefSplitLines(Input))
    {
        CheckAddress(Line);
        CRefCountryLine Expected;
        const bool bExpected = RefCountryLine(Line, Expected);
        IpToCountryLine Tokens;
        const bool bTokenized = TokenizeIpToCountryLine(Line.data(), Line.size(), Tokens);
        FUZZ_CHECK(bTokenized == bExpected, "acceptance of " + Escaped(Line));
        if (!bTokenized)
            continue;
        FUZZ_CHECK(Tokens.First == Expected.First && Tokens.Last == Expected.Last &&
                       Tokens.Country == Expected.Country,
                   "tokens of " + Escaped(Line));
        Ranges.push_back(Expected);
    }

    File.Write(pData, Size);
    CIpToCountryDb Db;
    const bool bLoaded = LoadIpToCountryDb(File.WidePath(), Db);
    FUZZ_CHECK(bLoaded == (Size != 0), "an empty file is not loaded, any other is");
    FUZZ_CHECK(Db.GetCount() == Ranges.size(), "range count " + std::to_string(Db.GetCount()) +
                                                   ", expected " + std::to_string(Ranges.size()));
    FUZZ_CHECK(Db.IsSorted() == bLoaded, "a loaded table is sorted");
    const bool bDisjoint = AreDisjoint(Ranges);
    for (const CRefCountryLine& Range : Ranges)
        for (const uint32_t IpNumber : {Range.First, Range.Last, Range.First - 1, Range.Last + 1})
            CheckLookup(Db, Ranges, bDisjoint, IpNumber);
    return 0;
}
