// IPv4 addresses as 32-bit numbers (first octet most significant) and their dotted-quad text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Strict dotted-quad parse of exactly Length characters; false leaves IpNumber untouched.
bool StrToIpNumber(const char* pText, size_t Length, uint32_t& IpNumber);
std::string IpNumberToStr(uint32_t IpNumber);
