/*
 * Loads a small file into memory, checking its size before allocating, and cuts text into lines.
 * NextDataLine keeps its place in the caller's Pos, and its lines are views that are valid only
 * while the text is.
 */
#include "DataFile.h"

#include "RegularFile.h"

#include <wx/filename.h>

#include <unistd.h>

bool ReadDataFile(const wxString& Path, std::string& Text, uint64_t MaxBytes)
{
    Text.clear();
    uint64_t Size = 0;
    const int FileHandle = OpenRegularFile(Path.ToStdWstring(), Size);
    if (FileHandle < 0)
        return false;
    bool bDone = false;
    if (Size <= MaxBytes)
    {
        Text.resize(size_t(Size));
        size_t Done = 0;
        while (Done < Text.size())
        {
            // One read may return less than asked for, hence the loop.
            const ssize_t Count = ::read(FileHandle, &Text[Done], Text.size() - Done);
            if (Count <= 0)
                break;
            Done += size_t(Count);
        }
        // A file that shrank while being read keeps what was there.
        Text.resize(Done);
        bDone = Done > 0;
    }
    ::close(FileHandle);
    if (!bDone)
        Text.clear();
    return bDone;
}

wxString DataFilePath(const wxString& Folder, const wxString& Name)
{
    if (Folder.empty())
        return Name;
    return wxFileName(Folder, Name).GetFullPath();
}

bool NextDataLine(std::string_view Text, size_t& Pos, std::string_view& Line)
{
    if (Pos >= Text.size())
        return false;
    size_t End = Text.find('\n', Pos);
    if (End == std::string_view::npos)
        End = Text.size();
    Line = Text.substr(Pos, End - Pos);
    if (!Line.empty() && Line.back() == '\r')
        Line.remove_suffix(1);
    // Without a final LF this is one past the size, which the check at the top takes as the end.
    // "a\n" gives one line, with no empty one after it.
    Pos = End + 1;
    return true;
}
