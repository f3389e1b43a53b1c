/*
 * Runs small scripted scenes through the render pipeline and compares call traces, command
 * records, log texts and pixels read back from the targets. A feature enqueues passes for each
 * camera, a pass fills a command buffer, and the context executes it against textures. Most blit
 * tests use a helper that wraps one recording function in a pass, a feature and a pipeline.
 * Expected pixel values follow from sampling at pixel centres, so the small texture sizes are part
 * of the arithmetic.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/EngineLog.h"
#include "platform/render/RenderObjects.h"
#include "platform/render/RenderPipeline.h"
#include "tests/support/LogCapture.h"

namespace Engine::Rendering {
namespace {

using Texts = std::vector<std::string>;

Color Gray(float value) {
    return {value, value, value, 1.0f};
}

// A pass whose phases are given as callables; it logs into a shared list.
class ScriptedPass : public ScriptableRenderPass {
public:
    // Keeps a reference to the trace, so the list must outlive the pass. The event is stored in
    // the base class, where the pipeline finds it for ordering.
    ScriptedPass(std::string name, RenderPassEvent event, Texts& trace)
        : m_Name(std::move(name)), m_Trace(trace) {
        renderPassEvent = event;
    }
    std::function<void(CommandBuffer&)> configure;
    std::function<void(ScriptableRenderContext&)> execute;
    std::function<void(CommandBuffer&)> cleanup;

    void Configure(CommandBuffer& cmd, const RenderTextureDescriptor&) override {
        m_Trace.push_back("configure " + m_Name);
        // Unset callables are skipped, since calling an empty std::function throws. The trace
        // entry is written first and so appears either way.
        if (configure) configure(cmd);
    }
    void Execute(ScriptableRenderContext& context, RenderingData&) override {
        m_Trace.push_back("execute " + m_Name);
        if (execute) execute(context);
    }
    void FrameCleanup(CommandBuffer& cmd) override {
        m_Trace.push_back("cleanup " + m_Name);
        if (cleanup) cleanup(cmd);
    }

private:
    std::string m_Name;
    Texts& m_Trace;
};

// Enqueues its passes for every camera.
class ScriptedFeature : public ScriptableRendererFeature {
public:
    std::vector<std::shared_ptr<ScriptableRenderPass>> passes;
    int created = 0;
    void Create() override { ++created; }
    void AddRenderPasses(ScriptableRenderer& renderer, RenderingData&) override {
        // Null entries are handed on as they are; the ordering test relies on the renderer
        // ignoring them.
        for (const auto& pass : passes) renderer.EnqueuePass(pass);
    }
};

// Runs one command buffer, built by `record`, in a pass of its own.
struct OneBufferPipeline {
    RenderPipeline pipeline;
    // Declared before `pass`, whose initialiser binds a reference to it. A copied
    // OneBufferPipeline would share the pass and still log into the original's trace.
    Texts trace;
    std::shared_ptr<ScriptedPass> pass =
        std::make_shared<ScriptedPass>("p", RenderPassEvent::AfterRendering, trace);

    explicit OneBufferPipeline(std::function<void(CommandBuffer&)> record) {
        // `record` is copied but runs only during Render, so whatever it captured by reference
        // must live until then.
        pass->execute = [record](ScriptableRenderContext& context) {
            CommandBuffer cmd("work");
            record(cmd);
            context.ExecuteCommandBuffer(cmd);
        };
        auto feature = std::make_shared<ScriptedFeature>();
        feature->passes = {pass};
        pipeline.AddFeature(feature);
    }
};

TEST(RenderPipelineTest, PassesRunInStableEventOrderWithConfigureBeforeExecuteAndCleanupLast) {
    RenderPipeline pipeline;
    Texts trace;
    auto late = std::make_shared<ScriptedPass>("late", RenderPassEvent::AfterRenderingTransparents, trace);
    auto first = std::make_shared<ScriptedPass>("first", RenderPassEvent::AfterRenderingOpaques, trace);
    auto second = std::make_shared<ScriptedPass>("second", RenderPassEvent::AfterRenderingOpaques, trace);
    auto feature = std::make_shared<ScriptedFeature>();
    // "late" is enqueued first but has the later event, so it must move behind the others; "first"
    // and "second" share an event and must keep their order.
    feature->passes = {late, first, nullptr, second};
    pipeline.AddFeature(feature);

    Camera a("A", 2, 2);
    Camera b("B", 2, 2);
    // Two cameras here and one in the next call make three full sequences in the trace.
    pipeline.Render({&a, &b});
    pipeline.Render(a);

    EXPECT_EQ(feature->created, 1);
    // Each pass is configured right before its own execution, not all passes up front, and
    // cleanups wait until the last pass has executed.
    const Texts oneCamera{"configure first", "execute first",  "configure second",
                          "execute second",  "configure late", "execute late",
                          "cleanup first",   "cleanup second", "cleanup late"};
    Texts expected = oneCamera;
    // expected already holds one sequence, so two more give the three camera renders.
    for (int frame = 0; frame < 2; ++frame)
        expected.insert(expected.end(), oneCamera.begin(), oneCamera.end());
    EXPECT_EQ(trace, expected);

    pipeline.Create();
    EXPECT_EQ(feature->created, 2);
}

TEST(RenderPipelineTest, BlitsSampleTheSourceByItsFilterAndRunShaderPassesPerDestinationPixel) {
    auto source = std::make_shared<RenderTexture>("Src", RenderTextureDescriptor{2, 1});
    source->SetPixel(0, 0, Gray(0.0f));
    source->SetPixel(1, 0, Gray(1.0f));
    auto point = std::make_shared<RenderTexture>("Point", RenderTextureDescriptor{4, 1});
    auto smooth = std::make_shared<RenderTexture>("Smooth", RenderTextureDescriptor{4, 1});
    auto shaded = std::make_shared<RenderTexture>("Shaded", RenderTextureDescriptor{4, 1});
    // Pass 1 writes the pixel's u scaled by the material's "_Gain".
    auto material = std::make_shared<Material>(
        "M", std::vector<ShaderPass>{nullptr, [](const ShaderInput& in) {
                                         // The four destination centres are u = 0.125, 0.375,
                                         // 0.625 and 0.875. With a gain of 8 the red values are 1,
                                         // 3, 5 and 7, which shows one shader call per destination
                                         // pixel.
                                         const float value = in.u * in.material.GetFloat("_Gain");
                                         return Color{value, in.TexelWidth(), in.Sample(in.u, in.v).r, 1.0f};
                                     }});
    material->SetFloat("_Gain", 8.0f);

    Camera camera("C", 1, 1);
    // Filtering belongs to the source texture, not to the blit, so the two modes are rendered one
    // after the other.
    source->filterMode(FilterMode::Point);
    OneBufferPipeline first(
        [&](CommandBuffer& cmd) { cmd.Blit(RenderTargetIdentifier(source), RenderTargetIdentifier(point)); });
    first.pipeline.Render(camera);
    source->filterMode(FilterMode::Bilinear);
    OneBufferPipeline second([&](CommandBuffer& cmd) {
        cmd.Blit(RenderTargetIdentifier(source), RenderTargetIdentifier(smooth));
        cmd.Blit(RenderTargetIdentifier(source), RenderTargetIdentifier(shaded), material, 1);
    });
    second.pipeline.Render(camera);

    auto reds = [](const RenderTexture& texture) {
        std::vector<float> values;
        for (const Color& pixel : texture.pixels()) values.push_back(pixel.r);
        return values;
    };
    // Point sampling takes texel floor(u * 2), giving 0, 0, 1, 1.
    EXPECT_EQ(reds(*point), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
    // Bilinear positions are u * 2 - 0.5, that is -0.25, 0.25, 0.75 and 1.25; the outer two clamp
    // to the edge texels.
    EXPECT_EQ(reds(*smooth), (std::vector<float>{0.0f, 0.25f, 0.75f, 1.0f}));
    EXPECT_EQ(reds(*shaded), (std::vector<float>{1.0f, 3.0f, 5.0f, 7.0f}));
    // Texel width refers to the two-texel source, 1 / 2, and not to the four-pixel destination.
    EXPECT_FLOAT_EQ(shaded->GetPixel(0, 0).g, 0.5f);
    EXPECT_FLOAT_EQ(shaded->GetPixel(1, 0).b, 0.25f);
    // A blit without a material is recorded as "copy"; one with a material names it together with
    // its pass index.
    EXPECT_EQ(second.pipeline.RecordTexts(), (Texts{"copy Src -> Smooth", "blit Src -> Shaded M#1"}));
    EXPECT_EQ(second.pipeline.records()[0].buffer, "work");
    EXPECT_EQ(second.pipeline.records()[0].camera, "C");
}

TEST(RenderPipelineTest, ABlitWithinOneTextureReadsTheTextureAsItWasBefore) {
    Camera camera("C", 3, 1);
    // Shifts the image one texel to the right.
    auto shift = std::make_shared<Material>("Shift", std::vector<ShaderPass>{[](const ShaderInput& in) {
                                                return in.Sample(in.u - in.TexelWidth(), in.v);
                                            }});
    // Empty identifiers mean the camera's target, so source and destination are the same texture.
    OneBufferPipeline run([&](CommandBuffer& cmd) { cmd.Blit({}, {}, shift, 0); });
    // Paints 0, 1, 2 during the render, in the phase that runs just before the blit.
    run.pass->configure = [&](CommandBuffer&) {
        for (int x = 0; x < 3; ++x) camera.colorTarget()->SetPixel(x, 0, Gray(static_cast<float>(x)));
    };
    run.pipeline.Render(camera);
    EXPECT_EQ(camera.colorTarget()->GetPixel(0, 0).r, 0.0f);
    EXPECT_EQ(camera.colorTarget()->GetPixel(1, 0).r, 0.0f);
    // The telling pixel: a left-to-right update in place would already have turned pixel 1 into 0,
    // and pixel 2 would read that 0 instead of the old 1.
    EXPECT_EQ(camera.colorTarget()->GetPixel(2, 0).r, 1.0f);
}

TEST(RenderPipelineTest, TemporariesAndGlobalsResolveByNameAndBadBlitsAreLoggedAndSkipped) {
    auto global = std::make_shared<RenderTexture>("GlobalTex", RenderTextureDescriptor{2, 2});
    auto onePass = std::make_shared<Material>("One", std::vector<ShaderPass>{[](const ShaderInput&) {
                                                  return Color{5.0f, 5.0f, 5.0f, 5.0f};
                                              }});
    OneBufferPipeline run([&](CommandBuffer& cmd) {
        // The height of 0 is raised to 1, as the record "get _Tmp 3x1" shows.
        cmd.GetTemporaryRT("_Tmp", {3, 0, RenderTextureFormat::ARGBFloat, 0}, FilterMode::Bilinear);
        cmd.Blit({}, RenderTargetIdentifier("_Tmp"));
        cmd.Blit(RenderTargetIdentifier("_Tmp"), RenderTargetIdentifier("_Global"), onePass, 0);
        // From here the bad blits are an unknown target, a null texture, a pass index past the
        // material's only pass, and a temporary used after its release.
        cmd.Blit({}, RenderTargetIdentifier("_Nowhere"));
        cmd.Blit(RenderTargetIdentifier(std::shared_ptr<RenderTexture>()), {});
        cmd.Blit({}, RenderTargetIdentifier("_Global"), onePass, 1);
        cmd.ReleaseTemporaryRT("_Tmp");
        cmd.Blit({}, RenderTargetIdentifier("_Tmp"));
        // Left unreleased on purpose to provoke the warning checked at the end.
        cmd.GetTemporaryRT("_Kept", {1, 1}, FilterMode::Point);
    });
    run.pipeline.SetGlobalTexture("_Global", global);
    Camera camera("Cam", 2, 2, Gray(0.5f));

    LogCapture log;
    run.pipeline.Render(camera);

    // Nine commands leave five records: the four bad blits are logged instead, and the commands
    // after them still run.
    EXPECT_EQ(run.pipeline.RecordTexts(),
              (Texts{"get _Tmp 3x1 ARGBFloat d0 bilinear", "copy camera -> _Tmp",
                     "blit _Tmp -> _Global One#0", "release _Tmp", "get _Kept 1x1 ARGB32 d0 point"}));
    // The shader's 5 arrives unchanged, so channels are not clamped to 1.
    EXPECT_EQ(global->GetPixel(1, 1).r, 5.0f);
    // The blit from a null texture was aimed at the camera and must not have touched it.
    EXPECT_EQ(camera.colorTarget()->GetPixel(0, 0), Gray(0.5f));
    EXPECT_EQ(log.Texts(LogLevel::Error),
              (Texts{"Blit camera -> _Nowhere skipped: no render target \"_Nowhere\"",
                     "Blit <no texture> -> camera skipped: no render target \"<no texture>\"",
                     "Blit camera -> _Global skipped: material \"One\" has no shader pass 1",
                     "Blit camera -> _Tmp skipped: no render target \"_Tmp\""}));
    EXPECT_EQ(log.Texts(LogLevel::Warning),
              (Texts{"Temporary render target \"_Kept\" of camera \"Cam\" still held after frame cleanup"}));
}

TEST(RenderPipelineTest, RenderObjectsDrawWhatPassesTheFilterWithCameraOverrides) {
    RenderPipeline pipeline;
    // A 4x2 target: each object covers one column (x in quarters).
    pipeline.objects = {
        {"opaque", 0.0f, 0.0f, 0.25f, 1.0f, Gray(1.0f), 0},
        {"transparent", 0.25f, 0.0f, 0.25f, 1.0f, {1.0f, 1.0f, 1.0f, 0.5f}, 0, RenderQueueType::Transparent},
        {"ui layer", 0.5f, 0.0f, 0.25f, 1.0f, Gray(0.75f), 5},
        {"other pass", 0.75f, 0.0f, 0.25f, 1.0f, Gray(0.25f), 0, RenderQueueType::Opaque, "Outline"},
        {"bad layer", 0.0f, 0.0f, 1.0f, 1.0f, Gray(9.0f), 40},
    };
    struct Case {
        const char* name;
        RenderObjects::RenderObjectsSettings settings;
        std::vector<float> firstRow;
    };
    auto with = [](RenderQueueType queue, int32_t mask, std::vector<std::string> names,
                   CameraOverrides overrides = {}) {
        RenderObjects::RenderObjectsSettings settings;
        settings.passTag = "Objects";
        settings.filterSettings = {queue, mask, std::move(names)};
        settings.cameraSettings = overrides;
        return settings;
    };
    // An empty name list selects the default pass, which leaves "Outline" out. The transparent
    // object blends to 1 * 0.5 + 0 * 0.5 = 0.5. Mask 1 keeps layer 0 only, and an offset of 0.25
    // is one of four columns, so the object moves from column 0 to column 1; with the override off
    // the offset has no effect.
    const Case cases[] = {
        {"opaque, every layer, default pass",
         with(RenderQueueType::Opaque, -1, {}),
         {1.0f, 0.0f, 0.75f, 0.0f}},
        {"transparent blends by alpha", with(RenderQueueType::Transparent, -1, {}), {0.0f, 0.5f, 0.0f, 0.0f}},
        {"layer 5 only", with(RenderQueueType::Opaque, 1 << 5, {}), {0.0f, 0.0f, 0.75f, 0.0f}},
        {"named passes", with(RenderQueueType::Opaque, -1, {"Outline"}), {0.0f, 0.0f, 0.0f, 0.25f}},
        {"override shifts by a quarter",
         with(RenderQueueType::Opaque, 1, {}, {true, 0.25f, 0.0f}),
         {0.0f, 1.0f, 0.0f, 0.0f}},
        {"offset without override",
         with(RenderQueueType::Opaque, 1, {}, {false, 0.25f, 0.0f}),
         {1.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        auto feature = std::make_shared<RenderObjects>();
        feature->settings = c.settings;
        // A fresh pipeline and camera for each case keep earlier draws out of the result; the
        // outer pipeline only holds the object list.
        RenderPipeline run;
        run.objects = pipeline.objects;
        run.AddFeature(feature);
        Camera camera("Main", 4, 2, Gray(0.0f));
        run.Render(camera);
        std::vector<float> row;
        for (int x = 0; x < 4; ++x) row.push_back(camera.colorTarget()->GetPixel(x, 0).r);
        EXPECT_EQ(row, c.firstRow) << c.name;
        // Objects are two rows high, so the lower row must match the upper one.
        EXPECT_EQ(camera.colorTarget()->GetPixel(3, 1).r, row[3]) << c.name;
    }
}

TEST(RenderPipelineTest, CommandBuffersAreReusedAndADoubleReleaseIsHarmless) {
    CommandBuffer* first = CommandBufferPool::Get("Named");
    EXPECT_EQ(first->name(), "Named");
    // Leaves a command behind, so the later check for an empty buffer proves that it was reset.
    first->Blit({}, {});
    CommandBufferPool::Release(first);
    // If this entered the buffer twice, the two Get calls below would hand out the same pointer to
    // two users.
    CommandBufferPool::Release(first);
    CommandBuffer stranger;
    // A stack object the pool did not hand out; keeping it would leave a dangling pointer after
    // this test.
    CommandBufferPool::Release(&stranger);
    CommandBufferPool::Release(nullptr);

    CommandBuffer* again = CommandBufferPool::Get();
    CommandBuffer* other = CommandBufferPool::Get();
    EXPECT_EQ(again, first);
    EXPECT_TRUE(again->name().empty());
    EXPECT_TRUE(again->Commands().empty());
    EXPECT_NE(other, first);
    EXPECT_NE(other, &stranger);
    // Both go back, because the pool outlives this test.
    CommandBufferPool::Release(again);
    CommandBufferPool::Release(other);
}

}  // namespace
}  // namespace Engine::Rendering
