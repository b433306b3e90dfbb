#include "Decoders.h"

#include "SystemLimits.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>

namespace
{

// The libraries count in unsigned int: larger pieces are handed over in several calls.
constexpr size_t MAX_PIECE = size_t(1) << 30;

size_t Piece(size_t Size)
{
    return std::min(Size, MAX_PIECE);
}

// ---- gzip (zlib), one member after the other ----

class CGzipDecoder : public CDecoder
{
public:
    // 15 + 16: the largest window, gzip wrapping only.
    CGzipDecoder() { m_bReady = inflateInit2(&m_Stream, 15 + 16) == Z_OK; }
    ~CGzipDecoder() override
    {
        if (m_bReady)
            inflateEnd(&m_Stream);
    }

    bool Decode(const uint8_t* pIn, size_t InSize, size_t& Consumed, char* pOut, size_t OutSize,
                size_t& Produced, bool) override
    {
        Consumed = 0;
        Produced = 0;
        if (!m_bReady)
            return false;
        for (;;)
        {
            if (m_bAtEnd)
            {
                // Some writers pad a gzip file with zero bytes up to a block size: after the
                // last member they are no data (no member starts with a zero byte).
                while (Consumed < InSize && pIn[Consumed] == 0)
                {
                    ++Consumed;
                    m_bPadding = true;
                }
                // Members written one after the other (cat a.gz b.gz) make one text.
                if (Consumed == InSize)
                    return true;
                if (m_bPadding || inflateReset(&m_Stream) != Z_OK)
                    return false;
                m_bAtEnd = false;
            }
            m_Stream.next_in = const_cast<Bytef*>(pIn + Consumed);
            m_Stream.avail_in = uInt(Piece(InSize - Consumed));
            m_Stream.next_out = reinterpret_cast<Bytef*>(pOut + Produced);
            m_Stream.avail_out = uInt(Piece(OutSize - Produced));
            const uInt InBefore = m_Stream.avail_in;
            const uInt OutBefore = m_Stream.avail_out;
            const int Result = inflate(&m_Stream, Z_NO_FLUSH);
            Consumed += InBefore - m_Stream.avail_in;
            Produced += OutBefore - m_Stream.avail_out;
            AddProduced(OutBefore - m_Stream.avail_out);
            if (Result == Z_STREAM_END)
            {
                // The member's length and CRC-32 matched its text.
                MarkChecked();
                m_bAtEnd = true;
                continue;
            }
            // Z_BUF_ERROR: no progress possible without more input or more room.
            if (Result != Z_OK && Result != Z_BUF_ERROR)
                return false;
            if (Result == Z_BUF_ERROR || Consumed == InSize || Produced == OutSize)
                return true;
        }
    }
    bool IsAtEnd() const override { return m_bAtEnd; }

private:
    z_stream m_Stream{};
    bool m_bReady = false;
    bool m_bAtEnd = false;
    bool m_bPadding = false;
};

// ---- zstd: frames one after the other are one text by design ----

class CZstdDecoder : public CDecoder
{
public:
    explicit CZstdDecoder(uint64_t MaxWindowBytes)
        : m_pStream(ZSTD_createDStream()), m_MaxWindowBytes(MaxWindowBytes)
    {
        const ZSTD_bounds Bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
        int WindowLog = ZSTD_isError(Bounds.error) ? 27 : Bounds.lowerBound;
        while (!ZSTD_isError(Bounds.error) && WindowLog < Bounds.upperBound &&
               (uint64_t(1) << (WindowLog + 1)) <= MaxWindowBytes)
            ++WindowLog;
        if (m_pStream != nullptr)
            ZSTD_DCtx_setParameter(m_pStream, ZSTD_d_windowLogMax, WindowLog);
        m_MaxWindowBytes = uint64_t(1) << WindowLog;
    }
    ~CZstdDecoder() override { ZSTD_freeDStream(m_pStream); }

