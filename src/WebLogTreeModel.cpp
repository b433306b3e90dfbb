/*
 * Serves a log to a wxDataViewCtrl as a tree of two categories, client addresses and records, and
 * handles the tree's context menu. SetItems and SetRows empty the nodes, let BuildIpContainers
 * give each address a container, let AttachRecords hang the records below them, and then call
 * Cleared so that the control reads the tree again. The control's queries come back as ids, which
 * are turned into indexes of m_Containers or of the record vector. That vector is shared with
 * other views, so the order in which it is emptied and replaced matters. The menu commands act on
 * the id stored when the menu was filled.
 */
#include "WebLogTreeModel.h"

#include "CrawlerFacts.h"
#include "DisplayText.h"
#include "FilterChoices.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogParser.h"
#include "ProfilingTimer.h"
#include "SystemLimits.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace
{
// These values index TreeColumns and are also the model columns that AttachToCtrl hands out, so
// the enum, the table and the switch in GetValueByIndex must keep the same order.
enum
{
    COL_NAME = 0,
    COL_COUNTRY,
    COL_DATE,
    COL_STATUS,
    COL_USER_AGENT,
    COL_LAST = COL_USER_AGENT,
};

const struct
{
    const char* pTitle;
    int Width;
} TreeColumns[] = {
    {"Name", 150}, {"Country", 150}, {"Date", 200}, {"Status", 70}, {"User Agent", 200},
};

// Set in the index before it is inverted, this bit makes a container's id positive; a record's
// index leaves it clear, which makes the id negative.
constexpr uint64_t CONTAINER_BIT = uint64_t(1) << 63;
// Marks both a record without a container and a free slot in CIpContainerTable, so it can't serve
// as a real container index.
constexpr uint32_t NO_CONTAINER = UINT32_MAX;
// From this many records on, the clients of a log are found on two cores.
constexpr size_t PARALLEL_GROUPING_RECORDS = size_t(1) << 20;
} // namespace

// Starts with an empty record vector, so m_LogItems can be dereferenced before the first SetItems.
// The country database is only borrowed and may be null; it has to outlive the model.
CWebLogTreeModel::CWebLogTreeModel(const CIpToCountryDb* pIpToCountryDb)
    : m_LogItems(std::make_shared<CLogItems>()), m_pIpToCountryDb(pIpToCountryDb)
{
    CreateCategories();
}

// Protected in the class because a wxDataViewModel is reference counted: it goes away through
// DecRef, not through a delete by its user.
CWebLogTreeModel::~CWebLogTreeModel() = default;

// Inverts the id and drops the container bit, the reverse of IndexToID. Id -1 gives record 0 and
// id -3 gives record 2, while INT64_MAX gives container 0. The root has no index: it asserts and
// returns -1 with bContainer true, so callers test for 0 first or check the result.
int64_t CWebLogTreeModel::IDToIndex(int64_t ID, bool& bContainer)
{
    bContainer = ID >= 0;
    if (ID == 0)
    {
        wxASSERT(false);
        return -1;
    }
    return (int64_t)(~(uint64_t)ID & ~CONTAINER_BIT);
}

// Inverting is what keeps 0 free for the root: record 0 becomes -1 and record 1 becomes -2, while
// container 0 becomes INT64_MAX and container 1 becomes INT64_MAX - 1. Indexes must stay below
// 2^63, or the two ranges would mix.
int64_t CWebLogTreeModel::IndexToID(size_t Index, bool bContainer)
{
    if (bContainer)
        return (int64_t) ~((uint64_t)Index | CONTAINER_BIT);
    return (int64_t) ~(uint64_t)Index;
}

// The item's pointer field carries the id itself and must not be dereferenced. An id uses the full
// 64 bits, so the round trip with IDToItem relies on pointers of that width. An invalid item has a
// null pointer and so reads as the root.
int64_t CWebLogTreeModel::ItemToID(const wxDataViewItem& Item)
{
    return (int64_t)(intptr_t)Item.GetID();
}

wxDataViewItem CWebLogTreeModel::IDToItem(int64_t ID)
{
    return wxDataViewItem((void*)(intptr_t)ID);
}

// Root and record ids give null here, before IDToIndex could assert on 0. The pointer goes into
// m_Containers, so adding a container can invalidate it.
const TreeContainer* CWebLogTreeModel::FindContainer(int64_t ID) const
{
    if (ID <= 0)
        return nullptr;
    bool bContainer = false;
    const int64_t Index = IDToIndex(ID, bContainer);
    if ((uint64_t)Index >= m_Containers.size())
        return nullptr;
    return &m_Containers[(size_t)Index];
}

// Must run on an empty m_Containers: "General" then gets index 0 and "Bot" index 1, and the
// addresses follow from index 2.
void CWebLogTreeModel::CreateCategories()
{
    m_GeneralCategoryID = AddCategory("General");
    m_BotCategoryID = AddCategory("Bot");
}

