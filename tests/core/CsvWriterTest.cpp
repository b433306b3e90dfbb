/*
 * Checks CSV output from single fields up to a full export, mostly by reading it back: ReadCsv
 * shares no code with the writer, so a quoting mistake shows as a changed field or row. In the
 * export test, data goes from log lines through CLogParser and ExportRecordsCsv into a temporary
 * file, then through ReadFile and ReadCsv into rows to compare. Date conversion is checked on its
 * own with FormatIsoTime.
 */
#include "CsvWriter.h"

#include "IpToCountryDb.h"
#include "LogParser.h"
#include "RecordCsv.h"
#include "TestSupport.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using CRow = std::vector<std::string>;

// A plain RFC 4180 reader: quoted fields may hold anything, doubled quotes stand for one,
// rows end with CR LF (a lone LF is accepted too).
std::vector<CRow> ReadCsv(const std::string& Text)
{
    std::vector<CRow> Rows;
    CRow Row;
    std::string Field;
    size_t Pos = 0;
    while (Pos < Text.size())
    {
        if (Text[Pos] == '"')
        {
            for (++Pos; Pos < Text.size(); ++Pos)
            {
                // A doubled quote adds one character and moves Pos twice, once in the push and
                // once in the loop, while a single quote ends the quoted part. The field itself
                // ends only at the next separator, which the outer loop handles.
                if (Text[Pos] != '"')
                    Field.push_back(Text[Pos]);
                else if (Pos + 1 < Text.size() && Text[Pos + 1] == '"')
                    Field.push_back(Text[Pos++]);
                else
                    break;
            }
            ++Pos;
            continue;
        }
        if (Text[Pos] == ',' || Text[Pos] == '\r' || Text[Pos] == '\n')
        {
            Row.push_back(Field);
            Field.clear();
            if (Text[Pos] != ',')
            {
                Rows.push_back(Row);
                Row.clear();
                // Adds 1 when LF follows the CR, so the pair ends one row and not two.
                Pos += Text[Pos] == '\r' && Pos + 1 < Text.size() && Text[Pos + 1] == '\n';
            }
            ++Pos;
            continue;
        }
        Field.push_back(Text[Pos++]);
    }
    // A row is stored only at its line end, so a writer that left out the last one would show up
    // as a missing row.
    return Rows;
}

std::string ReadFile(const std::string& Path)
{
    std::ifstream Stream(Path, std::ios::binary);
    std::ostringstream Text;
    Text << Stream.rdbuf();
    return Text.str();
}
} // namespace

TEST(CsvWriter, QuotesOnlyWhatNeedsIt)
{
    struct CCase
    {
        std::string Field;
        std::string Written;
    };
    // Comma, double quote, CR and LF call for quoting; spaces, semicolons, tabs, NUL and bytes
    // that are not UTF-8 do not. Fields with a NUL give their length, such as 3 + 1 + 4 = 8, since
    // the literal would otherwise end at the NUL.
    const CCase Cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"crlf\r\n", "\"crlf\r\n\""},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
        {std::string("nul\0,comma", 10), std::string("\"nul\0,comma\"", 12)},
        {"bad \xff\xfe utf-8", "bad \xff\xfe utf-8"},
        {"\xc3\x28,\"", "\"\xc3\x28,\"\"\""},
        {" spaces kept ", " spaces kept "},
        {"semi;colon\ttab", "semi;colon\ttab"},
    };
    for (const CCase& Case : Cases)
    {
        std::string Out;
        CCsvWriter::AppendField(Out, Case.Field);
        EXPECT_EQ(Out, Case.Written) << Case.Field;
        // Whatever the bytes, a reader gets the field back.
        const std::vector<CRow> Rows = ReadCsv(Out + "\r\n");
        ASSERT_EQ(Rows.size(), 1u) << Case.Field;
        EXPECT_EQ(Rows[0], CRow{Case.Field});
    }
}