    bool Decode(const uint8_t* pIn, size_t InSize, size_t& Consumed, char* pOut, size_t OutSize,
                size_t& Produced, bool) override
    {
        Consumed = 0;
        Produced = 0;
        if (m_pStream == nullptr)
            return false;
        ZSTD_inBuffer In{pIn, InSize, 0};
        ZSTD_outBuffer Out{pOut, OutSize, 0};
        // Where the frame being decoded starts, when that is inside this piece of input.
        const uint8_t* pFrame = m_bAtFrameStart ? pIn : nullptr;
        for (;;)
        {
            const size_t InBefore = In.pos;
            const size_t OutBefore = Out.pos;
            const size_t Hint = ZSTD_decompressStream(m_pStream, &Out, &In);
            AddProduced(Out.pos - OutBefore);
            if (ZSTD_isError(Hint))
            {
                if (ZSTD_getErrorCode(Hint) == ZSTD_error_frameParameter_windowTooLarge)
                    DescribeWindow(pFrame, pIn + InSize);
                // The text before the damage is kept.
                Consumed = In.pos;
                Produced = Out.pos;
                return false;
            }
            // Asked again after a frame's end, with no input, the decoder already awaits the
            // next frame: only a call that moved anything tells where the input stands.
            const bool bProgress = In.pos != InBefore || Out.pos != OutBefore;
            if (bProgress)
            {
                m_bAtEnd = Hint == 0;
                m_bAtFrameStart = m_bAtEnd;
                if (m_bAtEnd)
                {
                    // A frame ends whole only when its blocks decoded and, where it carries
                    // one, its checksum matched. Skippable frames end here too.
                    MarkChecked();
                    pFrame = pIn + In.pos;
                }
            }
            if (!bProgress || Out.pos == Out.size || (In.pos == In.size && Hint != 0))
                break;
        }
        Consumed = In.pos;
        Produced = Out.pos;
        return true;
    }
    bool IsAtEnd() const override { return m_bAtEnd; }

private:
    // Says how large a window the refused frame asked for.
    void DescribeWindow(const uint8_t* pFrame, const uint8_t* pEnd)
    {
        std::string Needed = "more";
        // The frame header: magic number, descriptor byte, then (unless the frame is a single
        // segment, whose window is its content) the window descriptor: an exponent and eighths.
        if (pFrame != nullptr && pEnd - pFrame >= 6 && (pFrame[4] & 0x20) == 0)
        {
            const uint64_t Base = uint64_t(1) << (10 + (pFrame[5] >> 3));
            Needed = FormatByteSize(Base + Base / 8 * (pFrame[5] & 7));
        }
        m_ErrorDetail = "it needs a decoding window of " + Needed + " (at most " +
                        FormatByteSize(m_MaxWindowBytes) + " here)";
    }

    ZSTD_DStream* m_pStream;
    uint64_t m_MaxWindowBytes;
    bool m_bAtEnd = false;
    bool m_bAtFrameStart = true;
};

// ---- xz: streams one after the other, with zero padding between and after them ----

class CXzDecoder : public CDecoder
{
public:
    CXzDecoder() { Start(); }
    ~CXzDecoder() override { lzma_end(&m_Stream); }

    bool Decode(const uint8_t* pIn, size_t InSize, size_t& Consumed, char* pOut, size_t OutSize,
                size_t& Produced, bool bInputEnded) override
    {
        Consumed = 0;
        Produced = 0;
        for (;;)
        {
            if (m_bAtEnd)
            {
                // Streams are read one at a time (liblzma's own joining would not say where
                // one ends), so the padding between them, zero bytes in fours, is skipped here.
                while (Consumed < InSize && pIn[Consumed] == 0)
                {
                    ++Consumed;
                    ++m_PaddingBytes;
                }
                if (Consumed == InSize)
                    return true;
                if (m_PaddingBytes % 4 != 0)
                    return false;
                lzma_end(&m_Stream);
                m_Stream = LZMA_STREAM_INIT;
                Start();
                m_bAtEnd = false;
                m_PaddingBytes = 0;
            }
            if (!m_bReady)
                return false;
            m_Stream.next_in = pIn + Consumed;
            m_Stream.avail_in = InSize - Consumed;
            m_Stream.next_out = reinterpret_cast<uint8_t*>(pOut + Produced);
            m_Stream.avail_out = OutSize - Produced;
            const size_t InBefore = m_Stream.avail_in;
            const size_t OutBefore = m_Stream.avail_out;
            const lzma_ret Result = lzma_code(&m_Stream, bInputEnded ? LZMA_FINISH : LZMA_RUN);
            Consumed += InBefore - m_Stream.avail_in;
            Produced += OutBefore - m_Stream.avail_out;
            AddProduced(OutBefore - m_Stream.avail_out);
            if (Result == LZMA_STREAM_END)
            {
                // Every block's check and the stream's index matched.
                MarkChecked();
                m_bAtEnd = true;
                continue;
            }
            if (Result != LZMA_OK && Result != LZMA_BUF_ERROR)
                return false;
            if (Result == LZMA_BUF_ERROR || Consumed == InSize || Produced == OutSize)
                return true;
        }
    }
    // Padding must come in whole groups of four.
    bool IsAtEnd() const override { return m_bAtEnd && m_PaddingBytes % 4 == 0; }

private:
    void Start() { m_bReady = lzma_stream_decoder(&m_Stream, UINT64_MAX, 0) == LZMA_OK; }

    lzma_stream m_Stream = LZMA_STREAM_INIT;
    bool m_bReady = false;
    bool m_bAtEnd = false;
    uint64_t m_PaddingBytes = 0;
};

// ---- bzip2, one stream after the other (as bzip2 -dc reads them) ----

class CBzip2Decoder : public CDecoder
{
public:
    CBzip2Decoder() { m_bReady = BZ2_bzDecompressInit(&m_Stream, 0, 0) == BZ_OK; }
    ~CBzip2Decoder() override
    {
        if (m_bReady)
            BZ2_bzDecompressEnd(&m_Stream);
    }

