// The world surfaces' draw keys, the shadow-casting bit row and the primary lights' shadow-caster
// lists, rebuilt by the frame start after the material sort.
#include <gtest/gtest.h>

#include <algorithm>

#include "gfx/gfx_world.h"
#include "gfx/r_material_fixture.h"

namespace {
constexpr uint64_t kCasterBit = 1u << 20;
constexpr uint64_t kLightMask = 0xFFull << 46;  // bits 14-21 of the high word

gfx_surface_t Surface(material_t *material, uint8_t primaryLight, uint8_t flags) {
  gfx_surface_t s{};
  s.material = material;
  s.raw[GFX_SURFACE_PRIMARY_LIGHT_INDEX] = primaryLight;
  s.raw[GFX_SURFACE_FLAGS] = flags;
  return s;
}

gfx_surface_t SurfaceAt(material_t *material, uint8_t primaryLight, uint8_t flags, float x, float y, float z) {
  gfx_surface_t s = Surface(material, primaryLight, flags);
  const float mins[3] = {x - 1, y - 1, z - 1}, maxs[3] = {x + 1, y + 1, z + 1};
  R_SetSurfaceBounds(&s, mins, maxs);
  return s;
}

com_primary_light_t Light(uint8_t type, float x, float y, float z, float radius, float dirX = 0, float outerCos = 0) {
  com_primary_light_t l{};
  l.type = type;
  l.origin[0] = x;
  l.origin[1] = y;
  l.origin[2] = z;
  l.radius = radius;
  l.direction[0] = dirX;
  l.outerCos = outerCos;
  return l;
}

// None, the sun, an omni light of radius 100 at the origin, a spot at x = 200 shining toward -x
// (60 degrees, reach 300), a spot with a negative cone cosine (a sphere of 50 at y = 500).
std::vector<com_primary_light_t> TestLights() {
  return {Light(0, 0, 0, 0, 0), Light(1, 0, 0, 0, 0), Light(3, 0, 0, 0, 100), Light(2, 200, 0, 0, 300, 1, 0.5f),
          Light(2, 0, 500, 0, 50, 1, -0.5f)};
}

material_t Keyed(const char *name, uint64_t keyTemplate, uint8_t flags = 0) {
  material_t m{};
  m.name = name;
  m.raw[MTL_RAW_FLAGS] = flags;
  Material_SetKeyTemplate(&m, keyTemplate);
  return m;
}

// A world of `lights` primary lights (the sun at 1) over the given surfaces, attached.
struct KeyedWorld : ::testing::Test {
  void TearDown() override { rgWorld = nullptr; }
  void Attach(std::vector<gfx_surface_t> surfaces) {
    world.surfaces = std::move(surfaces);
    world.primaryLights = TestLights();
    world.primaryLightCount = static_cast<int>(world.primaryLights.size());
    world.sunPrimaryLightIndex = 1;
    R_AllocWorldSurfaceArrays(&world);
    rgWorld = &world;
  }
  std::vector<uint16_t> List(int light) const {
    const gfx_primary_light_list_t &list = world.primaryLightLists[light];
    EXPECT_EQ(list.surfaceCount, list.surfaces.size());
    return list.surfaces;
  }
  gfx_world_t world{};
};

TEST(WorldSurfaceArrays, VisWordsRoundToWholeBlocks) {
  const struct { int count, words; } cases[] = {{0, 0}, {1, 4}, {128, 4}, {129, 8}, {256, 8}, {257, 12}};
  for (const auto &c : cases) EXPECT_EQ(R_SurfaceVisWords(c.count), c.words) << c.count;
}

TEST_F(KeyedWorld, KeysTakeTheTemplateWithTheSurfaceLight) {
  // Templates with their own bits in the light field: the surface's light replaces them all.
  material_t caster = Keyed("caster", 0xFC001002ull << 32 | kCasterBit);
  material_t plain = Keyed("plain", (0x0C003FFEull << 32) | kLightMask);
  material_t low = Keyed("low", 0x00000004ull << 32);
  struct Case {
    material_t *material;
    uint8_t light;
    uint64_t want;
  };
  const Case cases[] = {
      {&caster, 0, 0xFC001002ull << 32 | kCasterBit},    {&caster, 2, (0xFC001002ull | 2u << 14) << 32 | kCasterBit},
      {&plain, 255, (0x0C003FFEull | 255u << 14) << 32}, {&plain, 0, 0x0C003FFEull << 32},
      {&low, 7, (0x00000004ull | 7u << 14) << 32},       {nullptr, 3, 3ull << 46},
  };
  std::vector<gfx_surface_t> surfaces;
  for (const Case &c : cases) surfaces.push_back(Surface(c.material, c.light, 0));
  Attach(surfaces);
  R_UpdateWorldSurfaceKeys();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(world.bspDrawSurfs[i], cases[i].want) << "surface " << i;
}

TEST_F(KeyedWorld, BitRowMarksCastingSurfacesThatMayCast) {
  material_t caster = Keyed("caster", kCasterBit), plain = Keyed("plain", 0);
  std::vector<gfx_surface_t> surfaces(140, Surface(&plain, 0, GFX_SURFACE_FLAG_SHADOW_CAST));
  surfaces[0] = Surface(&caster, 0, GFX_SURFACE_FLAG_SHADOW_CAST);
  surfaces[31] = Surface(&caster, 2, GFX_SURFACE_FLAG_SHADOW_CAST | GFX_SURFACE_FLAG_ANY_LIGHT);
  surfaces[32] = Surface(&caster, 0, 0);  // a casting material on a surface that may not cast
  surfaces[139] = Surface(&caster, 3, GFX_SURFACE_FLAG_SHADOW_CAST);
  Attach(surfaces);
  // A stale row from an earlier sort is cleared first.
  std::fill(world.surfaceVisScratch.begin(), world.surfaceVisScratch.end(), 0xFFFFFFFFu);
  R_UpdateWorldSurfaceKeys();
  ASSERT_EQ(world.surfaceVisScratch.size(), 8u);
  const uint32_t want[8] = {0x80000001u, 0, 0, 0, 1u << (139 - 128), 0, 0, 0};
  for (int w = 0; w < 8; ++w) EXPECT_EQ(world.surfaceVisScratch[w], want[w]) << "word " << w;
}

TEST_F(KeyedWorld, RelinkListsEveryCasterInEachLightThatSelectsIt) {
  material_t caster = Keyed("caster", kCasterBit), plain = Keyed("plain", 0);
  material_t worldCaster = Keyed("world_caster", kCasterBit, MTL_FLAG_WORLD);
  Attach({
      SurfaceAt(&caster, 2, 0, 50, 0, 0),                                // 0: in the omni light and the spot's cone
      SurfaceAt(&plain, 2, 0, 50, 0, 0),                                 // 1: not a caster: in no list
      SurfaceAt(&worldCaster, 4, 0, 50, 0, 0),                           // 2: a world material: its own light only
      SurfaceAt(&worldCaster, 4, GFX_SURFACE_FLAG_ANY_LIGHT, 50, 0, 0),  // 3: ... unless the map asks
      SurfaceAt(&caster, 0, 0, 0, 0, 150),                               // 4: past the omni light, inside the cone
      SurfaceAt(&caster, 0, 0, 300, 0, 0),                               // 5: within the spot's reach but behind it
      SurfaceAt(&caster, 0, 0, 0, 480, 0),                               // 6: in the sphere of the spot without a cone
      SurfaceAt(&caster, 0, 0, 0, 0, 2000),                              // 7: far from every light
      SurfaceAt(&worldCaster, 1, 0, 50, 0, 0),                           // 8: its own light is the sun: no list
  });
  // Stale entries from the last relink are dropped.
  world.primaryLightLists[1].surfaces = {9, 9};
  world.primaryLightLists[1].surfaceCount = 2;
  R_UpdateWorldSurfaceKeys();
  EXPECT_TRUE(List(0).empty());
  EXPECT_TRUE(List(1).empty());
  EXPECT_EQ(List(2), (std::vector<uint16_t>{0, 3}));
  EXPECT_EQ(List(3), (std::vector<uint16_t>{0, 3, 4}));
  EXPECT_EQ(List(4), (std::vector<uint16_t>{2, 6}));
  const struct {
    int surface, light;
    bool want;
  } tests[] = {{0, 2, true},  {0, 3, true},  {0, 1, false}, {1, 2, true},  {2, 4, true},  {2, 2, false},
               {3, 2, true},  {3, 4, false}, {4, 2, false}, {5, 3, false}, {5, 2, false}, {6, 4, true},
               {6, 3, false}, {7, 2, false}, {7, 3, false}, {8, 1, false}, {0, 5, false}};
  for (const auto &t : tests)
    EXPECT_EQ(R_PrimaryLightListHasSurface(world, t.surface, t.light), t.want) << t.surface << " in " << t.light;
}

TEST_F(KeyedWorld, NoWorldNothingChanges) {
  material_t caster = Keyed("caster", kCasterBit);
  Attach({Surface(&caster, 2, GFX_SURFACE_FLAG_SHADOW_CAST)});
  rgWorld = nullptr;
  Material_SetMaterialsChanged();
  R_UpdateWorldSurfaceKeys();
  R_RelinkWorldShadowCasters();
  EXPECT_FALSE(R_SortMaterialsAtFrameStart());
  EXPECT_TRUE(Material_MaterialsChanged());  // the mark waits for a world
  Material_ClearMaterialsChanged();
  EXPECT_EQ(world.bspDrawSurfs[0], 0u);
  EXPECT_EQ(world.surfaceVisScratch[0], 0u);
  EXPECT_TRUE(List(2).empty());
}

TEST_F(KeyedWorld, ArraysSizedWhenTheWorldCameWithout) {
  material_t caster = Keyed("caster", kCasterBit);
  world.surfaces = {Surface(&caster, 2, GFX_SURFACE_FLAG_SHADOW_CAST), Surface(&caster, 2, 0)};
  world.primaryLights = TestLights();
  world.primaryLightCount = 5;
  world.sunPrimaryLightIndex = 1;
  rgWorld = &world;
  R_UpdateWorldSurfaceKeys();
  ASSERT_EQ(world.bspDrawSurfs.size(), 2u);
  EXPECT_EQ(world.surfaceVisScratch, (std::vector<uint32_t>{1, 0, 0, 0}));
  EXPECT_EQ(List(2), (std::vector<uint16_t>{0, 1}));  // both at the origin
}

// Loose materials through the registry: the frame start sorts and keys the world again when a
// registration changed the sort.
class WorldKeysAtFrameStart : public MaterialFiles {
 protected:
  void SetUp() override {
    MaterialFiles::SetUp();
    AddSimpleTechniqueFiles(files, "colorTint = material.colorTint;\n");
    files["techsets/simple.techset"] = "\"unlit\":\n\"lit\":\n\"build shadowmap depth\":\n  simple;\n";
  }
  void TearDown() override {
    rgWorld = nullptr;
    MaterialFiles::TearDown();
  }
  // A shadow caster unless its file suppresses the caster flag.
  material_t *Register(const char *name, uint8_t sortKey, bool caster) {
    RawMaterial raw;
    raw.name = name;
    raw.sortKey = sortKey;
    if (!caster) raw.fileFlags = 0x40000;
    raw.constants.push_back({"colorTint", {1, 0, 0, 1}});
    files[std::string("materials/") + name] = raw.Build();
    material_t *m = Material_Register(name, 0);
    EXPECT_STREQ(m->name, name) << LogText();
    return m;
  }
  static int SortIndex(uint64_t key) { return static_cast<int>((key >> 33) & 0x7FF); }
  gfx_world_t world{};
};

TEST_F(WorldKeysAtFrameStart, ANewMaterialResortsAndRelinks) {
  material_t *stone = Register("stone", 20, true);
  material_t *water = Register("water", 30, false);
  ASSERT_TRUE(Material_Flags(stone) & MTL_FLAG_SHADOW_CASTER);
  ASSERT_FALSE(Material_Flags(water) & MTL_FLAG_SHADOW_CASTER);
  // Both at the origin: inside the omni light and the spot's cone.
  world.surfaces = {Surface(water, 2, GFX_SURFACE_FLAG_SHADOW_CAST), Surface(stone, 3, GFX_SURFACE_FLAG_SHADOW_CAST)};
  world.primaryLights = TestLights();
  world.primaryLightCount = 5;
  world.sunPrimaryLightIndex = 1;
  R_AttachWorld(&world, nullptr);
  ASSERT_TRUE(Material_MaterialsChanged());

  ASSERT_TRUE(R_SortMaterialsAtFrameStart());
  EXPECT_FALSE(Material_MaterialsChanged());
  EXPECT_EQ(SortIndex(world.bspDrawSurfs[1]), 0);  // stone sorts before water
  EXPECT_EQ(SortIndex(world.bspDrawSurfs[0]), 1);
  EXPECT_EQ((world.bspDrawSurfs[1] >> 46) & 0xFF, 3u);
  EXPECT_EQ(world.surfaceVisScratch[0], 2u);
  EXPECT_EQ(world.primaryLightLists[2].surfaces, (std::vector<uint16_t>{1}));
  EXPECT_EQ(world.primaryLightLists[3].surfaces, (std::vector<uint16_t>{1}));

  // Without a new registration the frame start leaves the keys alone.
  const uint64_t before = world.bspDrawSurfs[1];
  EXPECT_FALSE(R_SortMaterialsAtFrameStart());
  EXPECT_EQ(world.bspDrawSurfs[1], before);

  // A casting material that sorts first moves both; a surface takes it over and joins the lists.
  material_t *brick = Register("brick", 10, true);
  world.surfaces.push_back(Surface(brick, 2, GFX_SURFACE_FLAG_SHADOW_CAST));
  ASSERT_TRUE(R_SortMaterialsAtFrameStart());
  ASSERT_EQ(world.bspDrawSurfs.size(), 3u);
  EXPECT_EQ(SortIndex(world.bspDrawSurfs[2]), 0);
  EXPECT_EQ(SortIndex(world.bspDrawSurfs[1]), 1);
  EXPECT_EQ(SortIndex(world.bspDrawSurfs[0]), 2);
  EXPECT_EQ(world.surfaceVisScratch[0], 6u);
  EXPECT_EQ(world.primaryLightLists[2].surfaces, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(world.primaryLightLists[3].surfaces, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(world.primaryLightLists[3].surfaceCount, 2);
}
}  // namespace
