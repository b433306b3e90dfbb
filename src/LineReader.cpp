#include "LineReader.h"

#include <wx/string.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The file-system form of a wide file name; empty when it cannot be converted.
std::string ToFileSystemName(const std::wstring& FileName)
{
    const wxCharBuffer Buffer = wxString(FileName).fn_str();
    if (Buffer.data() == nullptr)
        return std::string();
    return std::string(Buffer.data(), Buffer.length());
}

// Opens a regular file for reading. A FIFO, a device or a directory is refused before anything
// could block on it, which is why the open itself does not wait.
int OpenRegularFile(const std::string& Path, uint64_t& Size)
{
    if (Path.empty())
        return -1;
    const int FileHandle = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FileHandle < 0)
        return -1;
    struct stat Status;
    if (::fstat(FileHandle, &Status) != 0 || !S_ISREG(Status.st_mode) || Status.st_size <= 0)
    {
        ::close(FileHandle);
        return -1;
    }
    const int FileFlags = ::fcntl(FileHandle, F_GETFL);
    if (FileFlags == -1 || ::fcntl(FileHandle, F_SETFL, FileFlags & ~O_NONBLOCK) == -1)
    {
        ::close(FileHandle);
        return -1;
    }
    Size = uint64_t(Status.st_size);
    return FileHandle;
}

void DropCarriageReturn(std::string_view& Line)
{
    if (!Line.empty() && Line.back() == '\r')
        Line.remove_suffix(1);
}

} // namespace

CMappedLineReader::CMappedLineReader(const std::wstring& FileName, size_t BlockSize)
{
    m_FileHandle = OpenRegularFile(ToFileSystemName(FileName), m_Size);
    if (m_FileHandle < 0)
        return;
    // A small file needs no more than its own size (and one spare byte to see its end).
    const uint64_t Wanted = std::min<uint64_t>(m_Size + 1, std::max<size_t>(BlockSize, 1));
    m_Capacity = size_t(Wanted);
    m_pBuffer.reset(new char[m_Capacity]);
    m_bOpen = true;
}

CMappedLineReader::CMappedLineReader(const CMappedLineReader& Whole, uint64_t RangeBegin,
                                     uint64_t RangeEnd, size_t BlockSize)
{
    if (!Whole.m_bOpen || Whole.m_FileHandle < 0 || RangeBegin >= RangeEnd ||
        RangeBegin >= Whole.m_Size)
        return;
    m_FileHandle = ::fcntl(Whole.m_FileHandle, F_DUPFD_CLOEXEC, 0);
    if (m_FileHandle < 0)
        return;
    m_Size = Whole.m_Size;
    m_RangeEnd = RangeEnd;
    // The byte before the range tells whether a line starts right at its beginning: reading
    // from there and dropping the first (possibly empty) line leaves exactly the lines that
    // start inside the range.
    if (RangeBegin > 0)
    {
        m_ReadOffset = RangeBegin - 1;
        m_bSkipFirstLine = true;
    }
    const uint64_t Wanted =
        std::min<uint64_t>(m_Size - m_ReadOffset + 1, std::max<size_t>(BlockSize, 1));
    m_Capacity = size_t(Wanted);
    m_pBuffer.reset(new char[m_Capacity]);
    m_bOpen = true;
}

CMappedLineReader::~CMappedLineReader()
{
    Close();
}

void CMappedLineReader::Close()
{
    if (m_FileHandle >= 0)
        ::close(m_FileHandle);
    m_FileHandle = -1;
}

bool CMappedLineReader::Refill()
{
    if (m_bEndOfFile)
        return false;
    if (m_Begin > 0)
    {
        std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_Begin, m_End - m_Begin);
        m_End -= m_Begin;
        m_Begin = 0;
    }
    if (m_End == m_Capacity)
    {
        // One line fills the whole buffer: doubling keeps a huge line linear in its length.
        const size_t NewCapacity = m_Capacity * 2;
        std::unique_ptr<char[]> pBigger(new char[NewCapacity]);
        std::memcpy(pBigger.get(), m_pBuffer.get(), m_End);
        m_pBuffer = std::move(pBigger);
        m_Capacity = NewCapacity;
    }
    const uint64_t Remaining = m_Size - m_ReadOffset;
    const size_t Wanted = size_t(std::min<uint64_t>(Remaining, m_Capacity - m_End));
    ssize_t Count = 0;
    do
        Count = ::pread(m_FileHandle, m_pBuffer.get() + m_End, Wanted, off_t(m_ReadOffset));
    while (Count < 0 && errno == EINTR);
    // A read error or an early end (the file shrank) ends the file where it stands.
    if (Count <= 0)
    {
        m_bCutShort = true;
        m_bEndOfFile = true;
        Close();
        return false;
    }
    m_End += size_t(Count);
    m_ReadOffset += uint64_t(Count);
    if (m_ReadOffset >= m_Size)
    {
        m_bEndOfFile = true;
        Close();
    }
    return true;
}

