/*
 * Turns a feature's settings into one pass that is enqueued for each camera and, when executed,
 * asks the context to draw the objects matching its filter.
 */
#include "platform/render/RenderObjects.h"

namespace Engine::Rendering {

RenderObjectsPass::RenderObjectsPass(std::string profilerTag, RenderPassEvent event,
                                     std::vector<std::string> shaderTags, RenderQueueType renderQueueType,
                                     int32_t layerMask, CameraOverrides cameraSettings)
    : m_ProfilerTag(std::move(profilerTag)),
      m_Filter{renderQueueType, layerMask, std::move(shaderTags)},
      m_CameraSettings(cameraSettings) {
    // A base class member cannot go in the initializer list, so it is set here.
    renderPassEvent = event;
}

void RenderObjectsPass::Execute(ScriptableRenderContext& context, RenderingData&) {
    context.DrawObjects(m_ProfilerTag, m_Filter, m_CameraSettings);
}

void RenderObjects::Create() {
    // The settings are copied into a new pass, so later edits need another Create.
    renderObjectsPass = std::make_shared<RenderObjectsPass>(
        settings.passTag, settings.renderPassEvent, settings.filterSettings.passNames,
        settings.filterSettings.renderQueueType, settings.filterSettings.layerMask, settings.cameraSettings);
}

void RenderObjects::AddRenderPasses(ScriptableRenderer& renderer, RenderingData&) {
    renderer.EnqueuePass(renderObjectsPass);
}

}  // namespace Engine::Rendering
