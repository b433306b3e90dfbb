/*
 * Writes files with known bytes and checks that CStreamLineReader and CMappedLineReader hand out
 * the same lines from them. Expected lines come from a table or from SplitLines, which is itself
 * checked against the table first. The mapped reader is also run with block sizes down to one
 * byte, since its lines may cross block borders. Further tests cover what may be opened at all,
 * files cut while being read, offsets beyond 32 bits and the limit on line length.
 */
#include "LineReader.h"

#include "TestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using CLines = std::vector<std::string>;

// Widens byte by byte without decoding, so the path has to be plain ASCII.
std::wstring Wide(const std::string& Path)
{
    return std::wstring(Path.begin(), Path.end());
}

CLines ReadAll(CLineReader& Reader)
{
    CLines Lines;
    std::string Line;
    while (Reader.ReadLine(Line))
        Lines.push_back(Line);
    return Lines;
}

// Copies each view into a string before the next ReadLine, so the result does not depend on how
// long a view stays valid.
CLines ReadAllViews(CLineReader& Reader)
{
    CLines Lines;
    std::string_view Line;
    while (Reader.ReadLine(Line))
        Lines.emplace_back(Line);
    return Lines;
}

// The lines of a text as both readers must hand them out.
CLines SplitLines(const std::string& Text)
{
    CLines Lines;
    size_t Pos = 0;
    while (Pos < Text.size())
    {
        size_t End = Text.find('\n', Pos);
        // For "a\nb" this gives 2, then 3, which ends the loop. A final line feed puts Next at the
        // end of the text, so no empty line follows it.
        const size_t Next = End == std::string::npos ? Text.size() : End + 1;
        if (End == std::string::npos)
            End = Text.size();
        std::string Line = Text.substr(Pos, End - Pos);
        // Takes off a single carriage return, also where the text ends without a line feed:
        // "a\r\r\n" gives "a\r" and "\r" alone gives an empty line.
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        Lines.push_back(Line);
        Pos = Next;
    }
    return Lines;
}

struct CLineCase
{
    std::string Bytes;
    CLines Lines;
};

// Carriage returns inside a line stay, and zero bytes and bytes that are not valid UTF-8 pass
// unchanged. The text with zero bytes needs its length of 6 spelled out, or it would end at the
// first of them.
const CLineCase LineCases[] = {
    {"a\nb\n", {"a", "b"}},
    {"a\nb", {"a", "b"}},
    {"a\r\nb\r\n", {"a", "b"}},
    {"a\r\nb", {"a", "b"}},
    {"\n", {""}},
    {"\n\n", {"", ""}},
    {"\r\n", {""}},
    {"\r", {""}},
    {"x\n\r\ny", {"x", "", "y"}},
    {"a\r\r\n", {"a\r"}},
    {"a\rb\n", {"a\rb"}},
    {"\rb", {"\rb"}},
    {std::string("a\0b\n\0\n", 6), {std::string("a\0b", 3), std::string(1, '\0')}},
    {"\xff\xfe\x80\n\xc3(", {"\xff\xfe\x80", "\xc3("}},
    {"one line of some length without any feed", {"one line of some length without any feed"}},
};
} // namespace

TEST(LineReader, BothReadersSplitLinesAlike)
{
    CTempDir Dir;
    for (const CLineCase& Case : LineCases)
    {
        const std::string Path = Dir.Write("lines.txt", Case.Bytes);
        // Proves the helper on the table, because the test of the shrinking file takes its
        // expected lines from it.
        ASSERT_EQ(SplitLines(Case.Bytes), Case.Lines);
        CStreamLineReader Stream(Wide(Path));
        EXPECT_TRUE(Stream.IsOpen());
        EXPECT_EQ(ReadAll(Stream), Case.Lines) << Case.Bytes;
        // Tiny blocks put every line end and carriage return on a block border somewhere.
        for (size_t BlockSize :
             {size_t(1), size_t(2), size_t(3), size_t(5), CMappedLineReader::BLOCK_SIZE})
        {
            CMappedLineReader Mapped(Wide(Path), BlockSize);
            EXPECT_TRUE(Mapped.IsOpen());
            EXPECT_EQ(ReadAllViews(Mapped), Case.Lines) << Case.Bytes << " block " << BlockSize;
            // Once the end is reached, a further call must return false again rather than repeat
            // the last line.
            std::string_view AfterEnd;
            EXPECT_FALSE(Mapped.ReadLine(AfterEnd));
            // A fresh reader is needed as the first one is at its end; this one goes through the
            // overload that fills a std::string.
            CMappedLineReader Copying(Wide(Path), BlockSize);
            EXPECT_EQ(ReadAll(Copying), Case.Lines) << Case.Bytes << " block " << BlockSize;
        }
    }
}

