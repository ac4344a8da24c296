// Destructible definitions: pieces and their five damage stages.
#include <cstring>

#include "database/asset_fixture.h"
#include "fixtures/db_fixture.h"
#include "script/script_public.h"
#include "zonewriter/zone_writer_destructible.h"

using namespace zonewriter;

namespace {
constexpr int kSound = 9, kDestructible = 3;
std::shared_ptr<XModelDesc> Model(const std::string &name) {
  auto m = std::make_shared<XModelDesc>();
  m->name = name;
  return m;
}
}  // namespace

TEST_F(DatabaseTest, DestructiblePiecesAndStagesRoundTrip) {
  // One object stands behind both references to barrel below, so stage 0 can point back at the
  // slot of the pristine model.
  auto barrel = Model("barrel");
  DestructibleDesc def;
  def.name = "dest_barrel";
  def.pristineModel = Ref(barrel, true);
  DestructiblePieceDesc piece;
  piece.stages[0].model = Ref(barrel, true);  // the slot the pristine model reserved
  piece.stages[0].breakHealth = 50;
  piece.stages[1].model = Ref(Model("barrel_d1"));
  piece.stages[1].breakEffect = Ref(std::make_shared<FxDesc>(FxDesc{"barrel_break", {}}));
  piece.stages[1].breakSound = std::make_shared<std::string>("barrel_snd");
  piece.stages[1].breakNotify = "broke";
  piece.stages[4].spawnModels[2] = Ref(Model("barrel_lid"));
  piece.stages[4].loopSound = "fire_loop";
  piece.attachBone = "tag_lid";
  piece.attachBoneName = "tag_lid";
  piece.pieceLabel = "lid";
  auto constraints = std::make_shared<PhysConstraintsDesc>();
  constraints->name = "barrel_constraints";
  piece.physConstraint = Ref(constraints);
  piece.burnSound = piece.stages[1].breakSound;  // an earlier stub by offset code
  DestructiblePieceDesc empty;                   // every stage's members 0: nothing after its image
  def.pieces = {piece, empty};
  ZoneWriter w;
  for (const char *s : {"", "tag_lid", "lid"}) w.AddScriptString(s);
  auto snd = std::make_shared<SoundDesc>(SoundDesc{"barrel_snd", nullptr});
  // The sound comes ahead of the destructible, so the names in stage 1 and burnSound find a loaded
  // asset.
  w.AddAsset(kSound, [snd](StreamWriter &s) { WriteSound(s, *snd); });
  w.AddAsset(kDestructible, [def](StreamWriter &s) { WriteDestructible(s, def); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const DestructibleDef *d = DB_FindXAssetHeader(ASSET_TYPE_DESTRUCTIBLEDEF, "dest_barrel", false, 0).destructibleDef;
  ASSERT_TRUE(d && d->numPieces == 2);
  ASSERT_TRUE(d->pristineModel);
  // Compares addresses: stage 0 must hold the very model record of the pristine one, not another
  // of the same name.
  EXPECT_EQ(d->pieces[0].stages[0].model, d->pristineModel);
  float health;
  // breakHealth is read at byte 4 of the raw stage image; memcpy does this whatever the alignment
  // of those bytes.
  memcpy(&health, d->pieces[0].stages[0].raw + 4, 4);
  EXPECT_EQ(health, 50.0f);
  EXPECT_STREQ(d->pieces[0].stages[1].model->name, "barrel_d1");
  EXPECT_STREQ(d->pieces[0].stages[1].breakEffect->name, "barrel_break");
  const snd_alias_list_t *s = DB_FindXAssetHeader(ASSET_TYPE_SOUND, "barrel_snd", false, 0).sound;
  EXPECT_EQ(d->pieces[0].stages[1].breakSound, s);
  EXPECT_EQ(d->pieces[0].burnSound, s);
  EXPECT_STREQ(d->pieces[0].stages[1].breakNotify, "broke");
  EXPECT_STREQ(d->pieces[0].stages[4].loopSound, "fire_loop");
  EXPECT_STREQ(d->pieces[0].stages[4].spawnModel[2]->name, "barrel_lid");
  EXPECT_STREQ(d->pieces[0].attachBone, "tag_lid");
  EXPECT_STREQ(Scr_StringIdToText(d->pieces[0].attachBoneName, SCRIPTINSTANCE_SERVER), "tag_lid");
  EXPECT_STREQ(Scr_StringIdToText(d->pieces[0].pieceLabel, SCRIPTINSTANCE_SERVER), "lid");
  EXPECT_STREQ(d->pieces[0].physConstraint->name, "barrel_constraints");
  EXPECT_FALSE(d->pieces[1].stages[2].model);
  EXPECT_EQ(d->pieces[1].pieceLabel, 0);

  // The write lock is held from clearing the flags to the last check, as Mark_XAsset and the entry
  // lookups work on the shared table.
  Sys_LockWrite(&g_dbHashLock);
  // The flags are cleared by hand, so any that is set afterwards came from Mark_XAsset following
  // the references in stages 1 and 4 and in physConstraint.
  for (const char *name : {"barrel_d1", "barrel_lid"}) DB_FindXAssetEntry(ASSET_TYPE_XMODEL, name)->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_FX, "barrel_break")->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_PHYSCONSTRAINTS, "barrel_constraints")->inUse = 0;
  xasset_t asset{ASSET_TYPE_DESTRUCTIBLEDEF, {}};
  asset.header.destructibleDef = const_cast<DestructibleDef *>(d);
  Mark_XAsset(&asset);
  for (const char *name : {"barrel_d1", "barrel_lid"})
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_XMODEL, name)->inUse) << name;
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_FX, "barrel_break")->inUse);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_PHYSCONSTRAINTS, "barrel_constraints")->inUse);
  Sys_UnlockWrite(&g_dbHashLock);
  UnloadDirect();
}

