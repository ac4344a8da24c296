// Effects and impact-effect tables.
#include <cstring>

#include "database/asset_fixture.h"
#include "fixtures/db_fixture.h"
#include "zonewriter/zone_writer_fx.h"

using namespace zonewriter;

namespace {
// Asset type numbers as the zone writer takes them; the lookups in the loaded database use the
// ASSET_TYPE_ values.
constexpr int kFx = 26, kImpactFx = 27;
}  // namespace

TEST_F(DatabaseTest, EffectsWithEveryVisualKindRoundTrip) {
  // An effect without elements. It is added to the zone before the effect that names it, so the
  // names can be resolved to a loaded asset.
  auto target = std::make_shared<FxDesc>(FxDesc{"misc/missing_fx", {}});
  auto model = std::make_shared<XModelDesc>();
  model->name = "fx_model";
  auto fx = std::make_shared<FxDesc>();
  fx->name = "explosions/big";
  FxElemDesc sprite;  // one visual: in the member itself
  sprite.elemType = 0;
  sprite.visuals = {FxVisualDesc{Ref(Mat("fx_sprite")), {}, std::nullopt}};
  sprite.effectOnImpact = "misc/missing_fx";
  // 40 bytes of vertex data make the vertCount of 2 checked below, so a trail vertex takes 20
  // bytes.
  sprite.trail = FxTrailDesc{std::vector<uint8_t>(40, 3), {0, 1}};
  FxElemDesc models;  // two visuals: an out-of-line array
  models.elemType = 6;
  // One sample more than the count is stored, 96 bytes each. A count of 2 gives 3 samples, and the
  // last byte of the third is index 3 * 96 - 1.
  models.velSampleCount = 2;
  models.visuals = {FxVisualDesc{{}, Ref(model, true), std::nullopt}, FxVisualDesc{{}, Ref(model, true), std::nullopt}};
  FxElemDesc decal;
  decal.elemType = 10;
  decal.marks = {FxMarkDesc{Ref(Mat("mark_a")), Ref(Mat("mark_b"))}};
  FxElemDesc runner;
  runner.elemType = 11;
  // A runner refers to its effect by name and a sound element to its sound likewise, but after
  // loading the first has become a pointer to the effect while the second is still a string.
  runner.visuals = {FxVisualDesc{{}, {}, std::string("misc/missing_fx")}};
  FxElemDesc sound;
  sound.elemType = 9;
  sound.visuals = {FxVisualDesc{{}, {}, std::string("explode_snd")}};
  fx->elems = {sprite, models, decal, runner, sound};
  ZoneWriter w;
  w.AddAsset(kFx, [target](StreamWriter &s) { WriteFx(s, *target); });
  w.AddAsset(kFx, [fx](StreamWriter &s) { WriteFx(s, *fx); });
  // LoadDirect returns an error text, so an empty string means the zone loaded.
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const fx_t *missing = DB_FindXAssetHeader(ASSET_TYPE_FX, "misc/missing_fx", false, 0).fx;
  const fx_t *f = DB_FindXAssetHeader(ASSET_TYPE_FX, "explosions/big", false, 0).fx;
  ASSERT_TRUE(f && missing);
  ASSERT_EQ(f->loopingElemCount, 5);
  const fx_elem_def_t *e = f->elemDefs;
  EXPECT_STREQ(e[0].visuals.instance.material->name, "fx_sprite");
  // Compared by address: the name must lead to the very asset the database holds.
  EXPECT_EQ(e[0].effectOnImpact, missing);
  EXPECT_FALSE(e[0].effectOnDeath);
  ASSERT_TRUE(e[0].trailDef);
  EXPECT_EQ(e[0].trailDef->vertCount, 2u);
  EXPECT_EQ(e[0].trailDef->inds[1], 1);
  EXPECT_EQ(e[1].velSamples[3 * 96 - 1], 1);
  ASSERT_TRUE(e[1].visuals.array);
  EXPECT_STREQ(e[1].visuals.array[0].model->name, "fx_model");
  EXPECT_STREQ(e[2].visuals.markArray[0].materials[1]->name, "mark_b");
  EXPECT_EQ(e[3].visuals.instance.effectDef, missing);
  EXPECT_STREQ(e[4].visuals.instance.soundName, "explode_snd");

  // The write lock is held from clearing the flags until the last one is read, so they cannot
  // change in between.
  Sys_LockWrite(&g_dbHashLock);
  // Loading may have left the flags set, so they are cleared first. Whatever is set afterwards was
  // set by Mark_XAsset.
  for (const char *name : {"fx_sprite", "mark_a", "mark_b"}) DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, name)->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_XMODEL, "fx_model")->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_FX, "misc/missing_fx")->inUse = 0;
  xasset_t asset{ASSET_TYPE_FX, {}};
  asset.header.fx = const_cast<fx_t *>(f);
  Mark_XAsset(&asset);
  for (const char *name : {"fx_sprite", "mark_a", "mark_b"})
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, name)->inUse) << name;
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_XMODEL, "fx_model")->inUse);
  EXPECT_FALSE(DB_FindXAssetEntry(ASSET_TYPE_FX, "misc/missing_fx")->inUse);  // reached by name only
  Sys_UnlockWrite(&g_dbHashLock);
  UnloadDirect();
}

