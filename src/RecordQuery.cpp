/*
 * Turns the text of a record query into terms, and writes terms, values and times back as query
 * text. CRecordQuery::Parse runs a CQueryParser over the text; it cuts out one blank-separated
 * term at a time, looks its field name up in FIELD_NAMES and passes each value to the reader for
 * that field. A single cursor moves forward through the text, and the first error ends the reading
 * with a message and a byte position. Describe goes the other way, and its quoting must mirror the
 * escapes that ReadValue undoes. Regular expressions are compiled by one function, so that the
 * check while reading and a later match use the same options.
 */
#include "RecordQuery.h"

#include "FoldedSearch.h"
#include "LogTime.h"

#include <re2/re2.h>
#include <wx/debug.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <utility>

namespace
{

// One row per field name. ParseTerm accepts only ASCII letters before the colon and folds them
// before comparing, so a name in the table must consist of lower-case letters. Several names may
// share one QueryField; the term's m_Name then tells them apart.
struct CFieldName
{
    const char* Name;
    QueryField Field;
};

// Per-client texts are QUERY_CLIENT_TEXT rows and flags are CLIENT_FLAGS; the client facts
// answer for them (ClientFacts.h).
const CFieldName FIELD_NAMES[] = {
    {"ip", QUERY_IP},
    {"status", QUERY_STATUS},
    {"method", QUERY_METHOD},
    {"request", QUERY_REQUEST},
    {"agent", QUERY_AGENT},
    {"country", QUERY_CLIENT_TEXT},
    {"family", QUERY_CLIENT_TEXT},
    {"purpose", QUERY_CLIENT_TEXT},
    {"is", QUERY_CLIENT_FLAG},
    {"time", QUERY_TIME},
};
// The words allowed after "is:". AddValue compares them with the folded value, so they must be in
// lower case; it also lists them in its error message, in this order.
const char* const CLIENT_FLAGS[] = {"bot", "general", "spoofed", "verified"};

// The value that stands for "the client has no such text" (country:none).
const char NO_TEXT[] = "none";

// Compares bytes directly, without the C locale. The bytes of a non-ASCII UTF-8 character are
// neither blanks nor letters here, so they stay inside a word and cannot be part of a field name.
bool IsBlank(char Ch)
{
    return Ch == ' ' || Ch == '\t' || Ch == '\r' || Ch == '\n';
}

bool IsLetter(char Ch)
{
    return (Ch >= 'a' && Ch <= 'z') || (Ch >= 'A' && Ch <= 'Z');
}

bool IsDigit(char Ch)
{
    return Ch >= '0' && Ch <= '9';
}

// The field names in table order, joined with commas for the "unknown field" message, so a row
// added to the table shows up there by itself.
std::string KnownNames()
{
    std::string Names;
    for (const CFieldName& Field : FIELD_NAMES)
        Names += std::string(Names.empty() ? "" : ", ") + Field.Name;
    return Names;
}

// ---- Values ----

bool ReadNumber(std::string_view Text, int& Value)
{
    if (Text.empty())
        return false;
    int Result = 0;
    for (const char Ch : Text)
    {
        if (!IsDigit(Ch))
            return false;
        Result = Result * 10 + (Ch - '0');
    }
    Value = Result;
    return true;
}

// "404", "4xx" or "400-499".
bool ParseStatusValue(std::string_view Text, CQueryRange& Range, std::string& Error)
{
    // Exactly three digits with no leading zero, so 100 to 999. The length test comes first
    // because it also keeps Code[0] from being read in an empty text, as in "-499".
    auto ReadCode = [](std::string_view Code, int64_t& Value)
    {
        int Number = 0;
        if (Code.size() != 3 || Code[0] == '0' || !ReadNumber(Code, Number))
            return false;
        Value = Number;
        return true;
    };
    const size_t Dash = Text.find('-');
    bool bOk = false;
    // The class form: OR-ing with 0x20 turns "X" into "x", so "4XX" works like "4xx". The first
    // digit gives the range: '4' becomes 400, and adding 99 gives 499. A class cannot be an end of
    // a range, since ReadCode refuses "4xx".
    if (Text.size() == 3 && Text[0] >= '1' && Text[0] <= '9' && (Text[1] | 0x20) == 'x' &&
        (Text[2] | 0x20) == 'x')
    {
        Range.m_First = int64_t(Text[0] - '0') * 100;
        Range.m_Last = Range.m_First + 99;
        bOk = true;
    }
    else if (Dash == std::string_view::npos)
    {
        bOk = ReadCode(Text, Range.m_First);
        Range.m_Last = Range.m_First;
    }
    else if (ReadCode(Text.substr(0, Dash), Range.m_First) &&
             ReadCode(Text.substr(Dash + 1), Range.m_Last))
    {
        // Returns at once, so that the general message below does not replace this more exact one.
        // Equal ends pass: "404-404" is the same range as "404".
        if (Range.m_First > Range.m_Last)
        {
            Error = "bad status range: it ends before it starts";
            return false;
        }
        bOk = true;
    }
    if (!bOk)
        Error = "bad status: expected a code (404), a class (4xx) or a range (400-499)";
    return bOk;
}

// "2015-05-18", "2015-05-18T10:30" or "2015-05-18T10:30:15" as the local seconds [Start, End).
bool ParseTimePoint(std::string_view Text, int64_t& Start, int64_t& End)
{
    // Must come first: the fixed positions read below, such as Text[4] and Text[13], exist only
    // because shorter texts have been turned away.
    if (Text.size() != 10 && Text.size() != 16 && Text.size() != 19)
        return false;
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    if (Text[4] != '-' || Text[7] != '-' || !ReadNumber(Text.substr(0, 4), Year) ||
        !ReadNumber(Text.substr(5, 2), Month) || !ReadNumber(Text.substr(8, 2), Day))
        return false;
    // A blank in place of the "T" can only arrive from a quoted value, since an unquoted one would
    // end the term there.
    if (Text.size() >= 16 &&
        ((Text[10] != 'T' && Text[10] != 't' && Text[10] != ' ') || Text[13] != ':' ||
         !ReadNumber(Text.substr(11, 2), Hour) || !ReadNumber(Text.substr(14, 2), Minute)))
        return false;
    if (Text.size() == 19 && (Text[16] != ':' || !ReadNumber(Text.substr(17, 2), Second)))
        return false;
    // The day must exist: the calendar conversion would carry 2015-02-30 into March.
    int64_t CheckYear = 0;
    int CheckMonth = 0;
    int CheckDay = 0;
    // Converts the date to a day number and back. 2015-02-30 returns as 2015-03-02, so its month
    // and day differ from those typed and the test below refuses it.
    CivilFromDays(DaysFromCivil(Year, Month, Day), CheckYear, CheckMonth, CheckDay);
    if (Year < 1970 || Month < 1 || Month > 12 || CheckMonth != Month || CheckDay != Day ||
        Hour > 23 || Minute > 59 || Second > 59)
        return false;
    if (!LocalWallTimeToEpoch(Year, Month, Day, Hour, Minute, Second, Start))
        return false;
    // For a whole day the end is asked for as Day + 1, so May 31 passes day 32 and depends on the
    // conversion carrying it into June.
    if (Text.size() == 19)
        End = Start + 1;
    else if (Text.size() == 16)
        End = Start + 60;
    // A whole day runs to the next midnight: 23 or 25 hours on the days the clocks change.
    else if (!LocalWallTimeToEpoch(Year, Month, Day + 1, 0, 0, 0, End))
        return false;
    return End > Start;
}

// A time point or a range "A..B" with either end left out.
bool ParseTimeValue(std::string_view Text, CQueryRange& Range, std::string& Error,
                    size_t& ErrorOffset)
{
    static const char* const EXPECTED =
        "bad date: expected 2015-05-18, 2015-05-18T10:30, 2015-05-18T10:30:15 or a range A..B";
    ErrorOffset = 0;
    const size_t Dots = Text.find("..");
    // Without dots the length is npos, so From is the whole text and the single time point is read
    // by the same code as the start of a range.
    const std::string_view From = Text.substr(0, Dots);
    const std::string_view To =
        Dots == std::string_view::npos ? std::string_view() : Text.substr(Dots + 2);
    int64_t Start = 0;
    int64_t End = 0;
    // Both ends begin open, and each part that is present closes its own. "A.." therefore keeps
    // INT64_MAX as its end and "..B" keeps INT64_MIN as its start.
    Range.m_First = INT64_MIN;
    Range.m_Last = INT64_MAX;
    if (Dots == std::string_view::npos || !From.empty())
    {
        if (!ParseTimePoint(From, Start, End))
        {
            Error = EXPECTED;
            return false;
        }
        Range.m_First = Start;
        // A single time point also sets the range's end, taken from its own length. In "A.." the
        // length of A does not matter, only its first second. The 1 is subtracted because End is
        // exclusive while m_Last is inclusive.
        if (Dots == std::string_view::npos)
            Range.m_Last = End - 1;
    }
    if (Dots != std::string_view::npos)
    {
        if (To.empty() && From.empty())
        {
            Error = EXPECTED;
            return false;
        }
        if (!To.empty())
        {
            if (!ParseTimePoint(To, Start, End))
            {
                Error = EXPECTED;
                ErrorOffset = Dots + 2;
                return false;
            }
            Range.m_Last = End - 1;
        }
        // Compares the first second of A with the last second of B, so
        // "2015-05-18T10:30:15..2015-05-18" is valid and means the rest of that day.
        if (Range.m_First > Range.m_Last)
        {
            Error = "bad time range: it ends before it starts";
            return false;
        }
    }
    return true;
}

// ---- Reading the text ----

class CQueryParser
{
public:
    // Keeps a view of the text and a reference to the error, so both must outlive the parser.
    CQueryParser(std::string_view Text, CQueryError& Error) : m_Text(Text), m_Error(Error) {}

