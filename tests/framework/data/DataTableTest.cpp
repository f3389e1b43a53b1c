/*
 * Tests a single table of WeaponRow without the manager, then the id index by itself. Tables come
 * from the factory in DataRowTypes, and rows enter as tab-separated lines wrapped in segments, so
 * each addition also passes through row parsing. The queries take callbacks that run while the
 * rows are being walked, and several tests misuse this on purpose, with a comparison that
 * contradicts itself or a callback that changes the table. The index is checked by giving it and a
 * std::map the same operations and comparing them.
 */
#include "framework/data/DataTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "framework/core/KorvaneException.h"
#include "framework/data/IDataTableManager.h"
#include "tests/framework/core/KorvaneMessage.h"
#include "tests/framework/data/SampleFiles.h"

namespace {

using KorvaneTest::KorvaneMessage;

using namespace Korvane;
using namespace Korvane::DataTable;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Table = std::shared_ptr<IDataTable<WeaponRow>>;

// Each test gets a table from the registry of row classes, as the module
// makes them.
Table MakeTable(std::string_view name = {}) {
    DataRowTypes::Register<WeaponRow>();
    return std::dynamic_pointer_cast<IDataTable<WeaponRow>>(
        DataRowTypes::Find(WeaponRow::StaticType())(name));
}

// Wraps the whole line in one segment with empty user data. A false answer means the row refused
// the line; a duplicate id or a bad number comes out as an exception instead.
bool Add(const Table& table, const std::string& line) {
    auto text = std::make_shared<const std::string>(line);
    return table->AddDataRow(KorvaneDataSegment(text, 0, static_cast<int32_t>(text->size())), {});
}

// Keeps the order of the rows, so the tests can compare order as well as content.
std::vector<int32_t> Ids(const std::vector<std::shared_ptr<WeaponRow>>& rows) {
    std::vector<int32_t> ids;
    for (const auto& row : rows) ids.push_back(row->Id());
    return ids;
}

TEST(DataTableTest, MinAndMaxFollowAdditionsAndRemovals) {
    Table table = MakeTable();
    EXPECT_EQ(table->MinIdDataRow(), nullptr);
    ASSERT_TRUE(Add(table, "5\t1\t1\tfive"));
    // A lone row is both the lowest and the highest.
    EXPECT_EQ(table->MinIdDataRow(), table->MaxIdDataRow());
    Add(table, "3\t1\t1\tthree");
    Add(table, "9\t1\t1\tnine");
    Add(table, "7\t1\t1\tseven");
    EXPECT_EQ(table->MinIdDataRow()->Id(), 3);
    EXPECT_EQ(table->MaxIdDataRow()->Id(), 9);
    // Removing the highest row means a new one must be found among 5, 3 and 7.
    EXPECT_TRUE(table->RemoveDataRow(9));
    EXPECT_EQ(table->MaxIdDataRow()->Id(), 7);
    EXPECT_TRUE(table->RemoveDataRow(5));  // neither: both stay
    EXPECT_EQ(table->MinIdDataRow()->Id(), 3);
    EXPECT_FALSE(table->RemoveDataRow(4));
    EXPECT_EQ(table->Count(), 2);
    // The index operator takes a row id, not a position: only ids 3 and 7 are left, and [3] finds
    // the first of them.
    EXPECT_EQ((*table)[3]->name, "three");
    EXPECT_EQ(table->GetDataRow(5), nullptr);
    table->RemoveAllDataRows();
    EXPECT_EQ(table->Count(), 0);
    EXPECT_EQ(table->MinIdDataRow(), nullptr);
    EXPECT_EQ(table->MaxIdDataRow(), nullptr);
}

TEST(DataTableTest, RowsStayInTheOrderAddedAndAFreedPlaceIsReused) {
    Table table = MakeTable();
    for (const char* line : {"4\t0\t0\ta", "2\t0\t0\tb", "8\t0\t0\tc"}) Add(table, line);
    EXPECT_THAT(Ids(table->GetAllDataRows()), ElementsAre(4, 2, 8));
    // Row 2 leaves a gap in the middle, and the next row added takes it. The walk is therefore 4,
    // 1, 8 and not 4, 8, 1, so order of addition holds only until something is removed.
    table->RemoveDataRow(2);
    Add(table, "1\t0\t0\td");
    std::vector<int32_t> walked;
    for (const auto& row : *table) walked.push_back(row->Id());
    EXPECT_THAT(walked, ElementsAre(4, 1, 8));
}

TEST(DataTableTest, AddFailuresLeaveTheTableUnchanged) {
    Table table = MakeTable("Weapons");
    Add(table, "7\t1\t1\tfirst");
    EXPECT_FALSE(Add(table, "no tabs"));
    EXPECT_EQ(KorvaneMessage([&] { Add(table, "7\t2\t2\tsecond"); }),
              "Already exist '7' in data table 'Samples.WeaponRow.Weapons'.");
    // A negative id is an ordinary id: it is stored, and its duplicate is found like any other.
    Add(table, "-1\t0\t0\tx");
    EXPECT_EQ(KorvaneMessage([&] { Add(table, "-1\t0\t0\ty"); }),
              "Already exist '-1' in data table 'Samples.WeaponRow.Weapons'.");
    try {
        Add(table, "x\t1\t1\tbad");
        // FAIL() returns from the test rather than throwing, so the handler below cannot swallow
        // it.
        FAIL();
    } catch (const KorvaneException& e) {
        EXPECT_THAT(e.Message(),
                    HasSubstr("Can not parse data table 'Samples.WeaponRow.Weapons' with exception '"));
        EXPECT_THAT(e.Message(), HasSubstr("not a number"));
        // The wrapper keeps the original exception, and rethrowing it shows that its type
        // survived.
        EXPECT_THROW(std::rethrow_exception(e.InnerException()), std::invalid_argument);
    }
    // The two rows are 7 and -1. Row 7 still has its first name, so the refused duplicate did not
    // overwrite it.
    EXPECT_EQ(table->Count(), 2);
    EXPECT_EQ(table->GetDataRow(7)->name, "first");
    EXPECT_EQ(MakeTable()->FullName(), "Samples.WeaponRow");
}

TEST(DataTableTest, QueriesCheckTheirArgumentsInOrder) {
    Table table = MakeTable();
    const IDataTable<WeaponRow>::Condition none;
    const IDataTable<WeaponRow>::Comparison noComparison;
    const auto any = [](const WeaponRow&) { return true; };
    const auto byId = [](const WeaponRow& a, const WeaponRow& b) { return a.Id() - b.Id(); };
    // All three arguments are bad here, and each following call mends one more, which pins the
    // order of the checks. The table is empty, so the checks cannot depend on there being a row to
    // visit.
    EXPECT_EQ(KorvaneMessage([&] { table->GetDataRows(none, noComparison, nullptr); }),
              "Condition is invalid.");
    EXPECT_EQ(KorvaneMessage([&] { table->GetDataRows(any, noComparison, nullptr); }),
              "Comparison is invalid.");
    EXPECT_EQ(KorvaneMessage([&] { table->GetDataRows(any, byId, nullptr); }), "Results is invalid.");
    EXPECT_EQ(KorvaneMessage([&] { table->GetDataRows(noComparison); }), "Comparison is invalid.");
    EXPECT_EQ(KorvaneMessage([&] { table->HasDataRow(none); }), "Condition is invalid.");
    EXPECT_EQ(KorvaneMessage([&] { table->GetAllDataRows(nullptr); }), "Results is invalid.");
}

TEST(DataTableTest, ConditionsAndSortedQueries) {
    Table table = MakeTable();
    for (const char* line : {"1\t30\t2\ta", "2\t10\t1\tb", "3\t20\t2\tc", "4\t10\t2\td"}) Add(table, line);
    const auto fast = [](const WeaponRow& r) { return r.speed == 2; };
    const auto byAttack = [](const WeaponRow& a, const WeaponRow& b) { return a.attack - b.attack; };
    // Speed 2 belongs to rows 1, 3 and 4. By attack, rows 2 and 4 tie at 10 and keep their table
    // order, then come 3 with 20 and 1 with 30.
    EXPECT_THAT(Ids(table->GetDataRows(fast)), ElementsAre(1, 3, 4));
    EXPECT_THAT(Ids(table->GetDataRows(byAttack)), ElementsAre(2, 4, 3, 1));  // stable for equal attacks
    EXPECT_THAT(Ids(table->GetDataRows(fast, byAttack)), ElementsAre(4, 3, 1));
    // Filled with four rows first, so an empty result proves that old contents are cleared even
    // when nothing matches.
    std::vector<std::shared_ptr<WeaponRow>> results = table->GetAllDataRows();
    table->GetDataRows([](const WeaponRow&) { return false; }, &results);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(table->GetDataRow(fast)->Id(), 1);
    int calls = 0;
    // True on the second call: the search must stop there and leave rows 3 and 4 unvisited.
    EXPECT_TRUE(table->HasDataRow([&](const WeaponRow&) { return ++calls == 2; }));
    EXPECT_EQ(calls, 2);
    int compared = 0;
    EXPECT_TRUE(
        MakeTable()->GetDataRows([&](const WeaponRow&, const WeaponRow&) { return ++compared; }).empty());
    EXPECT_EQ(compared, 0);
}

TEST(DataTableTest, AFaultyComparisonStaysInsideTheRows) {
    Table table = MakeTable();
    for (int i = 0; i < 200; ++i) Add(table, std::to_string(i) + "\t0\t0\tx");
    unsigned seed = 1;
    // The answers are pseudo-random values of -1, 0 or 1 and obey no order. Such a comparison
    // breaks the precondition of std::sort, which may then leave its range, so the test asks only
    // that all 200 rows come back and none is null. The fixed seed repeats the same run.
    auto rows = table->GetDataRows([&](const WeaponRow&, const WeaponRow&) {
        seed = seed * 1103515245 + 12345;
        return static_cast<int32_t>(seed >> 16) % 3 - 1;
    });
    EXPECT_EQ(rows.size(), 200u);
    for (const auto& row : rows) ASSERT_NE(row, nullptr);
}

TEST(DataTableTest, ChangingTheRowsDuringAWalkFailsTheWalk) {
    Table table = MakeTable();
    for (const char* line : {"1\t0\t0\ta", "2\t0\t0\tb", "3\t0\t0\tc"}) Add(table, line);
    int visited = 0;
    // The removal succeeds, so the condition answers true and the walk would go on. It must throw
    // before visiting a second row, hence visited stays at 1.
    EXPECT_THROW(table->GetDataRows([&](const WeaponRow& row) {
        ++visited;
        return table->RemoveDataRow(row.Id());  // removes the row under the condition
    }),
                 InvalidOperationError);
    EXPECT_EQ(visited, 1);
    EXPECT_THROW(
        {
            for (const auto& row : *table) Add(table, std::to_string(row->Id() + 10) + "\t0\t0\tx");
        },
        InvalidOperationError);
}

}  // namespace

