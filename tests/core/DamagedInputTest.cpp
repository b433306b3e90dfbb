// Compressed logs whose check fails keep only the records of the text before the damaged
// member, frame or stream; what compressors and archivers legitimately write around the data
// (skippable frames, zero padding) is read past; what is no log (a tar archive) says so; and a
// frame the program will not decode says why.
#include "CompressionFixtures.h"
#include "LoadFixtures.h"
#include "LogBlockParser.h"
#include "LogInput.h"

#include <string>
#include <vector>

namespace
{

// Where in one compressed part a byte is flipped.
enum EDamagePlace
{
    // In the middle of the compressed data.
    DAMAGE_DATA,
    // In the check at the part's end (gzip CRC-32 and length, zstd checksum, xz index and
    // footer, bzip2 combined CRC): the part's text was handed out whole before it fails.
    DAMAGE_TRAILER,
};

std::string Damage(std::string Part, EDamagePlace Place)
{
    const size_t Pos = Place == DAMAGE_DATA ? Part.size() / 2 : Part.size() - 6;
    Part[Pos] = char(Part[Pos] ^ 0x5a);
    return Part;
}

// A tar archive of one file, as tar writes it: a 512-byte header, the bytes padded to 512, two
// zero blocks.
std::string TarOf(const std::string& Name, const std::string& Bytes)
{
    std::string Header(512, '\0');
    auto Put = [&Header](size_t Offset, const std::string& Text)
    { Header.replace(Offset, Text.size(), Text); };
    char Octal[16];
    Put(0, Name);
    Put(100, "0000644");
    Put(108, "0001750");
    Put(116, "0001750");
    std::snprintf(Octal, sizeof(Octal), "%011o", unsigned(Bytes.size()));
    Put(124, Octal);
    Put(136, "14521603255");
    Put(156, "0");
    Put(257, std::string("ustar\0"
                         "00",
                         8));
    Put(148, "        ");
    unsigned Sum = 0;
    for (char Byte : Header)
        Sum += uint8_t(Byte);
    std::snprintf(Octal, sizeof(Octal), "%06o", Sum);
    Put(148, std::string(Octal) + std::string("\0 ", 2));
    std::string Tar = Header + Bytes + std::string((512 - Bytes.size() % 512) % 512, '\0');
    return Tar + std::string(1024, '\0');
}

// A zstd frame of one raw block whose header asks for a window of 2^WindowLog bytes.
std::string ZstdFrameWithWindow(unsigned WindowLog, const std::string& Text)
{
    std::string Frame("\x28\xb5\x2f\xfd", 4);
    // No content size, no checksum, not a single segment: the window descriptor follows.
    Frame += '\0';
    Frame += char((WindowLog - 10) << 3);
    // The last block, raw, of Text's size.
    const uint32_t BlockHeader = uint32_t(Text.size()) << 3 | 1;
    Frame += char(BlockHeader & 0xff);
    Frame += char((BlockHeader >> 8) & 0xff);
    Frame += char((BlockHeader >> 16) & 0xff);
    return Frame + Text;
}

} // namespace

