// Both sides: one command stream moved through the server's client think and the client's
// prediction on one map gives bit-identical player states after every command. Each side traces
// its own world (the same boxes linked in both), and the engine's generator is seeded alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cgame/cgame_public.h"
#include "fixtures/mantle_fixture.h"
#include "fixtures/move_fixture.h"
#include "fixtures/stance_maps.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

const float kPlayerMins[3] = {-15, -15, 0}, kPlayerMaxs[3] = {15, 15, 72};

player_state_t StartState(float x, float y) {
  player_state_t ps = {};
  ps.commandTime = 1000;
  ps.clientNum = 0;
  ps.groundEntityNum = ENTITYNUM_NONE;
  ps.viewHeightTarget = 60;
  ps.speed = 190;
  ps.moveSpeedScaleMultiplier = 1.0f;
  Vec3Set(ps.origin, x, y, 1);
  return ps;
}

// Runs the stream on both sides from the state and compares after every command.
player_state_t RunBothSides(const player_state_t &start, const std::vector<usercmd_t> &cmds, const char *what) {
  player_state_t server = start, client = start;
  usercmd_t serverLast = {}, clientLast = {};
  serverLast.serverTime = clientLast.serverTime = start.commandTime;
  for (size_t i = 0; i < cmds.size(); ++i) {
    Com_SRand(77 + static_cast<uint32_t>(i));
    G_ClientMoveThink(0, &server, &cmds[i], &serverLast);
    serverLast = cmds[i];
    Com_SRand(77 + static_cast<uint32_t>(i));
    CG_PredictPlayerCommand(0, &client, &cmds[i], &clientLast);
    clientLast = cmds[i];
    EXPECT_EQ(memcmp(&server, &client, sizeof(player_state_t)), 0) << "command " << i << " " << what;
    // The entity state others see is built alike on both sides.
    entity_state_t serverEntity = {}, clientEntity = {};
    player_state_t serverCopy = server, clientCopy = client;
    BG_PlayerStateToEntityState(&serverCopy, &serverEntity, 1, BG_SIDE_SERVER);
    BG_PlayerStateToEntityState(&clientCopy, &clientEntity, 1, BG_SIDE_CLIENT);
    EXPECT_EQ(memcmp(&serverEntity, &clientEntity, sizeof(entity_state_t)), 0) << "command " << i << " " << what;
  }
  return server;
}

TEST(BothSides, OneCommandStreamGivesBitIdenticalStatesOnServerAndClient) {
  fixtures::MovementWorld world(movemaps::MovementRoom(), "move_sides");
  const float other[3] = {40, 0, 1};
  // The client sees another player's box one unit inside the server's on every side (its place
  // arrives rounded); the server's copy here is that smaller box, so both sides meet the same one.
  const float seenMins[3] = {-14, -14, 1}, seenMaxs[3] = {14, 14, 71};
  BG_LeastLinkEntity(&g_moveEntities, 5, other, seenMins, seenMaxs, 0x2000000, ENTITYNUM_NONE, 1);
  fixtures::LinkClientPlayer(5, other, kPlayerMins, kPlayerMaxs);
  const std::vector<usercmd_t> cmds = movemaps::ParseCommandTable(movemaps::RunStrafeTurnStream(), 1000);
  ASSERT_EQ(cmds.size(), 10u);
  // The same stream from three spots: the open floor, the pool and beside the other player.
  const float spots[][2] = {{0, 0}, {movemaps::POOL_X, movemaps::POOL_Y}, {20, 0}};
  for (const auto &spot : spots) {
    player_state_t server = StartState(spot[0], spot[1]);
    player_state_t client = server;
    usercmd_t serverLast = {}, clientLast = {};
    serverLast.serverTime = clientLast.serverTime = 1000;
    for (size_t i = 0; i < cmds.size(); ++i) {
      Com_SRand(77 + static_cast<uint32_t>(i));
      G_ClientMoveThink(0, &server, &cmds[i], &serverLast);
      serverLast = cmds[i];
      Com_SRand(77 + static_cast<uint32_t>(i));
      CG_PredictPlayerCommand(0, &client, &cmds[i], &clientLast);
      clientLast = cmds[i];
      ASSERT_EQ(memcmp(&server, &client, sizeof(player_state_t)), 0) << "command " << i << " at " << spot[0];
      EXPECT_EQ(server.commandTime, cmds[i].serverTime);
    }
    if (spot[0] == movemaps::POOL_X) {
      EXPECT_EQ(server.waterLevel, 2);
    }
  }
}

