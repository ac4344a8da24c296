// Visibility through cells and portals on a three-room map and the demo map: the portal walk and
// its cell commands, sun caster rows, the cell static pass, scene and dynamic entity visibility,
// and the world surface queries; the cell commands also on four workers.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "fixtures/map_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "fixtures/vis_rooms.h"
#include "gfx/gfx_device.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/r_visibility.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"
#include "gfx/r_world_load.h"
#include "gfx/r_world_query.h"
#include "gfx/world_fixture.h"

namespace {
void SetBool(const char *name, bool value) {
  if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, value, 0, "test");
  Dvar_SetBoolByName(name, value);
}

// The cell commands the walk queued, in order.
struct queued_cell_t {
  int cell;
  const gfx_cull_plane_t *planes;
  int planeCount, frustumPlaneCount, view;
};
std::vector<queued_cell_t> g_queued;
void RecordCellStatic(const void *record) {
  gfx_cell_static_cmd_t cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  g_queued.push_back({static_cast<int>(cmd.cell - rgWorld->cells.data()), cmd.planes, cmd.planeCount,
                      cmd.frustumPlaneCount, cmd.viewIndex});
  R_CellStaticWorker(record);
}

class Visibility : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Sys_InitMainThread(); }
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    // The file system started before the registry was emptied: started again, it reads its own
    // settings rather than what an earlier case left.
    files.box.Start();
    R_ResetPlatform();
    R_Platform().logicalCpuCount = [] { return 4; };
    R_RegisterDvars();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    Dvar_SetBool(const_cast<dvar_t *>(Dvar_FindVar("useFastFile")), false);
    SetBool("sys_smp_allowed", true);
    SetBool("r_smp_worker", false);  // commands run on the caller unless a case starts workers
    R_ResetFrameWarnings();
    R_SetWarningFrame(1);
    R_InitWorkerCmdQueues();
    R_ResetWorkerCmdWork();
    R_SetWorkerCmdWork(WRKCMD_CELL_STATIC, RecordCellStatic);
    R_ResetViewFrusta();
    R_AllocEntityVisibility();
    // The views read are local client 0's: a split-screen scene of an earlier case leaves its own.
    R_SetSceneVisClient(0);
    materials.Install();
    models.Install();
    g_queued.clear();
  }
  void TearDown() override {
    R_WaitWorkerCmds();
    R_ResetWorkerCmdWork();
    rgWorld = nullptr;
    R_ResetVisibility();
    R_FreeEntityVisibility();
    R_ResetViewFrusta();
    R_FreeLoadedWorld();
    CM_Unload();
    Com_CleanupBsp();
  }
  gfx_world_t *Load(const mapwriter::MapDescription &desc, const char *name = "maps/mp/rooms.d3dbsp") {
    worldfix::LoadMapFile(name, mapwriter::BuildMap(desc));
    world = R_LoadBspWorld(name);
    rgWorld = world;
    R_ClearEntityVisibility();
    return world;
  }
  // Sets up the view at `origin` looking along (dx, dy) in the horizontal plane.
  void Look(float x, float y, float z, float dx, float dy) {
    gfx_view_def_t def{};
    def.tanHalfFovX = 1.0f;
    def.tanHalfFovY = 0.75f;
    def.vieworg[0] = x, def.vieworg[1] = y, def.vieworg[2] = z;
    const float length = std::sqrt(dx * dx + dy * dy);
    dx /= length, dy /= length;
    const float axis[3][3] = {{dx, dy, 0}, {-dy, dx, 0}, {0, 0, 1}};
    std::memcpy(def.viewaxis, axis, sizeof(axis));
    def.width = 640, def.height = 480;
    R_SetupViewParms(&def, &parms);
    R_SetupViewFrustum(0, &parms);
  }
  std::set<int> Walk(int eyeCell) {
    g_queued.clear();
    R_CullWorldForView(nullptr, eyeCell);
    R_WaitWorkerCmds();
    std::set<int> cells;
    for (const queued_cell_t &q : g_queued) cells.insert(q.cell);
    return cells;
  }
  std::set<int> WalkFromEye() { return Walk(R_CellForPoint(parms.origin)); }
  const queued_cell_t *QueuedFor(int cell) {
    for (const queued_cell_t &q : g_queued)
      if (q.cell == cell) return &q;
    return nullptr;
  }
  // The world surfaces a cell lists in its tree and its cull groups.
  std::set<int> CellSurfaces(int c) {
    std::set<int> out;
    const gfx_world_cell_t &cell = world->cells[static_cast<size_t>(c)];
    for (const gfx_aabb_tree_t &node : cell.aabbTree)
      for (int s = 0; s < node.surfaceCount; ++s) out.insert(node.startSurface + s);
    for (int g = 0; g < cell.cullGroupCount; ++g) {
      const gfx_cull_group_t &group = world->cullGroups[world->cullGroupIndices[static_cast<size_t>(cell.firstCullGroup + g)]];
      for (int s = 0; s < group.surfaceCount; ++s) out.insert(group.startSurface + s);
    }
    return out;
  }
  int MarkedOf(const std::set<int> &surfaces) {
    int marked = 0;
    for (int s : surfaces) marked += world->surfaceVisData[0][static_cast<size_t>(s)];
    return marked;
  }
  const gfx_view_frustum_t &Frustum() { return R_ViewFrustum(0, 0); }

  fixtures::GameFiles files;
  worldfix::Materials materials;
  worldfix::Models models;
  gfx_world_t *world = nullptr;
  gfx_view_parms_t parms{};
};

// From the west of room A, looking through both doors towards room C.
constexpr float kSeesAllEye[3] = {-480, -200, 48};
constexpr float kSeesAllDir[2] = {864, 456};

// An n x n grid of open cells 256 units a side, every neighbour joined by a whole-wall portal, and
// a floor in each cell; the sun's direction is set on the loaded world.
mapwriter::MapDescription OpenCellGrid(int n) {
  mapwriter::MapDescription d;
  d.materials.push_back({"vis/floor", 0, 1});
  d.entities = {{{{"classname", "worldspawn"}, {"sunlight", "1"}, {"sundirection", "-90 0 0"}}}};
  d.renderer = true;
  constexpr float kSide = 512;
  for (int cy = 0; cy < n; ++cy)
    for (int cx = 0; cx < n; ++cx) {
      const float x0 = cx * kSide, y0 = cy * kSide;
      d.world.push_back({{x0 + 1, y0 + 1, -16}, {x0 + kSide - 1, y0 + kSide - 1, 0}, 0, {}});
      d.cells.push_back({{x0, y0, -16}, {x0 + kSide, y0 + kSide, 256}});
    }
  for (int cy = 0; cy < n; ++cy)
    for (int cx = 0; cx < n; ++cx) {
      const int c = cy * n + cx;
      const float x0 = cx * kSide, y0 = cy * kSide;
      if (cx + 1 < n) d.portals.push_back({c, c + 1, {x0 + kSide, y0, -16}, {x0 + kSide, y0 + kSide, 256}});
      if (cy + 1 < n) d.portals.push_back({c, c + n, {x0, y0 + kSide, -16}, {x0 + kSide, y0 + kSide, 256}});
    }
  return d;
}

