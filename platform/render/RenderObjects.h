/*
 * Declares a configurable feature and the pass it builds. The feature's settings are read in
 * Create, which must run before AddRenderPasses has a pass to enqueue. The pass holds its own
 * copies of the tag, filter and camera overrides, so it does not depend on the feature afterwards.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/RenderPipeline.h"

namespace Engine::Rendering {

// The stock pass that draws the scene objects passing its filter.
class RenderObjectsPass : public ScriptableRenderPass {
public:
    RenderObjectsPass(std::string profilerTag, RenderPassEvent renderPassEvent,
                      std::vector<std::string> shaderTags, RenderQueueType renderQueueType, int32_t layerMask,
                      CameraOverrides cameraSettings);

    void Execute(ScriptableRenderContext& context, RenderingData& renderingData) override;

private:
    std::string m_ProfilerTag;
    ObjectFilter m_Filter;
    CameraOverrides m_CameraSettings;
};

// The stock feature: one render-objects pass made from its settings.
class RenderObjects : public ScriptableRendererFeature {
public:
    struct FilterSettings {
        RenderQueueType renderQueueType = RenderQueueType::Opaque;
        // -1 has all 32 bits set, which selects layers 0 to 31.
        int32_t layerMask = -1;
        std::vector<std::string> passNames;
    };

    struct RenderObjectsSettings {
        std::string passTag = "RenderObjectsFeature";
        RenderPassEvent renderPassEvent = RenderPassEvent::AfterRenderingOpaques;
        FilterSettings filterSettings;
        CameraOverrides cameraSettings;
    };

    RenderObjectsSettings settings;

    void Create() override;
    void AddRenderPasses(ScriptableRenderer& renderer, RenderingData& renderingData) override;

private:
    // Null until Create runs, and replaced by each further Create; a renderer's queue shares
    // ownership.
    std::shared_ptr<RenderObjectsPass> renderObjectsPass;
};

}  // namespace Engine::Rendering
