/*
 * Checks a text against the JSON grammar in one pass and collects its string values on the way.
 * CollectJsonStrings hands the text to a scanner whose methods share one position, m_Pos: they
 * move it past what they accept, and a failure is passed straight up and ends the scan. ScanValue
 * drives the walk, while AfterValue takes it past commas and closing brackets to the next value.
 * Keys and values go through the same string reader, but only ScanScalar stores the result.
 */
#include "JsonStrings.h"

#include <cstdint>

namespace
{

// Holds a view of the text and a reference to the caller's list, so both must outlive the scanner.
// One object scans one document, because m_Pos is not set back to the start.
class CJsonScanner
{
public:
    CJsonScanner(std::string_view Text, std::vector<std::string>& Values)
        : m_Text(Text), m_Values(Values)
    {
    }

    bool ScanDocument()
    {
        SkipBlanks();
        if (!ScanValue())
            return false;
        SkipBlanks();
        // Anything but blanks after the value is a failure, such as the second number in "1 2".
        return m_Pos == m_Text.size();
    }

private:
    // Containers are walked with an explicit stack, so that a hostile file of a million opening
    // brackets cannot exhaust the call stack; the depth limit bounds the stack itself.
    bool ScanValue()
    {
        // The opening brackets of the containers still open, innermost last. AfterValue reads the
        // top one to know which bracket closes it and whether a key must follow a comma.
        std::vector<char> Open;
        for (;;)
        {
            if (m_Pos >= m_Text.size())
                return false;
            const char Ch = m_Text[m_Pos];
            if (Ch == '{' || Ch == '[')
            {
                if (Open.size() >= MAX_JSON_DEPTH)
                    return false;
                Open.push_back(Ch);
                ++m_Pos;
                SkipBlanks();
                const char Close = Ch == '{' ? '}' : ']';
                // An empty container is closed here, because past this point a key or value must
                // follow. A "]" after a comma does not come this way: it ends up in ScanNumber and
                // fails, so "[1,]" is rejected.
                if (m_Pos < m_Text.size() && m_Text[m_Pos] == Close)
                {
                    ++m_Pos;
                    Open.pop_back();
                    if (!AfterValue(Open))
                        return false;
                    if (Open.empty())
                        return true;
                    continue;
                }
                // Only the first key of an object is read here; AfterValue reads the later ones
                // after their commas.
                if (Ch == '{' && !ScanKey())
                    return false;
                continue;
            }
            if (!ScanScalar())
                return false;
            if (!AfterValue(Open))
                return false;
            if (Open.empty())
                return true;
        }
    }

    // After a value inside containers: a comma (then the next key or value) or closing brackets.
    bool AfterValue(std::vector<char>& Open)
    {
        // Closing a container completes a value of the one around it, hence the loop: in "[[1]]"
        // the 1 is followed by two pops, and the empty stack then tells ScanValue that the whole
        // value is done.
        for (;;)
        {
            if (Open.empty())
                return true;
            SkipBlanks();
            if (m_Pos >= m_Text.size())
                return false;
            const char Ch = m_Text[m_Pos];
            const char Close = Open.back() == '{' ? '}' : ']';
            if (Ch == ',')
            {
                ++m_Pos;
                SkipBlanks();
                return Open.back() == '{' ? ScanKey() : true;
            }
            if (Ch != Close)
                return false;
            ++m_Pos;
            Open.pop_back();
        }
    }

    // A key, its colon and the blanks before the value.
    bool ScanKey()
    {
        std::string Key;
        // The key is read to check its syntax, and its text is then dropped.
        if (m_Pos >= m_Text.size() || m_Text[m_Pos] != '"' || !ScanString(Key))
            return false;
        SkipBlanks();
        if (m_Pos >= m_Text.size() || m_Text[m_Pos] != ':')
            return false;
        ++m_Pos;
        SkipBlanks();
        return true;
    }

    bool ScanScalar()
    {
        const char Ch = m_Text[m_Pos];
        if (Ch == '"')
        {
            std::string Value;
            if (!ScanString(Value))
                return false;
            m_Values.push_back(std::move(Value));
            return true;
        }
        if (Ch == 't')
            return ScanWord("true");
        if (Ch == 'f')
            return ScanWord("false");
        if (Ch == 'n')
            return ScanWord("null");
        return ScanNumber();
    }

    bool ScanWord(std::string_view Word)
    {
        // Near the end of the text substr gives a shorter piece, which cannot equal the word. For
        // "truex" the word matches, and the caller fails on the x that is left.
        if (m_Text.substr(m_Pos, Word.size()) != Word)
            return false;
        m_Pos += Word.size();
        return true;
    }

    bool ScanDigits()
    {
        const size_t Start = m_Pos;
        while (m_Pos < m_Text.size() && m_Text[m_Pos] >= '0' && m_Text[m_Pos] <= '9')
            ++m_Pos;
        // At least one digit is required, which rejects "1." and "1e".
        return m_Pos > Start;
    }