    // Stops at the first term that fails; Terms may then already hold the earlier ones, which is
    // why Parse passes a local vector. Each successful ParseTerm leaves m_Pos on a blank or at the
    // end. An empty or blank text succeeds without terms.
    bool ParseAll(std::vector<CQueryTerm>& Terms)
    {
        for (;;)
        {
            while (m_Pos < m_Text.size() && IsBlank(m_Text[m_Pos]))
                ++m_Pos;
            if (m_Pos >= m_Text.size())
                return true;
            CQueryTerm Term;
            if (!ParseTerm(Term))
                return false;
            Terms.push_back(std::move(Term));
        }
    }

private:
    // A value as written and where it starts.
    struct CValue
    {
        std::string Text;
        size_t Position = 0;
    };

    // Position is a byte offset in the whole query, not in the term. The result is always false,
    // so callers can record the error and leave in one statement.
    bool Fail(size_t Position, std::string Message)
    {
        m_Error.m_Message = std::move(Message);
        m_Error.m_Position = Position;
        return false;
    }

    bool AtTermEnd() const { return m_Pos >= m_Text.size() || IsBlank(m_Text[m_Pos]); }

    // Expects m_Pos on a non-blank byte, which ParseAll ensures. Tries a field name first, then a
    // regular expression, and takes what is left as a bare word.
    bool ParseTerm(CQueryTerm& Term)
    {
        Term.m_Position = m_Pos;
        if (m_Text[m_Pos] == '-')
        {
            Term.m_bNegated = true;
            ++m_Pos;
            if (AtTermEnd())
                return Fail(Term.m_Position, "nothing follows the \"-\"");
        }
        size_t NameEnd = m_Pos;
        while (NameEnd < m_Text.size() && IsLetter(m_Text[NameEnd]))
            ++NameEnd;
        if (NameEnd > m_Pos && NameEnd < m_Text.size() && m_Text[NameEnd] == ':')
        {
            const std::string Name = FoldAscii(m_Text.substr(m_Pos, NameEnd - m_Pos));
            const size_t NamePos = m_Pos;
            for (const CFieldName& Field : FIELD_NAMES)
                if (Name == Field.Name)
                {
                    Term.m_Field = Field.Field;
                    Term.m_Name = Name;
                    m_Pos = NameEnd + 1;
                    return ParseFieldValues(Term);
                }
            return Fail(NamePos,
                        "unknown field \"" + Name + "\" (the fields are " + KnownNames() + ")");
        }
        Term.m_Field = QUERY_TEXT;
        const RegexShape Shape = ReadRegex(Term);
        if (Shape != REGEX_NONE)
            return Shape == REGEX_OK;
        CValue Value;
        // Not read as a list, so a comma belongs to the word: foo,bar is one word to look for, not
        // two alternatives.
        if (!ReadValue(false, Value))
            return false;
        Term.m_Texts.push_back(FoldAscii(Value.Text));
        return true;
    }