// Every move mode on the step room, with gravity: steps and drops, the ladder, foliage, the
// corner, and noclip, ufo and spectator flight.
TEST(BothSides, EveryMoveModeGivesBitIdenticalStates) {
  fixtures::MovementWorld world(movemaps::StepRoom(), "move_sides_modes");
  const std::vector<usercmd_t> cmds = movemaps::ParseCommandTable(movemaps::RunStrafeTurnStream(), 1000);
  const struct {
    const char *what;
    float x, y, z;
    int pmType;
  } cases[] = {
      {"toward the 17-unit step", movemaps::STEP_X - 60, -400, 1, PM_NORMAL},
      {"toward the 20-unit step", movemaps::STEP_X - 60, -300, 1, PM_NORMAL},
      {"off the 8-unit drop", movemaps::STEP_X - 30, movemaps::DROP8_Y, movemaps::DROP_TOP + 1, PM_NORMAL},
      {"falling from 60 units", 0, 0, 60, PM_NORMAL},
      {"at the ladder", movemaps::LADDER_FACE_X + 16, movemaps::LADDER_Y, 1, PM_NORMAL},
      {"in the foliage", movemaps::FOLIAGE_X, movemaps::FOLIAGE_Y, 1, PM_NORMAL},
      {"in the corner", -movemaps::ROOM_INNER + 16, -movemaps::ROOM_INNER + 16, 1, PM_NORMAL},
      {"noclip", 0, 0, 40, PM_NOCLIP},
      {"ufo", 0, 0, 40, PM_UFO},
      {"spectator", 0, 0, 40, PM_SPECTATOR},
  };
  for (const auto &c : cases) {
    player_state_t start = StartState(c.x, c.y);
    start.origin[2] = c.z;
    start.gravity = 800;
    start.pm_type = c.pmType;
    const player_state_t end = RunBothSides(start, cmds, c.what);
    // The modes really moved the player.
    EXPECT_NE(memcmp(end.origin, start.origin, sizeof(vec3_t)), 0) << c.what;
    if (c.z == 60) {
      EXPECT_EQ(end.groundEntityNum, ENTITYNUM_WORLD) << "landed";
      EXPECT_LT(end.origin[2], 1.0f);
    }
  }
}

