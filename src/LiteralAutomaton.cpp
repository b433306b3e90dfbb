#include "LiteralAutomaton.h"

CLiteralAutomaton::CLiteralAutomaton()
{
    m_Trie.emplace_back();
    m_Output.push_back(NO_LITERAL);
}

uint32_t CLiteralAutomaton::Add(std::string_view Literal)
{
    if (Literal.empty() || m_Trie.size() + Literal.size() > STATE_MASK)
        return NO_LITERAL;
    m_bBuilt = false;
    uint32_t Node = 0;
    for (char Ch : Literal)
    {
        const uint8_t Byte = static_cast<uint8_t>(Ch);
        uint32_t Child = NO_LITERAL;
        for (const auto& [ChildByte, Index] : m_Trie[Node].Children)
            if (ChildByte == Byte)
            {
                Child = Index;
                break;
            }
        if (Child == NO_LITERAL)
        {
            Child = uint32_t(m_Trie.size());
            m_Trie.emplace_back();
            m_Output.push_back(NO_LITERAL);
            m_Trie[Node].Children.emplace_back(Byte, Child);
        }
        Node = Child;
    }
    if (m_Output[Node] == NO_LITERAL)
    {
        m_Output[Node] = uint32_t(m_Lengths.size());
        m_Lengths.push_back(uint32_t(Literal.size()));
    }
    return m_Output[Node];
}

void CLiteralAutomaton::Build()
{
    // Bytes that occur in no literal share class 0: they always lead back to the start.
    bool bSeen[256] = {};
    for (uint8_t& Class : m_ByteClass)
        Class = 0;
    uint32_t Classes = 0;
    for (const CTrieNode& Node : m_Trie)
        for (const auto& [Byte, Child] : Node.Children)
            if (!bSeen[Byte])
            {
                bSeen[Byte] = true;
                ++Classes;
            }
    // With all 256 bytes in use no class is left for "none of them".
    m_ClassCount = Classes == 256 ? 256 : Classes + 1;
    uint32_t NextClass = Classes == 256 ? 0 : 1;
    for (int Byte = 0; Byte < 256; ++Byte)
        if (bSeen[Byte])
            m_ByteClass[Byte] = uint8_t(NextClass++);

    const size_t States = m_Trie.size();
    m_Next.assign(States * m_ClassCount, 0);
    m_OutputLink.assign(States, 0);
    std::vector<uint32_t> Fail(States, 0);

    // The transition into a state carries OUTPUT_BIT when a literal ends there or on its failure
    // chain, so that the search looks further only then.
    auto Enter = [&](uint32_t Child, uint32_t FailState)
    {
        Fail[Child] = FailState;
        m_OutputLink[Child] =
            m_Output[FailState] != NO_LITERAL ? FailState : m_OutputLink[FailState];
        const bool bOutput = m_Output[Child] != NO_LITERAL || m_OutputLink[Child] != 0;
        return Child | (bOutput ? OUTPUT_BIT : 0);
    };

    // Breadth first: a state's failure target is shallower, so its transitions are final when
    // the state copies them.
    std::vector<uint32_t> Order;
    Order.reserve(States);
    for (const auto& [Byte, Child] : m_Trie[0].Children)
    {
        m_Next[m_ByteClass[Byte]] = Enter(Child, 0);
        Order.push_back(Child);
    }
    for (size_t Next = 0; Next < Order.size(); ++Next)
    {
        const uint32_t State = Order[Next];
        uint32_t* pRow = &m_Next[size_t(State) * m_ClassCount];
        const uint32_t* pFailRow = &m_Next[size_t(Fail[State]) * m_ClassCount];
        for (uint32_t Class = 0; Class < m_ClassCount; ++Class)
            pRow[Class] = pFailRow[Class];
        for (const auto& [Byte, Child] : m_Trie[State].Children)
        {
            const uint8_t Class = m_ByteClass[Byte];
            pRow[Class] = Enter(Child, pFailRow[Class] & STATE_MASK);
            Order.push_back(Child);
        }
    }
    m_bBuilt = true;
}
