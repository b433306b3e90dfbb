/*
 * Finds known probe patterns in request lines with a single matcher fed from two pattern files.
 * Loading clears the old state, adds the lines of each readable file and builds the matcher; the
 * searches then only consult it, and the pattern count keeps them from using it while it holds
 * nothing.
 */
#include "ProbePaths.h"

#include "DataFile.h"

#include <cstdint>

namespace
{

constexpr uint64_t MAX_FILE_BYTES = uint64_t(16) << 20;
constexpr std::string_view ROBOTS_REQUEST = "GET /robots.txt HTTP/1.1";

} // namespace

bool IsRobotsTxtRequest(std::string_view Request)
{
    const size_t Blank = Request.find(' ');
    if (Blank == std::string_view::npos)
        return false;
    constexpr std::string_view PATH = "/robots.txt";
    const std::string_view Rest = Request.substr(Blank + 1);
    if (Rest.substr(0, PATH.size()) != PATH)
        return false;
    // The path must end here: "/robots.txt?x=1" passes, "/robots.txt.bak" does not. The size test
    // comes first so that the index stays in range.
    return Rest.size() == PATH.size() || Rest[PATH.size()] == ' ' || Rest[PATH.size()] == '?';
}

void CProbePaths::Clear()
{
    m_Matcher = CAhoCorasick();
    m_PatternCount = 0;
    m_ProbePathCount = 0;
}

size_t CProbePaths::AddPatterns(std::string_view Text, bool bFromBotRequests)
{
    size_t Added = 0;
    size_t Pos = 0;
    std::string_view Line;
    while (NextDataLine(Text, Pos, Line))
    {
        if (Line.empty() || Line.size() > UINT32_MAX)
            continue;
        // The pattern is sought in the robots.txt request, not the reverse: "GET /" is dropped,
        // "/robots.txt.bak" is kept.
        if (bFromBotRequests && ROBOTS_REQUEST.find(Line) != std::string_view::npos)
            continue;
        m_Matcher.AddPattern(Line.data(), uint32_t(Line.size()));
        ++Added;
    }
    m_PatternCount += Added;
    if (!bFromBotRequests)
        m_ProbePathCount += Added;
    m_Matcher.Build();
    return Added;
}

bool CProbePaths::Load(const wxString& DataFolder)
{
    Clear();
    std::string Text;
    // A file that cannot be read adds nothing; one pattern from either file is enough for success.
    if (ReadDataFile(DataFilePath(DataFolder, FILE_NAME), Text, MAX_FILE_BYTES))
        AddPatterns(Text, false);
    if (ReadDataFile(DataFilePath(DataFolder, BOT_REQUESTS_FILE_NAME), Text, MAX_FILE_BYTES))
        AddPatterns(Text, true);
    return IsLoaded();
}

bool CProbePaths::IsProbe(std::string_view Request) const
{
    return m_PatternCount != 0 && m_Matcher.Contains(Request.data(), Request.size());
}

std::string CProbePaths::FindProbe(std::string_view Request) const
{
    size_t Start = 0;
    uint32_t Length = 0;
    if (m_PatternCount == 0 || !m_Matcher.FindFirst(Request.data(), Request.size(), Start, Length))
        return std::string();
    return std::string(Request.substr(Start, Length));
}
