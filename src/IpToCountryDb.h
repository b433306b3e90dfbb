// The IPv4 range to country table, loaded once from a DB-IP country-lite style CSV file.
#pragma once

#include "Ipv6Address.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMappedLineReader;

struct IpRange
{
    uint32_t First;
    uint32_t Last;
    // At most 15 characters, zero-terminated, the rest zero-filled.
    char Country[16];
};

// One tokenized CSV line: first,last,country.
struct IpToCountryLine
{
    std::string Country;
    uint32_t First = 0;
    uint32_t Last = 0;
};

struct Ipv6Range
{
    CIpv6Number First;
    CIpv6Number Last;
    // As in IpRange.
    char Country[16];
};

struct Ipv6ToCountryLine
{
    std::string Country;
    CIpv6Number First;
    CIpv6Number Last;
};

class CIpToCountryDb
{
public:
    // Appends a range (the country text is cut to 15 characters); lookups wait for Sort().
    void Insert(uint32_t First, uint32_t Last, const std::string& Country);
    void Sort();
    // Makes room for Count ranges in all, so that loading a big file does not copy the table.
    void Reserve(size_t Count) { m_Ranges.reserve(Count); }
    // The country of the range holding the address, or an empty string.
    std::string GetCountry(uint32_t IpNumber) const;
    size_t GetCount() const { return m_Ranges.size(); }
    bool IsSorted() const { return m_bSorted; }
    // The ranges, in ascending order once sorted.
    const std::vector<IpRange>& GetRanges() const { return m_Ranges; }

    // Whether loading keeps the file's IPv6 lines (in a table of their own, apart from the count
    // above); off by default, when they are skipped like any line that is not IPv4.
    void SetIncludeIpv6(bool bInclude) { m_bIncludeIpv6 = bInclude; }
    bool GetIncludeIpv6() const { return m_bIncludeIpv6; }
    void InsertIpv6(const CIpv6Number& First, const CIpv6Number& Last, const std::string& Country);
    std::string GetCountry(const CIpv6Number& Address) const;
    size_t GetIpv6Count() const { return m_Ipv6Ranges.size(); }

private:
    bool m_bSorted = false;
    bool m_bIncludeIpv6 = false;
    std::vector<IpRange> m_Ranges;
    std::vector<Ipv6Range> m_Ipv6Ranges;
};

// Accepts exactly "IPv4,IPv4,text" with at least one character of text.
bool TokenizeIpToCountryLine(const char* pLine, size_t Length, IpToCountryLine& Out);
// Accepts exactly "IPv6,IPv6,text" with at least one character of text (strict IPv6 texts).
bool TokenizeIpv6ToCountryLine(const char* pLine, size_t Length, Ipv6ToCountryLine& Out);

// Reads every acceptable line of the file into the table and sorts it (timed as
// "ParseIpToCountryDb"). False when the file cannot be opened; the table is then untouched.
bool LoadIpToCountryDb(const std::wstring& FileName, CIpToCountryDb& Db);
// The same from a reader opened by the caller (which may want to know first that it opened).
bool LoadIpToCountryDb(CMappedLineReader& Reader, CIpToCountryDb& Db);

// The first "dbip-country-lite*.csv" file in the folder, or an empty string.
wxString FindIpToCountryDbFile(const wxString& Folder);

// What looking for the country file and loading it gave.
struct CCountryFileLoad
{
    // The file found, with its folder; empty when there is none.
    wxString Path;
    // False when the file found could not be opened (unreadable or empty): the table is then
    // untouched.
    bool bLoaded = false;
    // The ranges in the table afterwards.
    size_t Count = 0;
};

// The folder of the running program, volume included. Works also before (or without) an
// application object, as the command-line commands run.
wxString GetProgramFolder();
// Loads the country file at Path into Db. OnLoading, when set, is called with the path once the
// file is open, before the (long) read.
CCountryFileLoad LoadIpToCountryDbFile(
    const wxString& Path, CIpToCountryDb& Db,
    const std::function<void(const wxString&)>& OnLoading = std::function<void(const wxString&)>());
// Finds the first "dbip-country-lite*.csv" in the folder and loads it into Db, as above.
CCountryFileLoad LoadIpToCountryDbFrom(
    const wxString& Folder, CIpToCountryDb& Db,
    const std::function<void(const wxString&)>& OnLoading = std::function<void(const wxString&)>());
// The same with the folder of the running program: where the window and the command line look.
CCountryFileLoad LoadIpToCountryDbBesideProgram(
    CIpToCountryDb& Db,
    const std::function<void(const wxString&)>& OnLoading = std::function<void(const wxString&)>());
