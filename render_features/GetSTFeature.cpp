/*
 * Grabs the picture of one named camera into a render texture, filtered by a chain of materials.
 * Create builds the pass and fixes its render texture; AddRenderPasses then gives it the colour
 * target, the material list and the scale before queuing it. In the pass, Configure takes the
 * scaled temporaries, Execute draws and blits between them, and FrameCleanup gives them back. The
 * material list is shared by pointer, so the feature's destructor has to detach it from the pass.
 */
#include "render_features/GetSTFeature.h"

#include <cmath>

#include "platform/engine/EngineLog.h"

namespace Greyholt {
namespace {

// One side of a temporary scaled from the camera target: the 32-bit float
// product truncated toward zero, at least 1 (also for a non-finite product)
// and at most the pipeline's largest texture side.
int32_t ScaledSide(int32_t side, float scale) {
    // At scale 0.5 a side of 1080 gives 540, 5 gives 2.5 and so 2, and 1 gives 0.5, which is
    // raised to 1.
    const float product = static_cast<float>(side) * scale;
    // NaN fails every comparison, so without the finite test it would reach the cast below.
    // Infinity also ends here and gives 1, not the maximum.
    if (!std::isfinite(product) || product < 1.0f) return 1;
    // Tested before the cast, since converting a float outside the range of int32_t is undefined.
    if (product >= static_cast<float>(Render::kMaxTextureSize)) return Render::kMaxTextureSize;
    return static_cast<int32_t>(product);
}

}  // namespace

GetSTFPass::GetSTFPass(std::string profilerTag, Render::RenderPassEvent passEvent,
                       std::vector<std::string> shaderTags, Render::RenderQueueType renderQueueType,
                       int32_t layerMask, Render::CameraOverrides cameraSettings)
    : RenderObjectsPass(std::move(profilerTag), passEvent, std::move(shaderTags), renderQueueType, layerMask,
                        cameraSettings),
      m_pUISTexId("_UISTex"),
      m_pHRT("_UIHTex"),
      m_pVRT("_UIVTex") {}

void GetSTFPass::SetUp(const Render::RenderTargetIdentifier& pSTex,
                       const std::vector<std::shared_ptr<Render::Material>>& szMats, float fScale) {
    m_pSTexId = pSTex;
    m_szMats = &szMats;
    m_fScale = fScale;
}

void GetSTFPass::SetRT(const std::shared_ptr<Render::RenderTexture>& pRt) {
    // Called from Create only, so another render texture in the feature takes effect when Create
    // runs again.
    m_pCamTagId = Render::RenderTargetIdentifier(pRt);
}

void GetSTFPass::Configure(Render::CommandBuffer& cmd,
                           const Render::RenderTextureDescriptor& cameraTextureDescriptor) {
    Render::RenderTextureDescriptor desc = cameraTextureDescriptor;
    desc.depthBufferBits = 0;
    desc.width = ScaledSide(desc.width, m_fScale);
    desc.height = ScaledSide(desc.height, m_fScale);
    cmd.GetTemporaryRT(m_pUISTexId.name(), desc, Render::FilterMode::Bilinear);
    cmd.GetTemporaryRT(m_pHRT.name(), desc, Render::FilterMode::Bilinear);
    cmd.GetTemporaryRT(m_pVRT.name(), desc, Render::FilterMode::Bilinear);
}

void GetSTFPass::Execute(Render::ScriptableRenderContext& context, Render::RenderingData& renderingData) {
    // Configure does not look at the switch, so the temporaries are taken and released even while
    // it is off.
    if (!m_bGrabScreen) return;
    RenderObjectsPass::Execute(context, renderingData);

    Render::CommandBuffer* cmd = Render::CommandBufferPool::Get();
    // `current` is the latest result. With materials A and B the path is source, A0 to H, A1 to V,
    // B0 to H, B1 to V, then the copy of V. No step reads the texture it writes, and the source
    // itself is not changed. With an empty list the source is copied as it is.
    Render::RenderTargetIdentifier current = m_pSTexId;
    static const std::vector<std::shared_ptr<Render::Material>> None;
    const auto& materials = m_szMats ? *m_szMats : None;
    for (size_t i = 0; i < materials.size(); ++i) {
        const auto& material = materials[i];
        if (!material) {
            Engine::Debug::LogError("GetSTFPass: material slot " + std::to_string(i) +
                                    " is empty and skipped");
            // `current` stays as it was, so the next material continues from the last good result.
            continue;
        }
        cmd->Blit(current, m_pHRT.Identifier(), material, 0);
        cmd->Blit(m_pHRT.Identifier(), m_pVRT.Identifier(), material, 1);
        current = m_pVRT.Identifier();
    }
    if (m_pCamTagId.texture()) {
        cmd->Blit(current, m_pCamTagId);
    } else {
        Engine::Debug::LogError("GetSTFPass: no render texture set, the result is not copied");
    }
    context.ExecuteCommandBuffer(*cmd);
    Render::CommandBufferPool::Release(cmd);
}

void GetSTFPass::FrameCleanup(Render::CommandBuffer& cmd) {
    cmd.ReleaseTemporaryRT(m_pHRT.name());
    cmd.ReleaseTemporaryRT(m_pVRT.name());
    cmd.ReleaseTemporaryRT(m_pUISTexId.name());
}

GetSTFeature::~GetSTFeature() {
    if (m_pGetSTPass) m_pGetSTPass->ClearMaterials();
}

void GetSTFeature::Create() {
    // These two are static: with several features, the one created last sets them for all.
    GBureMat = m_pGBRMat;
    GRT = m_pRT;
    m_pGetSTPass = std::make_shared<GetSTFPass>(
        settings.passTag, settings.renderPassEvent, settings.filterSettings.passNames,
        settings.filterSettings.renderQueueType, settings.filterSettings.layerMask, settings.cameraSettings);
    m_pGetSTPass->SetRT(m_pRT);
}

void GetSTFeature::AddRenderPasses(Render::ScriptableRenderer& renderer,
                                   Render::RenderingData& renderingData) {
    const Render::Camera* camera = renderingData.cameraData.camera;
    // The null test has to come first. The name is compared exactly and is shared by all features
    // of this class.
    if (camera == nullptr || camera->name() != m_sCamName || !m_pGetSTPass) return;
    m_pGetSTPass->SetUp(renderer.cameraColorTarget(), m_szMats, m_fScale);
    renderer.EnqueuePass(m_pGetSTPass);
}

}  // namespace Greyholt
