/*
 * Checks two UI components inside a running scene: a label that rewrites its own text so that
 * lines do not begin with punctuation, and an invisible graphic that catches taps. A test sets
 * text on a label of known width, runs frames and compares both the stored text and the lines of
 * the latest layout. The two can differ, because the first frame lays out the text as given and
 * then rewrites it, so the new breaks show up one frame later.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Utf8.h"
#include "platform/engine/Engine.h"
#include "platform/ui/UiInput.h"
#include "publisher_sdk/TextComponents.h"

using namespace Engine;
using ferrowsdk::FerrowEmptyForRaycast;
using ferrowsdk::TextFit;

namespace {

// Looks like a plain space when printed, so the expected strings spell it out by name.
const std::string Nbsp = "\u00A0";

// One TextFit 20 pixels high per line (a wide character 20 wide, a narrow
// one 10) in a rect `width` wide.
struct TextFitScene {
    Runtime runtime;
    // Points into the scene that `runtime` owns once it is loaded; it must not be used after the
    // runtime is gone.
    TextFit* label = nullptr;

    explicit TextFitScene(float width, std::string text = {}) {
        auto scene = std::make_unique<Scene>("S");
        SceneObject* object = scene->CreateObject("Text");
        RectOf(*object).size = {width, 200};
        label = object->AddComponent<TextFit>();
        label->fontSize = 20;
        // Written to the field directly and not through SetText.
        label->text = std::move(text);
        // Moving the scene hands over ownership without moving its objects, so `label` stays
        // valid.
        runtime.LoadScene(std::move(scene), LoadSceneMode::Single);
    }

    // The label's lines as its latest layout shows them.
    std::vector<std::string> ShownLines() const {
        std::vector<std::string> lines;
        const std::string& text = label->LaidOutText();
        const auto& layout = label->Lines();
        // `pos` counts bytes of the UTF-8 text while `index` counts decoded characters, the unit
        // of startCharIdx. Mixing them up would cut wide characters apart.
        size_t pos = 0;
        for (size_t line = 0, index = 0; line < layout.size(); ++line) {
            // A line ends where the next one starts. The last line has no successor, so its end is
            // the largest size_t and only the end of the text stops it.
            const size_t end = line + 1 < layout.size() ? static_cast<size_t>(layout[line + 1].startCharIdx)
                                                        : static_cast<size_t>(-1);
            std::string shown;
            while (pos < text.size() && index < end) {
                const size_t start = pos;
                Utf8::Decode(text, pos);
                ++index;
                // A line feed takes up a character index but is left out of the shown line.
                if (text[start] != '\n') shown.append(text, start, pos - start);
            }
            lines.push_back(shown);
        }
        return lines;
    }
};

TEST(TextFitTest, SpacesBecomeNoBreakSpacesAndBreakOnlyWhereTextWithoutSpacesBreaks) {
    TextFitScene scene(100);
    scene.label->SetText("hello big world");
    EXPECT_EQ(scene.label->Text(), "hello" + Nbsp + "big" + Nbsp + "world");
    scene.runtime.RunFrame();
    // No break at the former spaces: cut inside where the line is full.
    EXPECT_EQ(scene.ShownLines(), (std::vector<std::string>{"hello" + Nbsp + "big" + Nbsp, "world"}));
    scene.label->SetText("nospaces");
    EXPECT_EQ(scene.label->Text(), "nospaces");
}

// After the frame of the first layout the text is rewritten; later frames
// keep it as it is.
TEST(TextFitTest, LinesAfterTheFirstDoNotStartWithPunctuation) {
    // At width 100 a line holds five wide characters, so in the first case the comma would open
    // line two; a line feed before 五 takes 五 down with it. With several marks in a row the break
    // goes before the character ahead of the first mark. A first line made up of punctuation or
    // no-break spaces offers no such character and stays as it is. In "abc\n\n，" the later lines
    // start at 4 and 5, past the four characters left once the line feeds are gone.
    const struct {
        const char* name;
        float width;
        std::string text;
        std::string rewritten;
    } cases[] = {
        {"comma starts line two", 100, "一二三四五，六七", "一二三四\n五，六七"},
        {"three marks in a row", 100, "一二三四五。！？六", "一二三四\n五。！？六"},
        {"scan ends after a line feed of this run", 40, "一二，。三", "一\n二，。三"},
        {"first line all punctuation", 100, "。。。。。，一", "。。。。。，一"},
        {"first line all no-break spaces", 100,
         Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + "，a",
         Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + Nbsp + "，a"},
        {"own line feeds go", 1000, "ab\ncd\n", "abcd"},
        {"listed start past the shortened text", 1000, "abc\n\n，", "abc，"},
        {"one line", 1000, "一二，三", "一二，三"},
        {"symbols are no punctuation", 40, "一二+=三", "一二+=三"},
    };
    for (const auto& item : cases) {
        TextFitScene scene(item.width, item.text);
        scene.runtime.RunFrame();
        EXPECT_EQ(scene.label->Text(), item.rewritten) << item.name;
        // Runs frames two to five, to show that the rewritten text is a fixed point and gains no
        // further line feeds.
        for (int frame = 0; frame < 4; ++frame) {
            scene.runtime.RunFrame();
            EXPECT_EQ(scene.label->Text(), item.rewritten) << item.name << ", frame " << frame + 2;
        }
    }
}

TEST(TextFitTest, AnUnchangedTextCausesNoFurtherLayoutAndAMovedOneIsLaidOutEveryFrame) {
    TextFitScene still(1000, "一二，三");
    still.runtime.RunFrame();
    EXPECT_FALSE(still.label->VerticesDirty());

    TextFitScene moved(100, "一二三四五，六七");
    for (int frame = 0; frame < 3; ++frame) {
        moved.runtime.RunFrame();
        EXPECT_TRUE(moved.label->VerticesDirty())
            << "each run assigns the text without and with its line feed";
        // These characters take three bytes in UTF-8, so substr(0, 3) is the first character of
        // line two. Frame 0 still shows the layout made before the rewrite, with the comma in
        // front.
        EXPECT_EQ(moved.ShownLines()[1].substr(0, 3), frame == 0 ? "，" : "五") << frame;
    }
}

TEST(TextFitTest, SeveralMovesReachTheirFinalBreaksOverSuccessiveFramesThenStayStill) {
    TextFitScene scene(40, "好的，好的，好的，好的。");
    std::vector<std::string> texts;
    for (int frame = 0; frame < 6; ++frame) {
        scene.runtime.RunFrame();
        texts.push_back(scene.label->Text());
    }
    EXPECT_EQ(texts[0], "好\n的，好\n的，好\n的，好的。")
        << "the last move needs the layout of the first ones";
    // A line holds two wide characters here. In the text of the first frame the closing 好的。 does
    // not fit, so the next layout puts 。 at the start of a line, and that run adds the fourth line
    // feed.
    const std::string final = "好\n的，好\n的，好\n的，好\n的。";
    for (size_t frame = 1; frame < texts.size(); ++frame) EXPECT_EQ(texts[frame], final) << frame;
    EXPECT_EQ(scene.ShownLines(),
              (std::vector<std::string>{"好", "的，", "好", "的，", "好", "的，", "好", "的。"}));
}

TEST(FerrowEmptyForRaycastTest, OverAButtonItCatchesTheTapsInItsAreaAndShowsNothing) {
    Runtime runtime;
    auto scene = std::make_unique<Scene>("S");
    SceneObject* buttonObject = scene->CreateObject("Button");
    RectOf(*buttonObject).size = {200, 40};
    buttonObject->AddComponent<Image>();
    auto* button = buttonObject->AddComponent<Button>();
    SceneObject* caption = scene->CreateObject("Caption", buttonObject);
    RectOf(*caption).size = {200, 20};
    caption->AddComponent<Label>()->SetText("Press");
    // A root object of its own, not a child of the button, so a tap it catches has no button among
    // its parents.
    SceneObject* cover = scene->CreateObject("Cover");
    RectOf(*cover).size = {100, 40};  // the button's left half
    auto* empty = cover->AddComponent<FerrowEmptyForRaycast>();
    runtime.LoadScene(std::move(scene), LoadSceneMode::Single);
    runtime.RunFrame();
    int clicks = 0;
    button->OnClick().AddListener([&] { ++clicks; });

    EXPECT_FALSE(empty->useLegacyMeshGeneration());
    EXPECT_TRUE(empty->raycastTarget);
    EXPECT_EQ(Rays::Tap({10, 10}), empty);
    // Close to the far corner of the 100 by 40 cover, so its whole area counts and not just the
    // middle.
    EXPECT_EQ(Rays::Tap({99, 39}), empty);
    EXPECT_EQ(clicks, 0);
    // x = 150 lies beyond the cover's 100 but within the button's 200, so this tap gets through.
    Rays::Tap({150, 10});
    EXPECT_EQ(clicks, 1);

    EXPECT_TRUE(empty->GetMesh().vertices.empty());
    DrawList list;
    AppendUiDrawList(list, nullptr);
    ASSERT_EQ(list.size(), 2u) << "the button's box and caption, nothing for the cover";
    EXPECT_EQ(list[1].text, "Press");
}

}  // namespace
