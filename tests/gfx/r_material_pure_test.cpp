// The pure parts of materials: hashes, state maps, state tables, remapped and layered names, the
// constant order, the purge dates and the vertex-declaration checksum.
#include "gfx/r_material_fixture.h"

namespace {
using StateMaps = MaterialFiles;

// Pins the hand-kept tables to fixed counts and a few sampled entries, so a row added, lost or
// moved shows up here. A deliberate change to a table needs the matching number changed too.
TEST(MaterialTables, CountsAndNamesOfTheTranscribedTables) {
  EXPECT_EQ(TECHNIQUE_COUNT, 59);
  // The table holds one row past the last technique, so indexing it with TECHNIQUE_COUNT is valid.
  // A failed name lookup returns that same value, as the unquoted "lit" does below.
  EXPECT_STREQ(techniqueTypeRows[TECHNIQUE_COUNT].logName, "TECHNIQUE_COUNT");
  EXPECT_EQ(Material_TechniqueTypeForName("\"lit sun shadow\""), TECHNIQUE_LIT_SUN_SHADOW);
  EXPECT_EQ(Material_TechniqueTypeForName("lit"), TECHNIQUE_COUNT);  // the quotes are part of the label
  EXPECT_EQ(Material_TechniqueTypeForName("\"lit\""), TECHNIQUE_LIT);
  int unloaded = 0;
  // Adds 1 for each row whose loaded flag is false; the extra row at TECHNIQUE_COUNT is left out
  // of the count.
  for (int t = 0; t < TECHNIQUE_COUNT; ++t) unloaded += !techniqueTypeRows[t].loaded;
  EXPECT_EQ(unloaded, 5);
  EXPECT_EQ(STATE_FIELD_COUNT, 22);
  // The field fills bits 29 to 31, so its eighth value is 7 << 29 = 0xE0000000, equal to the mask
  // itself.
  EXPECT_EQ(stateFields[STATE_FIELD_StencilFuncBack].mask, 0xE0000000u);
  EXPECT_EQ(stateFields[STATE_FIELD_StencilFuncBack].values[7].value, 0xE0000000u);
  EXPECT_EQ(CODE_CONST_COUNT, 141);
  EXPECT_EQ(CODE_SAMPLER_COUNT, 36);
  EXPECT_EQ(codeConstFrequency[125], 0);
  EXPECT_EQ(codeConstFrequency[121], 1);
  EXPECT_EQ(codeConstFrequency[137], 2);
  EXPECT_EQ(codeSamplerFrequency[30], 3);
  EXPECT_EQ(MATERIAL_BUILTIN_COUNT, 72);
  EXPECT_STREQ(materialBuiltinNames[0], "$default");
  EXPECT_STREQ(materialBuiltinNames[71], "rope");
}

TEST(MaterialHashes, HashesOfNames) {
  // Letters hash without regard to case; the material hash is of signed bytes, modulo 2047.
  EXPECT_EQ(R_HashString("colorMap"), R_HashString("COLORMAP"));
  EXPECT_EQ(R_HashString("a"), 0x61u);
  // Each further letter multiplies the hash by 33 and XORs the letter in: 0x61 * 33 = 0xC81, and
  // 0xC81 ^ 0x62 = 0xCE3.
  EXPECT_EQ(R_HashString("ab"), (0x61u * 33) ^ 0x62u);
  // Unlike R_HashString, the material hash keeps case apart, so the same name in another case
  // lands on a different value.
  EXPECT_NE(Material_HashName("white"), Material_HashName("WHITE"));
  // Bytes above 0x7F are negative as signed chars; the result must still stay below the modulus of
  // 2047.
  EXPECT_LT(Material_HashName("\xff\xfe"), 2047);
  EXPECT_EQ(Material_HashName("a"), 0x61 % 2047);
}

struct StateMapCase {
  const char *name;
  std::string text;
  const char *message;
};

// Builds a complete state map: all rule sets in the order of stateMapStateNames, with the set at
// index state given the block under test and the others a plain passthrough. The parser wants the
// sets by name and in order, so a fault in one block can be tested without tripping over another.
// Index 3 is cullFace, for example.
std::string WithBlock(int state, const std::string &block) {
  std::string text;
  for (int i = 0; i < STATEMAP_RULE_SET_COUNT; ++i)
    text += std::string(stateMapStateNames[i]) + (i == state ? block : " { default: passthrough; }") + "\n";
  return text;
}

TEST_F(StateMaps, ParseMessages) {
  std::string tooMany = " { ";
  // One rule more than the 256 allowed. The rules are identical, which shows that repeats count
  // towards the limit instead of being merged.
  for (int i = 0; i < 257; ++i) tooMany += "mtlCullFace == Back: passthrough; ";
  tooMany += "}";
  const StateMapCase cases[] = {
      {"wrong keyword", "blendFunc { default: passthrough; }", "MatchToken: got 'blendFunc', expected 'alphaTest'"},
      {"bad joiner", WithBlock(3, " { mtlCullFace == Back || default: passthrough; }"),
       "expected ':' or '&&', found '||'"},
      {"bad after and", WithBlock(3, " { mtlCullFace == Back && bogus == 1: passthrough; }"),
       "failed parsing conditional after '&&'"},
      {"bad value", WithBlock(3, " { mtlCullFace == Sideways: passthrough; }"), "Sideways is not a valid state value"},
      {"no condition", WithBlock(3, " { passthrough; }"), "missing rule condition for state cullFace"},
      {"no value", WithBlock(3, " { default: }"), "missing value for state cullFace"},
      {"empty", WithBlock(3, " { }"), "no entries for state cullFace: you may want to do 'default: passthrough;'"},
      {"too many", WithBlock(3, tooMany), "state cullFace has more than 256 rules"},
      {"bad separator", WithBlock(1, " { default: Add One One; }"), "MatchToken: got 'One', expected ','"},
  };
  for (const StateMapCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The log is emptied for each case; otherwise a message left by an earlier case could satisfy
    // the checks below.
    R_ClearMaterialLog();
    statemap_t map;
    EXPECT_FALSE(Material_ParseStateMap("statemaps/t.sm", c.text.c_str(), &map));
    EXPECT_TRUE(Logged(c.message)) << LogText();
    // Parse errors also carry the file name passed in, followed by a line number that the test
    // leaves open.
    EXPECT_TRUE(Logged("^1ERROR: File statemaps/t.sm, line")) << LogText();
  }
  R_ClearMaterialLog();
  // Registering takes the bare name and builds the path statemaps/<name>.sm from it. A file that
  // can't be opened gives a null result and a log line, not a fatal error.
  EXPECT_EQ(Material_RegisterStateMap("missing"), nullptr);
  EXPECT_TRUE(Logged("Couldn't open statemap 'statemaps/missing.sm'"));
}

TEST_F(StateMaps, EvaluationRulesAndPolygonOffset) {
  statemap_t map;
  const std::string text =
      WithBlock(1, " { mtlBlendOp == Disable && mtlCullFace == None: Add, One, One; default: passthrough; }");
  ASSERT_TRUE(Material_ParseStateMap("t", text.c_str(), &map)) << LogText();
  map.name = "t";
  // A material without blending and without culling becomes additive; every other field stays.
  gfx_state_bits_t s{{0x18004800 | 0x3000, 0x2 | 0x10}};
  gfx_state_bits_t r = Material_EvalStateMap(&map, "m", 0, s);
  // The rule replaces just the low 11 bits, where Add, One, One reads 0x100 | 0x22. The input word
  // is 0x18007800, whose low 11 bits are zero and whose 0x800 bit is already set, so the result is
  // 0x18007922.
  EXPECT_EQ(r.loadBits[0], (s.loadBits[0] & ~0x7FFu) | 0x100 | 0x22 | 0x800);
  EXPECT_EQ(r.loadBits[1], 0x2u);  // polygon offset 1 reset without the state-map flag
  // With flag 0x200 the polygon offset bit 0x10 survives: 0x2 | 0x10 = 0x12. The flag is an
  // argument of the evaluation, not part of the map.
  EXPECT_EQ(Material_EvalStateMap(&map, "m", 0x200, s).loadBits[1], 0x12u);
  // Back culling keeps the material's blend.
  gfx_state_bits_t back{{0x18008800, 2}};
  // Blending is disabled here too, so the first half of the condition holds; the cull half fails,
  // and '&&' needs both. The default rule then passes the word through unchanged.
  EXPECT_EQ(Material_EvalStateMap(&map, "m", 0, back).loadBits[0], 0x18008800u);

  // A condition on the back stencil function reads bits 29-31 of word 1.
  statemap_t stencil;
  const std::string stencilText =
      WithBlock(8, " { mtlStencilFuncBack == Always: OneSided, Always, Keep, Keep, Keep, Never, Keep, Keep, Keep; "
                   "default: passthrough; }");
  ASSERT_TRUE(Material_ParseStateMap("s", stencilText.c_str(), &stencil)) << LogText();
  gfx_state_bits_t always{{0, 0xE0000000}};
  // The matched rule rewrites the whole stencil state. The first Always becomes 7 << 17 = 0xE0000,
  // and the later Never clears bits 29 to 31, which held 7 on input.
  EXPECT_EQ(Material_EvalStateMap(&stencil, "m", 0, always).loadBits[1], 0x40u | 0xE0000u);
  // Bits 29 to 31 hold 1 here, not the 7 of Always, so the default rule applies and the word comes
  // back as it was.
  gfx_state_bits_t never{{0, 0x20000000}};
  EXPECT_EQ(Material_EvalStateMap(&stencil, "m", 0, never).loadBits[1], 0x20000000u);
}

TEST_F(StateMaps, NoMatchingRuleIsFatalNamingMapSetAndMaterial) {
  statemap_t map;
  // This set has no default rule. Parsing accepts that, and the gap comes to light when a material
  // that isn't back-culled is evaluated.
  const std::string text = WithBlock(3, " { mtlCullFace == Back: passthrough; }");
  ASSERT_TRUE(Material_ParseStateMap("t", text.c_str(), &map));
  // The fatal message quotes this field, not the "t" handed to the parser, so it must be set
  // before evaluating.
  map.name = "nomatch";
  try {
    Material_EvalStateMap(&map, "brick", 0, gfx_state_bits_t{{0x4000, 0}});
    // FAIL returns from the test, so it is reached just when the evaluation comes back without
    // throwing.
    FAIL() << "no error";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_FATAL);
    EXPECT_NE(std::string(Com_GetErrorMessage())
                  .find("No rule in stateMap 'nomatch' rule set 3 matched the current "
                        "material state for material 'brick'"),
              std::string::npos);
    // The error state outlives the exception. It is cleared after the message has been read, so
    // that later tests in the same process start without it.
    Com_ResetErrorState();
  }
}

