// Client destructibles: model lists from the pieces' stages, local damage until pieces break with
// their debris, the server's hit events, the explosive-only rule, parents, burning, springs reaching
// the bone overrides, the kill-cam history, the tread piece and the game-state record.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "destructible_test_support.h"
#include "fixtures/drop_error.h"
#include "fixtures/print_capture.h"
#include "physics/physics_public.h"
#include "universal/universal_public.h"
#include "worldobjects/destructible_local.h"

namespace {
using destructible_test::WriteDef;
using destructible_test::WritePiece;

constexpr int kScriptMover = 6;
constexpr int kDestructibleFlag = 0x20000;
constexpr int kBullet = 1;
constexpr int kGrenadeSplash = 4;
constexpr int kBurned = 17;

// The client game as the destructibles see it: a table of entities and configstrings.
struct FakeClientGame {
  std::map<std::pair<int, int>, destructible_cl_entity_t> entities;
  std::map<int, std::string> configStrings;
  std::map<std::pair<int, int>, int> rebuilds, springRows;
  int time = 1000;
  bool killcam = false;
  int replayTime = 0;
};
FakeClientGame *g_game;

bool GetEntity(int lc, int ent, destructible_cl_entity_t *out) {
  auto it = g_game->entities.find({lc, ent});
  if (it == g_game->entities.end()) return false;
  *out = it->second;
  return true;
}
const char *GetConfigString(int, int index) {
  auto it = g_game->configStrings.find(index);
  return it == g_game->configStrings.end() ? "" : it->second.c_str();
}
void RebuildModel(int lc, int ent) { ++g_game->rebuilds[{lc, ent}]; }
void SetSpringRow(int lc, int ent, int row) { g_game->springRows[{lc, ent}] = row; }
int GetTime(int) { return g_game->time; }
bool KillcamPlaying(int) { return g_game->killcam; }
int ReplayTime(int) { return g_game->replayTime; }

// What the destructibles handed the debris launch, kept in place of the dyn-ents; a call's id is
// its index.
struct DebrisCall {
  int localClientNum;
  const XModel *model;
  float origin[3], launchPos[3], launchVel[3];
  int launchKind;
  int burnTime;  // -1 not burning
};
struct DebrisLog {
  int count;
  DebrisCall calls[16];
};
DebrisLog destructible_debrisLog;
uint16_t RecordDebris(int localClientNum, const XModel *model, const float origin[3], const float (*)[3],
                      const float launchPosition[3], const float launchVelocity[3], int meansOfDeath) {
  DebrisLog &log = destructible_debrisLog;
  if (log.count >= 16) return 0xffff;
  DebrisCall &call = log.calls[log.count];
  call.localClientNum = localClientNum;
  call.model = model;
  call.launchKind = meansOfDeath;
  call.burnTime = -1;
  for (int k = 0; k < 3; ++k) {
    call.origin[k] = origin[k];
    call.launchPos[k] = launchPosition[k];
    call.launchVel[k] = launchVelocity[k];
  }
  return static_cast<uint16_t>(log.count++);
}
void RecordDebrisBurning(uint16_t id, int burnTime) {
  if (id < destructible_debrisLog.count) destructible_debrisLog.calls[id].burnTime = burnTime;
}

class DestructibleClientTest : public destructible_test::DestructibleFiles {
 protected:
  void SetUp() override {
    DestructibleFiles::SetUp();
    g_game = &game_;
    destructibleCl_hooks = destructible_cl_hooks_t{};
    destructibleCl_hooks.getEntity = GetEntity;
    destructibleCl_hooks.getConfigString = GetConfigString;
    destructibleCl_hooks.rebuildModel = RebuildModel;
    destructibleCl_hooks.setSpringRow = SetSpringRow;
    destructibleCl_hooks.getTime = GetTime;
    destructibleCl_hooks.killcamPlaying = KillcamPlaying;
    destructibleCl_hooks.replayTime = ReplayTime;
    DestructibleCl_FreeAll();
    destructible_debrisLog = DebrisLog{};
    savedDebrisOps_ = destructible_debrisOps;
    destructible_debrisOps = destructible_debris_ops_t{RecordDebris, RecordDebrisBurning};
    msg_t clear{};
    uint8_t end[2] = {0xff, 0x03};
    clear.data = end;
    clear.cursize = clear.maxsize = 2;
    for (int lc = 0; lc < 2; ++lc) {
      clear.readcount = 0;
      Destructible_ReadGameState(&clear, lc);
    }
  }
  void TearDown() override {
    destructible_debrisOps = savedDebrisOps_;
    DestructibleCl_FreeAll();
    destructibleCl_hooks = destructible_cl_hooks_t{};
    g_game = nullptr;
    DestructibleFiles::TearDown();
  }
  // A destructible entity of the definition in slot 0 of the destructible configstrings.
  void AddEntity(int lc, int ent, const char *def, int eType = kScriptMover) {
    game_.configStrings[2963] = def;
    destructible_cl_entity_t e{};
    e.eType = eType;
    e.eFlags = kDestructibleFlag;
    e.origin[0] = 100.0f;
    game_.entities[{lc, ent}] = e;
  }
  std::vector<destructible_model_entry_t> Build(int lc, int ent, int attached = 0) {
    std::vector<destructible_model_entry_t> models(40);
    models[0] = {models_.Get("entity_model"), 0};
    for (int i = 1; i <= attached; ++i) models[i] = {models_.Get("attached"), 0};
    models.resize(static_cast<size_t>(DestructibleCl_Create(lc, ent, models.data(), 1 + attached, 40)));
    return models;
  }
  // A crate: base piece (health 100, stages at 50 % and 0 %), a lid (health 40, bullet scale 1,
  // debris when it breaks) hanging on tag_door and labelled "left_tread".
  void WriteCrate(const char *name, bool clientOnly, const std::string &extra = "") {
    WritePiece("crate_base", "\\model\\crate\\breakHealth\\50\\modelD1\\crate_d1\\breakHealthD1\\0");
    WritePiece("crate_lid",
               "\\model\\lid\\breakHealth\\50\\breakNotify\\lid_off\\modelD1\\phys_lid_d1\\breakHealthD1\\1"
               "\\spawnModel1\\phys_chunk\\spawnModel2\\chunk_without_preset");
    WriteDef(name, std::string(clientOnly ? "\\clientOnly\\1" : "") +
                       "\\piece0\\crate_base\\piece0Health\\100\\bulletDamageScale0\\1"
                       "\\piece1\\crate_lid\\piece1Health\\40\\bulletDamageScale1\\1\\piece1AttachBone\\tag_door"
                       "\\pieceLabel1\\left_tread" +
                       extra);
  }
  FakeClientGame game_;
  destructible_debris_ops_t savedDebrisOps_{};
};

const float kDir[3] = {1, 0, 0};
const float kPoint[3] = {100, 0, 0};

TEST_F(DestructibleClientTest, TheModelListFollowsThePiecesStages) {
  WriteCrate("crate", false);
  AddEntity(0, 70, "crate");
  std::vector<destructible_model_entry_t> models = Build(0, 70, 1);
  ASSERT_EQ(models.size(), 3u);
  EXPECT_STREQ(models[0].model->name, "crate");
  EXPECT_STREQ(models[1].model->name, "attached");
  EXPECT_STREQ(models[2].model->name, "lid");
  EXPECT_EQ(models[2].attachBone, Scr_FindLowercaseString("tag_door", SCRIPTINSTANCE_SERVER));
  destructible_t *record = DestructibleCl_Find(0, 70);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->health[0], 100);
  EXPECT_EQ(record->health[1], 40);
  // The tread piece's model index is its place in the list.
  EXPECT_EQ(DestructibleCl_FindPieceModelIndex(0, 70, Scr_FindLowercaseString("left_tread", SCRIPTINSTANCE_SERVER)),
            2);
  EXPECT_EQ(DestructibleCl_GetHitSurfaceKind(0, 70, 2), 32);
  EXPECT_EQ(DestructibleCl_GetHitSurfaceKind(0, 70, 0), 0);

