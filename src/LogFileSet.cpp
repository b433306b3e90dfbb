#include "LogFileSet.h"

#include "IpAddress.h"
#include "LogInput.h"
#include "LogLineParser.h"
#include "LogParser.h"
#include "LogTime.h"

#include <wx/filename.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

namespace
{

// The time of an accepted line, as the parse would read it.
bool LineTime(std::string_view Line, int64_t& Time)
{
    CLogToken Tokens[9];
    uint32_t IpNumber = 0;
    if (LogSplitStrings(Tokens, 9, Line.data(), Line.size()) != 9 ||
        !StrToIpNumber(Tokens[0].pData, Tokens[0].Length, IpNumber))
        return false;
    return ParseLogTime(Tokens[3].pData, Tokens[3].Length, Time);
}

} // namespace

bool FindFirstLogTime(const wxString& FileName, int64_t& Time, uint64_t MaxTextBytes)
{
    CLogInput Input(FileName.ToStdWstring());
    if (!Input.IsOpen())
        return false;
    const size_t PIECE = size_t(1) << 16;
    std::string Text;
    uint64_t TextBytes = 0;
    // Text before this offset holds no line feed (a long line is searched once).
    size_t SearchFrom = 0;
    bool bEnded = false;
    while (!bEnded)
    {
        const size_t Old = Text.size();
        const size_t Wanted = size_t(std::min<uint64_t>(PIECE, MaxTextBytes - TextBytes));
        Text.resize(Old + Wanted);
        const size_t Count = Input.Read(&Text[Old], Wanted);
        Text.resize(Old + Count);
        TextBytes += Count;
        bEnded = Count == 0 || TextBytes >= MaxTextBytes;
        // Whole lines are looked at; the last one without a line feed only at the end.
        size_t Begin = 0;
        for (;;)
        {
            const size_t Feed = Text.find('\n', std::max(Begin, SearchFrom));
            if (Feed == std::string::npos && !bEnded)
                break;
            std::string_view Line(Text.data() + Begin,
                                  (Feed == std::string::npos ? Text.size() : Feed) - Begin);
            if (!Line.empty() && Line.back() == '\r')
                Line.remove_suffix(1);
            if (LineTime(Line, Time))
                return true;
            if (Feed == std::string::npos)
                break;
            Begin = Feed + 1;
        }
        SearchFrom = Text.size() - Begin;
        Text.erase(0, Begin);
    }
    return false;
}

std::vector<wxString> OrderLogFiles(const std::vector<wxString>& FileNames)
{
    struct CKey
    {
        bool bNoTime = true;
        int64_t Time = 0;
        wxString Name;
        wxString Path;
    };
    std::vector<CKey> Keys;
    for (const wxString& FileName : FileNames)
    {
        CKey Key;
        Key.bNoTime = !FindFirstLogTime(FileName, Key.Time);
        Key.Name = wxFileName(FileName).GetFullName();
        Key.Path = FileName;
        Keys.push_back(Key);
    }
    std::stable_sort(Keys.begin(), Keys.end(),
                     [](const CKey& Left, const CKey& Right)
                     {
                         return std::tie(Left.bNoTime, Left.Time, Left.Name, Left.Path) <
                                std::tie(Right.bNoTime, Right.Time, Right.Name, Right.Path);
                     });
    std::vector<wxString> Ordered;
    for (const CKey& Key : Keys)
        Ordered.push_back(Key.Path);
    return Ordered;
}

size_t ParseLogFileSet(CLogParser& Parser, const std::vector<wxString>& FileNames)
{
    const std::vector<wxString> Ordered = OrderLogFiles(FileNames);
    auto pAll = std::make_shared<CLogItems>();
    std::set<uint32_t> Bots;
    std::map<uint32_t, CBotReason> Reasons;
    CSkippedLines Skipped;
    CLoadResult Total;
    Total.Files = Ordered.size();
    const uint64_t Budget = Parser.GetMemoryBudget();
    for (const wxString& FileName : Ordered)
    {
        // Each file may use what the files before it left of the budget; joining copies the
        // records once more.
        const uint64_t Used = pAll->GetReservedBytes() + pAll->size() * sizeof(CLogItem);
        Parser.SetMemoryBudget(Budget - std::min(Budget, Used));
        Parser.ParseLogFile(FileName);
        // Earlier files come first, so an address keeps the reason of its first bot record.
        for (auto& [IpNumber, Reason] : Parser.m_BotReasons)
        {
            Reason.RecordIndex += pAll->size();
            Reasons.emplace(IpNumber, std::move(Reason));
        }
        Skipped += Parser.m_SkippedLines;
        pAll->Append(std::move(*Parser.m_LogItems));
        Bots.insert(Parser.m_BotIpNumbers.begin(), Parser.m_BotIpNumbers.end());
        const CLoadResult& One = Parser.m_LoadResult;
        if (One.Outcome != LOAD_COMPLETE && Total.Outcome == LOAD_COMPLETE)
        {
            Total.Outcome = One.Outcome;
            Total.OutcomeFile = wxFileName(FileName).GetFullName().ToStdString();
        }
        if (One.Outcome == LOAD_MEMORY_LIMIT)
            break;
    }
    Parser.SetMemoryBudget(Budget);
    Parser.m_LogItems = pAll;
    Parser.m_BotIpNumbers = std::move(Bots);
    Parser.m_BotReasons = std::move(Reasons);
    Parser.m_SkippedLines = Skipped;
    Total.Records = pAll->size();
    Parser.m_LoadResult = Total;
    return Total.Records;
}
