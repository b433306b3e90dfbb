/*
 * Reads operators' published address lists and decides whether an address belongs to an operator.
 * Load goes through the index file, where "family" lines tie a family name to an operator and
 * "list" lines name a file that ParseList turns into ranges. Once all lists are in, the ranges of
 * each usable operator are sorted and merged, which the binary search behind Verify and VerifyIpv6
 * depends on. An operator with a failed list, or with none, is unusable and gives
 * VERIFICATION_UNVERIFIED. Operators are known by their index in m_Operators, valid until the next
 * Clear or Load.
 */
#include "CrawlerRanges.h"

#include "DataFile.h"
#include "JsonStrings.h"

#include <algorithm>

namespace
{

// Operators' lists are tens of kilobytes; anything near this is not one.
constexpr uint64_t MAX_LIST_BYTES = uint64_t(64) << 20;
constexpr uint64_t MAX_INDEX_BYTES = uint64_t(1) << 20;

// The getters return references, so a bad index needs an empty object that outlives the call.
const std::vector<CIpv4Range> NO_IPV4_RANGES;
const std::vector<CIpv6Range> NO_IPV6_RANGES;
const std::string NO_NAME;

bool IsBlank(char Ch)
{
    return Ch == ' ' || Ch == '\t' || Ch == '\r' || Ch == '\n';
}

// Publishers have shipped prefixes with invisible characters in them (a zero-width space in
// Bing's list for a while): they are dropped, with the blanks around the text.
std::string CleanAddressText(std::string_view Text)
{
    static const std::string_view INVISIBLE[] = {
        "\xE2\x80\x8B", // zero-width space
        "\xE2\x80\x8C", // zero-width non-joiner
        "\xE2\x80\x8D", // zero-width joiner
        "\xE2\x81\xA0", // word joiner
        "\xEF\xBB\xBF", // byte order mark
    };
    std::string Clean;
    Clean.reserve(Text.size());
    for (size_t Pos = 0; Pos < Text.size();)
    {
        bool bInvisible = false;
        // Near the end of the text substr yields fewer bytes than a mark has, so the comparison
        // fails without reading past the end.
        for (std::string_view Mark : INVISIBLE)
            if (Text.substr(Pos, Mark.size()) == Mark)
            {
                Pos += Mark.size();
                bInvisible = true;
                break;
            }
        if (bInvisible)
            continue;
        if (!IsBlank(Text[Pos]))
            Clean += Text[Pos];
        ++Pos;
    }
    return Clean;
}

// Empty fields are kept, so positions stay fixed: "a", two tabs and "b" give "a", "" and "b".
// There is at least one field, even for an empty line, so Fields[0] exists. The views point into
// Line and live no longer than its text.
std::vector<std::string_view> SplitTabs(std::string_view Line)
{
    std::vector<std::string_view> Fields;
    size_t Pos = 0;
    for (;;)
    {
        const size_t Tab = Line.find('\t', Pos);
        Fields.push_back(Line.substr(Pos, Tab == std::string_view::npos ? Tab : Tab - Pos));
        if (Tab == std::string_view::npos)
            return Fields;
        Pos = Tab + 1;
    }
}

// Ranges must be sorted by First and must not overlap, as MergeRanges leaves them; otherwise the
// one range looked at could be the wrong one. With 10-20 and 30-40, address 25 finds 30-40 as the
// next range, steps back to 10-20 and fails because 25 is past 20.
template <class CRange>
bool RangeContains(const std::vector<CRange>& Ranges, const decltype(CRange::First)& Address)
{
    // The first range that starts after the address; the one before it may hold the address.
    auto Next = std::upper_bound(Ranges.begin(), Ranges.end(), Address,
                                 [](const auto& Value, const CRange& Range)
                                 { return Value < Range.First; });
    // Every range starts after the address, or there are no ranges: stepping back would leave the
    // vector.
    if (Next == Ranges.begin())
        return false;
    --Next;
    return Address <= Next->Last;
}

} // namespace