    // REGEX_NONE leaves the term and m_Pos untouched, so that the caller can go on to read a plain
    // value; after REGEX_BAD the error is already recorded.
    enum RegexShape
    {
        REGEX_NONE,
        REGEX_OK,
        REGEX_BAD,
    };

    // /re/ or /re/i filling the term, when the rest of the term has that shape; a single "/"
    // or "//" is a word.
    RegexShape ReadRegex(CQueryTerm& Term)
    {
        // The expression ends at the first blank, even one after a backslash or in brackets, so a
        // blank has to be written another way, such as \s. Commas and inner slashes belong to it,
        // and "/images/" is an expression while "/index.html" is a word.
        size_t End = m_Pos;
        while (End < m_Text.size() && !IsBlank(m_Text[End]))
            ++End;
        const std::string_view Raw = m_Text.substr(m_Pos, End - m_Pos);
        if (Raw.size() < 3 || Raw[0] != '/')
            return REGEX_NONE;
        if (Raw.back() == '/')
            Term.m_bIgnoreCase = false;
        else if (Raw.size() >= 4 && Raw.substr(Raw.size() - 2) == "/i")
            Term.m_bIgnoreCase = true;
        else
            return REGEX_NONE;
        const size_t PatternPos = m_Pos + 1;
        Term.m_bRegex = true;
        // Cuts off the opening slash and the ending: "/ab/" has 4 bytes and keeps 4 - 2 = 2,
        // "/ab/i" has 5 and keeps 5 - 3 = 2. The case flag must be set before this line and before
        // the compilation below.
        Term.m_Regex = std::string(Raw.substr(1, Raw.size() - (Term.m_bIgnoreCase ? 3 : 2)));
        m_Pos = End;
        const std::unique_ptr<RE2> pCheck = CompileQueryRegex(Term);
        if (!pCheck->ok())
        {
            // Point at the part RE2 complains about when it names one.
            const size_t At = pCheck->error_arg().empty() ? std::string::npos
                                                          : Term.m_Regex.find(pCheck->error_arg());
            Fail(PatternPos + (At == std::string::npos ? 0 : At),
                 "bad regular expression: " + pCheck->error());
            return REGEX_BAD;
        }
        return REGEX_OK;
    }

