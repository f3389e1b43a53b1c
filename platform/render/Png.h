#pragma once

#include <filesystem>

#include "platform/render/RenderTexture.h"

namespace Engine::Rendering {

// Writes the texture as an 8-bit RGBA PNG file (channels clamped to 0..1).
// A failure is logged at error level and returns false.
bool WritePng(const RenderTexture& texture, const std::filesystem::path& path);

}  // namespace Engine::Rendering
