#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/CommandBuffer.h"
#include "platform/render/Material.h"
#include "platform/render/RenderTexture.h"

// A small render pipeline on the CPU: renderer features enqueue passes per
// camera, passes record command buffers, and the render context runs them
// against float images, keeping a record of what ran.
namespace Engine::Rendering {

// Points in a camera's frame at which a pass runs; passes of one event run in
// the order they were enqueued.
enum class RenderPassEvent : int32_t {
    BeforeRendering = 0,
    BeforeRenderingOpaques = 250,
    AfterRenderingOpaques = 300,
    AfterRenderingSkybox = 400,
    BeforeRenderingTransparents = 450,
    AfterRenderingTransparents = 500,
    AfterRendering = 1000,
};

enum class RenderQueueType : int32_t { Opaque = 0, Transparent = 1 };

// Which scene objects a render-objects pass draws. An empty list of pass
// names selects the default pass name "Forward".
struct ObjectFilter {
    RenderQueueType renderQueueType = RenderQueueType::Opaque;
    int32_t layerMask = -1;
    std::vector<std::string> passNames;
};

// Camera overrides of a render-objects pass: while overrideCamera is set the
// objects are drawn shifted by the offset (in fractions of the target).
struct CameraOverrides {
    bool overrideCamera = false;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};

// A scene object as the pipeline draws it: a rectangle in fractions of the
// target (origin top left), blended over what is there by its alpha.
struct RenderObject {
    std::string name;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    Color color;
    int32_t layer = 0;
    RenderQueueType queue = RenderQueueType::Opaque;
    std::string passName = "Forward";
};

// A camera: the name of its scene object and its colour target, cleared to
// the background colour at the start of each of its frames.
class Camera {
public:
    Camera(std::string name, int32_t width, int32_t height, Color background = {0.0f, 0.0f, 0.0f, 1.0f});

    const std::string& name() const { return m_Name; }
    const std::shared_ptr<RenderTexture>& colorTarget() const { return m_Target; }
    Color backgroundColor;

private:
    std::string m_Name;
    std::shared_ptr<RenderTexture> m_Target;
};

struct CameraData {
    Camera* camera = nullptr;
    RenderTextureDescriptor cameraTargetDescriptor;
};

struct RenderingData {
    CameraData cameraData;
};

// One thing that ran, e.g. "get _UIHTex 640x360 ARGB32 d0 bilinear",
// "blit camera -> _UIHTex Blur#0", "copy _UIVTex -> Result",
// "release _UIHTex", "draw UI 2".
struct RenderRecord {
    std::string camera;
    std::string buffer;
    std::string text;
};

class RenderPipeline;

// Runs command buffers and object drawing for one camera's frame and owns
// that frame's temporary render targets.
class ScriptableRenderContext {
public:
    ScriptableRenderContext(RenderPipeline& pipeline, Camera& camera);
    ScriptableRenderContext(const ScriptableRenderContext&) = delete;
    ScriptableRenderContext& operator=(const ScriptableRenderContext&) = delete;

    // Runs the buffer's commands now, in order. A blit whose source or
    // destination resolves to nothing, or whose material has no such pass,
    // is logged at error level and skipped.
    void ExecuteCommandBuffer(const CommandBuffer& buffer);
    // Draws the scene objects that pass the filter into the camera target.
    void DrawObjects(const std::string& tag, const ObjectFilter& filter, const CameraOverrides& overrides);

private:
    friend class RenderPipeline;

    // Temporaries still held after frame cleanup: reported at warning level,
    // then freed.
    void ReleaseLeftoverTemporaries();
    RenderTexture* Resolve(const RenderTargetIdentifier& target) const;
    void Run(const std::string& buffer, const GetTemporaryCommand& command);
    void Run(const std::string& buffer, const ReleaseTemporaryCommand& command);
    void Run(const std::string& buffer, const BlitCommand& command);
    void Record(const std::string& buffer, std::string text);

    RenderPipeline& m_Pipeline;
    Camera& m_Camera;
    std::map<std::string, std::shared_ptr<RenderTexture>> m_Temporaries;
};

class ScriptableRenderPass {
public:
    virtual ~ScriptableRenderPass() = default;

    RenderPassEvent renderPassEvent = RenderPassEvent::AfterRenderingOpaques;

    // Runs on a pipeline command buffer just before Execute.
    virtual void Configure(CommandBuffer& cmd, const RenderTextureDescriptor& cameraTextureDescriptor);
    virtual void Execute(ScriptableRenderContext& context, RenderingData& renderingData) = 0;
    // Runs on a pipeline command buffer after every pass of the camera ran.
    virtual void FrameCleanup(CommandBuffer& cmd);
};

// The renderer of one camera's frame: its colour target and pass queue.
class ScriptableRenderer {
public:
    RenderTargetIdentifier cameraColorTarget() const { return RenderTargetIdentifier(); }
    // A null pass is ignored.
    void EnqueuePass(std::shared_ptr<ScriptableRenderPass> pass);

    const std::vector<std::shared_ptr<ScriptableRenderPass>>& passes() const { return m_Passes; }

private:
    std::vector<std::shared_ptr<ScriptableRenderPass>> m_Passes;
};

class ScriptableRendererFeature {
public:
    virtual ~ScriptableRendererFeature() = default;

    // Runs when the pipeline sets the feature up, and again on every new set-up.
    virtual void Create() = 0;
    // Runs for every camera of every frame; may enqueue passes.
    virtual void AddRenderPasses(ScriptableRenderer& renderer, RenderingData& renderingData) = 0;
};

class RenderPipeline {
public:
    // The pipeline is set up anew (every feature's Create) before its next frame.
    void AddFeature(std::shared_ptr<ScriptableRendererFeature> feature);
    // Sets every feature up now.
    void Create();

    // Scene objects that render-objects passes draw.
    std::vector<RenderObject> objects;
    // A render target of the pipeline found by shader property name (after
    // the camera's temporaries of that name).
    void SetGlobalTexture(const std::string& propertyName, std::shared_ptr<RenderTexture> texture);

    // One frame: every camera in turn. The records of the frame replace those
    // of the previous one.
    void Render(const std::vector<Camera*>& cameras);
    void Render(Camera& camera) { Render(std::vector<Camera*>{&camera}); }

    const std::vector<RenderRecord>& records() const { return m_Records; }
    std::vector<std::string> RecordTexts() const;

private:
    friend class ScriptableRenderContext;

    void RenderCamera(Camera& camera);

    std::vector<std::shared_ptr<ScriptableRendererFeature>> m_Features;
    bool m_Created = false;
    std::map<std::string, std::shared_ptr<RenderTexture>> m_Globals;
    std::vector<RenderRecord> m_Records;
};

}  // namespace Engine::Rendering
