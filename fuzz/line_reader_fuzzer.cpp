// CMappedLineReader (with block sizes from 1 byte up, so that lines straddle refills and the
// buffer grows) and CStreamLineReader against the plain line split of the same bytes.
#include "FuzzSupport.h"
#include "LineReader.h"
#include "ReferenceLog.h"

namespace
{

// Alternates both ReadLine forms, as callers may use either.
std::vector<std::string> ReadAll(CLineReader& Reader, bool bStartWithView)
{
    std::vector<std::string> Lines;
    std::string Line = "left over";
    std::string_view View;
    bool bView = bStartWithView;
    for (;;)
    {
        const bool bRead = bView ? Reader.ReadLine(View) : Reader.ReadLine(Line);
        if (!bRead)
            break;
        Lines.emplace_back(bView ? std::string(View) : Line);
        bView = !bView;
    }
    // The end stays the end.
    FUZZ_CHECK(!Reader.ReadLine(Line) && !Reader.ReadLine(View), "a line after the end");
    return Lines;
}

void CheckSame(const std::vector<std::string>& Lines, const std::vector<std::string>& Expected,
               const char* pReader)
{
    FUZZ_CHECK(Lines.size() == Expected.size(),
               std::string(pReader) + ": " + std::to_string(Lines.size()) + " lines, expected " +
                   std::to_string(Expected.size()));
    for (size_t Index = 0; Index < Lines.size(); ++Index)
        FUZZ_CHECK(Lines[Index] == Expected[Index],
                   std::string(pReader) + ": line " + std::to_string(Index) + " is " +
                       Escaped(Lines[Index]) + ", expected " + Escaped(Expected[Index]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
    InitFuzzEnvironment();
    static const CFuzzScratchFile File("lines");
    if (Size == 0)
        return 0;
    // The first byte picks the block size; the rest is the file.
    const size_t BlockSize = size_t(pData[0] % 64) + 1;
    File.Write(pData + 1, Size - 1);
    const std::string_view Bytes(reinterpret_cast<const char*>(pData + 1), Size - 1);
    const std::vector<std::string> Expected = RefSplitLines(Bytes);

    CMappedLineReader Small(File.WidePath(), BlockSize);
    FUZZ_CHECK(Small.IsOpen() == !Bytes.empty(), "an empty file is not open, any other is");
    CheckSame(ReadAll(Small, (pData[0] & 64) != 0), Expected, "mapped reader, small blocks");

    CMappedLineReader Default(File.WidePath());
    CheckSame(ReadAll(Default, (pData[0] & 128) != 0), Expected, "mapped reader");

    CStreamLineReader Stream(File.WidePath());
    FUZZ_CHECK(Stream.IsOpen(), "the stream reader opens any regular file");
    CheckSame(ReadAll(Stream, (pData[0] & 64) == 0), Expected, "stream reader");
    return 0;
}
