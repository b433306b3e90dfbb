// Slow, plain restatements of the rules the fast code follows, written without looking for
// speed, so that a fuzz target can compare the two on any input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lines of a file's bytes: a line feed ends a line, one carriage return before it is dropped,
// a last line without a line feed counts, a final line feed adds no empty line.
std::vector<std::string> RefSplitLines(std::string_view Bytes);

// Every field of a log line (blank-separated, quoted or bracketed), with no capacity limit.
std::vector<std::string_view> RefSplitFields(std::string_view Line);

// Strict dotted quad: four runs of decimal digits, each below 256, leading zeros allowed.
bool RefIpNumber(std::string_view Text, uint32_t& IpNumber);
// "%u.%u.%u.%u" of the four bytes, most significant first.
std::string RefIpText(uint32_t IpNumber);

// Unsigned decimal of at most 4294967295, digits only.
bool RefStatus(std::string_view Text, uint32_t& Status);

// The record an accepted log line gives (the time is left to the real conversion).
struct CRefRecord
{
    uint32_t IpNumber = 0;
    std::string DateText;
    std::string Request;
    std::string StatusText;
    uint32_t Status = 0;
    std::string UserAgent;
};
// False for a line the parser must drop.
bool RefParseLine(std::string_view Line, CRefRecord& Record);

// True when the text contains one of the patterns (empty patterns never match).
bool RefContainsAny(std::string_view Text, const std::vector<std::string>& Patterns);

// "IPv4,IPv4,text" with at least one byte of text.
struct CRefCountryLine
{
    uint32_t First = 0;
    uint32_t Last = 0;
    std::string Country;
};
bool RefCountryLine(std::string_view Line, CRefCountryLine& Out);
