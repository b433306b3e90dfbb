#include "IpToCountryDb.h"

#include "IpAddress.h"
#include "LineReader.h"
#include "LogItems.h"
#include "ProfilingTimer.h"

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/string.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace
{
// The country code into a range's fixed field, cut to fit and ended by a NUL.
template <size_t Size> void CopyCountry(char (&Field)[Size], const std::string& Country)
{
    std::memset(Field, 0, Size);
    std::memcpy(Field, Country.data(), std::min(Country.size(), Size - 1));
}
} // namespace

void CIpToCountryDb::Insert(uint32_t First, uint32_t Last, const std::string& Country)
{
    IpRange Range;
    Range.First = First;
    Range.Last = Last;
    CopyCountry(Range.Country, Country);
    m_Ranges.push_back(Range);
    m_bSorted = false;
}

void CIpToCountryDb::Sort()
{
    std::sort(m_Ranges.begin(), m_Ranges.end(),
              [](const IpRange& Left, const IpRange& Right) { return Left.Last < Right.Last; });
    std::sort(m_Ipv6Ranges.begin(), m_Ipv6Ranges.end(),
              [](const Ipv6Range& Left, const Ipv6Range& Right) { return Left.Last < Right.Last; });
    m_bSorted = true;
}

void CIpToCountryDb::InsertIpv6(const CIpv6Number& First, const CIpv6Number& Last,
                                const std::string& Country)
{
    Ipv6Range Range;
    Range.First = First;
    Range.Last = Last;
    CopyCountry(Range.Country, Country);
    m_Ipv6Ranges.push_back(Range);
    m_bSorted = false;
}

// Searched as the IPv4 table is: the first range not ending before the address.
std::string CIpToCountryDb::GetCountry(const CIpv6Number& Address) const
{
    if (!m_bSorted)
        return std::string();
    auto Found = std::lower_bound(m_Ipv6Ranges.begin(), m_Ipv6Ranges.end(), Address,
                                  [](const Ipv6Range& Range, const CIpv6Number& Number)
                                  { return Range.Last < Number; });
    if (Found == m_Ipv6Ranges.end() || Address < Found->First)
        return std::string();
    return std::string(Found->Country, strnlen(Found->Country, sizeof(Found->Country)));
}

std::string CIpToCountryDb::GetCountry(uint32_t IpNumber) const
{
    // Binary search needs the order that only Sort() establishes.
    if (!m_bSorted)
        return std::string();
    auto Found =
        std::lower_bound(m_Ranges.begin(), m_Ranges.end(), IpNumber,
                         [](const IpRange& Range, uint32_t Ip) { return Range.Last < Ip; });
    if (Found == m_Ranges.end() || Found->First > IpNumber)
        return std::string();
    return std::string(Found->Country, strnlen(Found->Country, sizeof(Found->Country)));
}

bool TokenizeIpToCountryLine(const char* pLine, size_t Length, IpToCountryLine& Out)
{
    Out.Country.clear();
    Out.First = 0;
    Out.Last = 0;
    const std::string_view Line(pLine, Length);
    const size_t FirstComma = Line.find(',');
    if (FirstComma == std::string_view::npos)
        return false;
    const size_t SecondComma = Line.find(',', FirstComma + 1);
    if (SecondComma == std::string_view::npos || SecondComma + 1 == Line.size())
        return false;
    if (!StrToIpNumber(pLine, FirstComma, Out.First))
        return false;
    if (!StrToIpNumber(pLine + FirstComma + 1, SecondComma - FirstComma - 1, Out.Last))
        return false;
    Out.Country.assign(Line.substr(SecondComma + 1));
    return true;
}

bool TokenizeIpv6ToCountryLine(const char* pLine, size_t Length, Ipv6ToCountryLine& Out)
{
    Out = Ipv6ToCountryLine();
    const std::string_view Line(pLine, Length);
    const size_t FirstComma = Line.find(',');
    if (FirstComma == std::string_view::npos)
        return false;
    const size_t SecondComma = Line.find(',', FirstComma + 1);
    if (SecondComma == std::string_view::npos || SecondComma + 1 == Line.size())
        return false;
    if (!StrToIpv6Number(Line.substr(0, FirstComma), Out.First) ||
        !StrToIpv6Number(Line.substr(FirstComma + 1, SecondComma - FirstComma - 1), Out.Last))
    {
        Out = Ipv6ToCountryLine();
        return false;
    }
    Out.Country.assign(Line.substr(SecondComma + 1));
    return true;
}

