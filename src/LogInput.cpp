#include "LogInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace
{

// Enough bytes to tell every format (bzip2's signature is the longest).
constexpr size_t FORMAT_HEAD_BYTES = 16;
constexpr size_t MAX_SYSTEM_READ = size_t(1) << 30;
constexpr size_t TAR_BLOCK_SIZE = 512;

// The value of a tar header's octal number field, which ends at a NUL or a blank.
bool ReadOctal(const char* pField, size_t Length, uint64_t& Value)
{
    size_t Pos = 0;
    while (Pos < Length && pField[Pos] == ' ')
        ++Pos;
    const size_t First = Pos;
    Value = 0;
    for (; Pos < Length && pField[Pos] >= '0' && pField[Pos] <= '7'; ++Pos)
        Value = Value * 8 + uint64_t(pField[Pos] - '0');
    return Pos > First && (Pos == Length || pField[Pos] == '\0' || pField[Pos] == ' ');
}

} // namespace

bool LooksBinary(const char* pData, size_t Size)
{
    size_t Control = 0;
    for (size_t Pos = 0; Pos < Size; ++Pos)
    {
        const unsigned char Byte = static_cast<unsigned char>(pData[Pos]);
        if (Byte == 0)
            return true;
        // Tab, line feed, vertical tab, form feed, carriage return and escape occur in text.
        if ((Byte < 0x20 && (Byte < '\t' || Byte > '\r') && Byte != 0x1b) || Byte == 0x7f)
            ++Control;
    }
    return Control * 10 > Size;
}

bool LooksLikeTarArchive(const char* pData, size_t Size)
{
    if (Size < TAR_BLOCK_SIZE)
        return false;
    // The checksum (bytes 148 to 155) is the sum of the header's bytes, itself counted as
    // blanks; every tar format since the first has it, and no text line matches it by chance.
    uint64_t Stored = 0;
    if (!ReadOctal(pData + 148, 8, Stored))
        return false;
    uint64_t Sum = 0;
    for (size_t Pos = 0; Pos < TAR_BLOCK_SIZE; ++Pos)
        Sum += Pos >= 148 && Pos < 156 ? uint64_t(' ') : uint64_t(uint8_t(pData[Pos]));
    return Sum == Stored;
}

// ---- CLogInput ----

CLogInput::CLogInput(const std::wstring& FileName, const CLogInputOptions& Options)
    : m_Options(Options)
{
    m_FileHandle = OpenLogFile(FileName, m_Kind, m_FileSize);
    if (m_FileHandle < 0)
        return;
    if (m_Kind == INPUT_REGULAR && !TakeFileSnapshot(m_FileHandle, FileName, m_Snapshot))
    {
        ::close(m_FileHandle);
        m_FileHandle = -1;
        return;
    }
    // A small file gets a smaller buffer, which saves most of the cost of opening it; one that
    // grows while it is read is still read whole, in more pieces. A stream's size is not known.
    m_InputCapacity =
        m_Kind == INPUT_REGULAR
            ? size_t(std::min<uint64_t>(INPUT_BLOCK_SIZE,
                                        std::max<uint64_t>(MIN_INPUT_BLOCK_SIZE, m_FileSize + 1)))
            : INPUT_BLOCK_SIZE;
    m_pInput.reset(new uint8_t[m_InputCapacity]);
    // A stream may hand out its first bytes one at a time.
    while (m_InputEnd < FORMAT_HEAD_BYTES && FillInput())
    {
    }
    m_Format = DetectLogFormat(m_pInput.get(), m_InputEnd);
    m_pDecoder = MakeDecoder(m_Format, m_Options.MaxDecodeWindow);
}

CLogInput::~CLogInput()
{
    if (m_FileHandle >= 0)
        ::close(m_FileHandle);
}

uint64_t CLogInput::GetCheckedTextBytes() const
{
    return m_pDecoder ? std::min(m_TextBytes, m_pDecoder->GetCheckedBytes()) : m_TextBytes;
}

uint64_t CLogInput::GetTrustedTextBytes() const
{
    return m_bDamaged && m_pDecoder ? std::min(m_TextBytes, m_pDecoder->GetCheckedBytes())
                                    : m_TextBytes;
}

size_t CLogInput::ReadFile(void* pBuffer, size_t Size)
{
    if (m_Kind == INPUT_STREAM)
        return ReadStream(pBuffer, Size);
    // Read by offset: standard input redirected from a file may not stand at its beginning.
    const size_t Wanted =
        size_t(std::min<uint64_t>({Size, m_FileSize - m_FileBytesRead, MAX_SYSTEM_READ}));
    if (Wanted == 0)
        return 0;
    ssize_t Count = 0;
    do
        Count = ::pread(m_FileHandle, pBuffer, Wanted, off_t(m_FileBytesRead));
    while (Count < 0 && errno == EINTR);
    if (Count < 0)
        m_bReadError = true;
    else if (Count == 0)
        m_bCutShort = true;
    return Count > 0 ? size_t(Count) : 0;
}

