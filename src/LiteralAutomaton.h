// Every occurrence of many byte strings in a text, in one pass: an Aho-Corasick automaton made
// into a complete transition table over byte classes, so that each text byte costs one table
// lookup however many strings there are. For a set of thousands of words matched against many
// short texts (user agents); CAhoCorasick, which follows failure links, is the smaller choice
// for a few patterns and long texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CLiteralAutomaton
{
public:
    static constexpr uint32_t NO_LITERAL = UINT32_MAX;

    CLiteralAutomaton();

    // Adds a non-empty byte string and returns its number; the same bytes get the same number.
    // NO_LITERAL for an empty string (or past two billion trie states). Adding after Build()
    // requires another Build().
    uint32_t Add(std::string_view Literal);
    void Build();
    bool IsBuilt() const { return m_bBuilt; }
    size_t GetLiteralCount() const { return m_Lengths.size(); }
    uint32_t GetLength(uint32_t Literal) const { return m_Lengths[Literal]; }
    size_t GetStateCount() const { return m_Output.size(); }

    // Calls OnMatch(Literal, Start) for every occurrence in the text, ordered by where it ends
    // (longer ones first among those ending at one byte); OnMatch returns false to stop. The
    // automaton must be built; searching never changes it, so threads may search at once.
    template <class COnMatch> void ForEachMatch(std::string_view Text, COnMatch&& OnMatch) const
    {
        if (!m_bBuilt || m_Lengths.empty())
            return;
        const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(Text.data());
        uint32_t State = 0;
        for (size_t Pos = 0; Pos < Text.size(); ++Pos)
        {
            const uint32_t Next = m_Next[size_t(State) * m_ClassCount + m_ByteClass[pBytes[Pos]]];
            State = Next & STATE_MASK;
            if (!(Next & OUTPUT_BIT))
                continue;
            for (uint32_t Node = State; Node != 0; Node = m_OutputLink[Node])
            {
                const uint32_t Literal = m_Output[Node];
                if (Literal == NO_LITERAL)
                    continue;
                if (!OnMatch(Literal, Pos + 1 - m_Lengths[Literal]))
                    return;
            }
        }
    }

private:
    static constexpr uint32_t OUTPUT_BIT = 0x80000000u;
    static constexpr uint32_t STATE_MASK = 0x7FFFFFFFu;

    struct CTrieNode
    {
        // Children by byte, in the order they were added.
        std::vector<std::pair<uint8_t, uint32_t>> Children;
    };

    // Built from the trie: the class of each byte (0 for bytes in no literal), the transitions
    // of every state for every class (with OUTPUT_BIT when some literal ends in the target), the
    // literal that ends at each state, and for each state the next state on its failure chain
    // where a literal ends.
    bool m_bBuilt = false;
    uint8_t m_ByteClass[256] = {};
    uint32_t m_ClassCount = 1;
    std::vector<uint32_t> m_Next;
    std::vector<uint32_t> m_Output;
    std::vector<uint32_t> m_OutputLink;
    std::vector<uint32_t> m_Lengths;
    std::vector<CTrieNode> m_Trie;
};
