/*
 * Checks two things a user gets out of a loaded log: the list exported as CSV, and the explanation
 * of why an address counts as a bot. Both tests share a frame with five records from three
 * clients, arranged so that the display order differs from the file order and a client's first
 * record is not the one that made it a bot. The export is compared byte for byte with text rebuilt
 * from the list's own rows. The explanation is followed from the tree's context menu through its
 * message box to the record then selected.
 */
#include "GuiTestSupport.h"

#include "main.h"

#include "LogParser.h"
#include "WebLogListView.h"

#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/testing.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Requests are written as passed, so those used here have no protocol part. The shared time lets
// the export test expect one fixed date on each row.
std::string LogLine(const std::string& Ip, const std::string& Request, const std::string& UserAgent,
                    const std::string& Status = "200")
{
    return Ip + " - - [10/Oct/2023:13:55:36 +0000] \"" + Request + "\" " + Status + " 5 \"-\" \"" +
           UserAgent + "\"\n";
}

// Returns the bytes of the file unchanged, carriage returns included, because the export ends its
// lines with "\r\n". A file that can't be opened gives an empty string, so the comparison in the
// test fails instead of crashing.
std::string ReadFile(const std::string& Path)
{
    std::string Text;
    std::FILE* pFile = std::fopen(Path.c_str(), "rb");
    char Buffer[4096];
    // pFile is tested before the read, so a null handle never reaches fread. The loop ends when a
    // read returns nothing.
    for (size_t Read; pFile && (Read = std::fread(Buffer, 1, sizeof(Buffer), pFile)) > 0;)
        Text.append(Buffer, Read);
    if (pFile)
        std::fclose(pFile);
    return Text;
}

// A frame whose store read the pattern files "bot" (agents) and "/.env" (requests), with a log
// where 10.0.0.2's third record is its first bot record.
class ExportAndBotReasonTest : public testing::Test
{
protected:
    void SetUp() override
    {
        wxTheApp->SetVendorName("Pellworth");
        wxTheApp->SetAppName("Sentrova");
        m_Home.Write("BotAgents.txt", "bot\n");
        m_Home.Write("BotRequests.txt", "/.env\n");
        CScopedWorkingDir WorkingDir(m_Home.Path());
        m_pFrame = new CMainFrame("Sentrova", wxDefaultPosition, wxDefaultSize, wxString());
        m_pFrame->Show();
        std::string Log;
        Log += LogLine("10.0.0.2", "GET /b", "Mozilla/5.0");        // record 0
        Log += LogLine("10.0.0.1", "GET /c", "examplebot/1.0");     // 1
        Log += LogLine("10.0.0.2", "GET /a", "Mozilla/5.0", "404"); // 2
        Log += LogLine("10.0.0.2", "GET /.env", "examplebot/1.0");  // 3
        Log += LogLine("10.0.0.3", "GET /a,b", "Mozilla/5.0");      // 4
        m_pFrame->LoadLog(m_Home.Write("access.log", Log));
        PumpEvents();
    }
    void TearDown() override { delete m_pFrame; }

    // Gives the node ID of the address a record lies under, by asking the tree for the record's
    // parent. The index is zero-based, like the numbers beside the log lines.
    int64_t ContainerOf(size_t RecordIndex)
    {
        return CWebLogTreeModel::ItemToID(m_pFrame->m_TreeModel->GetParent(
            CWebLogTreeModel::IDToItem(CWebLogTreeModel::IndexToID(RecordIndex, false))));
    }

    CScopedHome m_ScopedHome;
    const CTempDir& m_Home = m_ScopedHome.Dir();
    CMainFrame* m_pFrame = nullptr;
};
} // namespace

