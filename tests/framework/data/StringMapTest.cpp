#include "framework/data/StringMap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Korvane::StringMap;

// Adds and removes keys at random, many of which share a probe run in a
// small table, and checks every key against an ordered map after each step:
// removal moves both slots and entries, growth re-homes all of them.
TEST(StringMapTest, MatchesAnOrderedMapThroughAddsRemovesAndGrowth) {
    StringMap<std::string> map;
    std::map<std::string, std::string> expected;
    std::mt19937 random(7);
    for (int step = 0; step < 4000; ++step) {
        const std::string key = "key." + std::to_string(random() % 300);
        if (random() % 3 == 0) {
            EXPECT_EQ(map.Erase(key), expected.erase(key) == 1) << key;
        } else {
            const std::string value = "value " + std::to_string(step) + " of a text too long to sit inline";
            EXPECT_EQ(map.TryEmplace(key, value), expected.emplace(key, value).second) << key;
        }
        ASSERT_EQ(map.size(), expected.size());
        if (step % 97 == 0) {
            for (int k = 0; k < 300; ++k) {
                const std::string probe = "key." + std::to_string(k);
                const auto it = expected.find(probe);
                const std::string* found = map.Find(probe);
                ASSERT_EQ(found != nullptr, it != expected.end()) << probe;
                if (found) {
                    EXPECT_EQ(*found, it->second) << probe;
                }
            }
        }
    }
}

// Batches (which stop at the first stored key, also one repeated inside the
// batch), single adds and removals at random: every text is copied in, so
// the sources are overwritten after each call, and blocks are freed as their
// last entry goes (the sanitizer build reports any read of freed memory).
TEST(StringMapTest, BatchesKeepTheirTextsAndStopAtTheFirstStoredKey) {
    struct Item {
        std::string key, text;
    };
    StringMap<std::string_view> map;
    std::map<std::string, std::string> expected;
    std::mt19937 random(11);
    for (int step = 0; step < 3000; ++step) {
        const std::string key = "key." + std::to_string(random() % 200);
        const std::string text = "text " + std::to_string(step) + " of a key, longer than inline";
        switch (random() % 4) {
            case 0:
                EXPECT_EQ(map.Erase(key), expected.erase(key) == 1) << key;
                break;
            case 1: {
                std::string source = text;
                EXPECT_EQ(map.TryEmplaceWith(key, source, [](std::string_view stored) { return stored; }),
                          expected.emplace(key, text).second);
                source.assign(source.size(), '#');
                break;
            }
            default: {
                std::vector<Item> items(1 + random() % 6);
                size_t wanted = items.size();
                for (size_t i = 0; i < items.size(); ++i) {
                    items[i] = {"key." + std::to_string(random() % 200), text + " #" + std::to_string(i)};
                    if (wanted == items.size() && !expected.emplace(items[i].key, items[i].text).second)
                        wanted = i;
                }
                const size_t added = map.TryEmplaceAll(
                    std::span<const Item>(items), [](const Item&) { return true; },
                    [](const Item& item) { return std::string_view(item.key); },
                    [](const Item& item) { return std::string_view(item.text); },
                    [](const Item&, std::string_view stored) { return stored; });
                EXPECT_EQ(added, wanted);
                for (Item& item : items) {
                    item.key.assign(item.key.size(), '#');
                    item.text.clear();
                }
            }
        }
        ASSERT_EQ(map.size(), expected.size());
        if (step % 50 == 0) {
            for (const auto& [k, v] : expected) {
                const std::string_view* found = map.Find(k);
                ASSERT_NE(found, nullptr) << k;
                EXPECT_EQ(*found, v) << k;
            }
        }
    }
}

TEST(StringMapTest, TryEmplaceKeepsTheStoredValueAndClearForgetsAll) {
    StringMap<int> map;
    EXPECT_EQ(map.Find("a"), nullptr);
    EXPECT_FALSE(map.Erase("a"));
    EXPECT_TRUE(map.TryEmplace("a", 1));
    EXPECT_FALSE(map.TryEmplace("a", 2));
    EXPECT_TRUE(map.TryEmplace("", 3));
    EXPECT_EQ(*map.Find("a"), 1);
    EXPECT_EQ(*map.Find(""), 3);
    EXPECT_EQ(map.Find("A"), nullptr);
    map.Clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.Find("a"), nullptr);
    EXPECT_TRUE(map.TryEmplace("a", 4));
    EXPECT_EQ(*map.Find("a"), 4);
}

}  // namespace
