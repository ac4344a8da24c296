// The compass's tracking and geometry: the rotated quads, the world-to-compass mapping, the
// compass rectangle, the radar sweep, the player records, firing, the decoded words, vehicles,
// dogs and flak.
#include <gmock/gmock.h>

#include "cgame/hud/cg_compass_fixture.h"
#include "cgame/hud/cg_rotated_quad.h"

using hudtest::CompassTest;
using hudtest::HudTest;

namespace {

// ---- rotated quads ----

screen_placement_t WidePlacement() {
  // Two pixels per virtual unit across, one down: a turn must keep the virtual aspect.
  screen_placement_t place{};
  place.scaleVirtualToReal[0] = 2;
  place.scaleVirtualToReal[1] = 1;
  place.scaleRealToVirtual[0] = 0.5f;
  place.scaleRealToVirtual[1] = 1;
  return place;
}

TEST(RotatedQuads, TheCornersTurnAboutTheCentreInVirtualUnits) {
  const screen_placement_t place = WidePlacement();
  // The pixel rectangle (100, 50, 40, 20): centre (120, 60).
  const float points[4][2] = {{-20, -10}, {20, -10}, {20, 10}, {-20, 10}};
  struct row_t {
    float angle;
    float corners[4][2];
  };
  const row_t rows[] = {
      {0, {{100, 50}, {140, 50}, {140, 70}, {100, 70}}},
      // +90 turns clockwise: the top-left corner goes to the top-right.
      {90, {{140, 50}, {140, 70}, {100, 70}, {100, 50}}},
      {180, {{140, 70}, {100, 70}, {100, 50}, {140, 50}}},
      {-90, {{100, 70}, {100, 50}, {140, 50}, {140, 70}}},
      // 45 degrees: (-10, -10) virtual turns to (0, -14.14), (10, -10) to (14.14, 0).
      {45, {{120, 60 - 14.1421f}, {120 + 28.2843f, 60}, {120, 60 + 14.1421f}, {120 - 28.2843f, 60}}},
  };
  for (const row_t &row : rows) {
    float out[4][2];
    CG_RotatedQuadCorners(&place, points, 120, 60, row.angle, out);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(out[i][0], row.corners[i][0], 1e-3) << row.angle << " corner " << i;
      EXPECT_NEAR(out[i][1], row.corners[i][1], 1e-3) << row.angle << " corner " << i;
    }
  }
}

TEST_F(HudTest, TheRotatedRoutinesDrawOneQuadAtTheirCorners) {
  const screen_placement_t wide = WidePlacement();
  const float white[4] = {1, 1, 1, 1};
  CG_DrawRotatedQuad(&wide, 100, 50, 40, 20, 90, white, nullptr);
  const float points[4][2] = {{0, -10}, {10, 0}, {0, 10}, {-10, 0}};
  CG_DrawRotatedQuadPoints(&wide, points, 300, 200, 90, white, nullptr);
  // The full-screen placement of a 640 by 480 view is one pixel per unit.
  const screen_placement_t *place = CL_ViewPlacement();
  CG_DrawRotatedPicAligned(place, 10, 20, 30, 40, 0, 0, 0, white, nullptr);
  CG_DrawVerticalStrip(place, 100, 10, 50, 0, 0, white, nullptr);
  const std::vector<r_2d_command_t> &log = R_2DCallLog();
  ASSERT_EQ(log.size(), 4u);
  for (const r_2d_command_t &c : log) EXPECT_EQ(c.kind, R_2D_QUAD_PIC);
  const float expected[4][4][2] = {
      {{140, 50}, {140, 70}, {100, 70}, {100, 50}},
      // (0, -10) px -> (0, -10) virtual -> turned (10, 0) -> (20, 0) px.
      {{320, 200}, {300, 205}, {280, 200}, {300, 195}},
      {{10, 20}, {40, 20}, {40, 60}, {10, 60}},
      // The strip's first texture axis runs down it.
      {{101, 10}, {101, 60}, {99, 60}, {99, 10}},
  };
  for (int q = 0; q < 4; ++q)
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(log[q].quad[i][0], expected[q][i][0], 1e-3) << q << " " << i;
      EXPECT_NEAR(log[q].quad[i][1], expected[q][i][1], 1e-3) << q << " " << i;
    }
}