const char* GetCrawlerVerificationKey(CrawlerVerification Verification)
{
    switch (Verification)
    {
    case VERIFICATION_NONE:
        return "";
    case VERIFICATION_UNVERIFIED:
        return "unverified";
    case VERIFICATION_VERIFIED:
        return "verified";
    case VERIFICATION_SPOOFED:
        return "spoofed";
    }
    return "";
}

const char* GetCrawlerVerificationText(CrawlerVerification Verification)
{
    switch (Verification)
    {
    case VERIFICATION_NONE:
        return "";
    case VERIFICATION_UNVERIFIED:
        return "Unverified";
    case VERIFICATION_VERIFIED:
        return "Verified";
    case VERIFICATION_SPOOFED:
        return "Spoofed";
    }
    return "";
}

// Accepts JSON or plain text, told apart by the first character that is not blank. On failure
// Error is set and V4 and V6 may still hold entries read before the bad line, so the caller must
// check for an error before using them.
bool CCrawlerRanges::ParseList(std::string_view Text, std::vector<CIpv4Range>& V4,
                               std::vector<CIpv6Range>& V6, std::string& Error)
{
    V4.clear();
    V6.clear();
    Error.clear();
    // The mark has to go first, or it would hide the opening bracket and JSON would be read as
    // plain text.
    if (Text.substr(0, 3) == "\xEF\xBB\xBF")
        Text.remove_prefix(3);
    size_t First = 0;
    while (First < Text.size() && IsBlank(Text[First]))
        ++First;
    CIpv4Range Range4;
    CIpv6Range Range6;
    // Puts the item into the vector of its address kind; false when it is no prefix at all.
    auto Add = [&](std::string_view Item)
    {
        const IpPrefixKind Kind = ParseIpPrefix(CleanAddressText(Item), Range4, Range6);
        if (Kind == IP_PREFIX_V4)
            V4.push_back(Range4);
        else if (Kind == IP_PREFIX_V6)
            V6.push_back(Range6);
        return Kind != IP_PREFIX_NONE;
    };

    if (First < Text.size() && (Text[First] == '{' || Text[First] == '['))
    {
        std::vector<std::string> Values;
        if (!CollectJsonStrings(Text, Values))
        {
            Error = "damaged JSON";
            return false;
        }
        // The result is ignored on purpose: the strings of a JSON file may include other texts,
        // such as dates, and those are passed over.
        for (const std::string& Value : Values)
            Add(Value);
    }
    else
    {
        // A text list may hold nothing but addresses and comments: anything else (an HTML error
        // page saved in its place) makes the whole list untrustworthy.
        size_t Pos = 0;
        std::string_view Line;
        while (NextDataLine(Text, Pos, Line))
        {
            const std::string Clean = CleanAddressText(Line);
            // Only a "#" at the start of the line, after cleaning, makes it a comment.
            if (Clean.empty() || Clean[0] == '#')
                continue;
            if (!Add(Clean))
            {
                Error = "not an address list";
                return false;
            }
        }
    }
    // Reached by an empty file, one with comments only, or JSON without a single prefix. Accepting
    // it would make every address look spoofed.
    if (V4.empty() && V6.empty())
    {
        Error = "no address";
        return false;
    }
    return true;
}

void CCrawlerRanges::MergeRanges(std::vector<CIpv4Range>& Ranges)
{
    std::sort(Ranges.begin(), Ranges.end(),
              [](const CIpv4Range& A, const CIpv4Range& B) { return A.First < B.First; });
    size_t Out = 0;
    for (const CIpv4Range& Range : Ranges)
    {
        // Last + 1 would wrap to 0 at the highest address, so that case is tested first; whatever
        // follows in sorted order must then overlap. The larger Last is kept because a range may
        // lie wholly inside the one before.
        if (Out > 0 &&
            (Ranges[Out - 1].Last == UINT32_MAX || Range.First <= Ranges[Out - 1].Last + 1))
            Ranges[Out - 1].Last = std::max(Ranges[Out - 1].Last, Range.Last);
        else
            Ranges[Out++] = Range;
    }
    Ranges.resize(Out);
}

