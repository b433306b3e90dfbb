/*
 * Splits a file's bytes into lines and a line into fields, then turns those fields into a record
 * with plain byte-by-byte scans. Log lines and country lines share the same strict address parser.
 * Bad input is reported by a false result, not by an exception. Fields are views into the caller's
 * line, while finished records hold copies.
 */
#include "ReferenceLog.h"

std::vector<std::string> RefSplitLines(std::string_view Bytes)
{
    std::vector<std::string> Lines;
    std::string Current;
    // Set by any byte after the last line feed and tested before the carriage return is dropped,
    // so a final lone "\r" still gives an empty line.
    bool bOpenLine = false;
    for (const char Ch : Bytes)
    {
        if (Ch == '\n')
        {
            // Just one is removed: "a\r\r\n" gives "a\r".
            if (!Current.empty() && Current.back() == '\r')
                Current.pop_back();
            Lines.push_back(Current);
            Current.clear();
            bOpenLine = false;
        }
        else
        {
            Current += Ch;
            bOpenLine = true;
        }
    }
    if (bOpenLine)
    {
        if (!Current.empty() && Current.back() == '\r')
            Current.pop_back();
        Lines.push_back(Current);
    }
    return Lines;
}

// The views point into Line, so its bytes must outlive the result. Runs of blanks give no empty
// fields, but an empty pair of quotes does: [x] "" y splits into x, an empty field and y.
std::vector<std::string_view> RefSplitFields(std::string_view Line)
{
    std::vector<std::string_view> Fields;
    size_t Pos = 0;
    for (;;)
    {
        while (Pos < Line.size() && Line[Pos] == ' ')
            ++Pos;
        if (Pos >= Line.size())
            return Fields;
        size_t Begin = Pos;
        size_t End = Line.size();
        if (Line[Pos] == '"' || Line[Pos] == '[')
        {
            // An opening quote or bracket as the last byte gives no field at all.
            if (Pos + 1 == Line.size())
                return Fields;
            Begin = Pos + 1;
            // Without a closing mark, End keeps the line's size and the field takes the rest.
            for (size_t Scan = Begin; Scan < Line.size(); ++Scan)
            {
                const bool bQuoted = Line[Pos] == '"';
                // Scan - 1 is at least the opening quote's position. Just that one byte is looked
                // at, so a quote after two backslashes doesn't close the field either.
                if (bQuoted && Line[Scan] == '"' && Line[Scan - 1] != '\\')
                {
                    End = Scan;
                    break;
                }
                if (!bQuoted && Line[Scan] == ']')
                {
                    End = Scan;
                    break;
                }
            }
        }
        else
        {
            const size_t Blank = Line.find(' ', Pos);
            End = Blank == std::string_view::npos ? Line.size() : Blank;
        }
        Fields.push_back(Line.substr(Begin, End - Begin));
        // Steps over the blank or closing mark. No blank is required after a closing mark: "a"b
        // gives a and b.
        Pos = End + 1;
        if (Pos >= Line.size())
            return Fields;
    }
}

namespace
{
bool RefOctet(std::string_view Run, uint32_t& Value)
{
    if (Run.empty())
        return false;
    Value = 0;
    for (const char Ch : Run)
    {
        if (Ch < '0' || Ch > '9')
            return false;
        Value = Value * 10 + uint32_t(Ch - '0');
        // Testing after each digit keeps Value at 2559 or less, so a long run of digits can't wrap
        // round.
        if (Value >= 256)
            return false;
    }
    return true;
}
} // namespace

bool RefIpNumber(std::string_view Text, uint32_t& IpNumber)
{
    std::vector<std::string_view> Runs;
    size_t Pos = 0;
    for (int Dot = 0; Dot < 3; ++Dot)
    {
        const size_t Found = Text.find('.', Pos);
        if (Found == std::string_view::npos)
            return false;
        Runs.push_back(Text.substr(Pos, Found - Pos));
        Pos = Found + 1;
    }
    // The last run takes everything after the third dot, so "1.2.3.4.5" fails in RefOctet on the
    // dot in "4.5".
    Runs.push_back(Text.substr(Pos));
    uint32_t Result = 0;
    for (const std::string_view Run : Runs)
    {
        uint32_t Octet = 0;
        if (!RefOctet(Run, Octet))
            return false;
        Result = Result * 256 + Octet;
    }
    IpNumber = Result;
    return true;
}

std::string RefIpText(uint32_t IpNumber)
{
    return std::to_string(IpNumber >> 24) + "." + std::to_string((IpNumber >> 16) & 255) + "." +
           std::to_string((IpNumber >> 8) & 255) + "." + std::to_string(IpNumber & 255);
}

bool RefStatus(std::string_view Text, uint32_t& Status)
{
    if (Text.empty())
        return false;
    uint64_t Value = 0;
    for (const char Ch : Text)
    {
        if (Ch < '0' || Ch > '9')
            return false;
        Value = Value * 10 + uint64_t(Ch - '0');
        // The 64-bit value is at most 4294967295 before each step, so ten times that plus a digit
        // still fits.
        if (Value > 0xFFFFFFFFu)
            return false;
    }
    Status = uint32_t(Value);
    return true;
}

bool RefParseLine(std::string_view Line, CRefRecord& Record)
{
    const std::vector<std::string_view> Fields = RefSplitFields(Line);
    // Exactly nine fields are needed, with the address first; fields 1, 2, 6 and 7 count but are
    // not kept.
    if (Fields.size() != 9 || !RefIpNumber(Fields[0], Record.IpNumber))
        return false;
    Record.DateText = std::string(Fields[3]);
    Record.Request = std::string(Fields[4]);
    Record.StatusText = std::string(Fields[5]);
    // RefStatus leaves its output alone on failure, so this makes a status such as "-" read as 0.
    // The line is still accepted.
    Record.Status = 0;
    RefStatus(Fields[5], Record.Status);
    Record.UserAgent = std::string(Fields[8]);
    return true;
}

bool RefContainsAny(std::string_view Text, const std::vector<std::string>& Patterns)
{
    // Searching for an empty pattern would succeed at position 0 in any text, hence the test
    // before it.
    for (const std::string& Pattern : Patterns)
        if (!Pattern.empty() && Text.find(Pattern) != std::string_view::npos)
            return true;
    return false;
}

bool RefCountryLine(std::string_view Line, CRefCountryLine& Out)
{
    const size_t FirstComma = Line.find(',');
    if (FirstComma == std::string_view::npos)
        return false;
    const size_t SecondComma = Line.find(',', FirstComma + 1);
    if (SecondComma == std::string_view::npos || SecondComma + 1 >= Line.size())
        return false;
    // First may already be changed when the second address fails, so Out counts just after a true
    // result.
    if (!RefIpNumber(Line.substr(0, FirstComma), Out.First) ||
        !RefIpNumber(Line.substr(FirstComma + 1, SecondComma - FirstComma - 1), Out.Last))
        return false;
    Out.Country = std::string(Line.substr(SecondComma + 1));
    return true;
}
