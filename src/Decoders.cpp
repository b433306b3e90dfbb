#include "Decoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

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
                // Members written one after the other (cat a.gz b.gz) make one text.
                if (Consumed == InSize)
                    return true;
                if (inflateReset(&m_Stream) != Z_OK)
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
            if (Result == Z_STREAM_END)
            {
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
};

// ---- zstd: frames one after the other are one text by design ----

class CZstdDecoder : public CDecoder
{
public:
    CZstdDecoder() : m_pStream(ZSTD_createDStream()) {}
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
        for (;;)
        {
            const size_t InBefore = In.pos;
            const size_t OutBefore = Out.pos;
            const size_t Hint = ZSTD_decompressStream(m_pStream, &Out, &In);
            if (ZSTD_isError(Hint))
            {
                // The text before the damage is kept.
                Consumed = In.pos;
                Produced = Out.pos;
                return false;
            }
            // Asked again after a frame's end, with no input, the decoder already awaits the
            // next frame: only a call that moved anything tells where the input stands.
            const bool bProgress = In.pos != InBefore || Out.pos != OutBefore;
            if (bProgress)
                m_bAtEnd = Hint == 0;
            if (!bProgress || Out.pos == Out.size || (In.pos == In.size && Hint != 0))
                break;
        }
        Consumed = In.pos;
        Produced = Out.pos;
        return true;
    }
    bool IsAtEnd() const override { return m_bAtEnd; }

private:
    ZSTD_DStream* m_pStream;
    bool m_bAtEnd = false;
};

// ---- xz: liblzma reads concatenated streams and their padding itself ----

class CXzDecoder : public CDecoder
{
public:
    CXzDecoder()
    {
        m_bReady = lzma_stream_decoder(&m_Stream, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
    }
    ~CXzDecoder() override { lzma_end(&m_Stream); }

    bool Decode(const uint8_t* pIn, size_t InSize, size_t& Consumed, char* pOut, size_t OutSize,
                size_t& Produced, bool bInputEnded) override
    {
        Consumed = 0;
        Produced = 0;
        if (!m_bReady)
            return false;
        if (m_bAtEnd)
            return InSize == 0;
        m_Stream.next_in = pIn;
        m_Stream.avail_in = InSize;
        m_Stream.next_out = reinterpret_cast<uint8_t*>(pOut);
        m_Stream.avail_out = OutSize;
        const lzma_ret Result = lzma_code(&m_Stream, bInputEnded ? LZMA_FINISH : LZMA_RUN);
        Consumed = InSize - m_Stream.avail_in;
        Produced = OutSize - m_Stream.avail_out;
        if (Result == LZMA_STREAM_END)
            m_bAtEnd = true;
        return Result == LZMA_OK || Result == LZMA_STREAM_END || Result == LZMA_BUF_ERROR;
    }
    bool IsAtEnd() const override { return m_bAtEnd; }

private:
    lzma_stream m_Stream = LZMA_STREAM_INIT;
    bool m_bReady = false;
    bool m_bAtEnd = false;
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
            if (Result == BZ_STREAM_END)
            {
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
    switch (Format)
    {
    case LOG_FORMAT_GZIP:
        return std::make_unique<CGzipDecoder>();
    case LOG_FORMAT_ZSTD:
        return std::make_unique<CZstdDecoder>();
    case LOG_FORMAT_XZ:
        return std::make_unique<CXzDecoder>();
    case LOG_FORMAT_BZIP2:
        return std::make_unique<CBzip2Decoder>();
    case LOG_FORMAT_PLAIN:
        break;
    }
    return nullptr;
}
