/*
 * Finds any of many byte patterns in a text in one forward pass. AddPattern grows a trie in
 * m_Nodes, whose nodes refer to each other by index, with node 0 as the root. Build then gives
 * each node a failure link to the longest proper suffix of its path that is also in the trie, and
 * fills the root's direct table. SearchFrom does the matching for Search, Contains and FindFirst,
 * and calls Build itself, so patterns may be added between searches.
 */
#include "AhoCorasick.h"

#include <algorithm>
#include <cstring>

CAhoCorasick::TrieNode::TrieNode(int32_t ParentIndex, uint8_t EdgeByte)
    : Parent(ParentIndex), Byte(EdgeByte)
{
}

CAhoCorasick::TrieNode::TrieNode(const TrieNode& Other)
    : Parent(Other.Parent), Byte(Other.Byte), Flags(Other.Flags), InlineInfo(Other.InlineInfo),
      Fail(Other.Fail)
{
    CopyChildrenFrom(Other);
}

// Being noexcept lets the node vector move nodes when it grows, handing over their 256-entry
// tables instead of copying them.
CAhoCorasick::TrieNode::TrieNode(TrieNode&& Other) noexcept
    : Parent(Other.Parent), Byte(Other.Byte), Flags(Other.Flags), Children(Other.Children),
      InlineInfo(Other.InlineInfo), Fail(Other.Fail)
{
    // The table now belongs to this node; the moved-from node keeps an empty inline form.
    Other.InlineInfo = 1;
    std::memset(&Other.Children, 0, sizeof(Other.Children));
}

CAhoCorasick::TrieNode& CAhoCorasick::TrieNode::operator=(const TrieNode& Other)
{
    if (this == &Other)
        return *this;
    // Must run before InlineInfo is overwritten: FreeTable reads the old value to tell whether
    // this node owns a table.
    FreeTable();
    Parent = Other.Parent;
    Byte = Other.Byte;
    Flags = Other.Flags;
    InlineInfo = Other.InlineInfo;
    Fail = Other.Fail;
    CopyChildrenFrom(Other);
    return *this;
}

CAhoCorasick::TrieNode& CAhoCorasick::TrieNode::operator=(TrieNode&& Other) noexcept
{
    if (this == &Other)
        return *this;
    FreeTable();
    Parent = Other.Parent;
    Byte = Other.Byte;
    Flags = Other.Flags;
    Children = Other.Children;
    InlineInfo = Other.InlineInfo;
    Fail = Other.Fail;
    Other.InlineInfo = 1;
    std::memset(&Other.Children, 0, sizeof(Other.Children));
    return *this;
}

CAhoCorasick::TrieNode::~TrieNode()
{
    FreeTable();
}

// Gives this node its own copy of a table, so that two nodes never delete the same one. Overwrites
// Children without freeing it, and leaves InlineInfo to the caller.
void CAhoCorasick::TrieNode::CopyChildrenFrom(const TrieNode& Other)
{
    if (Other.IsInline() || Other.Children.pTable == nullptr)
    {
        Children = Other.Children;
        return;
    }
    Children.pTable = new uint32_t[256];
    std::memcpy(Children.pTable, Other.Children.pTable, 256 * sizeof(uint32_t));
}

void CAhoCorasick::TrieNode::FreeTable()
{
    if (!IsInline())
    {
        delete[] Children.pTable;
        Children.pTable = nullptr;
    }
}

// The inline entries are kept sorted by byte, which the binary search relies on; a table is
// indexed directly by the byte.
uint32_t CAhoCorasick::TrieNode::FindChild(uint8_t Ch) const
{
    if (!IsInline())
        return Children.pTable ? Children.pTable[Ch] : NO_CHILD;
    int Low = 0;
    int High = int(InlineCount()) - 1;
    while (Low <= High)
    {
        const int Middle = Low + (High - Low) / 2;
        const uint8_t MiddleByte = Children.Inline[Middle].Byte;
        if (MiddleByte == Ch)
            return Children.Inline[Middle].Child;
        if (MiddleByte < Ch)
            Low = Middle + 1;
        else
            High = Middle - 1;
    }
    return NO_CHILD;
}

