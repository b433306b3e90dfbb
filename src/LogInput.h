// Where the text of a log comes from: a regular file or a stream (a pipe, a FIFO, a character
// device, standard input), plain or compressed with gzip, zstd, xz or bzip2 (recognised by its
// first bytes, not its name), decompressed as it is read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Decoders.h"
#include "LoadOutcome.h"
#include "RegularFile.h"
#include "SystemLimits.h"

// True when the bytes hold a NUL byte or many control bytes, as binary files do and text never.
bool LooksBinary(const char* pData, size_t Size);
// True when the bytes start with a tar archive's header: an archive packs files with headers of
// zero-padded fields between them, which read as text would glue its first header to the first
// line of the first file.
bool LooksLikeTarArchive(const char* pData, size_t Size);

// How reading may wait, and what ends it early.
struct CLogInputOptions
{
    // When set and made true, reading ends soon with LOAD_CANCELLED, waiting included.
    const std::atomic<bool>* pCancel = nullptr;
    // Called on the reading thread about ten times a second while a stream has nothing to give:
    // a FIFO that no program writes to yet, a pipe whose writer is slow.
    std::function<void()> OnWaiting;
    // When not 0: a stream that gave no byte at all within this time is given up, and the read
    // ends early ("nothing was written to it in 5 s"). A FIFO nobody opens for writing would
    // otherwise be waited on for ever.
    unsigned FirstByteWaitMilliseconds = 0;
    // The largest decoding window a compressed log may ask for.
    uint64_t MaxDecodeWindow = DefaultMaxDecodeWindow();
};

// The text of a log, decompressed when its first bytes announce a compressed format.
class CLogInput
{
public:
    static constexpr size_t INPUT_BLOCK_SIZE = size_t(1) << 20;
    static constexpr size_t MIN_INPUT_BLOCK_SIZE = size_t(4) << 10;
    // How long a stream is waited on at a time before the cancel flag is looked at again.
    static constexpr int WAIT_SLICE_MILLISECONDS = 100;

    // "-" is standard input. Opening never waits; a stream is waited on for its first bytes (to
    // tell its format), with the options' cancel flag and waiting notice.
    explicit CLogInput(const std::wstring& FileName,
                       const CLogInputOptions& Options = CLogInputOptions());
    ~CLogInput();
    CLogInput(const CLogInput&) = delete;
    CLogInput& operator=(const CLogInput&) = delete;

    // False for a missing or empty regular file, a directory or a block device.
    bool IsOpen() const { return m_FileHandle >= 0; }
    // True for a pipe, a FIFO, a character device or a socket: read once, size unknown.
    bool IsStream() const { return m_Kind == INPUT_STREAM; }
    ELogFormat GetFormat() const { return m_Format; }
    // The size of a regular file (compressed or not) when it was opened; 0 for a stream.
    uint64_t GetFileSize() const { return m_FileSize; }
    // Bytes of the file that have been turned into text so far.
    uint64_t GetFileBytesUsed() const { return m_FileBytesRead - (m_InputEnd - m_InputBegin); }
    // The first bytes of the file, read to tell its format and not yet handed out by Read (for
    // plain text, the beginning of the text).
    std::string_view GetFirstBytes() const
    {
        return m_TextBytes == 0
                   ? std::string_view(reinterpret_cast<const char*>(m_pInput.get()), m_InputEnd)
                   : std::string_view();
    }
    // Fills up to Size bytes of text; returns how many, 0 only at the end (or on damage). A
    // regular file is read up to its size at opening: what a writer appends later is not read.
    size_t Read(char* pBuffer, size_t Size);
    // After Read returned 0: LOAD_COMPLETE, LOAD_ENDED_EARLY, LOAD_DAMAGED, LOAD_CHANGED (a
    // regular file cut, rewritten or replaced while it was read) or LOAD_CANCELLED.
    ELoadOutcome GetOutcome() const { return m_Outcome; }
    // Why, where the outcome has more to say ("it needs a decoding window of 2 GiB").
    const std::string& GetDetail() const { return m_Detail; }
    // Text bytes handed out so far.
    uint64_t GetTextBytes() const { return m_TextBytes; }
    // Text bytes up to the end of the last member, frame or stream whose check passed (all of
    // them for plain text).
    uint64_t GetCheckedTextBytes() const;
    // Text bytes that can be trusted: all those handed out, unless a check failed: then only
    // those up to the end of the last member, frame or stream whose check passed.
    uint64_t GetTrustedTextBytes() const;

private:
    bool FillInput();
    // Reads what the file or stream has next; 0 at its end.
    size_t ReadFile(void* pBuffer, size_t Size);
    size_t ReadStream(void* pBuffer, size_t Size);
    size_t ReadText(char* pBuffer, size_t Size);
    bool IsCancelled() const
    {
        return m_Options.pCancel != nullptr && m_Options.pCancel->load(std::memory_order_relaxed);
    }
    // Ends the reading with Outcome, unless something more telling happened.
    void Finish(ELoadOutcome Outcome);

    CLogInputOptions m_Options;
    int m_FileHandle = -1;
    EInputKind m_Kind = INPUT_NONE;
    uint64_t m_FileSize = 0;
    CFileSnapshot m_Snapshot;
    ELogFormat m_Format = LOG_FORMAT_PLAIN;
    std::unique_ptr<CDecoder> m_pDecoder;
    std::unique_ptr<uint8_t[]> m_pInput;
    size_t m_InputCapacity = 0;
    size_t m_InputBegin = 0;
    size_t m_InputEnd = 0;
    uint64_t m_FileBytesRead = 0;
    uint64_t m_TextBytes = 0;
    bool m_bInputEnded = false;
    // Set when a regular file ended before its size at opening.
    bool m_bCutShort = false;
    bool m_bReadError = false;
    bool m_bCancelled = false;
    // Set when a stream gave nothing within the options' first-byte wait.
    bool m_bGaveUpWaiting = false;
    unsigned m_WaitedMilliseconds = 0;
    bool m_bDamaged = false;
    bool m_bFinished = false;
    ELoadOutcome m_Outcome = LOAD_COMPLETE;
    std::string m_Detail;
};
