// The record filter as the user types it in the filter bar (or makes it by clicks), read once
// into terms that every view and the command line then apply alike (see RecordFilter.h). The
// language is described in docs/query-language.md.
#pragma once

#include "AddressPattern.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2
{
class RE2;
}

enum QueryField
{
    // A bare word or a bare /re/: the request or the user agent.
    QUERY_TEXT = 0,
    QUERY_REQUEST,
    QUERY_AGENT,
    // The request's first word.
    QUERY_METHOD,
    QUERY_STATUS,
    QUERY_TIME,
    QUERY_IP,
    // A text that the client facts give for each address, named by m_Name: "country", "family",
    // "purpose".
    QUERY_CLIENT_TEXT,
    // is:NAME, a yes-or-no fact about each address: "bot", "general", "spoofed", "verified".
    QUERY_CLIENT_FLAG,
};

// An inclusive range of status codes, or of seconds since the epoch (INT64_MIN and INT64_MAX
// stand for an open end).
struct CQueryRange
{
    int64_t m_First = 0;
    int64_t m_Last = 0;
};

// One blank-separated part of a query; a record must match every term.
struct CQueryTerm
{
    QueryField m_Field = QUERY_TEXT;
    // A leading "-": the record must not match. A record without a valid status or time matches
    // no status or time term, so it passes every negated one.
    bool m_bNegated = false;
    // The term's first byte in the query text, its "-" included.
    size_t m_Position = 0;
    // The client text's name (QUERY_CLIENT_TEXT).
    std::string m_Name;
    // The alternatives, any of which matches; the field decides which of the lists it uses.
    // Words (QUERY_TEXT, QUERY_REQUEST, QUERY_AGENT), methods, client texts and flag names, all
    // with the ASCII letters in lower case; the client text "" stands for none.
    std::vector<std::string> m_Texts;
    // QUERY_STATUS and QUERY_TIME.
    std::vector<CQueryRange> m_Ranges;
    // QUERY_IP.
    std::vector<CAddressPattern> m_Addresses;
    // QUERY_TEXT, QUERY_REQUEST and QUERY_AGENT: a regular expression in RE2 syntax (checked
    // when the query was read) in place of the words.
    bool m_bRegex = false;
    bool m_bIgnoreCase = false;
    std::string m_Regex;
};

struct CQueryError
{
    std::string m_Message;
    // The byte of the query text where it is wrong.
    size_t m_Position = 0;
};

class CRecordQuery
{
public:
    // Reads a query (UTF-8). Times are read in the local time zone, the one the views show
    // times in. False with the error, and the query left empty, when the text is not a query.
    bool Parse(std::string_view Text, CQueryError& Error);

    // A query without terms: every record matches.
    bool IsEmpty() const { return m_Terms.empty(); }
    const std::vector<CQueryTerm>& GetTerms() const { return m_Terms; }
    // The terms as understood, in a canonical form: words folded and quoted, classes and
    // dotted prefixes as ranges and blocks, times as inclusive UTC ranges to the second. It is
    // itself a query of the same terms (where the local zone is UTC).
    std::string Describe() const;

private:
    std::vector<CQueryTerm> m_Terms;
};

// The value written so that a query reads it back as this value, after a field or as a bare
// word: as it is when it can stand alone, otherwise in double quotes with " and \ escaped. For
// queries made by clicks: "agent:" + QuoteQueryValue(Agent).
std::string QuoteQueryValue(std::string_view Value);

// A time as a query writes it: local, to the second ("2015-05-18T10:30:15"). The records of the
// Timeline's range [From, To) are "time:" + FormatQueryTime(From) + ".." +
// FormatQueryTime(To - 1), except in the hour the clocks repeat, whose second pass has the
// wall-clock times of the first. Empty for a time the C library cannot show.
std::string FormatQueryTime(int64_t Time);

// The term's regular expression, compiled with the options the query was checked with. Each
// thread of a match compiles its own, since threads sharing one RE2 contend for its lock.
std::unique_ptr<re2::RE2> CompileQueryRegex(const CQueryTerm& Term);