TEST_F(Visibility, TheThreeRoomsLoadWithTheirCellsAndDoors) {
  Load(fixtures::ThreeRooms());
  ASSERT_EQ(world->cells.size(), 3u);
  ASSERT_EQ(world->portals.size(), 4u);
  const struct {
    float p[3];
    int cell;
  } points[] = {{{-256, 0, 48}, 0}, {{256, 0, 48}, 1}, {{256, 600, 48}, 2}, {{100, 300, 48}, 2}};
  for (const auto &c : points) EXPECT_EQ(R_CellForPoint(c.p), c.cell) << c.p[0] << " " << c.p[1];
}

TEST_F(Visibility, AnEyeOutsideEveryCellQueuesEveryCellWithThePlainFrustum) {
  Load(fixtures::ThreeRooms());
  // South of every room (the map writer's cell tree gives such points a cell, so the walk is
  // started as the driver does for an eye in no cell).
  Look(0, -1000, 48, 0, 1);
  EXPECT_EQ(Walk(-1), (std::set<int>{0, 1, 2}));
  for (const queued_cell_t &q : g_queued) {
    EXPECT_EQ(q.planes, Frustum().planes);
    EXPECT_EQ(q.planeCount, Frustum().planeCount);
    EXPECT_EQ(q.frustumPlaneCount, Frustum().planeCount);
    EXPECT_EQ(q.view, 0);
  }
}

TEST_F(Visibility, TheWalkFollowsTheDoorsTheEyeLooksThrough) {
  Load(fixtures::ThreeRooms());
  Look(kSeesAllEye[0], kSeesAllEye[1], kSeesAllEye[2], kSeesAllDir[0], kSeesAllDir[1]);
  EXPECT_EQ(WalkFromEye(), (std::set<int>{0, 1, 2}));
  const queued_cell_t *eye = QueuedFor(0);
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(eye->frustumPlaneCount, Frustum().planeCount) << "the eye's cell has the view frustum";
  const queued_cell_t *through = QueuedFor(2);
  ASSERT_NE(through, nullptr);
  EXPECT_EQ(through->frustumPlaneCount, 0) << "a cell reached through portals has portal planes";
  EXPECT_GT(through->planeCount, 0);
  EXPECT_TRUE(R_CellVisible(0) && R_CellVisible(1) && R_CellVisible(2));
  // Straight east from the middle of A, the door to C is outside the first door's frustum.
  Look(-256, 0, 48, 1, 0);
  EXPECT_EQ(WalkFromEye(), (std::set<int>{0, 1}));
  EXPECT_FALSE(R_CellVisible(2));
  // Looking west, away from both doors: A alone.
  Look(-256, 0, 48, -1, 0);
  EXPECT_EQ(WalkFromEye(), (std::set<int>{0}));
}

TEST_F(Visibility, SingleCellSkipPvsAndTheWalkLimit) {
  Load(fixtures::ThreeRooms());
  Look(kSeesAllEye[0], kSeesAllEye[1], kSeesAllEye[2], kSeesAllDir[0], kSeesAllDir[1]);
  SetBool("r_singleCell", true);
  EXPECT_EQ(WalkFromEye(), (std::set<int>{0}));
  EXPECT_EQ(R_VisEye().farPlane, nullptr) << "the far plane is dropped for the rest of the view";
  SetBool("r_singleCell", false);
  SetBool("r_skipPvs", true);
  EXPECT_TRUE(WalkFromEye().empty());
  SetBool("r_skipPvs", false);
  const struct {
    int limit;
    std::set<int> cells;
  } limits[] = {{1, {0}}, {2, {0, 1}}, {0, {0, 1, 2}}, {3, {0, 1, 2}}};
  for (const auto &c : limits) {
    Dvar_SetIntByName("r_portalWalkLimit", c.limit);
    Look(kSeesAllEye[0], kSeesAllEye[1], kSeesAllEye[2], kSeesAllDir[0], kSeesAllDir[1]);
    EXPECT_EQ(WalkFromEye(), c.cells) << "limit " << c.limit;
  }
  Dvar_SetIntByName("r_portalWalkLimit", 0);
}

TEST_F(Visibility, BevelsAndSmallPortalsNarrowTheSameWay) {
  Load(fixtures::ThreeRooms());
  const struct {
    const char *setting;
    float value;
  } settings[] = {{"r_portalBevelsOnly", 1}, {"r_portalBevels", 0}, {"r_portalMinClipArea", 0}, {"r_portalMinClipArea", 1}};
  for (const auto &c : settings) {
    SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.value));
    dvar_t *d = const_cast<dvar_t *>(Dvar_FindVar(c.setting));
    ASSERT_NE(d, nullptr);
    const std::string saved = Dvar_DisplayableValue(d);
    if (d->type == DVAR_TYPE_BOOL) Dvar_SetBool(d, c.value != 0);
    else Dvar_SetFloat(d, c.value);
    Look(kSeesAllEye[0], kSeesAllEye[1], kSeesAllEye[2], kSeesAllDir[0], kSeesAllDir[1]);
    EXPECT_EQ(WalkFromEye(), (std::set<int>{0, 1, 2}));
    Look(-256, 0, 48, 1, 0);
    EXPECT_EQ(WalkFromEye(), (std::set<int>{0, 1}));
    Dvar_SetFromStringByName(c.setting, saved.c_str());
  }
}

TEST_F(Visibility, AnEyeInsideADoorSeesTheNextCellWithTheFullFrustum) {
  Load(fixtures::ThreeRooms());
  Look(-0.05f, 0, 48, 1, 0);
  EXPECT_TRUE(WalkFromEye().count(1));
  const queued_cell_t *next = QueuedFor(1);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->planes, Frustum().planes);
  EXPECT_EQ(next->frustumPlaneCount, Frustum().planeCount);
  // A little further back the door is an ordinary portal with planes of its own.
  Look(-0.5f, 0, 48, 1, 0);
  WalkFromEye();
  next = QueuedFor(1);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->frustumPlaneCount, 0);
}

