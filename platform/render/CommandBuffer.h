#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/render/Material.h"
#include "platform/render/RenderTexture.h"

namespace Engine::Rendering {

// Where a blit reads or writes: the camera's own colour target, a target
// named by a shader property (a temporary or a global texture), or a render
// texture.
class RenderTargetIdentifier {
public:
    enum class Kind { CameraTarget, Property, Texture };

    // The camera's own colour target.
    RenderTargetIdentifier() = default;
    explicit RenderTargetIdentifier(std::string propertyName);
    // A missing texture makes an identifier that resolves to nothing.
    explicit RenderTargetIdentifier(std::shared_ptr<RenderTexture> texture);

    Kind kind() const { return m_Kind; }
    const std::string& name() const { return m_Name; }
    const std::shared_ptr<RenderTexture>& texture() const { return m_Texture; }
    // "camera", the property name, the texture's name or "<no texture>".
    std::string ToString() const;

    bool operator==(const RenderTargetIdentifier&) const = default;

private:
    Kind m_Kind = Kind::CameraTarget;
    std::string m_Name;
    std::shared_ptr<RenderTexture> m_Texture;
};

// A render target named by a shader property; the default handle is the
// sentinel for the camera's own target.
class RenderTargetHandle {
public:
    static const RenderTargetHandle CameraTarget;

    RenderTargetHandle() = default;
    explicit RenderTargetHandle(std::string propertyName)
        : m_Name(std::move(propertyName)), m_CameraTarget(false) {}

    const std::string& name() const { return m_Name; }
    RenderTargetIdentifier Identifier() const;

    bool operator==(const RenderTargetHandle&) const = default;

private:
    std::string m_Name;
    bool m_CameraTarget = true;
};

struct GetTemporaryCommand {
    std::string name;
    RenderTextureDescriptor descriptor;
    FilterMode filter;
};

struct ReleaseTemporaryCommand {
    std::string name;
};

// A blit without material is a plain copy.
struct BlitCommand {
    RenderTargetIdentifier source;
    RenderTargetIdentifier destination;
    std::shared_ptr<Material> material;
    int32_t pass = -1;
};

using RenderCommand = std::variant<GetTemporaryCommand, ReleaseTemporaryCommand, BlitCommand>;

// Records commands; the render context runs them.
class CommandBuffer {
public:
    explicit CommandBuffer(std::string name = {}) : m_Name(std::move(name)) {}

    const std::string& name() const { return m_Name; }
    void name(std::string value) { m_Name = std::move(value); }

    void GetTemporaryRT(const std::string& propertyName, const RenderTextureDescriptor& descriptor,
                        FilterMode filter);
    void ReleaseTemporaryRT(const std::string& propertyName);
    void Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& destination);
    void Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& destination,
              std::shared_ptr<Material> material, int32_t pass);

    const std::vector<RenderCommand>& Commands() const { return m_Commands; }
    void Clear() { m_Commands.clear(); }

private:
    std::string m_Name;
    std::vector<RenderCommand> m_Commands;
};

// Reuses command buffers. Safe on any thread.
class CommandBufferPool {
public:
    static CommandBuffer* Get();
    static CommandBuffer* Get(const std::string& name);
    // Clears the buffer and keeps it for the next Get; null is ignored.
    static void Release(CommandBuffer* buffer);
};

}  // namespace Engine::Rendering
