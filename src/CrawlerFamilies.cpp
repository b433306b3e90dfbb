#include "CrawlerFamilies.h"

#include "DataFile.h"
#include "LiteralAutomaton.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{

constexpr uint64_t MAX_FILE_BYTES = uint64_t(16) << 20;
// The automaton of the patterns that are real regular expressions (a few dozen); past this the
// set gives up on a text, and those patterns are tried one by one.
constexpr int64_t SET_MAX_MEM = int64_t(16) << 20;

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

// The bytes a pattern matches when it is a plain word: characters other than RE2's special ones,
// punctuation escaped with a backslash, and a leading "^" or a trailing "$". False for anything
// else (classes, groups, repeats, "\d", ...), which RE2 then reads.
bool ReadLiteralPattern(std::string_view Pattern, std::string& Literal, bool& bAtStart,
                        bool& bAtEnd)
{
    Literal.clear();
    bAtStart = !Pattern.empty() && Pattern.front() == '^';
    if (bAtStart)
        Pattern.remove_prefix(1);
    bAtEnd = !Pattern.empty() && Pattern.back() == '$' &&
             (Pattern.size() < 2 || Pattern[Pattern.size() - 2] != '\\');
    if (bAtEnd)
        Pattern.remove_suffix(1);
    for (size_t Pos = 0; Pos < Pattern.size(); ++Pos)
    {
        const unsigned char Ch = static_cast<unsigned char>(Pattern[Pos]);
        if (Ch == '\\')
        {
            if (Pos + 1 == Pattern.size())
                return false;
            const unsigned char Next = static_cast<unsigned char>(Pattern[++Pos]);
            if (Next < 0x21 || Next >= 0x7F || std::isalnum(Next))
                return false;
            Literal += char(Next);
            continue;
        }
        if (Ch == 0 || std::strchr("^$.[]()|*+?{}", Ch) != nullptr)
            return false;
        Literal += char(Ch);
    }
    return !Literal.empty() && Literal.size() <= UINT32_MAX;
}

} // namespace

// Nearly all patterns are plain words, at most anchored to the start or the end of the agent:
// those are found all at once by one pass of a literal automaton over the agent, and the few
// real regular expressions by one RE2 set. (One RE2 set of all 1,500 patterns reads an agent
// once too, but its automaton is built anew for most agents, at some 20 microseconds each.)
struct CCrawlerFamilies::CMatcher
{
    struct CLiteralUse
    {
        size_t Pattern = 0;
        bool bAtStart = false;
        bool bAtEnd = false;
    };

    // The file-order index of the first pattern that matches, or SIZE_MAX.
    size_t FindFirst(std::string_view Text) const
    {
        size_t Best = SIZE_MAX;
        Literals.ForEachMatch(
            Text,
            [&](uint32_t Literal, size_t Start)
            {
                for (const CLiteralUse& Use : LiteralUses[Literal])
                {
                    if (Use.Pattern >= Best)
                        break;
                    if ((!Use.bAtStart || Start == 0) &&
                        (!Use.bAtEnd || Start + Literals.GetLength(Literal) == Text.size()))
                    {
                        Best = Use.Pattern;
                        break;
                    }
                }
                return true;
            });
        if (RegexPatterns.empty() || RegexPatterns.front() >= Best)
            return Best;

        const re2::StringPiece Piece(Text.data(), Text.size());
        if (pRegexSet)
        {
            std::vector<int> Matches;
            RE2::Set::ErrorInfo Error{};
            if (pRegexSet->Match(Piece, &Matches, &Error))
            {
                for (int Index : Matches)
                    Best = std::min(Best, RegexPatterns[size_t(Index)]);
                return Best;
            }
            if (Error.kind == RE2::Set::kNoError)
                return Best;
        }
        for (size_t Index = 0; Index < Regexes.size(); ++Index)
        {
            if (RegexPatterns[Index] >= Best)
                break;
            if (RE2::PartialMatch(Piece, *Regexes[Index]))
                return RegexPatterns[Index];
        }
        return Best;
    }

    CLiteralAutomaton Literals;
    // The uses of each literal of the automaton, in file order.
    std::vector<std::vector<CLiteralUse>> LiteralUses;
    // The real regular expressions, in file order: all in one set, and one by one for when the
    // set gives up on a text.
    std::unique_ptr<RE2::Set> pRegexSet;
    std::vector<size_t> RegexPatterns;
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
    auto pMatcher = std::make_unique<CMatcher>();
    RE2::Options SetOptions = PatternOptions();
    SetOptions.set_max_mem(SET_MAX_MEM);
    auto pSet = std::make_unique<RE2::Set>(SetOptions, RE2::UNANCHORED);

    size_t Pos = 0;
    std::string_view Line;
    std::string Literal;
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
        auto Found = m_FamilyIndexes.find(std::string(Name));
        if (Found == m_FamilyIndexes.end() && m_Families.size() + 1 >= NO_FAMILY)
        {
            ++m_SkippedLines;
            continue;
        }
        // Every pattern must be one RE2 accepts, whichever way it is matched.
        const re2::StringPiece PatternText(Pattern.data(), Pattern.size());
        auto pRegex = std::make_unique<RE2>(PatternText, PatternOptions());
        if (!pRegex->ok())
        {
            ++m_SkippedLines;
            continue;
        }
        const size_t PatternIndex = m_PatternFamilies.size();
        bool bAtStart = false;
        bool bAtEnd = false;
        if (ReadLiteralPattern(Pattern, Literal, bAtStart, bAtEnd))
        {
            const uint32_t Id = pMatcher->Literals.Add(Literal);
            if (Id == CLiteralAutomaton::NO_LITERAL)
            {
                ++m_SkippedLines;
                continue;
            }
            if (Id >= pMatcher->LiteralUses.size())
                pMatcher->LiteralUses.resize(Id + 1);
            pMatcher->LiteralUses[Id].push_back(
                CMatcher::CLiteralUse{PatternIndex, bAtStart, bAtEnd});
        }
        else
        {
            if (pSet->Add(PatternText, nullptr) != int(pMatcher->RegexPatterns.size()))
            {
                ++m_SkippedLines;
                continue;
            }
            pMatcher->RegexPatterns.push_back(PatternIndex);
            pMatcher->Regexes.push_back(std::move(pRegex));
        }
        // Several patterns may share a family; its purpose is that of its first line.
        if (Found == m_FamilyIndexes.end())
        {
            m_Families.push_back(CCrawlerFamily{std::string(Name), Purpose});
            Found =
                m_FamilyIndexes.emplace(std::string(Name), uint16_t(m_Families.size() - 1)).first;
        }
        m_PatternFamilies.push_back(Found->second);
    }
    if (m_PatternFamilies.empty())
    {
        const size_t Skipped = m_SkippedLines;
        Clear();
        m_SkippedLines = Skipped;
        return false;
    }
    pMatcher->Literals.Build();
    if (!pMatcher->RegexPatterns.empty() && pSet->Compile())
        pMatcher->pRegexSet = std::move(pSet);
    m_pMatcher = std::move(pMatcher);
    return true;
}

uint16_t CCrawlerFamilies::FindFamily(std::string_view UserAgent) const
{
    if (!m_pMatcher)
        return NO_FAMILY;
    const size_t First = m_pMatcher->FindFirst(UserAgent);
    return First == SIZE_MAX ? NO_FAMILY : m_PatternFamilies[First];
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
