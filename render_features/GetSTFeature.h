#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/CommandBuffer.h"
#include "platform/render/Material.h"
#include "platform/render/RenderObjects.h"
#include "platform/render/RenderPipeline.h"

namespace Greyholt {

namespace Render = Engine::Rendering;

// For the UI camera, while m_bGrabScreen is on: draws the filtered objects,
// runs the camera's colour target through the material chain (passes 0 and 1
// of each, by way of "_UIHTex" and "_UIVTex") and copies the result into the
// render texture.
class GetSTFPass : public Render::RenderObjectsPass {
public:
    // The gameplay code's switch; it may be set from any thread.
    static inline std::atomic<bool> m_bGrabScreen{false};
    // A slot for the gameplay code; the render features never touch it.
    static inline std::shared_ptr<Render::RenderTexture> m_pTagTex;

    GetSTFPass(std::string profilerTag, Render::RenderPassEvent passEvent,
               std::vector<std::string> shaderTags, Render::RenderQueueType renderQueueType,
               int32_t layerMask, Render::CameraOverrides cameraSettings);

    // `szMats` is shared, not copied: it must outlive the pass's use of it
    // (ClearMaterials lets go of it).
    void SetUp(const Render::RenderTargetIdentifier& pSTex,
               const std::vector<std::shared_ptr<Render::Material>>& szMats, float fScale);
    void ClearMaterials() { m_szMats = nullptr; }
    void SetRT(const std::shared_ptr<Render::RenderTexture>& pRt);

    void Configure(Render::CommandBuffer& cmd,
                   const Render::RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(Render::ScriptableRenderContext& context, Render::RenderingData& renderingData) override;
    void FrameCleanup(Render::CommandBuffer& cmd) override;

private:
    Render::RenderTargetHandle m_pUISTexId;
    Render::RenderTargetIdentifier m_pSTexId;
    float m_fScale = 1.0f;
    Render::RenderTargetHandle m_pHRT;
    Render::RenderTargetHandle m_pVRT;
    // The feature's own list, which lives as long as the feature: a change
    // made after SetUp is seen by the frame that follows.
    const std::vector<std::shared_ptr<Render::Material>>* m_szMats = nullptr;
    Render::RenderTargetIdentifier m_pCamTagId{std::shared_ptr<Render::RenderTexture>()};
};

// Serves only the camera whose scene object is named m_sCamName; replaces
// both steps of the stock render-objects feature, whose settings it takes.
class GetSTFeature : public Render::RenderObjects {
public:
    static inline std::shared_ptr<Render::Material> GBureMat;
    static inline std::shared_ptr<Render::RenderTexture> GRT;
    static inline std::string m_sCamName = "UICamera";

    float m_fScale = 0.5f;
    std::vector<std::shared_ptr<Render::Material>> m_szMats;
    std::shared_ptr<Render::RenderTexture> m_pRT;
    std::shared_ptr<Render::Material> m_pGBRMat;

    GetSTFeature() = default;
    GetSTFeature(const GetSTFeature&) = delete;
    GetSTFeature& operator=(const GetSTFeature&) = delete;
    // A pass still queued somewhere no longer reads the list.
    ~GetSTFeature() override;

    void Create() override;
    void AddRenderPasses(Render::ScriptableRenderer& renderer, Render::RenderingData& renderingData) override;

private:
    std::shared_ptr<GetSTFPass> m_pGetSTPass;
};

}  // namespace Greyholt
