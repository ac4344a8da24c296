// The effects' content: the additive sprite and the decal mark materials load with the techniques,
// states and pictures the code meshes and mark meshes draw them with, and the icons over players'
// heads, sprites of the scene, as effect materials.
#include "gfx/r_codemesh.h"
#include "gfx/r_content_images.h"
#include "gfx/r_image.h"
#include "gfx/r_material_fixture.h"

namespace {
// The two materials are opposites: the sprite needs an emissive technique and must lack the world
// flag, while the mark needs a lit technique and must carry the flag.
TEST(EffectsContent, TheSpriteIsAdditiveAndTheMarkADecalWithTheWorldFlag) {
  ContentWithImages content("fx_content");
  const material_t *sprite = Material_Register("fx_additive_sprite", 9);
  // A failed ASSERT leaves the test at once, which keeps the dereferences below off a null
  // pointer; a failed EXPECT lets it run on.
  ASSERT_NE(sprite, nullptr);
  ASSERT_NE(sprite->techniqueSet, nullptr);
  ASSERT_NE(sprite->techniqueSet->techniques[TECHNIQUE_EMISSIVE], nullptr) << "effects draw in the emissive stage";
  EXPECT_EQ(Material_Flags(sprite) & MTL_FLAG_WORLD, 0) << "effect materials may not carry the world flag";
  const auto *states = reinterpret_cast<const gfx_state_bits_t *>(sprite->stateBitsTable);
  // The state table is indexed per technique, so the entry has to be looked up for the emissive
  // one.
  const gfx_state_bits_t &s = states[Material_StateIndex(sprite, TECHNIQUE_EMISSIVE)];
  // The mask keeps the low eleven bits, so a change in the other bits of this word does not fail
  // the case.
  EXPECT_EQ(s.loadBits[0] & 0x7FF, 0x122u) << "one plus one";
  EXPECT_EQ(s.loadBits[1] & GFXS1_DEPTHWRITE, 0u);
  ASSERT_EQ(sprite->textureCount, 1);
  const gfx_image_t *dot = Image_FromRecord(sprite->textureTable[0].u.image);
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->name, "fx_dot");
  // The image's handle must also lead to a texture the fixture holds, not just to a record with
  // the right name.
  const auto *texture = content.textures.Find(dot->texture);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 32);

  const material_t *mark = Material_Register("wc/mark_decal", 9);
  ASSERT_NE(mark, nullptr);
  ASSERT_NE(mark->techniqueSet, nullptr);
  EXPECT_NE(mark->techniqueSet->techniques[TECHNIQUE_LIT], nullptr) << "marks draw with the lit technique";
  EXPECT_NE(Material_Flags(mark) & MTL_FLAG_WORLD, 0);
  EXPECT_EQ(Material_SortKey(mark), 24);
  // A non-null material is not enough: a log line about a missing material or an error fails the
  // case too.
  for (const std::string &line : R_MaterialLog()) {
    EXPECT_EQ(line.find("Could not find material"), std::string::npos) << line;
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  }
}

TEST(EffectsContent, TheHeadIconsAreAlphaBlendedEffectMaterials) {
  ContentWithImages content("fx_head_icons");
  for (const char *name : {"headicontalkballoon", "headicondisconnected", "headiconyouinkillcam"}) {
    const material_t *icon = Material_Register(name, 9);
    ASSERT_NE(icon, nullptr) << name;
    ASSERT_NE(icon->techniqueSet, nullptr) << name;
    ASSERT_NE(icon->techniqueSet->techniques[TECHNIQUE_EMISSIVE], nullptr)
        << name << ": sprites draw in the emissive stage";
    EXPECT_EQ(Material_Flags(icon) & MTL_FLAG_WORLD, 0) << name;
    const auto *states = reinterpret_cast<const gfx_state_bits_t *>(icon->stateBitsTable);
    const gfx_state_bits_t &s = states[Material_StateIndex(icon, TECHNIQUE_EMISSIVE)];
    // Under the same mask the additive sprite gives 0x122, so the two kinds of effect material
    // blend differently although neither writes depth.
    EXPECT_EQ(s.loadBits[0] & 0x7FF, 0x165u) << name << ": blended by the picture's alpha";
    EXPECT_EQ(s.loadBits[1] & GFXS1_DEPTHWRITE, 0u) << name;
    ASSERT_EQ(icon->textureCount, 1) << name;
    const gfx_image_t *picture = Image_FromRecord(icon->textureTable[0].u.image);
    ASSERT_NE(picture, nullptr) << name;
    EXPECT_EQ(picture->name, name);
  }
  for (const std::string &line : R_MaterialLog()) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}
}  // namespace
