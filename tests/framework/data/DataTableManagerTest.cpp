/*
 * Drives the table manager as a program would: the fixture registers the data modules, fetches the
 * manager from KorvaneEntry and shuts everything down after each test. The manager asks the helper
 * for row segments and user data while it creates a table. On a load, control goes the other way
 * as well, since the helper calls back into the manager to create the table from the asset. The
 * last test leaves the manager out and calls DataTableFile directly, reading its failures from
 * captured log warnings.
 */
#include "framework/data/IDataTableManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/core/KorvaneEntry.h"
#include "framework/data/DataModules.h"
#include "framework/data/DataTableFile.h"
#include "tests/framework/core/KorvaneMessage.h"
#include "tests/framework/data/LogCapture.h"
#include "tests/framework/data/SampleFiles.h"
#include "tests/framework/data/ScriptedResourceManager.h"

namespace {

using KorvaneTest::KorvaneMessage;

using namespace Korvane;
using namespace Korvane::DataTable;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A class that is not a row.
class NotARow final : public Object {
    KORVANE_CLASS_INLINE(NotARow, "Samples.NotARow")
};

// Cuts table data with the default segmenting; a test can make it answer no
// segments or throw. Its load creates a weapon table from the asset.
struct FileHelper final : IDataTableHelper {
    // Creation happens inside the load, so an exception from CreateDataTable leaves before loads
    // is raised and travels back to the manager, which reports it as a load failure.
    bool LoadDataTable(const std::string&, const std::any& asset, const std::any&) override {
        manager->CreateDataTable<WeaponRow>(asset);
        ++loads;
        return true;
    }
    // The throw comes first, so it wins when both switches are set. It is a plain
    // std::runtime_error, not a KorvaneException, to show how the manager passes on failures that
    // are not its own.
    std::optional<std::vector<KorvaneDataSegment>> GetDataRowSegments(const std::any& data) override {
        if (throwForeign) throw std::runtime_error("disk on fire");
        if (noSegments) return std::nullopt;
        return DataTableFile::GetDataRowSegments(data);
    }
    std::any GetDataTableUserData(const std::any& data) override {
        return DataTableFile::GetDataTableUserData(data);
    }
    // Counts each asset handed back, after a failed load as well as a successful one.
    void ReleaseDataTableAsset(const std::any&) override { ++releases; }

    // Not owned. SetUp points it at the manager, and it must be set before a load reaches
    // LoadDataTable.
    IDataTableManager* manager = nullptr;
    bool noSegments = false;
    bool throwForeign = false;
    int loads = 0;
    int releases = 0;
};

// The const belongs to the type held: std::any matches exact types, so a pointer to a non-const
// string would count as another kind of data.
std::any Text(const std::string& text) {
    return std::any(std::make_shared<const std::string>(text));
}

class DataTableManagerTest : public ::testing::Test {
protected:
    // Links the helper to the manager but not the manager to the helper. Each test calls
    // SetDataTableHelper itself, which lets one of them first create a table with no helper set.
    void SetUp() override {
        RegisterDataModules();
        tables = KorvaneEntry::GetModule<IDataTableManager>();
        helper.manager = tables;
    }
    // Runs before the fixture's members are destroyed, so helper is still alive while the modules
    // shut down.
    void TearDown() override { KorvaneEntry::Shutdown(); }

    IDataTableManager* tables = nullptr;
    FileHelper helper;
};

TEST_F(DataTableManagerTest, CreatesTablesFromTextAndBinaryData) {
    tables->SetDataTableHelper(&helper);
    // The text mixes a '#' line, a CRLF ending, a blank line and a last line with no newline. Only
    // the two weapon lines count as rows, hence Count() is 2.
    auto text = tables->CreateDataTable<WeaponRow>(Text("#id\n1\t5\t2\tSword\r\n\n2\t7\t1\tAxe"));
    EXPECT_EQ(text->Count(), 2);
    EXPECT_EQ(text->GetDataRow(2)->name, "Axe");
    auto bytes = std::make_shared<const std::vector<uint8_t>>(
        WeaponTableBytes({{10, 1, 2, "Bow"}, {11, 3, 4, "Spear"}}));
    // The name is part of a table's key, so this second WeaponRow table can stand beside the
    // unnamed one made above.
    auto binary = tables->CreateDataTable(&WeaponRow::StaticType(), "Ranged", std::any(bytes));
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->FullName(), "Samples.WeaponRow.Ranged");
    EXPECT_EQ(tables->GetDataTable<WeaponRow>("Ranged")->GetDataRow(11)->name, "Spear");
    EXPECT_TRUE(tables->HasDataTable(&WeaponRow::StaticType()));
    EXPECT_EQ(tables->Count(), 2);
    // Index 1 is the second table created.
    EXPECT_EQ(tables->GetAllDataTables()[1], binary);
    // The vector starts with one null entry. A final size of 2 rather than 3 shows that it is
    // cleared before it is filled.
    std::vector<IDataTableManager::Table> all{nullptr};
    tables->GetAllDataTables(&all);
    EXPECT_EQ(all.size(), 2u);
    // Text without rows is valid input and gives an empty table, not a failure.
    EXPECT_EQ(tables->CreateDataTable<WeaponRow>("Empty", Text("# nothing\n"))->Count(), 0);
}