// A crafted map stacking two hundred thin cells against the eye: it stands in every one of their
// portals at once. The walk descends through them on a small stack (a worker's, say) and still
// reaches the chain's far end.
TEST_F(Visibility, AnEyeStandingInTwoHundredPortalsAtOnceWalksThemOnASmallStack) {
  constexpr int kThin = 200;
  constexpr float kStep = 0.0001f;  // the whole stack lies within the eye's reach of a portal
  mapwriter::MapDescription d;
  d.materials.push_back({"vis/floor", 0, 1});
  d.entities = {{{{"classname", "worldspawn"}}}};
  d.renderer = true;
  d.world.push_back({{-500, -500, -16}, {500, 500, 0}, 0, {}});
  auto edge = [&](int i) { return i * kStep; };
  d.cells.push_back({{-512, -512, -16}, {0, 512, 256}});
  for (int i = 0; i < kThin; ++i) d.cells.push_back({{edge(i), -512, -16}, {edge(i + 1), 512, 256}});
  d.cells.push_back({{edge(kThin), -512, -16}, {512, 512, 256}});
  for (int c = 0; c <= kThin; ++c) d.portals.push_back({c, c + 1, {edge(c), -512, -16}, {edge(c), 512, 256}});
  Load(d);
  ASSERT_EQ(world->cells.size(), static_cast<size_t>(kThin + 2));
  Look(-0.01f, 0, 48, 1, 0);
  ASSERT_EQ(R_CellForPoint(parms.origin), 0);
  std::set<int> reached;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  std::function<void()> job = [&] { reached = WalkFromEye(); };
  auto run = [](void *arg) -> void * {
    (*static_cast<std::function<void()> *>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(reached.size(), static_cast<size_t>(kThin + 2)) << "every cell of the chain, the far one too";
  for (const int c : {1, kThin / 2, kThin + 1}) {
    SCOPED_TRACE(c);
    const queued_cell_t *cell = QueuedFor(c);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->frustumPlaneCount, Frustum().planeCount) << "seen with the whole frustum, as from a door";
  }
}

TEST_F(Visibility, APortalSeenFromItsFrontIsNeverFollowedButOneSeenEdgeOnIs) {
  Load(fixtures::ThreeRooms());
  // In front of A's door (on B's side), walking from A: the door faces away.
  Look(40, 0, 48, -1, 0);
  EXPECT_EQ(Walk(0), (std::set<int>{0}));
  // Exactly in the door's plane, beside it in the wall, looking along the wall.
  Look(0, -150, 48, 0, 1);
  const std::set<int> edgeOn = Walk(0);
  EXPECT_TRUE(edgeOn.count(1)) << "normal . eye + dist == 0 faces the eye";
}

TEST_F(Visibility, SunCasterRowsFollowPortalsTowardsTheSun) {
  Load(fixtures::ThreeRooms());
  ASSERT_GT(world->sunPrimaryLightIndex, 0);
  const size_t words = 1;
  // Towards +x and up: from A into B; nothing leads back west.
  float *dir = world->primaryLights[static_cast<size_t>(world->sunPrimaryLightIndex)].direction;
  dir[0] = std::sqrt(0.8f), dir[1] = 0, dir[2] = std::sqrt(0.2f);
  R_BuildSunCasterBits();
  auto row = [&](int c) { return world->cellCasterBits[static_cast<size_t>(c) * words]; };
  EXPECT_EQ(row(0) & 0x3u, 0x3u) << "A reaches itself and B";
  EXPECT_EQ(row(1) & 0x1u, 0u) << "B does not reach A";
  EXPECT_EQ(row(1) & 0x2u, 0x2u);
  // Without a sun the table is all zero.
  std::fill(world->cellCasterBits.begin(), world->cellCasterBits.end(), 0xFFFFFFFFu);
  world->sunPrimaryLightIndex = 0;
  R_BuildSunCasterBits();
  for (uint32_t w : world->cellCasterBits) EXPECT_EQ(w, 0u);
}


TEST_F(Visibility, SunCasterRowsOfAnOpenGridKeepTheirRowsAndASunWithoutDirectionReachesEveryCell) {
  Load(OpenCellGrid(4), "maps/mp/grid.d3dbsp");
  ASSERT_EQ(world->cells.size(), 16u);
  ASSERT_GT(world->sunPrimaryLightIndex, 0);
  float *dir = world->primaryLights[static_cast<size_t>(world->sunPrimaryLightIndex)].direction;
  struct {
    float dir[3];
    std::array<uint32_t, 16> rows;
  } const cases[] = {
      // Rows the walk gave before a sun without direction was bounded.
      {{0, 0, 1}, {0x13, 0x27, 0x4e, 0x8c, 0x131, 0x272, 0x4e4, 0x8c8, 0x1310, 0x2720, 0x4e40, 0x8c80, 0x3100, 0x7200,
                   0xe400, 0xc800}},
      {{0.48f, 0.36f, 0.8f}, {0x33, 0x66, 0xcc, 0x88, 0x330, 0x660, 0xcc0, 0x880, 0x3300, 0x6600, 0xcc00, 0x8800,
                              0x3000, 0x6000, 0xc000, 0x8000}},
      {{1, 0, 0}, {0x1f, 0x2e, 0x4c, 0x88, 0x1f1, 0x2e2, 0x4c4, 0x888, 0x1f10, 0x2e20, 0x4c40, 0x8880, 0xf100, 0xe200,
                   0xc400, 0x8800}},
      // No direction clips nothing: every cell joined by portals, as the unbounded walk found on
      // a 2 x 2 grid (it did not end on this one).
      {{0, 0, 0}, {}},
  };
  for (const auto &c : cases) {
    std::memcpy(dir, c.dir, sizeof(c.dir));
    R_BuildSunCasterBits();
    const bool aimed = c.dir[0] != 0 || c.dir[1] != 0 || c.dir[2] != 0;
    for (int cell = 0; cell < 16; ++cell)
      EXPECT_EQ(world->cellCasterBits[static_cast<size_t>(cell)], aimed ? c.rows[static_cast<size_t>(cell)] : 0xffffu)
          << c.dir[0] << " " << c.dir[1] << " " << c.dir[2] << " cell " << cell;
  }
  // The flag of a sun without direction does not outlive its build: the main view still clips.
  Look(256, 256, 48, 1, 0);
  EXPECT_FALSE(WalkFromEye().empty());
}

TEST_F(Visibility, APortalWithBrokenVerticesIsDroppedNotFollowed) {
  Load(fixtures::ThreeRooms());
  float *dir = world->primaryLights[static_cast<size_t>(world->sunPrimaryLightIndex)].direction;
  dir[0] = 1, dir[1] = 0, dir[2] = 0;
  const gfx_world_portal_t &door = world->portals[static_cast<size_t>(world->cells[0].firstPortal)];
  for (float broken : {1e30f, std::nanf("")}) {
    for (int v = 0; v < door.vertexCount; ++v) {
      float *p = &world->portalVerts[static_cast<size_t>(door.firstVertex + v) * 3];
      p[1] = v < 2 ? broken : -broken;
      p[2] = v % 2 ? broken : -broken;
    }
    R_BuildSunCasterBits();
    EXPECT_EQ(world->cellCasterBits[0] & 0x2u, 0u) << broken;
  }
}

TEST_F(Visibility, TheSunShadowViewQueuesTheCellsTheVisibleOnesCastInto) {
  Load(fixtures::ThreeRooms());
  Look(-256, 0, 48, 1, 0);
  ASSERT_EQ(WalkFromEye(), (std::set<int>{0, 1}));
  std::fill(world->cellCasterBits.begin(), world->cellCasterBits.end(), 0u);
  world->cellCasterBits[0] = 1u << 2;  // A casts into C
  R_ViewFrustum(0, 1).planeCount = 0;
  R_SetThreadCullView(1);
  g_queued.clear();
  R_QueueShadowCasterCells();
  std::set<int> cells;
  for (const queued_cell_t &q : g_queued) {
    cells.insert(q.cell);
    EXPECT_EQ(q.view, 1);
  }
  EXPECT_EQ(cells, (std::set<int>{2}));
  SetBool("sm_strictCull", false);
  g_queued.clear();
  R_QueueShadowCasterCells();
  EXPECT_EQ(g_queued.size(), 3u) << "without strict culling every cell";
  R_SetThreadCullView(0);
  EXPECT_TRUE(R_CellVisible(1) && !R_CellVisible(2)) << "the main view's cells are kept";
}

TEST_F(Visibility, TheSunPartitionsQueueTheirCasterCellsOrEveryCellWhileWarming) {
  Load(fixtures::ThreeRooms());
  Look(-256, 0, 48, 1, 0);
  ASSERT_EQ(WalkFromEye(), (std::set<int>{0, 1}));
  std::fill(world->cellCasterBits.begin(), world->cellCasterBits.end(), 0u);
  world->cellCasterBits[0] = 1u << 2;  // A casts into C
  R_ViewFrustum(0, 1).planeCount = 0;
  R_ViewFrustum(0, 2).planeCount = 0;
  for (const bool warm : {false, true}) {
    SetBool("r_warm_dpvs", warm);
    g_queued.clear();
    R_QueueSunShadowCasterCells();
    R_WaitWorkerCmds();
    std::set<std::pair<int, int>> seen;
    for (const queued_cell_t &q : g_queued) seen.insert({q.view, q.cell});
    if (warm)
      EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}));
    else
      EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(R_ThreadCullView(), 0) << "the thread's frustum is restored";
  }
  SetBool("r_warm_dpvs", false);
}