// The weapon state machine inside the same steps: shots, a burst, a reload and switches between
// weapons give bit-identical states on both sides too.
TEST(BothSides, ShotsBurstsReloadsAndSwitchesGiveBitIdenticalStates) {
  fixtures::MovementWorld world(movemaps::MovementRoom(), "move_sides_weapons");
  fixtures::WeaponFiles weapons(true);
  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, G_RegisterWeapon, false);
  weapons.Weapon("auto_mp", fixtures::RifleKeys({{"clipSize", "5"}}));
  weapons.Weapon(
      "burst_mp",
      fixtures::RifleKeys({{"fireType", "3-Round Burst"}, {"fireTime", "0.07"}, {"ammoName", "b"}, {"clipName", "b"}}));
  weapons.Weapon("pump_mp", fixtures::RifleKeys({{"segmentedReload", "1"},
                                                 {"clipSize", "4"},
                                                 {"reloadAmmoAdd", "1"},
                                                 {"reloadStartTime", "0.2"},
                                                 {"reloadTime", "0.3"},
                                                 {"reloadEndTime", "0.2"},
                                                 {"ammoName", "s"},
                                                 {"clipName", "s"},
                                                 {"fireType", "Single Shot"}}));
  const int ids[3] = {BG_GetWeaponIndexForName("auto_mp", G_RegisterWeapon),
                      BG_GetWeaponIndexForName("burst_mp", G_RegisterWeapon),
                      BG_GetWeaponIndexForName("pump_mp", G_RegisterWeapon)};
  player_state_t start = StartState(0, 0);
  start.gravity = 800;
  for (int id : ids) {
    ASSERT_GT(id, 0);
    start.weapons[id >> 5] |= 1 << (id & 31);
    start.ammo[bg_weaponDefs[id]->ammoIndex] = 20;
    start.ammoclip[bg_weaponDefs[id]->clipIndex] = 2;
  }
  start.weapon = ids[0];
  // Fire the automatic dry (it reloads), switch to the burst rifle and fire a burst, switch to the
  // pump gun, fire and reload it segment by segment.
  std::vector<usercmd_t> cmds;
  int time = 1000;
  auto add = [&](int count, int buttons, int weapon) {
    for (int i = 0; i < count; ++i) {
      usercmd_t cmd = {};
      cmd.serverTime = time += 50;
      cmd.buttons = buttons;
      cmd.weapon = static_cast<uint8_t>(weapon);
      cmd.forwardmove = static_cast<int8_t>(i % 3 ? 60 : 0);
      cmds.push_back(cmd);
    }
  };
  add(8, BUTTON_ATTACK, ids[0]);
  add(60, 0, ids[0]);
  add(30, 0, ids[1]);
  add(6, BUTTON_ATTACK, ids[1]);
  add(20, 0, ids[2]);
  add(40, 0, ids[2]);
  add(2, BUTTON_ATTACK, ids[2]);
  add(2, 0, ids[2]);
  add(1, 0x10, ids[2]);
  add(60, 0, ids[2]);
  const player_state_t end = RunBothSides(start, cmds, "weapons");
  EXPECT_EQ(end.weapon, ids[2]);
  EXPECT_EQ(end.ammo[bg_weaponDefs[ids[1]]->ammoIndex], 20);
  EXPECT_LT(end.ammoclip[bg_weaponDefs[ids[1]]->clipIndex], 2);
  EXPECT_EQ(end.ammoclip[bg_weaponDefs[ids[0]]->clipIndex], 5);  // reloaded after running dry
  EXPECT_EQ(end.ammoclip[bg_weaponDefs[ids[2]]->clipIndex], 4);
  EXPECT_NE(end.eventSequence, start.eventSequence);
}

TEST(BothSides, AimingInAndOutWithShotsAndSprintGivesBitIdenticalStates) {
  fixtures::MovementWorld world(movemaps::MovementRoom(), "move_sides_aim");
  fixtures::WeaponFiles weapons(true);
  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, G_RegisterWeapon, false);
  weapons.Weapon("sight_mp", fixtures::RifleKeys({{"aimDownSight", "1"},
                                                  {"adsTransInTime", "0.3"},
                                                  {"adsTransOutTime", "0.25"},
                                                  {"fireType", "Single Shot"}}));
  const int id = BG_GetWeaponIndexForName("sight_mp", G_RegisterWeapon);
  ASSERT_GT(id, 0);
  player_state_t start = StartState(0, 0);
  start.gravity = 800;
  start.otherFlags |= 0x4;
  start.weapons[id >> 5] |= 1 << (id & 31);
  start.ammo[bg_weaponDefs[id]->ammoIndex] = 20;
  start.ammoclip[bg_weaponDefs[id]->clipIndex] = 10;
  start.weapon = id;
  // Part of the way in, out, fully in while firing, then sprint cancels the sight.
  std::vector<usercmd_t> cmds;
  int time = 1000;
  auto add = [&](int count, int buttons) {
    for (int i = 0; i < count; ++i) {
      usercmd_t cmd = {};
      cmd.serverTime = time += 50;
      cmd.buttons = buttons;
      cmd.weapon = static_cast<uint8_t>(id);
      cmd.forwardmove = static_cast<int8_t>(i % 2 ? 40 : 0);
      cmds.push_back(cmd);
    }
  };
  add(3, BUTTON_ADS);
  add(2, 0);
  add(8, BUTTON_ADS);
  add(4, BUTTON_ADS | BUTTON_ATTACK);
  add(2, BUTTON_ADS);
  const player_state_t aimed = RunBothSides(start, cmds, "aim in");
  EXPECT_FLOAT_EQ(aimed.fWeaponPosFrac, 1.0f);
  EXPECT_LT(aimed.ammoclip[bg_weaponDefs[id]->clipIndex], 10);
  add(3, BUTTON_ADS | BUTTON_SPRINT);
  add(10, 0);
  const player_state_t end = RunBothSides(start, cmds, "aim out");
  EXPECT_FLOAT_EQ(end.fWeaponPosFrac, 0.0f);
  EXPECT_EQ(end.pm_flags & PMF_SIGHT_AIMING, 0);
}