// The search compares the names of all containers, addresses included, so it is meant for the time
// before clients are added, when the list is still tiny.
int64_t CWebLogTreeModel::AddCategory(const std::string& Name)
{
    for (size_t Index = 0; Index < m_Containers.size(); ++Index)
        if (m_Containers[Index].m_Name == Name)
            return IndexToID(Index, true);
    TreeContainer Category;
    Category.m_Name = Name;
    m_Containers.push_back(std::move(Category));
    const int64_t ID = IndexToID(m_Containers.size() - 1, true);
    m_RootChildren.push_back(ID);
    return ID;
}

// The parent is checked by range because its id may be stale or a record's. 0 can signal failure
// since it is the root's id and no container ever gets it. The push may move the vector, so
// callers hold ids rather than references.
int64_t CWebLogTreeModel::AddContainer(int64_t ParentID, const std::string& Name)
{
    bool bContainer = false;
    const int64_t ParentIndex = IDToIndex(ParentID, bContainer);
    if (!bContainer || ParentIndex < 0 || (uint64_t)ParentIndex >= m_Containers.size())
        return 0;
    TreeContainer Container;
    Container.m_ParentID = ParentID;
    Container.m_Name = Name;
    m_Containers.push_back(std::move(Container));
    return IndexToID(m_Containers.size() - 1, true);
}

void CWebLogTreeModel::Clear()
{
    m_BotCategoryID = 0;
    m_GeneralCategoryID = 0;
    m_RootChildren.clear();
    // The list view still shares this vector; emptying it frees the old log's memory now
    // rather than when the last view lets go.
    if (m_LogItems)
        m_LogItems->clear();
    m_ItemParents.clear();
    m_ItemParents.shrink_to_fit();
    m_BotReasons.clear();
    m_Containers.clear();
    m_Containers.shrink_to_fit();
    CreateCategories();
}

namespace
{
// Client addresses of one log with the index of their container, in an open-addressing table:
// one probe per record instead of a walk down an ordered map of every address.
class CIpContainerTable
{
public:
    // The slot count starts as a power of two and Grow doubles it, which is what lets size - 1
    // work as a mask in place of a division.
    CIpContainerTable() : m_Slots(1024) {}

    // The container index of the address, or NO_CONTAINER.
    uint32_t Find(uint32_t IpNumber) const
    {
        const size_t Mask = m_Slots.size() - 1;
        // Linear probing: the search walks on from the hashed slot, wrapping at the end, until it
        // meets the address or a free slot. It ends because Add keeps at least half of the slots
        // free. The free slot is recognised by its container, so address 0 is an ordinary key.
        for (size_t Pos = Hash(IpNumber) & Mask;; Pos = (Pos + 1) & Mask)
        {
            if (m_Slots[Pos].Container == NO_CONTAINER || m_Slots[Pos].IpNumber == IpNumber)
                return m_Slots[Pos].Container;
        }
    }
    // Does not look for an existing entry, so call it only after Find has returned NO_CONTAINER
    // for the address.
    void Add(uint32_t IpNumber, uint32_t Container)
    {
        // Keeps the table at most half full: 1024 slots take 512 addresses, and the 513th doubles
        // them first, since 513 * 2 exceeds 1024.
        if ((m_Count + 1) * 2 > m_Slots.size())
            Grow();
        Place(CSlot{IpNumber, Container});
        ++m_Count;
    }

private:
    struct CSlot
    {
        uint32_t IpNumber = 0;
        uint32_t Container = NO_CONTAINER;
    };
    static size_t Hash(uint32_t IpNumber)
    {
        // The low bits of a product depend only on the low bits of the address. Shifting them away
        // gives the mask bits that more of the address has influenced, so neighbouring addresses
        // spread out.
        return size_t((IpNumber * 0x9E3779B97F4A7C15ull) >> 20);
    }
    void Place(const CSlot& Slot)
    {
        const size_t Mask = m_Slots.size() - 1;
        size_t Pos = Hash(Slot.IpNumber) & Mask;
        while (m_Slots[Pos].Container != NO_CONTAINER)
            Pos = (Pos + 1) & Mask;
        m_Slots[Pos] = Slot;
    }
    void Grow()
    {
        // After the swap Old holds the filled slots and m_Slots the larger, free ones. Each entry
        // has to be placed anew because its position depends on the mask, which has just grown by
        // one bit.
        std::vector<CSlot> Old(m_Slots.size() * 2);
        Old.swap(m_Slots);
        for (const CSlot& Slot : Old)
            if (Slot.Container != NO_CONTAINER)
                Place(Slot);
    }

    std::vector<CSlot> m_Slots;
    size_t m_Count = 0;
};
} // namespace