  // Entities that are not destructible, or of another type, keep their list.
  struct Case {
    int eType, eFlags;
  } others[] = {{kScriptMover, 0}, {1, kDestructibleFlag}};
  for (const Case &c : others) {
    destructible_cl_entity_t e{};
    e.eType = c.eType;
    e.eFlags = c.eFlags;
    game_.entities[{0, 71}] = e;
    EXPECT_EQ(Build(0, 71).size(), 1u);
    EXPECT_EQ(DestructibleCl_Find(0, 71), nullptr);
  }
  // A missing definition leaves an ordinary model.
  AddEntity(0, 72, "no_such_definition");
  EXPECT_EQ(Build(0, 72).size(), 1u);
  EXPECT_EQ(DestructibleCl_Find(0, 72), nullptr);

  // A switched-off label drops its pieces on the rebuild it asks for; 0 empties the list.
  const uint16_t label = Scr_FindLowercaseString("left_tread", SCRIPTINSTANCE_SERVER);
  DestructibleCl_DisablePiecesByLabel(label);
  EXPECT_EQ((game_.rebuilds[{0, 70}]), 1);
  EXPECT_EQ(Build(0, 70).size(), 1u);
  EXPECT_EQ(DestructibleCl_FindPieceModelIndex(0, 70, label), -1);
  DestructibleCl_DisablePiecesByLabel(0);
  EXPECT_EQ(Build(0, 70).size(), 2u);
}

TEST_F(DestructibleClientTest, ClientOnlyDamageBreaksPiecesAndLaunchesTheirDebris) {
  WriteCrate("crate_local", true);
  AddEntity(0, 1030, "crate_local");
  ASSERT_EQ(Build(0, 1030).size(), 2u);
  destructible_t *record = DestructibleCl_Find(0, 1030);
  ASSERT_NE(record, nullptr);

  // The lid is model 1: its piece takes the bullets.
  DestructibleCl_Damage(0, 1030, 1, kDir, kPoint, 10, kBullet);
  EXPECT_EQ(record->health[1], 30);
  EXPECT_EQ((game_.rebuilds[{0, 1030}]), 0);
  DestructibleCl_Damage(0, 1030, 1, kDir, kPoint, 15, kBullet);
  EXPECT_EQ(record->health[1], 15);
  EXPECT_EQ(Destructible_GetPieceStage(record->def, 1, 15), 1);
  EXPECT_EQ((game_.rebuilds[{0, 1030}]), 1);
  // Leaving the pristine stage throws the stage's debris: one with a preset is launched, the
  // other is reported.
  ASSERT_EQ(destructible_debrisLog.count, 1);
  EXPECT_STREQ(destructible_debrisLog.calls[0].model->name, "phys_chunk");
  EXPECT_EQ(destructible_debrisLog.calls[0].burnTime, -1);
  EXPECT_EQ(destructible_debrisLog.calls[0].launchKind, kBullet);

  PrintCapture capture;
  DestructibleCl_Damage(0, 1030, 1, kDir, kPoint, 100, kBullet);
  EXPECT_EQ(record->health[1], -1);
  // Gone: its last model has a preset and flies off itself.
  ASSERT_EQ(destructible_debrisLog.count, 2);
  EXPECT_STREQ(destructible_debrisLog.calls[1].model->name, "phys_lid_d1");
  EXPECT_EQ(Build(0, 1030).size(), 1u);
  // The base piece is model 0 whatever is gone; further damage to a gone piece does nothing.
  DestructibleCl_Damage(0, 1030, 0, kDir, kPoint, 60, kBullet);
  EXPECT_EQ(record->health[0], 40);
  const int rebuilds = game_.rebuilds[{0, 1030}];
  DestructibleCl_DamagePiece(record, 1, 5, kPoint, kDir, kBullet, true);
  EXPECT_EQ(record->health[1], -1);
  EXPECT_EQ((game_.rebuilds[{0, 1030}]), rebuilds);
  // A hit part past the pieces reaches none.
  DestructibleCl_Damage(0, 1030, 5, kDir, kPoint, 60, kBullet);
  EXPECT_EQ(record->health[0], 40);
}