// Jumps, sprints, stance changes, prone turns and leans in the stance room: the open floor, beside
// a wall (the prone body cannot turn), under the tables (stances refused), on a slope and at the
// ladder.
TEST(BothSides, JumpsSprintsStancesProneTurnsAndLeansGiveBitIdenticalStates) {
  using namespace stancemaps;
  BG_RegisterDvars();
  fixtures::MovementWorld world(StanceRoom(), "move_sides_stance");
  const std::vector<usercmd_t> jumps = movemaps::ParseCommandTable(JumpSprintLeanStream(), 1000);
  const std::vector<usercmd_t> stances = movemaps::ParseCommandTable(StanceTurnStream(), 1000);
  const float gentleZ = 100.0f * std::tan(RAMP_DEGREES * 0.017453292f) + 1.0f;
  const struct {
    const char *what;
    float x, y, z;
  } spots[] = {
      {"open floor", 0, 0, 1},
      {"beside the wall", 0, INNER - 24, 1},
      {"under the table", TABLE_X, TABLE_Y, 1},
      {"under the low table", LOW_TABLE_X, LOW_TABLE_Y, 1},
      {"on the slope", RAMP_X + 100, RAMP_Y, gentleZ},
      {"at the ladder", LADDER_FACE_X + 16, LADDER_Y, 1},
  };
  for (const auto &spot : spots) {
    for (const auto *cmds : {&jumps, &stances}) {
      player_state_t start = StartState(spot.x, spot.y);
      start.origin[2] = spot.z;
      start.gravity = 800;
      start.viewHeightCurrent = 60;
      start.deadYaw = 999;
      const player_state_t end = RunBothSides(start, *cmds, spot.what);
      EXPECT_NE(memcmp(&end, &start, sizeof(player_state_t)), 0) << spot.what;
    }
  }
  // The streams did what they are for, on the open floor.
  player_state_t open = StartState(0, 0);
  open.gravity = 800;
  open.viewHeightCurrent = 60;
  const std::vector<usercmd_t> head(stances.begin(), stances.begin() + 24);
  const player_state_t lying = RunBothSides(open, head, "lying down");
  EXPECT_TRUE(lying.pm_flags & PMF_PRONE);
  const std::vector<usercmd_t> sprint(jumps.begin(), jumps.begin() + 6);
  EXPECT_TRUE(RunBothSides(open, sprint, "sprinting").pm_flags & PMF_SPRINTING);
}

