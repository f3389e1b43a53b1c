// What a damaged count in a binary data table asks of memory before the read
// fails. The program's allocation functions note the largest request made
// while a test watches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "framework/data/DataTableFile.h"

namespace {

thread_local bool t_Watching = false;
thread_local size_t t_Largest = 0;

void* Allocate(size_t size) {
    if (t_Watching) t_Largest = std::max(t_Largest, size);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

// The largest single allocation `run` makes.
template <class Run>
size_t LargestAllocation(Run run) {
    t_Largest = 0;
    t_Watching = true;
    run();
    t_Watching = false;
    return t_Largest;
}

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

}  // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    std::free(memory);
}
