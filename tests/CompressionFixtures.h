// Compressed fixtures made in the tests with the very libraries the program reads them with.
#pragma once

#include "LogInput.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <vector>

inline std::wstring WidePath(const std::string& Path)
{
    return std::wstring(Path.begin(), Path.end());
}

inline const std::vector<ELogFormat>& CompressedFormats()
{
    static const std::vector<ELogFormat> Formats = {LOG_FORMAT_GZIP, LOG_FORMAT_ZSTD, LOG_FORMAT_XZ,
                                                    LOG_FORMAT_BZIP2};
    return Formats;
}

inline const char* FormatName(ELogFormat Format)
{
    switch (Format)
    {
    case LOG_FORMAT_GZIP:
        return "gzip";
    case LOG_FORMAT_ZSTD:
        return "zstd";
    case LOG_FORMAT_XZ:
        return "xz";
    case LOG_FORMAT_BZIP2:
        return "bzip2";
    case LOG_FORMAT_PLAIN:
        break;
    }
    return "plain";
}

// One complete member, frame or stream holding Text (each with its checksum).
inline std::string Compress(ELogFormat Format, const std::string& Text)
{
    std::string Out;
    switch (Format)
    {
    case LOG_FORMAT_GZIP:
    {
        z_stream Stream{};
        deflateInit2(&Stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        Out.resize(deflateBound(&Stream, uLong(Text.size())) + 64);
        Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
        Stream.avail_in = uInt(Text.size());
        Stream.next_out = reinterpret_cast<Bytef*>(&Out[0]);
        Stream.avail_out = uInt(Out.size());
        deflate(&Stream, Z_FINISH);
        Out.resize(Stream.total_out);
        deflateEnd(&Stream);
        break;
    }
    case LOG_FORMAT_ZSTD:
    {
        ZSTD_CCtx* pContext = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(pContext, ZSTD_c_checksumFlag, 1);
        Out.resize(ZSTD_compressBound(Text.size()));
        Out.resize(ZSTD_compress2(pContext, &Out[0], Out.size(), Text.data(), Text.size()));
        ZSTD_freeCCtx(pContext);
        break;
    }
    case LOG_FORMAT_XZ:
    {
        Out.resize(lzma_stream_buffer_bound(Text.size()));
        size_t Size = 0;
        lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const uint8_t*>(Text.data()), Text.size(),
                                reinterpret_cast<uint8_t*>(&Out[0]), &Size, Out.size());
        Out.resize(Size);
        break;
    }
    case LOG_FORMAT_BZIP2:
    {
        unsigned Size = unsigned(Text.size() + Text.size() / 100 + 600);
        Out.resize(Size);
        BZ2_bzBuffToBuffCompress(&Out[0], &Size, const_cast<char*>(Text.data()),
                                 unsigned(Text.size()), 9, 0, 0);
        Out.resize(Size);
        break;
    }
    case LOG_FORMAT_PLAIN:
        Out = Text;
        break;
    }
    return Out;
}

// One member, frame or stream per part, one after the other: the text of all the parts, with a
// check at the end of each.
inline std::string CompressParts(ELogFormat Format, const std::vector<std::string>& Parts)
{
    std::string Out;
    for (const std::string& Part : Parts)
        Out += Compress(Format, Part);
    return Out;
}

// Count copies of one member, frame or stream of Piece: a text of Count times Piece that takes
// little room on disk (a bomb, when Piece is long and plain).
inline std::string CompressRepeated(ELogFormat Format, const std::string& Piece, size_t Count)
{
    const std::string One = Compress(Format, Piece);
    std::string Out;
    Out.reserve(One.size() * Count);
    for (size_t Index = 0; Index < Count; ++Index)
        Out += One;
    return Out;
}
