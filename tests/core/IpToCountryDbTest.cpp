/*
 * Tests the IP-to-country table from a single line up to whole files. TokenizeIpToCountryLine
 * splits a line into two addresses and a country, LoadIpToCountryDb puts the accepted lines into a
 * CIpToCountryDb and sorts it, and GetCountry then answers lookups; after a direct insert, Sort
 * must be called before they work. LoadIpToCountryDbFrom adds the search for the file in a folder.
 * Some tests also read the profiling report, whose timers are shared by the whole process, so they
 * compare with an earlier count or run in a fresh process.
 */
#include "IpToCountryDb.h"

#include "ProfilingTimer.h"
#include "TestSupport.h"

#include <wx/filefn.h>
#include <wx/string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace
{
std::wstring WidePath(const std::string& Path)
{
    return wxString(Path).ToStdWstring();
}

// Count of a timer as the profiling report shows it; -1 when the timer has never run.
long long TimerCount(const char* pName)
{
    std::istringstream Report(BuildProfilingReport().ToStdString());
    // The text after the name is part of the prefix, so a timer whose name merely begins with
    // pName does not match.
    const std::string Prefix = std::string("Timer: ") + pName + " TotalTime: ";
    std::string Line;
    while (std::getline(Report, Line))
    {
        if (Line.compare(0, Prefix.size(), Prefix) != 0)
            continue;
        const size_t CountPos = Line.find(" Count: ");
        // The 8 skips " Count: " itself; stoll then stops at the first character after the digits.
        return std::stoll(Line.substr(CountPos + 8));
    }
    return -1;
}

// For a refused line only bAccepted is compared; the other expected values are placeholders.
struct CTokenizeCase
{
    const char* pLine;
    bool bAccepted;
    uint32_t First;
    uint32_t Last;
    const char* pCountry;
};

// The tokenizer checks the form of the two addresses and not their order, and it takes the country
// as it stands. An empty country, a missing comma or anything beside the digits and dots of an
// address refuses the line, which is how header lines, quoted fields and IPv6 lines drop out.
const CTokenizeCase TokenizeCases[] = {
    {"1.0.0.0,1.0.0.255,AU", true, 0x01000000, 0x010000FF, "AU"},
    {"255.255.255.0,255.255.255.255,ZZ", true, 0xFFFFFF00, 0xFFFFFFFF, "ZZ"},
    // First is not required to be at most Last.
    {"2.0.0.0,1.0.0.0,XX", true, 0x02000000, 0x01000000, "XX"},
    // Everything after the second comma is the country, commas, quotes and blanks included.
    {"1.0.0.0,1.0.0.255,AU,extra", true, 0x01000000, 0x010000FF, "AU,extra"},
    {"1.0.0.0,1.0.0.255, \"AU\" ", true, 0x01000000, 0x010000FF, " \"AU\" "},
    {"1.0.0.0,1.0.0.255,", false, 0, 0, ""},
    {"1.0.0.0,1.0.0.255", false, 0, 0, ""},
    {"1.0.0.0", false, 0, 0, ""},
    {"", false, 0, 0, ""},
    {",,AU", false, 0, 0, ""},
    {"2001:db8::,2001:db8::ffff,DE", false, 0, 0, ""},
    {"\"1.0.0.0\",\"1.0.0.255\",\"AU\"", false, 0, 0, ""},
    {"ip_range_start,ip_range_end,country_code", false, 0, 0, ""},
    {" 1.0.0.0,1.0.0.255,AU", false, 0, 0, ""},
    {"1.0.0.0 ,1.0.0.255,AU", false, 0, 0, ""},
    {"1.0.0.0,1.0.0.256,AU", false, 0, 0, ""},
    {"1.0.0.0,1.0.0.255\r,AU", false, 0, 0, ""},
};
} // namespace

