// Rules of materials that need no files: the sort criteria pair by pair, the summary flags of a
// state table, the scorch table, the registry's limits and the vertex-declaration limit.
#include "fixtures/drop_error.h"
#include "gfx/r_material_fixture.h"

namespace {
// A technique set with the given technique types, each of one pass with the given shader names.
struct FakeSet {
  techset_t set{};
  material_technique_t techniques[TECHNIQUE_COUNT]{};
  material_pass_t passes[TECHNIQUE_COUNT]{};
  material_shader_t vs{}, ps{};
  std::string name;
  // The set, its techniques and its passes point into this object's own members, and set.name into
  // its own string, so a copy would still refer to the source. Keep each FakeSet where it was
  // built, and alive as long as any material made from it. Types not listed keep a null technique.
  FakeSet(const char *setName, std::initializer_list<int> types, const char *pixelShader = "ps", uint16_t flags = 0) {
    name = setName;
    set.name = name.c_str();
    // Pointing the set at itself means no remapping; CriteriaAsPairs later repoints one to test a
    // remapped variant.
    set.remappedTechniqueSet = &set;
    vs.name = "vs";
    ps.name = pixelShader;
    for (int t : types) {
      passes[t].vertexShader = &vs;
      passes[t].pixelShader = &ps;
      techniques[t].name = "t";
      techniques[t].passCount = 1;
      techniques[t].passes = &passes[t];
      techniques[t].flags = flags;
      set.techniques[t] = &techniques[t];
    }
  }
};

// The material borrows the name and the set. The three bytes go straight into the raw block, where
// the sort reads them.
material_t Make(const char *name, FakeSet *set, uint8_t sortKey = 0, uint8_t flags = 0, uint8_t passFlags = 0) {
  material_t m{};
  m.name = name;
  m.techniqueSet = &set->set;
  m.raw[MTL_RAW_SORT_KEY] = sortKey;
  m.raw[MTL_RAW_FLAGS] = flags;
  m.raw[MTL_RAW_PASS_FLAGS] = passFlags;
  return m;
}

TEST(MaterialSort, CriteriaAsPairs) {
  FakeSet lit("lit_set", {TECHNIQUE_LIT}), lit2("lit_set2", {TECHNIQUE_LIT}, "ps_b"),
      emissive("em", {TECHNIQUE_EMISSIVE});
  FakeSet none("none", {TECHNIQUE_UNLIT}),
      prepass("zp", {TECHNIQUE_LIT, TECHNIQUE_DEPTH_PREPASS}, "ps", TECH_FLAG_ZPREPASS);
  FakeSet floatz("fz", {TECHNIQUE_LIT, TECHNIQUE_BUILD_FLOAT_Z});
  struct Pair {
    const char *why;
    material_t first, second;
  };
  // In every row but the last, the material that must come first is named "z" and the other "a",
  // so falling through to the material name would give the wrong order. Some rows also set a lower
  // criterion against the tested one: the first gives the lit material sort key 60 against 0, and
  // lit must still win.
  const Pair pairs[] = {
      {"lit before unlit", Make("z", &lit, 60), Make("a", &none, 0)},
      {"lower sort key among lit", Make("z", &lit, 1), Make("a", &lit, 2)},
      {"world before other among lit", Make("z", &lit, 1, MTL_FLAG_WORLD), Make("a", &lit, 1)},
      {"emissive before none", Make("z", &emissive, 9), Make("a", &none, 0)},
      {"lower sort key among unlit", Make("z", &none, 1), Make("a", &none, 2)},
      {"prepass class: zprepass (0) before floatz (2)", Make("z", &prepass), Make("a", &floatz)},
      {"prepass class: floatz (2) before none (3)", Make("z", &floatz), Make("a", &lit)},
      {"depth write before none", Make("z", &lit, 0, 0, MTL_PASS_DEPTH_WRITE), Make("a", &lit)},
      {"pixel shader names", Make("z", &lit), Make("a", &lit2)},
      {"material names last", Make("a", &lit), Make("b", &lit)},
  };
  for (const Pair &p : pairs) {
    EXPECT_TRUE(Material_Less(&p.first, &p.second)) << p.why;
    // The reverse comparison must fail too, since a sort needs a strict order: a comparison that
    // is true both ways would make its result undefined.
    EXPECT_FALSE(Material_Less(&p.second, &p.first)) << p.why;
  }
  // Set names outrank material names: "z" in a_set comes before "a" in b_set.
  FakeSet setA("a_set", {TECHNIQUE_UNLIT}), setB("b_set", {TECHNIQUE_UNLIT});
  const material_t byA = Make("z", &setA), byB = Make("a", &setB);
  EXPECT_TRUE(Material_Less(&byA, &byB));
  // The remapped variant decides the lit criterion; the prepass class comes from the set as loaded.
  FakeSet remapTarget("target", {TECHNIQUE_UNLIT});
  // This has to follow the pair loop, because the materials in the table point at this same set
  // and would turn unlit with it.
  lit.set.remappedTechniqueSet = &remapTarget.set;
  // The names favour the remapped material, "a" against "b", so only losing its lit technique can
  // put it second.
  const material_t remapped = Make("a", &lit), plainLit = Make("b", &lit2);
  EXPECT_TRUE(Material_Less(&plainLit, &remapped));
  EXPECT_EQ(Material_GetPrepassClass(&remapped), 3);
}

TEST(MaterialSort, KeyTemplatesAndTreeCanopy) {
  FakeSet canopy("m_treecanopy", {TECHNIQUE_LIT});
  material_t a = Make("a", &canopy, 5, MTL_FLAG_SHADOW_CASTER);
  // 64 + 7 is 71, which sorts after a's 5; its low six bits are 71 - 64 = 7, the value expected at
  // the top of its key below.
  material_t b = Make("b", &canopy, 64 + 7);  // sorts by the whole byte, keys only its low six bits
  // Handed over in the wrong order, so the check on list[0] shows that the array itself is
  // rearranged.
  material_t *list[] = {&b, &a};
  Material_SortAndAssignKeys(list, 2);
  EXPECT_EQ(list[0], &a);
  const uint64_t key = Material_KeyTemplate(&a);
  EXPECT_EQ(key & 0xFFFFFFFFu, 1u << 20);
  EXPECT_EQ(key >> 58, 5u);
  EXPECT_EQ((key >> 44) & 3, 3u);
  // After the sort b stands at index 1, and that is what the eleven bits from bit 33 hold.
  EXPECT_EQ((Material_KeyTemplate(&b) >> 33) & 0x7FF, 1u);
  EXPECT_EQ(Material_KeyTemplate(&b) >> 58, 7u);
  // FakeSet built this technique with flags 0, so the bit was set by the calls above.
  EXPECT_TRUE(canopy.techniques[TECHNIQUE_LIT].flags & TECH_FLAG_TREE_CANOPY);
}

class StateTableFlags : public MaterialFiles {};

TEST_F(StateTableFlags, SummaryFlagsFromTheTable) {
  // Two techniques through a pass-through map: the material's state becomes every pass's state.
  statemap_t map;
  ASSERT_TRUE(Material_ParseStateMap("m", PassthroughStateMap().c_str(), &map));
  map.name = "m";
  struct Case {
    const char *why;
    uint32_t state[2];
    // Technique types that share the one technique; -1 marks an unused slot.
    int types[3];
    // The bare 1 and 2 appear only in rows with TECHNIQUE_LIT or TECHNIQUE_LIT_SUN; rows with
    // TECHNIQUE_UNLIT alone expect neither.
    uint8_t want;
  };
  const Case cases[] = {
      {"shadow pass culls back, depth written, lit front",
       {0x18008800, 0x1 | 0x4},
       {TECHNIQUE_BUILD_SHADOWMAP_DEPTH, TECHNIQUE_LIT, -1},
       MTL_PASS_SHADOW_CULL_BACK | MTL_PASS_DEPTH_WRITE | MTL_PASS_TOUCHES_DEPTH | 1},
      {"front culling",
       {0x1800C800, 0x2},
       {TECHNIQUE_BUILD_SHADOWMAP_DEPTH, TECHNIQUE_LIT_SUN, -1},
       MTL_PASS_SHADOW_CULL_FRONT | 2},
      {"polygon offset and stencil",
       {0x18004800, 0x2 | 0x20 | 0x40},
       {TECHNIQUE_UNLIT, -1, -1},
       MTL_PASS_POLYGON_OFFSET | MTL_PASS_TOUCHES_DEPTH | MTL_PASS_STENCIL},
      {"nothing touched", {0x18004800, 0x2}, {TECHNIQUE_UNLIT, -1, -1}, 0},
  };
  for (const Case &c : cases) {
    // Built anew for each row, because the build leaves flags on the technique, and those of one
    // row would otherwise show up in the next.
    loose_technique_t tech{};
    tech.technique.passCount = 1;
    tech.technique.passes = tech.passes;
    tech.stateMaps[0] = &map;
    techset_t set{};
    set.name = "s";
    for (int t : c.types)
      if (t >= 0) set.techniques[t] = &tech.technique;
    material_t m{};
    m.name = "m";
    m.techniqueSet = &set;
    std::vector<gfx_state_bits_t> table;
    Material_BuildStateTable(&m, 0x200, gfx_state_bits_t{{c.state[0], c.state[1]}}, &table);
    EXPECT_EQ(Material_PassFlags(&m), c.want) << c.why;
    EXPECT_EQ(table.size(), 1u) << c.why;  // every technique shares the one run
    // Depth counts as touched when any touch bit is set or the depth test is left on. This is
    // worked out from the state word rather than from want, as it checks the technique's flag, not
    // the material's.
    const bool touches = (c.state[1] & GFXS1_DEPTH_TOUCH_BITS) || !(c.state[1] & GFXS1_DEPTHTEST_DISABLE);
    EXPECT_EQ((tech.technique.flags & TECH_FLAG_DEPTH_FIRST_PASS) != 0, touches) << c.why;
    // No row has an emissive technique, and 255 is the index for a type without state.
    EXPECT_EQ(Material_StateIndex(&m, TECHNIQUE_EMISSIVE), 255);
  }
}

class MaterialRegistry : public MaterialFiles {};

TEST_F(MaterialRegistry, ScorchTableFallsBackToTheDefaultImage) {
  files["techsets/simple.techset"] = "";  // a set with no techniques: materials need nothing
  // A null image builds a material with no textures at all, unlike one whose image is named
  // "default".
  auto add = [&](const char *name, const char *image) {
    RawMaterial raw;
    raw.name = name;
    if (image) raw.textures.push_back({"colorMap", image, 0x0A, 2});
    files[std::string("materials/") + name] = raw.Build();
  };
  add("$default", "$default");
  add("terrain_scorch_default", "scorch_default");
  add("terrain_scorch_bark", "scorch_bark");
  add("terrain_scorch_brick", "default");
  add("terrain_scorch_carpet", nullptr);
  // Registered first because scorch names without a file become copies of it, as slot 30 shows.
  ASSERT_NE(Material_Register("$default", 0), nullptr);
  R_InitTerrainScorchImages();
  EXPECT_STREQ(rgScorchImages[0]->name, "scorch_default");
  EXPECT_STREQ(rgScorchImages[1]->name, "scorch_bark");
  EXPECT_STREQ(rgScorchImages[2]->name, "scorch_default");  // named "default"
  EXPECT_STREQ(rgScorchImages[30]->name, "$default");       // a default copy: its image
  // The material itself loaded, so slot 3 falls back for want of a texture and not for want of a
  // material.
  EXPECT_EQ(Material_Register("terrain_scorch_carpet", 0)->textureCount, 0);
  EXPECT_STREQ(rgScorchImages[3]->name, "scorch_default");  // no texture at all
}

TEST_F(MaterialRegistry, PrefixesDefaultCopiesAndTheMaterialLimit) {
  files["techsets/simple.techset"] = "";
  files["techsets/m_simple.techset"] = "";
  RawMaterial raw;
  raw.name = "$default";
  files["materials/$default"] = raw.Build();
  raw.name = "gun";
  files["materials/gun"] = raw.Build();
  files["materials/xm/gun"] = raw.Build();
  ASSERT_NE(Material_Register("$default", 0), nullptr);
  // There is no materials/m/gun: the prefix is dropped to find the file and picks the m_ set, yet
  // stays in the material's name.
  EXPECT_STREQ(Material_Register("m/gun", 0)->techniqueSet->name, "m_simple");
  EXPECT_STREQ(Material_Register("m/gun", 0)->name, "m/gun");
  // A prefix counts only at the very start: "xm/gun" is of type 0 under its full name.
  EXPECT_STREQ(Material_Register("xm/gun", 0)->techniqueSet->name, "simple");
  R_ClearMaterialLog();
  Material_Register("$nothing", 0);
  EXPECT_FALSE(Logged("Couldn't find material"));  // names beginning with '$' are not reported
  EXPECT_TRUE(Logged("WARNING: Could not find material '$nothing'"));
  // The loop makes one registration more than there are free places. With 4 materials and a limit
  // of 2048, i runs from 4 to 2048: 2045 attempts for 2044 places.
  const int before = Material_LooseCount();
  try {
    for (int i = before; i < MAX_MATERIAL_POOL_SIZE + 1; ++i)
      Material_RegisterDefaultCopy(("copy" + std::to_string(i)).c_str());
    FAIL() << "no error";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_FATAL);
    EXPECT_NE(std::string(Com_GetErrorMessage()).find("Too many unique materials (2048 or more)"), std::string::npos);
    // The error was raised on purpose; its state is cleared so that it does not outlast this test.
    Com_ResetErrorState();
  }
}