TEST_F(DatabaseTest, DestructibleWithNoPiecesSetsTheMemberAndConsumesNothing) {
  DestructibleDesc def;
  def.name = "d";
  ZoneWriter w;
  w.AddAsset(kDestructible, [def](StreamWriter &s) { WriteDestructible(s, def); });
  // The record is 20 bytes and the name 2, the letter and its terminator; nothing follows for the
  // pieces.
  EXPECT_EQ(w.BuildContent().size(), 36u + 16 + 8 + 20 + 2);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const DestructibleDef *d = DB_FindXAssetHeader(ASSET_TYPE_DESTRUCTIBLEDEF, "d", false, 0).destructibleDef;
  ASSERT_TRUE(d);
  // The pointer is set even with no pieces, so numPieces and not a null test tells whether there
  // is anything to read.
  EXPECT_TRUE(d->pieces);
  EXPECT_EQ(d->numPieces, 0);
  UnloadDirect();
}

TEST_F(DatabaseTest, DestructibleByteLayoutIsTheImageThenItsPiecesThenTheirTexts) {
  DestructibleDesc def;
  def.name = "d";
  DestructiblePieceDesc piece;
  piece.stages[2].breakNotify = "n";
  piece.stages[2].breakHealth = 1.5f;
  piece.attachBone = "b";
  def.pieces = {piece};
  ZoneWriter w;
  w.AddScriptString("");
  w.AddAsset(kDestructible, [def](StreamWriter &s) { WriteDestructible(s, def); });
  std::vector<uint8_t> expected(20, 0);
  // Offsets in the record: the name code at 0, the piece count at 8, the code for the pieces at
  // 12.
  Put32(expected, 0, kCodeInline);
  Put32(expected, 8, 1);
  Put32(expected, 12, kCodeInline);
  expected.insert(expected.end(), {'d', 0});
  std::vector<uint8_t> image(248, 0);
  // A stage takes 40 bytes, so stage 2 starts at 80, with breakNotify 20 and breakHealth 4 bytes
  // in. Five stages end at 200, where attachBone sits.
  Put32(image, 80 + 20, kCodeInline);
  const float health = 1.5f;
  memcpy(image.data() + 80 + 4, &health, 4);
  Put32(image, 200, kCodeInline);
  expected.insert(expected.end(), image.begin(), image.end());
  // Texts come after the whole image, in member order: stage 2's notify before the bone name.
  expected.insert(expected.end(), {'n', 0, 'b', 0});
  EXPECT_EQ(AssetData(w, 1, 4), expected);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const DestructibleDef *d = DB_FindXAssetHeader(ASSET_TYPE_DESTRUCTIBLEDEF, "d", false, 0).destructibleDef;
  ASSERT_TRUE(d && d->numPieces == 1);
  EXPECT_STREQ(d->pieces[0].stages[2].breakNotify, "n");
  EXPECT_STREQ(d->pieces[0].attachBone, "b");
  EXPECT_FALSE(d->pieces[0].stages[2].loopSound);
  UnloadDirect();
}

TEST_F(DatabaseTest, CorruptDestructibleCountsAreZoneErrors) {
  struct Case {
    const char *what;
    // 0x80000000 is negative as a signed int. 0x00800000 is 8388608 pieces of 248 bytes,
    // 2080374784 in all: still within a signed 32-bit int, so it is the block's size that must
    // refuse it.
    uint32_t numPieces;
    // The zone has one script string, so 0 is the only index in range.
    uint16_t pieceLabel;
  };
  const Case cases[] = {
      {"negative piece count", 0x80000000u, 0},
      {"pieces beyond the block", 0x00800000u, 0},
      {"piece label beyond the script strings", 1, 7},
  };
  for (const Case &c : cases) {
    ZoneWriter w;
    w.AddScriptString("");
    w.AddAsset(kDestructible, [c](StreamWriter &s) {
      // Written by hand, since the count must be free to differ from the pieces that follow: one
      // piece goes out whatever numPieces says.
      Record r(20);
      r.U32(8, c.numPieces);
      r.U32(12, kCodeInline);
      s.Data(r.bytes.data(), 20);
      s.Push(kVirtualBlock);
      Record piece(248);
      piece.U16(244, c.pieceLabel);
      s.Data(piece.bytes.data(), 248);
      s.Pop();
    });
    ExpectCorruptZone(w.Build(), c.what);
  }
}
