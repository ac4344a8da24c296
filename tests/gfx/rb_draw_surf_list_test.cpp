// The draw-list walk on the null device: which runs are drawn, with which material and technique,
// how often each pass is set up, the light and fade constants, and the end of a walk whose routine
// consumes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_world.h"
#include "gfx/r_material.h"
#include "gfx/r_warnings.h"
#include "gfx/rb_draw_surf_list.h"

namespace {
// A material whose technique set has the techniques given (type, pass count, flags).
struct TestMaterial {
  struct Tech {
    int type, passes;
    uint16_t flags;
  };
  // Backs m.name, which keeps only the c_str() pointer. m.techniqueSet likewise points at this
  // object's own set, so a TestMaterial must stay where it was built; the tests hold them as
  // locals and pass pointers.
  std::string name;
  techset_t set{};
  material_t m{};
  // Each technique has its own allocation, so the raw pointers in set.techniques stay valid while
  // this vector grows.
  std::vector<std::unique_ptr<material_technique_t>> techniques;
  std::vector<std::unique_ptr<material_pass_t[]>> passes;
  TestMaterial(const char *n, std::vector<Tech> techs) : name(n) {
    set.name = "test_set";
    for (const Tech &t : techs) {
      // Four zeroed passes whatever t.passes says, so a pass count above 4 would run off the
      // array.
      passes.emplace_back(new material_pass_t[4]());
      auto tech = std::make_unique<material_technique_t>();
      tech->name = "test_technique";
      tech->flags = t.flags;
      tech->passCount = static_cast<uint16_t>(t.passes);
      tech->passes = passes.back().get();
      // Types not listed stay null from the set{} initialiser, which is how a test gives a
      // material a missing technique.
      set.techniques[t.type] = tech.get();
      techniques.push_back(std::move(tech));
    }
    m.name = name.c_str();
    m.techniqueSet = &set;
  }
};

// One call of a tess routine, as seen from its arguments. Materials compare by address, and
// prepassTechType is -1 when the call got no prepass state.
struct Draw {
  uint32_t index;
  const material_t *material;
  int techType, passIndex;
  bool withPrepass;
  int prepassTechType;
  bool operator==(const Draw &) const = default;
};
std::vector<Draw> g_draws;
// What Record reports as the number of surfaces it used. SetUp puts it back to 1; 0 or a number
// above what is left makes the walk stop.
uint32_t g_consume = 1;

// Fills every slot of rb_tessTable during a test. It copies material, technique and pass out of
// the state at the moment of the call, because the walk goes on changing that same state
// afterwards.
uint32_t Record(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *prepass) {
  g_draws.push_back({c.index, c.state->material, c.state->techType, c.state->passIndex, prepass != nullptr,
                     prepass ? prepass->techType : -1});
  return g_consume;
}

// Builds a sort key from zero, so fields without a parameter stay 0. The material number is the
// position in the list given to Sort.
gfx_draw_surf_t Key(uint32_t material, uint32_t fade = 0, uint32_t light = 0, uint32_t lightmap = 0) {
  gfx_draw_surf_t k = R_SetDrawSurfField(0, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, material);
  k = R_SetDrawSurfField(k, DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS, fade);
  k = R_SetDrawSurfField(k, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, light);
  return R_SetDrawSurfField(k, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS, lightmap);
}

class DrawSurfList : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = 64;
    params.height = 64;
    // A fatal failure here leaves SetUp before the states are given a device, and gtest then skips
    // the test body.
    ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
    R_InitSamplerStates();
    R_InitDeviceState(&state, device.get());
    R_InitDeviceState(&prepassState, device.get());
    R_InitCmdBufSourceState(&source);
    RB_ResetTessTable();
    // Has to follow RB_ResetTessTable, which would otherwise put the table's own routines back
    // over Record.
    for (rb_tess_fn &fn : rb_tessTable) fn = Record;
    g_draws.clear();
    g_consume = 1;
  }
  // Clears globals that outlast the fixture: the sorted list was set from a member vector, and
  // rgWorld may point at a world local to the test body.
  void TearDown() override {
    RB_ResetTessTable();
    Material_SetSortedMaterials(nullptr, 0);
    rgWorld = nullptr;
  }
  void Sort(std::vector<TestMaterial *> materials) {
    sorted.clear();
    for (TestMaterial *m : materials) sorted.push_back(&m->m);
    Material_SetSortedMaterials(sorted.data(), static_cast<int>(sorted.size()));
  }
  // The keys move into a member so that list.drawSurfs stays valid after the call. Only three
  // fields of list are set here; the others keep what the test, or an earlier walk, left in them.
  void Walk(int techType, std::vector<gfx_draw_surf_t> keys, bool withPrepass = false) {
    surfs = std::move(keys);
    list.drawSurfs = surfs.data();
    list.count = static_cast<uint32_t>(surfs.size());
    list.techType = techType;
    RB_DrawSurfList(withPrepass ? &prepassState : nullptr, list, &source, &state);
  }
  std::vector<uint32_t> DrawnIndices() const {
    std::vector<uint32_t> out;
    for (const Draw &d : g_draws) out.push_back(d.index);
    return out;
  }

  // Declared before instance, which is created with its address. Members are destroyed in reverse,
  // so the device goes first, then the instance, then the script.
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<GpuDevice> device;
  gfx_cmd_buf_state_t state{}, prepassState{};
  gfx_cmd_buf_source_state_t source{};
  std::vector<material_t *> sorted;
  std::vector<gfx_draw_surf_t> surfs;
  rb_draw_list_t list{};
};

