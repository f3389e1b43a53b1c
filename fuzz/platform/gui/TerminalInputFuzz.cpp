// Terminal bytes and key scripts: decoded in uneven reads, played with
// their waits, typed into a focused field inside a scroll view, drawn on a
// small grid.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Engine;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    KeyDecoder decoder;
    std::vector<Event> events;
    for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 7 + 1) {
        for (const Event& e : decoder.Feed(bytes.substr(at, step))) events.push_back(e);
    }
    for (const auto& step : ParseKeyScript(bytes))
        events.insert(events.end(), step.keys.begin(), step.keys.end());
    // Played against a clock that moves 10 ms a frame, waits included.
    KeyScriptPlayer script(bytes, std::chrono::milliseconds(50));
    const KeyScriptPlayer::Clock::time_point start{};
    for (int frame = 0; frame < 1000 && !script.Done(); ++frame)
        script.Next(start + std::chrono::milliseconds(10 * frame), bytes.substr(0, 16));

    GuiSystem& gui = GuiSystem::Instance();
    gui.Reset();
    GUI::FocusControl("field");
    std::string text(bytes.substr(0, 64));
    float offset = 1e9f;
    gui.RunFrame({200, 120}, events, [&] {
        gui.Invoke([&] {
            GUILayout::Window(
                1, {0, 0, 200, 120},
                [&](int32_t) {
                    offset = GUILayout::BeginScrollView({0, offset}, false, true).y;
                    GUILayout::Label(text);
                    GUILayout::EndScrollView();
                    GUI::SetNextControlName("field");
                    text = GUILayout::TextField(text, 40);
                },
                text);
        });
    });
    RenderText(gui.LastDrawList(), 20, 6);
    return 0;
}
