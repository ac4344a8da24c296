// The "cinematic" material of the default content draws a decoded video frame: on the real backend
// the planes bound to the cinematic code samplers come out as the expected colours, and a mask
// rectangle blurs what lies under it.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/cinema_fixture.h"
#include "fixtures/vulkan_required.h"
#include "gfx/r_cinematic.h"
#include "gfx/r_image.h"
#include "gfx/r_material_fixture.h"

namespace {
constexpr uint32_t kSize = 32;

int Quadrant(uint32_t x, uint32_t y) { return (x >= kSize / 2) + 2 * (y >= kSize / 2); }

// Four quadrants, each of one luminance and chroma pair; the last is grey with a luminance checker.
struct quadrant_t {
  uint8_t y, cr, cb;
};
constexpr quadrant_t kQuadrants[4] = {{81, 240, 90}, {145, 34, 54}, {41, 110, 240}, {130, 128, 128}};
// The code constant of the first mask rectangle ("cinematicBlurBox").
constexpr int kBlurBoxConstant = 103;
constexpr uint8_t kChecker[2] = {60, 200};  // averages to the last quadrant's luminance

uint8_t Luminance(uint32_t x, uint32_t y) {
  const int q = Quadrant(x, y);
  return q == 3 ? kChecker[(x + y) & 1] : kQuadrants[q].y;
}

vkvwriter::Video QuadrantVideo() {
  vkvwriter::Video video;
  video.width = video.height = kSize;
  vkvwriter::Frame frame;
  const uint32_t half = kSize / 2;
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) frame.y.push_back(Luminance(x, y));
  for (uint32_t y = 0; y < half; ++y)
    for (uint32_t x = 0; x < half; ++x) {
      frame.cr.push_back(kQuadrants[Quadrant(x * 2, y * 2)].cr);
      frame.cb.push_back(kQuadrants[Quadrant(x * 2, y * 2)].cb);
    }
  video.frames = {frame};
  return video;
}

// Studio-range BT.601, as the shader converts.
void ExpectedColour(const quadrant_t &q, int rgb[3]) {
  const double y = 1.164383 * (q.y - 16), cr = q.cr - 128.0, cb = q.cb - 128.0;
  const double c[3] = {y + 1.596027 * cr, y - 0.812968 * cr - 0.391762 * cb, y + 2.017232 * cb};
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<int>(std::lround(std::fmin(255.0, std::fmax(0.0, c[i]))));
}

std::string ContentFile(const std::string &path) {
  return vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/main/" + path);
}

class CinematicDraw : public MaterialFiles {
 protected:
  void SetUp() override {
    // The core set-up starts from an empty registry: it goes before the material files register
    // the renderer's dvars.
    SpineTestInitCore();
    MaterialFiles::SetUp();
    for (const char *path : {"statemaps/replace.sm", "techniques/cinematic.tech", "techsets/cinematic.techset",
                             "shaders/cinematic_ps", "shaders/default_vs"})
      files[path] = ContentFile(path);
    Material_SetShaderLibrary({{"lib/transform.glsl", ContentFile("shaders/lib/transform.glsl")}});
    RawMaterial raw;
    raw.name = "cinematic";
    raw.techset = "cinematic";
    raw.state[0] = 0x18004800;  // colour and alpha write, no culling, no blending, alpha test off
    files["materials/cinematic"] = raw.Build();
    const std::vector<uint8_t> bytes = cinema_fixture::FileBytes(QuadrantVideo());
    sandbox.WriteBaseArchive({{"video/quadrants.vkv", std::string(bytes.begin(), bytes.end())}});
    sandbox.Start();
    R_InitCodeImages();
  }
  void TearDown() override {
    R_Cinematic_Shutdown();
    R_ResetImageGlobals();
    imageGlobals.device = nullptr;
    textures.reset();
    MaterialFiles::TearDown();
  }
  vkfixture::FsSandbox sandbox;
  std::unique_ptr<r_gpu_texture_device_t> textures;
};