TEST_F(DrawSurfList, ARunWithoutTheTypeIsSkippedExactly) {
  TestMaterial emissive("emissive_only", {{TECHNIQUE_EMISSIVE, 1, 0}}), lit("lit", {{TECHNIQUE_LIT, 1, 0}});
  Sort({&emissive, &lit});
  // Surfaces 0 and 1 differ only in their lightmap: one run. Surface 2 fades: a run of its own.
  Walk(TECHNIQUE_LIT, {Key(0, 0, 0, 1), Key(0, 0, 0, 4), Key(0, 2), Key(1), Key(0)});
  // Surfaces 0, 1, 2 and 4 use the emissive material, which has no lit technique. A skip that ran
  // one surface too far after the fading run would lose surface 3.
  EXPECT_EQ(DrawnIndices(), (std::vector<uint32_t>{3}));
  EXPECT_EQ(R_SkipDrawSurfRun(surfs.data(), 5), 2u);
  EXPECT_EQ(R_SkipDrawSurfRun(surfs.data() + 4, 1), 1u) << "never past the end";
}

TEST_F(DrawSurfList, FadingSurfacesStayOutOfDepthPassesAndTakeTheFadeRowWhenLit) {
  TestMaterial m("m", {{TECHNIQUE_DEPTH_PREPASS, 1, 0},
                       {TECHNIQUE_BUILD_FLOAT_Z, 1, 0},
                       {TECHNIQUE_LIT, 1, 0},
                       {TECHNIQUE_LIT_FADE, 1, 0}});
  Sort({&m});
  for (int type : {TECHNIQUE_DEPTH_PREPASS, TECHNIQUE_BUILD_FLOAT_Z}) {
    g_draws.clear();
    // Both surfaces share a material that has the technique, so only the fade value of 5 can keep
    // surface 1 out.
    Walk(type, {Key(0), Key(0, 5)});
    EXPECT_EQ(DrawnIndices(), (std::vector<uint32_t>{0})) << type;
  }
  // Static, so the pointer left in list.litTechTypes stays valid for as long as the fixture
  // exists.
  static uint8_t table[GFX_SURF_TYPE_COUNT][4][256];
  for (auto &row : table)
    for (auto &variant : row)
      for (uint8_t &t : variant) t = TECHNIQUE_LIT;
  // A fading surface that is not charred gives 2 x 1 + 0 = 2. The whole row is filled, so the last
  // index has no say in the result.
  for (uint8_t &t : table[GFX_SURF_TRIANGLES][2]) t = TECHNIQUE_LIT_FADE;  // 2 x fade + charred
  list.litTechTypes = table;
  g_draws.clear();
  Walk(TECHNIQUE_LIT, {Key(0, 4)});
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].techType, TECHNIQUE_LIT_FADE);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(source.vectors[CONST_SRC_CODE_ALPHA_FADE][k], 0.25f);
}