TEST(CsvWriter, WritesRowsAndReportsFailedWrites)
{
    CTempDir Dir;
    const std::string Path = Dir.File("out.csv");
    {
        std::FILE* pFile = std::fopen(Path.c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        CCsvWriter Writer(pFile);
        Writer.AddField("a");
        Writer.AddField(uint64_t(0));
        Writer.AddField(uint64_t(18446744073709551615ull));
        Writer.EndRow();
        Writer.AddField("x,y");
        Writer.EndRow();
        EXPECT_TRUE(Writer.Flush());
        std::fclose(pFile);
    }
    EXPECT_EQ(ReadFile(Path), "a,0,18446744073709551615\r\n\"x,y\"\r\n");

    // On Linux this device opens normally but fails writes as if the disk were full. Output is
    // buffered, so the failure may appear only on Flush. Where the device is absent this half is
    // skipped, after the file check above has run.
    std::FILE* pFull = std::fopen("/dev/full", "wb");
    if (pFull == nullptr)
        GTEST_SKIP() << "no /dev/full";
    CCsvWriter Writer(pFull);
    Writer.AddField("anything");
    Writer.EndRow();
    EXPECT_FALSE(Writer.Flush());
    EXPECT_TRUE(Writer.HasFailed());
    std::fclose(pFull);
}

TEST(FormatIsoTime, KeepsTheLoggedWallClockAndOffset)
{
    struct CCase
    {
        const char* pDate;
        int64_t Time;
        const char* pIso;
    };
    // Time only tells whether the date was parsed: 1 goes with very different dates, and 0 gives
    // an empty string even for a well-formed one. An offset that is not a sign and four digits,
    // such as CEST or +02, is left out.
    const CCase Cases[] = {
        {"10/Oct/2023:13:55:36 +0200", 1, "2023-10-10T13:55:36+02:00"},
        {"01/Jan/1970:00:00:00 -0930", 1, "1970-01-01T00:00:00-09:30"},
        // The parser carries out-of-range days and a second of 60 into the next unit.
        {"31/Feb/2023:10:00:00 +0000", 1, "2023-03-03T10:00:00+00:00"},
        {"29/Feb/2024:23:59:60 +0000", 1, "2024-03-01T00:00:00+00:00"},
        {"10/Oct/2023:13:55:36 CEST", 1, "2023-10-10T13:55:36"},
        {"10/Oct/2023:13:55:36 +02", 1, "2023-10-10T13:55:36"},
        {"10/Oct/2023:13:55:36 +0200", 0, ""},
        {"garbage", 0, ""},
    };
    for (const CCase& Case : Cases)
        EXPECT_EQ(FormatIsoTime(Case.pDate, Case.Time), Case.pIso) << Case.pDate;
}

// The export read back with an RFC 4180 reader gives every record's fields, in file order.
TEST(RecordCsv, ExportReadsBackAsTheRecords)
{
    CScopedTimeZone Zone("UTC");
    CTempDir Dir;
    Dir.Write("BotAgents.txt", "bot\n");
    Dir.Write("BotRequests.txt", "");
    std::unique_ptr<CLogParser> pParser;
    {
        // The parser is constructed while the temporary directory is the working directory, so the
        // two word files written above are the ones in reach.
        CScopedWorkingDir WorkingDir(Dir.Path());
        pParser = std::make_unique<CLogParser>();
    }
    const std::string Log =
        "192.0.2.17 - - [10/Oct/2023:13:55:36 +0200] \"GET /a,b HTTP/1.1\" 200 1 \"-\" "
        "\"Mozilla \\\"quoted\\\"\"\n"
        "198.51.100.7 - - [bad date] \"GET /\xff\x01 HTTP/1.1\" - 1 \"-\" \"examplebot\"\n"
        "192.0.2.17 - - [10/Oct/2023:13:55:37 +0200] \"POST /x\r\" 404 1 \"-\" \"\"\n";
    ASSERT_EQ(pParser->ParseLogFile(wxString(Dir.Write("access.log", Log))), 3u);
    CIpToCountryDb Countries;
    Countries.Insert(0xC0000200u, 0xC00002FFu, "ZZ");
    Countries.Sort();

    const std::string Path = Dir.File("export.csv");
    std::FILE* pFile = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    EXPECT_TRUE(ExportRecordsCsv(pFile, *pParser, &Countries));
    std::fclose(pFile);

    const std::vector<CRow> Rows = ReadCsv(ReadFile(Path));
    // The second record has an unreadable date and no numeric status, yet it is kept: time is
    // empty and status is 0, while date_text and status_text hold what was logged.
    const std::vector<CRow> Expected = {
        {"address", "time", "date_text", "status_text", "status", "request", "user_agent",
         "category", "country", "bot_family", "bot_purpose", "bot_verification"},
        {"192.0.2.17", "2023-10-10T13:55:36+02:00", "10/Oct/2023:13:55:36 +0200", "200", "200",
         "GET /a,b HTTP/1.1", "Mozilla \\\"quoted\\\"", "General", "ZZ", "", "", ""},
        {"198.51.100.7", "", "bad date", "-", "0", "GET /\xff\x01 HTTP/1.1", "examplebot", "Bot",
         "", "", "", ""},
        {"192.0.2.17", "2023-10-10T13:55:37+02:00", "10/Oct/2023:13:55:37 +0200", "404", "404",
         "POST /x\r", "", "General", "ZZ", "", "", ""},
    };
    EXPECT_EQ(Rows, Expected);
}
