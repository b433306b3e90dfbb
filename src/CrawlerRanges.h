// The address ranges crawler operators publish, and the verdict on a client that claims one of
// their crawlers: "verified" when its address lies in the operator's ranges, "spoofed" when not.
//
// The lists live in a folder "crawler-ranges" of the data folder: an index ("index.txt") names
// each list file with its operator, source address and date taken, and maps family names (as in
// CrawlerFamilies.txt) to operators. A list is JSON (every string value that is an address or a
// prefix counts, whatever its key, so every operator's shape reads) or plain text (one address or
// prefix a line, # comments). An operator is usable only when every one of its lists was read
// and held at least one range: a missing, damaged or empty list makes its families
// "unverified", never "spoofed".
#pragma once

#include "IpPrefix.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum CrawlerVerification : uint8_t
{
    // The client's user agent names no known crawler family.
    VERIFICATION_NONE = 0,
    // It names a family whose operator publishes no (readable) address list.
    VERIFICATION_UNVERIFIED = 1,
    VERIFICATION_VERIFIED = 2,
    VERIFICATION_SPOOFED = 3,
};

// "", "unverified", "verified", "spoofed": the values of the report, the CSV and the filter.
const char* GetCrawlerVerificationKey(CrawlerVerification Verification);
// "", "Unverified", "Verified", "Spoofed".
const char* GetCrawlerVerificationText(CrawlerVerification Verification);

// One list file named by the index, and how reading it went.
struct CCrawlerRangeList
{
    std::string Operator;
    std::string File;
    std::string Source;
    std::string Taken;
    std::string Note;
    size_t Ipv4Count = 0;
    size_t Ipv6Count = 0;
    // Empty when the list was read; otherwise why it was not ("missing", "not JSON", ...).
    std::string Error;
};

class CCrawlerRanges
{
public:
    static constexpr const char* FOLDER_NAME = "crawler-ranges";
    static constexpr const char* INDEX_NAME = "index.txt";
    static constexpr int NO_OPERATOR = -1;

    // Reads DataFolder/crawler-ranges/index.txt and the lists it names, replacing what was
    // loaded. False when the index is missing or no operator ended up usable.
    bool Load(const wxString& DataFolder);
    void Clear();
    // True when some operator has usable ranges.
    bool IsLoaded() const;

    // The operator the index assigns to the family, usable or not, or NO_OPERATOR.
    int FindOperator(std::string_view FamilyName) const;
    // VERIFICATION_UNVERIFIED for NO_OPERATOR or an operator without usable ranges.
    CrawlerVerification Verify(int Operator, uint32_t IpNumber) const;
    CrawlerVerification VerifyIpv6(int Operator, const CIpv6Number& Address) const;
    // The same, looked up by family name; VERIFICATION_NONE for an empty name.
    CrawlerVerification VerifyFamily(std::string_view FamilyName, uint32_t IpNumber) const;

    size_t GetOperatorCount() const { return m_Operators.size(); }
    const std::string& GetOperatorName(int Operator) const;
    bool IsOperatorUsable(int Operator) const;
    // The merged, sorted ranges of a usable operator (empty otherwise).
    const std::vector<CIpv4Range>& GetIpv4Ranges(int Operator) const;
    const std::vector<CIpv6Range>& GetIpv6Ranges(int Operator) const;
    const std::vector<CCrawlerRangeList>& GetLists() const { return m_Lists; }

    // Reads one list text into ranges; false when it is damaged (not JSON and not a clean text
    // list, or no address at all). Exposed for the tests and the refresh check.
    static bool ParseList(std::string_view Text, std::vector<CIpv4Range>& V4,
                          std::vector<CIpv6Range>& V6, std::string& Error);

private:
    struct COperator
    {
        std::string Name;
        std::vector<CIpv4Range> Ipv4;
        std::vector<CIpv6Range> Ipv6;
        bool bUsable = false;
    };

    int OperatorIndex(const std::string& Name);
    static void MergeRanges(std::vector<CIpv4Range>& Ranges);
    static void MergeRanges(std::vector<CIpv6Range>& Ranges);

    std::vector<COperator> m_Operators;
    std::unordered_map<std::string, int> m_FamilyOperators;
    std::vector<CCrawlerRangeList> m_Lists;
};
