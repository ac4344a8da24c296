// The project's own content: the built-in materials load from the packed default content, with
// their technique sets, techniques, state maps and shaders.
#include "gfx/r_material_fixture.h"

namespace {
TEST(MaterialContent, BuiltinsLoadFromTheDefaultContent) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  R_RegisterDvars();
  if (const dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, false);
  Dvar_SetInt(com_dedicated, 1);
  FS_InitFilesystem();
  R_SetFileReader(nullptr);
  const std::string cache = vkfixture::MakeTempDir("mats_content");
  Material_SetShaderCacheRoot(cache);
  R_ClearMaterialLog();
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
  EXPECT_EQ(s[Material_StateIndex(additive, TECHNIQUE_UNLIT)].loadBits[1], GFXS1_DEPTHTEST_DISABLE);
  Material_Shutdown();
  Material_SetShaderCacheRoot("");
  vkfixture::RemoveTree(cache);
}
}  // namespace
