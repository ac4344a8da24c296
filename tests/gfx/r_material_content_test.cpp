// The project's own content: the built-in materials load from the packed default content, with
// their technique sets, techniques, state maps and shaders.
#include "gfx/r_content_images.h"
#include "gfx/r_font.h"
#include "gfx/r_image.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_state_bits.h"
#include "gfx/rb_draw_surf_list.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {
TEST(MaterialContent, BuiltinsLoadFromTheDefaultContent) {
  const std::string cache = StartOnTheDefaultContent("mats_content");
  R_StartMaterialSystem();
  for (const char *name : materialBuiltinNames) {
    const material_t *m = Material_Find(name);
    ASSERT_NE(m, nullptr) << name;
    ASSERT_NE(m->techniqueSet, nullptr) << name;
    EXPECT_NE(m->techniqueSet->techniques[TECHNIQUE_UNLIT], nullptr) << name;
  }
  for (const std::string &line : R_MaterialLog()) {
    EXPECT_EQ(line.find("Could not find material"), std::string::npos) << line;
    EXPECT_EQ(line.find("ERROR: File"), std::string::npos) << line;
  }
  // The registration order is the built-ins' order.
  EXPECT_STREQ(Material_LooseAt(0)->name, "$default");
  EXPECT_STREQ(Material_LooseAt(MATERIAL_BUILTIN_COUNT - 1)->name, "rope");
  const material_t *additive = Material_Find("$additive");
  const gfx_state_bits_t *s = reinterpret_cast<const gfx_state_bits_t *>(additive->stateBitsTable);
  EXPECT_EQ(s[Material_StateIndex(additive, TECHNIQUE_UNLIT)].loadBits[0] & 0x7FF, 0x122u);
  // The occlusion queries' quad is depth tested: what lies in front of it hides it.
  EXPECT_EQ(s[Material_StateIndex(additive, TECHNIQUE_UNLIT)].loadBits[1], GFXS1_DEPTHTEST_LESS);
  // A renderer restart frees the loose materials: pointers kept elsewhere (models) are no longer live.
  EXPECT_TRUE(Material_IsLive(additive));
  EXPECT_FALSE(Material_IsLive(nullptr));
  Material_Shutdown();
  EXPECT_FALSE(Material_IsLive(additive));
  Material_SetShaderCacheRoot("");
  vkfixture::RemoveTree(cache);
}
// A model loaded before a renderer restart (a listen server keeps its models over vid_restart)
// holds loose materials the restart frees: the restart registers them again in its places, and
// a place left over from an earlier shutdown is not read.
TEST(MaterialContent, ARestartRegistersTheLoadedModelsMaterialsAgain) {
  const std::string cache = StartOnTheDefaultContent("mats_restart");
  Hunk_Init();
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  R_StartMaterialSystem();
  // A client's load: a dedicated server reads no surfaces.
  Dvar_SetInt(com_dedicated, 0);
  XModel *crate = XModelFindOrLoad("crate", XModelHunkAlloc, XModelHunkAlloc);
  Dvar_SetInt(com_dedicated, 1);
  ASSERT_NE(crate, nullptr);
  ASSERT_EQ(crate->numSurfaces, 1);
  ASSERT_TRUE(Material_IsLive(crate->materials[0]));
  const std::string name = crate->materials[0]->name;
  R_StartMaterialSystem();
  ASSERT_TRUE(Material_IsLive(crate->materials[0]));
  EXPECT_EQ(crate->materials[0]->name, name);
  EXPECT_EQ(crate->materials[0], Material_Find(name.c_str()));
  // Freed behind the hook's back: the restart leaves the stale place alone instead of reading it.
  Material_Shutdown();
  material_t *stale = crate->materials[0];
  R_StartMaterialSystem();
  EXPECT_EQ(crate->materials[0], stale);
  Material_Shutdown();
  Hunk_Clear();
  Material_SetShaderCacheRoot("");
  vkfixture::RemoveTree(cache);
}