TEST_F(DestructibleClientTest, SpawnModelsWithoutPresetWarnAndOnlyTheFirstLocalClientLaunches) {
  WriteCrate("crate_split", true);
  for (int lc = 0; lc < 2; ++lc) {
    AddEntity(lc, 1040, "crate_split");
    Build(lc, 1040);
  }
  PrintCapture capture;
  DestructibleCl_Damage(0, 1040, 1, kDir, kPoint, 30, kBullet);
  EXPECT_NE(capture.Text().find("Spawn model chunk_without_preset for destructible crate_split doesn't have "
                                "physPreset.\n"),
            std::string::npos)
      << capture.Text();
  EXPECT_EQ(destructible_debrisLog.count, 1);
  DestructibleCl_Damage(1, 1040, 1, kDir, kPoint, 30, kBullet);
  EXPECT_EQ(DestructibleCl_Find(1, 1040)->health[1], 10);
  EXPECT_EQ(destructible_debrisLog.count, 1);
}

TEST_F(DestructibleClientTest, NetworkedPiecesChangeOnlyByTheServersHitEvents) {
  WriteCrate("crate_net", false);
  AddEntity(0, 80, "crate_net");
  Build(0, 80);
  destructible_t *record = DestructibleCl_Find(0, 80);
  DestructibleCl_Damage(0, 80, 1, kDir, kPoint, 1000, kBullet);
  EXPECT_EQ(record->health[1], 40);
  EXPECT_EQ((game_.rebuilds[{0, 80}]), 0);

  // The server says: base at stage 1, lid gone.
  uint32_t masks[5] = {0, 1u << 0, 0, 0, 0};
  DestructibleCl_HandleHitEvent(0, 50, 80, kPoint, kDir, masks, kBullet);
  EXPECT_EQ(record->health[0], 49);
  EXPECT_EQ(record->health[1], -1);
  EXPECT_GE((game_.rebuilds[{0, 80}]), 1);
  // A mask that gives more health than the client has leaves the piece alone.
  uint32_t healthier[5] = {0x3, 0, 0, 0, 0};
  DestructibleCl_HandleHitEvent(0, 51, 80, kPoint, kDir, healthier, kGrenadeSplash);
  EXPECT_EQ(record->health[0], 49);
  EXPECT_EQ(record->health[1], -1);
  // Events for entities without a record are ignored.
  DestructibleCl_HandleHitEvent(0, 50, 81, kPoint, kDir, masks, kBullet);
  EXPECT_EQ(DestructibleCl_Find(0, 81), nullptr);
}

// A fast file's definition may count more pieces than a record keeps: a hit model past the gone
// pieces reads no health beyond the record's 32 (the bounds sanitizer sees the reads it was) and
// names no piece.
TEST_F(DestructibleClientTest, AHitPastTheRecordsPiecesNamesNone) {
  std::vector<destructible_piece_t> pieces(DESTRUCTIBLE_MAX_PIECES + 8);
  pieces[0].stages[0].model = models_.Get("base");
  int full = 100;
  memcpy(pieces[0].raw + DESTRUCTIBLE_PIECE_HEALTH, &full, sizeof(full));
  DestructibleDef def{};
  def.name = "wide";
  def.numPieces = static_cast<int>(pieces.size());
  def.pieces = pieces.data();
  def.clientOnly = 1;
  AddEntity(0, 90, "");
  destructible_t *record = DestructibleCl_SpawnClientOnly(0, 90, &def);
  ASSERT_NE(record, nullptr);
  record->health[0] = 100;
  for (int hitPart : {1, 5, 31}) {
    DestructibleCl_Damage(0, 90, hitPart, kDir, kPoint, 10, kBullet);
    EXPECT_EQ(record->health[0], 100) << hitPart;
  }
  EXPECT_EQ((game_.rebuilds[{0, 90}]), 0);
  DestructibleCl_Free(record);
}

