/*
 * Checks that the filter terms offered for a record or a client are spelled as expected and, run
 * as queries, keep the right rows. The fixture fills a log from RECORDS and a table of two country
 * ranges; its tests compare offered terms with literal texts, or parse them with CRecordQuery and
 * run them through CRecordFilter. The filter answers with indexes into the log, so the order of
 * RECORDS is part of what the tests expect. The IPv6 test builds its own logs and tables, because
 * such a client is known only together with the log that holds it.
 */
#include "FilterChoices.h"

#include "ClientFacts.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogItems.h"
#include "RecordFilter.h"
#include "RecordQuery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// ASSERT_TRUE would need a function returning void, so a text that does not parse is reported by
// EXPECT_TRUE and the caller still gets a number.
uint32_t Ip(const char* pText)
{
    uint32_t IpNumber = 0;
    EXPECT_TRUE(StrToIpNumber(pText, std::strlen(pText), IpNumber)) << pText;
    return IpNumber;
}

// One log line of the test data. Tests name records by their index in RECORDS, so inserting one in
// the middle shifts the expected terms and row lists.
struct CRecordCase
{
    const char* Ip;
    // The status as the log spells it; Status is the number stored beside it. They may disagree:
    // "0404" goes with 404 and "2OO", written with letters, with 0.
    const char* StatusText;
    uint32_t Status;
    std::string Request;
    std::string Agent;
};

// Values that a term must quote or escape, values the bar cannot hold, and near-copies that
// a wrong term would catch as well.
const CRecordCase RECORDS[] = {
    {"10.0.0.1", "404", 404, "GET /a HTTP/1.1", "Mozilla/5.0 (X11)"},
    {"10.0.0.1", "200", 200, "GET /a HTTP/1.1x", "mozilla/5.0 (x11)"},
    {"10.0.0.2", "0404", 404, "-GET /\"q\"\\x", "/bot/i"},
    {"10.0.0.3", "-", 0, "GET /caf\xC3\xA9 HTTP/1.1",
     "Gr\xC3\xB6\xC3\x9F"
     "e,Bot:1"},
    {"10.0.0.4", "2OO", 0, "GET /\xFF\xFE HTTP/1.1", "tab\there"},
    {"9.0.0.1", "1000", 1000, "", "-"},
    {"11.0.0.1", "503", 503, "none", "\x7F"},
    {"11.0.0.2", "200", 200, "GET /x-", "a-b"},
};

std::vector<std::string> ChoiceTerms(const std::vector<CFilterChoice>& Choices)
{
    std::vector<std::string> Result;
    for (const CFilterChoice& Choice : Choices)
        Result.push_back(Choice.What + " = " + Choice.Term);
    return Result;
}

class FilterChoicesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Countries.Insert(Ip("10.0.0.0"), Ip("10.0.0.255"), "DE");
        m_Countries.Insert(Ip("9.0.0.0"), Ip("9.0.0.255"), "FR");
        m_Countries.Sort();
        m_pItems = std::make_shared<CLogItems>();
        for (const CRecordCase& Record : RECORDS)
            m_pItems->Add(Ip(Record.Ip), "10/Oct/2023:13:55:36 +0000", 1696946136,
                          Record.StatusText, Record.Status, Record.Agent, Record.Request);
    }

    // Parses Text and runs it over the whole log with a filter of its own, so no state passes from
    // one query to the next. The rows come back as indexes into m_pItems, and callers compare some
    // of them as whole vectors, so their order counts too.
    std::vector<int32_t> Run(const std::string& Text)
    {
        CRecordQuery Query;
        CQueryError Error;
        EXPECT_TRUE(Query.Parse(Text, Error)) << Text << ": " << Error.m_Message;
        CRecordFilter Filter(m_pItems,
                             std::make_shared<CLogClientFacts>(std::set<uint32_t>(), &m_Countries));
        std::vector<int32_t> Rows;
        EXPECT_TRUE(Filter.Run(Query, Rows));
        return Rows;
    }

    static std::vector<std::string> Terms(const std::vector<CFilterChoice>& Choices)
    {
        std::vector<std::string> Result;
        for (const CFilterChoice& Choice : Choices)
            Result.push_back(Choice.What + " = " + Choice.Term);
        return Result;
    }

    // The client facts built in Run get this table by address, so it has to outlive every filter;
    // as a fixture member it does.
    CIpToCountryDb m_Countries;
    CLogItemsPtr m_pItems;
};
} // namespace

