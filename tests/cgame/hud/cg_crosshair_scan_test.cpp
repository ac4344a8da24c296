// The crosshair scan: friends and enemies under the crosshair mark the predicted player state and
// become the crosshair target; enemies past the weapon's range, smoke, the world, driverless
// vehicles and the flash-bang state give none; a vehicle's driver stands for it; spectators get a
// target without marks; the target keeps its first-seen time across a gap shorter than the fade-out.
// The traces and the smoke stand in for the client game's and the effects'.
#include <gtest/gtest.h>

#include "cgame/hud/hud_fixture.h"

namespace {

constexpr int kRifle = 1;

struct Scene {
  int hitType = TRACE_HITTYPE_NONE;
  int hitId = 0;
  float fraction = 1.0f;
  bool modelsOnly = false;  // only the second look (with models) finds it
  float smoke = 1.0f;
  int traces = 0;
  int skippedRide = ENTITYNUM_NONE;
};
Scene g_scene;

void SceneTrace(trace_t *results, const float *, const float *, int, int, bool models, const cg_trace_skip_t *skip) {
  ++g_scene.traces;
  *results = trace_t{};
  results->fraction = 1.0f;
  if (skip) g_scene.skippedRide = skip->baseEntity;
  if (g_scene.modelsOnly && !models) return;
  results->fraction = g_scene.fraction;
  results->hitType = g_scene.hitType;
  results->hitId = static_cast<uint16_t>(g_scene.hitId);
}
float SceneSmoke(int, const float *, const float *) { return g_scene.smoke; }

class CrosshairScan : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    Dvar_RegisterInt("cg_friendlyNameFadeOut", 1500, 0, 100000, 0, "friend fade out");
    Dvar_RegisterInt("cg_enemyNameFadeOut", 250, 0, 100000, 0, "enemy fade out");
    saved_ = cg_crosshairScanServices;
    cg_crosshairScanServices = {SceneTrace, SceneSmoke, saved_.cullPoint};
    g_scene = Scene{};
    savedCount_ = bg_numWeapons;
    savedDef_ = bg_weaponDefs[kRifle];
    rifle_ = weapon_def_t{};
    rifle_.internalName = "rifle_mp";
    rifle_.enemyCrosshairRange = 1000;
    bg_weaponDefs[kRifle] = &rifle_;
    bg_numWeapons = 1;
    Ps().clientNum = 0;
    Ps().visionSetLerpRatio = 0;
    Pps().weapon = kRifle;
    Pps().viewlocked_entNum = ENTITYNUM_NONE;
    Info(0).infoValid = 1;
    Info(0).team = 1;
    Info(0).attachedVehEntNum = ENTITYNUM_NONE;
    cg_hudView[0] = {};
    cg_frameViews[0] = {};
    cg_frameViews[0].viewAxis[0][0] = 1;
  }
  void TearDown() override {
    cg_crosshairScanServices = saved_;
    bg_weaponDefs[kRifle] = savedDef_;
    bg_numWeapons = savedCount_;
    cg_hudView[0] = {};
    cg_frameViews[0] = {};
    HudTest::TearDown();
  }
  static player_state_t &Pps() { return cgArray[0].predictedPlayerState; }
  static cg_client_info_t &Info(int client) { return cgArray[0].animScriptData.clientInfo[client]; }
  // Player `client` of a team stands where the view meets it, `distance` ahead.
  static void Player(int client, int team, float distance) {
    Info(client).infoValid = 1;
    Info(client).team = team;
    Info(client).attachedVehEntNum = ENTITYNUM_NONE;
    centity_t *cent = CG_GetClientEntity(0, client);
    cent->nextState.eType = ET_PLAYER;
    cent->nextState.number = client;
    cent->pose.origin[0] = distance;
    g_scene.hitType = TRACE_HITTYPE_ENTITY;
    g_scene.hitId = client;
    g_scene.fraction = distance / 8192.0f;
  }
  static void Scan(int time) {
    Cg().time = time;
    CG_ScanForCrosshairEntity(0);
  }
  cg_crosshair_scan_services_t saved_{};
  weapon_def_t rifle_{};
  weapon_def_t *savedDef_ = nullptr;
  int savedCount_ = 0;
};

TEST_F(CrosshairScan, FriendsAndEnemiesInRangeAreMarkedAndTargeted) {
  Player(5, 1, 300);
  Scan(1000);
  EXPECT_EQ(Pps().weapFlags & 0x18, 0x8) << "a teammate is a friend";
  EXPECT_EQ(cg_hudView[0].crosshairClientNum, 5);
  EXPECT_EQ(cg_hudView[0].crosshairClientTime, 1000);
  EXPECT_EQ(cg_hudView[0].crosshairClientLastTime, 1000);
  EXPECT_EQ(g_scene.traces, 2) << "the view is looked along twice";
  Player(6, 2, 900);
  Scan(1100);
  EXPECT_EQ(Pps().weapFlags & 0x18, 0x10) << "an enemy within the weapon's range";
  EXPECT_EQ(cg_hudView[0].crosshairClientNum, 6);
  EXPECT_EQ(cg_hudView[0].crosshairClientTime, 1100);
  Player(7, 2, 1100);
  Scan(1200);
  EXPECT_EQ(Pps().weapFlags & 0x18, 0) << "past the range: no mark";
  EXPECT_EQ(cg_hudView[0].crosshairClientNum, 6) << "and no new target";
  // A player without a team is no friend of another without one.
  Info(0).team = 0;
  Player(8, 0, 300);
  Scan(1300);
  EXPECT_EQ(Pps().weapFlags & 0x18, 0x10);
}

