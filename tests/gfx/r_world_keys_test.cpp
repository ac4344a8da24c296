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
  void Attach(std::vector<gfx_surface_t> surfaces, int lights = 4) {
    world.surfaces = std::move(surfaces);
    world.primaryLightCount = lights;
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
  const struct {
    int count, words;
  } cases[] = {{0, 0}, {1, 4}, {128, 4}, {129, 8}, {256, 8}, {257, 12}};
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
      {&caster, 0, 0xFC001002ull << 32 | kCasterBit},
      {&caster, 2, (0xFC001002ull | 2u << 14) << 32 | kCasterBit},
      {&plain, 255, (0x0C003FFEull | 255u << 14) << 32},
      {&plain, 0, 0x0C003FFEull << 32},
      {&low, 7, (0x00000004ull | 7u << 14) << 32},
      {nullptr, 3, 3ull << 46},
  };
  std::vector<gfx_surface_t> surfaces;
  for (const Case &c : cases) surfaces.push_back(Surface(c.material, c.light, 0));
  Attach(surfaces);
  R_UpdateWorldSurfaceKeys();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(world.bspDrawSurfs[i], cases[i].want) << "surface " << i;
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
      Surface(&caster, 2, 0),       // in the volumes of lights 2 and 3
      Surface(&plain, 2, 0),        // not a caster: in no list
      Surface(&worldCaster, 3, 0),  // a world material: its own light only
      Surface(&worldCaster, 3, GFX_SURFACE_FLAG_ANY_LIGHT),  // ... unless the map asks for the test
      Surface(&caster, 0, 0),       // touches the sun and light 0 only: in no list
  });
  world.surfaceLightVolumes = {{2, 3}, {2, 3}, {2}, {2}, {0, 1}};
  // Stale entries from the last relink are dropped.
  world.primaryLightLists[1].surfaces = {9, 9};
  world.primaryLightLists[1].surfaceCount = 2;
  R_UpdateWorldSurfaceKeys();
  EXPECT_TRUE(List(0).empty());
  EXPECT_TRUE(List(1).empty());
  EXPECT_EQ(List(2), (std::vector<uint16_t>{0, 3}));
  EXPECT_EQ(List(3), (std::vector<uint16_t>{0, 2}));
  const struct {
    int surface, light;
    bool want;
  } tests[] = {{0, 2, true}, {0, 3, true}, {0, 1, false}, {2, 3, true}, {2, 2, false}, {3, 2, true}, {3, 3, false}};
  for (const auto &t : tests)
    EXPECT_EQ(R_PrimaryLightListHasSurface(world, t.surface, t.light), t.want) << t.surface << " in " << t.light;
}

TEST_F(KeyedWorld, NoWorldNothingChanges) {
  material_t caster = Keyed("caster", kCasterBit);
  Attach({Surface(&caster, 2, GFX_SURFACE_FLAG_SHADOW_CAST)});
  world.surfaceLightVolumes = {{2}};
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
  world.primaryLightCount = 3;
  world.sunPrimaryLightIndex = 1;
  world.surfaceLightVolumes = {{2}, {2}};
  rgWorld = &world;
  R_UpdateWorldSurfaceKeys();
  ASSERT_EQ(world.bspDrawSurfs.size(), 2u);
  EXPECT_EQ(world.surfaceVisScratch, (std::vector<uint32_t>{1, 0, 0, 0}));
  EXPECT_EQ(List(2), (std::vector<uint16_t>{0, 1}));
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
  world.surfaces = {Surface(water, 2, GFX_SURFACE_FLAG_SHADOW_CAST), Surface(stone, 3, GFX_SURFACE_FLAG_SHADOW_CAST)};
  world.primaryLightCount = 4;
  world.sunPrimaryLightIndex = 1;
  world.surfaceLightVolumes = {{2}, {2, 3}};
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
  world.surfaceLightVolumes.push_back({2, 3});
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
