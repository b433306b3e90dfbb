// Requests for well-known weak spots (wp-login.php, .env, .git/, phpMyAdmin, ...), which
// scanners try on every site. The patterns come from "ProbePaths.txt" in the data folder and,
// because the user already lists such requests there, from "BotRequests.txt": both hold one byte
// pattern per line, found anywhere in the request line, case-sensitive, no comment syntax.
// A "BotRequests.txt" pattern that a plain robots.txt request contains is left out: fetching
// robots.txt is what well-behaved crawlers do, and is counted on its own.
#pragma once

#include "AhoCorasick.h"

#include <wx/string.h>

#include <cstddef>
#include <string>
#include <string_view>

class CProbePaths
{
public:
    static constexpr const char* FILE_NAME = "ProbePaths.txt";
    static constexpr const char* BOT_REQUESTS_FILE_NAME = "BotRequests.txt";

    // Reads both files from the data folder, replacing what was loaded; false when neither gave
    // a pattern.
    bool Load(const wxString& DataFolder);
    // Adds the non-empty lines of a text in the pattern files' format; bFromBotRequests applies
    // the robots.txt rule above. Returns the number of patterns added.
    size_t AddPatterns(std::string_view Text, bool bFromBotRequests);
    void Clear();
    bool IsLoaded() const { return m_PatternCount != 0; }
    // Patterns came from ProbePaths.txt (or were added as such), not only from BotRequests.txt.
    bool HasProbePaths() const { return m_ProbePathCount != 0; }
    size_t GetPatternCount() const { return m_PatternCount; }

    // True when the request line contains a probe pattern. Safe from several threads at once
    // once loaded.
    bool IsProbe(std::string_view Request) const;
    // The probe pattern the request contains (the first occurrence), or an empty text.
    std::string FindProbe(std::string_view Request) const;

private:
    // Built by Load/AddPatterns before any search, so that searching never changes it.
    mutable CAhoCorasick m_Matcher;
    size_t m_PatternCount = 0;
    size_t m_ProbePathCount = 0;
};

// True when the request line asks for /robots.txt (with any method, query or version).
bool IsRobotsTxtRequest(std::string_view Request);