// ---- geometry ----

cg_owner_draw_t Request(float x, float y, float w, float h) {
  cg_owner_draw_t request{};
  request.x = x, request.y = y, request.w = w, request.h = h;
  return request;
}

TEST_F(CompassTest, TheCompassRectangleScalesWithCompassSizeAndZeroDrawsNothing) {
  compass_dims_t dims;
  SetFloat("compassSize", 1.5f);
  ASSERT_TRUE(CG_CompassCalcDimensions(0, false, Request(10, 20, 100, 80), &dims));
  EXPECT_FLOAT_EQ(dims.x, 10);
  EXPECT_FLOAT_EQ(dims.w, 150);
  EXPECT_FLOAT_EQ(dims.h, 120);
  // A compassSize of 0 (legal, archived) or an item of no size draws nothing instead of ending the game.
  SetFloat("compassSize", 0);
  EXPECT_FALSE(CG_CompassCalcDimensions(0, false, Request(10, 20, 100, 80), &dims));
  SetFloat("compassSize", 1);
  EXPECT_FALSE(CG_CompassCalcDimensions(0, false, Request(10, 20, 0, 80), &dims));
  EXPECT_FALSE(CG_CompassCalcDimensions(0, true, Request(10, 20, 100, 0), &dims));
}

TEST_F(CompassTest, TheFullMapIsFittedCentredAndInsetByTheBorder) {
  Cg().compassMapWidth = 2000;
  Cg().compassMapHeight = 1000;
  compass_dims_t dims;
  // A 2:1 map in a 400 by 400 item: 400 by 200, centred down, inset by 2.
  ASSERT_TRUE(CG_CompassCalcDimensions(0, true, Request(0, 0, 400, 400), &dims));
  EXPECT_FLOAT_EQ(dims.x, 2);
  EXPECT_FLOAT_EQ(dims.y, 102);
  EXPECT_FLOAT_EQ(dims.w, 396);
  EXPECT_FLOAT_EQ(dims.h, 196);
  // The border never takes more than a quarter of the fitted size.
  SetFloat("cg_hudMapBorderWidth", 500);
  ASSERT_TRUE(CG_CompassCalcDimensions(0, true, Request(0, 0, 100, 100), &dims));
  EXPECT_FLOAT_EQ(dims.y, 25 + 12.5f);
  EXPECT_FLOAT_EQ(dims.w, 75);
  EXPECT_FLOAT_EQ(dims.h, 25);
}

TEST_F(CompassTest, WorldToCompassWithRotationOnAndOffAndTheClampAlongTheRay) {
  SetFloat("compassMaxRange", 1000);
  const compass_dims_t dims = {0, 0, 100, 100};
  const float player[3] = {0, 0, 0};
  const float east[3] = {100, 0, 0};
  float out[2], cosSin[2];
  // North is +x (yaw 0): without rotation a point 100 units along +x stands straight up.
  SetBool("compassRotation", false);
  SetView(0, 0, 90);
  CG_CompassRotation(0, false, cosSin);
  EXPECT_FALSE(CG_WorldPosToCompass(0, out, east, dims, player, false, cosSin, nullptr));
  EXPECT_NEAR(out[0], 0, 1e-4);
  EXPECT_NEAR(out[1], -10, 1e-4);
  // With rotation the view looks along +y: the same point is to the right.
  SetBool("compassRotation", true);
  CG_CompassRotation(0, false, cosSin);
  CG_WorldPosToCompass(0, out, east, dims, player, false, cosSin, nullptr);
  EXPECT_NEAR(out[0], 10, 1e-4);
  EXPECT_NEAR(out[1], 0, 1e-4);
  // The full map never turns with the view.
  CG_CompassRotation(0, true, cosSin);
  EXPECT_FLOAT_EQ(cosSin[0], 1);
  EXPECT_FLOAT_EQ(cosSin[1], 0);
  // Beyond the edge: scaled back along the ray from the centre, the unclamped offset kept.
  SetBool("compassRotation", false);
  CG_CompassRotation(0, false, cosSin);
  const float far[3] = {1000, 500, 0};
  float raw[2];
  EXPECT_TRUE(CG_WorldPosToCompass(0, out, far, dims, player, false, cosSin, raw));
  EXPECT_NEAR(raw[0], -50, 1e-3);
  EXPECT_NEAR(raw[1], -100, 1e-3);
  EXPECT_NEAR(out[0], -25, 1e-3);
  EXPECT_NEAR(out[1], -50, 1e-3);
}