TEST_F(Visibility, AFullPlanePoolWarnsWaitsForTheCellCommandsAndStartsOver) {
  Load(fixtures::ThreeRooms());
  SetBool("r_smp_worker", true);  // commands wait in their rings until someone takes them
  PrintCapture capture;
  int ran = 0;
  static int *s_ran;
  s_ran = &ran;
  R_SetWorkerCmdWork(WRKCMD_CELL_STATIC, [](const void *) { ++*s_ran; });
  bool flushed = false;
  for (int view = 0; view < 1000 && !flushed; ++view) {
    Look(kSeesAllEye[0], kSeesAllEye[1], kSeesAllEye[2], kSeesAllDir[0], kSeesAllDir[1]);
    const int before = R_PortalPlanePoolUsed();
    const int pending = R_WorkerCmdQueue(WRKCMD_CELL_STATIC).outstanding.load();
    const int ranBefore = ran;
    R_CullWorldForView(nullptr, 0);
    if (R_PortalPlanePoolUsed() < before) {
      flushed = true;
      EXPECT_GE(ran - ranBefore, pending) << "every command queued before the flush ran";
    }
  }
  EXPECT_TRUE(flushed);
  EXPECT_NE(capture.Text().find("Portal plane buffer full - flushing"), std::string::npos);
  // The commands still in the rings count into `ran` here, while it lives, not in the tear-down.
  R_WaitWorkerCmds();
  R_ResetWorkerCmdWork();
}

TEST_F(Visibility, TheDemoMapHidesTheSouthEastFromTheSouthWest) {
  mapwriter::MapDescription demo;
  std::string error;
  ASSERT_TRUE(worldfix::ReadDemoMap(&demo, &error)) << error;
  models.Add("crate", {-24, -24, 0}, {24, 24, 48});
  Load(demo, "maps/mp/mp_demo.d3dbsp");
  ASSERT_EQ(world->cells.size(), 3u);
  const std::set<int> north = CellSurfaces(0), southEast = CellSurfaces(2);
  ASSERT_FALSE(southEast.empty());
  // The south-west spawn, eye height.
  Look(-512, -512, 76, 1, 0);
  WalkFromEye();
  EXPECT_EQ(MarkedOf(southEast), 0) << "looking east at the wall";
  R_ClearEntityVisibility();
  Look(-512, -512, 76, 0, 1);
  WalkFromEye();
  EXPECT_GT(MarkedOf(north), 0) << "looking north through the gap";
  EXPECT_EQ(MarkedOf(southEast), 0);
}

// Every point of the demo map finds the cell whose box holds it, wherever the leaves lie: a view
// from a point given the wrong cell walks the wrong portals and misses most of the world.
TEST_F(Visibility, EveryPointOfTheDemoMapFindsTheCellWhoseBoxHoldsIt) {
  mapwriter::MapDescription demo;
  std::string error;
  ASSERT_TRUE(worldfix::ReadDemoMap(&demo, &error)) << error;
  models.Add("crate", {-24, -24, 0}, {24, 24, 48});
  Load(demo, "maps/mp/mp_demo.d3dbsp");
  ASSERT_EQ(world->cells.size(), demo.cells.size());
  int checked = 0;
  for (size_t c = 0; c < demo.cells.size(); ++c) {
    const mapwriter::Cell &cell = demo.cells[c];
    for (float x = cell.mins[0] + 4; x < cell.maxs[0] - 2; x += 24)
      for (float y = cell.mins[1] + 4; y < cell.maxs[1] - 2; y += 24)
        for (const float z : {60.0f, 200.0f}) {
          if (z <= cell.mins[2] || z >= cell.maxs[2]) continue;
          const float point[3] = {x, y, z};
          ASSERT_EQ(R_CellForPointInWorld(*world, point), static_cast<int>(c)) << x << " " << y << " " << z;
          ++checked;
        }
  }
  EXPECT_GT(checked, 1000);
}

// ---- cell static ----