    bool ScanNumber()
    {
        if (m_Text[m_Pos] == '-')
            ++m_Pos;
        // A leading zero stands alone: in "01" the number ends after the 0, and the caller then
        // fails on the 1.
        if (m_Pos < m_Text.size() && m_Text[m_Pos] == '0')
            ++m_Pos;
        else if (!ScanDigits())
            return false;
        if (m_Pos < m_Text.size() && m_Text[m_Pos] == '.')
        {
            ++m_Pos;
            if (!ScanDigits())
                return false;
        }
        if (m_Pos < m_Text.size() && (m_Text[m_Pos] == 'e' || m_Text[m_Pos] == 'E'))
        {
            ++m_Pos;
            if (m_Pos < m_Text.size() && (m_Text[m_Pos] == '+' || m_Text[m_Pos] == '-'))
                ++m_Pos;
            if (!ScanDigits())
                return false;
        }
        return true;
    }

    bool ReadHex4(uint32_t& Value)
    {
        // One check covers the four reads below.
        if (m_Pos + 4 > m_Text.size())
            return false;
        Value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char Ch = m_Text[m_Pos++];
            int Digit = -1;
            if (Ch >= '0' && Ch <= '9')
                Digit = Ch - '0';
            else if (Ch >= 'a' && Ch <= 'f')
                Digit = Ch - 'a' + 10;
            else if (Ch >= 'A' && Ch <= 'F')
                Digit = Ch - 'A' + 10;
            if (Digit < 0)
                return false;
            Value = Value * 16 + uint32_t(Digit);
        }
        return true;
    }

    // Writes one to four bytes by the size of the code point: 0x20AC gives E2 82 AC. Surrogates
    // have been replaced by the caller, and a pair gives at most 0x10FFFF, so four bytes are
    // enough.
    static void AppendUtf8(std::string& Out, uint32_t CodePoint)
    {
        if (CodePoint < 0x80)
            Out += char(CodePoint);
        else if (CodePoint < 0x800)
        {
            Out += char(0xC0 | (CodePoint >> 6));
            Out += char(0x80 | (CodePoint & 0x3F));
        }
        else if (CodePoint < 0x10000)
        {
            Out += char(0xE0 | (CodePoint >> 12));
            Out += char(0x80 | ((CodePoint >> 6) & 0x3F));
            Out += char(0x80 | (CodePoint & 0x3F));
        }
        else
        {
            Out += char(0xF0 | (CodePoint >> 18));
            Out += char(0x80 | ((CodePoint >> 12) & 0x3F));
            Out += char(0x80 | ((CodePoint >> 6) & 0x3F));
            Out += char(0x80 | (CodePoint & 0x3F));
        }
    }

    bool ScanString(std::string& Out)
    {
        // Steps over the opening quote, which the callers have already seen.
        ++m_Pos;
        for (;;)
        {
            if (m_Pos >= m_Text.size())
                return false;
            const unsigned char Ch = static_cast<unsigned char>(m_Text[m_Pos++]);
            if (Ch == '"')
                return true;
            // Raw control characters must be escaped in JSON. The unsigned type matters: as
            // negative chars, UTF-8 bytes from 0x80 up would fail this test, while here they are
            // copied unchanged.
            if (Ch < 0x20)
                return false;
            if (Ch != '\\')
            {
                Out += char(Ch);
                continue;
            }
            if (m_Pos >= m_Text.size())
                return false;
            const char Escape = m_Text[m_Pos++];
            switch (Escape)
            {
            case '"':
            case '\\':
            case '/':
                Out += Escape;
                break;
            case 'b':
                Out += '\b';
                break;
            case 'f':
                Out += '\f';
                break;
            case 'n':
                Out += '\n';
                break;
            case 'r':
                Out += '\r';
                break;
            case 't':
                Out += '\t';
                break;
            case 'u':
            {
                uint32_t CodePoint = 0;
                if (!ReadHex4(CodePoint))
                    return false;
                if (CodePoint >= 0xD800 && CodePoint < 0xDC00 && m_Pos + 1 < m_Text.size() &&
                    m_Text[m_Pos] == '\\' && m_Text[m_Pos + 1] == 'u')
                {
                    // If the second escape is not a low surrogate, the position returns here so
                    // that the loop reads that escape as a character of its own; the first one
                    // becomes U+FFFD below.
                    const size_t Back = m_Pos;
                    m_Pos += 2;
                    uint32_t Low = 0;
                    if (!ReadHex4(Low))
                        return false;
                    if (Low >= 0xDC00 && Low < 0xE000)
                        CodePoint = 0x10000 + ((CodePoint - 0xD800) << 10) + (Low - 0xDC00);
                    else
                        m_Pos = Back;
                }
                if (CodePoint >= 0xD800 && CodePoint < 0xE000)
                    CodePoint = 0xFFFD;
                AppendUtf8(Out, CodePoint);
                break;
            }
            default:
                return false;
            }
        }
    }

    void SkipBlanks()
    {
        while (m_Pos < m_Text.size() && (m_Text[m_Pos] == ' ' || m_Text[m_Pos] == '\t' ||
                                         m_Text[m_Pos] == '\n' || m_Text[m_Pos] == '\r'))
            ++m_Pos;
    }

    std::string_view m_Text;
    // The caller's list is appended to, not cleared, and values stored before a failure stay in
    // it.
    std::vector<std::string>& m_Values;
    size_t m_Pos = 0;
};

} // namespace

bool CollectJsonStrings(std::string_view Text, std::vector<std::string>& Values)
{
    CJsonScanner Scanner(Text, Values);
    return Scanner.ScanDocument();
}
