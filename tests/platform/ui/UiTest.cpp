/*
 * Checks the UI layer from single components up to whole frames: sliders, buttons, layout, text
 * wrapping, mesh rebuilding, tap targeting and keyboard selection. Tests that need no frame build
 * a bare scene and call the component or layout directly. The others hand a scene to a runtime and
 * keep raw pointers into it, then run frames, in which marked graphics are rebuilt and the queued
 * input events reach the buttons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/gui/Input.h"

#include "platform/engine/Engine.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiInput.h"

using namespace Engine;

namespace {

TEST(UiTest, SliderStaysBetweenZeroAndOne) {
    Scene scene("S");
    auto* slider = scene.CreateObject("Bar")->AddComponent<Slider>();
    // NaN needs a case of its own because it compares false with both bounds, so a plain clamp
    // would let it through. It has to end at 0, while infinity ends at 1 like other values that
    // are too large.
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
    // The second listener adds another one each time it runs. The first click counts 1 + 1 = 2,
    // since the listener added during it has to wait. With the second listener removed, the next
    // click counts 1 + 100 and ends at 103. Growing the list while it is being called must not
    // disturb the call.
    const int second = button->OnClick().AddListener([&] {
        ++clicks;
        button->OnClick().AddListener([&] { clicks += 100; });  // joins from the next click
    });
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(clicks, 2);
    button->OnClick().RemoveListener(second);
    button->Click();
    EXPECT_EQ(clicks, 103);

    // Both an inactive object and a button that is not interactable refuse the click: it returns
    // false and no listener runs, so the count stays at 103.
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
    // Wide characters are as wide as the font size and narrow ones half of it. The padding is
    // added on both sides, so two wide characters give 2 * 20 + 2 * 10 = 60 across and 20 + 2 * 5
    // = 30 down.
    EXPECT_EQ(rect.Size(), (Vector2{2 * 20 + 20, 20 + 10}));

    caption->SetText("Quit game");  // nine narrow ones
    EXPECT_EQ(rect.Size().x, 60) << "no rebuild, no change";
    Layout::RebuildNow(rect);
    EXPECT_EQ(rect.Size().x, 9 * 10 + 20);
    caption->SetText("ab\nabcd");
    Layout::RebuildNow(rect);
    // The longest line sets the width and the number of lines sets the height: four narrow
    // characters give 40 + 20 = 60, and two lines give 40 + 10 = 50.
    EXPECT_EQ(rect.Size(), (Vector2{4 * 10 + 20, 2 * 20 + 10}));
}

TEST(UiTest, ImageNativeSizeGoesToItsRect) {
    Scene scene("S");
    auto* image = scene.CreateObject("Bg")->AddComponent<Image>();
    image->nativeSize = {1920, 1080};
    image->SetNativeSize();
    EXPECT_EQ(image->Size(), (Vector2{1920, 1080}));
    image->SetSize({10, 20});
    // The image holds no size of its own beside the rect: a size set through one is read back
    // through the other.
    EXPECT_EQ(RectOf(image->Owner()).Size(), (Vector2{10, 20}));
}

TEST(TextLayout, BreaksAtSpacesBetweenWideCharactersAndInsideTooLongWords) {
    // All cases use font size 20, so a narrow character takes 10 and a wide one 20. "hello world"
    // would need 110, more than 100, so the second line starts at character 6. The starts count
    // characters, not bytes: the no-break space takes two bytes in UTF-8, yet "ef" starts at 6.
    const struct {
        const char* text;
        float width;
        std::vector<int32_t> starts;
    } cases[] = {
        {"hello world foo", 100, {0, 6}},  // the space stays on the line it ends
        {"一二三四五", 50, {0, 2, 4}},     // wide characters take the full font size
        {"abcdefghij", 45, {0, 4, 8}},     // no break in the word: cut where it overflows
        {"ab\u00A0cd ef", 50, {0, 6}},     // a no-break space is no break
        {"ab中", 30, {0, 2}},              // narrow then wide: no break, cut
        {"ab   cd", 30, {0, 5}},           // spaces may pass the edge
        {"ab\ncd\n", 1000, {0, 3, 6}},     // own line feeds; a final one opens an empty line
        {"abc def ghi", 0, {0}},           // no width: no wrapping
        {"abc", std::numeric_limits<float>::quiet_NaN(), {0}},
        {"xyz", 5, {0, 1, 2}},  // narrower than one character: one per line
        {"", 10, {0}},
    };
    for (const auto& item : cases) {
        std::vector<int32_t> starts;
        for (const UILineInfo& line : LayoutText(item.text, 20, item.width))
            starts.push_back(line.startCharIdx);
        EXPECT_EQ(starts, item.starts) << item.text << " in " << item.width;
    }
    const auto lines = LayoutText("a\nb", 20, 0);
    // Vertical positions grow downwards by one line height, which equals the font size here.
    EXPECT_EQ(lines[1].topY, 20);
    EXPECT_EQ(lines[1].height, 20);
}

TEST(GraphicTest, MarkedGeometryIsRebuiltInTheRenderPhaseAndTheMomentIsSubscribable) {
    Runtime runtime;
    auto scene = std::make_unique<Scene>("S");
    SceneObject* object = scene->CreateObject("Text");
    RectOf(*object).SetSize({40, 40});
    auto* label = object->AddComponent<Label>();
    label->fontSize = 20;
    runtime.LoadScene(std::move(scene), LoadSceneMode::Single);
    int marks = 0;
    const int id = label->RegisterDirtyVerticesCallback([&] { ++marks; });
    std::vector<int32_t> seenByRenderHook;
    // The hook records the line count at the moment it runs. A value of 2 there shows that the new
    // text was already laid out within the same frame, before this hook.
    runtime.AddRenderHook([&] { seenByRenderHook.push_back(label->LineCount()); });

    // Six narrow characters need 60 in a rect 40 wide, so the text breaks after the space and the
    // second line starts at character 3. The space gets no quad, which leaves five quads of four
    // vertices and six indices each.
    label->SetText("ab cd!");
    EXPECT_EQ(marks, 1);
    EXPECT_TRUE(label->VerticesDirty());
    label->SetText("ab cd!");  // the same text marks nothing
    EXPECT_EQ(marks, 1);
    runtime.RunFrame();
    EXPECT_FALSE(label->VerticesDirty());
    EXPECT_EQ(label->LaidOutText(), "ab cd!");
    ASSERT_EQ(label->LineCount(), 2);
    EXPECT_EQ(label->Lines()[1].startCharIdx, 3);
    EXPECT_EQ(seenByRenderHook, std::vector<int32_t>{2}) << "rebuilt before later render hooks";
    EXPECT_EQ(label->GetMesh().vertices.size(), 5u * 4) << "one quad per visible character";
    EXPECT_EQ(label->GetMesh().indices.size(), 5u * 6);

    // The rect belongs to the object, not to the label, yet resizing it has to mark the label,
    // since the wrapping depends on the width.
    RectOf(*object).SetSize({200, 40});  // a new width lays it out again
    EXPECT_EQ(marks, 2);
    runtime.RunFrame();
    EXPECT_EQ(label->LineCount(), 1);

    // Once unregistered, the callback no longer counts, so marks stays at 2 although the new text
    // does mark the label. The mark is kept while the object is inactive and is used up in the
    // first frame after it becomes active again.
    label->UnregisterDirtyVerticesCallback(id);
    object->SetActive(false);
    label->SetText("x");
    runtime.RunFrame();
    EXPECT_TRUE(label->VerticesDirty()) << "an inactive graphic waits";
    EXPECT_EQ(marks, 2);
    object->SetActive(true);
    runtime.RunFrame();
    EXPECT_EQ(label->LaidOutText(), "x");
}

TEST(GraphicTest, AGraphicMarkedBeforeAnyRuntimeIsRebuiltOnceItsSceneIsLoaded) {
    auto scene = std::make_unique<Scene>("S");
    auto* label = scene->CreateObject("Text")->AddComponent<Label>();
    // The text is set while no runtime exists, so the mark has to last until the scene is loaded
    // and a frame runs.
    label->SetText("early");
    Runtime runtime;
    runtime.LoadScene(std::move(scene), LoadSceneMode::Single);
    runtime.RunFrame();
    EXPECT_EQ(label->LaidOutText(), "early");
}

// Draws nothing through the vertex builder; the legacy switch decides
// whether that step runs at all.
class Blank : public MaskableGraphic {
public:
    using Graphic::useLegacyMeshGeneration;
    // Counts the runs of the vertex builder step, so a test can tell which of the two paths
    // Rebuild took.
    int populated = 0;

protected:
    void OnPopulateMesh(VertexHelper& vh) override {
        ++populated;
        vh.Clear();
    }
};

TEST(GraphicTest, TheLegacySwitchChoosesBetweenTheLegacyMeshAndTheVertexBuilderStep) {
    Scene scene("S");
    SceneObject* object = scene.CreateObject("Area");
    RectOf(*object).SetSize({30, 10});
    auto* blank = object->AddComponent<Blank>();
    EXPECT_TRUE(blank->useLegacyMeshGeneration());
    // Rebuild is called directly, so neither a runtime nor a frame is needed. The legacy mesh is a
    // quad over the whole rect, with vertex 2 at the corner opposite the origin.
    blank->Rebuild();
    EXPECT_EQ(blank->populated, 0);
    ASSERT_EQ(blank->GetMesh().vertices.size(), 4u);
    EXPECT_EQ(blank->GetMesh().vertices[2].position, (Vector2{30, 10}));

    blank->useLegacyMeshGeneration(false);
    blank->Rebuild();
    EXPECT_EQ(blank->populated, 1);
    EXPECT_TRUE(blank->GetMesh().vertices.empty());

    VertexHelper vh;
    vh.AddVert({});
    // One vertex exists, so index 1 points at nothing. The whole triangle is refused and none of
    // its indices is stored.
    EXPECT_FALSE(vh.AddTriangle(0, 0, 1));
    EXPECT_EQ(vh.currentIndexCount(), 0);
}

TEST(RaysTest, TheTopmostShownRayTargetReceivesTheTapAndItsButtonReacts) {
    Runtime runtime;
    auto scene = std::make_unique<Scene>("S");
    SceneObject* panel = scene->CreateObject("Panel");
    RectOf(*panel).size = {400, 300};
    RectOf(*panel).position = {100, 50};
    panel->AddComponent<Image>();
    SceneObject* buttonObject = scene->CreateObject("Button", panel);
    RectOf(*buttonObject).size = {100, 40};
    RectOf(*buttonObject).position = {10, 10};  // screen 110..210 x 60..100
    buttonObject->AddComponent<Image>();
    auto* button = buttonObject->AddComponent<Button>();
    SceneObject* caption = scene->CreateObject("Caption", buttonObject);
    // The caption covers only the upper left 50 x 20 of the button. A tap at (115, 65) therefore
    // meets the caption first, while (200, 90) meets the button's own image.
    RectOf(*caption).size = {50, 20};
    auto* captionLabel = caption->AddComponent<Label>();
    runtime.LoadScene(std::move(scene), LoadSceneMode::Single);
    int clicks = 0;
    button->OnClick().AddListener([&] { ++clicks; });

    EXPECT_EQ(Rays::Tap({115, 65}), captionLabel) << "the child lies over its button";
    EXPECT_EQ(clicks, 1) << "the tap bubbles up to the button";
    EXPECT_EQ(Rays::Tap({200, 90}), buttonObject->GetComponent<Image>());
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(Rays::Tap({210, 100}), panel->GetComponent<Image>()) << "right and bottom edges are outside";
    EXPECT_EQ(Rays::Tap({99, 49}), nullptr);
    EXPECT_EQ(clicks, 2);

    // A graphic that is no ray target lets the ray through to what lies below it. Topmost only
    // asks what is hit, whereas Tap also clicks.
    captionLabel->raycastTarget = false;
    EXPECT_EQ(Rays::Topmost({115, 65}), buttonObject->GetComponent<Image>());
    buttonObject->SetLocalScale({0, 0, 0});
    EXPECT_EQ(Rays::Topmost({115, 65}), panel->GetComponent<Image>()) << "a zero scale hides";
    buttonObject->SetLocalScale(Vector3::One());
    button->interactable = false;
    Rays::Tap({115, 65});
    EXPECT_EQ(clicks, 2);
}

TEST(EventSystemTest, KeysWalkAndPressButtonsAndTapsGoThroughTheRays) {
    Runtime runtime;
    auto scene = std::make_unique<Scene>("S");
    std::vector<Button*> buttons;
    std::string pressed;
    for (int i = 0; i < 3; ++i) {
        SceneObject* object = scene->CreateObject("B" + std::to_string(i));
        RectOf(*object).size = {100, 20};
        // The buttons are 20 high and 30 apart, so they cover y 0..20, 30..50 and 60..80.
        RectOf(*object).position = {0, 30.0f * static_cast<float>(i)};
        object->AddComponent<Image>();
        buttons.push_back(object->AddComponent<Button>());
        buttons.back()->OnClick().AddListener([&pressed, i] { pressed += std::to_string(i); });
    }
    buttons[1]->Owner().SetActive(false);
    auto* events = scene->CreateObject("EventSystem")->AddComponent<EventSystem>();
    runtime.LoadScene(std::move(scene), LoadSceneMode::Single);
    // The events are cleared after the frame, so that a later frame does not handle them again.
    const auto frame = [&](std::vector<Event> input) {
        Input::SetFrameEvents(input);
        runtime.RunFrame();
        Input::SetFrameEvents({});
    };
    frame({Event::Key(KeyCode::Return)});
    EXPECT_EQ(pressed, "") << "nothing selected yet";
    frame({Event::Key(KeyCode::Tab), Event::Key(KeyCode::Return)});
    EXPECT_EQ(events->Selected(), buttons[0]);
    frame({Event::Key(KeyCode::DownArrow), Event::Key(KeyCode::KeypadEnter)});
    EXPECT_EQ(events->Selected(), buttons[2]) << "the inactive button is skipped";
    // The events of one frame are handled in order. From button 2, Tab wraps round to 0, Shift+Tab
    // goes back to 2, the up arrow skips the inactive button 1 and reaches 0, and Return presses
    // it, which adds the last "0" of "020".
    frame({Event::Key(KeyCode::Tab), Event::Key(KeyCode::Tab, EventModifiers::Shift),
           Event::Key(KeyCode::UpArrow), Event::Key(KeyCode::Return)});
    EXPECT_EQ(pressed, "020");
    // The first tap falls in button 2 at y 60..80. The second falls where the inactive button 1
    // lies, at y 30..50, and presses nothing.
    frame({Event::Tap({50, 65}), Event::Tap({50, 45})});
    EXPECT_EQ(pressed, "0202");

    DrawList list;
    AppendUiDrawList(list, buttons[2]);
    // Each of the two active buttons gives one entry and the inactive one gives none, so the
    // selected button 2 is the second entry.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].kind, DrawKind::Window);
    EXPECT_TRUE(list[1].highlighted);
    EXPECT_EQ(list[1].rect, (Rect{0, 60, 100, 20}));
}

}  // namespace