void CAhoCorasick::TrieNode::AddChild(uint8_t Ch, uint32_t ChildIndex)
{
    if (!IsInline())
    {
        if (Children.pTable == nullptr)
        {
            Children.pTable = new uint32_t[256];
            std::fill(Children.pTable, Children.pTable + 256, NO_CHILD);
        }
        Children.pTable[Ch] = ChildIndex;
        return;
    }
    const uint8_t Count = InlineCount();
    InlineChild* pBegin = Children.Inline;
    InlineChild* pPos = std::lower_bound(pBegin, pBegin + Count, Ch,
                                         [](const InlineChild& Entry, uint8_t Value)
                                         { return Entry.Byte < Value; });
    if (pPos != pBegin + Count && pPos->Byte == Ch)
    {
        pPos->Child = ChildIndex;
        return;
    }
    if (Count < INLINE_CHILDREN)
    {
        // Shifts the larger bytes up one place to keep the order. With one entry before,
        // InlineInfo becomes (2 << 1) | 1 = 5: two entries, inline form live.
        std::move_backward(pPos, pBegin + Count, pBegin + Count + 1);
        *pPos = InlineChild{ChildIndex, Ch};
        InlineInfo = uint8_t(((Count + 1) << 1) | 1);
        return;
    }
    // A fourth distinct byte: from now on the node answers through a direct table.
    uint32_t* pTable = new uint32_t[256];
    std::fill(pTable, pTable + 256, NO_CHILD);
    for (uint8_t Index = 0; Index < Count; ++Index)
        pTable[pBegin[Index].Byte] = pBegin[Index].Child;
    pTable[Ch] = ChildIndex;
    // The pointer shares its storage with the inline entries, so it may be stored only after they
    // have been copied to the table.
    Children.pTable = pTable;
    InlineInfo = 0;
}

CAhoCorasick::CAhoCorasick()
{
    // The root's parent of -1 is what ends the climb in Depth.
    m_Nodes.emplace_back(-1, 0);
}

// Follows the part of the pattern already in the trie, then appends a node for each remaining
// byte. Adding a pattern twice creates no nodes, and a pattern that is a prefix of another just
// marks an inner node as terminal.
void CAhoCorasick::AddPattern(const char* pPattern, uint32_t Length)
{
    m_bBuilt = false;
    if (Length == 0 || pPattern == nullptr)
        return;
    const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(pPattern);
    uint32_t Node = 0;
    uint32_t Pos = 0;
    for (; Pos < Length; ++Pos)
    {
        const uint32_t Child = m_Nodes.at(Node).FindChild(pBytes[Pos]);
        if (Child == NO_CHILD)
            break;
        Node = Child;
    }
    for (; Pos < Length; ++Pos)
    {
        const uint32_t Child = uint32_t(m_Nodes.size());
        // Growing the vector can move the nodes, so the parent is looked up again by index
        // afterwards rather than held by reference.
        m_Nodes.emplace_back(int32_t(Node), pBytes[Pos]);
        m_Nodes.at(Node).AddChild(pBytes[Pos], Child);
        Node = Child;
    }
    m_Nodes.at(Node).Flags |= FLAG_TERMINAL;
}

void CAhoCorasick::Build()
{
    if (m_bBuilt)
        return;
    // Breadth-first order visits every node after all nodes of smaller depth, so the failure
    // target of a node's parent is final before the node itself is handled.
    std::vector<uint32_t> Order;
    Order.reserve(m_Nodes.size());
    Order.push_back(0);
    for (size_t Next = 0; Next < Order.size(); ++Next)
    {
        const TrieNode& Node = m_Nodes[Order[Next]];
        if (Node.IsInline())
        {
            for (uint8_t Index = 0; Index < Node.InlineCount(); ++Index)
                Order.push_back(Node.Children.Inline[Index].Child);
        }
        else if (Node.Children.pTable)
        {
            for (int Ch = 0; Ch < 256; ++Ch)
                if (Node.Children.pTable[Ch] != NO_CHILD)
                    Order.push_back(Node.Children.pTable[Ch]);
        }
    }
    for (uint32_t Index : Order)
    {
        TrieNode& Node = m_Nodes[Index];
        // Stays 0 for the root and for nodes of depth 1. Searching from the root for a depth-1
        // node would find the node itself and make its failure link a loop.
        Node.Fail = 0;
        if (Node.Parent > 0)
        {
            // Tries to extend the parent's failure path by this node's byte, falling back to
            // shorter suffixes until the root. With "she" and "he", the node for "she" starts at
            // the link of "sh", which is "h", and finds "he".
            uint32_t Target = m_Nodes[Node.Parent].Fail;
            for (;;)
            {
                const uint32_t Child = m_Nodes[Target].FindChild(Node.Byte);
                if (Child != NO_CHILD)
                {
                    Node.Fail = Child;
                    break;
                }
                if (Target == 0)
                    break;
                Target = m_Nodes[Target].Fail;
            }
        }
        // The failure target is less deep, so its flag is already up to date. The old output flag
        // is masked out, which lets a rebuild start afresh.
        const bool bOutput = (Node.Flags & FLAG_TERMINAL) ||
                             (Index != 0 && (m_Nodes[Node.Fail].Flags & FLAG_OUTPUT));
        Node.Flags = uint8_t((Node.Flags & ~FLAG_OUTPUT) | (bOutput ? FLAG_OUTPUT : 0));
    }
    for (int Ch = 0; Ch < 256; ++Ch)
    {
        const uint32_t Child = m_Nodes[0].FindChild(uint8_t(Ch));
        m_RootNext[Ch] = Child == NO_CHILD ? 0 : Child;
    }
    m_bBuilt = true;
}

