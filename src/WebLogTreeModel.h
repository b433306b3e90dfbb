// The data behind the Tree View page: categories, one node per client address, its records below.
#pragma once

#include <wx/dataview.h>

#include "BotReason.h"
#include "ListViewCtxMenuHlp.h"
#include "LogItems.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCrawlerFacts;
class CIpToCountryDb;
class CLogParser;
class wxMenu;

enum ItemCategory
{
    CATEGORY_UNKNOWN = 0,
    CATEGORY_ROOT = 1,
    CATEGORY_GENERAL = 2,
    CATEGORY_BOT = 3,
};

// One inner node of the tree: a category or a client address.
struct TreeContainer
{
    // 0 for a category (the invisible root).
    int64_t m_ParentID = 0;
    // A category name or an address in dotted-quad text; the label adds the child count.
    std::string m_Name;
    std::vector<int64_t> m_Children;
};

// Item ids are not pointers: 0 is the root, a positive id a container and a negative id a log
// record, so that every query is index arithmetic and records need no node objects.
class CWebLogTreeModel : public wxDataViewModel
{
public:
    // Ids of the "Copy %s" entries: one per column position.
    enum
    {
        ID_COPY_COLUMN_FIRST = 6999,
        ID_COPY_COLUMN_LAST = ID_COPY_COLUMN_FIRST + 99,
        ID_WHY_BOT = ID_COPY_COLUMN_LAST + 1,
    };

    explicit CWebLogTreeModel(const CIpToCountryDb* pIpToCountryDb);

    void CreateCategories();
    // The id of the category with this name, appended to the root's children when new.
    int64_t AddCategory(const std::string& Name);
    // Appends a container below an existing container; the caller adds it to the parent's
    // children. 0 when the parent is not a container.
    int64_t AddContainer(int64_t ParentID, const std::string& Name);
    // Empties the tree and the record vector held until now (the views share that vector).
    void Clear();
    // Rebuilds the tree from the store's records and bot addresses.
    void SetItems(const std::shared_ptr<CLogParser>& pLogParser);
    // Rebuilds the tree from the records of Rows only (indexes of the records, ascending):
    // a client without any of them has no node, and the labels count what is shown. Null
    // shows every record again.
    void SetRows(const std::vector<int32_t>* pRows);

    void GetValue(wxVariant& Variant, const wxDataViewItem& Item,
                  unsigned int Column) const override;
    bool SetValue(const wxVariant& Variant, const wxDataViewItem& Item,
                  unsigned int Column) override;
    wxDataViewItem GetParent(const wxDataViewItem& Item) const override;
    bool IsContainer(const wxDataViewItem& Item) const override;
    unsigned int GetChildren(const wxDataViewItem& Item,
                             wxDataViewItemArray& Children) const override;

    // The text of one record's column (0 Name, 1 Country, 2 Date, 3 Status, 4 User Agent).
    wxString GetValueByIndex(size_t Index, unsigned int Column) const;
    ItemCategory GetItemCategory(const wxDataViewItem& Item) const;
    wxString GetItemCategoryStr(const wxDataViewItem& Item) const;
    wxString GetCountry(uint32_t IpNumber) const;

    // Index of the container or record the id denotes; -1 for the root.
    static int64_t IDToIndex(int64_t ID, bool& bContainer);
    static int64_t IndexToID(size_t Index, bool bContainer);
    static int64_t ItemToID(const wxDataViewItem& Item);
    static wxDataViewItem IDToItem(int64_t ID);

    // Creates the columns, associates the model with the control and binds the context menu.
    void AttachToCtrl(wxDataViewCtrl* pCtrl);
    void ExpandAll();
    // Selects the item in the attached control and scrolls it into view.
    void SelectItem(const wxDataViewItem& Item);
    void OnItemContextMenu(wxDataViewEvent& Event);
    // Makes the item the one the copy commands refer to and fills its menu with the "Copy %s"
    // entries, the filter entries and, for a bot, "Why is this a bot?"; false when the menu
    // stays empty.
    bool OnItemContextMenu_FillMenu(int64_t ID, wxMenu& Menu);
    void OnCopyColumn(wxCommandEvent& Event);
    // Filter to (or exclude) the client and country of a client or record id, and a record's
    // status, request and user agent.
    std::vector<CFilterChoice> GetFilterChoices(int64_t ID) const;
    // Selects the record that made the context item's address a bot and says why.
    void OnWhyBot(wxCommandEvent& Event);
    // The reason of the bot client (IPv4 or IPv6) of a container or record id, with the
    // client's key (GetClientKey) in the records; null for any other item.
    const CBotReason* FindBotReason(int64_t ID, uint64_t& ClientKey) const;
    // "Why is this a bot?" text of a reason: the client, the pattern, its field and the record,
    // then what the crawler facts tell of the client.
    wxString FormatBotReason(uint64_t ClientKey, const CBotReason& Reason) const;
    // The crawler facts of the records SetItems is given next (null: none known).
    void SetCrawlerFacts(std::shared_ptr<const CCrawlerFacts> pFacts)
    {
        m_pCrawlerFacts = std::move(pFacts);
    }

    int64_t GetBotCategoryID() const { return m_BotCategoryID; }
    int64_t GetGeneralCategoryID() const { return m_GeneralCategoryID; }
    const CLogItemsPtr& GetLogItems() const { return m_LogItems; }
    const CIpToCountryDb* GetIpToCountryDb() const { return m_pIpToCountryDb; }
    int64_t GetContextItem() const { return m_ContextItem; }
    size_t GetContainerCount() const { return m_Containers.size(); }

protected:
    ~CWebLogTreeModel() override;

private:
    // Only the records of pRows when it is not null.
    std::vector<uint32_t> BuildIpContainers(const CLogParser* pLogParser, const CLogItems& Items,
                                            const std::vector<int32_t>* pRows);
    // Empties the nodes, keeping the records.
    void ClearNodes();
    void AttachRecords(const std::vector<uint32_t>& ContainerOfItem);
    // The category of the node, or false when the id leads to no existing node.
    bool FindItemCategory(int64_t ID, ItemCategory& Category) const;
    const TreeContainer* FindContainer(int64_t ID) const;

    int64_t m_BotCategoryID = 0;
    int64_t m_GeneralCategoryID = 0;
    CLogItemsPtr m_LogItems;
    // The store of the records, for its bot addresses when the tree is rebuilt under a filter.
    std::shared_ptr<CLogParser> m_pLogParser;
    // Index 0 "General", 1 "Bot", then one per client address in order of first appearance.
    std::vector<TreeContainer> m_Containers;
    // For record i, the id of its address container.
    std::vector<int64_t> m_ItemParents;
    std::vector<int64_t> m_RootChildren;
    wxDataViewCtrl* m_pCtrl = nullptr;
    const CIpToCountryDb* m_pIpToCountryDb = nullptr;
    // The item whose context menu was opened last; the copy commands refer to it.
    int64_t m_ContextItem = 0;
    // Copied from the store with the records: why each bot address is one.
    std::map<uint32_t, CBotReason> m_BotReasons;
    std::shared_ptr<const CCrawlerFacts> m_pCrawlerFacts;
};
