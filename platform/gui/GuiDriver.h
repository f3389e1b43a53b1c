#pragma once

#include <functional>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/gui/Terminal.h"

namespace Engine {

// Runs a runtime's frames with a GUI front end: the front end's keys feed
// the frame's key query and its GUI passes, its screen size the runtime's
// screen, and the frame's draw list goes back to it. One driver per runtime
// at a time: destroying it restores the runtime's plain GUI phase.
class GuiDriver {
public:
    GuiDriver(Runtime& runtime, FrontEnd& frontEnd);
    ~GuiDriver();
    GuiDriver(const GuiDriver&) = delete;
    GuiDriver& operator=(const GuiDriver&) = delete;

    void RunFrame();
    // Draws under the GUI's own draw list in every frame presented (a
    // retained UI, say); null for nothing.
    void SetUnderlay(std::function<void(DrawList&)> underlay) { m_Underlay = std::move(underlay); }
    // The front end is done or the application asked to quit.
    bool Finished() const;

private:
    Runtime& m_Runtime;
    FrontEnd& m_FrontEnd;
    std::vector<Event> m_Events;
    Vector2 m_Screen;
    std::function<void(DrawList&)> m_Underlay;
};

}  // namespace Engine