size_t CLogInput::ReadStream(void* pBuffer, size_t Size)
{
    // Waiting in slices keeps the cancel flag heard; the handle may not block (a FIFO opened
    // without a writer), so a read only follows what poll says is there. A FIFO without a
    // writer polls as empty until one comes, and as ended once the last one has gone.
    for (;;)
    {
        if (IsCancelled())
        {
            m_bCancelled = true;
            return 0;
        }
        pollfd Poll{m_FileHandle, POLLIN, 0};
        const int Ready = ::poll(&Poll, 1, WAIT_SLICE_MILLISECONDS);
        if (Ready == 0 || (Ready < 0 && errno == EINTR))
        {
            if (Ready == 0 && m_Options.OnWaiting)
                m_Options.OnWaiting();
            if (Ready == 0 && m_FileBytesRead == 0 && m_Options.FirstByteWaitMilliseconds != 0)
            {
                m_WaitedMilliseconds += WAIT_SLICE_MILLISECONDS;
                if (m_WaitedMilliseconds >= m_Options.FirstByteWaitMilliseconds)
                {
                    m_bGaveUpWaiting = true;
                    return 0;
                }
            }
            continue;
        }
        if (Ready < 0)
        {
            m_bReadError = true;
            return 0;
        }
        const ssize_t Count = ::read(m_FileHandle, pBuffer, std::min(Size, MAX_SYSTEM_READ));
        if (Count > 0)
            return size_t(Count);
        if (Count == 0)
            return 0;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        {
            m_bReadError = true;
            return 0;
        }
    }
}

bool CLogInput::FillInput()
{
    if (m_bInputEnded)
        return false;
    if (m_InputBegin > 0)
    {
        std::memmove(m_pInput.get(), m_pInput.get() + m_InputBegin, m_InputEnd - m_InputBegin);
        m_InputEnd -= m_InputBegin;
        m_InputBegin = 0;
    }
    if (m_InputEnd == m_InputCapacity)
        return false;
    const size_t Count = ReadFile(m_pInput.get() + m_InputEnd, m_InputCapacity - m_InputEnd);
    m_InputEnd += Count;
    m_FileBytesRead += Count;
    // A regular file ends at its size at opening, without a read to find that out.
    if (Count == 0 || (m_Kind == INPUT_REGULAR && m_FileBytesRead == m_FileSize))
        m_bInputEnded = true;
    return Count > 0;
}

void CLogInput::Finish(ELoadOutcome Outcome)
{
    m_bFinished = true;
    m_Outcome = Outcome;
    if (m_bCancelled)
        m_Outcome = LOAD_CANCELLED;
    else if (m_bGaveUpWaiting)
    {
        m_Outcome = LOAD_ENDED_EARLY;
        const unsigned Seconds = (m_Options.FirstByteWaitMilliseconds + 999) / 1000;
        m_Detail = "nothing was written to it in " + std::to_string(Seconds) + " s";
    }
    else if (m_Kind == INPUT_REGULAR && (m_bCutShort || HasFileChanged(m_FileHandle, m_Snapshot)))
        m_Outcome = LOAD_CHANGED;
    else if (m_bReadError && m_Outcome == LOAD_COMPLETE)
        m_Outcome = LOAD_ENDED_EARLY;
}

size_t CLogInput::Read(char* pBuffer, size_t Size)
{
    if (!IsOpen() || m_bFinished || Size == 0)
        return 0;
    if (IsCancelled())
    {
        m_bCancelled = true;
        Finish(LOAD_CANCELLED);
        return 0;
    }
    const size_t Count = ReadText(pBuffer, Size);
    m_TextBytes += Count;
    return Count;
}

size_t CLogInput::ReadText(char* pBuffer, size_t Size)
{
    if (!m_pDecoder)
    {
        // Plain text: the bytes read ahead to recognise the format come first, then the rest
        // goes straight to the caller.
        if (m_InputBegin < m_InputEnd)
        {
            const size_t Count = std::min(Size, m_InputEnd - m_InputBegin);
            std::memcpy(pBuffer, m_pInput.get() + m_InputBegin, Count);
            m_InputBegin += Count;
            return Count;
        }
        const size_t Count = m_bInputEnded ? 0 : ReadFile(pBuffer, Size);
        m_FileBytesRead += Count;
        if (Count == 0 || (m_Kind == INPUT_REGULAR && m_FileBytesRead == m_FileSize))
            m_bInputEnded = true;
        if (Count == 0)
            Finish(LOAD_COMPLETE);
        return Count;
    }
    for (;;)
    {
        size_t Consumed = 0;
        size_t Produced = 0;
        const bool bOk =
            m_pDecoder->Decode(m_pInput.get() + m_InputBegin, m_InputEnd - m_InputBegin, Consumed,
                               pBuffer, Size, Produced, m_bInputEnded);
        m_InputBegin += Consumed;
        if (!bOk)
        {
            m_bDamaged = true;
            m_Detail = m_pDecoder->GetErrorDetail();
            Finish(LOAD_DAMAGED);
            return Produced;
        }
        if (Produced > 0)
            return Produced;
        if (Consumed > 0)
            continue;
        // No progress: the decoder needs more input, or there is none (which it is told once).
        if (!m_bInputEnded)
        {
            if (FillInput() || m_bInputEnded)
                continue;
            // A full input buffer that the decoder will not take is not a valid stream.
            m_bDamaged = true;
            Finish(LOAD_DAMAGED);
            return 0;
        }
        if (m_InputBegin != m_InputEnd && m_pDecoder->IsAtEnd())
        {
            // Bytes after the last member that are no member.
            m_bDamaged = true;
            Finish(LOAD_DAMAGED);
        }
        else
            Finish(m_pDecoder->IsAtEnd() ? LOAD_COMPLETE : LOAD_ENDED_EARLY);
        return 0;
    }
}