// The returned number is the index where the run starts in the table. Traced: {1,2} goes in at 0;
// {2,3} overlaps the last entry, starts at 1 and leaves {1,2,3}; {4} overlaps nothing and goes in
// at 3. Existing entries never move in this sequence, so indices handed out earlier stay good.
TEST(StateTable, RunsShareEntriesAndTails) {
  auto s = [](uint32_t a) { return gfx_state_bits_t{{a, 0}}; };
  std::vector<gfx_state_bits_t> table;
  const gfx_state_bits_t ab[] = {s(1), s(2)};
  EXPECT_EQ(Material_AppendStateBits(table, ab, 2), 0);
  EXPECT_EQ(Material_AppendStateBits(table, ab, 2), 0);  // an equal run is shared
  const gfx_state_bits_t bc[] = {s(2), s(3)};
  EXPECT_EQ(Material_AppendStateBits(table, bc, 2), 1);  // reuses the tail, appends the rest
  ASSERT_EQ(table.size(), 3u);
  const gfx_state_bits_t d[] = {s(4)};
  EXPECT_EQ(Material_AppendStateBits(table, d, 1), 3);
  EXPECT_EQ(table.size(), 4u);
}

// mask is a set of feature bits in the form Material_FeatureMask returns; kind is 128 or 256 and
// picks the sm or hsm form of the name.
struct RemapCase {
  const char *name;
  uint32_t mask, kind;
  const char *want;
};

