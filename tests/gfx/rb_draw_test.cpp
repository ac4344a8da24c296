// Issued 2-D frames on a device: the default content's "white" drawn through the executor, as
// draws on the null device and as pixels on the real backend.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/gfx_text_fixture.h"
#include "fixtures/vulkan_required.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_image.h"
#include "gfx/r_material_fixture.h"
#include "gfx/rb_frame_target.h"

namespace {
constexpr uint32_t kWidth = 32, kHeight = 24;

std::string ContentFile(const std::string &path) {
  return vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/main/" + path);
}

class Draw2D : public MaterialFiles {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    MaterialFiles::SetUp();
    for (const char *path : {"statemaps/screen.sm", "techniques/screen.tech", "techsets/screen.techset",
                             "shaders/textured_ps", "shaders/default_vs"})
      files[path] = ContentFile(path);
    Material_SetShaderLibrary({{"lib/transform.glsl", ContentFile("shaders/lib/transform.glsl")}});
    for (const char *name : {"white", "white2"}) {
      RawMaterial raw;
      raw.name = name;
      raw.techset = "screen";
      raw.textures.push_back({"colorMap", "$white", 0x0A, 2});
      files[std::string("materials/") + name] = raw.Build();
    }
    R_RewindCmdList(R_CurrentCmdList());
    RB_SetDrawLogging(false);
  }
  void TearDown() override {
    frame.Release();
    MaterialFiles::TearDown();
  }
  // The device becomes the renderer's, drawing into a target of kWidth x kHeight.
  void UseDevice(std::unique_ptr<GpuDevice> device) {
    frame.Use(std::move(device), kWidth, kHeight);
    white = Material_Register("white", 0);
    ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  }
  template <typename F>
  void Frame(F draw) {
    frame.Frame(draw);
  }
  std::vector<uint8_t> Pixels() { return frame.Pixels(); }
  gpu_null_script_t script;
  FrameTarget frame;
  material_t *white = nullptr;
};

TEST_F(Draw2D, NullDeviceDrawsOneBatchPerMaterialRun) {
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  material_t *white2 = Material_Register("white2", 0);
  struct Case {
    std::vector<material_t *> pics;
    std::vector<std::string> draws;
  };
  const std::vector<Case> cases = {
      {{white, white}, {"Draw 12 vertices"}},
      {{white, white2}, {"Draw 6 vertices", "Draw 6 vertices"}},
      {{white, white2, white2, white}, {"Draw 6 vertices", "Draw 12 vertices", "Draw 6 vertices"}},
      {{}, {}},
  };
  for (const Case &c : cases) {
    script.log.clear();
    Frame([&] {
      for (material_t *m : c.pics) R_AddCmdDrawStretchPic(1, 1, 4, 4, 0, 0, 1, 1, nullptr, m);
    });
    std::vector<std::string> calls;
    for (const std::string &line : script.log) {
      if (line.rfind("Draw ", 0) == 0) calls.push_back(line.substr(0, line.find(" state")));
    }
    EXPECT_EQ(calls, c.draws) << c.pics.size() << " pictures";
    int presents = 0;
    for (const std::string &line : script.log) presents += line == "Present";
    EXPECT_EQ(presents, 1);
  }
}

// A raw image command (no adder makes one) uses its texture only once it was made.
TEST_F(Draw2D, ARawImageIsUploadedOnlyWhenItsTextureWasMade) {
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  const uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  for (bool fail : {true, false}) {
    script.log.clear();
    script.failTextureAt = fail ? script.textureAttempts + 1 : 0;
    Frame([&] {
      auto *cmd = static_cast<gfx_cmd_draw_raw_image_t *>(R_GetCommandBuffer(RC_DRAW_RAW_IMAGE, 36));
      ASSERT_NE(cmd, nullptr);
      cmd->x = 1, cmd->y = 1, cmd->width = 4, cmd->height = 4, cmd->columns = 2, cmd->rows = 2;
      const uint8_t *p = pixels;
      memcpy(cmd->pixels, &p, sizeof(p));
    });
    int creates = 0, updates = 0, destroys = 0;
    for (const std::string &line : script.log) {
      creates += line.rfind("CreateTexture", 0) == 0;
      updates += line.rfind("UpdateTexture", 0) == 0;
      destroys += line.rfind("DestroyTexture", 0) == 0;
    }
    EXPECT_EQ(creates, 1) << fail;
    EXPECT_EQ(updates, fail ? 0 : 1) << fail;
    EXPECT_EQ(destroys, fail ? 0 : 1) << fail;
  }
}

TEST_F(Draw2D, VulkanPicturesAndTextColourExactlyTheirPixels) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  // Which pixels a frame colours: the rectangle's pixel centres, the cleared black elsewhere.
  auto expectRect = [&](const std::vector<uint8_t> &pixels, int x0, int y0, int x1, int y1, const char *what) {
    ASSERT_EQ(pixels.size(), kWidth * kHeight * 4u);
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const bool inside = static_cast<int>(x) >= x0 && static_cast<int>(x) < x1 && static_cast<int>(y) >= y0 &&
                            static_cast<int>(y) < y1;
        const uint8_t *p = &pixels[(y * kWidth + x) * 4];
        const int want[3] = {inside ? 51 : 0, inside ? 102 : 0, inside ? 153 : 0};
        for (int c = 0; c < 3; ++c)
          if (std::abs(p[c] - want[c]) > 1 && wrong++ < 5)
            ADD_FAILURE() << what << ": pixel " << x << "," << y << " channel " << c << " is " << int(p[c]);
      }
    EXPECT_EQ(wrong, 0) << what;
  };
  Frame([&] { R_AddCmdDrawStretchPic(8, 4, 12, 6, 0, 0, 1, 1, color, white); });
  expectRect(Pixels(), 8, 4, 20, 10, "a plain picture");
  // A quarter turn about the centre (14, 7): 6 wide and 12 high.
  Frame([&] { R_AddCmdDrawStretchPicRotate(8, 4, 12, 6, 90, color, white); });
  expectRect(Pixels(), 11, 1, 17, 13, "a rotated picture");
  // Text: every glyph of the test font is 6 x 8 pixels above the pen, 8 apart.
  TestFont font(white);
  Frame([&] { R_AddCmdDrawText("ab", R_TEXT_ALL_CHARS, &font.font, 4.5f, 16.5f, 1, 1, 0, color, 0); });
  const std::vector<uint8_t> text = Pixels();
  int inside = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const bool lit = text[(y * kWidth + x) * 4 + 2] > 0;
      const bool inBox = x >= 4 && x < 18 && y >= 8 && y < 16;
      if (lit) {
        EXPECT_TRUE(inBox) << "text outside its box at " << x << "," << y;
      }
      inside += lit;
    }
  EXPECT_EQ(inside, 2 * 6 * 8) << "two glyphs of 6 x 8";
  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}
}  // namespace