    // A quoted or a plain value at m_Pos. In a list a comma ends a plain value; a value must
    // be followed by the end of the term (or a comma in a list).
    bool ReadValue(bool bInList, CValue& Value)
    {
        Value.Position = m_Pos;
        Value.Text.clear();
        if (m_Pos < m_Text.size() && m_Text[m_Pos] == '"')
        {
            ++m_Pos;
            for (;;)
            {
                if (m_Pos >= m_Text.size())
                    return Fail(Value.Position, "unterminated quote");
                const char Ch = m_Text[m_Pos++];
                if (Ch == '"')
                    break;
                // Only a quote and a backslash are escaped: "C:\logs" keeps its backslash.
                if (Ch == '\\' && m_Pos < m_Text.size() &&
                    (m_Text[m_Pos] == '"' || m_Text[m_Pos] == '\\'))
                    Value.Text += m_Text[m_Pos++];
                else
                    Value.Text += Ch;
            }
            if (!AtTermEnd() && !(bInList && m_Text[m_Pos] == ','))
                return Fail(m_Pos, bInList ? "a blank or a comma must follow a closing quote"
                                           : "a blank must follow a closing quote");
            if (Value.Text.empty())
                return Fail(Value.Position, "empty value");
            return true;
        }
        // Backslashes are ordinary characters in a plain value. An empty result means that nothing
        // stood there, as after the last comma in "status:404,".
        while (!AtTermEnd() && !(bInList && m_Text[m_Pos] == ','))
        {
            if (m_Text[m_Pos] == '"')
                return Fail(m_Pos, "a quote may only open a value: quote the whole value");
            Value.Text += m_Text[m_Pos++];
        }
        if (Value.Text.empty())
            return Fail(Value.Position, "missing value");
        return true;
    }

    bool ReadValues(std::vector<CValue>& Values)
    {
        for (;;)
        {
            CValue Value;
            if (!ReadValue(true, Value))
                return false;
            Values.push_back(std::move(Value));
            if (AtTermEnd())
                return true;
            ++m_Pos; // the comma
        }
    }