namespace {

// The id index against a std::map over many random inserts and removals.
TEST(IdIndexTest, AgreesWithAMapUnderChurn) {
    // Both containers map an id to the step that inserted it, so a stale or mixed-up entry shows
    // as a wrong value and not just a wrong size.
    Korvane::DataTable::Detail::IdIndex index;
    std::map<int32_t, uint32_t> expected;
    uint32_t seed = 7;
    for (uint32_t step = 0; step < 20000; ++step) {
        // Unsigned arithmetic wraps by definition, so each run sees the same sequence of ids.
        seed = seed * 1664525 + 1013904223;
        // The shift leaves 12 bits, 0 to 4095, so ids run from -2048 to 2047. With 20000 steps
        // over 4096 ids, ids come back repeatedly, and each return switches between insert and
        // erase.
        const int32_t id = static_cast<int32_t>(seed >> 20) - 2048;  // collisions and negative ids
        if (expected.contains(id)) {
            EXPECT_EQ(index.Erase(id), expected[id]);
            expected.erase(id);
        } else {
            index.Insert(id, step);
            expected[id] = step;
        }
        ASSERT_EQ(index.size(), expected.size());
    }
    // Reaches past both ends of the id range, so ids that were never inserted are looked up too
    // and must give None.
    for (int32_t id = -2100; id < 2100; ++id) {
        const auto it = expected.find(id);
        ASSERT_EQ(index.Find(id), it == expected.end() ? index.None : it->second) << id;
    }
}

}  // namespace