// The sun's shadowed variant where the material has it; a material without it draws the same
// variant unshadowed rather than not at all. Other missing techniques still skip the run.
TEST_F(DrawSurfList, WithoutTheSunsShadowedVariantTheUnshadowedOneDraws) {
  TestMaterial shadowed("shadowed", {{TECHNIQUE_LIT_SUN, 1, 0}, {TECHNIQUE_LIT_SUN_SHADOW, 1, 0}});
  TestMaterial plain("plain", {{TECHNIQUE_LIT_SUN, 1, 0}, {TECHNIQUE_LIT_SUN_FADE, 1, 0}});
  TestMaterial none("none", {{TECHNIQUE_LIT, 1, 0}});
  Sort({&shadowed, &plain, &none});
  static uint8_t table[GFX_SURF_TYPE_COUNT][4][256];
  for (auto &row : table) {
    // Rows 0 and 2 are the uncharred ones, without and with fade. Rows 1 and 3 stay zero, and no
    // key here selects them.
    for (uint8_t &t : row[0]) t = TECHNIQUE_LIT_SUN_SHADOW;
    for (uint8_t &t : row[2]) t = TECHNIQUE_LIT_SUN_SHADOW_FADE;
  }
  list.litTechTypes = table;
  // Surface 1 asks for the sun shadow technique and falls back to the plain sun one; surface 2
  // does the same within the fade row. Surface 3 has neither the shadowed nor the unshadowed
  // technique, so it is skipped.
  Walk(TECHNIQUE_LIT, {Key(0), Key(1), Key(1, 4), Key(2)});
  ASSERT_EQ(g_draws.size(), 3u);
  EXPECT_EQ(g_draws[0].techType, TECHNIQUE_LIT_SUN_SHADOW);
  EXPECT_EQ(g_draws[1].techType, TECHNIQUE_LIT_SUN);
  EXPECT_EQ(g_draws[2].techType, TECHNIQUE_LIT_SUN_FADE);
  EXPECT_EQ(DrawnIndices(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(DrawSurfList, TheRestrictedPrepassAndTheTwoFloatZPassesPickTheirMaterials) {
  TestMaterial canopy("canopy", {{TECHNIQUE_DEPTH_PREPASS, 1, TECH_FLAG_TREE_CANOPY}, {TECHNIQUE_BUILD_FLOAT_Z, 1, 0}});
  TestMaterial plain("plain", {{TECHNIQUE_DEPTH_PREPASS, 1, 0}, {TECHNIQUE_BUILD_FLOAT_Z, 1, 0}});
  // Without a depth prepass technique this material is left to the second float z pass; the other
  // two have one and draw in the first.
  TestMaterial floatOnly("float_only", {{TECHNIQUE_BUILD_FLOAT_Z, 1, 0}});
  Sort({&canopy, &plain, &floatOnly});
  const std::vector<gfx_draw_surf_t> keys = {Key(0), Key(1), Key(2)};
  struct Case {
    const char *what;
    int techType, secondFloatZ;
    bool restricted;
    std::vector<uint32_t> drawn;
  } cases[] = {
      {"prepass", TECHNIQUE_DEPTH_PREPASS, 0, false, {0, 1}},
      {"restricted prepass", TECHNIQUE_DEPTH_PREPASS, 0, true, {0}},
      {"first float z", TECHNIQUE_BUILD_FLOAT_Z, 0, false, {0, 1}},
      {"second float z", TECHNIQUE_BUILD_FLOAT_Z, 1, false, {2}},
  };
  for (const Case &c : cases) {
    g_draws.clear();
    // Both switches are written for every case, since list carries them over from one walk to the
    // next.
    list.secondFloatZ = c.secondFloatZ;
    list.prepassRestricted = c.restricted;
    Walk(c.techType, keys);
    EXPECT_EQ(DrawnIndices(), c.drawn) << c.what;
  }
}

TEST_F(DrawSurfList, TwoRunsOfOneLightSetItsConstantsOnce) {
  gfx_world_t world{};
  // Two lights, so that index 1, the one the keys name, exists.
  world.primaryLights.assign(2, com_primary_light_t{});
  world.primaryLights[1].type = 2;
  world.primaryLights[1].radius = 200;
  world.primaryLights[1].outerCos = 0.5f;
  world.primaryLights[1].innerCos = 0.75f;
  world.primaryLights[1].origin[0] = 10;
  rgWorld = &world;
  // Two materials break the surfaces into two runs although the light is the same.
  TestMaterial a("a", {{TECHNIQUE_LIT, 1, 0}}), b("b", {{TECHNIQUE_LIT, 1, 0}});
  Sort({&a, &b});
  // Read before the walk because the version counts up on each set. A rise of exactly 1 shows that
  // the second run reused the constants.
  const uint16_t before = source.constantVersions[CONST_SRC_CODE_LIGHT_POSITION];
  Walk(TECHNIQUE_LIT, {Key(0, 0, 1), Key(1, 0, 1)});
  EXPECT_EQ(DrawnIndices(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(source.constantVersions[CONST_SRC_CODE_LIGHT_POSITION], before + 1);
  EXPECT_FLOAT_EQ(source.vectors[CONST_SRC_CODE_LIGHT_POSITION][0], 10);
  EXPECT_FLOAT_EQ(source.vectors[CONST_SRC_CODE_LIGHT_POSITION][3], 1.0f / 200);
  EXPECT_FLOAT_EQ(source.vectors[CONST_SRC_CODE_LIGHT_SPOTFACTORS][0], 4) << "1 / (0.75 - 0.5)";
  // The offset is -outerCos x scale = -0.5 x 4. Together they map a cosine of 0.5 to 0 and one of
  // 0.75 to 1.
  EXPECT_FLOAT_EQ(source.vectors[CONST_SRC_CODE_LIGHT_SPOTFACTORS][1], -2);
}

TEST_F(DrawSurfList, EveryPassDrawsTheRunAndOnlyPassZeroFeedsThePrepass) {
  TestMaterial m("three", {{TECHNIQUE_LIT, 3, 0}, {TECHNIQUE_DEPTH_PREPASS, 1, 0}});
  // Has a depth prepass technique too, so its missing prepass below comes from the fade and not
  // from the material.
  TestMaterial fading("fading", {{TECHNIQUE_LIT, 1, 0}, {TECHNIQUE_DEPTH_PREPASS, 1, 0}});
  Sort({&m, &fading});
  Walk(TECHNIQUE_LIT, {Key(0), Key(1, 3)}, true);
  // Order matters: all three passes of the first run come before the second run starts.
  const std::vector<Draw> expected = {
      {0, &m.m, TECHNIQUE_LIT, 0, true, TECHNIQUE_DEPTH_PREPASS},
      {0, &m.m, TECHNIQUE_LIT, 1, false, -1},
      {0, &m.m, TECHNIQUE_LIT, 2, false, -1},
      {1, &fading.m, TECHNIQUE_LIT, 0, false, -1},  // a fading run draws without the prepass
  };
  EXPECT_EQ(g_draws, expected);
}

TEST_F(DrawSurfList, ARoutineThatConsumesNothingEndsTheListWithOneWarningAFrame) {
  TestMaterial m("m", {{TECHNIQUE_LIT, 1, 0}});
  Sort({&m});
  R_SetWarningFrame(7);
  g_consume = 0;
  // A running total that may already be above zero, so the checks compare differences.
  const int stopped = RB_StoppedWalkCount();
  PrintCapture capture;
  Walk(TECHNIQUE_LIT, {Key(0), Key(0)});
  Walk(TECHNIQUE_LIT, {Key(0), Key(0)});
  EXPECT_EQ(g_draws.size(), 2u) << "one call per walk, then the walk ends";
  EXPECT_EQ(RB_StoppedWalkCount(), stopped + 2);
  const std::string text = capture.Text();
  // The name belongs to the surface type's usual routine, although Record is what ran. The numbers
  // are surfaces consumed, surfaces left and list position.
  const std::string line = "R_TessTrianglesList consumed 0 of 2 surfaces left at 0";
  // Must be fatal: with no match, npos + 1 wraps to 0 and the once-a-frame check below would pass
  // on empty output.
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "once a frame";
  // Too many is a fault as well: the walk never reads past its list.
  g_draws.clear();
  // One more than the two surfaces in the list.
  g_consume = 3;
  R_SetWarningFrame(8);
  Walk(TECHNIQUE_LIT, {Key(0), Key(0)});
  EXPECT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(RB_StoppedWalkCount(), stopped + 3);
}

TEST_F(DrawSurfList, GameTimeKeepsTheFractionOfNegativeAndPositiveTimes) {
  // The fraction is measured from the next lower whole number: -0.25 lies 0.75 above -1, where
  // plain truncation would give -0.25. Whole times give 0 on either side of zero.
  struct Case {
    float t, f;
  } cases[] = {{2.25f, 0.25f}, {-0.25f, 0.75f}, {3.0f, 0.0f}, {-2.0f, 0.0f}};
  for (const Case &c : cases) {
    R_SetGameTimeConstant(&source, c.t);
    EXPECT_FLOAT_EQ(source.vectors[CONST_SRC_CODE_GAMETIME][2], c.f) << c.t;
    EXPECT_FLOAT_EQ(source.vectors[CONST_SRC_CODE_GAMETIME][3], c.t) << c.t;
  }
}
}  // namespace
