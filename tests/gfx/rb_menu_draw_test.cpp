// A menu painted by the menu code into a whole frame on the real backend: the window's fill and the
// item's text in the development font read back in their colours, where the screen placement puts
// their rectangles on the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_public.h"
#include "fixtures/vulkan_required.h"
#include "gfx/r_font.h"
#include "gfx/r_material_fixture.h"
#include "gfx/rb_frame_target.h"
#include "ui/ui_public.h"

namespace {
// Not 640 x 480: the placement has to scale the menu's virtual rectangles.
constexpr uint32_t kWidth = 320, kHeight = 240;

// Pixel rectangles as half-open ranges of pixel centres.
struct PixelBox {
  float x0, y0, x1, y1;
  bool Holds(uint32_t x, uint32_t y) const {
    const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
    return cx >= x0 && cx < x1 && cy >= y0 && cy < y1;
  }
};

PixelBox Placed(float x, float y, float w, float h, int horzAlign, int vertAlign) {
  ScreenPlace_ApplyRect(uiClient.localPlacement(0), &x, &y, &w, &h, horzAlign, vertAlign);
  return {x, y, x + w, y + h};
}

bool Near(const uint8_t *pixel, const float *color) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(pixel[c] - std::lround(color[c] * 255)) > 2) return false;
  return true;
}

class MenuOnDevice : public testing::Test {
 protected:
  void SetUp() override {
    // The packed default content holds the development font, "white" and their shaders.
    cache_ = StartOnTheDefaultContent("menu_draw_cache");
    R_RewindCmdList(R_CurrentCmdList());
    RB_SetDrawLogging(false);
    UI_RegisterMenuDvars();
    savedClient_ = uiClient;
    uiMenuServices = {};
    uiAssets = {};
    memset(&uiInfoArray, 0, sizeof(uiInfoArray));
  }
  void TearDown() override {
    uiClient = savedClient_;
    uiAssets = {};
    uiMenuServices = {};
    memset(&uiInfoArray, 0, sizeof(uiInfoArray));
    R_ClearFonts();
    frame_.Release();
    Material_SetShaderCacheRoot("");
    vkfixture::RemoveTree(cache_);
  }
  // The device with its target, the built-in materials and the development font, which every
  // menu font becomes.
  void StartRenderer() {
    source_ = Image_FileSystemSource(FS_THREAD_MAIN);
    frame_.Use(MakeDevice(frame_.instance.get(), kWidth, kHeight), kWidth, kHeight, source_.get());
    R_StartMaterialSystem();
    R_ClearFonts();
    R_RegisterDevFont();
    ASSERT_NE(rgSmallDevFont, nullptr);
    font_t *dev = rgSmallDevFont;
    uiAssets = {dev, dev, dev, dev, dev, dev, dev, dev, Material_Register("white", 0), nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    ASSERT_NE(uiAssets.whiteMaterial->techniqueSet, nullptr);
    uiInfoArray.screenWidth = kWidth;
    uiInfoArray.screenHeight = kHeight;
    ScreenPlace_SetupView(kWidth, kHeight);
    ASSERT_NE(uiClient.localPlacement, nullptr);
  }
  FrameTarget frame_;
  std::unique_ptr<image_file_source_t> source_;
  std::string cache_;
  ui_client_services_t savedClient_{};
};

TEST_F(MenuOnDevice, AFilledWindowAndItsTextReadBackWhereThePlacementPutsThem) {
  std::string whyNot;
  frame_.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame_.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  StartRenderer();
  if (HasFatalFailure()) return;

  const float fill[4] = {0.2f, 0.4f, 0.6f, 1}, ink[4] = {1, 0.8f, 0, 1}, none[4] = {0, 0, 0, 0};
  std::vector<item_def_t *> slots(MAX_MENU_ITEMS, nullptr);
  menu_def_t menu{};
  menu.window.name = "colours";
  menu.window.rect = {100, 80, 300, 200, 0, 0};
  menu.window.style = WINDOW_STYLE_FILLED;
  memcpy(menu.window.backColor, fill, sizeof(fill));
  menu.cursorItem[0] = -1;
  menu.fadeCycle = 10;
  menu.fadeClamp = 1;
  menu.fadeAmount = 0.1f;
  menu.fadeInAmount = 0.1f;
  memcpy(menu.focusColor, ink, sizeof(ink));
  menu.items = slots.data();
  item_def_t item{};
  item.window.name = "label";
  item.window.rect = item.window.rectClient = {20, 40, 260, 60, 0, 0};
  item.window.dynamicFlags[0] = WINDOW_VISIBLE;
  memcpy(item.window.foreColor, ink, sizeof(ink));
  memcpy(item.window.backColor, none, sizeof(none));
  item.type = item.dataType = ITEM_TYPE_TEXT;
  item.text = "HELLO";
  // One texel of the font to one pixel of the target (half a pixel per virtual unit).
  item.textScale = static_cast<float>(rgSmallDevFont->pixelHeight) / 24.0f;
  item.textAlignY = 30;
  item.parent = &menu;
  menu.items[menu.itemCount++] = &item;
  ASSERT_TRUE(UI_AddLoadedMenu(&uiInfoArray, &menu));
  uiInfoArray.realTime = 1000;
  Menu_Open(&uiInfoArray, &menu);

  frame_.Frame([&] { Menu_Paint(&uiInfoArray, &menu); });
  const std::vector<uint8_t> pixels = frame_.Pixels();
  ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight * 4);

