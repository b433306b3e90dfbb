// Multi-pattern byte matcher (Aho-Corasick automaton) used to spot bot requests and agents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Called for each occurrence during a search; false stops the search at this occurrence.
typedef bool (*MatchCallback)(uintptr_t UserData, size_t Start, const char* pMatch,
                              uint32_t Length);

class CAhoCorasick
{
public:
    static constexpr uint32_t NO_MATCH = 0xFFFFFFFFu;

    CAhoCorasick();

    // An empty pattern is ignored, but still makes the next search rebuild the failure links.
    void AddPattern(const char* pPattern, uint32_t Length);
    // Computes the failure links if a pattern was added since the last build.
    void Build();
    // Returns the start of the first occurrence (smallest end, then longest) and stores its
    // length, or NO_MATCH leaving OutLength unchanged. With a callback, every occurrence is
    // offered to it until it returns false.
    uint32_t Search(uint32_t& OutLength, const char* pText, uint32_t Length,
                    MatchCallback pCallback = nullptr, uintptr_t UserData = 0);
    // True when the text contains any pattern; takes texts of any length. Once built (see
    // Build), concurrent calls are safe as long as no pattern is added.
    bool Contains(const char* pText, size_t Length);
    // The occurrence Search reports, in a text of any length: false when there is none. The
    // bytes at Start are the pattern that matched (patterns compare byte for byte).
    bool FindFirst(const char* pText, size_t Length, size_t& Start, uint32_t& MatchLength);

    size_t GetNodeCount() const { return m_Nodes.size(); }
    bool IsBuilt() const { return m_bBuilt; }

private:
    static constexpr uint32_t NO_CHILD = 0xFFFFFFFFu;
    static constexpr uint8_t INLINE_CHILDREN = 3;
    static constexpr uint8_t FLAG_TERMINAL = 1;
    // Set by Build on nodes whose failure chain (the node included) holds a terminal node,
    // so that a search walks the chain only where it can report something.
    static constexpr uint8_t FLAG_OUTPUT = 2;

    struct InlineChild
    {
        uint32_t Child;
        uint8_t Byte;
    };

    struct TrieNode
    {
        int32_t Parent = -1;
        uint8_t Byte = 0;
        uint8_t Flags = 0;
        union
        {
            InlineChild Inline[INLINE_CHILDREN];
            uint32_t* pTable;
        } Children{};
        // Bit 0: the inline form is live; bits 1 to 7: inline entries used.
        uint8_t InlineInfo = 1;
        uint32_t Fail = 0;

        TrieNode() = default;
        TrieNode(int32_t ParentIndex, uint8_t EdgeByte);
        TrieNode(const TrieNode& Other);
        TrieNode(TrieNode&& Other) noexcept;
        TrieNode& operator=(const TrieNode& Other);
        TrieNode& operator=(TrieNode&& Other) noexcept;
        ~TrieNode();

        bool IsInline() const { return (InlineInfo & 1) != 0; }
        uint8_t InlineCount() const { return InlineInfo >> 1; }
        uint32_t FindChild(uint8_t Ch) const;
        void AddChild(uint8_t Ch, uint32_t ChildIndex);

    private:
        void CopyChildrenFrom(const TrieNode& Other);
        void FreeTable();
    };

    uint32_t Step(uint32_t State, uint8_t Ch) const;
    uint32_t Depth(uint32_t Node) const;
    size_t SearchFrom(uint32_t& OutLength, const char* pText, size_t Length,
                      MatchCallback pCallback, uintptr_t UserData);

    std::vector<TrieNode> m_Nodes;
    bool m_bBuilt = false;
    // The root's transitions as a direct table (0 = stay at the root), filled by Build: most
    // text bytes start no pattern, and this lets a search skip them with one lookup each.
    uint32_t m_RootNext[256] = {};
};
