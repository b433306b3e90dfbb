// IPv6 clients in the CSV rows, the report and the filtered copy of a log they are made from:
// the paths the command-line tests do not take (the List View's export of another record vector,
// records whose IPv4 number equals a neighbour's IPv6 index).
#include "FilteredLog.h"
#include "IpToCountryDb.h"
#include "LogParser.h"
#include "RecordCsv.h"
#include "ReportFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string LogLine(const std::string& Client, const std::string& Request,
                    const std::string& Agent = "Mozilla/5.0")
{
    return Client + " - - [10/Oct/2023:13:55:36 +0000] \"" + Request + "\" 200 5 \"-\" \"" + Agent +
           "\"\n";
}

// A store with IPv6 clients included (and grouped by /64 when asked), its bots found by the
// agent "bot" and the request "/.env".
std::shared_ptr<CLogParser> ParseMixed(const CTempDir& Dir, const std::string& Log,
                                       bool bPrefix64 = false)
{
    Dir.Write("BotAgents.txt", "bot\n");
    Dir.Write("BotRequests.txt", "/.env\n");
    std::shared_ptr<CLogParser> pParser;
    {
        CScopedWorkingDir WorkingDir(Dir.Path());
        pParser = std::make_shared<CLogParser>();
    }
    pParser->SetIncludeIpv6Clients(true);
    pParser->SetIpv6Prefix64(bPrefix64);
    pParser->ParseLogFile(wxString(Dir.Write("access.log", Log)));
    return pParser;
}

// The address, category and country of each CSV row (the fixtures hold no quotes or commas).
std::vector<std::string> ClientColumns(const std::string& Csv)
{
    std::vector<std::string> Rows;
    size_t Start = Csv.find("\r\n") + 2;
    for (size_t End; (End = Csv.find("\r\n", Start)) != std::string::npos; Start = End + 2)
    {
        std::vector<std::string> Fields;
        for (size_t From = Start, Comma; From <= End; From = Comma + 1)
        {
            Comma = std::min(Csv.find(',', From), End);
            Fields.push_back(Csv.substr(From, Comma - From));
        }
        Rows.push_back(Fields.at(0) + " " + Fields.at(7) + " " + Fields.at(8));
    }
    return Rows;
}

std::string ReadBack(std::FILE* pFile)
{
    std::rewind(pFile);
    std::string Text;
    char Buffer[4096];
    for (size_t Count; (Count = std::fread(Buffer, 1, sizeof(Buffer), pFile)) > 0;)
        Text.append(Buffer, Count);
    std::fclose(pFile);
    return Text;
}

CIpToCountryDb MixedCountries()
{
    CIpToCountryDb Countries;
    Countries.Insert(0, 0xFF, "ZZ");
    Countries.Sort();
    CIpv6Number First;
    CIpv6Number Last;
    EXPECT_TRUE(StrToIpv6Number("2001:db8::", First));
    EXPECT_TRUE(StrToIpv6Number("2001:db8:0:ffff:ffff:ffff:ffff:ffff", Last));
    Countries.InsertIpv6(First, Last, "XX");
    Countries.Sort();
    return Countries;
}

// An IPv4 client 0.0.0.0 and the IPv6 client at index 0 of the table carry the same number:
// neighbouring rows must not take one for the other (their address, bot verdict or country).
TEST(Ipv6ReportExport, NeighbouringRowsOfEqualNumbersAreTwoClients)
{
    CScopedTimeZone Zone("UTC");
    CTempDir Dir;
    const std::string Log = LogLine("0.0.0.0", "GET /") + LogLine("2001:db8::1", "GET /.env") +
                            LogLine("0.0.0.1", "GET /") + LogLine("2001:db8:0:0::2", "GET /") +
                            LogLine("2001:db8:0:0::2", "GET /", "Examplebot") +
                            LogLine("::ffff:0.0.0.1", "GET /");
    const std::shared_ptr<CLogParser> pParser = ParseMixed(Dir, Log);
    ASSERT_EQ(pParser->m_LogItems->size(), 6u);
    const CIpToCountryDb Countries = MixedCountries();
    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    ASSERT_TRUE(ExportRecordsCsv(pFile, *pParser, &Countries));
    const std::vector<std::string> Expected = {"0.0.0.0 General ZZ", "2001:db8::1 Bot XX",
                                               "0.0.0.1 General ZZ", "2001:db8::2 Bot XX",
                                               "2001:db8::2 Bot XX", "0.0.0.1 General ZZ"};
    EXPECT_EQ(ClientColumns(ReadBack(pFile)), Expected);

    const CReportData Data =
        BuildReport(pParser, {"access.log"}, &Countries, CReportSources(), CReportOptions());
    EXPECT_EQ(Data.DistinctClients, 4u);
    ASSERT_EQ(Data.Bots.size(), 2u);
    EXPECT_EQ(Data.Bots[0].Address, "2001:db8::2");
    EXPECT_EQ(Data.Bots[0].Records, 2u);
    EXPECT_EQ(Data.Bots[1].Address, "2001:db8::1");
    EXPECT_EQ(Data.BotRecords, 3u);
    ASSERT_EQ(Data.TopCountries.size(), 2u);
    EXPECT_EQ(Data.TopCountries[0].Country, "XX");
    EXPECT_EQ(Data.TopCountries[0].Records, 3u);
    EXPECT_EQ(Data.TopCountries[0].Clients, 2u);
    EXPECT_EQ(Data.TopCountries[1].Records, 3u);
    EXPECT_EQ(Data.TopCountries[1].Clients, 2u);
}