TEST_F(CompassTest, TheFullMapPlacesByTheMapsCornerAndExtent) {
  Cg().compassMapWidth = Cg().compassMapHeight = 1000;
  const compass_dims_t dims = {0, 0, 200, 100};
  const float player[3] = {0, 0, 0}, cosSin[2] = {1, 0};
  // North yaw 0: u runs along -y and v along -x.
  const float point[3] = {-250, -500, 0};
  float out[2];
  EXPECT_FALSE(CG_WorldPosToCompass(0, out, point, dims, player, true, cosSin, nullptr));
  EXPECT_NEAR(out[0], 0, 1e-3);
  EXPECT_NEAR(out[1], -25, 1e-3);
  // The player's map position is clamped into the map square along the ray from its centre.
  SetView(-250, -500, 0);
  float uv[2];
  CG_CompassGetPlayerMapPos(0, uv);
  EXPECT_NEAR(uv[0], 0.5f, 1e-5);
  EXPECT_NEAR(uv[1], 0.25f, 1e-5);
  SetView(-500, -3000, 0);  // u 3, v 0.5
  CG_CompassGetPlayerMapPos(0, uv);
  EXPECT_NEAR(uv[0], 1, 1e-5);
  EXPECT_NEAR(uv[1], 0.5f, 1e-5);
}

// ---- decoded words ----

TEST_F(CompassTest, ThePlayerInfoWordCarriesClientOffsetAndYaw) {
  struct row_t {
    uint32_t word;
    int client;
    float x, y, yaw;
  };
  const row_t rows[] = {
      {5u | (300u << 6) | (200u << 15) | (64u << 24), 5, 180, -220, 90},
      {63u | (511u << 6) | (0u << 15) | (255u << 24), 63, 1024, -1020, 358.59375f},
      {0u | (255u << 6) | (255u << 15), 0, 0, 0, 0},
  };
  for (const row_t &row : rows) {
    const compass_player_info_t info = CG_CompassDecodePlayerInfo(static_cast<int>(row.word));
    EXPECT_EQ(info.client, row.client);
    EXPECT_FLOAT_EQ(info.offset[0], row.x);
    EXPECT_FLOAT_EQ(info.offset[1], row.y);
    EXPECT_FLOAT_EQ(info.yaw, row.yaw);
  }
  // Through the frame: client 7 at the player's position plus the offset, updated now.
  Client(7, 1);
  SetView(1000, 1000, 0);
  Ps().iCompassPlayerInfo = static_cast<int>(rows[0].word & ~63u) | 7;
  Ps().eFlags = 0x800000;
  Actor(7).inVehicle = 1;
  CG_CompassUpdateActors(0);
  EXPECT_FLOAT_EQ(Actor(7).lastPos[0], 1180);
  EXPECT_FLOAT_EQ(Actor(7).lastPos[1], 780);
  EXPECT_FLOAT_EQ(Actor(7).lastYaw, 90);
  EXPECT_EQ(Actor(7).lastUpdateTime, Now());
  EXPECT_EQ(Actor(7).inVehicle, 0);
  EXPECT_FALSE(Actor(7).enemy);
  EXPECT_EQ(Actor(7).chatBlinkEndTime, Now() + 3000);
}

