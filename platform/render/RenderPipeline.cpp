/*
 * Renders a frame on the CPU, camera by camera. For each camera the features fill a fresh renderer
 * with passes, which are sorted by event and run against one context: configure commands, then
 * Execute, pass by pass, and at the end the cleanup commands of them all. Blits and object draws
 * write straight into float textures and append to the pipeline's record list. Temporary targets
 * belong to the context, so they last at most until that camera's frame ends.
 */
#include "platform/render/RenderPipeline.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "platform/engine/EngineLog.h"

namespace Engine::Rendering {
namespace {

// First pixel whose centre lies at or after the fraction `edge` of `size`.
int32_t PixelEdge(double edge, int32_t size) {
    // Pixel centres sit at n + 0.5, hence the half taken off: edge 0.3 of size 4 gives 1.2 - 0.5 =
    // 0.7, so pixel 1. Rectangles that share an edge value neither overlap nor leave a gap.
    const double pixel = std::ceil(std::clamp(edge, -1.0, 2.0) * size - 0.5);
    return static_cast<int32_t>(std::clamp(pixel, 0.0, static_cast<double>(size)));
}

Color Over(Color source, Color destination) {
    const float keep = 1.0f - source.a;
    return {source.r * source.a + destination.r * keep, source.g * source.a + destination.g * keep,
            source.b * source.a + destination.b * keep, source.a + destination.a * keep};
}

bool Passes(const RenderObject& object, const ObjectFilter& filter) {
    if (object.queue != filter.renderQueueType) return false;
    // Shifting a 32-bit value by a negative count or by 32 or more is undefined, so such layers
    // are rejected before the mask test. With mask 8, only layer 3 passes.
    if (object.layer < 0 || object.layer > 31) return false;
    if (((static_cast<uint32_t>(filter.layerMask) >> object.layer) & 1u) == 0) return false;
    static const std::vector<std::string> defaultPassNames{"Forward"};
    const auto& names = filter.passNames.empty() ? defaultPassNames : filter.passNames;
    return std::find(names.begin(), names.end(), object.passName) != names.end();
}

// A pipeline command buffer, returned to the pool however the scope ends;
// it moves but never copies, so it is released once.
struct ReleaseToPool {
    void operator()(CommandBuffer* buffer) const { CommandBufferPool::Release(buffer); }
};
using PooledBuffer = std::unique_ptr<CommandBuffer, ReleaseToPool>;

PooledBuffer TakePooledBuffer() {
    return PooledBuffer(CommandBufferPool::Get());
}

}  // namespace

// The target takes its name from m_Name because the parameter has been moved from by then. This
// relies on m_Name being declared before m_Target, since members are initialised in declaration
// order.
Camera::Camera(std::string name, int32_t width, int32_t height, Color background)
    : backgroundColor(background),
      m_Name(std::move(name)),
      m_Target(std::make_shared<RenderTexture>(
          m_Name, RenderTextureDescriptor{width, height, RenderTextureFormat::ARGB32, 24})) {}

ScriptableRenderContext::ScriptableRenderContext(RenderPipeline& pipeline, Camera& camera)
    : m_Pipeline(pipeline), m_Camera(camera) {}

// The buffer is left unchanged, so executing it twice runs its commands twice.
void ScriptableRenderContext::ExecuteCommandBuffer(const CommandBuffer& buffer) {
    for (const RenderCommand& command : buffer.Commands()) {
        std::visit([&](const auto& item) { Run(buffer.name(), item); }, command);
    }
}

// Returns a non-owning pointer. A temporary hides a global texture of the same name until it is
// released, and a global stored as null resolves to nothing.
RenderTexture* ScriptableRenderContext::Resolve(const RenderTargetIdentifier& target) const {
    switch (target.kind()) {
        case RenderTargetIdentifier::Kind::CameraTarget:
            return m_Camera.colorTarget().get();
        case RenderTargetIdentifier::Kind::Property: {
            if (const auto found = m_Temporaries.find(target.name()); found != m_Temporaries.end()) {
                return found->second.get();
            }
            const auto global = m_Pipeline.m_Globals.find(target.name());
            return global == m_Pipeline.m_Globals.end() ? nullptr : global->second.get();
        }
        case RenderTargetIdentifier::Kind::Texture:
            return target.texture().get();
    }
    return nullptr;
}

void ScriptableRenderContext::Run(const std::string& buffer, const GetTemporaryCommand& command) {
    auto texture = std::make_shared<RenderTexture>(command.name, command.descriptor, command.filter);
    // The texture's own descriptor is recorded, as its constructor clamps the sides: a request for
    // 0x0 is logged as 1x1.
    const RenderTextureDescriptor& made = texture->descriptor();
    Record(buffer, "get " + command.name + " " + std::to_string(made.width) + "x" +
                       std::to_string(made.height) + " " + FormatName(made.colorFormat) + " d" +
                       std::to_string(made.depthBufferBits) + " " + FilterModeName(command.filter));
    // A second get under a held name replaces the earlier texture.
    m_Temporaries[command.name] = std::move(texture);
}

void ScriptableRenderContext::Run(const std::string& buffer, const ReleaseTemporaryCommand& command) {
    Record(buffer, "release " + command.name);
    // Erasing a name that is not held does nothing, though the release is still recorded.
    m_Temporaries.erase(command.name);
}

void ScriptableRenderContext::Run(const std::string& buffer, const BlitCommand& command) {
    const std::string route = command.source.ToString() + " -> " + command.destination.ToString();
    RenderTexture* source = Resolve(command.source);
    RenderTexture* destination = Resolve(command.destination);
    if (source == nullptr || destination == nullptr) {
        const auto& missing = source == nullptr ? command.source : command.destination;
        Debug::LogError("Blit " + route + " skipped: no render target \"" + missing.ToString() + "\"");
        return;
    }
    const ShaderPass* pass = nullptr;
    if (command.material) {
        // A material with the default pass of -1 ends up here as an error; only a blit without
        // material is a copy.
        pass = command.material->Pass(command.pass);
        if (pass == nullptr) {
            Debug::LogError("Blit " + route + " skipped: material \"" + command.material->name() +
                            "\" has no shader pass " + std::to_string(command.pass));
            return;
        }
    }
    // Recorded after the checks, so a skipped blit leaves no record.
    Record(buffer, pass
                       ? "blit " + route + " " + command.material->name() + "#" + std::to_string(command.pass)
                       : "copy " + route);

    // Reading and writing one texture: read from a snapshot.
    std::optional<RenderTexture> snapshot;
    // Comparing resolved pointers also catches one texture reached through two different
    // identifiers. Without the copy, later pixels would sample values already overwritten by this
    // loop.
    if (source == destination) source = &snapshot.emplace(*source);

    const float width = static_cast<float>(destination->width());
    const float height = static_cast<float>(destination->height());
    for (int32_t y = 0; y < destination->height(); ++y) {
        // Coordinates are taken at pixel centres. Copying 8 texels to 4 pixels, the first pixel
        // gets 0.125, which is texel position 1.0, so a bilinear source averages texels 0 and 1.
        const float v = (static_cast<float>(y) + 0.5f) / height;
        for (int32_t x = 0; x < destination->width(); ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / width;
            destination->SetPixel(
                x, y, pass ? (*pass)(ShaderInput{*source, *command.material, u, v}) : source->Sample(u, v));
        }
    }
}

void ScriptableRenderContext::DrawObjects(const std::string& tag, const ObjectFilter& filter,
                                          const CameraOverrides& overrides) {
    RenderTexture& target = *m_Camera.colorTarget();
    const double offsetX = overrides.overrideCamera ? overrides.offsetX : 0.0;
    const double offsetY = overrides.overrideCamera ? overrides.offsetY : 0.0;
    int drawn = 0;
    // Objects are painted in list order with no depth test, so later ones cover earlier ones.
    for (const RenderObject& object : m_Pipeline.objects) {
        if (!Passes(object, filter)) continue;
        const double left = object.x + offsetX;
        const double top = object.y + offsetY;
        // NaN would pass through the clamps in PixelEdge and make its integer conversion
        // undefined.
        if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(object.width) ||
            !std::isfinite(object.height)) {
            continue;
        }
        const int32_t x0 = PixelEdge(left, target.width());
        const int32_t x1 = PixelEdge(left + object.width, target.width());
        const int32_t y0 = PixelEdge(top, target.height());
        const int32_t y1 = PixelEdge(top + object.height, target.height());
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x)
                target.SetPixel(x, y, Over(object.color, target.GetPixel(x, y)));
        }
        // Counts objects that passed the filter and have finite bounds, even if they cover no
        // pixel.
        ++drawn;
    }
    // Draws do not come from a command buffer, so the buffer name is empty.
    Record({}, "draw " + tag + " " + std::to_string(drawn));
}

