// A whole file's bytes through ParseLogFile, in one pass and cut into runs for several
// threads: the records, their order and the bot addresses must be those of the plain line
// split and field rules in ReferenceLog.
#include "FuzzSupport.h"
#include "LogInput.h"
#include "LogParser.h"
#include "ReferenceLog.h"

#include <set>

namespace
{

const std::vector<std::string>& RequestPatterns()
{
    static const std::vector<std::string> Patterns = {"wp-login", "/.env", "\r", "\xff"};
    return Patterns;
}

const std::vector<std::string>& AgentPatterns()
{
    static const std::vector<std::string> Patterns = {"bot", "crawl", std::string("\0", 1), "\""};
    return Patterns;
}

void SetPatterns(CAhoCorasick& Matcher, const std::vector<std::string>& Patterns)
{
    // Pattern files in the working directory must not change what this target expects.
    Matcher = CAhoCorasick();
    for (const std::string& Pattern : Patterns)
        Matcher.AddPattern(Pattern.data(), uint32_t(Pattern.size()));
}

CLogParser& Parser()
{
    static CLogParser* pParser = []
    {
        CLogParser* pNew = new CLogParser();
        SetPatterns(pNew->m_BotRequests, RequestPatterns());
        SetPatterns(pNew->m_BotAgents, AgentPatterns());
        return pNew;
    }();
    return *pParser;
}

// The records and bot addresses the reference rules give for a file's bytes.
struct CExpected
{
    std::vector<CRefRecord> Records;
    // What ParseLogTime makes of each record's date text.
    std::vector<int64_t> Times;
    std::set<uint32_t> Bots;
};

CExpected Expect(std::string_view Input)
{
    CExpected Expected;
    for (const std::string& Line : RefSplitLines(Input))
    {
        CRefRecord Record;
        if (!RefParseLine(Line, Record))
            continue;
        if (RefContainsAny(Record.Request, RequestPatterns()) ||
            RefContainsAny(Record.UserAgent, AgentPatterns()))
            Expected.Bots.insert(Record.IpNumber);
        int64_t Time = 0;
        ParseLogTime(Record.DateText.data(), Record.DateText.size(), Time);
        Expected.Times.push_back(Time);
        Expected.Records.push_back(std::move(Record));
    }
    return Expected;
}

void CheckParse(CLogParser& Store, const CFuzzScratchFile& File, const CExpected& Wanted)
{
    const std::vector<CRefRecord>& Expected = Wanted.Records;
    const size_t Count = Store.ParseLogFile(wxString(File.Path()));
    FUZZ_CHECK(Store.m_LogItems != nullptr, "no record vector");
    const CLogItems& Items = *Store.m_LogItems;
    FUZZ_CHECK(Count == Expected.size() && Items.size() == Expected.size(),
               "record count " + std::to_string(Count) + ", expected " +
                   std::to_string(Expected.size()));
    for (size_t Index = 0; Index < Expected.size(); ++Index)
    {
        const CLogItem& Item = Items[Index];
        const CRefRecord& Record = Expected[Index];
        const int64_t Time = Wanted.Times[Index];
        FUZZ_CHECK(Item.m_IpNumber == Record.IpNumber && Item.m_DateText == Record.DateText &&
                       Item.m_Request == Record.Request && Item.m_StatusText == Record.StatusText &&
                       Item.GetStatus() == Record.Status && Item.m_UserAgent == Record.UserAgent &&
                       Item.m_Time == Time,
                   "record " + std::to_string(Index) + " differs: request " +
                       Escaped(Item.m_Request) + ", expected " + Escaped(Record.Request));
    }
    FUZZ_CHECK(Store.m_BotIpNumbers == Wanted.Bots, "bot addresses differ");
}

} // namespace

// The store, its matchers and the thread starters are made once: a run only parses.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitFuzzEnvironment();
    Parser().SetInputOptions(FuzzInputOptions());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
    static const CParseRunHooks RealThreads = DefaultParseRunHooks();
    static const CParseRunHooks NoThreads = []
    {
        CParseRunHooks Hooks = DefaultParseRunHooks();
        Hooks.StartThread = ThreadStartRefused();
        return Hooks;
    }();
    static const CFuzzScratchFile File("log");
    File.Write(pData, Size);
    Parser().SetRunHooks(UseRealThreads(pData, Size, 8) ? RealThreads : NoThreads);
    const std::string_view Input(reinterpret_cast<const char*>(pData), Size);
    // A file that starts with the magic bytes of a compressed format is decompressed, not split
    // into lines as it stands: the decompress target covers those.
    if (DetectLogFormat(pData, Size) != LOG_FORMAT_PLAIN)
    {
        Parser().ParseLogFile(wxString(File.Path()));
        return 0;
    }
    // Twice: a second parse must replace the first one's records and bots, not add to them.
    // The second one cuts even a small file into runs for several threads (or, when threads
    // are refused, reads them one after the other here), whose joined records must be those
    // of the single pass.
    const CExpected Expected = Expect(Input);
    Parser().SetParseThreads(1);
    CheckParse(Parser(), File, Expected);
    CLogItemsPtr pFirst = Parser().m_LogItems;
    Parser().SetParseThreads(Size == 0 ? 2 : 2 + pData[0] % 3);
    Parser().SetMinBytesPerThread(1);
    CheckParse(Parser(), File, Expected);
    FUZZ_CHECK(pFirst != Parser().m_LogItems, "a parse reused the previous record vector");
    return 0;
}
