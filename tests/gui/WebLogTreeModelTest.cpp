/*
 * Checks the tree model that groups log records by client address under a General and a Bot
 * category, and its menu, clipboard, filter and selection work for a wxDataViewCtrl. MakeParser
 * fills a store by hand, SetItems gives it to the model, and the tests read the tree back through
 * the data view interface, where an item is a 64-bit id. Expected ids depend on record order,
 * because clients are numbered as they first appear, after the two categories. Menu and selection
 * tests have to call AttachCtrl first, since the model refuses or ignores those requests without a
 * control.
 */
#include "WebLogTreeModel.h"

#include "GuiTestSupport.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogParser.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t IP_9_0_0_1 = 0x09000001;
constexpr uint32_t IP_10_0_0_1 = 0x0A000001;
constexpr uint32_t IP_10_0_0_2 = 0x0A000002;
constexpr uint32_t IP_11_0_0_1 = 0x0B000001;

// The address and the request have no useful default and are given by the tests. Fields are filled
// in order, so a test that sets the status also has to spell out the agent, the date and the time.
struct CRecord
{
    uint32_t IpNumber;
    const char* pRequest;
    const char* pUserAgent = "Mozilla/5.0";
    const char* pDateText = "10/Oct/2023:13:55:36 +0000";
    // With time 0 the Date column falls back to pDateText; a real time stamp is shown formatted
    // instead.
    int64_t Time = 0;
    const char* pStatus = "200";
};

// Counts the whole-model notifications the model sends.
class CClearedCounter : public wxDataViewModelNotifier
{
public:
    // The item notifications are accepted without being counted, so a load that reported its
    // changes item by item would leave m_Count at 0 and fail the test.
    bool ItemAdded(const wxDataViewItem&, const wxDataViewItem&) override { return true; }
    bool ItemDeleted(const wxDataViewItem&, const wxDataViewItem&) override { return true; }
    bool ItemChanged(const wxDataViewItem&) override { return true; }
    bool ValueChanged(const wxDataViewItem&, unsigned int) override { return true; }
    bool Cleared() override
    {
        ++m_Count;
        return true;
    }
    void Resort() override {}

    int m_Count = 0;
};

class WebLogTreeModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Db.Insert(0x0A000000, 0x0A0000FF, "DE"); // 10.0.0.0 - 10.0.0.255
        m_Db.Insert(0x09000000, 0x090000FF, "FR"); // 9.0.0.0 - 9.0.0.255
        m_Db.Sort();
        // The pointer takes over the reference the new model starts with, so there is no DecRef to
        // add anywhere.
        m_Model = wxObjectDataPtr<CWebLogTreeModel>(new CWebLogTreeModel(&m_Db));
    }

    // The control goes first, and the events its removal leaves behind are handled while the model
    // and the country table still exist. Tests that never attach a control have a null pointer
    // here.
    void TearDown() override
    {
        if (m_pCtrl)
            m_pCtrl->Destroy();
        PumpEvents();
    }

    // A store built without pattern files, filled directly.
    std::shared_ptr<CLogParser> MakeParser(const std::vector<CRecord>& Records,
                                           const std::vector<uint32_t>& Bots = {})
    {
        std::shared_ptr<CLogParser> pParser;
        {
            // The parser is constructed while the working directory is an empty one, so it finds
            // no pattern files there. The inner block ends right after that, which restores the
            // directory for the rest of the test.
            CScopedWorkingDir WorkingDir(m_EmptyDir.Path());
            pParser = std::make_shared<CLogParser>();
        }
        pParser->m_LogItems = std::make_shared<CLogItems>();
        // The numeric status is derived from the text: "404" gives 404, and "-" has no digits and
        // gives 0.
        for (const CRecord& Record : Records)
            pParser->m_LogItems->Add(Record.IpNumber, Record.pDateText, Record.Time, Record.pStatus,
                                     (uint32_t)std::strtoul(Record.pStatus, nullptr, 10),
                                     Record.pUserAgent, Record.pRequest);
        // Bots are what the caller lists. Nothing is detected from the requests here, so a request
        // for /robots.txt alone does not make a client a bot.
        pParser->m_BotIpNumbers.insert(Bots.begin(), Bots.end());
        return pParser;
    }

    void Load(const std::vector<CRecord>& Records, const std::vector<uint32_t>& Bots = {})
    {
        m_Model->SetItems(MakeParser(Records, Bots));
    }

    // The parent window owns the control; m_pCtrl is kept so that TearDown can destroy it before
    // the model goes.
    void AttachCtrl()
    {
        m_pCtrl = new wxDataViewCtrl(TestParent(), wxID_ANY, wxDefaultPosition, wxSize(800, 600));
        m_Model->AttachToCtrl(m_pCtrl);
        PumpEvents();
    }

    // Passing 0 asks for the children of the invisible root, which are the categories. The
    // returned count and the filled array are two separate answers from the model, so they are
    // compared each time.
    std::vector<int64_t> Children(int64_t ID) const
    {
        wxDataViewItemArray Items;
        const unsigned int Count = m_Model->GetChildren(CWebLogTreeModel::IDToItem(ID), Items);
        EXPECT_EQ(Count, Items.size());
        std::vector<int64_t> IDs;
        for (const wxDataViewItem& Item : Items)
            IDs.push_back(CWebLogTreeModel::ItemToID(Item));
        return IDs;
    }

    // The variant's type is checked as well, because a column that gave another type could still
    // convert to a plausible string.
    wxString Value(int64_t ID, unsigned int Column = 0) const
    {
        wxVariant Variant;
        m_Model->GetValue(Variant, CWebLogTreeModel::IDToItem(ID), Column);
        EXPECT_EQ(Variant.GetType(), "string");
        return Variant.GetString();
    }

    std::vector<wxString> Labels(int64_t ID) const
    {
        std::vector<wxString> Result;
        for (int64_t Child : Children(ID))
            Result.push_back(Value(Child));
        return Result;
    }

    // The categories' clients and each client's records are those an ordered map of the rows
    // (all records when Rows is null) gives.
    void CheckGrouping(const std::vector<CRecord>& Records, const std::vector<uint32_t>& Bots,
                       const std::vector<int32_t>* pRows)
    {
        // A map keyed by the number yields clients in numeric order, and pushing ids as rows are
        // visited keeps each client's records in file order. Those are the two orders the model
        // promises.
        std::map<uint32_t, std::vector<int64_t>> Expected;
        const size_t Count = pRows ? pRows->size() : Records.size();
        for (size_t Position = 0; Position < Count; ++Position)
        {
            // A filtered row leads to its index in the whole log, and record ids are built from
            // that index. Filtering must therefore not renumber records: with rows {0, 2}, the
            // second child is still RecordID(2).
            const size_t Index = pRows ? size_t((*pRows)[Position]) : Position;
            Expected[Records[Index].IpNumber].push_back(RecordID(Index));
        }
        std::vector<wxString> ExpectedLabels[2];
        for (const auto& Entry : Expected)
        {
            const bool bBot = std::count(Bots.begin(), Bots.end(), Entry.first) != 0;
            // The number in brackets counts the records that are shown, so under a filter it can
            // be smaller than in the whole log.
            ExpectedLabels[bBot ? 1 : 0].push_back(
                wxString::Format("%s(%zu)", IpNumberToStr(Entry.first), Entry.second.size()));
        }
        const int64_t Categories[2] = {m_Model->GetGeneralCategoryID(),
                                       m_Model->GetBotCategoryID()};
        for (int Category = 0; Category < 2; ++Category)
        {
            EXPECT_EQ(Labels(Categories[Category]), ExpectedLabels[Category]);
            for (const int64_t Container : Children(Categories[Category]))
            {
                uint32_t IpNumber = 0;
                const std::string Label = Value(Container).ToStdString();
                ASSERT_TRUE(StrToIpNumber(Label.data(), Label.find('('), IpNumber)) << Label;
                EXPECT_EQ(Children(Container), Expected[IpNumber]) << Label;
            }
        }
    }

    // Records count down from -1, so index 5 is -6. Containers count down from the largest 64-bit
    // value, with 0 and 1 taken by General and Bot, so the first client in a log is
    // ContainerID(2).
    static int64_t RecordID(size_t Index) { return CWebLogTreeModel::IndexToID(Index, false); }
    static int64_t ContainerID(size_t Index) { return CWebLogTreeModel::IndexToID(Index, true); }

    CTempDir m_EmptyDir;
    // Declared before the model that points to it, so it is destructed after it.
    CIpToCountryDb m_Db;
    wxObjectDataPtr<CWebLogTreeModel> m_Model;
    wxDataViewCtrl* m_pCtrl = nullptr;
};

const std::vector<CRecord> ThreeRecords = {
    {IP_10_0_0_1, "GET /a HTTP/1.1"},
    {IP_9_0_0_1, "GET /b HTTP/1.1"},
    {IP_10_0_0_1, "GET /c HTTP/1.1"},
};
} // namespace

TEST_F(WebLogTreeModelTest, IdsEncodeIndexAndKind)
{
    const struct
    {
        size_t Index;
        bool bContainer;
        int64_t ID;
    } Cases[] = {
        {0, true, 0x7FFFFFFFFFFFFFFF},
        {1, true, 0x7FFFFFFFFFFFFFFE},
        {0, false, -1},
        {5, false, -6},
        {123456789, false, -123456790},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(CWebLogTreeModel::IndexToID(Case.Index, Case.bContainer), Case.ID);
        // Starts as the opposite of the expected kind, so the check fails if IDToIndex does not
        // write it.
        bool bContainer = !Case.bContainer;
        EXPECT_EQ(CWebLogTreeModel::IDToIndex(Case.ID, bContainer), (int64_t)Case.Index);
        EXPECT_EQ(bContainer, Case.bContainer);
    }

    // 0 is the root's id and stands for neither a record nor a container, so it has no index; the
    // call reports it and gives -1.
    CExpectAsserts Asserts;
    bool bContainer = false;
    EXPECT_EQ(CWebLogTreeModel::IDToIndex(0, bContainer), -1);
    EXPECT_TRUE(Asserts.Has("IDToIndex", "false"));
}

TEST_F(WebLogTreeModelTest, EmptyLogShowsBothCategories)
{
    // The first pass looks at a model that was given no store at all, the second at one that was
    // given an empty store. Both must show the same tree.
    for (int Pass = 0; Pass < 2; ++Pass)
    {
        EXPECT_EQ(Children(0), std::vector<int64_t>({ContainerID(0), ContainerID(1)}));
        EXPECT_EQ(Labels(0), std::vector<wxString>({"General(0)", "Bot(0)"}));
        EXPECT_TRUE(Children(m_Model->GetGeneralCategoryID()).empty());
        EXPECT_TRUE(Children(m_Model->GetBotCategoryID()).empty());
        Load({});
    }
}