void ScriptableRenderContext::ReleaseLeftoverTemporaries() {
    for (const auto& [name, texture] : m_Temporaries) {
        Debug::LogWarning("Temporary render target \"" + name + "\" of camera \"" + m_Camera.name() +
                          "\" still held after frame cleanup");
    }
    m_Temporaries.clear();
}

void ScriptableRenderContext::Record(const std::string& buffer, std::string text) {
    m_Pipeline.m_Records.push_back({m_Camera.name(), buffer, std::move(text)});
}

void ScriptableRenderPass::Configure(CommandBuffer&, const RenderTextureDescriptor&) {}
void ScriptableRenderPass::FrameCleanup(CommandBuffer&) {}

void ScriptableRenderer::EnqueuePass(std::shared_ptr<ScriptableRenderPass> pass) {
    if (pass) m_Passes.push_back(std::move(pass));
}

void RenderPipeline::AddFeature(std::shared_ptr<ScriptableRendererFeature> feature) {
    if (!feature) return;
    m_Features.push_back(std::move(feature));
    // The next Render then calls Create on all features again, including those set up earlier.
    m_Created = false;
}

void RenderPipeline::Create() {
    for (const auto& feature : m_Features) feature->Create();
    m_Created = true;
}

void RenderPipeline::SetGlobalTexture(const std::string& propertyName,
                                      std::shared_ptr<RenderTexture> texture) {
    m_Globals[propertyName] = std::move(texture);
}