// The development font: rasterised at build time into the default content, registered with its
// material and atlas; a monospace font whose letters carry coverage where their glyphs say.
TEST(MaterialContent, TheDevelopmentFontLoadsWithItsAtlas) {
  ContentWithImages content("font_content");
  r_recording_texture_device_t &textures = content.textures;
  R_ClearFonts();
  R_RegisterDevFont();
  ASSERT_NE(rgSmallDevFont, nullptr);
  EXPECT_EQ(rgSmallDevFont->glyphCount, 96);
  ASSERT_NE(rgSmallDevFont->material, nullptr);
  EXPECT_STREQ(rgSmallDevFont->material->name, "fonts/smalldevfont");
  for (const std::string &line : R_MaterialLog())
    EXPECT_EQ(line.find("Could not find material"), std::string::npos) << line;
  ASSERT_EQ(rgSmallDevFont->material->textureCount, 1);
  const gfx_image_t *atlas = Image_FromRecord(rgSmallDevFont->material->textureTable[0].u.image);
  ASSERT_NE(atlas, nullptr);
  const auto *texture = textures.Find(atlas->texture);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->format, R_FMT_A8L8);
  EXPECT_EQ(texture->levels, 1) << "no mipmaps";
  const std::vector<uint8_t> &texels = texture->data.at({0, 0});
  glyph_t a, space;
  ASSERT_TRUE(R_GetCharacterGlyph('A', rgSmallDevFont, &a));
  ASSERT_TRUE(R_GetCharacterGlyph(' ', rgSmallDevFont, &space));
  EXPECT_GT(a.dx, 0);
  EXPECT_EQ(space.dx, a.dx) << "monospace";
  EXPECT_EQ(R_TextWidth("Hello", 0, rgSmallDevFont), 5 * a.dx);
  int coverage = 0;
  const int x0 = static_cast<int>(a.s0 * texture->width + 0.5f), y0 = static_cast<int>(a.t0 * texture->height + 0.5f);
  for (int y = 0; y < a.pixelHeight; ++y)
    for (int x = 0; x < a.pixelWidth; ++x) coverage += texels[((y0 + y) * texture->width + x0 + x) * 2 + 1];
  EXPECT_GT(coverage, 255) << "the letter is drawn into its cell";
  EXPECT_EQ(texels[0], 255) << "luminance is white";
  R_ClearFonts();
}
// The demo map's world materials: a lit technique whose pass samples the lightmap (what the world
// load asks of a lightmapped surface), and their painted colour maps.
TEST(MaterialContent, TheWorldMaterialsSampleTheLightmapAndTheirColourMaps) {
  ContentWithImages content("world_content");
  for (const char *name : {"floor", "wall", "grass"}) {
    SCOPED_TRACE(name);
    const material_t *m = Material_Register((std::string("wc/") + name).c_str(), 9);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, (std::string("wc/") + name).c_str());
    ASSERT_NE(m->techniqueSet, nullptr);
    const material_technique_t *lit = m->techniqueSet->techniques[TECHNIQUE_LIT];
    ASSERT_NE(lit, nullptr);
    ASSERT_EQ(lit->passCount, 1);
    EXPECT_EQ(lit->passes[0].customSamplerFlags & 6, 4) << "the lit pass samples the lightmap's baked light alone";
    // Lit by a primary light: the baked light and how much of that light reaches the surface.
    for (int type : {TECHNIQUE_LIT_SUN, TECHNIQUE_LIT_SPOT, TECHNIQUE_LIT_OMNI}) {
      const material_technique_t *t = m->techniqueSet->techniques[type];
      ASSERT_NE(t, nullptr) << type;
      EXPECT_EQ(t->passes[0].customSamplerFlags & 6, 6) << type;
    }
    EXPECT_NE(m->techniqueSet->techniques[TECHNIQUE_UNLIT], nullptr);
    // Both depth passes take the world: the prepass lays depth without colour, the float-Z pass
    // writes its target's colour; the set is not one drawn only in the second float-Z pass.
    ASSERT_NE(m->techniqueSet->techniques[TECHNIQUE_DEPTH_PREPASS], nullptr);
    ASSERT_NE(m->techniqueSet->techniques[TECHNIQUE_BUILD_FLOAT_Z], nullptr);
    EXPECT_FALSE(R_MaterialHasFloatZOnly(m));
    const gfx_state_bits_t *states = reinterpret_cast<const gfx_state_bits_t *>(m->stateBitsTable);
    const gfx_state_bits_t &prepass = states[Material_StateIndex(m, TECHNIQUE_DEPTH_PREPASS)];
    EXPECT_EQ(prepass.loadBits[0] & (GFXS0_COLORWRITE_RGB | GFXS0_COLORWRITE_ALPHA), 0u);
    EXPECT_NE(prepass.loadBits[1] & GFXS1_DEPTHWRITE, 0u);
    const gfx_state_bits_t &floatZ = states[Material_StateIndex(m, TECHNIQUE_BUILD_FLOAT_Z)];
    EXPECT_NE(floatZ.loadBits[0] & GFXS0_COLORWRITE_RGB, 0u);
    ASSERT_EQ(m->textureCount, 1);
    const gfx_image_t *map = Image_FromRecord(m->textureTable[0].u.image);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->name, std::string("wc_") + name);
    const auto *texture = content.textures.Find(map->texture);
    ASSERT_NE(texture, nullptr) << "the colour map is a painted picture of the content";
    EXPECT_EQ(texture->width, 64);
  }
  for (const std::string &line : R_MaterialLog()) {
    EXPECT_EQ(line.find("Could not find material"), std::string::npos) << line;
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  }
}