TEST(IpToCountryDb, TokenizerAcceptsOnlyTwoDottedQuadsAndAText)
{
    for (const CTokenizeCase& Case : TokenizeCases)
    {
        IpToCountryLine Out;
        // Old values are put in first, so an accepted line has to replace them: a country appended
        // to "stale" would show.
        Out.Country = "stale";
        Out.First = 7;
        const std::string Line(Case.pLine);
        EXPECT_EQ(TokenizeIpToCountryLine(Line.data(), Line.size(), Out), Case.bAccepted)
            << Case.pLine;
        if (!Case.bAccepted)
            continue;
        EXPECT_EQ(Out.First, Case.First) << Case.pLine;
        EXPECT_EQ(Out.Last, Case.Last) << Case.pLine;
        EXPECT_EQ(Out.Country, Case.pCountry) << Case.pLine;
    }
}

TEST(IpToCountryDb, TokenizerReadsOnlyTheGivenLength)
{
    const char Buffer[] = "1.0.0.0,1.0.0.255,AUSTRALIA";
    IpToCountryLine Out;
    // The two addresses with their commas take 8 + 10 = 18 bytes, so a length of 20 leaves two for
    // the country: "AU" out of "AUSTRALIA".
    ASSERT_TRUE(TokenizeIpToCountryLine(Buffer, 20, Out));
    EXPECT_EQ(Out.Country, "AU");
}

