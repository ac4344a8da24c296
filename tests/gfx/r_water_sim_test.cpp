#include "gfx/r_water_sim.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "fixtures/core_setup.h"
#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

namespace {

std::vector<water_sim_cmd_t> *g_ran;

void RunInPlace(const water_sim_cmd_t &cmd) {
  if (g_ran) g_ran->push_back(cmd);
  R_WaterSimStep(&cmd);
}

// A static water grid at height 100 over world -8000..8000 on both axes; `dryColumn` (a sample
// column) has no water.
struct WaterGrid {
  std::vector<water_static_sample_t> samples;
  water_static_grid_t grid{};
  explicit WaterGrid(int dryColumn = -1) : samples(40 * 40) {
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool wet = x != dryColumn;
        samples[y * 40 + x] = {static_cast<int16_t>(wet ? 100 : WATER_NO_HEIGHT), 0,
                               static_cast<uint8_t>(wet ? 1 : 0), {10, 20, 30, 40}};
      }
    }
    grid = {{-20, -20}, 40, 40, samples.data()};
  }
};

class WaterSim : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    R_WaterSimInit();
    R_WaterSimSetQueue(RunInPlace);
    R_WaterSimSetDevice(nullptr);
    g_ran = &ran;
    R_WaterSimReset(&water.grid, 45);
    // No random waves unless a case asks for them.
    SetFloat("r_watersim_waveSeedDelay", 50000);
  }
  void TearDown() override {
    g_ran = nullptr;
    R_WaterSimSetQueue(nullptr);
    R_WaterSimSetDevice(nullptr);
    R_WaterSimReset(nullptr, 45);
  }
  static void SetFloat(const char *name, float v) { Dvar_SetFloat(Dvar_FindVar(name), v); }
  static void SetBool(const char *name, bool v) { Dvar_SetBool(Dvar_FindVar(name), v); }
  // Starts the simulation with the viewer at the world origin, stepping nothing.
  void Start() {
    const float view[3] = {0, 0, 200};
    R_WaterSimFrame(0, view);
    ASSERT_TRUE(R_WaterSimActive());
  }
  static water_cell_t &Newest(const float *point) {
    int c, r;
    EXPECT_TRUE(R_WaterSimCellAt(point, &c, &r));
    return *R_WaterSimCell(R_WaterSimNewestLevel(r), c, r);
  }
  WaterGrid water;
  std::vector<water_sim_cmd_t> ran;
  const float view[3] = {0, 0, 200};
};

TEST_F(WaterSim, StaticHeightAndWindowLookups) {
  const float p[3] = {0, 0, 0};
  EXPECT_FALSE(R_WaterSimActive());
  EXPECT_EQ(R_GetWaterHeight(p), 100.0f) << "inactive: the static water";
  Start();
  EXPECT_EQ(R_GetWaterHeight(p), 100.0f) << "a flat field at its base height";
  int c1, r1, c2, r2;
  const float left[3] = {-24, 0, 0}, right[3] = {24, 0, 0};
  ASSERT_TRUE(R_WaterSimCellAt(left, &c1, &r1));
  ASSERT_TRUE(R_WaterSimCellAt(right, &c2, &r2));
  EXPECT_EQ(c1, c2) << "truncation toward zero puts -24 and +24 in one column";
  // 127 cells from the centre is inside, 128 is outside and reads the static water.
  const float inside[3] = {127 * 25.0f + 1, 0, 0}, outside[3] = {128 * 25.0f + 1, 0, 0};
  EXPECT_TRUE(R_WaterSimCellAt(inside, &c1, &r1));
  EXPECT_FALSE(R_WaterSimCellAt(outside, &c1, &r1));
  ASSERT_TRUE(R_WaterSimCellAt(inside, &c1, &r1));
  R_WaterSimCell(0, c1, r1)->h = 2;
  R_WaterSimCell(1, c1, r1)->h = 2;
  EXPECT_FLOAT_EQ(R_GetWaterHeight(inside), 150.0f) << "base + 25 x the cell's height";
  EXPECT_NE(R_GetWaterHeight(inside), 100.0f);
  // Outside: the static water, with the static surface frame.
  EXPECT_EQ(R_GetWaterHeight(outside), 100.0f);
  water_surface_t surface{};
  R_GetWaterSurfaceWithHeight(outside, &surface);
  EXPECT_EQ(surface.position[2], 100.0f);
  EXPECT_EQ(surface.normal[2], 1.0f);
  EXPECT_EQ(surface.axis[0][0], 1.0f);
  EXPECT_EQ(surface.axis[1][1], 1.0f);
  const float far[3] = {9000, 0, 0};
  EXPECT_EQ(R_StaticWaterHeight(&water.grid, far), WATER_NO_HEIGHT) << "off the grid: no water";
  // Positions a server may send past the int range, or not a number, lie outside the window.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float wild[][3] = {{1e30f, 0, 0}, {-1e30f, 0, 0}, {0, 3e38f, 0}, {nan, 0, 0}, {0, nan, 0}};
  for (const auto &point : wild) {
    EXPECT_FALSE(R_WaterSimCellAt(point, &c1, &r1)) << point[0] << " " << point[1];
    EXPECT_EQ(R_StaticWaterHeight(&water.grid, point), WATER_NO_HEIGHT) << point[0] << " " << point[1];
  }
  // A view there places the window as far as it goes, and one back at the origin brings it back.
  const float farViews[][3] = {{1e30f, -1e30f, 200}, {-3e38f, 3e38f, 200}};
  for (const auto &v : farViews) {
    R_WaterSimFrame(0, v);
    EXPECT_FALSE(R_WaterSimCellAt(p, &c1, &r1)) << v[0];
  }
  const float lost[3] = {nan, nan, 200};  // a view that is not a place: the window stays in range
  R_WaterSimFrame(0, lost);
  R_WaterSimFrame(0, farViews[0]);
  R_WaterSimFrame(0, view);
  EXPECT_TRUE(R_WaterSimCellAt(p, &c1, &r1));
}

