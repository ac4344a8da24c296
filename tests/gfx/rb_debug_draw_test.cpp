// Debug lines over a drawn world on the real backend: a floor under a camera looking straight down,
// with developer on, lines of the frame record drawn after the scene and read back from the frame
// buffer: depth-tested lines above the floor and always-visible lines below it show, depth-tested
// lines below it are hidden.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gfx/r_font.h"
#include "gfx/r_image.h"
#include "gfx/rb_floor_fixture.h"

namespace {
using vkfloor::kSize;

class DebugLinesOnDevice : public vkfloor::FloorOnDevice {
 protected:
  void TearDown() override {
    if (floor_) floor_->stateBitsTable = savedStates_;
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].depthStencil = 0;
    if (depth_ && dx.device) dx.device->DestroyImage(depth_);
    record_.debugGlobals.lines = nullptr;  // the case's own array
    R_FreeDebugGlobals(&record_.debugGlobals);
    R_ClearFonts();
    Dvar_SetFromStringByName("developer", "0");
    FloorOnDevice::TearDown();
  }
  // A depth buffer beside the frame buffer, for the depth-tested lines.
  void DeviceMade() override {
    ASSERT_EQ(dx.device->CreateImage(kSize, kSize, GPU_FORMAT_D24S8, 1, &depth_), GPU_OK);
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].depthStencil = depth_;
  }
  // The floor writes its depth (less or equal) so that depth-tested lines can hide behind it.
  void FloorRegistered() override {
    savedStates_ = floor_->stateBitsTable;
    states_.assign(savedStates_, savedStates_ + 8 * floor_->stateBitsCount);
    for (size_t e = 0; e + 8 <= states_.size(); e += 8) {
      uint32_t bits1;
      memcpy(&bits1, &states_[e + 4], 4);
      bits1 = (bits1 & ~0xFu) | 0xC | 0x1;
      memcpy(&states_[e + 4], &bits1, 4);
    }
    floor_->stateBitsTable = states_.data();
  }
  // One frame of the floor and `lines`, read back.
  std::vector<uint8_t> Draw(const char *lightmapImage, std::vector<gfx_debug_line_t> lines) {
    record_.debugGlobals.lines = lines.data();
    record_.debugGlobals.lineCount = static_cast<int>(lines.size());
    return DrawFrame(lightmapImage);
  }

  gpu_image_t depth_ = 0;
  std::vector<uint8_t> states_;
  const uint8_t *savedStates_ = nullptr;
};

gfx_debug_line_t Line(float x0, float y0, float x1, float y1, float z, const float color[4], int depthTest) {
  gfx_debug_line_t line{};
  line.start[0] = x0, line.start[1] = y0, line.start[2] = z;
  line.end[0] = x1, line.end[1] = y1, line.end[2] = z;
  memcpy(line.color, color, sizeof(line.color));
  line.depthTest = depthTest;
  return line;
}

bool Is(const uint8_t *c, int r, int g, int b) {
  return std::abs(c[0] - r) <= 2 && std::abs(c[1] - g) <= 2 && std::abs(c[2] - b) <= 2;
}

TEST_F(DebugLinesOnDevice, LinesCoverTheirProjectedPixelsAndDepthTestedOnesHideBehindTheFloor) {
  StartOnDevice();
  if (IsSkipped() || HasFatalFailure()) return;
  Dvar_SetFromStringByName("developer", "1");
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  // The camera looks down the z axis with world x up the screen and world y to the left: a line
  // along y through x = 0 crosses the middle row, a line along x through y = 0 the middle column.
  // Red lies 8 units above the floor, green 8 below it.
  const std::vector<uint8_t> tested = Draw("$gray", {Line(0, -20, 0, 20, 8, red, 1), Line(-20, 0, 20, 0, -8, green, 1)});
  const std::vector<uint8_t> always = Draw("$gray", {Line(-20, 0, 20, 0, -8, green, 0)});
  const std::vector<uint8_t> none = Draw("$gray", {});
  // The projected line is one pixel wide around the middle of the frame: row (or column) 31 or 32.
  auto onRow = [&](const std::vector<uint8_t> &p, uint32_t x, int r, int g, int b) {
    return Is(At(p, x, 31), r, g, b) || Is(At(p, x, 32), r, g, b);
  };
  auto onColumn = [&](const std::vector<uint8_t> &p, uint32_t y, int r, int g, int b) {
    return Is(At(p, 31, y), r, g, b) || Is(At(p, 32, y), r, g, b);
  };
  for (uint32_t s : {24u, 27u, 37u, 40u}) {
    EXPECT_TRUE(onRow(tested, s, 255, 0, 0)) << "red over the floor at column " << s;
    EXPECT_FALSE(onColumn(tested, s, 0, 255, 0)) << "green under the floor is hidden at row " << s;
    EXPECT_TRUE(onColumn(always, s, 0, 255, 0)) << "always-visible green at row " << s;
    EXPECT_FALSE(onRow(always, s, 255, 0, 0)) << "the added lines are drawn once per frame";
    // Away from the lines the frame is what the floor alone draws.
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(At(tested, s, 27)[k], At(none, s, 27)[k]) << s;
      EXPECT_EQ(At(always, 27, s)[k], At(none, 27, s)[k]) << s;
    }
  }
  // Past the ends of the lines nothing is drawn.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(At(tested, 4, 31)[k], At(none, 4, 31)[k]);
  EXPECT_EQ(record_.debugGlobals.lineCount, 0) << "added lines are cleared once drawn";
  ExpectNoValidationMessages();
}