void CCrawlerRanges::MergeRanges(std::vector<CIpv6Range>& Ranges)
{
    std::sort(Ranges.begin(), Ranges.end(),
              [](const CIpv6Range& A, const CIpv6Range& B) { return A.First < B.First; });
    size_t Out = 0;
    for (const CIpv6Range& Range : Ranges)
    {
        // Overlapping or touching: the next address after the previous range is not past this one.
        bool bJoin = false;
        if (Out > 0)
        {
            const CIpv6Number& Last = Ranges[Out - 1].Last;
            CIpv6Number After = Last;
            // Carries into the high half: after a /64 that ends in all ones, the next address is
            // the start of the following /64.
            if (++After.Low == 0)
                ++After.High;
            // The very last address has no successor and After has wrapped to zero, so the join is
            // decided without it.
            const bool bLastIsMax = Last.High == UINT64_MAX && Last.Low == UINT64_MAX;
            bJoin = bLastIsMax || Range.First <= After;
        }
        if (bJoin)
        {
            if (Ranges[Out - 1].Last < Range.Last)
                Ranges[Out - 1].Last = Range.Last;
        }
        else
            Ranges[Out++] = Range;
    }
    Ranges.resize(Out);
}

// Finds the operator by exact name or appends it, so "family" and "list" lines may come in any
// order. A new one starts usable and without ranges; Load settles its final state.
int CCrawlerRanges::OperatorIndex(const std::string& Name)
{
    for (size_t i = 0; i < m_Operators.size(); ++i)
        if (m_Operators[i].Name == Name)
            return int(i);
    m_Operators.push_back(COperator{Name, {}, {}, true});
    return int(m_Operators.size() - 1);
}

void CCrawlerRanges::Clear()
{
    m_Operators.clear();
    m_FamilyOperators.clear();
    m_Lists.clear();
}

bool CCrawlerRanges::Load(const wxString& DataFolder)
{
    Clear();
    const wxString Folder = DataFilePath(DataFolder, FOLDER_NAME);
    std::string Index;
    if (!ReadDataFile(DataFilePath(Folder, INDEX_NAME), Index, MAX_INDEX_BYTES))
        return false;

    size_t Pos = 0;
    std::string_view Line;
    while (NextDataLine(Index, Pos, Line))
    {
        if (Line.empty() || Line[0] == '#')
            continue;
        const std::vector<std::string_view> Fields = SplitTabs(Line);
        if (Fields[0] == "family" && Fields.size() >= 3 && !Fields[1].empty() && !Fields[2].empty())
        {
            // A family named twice keeps the operator of its later line.
            m_FamilyOperators[std::string(Fields[1])] = OperatorIndex(std::string(Fields[2]));
            continue;
        }
        // Unknown keywords and lines with missing fields are skipped without a trace in m_Lists.
        if (Fields[0] != "list" || Fields.size() < 3 || Fields[1].empty() || Fields[2].empty())
            continue;
        CCrawlerRangeList List;
        List.Operator = std::string(Fields[1]);
        List.File = std::string(Fields[2]);
        if (Fields.size() > 3)
            List.Source = std::string(Fields[3]);
        if (Fields.size() > 4)
            List.Taken = std::string(Fields[4]);
        if (Fields.size() > 5)
            List.Note = std::string(Fields[5]);
        // OperatorIndex may grow the vector and move its elements, so the reference is taken after
        // the call and used only until the next line.
        COperator& Operator = m_Operators[size_t(OperatorIndex(List.Operator))];

        std::string Text;
        std::vector<CIpv4Range> V4;
        std::vector<CIpv6Range> V6;
        // A file name must stay inside the folder.
        if (List.File.find('/') != std::string::npos || List.File.find('\\') != std::string::npos ||
            List.File == "..")
            List.Error = "bad file name";
        else if (!ReadDataFile(DataFilePath(Folder, wxString::FromUTF8(List.File.c_str())), Text,
                               MAX_LIST_BYTES))
            List.Error = "missing";
        else
            ParseList(Text, V4, V6, List.Error);
        // One failed list spoils the whole operator, even if its others were read: with part of
        // the ranges gone, a genuine crawler could be called spoofed.
        if (List.Error.empty())
        {
            // Counts are taken before merging, so they can exceed the number of ranges the
            // operator ends up with.
            List.Ipv4Count = V4.size();
            List.Ipv6Count = V6.size();
            Operator.Ipv4.insert(Operator.Ipv4.end(), V4.begin(), V4.end());
            Operator.Ipv6.insert(Operator.Ipv6.end(), V6.begin(), V6.end());
        }
        else
            Operator.bUsable = false;
        // Failed lists are recorded too, with their Error.
        m_Lists.push_back(std::move(List));
    }

    for (COperator& Operator : m_Operators)
    {
        // An operator named by families only has no list at all.
        const bool bHasList = std::any_of(m_Lists.begin(), m_Lists.end(),
                                          [&](const CCrawlerRangeList& List)
                                          { return List.Operator == Operator.Name; });
        // Without a list the operator would have no ranges, and every address would count as
        // spoofed.
        Operator.bUsable = Operator.bUsable && bHasList;
        if (!Operator.bUsable)
        {
            // Drops what its readable lists gave, so no partial ranges remain.
            Operator.Ipv4.clear();
            Operator.Ipv6.clear();
            continue;
        }
        MergeRanges(Operator.Ipv4);
        MergeRanges(Operator.Ipv6);
    }
    return IsLoaded();
}

