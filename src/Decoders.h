// The compressed formats a log may come in, told by their first bytes, and the decoders that
// turn each into text.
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

// The format the first bytes of a file announce; plain when none.
ELogFormat DetectLogFormat(const void* pHead, size_t Size);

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
    // Text bytes produced so far that passed their check: those up to the end of the last
    // member, frame or stream that ended whole. Text after it is only trusted once its own end
    // is reached; after corrupt data it is not to be trusted at all, since a check may fail
    // only at the end of text already handed out.
    uint64_t GetCheckedBytes() const { return m_CheckedBytes; }
    // Why the data could not be decoded, when there is more to say than that it is corrupt
    // ("it needs a decoding window of 2 GiB"); empty otherwise.
    const std::string& GetErrorDetail() const { return m_ErrorDetail; }

protected:
    void AddProduced(size_t Count) { m_ProducedBytes += Count; }
    // Called at the end of a member, frame or stream whose checks passed.
    void MarkChecked() { m_CheckedBytes = m_ProducedBytes; }

    uint64_t m_ProducedBytes = 0;
    uint64_t m_CheckedBytes = 0;
    std::string m_ErrorDetail;
};

// A decoder for a compressed format, or null for plain text. A zstd frame that needs a larger
// window than MaxWindowBytes is not decoded: the memory it asks for is the writer's choice.
std::unique_ptr<CDecoder> MakeDecoder(ELogFormat Format, uint64_t MaxWindowBytes);
std::unique_ptr<CDecoder> MakeDecoder(ELogFormat Format);

// A size as the messages give it: "2 GiB", "128 MiB", "900 KiB", "12 bytes".
std::string FormatByteSize(uint64_t Bytes);
