// What a damaged count in a binary data table asks of memory before the read
// fails, and what a failed allocation leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "framework/data/DataTable.h"
#include "framework/data/DataTableFile.h"
#include "framework/data/IdIndex.h"
#include "tests/framework/data/SampleFiles.h"
#include "tests/support/AllocationWatch.h"

namespace {

using TestSupport::LargestAllocation;

// A count as a 7-bit encoded integer.
void AppendCount(std::vector<uint8_t>& bytes, uint32_t value) {
    do {
        const auto low = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
        bytes.push_back(value != 0 ? static_cast<uint8_t>(low | 0x80) : low);
    } while (value != 0);
}

// An offset, `count`, a first length that claims more than is left, and
// filler to a mebibyte.
std::vector<uint8_t> DamagedMebibyte(uint32_t count) {
    std::vector<uint8_t> bytes = {4, 0, 0, 0};
    AppendCount(bytes, count);
    AppendCount(bytes, 4u << 20);
    bytes.resize(1u << 20, 'x');
    return bytes;
}

struct WideRow {
    int32_t offset;
    int32_t length;
    char payload[56];
};

TEST(DataTableDamagedCounts, ReserveNoMoreThanTheRemainingBytes) {
    using namespace Korvane::DataTable;
    const std::vector<uint8_t> strings = DamagedMebibyte(1'000'000);
    std::string error;
    const size_t forStrings =
        LargestAllocation([&] { EXPECT_EQ(nullptr, DataTableFile::ReadStringTable(strings, error)); });
    EXPECT_THAT(error, ::testing::HasSubstr("end of the stream"));
    EXPECT_LE(forStrings, strings.size());

    const std::vector<uint8_t> rows = DamagedMebibyte(500'000);
    const size_t forRows = LargestAllocation([&] {
        const auto read = DataTableFile::BinaryRows(
            rows,
            [](int32_t offset, int32_t length) {
                return WideRow{offset, length, {}};
            },
            error);
        EXPECT_FALSE(read);
    });
    EXPECT_LE(forRows, rows.size());
}

// A growth of the id index whose allocation fails leaves every id in place.
TEST(IdIndexAllocation, AFailedGrowthKeepsEveryId) {
    Korvane::DataTable::Detail::IdIndex index;
    for (int32_t id = 0; id < 100; ++id) ASSERT_TRUE(index.TryInsert(id * 7, static_cast<uint32_t>(id)));
    {
        TestSupport::RefuseAllocationsAbove refuse(1 << 16);
        EXPECT_THROW(index.Reserve(1 << 20), std::bad_alloc);
    }
    ASSERT_EQ(index.size(), 100u);
    for (int32_t id = 0; id < 100; ++id) EXPECT_EQ(index.Find(id * 7), static_cast<uint32_t>(id)) << id;
    EXPECT_TRUE(index.TryInsert(1, 100));
    EXPECT_FALSE(index.TryInsert(7, 101));
}

// A removal with no memory left still removes: the freed slot just is not
// reused.
TEST(DataTableAllocation, ARemovalNeedsNoMemory) {
    using namespace Korvane::DataTable;
    DataRowTypes::Register<WeaponRow>();
    auto table =
        std::dynamic_pointer_cast<IDataTable<WeaponRow>>(DataRowTypes::Find(WeaponRow::StaticType())({}));
    for (const char* line : {"1\t0\t0\ta", "2\t0\t0\tb", "3\t0\t0\tc"}) {
        auto text = std::make_shared<const std::string>(line);
        ASSERT_TRUE(
            table->AddDataRow(Korvane::KorvaneDataSegment(text, 0, static_cast<int32_t>(text->size())), {}));
    }
    bool removed = false;
    {
        TestSupport::RefuseAllocationsAbove refuse(0);
        removed = table->RemoveDataRow(2);
    }
    EXPECT_TRUE(removed);
    EXPECT_EQ(table->Count(), 2);
    EXPECT_FALSE(table->HasDataRow(2));
    EXPECT_EQ(table->MaxIdDataRow()->Id(), 3);
}

}  // namespace