// Grenades (readied, cooked and thrown, one going off in the hand), melee with and without a
// charge, the bayonet's lunge and mantles onto and over walls, with turns during the mantle.
TEST(BothSides, GrenadesMeleeChargesAndMantlesGiveBitIdenticalStates) {
  BG_RegisterDvars();
  fixtures::MovementWorld world(fixtures::MantleMap(), "move_sides_mantle");
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  fixtures::WriteMantleAnims();
  Mantle_ForgetAnims();
  Mantle_CreateAnims(XModelHunkAlloc);
  fixtures::WeaponFiles weapons(true);
  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, G_RegisterWeapon, false);
  const fixtures::WeaponKeys melee = {{"meleeDamage", "100"},     {"meleeAnim", "viewmodel_melee"},
                                      {"meleeTime", "0.5"},       {"meleeDelay", "0.2"},
                                      {"meleeChargeTime", "0.6"}, {"meleeChargeDelay", "0.15"}};
  fixtures::WeaponKeys bayonetKeys = melee;
  bayonetKeys.push_back({"bayonet", "1"});
  bayonetKeys.push_back({"ammoName", "bay"});
  bayonetKeys.push_back({"clipName", "bay"});
  weapons.Weapon("knife_rifle_mp", fixtures::RifleKeys(melee));
  weapons.Weapon("bayonet_mp", fixtures::RifleKeys(bayonetKeys));
  weapons.Weapon("cook_mp", fixtures::RifleKeys({{"weaponType", "grenade"},
                                                 {"weaponClass", "grenade"},
                                                 {"inventoryType", "offhand"},
                                                 {"offhandClass", "Frag Grenade"},
                                                 {"ammoName", "cook"},
                                                 {"clipName", "cook"},
                                                 {"clipSize", "1"},
                                                 {"maxAmmo", "3"},
                                                 {"cookOffHold", "1"},
                                                 {"fuseTime", "0.8"},
                                                 {"holdFireTime", "0.3"},
                                                 {"fireTime", "0.4"},
                                                 {"fireDelay", "0.1"}}));
  const int rifle = BG_GetWeaponIndexForName("knife_rifle_mp", G_RegisterWeapon);
  const int bayonet = BG_GetWeaponIndexForName("bayonet_mp", G_RegisterWeapon);
  const int grenade = BG_GetWeaponIndexForName("cook_mp", G_RegisterWeapon);
  ASSERT_GT(rifle, 0);
  ASSERT_GT(bayonet, 0);
  ASSERT_GT(grenade, 0);
  player_state_t start = StartState(fixtures::MANTLE_START_X - 60.0f, fixtures::LANE_OVER_40.y);
  start.gravity = 800;
  start.cursorHintEntIndex = ENTITYNUM_NONE;
  start.throwBackGrenadeOwner = ENTITYNUM_NONE;
  for (int id : {rifle, bayonet, grenade}) {
    start.weapons[id >> 5] |= 1 << (id & 31);
    start.ammo[bg_weaponDefs[id]->ammoIndex] = 3;
    start.ammoclip[bg_weaponDefs[id]->clipIndex] = bg_weaponDefs[id]->clipSize;
  }
  start.weapon = rifle;
  std::vector<usercmd_t> cmds;
  int time = 1000;
  auto add = [&](int count, int buttons, int weapon, int forward = 0, int dist = 0, float yaw = 0.0f) {
    for (int i = 0; i < count; ++i) {
      usercmd_t cmd = {};
      cmd.serverTime = time += 33 + (i % 3) * 8;
      cmd.buttons = buttons;
      cmd.weapon = static_cast<uint8_t>(weapon);
      cmd.forwardmove = static_cast<int8_t>(forward);
      cmd.meleeChargeDist = static_cast<uint8_t>(dist);
      cmd.angles[1] = static_cast<int>(yaw * 65536.0f / 360.0f) & 0xffff;
      cmds.push_back(cmd);
    }
  };
  add(4, 0, rifle);
  add(12, 0x4000, rifle);  // frag: readied and held
  add(10, 0, rifle);       // thrown, the rifle back
  add(1, BUTTON_MELEE, rifle);
  add(14, 0, rifle);
  add(1, BUTTON_MELEE, rifle, 0, 90);  // a charge
  add(16, 0, rifle);
  add(30, 0, bayonet);
  add(1, BUTTON_MELEE, bayonet, 0, 110);  // the lunge
  add(12, 0, bayonet, 0, 100);
  add(30, 0x4000, bayonet);  // cooked until it goes off
  add(20, 0, bayonet);
  const player_state_t armed = RunBothSides(start, cmds, "grenades and melee");
  EXPECT_EQ(armed.grenadeTimeLeft, -1);
  EXPECT_EQ(armed.weapon, bayonet);
  // Walk up to the wall, climb over it, turning on the way.
  player_state_t walker = start;
  walker.weapon = rifle;
  cmds.clear();
  add(10, 0, rifle, 60);
  add(1, BUTTON_JUMP, rifle);
  add(8, 0, rifle, 0, 0, 40.0f);
  add(8, 0, rifle, 0, 0, -100.0f);
  add(10, 0, rifle);
  const player_state_t over = RunBothSides(walker, cmds, "mantle over");
  EXPECT_GT(over.origin[0], fixtures::MANTLE_FACE_X + 8.0f);  // beyond the wall
  EXPECT_FALSE(over.pm_flags & PMF_MANTLE);
  Mantle_ForgetAnims();
}

}  // namespace