// A flipped byte in the second of three parts: the records are exactly those of the text of
// the first part, however the text is cut into blocks and parsed; with the first part ending
// in the middle of a line, that line is not kept either.
TEST_F(CLoadTest, DamagedPartLosesItsRecordsAndKeepsThoseBefore)
{
    const std::string Text = MakeLoadLog(11, 2400);
    const size_t LineEnd = Text.find('\n', Text.size() / 3) + 1;
    const struct
    {
        const char* pName;
        size_t FirstEnd;
    } Cuts[] = {{"parts end at line ends", LineEnd},
                {"first part ends inside a line", LineEnd - 9}};
    for (const auto& Cut : Cuts)
    {
        const size_t SecondEnd = Text.find('\n', 2 * Text.size() / 3) + 1;
        const std::vector<std::string> Parts = {Text.substr(0, Cut.FirstEnd),
                                                Text.substr(Cut.FirstEnd, SecondEnd - Cut.FirstEnd),
                                                Text.substr(SecondEnd)};
        // The records of the whole lines of the first part; xz checks every block on its own,
        // so a damaged stream footer costs no text.
        const std::string Kept = Parts[0].substr(0, Parts[0].rfind('\n') + 1);
        const std::string TwoParts = Parts[0] + Parts[1];
        std::set<uint32_t> KeptBots;
        std::set<uint32_t> TwoPartsBots;
        const std::vector<CLoadRecord> KeptRecords = PlainRecords(Kept, &KeptBots);
        const std::vector<CLoadRecord> TwoPartsRecords = PlainRecords(TwoParts, &TwoPartsBots);
        ASSERT_GT(KeptRecords.size(), 100u);
        for (ELogFormat Format : CompressedFormats())
            for (EDamagePlace Place : {DAMAGE_DATA, DAMAGE_TRAILER})
            {
                const bool bFooter = Format == LOG_FORMAT_XZ && Place == DAMAGE_TRAILER;
                const std::vector<CLoadRecord>& Expected = bFooter ? TwoPartsRecords : KeptRecords;
                const std::set<uint32_t>& ExpectedBots = bFooter ? TwoPartsBots : KeptBots;
                const std::string Bytes = Compress(Format, Parts[0]) +
                                          Damage(Compress(Format, Parts[1]), Place) +
                                          Compress(Format, Parts[2]);
                const std::string Path = m_Dir.Write("damaged.log", Bytes);
                for (size_t BlockSize : {size_t(7), size_t(1000), size_t(4) << 20})
                    for (unsigned Threads : {1u, 3u})
                    {
                        SCOPED_TRACE(std::string(Cut.pName) + ", " + FormatName(Format) +
                                     (Place == DAMAGE_DATA ? ", data" : ", trailer") + ", block " +
                                     std::to_string(BlockSize) + ", threads " +
                                     std::to_string(Threads));
                        CLogInput Input(WidePath(Path));
                        CBlockParseSettings Settings;
                        Settings.BlockSize = BlockSize;
                        Settings.Threads = Threads;
                        CLogItems Items;
                        CBlockParseFindings Findings;
                        m_pParser->m_BotRequests.Build();
                        m_pParser->m_BotAgents.Build();
                        EXPECT_EQ(ParseLogBlocks(Input, m_pParser->m_BotRequests,
                                                 m_pParser->m_BotAgents, Settings, Items, Findings),
                                  LOAD_DAMAGED);
                        EXPECT_TRUE(SameRecords(LoadRecords(Items), Expected));
                        EXPECT_EQ(Findings.BotIpNumbers, ExpectedBots);
                        for (const auto& [IpNumber, Reason] : Findings.BotReasons)
                            EXPECT_LT(Reason.RecordIndex, Items.size()) << IpNumber;
                    }
            }
    }
}

// One part, damaged: none of its text can be trusted, unless only an xz stream's footer is,
// after a block that passed its own check.
TEST_F(CLoadTest, DamagedSinglePartKeepsNoRecord)
{
    const std::string Text = MakeLoadLog(12, 3000);
    const std::vector<CLoadRecord> Whole = PlainRecords(Text);
    for (ELogFormat Format : CompressedFormats())
        for (EDamagePlace Place : {DAMAGE_DATA, DAMAGE_TRAILER})
        {
            SCOPED_TRACE(std::string(FormatName(Format)) +
                         (Place == DAMAGE_DATA ? ", data" : ", trailer"));
            Parse(m_Dir.Write("damaged.log", Damage(Compress(Format, Text), Place)));
            EXPECT_EQ(Outcome(), LOAD_DAMAGED);
            if (Format == LOG_FORMAT_XZ && Place == DAMAGE_TRAILER)
                EXPECT_TRUE(SameRecords(Got(), Whole));
            else
            {
                EXPECT_TRUE(m_pParser->m_LogItems->empty());
                EXPECT_TRUE(m_pParser->m_BotIpNumbers.empty());
            }
        }
}