TEST_F(DestructibleClientTest, HealthFromStageMasks) {
  WriteCrate("crate_masks", false);
  const DestructibleDef *def = Destructible_FindDef("crate_masks");
  ASSERT_NE(def, nullptr);
  struct Case {
    uint32_t masks[5];
    int piece, health;
  } cases[] = {
      {{1, 0, 0, 0, 0}, 0, 100},
      {{0, 1, 0, 0, 0}, 0, 49},   // highest health showing stage 1: (int)(100 x 0.5) - 1
      {{0, 0, 1, 0, 0}, 0, -1},   // stage 1's share is 0: (int)0 - 1
      {{0, 0, 0, 0, 0}, 0, -1},
      {{0, 2, 0, 0, 0}, 1, 19},
  };
  for (const Case &c : cases) EXPECT_EQ(DestructibleCl_HealthFromMasks(def, c.piece, c.masks), c.health) << c.piece;
}

TEST_F(DestructibleClientTest, ExplosiveOnlyStagesStopOtherDamage) {
  WritePiece("armour", "\\model\\a0\\breakHealth\\75\\modelD1\\a1\\breakHealthD1\\50\\explosiveDamageOnlyD1\\1"
                       "\\modelD2\\a2\\breakHealthD2\\0");
  WritePiece("base", "\\model\\b0");
  WriteDef("armoured", "\\clientOnly\\1\\piece0\\base\\piece0Health\\100\\piece1\\armour\\piece1Health\\100");
  AddEntity(0, 90, "armoured");
  Build(0, 90);
  destructible_t *record = DestructibleCl_Find(0, 90);
  struct Case {
    int start, damage, mod, expected;
  } cases[] = {
      // Crossing into the explosive-only stage by a bullet stops one point above its threshold.
      {100, 60, kBullet, 51},
      // Destroying it outright by a bullet stops there too.
      {100, 500, kBullet, 51},
      // Inside the explosive-only stage bullets do nothing.
      {60, 30, kBullet, 60},
      // Grenade splash passes the rule.
      {100, 60, kGrenadeSplash, 40},
      {60, 30, kGrenadeSplash, 30},
      // Within the first stage the rule does not bite.
      {100, 10, kBullet, 90},
  };
  for (const Case &c : cases) {
    record->health[1] = static_cast<int16_t>(c.start);
    DestructibleCl_DamagePiece(record, 1, c.damage, kPoint, kDir, c.mod, true);
    EXPECT_EQ(record->health[1], c.expected) << c.start << " - " << c.damage << " by " << c.mod;
  }
}

TEST_F(DestructibleClientTest, ParentsPassDamageOnAndNoPieceIsItsOwnChild) {
  WritePiece("p", "\\model\\m\\breakHealth\\0");
  // Piece 0 names itself as parent (the default) with a share: that share must not loop.
  WriteDef("family", "\\clientOnly\\1\\piece0\\p\\piece0Health\\100\\parentDamage0\\100"
                     "\\piece1\\p\\piece1Health\\100\\parentPiece1\\0\\parentDamage1\\50"
                     "\\piece2\\p\\piece2Health\\100\\parentPiece2\\1\\parentDamage2\\50");
  AddEntity(0, 91, "family");
  Build(0, 91);
  destructible_t *record = DestructibleCl_Find(0, 91);
  DestructibleCl_DamagePiece(record, 0, 40, kPoint, kDir, kBullet, true);
  EXPECT_EQ(record->health[0], 60);
  EXPECT_EQ(record->health[1], 80);
  EXPECT_EQ(record->health[2], 90);
  DestructibleCl_DamagePiece(record, 0, 40, kPoint, kDir, kBullet, false);
  EXPECT_EQ(record->health[1], 80);
}

// The client's time follows the server's, which can jump across the int range: a fire lit at one
// end is out and fully charred at the other, and a jump back neither ends it nor chars it.
TEST_F(DestructibleClientTest, BurningAgesAcrossTheWholeClockRange) {
  WriteCrate("crate_burn", true);
  const struct {
    int lit, now;
    bool out;
    float fraction;
  } cases[] = {
      {-2000000000, 2000000000, true, 1.0f},
      {INT_MIN + 1, INT_MAX, true, 1.0f},
      {2000000000, -2000000000, false, 0.0f},
      {INT_MAX, INT_MIN + 1, false, 0.0f},
  };
  int entity = 120;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lit << " to " << c.now);
    AddEntity(0, entity, "crate_burn");
    Build(0, entity);
    destructible_t *record = DestructibleCl_Find(0, entity++);
    ASSERT_TRUE(record);
    game_.time = c.lit;
    DestructibleCl_DamagePiece(record, 1, 1, kPoint, kDir, kBurned, false);
    ASSERT_EQ(record->pieceBurn[1].burnTime, c.lit);
    game_.time = c.now;
    EXPECT_FLOAT_EQ(DestructibleCl_GetBurnFraction(record), c.fraction);
    DestructibleCl_Frame(301);
    EXPECT_EQ(record->pieceBurn[1].burnTime == 0, c.out);
  }
}

// Frames longer than the check's period (a time scale) add more than each check takes off: after
// hours of them the fires are still checked every frame, where the sum wrapped and they stopped.
TEST_F(DestructibleClientTest, FiresAreCheckedAfterHoursOfLongFrames) {
  WriteCrate("crate_burn", true);
  AddEntity(0, 93, "crate_burn");
  Build(0, 93);
  destructible_t *record = DestructibleCl_Find(0, 93);
  for (int i = 0; i < 460000; ++i) DestructibleCl_Frame(5000);  // 4700 ms more than is checked each
  DestructibleCl_DamagePiece(record, 1, 1, kPoint, kDir, kBurned, false);
  ASSERT_EQ(record->pieceBurn[1].burnTime, 1000);
  game_.time = 1000 + 60001;
  DestructibleCl_Frame(5000);
  EXPECT_EQ(record->pieceBurn[1].burnTime, 0);
}