bool CCrawlerRanges::IsLoaded() const
{
    return std::any_of(m_Operators.begin(), m_Operators.end(),
                       [](const COperator& Operator) { return Operator.bUsable; });
}

int CCrawlerRanges::FindOperator(std::string_view FamilyName) const
{
    const auto Found = m_FamilyOperators.find(std::string(FamilyName));
    // The operator found may still be unusable; Verify tests that.
    return Found != m_FamilyOperators.end() ? Found->second : NO_OPERATOR;
}

bool CCrawlerRanges::IsOperatorUsable(int Operator) const
{
    return Operator >= 0 && size_t(Operator) < m_Operators.size() &&
           m_Operators[size_t(Operator)].bUsable;
}

const std::string& CCrawlerRanges::GetOperatorName(int Operator) const
{
    if (Operator < 0 || size_t(Operator) >= m_Operators.size())
        return NO_NAME;
    return m_Operators[size_t(Operator)].Name;
}

const std::vector<CIpv4Range>& CCrawlerRanges::GetIpv4Ranges(int Operator) const
{
    return IsOperatorUsable(Operator) ? m_Operators[size_t(Operator)].Ipv4 : NO_IPV4_RANGES;
}

const std::vector<CIpv6Range>& CCrawlerRanges::GetIpv6Ranges(int Operator) const
{
    return IsOperatorUsable(Operator) ? m_Operators[size_t(Operator)].Ipv6 : NO_IPV6_RANGES;
}

CrawlerVerification CCrawlerRanges::Verify(int Operator, uint32_t IpNumber) const
{
    // Also catches an index outside the table, so the access below stays in bounds.
    if (!IsOperatorUsable(Operator))
        return VERIFICATION_UNVERIFIED;
    // Only ranges of the same address kind count: an operator with IPv6 ranges alone makes every
    // IPv4 address spoofed.
    return RangeContains(m_Operators[size_t(Operator)].Ipv4, IpNumber) ? VERIFICATION_VERIFIED
                                                                       : VERIFICATION_SPOOFED;
}

CrawlerVerification CCrawlerRanges::VerifyIpv6(int Operator, const CIpv6Number& Address) const
{
    if (!IsOperatorUsable(Operator))
        return VERIFICATION_UNVERIFIED;
    return RangeContains(m_Operators[size_t(Operator)].Ipv6, Address) ? VERIFICATION_VERIFIED
                                                                      : VERIFICATION_SPOOFED;
}

CrawlerVerification CCrawlerRanges::VerifyFamily(std::string_view FamilyName,
                                                 uint32_t IpNumber) const
{
    // No name means no crawler to judge, which differs from a named family whose ranges are not
    // known.
    if (FamilyName.empty())
        return VERIFICATION_NONE;
    return Verify(FindOperator(FamilyName), IpNumber);
}
