#include "LogItems.h"

#include <cstring>

std::string_view CTextArena::Store(std::string_view Text)
{
    if (Text.empty())
        return std::string_view();
    if (Text.size() > m_FreeBytes)
    {
        // A text larger than a block gets a block of its own; the current block stays in use.
        const size_t BlockSize = Text.size() > BLOCK_SIZE / 4 ? Text.size() : BLOCK_SIZE;
        m_Blocks.emplace_back(new char[BlockSize]);
        m_ReservedBytes += BlockSize;
        if (BlockSize != BLOCK_SIZE)
        {
            std::memcpy(m_Blocks.back().get(), Text.data(), Text.size());
            return std::string_view(m_Blocks.back().get(), Text.size());
        }
        m_pFree = m_Blocks.back().get();
        m_FreeBytes = BlockSize;
    }
    char* pCopy = m_pFree;
    std::memcpy(pCopy, Text.data(), Text.size());
    m_pFree += Text.size();
    m_FreeBytes -= Text.size();
    return std::string_view(pCopy, Text.size());
}

void CTextArena::Adopt(CTextArena&& Other)
{
    for (auto& Block : Other.m_Blocks)
        m_Blocks.push_back(std::move(Block));
    m_ReservedBytes += Other.m_ReservedBytes;
    Other.m_Blocks.clear();
    Other.m_pFree = nullptr;
    Other.m_FreeBytes = 0;
    Other.m_ReservedBytes = 0;
}

void CTextArena::Clear()
{
    m_Blocks.clear();
    m_Blocks.shrink_to_fit();
    m_pFree = nullptr;
    m_FreeBytes = 0;
    m_ReservedBytes = 0;
}

void CLogItems::clear()
{
    m_Items.clear();
    m_Items.shrink_to_fit();
    m_Text.Clear();
}

void CLogItems::Add(uint32_t IpNumber, std::string_view DateText, int64_t Time,
                    std::string_view StatusText, uint32_t Status, std::string_view UserAgent,
                    std::string_view Request)
{
    m_Items.emplace_back(IpNumber, m_Text.Store(DateText), Time, m_Text.Store(StatusText), Status,
                         m_Text.Store(UserAgent), m_Text.Store(Request));
}

void CLogItems::Append(CLogItems&& Other)
{
    if (m_Items.empty())
        m_Items = std::move(Other.m_Items);
    else
        m_Items.insert(m_Items.end(), Other.m_Items.begin(), Other.m_Items.end());
    m_Text.Adopt(std::move(Other.m_Text));
    Other.m_Items.clear();
}