TEST_F(Visibility, CellStaticMarksWhatLiesInsideItsPlanes) {
  Load(fixtures::ThreeRooms());
  const std::set<int> roomA = CellSurfaces(0);
  ASSERT_FALSE(roomA.empty());
  auto run = [&](const gfx_cull_plane_t &plane) {
    R_ClearEntityVisibility();
    gfx_cell_static_cmd_t cmd{&world->cells[0], &plane, 1, 0, 0};
    R_CellStaticWorker(&cmd);
  };
  auto plane = [](float x, float dist) {
    gfx_cull_plane_t p{{x, 0, 0}, dist, {}, 0};
    R_SetCullPlaneCornerOffsets(&p);
    return p;
  };
  run(plane(1, 100000));  // the whole cell inside
  EXPECT_EQ(MarkedOf(roomA), static_cast<int>(roomA.size()));
  // Through the tree alone (the cell's one cull group spans it all): x < -100 keeps the crate, not
  // the wall at x -16..0.
  const int groups = world->cells[0].cullGroupCount;
  world->cells[0].cullGroupCount = 0;
  run(plane(-1, -100));
  int wall = 0, crate = 0;
  for (int s : roomA) {
    float mins[3], maxs[3];
    R_SurfaceBounds(world->surfaces[static_cast<size_t>(s)], mins, maxs);
    if (mins[0] >= -16 && maxs[0] <= 0) wall += world->surfaceVisData[0][static_cast<size_t>(s)];
    if (mins[0] >= -300 && maxs[0] <= -260 && maxs[2] <= 32) crate += world->surfaceVisData[0][static_cast<size_t>(s)];
  }
  EXPECT_EQ(wall, 0);
  EXPECT_GT(crate, 0);
  world->cells[0].cullGroupCount = groups;
  run(plane(1, -100000));  // everything outside
  EXPECT_EQ(MarkedOf(roomA), 0);
  SetBool("r_warm_dpvs", true);
  run(plane(1, -100000));
  EXPECT_EQ(MarkedOf(roomA), static_cast<int>(roomA.size())) << "shader warming marks all";
  SetBool("r_warm_dpvs", false);
}

// A glowing panel on room A's west wall is room A's last surface in the map file; the surface
// order moves it after every lit surface. Its cell still names it, and marks it by its own bounds.
TEST_F(Visibility, ASurfaceTheOrderMovesIsMarkedByItsOwnCellAndBounds) {
  mapwriter::MapDescription rooms = fixtures::ThreeRooms();
  worldfix::MaterialSpec glow;
  glow.lit = false;
  glow.emissive = true;
  materials.Add("wc/glow", glow);
  rooms.materials.push_back({"glow", 0, 1});
  rooms.world.push_back({{-500, -20, 40}, {-496, 20, 80}, 2, {}});
  Load(rooms);
  std::set<int> panel;
  for (int s = 0; s < world->worldSurfaceCount; ++s)
    if (std::string(world->surfaces[static_cast<size_t>(s)].material->name) == "wc/glow") panel.insert(s);
  ASSERT_FALSE(panel.empty());
  ASSERT_EQ(*panel.rbegin(), world->worldSurfaceCount - 1) << "the sort moved the panel to the end";
  // Every surface a cell names lies in that cell, and the panel is room A's.
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const gfx_world_cell_t &cell = world->cells[static_cast<size_t>(c)];
    for (int s : CellSurfaces(c)) {
      float mins[3], maxs[3];
      R_SurfaceBounds(world->surfaces[static_cast<size_t>(s)], mins, maxs);
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(mins[k], cell.mins[k]) << "surface " << s;
        EXPECT_LE(maxs[k], cell.maxs[k]) << "surface " << s;
      }
    }
  }
  const std::set<int> roomA = CellSurfaces(0);
  EXPECT_TRUE(std::includes(roomA.begin(), roomA.end(), panel.begin(), panel.end()));
  auto run = [&](const gfx_cull_plane_t &plane) {
    R_ClearEntityVisibility();
    gfx_cull_plane_t p = plane;
    R_SetCullPlaneCornerOffsets(&p);
    gfx_cell_static_cmd_t cmd{&world->cells[0], &p, 1, 0, 0};
    R_CellStaticWorker(&cmd);
  };
  const gfx_cull_plane_t west{{-1, 0, 0}, -400, {}, 0}, east{{1, 0, 0}, 400, {}, 0};
  // The cell's one cull group spans the cell: it marks room A, panel and all, and nothing else.
  run(west);
  EXPECT_EQ(MarkedOf(panel), static_cast<int>(panel.size()));
  EXPECT_EQ(MarkedOf(roomA), static_cast<int>(roomA.size()));
  EXPECT_EQ(MarkedOf(CellSurfaces(1)) + MarkedOf(CellSurfaces(2)), 0);
  // Through the tree alone each surface is tested by its own bounds: x < -400 keeps the panel and
  // drops the wall at x -16..0; x > -400 the reverse.
  const int groups = world->cells[0].cullGroupCount;
  world->cells[0].cullGroupCount = 0;
  run(west);
  EXPECT_EQ(MarkedOf(panel), static_cast<int>(panel.size()));
  EXPECT_LT(MarkedOf(roomA), static_cast<int>(roomA.size()));
  EXPECT_EQ(MarkedOf(CellSurfaces(1)) + MarkedOf(CellSurfaces(2)), 0);
  run(east);
  EXPECT_EQ(MarkedOf(panel), 0);
  EXPECT_GT(MarkedOf(roomA), 0);
  EXPECT_EQ(MarkedOf(CellSurfaces(1)) + MarkedOf(CellSurfaces(2)), 0);
  world->cells[0].cullGroupCount = groups;
}

TEST_F(Visibility, SkySurfacesAreMarkedForViewZeroWithoutTheFarPlane) {
  Load(fixtures::ThreeRooms());
  const std::set<int> roomB = CellSurfaces(1);
  ASSERT_FALSE(roomB.empty());
  // A far surface of B stands for the sky.
  int sky = -1;
  for (int s : roomB) {
    float mins[3], maxs[3];
    R_SurfaceBounds(world->surfaces[static_cast<size_t>(s)], mins, maxs);
    if (mins[0] >= 200 && maxs[2] <= 32) sky = s;
  }
  ASSERT_GE(sky, 0);
  world->skySurfaces = {sky};
  Dvar_SetFloatByName("r_zfar", 200);
  Look(-256, -180, 48, 1, 0);
  ASSERT_NE(R_VisEye().farPlane, nullptr);
  WalkFromEye();
  EXPECT_EQ(world->surfaceVisData[0][static_cast<size_t>(sky)], 1);
  world->skySurfaces.clear();
  R_ClearEntityVisibility();
  WalkFromEye();
  EXPECT_EQ(world->surfaceVisData[0][static_cast<size_t>(sky)], 0) << "beyond the far plane for the cell pass";
  Dvar_SetFloatByName("r_zfar", 0);
}

// ---- scene and dynamic entities ----

