/*
 * Checks the screen shown while packages load: its size and rate texts, the bar, the message box
 * and the layout. The bar is fed by a reported ratio, by reported byte counts or by a simulation
 * that runs on the clock; they share the flags IsEnd and sliderOpen, so some tests feed one source
 * and then look at what it did to another. Apart from the text test, each builds a fresh
 * LauncherScene, usually calls Init first, and moves the clock with engine.Step in binary
 * fractions, so times and slider values can be compared for equality.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/launcher/LauncherScene.h"

using namespace Engine;
using LauncherTest::LauncherScene;

namespace {

TEST(MainLoadingTest, SizeAndRateTexts) {
    // The unit is picked before rounding, so 1048575 is still below 1M and prints as 1024.00K.
    // 1152 / 1024 is exactly 1.125, and the expected 1.13K means the tie goes up, where printf's
    // usual half-to-even gives 1.12. Negative counts stay in bytes, and T has no larger unit above
    // it.
    const std::pair<int64_t, const char*> sizes[] = {
        {0, "0B"},
        {-5, "-5B"},
        {1023, "1023B"},
        {1024, "1.00K"},
        {1048575, "1024.00K"},
        {1048576, "1.00M"},
        {1152, "1.13K"},
        {1029, "1.00K"},
        {5242880, "5.00M"},
        {1073741824, "1.00G"},
        {1099511627776, "1.00T"},
        {1099511627776LL * 1024, "1024.00T"},
    };
    for (auto [bytes, text] : sizes) EXPECT_EQ(MainLoading::Byte_Conversion(bytes), text) << bytes;

    // Unlike sizes, a negative rate is clamped to 0. The sum 1610612736 still fits a 32-bit int
    // and is 1.5 × 2^30.
    const std::pair<int64_t, const char*> rates[] = {
        {-1, "0b/s"},
        {0, "0b/s"},
        {1023, "1023b/s"},
        {1536, "1.50kb/s"},
        {1048576, "1.00M/s"},
        {1073741824 + 536870912, "1.50G/s"},
        {1099511627776, "1.00T/s"},
    };
    for (auto [bytes, text] : rates) EXPECT_EQ(MainLoading::Byte_Conversion_Speed(bytes), text) << bytes;
}

TEST(MainLoadingTest, RatioProgress) {
    LauncherScene launcher;
    MainLoading& loading = *launcher.loading;
    loading.Init();
    struct Case {
        float ratio;
        float bar;
        const char* label;
        bool ends;
    };
    // The label isn't clamped as the bar is: 1.5 shows 150% on a full bar, and 1e30 stops at the
    // largest 32-bit int. Reaching 1.0 ends the loading; NaN counts as 0 and doesn't.
    const Case cases[] = {
        {0.0f, 0.0f, "0%", false},          {0.5f, 0.5f, "50%", false},
        {-0.5f, 1.0f, "", false},           {1.5f, 1.0f, "150%", true},
        {1.0f, 1.0f, "100%", true},         {std::numeric_limits<float>::quiet_NaN(), 0.0f, "0%", false},
        {1e30f, 1.0f, "2147483647%", true},
    };
    for (const Case& c : cases) {
        // IsEnd outlives the case that set it, so it's cleared by hand. Background and simulation
        // are switched on so that the report can be seen switching both off.
        loading.IsEnd = false;
        loading.SetDefaultBgRectState(true);
        loading.SetsliderOpen(true);
        loading.OnUPdateSlider(c.ratio);
        EXPECT_EQ(launcher.Bar(), c.bar) << c.ratio;
        EXPECT_EQ(launcher.Number(), c.label) << c.ratio;
        EXPECT_EQ(loading.IsEnd, c.ends) << c.ratio;
        EXPECT_FALSE(loading.sliderOpen) << "a report switches the simulation off";
        EXPECT_FALSE(loading.DefaultBgLoading->ActiveSelf());
    }
}

TEST(MainLoadingTest, ByteProgressSamplesTheRateOnlyAfterASecond) {
    LauncherScene launcher;
    MainLoading& loading = *launcher.loading;
    loading.Init();
    launcher.engine.Step(0.5);
    loading.OnUPdateSlider(int64_t{5242880}, int64_t{10485760});
    EXPECT_EQ(launcher.Number(), "5.00M/10.00M ") << "no sample yet: an empty rate";
    EXPECT_EQ(launcher.Bar(), 0.5f);
    EXPECT_FALSE(loading.DefaultBgLoading->ActiveSelf());

    launcher.engine.Step(1.0);  // 1.5 s: the first sample counts all bytes so far
    // 6291456 bytes read as 6.00M/s although 1.5 s have passed: the sample is the byte difference
    // itself, here against a start of 0.
    loading.OnUPdateSlider(int64_t{6291456}, int64_t{10485760});
    EXPECT_EQ(launcher.Number(), "6.00M/10.00M 6.00M/s");
    launcher.engine.Step(0.5);  // 2.0 s: not due, the old rate stays
    loading.OnUPdateSlider(int64_t{6292480}, int64_t{10485760});
    EXPECT_EQ(launcher.Number(), "6.00M/10.00M 6.00M/s");
    launcher.engine.Step(0.75);  // 2.75 s: the bytes since the last sample, not per second
    // 6294016 - 6291456 = 2560 bytes, or 2.50kb: the base is the count at the 1.5 s sample, not
    // the report at 2.0 s, which would give 1.50kb.
    loading.OnUPdateSlider(int64_t{6294016}, int64_t{10485760});
    EXPECT_EQ(launcher.Number(), "6.00M/10.00M 2.50kb/s");
    EXPECT_FALSE(loading.IsEnd);

    // 0 / 0 would be NaN, but the bar must show 0. The clock hasn't moved, so the last rate stays
    // in the label.
    loading.OnUPdateSlider(int64_t{0}, int64_t{0});
    EXPECT_EQ(launcher.Bar(), 0.0f) << "an empty total shows no progress";
    EXPECT_EQ(launcher.Number(), "0B/0B 2.50kb/s");

    loading.OnUPdateSlider(int64_t{10485760}, int64_t{10485760});
    EXPECT_TRUE(loading.IsEnd);
    EXPECT_EQ(launcher.Bar(), 1.0f);
}

TEST(MainLoadingTest, SimulatedProgressCreepsAndRunsAtMaxSpeedOnceEnded) {
    LauncherScene launcher;
    MainLoading& loading = *launcher.loading;
    loading.Init();
    // SetsliderOpen doesn't reset slider_V, so the sums below need this explicit start.
    loading.slider_V = 0;
    loading.SetsliderOpen(true);
    // Labels cut off the fraction: the value goes 0.0625, 0.3125, 0.4375 and shows 6%, 31%, 43%.
    // The step that takes the clock past one second is already charged at the halved speed.
    const std::pair<double, const char*> steps[] = {
        {0.125, ""},    // 0.125 s: too early
        {0.125, "6%"},  // 0.25 s: +0.5 × 0.125
        {0.5, "31%"},   // 0.75 s: +0.25
        {0.5, "43%"},   // 1.25 s: halved to 0.25 per second, +0.125
    };
    for (auto [seconds, label] : steps) {
        launcher.engine.Step(seconds);
        EXPECT_EQ(launcher.Number(), label) << Time::SinceStart();
    }
    EXPECT_EQ(loading.speed, 0.25f);
    EXPECT_EQ(loading.LastCheckTime, 1.25f);

    loading.OnSliderEnd();
    launcher.engine.Step(1.0);  // 2.25 s: MaxSpeed, the halving clock kept
    // 0.4375 + 1.0 × 0.5: MaxSpeed is in force again, and no halving follows although a second has
    // passed since 1.25.
    EXPECT_EQ(loading.slider_V, 0.9375f);
    EXPECT_EQ(loading.LastCheckTime, 1.25f);
    launcher.engine.Step(1.0);
    EXPECT_EQ(launcher.Number(), "100%");
    EXPECT_EQ(launcher.Bar(), 1.0f);

    // With IsEnd cleared the halving applies again: 0.015 / 2 = 0.0075 is under the floor, so the
    // speed lands on 0.01.
    loading.IsEnd = false;
    loading.speed = 0.015f;
    launcher.engine.Step(1.0);
    EXPECT_EQ(loading.speed, 0.01f) << "never below 0.01 per second";

    // Switching on again resets the bar, not the simulated value.
    loading.SetsliderOpen(false);
    EXPECT_EQ(launcher.Bar(), 1.0f) << "switching off keeps the bar";
    loading.SetsliderOpen(true);
    EXPECT_EQ(launcher.Bar(), 0.0f);
    EXPECT_GT(loading.slider_V, 1.0f);
}

TEST(MainLoadingTest, AByteReportThatEndsMakesALaterSimulationRunAtMaxSpeed) {
    LauncherScene launcher;
    MainLoading& loading = *launcher.loading;
    loading.Init();
    loading.OnUPdateSlider(int64_t{100}, int64_t{100});
    // The report has set IsEnd and stopped the simulation. SetsliderOpen restarts it without
    // clearing IsEnd, so the 0.01 set here gives way to MaxSpeed, and half a second adds 0.5 × 0.5
    // = 0.25.
    loading.slider_V = 0;
    loading.speed = 0.01f;
    loading.SetsliderOpen(true);
    launcher.engine.Step(0.5);
    EXPECT_EQ(loading.speed, loading.MaxSpeed);
    EXPECT_EQ(loading.slider_V, 0.25f);
}

TEST(MainLoadingTest, MessageBox) {
    LauncherScene launcher;
    MainLoading& loading = *launcher.loading;
    loading.Init();
    // The hidden box is scaled to zero while its object stays active, so ActiveSelf can't tell
    // whether it's shown.
    EXPECT_EQ(loading.MsgUI->LocalScale(), Vector3::Zero());
    EXPECT_TRUE(loading.MsgUI->ActiveSelf());

    std::vector<std::string> ran;
    loading.ShowMsgUI(
        "first", [&] { ran.push_back("confirm 1"); }, "OK", [&] { ran.push_back("cancel 1"); }, "No");
    EXPECT_TRUE(loading.IsMsgUIShown());
    EXPECT_FALSE(launcher.BarShown());
    loading.ShowMsgUI(
        "网络异常,请检查网络状态", [&] { ran.push_back("confirm 2"); }, "重试",
        [&] { ran.push_back("cancel 2"); }, "退出游戏");
    EXPECT_EQ(loading.MsgUIText->Text(), "网络异常,请检查网络状态");
    EXPECT_EQ(launcher.Caption(launcher.Confirm()), "重试");
    EXPECT_EQ(launcher.Caption(launcher.Cancel()), "退出游戏");
    // Each background fits its new caption at once: 2 and 4 wide characters of 30 plus 2 × 24 padding.
    EXPECT_EQ(RectOf(*launcher.Confirm()->Owner().Find("Bg")).Size().x, 60 + 48);
    EXPECT_EQ(RectOf(*launcher.Cancel()->Owner().Find("Bg")).Size().x, 120 + 48);

    EXPECT_TRUE(launcher.Confirm()->Click());
    EXPECT_THAT(ran, testing::ElementsAre("confirm 2")) << "the second box's actions win";
    EXPECT_FALSE(loading.IsMsgUIShown()) << "one click closes it";
    EXPECT_TRUE(launcher.BarShown());

    // Without captions the old ones stay; without actions the buttons differ.
    ran.clear();
    loading.ShowMsgUI("no actions", nullptr, nullptr);
    EXPECT_EQ(launcher.Caption(launcher.Confirm()), "重试");
    launcher.Confirm()->Click();
    EXPECT_TRUE(loading.IsMsgUIShown()) << "confirm without an action keeps the box";
    EXPECT_TRUE(launcher.BarShown()) << "but the bar comes back";
    launcher.Cancel()->Click();
    EXPECT_FALSE(loading.IsMsgUIShown()) << "cancel without an action still closes";
    EXPECT_TRUE(ran.empty());
}

TEST(MainLoadingTest, InitTwiceRunsEachActionTwicePerClick) {
    LauncherScene launcher;
    MainLoading& loading = *launcher.loading;
    loading.Init();
    loading.Init();
    int confirms = 0;
    int cancels = 0;
    loading.ShowMsgUI(
        "m", [&] { ++confirms; }, [&] { ++cancels; });
    // Init adds its listeners anew, so this one click runs the action twice. It also closes the
    // box, hence the second ShowMsgUI before Cancel is tried.
    launcher.Confirm()->Click();
    loading.ShowMsgUI(
        "m", [&] { ++confirms; }, [&] { ++cancels; });
    launcher.Cancel()->Click();
    EXPECT_EQ(confirms, 2);
    EXPECT_EQ(cancels, 2);
}

TEST(MainLoadingTest, SmallOperations) {
    LauncherScene launcher;
    MainLoading& loading = *launcher.loading;
    loading.SetJumpVideoState(true);
    loading.Init();
    EXPECT_FALSE(loading.m_pJumpVideo->ActiveSelf());
    EXPECT_EQ(loading.UIFrom, &RectOf(*loading.Owner().Parent()));
    EXPECT_TRUE(loading.IsOpen());

    loading.SetSliderState(false);
    EXPECT_FALSE(loading.m_Slider->Owner().ActiveSelf());
    EXPECT_FALSE(loading.LoadingNumText->Owner().ActiveSelf());
    loading.SetSliderState(true);
    EXPECT_TRUE(launcher.BarShown());

    loading.OnSetText("资源包初始化成功");
    EXPECT_EQ(loading.m_Text->Text(), "资源包初始化成功");
    loading.LoadingTestText->SetText("x");
    // The argument is dropped and the text cleared, which shows because it was filled beforehand.
    loading.OnSetLoadingTestText("ignored");
    EXPECT_EQ(loading.LoadingTestText->Text(), "");
    loading.GameVersionText->SetText("v");
    loading.ShowGameVersion();
    EXPECT_EQ(loading.GameVersionText->Text(), "");

    auto* image = loading.defaultBg->GetComponent<Image>();
    loading.SetDefaultBgState(false);
    EXPECT_FALSE(image->Enabled());
    loading.GameAnnouncement->SetActive(true);
    loading.Show_GameAnnouncement();
    EXPECT_FALSE(loading.GameAnnouncement->ActiveSelf());
    EXPECT_TRUE(image->Enabled());
    loading.SetDefaultBgRectState(false);
    EXPECT_FALSE(loading.DefaultBgLoading->ActiveSelf());
    loading.Owner().SetActive(false);
    EXPECT_FALSE(loading.IsOpen());
}

TEST(MainLoadingTest, LayoutFollowsTheScreenAndImagesShrinkToFit) {
    // The width is 0.9 of the screen's, and the height follows from it at 16:9: 1920 × 0.9 = 1728,
    // and 1728 × 9 / 16 = 972.
    for (auto [width, w, h] :
         {std::tuple{1920, 1728.0f, 972.0f}, {960, 864.0f, 486.0f}, {3840, 3456.0f, 1944.0f}}) {
        ApplicationServices services;
        services.screenWidth = width;
        LauncherScene launcher(services);
        UiRect rect;
        launcher.loading->RectAdaptX(&rect);
        EXPECT_EQ(rect.Size(), (Vector2{w, h})) << width;
    }

    LauncherScene launcher;
    auto* image = launcher.loading->defaultBg->GetComponent<Image>();
    struct Case {
        Vector2 native;
        float destHeight, destWidth;
        Vector2 expected;
    };
    // One factor scales both sides, the smaller of the two ratios and at most 1: 2000 × 1000 in
    // 800 × 500 gives min(0.4, 0.5) = 0.4, so 800 × 400. A zero side must stay 0 and not become
    // NaN.
    const Case cases[] = {
        {{2000, 1000}, 500, 800, {800, 400}},  // too wide
        {{1000, 2000}, 500, 800, {250, 500}},  // too tall
        {{400, 300}, 500, 800, {400, 300}},    // fits: never enlarged
        {{800, 500}, 500, 800, {800, 500}},    // exactly fits
        {{0, 0}, 500, 800, {0, 0}},           {{0, 900}, 500, 800, {0, 500}},
    };
    for (const Case& c : cases) {
        image->nativeSize = c.native;
        launcher.loading->ZoomImage(image, c.destHeight, c.destWidth);
        EXPECT_EQ(image->Size(), c.expected) << c.native.x << "x" << c.native.y;
    }
}

}  // namespace