TEST_F(DestructibleClientTest, BurningTakesOnePointPerPieceAndChars) {
  WriteCrate("crate_burn", true);
  AddEntity(0, 92, "crate_burn");
  Build(0, 92);
  destructible_t *record = DestructibleCl_Find(0, 92);
  // The lid catches fire first; the entity's fire starts once, with it.
  DestructibleCl_DamagePiece(record, 1, 1, kPoint, kDir, kBurned, false);
  EXPECT_EQ(record->health[1], 39);
  EXPECT_EQ(record->burnStart, 1000);
  EXPECT_EQ(record->pieceBurn[1].burnTime, 1000);
  // A burn of damage 1 takes exactly one point from every piece.
  DestructibleCl_Damage(0, 92, 0, kDir, kPoint, 1, kBurned);
  EXPECT_EQ(record->health[0], 99);
  EXPECT_EQ(record->health[1], 38);
  EXPECT_EQ(record->pieceBurn[0].burnTime, 0);
  EXPECT_FLOAT_EQ(DestructibleCl_GetBurnFraction(record), 0.0f);
  game_.time = 3500;
  EXPECT_FLOAT_EQ(DestructibleCl_GetBurnFraction(record), 0.5f);
  game_.time = 20000;
  EXPECT_FLOAT_EQ(DestructibleCl_GetBurnFraction(record), 1.0f);
  // Burning pieces throw burning debris.
  DestructibleCl_Damage(0, 92, 1, kDir, kPoint, 20, kBullet);
  ASSERT_EQ(destructible_debrisLog.count, 1);
  EXPECT_EQ(destructible_debrisLog.calls[0].burnTime, 5000);
  // A minute after its last burn the piece goes out (checked every 300 ms).
  game_.time = 1000 + 60001;
  DestructibleCl_Frame(301);
  EXPECT_EQ(record->pieceBurn[1].burnTime, 0);
  EXPECT_EQ(record->burnStart, 1000);
}

// A piece on tag_door whose first constraint has the kind, power, damping and the other values.
void AddConstraint(const char *name, int type, float power, float damp, float pitchOrShakeX, float yawOrShakeY,
                   float shakeZ, float spin) {
  static std::map<std::string, phys_constraints_t> store;
  phys_constraints_t &c = store[name];
  c = phys_constraints_t{};
  c.name = name;
  c.constraints[0].type = type;
  const float values[] = {damp, power, pitchOrShakeX, yawOrShakeY, shakeZ, spin};
  const int offsets[] = {108, 112, 116, 120, 124, 128};
  for (int i = 0; i < 6; ++i) memcpy(c.constraints[0].raw + offsets[i], &values[i], sizeof(float));
  Hunk_AddFileData(name, 8, &c, [](int size) { return Hunk_AllocAlign(size, 8); });
}

TEST_F(DestructibleClientTest, SpringImpulsesReachTheBoneOverridesAndDieDown) {
  AddConstraint("shake", 6, 20.0f, 4.0f, 1.0f, 1.0f, 1.0f, 0.0f);
  WriteCrate("crate_spring", true, "\\physConstraint1\\shake");
  AddEntity(0, 93, "crate_spring");
  Build(0, 93);
  destructible_t *record = DestructibleCl_Find(0, 93);
  const int pool = DestructibleCl_PoolIndex(record);
  destructible_bone_override_t overrides[32];
  EXPECT_EQ(DestructibleCl_GetBoneOverrides(pool, overrides, 32), 0);

  // A burn turns the bone on its first and third axes only.
  DestructibleCl_Damage(0, 93, 1, kDir, kPoint, 1, kBurned);
  ASSERT_NE(record->springRow, 0);
  EXPECT_EQ((game_.springRows[{0, 93}]), record->springRow);
  DestructibleCl_Frame(50);
  ASSERT_EQ(DestructibleCl_GetBoneOverrides(pool, overrides, 32), 1);
  EXPECT_EQ(overrides[0].bone, Scr_FindLowercaseString("tag_door", SCRIPTINSTANCE_SERVER));
  EXPECT_GT(std::fabs(overrides[0].angles[0]), 0.0f);
  EXPECT_EQ(overrides[0].angles[1], 0.0f);
  EXPECT_GT(std::fabs(overrides[0].angles[2]), 0.0f);

  // The spring settles: its entry and row go, and the entity hears of it.
  for (int i = 0; i < 400 && record->springRow; ++i) DestructibleCl_Frame(50);
  EXPECT_EQ(record->springRow, 0);
  EXPECT_EQ((game_.springRows[{0, 93}]), 0);
  EXPECT_EQ(DestructibleCl_GetBoneOverrides(pool, overrides, 32), 0);

  // A hit off the centre pushes about the torque; freeing the record frees its row.
  const float off[3] = {100, 0, 10};
  const float side[3] = {0, 1, 0};
  DestructibleCl_Damage(0, 93, 1, side, off, 1, kBullet);
  ASSERT_NE(record->springRow, 0);
  DestructibleCl_Release(0, 93);
  EXPECT_EQ((game_.springRows[{0, 93}]), 0);
  EXPECT_EQ(DestructibleCl_GetBoneOverrides(pool, overrides, 32), 0);
}