// What writers put around the data is no damage: skippable zstd frames anywhere (parallel
// compressors start with one), zero bytes after the last gzip member (padding to a block size),
// xz stream padding between and after streams.
TEST_F(CLoadTest, PaddingAndSkippableFramesAreReadPast)
{
    const std::string First = MakeLoadLog(13, 300);
    const std::string Second = MakeLoadLog(14, 200);
    const std::vector<CLoadRecord> Expected = PlainRecords(First + Second);
    const std::string Skippable("\x50\x2a\x4d\x18\x05\0\0\0abcde", 13);
    const std::string OtherSkippable("\x5f\x2a\x4d\x18\0\0\0\0", 8);
    const std::string Zstd1 = Compress(LOG_FORMAT_ZSTD, First);
    const std::string Zstd2 = Compress(LOG_FORMAT_ZSTD, Second);
    const std::string Gzip = CompressParts(LOG_FORMAT_GZIP, {First, Second});
    const std::string Xz1 = Compress(LOG_FORMAT_XZ, First);
    const std::string Xz2 = Compress(LOG_FORMAT_XZ, Second);
    const std::pair<const char*, std::string> Cases[] = {
        {"zstd skippable frame first", Skippable + Zstd1 + Zstd2},
        {"zstd skippable frames everywhere",
         OtherSkippable + Zstd1 + Skippable + Zstd2 + OtherSkippable},
        {"gzip padded with one zero", Gzip + std::string(1, '\0')},
        {"gzip padded to 10240 bytes", Gzip + std::string(10240 - Gzip.size() % 10240, '\0')},
        {"xz padding between and after streams",
         Xz1 + std::string(8, '\0') + Xz2 + std::string(4, '\0')},
    };
    EXPECT_EQ(DetectLogFormat(Skippable.data(), Skippable.size()), LOG_FORMAT_ZSTD);
    for (const auto& [pName, Bytes] : Cases)
    {
        SCOPED_TRACE(pName);
        Parse(m_Dir.Write("padded.log", Bytes));
        EXPECT_EQ(Outcome(), LOAD_COMPLETE);
        EXPECT_TRUE(SameRecords(Got(), Expected));
    }
    // Padding is zero bytes only: anything after it is damage, and the text before it stays.
    Parse(m_Dir.Write("padded.log", Gzip + std::string(512, '\0') + "junk"));
    EXPECT_EQ(Outcome(), LOAD_DAMAGED);
    EXPECT_TRUE(SameRecords(Got(), Expected));
}

// A tar archive is no text log, packed or not: read as text, its first header would be glued to
// the first line of the first file, and that record would be lost without a word.
TEST_F(CLoadTest, TarArchiveIsNotATextLog)
{
    const std::string Log = MakeLoadLog(15, 200);
    const std::string Tar = TarOf("access.log", Log);
    EXPECT_TRUE(LooksLikeTarArchive(Tar.data(), Tar.size()));
    EXPECT_FALSE(LooksLikeTarArchive(Log.data(), Log.size()));
    for (ELogFormat Format : {LOG_FORMAT_PLAIN, LOG_FORMAT_GZIP, LOG_FORMAT_ZSTD, LOG_FORMAT_XZ})
    {
        SCOPED_TRACE(FormatName(Format));
        EXPECT_EQ(Parse(m_Dir.Write("logs.tar", Compress(Format, Tar))), 0u);
        EXPECT_EQ(Outcome(), LOAD_NOT_TEXT);
        EXPECT_EQ(m_pParser->m_LoadResult.Detail, "it is a tar archive");
    }
}

// A zstd frame may ask for a window of up to 2 GiB or more: beyond what the program allows it
// is not decoded, and the outcome says why.
TEST_F(CLoadTest, ZstdFrameWithTooLargeAWindowSaysWhy)
{
    const std::string Text = LoadLogLine("10.0.0.1", "GET /window") + "\n";
    CLogInputOptions Options;
    Options.MaxDecodeWindow = uint64_t(128) << 20;
    m_pParser->SetInputOptions(Options);
    const std::string Good = Compress(LOG_FORMAT_ZSTD, Text);
    const struct
    {
        const char* pName;
        std::string Bytes;
        ELoadOutcome Outcome;
        size_t Records;
        const char* pDetail;
    } Cases[] = {
        {"2 GiB window", ZstdFrameWithWindow(31, Text), LOAD_DAMAGED, 0,
         "it needs a decoding window of 2 GiB (at most 128 MiB here)"},
        {"after a good frame", Good + ZstdFrameWithWindow(31, Text), LOAD_DAMAGED, 1,
         "it needs a decoding window of 2 GiB (at most 128 MiB here)"},
        {"largest window a frame can ask for", ZstdFrameWithWindow(41, Text), LOAD_DAMAGED, 0,
         "it needs a decoding window of 2 TiB (at most 128 MiB here)"},
        {"window within the limit", ZstdFrameWithWindow(27, Text), LOAD_COMPLETE, 1, ""},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.pName);
        EXPECT_EQ(Parse(m_Dir.Write("window.zst", Case.Bytes)), Case.Records);
        EXPECT_EQ(Outcome(), Case.Outcome);
        EXPECT_EQ(m_pParser->m_LoadResult.Detail, Case.pDetail);
    }
    EXPECT_EQ(FormatByteSize(uint64_t(3) << 29), "1536 MiB");
    EXPECT_EQ(FormatByteSize(1000), "1000 bytes");
}

