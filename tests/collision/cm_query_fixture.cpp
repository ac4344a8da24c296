/*
 * Builds the maps the collision query tests run on, loads them into the global collision map and
 * wraps box and point traces. Room and PillarField return descriptions; QueryTest::Load writes one
 * out, loads it and, with VK_CM_FROM_ZONE set, swaps the result for a copy loaded back from a
 * zone. The traces read the global map, so Load has to come before them.
 */
#include "cm_query_fixture.h"

#include <cmath>
#include <cstdlib>

#include "cm_map_load.h"
#include "fixtures/db_fixture.h"
#include "universal/universal_public.h"
#include "zonewriter/zone_writer_map.h"

namespace cmq {

namespace {
// Heights are given one per grid corner, (columns + 1) * (rows + 1), with x running fastest: 2 x 1
// cells take 6, and {0, 128, 256, 0, 128, 256} rises along x.
mapwriter::Terrain Patch(float x, float y, float z, int columns, int rows, std::vector<float> heights, int material) {
  mapwriter::Terrain t;
  t.origin = {x, y, z};
  t.columns = columns;
  t.rows = rows;
  t.cellSize = 64;
  t.heights = std::move(heights);
  t.material = material;
  return t;
}

mapwriter::Brush Slope(float normalZ, float y0, float y1) {
  const float nx = -std::sqrt(1.0f - normalZ * normalZ);
  mapwriter::Brush b{{-400, y0, 0}, {-200, y1, 100}, MAT_FLOOR, {}};
  // For normalZ 0.7 the surface climbs from z 0 at x -400 to about 51 at x -350, and meets the
  // box's top, z 100, near x -302.
  b.cuts = {{{nx, 0, normalZ}, nx * -400.0f, -1}};  // through (-400, y, 0)
  return b;
}
}  // namespace

mapwriter::MapDescription Room() {
  mapwriter::MapDescription d;
  d.materials = {{"floor", 0x10, CONTENTS_SOLID},
                 {"glass", 0x20, CONTENTS_GLASS},
                 {"grass", 0x40, CONTENTS_SOLID},
                 {"water", 0x80, CONTENTS_WATER},
                 {"rock", 0x100, CONTENTS_SOLID}};
  // The order matters because the sight tests address brushes by index: floor 0, glass 6, slopes 7
  // and 8, then stairs 9 to 12 and the door submodel's brush 13.
  d.world = {
      {{-1024, -1024, -16}, {1024, 1024, 0}, MAT_FLOOR, {}},
      {{-1024, -1024, 0}, {-WALL_INNER, 1024, 256}, MAT_FLOOR, {}},
      {{WALL_INNER, -1024, 0}, {1024, 1024, 256}, MAT_FLOOR, {}},
      {{-WALL_INNER, -1024, 0}, {WALL_INNER, -WALL_INNER, 256}, MAT_FLOOR, {}},
      {{-WALL_INNER, WALL_INNER, 0}, {WALL_INNER, 1024, 256}, MAT_FLOOR, {}},
      {{-1024, -1024, 256}, {1024, 1024, 272}, MAT_FLOOR, {}},
      {{500, 500, 0}, {600, 600, 64}, MAT_GLASS, {}},
      Slope(0.7f, SLOPE_Y0, SLOPE_Y0 + 100),
      Slope(0.69f, SLOPE_Y1, SLOPE_Y1 + 100),
  };
  for (int k = 0; k < STAIR_STEPS; ++k)
    d.world.push_back(
        {{STAIRS_X + 32.0f * k, -100, 0}, {STAIRS_X + 32.0f * (k + 1), 100, 16.0f * (k + 1)}, MAT_ROCK, {}});
  d.submodels = {{{{{0, -600, 0}, {16, -500, 96}, MAT_FLOOR, {}}}}};
  d.terrain = {Patch(FLAT_X, FLAT_Y, 0, 2, 2, std::vector<float>(9, FLAT_Z), MAT_GRASS),
               Patch(STEEP_X, STEEP_Y, 0, 2, 1, {0, 128, 256, 0, 128, 256}, MAT_GRASS),
               Patch(WATER_X, WATER_Y, 0, 1, 1, std::vector<float>(4, WATER_Z), MAT_WATER)};
  d.entities = {{{{"classname", "worldspawn"}}}};
  return d;
}

mapwriter::MapDescription PillarField(int n, float spacing, float size) {
  mapwriter::MapDescription d;
  d.materials = {{"floor", 0x10, CONTENTS_SOLID}, {"glass", 0x20, CONTENTS_GLASS}};
  const float half = n * spacing * 0.5f;
  d.world.push_back({{-half - 16, -half - 16, -16}, {half + 16, half + 16, 0}, 0, {}});
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const float x = -half + (i + 0.5f) * spacing, y = -half + (j + 0.5f) * spacing;
      // Glass where i * j leaves 3 modulo 7, as at i 1, j 3; tops step by 8 from z 64 to at most
      // 120.
      d.world.push_back(
          {{x - size, y - size, 0}, {x + size, y + size, 64 + 8.0f * ((i + j) % 8)}, (i * j) % 7 == 3, {}});
    }
  d.entities = {{{{"classname", "worldspawn"}}}};
  return d;
}