    bool Decode(const uint8_t* pIn, size_t InSize, size_t& Consumed, char* pOut, size_t OutSize,
                size_t& Produced, bool) override
    {
        Consumed = 0;
        Produced = 0;
        if (!m_bReady)
            return false;
        for (;;)
        {
            if (m_bAtEnd)
            {
                if (Consumed == InSize)
                    return true;
                BZ2_bzDecompressEnd(&m_Stream);
                m_Stream = bz_stream{};
                m_bReady = BZ2_bzDecompressInit(&m_Stream, 0, 0) == BZ_OK;
                if (!m_bReady)
                    return false;
                m_bAtEnd = false;
            }
            m_Stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(pIn + Consumed));
            m_Stream.avail_in = unsigned(Piece(InSize - Consumed));
            m_Stream.next_out = pOut + Produced;
            m_Stream.avail_out = unsigned(Piece(OutSize - Produced));
            const unsigned InBefore = m_Stream.avail_in;
            const unsigned OutBefore = m_Stream.avail_out;
            const int Result = BZ2_bzDecompress(&m_Stream);
            Consumed += InBefore - m_Stream.avail_in;
            Produced += OutBefore - m_Stream.avail_out;
            AddProduced(OutBefore - m_Stream.avail_out);
            if (Result == BZ_STREAM_END)
            {
                // Every block's CRC and the stream's combined CRC matched.
                MarkChecked();
                m_bAtEnd = true;
                continue;
            }
            if (Result != BZ_OK)
                return false;
            const bool bProgress = InBefore != m_Stream.avail_in || OutBefore != m_Stream.avail_out;
            if (!bProgress || Consumed == InSize || Produced == OutSize)
                return true;
        }
    }
    bool IsAtEnd() const override { return m_bAtEnd; }

private:
    bz_stream m_Stream{};
    bool m_bReady = false;
    bool m_bAtEnd = false;
};

} // namespace

ELogFormat DetectLogFormat(const void* pHead, size_t Size)
{
    const auto* pBytes = static_cast<const uint8_t*>(pHead);
    auto Starts = [&](const char* pMagic, size_t Length)
    { return Size >= Length && std::memcmp(pBytes, pMagic, Length) == 0; };
    if (Starts("\x1f\x8b", 2))
        return LOG_FORMAT_GZIP;
    if (Starts("\x28\xb5\x2f\xfd", 4))
        return LOG_FORMAT_ZSTD;
    // A skippable frame (magic 0x184D2A50 to 0x184D2A5F), as parallel compressors write first.
    if (Size >= 4 && (pBytes[0] & 0xf0) == 0x50 && std::memcmp(pBytes + 1, "\x2a\x4d\x18", 3) == 0)
        return LOG_FORMAT_ZSTD;
    if (Starts("\xfd"
               "7zXZ\0",
               6))
        return LOG_FORMAT_XZ;
    // "BZh", the block size digit, then the block magic (pi) or the end-of-stream magic.
    if (Size >= 10 && Starts("BZh", 3) && pBytes[3] >= '1' && pBytes[3] <= '9' &&
        (std::memcmp(pBytes + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
         std::memcmp(pBytes + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0))
        return LOG_FORMAT_BZIP2;
    return LOG_FORMAT_PLAIN;
}

std::unique_ptr<CDecoder> MakeDecoder(ELogFormat Format)
{
    return MakeDecoder(Format, DefaultMaxDecodeWindow());
}

std::unique_ptr<CDecoder> MakeDecoder(ELogFormat Format, uint64_t MaxWindowBytes)
{
    switch (Format)
    {
    case LOG_FORMAT_GZIP:
        return std::make_unique<CGzipDecoder>();
    case LOG_FORMAT_ZSTD:
        return std::make_unique<CZstdDecoder>(MaxWindowBytes);
    case LOG_FORMAT_XZ:
        return std::make_unique<CXzDecoder>();
    case LOG_FORMAT_BZIP2:
        return std::make_unique<CBzip2Decoder>();
    case LOG_FORMAT_PLAIN:
        break;
    }
    return nullptr;
}

std::string FormatByteSize(uint64_t Bytes)
{
    const char* const Units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    size_t Unit = 0;
    uint64_t Value = Bytes;
    // Whole units only: sizes told here are window sizes and limits, mostly powers of two.
    while (Unit + 1 < sizeof(Units) / sizeof(Units[0]) && Value >= 1024 && Value % 1024 == 0)
    {
        Value /= 1024;
        ++Unit;
    }
    return std::to_string(Value) + " " + Units[Unit];
}