TEST_F(FilterChoicesTest, RecordChoicesInMenuOrderWithTheTermsTheBarGets)
{
    // Each inner list belongs to the record of the same index. In record 2 the quotes and the
    // backslash of the request each gain a backslash inside the quoted term. Record 5 shows three
    // cases at once: the status 1000 and the empty request give no choice, and the agent "-"
    // becomes an anchored expression.
    const std::vector<std::vector<std::string>> Expected = {
        {"client = ip:10.0.0.1", "status = status:404", "country = country:DE",
         "request = request:\"GET /a HTTP/1.1\"", "user agent = agent:\"Mozilla/5.0 (X11)\""},
        {"client = ip:10.0.0.1", "status = status:200", "country = country:DE",
         "request = request:\"GET /a HTTP/1.1x\"", "user agent = agent:\"mozilla/5.0 (x11)\""},
        // A status the number does not spell gives no status choice.
        {"client = ip:10.0.0.2", "country = country:DE",
         "request = request:\"-GET /\\\"q\\\"\\\\x\"", "user agent = agent:\"/bot/i\""},
        {"client = ip:10.0.0.3", "country = country:DE",
         "request = request:\"GET /caf\xC3\xA9 HTTP/1.1\"",
         "user agent = agent:\"Gr\xC3\xB6\xC3\x9F"
         "e,Bot:1\""},
        // Bytes that are not UTF-8 and control characters cannot stand in the bar.
        {"client = ip:10.0.0.4", "country = country:DE"},
        {"client = ip:9.0.0.1", "country = country:FR", "user agent = agent:/^\\-$/"},
        {"client = ip:11.0.0.1", "status = status:503", "country = country:none",
         "request = request:none"},
        {"client = ip:11.0.0.2", "status = status:200", "country = country:none",
         "request = request:\"GET /x-\"", "user agent = agent:/^a\\-b$/"},
    };
    // The loop runs over Expected and indexes the log, so a list too many must stop the test here,
    // before it reads past the last record.
    ASSERT_EQ(std::size(RECORDS), Expected.size());
    for (size_t Index = 0; Index < Expected.size(); ++Index)
        EXPECT_EQ(Terms(GetRecordFilterChoices((*m_pItems)[Index], &m_Countries)), Expected[Index])
            << Index;
}