void QueryTest::SetUpTestSuite() {
  Sys_InitMainThread();
  // Several suites share this setup in one process, so a dvar is registered only if it is not
  // there yet.
  if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  if (!Dvar_FindVar("doublesided_raycasts"))
    Dvar_RegisterBool("doublesided_raycasts", false, DVAR_CHEAT, "turn on double sided ray casts");
}

namespace {
// The asset database of a test, outside the test framework's own fixtures.
class ZoneDatabase : public DatabaseTest {
 public:
  // gtest calls SetUp and TearDown only on tests it runs itself, so the constructor and destructor
  // do that work here.
  ZoneDatabase() { StartDatabase(); }
  ~ZoneDatabase() override {
    UnloadDirect();
    TearDown();
  }
  void TestBody() override {}
  using DatabaseTest::LoadDirect;
};
}  // namespace

void QueryTest::Load(const mapwriter::MapDescription &d, const std::string &name) {
  if (zone_) {  // a second map in one test: the first zone goes first
    CM_Unload();
    zone_.reset();
  }
  const std::string path = "maps/mp/" + name + ".d3dbsp";
  cmload::LoadCollision(path, mapwriter::BuildMap(d));
  if (!getenv("VK_CM_FROM_ZONE")) return;
  zonewriter::ZoneWriter w;
  w.AddScriptString("");
  w.AddAsset(ASSET_TYPE_COL_MAP_MP, [](zonewriter::StreamWriter &s) { zonewriter::WriteColMap(s, cm); });
  const std::vector<uint8_t> bytes = w.Build();
  // The zone bytes have to be built before this, since WriteColMap reads cm.
  CM_Unload();
  auto database = std::make_shared<ZoneDatabase>();
  // A failure here returns from Load only, with zone_ still empty; the calling test is not stopped
  // by it.
  ASSERT_EQ(database->LoadDirect(bytes), "");
  zone_ = database;
  CM_InitThreadData();
  cm.inUse = 1;
}

void QueryTest::TearDown() {
  CM_Unload();
  Com_CleanupBsp();
  // The zone goes last because the collision map may still use its data until CM_Unload; without a
  // zone this does nothing.
  zone_.reset();
}

trace_t Clear() {
  trace_t t = {};
  // A fraction left at zero would read as blocked at the very start.
  t.fraction = 1.0f;
  t.partBone = 254;
  return t;
}

trace_t Box(const float *start, const float *end, const float *mins, const float *maxs, int handle, int mask) {
  trace_t t = Clear();
  CM_BoxTrace(&t, start, end, mins, maxs, handle, mask);
  return t;
}

trace_t Point(const float *start, const float *end, int handle, int mask) {
  const float zero[3] = {0, 0, 0};
  return Box(start, end, zero, zero, handle, mask);
}

}  // namespace cmq
