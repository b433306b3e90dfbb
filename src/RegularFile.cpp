#include "RegularFile.h"

#include <wx/string.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Enough of the beginning to see a rewritten log: its first lines.
constexpr size_t SNAPSHOT_HEAD_BYTES = 4096;

std::string ReadHead(int FileHandle, uint64_t Size)
{
    std::string Head(size_t(std::min<uint64_t>(Size, SNAPSHOT_HEAD_BYTES)), '\0');
    size_t Done = 0;
    while (Done < Head.size())
    {
        const ssize_t Count = ::pread(FileHandle, &Head[Done], Head.size() - Done, off_t(Done));
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count <= 0)
            break;
        Done += size_t(Count);
    }
    Head.resize(Done);
    return Head;
}

bool SameTime(const timespec& Left, const timespec& Right)
{
    return Left.tv_sec == Right.tv_sec && Left.tv_nsec == Right.tv_nsec;
}

} // namespace

std::string ToFileSystemName(const std::wstring& FileName)
{
    const wxCharBuffer Buffer = wxString(FileName).fn_str();
    if (Buffer.data() == nullptr)
        return std::string();
    return std::string(Buffer.data(), Buffer.length());
}

int OpenRegularFile(const std::wstring& FileName, uint64_t& Size)
{
    EInputKind Kind = INPUT_NONE;
    const int FileHandle = OpenLogFile(FileName, Kind, Size);
    if (FileHandle >= 0 && Kind != INPUT_REGULAR)
    {
        ::close(FileHandle);
        return -1;
    }
    return FileHandle;
}

int OpenLogFile(const std::wstring& FileName, EInputKind& Kind, uint64_t& Size)
{
    Kind = INPUT_NONE;
    Size = 0;
    int FileHandle = -1;
    if (FileName == L"-")
    {
        // A handle of our own, so that closing it leaves standard input alone. Its flags are
        // shared with the other holders of standard input and stay as they are.
        FileHandle = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    }
    else
    {
        const std::string Path = ToFileSystemName(FileName);
        if (Path.empty())
            return -1;
        // Non-blocking, so that neither a FIFO without a writer nor a device can hold the open.
        FileHandle = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (FileHandle < 0)
        return -1;
    struct stat Status;
    if (::fstat(FileHandle, &Status) != 0)
    {
        ::close(FileHandle);
        return -1;
    }
    if (S_ISREG(Status.st_mode))
    {
        // A regular file never blocks: plain blocking reads are simplest.
        const int Flags = ::fcntl(FileHandle, F_GETFL);
        if (Status.st_size <= 0 || Flags == -1 ||
            (FileName != L"-" && ::fcntl(FileHandle, F_SETFL, Flags & ~O_NONBLOCK) == -1))
        {
            ::close(FileHandle);
            return -1;
        }
        Kind = INPUT_REGULAR;
        Size = uint64_t(Status.st_size);
        return FileHandle;
    }
    if (S_ISFIFO(Status.st_mode) || S_ISCHR(Status.st_mode) || S_ISSOCK(Status.st_mode))
    {
        Kind = INPUT_STREAM;
        return FileHandle;
    }
    // Directories, and block devices (a whole disk is no log).
    ::close(FileHandle);
    return -1;
}

bool TakeFileSnapshot(int FileHandle, const std::wstring& FileName, CFileSnapshot& Snapshot)
{
    struct stat Status;
    if (FileHandle < 0 || ::fstat(FileHandle, &Status) != 0 || !S_ISREG(Status.st_mode))
        return false;
    Snapshot.Path = FileName == L"-" ? std::string() : ToFileSystemName(FileName);
    Snapshot.Device = uint64_t(Status.st_dev);
    Snapshot.Inode = uint64_t(Status.st_ino);
    Snapshot.Size = uint64_t(Status.st_size);
    Snapshot.Modified = Status.st_mtim;
    Snapshot.Head = ReadHead(FileHandle, Snapshot.Size);
    return true;
}

bool HasFileChanged(int FileHandle, const CFileSnapshot& Snapshot)
{
    struct stat Status;
    if (FileHandle < 0 || ::fstat(FileHandle, &Status) != 0)
        return true;
    const uint64_t Size = uint64_t(Status.st_size);
    if (Size < Snapshot.Size)
        return true;
    if (Size == Snapshot.Size && !SameTime(Status.st_mtim, Snapshot.Modified))
        return true;
    if (ReadHead(FileHandle, Snapshot.Size) != Snapshot.Head)
        return true;
    // Standard input redirected from a file has no name to look at again.
    if (Snapshot.Path.empty())
        return false;
    struct stat Named;
    return ::stat(Snapshot.Path.c_str(), &Named) != 0 ||
           uint64_t(Named.st_dev) != Snapshot.Device || uint64_t(Named.st_ino) != Snapshot.Inode;
}
