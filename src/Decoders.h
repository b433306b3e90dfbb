// The compressed formats a log may come in, told by their first bytes, and the decoders that
// turn each into text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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
};

// A decoder for a compressed format, or null for plain text.
std::unique_ptr<CDecoder> MakeDecoder(ELogFormat Format);