TEST(TechniqueSetRemap, RemappedNames) {
  // The mask with all switches at their defaults, as the feature mask test below confirms. It is
  // 128 | 256, so both kinds are present in it.
  const uint32_t base = 0x180;
  // Each low mask bit takes a token out of the name: 0x4 drops s0, 0x8 and 0x10 together drop d0
  // and n0, 0x20 drops twk. Kind 256 turns sm into hsm and kind 128 turns it back. A name without
  // such tokens, like plain_set, passes through whatever the mask.
  const RemapCase cases[] = {
      {"l_sm_a0c0n0s0", base | 0x4, 128, "l_sm_a0c0n0"},
      {"l_sm_a0c0n0s0", base, 256, "l_hsm_a0c0n0s0"},
      {"l_hsm_a0c0", base, 128, "l_sm_a0c0"},
      {"w_d0_n0_s0", base | 0x10 | 0x8, 128, "w_s0"},
      {"plain_set", base | 0x1f, 128, "plain_set"},
      {"mc_twk_x", base | 0x20, 128, "mc_x"},
      {"mc_twk_x", base, 128, "mc_twk_x"},
      {"l_zfeather_outdoor", base | 0x1 | 0x2, 128, "l"},
  };
  for (const RemapCase &c : cases) {
    std::string out, error;
    ASSERT_TRUE(Material_BuildRemappedName(c.name, c.mask, c.kind, &out, &error)) << error;
    EXPECT_EQ(out, c.want) << c.name;
  }
  std::string out, error;
  // The name is 60 + 8 = 68 characters and the hsm form adds one more, past the limit of 63. The
  // function reports this through its return value and the error text.
  EXPECT_FALSE(Material_BuildRemappedName((std::string(60, 'x') + "_sm_abcd").c_str(), base, 256, &out, &error));
  EXPECT_NE(error.find("Can't extend techset name"), std::string::npos);
  EXPECT_NE(error.find("would exceed 63 chars"), std::string::npos);
}

