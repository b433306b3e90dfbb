// CSV output by RFC 4180 rules, buffered, for the exports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Fields are written byte for byte; a field holding a quote, a comma, a carriage return or a
// line feed is enclosed in quotes with its quotes doubled. Rows end with CR LF. NUL bytes and
// bytes that are not UTF-8 are kept as they are.
class CCsvWriter
{
public:
    // The file is not owned; the writer flushes into it when its buffer fills and at the end.
    explicit CCsvWriter(std::FILE* pFile);
    ~CCsvWriter();
    CCsvWriter(const CCsvWriter&) = delete;
    CCsvWriter& operator=(const CCsvWriter&) = delete;

    void AddField(std::string_view Text);
    void AddField(uint64_t Number);
    void EndRow();
    // Writes out what is buffered; false once any write has failed.
    bool Flush();
    bool HasFailed() const { return m_bFailed; }

    // Appends one field, quoted where needed, to Out.
    static void AppendField(std::string& Out, std::string_view Text);

private:
    static constexpr size_t FLUSH_BYTES = size_t(1) << 20;

    void StartField();

    std::FILE* m_pFile;
    std::string m_Buffer;
    bool m_bRowStarted = false;
    bool m_bFailed = false;
};