TEST_F(WebLogTreeModelTest, AddressesAreOrderedNumericallyAndRecordsInFileOrder)
{
    Load(ThreeRecords);
    EXPECT_EQ(Labels(0), std::vector<wxString>({"General(2)", "Bot(0)"}));
    const int64_t General = m_Model->GetGeneralCategoryID();
    EXPECT_EQ(Labels(General), std::vector<wxString>({"9.0.0.1(1)", "10.0.0.1(2)"}));
    // Containers are numbered in order of first appearance in the log.
    EXPECT_EQ(Children(General), std::vector<int64_t>({ContainerID(3), ContainerID(2)}));
    EXPECT_EQ(Children(ContainerID(2)), std::vector<int64_t>({RecordID(0), RecordID(2)}));
    EXPECT_EQ(Children(ContainerID(3)), std::vector<int64_t>({RecordID(1)}));
    EXPECT_TRUE(Children(RecordID(0)).empty());
}

// About 2,000 addresses, the lowest and the highest among them, in shuffled order and with
// repeats: the address table grows past its first size, and every address must still get one
// node, in numeric order, holding its records in file order.
// A big log's clients are found on two cores (from about a million records on): the grouping is
// the one an ordered map gives, for the whole log and for the rows a filter left.
TEST_F(WebLogTreeModelTest, ManyAddressesMatchAnOrderedMapGrouping)
{
    // The small size stays on the ordinary path; 2^20 + 60000 is 1,108,576 records, enough for the
    // path that splits the work.
    for (const size_t Repeats : {size_t(3000), (size_t(1) << 20) + 60000})
    {
        SCOPED_TRACE(Repeats);
        // The seed is fixed, so a failing run can be repeated with the same records.
        std::mt19937 Random(13);
        // Besides both ends of the range, the two values around the sign bit are included: a
        // signed comparison would place 0x80000000 before 0 and be caught.
        std::vector<uint32_t> Addresses = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000};
        // About a third of the addresses are small and close together, the others are spread over
        // the whole range. Random ones may repeat, which the expected map merges in the same way.
        while (Addresses.size() < 2000)
            Addresses.push_back(Addresses.size() % 3 == 0 ? uint32_t(Addresses.size()) : Random());
        std::shuffle(Addresses.begin(), Addresses.end(), Random);
        const std::vector<uint32_t> Bots = {0xFFFFFFFF, Addresses[5], Addresses[700]};
        std::vector<CRecord> Records;
        for (const uint32_t IpNumber : Addresses)
            Records.push_back({IpNumber, "GET /"});
        // Runs of one client, as logs have them, and addresses first seen late in the log.
        for (size_t Index = 0; Records.size() < Repeats + Addresses.size(); ++Index)
        {
            // On every 97th pass the address comes from the pass number, so pass 970 gives
            // 0x0B0003CA. Such clients keep turning up until the end of the log, not just among
            // the first 2,000 records.
            const uint32_t IpNumber = Index % 97 == 0 ? uint32_t(0x0B000000 + Index)
                                                      : Addresses[Random() % Addresses.size()];
            // Starting at 0, 1 or 2 gives a run of 3, 2 or 1 records.
            for (unsigned Run = Random() % 3; Run < 3; ++Run)
                Records.push_back({IpNumber, "GET /again"});
        }
        Load(Records, Bots);
        // In the second round this also shows that a load drops the rows the first round had set,
        // since the whole log is expected again.
        CheckGrouping(Records, Bots, nullptr);

        // Leaves out records 7, 57, 107 and so on. The rows stay in rising order, and a client
        // whose sole record is left out must vanish from the tree.
        std::vector<int32_t> Rows;
        for (size_t Index = 0; Index < Records.size(); ++Index)
            if (Index % 50 != 7)
                Rows.push_back(int32_t(Index));
        m_Model->SetRows(&Rows);
        CheckGrouping(Records, Bots, &Rows);
    }
}

TEST_F(WebLogTreeModelTest, HierarchyQueries)
{
    Load(ThreeRecords);
    const int64_t General = m_Model->GetGeneralCategoryID();
    // Following the parent ids upward leads from a record to its client, then to the category,
    // then to 0. The root counts as a container so that the control asks for its children.
    const struct
    {
        int64_t ID;
        int64_t ParentID;
        bool bContainer;
    } Cases[] = {
        {0, 0, true},
        {General, 0, true},
        {m_Model->GetBotCategoryID(), 0, true},
        {ContainerID(2), General, true},
        {RecordID(0), ContainerID(2), false},
        {RecordID(1), ContainerID(3), false},
        {RecordID(2), ContainerID(2), false},
    };
    for (const auto& Case : Cases)
    {
        const wxDataViewItem Item = CWebLogTreeModel::IDToItem(Case.ID);
        EXPECT_EQ(CWebLogTreeModel::ItemToID(m_Model->GetParent(Item)), Case.ParentID) << Case.ID;
        EXPECT_EQ(m_Model->IsContainer(Item), Case.bContainer) << Case.ID;
    }

    // Three records and four containers exist, so RecordID(3) and ContainerID(4) are the first ids
    // past the end. Such ids give an invalid parent or no children, along with an assertion.
    CExpectAsserts Asserts;
    EXPECT_FALSE(m_Model->GetParent(CWebLogTreeModel::IDToItem(ContainerID(99))).IsOk());
    EXPECT_FALSE(m_Model->GetParent(CWebLogTreeModel::IDToItem(RecordID(3))).IsOk());
    EXPECT_TRUE(Asserts.Has("GetParent", "false"));
    wxDataViewItemArray Items;
    EXPECT_EQ(m_Model->GetChildren(CWebLogTreeModel::IDToItem(ContainerID(4)), Items), 0u);
    EXPECT_TRUE(Asserts.Has("GetChildren", "false"));
    EXPECT_TRUE(Items.empty());
}