TEST_F(DataTableManagerTest, CreationFailuresStoreNothing) {
    // No helper is set yet, and the failure arrives wrapped in the message used for failed segment
    // reading. This call must stay ahead of SetDataTableHelper.
    EXPECT_THAT(KorvaneMessage([&] { tables->CreateDataTable<WeaponRow>(Text("1\t1\t1\ta")); }),
                HasSubstr("Can not get data row segments with exception '"));
    tables->SetDataTableHelper(&helper);
    EXPECT_EQ(KorvaneMessage([&] { tables->CreateDataTable(nullptr, Text("")); }),
              "Data row type is invalid.");
    EXPECT_EQ(KorvaneMessage([&] { tables->CreateDataTable(&NotARow::StaticType(), Text("")); }),
              "Data row type 'Samples.NotARow' is invalid.");
    // Rows 1 and 2 have gone in by the time the third line repeats id 1. The half-filled table
    // must be dropped, which the Count() of 0 further down confirms.
    EXPECT_EQ(KorvaneMessage(
                  [&] { tables->CreateDataTable<WeaponRow>(Text("1\t1\t1\ta\n2\t1\t1\tb\n1\t1\t1\tc")); }),
              "Already exist '1' in data table 'Samples.WeaponRow'.");
    EXPECT_EQ(KorvaneMessage([&] { tables->CreateDataTable<WeaponRow>(Text("1\t1\t1\ta\nbroken")); }),
              "Add data row failure.");
    // No answer differs from an answer with zero segments: the empty text fails here, while the
    // same text creates table "W" at the end of this test.
    helper.noSegments = true;
    EXPECT_EQ(KorvaneMessage([&] { tables->CreateDataTable<WeaponRow>(Text("")); }),
              "Data row segments is invalid.");
    helper.noSegments = false;
    helper.throwForeign = true;
    EXPECT_THAT(KorvaneMessage([&] { tables->CreateDataTable<WeaponRow>(Text("")); }),
                HasSubstr("disk on fire"));
    helper.throwForeign = false;
    // Checked once after all the failures above, so a table left behind by any one of them shows
    // up here.
    EXPECT_EQ(tables->Count(), 0);
    EXPECT_FALSE(tables->HasDataTable<WeaponRow>());

    tables->CreateDataTable<WeaponRow>("W", Text(""));
    EXPECT_EQ(KorvaneMessage([&] { tables->CreateDataTable<WeaponRow>("W", Text("")); }),
              "Already exist data table 'Samples.WeaponRow.W'.");
}

TEST_F(DataTableManagerTest, DestroyTakesOnlyTheVeryTableAndHoldersSeeNoRows) {
    tables->SetDataTableHelper(&helper);
    auto first = tables->CreateDataTable<WeaponRow>(Text("1\t1\t1\ta"));
    // Destroying removes the rows as well as the manager's entry. The test's own pointer keeps the
    // table object alive, but it reads as empty.
    EXPECT_TRUE(tables->DestroyDataTable(first));
    EXPECT_EQ(first->Count(), 0);
    EXPECT_EQ(first->MinIdDataRow(), nullptr);
    auto second = tables->CreateDataTable<WeaponRow>(Text("2\t1\t1\tb"));
    EXPECT_FALSE(tables->DestroyDataTable(first));  // stale: the key is the second table's now
    EXPECT_EQ(second->Count(), 1);
    EXPECT_EQ(KorvaneMessage([&] { tables->DestroyDataTable(IDataTableManager::Table()); }),
              "Data table is invalid.");
    // By type, the call takes whichever table now holds the key, here the second. The next call
    // finds nothing and answers false instead of throwing.
    EXPECT_TRUE(tables->DestroyDataTable(&WeaponRow::StaticType()));
    EXPECT_FALSE(tables->DestroyDataTable<WeaponRow>());

    auto kept = tables->CreateDataTable<WeaponRow>(Text("3\t1\t1\tc"));
    // Shutdown also empties tables that callers still hold. The old manager pointer must not be
    // used after it, so tables is fetched again; the registration from SetUp still serves, and the
    // new manager starts with no tables.
    KorvaneEntry::Shutdown();
    EXPECT_EQ(kept->Count(), 0);
    EXPECT_EQ(kept->MaxIdDataRow(), nullptr);
    EXPECT_TRUE(kept->GetAllDataRows().empty());
    tables = KorvaneEntry::GetModule<IDataTableManager>();
    EXPECT_EQ(tables->Count(), 0);
}