    bool ParseFieldValues(CQueryTerm& Term)
    {
        // Only these two fields take an expression; for the others a leading slash is part of a
        // plain value. The expression fills the whole term, so it cannot be one alternative in a
        // list.
        if (Term.m_Field == QUERY_REQUEST || Term.m_Field == QUERY_AGENT)
        {
            const RegexShape Shape = ReadRegex(Term);
            if (Shape != REGEX_NONE)
                return Shape == REGEX_OK;
        }
        std::vector<CValue> Values;
        // The whole list is split before any value is checked, so an unterminated quote at its end
        // is reported ahead of a bad status code at its start.
        if (!ReadValues(Values))
            return false;
        for (const CValue& Value : Values)
            if (!AddValue(Term, Value))
                return false;
        return true;
    }

    bool AddValue(CQueryTerm& Term, const CValue& Value)
    {
        std::string Error;
        size_t Offset = 0;
        switch (Term.m_Field)
        {
        case QUERY_TEXT:
        case QUERY_REQUEST:
        case QUERY_AGENT:
        case QUERY_METHOD:
            Term.m_Texts.push_back(FoldAscii(Value.Text));
            return true;
        case QUERY_CLIENT_TEXT:
        {
            const std::string Folded = FoldAscii(Value.Text);
            // The empty string marks a client without such a text. It cannot clash with a typed
            // value, because ReadValue refuses empty ones.
            Term.m_Texts.push_back(Folded == NO_TEXT ? std::string() : Folded);
            return true;
        }
        case QUERY_CLIENT_FLAG:
        {
            const std::string Folded = FoldAscii(Value.Text);
            std::string Known;
            for (const char* pFlag : CLIENT_FLAGS)
            {
                if (Folded == pFlag)
                {
                    Term.m_Texts.push_back(Folded);
                    return true;
                }
                Known += std::string(Known.empty() ? "" : ", ") + pFlag;
            }
            return Fail(Value.Position,
                        "unknown client kind \"" + Folded + "\" after is: (known: " + Known + ")");
        }
        case QUERY_STATUS:
        {
            CQueryRange Range;
            if (!ParseStatusValue(Value.Text, Range, Error))
                return Fail(Value.Position, Error);
            Term.m_Ranges.push_back(Range);
            return true;
        }
        case QUERY_TIME:
        {
            CQueryRange Range;
            if (!ParseTimeValue(Value.Text, Range, Error, Offset))
                return Fail(Value.Position + Offset, Error);
            Term.m_Ranges.push_back(Range);
            return true;
        }
        case QUERY_IP:
        {
            CAddressPattern Pattern;
            if (!ParseAddressPattern(Value.Text, Pattern, Error, Offset))
                return Fail(Value.Position + Offset, Error);
            Term.m_Addresses.push_back(Pattern);
            return true;
        }
        }
        wxFAIL_MSG("a field without values");
        return Fail(Value.Position, "unknown field");
    }

