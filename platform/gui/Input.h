#pragma once

#include <span>

#include "platform/gui/Event.h"

// The per-frame key query: the keys that went down during the current frame,
// set by whoever feeds the frame its input (GuiDriver) before the frame runs.
namespace Engine::Input {

bool GetKeyDown(KeyCode key);
// The frame's key-down and tap events, in the order they came.
std::span<const Event> FrameEvents();
void SetFrameEvents(std::span<const Event> events);

}  // namespace Engine::Input
