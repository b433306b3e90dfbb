/*
 * Gives each record a byte standing for its request's first word, in one pass over the records. A
 * new word takes the next free number and is stored at that position, so a byte other than OTHER
 * is also the index of its text. Both tables grow in locals and reach the members only at the end,
 * which is why a cancelled build leaves them empty.
 */
#include "MethodIndex.h"

#include <algorithm>
#include <unordered_map>

namespace
{

// How many records go between two looks at the cancel flag.
constexpr size_t CANCEL_STRIDE = size_t(1) << 16;

} // namespace

bool CMethodIndex::Build(const CLogItems& Items, const std::atomic<bool>* pCancel)
{
    m_Methods.clear();
    m_MethodOfRecord.clear();
    std::vector<std::string> Methods;
    std::vector<uint8_t> MethodOfRecord(Items.size(), OTHER);
    // Views into the records' texts, which outlive the build.
    std::unordered_map<std::string_view, uint8_t> Numbers;
    // Neighbouring records often share their request text.
    const char* pLastRequest = nullptr;
    size_t LastLength = 0;
    uint8_t LastNumber = OTHER;
    for (size_t Begin = 0; Begin < Items.size(); Begin += CANCEL_STRIDE)
    {
        if (pCancel && pCancel->load(std::memory_order_relaxed))
            return false;
        const size_t End = std::min(Items.size(), Begin + CANCEL_STRIDE);
        for (size_t Index = Begin; Index < End; ++Index)
        {
            const std::string_view Request = Items[Index].m_Request;
            // Same address and length mean the same text, so the last number holds without a
            // lookup. The null test sends a first record with a null view through the lookup
            // instead of letting it take the initial OTHER.
            if (Request.data() != pLastRequest || Request.size() != LastLength ||
                pLastRequest == nullptr)
            {
                const std::string_view Method = RequestMethod(Request);
                const auto Found = Numbers.find(Method);
                if (Found != Numbers.end())
                    LastNumber = Found->second;
                else if (Methods.size() < OTHER)
                {
                    // Numbers run from 0 to 254; a 256th distinct word gets OTHER and is not
                    // entered in the map.
                    LastNumber = uint8_t(Methods.size());
                    Numbers.emplace(Method, LastNumber);
                    Methods.emplace_back(Method);
                }
                else
                    LastNumber = OTHER;
                pLastRequest = Request.data();
                LastLength = Request.size();
            }
            MethodOfRecord[Index] = LastNumber;
        }
    }
    m_Methods = std::move(Methods);
    m_MethodOfRecord = std::move(MethodOfRecord);
    return true;
}