TEST_F(DestructibleClientTest, ALaunchConstraintOfPitch90ThrowsStraightDown) {
  AddConstraint("launch_down", 7, 300.0f, 0.0f, 90.0f, 0.0f, 0.0f, 0.0f);
  WriteCrate("crate_launch", true, "\\physConstraint1\\launch_down");
  AddEntity(0, 94, "crate_launch");
  Build(0, 94);
  DestructibleCl_Damage(0, 94, 1, kDir, kPoint, 30, kBullet);
  ASSERT_EQ(destructible_debrisLog.count, 1);
  const DebrisCall &call = destructible_debrisLog.calls[0];
  EXPECT_NEAR(call.launchVel[0], 0.0f, 1e-3f);
  EXPECT_NEAR(call.launchVel[1], 0.0f, 1e-3f);
  EXPECT_NEAR(call.launchVel[2], -300.0f, 1e-3f);
}

TEST_F(DestructibleClientTest, TheKillCamHistoryStartsPristine) {
  WriteCrate("crate_cam", false);
  AddEntity(0, 95, "crate_cam");
  Build(0, 95);
  destructible_t *record = DestructibleCl_Find(0, 95);
  uint32_t broken[5] = {0, 1, 0, 0, 0};
  game_.time = 2000;
  DestructibleCl_HandleHitEvent(0, 50, 95, kPoint, kDir, broken, kBullet);
  EXPECT_EQ(record->pendingStates[0].masks[0], 0x7fffffffu);
  EXPECT_EQ(record->pendingStates[0].time, 1);
  EXPECT_EQ(record->health[0], 49);
  // Replaying to a time before the hit puts every piece back.
  game_.replayTime = 1500;
  DestructibleCl_ApplyPendingStates(0);
  EXPECT_EQ(record->health[0], 100);
  EXPECT_EQ(record->health[1], 40);
  // While the kill-cam plays nothing is recorded.
  game_.killcam = true;
  game_.time = 3000;
  DestructibleCl_HandleHitEvent(0, 50, 95, kPoint, kDir, broken, kBullet);
  EXPECT_EQ(record->pendingStates[4].time, 0);
}

TEST_F(DestructibleClientTest, ThePoolRunsOutWithItsError) {
  WriteCrate("crate_pool", true);
  for (int i = 0; i < DESTRUCTIBLE_CL_POOL_SIZE; ++i) {
    AddEntity(0, 100 + i, "crate_pool");
    Build(0, 100 + i);
  }
  AddEntity(0, 300, "crate_pool");
  EXPECT_EQ(DropError([&] { Build(0, 300); }), "Ran out of cg destructibles");
  // A record is keyed by entity and local client: asking again gives the same one.
  Build(0, 100);
  DestructibleCl_Release(0, 101);
  Build(0, 300);
  EXPECT_NE(DestructibleCl_Find(0, 300), nullptr);
}

TEST_F(DestructibleClientTest, ExplosionsFallOffWithDistanceOnClientOnlyDestructibles) {
  WritePiece("blast_piece", "\\model\\m\\breakHealth\\0");
  WriteDef("blast", "\\clientOnly\\1\\piece0\\blast_piece\\piece0Health\\1000\\explosiveDamageScale0\\2"
                    "\\damageEntity0\\50");
  WriteDef("blast_net", "\\piece0\\blast_piece\\piece0Health\\1000\\explosiveDamageScale0\\2");
  AddEntity(0, 96, "blast");
  Build(0, 96);
  destructible_t *record = DestructibleCl_Find(0, 96);
  // The piece sits at the entity's origin (100, 0, 0); maximum 100, minimum 20, radius 200.
  struct Case {
    float x;  // of the explosion
    int health;
    float entityDamage;
  } cases[] = {
      {100, 1000 - 200, 100},  // at the piece: the maximum, times the scale
      {0, 1000 - 120, 60},     // half the radius away: (20 + 0.5 x 80) x 2
      {-100, 1000, 0},         // exactly at the radius: nothing
  };
  for (const Case &c : cases) {
    record->health[0] = 1000;
    const float origin[3] = {c.x, 0, 0};
    EXPECT_FLOAT_EQ(DestructibleCl_RadiusDamage(0, 96, origin, 100, 20, 200, kGrenadeSplash), c.entityDamage) << c.x;
    EXPECT_EQ(record->health[0], c.health) << c.x;
  }
  // A networked destructible takes no client explosion.
  AddEntity(0, 97, "blast_net");
  Build(0, 97);
  const float at[3] = {100, 0, 0};
  EXPECT_EQ(DestructibleCl_RadiusDamage(0, 97, at, 100, 20, 200, kGrenadeSplash), 0.0f);
  EXPECT_EQ(DestructibleCl_Find(0, 97)->health[0], 1000);
}

// ---- game-state record ----

struct Message {
  uint8_t bytes[4096] = {};
  msg_t msg{};
  Message() {
    msg.data = bytes;
    msg.maxsize = sizeof(bytes);
  }
};