TEST_F(WaterSim, AWorldLoadAfterTheRegistryEmptiedSetsTheWindInTheNewRegistry) {
  // A test process empties the registry between cases; the dvars the simulation found before are
  // gone, and a reset must neither write through them nor leave the new registry without its own.
  SpineTestFreshCommandsAndDvars();
  const dvar_t *other = Dvar_RegisterBool("test_water_other", false, DVAR_NOFLAG, "test: another dvar");
  R_WaterSimReset(&water.grid, 90);
  const dvar_t *wind = Dvar_FindVar("r_watersim_windDir");
  ASSERT_NE(wind, nullptr);
  EXPECT_FLOAT_EQ(wind->current.value, 90.0f);
  EXPECT_FALSE(other->current.enabled);
  ASSERT_NE(Dvar_FindVar("r_watersim_enabled"), nullptr);
  SetFloat("r_watersim_waveSeedDelay", 50000);
  Start();
}

TEST_F(WaterSim, SplashesWaitForTheNextStep) {
  Start();
  const float at[3] = {0, 0, 0};
  R_WaterSimAddSplash(at, 24, 100);  // below one cell: nothing
  R_WaterSimAddSplash(at, 100, 100);
  EXPECT_EQ(Newest(at).h, 0.0f) << "queued, not written while a step may run";
  const float before = R_GetWaterHeight(at);
  water_sim_cmd_t cmd{};
  cmd.row = 0;  // the rim band, away from the splash, so only the splash moves the cell
  cmd.source = 0;
  cmd.destination = 1;
  cmd.prevRow = -1;
  R_WaterSimStep(&cmd);
  int c, r;
  ASSERT_TRUE(R_WaterSimCellAt(at, &c, &r));
  // n = 4 cells: the centre cell sits at (n/2, n/2), weight 1, gets strength / 25 = 4 cells.
  EXPECT_FLOAT_EQ(R_WaterSimCell(R_WaterSimNewestLevel(r), c, r)->h, 4.0f);
  const float corner = (1.0f - std::sqrt(8.0f) / 4.0f) * (1.0f - std::sqrt(8.0f) / 4.0f) * 4.0f;
  EXPECT_FLOAT_EQ(R_WaterSimCell(R_WaterSimNewestLevel(r), c - 2, r - 2)->h, corner);
  EXPECT_EQ(R_WaterSimCell(R_WaterSimNewestLevel(r), c + 2, r)->h, 0.0f) << "n cells wide, from centre - n/2";
  EXPECT_GT(R_GetWaterHeight(at), before);

  // A radius below one cell queues nothing at all.
  R_WaterSimAddSplash(at, 24, 100);
  const float h = R_WaterSimCell(R_WaterSimNewestLevel(r), c, r)->h;
  R_WaterSimStep(&cmd);
  EXPECT_EQ(R_WaterSimCell(R_WaterSimNewestLevel(r), c, r)->h, h);
}