// Makes one container per client address, in order of first appearance, under its category,
// and lists them below the categories in numeric order. Returns each record's container index.
std::vector<uint32_t> CWebLogTreeModel::BuildIpContainers(const CLogParser* pLogParser,
                                                          const CLogItems& Items,
                                                          const std::vector<int32_t>* pRows)
{
    struct CIpNode
    {
        uint32_t IpNumber;
        int64_t CategoryID;
        int64_t ContainerID;
    };
    std::vector<CIpNode> IpNodes;
    CIpContainerTable Table;
    // Sized for all records, not just the rows shown: a record that no row names keeps
    // NO_CONTAINER, and AttachRecords leaves it out of the tree.
    std::vector<uint32_t> ContainerOfItem(Items.size(), NO_CONTAINER);
    const size_t Count = pRows ? pRows->size() : Items.size();
    // The record at a position of the rows shown (all records without a filter); SIZE_MAX for a
    // row past the log's end.
    auto IndexAt = [&](size_t Position)
    {
        // A negative row turns into a huge size_t here, so the one comparison below catches it as
        // well as a row that is too large.
        const size_t Index = pRows ? (size_t)(*pRows)[Position] : Position;
        if (Index < Items.size())
            return Index;
        wxFAIL_MSG("a filtered row past the log's end");
        return SIZE_MAX;
    };
    // Finds or creates the container of an address. It changes m_Containers, Table and IpNodes
    // without a lock, so only the calling thread may use it, never the thread started below.
    auto ContainerOf = [&](uint32_t IpNumber)
    {
        uint32_t Container = Table.Find(IpNumber);
        if (Container != NO_CONTAINER)
            return Container;
        // The category is chosen once, when the address is first met, and holds for all of its
        // records. Without a parser every client counts as general.
        const bool bBot = pLogParser && pLogParser->m_BotIpNumbers.count(IpNumber) != 0;
        const int64_t CategoryID = bBot ? m_BotCategoryID : m_GeneralCategoryID;
        const int64_t ContainerID = AddContainer(CategoryID, IpNumberToStr(IpNumber));
        bool bContainer = false;
        Container = ContainerID != 0 ? (uint32_t)IDToIndex(ContainerID, bContainer) : NO_CONTAINER;
        Table.Add(IpNumber, Container);
        IpNodes.push_back(CIpNode{IpNumber, CategoryID, ContainerID});
        return Container;
    };

    // A big log's second half is numbered on another core by its own table (each address by its
    // first appearance there) while this thread gives the first half its containers; the second
    // half's addresses then get theirs in that order, which is the order one pass would give.
    const size_t Half =
        Count >= PARALLEL_GROUPING_RECORDS && ProcessorCount() > 1 ? Count / 2 : Count;
    std::vector<uint32_t> LaterAddresses;
    std::thread Later;
    if (Half < Count)
    {
        try
        {
            // The thread shares Items and the rows for reading only. It alone touches
            // LaterAddresses until the join, and it writes only the elements of ContainerOfItem
            // that belong to its own rows. This needs rows without repeats, or both threads could
            // write the same element.
            Later = std::thread(
                [&]
                {
                    CIpContainerTable LocalTable;
                    uint32_t LastIpNumber = 0;
                    uint32_t LastLocal = NO_CONTAINER;
                    for (size_t Position = Half; Position < Count; ++Position)
                    {
                        const size_t Index = IndexAt(Position);
                        if (Index == SIZE_MAX)
                            continue;
                        const uint32_t IpNumber = Items[Index].m_IpNumber;
                        // A run of records from one client skips the table. At the start LastLocal
                        // is NO_CONTAINER, so a first record with address 0 matches LastIpNumber
                        // yet is still numbered as new below.
                        uint32_t Local =
                            IpNumber == LastIpNumber ? LastLocal : LocalTable.Find(IpNumber);
                        if (Local == NO_CONTAINER)
                        {
                            Local = uint32_t(LaterAddresses.size());
                            LocalTable.Add(IpNumber, Local);
                            LaterAddresses.push_back(IpNumber);
                        }
                        LastIpNumber = IpNumber;
                        LastLocal = Local;
                        // For now this is a number local to the thread, not a container index; the
                        // loop after the join translates it.
                        ContainerOfItem[Index] = Local;
                    }
                });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: one pass does it all.
        }
    }
    // Without a running thread this pass has to cover the whole log, whether the log was small or
    // the thread could not be started.
    const size_t FirstEnd = Later.joinable() ? Half : Count;
    uint32_t LastIpNumber = 0;
    uint32_t LastContainer = NO_CONTAINER;
    for (size_t Position = 0; Position < FirstEnd; ++Position)
    {
        const size_t Index = IndexAt(Position);
        if (Index == SIZE_MAX)
            continue;
        const uint32_t IpNumber = Items[Index].m_IpNumber;
        // Neighbouring records often come from the same client.
        const uint32_t Container = IpNumber == LastIpNumber && LastContainer != NO_CONTAINER
                                       ? LastContainer
                                       : ContainerOf(IpNumber);
        LastIpNumber = IpNumber;
        LastContainer = Container;
        ContainerOfItem[Index] = Container;
    }
    if (Later.joinable())
    {
        // LaterAddresses and the second half of ContainerOfItem may be read only after this. Don't
        // add an early return between starting the thread and joining it: destroying a joinable
        // std::thread ends the program.
        Later.join();
        std::vector<uint32_t> ContainerOfLocal;
        ContainerOfLocal.reserve(LaterAddresses.size());
        // Addresses already met in the first half are found again, the others get new containers.
        // If the first half holds A and B and the second B and C, then A is 2 and B is 3; local 0
        // (B) maps to 3 and local 1 (C) to a new 4.
        for (const uint32_t IpNumber : LaterAddresses)
            ContainerOfLocal.push_back(ContainerOf(IpNumber));
        for (size_t Position = Half; Position < Count; ++Position)
        {
            // Repeats the index calculation of IndexAt without its assertion, which has already
            // reported a bad row in the thread. A row must be visited once only, since a second
            // visit would take the container index for a local number.
            const size_t Index = pRows ? (size_t)(*pRows)[Position] : Position;
            if (Index < Items.size())
                ContainerOfItem[Index] = ContainerOfLocal[ContainerOfItem[Index]];
        }
    }

    // Numeric order of the addresses below their category.
    std::sort(IpNodes.begin(), IpNodes.end(),
              [](const CIpNode& Left, const CIpNode& Right)
              { return Left.IpNumber < Right.IpNumber; });
    // Only the categories' child lists follow the numeric order. The containers keep their
    // indexes, which ContainerOfItem already refers to.
    for (const CIpNode& Node : IpNodes)
    {
        bool bContainer = false;
        const size_t IpNumberContainerIndex = (size_t)IDToIndex(Node.ContainerID, bContainer);
        wxASSERT(IpNumberContainerIndex < m_Containers.size() && bContainer);
        const size_t RootCategoryIndex = (size_t)IDToIndex(Node.CategoryID, bContainer);
        wxASSERT(RootCategoryIndex < m_Containers.size() && bContainer);
        if (RootCategoryIndex >= m_Containers.size() || !bContainer)
            continue;
        m_Containers[RootCategoryIndex].m_Children.push_back(Node.ContainerID);
    }
    return ContainerOfItem;
}

