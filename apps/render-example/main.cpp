// Renders one frame of a small scene through the UI camera's material chain
// and writes the result as a PNG file (the argument, else "ui-camera.png"),
// so that a person can look at what the chain produced.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/EngineLog.h"
#include "platform/render/Png.h"
#include "platform/render/RenderObjects.h"
#include "platform/render/RenderPipeline.h"
#include "render_features/GetSTFeature.h"

namespace {

using namespace Engine::Rendering;

constexpr int32_t kUiLayer = 5;

constexpr const char* Usage =
    "usage: render-example [OUT.png]\n"
    "Renders a 320x180 frame (sky, ground and sun, a dark translucent panel with an orange button on\n"
    "the UI layer) through the UI camera's feature and writes its result, the frame blurred, dimmed\n"
    "and pulled halfway to grey, as a PNG file (default ui-camera.png); prints the file's name.\n"
    "exit status: 0 written, 1 the file cannot be written, 2 a bad command line\n";

// The output file from the command line; empty with `status` set when the
// program ends here.
std::string OutputFile(int argc, char** argv, int& status) {
    status = 0;
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return {};
    }
    std::string problem;
    for (int i = 1; i < argc && problem.empty(); ++i) {
        if (argv[i][0] == '-') problem = std::string("unknown option ") + argv[i];
    }
    if (problem.empty() && argc > 2) problem = "one output file at most";
    if (problem.empty() && argc == 2 && argv[1][0] == '\0') problem = "the output file name is empty";
    if (!problem.empty()) {
        std::fprintf(stderr, "render-example: %s\n%s", problem.c_str(), Usage);
        status = 2;
        return {};
    }
    return argc == 2 ? argv[1] : "ui-camera.png";
}

// One direction of a Gaussian blur; "_Radius" is the spread in source texels.
ShaderPass GaussianBlur(bool horizontal) {
    return [horizontal](const ShaderInput& in) {
        const float radius = in.material.GetFloat("_Radius");
        const float stepU = horizontal ? in.TexelWidth() * radius / 3.0f : 0.0f;
        const float stepV = horizontal ? 0.0f : in.TexelHeight() * radius / 3.0f;
        Color sum;
        float total = 0.0f;
        for (int tap = -4; tap <= 4; ++tap) {
            const float weight = std::exp(-0.5f * static_cast<float>(tap * tap) / 4.0f);
            const Color c =
                in.Sample(in.u + stepU * static_cast<float>(tap), in.v + stepV * static_cast<float>(tap));
            sum = {sum.r + c.r * weight, sum.g + c.g * weight, sum.b + c.b * weight, sum.a + c.a * weight};
            total += weight;
        }
        return Color{sum.r / total, sum.g / total, sum.b / total, sum.a / total};
    };
}

// Pass 0 dims by "_Dim"; pass 1 pulls the colour halfway to its grey.
std::shared_ptr<Material> DimMaterial() {
    auto material = std::make_shared<Material>(
        "Dim",
        std::vector<ShaderPass>{[](const ShaderInput& in) {
                                    const Color c = in.Sample(in.u, in.v);
                                    const float k = in.material.GetFloat("_Dim");
                                    return Color{c.r * k, c.g * k, c.b * k, c.a};
                                },
                                [](const ShaderInput& in) {
                                    const Color c = in.Sample(in.u, in.v);
                                    const float grey = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
                                    return Color{(c.r + grey) / 2, (c.g + grey) / 2, (c.b + grey) / 2, c.a};
                                }});
    material->SetFloat("_Dim", 0.8f);
    return material;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const std::string path = OutputFile(argc, argv, status);
    if (path.empty()) return status;
    const int logSink = Engine::AddLogSink([](const Engine::LogEntry& entry) {
        std::fprintf(stderr, "%s\n", Engine::FormatLogLine(entry).c_str());
    });

    RenderPipeline pipeline;
    // The world: sky, ground and a sun, drawn by the stock feature.
    auto world = std::make_shared<RenderObjects>();
    world->settings.passTag = "World";
    world->settings.filterSettings.layerMask = 1;
    pipeline.AddFeature(world);

    // The UI: a translucent panel with a button, drawn by the UI camera's
    // feature before its chain runs.
    auto ui = std::make_shared<Greyholt::GetSTFeature>();
    ui->settings.passTag = "UI";
    ui->settings.renderPassEvent = RenderPassEvent::AfterRenderingTransparents;
    ui->settings.filterSettings.renderQueueType = RenderQueueType::Transparent;
    ui->settings.filterSettings.layerMask = 1 << kUiLayer;
    auto blur =
        std::make_shared<Material>("Blur", std::vector<ShaderPass>{GaussianBlur(true), GaussianBlur(false)});
    blur->SetFloat("_Radius", 3.0f);
    ui->m_szMats = {blur, DimMaterial()};
    ui->m_pRT =
        std::make_shared<RenderTexture>("UIResult", RenderTextureDescriptor{320, 180}, FilterMode::Bilinear);
    pipeline.AddFeature(ui);

    pipeline.objects = {
        {"sky", 0.0f, 0.0f, 1.0f, 0.65f, {0.35f, 0.6f, 0.95f, 1.0f}},
        {"ground", 0.0f, 0.65f, 1.0f, 0.35f, {0.2f, 0.55f, 0.2f, 1.0f}},
        {"sun", 0.75f, 0.1f, 0.12f, 0.2f, {1.0f, 0.9f, 0.3f, 1.0f}},
        {"panel", 0.1f, 0.2f, 0.45f, 0.6f, {0.1f, 0.1f, 0.15f, 0.7f}, kUiLayer, RenderQueueType::Transparent},
        {"button",
         0.2f,
         0.6f,
         0.25f,
         0.12f,
         {0.95f, 0.4f, 0.1f, 1.0f},
         kUiLayer,
         RenderQueueType::Transparent},
    };

    Greyholt::GetSTFPass::m_bGrabScreen = true;
    Camera camera("UICamera", 320, 180);
    pipeline.Render(camera);

    // A failed write logs its reason first.
    const bool written = WritePng(*Greyholt::GetSTFeature::GRT, path);
    Engine::RemoveLogSink(logSink);
    if (!written) {
        std::fprintf(stderr, "render-example: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
