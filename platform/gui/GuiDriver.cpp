/*
 * Runs a runtime frame between reading a front end's input and presenting the draw list, with
 * m_Screen and m_Events filled first because the installed GUI runner reads them during the frame.
 */
#include "platform/gui/GuiDriver.h"

#include <cmath>

#include "platform/gui/Input.h"

namespace Engine {

GuiDriver::GuiDriver(Runtime& runtime, FrontEnd& frontEnd) : m_Runtime(runtime), m_FrontEnd(frontEnd) {
    // The runner captures this, so the destructor must take it out of the runtime.
    m_Runtime.SetGuiRunner(
        [this](const std::function<void()>& pass) {
            GuiSystem::Instance().RunFrame(m_Screen, m_Events, pass);
        },
        [](const std::function<void()>& onGui) { GuiSystem::Instance().Invoke(onGui); });
}

GuiDriver::~GuiDriver() {
    m_Runtime.SetGuiRunner(nullptr);
}

void GuiDriver::RunFrame() {
    m_Screen = m_FrontEnd.ScreenSize();
    m_Runtime.Services().screenWidth = static_cast<int>(std::lround(m_Screen.x));
    m_Runtime.Services().screenHeight = static_cast<int>(std::lround(m_Screen.y));
    m_Events = m_FrontEnd.ReadEvents();
    Input::SetFrameEvents(m_Events);
    m_Runtime.RunFrame();
    Input::SetFrameEvents({});
    if (!m_Underlay) {
        m_FrontEnd.Present(GuiSystem::Instance().LastDrawList());
        return;
    }
    DrawList list;
    m_Underlay(list);
    const DrawList& gui = GuiSystem::Instance().LastDrawList();
    // RenderText lets later commands overwrite earlier ones, so the GUI goes last to cover the
    // underlay.
    list.insert(list.end(), gui.begin(), gui.end());
    m_FrontEnd.Present(list);
}

bool GuiDriver::Finished() const {
    return m_FrontEnd.Finished() || m_Runtime.QuitRequested();
}

}  // namespace Engine