bool LoadIpToCountryDb(const std::wstring& FileName, CIpToCountryDb& Db)
{
    CMappedLineReader Reader(FileName);
    return LoadIpToCountryDb(Reader, Db);
}

bool LoadIpToCountryDb(CMappedLineReader& Reader, CIpToCountryDb& Db)
{
    if (!Reader.IsOpen())
        return false;

    PROFILING_TIMER(LoadTimer, "ParseIpToCountryDb");
    LoadTimer.Start();
    // An IPv4 line is at least 16 bytes long ("1.0.0.0,1.0.0.1,X").
    Db.Reserve(Db.GetCount() + CapReservation(Reader.GetSize() / 16, sizeof(IpRange)));
    // The two per-line regions are timed with the cheap accumulators and folded in at the end.
    CRunAccumulator TokenizerRuns;
    CRunAccumulator InsertRuns;
    std::string_view Line;
    IpToCountryLine Tokens;
    Ipv6ToCountryLine Ipv6Tokens;
    bool bAnyLine = false;
    while (Reader.ReadLine(Line))
    {
        bAnyLine = true;
        // Rejected lines (IPv6, header, quoted fields) leave the tokenizer run unfinished on
        // purpose, so that its count is the number of accepted lines.
        const uint64_t TokenizerStart = CRunAccumulator::ReadTicks();
        if (!TokenizeIpToCountryLine(Line.data(), Line.size(), Tokens))
        {
            // The IPv6 lines stand after the IPv4 ones; they are neither timed nor counted
            // with them.
            if (Db.GetIncludeIpv6() &&
                TokenizeIpv6ToCountryLine(Line.data(), Line.size(), Ipv6Tokens))
                Db.InsertIpv6(Ipv6Tokens.First, Ipv6Tokens.Last, Ipv6Tokens.Country);
            continue;
        }
        TokenizerRuns.AddRunSince(TokenizerStart);

        const uint64_t InsertStart = CRunAccumulator::ReadTicks();
        Db.Insert(Tokens.First, Tokens.Last, Tokens.Country);
        InsertRuns.AddRunSince(InsertStart);
    }
    Db.Sort();
    // A region is registered only once it ran: the tokenizer when a line was read (its runs
    // count accepted lines only), the insertion when a line was accepted.
    if (bAnyLine)
    {
        PROFILING_TIMER(TokenizerTimer, "ParseIpToCountry_Tokinizer");
        TokenizerRuns.Flush(TokenizerTimer);
    }
    if (InsertRuns.GetCount() > 0)
    {
        PROFILING_TIMER(InsertTimer, "ParseIpToCountry_Insert");
        InsertRuns.Flush(InsertTimer);
    }
    LoadTimer.Stop();
    return true;
}

wxString FindIpToCountryDbFile(const wxString& Folder)
{
    if (!wxDir::Exists(Folder))
        return wxString();
    return wxDir::FindFirst(Folder, "dbip-country-lite*.csv", wxDIR_FILES | wxDIR_NO_FOLLOW);
}

wxString GetProgramFolder()
{
    // The paths helper needs an application object for its traits; a console one starts no
    // toolkit and needs no display.
    std::unique_ptr<wxAppConsole> pApp;
    if (wxApp::GetInstance() == nullptr)
    {
        pApp = std::make_unique<wxAppConsole>();
        wxApp::SetInstance(pApp.get());
    }
    const wxString Folder =
        wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath(wxPATH_GET_VOLUME);
    if (pApp)
        wxApp::SetInstance(nullptr);
    return Folder;
}

CCountryFileLoad LoadIpToCountryDbFile(const wxString& Path, CIpToCountryDb& Db,
                                       const std::function<void(const wxString&)>& OnLoading)
{
    CCountryFileLoad Result;
    Result.Path = Path;
    if (!Path.empty())
    {
        CMappedLineReader Reader(Path.ToStdWstring());
        if (Reader.IsOpen())
        {
            if (OnLoading)
                OnLoading(Path);
            Result.bLoaded = LoadIpToCountryDb(Reader, Db);
        }
    }
    Result.Count = Db.GetCount();
    return Result;
}

CCountryFileLoad LoadIpToCountryDbFrom(const wxString& Folder, CIpToCountryDb& Db,
                                       const std::function<void(const wxString&)>& OnLoading)
{
    return LoadIpToCountryDbFile(FindIpToCountryDbFile(Folder), Db, OnLoading);
}

CCountryFileLoad
LoadIpToCountryDbBesideProgram(CIpToCountryDb& Db,
                               const std::function<void(const wxString&)>& OnLoading)
{
    return LoadIpToCountryDbFrom(GetProgramFolder(), Db, OnLoading);
}