TEST_F(WebLogTreeModelTest, ValuesPerColumn)
{
    // The first two records have time 0 and show their date text as it stands, even when it is
    // empty. The third has 1704067200, which is midnight on 1 January 2024 in UTC.
    Load({
        {IP_10_0_0_1, "GET /a HTTP/1.1", "Agent/1.0", "10/Oct/2023:13:55:36 +0000", 0, "404"},
        {IP_11_0_0_1, "GET /\xff\xfe HTTP/1.1", "Bad \xe9 agent", "", 0, "-"},
        {IP_9_0_0_1, "GET /t HTTP/1.1", "Agent/2.0", "01/Jan/2024:00:00:00 +0000", 1704067200},
    });
    const std::vector<wxString> First = {"GET /a HTTP/1.1", "DE", "10/Oct/2023:13:55:36 +0000",
                                         "404", "Agent/1.0"};
    // The same cells are reached by item id and by record index, and the two ways must agree.
    for (unsigned int Column = 0; Column < First.size(); ++Column)
    {
        EXPECT_EQ(Value(RecordID(0), Column), First[Column]) << Column;
        EXPECT_EQ(m_Model->GetValueByIndex(0, Column), First[Column]) << Column;
    }
    // Bytes that are not text in the locale still show, and an address in no range has no
    // country.
    EXPECT_TRUE(Value(RecordID(1), 0).StartsWith("GET /"));
    EXPECT_TRUE(Value(RecordID(1), 0).EndsWith(" HTTP/1.1"));
    EXPECT_EQ(Value(RecordID(1), 1), "");
    EXPECT_EQ(Value(RecordID(1), 2), "");
    EXPECT_EQ(Value(RecordID(1), 3), "-");
    EXPECT_TRUE(Value(RecordID(1), 4).StartsWith("Bad "));
    // A record with a time shows it formatted, not the raw text.
    EXPECT_EQ(Value(RecordID(2), 2), FormatLogItemTime((*m_Model->GetLogItems())[2]));
    EXPECT_NE(Value(RecordID(2), 2), "01/Jan/2024:00:00:00 +0000");
    EXPECT_EQ(Value(RecordID(2), 1), "FR");

    // Containers show their label only in the first column; the root shows nothing.
    EXPECT_EQ(Value(ContainerID(2), 0), "10.0.0.1(1)");
    for (unsigned int Column = 1; Column < 5; ++Column)
    {
        EXPECT_EQ(Value(ContainerID(2), Column), "") << Column;
        EXPECT_EQ(Value(0, Column), "") << Column;
    }
    EXPECT_EQ(Value(0, 0), "");

    // The cells are read-only: SetValue refuses the change, and the text read afterwards is still
    // the one from the log.
    wxVariant Variant("unchanged");
    EXPECT_FALSE(m_Model->SetValue(Variant, CWebLogTreeModel::IDToItem(RecordID(0)), 0));
    EXPECT_EQ(Value(RecordID(0), 0), "GET /a HTTP/1.1");
}

TEST_F(WebLogTreeModelTest, InvalidValueRequestsAssertAndGiveEmptyText)
{
    Load(ThreeRecords);
    CExpectAsserts Asserts;
    // Index 3 is one past the last record, and column 5 is one past the last of the five columns.
    EXPECT_EQ(m_Model->GetValueByIndex(3, 0), "");
    EXPECT_EQ(m_Model->GetValueByIndex(0, 5), "");
    EXPECT_TRUE(Asserts.Has("GetValueByIndex", "false"));
    EXPECT_EQ(Value(RecordID(7), 0), "");
    EXPECT_EQ(Value(ContainerID(4), 0), "");
    EXPECT_TRUE(Asserts.Has("GetValue", "false"));
}