TEST_F(DatabaseTest, DecalWithoutVisualsAndSampleCountsConsumeTheirStatedBytes) {
  auto fx = std::make_shared<FxDesc>();
  fx->name = "e";
  FxElemDesc decal;
  decal.elemType = 10;
  decal.marks = {FxMarkDesc{}, FxMarkDesc{}};  // visualCount 2, but the member is 0
  decal.hasVisuals = false;
  fx->elems = {decal};
  ZoneWriter w;
  w.AddAsset(kFx, [fx](StreamWriter &s) { WriteFx(s, *fx); });
  // The 36 bytes of the effect itself: the name at 0, the element count at 16 and the element
  // array at 32. The value 0xFFFFFFFF in a pointer's place says that its data follows in the
  // stream.
  std::vector<uint8_t> expected(36, 0);
  Put32(expected, 0, 0xFFFFFFFFu);
  Put32(expected, 16, 1);
  Put32(expected, 32, 0xFFFFFFFFu);
  expected.push_back('e');
  expected.push_back(0);
  // One element takes 256 bytes, with its type at 180 and its visual count at 181. The two sample
  // arrays are marked at 184 and 188 and follow in that order, 96 bytes and then 48.
  std::vector<uint8_t> elem(256, 0);
  elem[180] = 10;
  elem[181] = 2;
  Put32(elem, 184, 0xFFFFFFFFu);
  Put32(elem, 188, 0xFFFFFFFFu);
  expected.insert(expected.end(), elem.begin(), elem.end());
  expected.insert(expected.end(), 96, 1);  // velSampleCount 0 still reads one sample
  expected.insert(expected.end(), 48, 2);
  EXPECT_EQ(AssetData(w, 1), expected);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const fx_t *f = DB_FindXAssetHeader(ASSET_TYPE_FX, "e", false, 0).fx;
  ASSERT_TRUE(f);
  // The count of 2 must not make the loader read marks: a member of 0 stays a null pointer.
  EXPECT_FALSE(f->elemDefs[0].visuals.markArray);
  UnloadDirect();
}

TEST_F(DatabaseTest, ImpactEffectTablesReferTo560Effects) {
  auto a = std::make_shared<FxDesc>(FxDesc{"impacts/a", {}});
  ImpactFxDesc impact;
  impact.name = "default";
  // The flat list becomes 16 rows of 35, so index 34 is the last effect of row 0, and 559 = 15 *
  // 35 + 34 is the last of row 15.
  impact.effects.assign(560, AssetRef<FxDesc>{});
  impact.effects[0] = Ref(a, true);
  impact.effects[34] = Ref(a, true);  // the same effect again: it takes the first use's alias slot
  impact.effects[559] = Ref(a, true);
  ZoneWriter w;
  w.AddAsset(kImpactFx, [impact](StreamWriter &s) { WriteImpactFx(s, impact); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const impact_fx_t *t = DB_FindXAssetHeader(ASSET_TYPE_IMPACT_FX, "default", false, 0).impactFx;
  ASSERT_TRUE(t && t->table);
  // The effect was written only inside the table, yet it is registered as an asset of its own and
  // can be found by name.
  const fx_t *fa = DB_FindXAssetHeader(ASSET_TYPE_FX, "impacts/a", false, 0).fx;
  EXPECT_EQ(t->table[0].effects[0], fa);
  EXPECT_EQ(t->table[0].effects[34], fa);
  EXPECT_EQ(t->table[15].effects[34], fa);
  EXPECT_FALSE(t->table[3].effects[3]);
  UnloadDirect();
}

TEST_F(DatabaseTest, CorruptEffectCountsAreZoneErrors) {
  ZoneWriter w;
  w.AddAsset(kFx, [](StreamWriter &s) {
    Record r(36);
    // The two element counts add up to 0x80000000, one more than a signed 32-bit integer can hold.
    // The stream ends after the 36 bytes, so no elements back them up.
    r.U32(16, 0x40000000);
    r.U32(20, 0x40000000);
    r.U32(32, kCodeInline);
    s.Data(r.bytes.data(), 36);
  });
  ExpectCorruptZone(w.Build());
}