bool CMappedLineReader::ReadLine(std::string_view& Line)
{
    if (m_bSkipFirstLine)
    {
        m_bSkipFirstLine = false;
        std::string_view Skipped;
        if (!ReadNextLine(Skipped))
            return false;
    }
    if (m_RangeEnd != UINT64_MAX && m_pBuffer != nullptr && GetConsumedOffset() >= m_RangeEnd)
    {
        m_pBuffer.reset();
        Close();
        return false;
    }
    return ReadNextLine(Line);
}

size_t CMappedLineReader::DefaultMaxLineLength()
{
    static const size_t Length = []
    {
        const long Pages = ::sysconf(_SC_PHYS_PAGES);
        const long PageSize = ::sysconf(_SC_PAGESIZE);
        if (Pages <= 0 || PageSize <= 0)
            return size_t(1) << 30;
        return size_t(uint64_t(Pages) / 4 * uint64_t(PageSize));
    }();
    return Length;
}

bool CMappedLineReader::ReadNextLine(std::string_view& Line)
{
    if (m_pBuffer == nullptr)
        return false;
    for (;;)
    {
        const char* pStart = m_pBuffer.get() + m_Begin;
        const size_t Available = m_End - m_Begin;
        const void* pFeed = std::memchr(pStart + m_Scanned, '\n', Available - m_Scanned);
        if (pFeed != nullptr)
        {
            const size_t LineLength = size_t(static_cast<const char*>(pFeed) - pStart);
            m_Begin += LineLength + 1;
            m_Scanned = 0;
            if (m_bSkippingLongLine || LineLength > m_MaxLineLength)
            {
                m_SkippedLongLines += m_bSkippingLongLine ? 0 : 1;
                m_bSkippingLongLine = false;
                continue;
            }
            Line = std::string_view(pStart, LineLength);
            DropCarriageReturn(Line);
            return true;
        }
        m_Scanned = Available;
        if (Available > m_MaxLineLength || m_bSkippingLongLine)
        {
            // The bytes so far belong to a line too long to keep: forget them and read on to
            // the line feed that ends it.
            if (!m_bSkippingLongLine)
                ++m_SkippedLongLines;
            m_bSkippingLongLine = true;
            m_Begin = m_End;
            m_Scanned = 0;
        }
        if (!Refill())
            break;
    }
    if (!m_bSkippingLongLine && m_End - m_Begin > m_MaxLineLength)
        ++m_SkippedLongLines;
    else if (m_Begin != m_End && !m_bSkippingLongLine)
    {
        // The last line has no line feed.
        Line = std::string_view(m_pBuffer.get() + m_Begin, m_End - m_Begin);
        m_Begin = m_End;
        m_Scanned = 0;
        DropCarriageReturn(Line);
        return true;
    }
    m_pBuffer.reset();
    return false;
}

bool CMappedLineReader::ReadLine(std::string& Line)
{
    std::string_view View;
    if (!ReadLine(View))
        return false;
    Line.assign(View.data(), View.size());
    return true;
}

CStreamLineReader::CStreamLineReader(const std::wstring& FileName)
{
    const std::string Path = ToFileSystemName(FileName);
    if (Path.empty())
        return;
    // Opening a FIFO would wait for a writer: only regular files are read. The check is made on
    // an open descriptor, and the stream reopens that very file through it where the system
    // allows, so a file swapped for a FIFO between the check and the open cannot block us.
    const int FileHandle = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FileHandle < 0)
        return;
    struct stat Status;
    if (::fstat(FileHandle, &Status) == 0 && S_ISREG(Status.st_mode))
    {
        m_Stream.open("/proc/self/fd/" + std::to_string(FileHandle), std::ios::in);
        if (!m_Stream.is_open())
            m_Stream.open(Path, std::ios::in);
    }
    ::close(FileHandle);
}

bool CStreamLineReader::ReadLine(std::string& Line)
{
    if (!m_Stream.is_open() || !std::getline(m_Stream, Line))
        return false;
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    return true;
}

bool CStreamLineReader::ReadLine(std::string_view& Line)
{
    if (!ReadLine(m_Line))
        return false;
    Line = m_Line;
    return true;
}