// The feature switches are the renderer's dvars; a dedicated server registers none of them, but its
// configuration can "set" them, which makes string dvars: they count by their text.
TEST(TechniqueSetRemap, FeatureMaskReadsUnregisteredSwitchesByTheirText) {
  SpineTestFreshCommandsAndDvars();
  EXPECT_EQ(Material_FeatureMask(), 0x180u) << "every switch at its default";
  Dvar_SetCommand("r_detail", "0");
  Dvar_SetCommand("r_normal", "1");
  Dvar_SetCommand("r_envMapOverride", "1");
  // r_detail at 0 sets bit 0x8 and r_envMapOverride at 1 sets 0x20. r_normal at 1 adds nothing.
  EXPECT_EQ(Material_FeatureMask(), 0x180u | 0x8 | 0x20);
  Dvar_SetCommand("r_detail", "1");
  Dvar_SetCommand("r_envMapOverride", "0");
  // Putting two switches back restores the default mask although r_normal is still set to 1, so
  // the mask is worked out from the current values on each call.
  EXPECT_EQ(Material_FeatureMask(), 0x180u);
}

TEST(TechniqueSetRemap, VariantNamesCoverEveryToken) {
  const std::vector<std::string> v = Material_TechniqueSetVariantNames("l_sm_a0c0s0");
  // Six names come from two choices: s0 kept or dropped, times sm, hsm or no shadow token. The
  // test checks that these are present and allows further names in the list.
  for (const char *want : {"l_sm_a0c0s0", "l_sm_a0c0", "l_hsm_a0c0s0", "l_hsm_a0c0", "l_a0c0s0", "l_a0c0"})
    EXPECT_NE(std::find(v.begin(), v.end(), want), v.end()) << want;
}