// Gives every record its parent and appends it to its container's children, in file order.
// The records are first grouped by container in one array (a counting sort), so that each
// record costs one write into a small table of positions instead of a visit to a vector of
// its own among hundreds of thousands, which missed the cache on almost every record.
void CWebLogTreeModel::AttachRecords(const std::vector<uint32_t>& ContainerOfItem)
{
    const size_t ContainerCount = m_Containers.size();
    // Counts are stored one place further on, so that the running sum turns Next[c] into the start
    // of container c's run. With records in containers 2, 3 and 2 and four containers, Next
    // becomes 0, 0, 0, 2, 3: container 2 starts at 0, container 3 at 2, and the last value is the
    // total.
    std::vector<size_t> Next(ContainerCount + 1, 0);
    for (uint32_t Container : ContainerOfItem)
        if (Container < ContainerCount)
            ++Next[Container + 1];
    for (size_t Container = 1; Container <= ContainerCount; ++Container)
        Next[Container] += Next[Container - 1];

    // Read the total before the next loop moves the positions. Filtered records are not counted,
    // so the array can be shorter than the log.
    std::vector<size_t> Grouped(Next[ContainerCount]);
    m_ItemParents.resize(ContainerOfItem.size());
    for (size_t Index = 0; Index < ContainerOfItem.size(); ++Index)
    {
        const uint32_t Container = ContainerOfItem[Index];
        // A record the filter left out.
        if (Container >= ContainerCount)
        {
            wxASSERT(Container == NO_CONTAINER);
            m_ItemParents[Index] = 0;
            continue;
        }
        m_ItemParents[Index] = IndexToID(Container, true);
        // Records are taken in ascending order and each goes to the next place of its run, which
        // preserves file order. In the example above record 0 goes to place 0, record 1 to place 2
        // and record 2 to place 1.
        Grouped[Next[Container]++] = Index;
    }
    // Next[c] now ends the run of container c, which starts where the run of c - 1 ends.
    size_t Begin = 0;
    // Begin carries on from one container to the next, as the runs lie end to end. The categories
    // have empty runs here, so the address ids already in their lists stay as they are.
    for (size_t Container = 0; Container < ContainerCount; ++Container)
    {
        std::vector<int64_t>& Children = m_Containers[Container].m_Children;
        Children.reserve(Children.size() + (Next[Container] - Begin));
        for (; Begin < Next[Container]; ++Begin)
            Children.push_back(IndexToID(Grouped[Begin], false));
    }
}