    std::string_view m_Text;
    size_t m_Pos = 0;
    CQueryError& m_Error;
};

// ---- Describing ----

std::string Quoted(std::string_view Text)
{
    std::string Result = "\"";
    for (const char Ch : Text)
    {
        if (Ch == '"' || Ch == '\\')
            Result += '\\';
        Result += Ch;
    }
    return Result + "\"";
}

std::string UtcText(int64_t Time)
{
    // Rounds down instead of towards zero, because local times early in 1970 are negative instants
    // in zones ahead of UTC. For -1 this gives day -1 and second 86399, thus 1969-12-31T23:59:59;
    // plain division would give day 0 and a negative second.
    const int64_t Days = (Time >= 0 ? Time : Time - 86399) / 86400;
    const int64_t Seconds = Time - Days * 86400;
    int64_t Year = 0;
    int Month = 0;
    int Day = 0;
    CivilFromDays(Days, Year, Month, Day);
    char Buffer[64];
    std::snprintf(Buffer, sizeof(Buffer), "%04" PRId64 "-%02d-%02dT%02d:%02d:%02d", Year, Month,
                  Day, int(Seconds / 3600), int(Seconds / 60 % 60), int(Seconds % 60));
    return Buffer;
}

std::string DescribeValues(const CQueryTerm& Term)
{
    std::string Text;
    // Joins the alternatives with commas and no blank, as ReadValues expects them; a blank would
    // end the term.
    auto Add = [&Text](const std::string& Value) { Text += (Text.empty() ? "" : ",") + Value; };
    if (Term.m_bRegex)
        return "/" + Term.m_Regex + (Term.m_bIgnoreCase ? "/i" : "/");
    switch (Term.m_Field)
    {
    case QUERY_TEXT:
    case QUERY_REQUEST:
    case QUERY_AGENT:
        // Quoted without exception, so a word such as "-x" or "a:b" is not read back as a negation
        // or a field.
        for (const std::string& Word : Term.m_Texts)
            Add(Quoted(Word));
        break;
    // A value read from quotes may hold blanks, commas or quotes: it is quoted again.
    case QUERY_METHOD:
    case QUERY_CLIENT_FLAG:
        for (const std::string& Word : Term.m_Texts)
            Add(QuoteQueryValue(Word));
        break;
    case QUERY_CLIENT_TEXT:
        for (const std::string& Word : Term.m_Texts)
            Add(Word.empty() ? std::string(NO_TEXT) : QuoteQueryValue(Word));
        break;
    case QUERY_STATUS:
        for (const CQueryRange& Range : Term.m_Ranges)
            Add(Range.m_First == Range.m_Last
                    ? std::to_string(Range.m_First)
                    : std::to_string(Range.m_First) + "-" + std::to_string(Range.m_Last));
        break;
    case QUERY_TIME:
        // Written as a range even for a single second. The last second is inclusive and reads back
        // as itself, since a time point with seconds ends one second later and ParseTimeValue
        // subtracts that one again.
        for (const CQueryRange& Range : Term.m_Ranges)
            Add((Range.m_First == INT64_MIN ? std::string() : UtcText(Range.m_First)) + ".." +
                (Range.m_Last == INT64_MAX ? std::string() : UtcText(Range.m_Last)));
        break;
    case QUERY_IP:
        for (const CAddressPattern& Pattern : Term.m_Addresses)
            Add(FormatAddressPattern(Pattern));
        break;
    }
    return Text;
}

} // namespace

bool CRecordQuery::Parse(std::string_view Text, CQueryError& Error)
{
    // Cleared before reading and filled only after the whole text has been read, so a failed query
    // never leaves the old terms or half of the new ones in place.
    m_Terms.clear();
    Error = CQueryError();
    std::vector<CQueryTerm> Terms;
    CQueryParser Parser(Text, Error);
    if (!Parser.ParseAll(Terms))
        return false;
    m_Terms = std::move(Terms);
    return true;
}

std::string CRecordQuery::Describe() const
{
    std::string Text;
    for (const CQueryTerm& Term : m_Terms)
    {
        if (!Text.empty())
            Text += ' ';
        if (Term.m_bNegated)
            Text += '-';
        // Uses m_Name, which ParseTerm sets for every named field and not just for the client
        // texts. A term built in another way needs it too, or the field would be missing here.
        if (Term.m_Field != QUERY_TEXT)
            Text += Term.m_Name + ":";
        Text += DescribeValues(Term);
    }
    return Text;
}

std::string QuoteQueryValue(std::string_view Value)
{
    // Unquoted, a leading "/" could start an expression, a leading "-" would negate a bare word, a
    // colon could end a field name, a comma would split a list and a blank would end the term. A
    // backslash alone needs no quotes, since plain values keep it as it is.
    bool bQuote = Value.empty() || Value[0] == '/' || Value[0] == '-';
    for (const char Ch : Value)
        bQuote = bQuote || IsBlank(Ch) || Ch == ',' || Ch == '"' || Ch == ':';
    return bQuote ? Quoted(Value) : std::string(Value);
}

std::string FormatQueryTime(int64_t Time)
{
    const time_t Instant = time_t(Time);
    struct tm Local;
    // Fills the caller's own struct, so threads do not share the C library's static one. It
    // returns null when the year does not fit into tm_year.
    if (localtime_r(&Instant, &Local) == nullptr)
        return std::string();
    char Buffer[64];
    std::snprintf(Buffer, sizeof(Buffer), "%04d-%02d-%02dT%02d:%02d:%02d", Local.tm_year + 1900,
                  Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec);
    return Buffer;
}

// Returns an object even for a bad expression; the caller has to ask ok() before matching with it,
// as ReadRegex does.
std::unique_ptr<re2::RE2> CompileQueryRegex(const CQueryTerm& Term)
{
    RE2::Options Options;
    // The error goes to the user with the query, not to standard error.
    Options.set_log_errors(false);
    Options.set_case_sensitive(!Term.m_bIgnoreCase);
    return std::make_unique<RE2>(Term.m_Regex, Options);
}