TEST_F(ExportAndBotReasonTest, ListExportWritesTheShownRowsInTheirOrder)
{
    CWebLogListView* pList = m_pFrame->m_ListView;
    // Sorting by request moves the rows away from file order in either direction, so an export
    // that simply walked the log would fail.
    pList->DoSort(CWebLogListView::COL_REQUEST, true);
    pList->Refresh();
    const std::string Path = m_Home.File("list.csv");
    ASSERT_TRUE(m_pFrame->ExportListCsv(Path));
    ASSERT_EQ(pList->GetItemCount(), 5);

    std::string Expected =
        "address,time,date_text,status_text,status,request,user_agent,category,country,"
        "bot_family,bot_purpose,bot_verification\r\n";
    for (long Row = 0; Row < pList->GetItemCount(); ++Row)
    {
        // Row numbers are display positions. m_IncludedItems turns a row into an index into
        // m_pItems; the request cell is then compared with that record to confirm the mapping.
        const size_t Index = (size_t)pList->m_IncludedItems[(size_t)Row];
        const CLogItem& Item = (*pList->m_pItems)[Index];
        const std::string Request = std::string(Item.m_Request);
        EXPECT_EQ(pList->GetItemText(Row, CWebLogListView::COL_REQUEST).ToStdString(), Request);
        Expected += pList->GetItemText(Row, CWebLogListView::COL_IP).ToStdString() +
                    ",2023-10-10T13:55:36+00:00,10/Oct/2023:13:55:36 +0000," +
                    std::string(Item.m_StatusText) + "," + std::string(Item.m_StatusText) + "," +
                    (Request == "GET /a,b" ? "\"GET /a,b\"" : Request) + "," +
                    std::string(Item.m_UserAgent) + "," +
                    (Item.m_IpNumber == 0x0A000003 ? "General" : "Bot") + ",,,,\r\n";
    }
    EXPECT_EQ(ReadFile(Path), Expected);
}

TEST_F(ExportAndBotReasonTest, WhyIsThisABotOnAddressAndRecords)
{
    CWebLogTreeModel* pModel = m_pFrame->m_TreeModel.get();
    // ReasonRecord is a zero-based index while the text counts from one, so 3 goes with "record
    // 4". A null pText skips the comparison of the wording.
    struct CCase
    {
        int64_t ID;
        uint64_t ReasonRecord;
        const char* pText;
    };
    const CCase Cases[] = {
        // Its first record is not a bot record: the reason points at the third.
        {ContainerOf(0), 3,
         "10.0.0.2 is a bot because its request contains the pattern \"/.env\".\n\n"
         "First match: record 4"},
        {CWebLogTreeModel::IndexToID(2, false), 3, nullptr},
        {ContainerOf(1), 1,
         "10.0.0.1 is a bot because its user agent contains the pattern \"bot\".\n\n"
         "First match: record 2"},
    };
    for (const CCase& Case : Cases)
    {
        // A fresh menu for each case, because filling adds items and the check looks at the last
        // position.
        wxMenu Menu;
        ASSERT_TRUE(pModel->OnItemContextMenu_FillMenu(Case.ID, Menu));
        const wxMenuItem* pLast = Menu.FindItemByPosition(Menu.GetMenuItemCount() - 1);
        EXPECT_EQ(pLast->GetItemLabelText(), "Why is this a bot?");
        EXPECT_EQ(pLast->GetId(), CWebLogTreeModel::ID_WHY_BOT);
        uint64_t IpNumber = 0;
        const CBotReason* pReason = pModel->FindBotReason(Case.ID, IpNumber);
        ASSERT_NE(pReason, nullptr);
        EXPECT_EQ(pReason->RecordIndex, Case.ReasonRecord);
        if (Case.pText)
        {
            EXPECT_TRUE(pModel->FormatBotReason(IpNumber, *pReason).StartsWith(Case.pText))
                << pModel->FormatBotReason(IpNumber, *pReason);
        }

        // The handler opens a modal message box, which would block the test. The macro answers it
        // with OK and fails if no such box appears.
        wxTEST_DIALOG(Menu.SendEvent(CWebLogTreeModel::ID_WHY_BOT),
                      wxExpectModal<wxMessageDialog>(wxID_OK));
        PumpEvents();
        // Once the box is closed, the tree must have moved to the record that gave the reason,
        // even when the menu was opened on the address or on another of its records.
        EXPECT_EQ(CWebLogTreeModel::ItemToID(m_pFrame->m_DataViewCtrl->GetSelection()),
                  CWebLogTreeModel::IndexToID((size_t)Case.ReasonRecord, false));
    }
    // General addresses, their records and the categories offer no reason.
    for (const int64_t ID : {ContainerOf(4), CWebLogTreeModel::IndexToID(4, false),
                             pModel->GetBotCategoryID(), pModel->GetGeneralCategoryID()})
    {
        // The result of filling is not checked, since only the absence of the item matters for
        // these nodes.
        wxMenu Menu;
        pModel->OnItemContextMenu_FillMenu(ID, Menu);
        EXPECT_EQ(Menu.FindItem(CWebLogTreeModel::ID_WHY_BOT), nullptr) << ID;
    }
}