void CWebLogTreeModel::SetItems(const std::shared_ptr<CLogParser>& pLogParser)
{
    PROFILING_TIMER(Timer, "CWebLogTreeModel::SetItems");
    Timer.Start();

    wxASSERT(pLogParser && pLogParser->m_LogItems);
    CLogItemsPtr pNewItems = pLogParser && pLogParser->m_LogItems ? pLogParser->m_LogItems
                                                                  : std::make_shared<CLogItems>();
    // Handing in the vector already shown must not destroy the records the store still holds.
    if (pNewItems == m_LogItems)
        m_LogItems = std::make_shared<CLogItems>();
    // Has to come before the new vector is taken over, because Clear empties whatever m_LogItems
    // points to. It also empties m_BotReasons, so the reasons are copied afterwards.
    Clear();
    m_LogItems = pNewItems;
    // Kept so that SetRows can look up the bot addresses again; a null parser simply leaves an
    // empty tree.
    m_pLogParser = pLogParser;
    if (pLogParser)
        m_BotReasons = pLogParser->m_BotReasons;

    const CLogItems& Items = *m_LogItems;
    const std::vector<uint32_t> ContainerOfItem =
        BuildIpContainers(pLogParser.get(), Items, nullptr);
    AttachRecords(ContainerOfItem);

    // Makes the attached controls read the model again, so it has to wait until parents and
    // children are complete. Ids they held before now denote other nodes.
    Cleared();
    Timer.Stop();
}

// Unlike Clear, this leaves the shared records and the bot reasons alone, since a filter changes
// only what is shown. The vectors also keep their capacity for the rebuild that follows.
void CWebLogTreeModel::ClearNodes()
{
    m_BotCategoryID = 0;
    m_GeneralCategoryID = 0;
    m_RootChildren.clear();
    m_ItemParents.clear();
    m_Containers.clear();
    CreateCategories();
}

// Records keep their indexes under a filter, so their ids stay the same, whereas containers are
// numbered anew. A container id from before the call must not be used after it.
void CWebLogTreeModel::SetRows(const std::vector<int32_t>* pRows)
{
    PROFILING_TIMER(Timer, "CWebLogTreeModel::SetRows");
    Timer.Start();
    ClearNodes();
    const std::vector<uint32_t> ContainerOfItem =
        BuildIpContainers(m_pLogParser.get(), *m_LogItems, pRows);
    AttachRecords(ContainerOfItem);
    Cleared();
    Timer.Stop();
}

void CWebLogTreeModel::GetValue(wxVariant& Variant, const wxDataViewItem& Item,
                                unsigned int Column) const
{
    // The text renderers expect a string, so the root, the further columns of a container and a
    // bad index all yield an empty one.
    Variant = wxString();
    const int64_t ID = ItemToID(Item);
    if (ID == 0)
        return;
    bool bContainer = false;
    const int64_t Index = IDToIndex(ID, bContainer);
    if (!bContainer)
    {
        PROFILING_TIMER(Timer, "CWebLogTreeModel_GetValue");
        Timer.Start();
        Variant = GetValueByIndex((size_t)Index, Column);
        Timer.Stop();
        return;
    }
    if ((uint64_t)Index >= m_Containers.size())
    {
        wxASSERT(false);
        return;
    }
    if (Column != COL_NAME)
        return;
    const TreeContainer& Container = m_Containers[(size_t)Index];
    // The number is that of direct children: "Bot(3)" means three clients, while on an address it
    // is the records shown.
    Variant =
        wxString::Format("%s(%zu)", ToDisplayText(Container.m_Name), Container.m_Children.size());
}

// The tree is read-only, matching the inert cells that AttachToCtrl creates.
bool CWebLogTreeModel::SetValue(const wxVariant&, const wxDataViewItem&, unsigned int)
{
    return false;
}

// A category has parent id 0, which becomes an invalid item, the way wxDataViewModel denotes the
// root. A record left out by the filter has parent 0 too.
wxDataViewItem CWebLogTreeModel::GetParent(const wxDataViewItem& Item) const
{
    const int64_t ID = ItemToID(Item);
    if (ID == 0)
        return wxDataViewItem();
    bool bContainer = false;
    const uint64_t Index = (uint64_t)IDToIndex(ID, bContainer);
    if (bContainer && Index < m_Containers.size())
        return IDToItem(m_Containers[(size_t)Index].m_ParentID);
    if (!bContainer && Index < m_ItemParents.size())
        return IDToItem(m_ItemParents[(size_t)Index]);
    wxASSERT(false);
    return wxDataViewItem();
}

// 0 counts as a container, so the invisible root is included along with the positive ids.
bool CWebLogTreeModel::IsContainer(const wxDataViewItem& Item) const
{
    return ItemToID(Item) >= 0;
}

// The children are appended to the array, but the return value counts only those added here. A
// record has none.
unsigned int CWebLogTreeModel::GetChildren(const wxDataViewItem& Item,
                                           wxDataViewItemArray& Children) const
{
    const int64_t ID = ItemToID(Item);
    const std::vector<int64_t>* pChildIDs = nullptr;
    if (ID == 0)
        pChildIDs = &m_RootChildren;
    else if (ID < 0)
        return 0;
    else if (const TreeContainer* pContainer = FindContainer(ID))
        pChildIDs = &pContainer->m_Children;
    else
    {
        wxASSERT(false);
        return 0;
    }
    Children.reserve(Children.size() + pChildIDs->size());
    for (int64_t ChildID : *pChildIDs)
        Children.push_back(IDToItem(ChildID));
    return (unsigned int)pChildIDs->size();
}