// The pixel-cost built-ins on the device: a counter adds its colour where it draws, and the colour
// code shows the cost gathered in the feedback image through the pixel-cost ramp.
TEST_F(DebugLinesOnDevice, PixelCostCountersAddUpAndTheColourCodeShowsTheRamp) {
  StartOnDevice();
  if (IsSkipped() || HasFatalFailure()) return;
  material_t *counter = R_FindBuiltinMaterial("pixel_cost_add_depth_disable");
  material_t *code = R_FindBuiltinMaterial("pixel_cost_color_code");
  ASSERT_NE(counter, nullptr);
  ASSERT_NE(code, nullptr);
  for (const char *cost : {"$white", "$black"}) {
    R_SetCodeImage(9, Image_FindInHash(cost));
    rb_tessStats = {};
    RB_BeginFrame(&record_);
    RB_ExecuteFrameCommands();
    // Two counters overlapping on the clear colour in the top-left corner, the colour code in the
    // bottom-right corner.
    backEnd.viewportDirty = true;
    RB_Set2D();
    RB_DrawStretchPic(counter, 0, 0, 8, 8, 0, 0, 1, 1, 0xFF404040u);
    RB_DrawStretchPic(counter, 4, 0, 8, 8, 0, 0, 1, 1, 0xFF404040u);
    RB_EndTessSurface();
    RB_DrawStretchPic(code, 56, 56, 8, 8, 0, 0, 1, 1, 0xFFFFFFFFu);
    RB_EndTessSurface();
    EXPECT_EQ(dx.device->Present(), GPU_OK);
    const std::vector<uint8_t> p = frame_.Pixels();
    EXPECT_TRUE(Is(At(p, 2, 2), 64, 64, 255)) << "one counter";
    EXPECT_TRUE(Is(At(p, 6, 2), 128, 128, 255)) << "two counters";
    EXPECT_TRUE(Is(At(p, 14, 2), 0, 0, 255)) << "none";
    uint8_t ramp[3];
    R_PixelCostColor(cost[1] == 'w' ? 255 : 0, ramp);
    EXPECT_TRUE(Is(At(p, 60, 60), ramp[0], ramp[1], ramp[2]))
        << cost << ": " << int{At(p, 60, 60)[0]} << " " << int{At(p, 60, 60)[1]} << " " << int{At(p, 60, 60)[2]};
  }
  R_SetCodeImage(9, nullptr);
  ExpectNoValidationMessages();
}

// Strings are drawn in the development font facing the camera and polygons in the batch, both with
// the view's matrices: a red number and a cyan square over the floor.
TEST_F(DebugLinesOnDevice, StringsAndPolygonsDrawWithTheViewsMatricesOverTheScene) {
  StartOnDevice();
  if (IsSkipped() || HasFatalFailure()) return;
  R_ClearFonts();
  R_RegisterDevFont();
  ASSERT_NE(rgSmallDevFont, nullptr);
  Dvar_SetFromStringByName("developer", "1");
  const float red[4] = {1, 0, 0, 1};
  auto redPixels = [](const std::vector<uint8_t> &p) {
    int count = 0;
    for (size_t i = 0; i + 4 <= p.size(); i += 4) count += p[i] > 200 && p[i + 1] < 60 && p[i + 2] < 60;
    return count;
  };
  const std::vector<uint8_t> none = Draw("$gray", {});
  const float origin[3] = {0, 0, 8};
  R_AddDebugString(&record_.debugGlobals, origin, red, 1.0f, "88");
  // A square polygon (cyan) away from the string, with the view's matrices as well.
  const float square[4][3] = {{-20, -20, 8}, {-10, -20, 8}, {-10, -10, 8}, {-20, -10, 8}};
  R_AddDebugPolygon(&record_.debugGlobals, 4, square);
  const std::vector<uint8_t> text = Draw("$gray", {});
  EXPECT_EQ(redPixels(none), 0);
  EXPECT_GT(redPixels(text), 4) << "the string's letters";
  int cyan = 0;
  for (size_t i = 0; i + 4 <= text.size(); i += 4) cyan += text[i] < 60 && text[i + 1] > 200 && text[i + 2] > 200;
  // 10 units at 56 units' distance and 64 pixels for 112 units: about 5.7 pixels a side.
  EXPECT_GE(cyan, 16) << "the polygon's pixels";
  EXPECT_LE(cyan, 64);
  EXPECT_EQ(record_.debugGlobals.polyCount, 0) << "polygons are drawn once";
  EXPECT_EQ(record_.debugGlobals.stringCount, 1) << "added strings stay for the frame's other views";
  ExpectNoValidationMessages();
}
}  // namespace
