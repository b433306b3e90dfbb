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

// A server appends to its log while it is read: the log is read as it was when it was opened
// (a buffer sized for the small file does not cut it shorter), and that is a complete read.
TEST(LogInput, FileThatGrowsAfterItWasOpenedIsReadAsItWas)
{
    const std::string Text = NoisyText(300000);
    CTempDir Dir;
    for (const size_t OpenedSize :
         {size_t(16), CLogInput::MIN_INPUT_BLOCK_SIZE + 1, size_t(100000)})
    {
        SCOPED_TRACE(OpenedSize);
        const std::string Path = Dir.Write("growing.log", Text.substr(0, OpenedSize));
        CLogInput Input(WidePath(Path));
        ASSERT_TRUE(Input.IsOpen());
        std::ofstream(Path, std::ios::binary | std::ios::app) << Text.substr(OpenedSize);
        EXPECT_EQ(ReadWhole(Input), Text.substr(0, OpenedSize));
        EXPECT_EQ(Input.GetOutcome(), LOAD_COMPLETE);
    }
}