TEST_F(CompassTest, MapPointWordsGoAlongTheTurnedMapAxes) {
  Cg().compassMapUpperLeft[0] = 100;
  Cg().compassMapUpperLeft[1] = 200;
  Cg().compassMapWidth = Cg().compassMapHeight = 1000;
  const compass_dims_t dims = {0, 0, 100, 100};
  const float player[3] = {0, 0, 0}, cosSin[2] = {1, 0};
  struct row_t {
    int word;
    float u, v;
  };
  const row_t rows[] = {{0, 0, 0}, {255, 1, 0}, {255 << 8, 0, 1}, {0x10000 | 51 | (204 << 8), 0.2f, 0.8f}};
  for (const float north : {0.0f, 90.0f, 30.0f}) {
    Cg().compassNorthYaw = north;
    Cg().compassNorthCos = std::cos(north * 0.0174532924f);
    Cg().compassNorthSin = std::sin(north * 0.0174532924f);
    for (const row_t &row : rows) {
      float world[3] = {0, 0, 0}, out[2];
      CG_CompassDecodeMapPoint(0, row.word, world);
      CG_WorldPosToCompass(0, out, world, dims, player, true, cosSin, nullptr);
      EXPECT_NEAR(out[0], (row.u - 0.5f) * 100, 1e-2) << north << " " << row.word;
      EXPECT_NEAR(out[1], (row.v - 0.5f) * 100, 1e-2) << north << " " << row.word;
    }
  }
}

// ---- records and pings ----

TEST_F(CompassTest, ARecordStampedAheadOfNowCountsAsNeverUpdated) {
  EXPECT_TRUE(CG_CompassRecordFresh(Now() - 1499, Now()));
  EXPECT_FALSE(CG_CompassRecordFresh(Now() - 1500, Now()));
  EXPECT_FALSE(CG_CompassRecordFresh(0, Now()));
  EXPECT_FALSE(CG_CompassRecordFresh(Now() + 1, Now()));
  Actor(9).lastUpdateTime = Now() + 5000;
  Actor(10).lastUpdateTime = Now() - 10;
  CG_CompassUpdateActors(0);
  EXPECT_EQ(Actor(9).lastUpdateTime, 0);
  EXPECT_EQ(Actor(10).lastUpdateTime, Now() - 10);
}

TEST_F(CompassTest, SnapshotPlayersRefreshTheirRecordsAndBadNumbersAreSkipped) {
  cg_client_info_t &mate = Client(3, 1, 0x40);
  mate.squadID = 2;
  mate.needsRevive = 1;
  Client(4, 2);
  AddPlayer(3, 10, 20, 0x4000 | 0x400000).lerp.apos.trBase[1] = 45;
  AddPlayer(4, 30, 40, 0x40000);  // dead: only its side and perks
  AddPlayer(700, 1, 1);
  AddPlayer(-3, 1, 1);
  CG_CompassUpdateActors(0);
  EXPECT_FALSE(Actor(3).enemy);
  EXPECT_EQ(Actor(3).squad, 2);
  EXPECT_EQ(Actor(3).perks, 0x40);
  EXPECT_EQ(Actor(3).secondChance, 1);
  EXPECT_FLOAT_EQ(Actor(3).lastPos[0], 10);
  EXPECT_FLOAT_EQ(Actor(3).lastYaw, 45);
  EXPECT_EQ(Actor(3).inVehicle, 1);
  EXPECT_EQ(Actor(3).lastUpdateTime, Now());
  EXPECT_EQ(Actor(3).chatBlinkEndTime, Now() + 3000);
  EXPECT_TRUE(Actor(4).enemy);
  EXPECT_EQ(Actor(4).lastUpdateTime, 0);
  // A blink still running is not renewed.
  Cg().time += 1000;
  CG_CompassUpdateActors(0);
  EXPECT_EQ(Actor(3).chatBlinkEndTime, Now() + 2000);
  // A spectator's compass tracks nobody.
  Client(0, 3);
  Cg().time += 1000;
  CG_CompassUpdateActors(0);
  EXPECT_EQ(Actor(3).lastUpdateTime, Now() - 1000);
}

