// Logs, records and a log store for the tests of the load path: plain text, compressed files,
// streams and hostile inputs all must give the records of the plain parse of their text.
#pragma once

#include "LogParser.h"
#include "TestSupport.h"

#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

inline std::string LoadLogLine(const std::string& Ip, const std::string& Request,
                               const std::string& Agent = "curl/8.4")
{
    return Ip + " - - [10/Oct/2023:13:55:36 +0200] \"" + Request + "\" 200 512 \"-\" \"" + Agent +
           "\"";
}

// Accepted, bot, dropped and empty lines in a fixed pseudo-random order; every accepted line
// has a request of its own ("GET /p<seed>-<index>"), so that records tell where they came from.
inline std::string MakeLoadLog(unsigned Seed, size_t LineCount)
{
    std::mt19937 Random(Seed);
    const char* const Agents[] = {"Mozilla/5.0", "examplebot/2.1", "curl/8.4"};
    std::string Text;
    for (size_t Index = 0; Index < LineCount; ++Index)
    {
        const std::string Ip =
            "10.0." + std::to_string(Random() % 7) + "." + std::to_string(Random() % 5);
        switch (Random() % 6)
        {
        case 0:
            break;
        case 1:
            Text += "garbage \"unterminated";
            break;
        default:
            Text += LoadLogLine(Ip,
                                "GET /p" + std::to_string(Seed) + "-" + std::to_string(Index) +
                                    std::string(Random() % 300, 'x'),
                                Agents[Random() % 3]);
            break;
        }
        Text += "\n";
    }
    return Text;
}

using CLoadRecord =
    std::tuple<std::string, std::string, std::string, std::string, int64_t, uint32_t>;

inline std::vector<CLoadRecord> LoadRecords(const CLogItems& Items)
{
    std::vector<CLoadRecord> Result;
    for (const CLogItem& Item : Items)
        Result.emplace_back(std::string(Item.m_StatusText), std::string(Item.m_UserAgent),
                            std::string(Item.m_Request), std::string(Item.m_DateText), Item.m_Time,
                            Item.m_IpNumber);
    return Result;
}

// True when Part is the beginning of Whole.
inline bool IsLeadingPart(const std::vector<CLoadRecord>& Part,
                          const std::vector<CLoadRecord>& Whole)
{
    return Part.size() <= Whole.size() && std::equal(Part.begin(), Part.end(), Whole.begin());
}

// A log store with a bot agent and a bot request pattern, and a folder for its files.
class CLoadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir.Write("BotAgents.txt", "bot\n");
        m_Dir.Write("BotRequests.txt", "wp-login\n");
        CScopedWorkingDir WorkingDir(m_Dir.Path());
        m_pParser = std::make_unique<CLogParser>();
    }

    // The records and bots of Text read as a plain file, with no limit.
    std::vector<CLoadRecord> PlainRecords(const std::string& Text,
                                          std::set<uint32_t>* pBots = nullptr)
    {
        CLogParser& Parser = *m_pParser;
        const uint64_t Budget = Parser.GetMemoryBudget();
        Parser.SetMemoryBudget(UINT64_MAX);
        Parser.ParseLogFile(wxString(m_Dir.Write("plain-reference.log", Text)));
        Parser.SetMemoryBudget(Budget);
        if (pBots)
            *pBots = Parser.m_BotIpNumbers;
        return LoadRecords(*Parser.m_LogItems);
    }
    size_t Parse(const std::string& Path) { return m_pParser->ParseLogFile(wxString(Path)); }
    ELoadOutcome Outcome() const { return m_pParser->m_LoadResult.Outcome; }
    std::vector<CLoadRecord> Got() const { return LoadRecords(*m_pParser->m_LogItems); }

    CTempDir m_Dir;
    std::unique_ptr<CLogParser> m_pParser;
};

// Whether two lists of records are the same; on a difference, only the counts and the first
// differing index are told (a log's records are too many to print).
inline testing::AssertionResult SameRecords(const std::vector<CLoadRecord>& Got,
                                            const std::vector<CLoadRecord>& Expected)
{
    size_t Index = 0;
    while (Index < Got.size() && Index < Expected.size() && Got[Index] == Expected[Index])
        ++Index;
    if (Index == Got.size() && Index == Expected.size())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << Got.size() << " records instead of " << Expected.size()
                                       << ", the first difference at " << Index;
}