// Each layer's set loses its w_ or wc_ prefix and its l_sm part, and the zeros in its tokens
// become the layer's index: a0c0n0 as second layer turns into a1c1n1. The l_sm part is written
// once at the front, and is absent when the first layer is unlit. normalMapped is the number of
// layers with an n token.
TEST(LayeredMaterials, TechniqueSetNames) {
  struct Case {
    std::vector<std::string> sets;
    const char *want;
    int normalMapped;
  };
  const Case cases[] = {
      {{"w_unlit_multiply", "wc_l_sm_b0c0"}, "m0c0_b1c1", 0},
      {{"wc_l_sm_a0c0", "w_l_sm_a0c0n0"}, "l_sm_a0c0_a1c1n1", 1},
      {{"wc_l_sm_r0c0n0s0_sco", "wc_l_sm_t0c0n0", "wc_l_sm_a0c0"}, "l_sm_r0c0n0s0_sco_t1c1n1_a2c2", 2},
  };
  for (const Case &c : cases) {
    std::string out, error;
    int normals = 0;
    ASSERT_TRUE(Material_LayeredTechniqueSetName(c.sets, &out, &normals, &error)) << error;
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(normals, c.normalMapped);
  }
  std::string out, error;
  int normals;
  EXPECT_FALSE(Material_LayeredTechniqueSetName({"w_l_sm_a0c0", "m_l_sm_a0c0"}, &out, &normals, &error));
  // For a set that isn't in the table, error holds the bare set name and no sentence, so a caller
  // has to word the message itself.
  EXPECT_EQ(error, "m_l_sm_a0c0");
  EXPECT_FALSE(Material_LayeredTechniqueSetName({"w_l_sm_a0c0_sco"}, &out, &normals, &error));  // not a table row
  // Five layers of the longest row exceed 63 characters: refused, not fatal.
  const std::vector<std::string> five(5, "wc_l_sm_b0c0d0n0s0_sco");
  // Each layer contributes 14 characters (b0c0d0n0s0_sco). With l_sm_ in front and four joining
  // underscores that makes 5 + 70 + 4 = 79.
  EXPECT_FALSE(Material_LayeredTechniqueSetName(five, &out, &normals, &error));
  EXPECT_NE(error.find("is too long"), std::string::npos);
  EXPECT_FALSE(Material_LayeredTechniqueSetName(std::vector<std::string>(6, "w_l_sm_a0c0"), &out, &normals, &error));
  // The pair (3, 2) has the numbers of the third case above: three layers, two of them normal
  // mapped.
  EXPECT_EQ(Material_LayeredWorldVertFormat(3, 2), 4);
  EXPECT_EQ(Material_LayeredWorldVertFormat(5, 1), 9);
}

TEST(LayeredMaterials, NamesOfUpToFiveLayers) {
  std::vector<layered_entry_t> e;
  // The second argument chooses the syntax. With 14, each index, optionally followed by n for a
  // normal map, ends in a space, and the last entry needs its space too.
  ASSERT_TRUE(Material_ParseLayeredName("*12 3n 40 ", 14, &e));
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].index, 3);
  EXPECT_TRUE(e[1].normalMap);
  EXPECT_FALSE(e[2].normalMap);
  // With 9, entries end in '|' and have more characters after the index; an n directly behind the
  // number marks the normal map. The vector is reused on purpose: e[0] was 12 without a normal map
  // before, so the parser must replace old entries, not append to them.
  ASSERT_TRUE(Material_ParseLayeredName("*7nabcdef|8xxxxxxx|", 9, &e));
  EXPECT_TRUE(e[0].normalMap);
  EXPECT_FALSE(e[1].normalMap);
  EXPECT_FALSE(Material_ParseLayeredName("*1 2 3 4 5 6 ", 14, &e));  // six layers
  EXPECT_FALSE(Material_ParseLayeredName("*1 x", 14, &e));
  EXPECT_FALSE(Material_ParseLayeredName("*1", 14, &e));  // no separator
}

// Owns the arguments that pass points to. Call Stable again after each change to args, since
// assigning the vector can move its storage and alter its size. Copying a Pass would leave the
// copy's pointer aimed at the source's arguments.
struct Pass {
  std::vector<material_shader_argument_t> args;
  material_pass_t pass{};
  void Stable() {
    pass.stableArgCount = static_cast<uint8_t>(args.size());
    pass.args = args.data();
  }
};
material_shader_argument_t Arg(uint16_t type, uint16_t dest, uint32_t value) {
  material_shader_argument_t a{};
  a.type = type;
  a.dest = dest;
  a.u.value = value;
  return a;
}
// Stores the pointer, not the four floats, so the array must outlive the pass that uses the
// argument.
material_shader_argument_t Lit(uint16_t dest, const float *v) {
  material_shader_argument_t a{};
  a.type = MTL_ARG_LITERAL_PIXEL_CONST;
  a.dest = dest;
  a.u.literalConst = v;
  return a;
}