TEST_F(WebLogTreeModelTest, Categories)
{
    Load({{IP_10_0_0_1, "GET /"}, {IP_10_0_0_2, "GET /robots.txt"}}, {IP_10_0_0_2});
    // A category added by name exists in the tree but has no value of its own in ItemCategory, so
    // it is reported as unknown.
    const int64_t Other = m_Model->AddCategory("Other");
    const struct
    {
        int64_t ID;
        ItemCategory Category;
        const char* pText;
    } Cases[] = {
        {0, CATEGORY_ROOT, "Root"},
        {m_Model->GetGeneralCategoryID(), CATEGORY_GENERAL, "General"},
        {m_Model->GetBotCategoryID(), CATEGORY_BOT, "Bot"},
        {ContainerID(2), CATEGORY_GENERAL, "General"},
        {RecordID(0), CATEGORY_GENERAL, "General"},
        {ContainerID(3), CATEGORY_BOT, "Bot"},
        {RecordID(1), CATEGORY_BOT, "Bot"},
        {Other, CATEGORY_UNKNOWN, "Unknown"},
    };
    for (const auto& Case : Cases)
    {
        const wxDataViewItem Item = CWebLogTreeModel::IDToItem(Case.ID);
        EXPECT_EQ(m_Model->GetItemCategory(Item), Case.Category) << Case.ID;
        EXPECT_EQ(m_Model->GetItemCategoryStr(Item), Case.pText) << Case.ID;
    }

    // Ids past the end are told apart from a real but unknown category: they give the text "Error"
    // instead of "Unknown".
    CExpectAsserts Asserts;
    const wxDataViewItem Beyond = CWebLogTreeModel::IDToItem(ContainerID(40));
    EXPECT_EQ(m_Model->GetItemCategoryStr(Beyond), "Error");
    EXPECT_TRUE(Asserts.Has("GetItemCategoryStr", "false"));
    EXPECT_EQ(m_Model->GetItemCategory(Beyond), 0);
    EXPECT_TRUE(Asserts.Has("GetItemCategory", "false"));
    EXPECT_EQ(m_Model->GetItemCategoryStr(CWebLogTreeModel::IDToItem(RecordID(2))), "Error");
}

TEST_F(WebLogTreeModelTest, BotAddressAppearsOnlyUnderBot)
{
    // Only the last record of 10.0.0.1 made it a bot; all of its records move with it.
    Load({{IP_10_0_0_1, "GET /"}, {IP_9_0_0_1, "GET /"}, {IP_10_0_0_1, "GET /robots.txt"}},
         {IP_10_0_0_1});
    EXPECT_EQ(Labels(0), std::vector<wxString>({"General(1)", "Bot(1)"}));
    EXPECT_EQ(Labels(m_Model->GetGeneralCategoryID()), std::vector<wxString>({"9.0.0.1(1)"}));
    EXPECT_EQ(Labels(m_Model->GetBotCategoryID()), std::vector<wxString>({"10.0.0.1(2)"}));
    EXPECT_EQ(Children(ContainerID(2)), std::vector<int64_t>({RecordID(0), RecordID(2)}));
}

TEST_F(WebLogTreeModelTest, AddingCategoriesAndContainers)
{
    // Adding a category whose name exists returns the existing one. The count of 2 below shows
    // that no second node was made.
    EXPECT_EQ(m_Model->AddCategory("General"), m_Model->GetGeneralCategoryID());
    EXPECT_EQ(m_Model->AddCategory("Bot"), m_Model->GetBotCategoryID());
    EXPECT_EQ(m_Model->GetContainerCount(), 2u);
    EXPECT_EQ(m_Model->AddContainer(m_Model->GetBotCategoryID(), "1.2.3.4"), ContainerID(2));
    // The caller attaches a new container to its parent.
    EXPECT_TRUE(Children(m_Model->GetBotCategoryID()).empty());
    // A parent has to be an existing container. A record, an unused container id and the root are
    // refused with 0, which is free to mean failure because no container has that id.
    EXPECT_EQ(m_Model->AddContainer(RecordID(0), "x"), 0);
    EXPECT_EQ(m_Model->AddContainer(ContainerID(9), "x"), 0);
    {
        CExpectAsserts Asserts;
        EXPECT_EQ(m_Model->AddContainer(0, "x"), 0);
        EXPECT_TRUE(Asserts.Has("IDToIndex", "false"));
    }
    // Two categories and the one accepted container: the refused calls left nothing behind.
    EXPECT_EQ(m_Model->GetContainerCount(), 3u);
}

TEST_F(WebLogTreeModelTest, NextLoadEmptiesThePreviousRecordVector)
{
    // The test keeps pFirst, so the old vector stays alive past the next load. Without that the
    // emptying could not be observed.
    std::shared_ptr<CLogParser> pFirst = MakeParser(ThreeRecords);
    m_Model->SetItems(pFirst);
    // The list view holds the same vector.
    const CLogItemsPtr pListViewItems = pFirst->m_LogItems;
    ASSERT_EQ(pListViewItems->size(), 3u);

    std::shared_ptr<CLogParser> pSecond = MakeParser({{IP_9_0_0_1, "GET /next"}});
    m_Model->SetItems(pSecond);
    // The vector is emptied in place, not just let go, so another holder of it sees no records
    // after the next load. Whoever shares it must not keep using old indices.
    EXPECT_TRUE(pListViewItems->empty());
    EXPECT_EQ(m_Model->GetLogItems(), pSecond->m_LogItems);
    EXPECT_EQ(Labels(m_Model->GetGeneralCategoryID()), std::vector<wxString>({"9.0.0.1(1)"}));
    EXPECT_EQ(Value(RecordID(0)), "GET /next");
}

TEST_F(WebLogTreeModelTest, SameStoreTwiceKeepsItsRecords)
{
    std::shared_ptr<CLogParser> pParser = MakeParser(ThreeRecords);
    m_Model->SetItems(pParser);
    // The vector being replaced is the very one being loaded here. Emptying it as an ordinary
    // previous load would wipe out the records that are about to be shown.
    m_Model->SetItems(pParser);
    EXPECT_EQ(pParser->m_LogItems->size(), 3u);
    EXPECT_EQ(Labels(m_Model->GetGeneralCategoryID()),
              std::vector<wxString>({"9.0.0.1(1)", "10.0.0.1(2)"}));
}