// A filtered copy numbers its IPv6 clients in a table of its own: its export (the List View's,
// from another record vector than the store's) and its store name the clients of the whole log.
TEST(Ipv6ReportExport, AFilteredCopyKeepsItsClients)
{
    CScopedTimeZone Zone("UTC");
    CTempDir Dir;
    const std::string Log = LogLine("2001:db8:9::1", "GET /") + LogLine("192.0.2.1", "GET /") +
                            LogLine("2001:db8:1::5", "GET /", "Examplebot") +
                            LogLine("2001:db8:1::6", "GET /.env") +
                            LogLine("2001:db8:9::1", "GET /a");
    const std::shared_ptr<CLogParser> pParser = ParseMixed(Dir, Log);
    ASSERT_EQ(pParser->m_LogItems->size(), 5u);
    const std::vector<int32_t> Rows = {1, 2, 4};
    const CLogItemsPtr pFiltered = MakeFilteredItems(pParser->m_LogItems, Rows);
    ASSERT_EQ(pFiltered->size(), 3u);
    EXPECT_EQ(pFiltered->GetIpv6Clients().size(), 2u);
    for (size_t i = 0; i < Rows.size(); ++i)
        EXPECT_EQ(pFiltered->FormatClient((*pFiltered)[i]),
                  pParser->m_LogItems->FormatClient((*pParser->m_LogItems)[size_t(Rows[i])]));

    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    ASSERT_TRUE(ExportRecordRowsCsv(pFile, *pParser, *pFiltered, {2, 0, 1}, nullptr));
    const std::vector<std::string> Expected = {"2001:db8:9::1 General ", "192.0.2.1 General ",
                                               "2001:db8:1::5 Bot "};
    EXPECT_EQ(ClientColumns(ReadBack(pFile)), Expected);

    // The store of the copy holds the bots among its records only, with their reasons.
    const std::shared_ptr<CLogParser> pStore = MakeFilteredParser(*pParser, Rows);
    EXPECT_TRUE(pStore->GetIncludeIpv6Clients());
    ASSERT_EQ(pStore->m_BotIpv6Clients.size(), 1u);
    EXPECT_EQ(Ipv6NumberToStr(*pStore->m_BotIpv6Clients.begin()), "2001:db8:1::5");
    ASSERT_NE(pStore->FindBotReason(*pStore->m_BotIpv6Clients.begin()), nullptr);
    const CReportData Data =
        BuildReport(pStore, {"access.log"}, nullptr, CReportSources(), CReportOptions());
    EXPECT_EQ(Data.DistinctClients, 3u);
    ASSERT_EQ(Data.Bots.size(), 1u);
    EXPECT_EQ(Data.Bots[0].Address, "2001:db8:1::5");
    EXPECT_EQ(Data.Bots[0].Reason.RecordIndex, 2u);
    EXPECT_TRUE(Data.bIpv6Clients);
}

// Grouped by /64, a network is one client in the rows and the report, a bot for any of its
// addresses, and its country that of its first address.
TEST(Ipv6ReportExport, NetworksAreClientsWhereGrouped)
{
    CScopedTimeZone Zone("UTC");
    CTempDir Dir;
    const std::string Log = LogLine("2001:db8::1", "GET /") +
                            LogLine("2001:db8::2", "GET /", "Examplebot") +
                            LogLine("2001:db8:0:1::1", "GET /");
    const std::shared_ptr<CLogParser> pParser = ParseMixed(Dir, Log, true);
    const CIpToCountryDb Countries = MixedCountries();
    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    ASSERT_TRUE(ExportRecordsCsv(pFile, *pParser, &Countries));
    const std::vector<std::string> Expected = {"2001:db8::/64 Bot XX", "2001:db8::/64 Bot XX",
                                               "2001:db8:0:1::/64 General XX"};
    EXPECT_EQ(ClientColumns(ReadBack(pFile)), Expected);
    const CReportData Data =
        BuildReport(pParser, {"access.log"}, &Countries, CReportSources(), CReportOptions());
    EXPECT_TRUE(Data.bIpv6Prefix64);
    EXPECT_EQ(Data.DistinctClients, 2u);
    ASSERT_EQ(Data.Bots.size(), 1u);
    EXPECT_EQ(Data.Bots[0].Address, "2001:db8::/64");
    EXPECT_EQ(Data.Bots[0].Records, 2u);
    const std::string Text = FormatReportText(Data, CReportOptions());
    EXPECT_NE(Text.find("Distinct clients: 2 (IPv6 clients included, one per /64 network)\n"),
              std::string::npos);
    EXPECT_NE(Text.find("  2  2001:db8::/64: user agent contains \"bot\" at record 2\n"),
              std::string::npos)
        << Text;
}

} // namespace