gfx_scene_vis_ent_t Ent(int entnum, float x, float y) {
  gfx_scene_vis_ent_t e{};
  e.entnum = entnum;
  e.origin[0] = x, e.origin[1] = y, e.origin[2] = 32;
  e.radius = 16;
  for (int k = 0; k < 3; ++k) e.mins[k] = e.origin[k] - 16, e.maxs[k] = e.origin[k] + 16;
  return e;
}

class EntityVisibility : public Visibility {
 protected:
  // One view of the scene: clear, pre-cull, walk (the cell passes run inline), combine.
  void View(float x, float y, float dx, float dy, const std::vector<std::pair<gfx_scene_vis_kind_t, gfx_scene_vis_ent_t>> &ents) {
    R_ClearEntityVisibility();
    for (const auto &[kind, e] : ents) {
      // A brush entity added here has no brush model: its slot must not keep an earlier case's.
      const int slot = R_AddSceneVisEntity(kind, e);
      if (kind == SCENE_VIS_BMODEL && slot >= 0) *R_SceneBModel(slot) = gfx_scene_bmodel_t{};
    }
    Look(x, y, 48, dx, dy);
    R_FrustumCullSceneEntities(R_CellForPoint(parms.origin));
    WalkFromEye();
    R_CombineEntityVisibility(0);
    R_CombineDynEntVisibility();
  }
  // Room for four model and four brush dynamic entities.
  void MakeDynEnts() {
    for (int k = 0; k < 2; ++k) {
      world->dynEntCount[k] = 4;
      world->dynEntVisWords[k] = 1;
      world->dynEntCellBits[k].assign(world->cells.size(), 0);
      for (int v = 0; v < 3; ++v) world->dynEntVisData[k][v].assign(32, 0);
    }
    world->sceneDynModelList.assign(4 * 6, 0);
    world->sceneDynBrushList.assign(4 * 4, 0);
  }
};

TEST_F(EntityVisibility, UnlinkedEntitiesFollowTheFrustumAndLinkedOnesTheirCells) {
  Load(fixtures::ThreeRooms());
  R_ClearSceneEntCellLinks(0);
  // 5 in B ahead, 6 behind the eye, both unlinked; 7 in C linked there.
  const gfx_scene_vis_ent_t ahead = Ent(5, 256, 0), behind = Ent(6, -510, 0), inC = Ent(7, 256, 600);
  R_LinkSceneEntToCells(inC.origin, inC.radius, 7, 0);
  ASSERT_TRUE(R_SceneEntLinked(7, 0));
  const std::vector<std::pair<gfx_scene_vis_kind_t, gfx_scene_vis_ent_t>> ents = {
      {SCENE_VIS_DOBJ, ahead}, {SCENE_VIS_DOBJ, behind}, {SCENE_VIS_MODEL, inC}};
  // From the west end of A looking east, C is inside the frustum but behind the walls.
  View(-490, 0, 1, 0, ents);
  EXPECT_FALSE(R_CellVisible(2));
  EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_DOBJ, 0)->views[0], 1) << "unlinked, in the frustum";
  EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_DOBJ, 1)->views[0], 2) << "unlinked, culled by the frustum";
  EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_MODEL, 0)->views[0], 0) << "linked into C, which the view does not reach";
  // From inside C the linked entity is visible.
  View(100, 500, 1, 0, ents);
  EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_MODEL, 0)->views[0], 1);
  // Unlinking puts it back in the frustum's hands.
  R_UnlinkSceneEntFromCells(7, 0);
  EXPECT_FALSE(R_SceneEntLinked(7, 0));
}

TEST_F(EntityVisibility, EntnumNoneIgnoresCellsAndFrustaUnlessItsFlagsMaskTheView) {
  Load(fixtures::ThreeRooms());
  gfx_scene_vis_ent_t none = Ent(1023, -500, 0);  // behind the eye
  gfx_scene_vis_ent_t masked = none;
  masked.hasShaderParams = true;
  masked.shaderParamFlags = 1;
  R_ViewFrustum(0, 1).planeCount = 0;
  View(-256, 0, 1, 0, {{SCENE_VIS_DOBJ, none}, {SCENE_VIS_DOBJ, masked}});
  for (int k = 0; k < 3; ++k) EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_DOBJ, 0)->views[k], 1) << k;
  // The sun partitions set flag 1: an entry with bit 0 stays out of them only.
  R_ViewFrustum(0, 1).flags = 1;
  R_CombineEntityVisibility(0);
  const uint8_t *views = R_SceneVisEntity(SCENE_VIS_DOBJ, 1)->views;
  EXPECT_EQ(views[0], 1);
  EXPECT_EQ(views[1], 0);
  EXPECT_EQ(views[2], 1);
}

TEST_F(EntityVisibility, ShaderWarmingMakesEveryDynamicEntityOfAVisibleCellVisible) {
  Load(fixtures::ThreeRooms());
  MakeDynEnts();
  // These dyn-ents exist in the renderer alone: no world objects give them a pose or a model.
  const gfx_hooks_t unposed = gfx_hooks;
  gfx_hooks.dynEntModelSphere = nullptr;
  gfx_hooks.dynEntModelPose = nullptr;
  const float inB[2][3] = {{240, -20, 0}, {272, 20, 32}}, inC[2][3] = {{240, 580, 0}, {272, 620, 32}};
  R_LinkDynEntToCells(2, 0, inB[0], inB[1]);
  R_LinkDynEntToCells(3, 0, inC[0], inC[1]);
  EXPECT_EQ(world->dynEntCellBits[0][1], 0x80000000u >> 2);
  View(-256, 0, 1, 0, {});
  EXPECT_EQ(world->dynEntVisData[0][0][2], 0) << "without a pose nothing is shown";
  SetBool("r_warm_dpvs", true);
  View(-256, 0, 1, 0, {});
  SetBool("r_warm_dpvs", false);
  EXPECT_EQ(world->dynEntVisData[0][0][2], 1);
  EXPECT_EQ(world->dynEntVisData[0][0][3], 1) << "every cell is visible while warming";
  EXPECT_EQ(R_SceneDynModelCount(), 2);
  // With a pose, the sphere decides; a cell the walk does not reach marks nothing.
  gfx_hooks.dynEntModelSphere = [](int id, float centre[3], float *radius) {
    centre[0] = 256, centre[1] = id == 2 ? 0 : 600, centre[2] = 16;
    *radius = 16;
    return true;
  };
  View(-256, 0, 1, 0, {});
  EXPECT_EQ(world->dynEntVisData[0][0][2], 1);
  EXPECT_EQ(world->dynEntVisData[0][0][3], 0);
  EXPECT_EQ(R_SceneDynModelCount(), 1);
  R_UnlinkDynEntFromCells(2, 0);
  EXPECT_EQ(world->dynEntCellBits[0][1], 0u);
  gfx_hooks = unposed;
}