class RadarSweep : public CompassTest {
 protected:
  void SetUp() override {
    CompassTest::SetUp();
    Ps().radarEnabled = 1;
    // North 0: the sweep runs along -y. Its half width is (0.4 x 2500 + 2500 x sqrt 2) / 2 and it
    // covers 2 half + 2000 over a cycle: the point 500 units along is crossed at fraction 0.4235.
    Client(5, 2);
    Actor(5).enemy = 1;
    Actor(5).lastUpdateTime = Now() - 100;
    Actor(5).lastPos[0] = 0;
    Actor(5).lastPos[1] = -500;
  }
  void Sweep(float from, int frameMs) {
    cg_compassStates[0].radarSweepFraction = from;
    Cg().frametime = frameMs;
    CG_CompassUpdateRadar(0);
  }
};

TEST_F(RadarSweep, TheLineRevealsEnemiesAsItPasses) {
  Sweep(0.2f, 200);
  EXPECT_NEAR(cg_compassStates[0].radarSweepFraction, 0.25f, 1e-6);
  EXPECT_EQ(Actor(5).radarPingTime, 0);
  Sweep(0.4f, 200);
  EXPECT_EQ(Actor(5).radarPingTime, Now());
  EXPECT_FLOAT_EQ(Actor(5).lastEnemyPos[1], -500);
  // A record older than 1.5 s is not pinged.
  Actor(5).radarPingTime = 0;
  Actor(5).lastUpdateTime = Now() - 1600;
  Sweep(0.4f, 200);
  EXPECT_EQ(Actor(5).radarPingTime, 0);
  // Nor a teammate, nor a dead enemy in the snapshot.
  Actor(5).lastUpdateTime = Now() - 100;
  AddPlayer(5, 0, -500, 0x40000);
  Sweep(0.4f, 200);
  EXPECT_EQ(Actor(5).radarPingTime, 0);
  // Without the radar the sweep stands at 0.
  Ps().radarEnabled = 0;
  Sweep(0.4f, 200);
  EXPECT_EQ(cg_compassStates[0].radarSweepFraction, 0);
}

TEST_F(RadarSweep, TheWrapToTheStartPingsOnlyWhatTheLinePassed) {
  // From 0.9 the line runs past the far edge and starts again: a point at 500 is not passed.
  Sweep(0.9f, 800);
  EXPECT_NEAR(cg_compassStates[0].radarSweepFraction, 0.1f, 1e-5);
  EXPECT_EQ(Actor(5).radarPingTime, 0);
  Sweep(0.9f, 2200);  // to 0.45
  EXPECT_EQ(Actor(5).radarPingTime, Now());
}

TEST_F(RadarSweep, AJammerIsNeverPingedByRadarOrFootstepsButIsByFiring) {
  Client(5, 2, PERK_GPSJAMMER);
  Sweep(0.4f, 200);
  EXPECT_EQ(Actor(5).radarPingTime, 0);
  // Footsteps: fast and near, seen across two snapshots 100 ms apart.
  Dvar_SetBool(Dvar_FindVar("compassEnemyFootstepEnabled"), true);
  cg_snapshot_t &next = Cg().activeSnapshots[1];
  Cg().nextSnap = &next;
  Cg().snap->serverTime = 1000;
  next.serverTime = 1100;
  centity_t &cent = cg_entitiesArray[0][5];
  cent.currentState.lerp.pos.trBase[0] = 0;
  cent.nextState.lerp.pos.trBase[0] = 30;  // 300 units a second
  AddPlayer(5, 0, -400);
  CG_CompassUpdateActors(0);
  EXPECT_EQ(Actor(5).radarPingTime, 0);
  // Without the jammer the same step pings.
  Client(5, 2);
  Actor(5).lastUpdateTime = Now() - 100;
  CG_CompassUpdateActors(0);
  EXPECT_EQ(Actor(5).radarPingTime, Now());
  Actor(5).radarPingTime = 0;
  // Firing reveals the jammer.
  Client(5, 2, PERK_GPSJAMMER);
  const float at[3] = {70, -80, 0};
  CG_CompassRegisterFiring(0, 200, 5, at);
  EXPECT_EQ(Actor(5).firingTime, Now() + 200);
  EXPECT_FLOAT_EQ(Actor(5).lastEnemyPos[0], 70);
  EXPECT_FLOAT_EQ(Actor(5).lastEnemyPos[1], -80);
  EXPECT_EQ(Actor(5).radarPingTime, 0);
}

