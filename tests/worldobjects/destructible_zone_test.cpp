// Destructible definitions from a fast file: the writer's image and the loaded record agree on
// every plain value the pieces and stages use, and the look-up by name finds the asset.
#include <gtest/gtest.h>

#include <memory>

#include "fixtures/db_fixture.h"
#include "worldobjects/worldobjects_public.h"
#include "zonewriter/zone_writer_destructible.h"

using namespace zonewriter;

namespace {
// Builds a zone in memory with two destructible definitions, loads it, and looks both up by name
// with useFastFile switched on. One is complete and must come back with its values, while the
// other counts pieces it lacks and must be refused. The dvar is set back and the zone unloaded at
// the end, so later tests start without either.
constexpr int kDestructible = 3;

TEST_F(DatabaseTest, AFastFileDefinitionIsFoundByNameWithItsValues) {
  auto model = std::make_shared<XModelDesc>();
  model->name = "tank_body";
  auto tread = std::make_shared<XModelDesc>();
  tread->name = "tank_tread";
  DestructibleDesc def;
  def.name = "dest_tank";
  def.clientOnly = true;
  def.pristineModel = Ref(model, true);
  DestructiblePieceDesc body;
  body.stages[0].model = Ref(model, true);
  body.health = 500;
  body.explosiveDamageScale = 1.5f;
  DestructiblePieceDesc left;
  left.stages[0].model = Ref(tread, true);
  // Descriptions hold fractions directly, unlike the percentages of the text files.
  left.stages[0].breakHealth = 0.5f;
  left.stages[1].model = Ref(tread, true);
  // The checks below expect this bit to read back as DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY.
  left.stages[1].flags = 1;
  left.health = 120;
  left.parentPiece = 0;
  left.parentDamage = 0.25f;
  left.bulletDamageScale = 0.5f;
  left.damageEntity = 0.1f;
  left.pieceLabel = "left_tread";
  def.pieces = {body, left};
  // A record counting pieces it does not hold.
  DestructibleDesc hollow;
  hollow.name = "dest_hollow";
  hollow.hasPieces = false;
  hollow.pieces = {body, body};
  ZoneWriter w;
  for (const char *s : {"", "left_tread"}) w.AddScriptString(s);
  // The lambda captures its own copy of the description, so it does not depend on the local
  // variable when the writer runs it.
  w.AddAsset(kDestructible, [def](StreamWriter &s) { WriteDestructible(s, def); });
  w.AddAsset(kDestructible, [hollow](StreamWriter &s) { WriteDestructible(s, hollow); });
  ASSERT_EQ(LoadDirect(w.Build()), "");

  Dvar_RegisterBool("useFastFile", true, DVAR_INIT, "Load from fast files");
  // Set explicitly as well, in case the dvar was already registered with another value.
  Dvar_SetBoolByName("useFastFile", true);
  const DestructibleDef *d = Destructible_FindDef("dest_tank");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->numPieces, 2);
  EXPECT_TRUE(Destructible_IsClientSide("dest_tank"));
  EXPECT_EQ(Destructible_GetPieceValues(&d->pieces[0]).health, 500);
  EXPECT_FLOAT_EQ(Destructible_GetPieceValues(&d->pieces[0]).explosiveDamageScale, 1.5f);
  const destructible_piece_values_t v = Destructible_GetPieceValues(&d->pieces[1]);
  EXPECT_EQ(v.health, 120);
  EXPECT_FLOAT_EQ(v.parentDamage, 0.25f);
  EXPECT_FLOAT_EQ(v.bulletDamageScale, 0.5f);
  EXPECT_FLOAT_EQ(v.damageEntity, 0.1f);
  EXPECT_EQ(Destructible_GetStageFlags(&d->pieces[1].stages[1]), DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY);
  // Half of 120 is 60, which still shows stage 0; 59 is just under the 0.5 limit and shows stage
  // 1.
  EXPECT_EQ(Destructible_GetPieceStage(d, 1, 60), 0);
  EXPECT_EQ(Destructible_GetPieceStage(d, 1, 59), 1);
  EXPECT_EQ(d->pieces[1].pieceLabel, Scr_FindLowercaseString("left_tread", SCRIPTINSTANCE_SERVER));
  // The asset is in the zone, but the look-up gives null rather than a record whose count of 2 has
  // no pieces behind it.
  EXPECT_EQ(Destructible_FindDef("dest_hollow"), nullptr);
  Dvar_SetBoolByName("useFastFile", false);
  UnloadDirect();
}

}  // namespace