wxString CWebLogTreeModel::GetValueByIndex(size_t Index, unsigned int Column) const
{
    // Indexes come from ids the control may hold, so both bounds are checked before the vector is
    // touched. As this also limits the column, the default case below can only be the user agent.
    if (Index >= m_LogItems->size() || Column > COL_LAST)
    {
        wxASSERT(false);
        return wxString();
    }
    const CLogItem& Item = (*m_LogItems)[Index];
    switch (Column)
    {
    case COL_NAME:
        return ToDisplayText(Item.m_Request);
    case COL_COUNTRY:
        return GetCountry(Item.m_IpNumber);
    case COL_DATE:
        return FormatLogItemTime(Item);
    case COL_STATUS:
        return ToDisplayText(Item.m_StatusText);
    default:
        return ToDisplayText(Item.m_UserAgent);
    }
}

// Climbs from parent to parent until a category id turns up: a record reaches its address
// container, then "General" or "Bot". A record left out by the filter has parent 0 and gives
// CATEGORY_UNKNOWN with true; false is kept for ids without a node.
bool CWebLogTreeModel::FindItemCategory(int64_t ID, ItemCategory& Category) const
{
    if (ID == 0)
    {
        Category = CATEGORY_ROOT;
        return true;
    }
    // Parents always come before their children in m_Containers, so the walk ends.
    for (;;)
    {
        if (ID == m_BotCategoryID)
        {
            Category = CATEGORY_BOT;
            return true;
        }
        if (ID == m_GeneralCategoryID)
        {
            Category = CATEGORY_GENERAL;
            return true;
        }
        bool bContainer = false;
        const uint64_t Index = (uint64_t)IDToIndex(ID, bContainer);
        if (bContainer && Index < m_Containers.size())
            ID = m_Containers[(size_t)Index].m_ParentID;
        else if (!bContainer && Index < m_ItemParents.size())
            ID = m_ItemParents[(size_t)Index];
        else
            return false;
        // Stops before the root is fed to IDToIndex, which would assert on 0.
        if (ID == 0)
        {
            Category = CATEGORY_UNKNOWN;
            return true;
        }
    }
}

ItemCategory CWebLogTreeModel::GetItemCategory(const wxDataViewItem& Item) const
{
    ItemCategory Category = CATEGORY_UNKNOWN;
    if (FindItemCategory(ItemToID(Item), Category))
        return Category;
    wxASSERT(false);
    return CATEGORY_UNKNOWN;
}

wxString CWebLogTreeModel::GetItemCategoryStr(const wxDataViewItem& Item) const
{
    ItemCategory Category = CATEGORY_UNKNOWN;
    if (!FindItemCategory(ItemToID(Item), Category))
    {
        wxASSERT(false);
        return "Error";
    }
    switch (Category)
    {
    case CATEGORY_ROOT:
        return "Root";
    case CATEGORY_GENERAL:
        return "General";
    case CATEGORY_BOT:
        return "Bot";
    default:
        return "Unknown";
    }
}

wxString CWebLogTreeModel::GetCountry(uint32_t IpNumber) const
{
    if (!m_pIpToCountryDb)
        return wxString();
    return ToDisplayText(m_pIpToCountryDb->GetCountry(IpNumber));
}

void CWebLogTreeModel::AttachToCtrl(wxDataViewCtrl* pCtrl)
{
    for (const auto& Column : TreeColumns)
    {
        wxDataViewTextRenderer* pRenderer =
            new wxDataViewTextRenderer("string", wxDATAVIEW_CELL_INERT, wxDVR_DEFAULT_ALIGNMENT);
        // The control's column count before the append serves as the model column, so it runs 0 to
        // 4 in the order of TreeColumns. This holds only if the control has no columns yet.
        pCtrl->AppendColumn(new wxDataViewColumn(Column.pTitle, pRenderer, pCtrl->GetColumnCount(),
                                                 pCtrl->FromDIP(Column.Width), wxALIGN_LEFT,
                                                 wxDATAVIEW_COL_RESIZABLE));
    }
    pCtrl->AssociateModel(this);
    m_pCtrl = pCtrl;
    pCtrl->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &CWebLogTreeModel::OnItemContextMenu, this);
}

void CWebLogTreeModel::ExpandAll()
{
    // Before AttachToCtrl there is no control, and the call does nothing.
    if (!m_pCtrl)
        return;
    // One recursive expansion per category: expanding each client on its own makes the control
    // look its row up again every time, which is linear in the rows above it.
    m_pCtrl->Freeze();
    for (int64_t CategoryID : m_RootChildren)
        m_pCtrl->ExpandChildren(IDToItem(CategoryID));
    m_pCtrl->Thaw();
}

void CWebLogTreeModel::SelectItem(const wxDataViewItem& Item)
{
    if (!m_pCtrl)
        return;
    m_pCtrl->Select(Item);
    m_pCtrl->EnsureVisible(Item, nullptr);
    // Rows that the selection has just expanded get their heights only later: without a second
    // scroll once they have them, the record can end up just below the visible area.
    wxWeakRef<wxDataViewCtrl> pCtrl(m_pCtrl);
    m_pCtrl->CallAfter(
        [pCtrl, Item]
        {
            if (pCtrl)
                pCtrl->EnsureVisible(Item, nullptr);
        });
}