TEST_F(WebLogTreeModelTest, EachLoadNotifiesOneWholeModelChange)
{
    // The model owns the notifier once it is added, and RemoveNotifier deletes it. That is why the
    // counts are read first and there is no delete.
    CClearedCounter* pCounter = new CClearedCounter;
    m_Model->AddNotifier(pCounter);
    Load(ThreeRecords);
    EXPECT_EQ(pCounter->m_Count, 1);
    Load({});
    EXPECT_EQ(pCounter->m_Count, 2);
    m_Model->RemoveNotifier(pCounter);
}

TEST_F(WebLogTreeModelTest, AttachCreatesFiveColumns)
{
    // GTK reports column widths only once the control is on screen.
    wxFrame* pFrame =
        new wxFrame(nullptr, wxID_ANY, "columns", wxDefaultPosition, wxSize(1200, 400));
    wxDataViewCtrl* pCtrl = new wxDataViewCtrl(pFrame, wxID_ANY);
    m_Model->AttachToCtrl(pCtrl);
    pFrame->Show();
    PumpEvents();
    // The widths are in device-independent pixels and go through FromDIP before the comparison, so
    // the test also holds on a scaled display.
    const struct
    {
        const char* pTitle;
        int Width;
    } Expected[] = {
        {"Name", 150}, {"Country", 150}, {"Date", 200}, {"Status", 70}, {"User Agent", 200},
    };
    ASSERT_EQ(pCtrl->GetColumnCount(), 5u);
    for (unsigned int Pos = 0; Pos < 5; ++Pos)
    {
        const wxDataViewColumn* pColumn = pCtrl->GetColumn(Pos);
        EXPECT_EQ(pColumn->GetTitle(), Expected[Pos].pTitle);
        EXPECT_EQ(pColumn->GetModelColumn(), Pos);
        // The last column may be stretched to the control's width.
        if (Pos < 4)
            EXPECT_EQ(pColumn->GetWidth(), pCtrl->FromDIP(Expected[Pos].Width)) << Pos;
        else
            EXPECT_GE(pColumn->GetWidth(), pCtrl->FromDIP(Expected[Pos].Width));
        EXPECT_TRUE(pColumn->IsResizeable());
    }
    EXPECT_EQ(pCtrl->GetModel(), m_Model.get());
    // Destroying the frame takes its control along. That control is not in m_pCtrl, so TearDown
    // does not destroy it a second time, but it does pump the events that finish off the frame.
    pFrame->Destroy();
}

namespace
{
// The labels of a menu's entries in order, "-" for a separator.
std::vector<std::string> MenuLabels(const wxMenu& Menu)
{
    std::vector<std::string> Labels;
    for (const wxMenuItem* pItem : Menu.GetMenuItems())
        Labels.push_back(pItem->IsSeparator() ? "-" : pItem->GetItemLabelText().ToStdString());
    return Labels;
}

const std::vector<std::string> RECORD_COPY_LABELS = {"Copy Name", "Copy Country", "Copy Date",
                                                     "Copy Status", "Copy User Agent"};

// A name yields a pair in menu order: "client" gives "Filter to this client" and then "Exclude
// this client".
std::vector<std::string> FilterLabels(std::vector<std::string> Whats)
{
    std::vector<std::string> Labels;
    for (const std::string& What : Whats)
    {
        Labels.push_back("Filter to this " + What);
        Labels.push_back("Exclude this " + What);
    }
    return Labels;
}

// First is taken by value and extended as a copy, so the shared RECORD_COPY_LABELS can be passed
// in unchanged.
std::vector<std::string> Join(std::vector<std::string> First, const std::vector<std::string>& Then)
{
    First.insert(First.end(), Then.begin(), Then.end());
    return First;
}
} // namespace

TEST_F(WebLogTreeModelTest, ContextMenuOffersCopyWhyBotAndFilterEntries)
{
    std::shared_ptr<CLogParser> pParser = MakeParser(ThreeRecords, {IP_9_0_0_1});
    pParser->m_BotReasons[IP_9_0_0_1] = CBotReason{"/b", BOT_FIELD_REQUEST, 1};
    m_Model->SetItems(pParser);
    // Needed before a menu is filled: without a control the model refuses.
    AttachCtrl();
    const std::vector<std::string> RecordFilters =
        FilterLabels({"client", "status", "country", "request", "user agent"});
    const struct
    {
        int64_t ID;
        std::vector<std::string> Labels;
    } Cases[] = {
        // A record of the bot 9.0.0.1, and its address: the filter entries after the copy
        // entries, "Why is this a bot?" last.
        {RecordID(1),
         Join(Join(Join(RECORD_COPY_LABELS, {"-"}), RecordFilters), {"-", "Why is this a bot?"})},
        {ContainerID(3), Join(Join({"Copy Name", "-"}, FilterLabels({"client", "country"})),
                              {"-", "Why is this a bot?"})},
        {RecordID(0), Join(Join(RECORD_COPY_LABELS, {"-"}), RecordFilters)},
        {ContainerID(2), Join({"Copy Name", "-"}, FilterLabels({"client", "country"}))},
        // A category filters nothing.
        {m_Model->GetGeneralCategoryID(), {"Copy Name"}},
    };
    for (const auto& Case : Cases)
    {
        wxMenu Menu;
        EXPECT_TRUE(m_Model->OnItemContextMenu_FillMenu(Case.ID, Menu));
        EXPECT_EQ(m_Model->GetContextItem(), Case.ID);
        EXPECT_EQ(MenuLabels(Menu), Case.Labels) << Case.ID;
        // A copy entry's id tells its column, so it must match the position. A client has a single
        // copy entry, so the separator and filter entries among the first five positions are
        // passed over.
        for (size_t Pos = 0; Pos < Menu.GetMenuItemCount() && Pos < 5; ++Pos)
        {
            const wxMenuItem* pItem = Menu.FindItemByPosition(Pos);
            if (pItem->GetItemLabelText().StartsWith("Copy "))
            {
                EXPECT_EQ(pItem->GetId(), CWebLogTreeModel::ID_COPY_COLUMN_FIRST + (int)Pos);
            }
        }
    }
    wxMenu Menu;
    // The root has no menu: the call says so and leaves the menu as it was, here empty.
    EXPECT_FALSE(m_Model->OnItemContextMenu_FillMenu(0, Menu));
    EXPECT_EQ(Menu.GetMenuItemCount(), 0u);
}