// Every term offered keeps the clicked record, and what else it keeps shares the value (the
// request and agent terms look for the text inside, in any letter case); with "-" it drops the
// record.
TEST_F(FilterChoicesTest, EveryOfferedTermKeepsTheClickedRecordAndExcludingDropsIt)
{
    // Each term is run as offered and again behind "-". For country:DE the first run keeps rows 0
    // to 4 and the second rows 5 to 7, which adds up to the eight records.
    for (size_t Index = 0; Index < m_pItems->size(); ++Index)
    {
        const CLogItem& Item = (*m_pItems)[Index];
        for (const CFilterChoice& Choice : GetRecordFilterChoices(Item, &m_Countries))
        {
            SCOPED_TRACE(Choice.Term);
            const std::vector<int32_t> Kept = Run(Choice.Term);
            EXPECT_NE(std::find(Kept.begin(), Kept.end(), int32_t(Index)), Kept.end());
            for (const int32_t Row : Kept)
            {
                // Request and agent are left out of these comparisons, since their terms may
                // rightly keep a record with a longer text or other letter case.
                const CLogItem& Other = (*m_pItems)[size_t(Row)];
                if (Choice.What == "client")
                    EXPECT_EQ(Other.m_IpNumber, Item.m_IpNumber);
                else if (Choice.What == "status")
                    EXPECT_EQ(Other.GetStatus(), Item.GetStatus());
                else if (Choice.What == "country")
                    EXPECT_EQ(m_Countries.GetCountry(Other.m_IpNumber),
                              m_Countries.GetCountry(Item.m_IpNumber));
            }
            const std::vector<int32_t> Dropped = Run("-" + Choice.Term);
            EXPECT_EQ(std::find(Dropped.begin(), Dropped.end(), int32_t(Index)), Dropped.end());
            EXPECT_EQ(Kept.size() + Dropped.size(), m_pItems->size());
        }
    }
    // The agent "-" is inside "a-b", but a short text is looked for alone.
    EXPECT_EQ(Run(GetRecordFilterChoices((*m_pItems)[5], &m_Countries)[2].Term),
              (std::vector<int32_t>{5}));
    // The request of record 0 is inside the one of record 1, and their agents differ in case.
    EXPECT_EQ(Run(GetRecordFilterChoices((*m_pItems)[0], &m_Countries)[3].Term),
              (std::vector<int32_t>{0, 1}));
    // Index 3 is the request, as records 0 and 1 offer all five choices. The text ending in "1.1x"
    // is not inside the shorter request of record 0, so only row 1 stays.
    EXPECT_EQ(Run(GetRecordFilterChoices((*m_pItems)[1], &m_Countries)[3].Term),
              (std::vector<int32_t>{1}));
}

// An address outside every range of a filled table gives country:none, while an empty table or a
// null pointer gives no country choice.
TEST_F(FilterChoicesTest, ClientChoicesAndNoCountryWithoutATable)
{
    EXPECT_EQ(Terms(GetClientFilterChoices(Ip("9.0.0.1"), &m_Countries)),
              (std::vector<std::string>{"client = ip:9.0.0.1", "country = country:FR"}));
    EXPECT_EQ(Terms(GetClientFilterChoices(Ip("12.0.0.1"), &m_Countries)),
              (std::vector<std::string>{"client = ip:12.0.0.1", "country = country:none"}));
    // Without a loaded table country: could match nothing but none.
    const CIpToCountryDb Empty;
    EXPECT_EQ(Terms(GetClientFilterChoices(Ip("9.0.0.1"), &Empty)),
              (std::vector<std::string>{"client = ip:9.0.0.1"}));
    EXPECT_EQ(Terms(GetClientFilterChoices(Ip("9.0.0.1"), nullptr)),
              (std::vector<std::string>{"client = ip:9.0.0.1"}));
    // Record 0 offers five choices with the table; without it only the country goes.
    EXPECT_EQ(Terms(GetRecordFilterChoices((*m_pItems)[0], nullptr)).size(), 4u);
}