TEST_F(CinematicDraw, VulkanDrawsTheDecodedFrameInItsColours) {
  std::string whyNot;
  std::unique_ptr<GpuInstance> instance = ValidatedVulkanInstance(&whyNot);
  if (!instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  {
    std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), kSize, kSize);
    ASSERT_NE(device, nullptr);
    R_ResetImageGlobals();
    textures = std::make_unique<r_gpu_texture_device_t>(device.get());
    imageGlobals.device = textures.get();
    R_InitBuiltinImages(nullptr);
    gpu_image_t target = 0;
    ASSERT_EQ(device->CreateImage(kSize, kSize, GPU_FORMAT_RGBA8, 1, &target), GPU_OK);
    material_t *m = Material_Register("cinematic", 0);
    ASSERT_NE(m->techniqueSet, nullptr) << LogText();

    // Before a frame is decoded the default planes draw black with alpha 0.
    R_Cinematic_Init(4 << 20);
    R_Cinematic_UpdateFrame();
    std::vector<uint8_t> pixels = DrawAndReadBack(device.get(), target, m, TexturedQuad());
    ASSERT_EQ(pixels.size(), kSize * kSize * 4);
    for (size_t p = 0; p < pixels.size(); p += 4)
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(pixels[p + c], 0, 2) << "pixel " << p / 4 << " channel " << c;

    R_Cinematic_StartPlayback("quadrants", CINEMATIC_FLAG_MEMORY, 1.0f);
    R_Cinematic_UpdateFrame();
    ASSERT_EQ(1u, R_Cinematic_Status().framesDecoded);
    pixels = DrawAndReadBack(device.get(), target, m, TexturedQuad());
    ASSERT_EQ(pixels.size(), kSize * kSize * 4);
    // Away from the quadrants' edges, where the filtered chroma blends.
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) {
        if ((x + 3) % (kSize / 2) < 6 || (y + 3) % (kSize / 2) < 6) continue;
        quadrant_t q = kQuadrants[Quadrant(x, y)];
        q.y = Luminance(x, y);
        int want[3];
        ExpectedColour(q, want);
        const uint8_t *got = &pixels[(y * kSize + x) * 4];
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], want[c], 3) << x << "," << y << " channel " << c;
        ASSERT_EQ(got[3], 255) << x << "," << y;  // no alpha plane: opaque
      }

    // The first mask rectangle over the checkered quadrant: its inside comes out as the average.
    const auto masked = [](int index, int row, float out[4]) {
      R_DefaultCodeConstant(index, row, out);
      if (index != kBlurBoxConstant) return;
      const float box[4] = {0.5f, 0.5f, 1.0f, 1.0f};
      for (int c = 0; c < 4; ++c) out[c] = box[c];
    };
    const float black[4] = {0, 0, 0, 1};
    uint32_t w = 0, h = 0;
    ASSERT_EQ(device->BeginFrame(), GPU_OK);
    device->Clear(target, black);
    const std::vector<r_vertex_t> quad = TexturedQuad();
    ASSERT_EQ(R_DrawMaterial(device.get(), target, m, TECHNIQUE_UNLIT, quad.data(), 6, masked), GPU_OK);
    ASSERT_EQ(device->Present(), GPU_OK);
    ASSERT_EQ(device->ReadBack(target, &pixels, &w, &h), GPU_OK);
    int grey[3];
    ExpectedColour(kQuadrants[3], grey);
    // Inside the rectangle, where the blur stays within the frame.
    for (uint32_t y = 20; y < 28; ++y)
      for (uint32_t x = 20; x < 28; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(pixels[(y * kSize + x) * 4 + c], grey[c], 3) << x << "," << y;
    // Outside it the picture is as before.
    int want[3];
    ExpectedColour(kQuadrants[0], want);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixels[(5 * kSize + 5) * 4 + c], want[c], 3);

    R_Cinematic_Shutdown();
    R_ReleaseDeviceShaders(device.get());
    device->DestroyImage(target);
    R_ResetImageGlobals();
    imageGlobals.device = nullptr;
    textures.reset();
  }
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}

}  // namespace
