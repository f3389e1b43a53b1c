#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/engine/Engine.h"
#include "platform/ui/Ui.h"

using namespace Engine;

namespace {

TEST(UiTest, SliderStaysBetweenZeroAndOne) {
    Scene scene("S");
    auto* slider = scene.CreateObject("Bar")->AddComponent<Slider>();
    const std::pair<float, float> cases[] = {{0.25f, 0.25f},
                                             {-0.5f, 0.0f},
                                             {1.5f, 1.0f},
                                             {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                             {std::numeric_limits<float>::infinity(), 1.0f}};
    for (auto [in, out] : cases) {
        slider->SetValue(in);
        EXPECT_EQ(slider->Value(), out) << in;
    }
}

TEST(UiTest, ButtonListenersAccumulateAndOnlyALiveButtonClicks) {
    Runtime runtime;
    auto scene = std::make_unique<Scene>("S");
    SceneObject* object = scene->CreateObject("Button");
    auto* button = object->AddComponent<Button>();
    runtime.LoadScene(std::move(scene), LoadSceneMode::Single);
    int clicks = 0;
    button->OnClick().AddListener([&] { ++clicks; });
    const int second = button->OnClick().AddListener([&] {
        ++clicks;
        button->OnClick().AddListener([&] { clicks += 100; });  // joins from the next click
    });
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(clicks, 2);
    button->OnClick().RemoveListener(second);
    button->Click();
    EXPECT_EQ(clicks, 103);

    object->SetActive(false);
    EXPECT_FALSE(button->Click());
    object->SetActive(true);
    button->interactable = false;
    EXPECT_FALSE(button->Click());
    EXPECT_EQ(clicks, 103);
}

TEST(UiTest, RebuildFitsBackgroundsToTheirCaptionsAtOnce) {
    Scene scene("S");
    SceneObject* bg = scene.CreateObject("Bg");
    auto* fit = bg->AddComponent<FitToContent>();
    fit->padding = {10, 5};
    auto* caption = scene.CreateObject("Txt", bg)->AddComponent<Label>();
    caption->fontSize = 20;
    caption->SetText("重试");  // two wide characters
    UiRect& rect = RectOf(*bg);
    Layout::RebuildNow(rect);
    EXPECT_EQ(rect.Size(), (Vector2{2 * 20 + 20, 20 + 10}));

    caption->SetText("Quit game");  // nine narrow ones
    EXPECT_EQ(rect.Size().x, 60) << "no rebuild, no change";
    Layout::RebuildNow(rect);
    EXPECT_EQ(rect.Size().x, 9 * 10 + 20);
    caption->SetText("ab\nabcd");
    Layout::RebuildNow(rect);
    EXPECT_EQ(rect.Size(), (Vector2{4 * 10 + 20, 2 * 20 + 10}));
}

TEST(UiTest, ImageNativeSizeGoesToItsRect) {
    Scene scene("S");
    auto* image = scene.CreateObject("Bg")->AddComponent<Image>();
    image->nativeSize = {1920, 1080};
    image->SetNativeSize();
    EXPECT_EQ(image->Size(), (Vector2{1920, 1080}));
    image->SetSize({10, 20});
    EXPECT_EQ(RectOf(image->Owner()).Size(), (Vector2{10, 20}));
}

}  // namespace
