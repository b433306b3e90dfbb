// Line-by-line reading of text files: a line feed ends a line, one carriage return before it is
// dropped, and a last line without a line feed is still handed out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "RegularFile.h"

class CLineReader
{
public:
    virtual ~CLineReader() = default;
    // True when the source is ready to hand out lines.
    virtual bool IsOpen() const = 0;
    // Fills Line with the next line; false at the end or when not open.
    virtual bool ReadLine(std::string& Line) = 0;
    // Points Line at the next line inside the reader's own buffer, without a copy; the view
    // stays valid until the next call or the reader's end.
    virtual bool ReadLine(std::string_view& Line) = 0;
};

// Sums the buffer memory held by a group of line readers (the runs of one parse) and keeps its
// peak; the readers may run on different threads.
class CBufferMeter
{
public:
    void Add(size_t Bytes);
    void Remove(size_t Bytes) { m_Held.fetch_sub(Bytes); }
    uint64_t GetHeld() const { return m_Held.load(std::memory_order_relaxed); }
    uint64_t GetPeak() const { return m_Peak.load(); }

private:
    std::atomic<uint64_t> m_Held{0};
    std::atomic<uint64_t> m_Peak{0};
};

// Reads a whole regular file in large blocks. Used for big inputs (access logs, the country
// table): it never maps the file, so a file that shrinks while it is read just ends early (a
// mapping would fault on the pages cut away). A line longer than the buffer is first measured,
// reading on without keeping it, and then read once more into a buffer of exactly its size: a
// buffer grown by doubling would hold the old and the new copy at once.
class CMappedLineReader : public CLineReader
{
public:
    static constexpr size_t BLOCK_SIZE = size_t(1) << 20;

    // BlockSize is the first buffer size; the buffer grows for a longer line. The buffer is
    // allocated when the first line is read.
    explicit CMappedLineReader(const std::wstring& FileName, size_t BlockSize = BLOCK_SIZE);
    // Reads, from the file Whole has open, only the lines that start at a file offset in
    // [RangeBegin, RangeEnd): a line starts at offset 0 and after every line feed. Readers of
    // adjacent ranges therefore hand out every line of the file exactly once between them, and
    // each can run on a thread of its own. Whole must be open and not have read anything yet.
    CMappedLineReader(const CMappedLineReader& Whole, uint64_t RangeBegin, uint64_t RangeEnd,
                      size_t BlockSize = BLOCK_SIZE);
    ~CMappedLineReader() override;
    CMappedLineReader(const CMappedLineReader&) = delete;
    CMappedLineReader& operator=(const CMappedLineReader&) = delete;

    bool IsOpen() const override { return m_bOpen; }
    bool ReadLine(std::string& Line) override;
    bool ReadLine(std::string_view& Line) override;
    // True when the file ended (shrank) or failed before its size at opening was read.
    bool WasCutShort() const { return m_bCutShort; }
    // True when the file was cut, rewritten or replaced since it was opened (see
    // HasFileChanged); only for a reader opened by name, while it is open.
    bool HasChanged() const;
    // The file size when it was opened; lines beyond it (a file that grows) are not read.
    uint64_t GetSize() const { return m_Size; }
    // Lines longer than this are skipped whole instead of being handed out. By default a
    // quarter of the machine's memory: such a line could not be stored anyway, and trying would
    // end the program (a sparse file of many gigabytes of zeros is one such line).
    void SetMaxLineLength(size_t Length) { m_MaxLineLength = Length; }
    static size_t DefaultMaxLineLength();
    // Number of lines skipped for their length so far.
    size_t GetSkippedLongLines() const { return m_SkippedLongLines; }
    // A line longer than this (but within the line limit) pauses the reader just before it:
    // ReadLine returns false, IsPaused() is true and the buffer is released. After a larger
    // pause length, ReadLine carries on with that very line. Readers working side by side that
    // each pause beyond their share of a memory budget thus stay within it together.
    void SetPauseLength(size_t Length) { m_PauseLength = Length; }
    bool IsPaused() const { return m_bPaused; }
    // Counts this reader's buffer in Meter, which must outlive the reader; set before the first
    // line is read.
    void SetBufferMeter(CBufferMeter* pMeter) { m_pMeter = pMeter; }

private:
    // Brings more of the file into the buffer; false when nothing more can be read.
    bool Refill();
    void Resize(size_t NewCapacity);
    void ReleaseBuffer();
    void Close();
    void Pause();
    // Ends the reading for good: no further line, buffer and file handle released.
    void Finish();

    bool ReadNextLine(std::string_view& Line);
    // The line that starts at the first unconsumed byte fills the whole buffer: finds where it
    // ends, then skips it, pauses before it or reads it whole into a buffer of its size.
    bool ReadLongLine();
    // File offset of the first unconsumed byte in the buffer.
    uint64_t GetConsumedOffset() const { return m_ReadOffset - (m_End - m_Begin); }
    // True when every line still to come would start at or after the range end.
    bool NextLineStartsPastRange() const;

    bool m_bOpen = false;
    // Closed when the last line has been handed out.
    int m_FileHandle = -1;
    uint64_t m_Size = 0;
    // File offset of the next byte to read.
    uint64_t m_ReadOffset = 0;
    bool m_bEndOfFile = false;
    bool m_bFinished = false;
    size_t m_BlockSize = BLOCK_SIZE;
    std::unique_ptr<char[]> m_pBuffer;
    size_t m_Capacity = 0;
    // The unconsumed bytes are [m_Begin, m_End) of the buffer.
    size_t m_Begin = 0;
    size_t m_End = 0;
    // Bytes after m_Begin already known to hold no line feed, so that a long line is scanned
    // once however many reads it takes.
    size_t m_Scanned = 0;
    // Lines starting at or after this offset are not handed out.
    uint64_t m_RangeEnd = UINT64_MAX;
    bool m_bCutShort = false;
    size_t m_MaxLineLength = DefaultMaxLineLength();
    size_t m_PauseLength = SIZE_MAX;
    bool m_bPaused = false;
    // Set while the rest of a line that is not handed out is being read past: an overlong line,
    // or the line that runs into a range from before it.
    bool m_bSkippingLine = false;
    size_t m_SkippedLongLines = 0;
    CBufferMeter* m_pMeter = nullptr;
    // The file as it was opened by name, and whether it had changed when reading ended.
    CFileSnapshot m_Snapshot;
    bool m_bSnapshot = false;
    bool m_bChangedAtEnd = false;
};

// Reads a small regular file (the bot pattern lists) through an input file stream.
class CStreamLineReader : public CLineReader
{
public:
    explicit CStreamLineReader(const std::wstring& FileName);
    ~CStreamLineReader() override = default;

    bool IsOpen() const override { return m_Stream.is_open(); }
    bool ReadLine(std::string& Line) override;
    bool ReadLine(std::string_view& Line) override;

private:
    std::ifstream m_Stream;
    std::string m_Line;
};
