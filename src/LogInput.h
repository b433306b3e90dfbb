// Where the text of a log comes from: a plain file, or a file compressed with gzip, zstd, xz or
// bzip2 (recognised by its first bytes, not its name), decompressed as it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Decoders.h"
#include "LoadOutcome.h"

// True when the bytes hold a NUL byte or many control bytes, as binary files do and text never.
bool LooksBinary(const char* pData, size_t Size);

// The text of a regular file, decompressed when its first bytes announce a compressed format.
class CLogInput
{
public:
    static constexpr size_t INPUT_BLOCK_SIZE = size_t(1) << 20;
    static constexpr size_t MIN_INPUT_BLOCK_SIZE = size_t(4) << 10;

    explicit CLogInput(const std::wstring& FileName);
    ~CLogInput();
    CLogInput(const CLogInput&) = delete;
    CLogInput& operator=(const CLogInput&) = delete;

    // False for a missing, empty or non-regular file.
    bool IsOpen() const { return m_FileHandle >= 0; }
    ELogFormat GetFormat() const { return m_Format; }
    // The size of the file itself (compressed or not).
    uint64_t GetFileSize() const { return m_FileSize; }
    // Bytes of the file that have been turned into text so far.
    uint64_t GetFileBytesUsed() const { return m_FileBytesRead - (m_InputEnd - m_InputBegin); }
    // Fills up to Size bytes of text; returns how many, 0 only at the end (or on damage).
    size_t Read(char* pBuffer, size_t Size);
    // After Read returned 0: LOAD_COMPLETE, LOAD_ENDED_EARLY or LOAD_DAMAGED.
    ELoadOutcome GetOutcome() const { return m_Outcome; }

private:
    bool FillInput();

    int m_FileHandle = -1;
    uint64_t m_FileSize = 0;
    ELogFormat m_Format = LOG_FORMAT_PLAIN;
    std::unique_ptr<CDecoder> m_pDecoder;
    std::unique_ptr<uint8_t[]> m_pInput;
    size_t m_InputCapacity = 0;
    size_t m_InputBegin = 0;
    size_t m_InputEnd = 0;
    uint64_t m_FileBytesRead = 0;
    bool m_bInputEnded = false;
    bool m_bFinished = false;
    ELoadOutcome m_Outcome = LOAD_COMPLETE;
};