TEST_F(WaterSim, PushPullsTheCellTowardsItsTarget) {
  Start();
  const float at[3] = {100, 100, 95};  // base 100 lies within (85, 295)
  R_WaterSimPush(0.5f, 2.0f, at);
  water_sim_cmd_t cmd{0, 0, 1, -1, 0, {}};
  R_WaterSimStep(&cmd);
  EXPECT_FLOAT_EQ(Newest(at).h, 1.0f);
  const float high[3] = {100, 100, 300};  // base not below z + 200... but not above z - 10
  R_WaterSimPush(0.5f, 2.0f, high);
  R_WaterSimStep(&cmd);
  EXPECT_FLOAT_EQ(Newest(at).h, 1.0f) << "the base height lies outside the push's reach";
}

TEST_F(WaterSim, FixedStepsAndPendingTime) {
  Start();
  R_WaterSimFrame(36, view);
  EXPECT_EQ(R_WaterSimTick(), 2);
  EXPECT_EQ(ran.size(), 2u) << "one block row is due per tick";
  EXPECT_EQ(R_WaterSimPendingMs(), 0);
  R_WaterSimFrame(17, view);
  EXPECT_EQ(R_WaterSimTick(), 2);
  EXPECT_EQ(R_WaterSimPendingMs(), 17);
  R_WaterSimFrame(1, view);
  EXPECT_EQ(R_WaterSimTick(), 3);
  EXPECT_EQ(R_WaterSimPendingMs(), 0);
  R_WaterSimFrame(-50, view);
  EXPECT_EQ(R_WaterSimPendingMs(), 0) << "negative time counts as none";
  // The rows come round in turn; each command builds the row before it and alternates levels per
  // trip round the 16 rows.
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[0].row, 0);
  EXPECT_EQ(ran[0].prevRow, -1);
  EXPECT_EQ(ran[1].row, 16);
  EXPECT_EQ(ran[1].prevRow, 0);
  EXPECT_EQ(ran[2].row, 32);
  EXPECT_GE(ran[1].slots[0], 0);
  R_WaterSimFrame(18 * 14, view);
  ASSERT_EQ(ran.size(), 17u);
  EXPECT_EQ(ran[15].row, 240);
  EXPECT_EQ(ran[15].source, 1) << "tick 16: bit 4 set";
  EXPECT_EQ(ran[16].row, 0);

  SetBool("r_watersim_enabled", false);
  R_WaterSimFrame(36, view);
  EXPECT_FALSE(R_WaterSimActive());
  EXPECT_EQ(ran.size(), 17u);
}

TEST_F(WaterSim, OutOfVertexSlotsTheDueRowsWait) {
  Start();
  // Released slots come back three frames later, so one long frame runs out of them.
  R_WaterSimFrame(18 * 80, view);
  const size_t stepped = ran.size();
  EXPECT_LT(stepped, 80u);
  EXPECT_LT(R_WaterSimFreeSlots(), 16);
  EXPECT_EQ(R_WaterSimPendingMs(), 18 * (80 - static_cast<int>(stepped) - 1));
  const int tick = R_WaterSimTick();
  R_WaterSimFrame(0, view);
  R_WaterSimFrame(0, view);
  EXPECT_EQ(ran.size(), stepped) << "the released slots are still in the delay queue";
  R_WaterSimFrame(0, view);
  EXPECT_GT(ran.size(), stepped) << "the delay queue gave its slots back and the due rows step";
  EXPECT_GT(R_WaterSimTick(), tick);
}