// Takes the transition for one byte, following failure links until a node has a child for it. The
// root answers from m_RootNext, so Build must have run.
uint32_t CAhoCorasick::Step(uint32_t State, uint8_t Ch) const
{
    while (State != 0)
    {
        const uint32_t Child = m_Nodes[State].FindChild(Ch);
        if (Child != NO_CHILD)
            return Child;
        State = m_Nodes[State].Fail;
    }
    return m_RootNext[Ch];
}

// Counts the edges up to the root, which is the length of the pattern ending at this node; the
// nodes store no length.
uint32_t CAhoCorasick::Depth(uint32_t Node) const
{
    uint32_t Result = 0;
    while (m_Nodes[Node].Parent >= 0)
    {
        Node = uint32_t(m_Nodes[Node].Parent);
        ++Result;
    }
    return Result;
}

// Returns SIZE_MAX when the text ends without a stop, which includes a callback that accepted
// every occurrence. OutLength is written only when the search stops at an occurrence.
size_t CAhoCorasick::SearchFrom(uint32_t& OutLength, const char* pText, size_t Length,
                                MatchCallback pCallback, uintptr_t UserData)
{
    Build();
    const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(pText);
    uint32_t State = 0;
    for (size_t Pos = 0; Pos < Length; ++Pos)
    {
        if (State == 0)
        {
            while (Pos < Length && m_RootNext[pBytes[Pos]] == 0)
                ++Pos;
            if (Pos == Length)
                break;
            State = m_RootNext[pBytes[Pos]];
        }
        else
            State = Step(State, pBytes[Pos]);
        if (!(m_Nodes[State].Flags & FLAG_OUTPUT))
            continue;
        // Reports every pattern ending at this byte, longest first. With "she" and "he" in
        // "ushers", Pos 3 reaches "she" with Start 3 + 1 - 3 = 1, and its failure link then gives
        // "he" with Start 2.
        for (uint32_t Node = State; Node != 0; Node = m_Nodes[Node].Fail)
        {
            if (!(m_Nodes[Node].Flags & FLAG_TERMINAL))
                continue;
            const uint32_t MatchLength = Depth(Node);
            const size_t Start = Pos + 1 - MatchLength;
            if (pCallback == nullptr || !pCallback(UserData, Start, pText + Start, MatchLength))
            {
                OutLength = MatchLength;
                return Start;
            }
        }
    }
    return SIZE_MAX;
}

uint32_t CAhoCorasick::Search(uint32_t& OutLength, const char* pText, uint32_t Length,
                              MatchCallback pCallback, uintptr_t UserData)
{
    const size_t Start = SearchFrom(OutLength, pText, Length, pCallback, UserData);
    // A start is below the 32-bit Length, so it can never equal NO_MATCH.
    return Start == SIZE_MAX ? NO_MATCH : uint32_t(Start);
}

bool CAhoCorasick::Contains(const char* pText, size_t Length)
{
    uint32_t MatchLength = 0;
    return SearchFrom(MatchLength, pText, Length, nullptr, 0) != SIZE_MAX;
}

bool CAhoCorasick::FindFirst(const char* pText, size_t Length, size_t& Start, uint32_t& MatchLength)
{
    uint32_t FoundLength = 0;
    // Found values go to locals first, so the caller's variables stay unchanged when nothing
    // matches.
    const size_t FoundStart = SearchFrom(FoundLength, pText, Length, nullptr, 0);
    if (FoundStart == SIZE_MAX)
        return false;
    Start = FoundStart;
    MatchLength = FoundLength;
    return true;
}
