#include "CrawlerFamilies.h"

#include "DataFile.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>

namespace
{

constexpr uint64_t MAX_FILE_BYTES = uint64_t(16) << 20;
// The set's automaton for all patterns at once; past this it would be rebuilt too often, and
// the patterns are then tried one by one instead.
constexpr int64_t SET_MAX_MEM = int64_t(64) << 20;

struct CPurposeNames
{
    const char* pKey;
    const char* pText;
};

const CPurposeNames PURPOSE_NAMES[PURPOSE_COUNT] = {
    {"", ""},
    {"search", "Search engine"},
    {"ai", "AI crawler"},
    {"seo", "SEO"},
    {"monitoring", "Monitoring"},
    {"ads", "Advertising"},
    {"social", "Social preview"},
    {"feed", "Feed reader"},
    {"archiver", "Archiver"},
    {"academic", "Academic"},
    {"scanner", "Scanner"},
    {"library", "HTTP library"},
    {"automation", "Browser automation"},
};

const CCrawlerFamily NO_CRAWLER_FAMILY;

// User agents are bytes, often not valid UTF-8: Latin-1 makes every pattern and text byte one
// character, so matching is byte for byte.
RE2::Options PatternOptions()
{
    RE2::Options Options;
    Options.set_encoding(RE2::Options::EncodingLatin1);
    Options.set_case_sensitive(true);
    Options.set_log_errors(false);
    return Options;
}

} // namespace

struct CCrawlerFamilies::CMatcher
{
    // Every pattern in one automaton: a user agent is read once whatever the number of patterns.
    // Null when the set could not be compiled.
    std::unique_ptr<RE2::Set> pSet;
    // The same patterns one by one, in file order, for when the set's automaton runs out of
    // memory on some text.
    std::vector<std::unique_ptr<RE2>> Regexes;
};

const char* GetCrawlerPurposeKey(CrawlerPurpose Purpose)
{
    return Purpose < PURPOSE_COUNT ? PURPOSE_NAMES[Purpose].pKey : "";
}

const char* GetCrawlerPurposeText(CrawlerPurpose Purpose)
{
    return Purpose < PURPOSE_COUNT ? PURPOSE_NAMES[Purpose].pText : "";
}

bool FindCrawlerPurpose(std::string_view Key, CrawlerPurpose& Purpose)
{
    if (Key.empty())
        return false;
    for (int i = 1; i < PURPOSE_COUNT; ++i)
        if (Key == PURPOSE_NAMES[i].pKey)
        {
            Purpose = CrawlerPurpose(i);
            return true;
        }
    return false;
}

CCrawlerFamilies::CCrawlerFamilies() = default;
CCrawlerFamilies::~CCrawlerFamilies() = default;

void CCrawlerFamilies::Clear()
{
    m_pMatcher.reset();
    m_PatternFamilies.clear();
    m_Families.clear();
    m_FamilyIndexes.clear();
    m_SkippedLines = 0;
}

bool CCrawlerFamilies::Load(const wxString& DataFolder)
{
    std::string Text;
    if (!ReadDataFile(DataFilePath(DataFolder, FILE_NAME), Text, MAX_FILE_BYTES))
    {
        Clear();
        return false;
    }
    return LoadText(Text);
}

bool CCrawlerFamilies::LoadText(std::string_view Text)
{
    Clear();
    RE2::Options SetOptions = PatternOptions();
    SetOptions.set_max_mem(SET_MAX_MEM);
    auto pMatcher = std::make_unique<CMatcher>();
    pMatcher->pSet = std::make_unique<RE2::Set>(SetOptions, RE2::UNANCHORED);

    size_t Pos = 0;
    std::string_view Line;
    while (NextDataLine(Text, Pos, Line))
    {
        if (Line.empty() || Line[0] == '#')
            continue;
        const size_t Tab1 = Line.find('\t');
        const size_t Tab2 = Tab1 == std::string_view::npos ? Tab1 : Line.find('\t', Tab1 + 1);
        CrawlerPurpose Purpose = PURPOSE_NONE;
        if (Tab2 == std::string_view::npos || Tab1 == 0 || Tab2 + 1 == Line.size() ||
            !FindCrawlerPurpose(Line.substr(Tab1 + 1, Tab2 - Tab1 - 1), Purpose))
        {
            ++m_SkippedLines;
            continue;
        }
        const std::string_view Name = Line.substr(0, Tab1);
        const std::string_view Pattern = Line.substr(Tab2 + 1);
        auto pRegex = std::make_unique<RE2>(re2::StringPiece(Pattern.data(), Pattern.size()),
                                            PatternOptions());
        if (!pRegex->ok() || m_Families.size() >= NO_FAMILY)
        {
            ++m_SkippedLines;
            continue;
        }
        std::string Error;
        if (pMatcher->pSet->Add(re2::StringPiece(Pattern.data(), Pattern.size()), &Error) !=
            int(m_PatternFamilies.size()))
        {
            ++m_SkippedLines;
            continue;
        }
        // Several patterns may share a family; its purpose is that of its first line.
        auto Found = m_FamilyIndexes.find(std::string(Name));
        if (Found == m_FamilyIndexes.end())
        {
            m_Families.push_back(CCrawlerFamily{std::string(Name), Purpose});
            Found =
                m_FamilyIndexes.emplace(std::string(Name), uint16_t(m_Families.size() - 1)).first;
        }
        m_PatternFamilies.push_back(Found->second);
        pMatcher->Regexes.push_back(std::move(pRegex));
    }
    if (m_PatternFamilies.empty())
    {
        const size_t Skipped = m_SkippedLines;
        Clear();
        m_SkippedLines = Skipped;
        return false;
    }
    if (!pMatcher->pSet->Compile())
        pMatcher->pSet.reset();
    m_pMatcher = std::move(pMatcher);
    return true;
}

uint16_t CCrawlerFamilies::FindFamilyOneByOne(std::string_view UserAgent) const
{
    const re2::StringPiece Text(UserAgent.data(), UserAgent.size());
    for (size_t Index = 0; Index < m_pMatcher->Regexes.size(); ++Index)
        if (RE2::PartialMatch(Text, *m_pMatcher->Regexes[Index]))
            return m_PatternFamilies[Index];
    return NO_FAMILY;
}

uint16_t CCrawlerFamilies::FindFamily(std::string_view UserAgent) const
{
    if (!m_pMatcher)
        return NO_FAMILY;
    if (m_pMatcher->pSet)
    {
        std::vector<int> Matches;
        RE2::Set::ErrorInfo Error{};
        if (m_pMatcher->pSet->Match(re2::StringPiece(UserAgent.data(), UserAgent.size()), &Matches,
                                    &Error))
        {
            const int First = *std::min_element(Matches.begin(), Matches.end());
            return m_PatternFamilies[size_t(First)];
        }
        if (Error.kind == RE2::Set::kNoError)
            return NO_FAMILY;
    }
    return FindFamilyOneByOne(UserAgent);
}

uint16_t CCrawlerFamilies::FindFamilyByName(std::string_view Name) const
{
    const auto Found = m_FamilyIndexes.find(std::string(Name));
    return Found != m_FamilyIndexes.end() ? Found->second : NO_FAMILY;
}

const CCrawlerFamily& CCrawlerFamilies::GetFamily(uint16_t Index) const
{
    return Index < m_Families.size() ? m_Families[Index] : NO_CRAWLER_FAMILY;
}
