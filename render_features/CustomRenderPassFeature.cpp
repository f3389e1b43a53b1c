/*
 * Blits the camera's colour through a material, either back onto the camera or into a named
 * target. Create builds the pass from the settings, AddRenderPasses hands it the source and
 * destination and queues it, and Execute records the blits into a pooled command buffer. Setup has
 * to come before Execute and FrameCleanup, because both act on the destination it stored.
 */
#include "render_features/CustomRenderPassFeature.h"

#include <algorithm>

#include "platform/engine/EngineLog.h"

namespace Greyholt {

HLRenderPass::HLRenderPass(std::string passname, Render::RenderPassEvent _event,
                           std::shared_ptr<Render::Material> _mat, float contrast)
    : mMat(std::move(_mat)),
      m_temporaryColorTexture("temporaryColorTexture"),
      m_ProfilerTag(std::move(passname)) {
    // A base class member, so it is assigned here and cannot stand in the initialiser list.
    renderPassEvent = _event;
    // The only place the contrast reaches the material: a later change of the
    // setting takes effect when the feature is created again.
    if (mMat) mMat->SetFloat("_Contrast", contrast);
}

void HLRenderPass::Setup(const Render::RenderTargetIdentifier& src, const Render::RenderTargetHandle& dest) {
    source = src;
    destination = dest;
}

void HLRenderPass::BlitThroughMaterial(Render::CommandBuffer& cmd, const Render::RenderTargetIdentifier& from,
                                       const Render::RenderTargetIdentifier& to) const {
    if (mMat) {
        cmd.Blit(from, to, mMat, blitShaderPassIndex);
    } else {
        cmd.Blit(from, to);
    }
}

void HLRenderPass::Execute(Render::ScriptableRenderContext& context, Render::RenderingData& renderingData) {
    Render::CommandBuffer* cmd = Render::CommandBufferPool::Get(m_ProfilerTag);
    Render::RenderTextureDescriptor desc = renderingData.cameraData.cameraTargetDescriptor;
    // The blits write colour only, so the temporary gets no depth buffer.
    desc.depthBufferBits = 0;
    // One texture cannot be both read and written by a blit, so the effect goes from source to
    // temporary and is then copied back. The copy uses no material, otherwise the effect would be
    // applied twice.
    if (destination == Render::RenderTargetHandle::CameraTarget) {
        cmd->GetTemporaryRT(m_temporaryColorTexture.name(), desc, m_filterMode);
        BlitThroughMaterial(*cmd, source, m_temporaryColorTexture.Identifier());
        cmd->Blit(m_temporaryColorTexture.Identifier(), source);
    } else {
        BlitThroughMaterial(*cmd, source, destination.Identifier());
    }
    context.ExecuteCommandBuffer(*cmd);
    Render::CommandBufferPool::Release(cmd);
}

void HLRenderPass::FrameCleanup(Render::CommandBuffer& cmd) {
    // This must stay the same test as in Execute, so that the temporary is released just when it
    // was taken.
    if (destination == Render::RenderTargetHandle::CameraTarget) {
        cmd.ReleaseTemporaryRT(m_temporaryColorTexture.name());
    }
}

void CustomRenderPassFeature::Create() {
    const int32_t upper = settings.mMat ? settings.mMat->passCount() - 1 : 1;
    settings.blitMaterialPassIndex = std::max(-1, std::min(settings.blitMaterialPassIndex, upper));
    m_ScriptablePass = std::make_shared<HLRenderPass>("HLPostEffectRender", settings.renderPassEvent,
                                                      settings.mMat, settings.contrast);
    m_renderTargetHandle = Render::RenderTargetHandle(settings.textureId);
}

void CustomRenderPassFeature::AddRenderPasses(Render::ScriptableRenderer& renderer, Render::RenderingData&) {
    const Render::RenderTargetIdentifier src = renderer.cameraColorTarget();
    const Render::RenderTargetHandle dest = settings.destination == Target::Color
                                                ? Render::RenderTargetHandle::CameraTarget
                                                : m_renderTargetHandle;
    // Without a material nothing is queued and the camera's picture stays as it was.
    if (!settings.mMat) {
        Engine::Debug::LogWarning("丢失blit材质");
        return;
    }
    if (!m_ScriptablePass) return;  // not created yet
    m_ScriptablePass->Setup(src, dest);
    renderer.EnqueuePass(m_ScriptablePass);
}

}  // namespace Greyholt