TEST_F(MaterialRegistry, VertexDeclarationLimit) {
  int made = Material_VertexDeclCount();
  const std::string drop = DropError([&] {
    // 10 times 14 gives 140 different pairs, far past the limit of 63, and no pair can reuse a
    // declaration made earlier in the loop.
    for (int a = 0; a < 10; ++a)
      for (int b = 0; b < 14; ++b) {
        const material_vertex_mapping_t m[] = {{static_cast<uint8_t>(a), static_cast<uint8_t>(b)}};
        Material_FindOrCreateVertexDecl(m, 1);
        ++made;
      }
  });
  EXPECT_NE(drop.find("More than 63 vertex declarations in use"), std::string::npos) << drop;
  // The refused call must not have raised the count.
  EXPECT_EQ(Material_VertexDeclCount(), 63);
}

TEST_F(MaterialRegistry, ReloadMaterialTexturesCommandAndEnumeration) {
  files["techsets/simple.techset"] = "";
  RawMaterial raw;
  raw.name = "$default";
  files["materials/$default"] = raw.Build();
  raw.name = "wall";
  raw.textures.push_back({"colorMap", "wall_c", 0x0A, 2});
  // Shares wall_c with the colour map, so three textures name two images and the reload below
  // counts 2.
  raw.textures.push_back({"detailMap", "wall_c", 0x0A, 2});
  raw.textures.push_back({"normalMap", "wall_n", 0x09, 5});
  files["materials/wall"] = raw.Build();
  ASSERT_NE(Material_Register("$default", 0), nullptr);
  material_t *wall = Material_Register("wall", 0);
  EXPECT_EQ(Material_ReloadTextures(wall), 2);  // two distinct images
  R_RegisterCmds();
  // Emptied so that the messages matched below can only come from the commands that follow.
  R_ClearMaterialLog();
  Cmd_ExecuteSingleCommand(0, 0, "reloadmaterialtextures");
  EXPECT_TRUE(Logged("Usage: reloadmaterialtextures <materialname>"));
  Cmd_ExecuteSingleCommand(0, 0, "reloadmaterialtextures nothing");
  EXPECT_TRUE(Logged("ReloadMaterialTextures: Material 'nothing' is not currently loaded."));
  int count = 0;
  // The total travels through the context pointer, the callback's second argument.
  Material_EnumAll([](void *, void *n) { ++*static_cast<int *>(n); }, &count);
  EXPECT_EQ(count, Material_LooseCount());
}
}  // namespace
