#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/render/CommandBuffer.h"
#include "platform/render/Material.h"
#include "platform/render/RenderPipeline.h"

namespace Greyholt {

namespace Render = Engine::Rendering;

// Copies the camera's colour target through shader pass blitShaderPassIndex
// of its material, into the camera target (by way of a temporary) or into a
// named render target.
class HLRenderPass : public Render::ScriptableRenderPass {
public:
    HLRenderPass(std::string passname, Render::RenderPassEvent _event, std::shared_ptr<Render::Material> _mat,
                 float contrast);

    std::shared_ptr<Render::Material> mMat;
    int32_t blitShaderPassIndex = 0;

    Render::FilterMode filterMode() const { return m_filterMode; }
    void filterMode(Render::FilterMode mode) { m_filterMode = mode; }

    void Setup(const Render::RenderTargetIdentifier& src, const Render::RenderTargetHandle& dest);

    void Execute(Render::ScriptableRenderContext& context, Render::RenderingData& renderingData) override;
    void FrameCleanup(Render::CommandBuffer& cmd) override;

private:
    // Without a material the blit is a plain copy.
    void BlitThroughMaterial(Render::CommandBuffer& cmd, const Render::RenderTargetIdentifier& from,
                             const Render::RenderTargetIdentifier& to) const;

    Render::FilterMode m_filterMode = Render::FilterMode::Point;
    Render::RenderTargetIdentifier source;
    Render::RenderTargetHandle destination;
    Render::RenderTargetHandle m_temporaryColorTexture;
    std::string m_ProfilerTag;
};

class CustomRenderPassFeature : public Render::ScriptableRendererFeature {
public:
    enum class Target : int32_t { Color = 0, Texture = 1 };

    struct HLSettings {
        Render::RenderPassEvent renderPassEvent = Render::RenderPassEvent::AfterRenderingSkybox;
        std::shared_ptr<Render::Material> mMat;
        Target destination = Target::Color;
        int32_t blitMaterialPassIndex = -1;
        std::string textureId = "_ScreenTexture";
        float contrast = 0.5f;
    };

    HLSettings settings;

    void Create() override;
    void AddRenderPasses(Render::ScriptableRenderer& renderer, Render::RenderingData& renderingData) override;

private:
    Render::RenderTargetHandle m_renderTargetHandle;
    std::shared_ptr<HLRenderPass> m_ScriptablePass;
};

}  // namespace Greyholt