// The rope material draws in the lit list from the code-mesh vertex (format 1), lit from the
// lighting volume, and still in 2-D.
TEST(MaterialContent, TheRopeMaterialIsLitFromTheLightingVolume) {
  ContentWithImages content("rope_content");
  const material_t *rope = Material_Find("rope");
  ASSERT_NE(rope, nullptr);
  ASSERT_NE(rope->techniqueSet, nullptr);
  EXPECT_NE(rope->techniqueSet->techniques[TECHNIQUE_UNLIT], nullptr);
  const material_technique_t *lit = rope->techniqueSet->techniques[TECHNIQUE_LIT];
  ASSERT_NE(lit, nullptr);
  ASSERT_EQ(lit->passCount, 1);
  ASSERT_NE(lit->passes[0].vertexDecl, nullptr);
  EXPECT_TRUE(Material_VertexFormatHasSources(lit->passes[0].vertexDecl, 1));
  for (const std::string &line : R_MaterialLog()) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

// The plant's material sways: its lit technique reads the foliage constants, which makes it a
// foliage technique (the world marks the models that use one for bending); the crate's does not.
TEST(MaterialContent, ThePlantsLitTechniqueIsAFoliageOne) {
  ContentWithImages content("foliage_content");
  const material_t *plant = Material_Register("mc/plant", 9);
  ASSERT_NE(plant, nullptr);
  ASSERT_NE(plant->techniqueSet, nullptr);
  const material_technique_t *lit = plant->techniqueSet->techniques[TECHNIQUE_LIT];
  ASSERT_NE(lit, nullptr);
  EXPECT_NE(lit->flags & TECH_FLAG_GRASS_OR_MODEL_MATRIX, 0);
  const material_t *crate = Material_Register("mc/model_default", 9);
  ASSERT_NE(crate, nullptr);
  ASSERT_NE(crate->techniqueSet->techniques[TECHNIQUE_LIT], nullptr);
  EXPECT_EQ(crate->techniqueSet->techniques[TECHNIQUE_LIT]->flags & TECH_FLAG_GRASS_OR_MODEL_MATRIX, 0);
  for (const std::string &line : R_MaterialLog()) {
    EXPECT_EQ(line.find("Could not find material"), std::string::npos) << line;
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  }
}
}  // namespace
