// Crawler families: which known crawler a user agent names ("Googlebot", "GPTBot",
// "python-requests", ...) and what it is for. The list comes from "CrawlerFamilies.txt" in the
// data folder, one "name<TAB>purpose<TAB>pattern" a line; the patterns are RE2 regular
// expressions matched case-sensitively anywhere in the user agent, byte for byte. The first line
// whose pattern matches names the agent, so the file lists specific patterns above generic ones
// ("Googlebot-Image" above "Googlebot", named crawlers above the HTTP libraries they use).
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum CrawlerPurpose : uint8_t
{
    PURPOSE_NONE = 0,
    PURPOSE_SEARCH,
    PURPOSE_AI,
    PURPOSE_SEO,
    PURPOSE_MONITORING,
    PURPOSE_ADS,
    PURPOSE_SOCIAL,
    PURPOSE_FEED,
    PURPOSE_ARCHIVER,
    PURPOSE_ACADEMIC,
    PURPOSE_SCANNER,
    PURPOSE_LIBRARY,
    PURPOSE_AUTOMATION,
    PURPOSE_COUNT
};

// The short filter key of a purpose ("search", "ai", "seo", "monitoring", "ads", "social",
// "feed", "archiver", "academic", "scanner", "library", "automation"); "" for PURPOSE_NONE. The
// same keys name the purposes in CrawlerFamilies.txt, the report and the CSV.
const char* GetCrawlerPurposeKey(CrawlerPurpose Purpose);
// The display text ("Search engine", "AI crawler", "SEO", "Monitoring", "Advertising",
// "Social preview", "Feed reader", "Archiver", "Academic", "Scanner", "HTTP library",
// "Browser automation"); "" for PURPOSE_NONE.
const char* GetCrawlerPurposeText(CrawlerPurpose Purpose);
// The purpose of a key; false (Purpose untouched) for an unknown or empty key.
bool FindCrawlerPurpose(std::string_view Key, CrawlerPurpose& Purpose);

struct CCrawlerFamily
{
    std::string Name;
    CrawlerPurpose Purpose = PURPOSE_NONE;
};

class CCrawlerFamilies
{
public:
    static constexpr const char* FILE_NAME = "CrawlerFamilies.txt";
    static constexpr uint16_t NO_FAMILY = 0xFFFF;

    CCrawlerFamilies();
    ~CCrawlerFamilies();
    CCrawlerFamilies(const CCrawlerFamilies&) = delete;
    CCrawlerFamilies& operator=(const CCrawlerFamilies&) = delete;

    // Reads DataFolder/CrawlerFamilies.txt, replacing what was loaded; false when the file is
    // missing or holds no usable line. Lines with an unknown purpose, too few fields or a pattern
    // RE2 refuses are skipped (and counted).
    bool Load(const wxString& DataFolder);
    // The same from a text in the file's format.
    bool LoadText(std::string_view Text);
    void Clear();
    bool IsLoaded() const { return !m_PatternFamilies.empty(); }

    // The family of the first pattern, in file order, that matches the user agent, or NO_FAMILY.
    // Safe to call from several threads at once.
    uint16_t FindFamily(std::string_view UserAgent) const;
    // The index of the family with that exact name, or NO_FAMILY.
    uint16_t FindFamilyByName(std::string_view Name) const;

    size_t GetFamilyCount() const { return m_Families.size(); }
    // Index below GetFamilyCount(); an empty family for anything else.
    const CCrawlerFamily& GetFamily(uint16_t Index) const;
    size_t GetPatternCount() const { return m_PatternFamilies.size(); }
    size_t GetSkippedLineCount() const { return m_SkippedLines; }

private:
    // The compiled patterns (RE2 stays out of this header); built by LoadText, never changed
    // by a search.
    struct CMatcher;

    std::unique_ptr<CMatcher> m_pMatcher;
    // The family of each pattern, in file order.
    std::vector<uint16_t> m_PatternFamilies;
    std::vector<CCrawlerFamily> m_Families;
    std::unordered_map<std::string, uint16_t> m_FamilyIndexes;
    size_t m_SkippedLines = 0;
};