// Comparison works like strcmp: negative puts the first pass first. Entry i of the pass array goes
// with entry i of the material array.
TEST(PassConstantOrder, ComparisonCases) {
  static const float one[4] = {1, 0, 0, 0}, oneW2[4] = {1, 0, 0, 2};
  material_t m{};
  const material_t *materials[2] = {&m, &m};
  Pass a, b;
  a.args = {Arg(MTL_ARG_CODE_PIXEL_CONST, 0, 37), Lit(3, one)};
  b.args = {Arg(MTL_ARG_CODE_PIXEL_CONST, 0, 37), Lit(3, one), Lit(4, one)};
  a.Stable();
  b.Stable();
  // These arrays hold the addresses of the pass members, so they see later changes to b once
  // Stable has run.
  const material_pass_t *ab[2] = {&a.pass, &b.pass};
  const material_pass_t *ba[2] = {&b.pass, &a.pass};
  EXPECT_LT(Material_ComparePassConstantArgs(ab, materials), 0);  // fewer literals first
  EXPECT_GT(Material_ComparePassConstantArgs(ba, materials), 0);
  b.args = {Arg(MTL_ARG_CODE_PIXEL_CONST, 0, 37), Lit(3, oneW2)};
  b.Stable();
  // Both passes now have one literal; x, y and z agree and 0 < 2 in w settles it.
  EXPECT_LT(Material_ComparePassConstantArgs(ab, materials), 0);  // decided on w
  Pass empty1, empty2;
  const material_pass_t *ee[2] = {&empty1.pass, &empty2.pass};
  EXPECT_EQ(Material_ComparePassConstantArgs(ee, materials), 0);
  // Code constants by count, then index; vertex arguments take no part.
  b.args = {Arg(MTL_ARG_CODE_VERTEX_CONST, 0, 125), Arg(MTL_ARG_CODE_PIXEL_CONST, 0, 38), Lit(3, one)};
  b.Stable();
  // Each pass has one code pixel constant, so the counts tie and index 37 sorts before 38. The
  // vertex constant 125 has no say.
  EXPECT_LT(Material_ComparePassConstantArgs(ab, materials), 0);
  // Material constants are found in the material's table; one the material lacks stops the search.
  uint8_t table[2 * MTL_CONSTANT_SIZE] = {};
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  const uint32_t h1 = R_HashString("colorTint"), h2 = R_HashString("zz");
  // Ordering the two hashes keeps the table ascending whichever name hashes lower, and makes sure
  // the entry looked up below is the second one.
  const uint32_t lowHash = std::min(h1, h2), highHash = std::max(h1, h2);
  memcpy(table, &lowHash, 4);
  memcpy(table + 16, red, 16);
  memcpy(table + MTL_CONSTANT_SIZE, &highHash, 4);
  memcpy(table + MTL_CONSTANT_SIZE + 16, blue, 16);
  material_t m1{}, m2{};
  m1.constantTable = m2.constantTable = table;
  m1.constantCount = 2;
  // Both materials share the table, but a count of 1 hides the second entry from m2. The pass is
  // the same on both sides, so the material alone decides the result.
  m2.constantCount = 1;
  Pass c;
  c.args = {Arg(MTL_ARG_MATERIAL_PIXEL_CONST, 1, highHash)};
  c.Stable();
  const material_pass_t *cc[2] = {&c.pass, &c.pass};
  const material_t *mm[2] = {&m1, &m2};
  EXPECT_GT(Material_ComparePassConstantArgs(cc, mm), 0);  // m2 has no such constant: no literal, sorts first
}