TEST(IpToCountryDb, LookupIsInclusiveAtBothEnds)
{
    CIpToCountryDb Db;
    // The higher range goes in first, so the lookups below depend on Sort putting the ranges in
    // order.
    Db.Insert(0x01000400, 0x010007FF, "CN"); // 1.0.4.0 - 1.0.7.255
    Db.Insert(0x01000000, 0x010000FF, "AU"); // 1.0.0.0 - 1.0.0.255
    Db.Insert(0xFFFFFF00, 0xFFFFFFFF, "ZZ");
    Db.Sort();
    ASSERT_TRUE(Db.IsSorted());

    // Each range is probed at both ends and just outside them; 0x01000100 and 0x010003FF are the
    // edges of the gap between AU and CN. The ZZ range ends at the highest address, where Last + 1
    // would wrap to 0.
    const struct
    {
        uint32_t Ip;
        const char* pCountry;
    } Cases[] = {
        {0x01000000, "AU"}, {0x01000080, "AU"}, {0x010000FF, "AU"}, {0x00FFFFFF, ""},
        {0x01000100, ""},   {0x010003FF, ""},   {0x01000400, "CN"}, {0x010007FF, "CN"},
        {0x01000800, ""},   {0x00000000, ""},   {0xFFFFFFFF, "ZZ"}, {0xFFFFFEFF, ""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Db.GetCountry(Case.Ip), Case.pCountry) << std::hex << Case.Ip;
}

TEST(IpToCountryDb, UnsortedTableAnswersEmpty)
{
    CIpToCountryDb Db;
    // An empty table that was never sorted answers with an empty text too, not with an error.
    EXPECT_EQ(Db.GetCountry(0x01000001), "");
    Db.Insert(0x01000000, 0x010000FF, "AU");
    EXPECT_FALSE(Db.IsSorted());
    // The range is already stored and covers this address, so the empty answer comes from the
    // missing sort alone.
    EXPECT_EQ(Db.GetCountry(0x01000001), "");
    Db.Sort();
    EXPECT_EQ(Db.GetCountry(0x01000001), "AU");
    // A later insert takes the lookups away again until the next sort.
    Db.Insert(0x02000000, 0x020000FF, "DE");
    EXPECT_EQ(Db.GetCountry(0x01000001), "");
}

TEST(IpToCountryDb, CountryIsCutToFifteenCharacters)
{
    CIpToCountryDb Db;
    // Twenty-six letters are cut after O, the fifteenth; the next row has exactly fifteen and
    // stays whole.
    Db.Insert(1, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    Db.Insert(2, 2, "ABCDEFGHIJKLMNO");
    Db.Insert(3, 3, "A,B");
    Db.Sort();
    EXPECT_EQ(Db.GetCountry(1), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(Db.GetCountry(2), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(Db.GetCountry(3), "A,B");
}

TEST(IpToCountryDb, LoadSkipsRejectedLinesAndSorts)
{
    CTempDir Dir;
    // Four of these lines are accepted: FR, AU, the long name and the last one, which has no line
    // feed. FR stands before AU, so the loader must sort. The header, the IPv6 line, the quoted
    // line, the line without a country and the blank line are skipped without ending the load.
    const std::string Path =
        Dir.Write("dbip-country-lite-2024-01.csv", "ip_start,ip_end,country\n"
                                                   "2.0.0.0,2.0.0.255,FR\n"
                                                   "1.0.0.0,1.0.0.255,AU\n"
                                                   "2001:db8::,2001:db8::ffff,DE\n"
                                                   "\"3.0.0.0\",\"3.0.0.255\",\"US\"\n"
                                                   "4.0.0.0,4.0.0.255,\n"
                                                   "\n"
                                                   "5.0.0.0,5.0.0.255,A VERY LONG COUNTRY NAME\n"
                                                   "6.0.0.0,6.0.0.255,NO,FINAL,LF");
    // The timers add up over the whole process, so only the growth can be checked. TimerCount
    // gives -1 for a timer that has not run yet; max turns that into 0, so that adding 4 below
    // comes out right.
    const long long TokenizerRunsBefore = std::max(0LL, TimerCount("ParseIpToCountry_Tokinizer"));
    CIpToCountryDb Db;
    ASSERT_TRUE(LoadIpToCountryDb(WidePath(Path), Db));
    EXPECT_TRUE(Db.IsSorted());
    EXPECT_EQ(Db.GetCount(), 4u);
    EXPECT_EQ(Db.GetCountry(0x01000005), "AU");
    EXPECT_EQ(Db.GetCountry(0x020000FF), "FR");
    EXPECT_EQ(Db.GetCountry(0x03000001), "");
    EXPECT_EQ(Db.GetCountry(0x04000001), "");
    EXPECT_EQ(Db.GetCountry(0x05000001), "A VERY LONG COU");
    EXPECT_EQ(Db.GetCountry(0x06000001), "NO,FINAL,LF");
    // Only accepted lines complete a tokenizer run.
    EXPECT_EQ(TimerCount("ParseIpToCountry_Tokinizer"), TokenizerRunsBefore + 4);
}

TEST(IpToCountryDb, CrLfFileGivesTheSameTableAsLfFile)
{
    CTempDir Dir;
    const std::string Lf = Dir.Write("lf.csv", "1.0.0.0,1.0.0.255,AU\n1.0.1.0,1.0.3.255,CN\n");
    // Same ranges as above, with a carriage return before each line feed. If it were kept, the
    // country would be "AU\r" and differ from the other table.
    const std::string CrLf =
        Dir.Write("crlf.csv", "1.0.0.0,1.0.0.255,AU\r\n1.0.1.0,1.0.3.255,CN\r\n");
    CIpToCountryDb LfDb, CrLfDb;
    ASSERT_TRUE(LoadIpToCountryDb(WidePath(Lf), LfDb));
    ASSERT_TRUE(LoadIpToCountryDb(WidePath(CrLf), CrLfDb));
    ASSERT_EQ(CrLfDb.GetCount(), LfDb.GetCount());
    // Both ends of the two ranges, then 0x01000400, the first address after them.
    for (uint32_t Ip : {0x01000000u, 0x010000FFu, 0x01000100u, 0x010003FFu, 0x01000400u})
        EXPECT_EQ(CrLfDb.GetCountry(Ip), LfDb.GetCountry(Ip)) << std::hex << Ip;
    // Comparing the tables with each other would also pass if both were wrong, so one answer is
    // checked against a fixed value.
    EXPECT_EQ(CrLfDb.GetCountry(0x01000200), "CN");
}

TEST(IpToCountryDb, FileWithOnlyRejectedLinesGivesSortedEmptyTable)
{
    CTempDir Dir;
    const std::string Path = Dir.Write("v6.csv", "::,::ffff,ZZ\n2001:db8::,2001:db8::1,DE\n");
    CIpToCountryDb Db;
    // Loading succeeds although no line is kept: the result tells whether the file had content to
    // read, not whether it gave any ranges. The table is sorted, so its empty answers are real
    // ones.
    ASSERT_TRUE(LoadIpToCountryDb(WidePath(Path), Db));
    EXPECT_TRUE(Db.IsSorted());
    EXPECT_EQ(Db.GetCount(), 0u);
    EXPECT_EQ(Db.GetCountry(0), "");
}

TEST(IpToCountryDb, MissingOrEmptyFileLeavesTableUntouched)
{
    CTempDir Dir;
    const std::string Empty = Dir.Write("empty.csv", "");
    // The first path is never written, so it names no file; the second file exists with no bytes.
    // Both must fail in the same way.
    for (const std::string& Path : {Dir.File("missing.csv"), Empty})
    {
        // A new table for each path, so that nothing carries over from the first to the second.
        CIpToCountryDb Db;
        EXPECT_FALSE(LoadIpToCountryDb(WidePath(Path), Db)) << Path;
        EXPECT_FALSE(Db.IsSorted()) << Path;
        EXPECT_EQ(Db.GetCount(), 0u) << Path;
    }
}

// The one way the window and the command line find and load the country file.
TEST(IpToCountryDb, TheCountryFileIsFoundAndLoadedFromAFolder)
{
    CTempDir Dir;
    CIpToCountryDb Db;
    // A valid line under a name that is not taken for the country file: the search goes by the
    // file name, not the content.
    Dir.Write("other.csv", "1.0.0.0,1.0.0.255,XX\n");
    CCountryFileLoad Load = LoadIpToCountryDbFrom(wxString(Dir.Path()), Db);
    EXPECT_TRUE(Load.Path.empty());
    EXPECT_FALSE(Load.bLoaded);
    EXPECT_FALSE(Db.IsSorted());

    const std::string Path =
        Dir.Write("dbip-country-lite-2026-01.csv", "1.0.0.0,1.0.0.255,AU\n2.0.0.0,2.0.0.255,FR\n");
    std::vector<wxString> Announced;
    // The same table is used again, now that the folder also holds a file with a fitting name. The
    // callback records each path it is given, and the comparison below requires exactly one call.
    Load = LoadIpToCountryDbFrom(wxString(Dir.Path()), Db,
                                 [&](const wxString& Found) { Announced.push_back(Found); });
    EXPECT_EQ(Load.Path, wxString(Path));
    EXPECT_TRUE(Load.bLoaded);
    EXPECT_EQ(Load.Count, 2u);
    EXPECT_EQ(Db.GetCountry(0x02000001u), "FR");
    EXPECT_EQ(Announced, std::vector<wxString>{wxString(Path)});

    // Found but empty: named, not loaded, not announced, the table untouched.
    CTempDir EmptyDir;
    const std::string Empty = EmptyDir.Write("dbip-country-lite.csv", "");
    CIpToCountryDb Untouched;
    // Emptied so that the path from the load before cannot be taken for an announcement of this
    // one.
    Announced.clear();
    Load = LoadIpToCountryDbFrom(wxString(EmptyDir.Path()), Untouched,
                                 [&](const wxString& Found) { Announced.push_back(Found); });
    EXPECT_EQ(Load.Path, wxString(Empty));
    EXPECT_FALSE(Load.bLoaded);
    EXPECT_EQ(Load.Count, 0u);
    EXPECT_TRUE(Announced.empty());
    EXPECT_FALSE(Untouched.IsSorted());

    // The program's folder is the one the running binary lies in.
    char Self[4096];
    // readlink does not end the text with a NUL, so its return value is the only measure of the
    // length. If the link cannot be read, the check is skipped.
    const ssize_t Length = ::readlink("/proc/self/exe", Self, sizeof(Self) - 1);
    if (Length > 0)
    {
        const std::string Binary(Self, size_t(Length));
        // Cutting at the last slash drops the file name and the slash, so the folder is expected
        // without a trailing separator.
        EXPECT_EQ(GetProgramFolder(), wxString(Binary.substr(0, Binary.rfind('/'))));
    }
}

// A file in the shape of the DB-IP country-lite file: many IPv4 lines, then IPv6 lines, which
// the table skips.
TEST(IpToCountryDb, LargeFileInTheDbIpShapeLoadsItsIpv4Lines)
{
    CTempDir Dir;
    std::string Text;
    const uint32_t Ranges = 200000;
    for (uint32_t Index = 0; Index < Ranges; ++Index)
    {
        const uint32_t First = 0x01000000 + Index * 256;
        // The country changes with each block, so neighbouring blocks never share one and a lookup
        // that is off by one block gives a wrong answer.
        const char* pCountry = Index % 3 == 0 ? "AU" : Index % 3 == 1 ? "CN" : "DE";
        char Line[80];
        std::snprintf(Line, sizeof(Line), "%u.%u.%u.0,%u.%u.%u.255,%s\n", First >> 24,
                      (First >> 16) & 255, (First >> 8) & 255, First >> 24, (First >> 16) & 255,
                      (First >> 8) & 255, pCountry);
        Text += Line;
    }
    // Index + 2 stays at four digits or fewer (2 to 1001), so each number is a valid IPv6 group,
    // and these lines are skipped for their family and not for bad syntax.
    for (int Index = 0; Index < 1000; ++Index)
        Text += "2001:" + std::to_string(Index + 2) + "::,2001:" + std::to_string(Index + 2) +
                ":ffff:ffff:ffff:ffff:ffff:ffff,JP\n";
    const std::string Path = Dir.Write("dbip-country-lite-2026-06.csv", Text);
    CIpToCountryDb Db;
    ASSERT_TRUE(LoadIpToCountryDb(WidePath(Path), Db));
    EXPECT_EQ(Db.GetCount(), Ranges);
    EXPECT_EQ(Db.GetCountry(0x01000001), "AU");
    EXPECT_EQ(Db.GetCountry(0x01000101), "CN");
    EXPECT_EQ(Db.GetCountry(0x01000000 + (Ranges - 1) * 256 + 255), "CN");
    EXPECT_EQ(Db.GetCountry(0x01000000 + Ranges * 256), "");
}

// The profiling report lists only regions that ran. A country file whose every line is
// rejected runs the tokenizer (listed with zeros: its runs end only on accepted lines) but never
// the insertion. Checked in a fresh process, where no other test has loaded a table yet.
TEST(IpToCountryDbDeathTest, RejectedLinesLeaveNoInsertLineInTheReport)
{
    // In this style the child starts the test binary anew instead of going on from a fork, so its
    // timers begin empty. It must be set before EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto LoadRejectedLines = []
    {
        CTempDir Dir;
        const std::string Path = Dir.Write("rejected.csv", "ip_range_start,ip_range_end,country\n"
                                                           "2001:db8::,2001:db8::ffff,DE\n");
        CIpToCountryDb Db;
        const bool bLoaded = LoadIpToCountryDb(WidePath(Path), Db);
        const std::string Report = BuildProfilingReport().ToStdString();
        // All conditions must hold together: the file loaded, the load timer ran once, the
        // tokenizer is listed with zeros and the insertion is not listed at all. The exit code
        // carries the result to the parent.
        const bool bExpected =
            bLoaded && TimerCount("ParseIpToCountryDb") == 1 &&
            Report.find(
                "Timer: ParseIpToCountry_Tokinizer TotalTime: 0 Count: 0 Min: 0 Max: 0\n") !=
                std::string::npos &&
            Report.find("ParseIpToCountry_Insert") == std::string::npos;
        // The parent shows the child's stderr when the death test fails, so the report is there to
        // read.
        std::fprintf(stderr, "%s", Report.c_str());
        std::fflush(stderr);
        // Ends the child at once: the toolkit's modules, never shut down here, are no leak.
        std::_Exit(bExpected ? 0 : 1);
    };
    EXPECT_EXIT(LoadRejectedLines(), testing::ExitedWithCode(0), "");
}

// With IPv6 clients included, the file's IPv6 lines give their countries too; the IPv4 table,
// its count (shown in the status bar) and its lookups stay as they are.
TEST(IpToCountryDb, Ipv6LinesAreKeptOnlyWhenAskedFor)
{
    CTempDir Dir;
    // Four IPv6 lines are usable: DE, JP, NL and the long name. They are out of order, and one has
    // capitals and a CRLF ending. The others each break one rule: no country, mixed families, a
    // zone, brackets, a prefix length, or no third field.
    const std::string Path =
        Dir.Write("dbip-country-lite.csv", "1.0.0.0,1.0.0.255,AU\n"
                                           "2.0.0.0,2.0.0.255,FR\n"
                                           "2001:db8:1::,2001:db8:1:ffff:ffff:ffff:ffff:ffff,DE\n"
                                           "2001:200::,2001:218:2000:51:ffff:ffff:ffff:ffff,JP\n"
                                           "2001:DB8::,2001:DB8:0:FFFF:FFFF:FFFF:FFFF:FFFF,NL\r\n"
                                           "2a00::,2a00::ffff,A VERY LONG COUNTRY NAME\n"
                                           "2001:db8:2::,2001:db8:2::ffff,\n"
                                           "2001:db8:3::,1.0.0.0,XX\n"
                                           "2001:db8:4::%eth0,2001:db8:4::ffff,XX\n"
                                           "[2001:db8:5::],[2001:db8:5::ffff],XX\n"
                                           "2001:db8:6::/48,2001:db8:6::ffff,XX\n"
                                           "fe80::1,fe80::1\n");
    struct CCase
    {
        const char* pAddress;
        const char* pCountry;
    };
    // NL ends right where DE begins, at 2001:db8:1::, so both sides of that border are probed.
    // 2001:db7:ffff:... is the last address before NL, and 2001:218:2000:52:: the first after JP.
    const CCase Cases[] = {
        {"2001:db8:1::", "DE"},
        {"2001:db8:1:ffff:ffff:ffff:ffff:ffff", "DE"},
        {"2001:db8:1:2:3:4:5:6", "DE"},
        {"2001:db8:2::", ""},
        {"2001:db8::1", "NL"},
        {"2001:db8:0:ffff:ffff:ffff:ffff:ffff", "NL"},
        {"2001:db8::", "NL"},
        {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", ""},
        {"2001:218:2000:51::1", "JP"},
        {"2001:218:2000:52::", ""},
        {"2a00::1", "A VERY LONG COU"},
        {"2001:db8:3::1", ""},
        {"2001:db8:4::1", ""},
        {"2001:db8:5::1", ""},
        {"2001:db8:6::1", ""},
        {"fe80::1", ""},
        {"::", ""},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", ""},
    };
    for (const bool bInclude : {false, true})
    {
        CIpToCountryDb Db;
        // Set before the load, because it decides which lines are kept while the file is read.
        Db.SetIncludeIpv6(bInclude);
        ASSERT_TRUE(LoadIpToCountryDb(WidePath(Path), Db));
        EXPECT_EQ(Db.GetCount(), 2u);
        EXPECT_EQ(Db.GetCountry(0x01000080), "AU");
        EXPECT_EQ(Db.GetCountry(0x02000000), "FR");
        EXPECT_EQ(Db.GetIpv6Count(), bInclude ? 4u : 0u);
        for (const CCase& Case : Cases)
        {
            CIpv6Number Address;
            ASSERT_TRUE(StrToIpv6Number(Case.pAddress, Address)) << Case.pAddress;
            // The argument's type selects the IPv6 lookup. Without the option, even addresses
            // covered by the file give an empty text.
            EXPECT_EQ(Db.GetCountry(Address), bInclude ? Case.pCountry : "") << Case.pAddress;
        }
    }
    // Lookups wait for the sort, as IPv4 ones do.
    CIpToCountryDb Unsorted;
    CIpv6Number First, Last;
    ASSERT_TRUE(StrToIpv6Number("2001:db8::", First));
    ASSERT_TRUE(StrToIpv6Number("2001:db8::ffff", Last));
    // InsertIpv6 is called directly here, without SetIncludeIpv6; the range needs only the sort to
    // be found.
    Unsorted.InsertIpv6(First, Last, "DE");
    EXPECT_EQ(Unsorted.GetCountry(First), "");
    Unsorted.Sort();
    EXPECT_EQ(Unsorted.GetCountry(First), "DE");
}