// A refused value must return false and leave the vector as it was; an accepted one adds exactly
// one choice.
TEST_F(FilterChoicesTest, AddFilterChoiceRefusesWhatTheQueryWouldReadOtherwise)
{
    struct CCase
    {
        const char* Field;
        std::string Value;
        // Null where the value must be refused.
        const char* Term;
    };
    // The length that decides between a plain and an anchored term counts bytes, not characters:
    // "a b" has three bytes and is anchored, while two zero-width spaces are only two characters
    // but six bytes and stay plain. Among the refused values, C0 AF is not valid UTF-8 and C2 85
    // is a control character, though validly encoded.
    const CCase Cases[] = {
        {"request", "abcd", "request:abcd"},
        {"request", "ab cd", "request:\"ab cd\""},
        {"request", "xy:z", "request:\"xy:z\""},
        {"agent", "ab\\c", "agent:ab\\c"},
        // Shorter texts are looked for alone, as anchored regular expressions.
        {"request", "a", "request:/^a$/"},
        {"request", "a b", "request:/^a\\x20b$/"},
        {"agent", "\\", "agent:/^\\\\$/"},
        {"agent", "/.", "agent:/^\\/\\.$/"},
        {"country", "none", "country:none"},
        {"country", "DE", "country:DE"},
        {"request", "", nullptr},
        {"request", std::string("a\0b", 3), nullptr},
        {"request", "\xC0\xAF", nullptr},
        {"request", "\xC2\x85", nullptr},
        {"request", "\xE2\x80\x8B", "request:/^\xE2\x80\x8B$/"},
        {"request", "\xE2\x80\x8B\xE2\x80\x8B", "request:\xE2\x80\x8B\xE2\x80\x8B"},
    };
    for (const CCase& Case : Cases)
    {
        std::vector<CFilterChoice> Choices;
        const bool bAdded = AddFilterChoice(Choices, "thing", Case.Field, Case.Value);
        EXPECT_EQ(bAdded, Case.Term != nullptr) << Case.Value;
        EXPECT_EQ(Choices.size(), bAdded ? 1u : 0u);
        // A failed EXPECT_EQ does not end the test, so the vector is checked again before its
        // first element is read.
        if (bAdded && !Choices.empty())
        {
            EXPECT_EQ(Choices[0].Term, Case.Term);
        }
    }
}

namespace
{
// A record of an IPv6 client, or of its /64 network where the records group clients so.
void AddIpv6Record(CLogItems& Items, const char* pAddress, bool bPrefix64, const char* pRequest)
{
    // A failed ASSERT_TRUE leaves only this function: the caller goes on with a log that is one
    // record short.
    CIpv6Number Address;
    ASSERT_TRUE(StrToIpv6Number(pAddress, Address)) << pAddress;
    CLogItem Item(0, "10/Oct/2023:13:55:36 +0000", 1696946136, "200", 200, "Mozilla/5.0", pRequest);
    // The address is stored in the log and the record takes what AddIpv6Client returns for it, so
    // the record must go into this same log.
    Item.SetIpv6Client(Items.AddIpv6Client(bPrefix64 ? GetIpv6Prefix64(Address) : Address));
    Items.push_back(Item);
}
} // namespace