void RenderPipeline::Render(const std::vector<Camera*>& cameras) {
    if (!m_Created) Create();
    // Cleared once per frame rather than per camera, so the records of all cameras add up in the
    // order they ran.
    m_Records.clear();
    for (Camera* camera : cameras) {
        if (camera != nullptr) RenderCamera(*camera);
    }
}

void RenderPipeline::RenderCamera(Camera& camera) {
    RenderTexture& target = *camera.colorTarget();
    target.Fill(camera.backgroundColor);
    RenderingData renderingData{{&camera, target.descriptor()}};

    ScriptableRenderer renderer;
    for (const auto& feature : m_Features) feature->AddRenderPasses(renderer, renderingData);
    // The queue is copied because the renderer exposes it read-only.
    std::vector<std::shared_ptr<ScriptableRenderPass>> passes = renderer.passes();
    // Stability keeps the enqueue order within one event. Sorting waits until all features have
    // enqueued, so the order of features matters only between equal events.
    std::stable_sort(passes.begin(), passes.end(),
                     [](const auto& a, const auto& b) { return a->renderPassEvent < b->renderPassEvent; });

    ScriptableRenderContext context(*this, camera);
    for (const auto& pass : passes) {
        {
            // Targets requested in Configure exist before Execute starts, and the inner scope
            // gives the buffer back to the pool by then.
            const PooledBuffer configure = TakePooledBuffer();
            pass->Configure(*configure, renderingData.cameraData.cameraTargetDescriptor);
            context.ExecuteCommandBuffer(*configure);
        }
        pass->Execute(context, renderingData);
    }
    // One buffer collects the cleanup of all passes and runs after the last Execute, so a
    // temporary not released earlier can still be read by later passes.
    const PooledBuffer cleanup = TakePooledBuffer();
    for (const auto& pass : passes) pass->FrameCleanup(*cleanup);
    context.ExecuteCommandBuffer(*cleanup);
    context.ReleaseLeftoverTemporaries();
}

std::vector<std::string> RenderPipeline::RecordTexts() const {
    std::vector<std::string> texts;
    texts.reserve(m_Records.size());
    for (const auto& record : m_Records) texts.push_back(record.text);
    return texts;
}

}  // namespace Engine::Rendering