// The scene time follows the server's clock, so one frame may span the whole int range. Without
// drawing the tick stands: the first step runs what is due and the rest change nothing.
TEST_F(WaterSim, ALongFrameWithoutDrawingTakesTheIdleStepsAtOnce) {
  Start();
  Dvar_RegisterBool("r_drawWater", true, 0, "Simulate the water surfaces");
  SetBool("r_drawWater", false);
  R_WaterSimFrame(18 * 5 + 7, view);
  EXPECT_EQ(R_WaterSimTick(), 0);
  EXPECT_EQ(R_WaterSimPendingMs(), 7);
  const size_t stepped = ran.size();
  R_WaterSimFrame(INT_MAX, view);
  EXPECT_EQ(R_WaterSimTick(), 0);
  // 7 + INT_MAX is held at INT_MAX, which is 1 past a whole number of steps.
  EXPECT_EQ(R_WaterSimPendingMs(), 1);
  R_WaterSimFrame(INT_MAX, view);
  EXPECT_EQ(R_WaterSimPendingMs(), 1);
  EXPECT_EQ(ran.size(), stepped) << "no row came due while the tick stood";
  SetBool("r_drawWater", true);
  R_WaterSimFrame(17, view);
  EXPECT_EQ(R_WaterSimTick(), 1);
  EXPECT_EQ(R_WaterSimPendingMs(), 0);
}

TEST_F(WaterSim, WavesLandOutsideTheCircle) {
  for (uint32_t seed0 = 0; seed0 < 2000; ++seed0) {
    uint32_t seed = seed0, check = seed0;
    int dx, dy;
    const int draws = R_WaterSimWaveCandidate(&seed, &dx, &dy);
    ASSERT_LE(draws, 101);
    if (draws <= 100) {
      EXPECT_GE(dx * dx + dy * dy, 16384) << seed0;
    }
    for (int k = 0; k < 2 * draws; ++k) check = check * 214013u + 2531011u;
    EXPECT_EQ(seed, check) << "two generator steps per candidate";
  }
  // The first draw of seed 0: s = 2531011, (s >> 16) & 0x7fff = 38, & 0xff = 38, - 128.
  uint32_t seed = 0;
  int dx, dy;
  R_WaterSimWaveCandidate(&seed, &dx, &dy);
  uint32_t s = 0;
  s = s * 214013u + 2531011u;
  const int first = static_cast<int>(((s >> 16) & 0x7fff) & 0xff) - 128;
  s = s * 214013u + 2531011u;
  const int second = static_cast<int>(((s >> 16) & 0x7fff) & 0xff) - 128;
  if (first * first + second * second >= 16384) {
    EXPECT_EQ(dx, first);
    EXPECT_EQ(dy, second);
  }
}

TEST_F(WaterSim, SeededWavesDisturbTheField) {
  Start();
  SetFloat("r_watersim_waveSeedDelay", 1);
  water_sim_cmd_t cmd{0, 0, 1, -1, 0, {}};
  R_WaterSimStep(&cmd);
  // A wave lands 128 cells or more from the centre: somewhere at the window's rim a dip appears.
  float lowest = 0;
  for (int r = 0; r < 256; ++r)
    for (int c = 0; c < 256; ++c) lowest = std::fmin(lowest, R_WaterSimCell(R_WaterSimNewestLevel(r), c, r)->h);
  EXPECT_LT(lowest, 0.0f);
}

TEST_F(WaterSim, FlattenZeroesAndFoamDecays) {
  Start();
  SetBool("r_watersim_flatten", true);
  SetFloat("r_watersim_windAmount", 0);
  R_WaterSimFrame(0, view);  // the steps read the dvars through the frame's parameter block
  const float at[3] = {0, 0, 0};
  int c, r;
  ASSERT_TRUE(R_WaterSimCellAt(at, &c, &r));
  const int band = r & ~15;
  *R_WaterSimCell(0, c, r) = {0.3f, 1.5f, -0.2f, 0.1f};
  *R_WaterSimCell(1, c, r) = {0.1f, 0.5f, 0.0f, 0.0f};
  water_sim_cmd_t cmd{band, 0, 1, -1, 0, {}};
  R_WaterSimStep(&cmd);
  const water_cell_t once = *R_WaterSimCell(1, c, r);
  EXPECT_EQ(once.x, 0.0f);
  EXPECT_EQ(once.h, 0.0f);
  EXPECT_EQ(once.y, 0.0f);
  EXPECT_GT(once.f, 0.0f);
  const float keep = 1.0f - Dvar_FindVar("r_watersim_foamDisappear")->current.value;
  water_sim_cmd_t back{band, 1, 0, -1, 0, {}};
  R_WaterSimStep(&back);
  const water_cell_t twice = *R_WaterSimCell(0, c, r);
  EXPECT_FLOAT_EQ(twice.f, once.f * keep);
  R_WaterSimStep(&cmd);
  EXPECT_FLOAT_EQ(R_WaterSimCell(1, c, r)->f, twice.f * keep);
}

