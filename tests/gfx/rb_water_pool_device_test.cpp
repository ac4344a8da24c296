// The demo map's pool on the real backend: the map's static water grid drawn by the scene with the
// content's flat water, seen from straight above the pool. The water shows over the pool and
// nowhere over the floor around it (there its surface lies under the floor); a splash in the pool
// moves the surface's pixels and leaves the floor's alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/r_water_draw.h"
#include "gfx/r_water_sim.h"
#include "gfx/rb_demo_map_fixture.h"

namespace {
using vkdemomap::kHeight;
using vkdemomap::kWidth;
using vkdemomap::Rgb;

void RunInPlace(const water_sim_cmd_t &cmd) { R_WaterSimStep(&cmd); }

// The pool: x 800..992, y -992..-800, its water 8 units below the floor.
constexpr float kPoolMin[2] = {800, -992}, kPoolMax[2] = {992, -800};
constexpr float kWaterZ = -8;

class WaterPoolOnDevice : public vkdemomap::DemoMapDeviceTest {
 protected:
  WaterPoolOnDevice() : DemoMapDeviceTest("water_pool_cache", false) {}
  void TearDown() override {
    R_WaterSimSetQueue(nullptr);
    R_BeginWaterFrame(0);
    if (dx.device) {
      dx.device->WaitIdle();
      RB_ReleaseWaterDeviceBuffers(dx.device.get());
    }
    DemoMapDeviceTest::TearDown();
  }
  // The eye above the pool's middle looking straight down (the top of the frame is +x).
  static gfx_view_def_t AbovePool(int time) {
    gfx_view_def_t def{};
    def.tanHalfFovX = 1;
    def.tanHalfFovY = 0.75f;
    def.vieworg[0] = (kPoolMin[0] + kPoolMax[0]) / 2;
    def.vieworg[1] = (kPoolMin[1] + kPoolMax[1]) / 2;
    def.vieworg[2] = 150;
    const float axis[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    memcpy(def.viewaxis, axis, sizeof(axis));
    def.width = static_cast<int>(kWidth);
    def.height = static_cast<int>(kHeight);
    def.time = time;
    return def;
  }
  // The simulation stepped in place (no seeded waves, no wind, no foam: only a splash disturbs the
  // surface) until every block has both its shapes.
  void Settle(const float *eye) {
    R_WaterSimSetQueue(RunInPlace);
    Dvar_SetFloat(Dvar_FindVar("r_watersim_waveSeedDelay"), 50000);
    Dvar_SetFromStringByName("r_watersim_windAmount", "0");
    Dvar_SetFromStringByName("r_watersim_foamAppear", "0");
    Step(eye);
  }
  static void Step(const float *eye) {
    for (int frame = 0; frame < 40; ++frame) R_WaterSimFrame(18, eye);
  }
};

// Pixels of the frame: whether each lies over the pool's water (a few units inside its edge) or
// over the floor around it (a few units outside), by where the floor's plane projects.
struct regions_t {
  std::vector<std::pair<uint32_t, uint32_t>> pool, floor;
};

TEST_F(WaterPoolOnDevice, TheFlatWaterCoversThePoolAloneAndASplashMovesItsPixels) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  const material_t *water = R_WaterMaterial();
  ASSERT_NE(water, nullptr) << "the map's water grid takes the content's flat water";
  EXPECT_STREQ(water->name, "water_flat");
  const gfx_view_def_t first = AbovePool(1000);
  Settle(first.vieworg);

  // Sample points on the water's plane: inside the pool 16 units from its edge, and on the floor
  // 16 to 48 units outside it (within the yard, west and north of the pool).
  regions_t regions;
  for (float x = kPoolMin[0] - 48; x <= kPoolMax[0]; x += 8)
    for (float y = kPoolMin[1]; y <= kPoolMax[1] + 48; y += 8) {
      const bool inPool = x >= kPoolMin[0] + 16 && x <= kPoolMax[0] - 16 && y >= kPoolMin[1] + 16 && y <= kPoolMax[1] - 16;
      const bool onFloor = x <= kPoolMin[0] - 16 || y >= kPoolMax[1] + 16;
      if (!inPool && !onFloor) continue;
      const float point[3] = {x, y, inPool ? kWaterZ : 0};
      uint32_t px = 0, py = 0;
      if (!Project(first, point, &px, &py)) continue;
      (inPool ? regions.pool : regions.floor).push_back({px, py});
    }
  ASSERT_GT(regions.pool.size(), 100u);
  ASSERT_GT(regions.floor.size(), 20u);

  // The same view with the water taken away: the pool's bottom and the floor.
  R_SetWaterMaterial(nullptr);
  const std::vector<uint8_t> dry = Draw(first);
  R_SetWaterMaterial(water);
  const std::vector<uint8_t> still = Draw(AbovePool(1018));
  ASSERT_EQ(still.size(), dry.size());
  // The flat water colour (0.1 0.3 0.6) over the pool: blue above green above red.
  int watery = 0;
  for (const auto &[x, y] : regions.pool) {
    const uint8_t *c = At(still, x, y);
    watery += c[2] > c[1] && c[1] > c[0] && std::abs(c[2] - 153) <= 30;
  }
  EXPECT_GE(watery * 10, static_cast<int>(regions.pool.size()) * 9)
      << watery << " of " << regions.pool.size() << "; the middle " << Rgb(At(still, kWidth / 2, kHeight / 2));
  // The floor around it is drawn as it is without water.
  int floorChanged = 0;
  for (const auto &[x, y] : regions.floor)
    for (int k = 0; k < 3; ++k)
      if (std::abs(At(still, x, y)[k] - At(dry, x, y)[k]) > 2) {
        ++floorChanged;
        break;
      }
  EXPECT_EQ(floorChanged, 0) << "the water lies under the floor outside the pool";

  // A splash in the pool's middle: its pixels move, the floor's stay.
  const float at[3] = {first.vieworg[0], first.vieworg[1], kWaterZ};
  R_WaterSimAddSplash(at, 100, 30);
  Step(first.vieworg);
  const std::vector<uint8_t> splashed = Draw(AbovePool(1036));
  ASSERT_EQ(splashed.size(), still.size());
  auto changedIn = [&](const std::vector<std::pair<uint32_t, uint32_t>> &points) {
    int changed = 0;
    for (const auto &[x, y] : points)
      for (int k = 0; k < 3; ++k)
        if (std::abs(At(splashed, x, y)[k] - At(still, x, y)[k]) > 4) {
          ++changed;
          break;
        }
    return changed;
  };
  EXPECT_GT(changedIn(regions.pool), 20) << "pixels of the pool moved by the splash";
  EXPECT_EQ(changedIn(regions.floor), 0);
  ExpectNoValidationMessages();
}

}  // namespace