TEST_F(DataTableManagerTest, LoadCreatesTheTableThroughTheHelper) {
    ScriptedResourceManager resources;
    resources.answers = {{"w.txt", Resource::HasAssetResult::Asset}};
    tables->SetResourceManager(&resources);
    tables->SetDataTableHelper(&helper);
    std::vector<std::string> journal;
    tables->LoadDataTableSuccess().Subscribe([&](Object*, const LoadDataTableSuccessEventArgs& e) {
        journal.push_back("success " + e.DataTableAssetName() + " " + std::to_string(tables->Count()));
    });
    tables->LoadDataTableFailure().Subscribe([&](Object*, const LoadDataTableFailureEventArgs& e) {
        journal.push_back("failure " + e.ErrorMessage());
    });
    tables->LoadDataTable("w.txt");
    // The test plays the resource manager's part by invoking the stored callback. The first call
    // creates the unnamed WeaponRow table; the second brings the same rows, meets the taken key
    // and ends in the failure event.
    resources.assetCallbacks->LoadAssetSuccessCallback()("w.txt", Text("1\t1\t1\ta"), 0, {});
    resources.assetCallbacks->LoadAssetSuccessCallback()("w.txt", Text("1\t1\t1\ta"), 0, {});
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0], "success w.txt 1");
    EXPECT_THAT(journal[1], HasSubstr("Already exist data table 'Samples.WeaponRow'."));
    // Both assets were released, although the second load failed.
    EXPECT_EQ(helper.releases, 2);
    // A name without a scripted answer is reported by an exception to the caller, not by the
    // failure event.
    EXPECT_EQ(KorvaneMessage([&] { tables->LoadDataTable("x.txt"); }),
              "Data table asset 'x.txt' is not exist.");
}

TEST(DataTableSegmentsTest, HelperCuttingWarnsAndAnswersNothingForBadData) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* warning;
    } cases[] = {
        {{8, 0, 0, 0, 1, 3, 'a', 'b', 'c', 0}, "Verification failure."},
        {{6, 0, 0, 0, 1, 0, 0}, "Length is invalid."},
        {{9, 0, 0, 0, 1, 3, 'a'}, "Length is invalid."},
        // A bad row after a good one: the segment already cut is dropped.
        {{8, 0, 0, 0, 2, 1, 'a', 0, 0}, "Length is invalid."},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps the count of exactly one warning free of earlier
        // cases.
        FrameworkLogCapture log;
        EXPECT_FALSE(DataTableFile::GetDataRowSegments(std::any(c.bytes)));
        ASSERT_EQ(log.Warnings().size(), 1u);
        EXPECT_THAT(log.Warnings()[0], HasSubstr("Can not get data row segments with exception '"));
        EXPECT_THAT(log.Warnings()[0], HasSubstr(c.warning));
    }
    // This capture serves the rest of the test, so the order of the calls below is the order of
    // the expected warnings.
    FrameworkLogCapture log;
    EXPECT_FALSE(DataTableFile::GetDataRowSegments(std::any(3.5)));
    EXPECT_FALSE(DataTableFile::GetDataTableUserData(std::any(3.5)).has_value());
    // Absent data is a failed read, not data of another kind.
    EXPECT_FALSE(DataTableFile::GetDataRowSegments(std::any()));
    EXPECT_FALSE(DataTableFile::GetDataTableUserData(std::any(DataFile::SharedBytes())).has_value());
    EXPECT_THAT(log.Warnings(),
                ElementsAre("Can not get data row segments which type 'double' is invalid.",
                            "Can not get data table user data which type 'double' is invalid.",
                            HasSubstr("Can not get data row segments with exception '"),
                            HasSubstr("Can not get data table user data with exception '")));

    // A cut-off string table costs the rows their user data, not the table.
    std::vector<uint8_t> cut = {9, 0, 0, 0, 1, 3, 'a', 'b', 'c', 2, 1};
    auto segments = DataTableFile::GetDataRowSegments(std::any(cut));
    ASSERT_TRUE(segments);
    // Offset 6 is the index of 'a' in the array: the segment starts at the row's content, past the
    // bytes in front of it.
    EXPECT_EQ((*segments)[0].Offset(), 6);
    EXPECT_FALSE(DataTableFile::GetDataTableUserData(std::any(cut)).has_value());
    EXPECT_THAT(log.Warnings().back(), HasSubstr("Can not get data table user data with exception '"));
    // A table with no strings yields a value equal to the empty array, which keeps it apart from
    // the failed reads above that yield no value.
    EXPECT_EQ(std::any_cast<DataTableFile::StringTable>(
                  DataTableFile::GetDataTableUserData(std::any(std::vector<uint8_t>{5, 0, 0, 0, 0, 0}))),
              DataTableFile::EmptyStringArray());
}

}  // namespace
