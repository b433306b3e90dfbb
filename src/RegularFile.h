// Opening input files for reading without ever waiting on them, and telling afterwards whether a
// regular file stayed the file that was read.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The file-system form of a wide file name; empty when it cannot be converted.
std::string ToFileSystemName(const std::wstring& FileName);

// Opens a regular, non-empty file for reading and gives its size; -1 otherwise. A FIFO, a
// device or a directory is refused before anything could block on it, which is why the open
// itself does not wait.
int OpenRegularFile(const std::wstring& FileName, uint64_t& Size);

// What a log name opened as: a regular file (with its size at opening), or a stream that can
// only be read once, front to back (a pipe, a FIFO, a character device, "-" for standard input).
enum EInputKind
{
    INPUT_NONE,
    INPUT_REGULAR,
    INPUT_STREAM,
};

// Opens a log for reading, regular file or stream; -1 for a missing or empty regular file, a
// directory, a block device or anything that cannot be opened. The open never waits (a FIFO
// without a writer included): waiting for a stream's data is the reader's business. The
// handle of a stream may be non-blocking.
int OpenLogFile(const std::wstring& FileName, EInputKind& Kind, uint64_t& Size);

// A regular file as it was when reading began: which file the name led to, its size, when it
// was last written and its first bytes.
struct CFileSnapshot
{
    std::string Path;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;
    timespec Modified{};
    std::string Head;
};

// Takes the snapshot of the open regular file behind FileHandle, whose name is FileName.
bool TakeFileSnapshot(int FileHandle, const std::wstring& FileName, CFileSnapshot& Snapshot);

// True when what was read is no longer what the name holds: the file was cut below its size at
// opening, rewritten in place (its first bytes differ, or it was written to without growing), or
// the name now leads to another file or to none. A file that only grew (a server appending to its
// log) has not changed: the reader took the bytes that were there when it began.
bool HasFileChanged(int FileHandle, const CFileSnapshot& Snapshot);
