#include "LineReader.h"

#include "SystemLimits.h"

#include "RegularFile.h"

#include <wx/debug.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void DropCarriageReturn(std::string_view& Line)
{
    if (!Line.empty() && Line.back() == '\r')
        Line.remove_suffix(1);
}

size_t SaturatingAdd(size_t Left, size_t Right)
{
    return Left > SIZE_MAX - Right ? SIZE_MAX : Left + Right;
}

} // namespace

void CBufferMeter::Add(size_t Bytes)
{
    const uint64_t Held = m_Held.fetch_add(Bytes) + Bytes;
    uint64_t Peak = m_Peak.load();
    while (Held > Peak && !m_Peak.compare_exchange_weak(Peak, Held))
    {
    }
}

CMappedLineReader::CMappedLineReader(const std::wstring& FileName, size_t BlockSize)
    : m_BlockSize(std::max<size_t>(BlockSize, 1))
{
    m_FileHandle = OpenRegularFile(FileName, m_Size);
    m_bOpen = m_FileHandle >= 0;
    m_bSnapshot = m_bOpen && TakeFileSnapshot(m_FileHandle, FileName, m_Snapshot);
}

CMappedLineReader::CMappedLineReader(const CMappedLineReader& Whole, uint64_t RangeBegin,
                                     uint64_t RangeEnd, size_t BlockSize)
    : m_BlockSize(std::max<size_t>(BlockSize, 1))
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
    // from there and skipping the first (possibly empty) line leaves exactly the lines that
    // start inside the range. That line belongs to the range before, whatever its length.
    if (RangeBegin > 0)
    {
        m_ReadOffset = RangeBegin - 1;
        m_bSkippingLine = true;
    }
    m_bOpen = true;
}

CMappedLineReader::~CMappedLineReader()
{
    ReleaseBuffer();
    Close();
}

void CMappedLineReader::Close()
{
    if (m_FileHandle >= 0)
        ::close(m_FileHandle);
    m_FileHandle = -1;
}

void CMappedLineReader::Resize(size_t NewCapacity)
{
    std::unique_ptr<char[]> pNew(new char[NewCapacity]);
    if (m_End > 0)
        std::memcpy(pNew.get(), m_pBuffer.get(), m_End);
    if (m_pMeter != nullptr)
        m_pMeter->Add(NewCapacity);
    ReleaseBuffer();
    m_pBuffer = std::move(pNew);
    m_Capacity = NewCapacity;
}

// Also forgets the unconsumed bytes: only called when they are no longer needed or have been
// copied.
void CMappedLineReader::ReleaseBuffer()
{
    if (m_pMeter != nullptr && m_Capacity > 0)
        m_pMeter->Remove(m_Capacity);
    m_pBuffer.reset();
    m_Capacity = 0;
}

bool CMappedLineReader::Refill()
{
    if (m_bEndOfFile)
        return false;
    if (m_Capacity > m_BlockSize && m_Begin > 0 && m_End - m_Begin < m_BlockSize)
    {
        // A buffer sized for a long line goes back to the usual size once that line is
        // consumed; the few bytes after it are read again rather than copied.
        m_ReadOffset = GetConsumedOffset();
        ReleaseBuffer();
        m_Begin = m_End = m_Scanned = 0;
    }
    if (m_Begin > 0)
    {
        std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_Begin, m_End - m_Begin);
        m_End -= m_Begin;
        m_Begin = 0;
    }
    const uint64_t Remaining = m_Size - m_ReadOffset;
    // A buffer full of one line never gets here (ReadLongLine measures that line).
    wxASSERT(m_Capacity == 0 || m_End < m_Capacity);
    if (m_Capacity == 0 || m_End == m_Capacity)
    {
        // The buffer is never larger than deciding about one line takes (one byte more than the
        // longest line held), nor than the rest of the file and a spare byte to see its end.
        const size_t HoldLimit = std::min(m_MaxLineLength, m_PauseLength);
        size_t NewCapacity = m_Capacity == 0 ? m_BlockSize : SaturatingAdd(m_Capacity, m_Capacity);
        NewCapacity = std::min(NewCapacity, SaturatingAdd(HoldLimit, 1));
        NewCapacity = size_t(std::min<uint64_t>(NewCapacity, m_End + Remaining + 1));
        Resize(std::max(NewCapacity, m_End + 1));
    }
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
        return false;
    }
    m_End += size_t(Count);
    m_ReadOffset += uint64_t(Count);
    if (m_ReadOffset >= m_Size)
        m_bEndOfFile = true;
    return true;
}

bool CMappedLineReader::ReadLine(std::string_view& Line)
{
    if (!m_bOpen || m_bFinished)
        return false;
    m_bPaused = false;
    if (ReadNextLine(Line))
        return true;
    if (!m_bPaused)
        Finish();
    return false;
}

void CMappedLineReader::Finish()
{
    if (m_bSnapshot && m_FileHandle >= 0)
        m_bChangedAtEnd = HasFileChanged(m_FileHandle, m_Snapshot);
    m_bFinished = true;
    ReleaseBuffer();
    m_Begin = m_End = m_Scanned = 0;
    Close();
}