// Each filter entry sends its term up from the control, where the main window takes it.
TEST_F(WebLogTreeModelTest, FilterEntriesSendTheirTermsFromTheControl)
{
    Load({{IP_10_0_0_1, "GET /a b", "Agent \"1\"", "10/Oct/2023:13:55:36 +0000", 0, "404"},
          {IP_11_0_0_1, "GET /b"}});
    AttachCtrl();
    std::vector<std::string> Terms;
    m_pCtrl->Bind(EVT_ADD_FILTER_TERM, [&Terms](wxCommandEvent& Event)
                  { Terms.push_back(Event.GetString().utf8_string()); });
    // Values with spaces are put in quotes, and quotes inside them get a backslash, so the agent
    // text Agent "1" becomes agent:"Agent \"1\"". An exclusion is the same term with a minus in
    // front.
    const struct
    {
        int64_t ID;
        const char* pLabel;
        const char* pTerm;
    } Cases[] = {
        {RecordID(0), "Filter to this client", "ip:10.0.0.1"},
        {RecordID(0), "Exclude this status", "-status:404"},
        {RecordID(0), "Filter to this country", "country:DE"},
        {RecordID(0), "Exclude this request", "-request:\"GET /a b\""},
        {RecordID(0), "Filter to this user agent", "agent:\"Agent \\\"1\\\"\""},
        // 11.0.0.1 lies in no range of the country table.
        {ContainerID(3), "Filter to this country", "country:none"},
        {ContainerID(3), "Exclude this client", "-ip:11.0.0.1"},
    };
    for (const auto& Case : Cases)
    {
        // Emptied for each case, so the comparison below also shows that one click sends exactly
        // one term.
        Terms.clear();
        wxMenu Menu;
        ASSERT_TRUE(m_Model->OnItemContextMenu_FillMenu(Case.ID, Menu));
        // The id is looked up by label, so the test does not depend on how the filter entries are
        // numbered.
        const int ID = Menu.FindItem(Case.pLabel);
        ASSERT_NE(ID, wxNOT_FOUND) << Case.pLabel;
        wxCommandEvent Click(wxEVT_MENU, ID);
        Click.SetEventObject(&Menu);
        // The click is sent to the menu itself; the term then has to reach the handler bound on
        // the control.
        Menu.ProcessEvent(Click);
        EXPECT_EQ(Terms, std::vector<std::string>{Case.pTerm}) << Case.pLabel;
    }
}

TEST_F(WebLogTreeModelTest, ContextMenuIgnoresEmptySpaceAndMissingControl)
{
    Load(ThreeRecords);
    wxMenu Menu;
    // The record exists, so the refusal comes from the missing control alone.
    EXPECT_FALSE(m_Model->OnItemContextMenu_FillMenu(RecordID(0), Menu));
    AttachCtrl();
    // Right-clicking empty space neither shows a menu nor changes the item copies refer to.
    wxDataViewEvent Event(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, m_pCtrl, wxDataViewItem());
    m_pCtrl->ProcessWindowEvent(Event);
    EXPECT_EQ(m_Model->GetContextItem(), 0);
}

TEST_F(WebLogTreeModelTest, CopyPutsTheCellTextOnTheClipboard)
{
    Load({{IP_10_0_0_1, "GET /a HTTP/1.1", "Agent/1.0"}, {IP_11_0_0_1, "GET /b HTTP/1.1"}});
    AttachCtrl();
    const struct
    {
        int64_t ID;
        int Pos;
        const char* pExpected;
    } Cases[] = {
        {RecordID(0), 0, "GET /a HTTP/1.1"},
        {RecordID(0), 1, "DE"},
        {RecordID(0), 4, "Agent/1.0"},
        {ContainerID(2), 0, "10.0.0.1(1)"},
        // 11.0.0.1 lies in no range: an empty cell leaves the clipboard as it was.
        {RecordID(1), 1, "sentinel"},
    };
    for (const auto& Case : Cases)
    {
        // Set again for each case, so text left by the previous copy cannot pass for this one's
        // result.
        ASSERT_TRUE(SetClipboardText("sentinel"));
        wxMenu Menu;
        ASSERT_TRUE(m_Model->OnItemContextMenu_FillMenu(Case.ID, Menu));
        // The entries are bound on the menu itself, as they are while it pops up.
        wxCommandEvent Command(wxEVT_MENU, CWebLogTreeModel::ID_COPY_COLUMN_FIRST + Case.Pos);
        Command.SetEventObject(&Menu);
        EXPECT_TRUE(Menu.ProcessEvent(Command));
        EXPECT_EQ(GetClipboardText(), Case.pExpected) << Case.ID << " " << Case.Pos;
    }
}