TEST_F(WaterSim, DryCellsStepToZero) {
  // Sample column 20 (world x 0..400) is dry; the rest is water.
  WaterGrid dry(20);
  R_WaterSimReset(&dry.grid, 45);
  SetFloat("r_watersim_waveSeedDelay", 50000);
  Start();
  const float wet[3] = {-1000, 0, 0}, land[3] = {10, 0, 0};
  int c, r, lc, lr;
  ASSERT_TRUE(R_WaterSimCellAt(wet, &c, &r));
  ASSERT_TRUE(R_WaterSimCellAt(land, &lc, &lr));
  EXPECT_EQ(R_WaterSimShore(c, r), -1) << "any water reads as shore -1";
  EXPECT_EQ(R_WaterSimShore(lc, lr), 0);
  for (int level = 0; level < 2; ++level) {
    *R_WaterSimCell(level, c, r) = {0.2f, 1.0f, 0.1f, 0};
    *R_WaterSimCell(level, lc, lr) = {0.2f, 1.0f, 0.1f, 0};
  }
  water_sim_cmd_t cmd{r & ~15, 0, 1, -1, 0, {}};
  R_WaterSimStep(&cmd);
  EXPECT_NE(R_WaterSimCell(1, c, r)->h, 0.0f) << "water keeps moving";
  EXPECT_EQ(R_WaterSimCell(1, lc, lr)->h, 0.0f);
  EXPECT_EQ(R_WaterSimCell(1, lc, lr)->x, 0.0f);
  EXPECT_EQ(R_WaterSimCell(1, lc, lr)->y, 0.0f);
}

TEST_F(WaterSim, BlockVerticesAndALostDevice) {
  Start();
  R_WaterSimFrame(18 * 2, view);  // row 0 stepped, then row 16 builds row 0's vertices
  const int slot = R_WaterSimBlockNewestSlot(0, 0);
  ASSERT_GE(slot, 0);
  const uint8_t *v = R_WaterSimVertexMemory() + static_cast<size_t>(slot) * WATERSIM_BLOCK_VERTS * 16;
  for (int i : {0, 7, 16}) {
    for (int j : {0, 5, 16}) {
      const uint8_t *x = v + (i * 17 + j) * 16;
      SCOPED_TRACE(i * 100 + j);
      EXPECT_EQ(x[0], 8 * j + 64);
      EXPECT_EQ(x[1], 8 * i + 64);
      EXPECT_EQ(x[2], 64) << "flat water at the block's base height";
      EXPECT_EQ(x[4], 255);
      EXPECT_EQ(x[5], 128);
      EXPECT_EQ(x[8], 10);
      EXPECT_EQ(x[11], 40);
      EXPECT_EQ(x[12], j);
      EXPECT_EQ(x[13], i);
      EXPECT_EQ(x[14], 127);
      EXPECT_EQ(x[15], 112 + 2 * i);
      EXPECT_EQ(x[3] & 0x40, 0) << "column 16 of block 0 is not the seam";
    }
  }
  // The last block of a row marks the wrap seam on its right edge.
  const int last = R_WaterSimBlockNewestSlot(15, 0);
  const uint8_t *seam = R_WaterSimVertexMemory() + static_cast<size_t>(last) * WATERSIM_BLOCK_VERTS * 16;
  EXPECT_EQ(seam[16 * 16 + 3] & 0x40, 0x40);

  // A lost device builds nothing: the new slot keeps what it held.
  static bool ready;
  ready = false;
  static const water_sim_device_t lost = {[]() { return const_cast<uint8_t *>(R_WaterSimVertexMemory()); },
                                          []() {}, []() { return ready; }};
  R_WaterSimSetDevice(&lost);
  // Mark the slots the next build would fill, then let that build be skipped.
  std::vector<uint8_t> before(R_WaterSimVertexMemory(), R_WaterSimVertexMemory() + WATERSIM_VERTEX_BUFFER_BYTES);
  const float at[3] = {0, 0, 0};
  Newest(at).h = 3;
  R_WaterSimFrame(18, view);
  EXPECT_EQ(0, memcmp(before.data(), R_WaterSimVertexMemory(), before.size()));
}