void CWebLogTreeModel::OnItemContextMenu(wxDataViewEvent& Event)
{
    const int64_t ID = ItemToID(Event.GetItem());
    if (!m_pCtrl || ID == 0)
        return;
    // PopupMenu returns once the menu is closed, so the menu and the handlers bound to it can live
    // on the stack.
    wxMenu Menu;
    if (OnItemContextMenu_FillMenu(ID, Menu))
        m_pCtrl->PopupMenu(&Menu);
}

bool CWebLogTreeModel::OnItemContextMenu_FillMenu(int64_t ID, wxMenu& Menu)
{
    if (!m_pCtrl || ID == 0)
        return false;
    // Stored before any entry is added because OnCopyColumn and OnWhyBot receive only a menu id
    // and take their item from here.
    m_ContextItem = ID;
    // Containers show text only in the first column, so that is all they offer.
    const unsigned int ColumnCount =
        ID > 0 ? std::min(m_pCtrl->GetColumnCount(), 1u) : m_pCtrl->GetColumnCount();
    bool bAppended = false;
    // The second limit keeps the ids within the range reserved for copying, so that they can't run
    // into ID_WHY_BOT.
    for (unsigned int Pos = 0;
         Pos < ColumnCount && Pos <= ID_COPY_COLUMN_LAST - ID_COPY_COLUMN_FIRST; ++Pos)
    {
        const wxDataViewColumn* pColumn = m_pCtrl->GetColumn(Pos);
        if (!pColumn || (ID < 0 && pColumn->GetTitle().empty()))
            continue;
        // The position doubles as the model column. "Country" at position 1 gets id 7000, and
        // OnCopyColumn subtracts 6999 to get back to 1.
        const int MenuID = ID_COPY_COLUMN_FIRST + (int)Pos;
        Menu.Append(MenuID, wxString::Format("Copy %s", pColumn->GetTitle()), wxString());
        Menu.Bind(wxEVT_MENU, &CWebLogTreeModel::OnCopyColumn, this, MenuID);
        bAppended = true;
    }
    // The terms go up from the control to the main window's filter bar.
    const std::vector<CFilterChoice> Choices = GetFilterChoices(ID);
    AppendFilterChoices(Menu, m_pCtrl, Choices);
    bAppended = bAppended || !Choices.empty();
    // Last, as it always was.
    uint64_t ClientKey = 0;
    if (FindBotReason(ID, ClientKey))
    {
        if (bAppended)
            Menu.AppendSeparator();
        Menu.Append(ID_WHY_BOT, "Why is this a bot?", wxString());
        Menu.Bind(wxEVT_MENU, &CWebLogTreeModel::OnWhyBot, this, ID_WHY_BOT);
        bAppended = true;
    }
    return bAppended;
}

// A record offers choices from its own fields. A client's container holds its address only as
// text, so the numeric address is taken from its first record. The root, categories and unknown
// ids give an empty list.
std::vector<CFilterChoice> CWebLogTreeModel::GetFilterChoices(int64_t ID) const
{
    bool bContainer = false;
    if (ID < 0)
    {
        const int64_t Index = IDToIndex(ID, bContainer);
        if (Index < 0 || (uint64_t)Index >= m_LogItems->size())
            return std::vector<CFilterChoice>();
        return GetRecordFilterChoices((*m_LogItems)[(size_t)Index], m_pIpToCountryDb);
    }
    // An address container (a category's parent is the root); every one holds a record.
    const TreeContainer* pContainer = FindContainer(ID);
    if (!pContainer || pContainer->m_ParentID == 0 || pContainer->m_Children.empty())
        return std::vector<CFilterChoice>();
    const int64_t Index = IDToIndex(pContainer->m_Children.front(), bContainer);
    if (bContainer || Index < 0 || (uint64_t)Index >= m_LogItems->size())
        return std::vector<CFilterChoice>();
    return GetClientFilterChoices((*m_LogItems)[(size_t)Index].m_IpNumber, m_pIpToCountryDb);
}

