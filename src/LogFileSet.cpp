/*
 * Reads the start of each log's text for its first usable time stamp and sorts the file positions
 * by it, so that rotated logs can be read as one. A separate pass compares names and then file
 * system identities to map repeated files to earlier positions. Both work on positions in the
 * caller's list and keep no state between calls. Loading is handed to LoadLogFiles with the names
 * in the order given.
 */
#include "LogFileSet.h"

#include "IpAddress.h"
#include "LogInput.h"
#include "LogLineParser.h"
#include "LogLoad.h"
#include "LogParser.h"
#include "LogTime.h"
#include "RegularFile.h"

#include <wx/filename.h>

#include <algorithm>
#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <utility>

namespace
{

// Limits an unfinished line carried from one read to the next; the check follows a read, so Text
// can briefly hold up to one piece more.
constexpr size_t MAX_ORDER_LINE_BYTES = size_t(1) << 20;

// The time of an accepted line, as the parse would read it.
bool LineTime(std::string_view Line, int64_t& Time)
{
    CLogToken Tokens[9];
    uint32_t IpNumber = 0;
    // The converted address is not used; the conversion only rejects lines whose first token is no
    // address.
    if (LogSplitStrings(Tokens, 9, Line.data(), Line.size()) != 9 ||
        !StrToIpNumber(Tokens[0].pData, Tokens[0].Length, IpNumber))
        return false;
    return ParseLogInstant(Tokens[3].pData, Tokens[3].Length, Time);
}

// The file's device and inode; false when it cannot be looked at.
bool FileIdentity(const wxString& FileName, struct stat& Status)
{
    // stat follows symbolic links, so a link and its target give the same device and inode.
    const std::string Name = ToFileSystemName(FileName.ToStdWstring());
    return !Name.empty() && ::stat(Name.c_str(), &Status) == 0;
}

} // namespace

bool FindFirstLogTime(const wxString& FileName, int64_t& Time, uint64_t MaxTextBytes)
{
    struct stat Status;
    // This must come before CLogInput is made, because its constructor already reads bytes to
    // detect the format, and bytes taken from a pipe cannot be put back.
    if (!FileIdentity(FileName, Status) || !S_ISREG(Status.st_mode))
        return false;
    CLogInput Input(FileName.ToStdWstring());
    if (!Input.IsOpen())
        return false;
    const size_t PIECE = size_t(1) << 16;
    std::string Text;
    uint64_t TextBytes = 0;
    // Text before this offset holds no line feed (a long line is searched once).
    size_t SearchFrom = 0;
    bool bEnded = false;
    bool bSkippingLine = false;
    while (!bEnded)
    {
        const size_t Old = Text.size();
        // The subtraction cannot wrap, since the loop ends once TextBytes reaches MaxTextBytes.
        const size_t Wanted = size_t(std::min<uint64_t>(PIECE, MaxTextBytes - TextBytes));
        Text.resize(Old + Wanted);
        const size_t Count = Input.Read(&Text[Old], Wanted);
        Text.resize(Old + Count);
        TextBytes += Count;
        // A read of zero bytes ends the search whatever its cause, so damaged input counts like
        // the end of the file.
        bEnded = Count == 0 || TextBytes >= MaxTextBytes;
        // A piece without a line feed is dropped whole and skipping goes on; otherwise the text
        // after the feed is kept and searched from its start.
        if (bSkippingLine)
        {
            const size_t Feed = Text.find('\n');
            Text.erase(0, Feed == std::string::npos ? Text.size() : Feed + 1);
            bSkippingLine = Feed == std::string::npos;
            SearchFrom = 0;
        }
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
            // The first accepted line decides, even if a later one carries an earlier time.
            if (LineTime(Line, Time))
                return true;
            if (Feed == std::string::npos)
                break;
            Begin = Feed + 1;
        }
        // With 65536 bytes held and the last line feed at 65435, Begin is 65436 and 100 bytes
        // stay, so the next search starts at offset 100.
        SearchFrom = Text.size() - Begin;
        Text.erase(0, Begin);
        // A line this long is read past instead of being kept: the file's order is not worth
        // holding much text for.
        if (Text.size() > MAX_ORDER_LINE_BYTES)
        {
            Text.clear();
            SearchFrom = 0;
            bSkippingLine = true;
        }
    }
    return false;
}

std::vector<size_t> OrderLogFileIndexes(const std::vector<wxString>& FileNames)
{
    struct CKey
    {
        bool bNoTime = true;
        int64_t Time = 0;
        wxString Name;
        wxString Path;
        size_t Index = 0;
    };
    std::vector<CKey> Keys;
    for (size_t Index = 0; Index < FileNames.size(); ++Index)
    {
        CKey Key;
        // Each file is opened once here, so the sort compares stored keys without reading files
        // again.
        Key.bNoTime = !FindFirstLogTime(FileNames[Index], Key.Time);
        Key.Name = wxFileName(FileNames[Index]).GetFullName();
        Key.Path = FileNames[Index];
        Key.Index = Index;
        Keys.push_back(Key);
    }
    std::stable_sort(Keys.begin(), Keys.end(),
                     [](const CKey& Left, const CKey& Right)
                     {
                         // False sorts before true, which puts files with a time first. Names
                         // compare as text, so on equal times access.log.10 comes before
                         // access.log.2. Entries equal in all four keep their list order.
                         return std::tie(Left.bNoTime, Left.Time, Left.Name, Left.Path) <
                                std::tie(Right.bNoTime, Right.Time, Right.Name, Right.Path);
                     });
    std::vector<size_t> Ordered;
    for (const CKey& Key : Keys)
        Ordered.push_back(Key.Index);
    return Ordered;
}

std::vector<wxString> OrderLogFiles(const std::vector<wxString>& FileNames)
{
    std::vector<wxString> Ordered;
    for (const size_t Index : OrderLogFileIndexes(FileNames))
        Ordered.push_back(FileNames[Index]);
    return Ordered;
}

std::vector<size_t> FindSameFiles(const std::vector<wxString>& FileNames)
{
    std::vector<size_t> Same(FileNames.size());
    std::map<std::pair<uint64_t, uint64_t>, size_t> FirstByIdentity;
    std::map<wxString, size_t> FirstByName;
    for (size_t Index = 0; Index < FileNames.size(); ++Index)
    {
        // emplace leaves an existing entry alone and returns it, so a repeated name gets the
        // position where it first stood.
        Same[Index] = FirstByName.emplace(FileNames[Index], Index).first->second;
        struct stat Status;
        // An inode number is unique only within its device, hence the pair. A new name that cannot
        // be looked at keeps its own position.
        if (Same[Index] == Index && FileIdentity(FileNames[Index], Status))
            Same[Index] =
                FirstByIdentity
                    .emplace(std::make_pair(uint64_t(Status.st_dev), uint64_t(Status.st_ino)),
                             Index)
                    .first->second;
    }
    return Same;
}

size_t ParseLogFileSet(CLogParser& Parser, const std::vector<wxString>& FileNames)
{
    CLoadRequest Request;
    Request.FileNames = FileNames;
    return LoadLogFiles(Parser, Request).Records;
}
