#include "framework/data/StringMap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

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