// The pointer goes into m_BotReasons or the store, so it is valid only while these keep the entry.
// ClientKey is written once a record has been found, even if no reason follows, and is left
// untouched on the earlier returns.
const CBotReason* CWebLogTreeModel::FindBotReason(int64_t ID, uint64_t& ClientKey) const
{
    ItemCategory Category = CATEGORY_UNKNOWN;
    // This also turns away the root and records hidden by the filter, so the id can't be 0 when it
    // reaches IDToIndex.
    if (!FindItemCategory(ID, Category) || Category != CATEGORY_BOT)
        return nullptr;
    bool bContainer = false;
    const int64_t Index = IDToIndex(ID, bContainer);
    int64_t RecordID = ID;
    // An address container: its first record tells the address.
    if (bContainer)
    {
        const TreeContainer* pContainer = FindContainer(ID);
        if (!pContainer || pContainer->m_ParentID == 0 || pContainer->m_Children.empty())
            return nullptr;
        RecordID = pContainer->m_Children.front();
    }
    else if (Index < 0 || (uint64_t)Index >= m_LogItems->size())
        return nullptr;
    const int64_t RecordIndex = IDToIndex(RecordID, bContainer);
    if (bContainer || RecordIndex < 0 || (uint64_t)RecordIndex >= m_LogItems->size())
        return nullptr;
    const CLogItem& Item = (*m_LogItems)[(size_t)RecordIndex];
    ClientKey = GetClientKey(Item);
    // The reasons of IPv6 clients stay in the store, by address.
    if (Item.IsIpv6Client())
        return m_pLogParser ? m_pLogParser->FindBotReason(m_LogItems->GetIpv6Client(Item))
                            : nullptr;
    const auto Found = m_BotReasons.find(Item.m_IpNumber);
    return Found != m_BotReasons.end() ? &Found->second : nullptr;
}

wxString CWebLogTreeModel::FormatBotReason(uint64_t ClientKey, const CBotReason& Reason) const
{
    const bool bIpv6 = IsIpv6ClientKey(ClientKey);
    // An IPv6 key is the base plus the client's position in the IPv6 list: base + 2 means the
    // third client there. An IPv4 key is the address itself.
    const size_t Ipv6Index = bIpv6 ? size_t(ClientKey - IPV6_CLIENT_KEY_BASE) : 0;
    if (bIpv6 && Ipv6Index >= m_LogItems->GetIpv6Clients().size())
    {
        wxFAIL_MSG("a client key of other records");
        return wxString();
    }
    // RecordIndex counts from 0 and the text from 1, so index 0 reads "record 1".
    wxString Text = wxString::Format(
        "%s is a bot because its %s contains the pattern \"%s\".\n\nFirst match: record %llu",
        m_LogItems->FormatClientKey(ClientKey), GetBotFieldName(Reason.Field),
        ToDisplayText(Reason.Pattern), (unsigned long long)(Reason.RecordIndex + 1));
    // A reason whose record is not in this log still gives a text, only without the time and the
    // matching field.
    if (Reason.RecordIndex < m_LogItems->size())
    {
        const CLogItem& Item = (*m_LogItems)[(size_t)Reason.RecordIndex];
        Text += wxString::Format(
            ", %s\n%s", FormatLogItemTime(Item),
            ToDisplayText(Reason.Field == BOT_FIELD_REQUEST ? Item.m_Request : Item.m_UserAgent));
    }
    Text += ".";
    const CClientEvidence* pClient = nullptr;
    if (m_pCrawlerFacts)
        pClient = bIpv6 ? m_pCrawlerFacts->FindIpv6(m_LogItems->GetIpv6Clients()[Ipv6Index])
                        : m_pCrawlerFacts->Find(uint32_t(ClientKey));
    if (pClient)
        Text += "\n\n" + FormatClientEvidence(*m_pCrawlerFacts, *pClient, *m_LogItems);
    return Text;
}

void CWebLogTreeModel::OnWhyBot(wxCommandEvent&)
{
    uint64_t ClientKey = 0;
    const CBotReason* pReason = FindBotReason(m_ContextItem, ClientKey);
    if (!pReason)
        return;
    // The copy no longer depends on the entry behind pReason, so a rebuild set off by the
    // selection could not leave it dangling.
    const CBotReason Reason = *pReason;
    if (Reason.RecordIndex < m_LogItems->size())
        SelectItem(IDToItem(IndexToID((size_t)Reason.RecordIndex, false)));
    wxMessageBox(FormatBotReason(ClientKey, Reason), "Why is this a bot?", wxOK | wxCENTRE,
                 m_pCtrl);
}

void CWebLogTreeModel::OnCopyColumn(wxCommandEvent& Event)
{
    // Turns the menu id back into the column. The range check keeps a foreign id from becoming a
    // huge unsigned column.
    const int Column = Event.GetId() - ID_COPY_COLUMN_FIRST;
    if (Column < 0 || Event.GetId() > ID_COPY_COLUMN_LAST)
        return;
    wxVariant Value;
    // Reads the value the way the control does, so a container is copied with its count, as in
    // "Bot(3)". An empty value returns below and leaves the clipboard's content alone.
    GetValue(Value, IDToItem(m_ContextItem), (unsigned int)Column);
    const wxString Text = Value.GetString();
    if (Text.empty())
        return;
    // GTK accepts data only while the clipboard is open; Windows does not mind either way.
    if (!wxTheClipboard->Open())
        return;
    // The clipboard takes ownership of the new data object, so it is not deleted here. Flush keeps
    // the text available after the program ends.
    if (wxTheClipboard->AddData(new wxTextDataObject(Text)))
        wxTheClipboard->Flush();
    // Every path after a successful Open has to reach this, or the clipboard stays locked to other
    // programs.
    wxTheClipboard->Close();
}
