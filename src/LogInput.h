// Where the text of a log comes from: a plain file, or a file compressed with gzip, zstd, xz or
// bzip2 (recognised by its first bytes, not its name), decompressed as it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum ELogFormat
{
    LOG_FORMAT_PLAIN,
    LOG_FORMAT_GZIP,
    LOG_FORMAT_ZSTD,
    LOG_FORMAT_XZ,
    LOG_FORMAT_BZIP2,
};

// How reading a log ended. The records read before a bad end are kept.
enum ELoadOutcome
{
    LOAD_COMPLETE,
    // The compressed data stops in the middle (a cut or still growing file).
    LOAD_ENDED_EARLY,
    // The compressed data is corrupt.
    LOAD_DAMAGED,
    // Storing more records would have passed the memory budget.
    LOAD_MEMORY_LIMIT,
    // No records, and the file's first bytes are not text (an image, a program).
    LOAD_NOT_TEXT,
};

// What a load gave, kept by the log store next to its records.
struct CLoadResult
{
    size_t Records = 0;
    // Files read together as one log (0 or 1 for a single file).
    size_t Files = 0;
    ELoadOutcome Outcome = LOAD_COMPLETE;
    // For a set of files: the name (without folder) of the file the outcome concerns.
    std::string OutcomeFile;
};

// The status-bar text of a load: "%zu log records processed", the number of files for a set, and
// after "; " what went wrong, if anything.
std::string FormatLoadStatus(const CLoadResult& Result);
// What went wrong in a load, as the status text says it ("the file is damaged"); empty for a
// complete load.
std::string FormatLoadOutcome(const CLoadResult& Result);

// The format the first bytes of a file announce; plain when none.
ELogFormat DetectLogFormat(const void* pHead, size_t Size);
// True when the bytes hold a NUL byte or many control bytes, as binary files do and text never.
bool LooksBinary(const char* pData, size_t Size);
// How many bytes of records and texts a load may hold: 70% of the physical memory, or of the
// memory limit of the process's control group when that is lower.
uint64_t DefaultMemoryBudget();

// Turns the compressed bytes of one format into text, in pieces of any size.
class CDecoder
{
public:
    virtual ~CDecoder() = default;
    // Consumes from [pIn, pIn + InSize) and writes to [pOut, pOut + OutSize), setting Consumed
    // and Produced to the byte counts. bInputEnded says that no input follows. False on corrupt
    // data.
    virtual bool Decode(const uint8_t* pIn, size_t InSize, size_t& Consumed, char* pOut,
                        size_t OutSize, size_t& Produced, bool bInputEnded) = 0;
    // True when the input so far ends exactly after a complete member, frame or stream.
    virtual bool IsAtEnd() const = 0;
};

// A decoder for a compressed format, or null for plain text.
std::unique_ptr<CDecoder> MakeDecoder(ELogFormat Format);

// The text of a regular file, decompressed when its first bytes announce a compressed format.
class CLogInput
{
public:
    static constexpr size_t INPUT_BLOCK_SIZE = size_t(1) << 20;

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
    size_t m_InputBegin = 0;
    size_t m_InputEnd = 0;
    uint64_t m_FileBytesRead = 0;
    bool m_bInputEnded = false;
    bool m_bFinished = false;
    ELoadOutcome m_Outcome = LOAD_COMPLETE;
};
