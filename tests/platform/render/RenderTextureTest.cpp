/*
 * Checks a pixel texture and its export as a PNG file. The texture tests write pixels and read
 * them back through the sides, the pixel list or sampling. The PNG tests work in a temporary
 * folder made for each test and removed after it, and one of them decodes the written file with
 * libpng to compare its bytes.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "platform/engine/EngineLog.h"
#include "platform/render/Png.h"
#include "platform/render/RenderTexture.h"
#include "tests/support/LogCapture.h"

namespace Engine::Rendering {
namespace {

std::vector<float> Reds(const RenderTexture& texture) {
    std::vector<float> reds;
    for (const Color& pixel : texture.pixels()) reds.push_back(pixel.r);
    return reds;
}

TEST(RenderTextureTest, SidesAreClampedToTheSupportedRange) {
    const RenderTexture tiny("t", {0, -5});
    EXPECT_EQ(tiny.width(), 1);
    EXPECT_EQ(tiny.height(), 1);
    EXPECT_EQ(tiny.pixels().size(), 1u);
    const RenderTexture wide("w", {kMaxTextureSize + 1, 1});
    EXPECT_EQ(wide.width(), kMaxTextureSize);
}

TEST(RenderTextureTest, SamplesByFilterModeAndClampsToTheEdge) {
    RenderTexture texture("t", {2, 1});
    texture.SetPixel(0, 0, {0.0f, 0, 0, 1});
    texture.SetPixel(1, 0, {1.0f, 0, 0, 1});
    texture.SetPixel(2, 0, {9.0f, 0, 0, 1});  // outside: ignored

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        FilterMode mode;
        float u;
        float red;
    } cases[] = {
        {FilterMode::Point, 0.125f, 0.0f},     {FilterMode::Point, 0.625f, 1.0f},
        {FilterMode::Point, -3.0f, 0.0f},      {FilterMode::Point, 7.0f, 1.0f},
        {FilterMode::Point, nan, 0.0f},        {FilterMode::Bilinear, 0.25f, 0.0f},
        {FilterMode::Bilinear, 0.375f, 0.25f}, {FilterMode::Bilinear, 0.625f, 0.75f},
        {FilterMode::Bilinear, 1.5f, 1.0f},    {FilterMode::Bilinear, nan, 0.0f},
    };
    // The two pixel centres lie at u 0.25 and 0.75, and bilinear sampling blends between them:
    // 0.375 * 2 - 0.5 = 0.25, a quarter of the way from red 0 to red 1. For point sampling 0.625 *
    // 2 = 1.25 falls in pixel 1. A NaN coordinate ends at the first pixel in both modes.
    for (const Case& c : cases) {
        texture.filterMode(c.mode);
        EXPECT_FLOAT_EQ(texture.Sample(c.u, 0.5f).r, c.red) << FilterModeName(c.mode) << " at " << c.u;
    }
    // The write at x = 2 must neither grow the texture nor land on a neighbouring pixel.
    EXPECT_EQ(Reds(texture), (std::vector<float>{0.0f, 1.0f}));
}

class PngTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Folder = std::filesystem::temp_directory_path() /
                   ("render-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    std::filesystem::path m_Folder;
};

TEST_F(PngTest, WritesClampedEightBitRgbaRowsFromTheTop) {
    RenderTexture texture("t", {2, 2});
    texture.SetPixel(0, 0, {1.0f, 0.5f, 0.0f, 1.0f});
    texture.SetPixel(1, 0, {2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f});
    texture.SetPixel(0, 1, {0.0f, 0.0f, 1.0f, 0.25f});
    const auto path = m_Folder / "out.png";
    ASSERT_TRUE(WritePng(texture, path));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
    // PNG_IMAGE_SIZE depends on the format, so the format is set before the buffer is sized.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr), 0);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    // Channels are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5, stored as 128, and
    // 0.25 gives 63.75, stored as 64. NaN is stored as 0. The last four zeros are pixel (1, 1),
    // which was not set.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{255, 128, 0, 255, 255, 0, 0, 0, 0, 0, 255, 64, 0, 0, 0, 0}));
}

TEST_F(PngTest, AnUnwritablePathIsLoggedAndReportsFailure) {
    LogCapture log;
    // The folder "missing" is not created, so the file cannot be opened.
    EXPECT_FALSE(WritePng(RenderTexture("t", {1, 1}), m_Folder / "missing" / "out.png"));
    ASSERT_EQ(log.Texts(LogLevel::Error).size(), 1u);
    EXPECT_NE(log.Texts(LogLevel::Error)[0].find("out.png"), std::string::npos);
}

}  // namespace
}  // namespace Engine::Rendering
