/*
 * Checks a render feature that serves one camera, chosen by name: it draws the objects of a layer,
 * sends the image through a list of materials and copies the result into a render texture. The
 * chain alternates between two temporaries, so a material reads one while it writes the other. A
 * test fills the feature's list, turns on the static switch, renders, and then compares the
 * recorded commands and some pixels. Switch, camera name, material and render texture are static
 * state shared by the features, so the fixture sets or clears them around each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/EngineLog.h"
#include "render_features/GetSTFeature.h"
#include "tests/support/LogCapture.h"

namespace Greyholt {
namespace {

using namespace Engine::Rendering;
using Engine::LogCapture;
using Texts = std::vector<std::string>;

Color Gray(float value) {
    return {value, value, value, 1.0f};
}

// Each pass maps the sampled red channel; the arithmetic makes the order of
// the chain visible in the result.
std::shared_ptr<Material> Arithmetic(std::string name, float add, float multiply) {
    // Wraps a function of one number into a shader pass that changes only red. The inner lambda
    // copies `op`, since the pass is called long after this helper has returned.
    auto map = [](auto op) {
        return [op](const ShaderInput& in) {
            const Color c = in.Sample(in.u, in.v);
            return Color{op(c.r), c.g, c.b, c.a};
        };
    };
    return std::make_shared<Material>(
        std::move(name), std::vector<ShaderPass>{map([add](float r) { return r + add; }),
                                                 map([multiply](float r) { return r * multiply; })});
}

class GetSTFeatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A static outlives the fixture, so the switch is turned off here too. Tests that want
        // drawing must turn it on themselves.
        GetSTFPass::m_bGrabScreen = false;
        GetSTFeature::m_sCamName = "UICamera";
        feature->settings.passTag = "UI";
        // Bit 5 selects layer 5, which holds "panel". "world" is on layer 0 and stays out, so the
        // records say "draw UI 1" for one object.
        feature->settings.filterSettings.layerMask = 1 << 5;
        feature->m_pRT = result;
        pipeline.AddFeature(feature);
        // Covers the left half of the camera, on the UI layer only.
        pipeline.objects = {{"panel", 0.0f, 0.0f, 0.5f, 1.0f, Gray(0.9f), 5},
                            {"world", 0.5f, 0.0f, 0.5f, 1.0f, Gray(0.3f), 0}};
    }
    void TearDown() override {
        GetSTFPass::m_bGrabScreen = false;
        // Drops the shared references, which would otherwise keep this test's material and texture
        // alive into the next one.
        GetSTFeature::GBureMat = nullptr;
        GetSTFeature::GRT = nullptr;
    }

    RenderPipeline pipeline;
    std::shared_ptr<GetSTFeature> feature = std::make_shared<GetSTFeature>();
    // Half the camera's 8x4, the same size as the temporaries at the default scale, so the last
    // copy does not scale.
    std::shared_ptr<RenderTexture> result =
        std::make_shared<RenderTexture>("Result", RenderTextureDescriptor{4, 2}, FilterMode::Point);
    Camera ui{"UICamera", 8, 4, Gray(0.1f)};
};

const Texts kGets{"get _UISTex 4x2 ARGB32 d0 bilinear", "get _UIHTex 4x2 ARGB32 d0 bilinear",
                  "get _UIVTex 4x2 ARGB32 d0 bilinear"};
// The order differs from the gets: _UISTex is requested first but released last.
const Texts kReleases{"release _UIHTex", "release _UIVTex", "release _UISTex"};

Texts Concat(std::initializer_list<Texts> parts) {
    Texts all;
    for (const Texts& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
// A frame of materials A then B, two passes each, after the UI is drawn.
const Texts kChainAB =
    Concat({kGets,
            {"draw UI 1", "blit camera -> _UIHTex A#0", "blit _UIHTex -> _UIVTex A#1",
             "blit _UIVTex -> _UIHTex B#0", "blit _UIHTex -> _UIVTex B#1", "copy _UIVTex -> Result"},
            kReleases});

TEST_F(GetSTFeatureTest, ChainRunsEachMaterialsTwoPassesInListOrderThenCopiesIntoTheRenderTexture) {
    feature->m_szMats = {Arithmetic("A", 1.0f, 2.0f), Arithmetic("B", 3.0f, 10.0f)};
    GetSTFPass::m_bGrabScreen = true;
    LogCapture log;
    pipeline.Render(ui);

    EXPECT_EQ(pipeline.RecordTexts(), kChainAB);
    // Right half: ((0.1 + 1) * 2 + 3) * 10; the other order would give 64.
    EXPECT_FLOAT_EQ(result->GetPixel(3, 1).r, 52.0f);
    // Left half: the panel drawn before the chain, ((0.9 + 1) * 2 + 3) * 10.
    EXPECT_FLOAT_EQ(result->GetPixel(0, 0).r, 68.0f);
    EXPECT_TRUE(log.Entries().empty());
}

// A feature that changes the list of another between its set-up and the
// frame's passes.
class AppendMaterial : public ScriptableRendererFeature {
public:
    // Takes the feature whose list it will change. It must be added to the pipeline after that
    // feature, so that its AddRenderPasses runs second.
    AppendMaterial(std::shared_ptr<GetSTFeature> target, std::shared_ptr<Material> material)
        : m_Target(std::move(target)), m_Material(std::move(material)) {}
    void Create() override {}
    void AddRenderPasses(ScriptableRenderer&, RenderingData&) override {
        // Appends once per call, so rendering again would lengthen the list further; the test
        // renders a single frame.
        m_Target->m_szMats.push_back(m_Material);
    }

private:
    std::shared_ptr<GetSTFeature> m_Target;
    std::shared_ptr<Material> m_Material;
};

TEST_F(GetSTFeatureTest, APassSeesAChangeOfTheFeaturesListMadeBeforeTheFrameRenders) {
    feature->m_szMats = {Arithmetic("A", 1.0f, 2.0f)};
    pipeline.AddFeature(std::make_shared<AppendMaterial>(feature, Arithmetic("B", 3.0f, 10.0f)));
    GetSTFPass::m_bGrabScreen = true;
    pipeline.Render(ui);
    // The list held only A when the feature was set up. B's two passes appear because the chain
    // reads the feature's list while it executes, not a copy taken earlier.
    EXPECT_EQ(pipeline.RecordTexts(), kChainAB);
}

TEST_F(GetSTFeatureTest, EmptyListCopiesTheCameraTargetWithTheObjectsDrawn) {
    GetSTFPass::m_bGrabScreen = true;
    pipeline.Render(ui);
    EXPECT_EQ(pipeline.RecordTexts(), Concat({kGets, {"draw UI 1", "copy camera -> Result"}, kReleases}));
    // With no materials the camera target is copied directly and neither _UIHTex nor _UIVTex is
    // written. The left half shows the panel's 0.9. The right half keeps the background 0.1 and
    // not the 0.3 of "world", which the layer mask leaves out.
    EXPECT_FLOAT_EQ(result->GetPixel(0, 0).r, 0.9f);
    EXPECT_FLOAT_EQ(result->GetPixel(3, 0).r, 0.1f);
}

TEST_F(GetSTFeatureTest, SwitchOffStillAllocatesAndReleasesButDrawsNothing) {
    feature->m_szMats = {Arithmetic("A", 1.0f, 2.0f)};
    // Fills the result with a value that no pass would produce, so an unwanted copy would show.
    result->Fill(Gray(0.5f));
    LogCapture log;
    pipeline.Render(ui);
    EXPECT_EQ(pipeline.RecordTexts(), Concat({kGets, kReleases}));
    EXPECT_EQ(result->GetPixel(0, 0), Gray(0.5f));
    // Still the background, so the panel was not drawn into the camera target either.
    EXPECT_EQ(ui.colorTarget()->GetPixel(0, 0), Gray(0.1f));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(GetSTFeatureTest, OnlyTheCameraNamedExactlyIsServed) {
    GetSTFPass::m_bGrabScreen = true;
    // Differences in case, a space at either end, another name and an empty name must all fail to
    // match.
    for (const char* name : {"uicamera", "UICamera ", " UICamera", "Main", ""}) {
        Camera other(name, 8, 4);
        pipeline.Render(other);
        EXPECT_TRUE(pipeline.records().empty()) << '"' << name << '"';
    }
    // The name is static and takes effect without another Create. The camera served so far is now
    // passed over.
    GetSTFeature::m_sCamName = "Main";
    Camera main("Main", 8, 4);
    pipeline.Render({&ui, &main});
    // Without this check the loop below would pass on an empty record list.
    ASSERT_FALSE(pipeline.records().empty());
    for (const auto& record : pipeline.records()) EXPECT_EQ(record.camera, "Main");
}

TEST_F(GetSTFeatureTest, TemporariesHaveTheScaledSizeAndNeverLessThanOnePixel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        // 1281 * 0.5 = 640.5 and 721 * 0.5 = 360.5 give 640x360. 3 * 0.2 = 0.6 would leave nothing
        // and is raised to 1. Zero, negative, infinite and NaN scales end at one pixel as well, so
        // the size handed to the pipeline stays valid.
        int32_t width;
        int32_t height;
        float scale;
        const char* size;
    } cases[] = {
        {1281, 721, 0.5f, "640x360"}, {1000, 500, 0.25f, "250x125"},
        {64, 32, 1.0f, "64x32"},      {3, 3, 0.2f, "1x1"},
        {8, 4, 0.0f, "1x1"},          {8, 4, -0.5f, "1x1"},
        {8, 4, nan, "1x1"},           {8, 4, inf, "1x1"},
        {8, 4, -inf, "1x1"},
    };
    for (const Case& c : cases) {
        // No Create follows, so the scale is read anew for each render.
        feature->m_fScale = c.scale;
        Camera camera("UICamera", c.width, c.height);
        pipeline.Render(camera);
        // The switch is off here, which leaves just three gets and three releases.
        ASSERT_EQ(pipeline.records().size(), 6u);
        EXPECT_EQ(pipeline.RecordTexts()[0], std::string("get _UISTex ") + c.size + " ARGB32 d0 bilinear")
            << c.width << "x" << c.height << " at " << c.scale;
    }
}

TEST_F(GetSTFeatureTest, EmptyMaterialSlotAndMissingRenderTextureAreLoggedAndSkipped) {
    feature->m_szMats = {Arithmetic("A", 1.0f, 2.0f), nullptr, Arithmetic("B", 3.0f, 10.0f)};
    GetSTFPass::m_bGrabScreen = true;
    LogCapture log;
    pipeline.Render(ui);
    // The same 52 as with A and B alone: the empty slot passes the image on unchanged and does not
    // upset the alternation of the temporaries. The slot number in the message counts from 0.
    EXPECT_FLOAT_EQ(result->GetPixel(3, 1).r, 52.0f);
    EXPECT_EQ(log.Texts(Engine::LogLevel::Error),
              (Texts{"GetSTFPass: material slot 1 is empty and skipped"}));

    feature->m_szMats.clear();
    feature->m_pRT = nullptr;
    // Create copies the now empty m_pRT into the static GRT, which the last check relies on.
    pipeline.Create();
    log.Clear();
    pipeline.Render(ui);
    EXPECT_EQ(pipeline.RecordTexts(), Concat({kGets, {"draw UI 1"}, kReleases}));
    EXPECT_EQ(log.Texts(Engine::LogLevel::Error),
              (Texts{"GetSTFPass: no render texture set, the result is not copied"}));
    EXPECT_EQ(GetSTFeature::GRT, nullptr);
}

TEST_F(GetSTFeatureTest, StaticsHoldTheValuesOfTheFeatureCreatedLast) {
    auto firstMat = Arithmetic("First", 0.0f, 1.0f);
    auto secondMat = Arithmetic("Second", 0.0f, 1.0f);
    auto secondRT = std::make_shared<RenderTexture>("Second", RenderTextureDescriptor{2, 2});
    feature->m_pGBRMat = firstMat;
    // Not added to the pipeline; both features are created by hand so that the order is under the
    // test's control.
    GetSTFeature second;
    second.m_pGBRMat = secondMat;
    second.m_pRT = secondRT;

    feature->Create();
    second.Create();
    EXPECT_EQ(GetSTFeature::GBureMat, secondMat);
    EXPECT_EQ(GetSTFeature::GRT, secondRT);
    // Creating the first feature again takes the statics back: the latest call wins, not the
    // newest object.
    feature->Create();
    EXPECT_EQ(GetSTFeature::GBureMat, firstMat);
    EXPECT_EQ(GetSTFeature::GRT, result);
}

TEST_F(GetSTFeatureTest, TheSwitchMayBeFlippedFromAnotherThread) {
    std::atomic<bool> done{false};
    std::thread gameplay([&] {
        // A flip is a read followed by a write. No update can get lost, because this is the only
        // thread that writes while it runs. It stops early once the frames are done.
        for (int i = 0; i < 200 && !done; ++i) GetSTFPass::m_bGrabScreen = !GetSTFPass::m_bGrabScreen;
        GetSTFPass::m_bGrabScreen = true;
    });
    // What these frames show depends on timing, so nothing is checked here; they only have to run
    // through while the switch changes.
    for (int frame = 0; frame < 20; ++frame) pipeline.Render(ui);
    done = true;
    // Joining first guarantees that the final `true` is in place, so the last render has a
    // definite result.
    gameplay.join();
    pipeline.Render(ui);
    EXPECT_FLOAT_EQ(result->GetPixel(0, 0).r, 0.9f);
}

}  // namespace
}  // namespace Greyholt
