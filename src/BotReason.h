// Why an address counts as a bot: the pattern that first matched one of its records.
#pragma once

#include <cstdint>
#include <string>

enum BotField
{
    BOT_FIELD_REQUEST = 0,
    BOT_FIELD_USER_AGENT = 1,
};

struct CBotReason
{
    // The bytes of the pattern as it stands in the matched field.
    std::string Pattern;
    BotField Field = BOT_FIELD_REQUEST;
    // Index in the record vector of the address's first record that matched.
    uint64_t RecordIndex = 0;
};

// "request" or "user agent".
const char* GetBotFieldName(BotField Field);