TEST_F(CompassTest, FiringIsRecordedExceptForCorpsesSpectatorsTheLocalPlayerAndHardcoreEnemies) {
  Dvar_RegisterBool("ui_hud_hardcore", false, 0, "Whether the HUD is in hardcore mode");
  Client(5, 2);
  Client(6, 1);
  Client(7, 3);
  const float at[3] = {1, 2, 3};
  CG_CompassRegisterFiring(0, 50, 7, at);
  CG_CompassRegisterFiring(0, 50, 0, at);
  CG_CompassRegisterFiring(0, 50, 64, at);
  CG_CompassRegisterFiring(0, 50, -1, at);
  EXPECT_EQ(Actor(7).firingTime, 0);
  EXPECT_EQ(Actor(0).firingTime, 0);
  cg_entitiesArray[0][6].currentState.eType = 2;
  CG_CompassRegisterFiring(0, 50, 6, at);
  EXPECT_EQ(Actor(6).firingTime, 0);
  cg_entitiesArray[0][6].currentState.eType = 1;
  // Hardcore without radar: an enemy's shot leaves no ping, a teammate's does.
  Dvar_SetBool(Dvar_FindVar("ui_hud_hardcore"), true);
  CG_CompassRegisterFiring(0, 50, 5, at);
  CG_CompassRegisterFiring(0, 50, 6, at);
  EXPECT_EQ(Actor(5).firingTime, 0);
  EXPECT_EQ(Actor(6).firingTime, Now() + 50);
  EXPECT_FLOAT_EQ(Actor(6).lastEnemyPos[0], 0);  // a teammate's position is not an enemy ping
  Ps().radarEnabled = 1;
  CG_CompassRegisterFiring(0, 50, 5, at);
  EXPECT_EQ(Actor(5).firingTime, Now() + 50);
  EXPECT_TRUE(Actor(5).enemy);
}

TEST_F(CompassTest, VehiclesAndDogsTakeSlotsByNumberThenFreeThenOldest) {
  for (int n = 100; n < 100 + COMPASS_VEHICLES + 1; ++n) {
    centity_t &cent = cg_entitiesArray[0][n];
    cent.currentState.eType = 14;
    cent.pose.origin[0] = static_cast<float>(n);
    cent.pose.angles[1] = 30;
    cent.currentState.lerp.u.vehicle.teamAndOwnerIndex = (9 << 2) | 2;
    Cg().time += 10;
    CG_CompassUpdateVehicle(0, n);
  }
  const compass_tracked_t *vehicles = cg_compassStates[0].vehicles;
  // The 17th took the oldest slot, the first one.
  EXPECT_EQ(vehicles[0].entityNum, 100 + COMPASS_VEHICLES);
  EXPECT_EQ(vehicles[1].entityNum, 101);
  EXPECT_EQ(vehicles[1].team, 2);
  EXPECT_EQ(vehicles[1].ownerIndex, 9);
  EXPECT_FLOAT_EQ(vehicles[1].lastYaw, 30);
  CG_CompassUpdateVehicle(0, 101);
  EXPECT_EQ(vehicles[1].lastUpdateTime, Now());
  // Numbers outside the entities are refused.
  CG_CompassUpdateVehicle(0, 5000);
  CG_CompassUpdateVehicle(0, -1);
  CG_CompassUpdateDog(0, 1024 + 600);
  CG_CompassUpdateVehicleDriver(-7, 0);
  EXPECT_EQ(cg_compassStates[0].dogs[0].entityNum, 0);
  // Dogs: the table is cleared after more than a second without an update.
  cg_entitiesArray[0][300].currentState.eType = 17;
  cg_entitiesArray[0][300].currentState.lerp.u.actor.team = 1;
  CG_CompassUpdateDog(0, 300);
  EXPECT_EQ(cg_compassStates[0].dogs[0].entityNum, 300);
  EXPECT_EQ(cg_compassStates[0].dogs[0].team, 1);
  Cg().time += 1001;
  cg_entitiesArray[0][301].currentState.eType = 17;
  CG_CompassUpdateDog(0, 301);
  EXPECT_EQ(cg_compassStates[0].dogs[0].entityNum, 301);
  EXPECT_EQ(cg_compassStates[0].dogs[1].entityNum, 0);
}