TEST_F(WebLogTreeModelTest, ExpandAllAndSelectItem)
{
    // Without a control both do nothing.
    Load(ThreeRecords, {IP_9_0_0_1});
    m_Model->ExpandAll();
    m_Model->SelectItem(CWebLogTreeModel::IDToItem(RecordID(1)));

    AttachCtrl();
    const wxDataViewItem Record = CWebLogTreeModel::IDToItem(RecordID(2));
    m_Model->SelectItem(Record);
    PumpEvents();
    EXPECT_TRUE(m_pCtrl->IsSelected(Record));
    EXPECT_TRUE(m_pCtrl->IsExpanded(CWebLogTreeModel::IDToItem(ContainerID(2))));
    EXPECT_FALSE(m_pCtrl->IsExpanded(CWebLogTreeModel::IDToItem(m_Model->GetBotCategoryID())));

    m_Model->ExpandAll();
    PumpEvents();
    for (int64_t ID : {m_Model->GetGeneralCategoryID(), m_Model->GetBotCategoryID(), ContainerID(2),
                       ContainerID(3)})
        EXPECT_TRUE(m_pCtrl->IsExpanded(CWebLogTreeModel::IDToItem(ID))) << ID;

    // A new load replaces what the control shows.
    Load({{IP_10_0_0_2, "GET /new"}});
    PumpEvents();
    // RecordID(0) names a different record after the load, so a selection carried over by id would
    // point at the wrong one.
    EXPECT_EQ(m_pCtrl->GetSelectedItemsCount(), 0);
    m_Model->SelectItem(CWebLogTreeModel::IDToItem(RecordID(0)));
    EXPECT_TRUE(m_pCtrl->IsSelected(CWebLogTreeModel::IDToItem(RecordID(0))));
}

#ifdef __WXGTK__
#include <dlfcn.h>

// A right-click on a record pops up the copy menu; choosing an entry copies the cell.
TEST_F(WebLogTreeModelTest, RightClickPopsUpTheCopyMenu)
{
    using PopdownFunc = void (*)(void*);
    // Looked up at run time among the libraries already loaded, so the test needs no GTK header
    // for the one function it calls.
    const PopdownFunc pPopdown = (PopdownFunc)dlsym(RTLD_DEFAULT, "gtk_menu_popdown");
    ASSERT_NE(pPopdown, nullptr);

    Load({{IP_10_0_0_1, "GET /a HTTP/1.1", "Agent/1.0"}});
    wxFrame* pFrame = new wxFrame(nullptr, wxID_ANY, "menu", wxDefaultPosition, wxSize(900, 400));
    wxDataViewCtrl* pCtrl = new wxDataViewCtrl(pFrame, wxID_ANY);
    m_Model->AttachToCtrl(pCtrl);
    pFrame->Show();
    PumpEvents();
    ASSERT_TRUE(SetClipboardText("sentinel"));

    std::vector<wxString> Labels;
    pCtrl->Bind(wxEVT_MENU_OPEN,
                [&](wxMenuEvent& Event)
                {
                    wxMenu* pMenu = Event.GetMenu();
                    // Reacts to the first menu that opens and ignores later ones, so the labels
                    // are collected once and one click is queued.
                    if (!pMenu || !Labels.empty())
                        return;
                    for (const wxMenuItem* pItem : pMenu->GetMenuItems())
                        Labels.push_back(pItem->GetItemLabelText());
                    // The click has to wait until the menu is really up, so it is queued and runs
                    // from the event loop that serves the open menu. Both pointers are captured by
                    // value because this handler has returned by then.
                    wxTheApp->CallAfter(
                        [pMenu, pPopdown]
                        {
                            wxCommandEvent Command(wxEVT_MENU,
                                                   CWebLogTreeModel::ID_COPY_COLUMN_FIRST + 4);
                            Command.SetEventObject(pMenu);
                            pMenu->ProcessEvent(Command);
                            // Closes the menu as a user's choice would. Without it the menu would
                            // stay open, and the call that popped it up would keep waiting.
                            pPopdown(pMenu->m_menu);
                        });
                });
    wxDataViewEvent Event(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, pCtrl,
                          CWebLogTreeModel::IDToItem(RecordID(0)));
    // Comes back after the menu has closed, so the queued click has already been handled when the
    // checks below run.
    pCtrl->ProcessWindowEvent(Event);
    PumpEvents();

    EXPECT_EQ(m_Model->GetContextItem(), RecordID(0));
    ASSERT_GE(Labels.size(), 5u);
    // Compares the five copy entries alone, as the filter entries follow them in the same menu;
    // one of those is looked for separately.
    EXPECT_EQ(std::vector<wxString>(Labels.begin(), Labels.begin() + 5),
              std::vector<wxString>(
                  {"Copy Name", "Copy Country", "Copy Date", "Copy Status", "Copy User Agent"}));
    EXPECT_NE(std::find(Labels.begin(), Labels.end(), "Filter to this client"), Labels.end());
    EXPECT_EQ(GetClipboardText(), "Agent/1.0");
    pFrame->Destroy();
}
#endif