// An xz stream of many blocks (as multi-threaded xz writes it): a block whose check fails costs
// its own text and what follows, never the blocks before it.
TEST_F(CLoadTest, XzBlockWithFailedCheckLosesOnlyItsOwnTextAndWhatFollows)
{
    const std::string Text = MakeLoadLog(16, 4000);
    lzma_mt Threads{};
    Threads.threads = 1;
    Threads.block_size = 64 << 10;
    Threads.preset = 6;
    Threads.check = LZMA_CHECK_CRC64;
    lzma_stream Stream = LZMA_STREAM_INIT;
    ASSERT_EQ(lzma_stream_encoder_mt(&Stream, &Threads), LZMA_OK);
    std::string Packed(lzma_stream_buffer_bound(Text.size()), '\0');
    Stream.next_in = reinterpret_cast<const uint8_t*>(Text.data());
    Stream.avail_in = Text.size();
    Stream.next_out = reinterpret_cast<uint8_t*>(&Packed[0]);
    Stream.avail_out = Packed.size();
    ASSERT_EQ(lzma_code(&Stream, LZMA_FINISH), LZMA_STREAM_END);
    Packed.resize(Stream.total_out);
    lzma_end(&Stream);

    // Where the blocks lie, from the stream's index.
    lzma_stream_flags Footer;
    ASSERT_EQ(lzma_stream_footer_decode(&Footer, reinterpret_cast<const uint8_t*>(Packed.data()) +
                                                     Packed.size() - 12),
              LZMA_OK);
    lzma_index* pIndex = nullptr;
    uint64_t MemoryLimit = UINT64_MAX;
    size_t Pos = Packed.size() - 12 - size_t(Footer.backward_size);
    ASSERT_EQ(lzma_index_buffer_decode(&pIndex, &MemoryLimit, nullptr,
                                       reinterpret_cast<const uint8_t*>(Packed.data()), &Pos,
                                       Packed.size() - 12),
              LZMA_OK);
    lzma_index_iter Block;
    lzma_index_iter_init(&Block, pIndex);
    std::vector<std::pair<uint64_t, uint64_t>> Blocks;
    while (!lzma_index_iter_next(&Block, LZMA_INDEX_ITER_BLOCK))
        Blocks.emplace_back(Block.block.compressed_file_offset,
                            Block.block.uncompressed_file_offset);
    const uint64_t LastSize = Block.block.total_size;
    lzma_index_end(pIndex, nullptr);
    ASSERT_GE(Blocks.size(), 5u);

    for (size_t Damaged : {size_t(0), Blocks.size() / 2, Blocks.size() - 1})
    {
        SCOPED_TRACE("block " + std::to_string(Damaged) + " of " + std::to_string(Blocks.size()));
        const uint64_t Begin = Blocks[Damaged].first;
        const uint64_t End =
            Damaged + 1 < Blocks.size() ? Blocks[Damaged + 1].first : Begin + LastSize;
        std::string Bytes = Packed;
        Bytes[size_t((Begin + End) / 2)] ^= 0x21;
        const std::string Before = Text.substr(0, size_t(Blocks[Damaged].second));
        const std::vector<CLoadRecord> Expected =
            PlainRecords(Before.substr(0, Before.rfind('\n') + 1));
        Parse(m_Dir.Write("blocks.xz", Bytes));
        EXPECT_EQ(Outcome(), LOAD_DAMAGED);
        EXPECT_TRUE(SameRecords(Got(), Expected));
    }
    Parse(m_Dir.Write("blocks.xz", Packed));
    EXPECT_EQ(Outcome(), LOAD_COMPLETE);
    EXPECT_TRUE(SameRecords(Got(), PlainRecords(Text)));
}
