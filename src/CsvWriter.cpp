/*
 * Gathers rows in a memory buffer and passes them to the file in large pieces. Both AddField forms
 * go through StartField, which puts the comma before every field but a row's first; EndRow ends
 * the row and flushes once the buffer has reached FLUSH_BYTES. A failed write sticks: later text
 * is dropped and Flush keeps returning false.
 */
#include "CsvWriter.h"

#include <cstring>

namespace
{
// Whether any byte of the word is zero (the classic bit trick; exact as a yes or no).
bool HasZeroByte(uint64_t Word)
{
    return ((Word - 0x0101010101010101ull) & ~Word & 0x8080808080808080ull) != 0;
}

// Eight bytes at a step: log fields are long and almost never need quotes.
bool NeedsQuotes(std::string_view Text)
{
    constexpr uint64_t Ones = 0x0101010101010101ull;
    const char* pPos = Text.data();
    size_t Left = Text.size();
    for (; Left >= 8; Left -= 8, pPos += 8)
    {
        uint64_t Word = 0;
        std::memcpy(&Word, pPos, 8);
        // XOR turns a byte equal to the sought character into zero: 0x22 ^ 0x22 = 0 for a quote.
        if (HasZeroByte(Word ^ (Ones * '"')) || HasZeroByte(Word ^ (Ones * ',')) ||
            HasZeroByte(Word ^ (Ones * '\r')) || HasZeroByte(Word ^ (Ones * '\n')))
            return true;
    }
    for (; Left > 0; --Left, ++pPos)
        if (*pPos == '"' || *pPos == ',' || *pPos == '\r' || *pPos == '\n')
            return true;
    return false;
}
} // namespace

CCsvWriter::CCsvWriter(std::FILE* pFile) : m_pFile(pFile)
{
    m_Buffer.reserve(FLUSH_BYTES + 4096);
}

CCsvWriter::~CCsvWriter()
{
    // The file must still be open here. The result is lost, so a caller who needs it calls Flush
    // before.
    Flush();
}

void CCsvWriter::AppendField(std::string& Out, std::string_view Text)
{
    if (!NeedsQuotes(Text))
    {
        Out.append(Text.data(), Text.size());
        return;
    }
    Out.push_back('"');
    size_t Pos = 0;
    while (Pos < Text.size())
    {
        const void* pQuote = std::memchr(Text.data() + Pos, '"', Text.size() - Pos);
        // Each piece ends just after a quote, which is then written once more: a"b becomes "a""b".
        const size_t End =
            pQuote ? size_t(static_cast<const char*>(pQuote) - Text.data()) + 1 : Text.size();
        Out.append(Text.data() + Pos, End - Pos);
        if (pQuote)
            Out.push_back('"');
        Pos = End;
    }
    Out.push_back('"');
}

void CCsvWriter::StartField()
{
    if (m_bRowStarted)
        m_Buffer.push_back(',');
    m_bRowStarted = true;
}

void CCsvWriter::AddField(std::string_view Text)
{
    StartField();
    AppendField(m_Buffer, Text);
}

void CCsvWriter::AddField(uint64_t Number)
{
    StartField();
    // Filled from the back; the largest 64-bit number has 20 digits. The do loop gives 0 its one
    // digit.
    char Digits[24];
    size_t Pos = sizeof(Digits);
    do
    {
        Digits[--Pos] = char('0' + Number % 10);
        Number /= 10;
    } while (Number != 0);
    m_Buffer.append(Digits + Pos, sizeof(Digits) - Pos);
}

void CCsvWriter::EndRow()
{
    m_Buffer.append("\r\n", 2);
    m_bRowStarted = false;
    if (m_Buffer.size() >= FLUSH_BYTES)
        Flush();
}

bool CCsvWriter::Flush()
{
    if (!m_Buffer.empty() && !m_bFailed && m_pFile != nullptr &&
        std::fwrite(m_Buffer.data(), 1, m_Buffer.size(), m_pFile) != m_Buffer.size())
        m_bFailed = true;
    // Emptied after a failure too, so that the buffer does not grow through the rest of the
    // export.
    m_Buffer.clear();
    if (!m_bFailed && (m_pFile == nullptr || std::fflush(m_pFile) != 0))
        m_bFailed = true;
    return !m_bFailed;
}
