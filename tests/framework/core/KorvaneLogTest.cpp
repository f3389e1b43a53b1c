/*
 * Checks that the log front end hands a level and a payload to the installed helper, and that
 * without one it neither formats nor throws. A recording helper keeps each call as a level with an
 * std::any, so the tests can tell text, which arrives as std::string, from a value passed on with
 * its own type. The helper is shared static state that points into the fixture, so it has to be
 * cleared before the fixture dies.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/KorvaneException.h"
#include "framework/core/KorvaneLog.h"

using Korvane::KorvaneLog;
using Korvane::KorvaneLogLevel;

namespace {

struct Recorder : KorvaneLog::ILogHelper {
    std::vector<std::pair<KorvaneLogLevel, std::any>> calls;
    void Log(KorvaneLogLevel level, const std::any& message) override { calls.emplace_back(level, message); }
    // Throws std::bad_any_cast when the payload is not exactly std::string, so a payload of the
    // wrong type fails the test instead of reading as empty text.
    std::string Text(size_t i) const { return std::any_cast<std::string>(calls.at(i).second); }
};

// Counts its text conversions, to show that a disabled log converts nothing.
struct Loud {
    int* conversions;
    std::string ToString() const {
        ++*conversions;
        return "loud";
    }
};

class KorvaneLogTest : public ::testing::Test {
protected:
    void TearDown() override { KorvaneLog::SetLogHelper(nullptr); }
    Recorder recorder;
};

}  // namespace

// Two of these calls, the missing format and index 5 with a single argument, would throw if
// formatting were tried.
TEST_F(KorvaneLogTest, WithoutHelperNothingIsFormattedOrFails) {
    int conversions = 0;
    const Loud loud{&conversions};
    KorvaneLog::Error(std::nullopt, 1);
    KorvaneLog::Fatal("{5}", loud);
    KorvaneLog::Warning("{0}", std::nullopt);
    KorvaneLog::Info("{0} {1} {2}", loud, loud, loud);
    EXPECT_EQ(0, conversions);
}

TEST_F(KorvaneLogTest, HandsLevelAndFormattedTextToTheHelper) {
    KorvaneLog::SetLogHelper(&recorder);
    KorvaneLog::Info("{0}.{1}", "A", "B");
    KorvaneLog::Debug("plain");
    KorvaneLog::Warning(std::string("owned"));
    KorvaneLog::Error("{0}-{1}-{2}", 1, 2, 3);
    KorvaneLog::Fatal("{0}{1}{2}{3}", {"w", "x", "y", "z"});
    KorvaneLog::Info(static_cast<const char*>(nullptr));
    ASSERT_EQ(6u, recorder.calls.size());
    const std::pair<KorvaneLogLevel, std::string> expected[] = {
        {KorvaneLogLevel::Info, "A.B"},      {KorvaneLogLevel::Debug, "plain"},
        {KorvaneLogLevel::Warning, "owned"}, {KorvaneLogLevel::Error, "1-2-3"},
        {KorvaneLogLevel::Fatal, "wxyz"},
    };
    // Stops before the sixth call, whose payload is empty and would make Text(5) throw.
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(expected[i].first, recorder.calls[i].first);
        EXPECT_EQ(expected[i].second, recorder.Text(i));
    }
    EXPECT_FALSE(recorder.calls[5].second.has_value());  // a missing text stays missing
    EXPECT_EQ(1, static_cast<int>(KorvaneLogLevel::Info));
}

TEST_F(KorvaneLogTest, ValueOverloadPassesTheValueItself) {
    KorvaneLog::SetLogHelper(&recorder);
    auto value = std::make_shared<int>(5);
    KorvaneLog::Warning(value);
    KorvaneLog::Debug(42);
    ASSERT_EQ(2u, recorder.calls.size());
    EXPECT_EQ(value, std::any_cast<std::shared_ptr<int>>(recorder.calls[0].second));
    EXPECT_EQ(42, std::any_cast<int>(recorder.calls[1].second));
}

TEST_F(KorvaneLogTest, FormatFailuresReachTheCallerOnlyWithAHelper) {
    KorvaneLog::SetLogHelper(&recorder);
    EXPECT_THROW(KorvaneLog::Error(std::nullopt, 1), Korvane::KorvaneException);
    EXPECT_THROW(KorvaneLog::Error("{3}", 1), Korvane::FormatError);
    // A failed format hands over nothing: the exception leaves before the helper is called.
    EXPECT_TRUE(recorder.calls.empty());
    KorvaneLog::SetLogHelper(nullptr);
    KorvaneLog::Info("gone");
    EXPECT_TRUE(recorder.calls.empty());
}