// An IPv6 client is offered as the filter reads it back: its canonical text, or its /64 network
// where clients are grouped by it; the term keeps exactly that client's records.
TEST(FilterChoicesIpv6, TheClientTermKeepsExactlyThatClient)
{
    CIpToCountryDb Countries;
    Countries.Insert(Ip("10.0.0.0"), Ip("10.0.0.255"), "DE");
    CIpv6Number First;
    CIpv6Number Last;
    // The range fixes the first three groups of the address, so it holds 2001:db8::1 and
    // 2001:db8::2 but not the addresses that begin with 2001:db8:1.
    ASSERT_TRUE(StrToIpv6Number("2001:db8::", First));
    ASSERT_TRUE(StrToIpv6Number("2001:db8:0:ffff:ffff:ffff:ffff:ffff", Last));
    Countries.InsertIpv6(First, Last, "NL");
    Countries.Sort();
    CIpToCountryDb Ipv4Countries;
    Ipv4Countries.Insert(Ip("10.0.0.0"), Ip("10.0.0.255"), "DE");
    Ipv4Countries.Sort();

    // The same six records are read in both groupings. Rows 1 and 5 are one address in two
    // spellings, and row 4 differs from them only below the /64; rows 2 and 3 are two addresses of
    // another /64, one written in capitals.
    for (const bool bPrefix64 : {false, true})
    {
        SCOPED_TRACE(bPrefix64 ? "by /64" : "by address");
        auto pItems = std::make_shared<CLogItems>();
        pItems->Add(Ip("10.0.0.1"), "-", 0, "200", 200, "Mozilla/5.0", "GET /a");
        AddIpv6Record(*pItems, "2001:db8::1", bPrefix64, "GET /b");
        AddIpv6Record(*pItems, "2001:db8:1:2::5", bPrefix64, "GET /c");
        AddIpv6Record(*pItems, "2001:DB8:1:2::6", bPrefix64, "GET /d");
        AddIpv6Record(*pItems, "2001:db8::2", bPrefix64, "GET /e");
        AddIpv6Record(*pItems, "2001:db8:0:0::1", bPrefix64, "GET /f");
        pItems->SortIpv6Clients();
        // Must agree with the flag given to AddIpv6Record, which has already cut the stored
        // addresses to their /64 networks.
        pItems->SetIpv6Prefix64(bPrefix64);
        const CLogItems& Items = *pItems;

        const std::vector<std::string> Expected = {
            "client = ip:" + std::string(bPrefix64 ? "2001:db8::/64" : "2001:db8::1"),
            "country = country:NL"};
        EXPECT_EQ(ChoiceTerms(GetClientFilterChoices(Items[1], Items, &Countries)), Expected);
        // The client's key must lead to the same choices as a record of that client.
        EXPECT_EQ(ChoiceTerms(GetClientFilterChoices(GetClientKey(Items[1]), Items, &Countries)),
                  Expected);
        EXPECT_EQ(ChoiceTerms(GetRecordFilterChoices(Items[2], Items, &Countries))[0],
                  "client = ip:" +
                      std::string(bPrefix64 ? "2001:db8:1:2::/64" : "2001:db8:1:2::5"));
        // Without IPv6 ranges every IPv6 client would be country:none; without the vector the
        // record's client is not known.
        EXPECT_EQ(ChoiceTerms(GetClientFilterChoices(Items[1], Items, &Ipv4Countries)),
                  std::vector<std::string>{Expected[0]});
        EXPECT_EQ(ChoiceTerms(GetRecordFilterChoices(Items[1], &Countries)),
                  (std::vector<std::string>{"status = status:200", "request = request:\"GET /b\"",
                                            "user agent = agent:Mozilla/5.0"}));

        CRecordFilter Filter(pItems,
                             std::make_shared<CLogClientFacts>(std::set<uint32_t>(), &Countries));
        // All queries of one pass share this filter, so rows left over from an earlier query would
        // show up as a wrong result.
        auto Run = [&Filter](const std::string& Text)
        {
            CRecordQuery Query;
            CQueryError Error;
            EXPECT_TRUE(Query.Parse(Text, Error)) << Text << ": " << Error.m_Message;
            std::vector<int32_t> Rows;
            EXPECT_TRUE(Filter.Run(Query, Rows));
            return Rows;
        };
        for (size_t Index = 0; Index < Items.size(); ++Index)
        {
            const CLogItem& Item = Items[Index];
            for (const CFilterChoice& Choice : GetRecordFilterChoices(Item, Items, &Countries))
            {
                // Only these two are compared by exact value; the records here do not differ in
                // status or agent.
                if (Choice.What != "client" && Choice.What != "country")
                    continue;
                SCOPED_TRACE(Choice.Term);
                // Works out the value from the record itself, without the query, so that it can
                // serve as the reference. A country is looked up by the kind of address the record
                // has.
                auto Value = [&](const CLogItem& Record)
                {
                    if (Choice.What == "client")
                        return Items.FormatClient(Record);
                    return Record.IsIpv6Client() ? Countries.GetCountry(Items.GetIpv6Client(Record))
                                                 : Countries.GetCountry(Record.m_IpNumber);
                };
                // Splits the rows into those that share the value and the rest, in log order. For
                // the client of row 1 this gives 1 and 5 by address, but 1, 4 and 5 by /64. The
                // term must return exactly the first list and its negation exactly the second, so
                // a single row too many or too few fails.
                std::vector<int32_t> Same;
                std::vector<int32_t> Others;
                for (size_t Row = 0; Row < Items.size(); ++Row)
                    (Value(Items[Row]) == Value(Item) ? Same : Others).push_back(int32_t(Row));
                EXPECT_EQ(Run(Choice.Term), Same);
                EXPECT_EQ(Run("-" + Choice.Term), Others);
            }
        }
    }
}
