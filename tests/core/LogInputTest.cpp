// The reading side of CLogInput: its buffer is sized for the file as it was when opened, and a
// file of any size, also one that grows after it was opened, is read whole.
#include "LogInput.h"
#include "CompressionFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

namespace
{

// Lines of pseudo-random numbers: text that compresses to about half its size, so that even the
// compressed file is many buffers long.
std::string NoisyText(size_t Size)
{
    std::mt19937 Random(7);
    std::string Text;
    while (Text.size() < Size)
        Text += std::to_string(Random()) + " " + std::to_string(Random()) + "\n";
    Text.resize(Size);
    return Text;
}

std::string ReadWhole(CLogInput& Input)
{
    std::string Text;
    char Buffer[65536];
    while (const size_t Count = Input.Read(Buffer, sizeof(Buffer)))
        Text.append(Buffer, Count);
    return Text;
}

} // namespace

TEST(LogInput, FilesAroundTheBufferSizesAreReadWhole)
{
    const size_t Small = CLogInput::MIN_INPUT_BLOCK_SIZE;
    const size_t Large = CLogInput::INPUT_BLOCK_SIZE;
    CTempDir Dir;
    for (const size_t Size : {size_t(1), Small - 1, Small, Small + 1, Large - 1, Large, Large + 1})
    {
        SCOPED_TRACE(Size);
        const std::string Text = NoisyText(Size);
        CLogInput Input(WidePath(Dir.Write("plain.log", Text)));
        ASSERT_TRUE(Input.IsOpen());
        EXPECT_EQ(ReadWhole(Input), Text);
        EXPECT_EQ(Input.GetOutcome(), LOAD_COMPLETE);
    }
}

TEST(LogInput, FileThatGrowsAfterItWasOpenedIsReadWhole)
{
    const std::string Text = NoisyText(300000);
    CTempDir Dir;
    std::vector<ELogFormat> Formats = CompressedFormats();
    Formats.push_back(LOG_FORMAT_PLAIN);
    for (const ELogFormat Format : Formats)
    {
        SCOPED_TRACE(FormatName(Format));
        const std::string Bytes = Format == LOG_FORMAT_PLAIN ? Text : Compress(Format, Text);
        ASSERT_GT(Bytes.size(), 8 * CLogInput::MIN_INPUT_BLOCK_SIZE);
        // Opened while the file holds its first bytes only (enough to tell the format).
        const std::string Path = Dir.Write("growing.log", Bytes.substr(0, 16));
        CLogInput Input(WidePath(Path));
        ASSERT_TRUE(Input.IsOpen());
        EXPECT_EQ(Input.GetFormat(), Format);
        std::ofstream(Path, std::ios::binary | std::ios::app) << Bytes.substr(16);
        EXPECT_EQ(ReadWhole(Input), Text);
        EXPECT_EQ(Input.GetOutcome(), LOAD_COMPLETE);
    }
}