TEST_F(CrosshairScan, AGapShorterThanTheFadeOutKeepsTheFirstSeenTime) {
  Player(5, 2, 300);  // an enemy: 250 ms of fade-out
  Scan(1000);
  g_scene.hitType = TRACE_HITTYPE_NONE;
  Scan(1100);
  EXPECT_EQ(Pps().weapFlags & 0x18, 0) << "looked away: the marks are cleared";
  EXPECT_EQ(cg_hudView[0].crosshairClientLastTime, 1000);
  Player(5, 2, 300);
  Scan(1200);
  EXPECT_EQ(cg_hudView[0].crosshairClientTime, 1000) << "200 ms away keeps the fade-in";
  EXPECT_EQ(cg_hudView[0].crosshairClientLastTime, 1200);
  Scan(1500);
  EXPECT_EQ(cg_hudView[0].crosshairClientTime, 1500) << "300 ms away restarts it";
  // A friend's fade-out is the longer one.
  Player(9, 1, 300);
  Scan(2000);
  Scan(3400);
  EXPECT_EQ(cg_hudView[0].crosshairClientTime, 2000);
}

TEST_F(CrosshairScan, WorldSmokeFlashAndDriverlessVehiclesGiveNoTarget) {
  const struct {
    const char *what;
    void (*set)();
  } cases[] = {
      {"the world's pieces", [] { g_scene.hitType = TRACE_HITTYPE_DYNENT_BRUSH; }},
      {"thick smoke", [] { g_scene.smoke = 0.1f; }},
      {"the flash-bang's blinding", [] { cgArray[0].snap->ps.visionSetLerpRatio = 0.5f; }},
      {"a vehicle nobody drives",
       [] {
         centity_t *cent = CG_GetClientEntity(0, 80);
         cent->nextState.eType = ET_VEHICLE;
         g_scene.hitId = 80;
       }},
      {"a client number out of range", [] { g_scene.hitId = 900; }},
  };
  for (const auto &c : cases) {
    cg_hudView[0] = {};
    cg_hudView[0].crosshairClientNum = 0;
    g_scene = Scene{};
    Player(5, 2, 300);
    cgArray[0].snap->ps.visionSetLerpRatio = 0;
    c.set();
    Scan(1000);
    EXPECT_EQ(cg_hudView[0].crosshairClientLastTime, 0) << c.what;
    CG_GetClientEntity(0, 80)->nextState.eType = 0;
  }
  // The flash-bang's perk lets the player see through it.
  g_scene = Scene{};
  Player(5, 2, 300);
  cgArray[0].snap->ps.visionSetLerpRatio = 0.5f;
  cgArray[0].snap->ps.perks = 1 << 24;
  Scan(1000);
  EXPECT_EQ(cg_hudView[0].crosshairClientNum, 5);
}

TEST_F(CrosshairScan, ADriversVehicleTargetsTheDriverAndTheSecondLookCounts) {
  Info(12).infoValid = 1;
  Info(12).team = 2;
  Info(12).attachedVehEntNum = 80;
  Info(12).attachedVehSeat = 1;  // a passenger: not the driver
  Info(13).infoValid = 1;
  Info(13).team = 2;
  Info(13).attachedVehEntNum = 80;
  Info(13).attachedVehSeat = 0;
  EXPECT_EQ(CG_GetVehicleDriver(0, 80), 13);
  EXPECT_EQ(CG_GetVehicleDriver(0, 81), ENTITYNUM_NONE);
  centity_t *vehicle = CG_GetClientEntity(0, 80);
  vehicle->nextState.eType = ET_VEHICLE;
  vehicle->pose.origin[0] = 400;
  g_scene.hitType = TRACE_HITTYPE_ENTITY;
  g_scene.hitId = 80;
  g_scene.fraction = 0.05f;
  g_scene.modelsOnly = true;
  Scan(1000);
  EXPECT_EQ(cg_hudView[0].crosshairClientNum, 13);
  EXPECT_EQ(Pps().weapFlags & 0x18, 0x10);
  vehicle->nextState.eType = 0;
  // Riding one, the player's own vehicle is skipped by the traces.
  Info(0).attachedVehEntNum = 90;
  Info(0).attachedVehSeat = 0;
  Scan(1100);
  EXPECT_EQ(g_scene.skippedRide, 90);
}

TEST_F(CrosshairScan, SpectatorsGetATargetWithoutMarks) {
  Info(0).team = 3;
  Player(5, 2, 5000);  // beyond any enemy range
  Scan(1000);
  EXPECT_EQ(Pps().weapFlags & 0x18, 0);
  EXPECT_EQ(cg_hudView[0].crosshairClientNum, 5);
  EXPECT_EQ(cg_hudView[0].crosshairClientLastTime, 1000);
}

TEST(NameFade, FadesInAfterItsTimeAndOutOverItsOwn) {
  EXPECT_FLOAT_EQ(CG_NameFadeAlpha(1000, 1000, 1000, 0, 1500), 1.0f) << "a friend at once";
  EXPECT_FLOAT_EQ(CG_NameFadeAlpha(1000, 900, 1000, 250, 250), 0.0f) << "an enemy not before 250 ms";
  EXPECT_FLOAT_EQ(CG_NameFadeAlpha(1250, 1000, 1250, 250, 250), 1.0f);
  EXPECT_FLOAT_EQ(CG_NameFadeAlpha(1750, 0, 1000, 0, 1500), 0.5f) << "half way through the fade-out";
  EXPECT_FLOAT_EQ(CG_NameFadeAlpha(2500, 0, 1000, 0, 1500), 0.0f);
}

}  // namespace
