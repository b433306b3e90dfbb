#include "LogInput.h"

#include "RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{

size_t ReadSome(int FileHandle, void* pBuffer, size_t Size)
{
    ssize_t Count = 0;
    do
        Count = ::read(FileHandle, pBuffer, std::min(Size, size_t(1) << 30));
    while (Count < 0 && errno == EINTR);
    // A read error ends the file where it stands.
    return Count > 0 ? size_t(Count) : 0;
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

// ---- CLogInput ----

CLogInput::CLogInput(const std::wstring& FileName)
{
    m_FileHandle = OpenRegularFile(FileName, m_FileSize);
    if (m_FileHandle < 0)
        return;
    // A small file gets a smaller buffer, which saves most of the cost of opening it; one that
    // grows while it is read is still read whole, in more pieces.
    m_InputCapacity = size_t(std::min<uint64_t>(
        INPUT_BLOCK_SIZE, std::max<uint64_t>(MIN_INPUT_BLOCK_SIZE, m_FileSize + 1)));
    m_pInput.reset(new uint8_t[m_InputCapacity]);
    FillInput();
    m_Format = DetectLogFormat(m_pInput.get(), m_InputEnd);
    m_pDecoder = MakeDecoder(m_Format);
}

CLogInput::~CLogInput()
{
    if (m_FileHandle >= 0)
        ::close(m_FileHandle);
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
    const size_t Count =
        ReadSome(m_FileHandle, m_pInput.get() + m_InputEnd, m_InputCapacity - m_InputEnd);
    m_InputEnd += Count;
    m_FileBytesRead += Count;
    if (Count == 0)
        m_bInputEnded = true;
    return Count > 0;
}

size_t CLogInput::Read(char* pBuffer, size_t Size)
{
    if (!IsOpen() || m_bFinished || Size == 0)
        return 0;
    if (!m_pDecoder)
    {
        // Plain text: the bytes read ahead to recognise the format come first.
        if (m_InputBegin == m_InputEnd && !FillInput())
        {
            m_bFinished = true;
            return 0;
        }
        const size_t Count = std::min(Size, m_InputEnd - m_InputBegin);
        std::memcpy(pBuffer, m_pInput.get() + m_InputBegin, Count);
        m_InputBegin += Count;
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
            m_Outcome = LOAD_DAMAGED;
            m_bFinished = true;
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
            m_Outcome = LOAD_DAMAGED;
            m_bFinished = true;
            return 0;
        }
        if (m_InputBegin != m_InputEnd && m_pDecoder->IsAtEnd())
            m_Outcome = LOAD_DAMAGED;
        else
            m_Outcome = m_pDecoder->IsAtEnd() ? LOAD_COMPLETE : LOAD_ENDED_EARLY;
        m_bFinished = true;
        return 0;
    }
}