TEST_F(DestructibleClientTest, GameStateEntriesGiveTheFirstBuildItsHealths) {
  WriteCrate("crate_state", false);
  destructible_t records[40] = {};
  const DestructibleDef *def = Destructible_FindDef("crate_state");
  for (int i = 0; i < 40; ++i) {
    records[i].entityNumber = 200 + i;
    records[i].def = def;
    records[i].health[0] = 100;
    records[i].health[1] = static_cast<int16_t>(i == 0 ? 35 : 10);  // 35 still shows stage 0
  }
  records[3].entityNumber = DESTRUCTIBLE_NO_ENTITY;
  Message m;
  Destructible_WriteGameStateRecords(&m.msg, records, 40);
  // 38 changed records in use: only the first 32 are written, then the end.
  EXPECT_EQ(m.msg.cursize, 32 * (2 + 1 + 2 * 2) + 2);
  m.msg.readcount = 0;
  Destructible_ReadGameState(&m.msg, 0);
  EXPECT_EQ(DestructibleCl_FindGameStateRecord(0, 200), nullptr);
  const destructible_game_state_entry_t *entry = DestructibleCl_FindGameStateRecord(0, 201);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->pieceCount, 2);
  EXPECT_EQ(entry->health[1], 10);
  EXPECT_EQ(DestructibleCl_FindGameStateRecord(0, 203), nullptr);
  EXPECT_EQ(DestructibleCl_FindGameStateRecord(1, 201), nullptr);

  AddEntity(0, 201, "crate_state");
  EXPECT_EQ(Build(0, 201).size(), 2u);
  EXPECT_EQ(DestructibleCl_Find(0, 201)->health[1], 10);
  EXPECT_EQ(DestructibleCl_FindGameStateRecord(0, 201), nullptr);

  // No damaged destructible: the record is the two bytes of 1023.
  Message empty;
  Destructible_WriteGameState(&empty.msg);
  EXPECT_EQ(empty.msg.cursize, 2);
  EXPECT_EQ(empty.bytes[0], 0xff);
  EXPECT_EQ(empty.bytes[1], 0x03);
}

TEST_F(DestructibleClientTest, GameStateReaderStaysInsideItsStore) {
  // 40 entries with 40 healths each and no end: the store keeps 32 entries of 32 healths and the
  // reader stops at the end of the message.
  Message m;
  for (int e = 0; e < 40; ++e) {
    MSG_WriteShort(&m.msg, 300 + e);
    MSG_WriteByte(&m.msg, 40);
    for (int p = 0; p < 40; ++p) MSG_WriteShort(&m.msg, p);
  }
  m.msg.readcount = 0;
  Destructible_ReadGameState(&m.msg, 0);
  EXPECT_TRUE(m.msg.overflowed);
  ASSERT_NE(DestructibleCl_FindGameStateRecord(0, 331), nullptr);
  EXPECT_EQ(DestructibleCl_FindGameStateRecord(0, 331)->pieceCount, 32);
  EXPECT_EQ(DestructibleCl_FindGameStateRecord(0, 331)->health[31], 31);
  EXPECT_EQ(DestructibleCl_FindGameStateRecord(0, 332), nullptr);

  // An entry cut short is dropped; a later read replaces the store.
  Message cut;
  MSG_WriteShort(&cut.msg, 400);
  MSG_WriteByte(&cut.msg, 3);
  MSG_WriteShort(&cut.msg, 7);
  cut.msg.readcount = 0;
  Destructible_ReadGameState(&cut.msg, 0);
  EXPECT_EQ(DestructibleCl_FindGameStateRecord(0, 400), nullptr);
  EXPECT_EQ(DestructibleCl_FindGameStateRecord(0, 300), nullptr);
  EXPECT_FALSE(DestructibleCl_RemoveGameStateRecord(0, 400));
}

// The entity's model instance as the piece bodies see it: model 0 has only its root, model 1
// also holds tag_door (bone 2 of the instance, standing at (5, 0, 0)), whose constraints hang the
// door on the world while its health lies in (0, 30].
struct DollInstance {
  static const XModel *models[2];
  static const XModel *Model(int, int, int modelNumber) {
    return modelNumber >= 0 && modelNumber < 2 ? models[modelNumber] : nullptr;
  }
  static bool BonePose(int, int, int modelNumber, const char *name, int *bone, float *position, float *quat) {
    if (modelNumber != 1 || std::strcmp(name, "tag_door")) return false;
    *bone = 2;
    position[0] = 5.0f;
    position[1] = position[2] = 0.0f;
    quat[0] = quat[1] = quat[2] = 0.0f;
    quat[3] = 1.0f;
    return true;
  }
};
const XModel *DollInstance::models[2];

class DestructiblePieceDollTest : public DestructibleClientTest {
 protected:
  void SetUp() override {
    DestructibleClientTest::SetUp();
    XDoll_Init();
    Phys_LeastSetSchedule({0.0f, -1, false});
    Phys_RunToTime(0);
    rootNames_[0] = Scr_InternLowercaseString("tag_origin");
    doorNames_[0] = rootNames_[0];
    doorNames_[1] = Scr_InternLowercaseString("tag_door");
    base_.name = "doll_base";
    base_.numBones = 1;
    base_.boneNames = rootNames_;
    hinge_.name = "doll_hinge";
    hinge_.numBones = 2;
    hinge_.boneNames = doorNames_;
    hinge_.physPreset = &preset_;
    hinge_.physConstraints = &constraints_;
    for (int k = 0; k < 3; ++k) hinge_.mins[k] = -1.0f, hinge_.maxs[k] = 1.0f;
    phys_constraint_t &c = constraints_.constraints[0];
    c.type = 1;
    c.bone1_name = "tag_door";
    c.bone2_name = "parent";
    const int window[2] = {0, 30};
    std::memcpy(c.raw + 96, window, sizeof(window));
    constraints_.count = 1;
    DollInstance::models[0] = &base_;
    DollInstance::models[1] = &hinge_;
    const xdoll_client_hooks_t hooks = {DollInstance::Model, DollInstance::BonePose};
    XDoll_SetClientHooks(&hooks);
    Dvar_RegisterFloat("dynEnt_bulletForce", 800.0f, 0.0f, 1000000.0f, DVAR_CHEAT, "Force of bullets on pieces");
    Dvar_SetFloatByName("dynEnt_bulletForce", 800.0f);
  }
  void TearDown() override {
    DestructibleCl_FreeAll();
    XDoll_Init();
    XDoll_SetClientHooks(nullptr);
    Phys_LeastSetSchedule({0.0f, -1, false});
    Phys_RunToTime(0);
    DestructibleClientTest::TearDown();
  }
  // The door bone's x one second after the doll was made, as the skeleton step writes it.
  static float DoorXAfterOneSecond(int handle) {
    Phys_RunToTime(1000);
    XDoll_Frame(1000);
    dobj_anim_mat_t mats[4] = {};
    const uint32_t wanted[4] = {0xF0000000u, 0, 0, 0};
    uint32_t set[4] = {};
    const float viewOffset[3] = {};
    phys_skeleton_t skeleton{mats, 4, wanted, set, viewOffset};
    XDoll_WriteBonePoses(0, handle, &skeleton);
    EXPECT_EQ(set[0], 0x20000000u) << "the door bone, and only it, follows its body";
    return mats[2].trans[0];
  }
  uint16_t rootNames_[1] = {}, doorNames_[2] = {};
  XModel base_{}, hinge_{};
  PhysPreset preset_{};
  phys_constraints_t constraints_{};
};