void CMappedLineReader::Pause()
{
    // The line is read again from its start when the reader carries on.
    m_ReadOffset = GetConsumedOffset();
    m_bEndOfFile = false;
    ReleaseBuffer();
    m_Begin = m_End = m_Scanned = 0;
    m_bPaused = true;
}

bool CMappedLineReader::NextLineStartsPastRange() const
{
    // While a line is skipped the next one starts after its line feed, a byte further on at
    // least; so a run that meets a line reaching past its end stops there.
    const uint64_t Consumed = GetConsumedOffset();
    return m_bSkippingLine ? Consumed + 1 >= m_RangeEnd : Consumed >= m_RangeEnd;
}

bool CMappedLineReader::HasChanged() const
{
    if (!m_bSnapshot)
        return false;
    return m_FileHandle >= 0 ? HasFileChanged(m_FileHandle, m_Snapshot) : m_bChangedAtEnd;
}

bool CMappedLineReader::ReadLongLine()
{
    const uint64_t LineStart = GetConsumedOffset();
    const size_t HoldLimit = std::min(m_MaxLineLength, m_PauseLength);
    // The buffer's bytes are read again if the line is kept: measuring reads on into it.
    m_Begin = m_End = m_Scanned = 0;
    uint64_t Offset = m_ReadOffset;
    uint64_t LineEnd = UINT64_MAX;
    while (Offset - LineStart <= HoldLimit)
    {
        if (Offset >= m_Size)
        {
            LineEnd = m_Size;
            break;
        }
        const size_t Wanted = size_t(std::min<uint64_t>(m_Capacity, m_Size - Offset));
        ssize_t Count = 0;
        do
            Count = ::pread(m_FileHandle, m_pBuffer.get(), Wanted, off_t(Offset));
        while (Count < 0 && errno == EINTR);
        if (Count <= 0)
        {
            m_ReadOffset = Offset;
            m_bCutShort = true;
            m_bEndOfFile = true;
            return false;
        }
        if (const void* pFeed = std::memchr(m_pBuffer.get(), '\n', size_t(Count)))
        {
            LineEnd = Offset + uint64_t(static_cast<const char*>(pFeed) - m_pBuffer.get());
            break;
        }
        Offset += uint64_t(Count);
    }
    const uint64_t Length = LineEnd == UINT64_MAX ? Offset - LineStart : LineEnd - LineStart;
    m_bEndOfFile = false;
    if (Length > m_MaxLineLength)
    {
        ++m_SkippedLongLines;
        if (LineEnd == UINT64_MAX)
        {
            // Read past up to its line feed, keeping nothing.
            m_bSkippingLine = true;
            m_ReadOffset = Offset;
        }
        else
            m_ReadOffset = std::min(LineEnd + 1, m_Size);
        return true;
    }
    m_ReadOffset = LineStart;
    if (Length > m_PauseLength)
    {
        ReleaseBuffer();
        m_bPaused = true;
        return false;
    }
    // Exactly the line and its line feed, in a buffer that holds nothing else to copy.
    ReleaseBuffer();
    Resize(size_t(Length) + 1);
    return true;
}

size_t CMappedLineReader::DefaultMaxLineLength()
{
    return ::DefaultMaxLineLength();
}

bool CMappedLineReader::ReadNextLine(std::string_view& Line)
{
    for (;;)
    {
        // Checked again after every skipped line: the next line may already lie past the range.
        if (NextLineStartsPastRange())
            return false;
        const char* pStart = m_pBuffer != nullptr ? m_pBuffer.get() + m_Begin : nullptr;
        const size_t Available = m_End - m_Begin;
        const void* pFeed = Available > m_Scanned
                                ? std::memchr(pStart + m_Scanned, '\n', Available - m_Scanned)
                                : nullptr;
        if (pFeed != nullptr)
        {
            const size_t LineLength = size_t(static_cast<const char*>(pFeed) - pStart);
            m_Begin += LineLength + 1;
            m_Scanned = 0;
            if (m_bSkippingLine)
            {
                m_bSkippingLine = false;
                continue;
            }
            if (LineLength > m_MaxLineLength)
            {
                ++m_SkippedLongLines;
                continue;
            }
            Line = std::string_view(pStart, LineLength);
            DropCarriageReturn(Line);
            return true;
        }
        m_Scanned = Available;
        if (!m_bSkippingLine && Available > m_MaxLineLength)
        {
            ++m_SkippedLongLines;
            m_bSkippingLine = true;
        }
        if (m_bSkippingLine)
        {
            // Bytes of a line that is not handed out are not kept: read on to its line feed.
            m_Begin = m_End;
            m_Scanned = 0;
        }
        else if (Available > m_PauseLength)
        {
            Pause();
            return false;
        }
        else if (Available == m_Capacity && Available > 0 && !m_bEndOfFile)
        {
            if (ReadLongLine())
                continue;
            if (m_bPaused)
                return false;
            break;
        }
        if (!Refill())
            break;
    }
    if (m_bSkippingLine || m_Begin == m_End)
        return false;
    // The last line has no line feed; the loop saw it within both limits.
    Line = std::string_view(m_pBuffer.get() + m_Begin, m_End - m_Begin);
    m_Begin = m_End;
    m_Scanned = 0;
    DropCarriageReturn(Line);
    return true;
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