TEST_F(EntityVisibility, ABrushEntityWhoseRecordsDoNotFitIsDroppedAndCastsNoSpotShadow) {
  Load(fixtures::ThreeRooms());
  world->primaryLightCount = world->sunPrimaryLightIndex + 2;  // one spot light after the sun
  world->primaryLightEntityShadowBits.assign(8192 / 32, 0xFFFFFFFFu);
  gfx_scene_vis_ent_t huge = Ent(9, 256, 0), small = Ent(10, 256, 40);
  huge.surfaceCount = 20000;
  small.surfaceCount = 4;
  PrintCapture capture;
  View(-256, 0, 1, 0, {{SCENE_VIS_BMODEL, huge}, {SCENE_VIS_BMODEL, small}});
  const uint8_t *dropped = R_SceneVisEntity(SCENE_VIS_BMODEL, 0)->views;
  EXPECT_EQ(dropped[0] | dropped[1] | dropped[2], 0);
  EXPECT_TRUE(R_EntityDropped(9));
  EXPECT_NE(capture.Text().find("MAX_SCENE_SURFS_SIZE"), std::string::npos);
  EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_BMODEL, 1)->views[0], 1);
  EXPECT_FALSE(R_EntityDropped(10));
  const int spot = world->sunPrimaryLightIndex + 1;
  EXPECT_FALSE(R_BrushEntityCastsSpotShadow(9, spot));
  EXPECT_TRUE(R_BrushEntityCastsSpotShadow(10, spot));
}

TEST_F(EntityVisibility, TheSphereCulledModelAddKeepsItsViewBytes) {
  Load(fixtures::ThreeRooms());
  R_ClearEntityVisibility();
  Look(-256, 0, 48, 1, 0);
  const float ahead[3] = {100, 0, 32}, behind[3] = {-500, 0, 32};
  R_ViewFrustum(0, 1).planeCount = 0;
  const int slot = R_AddSceneModelWithCull(ahead, 8);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_MODEL, slot)->views[0], 1);
  // Behind the eye it is culled in view 0 but seen by frustum 1 that has no planes.
  const int back = R_AddSceneModelWithCull(behind, 8);
  ASSERT_GE(back, 0);
  EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_MODEL, back)->views[0], 2);
  EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_MODEL, back)->views[1], 1);
  // r_modelLimit caps the slots, with its warning.
  Dvar_SetIntByName("r_modelLimit", 2);
  PrintCapture capture;
  EXPECT_EQ(R_AddSceneModelWithCull(ahead, 8), -1);
  EXPECT_NE(capture.Text().find("too many existing models (more than 2)"), std::string::npos);
  EXPECT_EQ(R_SceneVisEntityCount(SCENE_VIS_MODEL), 2);
}

// ---- world surface queries on a hand-made world ----

class SurfaceQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    planes[0] = {{1, 0, 0}, 0, 0, 0, {0, 0}};
    planes[1] = {{0, 1, 0}, 0, 1, 0, {0, 0}};
    world.planes = planes;
    world.planeCount = 2;
    world.cells.resize(2);
    // x >= 0 (front) splits by y into two leaves, both cell 0; x < 0 is cell 1.
    world.cellTree = {3, 6, 4, 3, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
      gfx_surface_t s{};
      const float x = i < 2 ? 10.0f + 10 * i : -20.0f - 10 * i;
      const float mins[3] = {x, -5, 0}, maxs[3] = {x + 4, 5, 4};
      R_SetSurfaceBounds(&s, mins, maxs);
      world.surfaces.push_back(s);
    }
    // Cell 0 lists its two surfaces in two overlapping groups; cell 1 in one.
    world.cullGroups = {{{0, -5, 0}, {40, 5, 4}, 2, 0}, {{0, -5, 0}, {40, 5, 4}, 2, 0}, {{-60, -5, 0}, {0, 5, 4}, 2, 2}};
    world.cullGroupIndices = {0, 1, 2};
    world.cells[0].cullGroupCount = 2, world.cells[0].firstCullGroup = 0;
    world.cells[1].cullGroupCount = 1, world.cells[1].firstCullGroup = 2;
    visited.assign(R_VisitedCellBytes(world), 0);
  }
  int Index(const gfx_surface_t *s) const { return static_cast<int>(s - world.surfaces.data()); }
  cplane_t planes[2];
  gfx_world_t world{};
  std::vector<uint8_t> visited;
};

std::map<int, int> g_offered;
bool CountOffers(const gfx_surface_t *s, void *context) {
  ++g_offered[static_cast<int>(s - static_cast<const gfx_world_t *>(context)->surfaces.data())];
  return true;
}

TEST_F(SurfaceQueries, ABoxAcrossANodePlaneVisitsEachCellOnceAndListsEachSurfaceOnce) {
  g_offered.clear();
  const float mins[3] = {-100, -1, 1}, maxs[3] = {100, 1, 2};
  const gfx_surface_t *found[8];
  const gfx_surface_t **lists[1] = {found};
  gfx_surface_filter_t filters[1] = {CountOffers};
  int count = 0;
  R_BoxSurfaces(world, mins, maxs, filters, &world, lists, 8, &count, 1, visited);
  std::set<int> indices;
  for (int i = 0; i < count; ++i) indices.insert(Index(found[i]));
  EXPECT_EQ(count, 4) << "no surface twice";
  EXPECT_EQ(indices, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(visited[0], 0x3);
  // Cell 0's two leaves visit it once: each surface is offered by its two groups, not four times.
  EXPECT_EQ(g_offered[0], 2);
  EXPECT_EQ(g_offered[2], 1);
  // The visited bits keep a second query out of both cells.
  int again = 0;
  R_BoxSurfaces(world, mins, maxs, filters, &world, lists, 8, &again, 1, visited);
  EXPECT_EQ(again, 0);
}

TEST_F(SurfaceQueries, ListsStopAtTheirCapacityInBothForms) {
  const float mins[3] = {-100, -1, 1}, maxs[3] = {100, 1, 2};
  const gfx_surface_t *a[8], *b[8];
  const gfx_surface_t **lists[2] = {a, b};
  gfx_surface_filter_t filters[2] = {nullptr, [](const gfx_surface_t *, void *) { return true; }};
  int counts[2] = {0, 0};
  R_BoxSurfaces(world, mins, maxs, filters, nullptr, lists, 3, counts, 2, visited);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 3);
  // Static models: none in this world, and the count stays at zero.
  uint16_t models[4];
  int modelCount = 0;
  std::fill(visited.begin(), visited.end(), 0);
  R_BoxStaticModels(world, mins, maxs, nullptr, nullptr, models, 4, &modelCount, visited);
  EXPECT_EQ(modelCount, 0);
}

