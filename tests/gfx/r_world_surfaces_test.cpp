// World and static-model draw surfaces: runs of equal keys, the 128-entry records, fading, detail
// thinning, the cull distance and the records' words.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_world.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_material.h"
#include "gfx/r_warnings.h"
#include "gfx/r_world_surfaces.h"

namespace {
// A material with a key template of sort `sort` and material index `index` in camera region `region`.
material_t MakeMaterial(uint32_t sort, uint32_t index, uint8_t region = 0) {
  // Value-initialised, so the fields not set below, the material flags among them, start at zero.
  material_t m{};
  m.name = "test_material";
  // The region picks the camera list in the static-model tests: region 0 lands in the lit list, 1
  // in the decal list, and 3 in none of them.
  m.raw[MTL_RAW_LIGHTING_CLASS] = region;
  gfx_draw_surf_t key = R_SetDrawSurfField(0, DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS, sort);
  key = R_SetDrawSurfField(key, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, index);
  Material_SetKeyTemplate(&m, key);
  return m;
}

// Shared fixture: a test builds a world with World(), runs a pass, then reads the result in two
// steps. List() gives the draw surfaces of one list, and Run() or SmodelRun() follows the object
// field of a draw surface into the frame's surfData words.
class WorldSurfaces : public ::testing::Test {
 protected:
  // Gives each test fresh dvars, frame words and lists. The frame words and the draw surface lists
  // are reset by separate calls, so a test that repeats a pass and wants both empty calls both
  // again.
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    R_ResetFrameWarnings();
    R_SetWarningFrame(1);
    frame = R_FrameSurfaces();
    R_ResetFrameSurfaces(frame);
    R_InitDrawSurfLists();
  }
  // `keys` surfaces, every one visible unless listed in `hidden`.
  void World(const std::vector<gfx_draw_surf_t> &keys) {
    // The surfaces, their keys and the visible bytes are parallel arrays, so all three get the
    // length of `keys`. Tests hide a surface by clearing its byte after this call.
    world.surfaces.assign(keys.size(), gfx_surface_t{});
    world.bspDrawSurfs = keys;
    visible.assign(keys.size(), 1);
  }
  // Returns a copy, so the result stays usable after the lists are initialised again. `index` is
  // the same list number that is passed to the R_Add functions.
  std::vector<gfx_draw_surf_t> List(int index) const {
    const gfx_draw_surf_t *b = gfx_draw_surf_partial_lists.buffer[index];
    return std::vector<gfx_draw_surf_t>(b, b + gfx_draw_surf_partial_lists.count[index].load());
  }
  // The words of a draw surface's run up to its terminating 0.
  std::vector<uint32_t> Run(gfx_draw_surf_t surf) const {
    // The object field holds a word offset into surfData, not a surface index. Run stops at the
    // first zero word, so it fits runs whose packed words are all non-zero; a pair such as
    // surfaces 0 and 2 qualifies because the upper half is set.
    uint32_t at = R_DrawSurfField(surf, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
    std::vector<uint32_t> words;
    while (at < GFX_SURF_DATA_WORDS && frame->surfData[at] != 0) words.push_back(frame->surfData[at++]);
    return words;
  }
  // The words of a static-model draw surface's records: each record's header, surface and
  // instance words, until the run's 0.
  std::vector<uint32_t> SmodelRun(gfx_draw_surf_t surf) const {
    // A zero word cannot end this walk by itself: the surface word may be 0, and so may the word
    // for instance 0 alone. Only a zero in a header's place ends the run, so the loop steps from
    // header to header.
    uint32_t at = R_DrawSurfField(surf, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
    std::vector<uint32_t> words;
    while (at < GFX_SURF_DATA_WORDS && frame->surfData[at] != 0) {
      // Two words for header and surface, then two 16-bit instance indices per word, rounded up:
      // 128 instances give 2 + 64 = 66 words, 3 give 4, and 1 gives 3. The mask drops the level,
      // which shares the header with the count.
      const uint32_t size = 2 + ((frame->surfData[at] & SMODEL_RECORD_COUNT_MASK) + 1) / 2;
      words.insert(words.end(), frame->surfData + at, frame->surfData + at + size);
      at += size;
    }
    return words;
  }
  // Set in SetUp from R_FrameSurfaces; the fixture does not free it.
  gfx_frame_surfaces_t *frame = nullptr;
  gfx_world_t world{};
  // One byte per surface or static-model instance. The camera static-model pass also writes it,
  // clearing the bytes of instances it does not draw, so it is an input and a result.
  std::vector<uint8_t> visible;
};

TEST_F(WorldSurfaces, ConsecutiveEqualKeysShareARecordAndOrderIsKept) {
  // Material 5 comes before material 2 on purpose: a list sorted by key would put b first and join
  // the last a to the others.
  const gfx_draw_surf_t a = R_SetDrawSurfField(0, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, 5);
  const gfx_draw_surf_t b = R_SetDrawSurfField(0, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, 2);
  World({a, a, a, b, a});
  visible[1] = 0;
  R_AddWorldSurfaces(world, visible.data(), 0, 0, 5, -1);
  const std::vector<gfx_draw_surf_t> list = List(0);
  ASSERT_EQ(list.size(), 3u) << "a, b, then a again: the list is not sorted";
  // The object field differs from run to run because it holds the run's offset, so it is masked
  // off before the keys are compared.
  EXPECT_EQ(list[0] & ~DRAWSURF_OBJECT_MASK, a);
  EXPECT_EQ(list[1] & ~DRAWSURF_OBJECT_MASK, b);
  EXPECT_EQ(list[2] & ~DRAWSURF_OBJECT_MASK, a);
  // The header 2 is the count, then the two indices share one word with the first in the low half.
  // The hidden surface neither takes a slot nor breaks the run.
  EXPECT_EQ(Run(list[0]), (std::vector<uint32_t>{2, 0 | 2u << 16})) << "surfaces 0 and 2; 1 is hidden";
  EXPECT_EQ(Run(list[1]), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(Run(list[2]), (std::vector<uint32_t>{1, 4}));
}

TEST_F(WorldSurfaces, The129thSurfaceStartsASecondRecordOfTheSameDrawSurface) {
  World(std::vector<gfx_draw_surf_t>(129, R_SetDrawSurfField(0, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, 1)));
  R_AddWorldSurfaces(world, visible.data(), 0, 0, 129, -1);
  const std::vector<gfx_draw_surf_t> list = List(0);
  ASSERT_EQ(list.size(), 1u);
  const std::vector<uint32_t> words = Run(list[0]);
  // The first record takes a header and 128 / 2 = 64 index words, the second a header and one
  // index word, 67 in all. The second header therefore sits at word 65.
  ASSERT_EQ(words.size(), 1u + 64 + 2);
  EXPECT_EQ(words[0], 128u);
  EXPECT_EQ(words[65], 1u) << "the second record's count";
  EXPECT_EQ(words[66], 128u);
}

TEST_F(WorldSurfaces, FadeBytesSkipLevelAndForceTheSort) {
  // The key carries light 7 so that the used-light bits can be checked at the end; its primary
  // sort is 0, which makes the forced sort visible.
  const gfx_draw_surf_t key = R_SetDrawSurfField(0, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, 7);
  World({key, key, key, key});
  // By surface: 0 is skipped, 8 becomes level 1, 255 counts as unfaded with level 0, and 200
  // becomes level 12.
  const uint8_t fade[] = {0, 8, 255, 200};
  uint32_t used[8] = {};
  // Surface 2 ends up ahead of surface 1 here, whereas R_AddWorldSurfaces keeps surface order. The
  // four equal keys do not merge, since the fade level becomes part of the key.
  R_AddWorldSurfacesFaded(world, visible.data(), fade, 0, 0, 4, -1, used);
  const std::vector<gfx_draw_surf_t> list = List(0);
  ASSERT_EQ(list.size(), 3u) << "fade byte 0 draws nothing";
  struct Row {
    uint32_t fade, sort, surface;
  };
  // Sorted: the unfaded surface (sort 0) first, then the two faded ones by fade level.
  const Row rows[] = {{0, 0, 2}, {1, GFX_FADED_PRIMARY_SORT, 1}, {12, GFX_FADED_PRIMARY_SORT, 3}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(R_DrawSurfField(list[i], DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS), rows[i].fade) << i;
    EXPECT_EQ(R_DrawSurfField(list[i], DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS), rows[i].sort) << i;
    EXPECT_EQ(Run(list[i]), (std::vector<uint32_t>{1, rows[i].surface})) << i;
  }
  // Light 7 sets bit 7 of the first word, 128.
  EXPECT_EQ(used[0], 1u << 7);
}

// Adds one model with one surface, one material and one level. Place() fills the world with
// instances of it, and tests then adjust the model, the material or single instances before
// running a pass.
class StaticModelSurfaces : public WorldSurfaces {
 protected:
  void SetUp() override {
    // The override replaces the base SetUp, so without this call `frame` would stay null and the
    // lists would not be initialised.
    WorldSurfaces::SetUp();
    material = MakeMaterial(4, 9);
    materials[0] = &material;
    surface = XSurface{};
    model = XModel{};
    model.name = "test_model";
    model.numSurfaces = 1;
    model.surfaces = &surface;
    // The model points at the fixture's array, so assigning materials[0] later changes the
    // material of every instance of this model.
    model.materials = materials;
    model.numLods = 1;
    // Well short of Place's default cull distance of 5000, so an instance at 1500 is past its
    // levels but not yet culled.
    model.lods[0].dist = 1000;
    model.lods[0].numSurfaces = 1;
    model.radius = 10;
    parms = gfx_smodel_view_parms_t{};
    parms.lodScale = 1;
    parms.projectionFactor = 1;
    // Categories take four bits and reach 15 at most, below this range, so nothing is thinned
    // unless a test lowers the limits.
    parms.thinLower = parms.thinUpper = 255;
  }
  // `count` instances of the model at distance `distance` along x, each with category `category`.
  void Place(int count, float distance, float cullDist = 5000, int category = 0) {
    // Replaces the whole instance list and, below, the visible bytes. Changes to single instances
    // must come after this call or they are lost.
    world.staticModelDrawInsts.assign(static_cast<size_t>(count), gfx_static_model_draw_inst_t{});
    for (auto &inst : world.staticModelDrawInsts) {
      inst.origin[0] = distance;
      inst.model = &model;
      inst.scale = 1;
      inst.cullDist = cullDist;
      // The category sits in the upper four bits, so category 3 is stored as 48. The low bits stay
      // 0, and bit 0 clear leaves the instance open to the shadow passes.
      inst.flags = static_cast<uint8_t>(category << 4);
    }
    visible.assign(static_cast<size_t>(count), 1);
  }
  material_t material;
  material_t *materials[1];
  XSurface surface;
  XModel model;
  gfx_smodel_view_parms_t parms;
};

TEST_F(StaticModelSurfaces, ThinningKeepsLowCategoriesDropsHighOnesAndASteadySubsetBetween) {
  parms.thinLower = 2;
  parms.thinUpper = 4;
  constexpr int kPerCategory = 64;
  std::vector<uint8_t> kept[2];
  for (int pass = 0; pass < 2; ++pass) {
    R_ResetFrameSurfaces(frame);
    R_InitDrawSurfLists();
    world.staticModelDrawInsts.clear();
    Place(4 * kPerCategory, 100);
    // Categories 1 to 4 repeat along the list, 64 instances each, replacing the category 0 that
    // Place gave them.
    for (int i = 0; i < 4 * kPerCategory; ++i) world.staticModelDrawInsts[static_cast<size_t>(i)].flags = (i % 4 + 1) << 4;
    R_AddStaticModelSurfaces(&world, visible.data(), parms);
    // The pass has cleared the bytes of thinned instances, so what is left in `visible` is the
    // kept set. Place sets them all to 1 again for the second pass.
    kept[pass] = visible;
  }
  EXPECT_EQ(kept[0], kept[1]) << "the same instances are thinned every frame";
  int keptByCategory[5] = {};
  for (int i = 0; i < 4 * kPerCategory; ++i) keptByCategory[i % 4 + 1] += kept[0][static_cast<size_t>(i)];
  EXPECT_EQ(keptByCategory[1], kPerCategory) << "below the range: kept";
  EXPECT_EQ(keptByCategory[4], 0) << "at the upper category: thinned";
  EXPECT_GT(keptByCategory[2], 0);
  EXPECT_LT(keptByCategory[2], kPerCategory) << "category 2: a subset";
  // Over a range of 2 the remainder is at most 1 = 3 - lower: category 3 keeps nothing.
  EXPECT_EQ(keptByCategory[3], 0);
  // The rule itself: a negative remainder always thins, category 0 never does.
  EXPECT_TRUE(R_StaticModelThinned(2, 2, 4, 0x80000000u));
  // With lower 0 the remainder 0 is not above 0 - 0, which would thin any other category; category
  // 0 is exempt.
  EXPECT_FALSE(R_StaticModelThinned(0, 0, 4, 0));
  EXPECT_FALSE(R_StaticModelThinned(2, 2, 4, 0x00010000u)) << "remainder 1 is above category - lower = 0";
  // The same remainder 1 is not above 3 - 2 = 1, so category 3 is thinned where category 2 was
  // kept.
  EXPECT_TRUE(R_StaticModelThinned(3, 2, 4, 0x00010000u));
}

TEST_F(StaticModelSurfaces, AnInstanceExactlyAtItsCullDistanceIsNotDrawn) {
  struct Case {
    float cullDist;
    bool drawn;
  } cases[] = {{100, false}, {100.5f, true}, {99, false}};
  for (const Case &c : cases) {
    R_ResetFrameSurfaces(frame);
    R_InitDrawSurfLists();
    // Sets the visible byte back to 1, which an undrawn case before it has cleared. The level
    // reaches to 1000, so at distance 100 the cull distance alone decides.
    Place(1, 100, c.cullDist);
    R_AddStaticModelSurfaces(&world, visible.data(), parms);
    EXPECT_EQ(List(GFX_LIST_SMODEL_LIT).size(), c.drawn ? 1u : 0u) << c.cullDist;
    EXPECT_EQ(visible[0], c.drawn ? 1 : 0) << c.cullDist;
  }
}

TEST_F(StaticModelSurfaces, ThePassesSettingsFollowTheDvarsAndDecideAsTheNamedForm) {
  if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, 0, "");
  Place(8, 100);
  for (const bool fastFile : {false, true}) {
    Dvar_SetBoolByName("useFastFile", fastFile);
    const smodel_surf_type_settings_t settings = R_StaticModelSurfTypeSettings();
    EXPECT_EQ(settings.fastFile, fastFile);
    // Both forms must be compared while the dvar still matches the snapshot, before it is flipped
    // below.
    EXPECT_EQ(R_GetStaticModelSurfType(world, 0, 7, settings), R_GetStaticModelSurfType(world, 0, 7)) << fastFile;
    // The pass's snapshot decides, not the dvar's value at the call.
    Dvar_SetBoolByName("useFastFile", !fastFile);
    // The low 16 bits are the surface type; the upper half carries the third argument, here 7, and
    // is masked off.
    EXPECT_EQ(R_GetStaticModelSurfType(world, 0, 7, settings) & 0xFFFF,
              static_cast<uint32_t>(fastFile ? GFX_SURF_SMODEL_RIGID : GFX_SURF_SMODEL_SKINNED))
        << fastFile;
  }
}

TEST_F(StaticModelSurfaces, The129thInstanceStartsANewRecordUnderTheSameKey) {
  if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, 0, "");
  // Set explicitly, since an already registered dvar keeps whatever value it had.
  Dvar_SetBoolByName("useFastFile", false);
  Place(129, 100);
  R_AddStaticModelSurfaces(&world, visible.data(), parms);
  const std::vector<gfx_draw_surf_t> list = List(GFX_LIST_SMODEL_LIT);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(R_DrawSurfField(list[0], DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
            static_cast<uint32_t>(GFX_SURF_SMODEL_SKINNED))
      << "without fast files every level is skinned on the CPU";
  EXPECT_EQ(R_DrawSurfField(list[0], DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS), 9u);
  // With fast files a level without deformed surfaces is rigid.
  Dvar_SetBoolByName("useFastFile", true);
  EXPECT_EQ(R_GetStaticModelSurfType(world, 0, 7), GFX_SURF_SMODEL_RIGID | 7u << 16);
  surface.deformed = 1;
  EXPECT_EQ(R_GetStaticModelSurfType(world, 0, 7), GFX_SURF_SMODEL_SKINNED | 7u << 16);
  // The run still holds the words written by the pass above; the later dvar and `deformed` changes
  // do not touch them.
  const std::vector<uint32_t> words = SmodelRun(list[0]);
  // 66 words for the full record and 3 for the single instance, so the second record has its
  // header at word 66, its surface at 67 and its instance at 68.
  ASSERT_EQ(words.size(), 2u + 64 + 3);
  EXPECT_EQ(words[0], 128u) << "level 0, 128 instances";
  EXPECT_EQ(words[2], 0u | 1u << 16) << "instances 0 and 1";
  EXPECT_EQ(words[66], 1u);
  EXPECT_EQ(words[68], 128u) << "instance 128 alone";
}

TEST_F(StaticModelSurfaces, LevelsRegionsSmallMarksAndLightsShapeTheRecords) {
  material_t decal = MakeMaterial(24, 3, 1), none = MakeMaterial(1, 4, 3);
  Place(4, 100);
  model.numLods = 2;
  model.lods[0].dist = 50;
  // At distance 100 the instances are past level 0, which ends at 50, and inside level 1, which
  // ends at 500.
  model.lods[1].dist = 500;
  model.lods[1].numSurfaces = 1;
  // A light of its own gives instance 1 a different key from its neighbours. The drawn instances
  // 0, 1 and 3 then have lights 0, 2 and 0, which makes three draw surfaces.
  world.staticModelDrawInsts[1].primaryLightIndex = 2;
  world.staticModelDrawInsts[2].origin[0] = 2000;  // past both levels
  parms.prepassFactor = 0.2f;                        // 0.2 x 100 > 10: no prepass
  R_AddStaticModelSurfaces(&world, visible.data(), parms);
  EXPECT_EQ(visible, (std::vector<uint8_t>{1, 1, 0, 1}));
  EXPECT_EQ(R_StaticModelLod(0), 1);
  const std::vector<gfx_draw_surf_t> lit = List(GFX_LIST_SMODEL_LIT);
  ASSERT_EQ(lit.size(), 3u) << "the light changes at 1 and back at 3";
  for (gfx_draw_surf_t s : lit) {
    EXPECT_EQ(R_DrawSurfField(s, DRAWSURF_PREPASS_SHIFT, DRAWSURF_PREPASS_BITS), 3u);
    // One instance in the low bits and level 1 above them.
    EXPECT_EQ(SmodelRun(s)[0], 1u | 1u << SMODEL_RECORD_LOD_SHIFT);
  }
  EXPECT_EQ(R_DrawSurfField(lit[1], DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS), 2u);
  // A decal material goes to the decal list; a material without a region draws nowhere.
  materials[0] = &decal;
  R_ResetFrameSurfaces(frame);
  R_InitDrawSurfLists();
  // Also clears the light and the far origin set on instances above.
  Place(1, 100);
  R_AddStaticModelSurfaces(&world, visible.data(), parms);
  EXPECT_EQ(List(GFX_LIST_SMODEL_DECAL).size(), 1u);
  materials[0] = &none;
  // The instance was drawn in the decal pass, so its visible byte is still 1 and the material's
  // region is what keeps it out of the lists.
  R_InitDrawSurfLists();
  R_AddStaticModelSurfaces(&world, visible.data(), parms);
  EXPECT_EQ(List(GFX_LIST_SMODEL_LIT).size() + List(GFX_LIST_SMODEL_DECAL).size() +
                List(GFX_LIST_SMODEL_EMISSIVE).size(),
            0u);
}

// A shadow pass lists, in its one list, every visible instance the shadow passes may take (flag
// bit 0 clear, inside its cull distance, with a level at the view's distance), each with the
// surfaces whose material casts shadows, under the material's own key whatever its camera region;
// the visible bytes are the pass's to read, not to clear.
TEST_F(StaticModelSurfaces, AShadowPassListsTheCastingSurfacesOfTheInstancesItMayTake) {
  // `caster` has the same sort and index as the fixture's material and differs only in the flag
  // set below, so the case without a shadow isolates that flag.
  material_t caster = MakeMaterial(4, 9), decalCaster = MakeMaterial(24, 3, 1);
  caster.raw[MTL_RAW_FLAGS] |= MTL_FLAG_SHADOW_CASTER;
  decalCaster.raw[MTL_RAW_FLAGS] |= MTL_FLAG_SHADOW_CASTER;
  if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, 0, "");
  Dvar_SetBoolByName("useFastFile", false);
  // `listed` counts draw surfaces, not instances: the three instances placed for a case share one
  // key and so give 1 or 0.
  const struct {
    const char *what;
    material_t *material;
    float distance;
    uint8_t flags;
    uint8_t visible;
    size_t listed;
  } cases[] = {{"a caster in view", &caster, 100, 0, 1, 1},
               {"a decal caster: one list for every region", &decalCaster, 100, 0, 1, 1},
               {"a material that casts no shadow", &material, 100, 0, 1, 0},
               {"kept out of the shadow passes", &caster, 100, 1, 1, 0},
               {"not seen by the shadow's view", &caster, 100, 0, 0, 0},
               {"at its cull distance", &caster, 5000, 0, 1, 0},
               {"past its levels", &caster, 1500, 0, 1, 0}};
  for (const auto &c : cases) {
    for (const int list : {20, 24}) {
      R_ResetFrameSurfaces(frame);
      R_InitDrawSurfLists();
      materials[0] = c.material;
      Place(3, c.distance);
      for (auto &inst : world.staticModelDrawInsts) inst.flags = c.flags;
      world.staticModelDrawInsts[1].primaryLightIndex = 2;  // no split: a caster's key has no light
      // Must follow Place, which sets the bytes to 1.
      visible.assign(3, c.visible);
      R_AddStaticModelShadowSurfaces(&world, visible.data(), parms, list, -1);
      const std::vector<gfx_draw_surf_t> listed = List(list);
      ASSERT_EQ(listed.size(), c.listed) << c.what;
      // The camera pass would have cleared the bytes of the instances it left out; here they must
      // come back as they went in.
      EXPECT_EQ(visible, std::vector<uint8_t>(3, c.visible)) << c.what;
      EXPECT_EQ(List(GFX_LIST_SMODEL_LIT).size() + List(GFX_LIST_SMODEL_DECAL).size(), 0u) << c.what;
      // The checks below read listed[0].
      if (listed.empty()) continue;
      // The pass fills in the object offset and the surface type; everything else must equal the
      // template, so the light given to instance 1 may not show up in the key.
      EXPECT_EQ(listed[0] & ~(DRAWSURF_OBJECT_MASK | DRAWSURF_SURF_TYPE_MASK), Material_KeyTemplate(c.material))
          << c.what;
      EXPECT_EQ(R_DrawSurfField(listed[0], DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
                static_cast<uint32_t>(GFX_SURF_SMODEL_SKINNED))
          << c.what << ": without fast files skinned on the CPU";
      // Header 3 at level 0, surface 0, instances 0 and 1 in one word, then instance 2 alone: 2 +
      // (3 + 1) / 2 = 4 words.
      EXPECT_EQ(SmodelRun(listed[0]), (std::vector<uint32_t>{3, 0, 0 | 1u << 16, 2})) << c.what;
    }
  }
  // Two models of different materials alternating: a draw surface each time the model changes, up
  // to the list's capacity.
  material_t otherCaster = MakeMaterial(4, 10);
  otherCaster.raw[MTL_RAW_FLAGS] |= MTL_FLAG_SHADOW_CASTER;
  material_t *otherMaterials[1] = {&otherCaster};
  // The copy shares the surface and levels' values with `model`; only the material array differs,
  // and index 10 against 9 gives it another key.
  XModel other = model;
  other.materials = otherMaterials;
  materials[0] = &caster;
  R_ResetFrameSurfaces(frame);
  R_InitDrawSurfLists();
  Place(3, 100);
  // The order is model, other, model. The first and third have equal keys but are not neighbours,
  // so three draw surfaces are listed.
  world.staticModelDrawInsts[1].model = &other;
  R_AddStaticModelShadowSurfaces(&world, visible.data(), parms, 20, -1);
  EXPECT_EQ(List(20).size(), 3u);
  R_ResetFrameSurfaces(frame);
  R_InitDrawSurfLists();
  // The last argument caps the list at 2, where -1 above let all three in. Placing the instances
  // again is not needed, as this pass leaves the visible bytes alone.
  R_AddStaticModelShadowSurfaces(&world, visible.data(), parms, 20, 2);
  EXPECT_EQ(List(20).size(), 2u) << "the capacity holds";
}
}  // namespace