TEST_F(DestructiblePieceDollTest, AHitInsideTheWindowHangsThePieceOnABodyAndPushesIt) {
  struct Case {
    const char *name;
    bool clientOnly;
    int startHealth, damage, meansOfDeath;
    bool doll;
    float pushedX;  // the body's speed along the hit: dynEnt_bulletForce x 0.001 (x 0.01 burned)
  };
  const Case cases[] = {
      {"a bullet that stays above the window", true, 36, 5, kBullet, false, 0.0f},
      {"a bullet into the window", true, 31, 1, kBullet, true, 0.8f},
      {"a bullet at the window's bottom", true, 1, 1, kBullet, false, 0.0f},
      {"flames into the window", true, 31, 1, kBurned, true, 0.008f},
      {"a bullet on a networked piece already inside the window", false, 30, 10, kBullet, true, 0.8f},
      {"a bullet on a networked piece above the window", false, 40, 10, kBullet, false, 0.0f},
  };
  int ent = 1100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ++ent;
    const std::string def = std::string("crate_doll_") + std::to_string(ent);
    WriteCrate(def.c_str(), c.clientOnly);
    AddEntity(0, ent, def.c_str());
    Build(0, ent);
    destructible_t *record = DestructibleCl_Find(0, ent);
    ASSERT_NE(record, nullptr);
    record->health[1] = static_cast<int16_t>(c.startHealth);
    Phys_RunToTime(0);
    const int bodies = Phys_LeastBodyCount();
    DestructibleCl_Damage(0, ent, 1, kDir, kPoint, c.damage, c.meansOfDeath);
    const int handle = record->xdolls[1];
    EXPECT_EQ(record->xdolls[0], 0) << "the base piece's model has no constraints";
    EXPECT_EQ((record->flags & DESTRUCTIBLE_FLAG_DOLL_TOUCHED) != 0, c.doll);
    if (!c.doll) {
      EXPECT_EQ(handle, 0);
      EXPECT_EQ(Phys_LeastBodyCount(), bodies);
      DestructibleCl_Free(record);
      continue;
    }
    ASSERT_GT(handle, 0);
    EXPECT_EQ(XDoll_BodyCount(handle), 1) << "made on the model that holds the attach bone";
    EXPECT_EQ(Phys_LeastBodyCount(), bodies + 1);
    EXPECT_NEAR(DoorXAfterOneSecond(handle), 5.0f + c.pushedX, 1e-4f);
    DestructibleCl_Free(record);
    EXPECT_EQ(XDoll_RefCount(handle), 0) << "freeing the record frees its doll";
    EXPECT_EQ(Phys_LeastBodyCount(), bodies);
  }
}

TEST_F(DestructiblePieceDollTest, LaterHitsPushTheSameDollAndAGonePieceLetsItGo) {
  WriteCrate("crate_doll_again", true);
  AddEntity(0, 1200, "crate_doll_again");
  Build(0, 1200);
  destructible_t *record = DestructibleCl_Find(0, 1200);
  ASSERT_NE(record, nullptr);
  const int bodies = Phys_LeastBodyCount();
  DestructibleCl_Damage(0, 1200, 1, kDir, kPoint, 10, kBullet);
  const int handle = record->xdolls[1];
  ASSERT_GT(handle, 0);
  // A second hit inside the window (it crosses into stage 1) pushes the same body again.
  DestructibleCl_Damage(0, 1200, 1, kDir, kPoint, 15, kBullet);
  EXPECT_EQ(record->xdolls[1], handle);
  EXPECT_EQ(XDoll_RefCount(handle), 1);
  EXPECT_EQ(Phys_LeastBodyCount(), bodies + 1);
  EXPECT_NEAR(DoorXAfterOneSecond(handle), 5.0f + 1.6f, 1e-4f);
  // Destroyed, the piece's last model flies off as debris and its doll is released; no window
  // holds the health of a gone piece, so no new doll is made.
  DestructibleCl_Damage(0, 1200, 1, kDir, kPoint, 100, kBullet);
  EXPECT_EQ(record->health[1], -1);
  EXPECT_EQ(record->xdolls[1], 0);
  EXPECT_EQ(XDoll_RefCount(handle), 0);
  EXPECT_EQ(Phys_LeastBodyCount(), bodies);
}

}  // namespace