TEST_F(SurfaceQueries, ASegmentAlongANodePlaneGoesWholeToBothChildren) {
  gfx_cull_plane_t open[5];
  for (gfx_cull_plane_t &p : open) {
    p = {{0, 0, 1}, 1e6f, {}, 0};
    R_SetCullPlaneCornerOffsets(&p);
  }
  const gfx_surface_t *found[GFX_CAPSULE_SURFACES_MAX];
  const float start[3] = {0, -100, 2}, end[3] = {0, 100, 2};
  g_offered.clear();
  EXPECT_EQ(R_CapsuleSurfaces(world, start, end, 5, open, CountOffers, &world, found), 4);
  EXPECT_EQ(g_offered[0], 2) << "cell 0, reached through two leaves, is searched once";
  // Its own visited buffer follows the cell count, whatever the world's cell-bit size says.
  world.cellBitsBytes = 0;
  g_offered.clear();
  EXPECT_EQ(R_CapsuleSurfaces(world, start, end, 5, open, CountOffers, &world, found), 4);
  EXPECT_EQ(g_offered[0], 2);
  // Wholly in front of x = 0 beyond the radius: cell 0 only.
  const float frontStart[3] = {50, -100, 2}, frontEnd[3] = {50, 100, 2};
  const int count = R_CapsuleSurfaces(world, frontStart, frontEnd, 5, open, nullptr, nullptr, found);
  ASSERT_EQ(count, 2);
  for (int i = 0; i < count; ++i) EXPECT_LT(Index(found[i]), 2);
  // Crossing the plane: the back part reaches cell 1 too.
  const float crossEnd[3] = {-50, 0, 2};
  EXPECT_EQ(R_CapsuleSurfaces(world, frontStart, crossEnd, 5, open, nullptr, nullptr, found), 4);
}

TEST_F(SurfaceQueries, ATreeWhoseNodesShareTheirChildrenIsWalkedOnceANode) {
  // Sixty nodes on x = 0 whose front and back are the same next node: walked as a tree, a box
  // across the plane would take 2^60 paths.
  world.cells.resize(1);
  world.cellTree.clear();
  for (int i = 0; i < 60; ++i) world.cellTree.insert(world.cellTree.end(), {2, 2});
  world.cellTree.push_back(1);
  world.cells[0].cullGroupCount = 1, world.cells[0].firstCullGroup = 0;
  const float mins[3] = {-1, -1, 1}, maxs[3] = {1, 1, 2};
  const gfx_surface_t *found[8];
  const gfx_surface_t **lists[1] = {found};
  gfx_surface_filter_t filters[1] = {nullptr};
  int count = 0;
  R_BoxSurfaces(world, mins, maxs, filters, nullptr, lists, 8, &count, 1, visited);
  EXPECT_EQ(visited[0] & 1, 1);
  int reached = 0;
  R_WalkCellTreeWithBox(world, mins, maxs, [&](int) { ++reached; });
  EXPECT_LE(reached, 61);
  const float start[3] = {0, -1, 1}, end[3] = {0, 1, 1};
  gfx_cull_plane_t open[5];
  for (gfx_cull_plane_t &p : open) {
    p = {{0, 0, 1}, 1e6f, {}, 0};
    R_SetCullPlaneCornerOffsets(&p);
  }
  const gfx_surface_t *near[GFX_CAPSULE_SURFACES_MAX];
  EXPECT_LE(R_CapsuleSurfaces(world, start, end, 5, open, nullptr, nullptr, near), 2);
}

// ---- the cell commands on four workers ----

class VisibilityWorkers : public Visibility {
 protected:
  void TearDown() override {
    R_WaitWorkerCmds();
    StopWorkers();
    Visibility::TearDown();
  }
  static void StopWorkers() {
    for (int i = 0; i < WORKER_THREAD_MAX; ++i) {
      R_SuspendWorkerThread(i);
      if (Sys_ThreadExists(THREAD_WORKER0 + i)) {
        ASSERT_TRUE(Sys_StopThread(THREAD_WORKER0 + i));
      }
    }
  }
  struct marks_t {
    std::vector<uint8_t> surfaces, models, entities, dynModels;
    bool operator==(const marks_t &) const = default;
  };
  marks_t OneView(float x, float y, float dx, float dy) {
    R_ClearEntityVisibility();
    R_AddSceneVisEntity(SCENE_VIS_MODEL, Ent(7, 256, 600));
    R_AddSceneVisEntity(SCENE_VIS_DOBJ, Ent(8, 256, 0));
    Look(x, y, 48, dx, dy);
    R_FrustumCullSceneEntities(R_CellForPoint(parms.origin));
    R_CullWorldForView(nullptr, R_CellForPoint(parms.origin));
    R_WaitWorkerCmds();
    marks_t m{world->surfaceVisData[0], world->staticModelVisData[0],
              std::vector<uint8_t>(R_EntityVisData(0), R_EntityVisData(0) + 1024), world->dynEntVisData[0][0]};
    return m;
  }
};

TEST_F(VisibilityWorkers, CellCommandsOnFourWorkersMarkTheSameBytesAsOneThread) {
  Load(fixtures::ThreeRooms());
  R_ResetWorkerCmdWork();
  world->dynEntCount[0] = 4;
  world->dynEntVisWords[0] = 1;
  world->dynEntCellBits[0].assign(world->cells.size(), 0);
  for (int v = 0; v < 3; ++v) world->dynEntVisData[0][v].assign(32, 0);
  const float inB[2][3] = {{240, -20, 0}, {272, 20, 32}};
  R_LinkDynEntToCells(1, 0, inB[0], inB[1]);
  R_LinkSceneEntToCells(std::array<float, 3>{256, 600, 32}.data(), 16, 7, 0);
  SetBool("r_warm_dpvs", false);
  const struct {
    float x, y, dx, dy;
  } views[] = {{kSeesAllEye[0], kSeesAllEye[1], kSeesAllDir[0], kSeesAllDir[1]}, {-256, 0, 1, 0}, {256, 0, -1, 0},
               {256, 100, 0, 1}, {100, 500, 1, 0}, {0, -1000, 0, 1}};
  std::vector<marks_t> single;
  for (const auto &v : views) single.push_back(OneView(v.x, v.y, v.dx, v.dy));
  SetBool("r_smp_worker", true);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(R_CreateWorkerThread(i));
    R_ResumeWorkerThread(i);
  }
  for (int round = 0; round < 10; ++round)
    for (size_t i = 0; i < std::size(views); ++i)
      EXPECT_TRUE(OneView(views[i].x, views[i].y, views[i].dx, views[i].dy) == single[i]) << "view " << i;
}
}  // namespace