TEST(LineReader, EmptyAndMissingFiles)
{
    CTempDir Dir;
    const std::string Empty = Dir.Write("empty.txt", "");
    const std::string Missing = Dir.File("missing.txt");
    std::string Line = "unchanged";
    for (const std::string& Path : {Empty, Missing})
    {
        // The mapped reader treats an empty file like a missing one and reports it as not open.
        CMappedLineReader Mapped(Wide(Path));
        EXPECT_FALSE(Mapped.IsOpen()) << Path;
        EXPECT_FALSE(Mapped.ReadLine(Line));
    }
    CStreamLineReader MissingStream(Wide(Missing));
    EXPECT_FALSE(MissingStream.IsOpen());
    EXPECT_FALSE(MissingStream.ReadLine(Line));
    // Here the two readers differ: the stream reader opens an empty file and simply has no line to
    // give.
    CStreamLineReader EmptyStream(Wide(Empty));
    EXPECT_TRUE(EmptyStream.IsOpen());
    EXPECT_FALSE(EmptyStream.ReadLine(Line));
}

TEST(LineReader, RefusesFilesThatAreNotRegular)
{
    CTempDir Dir;
    const std::string Fifo = Dir.File("fifo");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading waits for a writer; run it aside so a fault cannot hang us.
    auto Opened = std::async(std::launch::async,
                             [&]
                             {
                                 // Both readers are made inside the task, since either constructor
                                 // could be the one that blocks.
                                 CMappedLineReader Mapped(Wide(Fifo));
                                 CStreamLineReader Stream(Wide(Fifo));
                                 return Mapped.IsOpen() || Stream.IsOpen();
                             });
    if (Opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    {
        // Release the blocked open by connecting a writer, then report.
        const int Writer = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "opening a FIFO blocked";
        // The future of std::async waits in its destructor too, so the task has to end in any
        // case. The writer stays open until then because the second reader opens the FIFO only
        // after the first.
        Opened.wait();
        close(Writer);
    }
    else
        EXPECT_FALSE(Opened.get());
    // A directory has no lines, and /dev/zero never ends, so a reader that accepted it could read
    // on for ever.
    for (const std::string& Path : {Dir.Path(), std::string("/dev/zero")})
    {
        EXPECT_FALSE(CMappedLineReader(Wide(Path)).IsOpen()) << Path;
        EXPECT_FALSE(CStreamLineReader(Wide(Path)).IsOpen()) << Path;
    }
}

TEST(LineReader, LineLongerThanTheBlock)
{
    CTempDir Dir;
    // With blocks of 4096 bytes this line touches 1281 of them: it starts at byte 6 and its last
    // byte is at 5242888, inside the last block.
    const std::string Long(5 * 1024 * 1024 + 3, 'x');
    const std::string Text = "first\n" + Long + "\r\nlast";
    const std::string Path = Dir.Write("long.txt", Text);
    for (size_t BlockSize : {size_t(4096), CMappedLineReader::BLOCK_SIZE})
    {
        CMappedLineReader Reader(Wide(Path), BlockSize);
        EXPECT_EQ(ReadAllViews(Reader), (CLines{"first", Long, "last"})) << BlockSize;
    }
}

TEST(LineReader, FileThatShrinksWhileReadEndsEarly)
{
    CTempDir Dir;
    std::string Text;
    for (int Index = 0; Index < 400; ++Index)
        Text += "line " + std::to_string(Index) + std::string(40, '.') + "\n";
    for (size_t NewSize : {size_t(0), size_t(3000), size_t(3001)})
    {
        // Written anew in each round, because the round before cut the file.
        const std::string Path = Dir.Write("shrinking.txt", Text);
        // The first ReadLine takes in one block of 1024 bytes, so that much is already read when
        // the file is cut.
        CMappedLineReader Reader(Wide(Path), 1024);
        std::string_view First;
        ASSERT_TRUE(Reader.ReadLine(First));
        ASSERT_EQ(truncate(Path.c_str(), off_t(NewSize)), 0);
        CLines Lines{std::string(First)};
        for (const std::string& Line : ReadAllViews(Reader))
            Lines.push_back(Line);
        // What was read before the cut is handed out; then the file ends where it now ends.
        const size_t Kept = std::max<size_t>(NewSize, 1024);
        EXPECT_EQ(Lines, SplitLines(Text.substr(0, Kept))) << NewSize;
    }
}

TEST(LineReader, ReadsPastFourGigabytes)
{
    CTempDir Dir;
    const std::string Path = Dir.File("sparse.txt");
    const int FileHandle = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(FileHandle, 0);
    // A sparse file of lines of zero bytes, each ending one byte before a MiB border, and a
    // last line that starts beyond 4 GiB.
    const uint64_t Step = uint64_t(1) << 20;
    // This is 4 GiB and 1 MiB, so neither the offset of the last line nor the file size fits in 32
    // bits.
    const uint64_t Tail = 4097 * Step;
    bool bWritten = true;
    for (uint64_t Offset = Step - 1; Offset < Tail; Offset += Step)
        bWritten = bWritten && pwrite(FileHandle, "\n", 1, off_t(Offset)) == 1;
    bWritten = bWritten && pwrite(FileHandle, "tail\n", 5, off_t(Tail)) == 5;
    close(FileHandle);
    // Not every file system or quota allows such a file, so a failed write skips the test instead
    // of failing it.
    if (!bWritten)
        GTEST_SKIP() << "cannot write a sparse file beyond 4 GiB here";
    CMappedLineReader Reader(Wide(Path));
    ASSERT_TRUE(Reader.IsOpen());
    EXPECT_EQ(Reader.GetSize(), Tail + 5);
    std::string_view Line;
    size_t Count = 0;
    std::string Last;
    while (Reader.ReadLine(Line))
    {
        ++Count;
        Last = std::string(Line);
    }
    // One line feed per MiB makes 4097 lines of zero bytes, and the tail is one more.
    EXPECT_EQ(Count, 4098u);
    EXPECT_EQ(Last, "tail");
}

TEST(CMappedLineReaderLongLines, LineLongerThanTheLimitIsSkippedWhole)
{
    CTempDir Dir;
    const std::string Long(5000, 'x');
    // The second long line ends once with a line feed and once with the file; both must count as
    // skipped.
    for (const std::string& Tail : {std::string("\n"), std::string()})
    {
        const std::string Path =
            Dir.Write("long.log", "first\n" + Long + "\nsecond\r\n" + Long + Tail);
        // With 16 the limit of 1000 is passed only after many blocks, while with 4096 the first
        // block alone already holds more than the limit.
        for (size_t BlockSize : {size_t(16), size_t(4096), CMappedLineReader::BLOCK_SIZE})
        {
            CMappedLineReader Reader(std::wstring(Path.begin(), Path.end()), BlockSize);
            Reader.SetMaxLineLength(1000);
            std::vector<std::string> Lines;
            std::string Line;
            while (Reader.ReadLine(Line))
                Lines.push_back(Line);
            EXPECT_EQ(Lines, (std::vector<std::string>{"first", "second"})) << BlockSize;
            EXPECT_EQ(Reader.GetSkippedLongLines(), 2u);
        }
    }
}

TEST(CMappedLineReaderLongLines, DefaultLimitLeavesLongLinesAlone)
{
    // Fixes only a lower bound of 64 MiB, so the default may be larger.
    EXPECT_GE(CMappedLineReader::DefaultMaxLineLength(), size_t(64) << 20);
}
