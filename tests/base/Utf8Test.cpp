#include <gtest/gtest.h>

#include "base/Utf8.h"

namespace {

TEST(Utf8, DisplayWidthGivesWideAndFullwidthCharactersTwoCells) {
    const struct {
        char32_t c;
        int cells;
    } cases[] = {
        {U'a', 1},
        {0x00A0, 1},
        {0x2502, 1} /* box drawing: ambiguous */,
        {0x1100, 2},
        {0x115F, 2},
        {0x1160, 1} /* Hangul jamo: lead wide, medial not */,
        {0x3000, 2},
        {0x3001, 2},
        {0x303F, 1} /* ideographic half fill space */,
        {U'中', 2},
        {0xFF0C, 2},
        {0xFF61, 1} /* halfwidth forms */,
        {0xAC00, 2},
        {0xD7A3, 2},
        {0xD7A4, 1},
        {0x1F600, 2},
        {0x1F321, 1} /* text-style emoji */,
        {0x20000, 2},
        {0x3FFFD, 2},
        {0x3FFFE, 1},
        {0x10FFFF, 1},
        {0, 1},
    };
    for (const auto& item : cases)
        EXPECT_EQ(Engine::Utf8::DisplayWidth(item.c), item.cells)
            << std::hex << static_cast<uint32_t>(item.c);
    EXPECT_EQ(Engine::Utf8::DisplayWidth("a中，b😀"), 8u);
    EXPECT_EQ(Engine::Utf8::DisplayWidth("\xFF\xE4\xB8"), 2u);  // each invalid sequence is one cell
    EXPECT_EQ(Engine::Utf8::DisplayWidth(""), 0u);
}

}  // namespace