TEST_F(CompassTest, AnEnemyDriverIsTrackedWithItsVehicle) {
  cg_client_info_t &driver = Client(5, 2);
  driver.attachedVehEntNum = 200;
  driver.attachedVehSeat = 0;
  cg_client_info_t &gunner = Client(6, 2);
  gunner.attachedVehEntNum = 200;
  gunner.attachedVehSeat = 1;
  centity_t &vehicle = cg_entitiesArray[0][200];
  vehicle.currentState.eType = 14;
  vehicle.pose.origin[0] = 300;
  vehicle.pose.origin[1] = -40;
  CG_CompassUpdateVehicleDriver(200, 0);
  EXPECT_EQ(Actor(5).inVehicle, 1);
  EXPECT_EQ(Actor(5).lastUpdateTime, Now());
  EXPECT_FLOAT_EQ(Actor(5).lastEnemyPos[0], 300);
  EXPECT_EQ(Actor(6).lastUpdateTime, 0);
  // A wreck has no driver.
  vehicle.currentState.eType = 16;
  Cg().time += 10;
  CG_CompassUpdateVehicleDriver(200, 0);
  EXPECT_EQ(Actor(5).lastUpdateTime, Now() - 10);
  // The vehicle's shot pings its driver for 50 ms.
  vehicle.currentState.eType = 14;
  const float at[3] = {5, 6, 0};
  CG_CompassRegisterVehicleFiring(0, 200, at);
  EXPECT_EQ(Actor(5).firingTime, Now() + 50);
}

TEST_F(CompassTest, FlakPointsScatterFromTheSeededGeneratorIntoTheStalestSlot) {
  const float at[3] = {1000, 2000, 0};
  for (int i = 0; i < COMPASS_FLAK_POINTS; ++i) {
    Cg().time += 100;
    CG_CompassAddFlakPoint(0, at);
  }
  const compass_flak_t *flak = cg_compassStates[0].flak;
  for (int i = 0; i < COMPASS_FLAK_POINTS; ++i) {
    EXPECT_GE(flak[i].pos[0], 0);
    EXPECT_LT(flak[i].pos[0], 2000);
    EXPECT_GE(flak[i].pos[1], 1000);
    EXPECT_LT(flak[i].pos[1], 3000);
  }
  // The generator's first draws from its seed.
  uint32_t seed = 0x89ABCDEFu;
  seed = seed * 214013u + 2531011u;
  EXPECT_FLOAT_EQ(flak[0].pos[0], 1000 + static_cast<float>((seed >> 16) & 0x7fff) * (2000.0f / 32768.0f) - 1000);
  // All six are younger than 5 s: the seventh replaces the oldest.
  const int first = flak[0].time;
  Cg().time += 100;
  CG_CompassAddFlakPoint(0, at);
  EXPECT_EQ(flak[0].time, Now());
  EXPECT_NE(flak[0].time, first);
  // One older than 5 s is reused first.
  Cg().time += 5000 - 200;
  CG_CompassAddFlakPoint(0, at);
  EXPECT_EQ(flak[1].time, Now());
}

}  // namespace
