#include "Decoders.h"

#include "SystemLimits.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdlib>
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

// ---- xz: streams one after the other, each a header, blocks, an index and a footer ----

// The container is read here and each block is decoded on its own (liblzma's stream decoder
// would not say where a block ends), so that the text of every block whose check passed is
// trusted, and a damaged block costs its own text only.
class CXzDecoder : public CDecoder
{
public:
    CXzDecoder() { m_pIndexHash = lzma_index_hash_init(nullptr, nullptr); }
    ~CXzDecoder() override
    {
        lzma_end(&m_Stream);
        lzma_index_hash_end(m_pIndexHash, nullptr);
    }

    bool Decode(const uint8_t* pIn, size_t InSize, size_t& Consumed, char* pOut, size_t OutSize,
                size_t& Produced, bool) override
    {
        Consumed = 0;
        Produced = 0;
        if (m_pIndexHash == nullptr)
            return false;
        for (;;)
        {
            const size_t ConsumedBefore = Consumed;
            const size_t ProducedBefore = Produced;
            if (!Step(pIn, InSize, Consumed, pOut, OutSize, Produced))
                return false;
            if (Consumed == ConsumedBefore && Produced == ProducedBefore && !m_bStepped)
                return true;
        }
    }
    // Padding must come in whole groups of four.
    bool IsAtEnd() const override { return m_State == XZ_PADDING && m_PaddingBytes % 4 == 0; }

private:
    enum EXzState
    {
        XZ_STREAM_HEADER,
        XZ_BLOCK_OR_INDEX,
        XZ_BLOCK_HEADER,
        XZ_BLOCK,
        XZ_INDEX,
        XZ_STREAM_FOOTER,
        XZ_PADDING,
    };

    // Gathers Wanted bytes of a header or footer; true once they are all there.
    bool Gather(const uint8_t* pIn, size_t InSize, size_t& Consumed, size_t Wanted)
    {
        const size_t Count = std::min(Wanted - m_Gathered, InSize - Consumed);
        std::memcpy(m_Header + m_Gathered, pIn + Consumed, Count);
        m_Gathered += Count;
        Consumed += Count;
        return m_Gathered == Wanted;
    }
    void Enter(EXzState State)
    {
        m_State = State;
        m_Gathered = 0;
        m_bStepped = true;
    }
    void FreeFilterOptions()
    {
        for (lzma_filter& Filter : m_Filters)
        {
            if (Filter.id == LZMA_VLI_UNKNOWN)
                break;
            std::free(Filter.options);
            Filter.options = nullptr;
        }
    }

    // Moves on as far as the input and the output room allow; false on corrupt data.
    bool Step(const uint8_t* pIn, size_t InSize, size_t& Consumed, char* pOut, size_t OutSize,
              size_t& Produced)
    {
        m_bStepped = false;
        switch (m_State)
        {
        case XZ_STREAM_HEADER:
            if (!Gather(pIn, InSize, Consumed, LZMA_STREAM_HEADER_SIZE))
                return true;
            if (lzma_stream_header_decode(&m_StreamFlags, m_Header) != LZMA_OK)
                return false;
            m_pIndexHash = lzma_index_hash_init(m_pIndexHash, nullptr);
            Enter(XZ_BLOCK_OR_INDEX);
            return m_pIndexHash != nullptr;
        case XZ_BLOCK_OR_INDEX:
            if (Consumed == InSize)
                return true;
            // A zero byte starts the index; any other gives the block header's size.
            Enter(pIn[Consumed] == 0 ? XZ_INDEX : XZ_BLOCK_HEADER);
            return true;
        case XZ_BLOCK_HEADER:
        {
            if (m_Gathered == 0 && Consumed < InSize)
                m_HeaderSize = lzma_block_header_size_decode(pIn[Consumed]);
            if (!Gather(pIn, InSize, Consumed, m_HeaderSize))
                return true;
            m_Block = lzma_block{};
            m_Block.version = 1;
            m_Block.check = m_StreamFlags.check;
            m_Block.filters = m_Filters;
            m_Block.header_size = m_HeaderSize;
            if (lzma_block_header_decode(&m_Block, nullptr, m_Header) != LZMA_OK)
                return false;
            // The decoder copies the filter options it needs.
            const lzma_ret Started = lzma_block_decoder(&m_Stream, &m_Block);
            FreeFilterOptions();
            if (Started != LZMA_OK)
                return false;
            Enter(XZ_BLOCK);
            return true;
        }
        case XZ_BLOCK:
        {
            m_Stream.next_in = pIn + Consumed;
            m_Stream.avail_in = InSize - Consumed;
            m_Stream.next_out = reinterpret_cast<uint8_t*>(pOut + Produced);
            m_Stream.avail_out = OutSize - Produced;
            const size_t InBefore = m_Stream.avail_in;
            const size_t OutBefore = m_Stream.avail_out;
            const lzma_ret Result = lzma_code(&m_Stream, LZMA_RUN);
            Consumed += InBefore - m_Stream.avail_in;
            Produced += OutBefore - m_Stream.avail_out;
            AddProduced(OutBefore - m_Stream.avail_out);
            if (Result == LZMA_STREAM_END)
            {
                // The block's check, sizes and padding matched.
                MarkChecked();
                if (lzma_index_hash_append(m_pIndexHash, lzma_block_unpadded_size(&m_Block),
                                           m_Block.uncompressed_size) != LZMA_OK)
                    return false;
                Enter(XZ_BLOCK_OR_INDEX);
                return true;
            }
            return Result == LZMA_OK || Result == LZMA_BUF_ERROR;
        }
        case XZ_INDEX:
        {
            // The index must list exactly the blocks read.
            size_t Pos = Consumed;
            const lzma_ret Result = lzma_index_hash_decode(m_pIndexHash, pIn, &Pos, InSize);
            Consumed = Pos;
            if (Result == LZMA_STREAM_END)
                Enter(XZ_STREAM_FOOTER);
            return Result == LZMA_OK || Result == LZMA_STREAM_END || Result == LZMA_BUF_ERROR;
        }
        case XZ_STREAM_FOOTER:
        {
            if (!Gather(pIn, InSize, Consumed, LZMA_STREAM_HEADER_SIZE))
                return true;
            lzma_stream_flags Footer;
            if (lzma_stream_footer_decode(&Footer, m_Header) != LZMA_OK ||
                lzma_stream_flags_compare(&m_StreamFlags, &Footer) != LZMA_OK ||
                Footer.backward_size != lzma_index_hash_size(m_pIndexHash))
                return false;
            m_PaddingBytes = 0;
            Enter(XZ_PADDING);
            return true;
        }
        case XZ_PADDING:
            // Zero bytes in fours between and after streams.
            while (Consumed < InSize && pIn[Consumed] == 0)
            {
                ++Consumed;
                ++m_PaddingBytes;
            }
            if (Consumed == InSize)
                return true;
            if (m_PaddingBytes % 4 != 0)
                return false;
            Enter(XZ_STREAM_HEADER);
            return true;
        }
        return false;
    }

    EXzState m_State = XZ_STREAM_HEADER;
    // Set by a step that moved to another state without consuming or producing anything.
    bool m_bStepped = false;
    uint8_t m_Header[1024];
    size_t m_Gathered = 0;
    uint32_t m_HeaderSize = 0;
    lzma_stream_flags m_StreamFlags{};
    lzma_block m_Block{};
    lzma_filter m_Filters[LZMA_FILTERS_MAX + 1];
    lzma_stream m_Stream = LZMA_STREAM_INIT;
    lzma_index_hash* m_pIndexHash = nullptr;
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
