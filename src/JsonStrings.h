// The string values of a JSON text, for data files whose shape varies between publishers (the
// address lists of crawler operators): the whole text is checked against the JSON grammar, and
// every string that is a value (not an object key) is collected, in document order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// False when the text is not one complete JSON value (trailing blanks allowed), nests deeper
// than MAX_JSON_DEPTH, or holds an invalid escape; Values then holds what was read before the
// fault. \u escapes are decoded to UTF-8 (a lone surrogate becomes U+FFFD).
bool CollectJsonStrings(std::string_view Text, std::vector<std::string>& Values);

constexpr size_t MAX_JSON_DEPTH = 256;
