// The first word of each record's request (the method) as a small number: a log holds few
// methods (GET, POST, HEAD, ...), and a byte per record is read much faster than the request
// texts spread over the text storage.
#pragma once

#include "LogItems.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CMethodIndex
{
public:
    // The number of the records whose first word is not among the first OTHER distinct ones
    // (a log of hostile lines may hold any number of them).
    static constexpr uint8_t OTHER = 255;

    // Numbers the distinct first words in the order of their first record. False, with the
    // index left empty, when *pCancel became true.
    bool Build(const CLogItems& Items, const std::atomic<bool>* pCancel = nullptr);

    // The words as written, by number.
    const std::vector<std::string>& GetMethods() const { return m_Methods; }
    // By record index: the number of its first word, or OTHER.
    const std::vector<uint8_t>& GetMethodOfRecord() const { return m_MethodOfRecord; }

private:
    std::vector<std::string> m_Methods;
    std::vector<uint8_t> m_MethodOfRecord;
};

// The request's first word: the text up to its first blank.
inline std::string_view RequestMethod(std::string_view Request)
{
    return Request.substr(0, Request.find(' '));
}
