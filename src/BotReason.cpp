/*
 * Supplies the wording for the record field a pattern matched.
 */
#include "BotReason.h"

const char* GetBotFieldName(BotField Field)
{
    return Field == BOT_FIELD_REQUEST ? "request" : "user agent";
}
