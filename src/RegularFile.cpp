#include "RegularFile.h"

#include <wx/string.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ToFileSystemName(const std::wstring& FileName)
{
    const wxCharBuffer Buffer = wxString(FileName).fn_str();
    if (Buffer.data() == nullptr)
        return std::string();
    return std::string(Buffer.data(), Buffer.length());
}

int OpenRegularFile(const std::wstring& FileName, uint64_t& Size)
{
    const std::string Path = ToFileSystemName(FileName);
    if (Path.empty())
        return -1;
    const int FileHandle = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FileHandle < 0)
        return -1;
    struct stat Status;
    const int Flags = ::fcntl(FileHandle, F_GETFL);
    if (::fstat(FileHandle, &Status) != 0 || !S_ISREG(Status.st_mode) || Status.st_size <= 0 ||
        Flags == -1 || ::fcntl(FileHandle, F_SETFL, Flags & ~O_NONBLOCK) == -1)
    {
        ::close(FileHandle);
        return -1;
    }
    Size = uint64_t(Status.st_size);
    return FileHandle;
}