  const rect_def_t &w = menu.window.rect;
  const PixelBox window = Placed(w.x, w.y, w.w, w.h, w.horzAlign, w.vertAlign);
  // The menu's placement at this size: half a pixel per virtual unit.
  EXPECT_FLOAT_EQ(window.x0, 50);
  EXPECT_FLOAT_EQ(window.y1, 140);
  // The text's box as the paint measured it: its pen on the baseline, its height above.
  const rect_def_t &t = item.textRect[0];
  ASSERT_GT(t.w, 0);
  const PixelBox textBox = Placed(t.x, t.y - t.h, t.w, t.h, t.horzAlign, t.vertAlign);
  ASSERT_TRUE(textBox.x0 >= window.x0 && textBox.x1 <= window.x1 && textBox.y0 >= window.y0 &&
              textBox.y1 <= window.y1);

  int wrong = 0, inked = 0, textPixels = 0;
  auto report = [&](uint32_t x, uint32_t y, const uint8_t *p, const char *what) {
    if (wrong++ < 8)
      ADD_FAILURE() << what << " at " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
  };
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t *p = &pixels[(size_t{y} * kWidth + x) * 4];
      if (!window.Holds(x, y)) {
        if (p[0] > 1 || p[1] > 1 || p[2] > 1) report(x, y, p, "not the clear colour outside the window");
        continue;
      }
      if (Near(p, fill)) continue;
      ++textPixels;
      if (!textBox.Holds(x, y)) report(x, y, p, "neither the fill nor the text's box");
      inked += Near(p, ink);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(textPixels, 0) << "the text drew nothing";
  EXPECT_GT(inked, 0) << "no pixel of the text has its colour";

  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}
// A quad picture (the compass and its pings are rotated ones) fills the four corners it is given,
// in real pixels, on the device as a stretched picture does.
TEST_F(MenuOnDevice, AQuadPictureFillsItsCornersAfterAStretchedOne) {
  std::string whyNot;
  frame_.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame_.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  StartRenderer();
  if (HasFatalFailure()) return;
  const float blue[4] = {0, 0, 1, 1}, green[4] = {0, 1, 0, 1};
  const float corners[4][2] = {{40, 30}, {120, 30}, {120, 90}, {40, 90}};
  frame_.Frame([&] {
    R_AddCmdDrawStretchPic(200, 150, 40, 40, 0, 0, 1, 1, blue, uiAssets.whiteMaterial);
    R_AddCmdDrawQuadPic(corners, green, uiAssets.whiteMaterial);
  });
  const std::vector<uint8_t> pixels = frame_.Pixels();
  ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight * 4);
  const auto at = [&](uint32_t x, uint32_t y) { return &pixels[(size_t{y} * kWidth + x) * 4]; };
  EXPECT_GT(at(220, 170)[2], 200) << "the stretched picture";
  const uint8_t *inside = at(80, 60);
  EXPECT_GT(inside[1], 200) << "the quad: " << int(inside[0]) << " " << int(inside[1]) << " " << int(inside[2]);
  EXPECT_LT(inside[0], 50);
  const uint8_t *outside = at(20, 20);
  EXPECT_LT(outside[1], 2) << "beside the quad";
  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}
}  // namespace
