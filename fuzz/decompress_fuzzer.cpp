// Any bytes as a (possibly compressed) log file: the decompressing input must give the same
// text and the same end however the reads are sized, and the block parse of that text on several
// threads must give the records of the plain line and field rules in ReferenceLog (without a
// last line cut by damage). The seeds hold small files of each format (gzip, zstd, xz, bzip2).
#include "AhoCorasick.h"
#include "FuzzSupport.h"
#include "LogBlockParser.h"
#include "LogInput.h"
#include "LogLineParser.h"
#include "LogTime.h"
#include "ReferenceLog.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

// Output past this is not compared: a small input may unpack to gigabytes.
constexpr size_t MAX_TEXT = size_t(1) << 20;

struct CDecoded
{
    std::string Text;
    ELoadOutcome Outcome = LOAD_COMPLETE;
    // The text before the end of the last part whose check passed, when one failed.
    size_t TrustedBytes = 0;
    bool bCapped = false;
};

CDecoded ReadAll(const std::wstring& Path, size_t PieceSize, uint8_t Seed)
{
    CDecoded Result;
    CLogInput Input(Path, FuzzInputOptions());
    std::vector<char> Buffer(PieceSize + 8);
    for (size_t Round = 0;; ++Round)
    {
        // Pieces of varying sizes when asked for: a decoder must not depend on them.
        const size_t Size = PieceSize > 16 ? PieceSize : 1 + (Round * 7 + Seed) % (PieceSize + 8);
        const size_t Count = Input.Read(Buffer.data(), Size);
        FUZZ_CHECK(Count <= Size, "read more than asked for");
        if (Count == 0)
            break;
        Result.Text.append(Buffer.data(), Count);
        if (Result.Text.size() > MAX_TEXT)
        {
            Result.bCapped = true;
            return Result;
        }
    }
    Result.Outcome = Input.GetOutcome();
    Result.TrustedBytes = size_t(Input.GetTrustedTextBytes());
    FUZZ_CHECK(Result.TrustedBytes <= Result.Text.size(), "more text trusted than read");
    return Result;
}

// Built once and kept to the end of the process (reachable, so not a leak).
CAhoCorasick* MakeMatcher(const char* pPattern)
{
    CAhoCorasick* pMatcher = new CAhoCorasick();
    pMatcher->AddPattern(pPattern, uint32_t(std::strlen(pPattern)));
    pMatcher->Build();
    return pMatcher;
}

CAhoCorasick& RequestMatcher()
{
    static CAhoCorasick* pMatcher = MakeMatcher("\x01no request pattern");
    return *pMatcher;
}

CAhoCorasick& AgentMatcher()
{
    static CAhoCorasick* pMatcher = MakeMatcher("bot");
    return *pMatcher;
}

void CheckRecords(const std::wstring& Path, const CDecoded& Decoded, uint8_t Seed,
                  bool bRealThreads)
{
    // No record comes from text after a failed check, and a last line cut by damage or an
    // early end is not a record.
    std::string Text = Decoded.Text.substr(0, Decoded.TrustedBytes);
    if (Decoded.Outcome != LOAD_COMPLETE && Decoded.Outcome != LOAD_NOT_TEXT)
        Text.erase(Text.find_last_of('\n') == std::string::npos ? 0 : Text.find_last_of('\n') + 1);
    // A tar archive is no log at all.
    if (LooksLikeTarArchive(Decoded.Text.data(), std::min<size_t>(Decoded.Text.size(), 4096)))
        Text.clear();
    std::vector<CRefRecord> Expected;
    std::set<uint32_t> ExpectedBots;
    for (const std::string& Line : RefSplitLines(Text))
    {
        CRefRecord Record;
        if (!RefParseLine(Line, Record))
            continue;
        if (Record.UserAgent.find("bot") != std::string::npos)
            ExpectedBots.insert(Record.IpNumber);
        Expected.push_back(std::move(Record));
    }
    CLogInput Input(Path, FuzzInputOptions());
    CBlockParseSettings Settings;
    Settings.Threads = 1 + Seed % 3;
    Settings.BlockSize = 1 + Seed % 64;
    if (!bRealThreads)
        Settings.StartThread = ThreadStartRefused();
    CLogItems Items;
    CBlockParseFindings Findings;
    const ELoadOutcome Outcome =
        ParseLogBlocks(Input, RequestMatcher(), AgentMatcher(), Settings, Items, Findings);
    const std::set<uint32_t>& Bots = Findings.BotIpNumbers;
    FUZZ_CHECK(Outcome == Decoded.Outcome || (Outcome == LOAD_NOT_TEXT && Items.empty()),
               "outcome " + std::to_string(Outcome) + ", read " + std::to_string(Decoded.Outcome));
    FUZZ_CHECK(Items.size() == Expected.size(), "record count " + std::to_string(Items.size()) +
                                                    ", expected " +
                                                    std::to_string(Expected.size()));
    for (size_t Index = 0; Index < Expected.size(); ++Index)
    {
        const CLogItem& Item = Items[Index];
        const CRefRecord& Record = Expected[Index];
        int64_t Time = 0;
        ParseLogTime(Record.DateText.data(), Record.DateText.size(), Time);
        FUZZ_CHECK(Item.m_IpNumber == Record.IpNumber && Item.m_DateText == Record.DateText &&
                       Item.m_Request == Record.Request && Item.m_UserAgent == Record.UserAgent &&
                       Item.m_StatusText == Record.StatusText && Item.m_Time == Time,
                   "record " + std::to_string(Index) + " differs: " + Escaped(Item.m_Request));
    }
    FUZZ_CHECK(Bots == ExpectedBots, "bot addresses differ");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitFuzzEnvironment();
    RequestMatcher();
    AgentMatcher();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
    static const CFuzzScratchFile File("decompress");
    File.Write(pData, Size);
    const uint8_t Seed = Size > 0 ? pData[Size - 1] : 0;
    const CDecoded Whole = ReadAll(File.WidePath(), size_t(1) << 16, Seed);
    // Nothing is compared past the cap: the slow read in small pieces would be for nothing.
    if (Whole.bCapped)
        return 0;
    const CDecoded Pieces = ReadAll(File.WidePath(), 3, Seed);
    if (Pieces.bCapped)
        return 0;
    FUZZ_CHECK(Whole.Outcome == Pieces.Outcome, "the end depends on the read sizes");
    FUZZ_CHECK(Whole.TrustedBytes == Pieces.TrustedBytes,
               "the trusted text depends on the read sizes");
    // How much of the text before damage a decoder hands out may depend on its output room
    // (zstd drops a block decoded straight into a large buffer when the block turns out bad):
    // then one text must be the beginning of the other. Otherwise they are the same.
    const bool bSame = Whole.Text == Pieces.Text;
    const std::string& Shorter = Whole.Text.size() < Pieces.Text.size() ? Whole.Text : Pieces.Text;
    const std::string& Longer = Whole.Text.size() < Pieces.Text.size() ? Pieces.Text : Whole.Text;
    FUZZ_CHECK(
        bSame || (Whole.Outcome == LOAD_DAMAGED && Longer.compare(0, Shorter.size(), Shorter) == 0),
        "the text depends on the read sizes: " + std::to_string(Whole.Text.size()) + " and " +
            std::to_string(Pieces.Text.size()) + " bytes");
    // The block parse reads in pieces of its own; its text is known only when the pieces
    // cannot matter.
    if (bSame)
        CheckRecords(File.WidePath(), Whole, Seed, UseRealThreads(pData, Size, 8));
    return 0;
}