// The cutoff is ten days back, and a borrowed month counts as 28 days whatever its real length.
// May 10 gives day 0, which becomes April 28; March 1 gives -9 + 28 = February 19; January 3 gives
// -7 + 28 = 21 and steps back to December of the year before.
TEST(ShaderCache, PurgeCutoffAcrossMonthAndYearEnds) {
  struct Case {
    int y, m, d, wy, wm, wd;
  };
  const Case cases[] = {{2026, 5, 20, 2026, 5, 10},
                        {2026, 5, 11, 2026, 5, 1},
                        {2026, 5, 10, 2026, 4, 28},
                        {2026, 3, 1, 2026, 2, 19},
                        {2027, 1, 3, 2026, 12, 21}};
  for (const Case &c : cases) {
    int y, m, d;
    Material_ShaderCachePurgeCutoff(c.y, c.m, c.d, &y, &m, &d);
    // Packing the date as yyyymmdd, such as 20261221, compares all three parts at once and keeps a
    // failure readable.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.wy * 10000 + c.wm * 100 + c.wd);
  }
}

TEST(VertexDecls, ChecksumAndFormats) {
  const material_vertex_mapping_t m[] = {{0, 0}, {5, 6}};
  // (119 * 0 + 120 * 0 + 121 * 5 + 122 * 6) mod 256
  EXPECT_EQ(Material_VertexDeclChecksum(m, 2), (121 * 5 + 122 * 6) & 0xFF);
  material_vertex_decl_t *decl = Material_FindOrCreateVertexDecl(m, 2);
  // Equal mappings give back the same pointer, so declarations are shared and can be compared by
  // address.
  EXPECT_EQ(Material_FindOrCreateVertexDecl(m, 2), decl);
  EXPECT_TRUE(VertexDecl_HasOptionalSource(decl));
  for (int format = 0; format < MATERIAL_VERTEX_FORMAT_COUNT; ++format) {
    // A format qualifies when it carries all the sources of the declaration, here 0 and 5. Format
    // 0 does carry source 0, as the next test shows, so source 5 is what it lacks.
    const bool none = format == 0 || format == 1 || format == 2 || format == 14;
    EXPECT_EQ(Material_VertexFormatHasSources(decl, format), !none) << format;
  }
}

// A zone's declaration record is copied as it stands: its count and source bytes may be any byte.
TEST(VertexDecls, ZoneRecordBytesStayInTheRecord) {
  // Bytes after the record name a source no format carries, so a read past it shows.
  struct padded_t {
    material_vertex_decl_t decl;
    uint8_t after[512];
  };
  auto padded = std::make_unique<padded_t>();
  memset(padded.get(), 0, sizeof(padded_t));
  // Format 0 doesn't carry source 12, so walking past the record would turn the source check below
  // false instead of passing unnoticed.
  memset(padded->after, 12, sizeof(padded->after));
  material_vertex_decl_t *decl = &padded->decl;
  decl->raw[0] = 255;  // every mapping the record holds is position to position
  // The count byte says 255, but the reader caps it at what the record can hold. Code that walks
  // the mappings should take its count from here, not from raw[0].
  EXPECT_EQ(VertexDecl_MappingCount(decl), MATERIAL_MAX_VERTEX_MAPPINGS);
  EXPECT_TRUE(Material_VertexFormatHasSources(decl, 0));
  std::vector<gpu_vertex_attr_t> attrs;
  EXPECT_TRUE(R_VertexInputs(decl, 0, &attrs));
  EXPECT_EQ(attrs.size(), static_cast<size_t>(MATERIAL_MAX_VERTEX_MAPPINGS));
  struct Case {
    uint8_t source;
    bool carried;
  };
  // Format 10 carries sources 0 to 9; 40 would shift the table past its width.
  const Case cases[] = {{9, true}, {10, false}, {15, false}, {16, false}, {40, false}, {255, false}};
  for (const Case &c : cases) {
    // Each case starts from a zeroed record, then sets the count in byte 0 and the source of the
    // first mapping in byte 4.
    memset(decl->raw, 0, sizeof(decl->raw));
    decl->raw[0] = 1;
    decl->raw[4] = c.source;
    EXPECT_EQ(Material_VertexFormatHasSources(decl, 10), c.carried) << int(c.source);
  }
}
}  // namespace
