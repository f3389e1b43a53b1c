/*
 * Checks a render feature that runs the camera image through a material, either by way of a
 * temporary texture and back into the camera target, or straight into a named global texture. The
 * pipeline records its commands as text, so a test renders, compares the recorded route and then
 * reads pixels to see which shader pass ran. Material, contrast and pass index are taken over when
 * the feature is created. Settings filled in after AddFeature but before the first Render
 * therefore count, while later changes to the contrast or the material need another Create.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/EngineLog.h"
#include "render_features/CustomRenderPassFeature.h"
#include "tests/support/LogCapture.h"

namespace Greyholt {
namespace {

using namespace Engine::Rendering;
using Engine::LogCapture;
using Texts = std::vector<std::string>;

// The three color channels are equal, so checking red alone is enough.
Color Gray(float value) {
    return {value, value, value, 1.0f};
}

// Pass 0 scales by "_Contrast"; passes 1 and 2 add 100 and 1000, so the
// result shows which pass ran.
std::shared_ptr<Material> ContrastMaterial() {
    auto add = [](float amount) {
        // Captures the amount by value, because the shader pass outlives the call that made it.
        return [amount](const ShaderInput& in) {
            const Color c = in.Sample(in.u, in.v);
            return Color{c.r + amount, c.g + amount, c.b + amount, c.a};
        };
    };
    return std::make_shared<Material>(
        "HL", std::vector<ShaderPass>{[](const ShaderInput& in) {
                                          const Color c = in.Sample(in.u, in.v);
                                          // Read while shading, so the result depends on the value
                                          // the material holds at that moment.
                                          const float k = in.material.GetFloat("_Contrast");
                                          return Color{c.r * k, c.g * k, c.b * k, c.a};
                                      },
                                      add(100.0f), add(1000.0f)});
}

struct Fixture {
    RenderPipeline pipeline;
    std::shared_ptr<CustomRenderPassFeature> feature = std::make_shared<CustomRenderPassFeature>();
    // Adding the feature does not fix its settings yet; the tests fill them in afterwards.
    Fixture() { pipeline.AddFeature(feature); }
};

// The commands for an 8x4 camera in order. The detour is needed because the material samples the
// camera image, which cannot be the source and the target of one blit.
const Texts kColorRoute{"get temporaryColorTexture 8x4 ARGB32 d0 point",
                        "blit camera -> temporaryColorTexture HL#0", "copy temporaryColorTexture -> camera",
                        "release temporaryColorTexture"};

TEST(CustomRenderPassFeatureTest, ColorRouteGoesThroughATemporaryAndBackIntoTheCameraTarget) {
    Fixture f;
    f.feature->settings.mMat = ContrastMaterial();
    Camera camera("Main", 8, 4, Gray(0.8f));
    LogCapture log;
    f.pipeline.Render(camera);

    EXPECT_EQ(f.pipeline.RecordTexts(), kColorRoute);
    EXPECT_EQ(f.pipeline.records()[1].buffer, "HLPostEffectRender");
    EXPECT_EQ(f.pipeline.records()[2].buffer, "HLPostEffectRender");
    // The default contrast halves the image: 0.8 * 0.5 = 0.4. Pass 1 or 2 would give 100.8 or
    // 1000.8 instead. (7, 3) is the last pixel, so the blit reached the far corner.
    EXPECT_FLOAT_EQ(camera.colorTarget()->GetPixel(7, 3).r, 0.4f);
    EXPECT_EQ(f.feature->settings.blitMaterialPassIndex, -1);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(CustomRenderPassFeatureTest, PassIndexIsClampedIntoTheSettingsButEveryBlitUsesPassZero) {
    // The material has three passes, so the allowed range is -1 to 2, and 5 becomes 2. Without a
    // material the upper limit is 1, which is why 7 becomes 1. The lower limit is -1 in both
    // cases.
    struct Case {
        bool material;
        int32_t stored;
        int32_t clamped;
    } cases[] = {{true, -1, -1}, {true, 5, 2}, {true, -9, -1}, {true, 1, 1}, {false, 7, 1}, {false, -3, -1}};
    for (const Case& c : cases) {
        CustomRenderPassFeature feature;
        if (c.material) feature.settings.mMat = ContrastMaterial();
        feature.settings.blitMaterialPassIndex = c.stored;
        // Called directly, without a pipeline: the clamping belongs to Create and is written back
        // into the settings.
        feature.Create();
        EXPECT_EQ(feature.settings.blitMaterialPassIndex, c.clamped) << c.material << " " << c.stored;
    }

    Fixture f;
    f.feature->settings.mMat = ContrastMaterial();
    f.feature->settings.blitMaterialPassIndex = 5;
    Camera camera("Main", 8, 4, Gray(0.8f));
    f.pipeline.Render(camera);
    // The stored index is now 2, yet the route below still names HL#0 and the pixel is 0.4, not
    // 1000.8.
    EXPECT_EQ(f.feature->settings.blitMaterialPassIndex, 2);
    EXPECT_EQ(f.pipeline.RecordTexts(), kColorRoute);
    EXPECT_FLOAT_EQ(camera.colorTarget()->GetPixel(0, 0).r, 0.4f);
}

TEST(CustomRenderPassFeatureTest, TextureRouteBlitsStraightIntoTheNamedTarget) {
    Fixture f;
    f.feature->settings.mMat = ContrastMaterial();
    f.feature->settings.destination = CustomRenderPassFeature::Target::Texture;
    // Its 4x4 size differs from the camera's 8x4, so the blit has to scale.
    auto screen = std::make_shared<RenderTexture>("Screen", RenderTextureDescriptor{4, 4});
    f.pipeline.SetGlobalTexture("_ScreenTexture", screen);
    Camera camera("Main", 8, 4, Gray(0.8f));
    LogCapture log;
    f.pipeline.Render(camera);

    EXPECT_EQ(f.pipeline.RecordTexts(), (Texts{"blit camera -> _ScreenTexture HL#0"}));
    EXPECT_FLOAT_EQ(screen->GetPixel(3, 3).r, 0.4f);
    // The camera keeps its own image, because this route writes nothing back and needs no
    // temporary.
    EXPECT_FLOAT_EQ(camera.colorTarget()->GetPixel(0, 0).r, 0.8f);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(CustomRenderPassFeatureTest, MissingMaterialWarnsPerCameraAndAMaterialSetLaterIsCopiedPlainly) {
    Fixture f;
    Camera a("A", 8, 4, Gray(0.8f));
    Camera b("B", 2, 2, Gray(0.8f));
    LogCapture log;
    f.pipeline.Render({&a, &b});
    EXPECT_EQ(log.Texts(), (Texts{"丢失blit材质", "丢失blit材质"}));
    EXPECT_EQ(log.Texts(Engine::LogLevel::Warning).size(), 2u);
    // Without a material no command is recorded for either camera, not even a temporary that would
    // have to be released.
    EXPECT_TRUE(f.pipeline.records().empty());

    // The pass keeps the material it was created with, here none: the blit
    // that would go through it is a plain copy.
    auto material = ContrastMaterial();
    // The warning looks at the settings, which now hold a material, so it stops. The blit uses the
    // pass's own material, which is still null.
    f.feature->settings.mMat = material;
    log.Clear();
    f.pipeline.Render(a);
    EXPECT_EQ(f.pipeline.RecordTexts(),
              (Texts{"get temporaryColorTexture 8x4 ARGB32 d0 point", "copy camera -> temporaryColorTexture",
                     "copy temporaryColorTexture -> camera", "release temporaryColorTexture"}));
    EXPECT_FLOAT_EQ(a.colorTarget()->GetPixel(0, 0).r, 0.8f);
    // The contrast is written to the material during creation, and no creation has taken place
    // since this material was set.
    EXPECT_FALSE(material->HasFloat("_Contrast"));
    EXPECT_TRUE(log.Entries().empty());
}

TEST(CustomRenderPassFeatureTest, ContrastReachesTheMaterialOnlyWhenTheFeatureIsCreated) {
    Fixture f;
    auto material = ContrastMaterial();
    f.feature->settings.mMat = material;
    f.feature->settings.contrast = 0.25f;
    Camera camera("Main", 8, 4, Gray(0.8f));
    f.pipeline.Render(camera);
    EXPECT_FLOAT_EQ(material->GetFloat("_Contrast"), 0.25f);
    // 0.8 * 0.25 = 0.2.
    EXPECT_FLOAT_EQ(camera.colorTarget()->GetPixel(0, 0).r, 0.2f);

    // Changes only the setting; the material keeps 0.25 until the next Create.
    f.feature->settings.contrast = 0.75f;
    f.pipeline.Render(camera);
    EXPECT_FLOAT_EQ(material->GetFloat("_Contrast"), 0.25f);

    f.pipeline.Create();
    f.pipeline.Render(camera);
    EXPECT_FLOAT_EQ(material->GetFloat("_Contrast"), 0.75f);
    // 0.8 * 0.75 = 0.6. The factor applies to the camera's background color, not to the result of
    // the previous frame, so renders do not add up.
    EXPECT_FLOAT_EQ(camera.colorTarget()->GetPixel(0, 0).r, 0.6f);
}

TEST(CustomRenderPassFeatureTest, EachCameraOfAFrameGetsItsOwnTemporary) {
    Fixture f;
    f.feature->settings.mMat = ContrastMaterial();
    Camera a("A", 8, 4, Gray(0.8f));
    // A size of its own shows that the temporary follows the camera being rendered and is not
    // reused from the first one.
    Camera b("B", 3, 5, Gray(0.2f));
    LogCapture log;
    f.pipeline.Render({&a, &b});

    Texts texts;
    // The camera name in front proves that A's temporary is released before B asks for one of the
    // same name.
    for (const auto& record : f.pipeline.records()) texts.push_back(record.camera + ": " + record.text);
    EXPECT_EQ(texts, (Texts{"A: get temporaryColorTexture 8x4 ARGB32 d0 point",
                            "A: blit camera -> temporaryColorTexture HL#0",
                            "A: copy temporaryColorTexture -> camera", "A: release temporaryColorTexture",
                            "B: get temporaryColorTexture 3x5 ARGB32 d0 point",
                            "B: blit camera -> temporaryColorTexture HL#0",
                            "B: copy temporaryColorTexture -> camera", "B: release temporaryColorTexture"}));
    EXPECT_FLOAT_EQ(a.colorTarget()->GetPixel(0, 0).r, 0.4f);
    // 0.2 * 0.5 = 0.1, read at the last pixel of the 3x5 target.
    EXPECT_FLOAT_EQ(b.colorTarget()->GetPixel(2, 4).r, 0.1f);
    EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
}  // namespace Greyholt