TEST_F(WaterSim, SharedIndexBuffers) {
  uint16_t nearIdx[WATERSIM_NEAR_INDICES], farIdx[WATERSIM_FAR_INDICES];
  EXPECT_EQ(R_WaterSimBuildNearIndices(nearIdx), 512);
  EXPECT_EQ(R_WaterSimBuildFarIndices(farIdx), 160);
  const uint16_t firstQuad[6] = {0, 17, 1, 1, 17, 18};
  EXPECT_EQ(0, memcmp(nearIdx, firstQuad, sizeof(firstQuad)));
  // First patch (first row, first column): (0, 3, 1) (1, 3, 8) ... over local vertices.
  const uint16_t firstPatch[6] = {0, 17, 1, 1, 17, 36};
  EXPECT_EQ(0, memcmp(farIdx, firstPatch, sizeof(firstPatch)));
  // The far triangles cover the block exactly: their areas add up to the 16 x 16 quads.
  double area = 0;
  for (int t = 0; t < 160; ++t) {
    int x[3], y[3];
    for (int k = 0; k < 3; ++k) {
      ASSERT_LT(farIdx[t * 3 + k], 289);
      x[k] = farIdx[t * 3 + k] % 17;
      y[k] = farIdx[t * 3 + k] / 17;
    }
    area += std::abs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0])) * 0.5;
  }
  EXPECT_DOUBLE_EQ(area, 256.0);
}

TEST_F(WaterSim, TheWindowFollowsTheViewer) {
  Start();
  int ox, oy;
  R_WaterSimOrigin(&ox, &oy);
  EXPECT_EQ(ox, 0);
  const float moved[3] = {800, -400, 200};
  R_WaterSimFrame(0, moved);
  R_WaterSimOrigin(&ox, &oy);
  EXPECT_EQ(ox, 32);
  EXPECT_EQ(oy, -16);
  // The newly covered edge got its static water.
  const float edge[3] = {(32 + 120) * 25.0f, 0, 0};
  int c, r;
  ASSERT_TRUE(R_WaterSimCellAt(edge, &c, &r));
  EXPECT_EQ(R_WaterSimBaseHeight(c, r), 100);
  EXPECT_EQ(R_WaterSimShore(c, r), -1);
  const float jump[3] = {100000, 0, 200};
  R_WaterSimFrame(0, jump);
  R_WaterSimOrigin(&ox, &oy);
  EXPECT_EQ(ox, 250 * 16) << "16 blocks or more re-centres the window";
}

TEST_F(WaterSim, MainThreadSplashesWhileWorkersStep) {
  Start();
  SetFloat("r_watersim_waveSeedDelay", 20);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([w] {
      for (int k = 0; k < 40; ++k) {
        const int band = ((w * 4 + k) % 16) * 16;
        water_sim_cmd_t cmd{band, k & 1, (k & 1) ^ 1, band == 0 ? 240 : band - 16, k & 1, {}};
        for (int b = 0; b < WATERSIM_BLOCKS; ++b) cmd.slots[b] = (w * 16 + b) * 2 + (k & 1);
        R_WaterSimStep(&cmd);
      }
    });
  }
  // The debug ring takes the splash points of another thread while the main thread reads it.
  SetBool("r_watersim_debug", true);
  std::thread splasher([] {
    for (int k = 0; k < 400; ++k) {
      const float at[3] = {0, static_cast<float>(k % 50) * 30.0f, 0};
      R_WaterSimAddSplash(at, 100, 10);
    }
  });
  for (int k = 0; k < 400; ++k) {
    const float at[3] = {static_cast<float>(k % 50) * 30.0f, 0, 0};
    R_WaterSimAddSplash(at, 100, 10);
    water_surface_t surface;
    R_GetWaterSurfaceWithHeight(at, &surface);
    EXPECT_TRUE(std::isfinite(R_GetWaterHeight(at)));
    float points[WATERSIM_DEBUG_POINTS][3];
    const int count = R_WaterSimDebugPoints(points);
    EXPECT_LE(count, WATERSIM_DEBUG_POINTS);
    for (int p = 0; p < count && p < WATERSIM_DEBUG_POINTS; ++p) EXPECT_EQ(points[p][2], 0.0f);
  }
  splasher.join();
  for (std::thread &t : workers) t.join();
  SetBool("r_watersim_debug", false);
}

}  // namespace
