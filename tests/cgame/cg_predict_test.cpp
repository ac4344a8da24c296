// Prediction of the local player: the newest snapshot's player state replayed through the commands
// the server has not run gives the server's own states bit for bit; the prediction error and its
// decay; item pickups foreseen; damage feedback; player-state events and their sequence wrap; the tank seats' pitch limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "cgame/cg_frame.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_view.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "ui/ui_public.h"
#include "fixtures/cl_snapshot_fixture.h"
#include "fixtures/move_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "fixtures/weapon_fixture.h"
#include "collision/collision_public.h"
#include "game/game_public.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kStart = 1000;

player_state_t StartState() {
  player_state_t ps{};
  ps.commandTime = kStart;
  ps.groundEntityNum = ENTITYNUM_NONE;
  ps.viewHeightTarget = 60;
  ps.viewHeightCurrent = 60;
  ps.speed = 190;
  ps.moveSpeedScaleMultiplier = 1.0f;
  Vec3Set(ps.origin, 0, 0, 1);
  return ps;
}

// Walk, strafe, sprint, jump, crouch and prone, each command 16 ms past the one before.
std::vector<usercmd_t> ScriptedCommands() {
  std::vector<usercmd_t> cmds;
  int time = kStart;
  auto add = [&](int count, int8_t forward, int8_t right, int buttons, int yaw) {
    for (int i = 0; i < count; ++i) {
      usercmd_t c{};
      time += 16;
      c.serverTime = time;
      c.forwardmove = forward;
      c.rightmove = right;
      c.buttons = buttons;
      c.angles[1] = yaw;
      cmds.push_back(c);
    }
  };
  add(12, 127, 0, 0, 0);
  add(8, 0, 127, 0, 4000);
  add(10, 127, 0, BUTTON_SPRINT, 8000);
  add(4, 127, 0, BUTTON_JUMP, 8000);
  add(20, 127, -127, 0, 12000);
  add(10, 127, 0, BUTTON_CROUCH, 12000);
  add(16, 60, 0, BUTTON_PRONE, 16000);
  add(10, 0, 0, 0, 16000);
  return cmds;
}

// A long walk, a short one back, a stand and a walk on again, each command 40 ms past the one
// before (a slow client's frames), facing -y: the walk back leaves the smoothed velocity still
// pointing along the first walk, and the commands are long enough for the walk on to meet the
// inertia clamp, which turns on that velocity's direction.
std::vector<usercmd_t> ReversingCommands() {
  struct leg_t {
    int count;
    int8_t forward;
  };
  std::vector<usercmd_t> cmds;
  int time = kStart;
  for (const leg_t leg : {leg_t{40, 127}, leg_t{12, -127}, leg_t{10, 0}, leg_t{12, 127}}) {
    for (int i = 0; i < leg.count; ++i) {
      usercmd_t c{};
      time += 40;
      c.serverTime = time;
      c.forwardmove = leg.forward;
      c.angles[1] = 49152;
      cmds.push_back(c);
    }
  }
  return cmds;
}

// The byte offset where two player states first differ, -1 when they are the same.
int FirstDifference(const player_state_t &a, const player_state_t &b) {
  const auto *x = reinterpret_cast<const unsigned char *>(&a);
  const auto *y = reinterpret_cast<const unsigned char *>(&b);
  for (size_t i = 0; i < sizeof(player_state_t); ++i)
    if (x[i] != y[i]) return static_cast<int>(i);
  return -1;
}

class Prediction : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    Dvar_RegisterBool("useFastFile", false, 0, "Use fast files");
    Dvar_SetBoolByName("useFastFile", false);
    // An earlier client game of this process may have left its map's collision behind.
    CM_Unload();
    world_ = std::make_unique<fixtures::MovementWorld>(movemaps::MovementRoom(), "cg_predict");
    vkfixture::ClientRecordsReset();
    CG_RegisterDvars();
    cgArray[0] = {};
    cgFrameArray[0] = {};
    Dvar_SetIntByName("cg_showmiss", 1);
    Dvar_SetFloatByName("cg_errordecay", 100.0f);
  }
  void TearDown() override {
    Dvar_SetIntByName("cg_showmiss", 0);
    cgArray[0] = {};
    world_.reset();
  }
  // The server state after every command, as the server's client think moves it.
  static std::vector<player_state_t> ServerStates(const std::vector<usercmd_t> &cmds,
                                                  const player_state_t &start = StartState()) {
    std::vector<player_state_t> states;
    player_state_t ps = start;
    usercmd_t last{};
    last.serverTime = kStart;
    for (const usercmd_t &c : cmds) {
      G_ClientMoveThink(0, &ps, &c, &last);
      last = c;
      states.push_back(ps);
    }
    return states;
  }
  // One client-game frame's prediction at time with the snapshot holding the server's state.
  static void PredictWith(const player_state_t &snapshotState, int time) {
    cgame_glob_t &cg = cgArray[0];
    cg.activeSnapshots[0].ps = snapshotState;
    cg.activeSnapshots[0].serverTime = snapshotState.commandTime;
    cg.snap = cg.nextSnap = &cg.activeSnapshots[0];
    cg.oldTime = cg.time;
    cg.time = time;
    cg.physicsTime = time;
    CG_PredictPlayerState(0);
  }
  std::unique_ptr<fixtures::MovementWorld> world_;
};

TEST_F(Prediction, ReplayingTheUnacknowledgedCommandsGivesTheServersStatesBitForBit) {
  struct Case {
    const char *name;
    std::vector<usercmd_t> cmds;
    int gravity;  // 0: the moves stay in the air, 1 unit over the floor
  };
  const Case cases[] = {{"scripted moves", ScriptedCommands(), 0}, {"40 ms walks on the floor", ReversingCommands(), 800}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vkfixture::ClientRecordsReset();
    cgArray[0] = {};
    cgFrameArray[0] = {};
    const std::vector<usercmd_t> &cmds = c.cmds;
    player_state_t start = StartState();
    start.gravity = c.gravity;
    const std::vector<player_state_t> server = ServerStates(cmds, start);
    PrintCapture capture;
    // The client takes over the start state from its first snapshot.
    cgArray[0].activeSnapshots[0].ps = start;
    cgArray[0].snap = &cgArray[0].activeSnapshots[0];
    CG_ResetPredictedPlayerState(0);
    float farthest = 0.0f;
    // Each frame the client has made one more command; the server's snapshot lags 1 to 6 commands.
    for (size_t n = 0; n < cmds.size(); ++n) {
      vkfixture::ClientPushUserCmd(cmds[n]);
      const size_t lag = 1 + n % 6;
      player_state_t acknowledged = n >= lag ? server[n - lag] : start;
      // The smoothed velocity does not travel: what a snapshot holds there is not the server's.
      acknowledged.oldVelocity[0] = acknowledged.oldVelocity[1] = 12345.0f;
      PredictWith(acknowledged, cmds[n].serverTime);
      player_state_t predicted = cgArray[0].predictedPlayerState;
      player_state_t expected = server[n];
      // Nor do the marks of the events handed to the entity state travel, which each side keeps
      // for its own entity. A player without a cursor hint shows none (-1, no entity).
      predicted.entityEventSequence = expected.entityEventSequence;
      predicted.entityEventParmSequence = expected.entityEventParmSequence;
      if (!expected.cursorHint) {
        expected.cursorHintString = -1;
        expected.cursorHintEntIndex = ENTITYNUM_NONE;
      }
      ASSERT_EQ(FirstDifference(predicted, expected), -1) << "command " << n;
      farthest = std::fmax(farthest, Vec2Length(expected.origin));
    }
    EXPECT_THAT(capture.Text(), Not(HasSubstr("Prediction miss")));
    EXPECT_THAT(capture.Text(), Not(HasSubstr("prediction error")));
    EXPECT_THAT(capture.Text(), Not(HasSubstr("no prediction run")));
    float zero[3] = {};
    EXPECT_EQ(memcmp(cgArray[0].predictedError, zero, sizeof(zero)), 0);
    // The player went somewhere: the commands are not a stand-still.
    EXPECT_GT(farthest, 50.0f);
  }
}

TEST_F(Prediction, AMissOfExactlyATenthAddsNothingAndALargerOneIsReported) {
  struct Case {
    float offset;
    bool miss;
  };
  for (const Case c : {Case{0.1f, false}, Case{0.25f, true}}) {
    vkfixture::ClientRecordsReset();
    cgArray[0] = {};
    cgFrameArray[0] = {};
    const std::vector<usercmd_t> cmds = ScriptedCommands();
    for (int i = 0; i < 3; ++i) vkfixture::ClientPushUserCmd(cmds[static_cast<size_t>(i)]);
    // The last frame predicted the snapshot's own time, off by the offset along x from (0, 0, 1).
    player_state_t acknowledged = StartState();
    Vec3Set(acknowledged.origin, 0, 0, 1);
    cgArray[0].predictedPlayerState = acknowledged;
    cgArray[0].predictedPlayerState.origin[0] = c.offset;
    PrintCapture capture;
    PredictWith(acknowledged, cmds[2].serverTime);
    EXPECT_EQ(capture.Text().find("Prediction miss") != std::string::npos, c.miss) << c.offset;
    EXPECT_FLOAT_EQ(cgArray[0].predictedError[0], c.miss ? c.offset : 0.0f) << c.offset;
  }
}

TEST_F(Prediction, TheErrorDecaysReplacesWithoutDecayAndKeepsTheDecayedPartOfAnEarlierMiss) {
  cgame_glob_t &cg = cgArray[0];
  const float d[3] = {4, 0, 0};
  struct Case {
    float decay;
    int sinceFirst;  // ms between the two misses
    float expected;  // x of the error after the second miss
  };
  const Case cases[] = {
      {0, 30, 4},        // replaced
      {100, 25, 4 + 3},  // three quarters of the first miss kept
      {100, 100, 4},     // fully decayed
      {100, 400, 4},     // long past: nothing negative
  };
  for (const Case &c : cases) {
    cg = {};
    cgFrameArray[0] = {};
    Dvar_SetFloatByName("cg_errordecay", c.decay);
    cg.oldTime = 1000;
    cg.time = 1016;
    CG_AddPredictionError(0, d);
    EXPECT_EQ(cgFrameArray[0].predictedErrorTime, 1000);
    cg.oldTime = 1000 + c.sinceFirst - 16;
    cg.time = 1000 + c.sinceFirst;
    CG_AddPredictionError(0, d);
    EXPECT_FLOAT_EQ(cg.predictedError[0], c.expected) << c.decay << " " << c.sinceFirst;
  }
}

TEST_F(Prediction, DamageWithoutDirectionKicksPitchOnlyAndADirectionRecordsTheIcon) {
  cgame_glob_t &cg = cgArray[0];
  cg_frame_state_t &fs = cgFrameArray[0];
  cg.time = 5000;
  fs.kickSide = 3.0f;
  CG_DamageFeedback(255, 255, 0, 50);
  EXPECT_FLOAT_EQ(fs.kickSide, 0.0f);
  EXPECT_FLOAT_EQ(fs.kickForward, -10.0f) << "50 x 0.2";
  EXPECT_EQ(fs.damageTime, 5500);
  for (const cg_damage_direction_t &d : fs.damageDirections) EXPECT_EQ(d.startTime, 0) << "no icon without a direction";
  // From the right of a player looking along +x: a side kick and a direction icon near 90 degrees.
  CG_DamageFeedback(64, 0, 0, 1000);
  EXPECT_NEAR(std::fabs(fs.kickSide), 90.0f, 0.01f) << "limited to bg_viewKickMax, all of it to the side";
  int icons = 0;
  for (const cg_damage_direction_t &d : fs.damageDirections)
    if (d.startTime) {
      ++icons;
      EXPECT_NEAR(d.yaw, 64 * 360.0f / 255.0f, 10.0f);
      EXPECT_EQ(d.duration, 2000);
    }
  EXPECT_EQ(icons, 1);
  // Both bytes 0 leave the earlier kicks.
  fs.kickSide = 7.0f;
  CG_DamageFeedback(0, 0, 0, 30);
  EXPECT_FLOAT_EQ(fs.kickSide, 7.0f);
}

TEST_F(Prediction, DamageNearTheIntsEndHoldsItsFlashToTheEnd) {
  // The client's time follows the server's, which may near the int's end: the flash still lies ahead.
  cgame_glob_t &cg = cgArray[0];
  cg_frame_state_t &fs = cgFrameArray[0];
  cg.time = INT_MAX - 100;
  CG_DamageFeedback(255, 255, 0, 50);
  EXPECT_EQ(fs.damageTime, INT_MAX);
}

TEST_F(Prediction, AHitWakesTheHealthBarOnce) {
  // A stand-in for the HUD's "Health" menu in the local client's HUD context.
  menu_def_t health{};
  health.window.name = "Health";
  ui_context_t *hud = CG_HudMenuContext(0);
  ASSERT_LT(hud->menuCount, MAX_LOADED_MENUS);
  hud->menus[hud->menuCount++] = &health;
  cgame_glob_t &cg = cgArray[0];
  cg.time = 5000;
  CG_DamageFeedback(255, 255, 0, 40);
  EXPECT_EQ(cg.hudShowTimes[0], 5000);
  EXPECT_TRUE(health.window.dynamicFlags[0] & WINDOW_VISIBLE);
  // Already awake at this time: the menu is left alone.
  health.window.dynamicFlags[0] = 0;
  CG_DamageFeedback(255, 255, 0, 40);
  EXPECT_FALSE(health.window.dynamicFlags[0] & WINDOW_VISIBLE);
  hud->menus[--hud->menuCount] = nullptr;
}

TEST_F(Prediction, PlayerStateEventsPlayOnceAndAnOldSequenceFarAheadWraps) {
  struct Case {
    const char *what;
    int oldSequence, newSequence;
    int played;
  };
  const Case cases[] = {
      {"two new events", 10, 12, 2},
      {"nothing new", 12, 12, 0},
      {"more than the ring: the last four", 3, 12, 4},
      {"old 64 or more ahead is 256 lower", 250, 2, 4},
      {"old 63 ahead is not", 65, 2, 0},
  };
  for (const Case &c : cases) {
    cg_playedEvents.clear();
    player_state_t ops{}, ps{};
    ops.eventSequence = c.oldSequence;
    ps.eventSequence = c.newSequence;
    for (int i = 0; i < 4; ++i) {
      ps.events[i] = ops.events[i] = 20 + i;
      ps.eventParms[i] = 7;
    }
    CG_CheckPlayerstateEvents(&ps, 0, &ops);
    EXPECT_EQ(static_cast<int>(cg_playedEvents.size()), c.played) << c.what;
  }
  // A slot the server changed within the last four is played again as a corrected event.
  cg_playedEvents.clear();
  player_state_t ops{}, ps{};
  ops.eventSequence = ps.eventSequence = 12;
  ops.events[11 & 3] = 5;
  ps.events[11 & 3] = 6;
  ps.eventParms[11 & 3] = 9;
  CG_CheckPlayerstateEvents(&ps, 0, &ops);
  ASSERT_EQ(cg_playedEvents.size(), 1u);
  EXPECT_EQ(cg_playedEvents[0].event, 6);
  EXPECT_EQ(cg_playedEvents[0].parm, 9);
}

TEST_F(Prediction, TakingTheSnapshotStateOverClearsTheViewAndShowsTheWeaponMenusAndRestsTheOverlay) {
  if (!Dvar_FindVar("hud_healthOverlay_phaseEnd_toAlpha"))
    Dvar_RegisterFloat("hud_healthOverlay_phaseEnd_toAlpha", 0, 0, 1, 0, "Overlay's closing alpha");
  Dvar_SetFloatByName("hud_healthOverlay_phaseEnd_toAlpha", 0.25f);
  cgame_glob_t &cg = cgArray[0];
  cg_frame_state_t &fs = cgFrameArray[0];
  cg.activeSnapshots[0].ps = StartState();
  cg.activeSnapshots[0].ps.offHandIndex = 3;
  cg.snap = &cg.activeSnapshots[0];
  cg.time = 7000;
  // What the old state left: a kick, a shake, a miss, a pulsing overlay.
  fs.kickForward = 4.0f;
  fs.kickAngles[0] = 2.0f;
  cg.predictedError[1] = 3.0f;
  cg_views[0].shakes[0].scale = 1.0f;
  cg_views[0].shakes[0].duration = 900;
  fs.overheadClearance = 12.0f;
  cg_views[0].viewMotion.gunKickAngles[0] = 1.5f;
  cg_views[0].viewMotion.gunKickVelocity[1] = 20.0f;
  cg_views[0].viewMotion.swayAngles[1] = 0.75f;
  cg_weaponSelects[0].extraButtons = 0x40000;
  cg_health_hud_state_t &overlay = cg_healthHudStates[0];
  const cg_health_hud_state_t savedOverlay = overlay;
  overlay.overlayActive = 1;
  overlay.overlayPulseCount = 2;
  overlay.overlayPhase = 1;
  overlay.overlayPhaseStart = 6900;
  overlay.overlayPhaseDuration = 320;
  overlay.overlayTargetAlpha = 0.8f;
  CG_ClearWeaponMenuLog();

  CG_ResetPredictedPlayerState(0);

  EXPECT_EQ(FirstDifference(cg.predictedPlayerState, cg.snap->ps), -1);
  EXPECT_EQ(fs.resetTime, 7000);
  EXPECT_EQ(fs.offHandIndexAtReset, 3);
  EXPECT_EQ(fs.kickForward, 0.0f);
  EXPECT_EQ(fs.kickAngles[0], 0.0f);
  EXPECT_EQ(cg.predictedError[1], 0.0f);
  EXPECT_EQ(cg_views[0].shakes[0].scale, 0.0f);
  EXPECT_EQ(cg_views[0].shakes[0].duration, 0);
  EXPECT_EQ(fs.overheadClearance, M_FLT_MAX);
  // The weapon's view motion starts at rest and no old extra button reaches the next command.
  EXPECT_EQ(cg_views[0].viewMotion.gunKickAngles[0], 0.0f);
  EXPECT_EQ(cg_views[0].viewMotion.gunKickVelocity[1], 0.0f);
  EXPECT_EQ(cg_views[0].viewMotion.swayAngles[1], 0.0f);
  cg_usercmd_input_t input{};
  CG_GetUserCmdInput(0, &cg.predictedPlayerState, &input);
  EXPECT_EQ(input.extraButtons, 0);
  EXPECT_THAT(CG_WeaponMenuLog(), ::testing::ElementsAre("show weaponinfo", "show weaponinfo_lowdef", "flash offhandinfo"));
  EXPECT_EQ(cg.hudShowTimes[HUD_GROUP_WEAPON_INFO], 7000);
  // The overlay rests at once at its closing alpha, its pulses ended.
  EXPECT_EQ(overlay.overlayActive, 0);
  EXPECT_EQ(overlay.overlayPulseCount, 0);
  EXPECT_EQ(overlay.overlayPhase, 0);
  EXPECT_EQ(overlay.overlayPhaseDuration, 0);
  EXPECT_FLOAT_EQ(overlay.overlayStartAlpha, 1.0f);
  EXPECT_FLOAT_EQ(overlay.overlayTargetAlpha, 0.25f);

  // A second take-over at the same time shows the menus no second time.
  CG_ClearWeaponMenuLog();
  CG_ResetPredictedPlayerState(0);
  EXPECT_TRUE(CG_WeaponMenuLog().empty());

  overlay = savedOverlay;
  cg_views[0] = {};
  CG_ClearWeaponMenuLog();
}

TEST_F(Prediction, TankSeatPitchLimitsFollowTheTablesSmoothly) {
  // The table points themselves.
  EXPECT_FLOAT_EQ(CG_VehicleSeatPitchLimit(0, 1, 0), 25);
  EXPECT_FLOAT_EQ(CG_VehicleSeatPitchLimit(0, 1, 90), 50);
  EXPECT_FLOAT_EQ(CG_VehicleSeatPitchLimit(1, 0, 165), 8);
  EXPECT_FLOAT_EQ(CG_VehicleSeatPitchLimit(0, 0, 180), 5);
  // Halfway between two points the limit is their mean; a relative yaw of 360 is that of 0.
  EXPECT_NEAR(CG_VehicleSeatPitchLimit(0, 1, 45), 37.5f, 1e-4f);
  EXPECT_FLOAT_EQ(CG_VehicleSeatPitchLimit(1, 1, 360), CG_VehicleSeatPitchLimit(1, 1, 0));
  EXPECT_FLOAT_EQ(CG_VehicleSeatPitchLimit(0, 0, -90), CG_VehicleSeatPitchLimit(0, 0, 270));
  // No jumps anywhere round the circle, for all four tables.
  for (int set = 0; set < 2; ++set)
    for (int seat = 0; seat < 2; ++seat) {
      float previous = CG_VehicleSeatPitchLimit(set, seat, 0);
      for (float yaw = 0.25f; yaw <= 360.0f; yaw += 0.25f) {
        const float limit = CG_VehicleSeatPitchLimit(set, seat, yaw);
        EXPECT_LT(std::fabs(limit - previous), 0.5f) << set << " " << seat << " " << yaw;
        previous = limit;
      }
    }
  EXPECT_EQ(CG_VehicleTableSetForName("T34"), 0);
  EXPECT_EQ(CG_VehicleTableSetForName("panzer"), 1);
  EXPECT_EQ(CG_VehicleTableSetForName("jeep"), -1) << "other vehicles are not limited this way";
}

TEST_F(Prediction, ADriverOfAClientMovedVehicleSitsWhereItsPhysicsPutsIt) {
  constexpr int kCar = 300;
  struct Case {
    int seat;
    bool local;
    bool moved;
  };
  for (const Case c : {Case{0, true, true}, Case{1, true, false}, Case{0, false, false}}) {
    vkfixture::ClientRecordsReset();
    cgArray[0] = {};
    cgFrameArray[0] = {};
    const std::vector<usercmd_t> cmds = ScriptedCommands();
    for (int i = 0; i < 3; ++i) vkfixture::ClientPushUserCmd(cmds[static_cast<size_t>(i)]);
    cg_client_vehicle_t car{};
    car.local = c.local;
    car.hasBody = true;
    Vec3Set(car.bodyOrigin, 500, 40, 8);
    CG_SetClientVehicle(0, kCar, &car);
    // The server has run every command: only the seat can move the player.
    player_state_t acknowledged = StartState();
    acknowledged.commandTime = cmds[2].serverTime;
    acknowledged.eFlags |= 0x4000;
    acknowledged.vehiclePos = c.seat;
    acknowledged.viewlocked_entNum = kCar;
    cgArray[0].predictedPlayerState = acknowledged;
    PredictWith(acknowledged, cmds[2].serverTime);
    CG_SetClientVehicle(0, kCar, nullptr);
    const float *origin = cgArray[0].predictedPlayerState.origin;
    if (c.moved) {
      EXPECT_FLOAT_EQ(origin[0], 500.0f);
      EXPECT_FLOAT_EQ(origin[1], 40.0f);
      EXPECT_FLOAT_EQ(origin[2], 8.0f);
    } else {
      EXPECT_FLOAT_EQ(origin[0], acknowledged.origin[0]) << c.seat << " " << c.local;
      EXPECT_FLOAT_EQ(origin[2], acknowledged.origin[2]) << c.seat << " " << c.local;
    }
  }
}

// Ammo pickups the client foresees: touched items of weapons already held, once per time.
class ItemPrediction : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    Dvar_RegisterBool("useFastFile", false, 0, "Use fast files");
    Dvar_SetBoolByName("useFastFile", false);
    if (!Dvar_FindVar("player_clipSizeMultiplier")) BG_RegisterDvars();
    // The weapon files take a fresh hunk: no earlier client game's collision may stay on the old one.
    CM_Unload();
    files_ = std::make_unique<fixtures::WeaponFiles>();
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
    CG_RegisterDvars();
    cgArray[0] = {};
    cgFrameArray[0] = {};
    files_->Weapon("fixture_rifle_mp", fixtures::RifleKeys({{"maxAmmo", "120"}}));
    rifle_ = BG_GetWeaponIndexForName("fixture_rifle_mp", nullptr);
    ASSERT_GT(rifle_, 0);
    cgame_glob_t &cg = cgArray[0];
    cg.time = 2000;
    player_state_t &ps = cg.predictedPlayerState;
    ps.clientNum = 0;
    ps.weapons[rifle_ >> 5] |= 1 << (rifle_ & 31);
    Vec3Set(ps.origin, 100, 0, 0);
    item_ = CG_GetClientEntity(0, 200);
    ASSERT_NE(item_, nullptr);
    item_->nextState = {};
    item_->nextState.number = 200;
    item_->nextState.eType = ET_ITEM;
    item_->nextState.index = rifle_;
    item_->nextState.clientNum = 7;
    item_->nextState.lerp.pos.trType = TR_STATIONARY;
    Vec3Set(item_->nextState.lerp.pos.trBase, 110, 0, 0);
    cg.predictedItems[0] = item_;
    cg.predictedItemCount = 1;
  }
  void TearDown() override {
    Dvar_SetBoolByName("cg_predictItems", true);
    if (item_) *item_ = {};
    cgArray[0] = {};
    files_.reset();
  }
  int Events() const { return cgArray[0].predictedPlayerState.eventSequence; }
  std::unique_ptr<fixtures::WeaponFiles> files_;
  int rifle_ = 0;
  centity_t *item_ = nullptr;
};

TEST_F(ItemPrediction, ATouchedItemOfAHeldWeaponIsHiddenWithOnePickupEventPerTime) {
  player_state_t &ps = cgArray[0].predictedPlayerState;
  CG_TouchItems(0);
  ASSERT_EQ(Events(), 1);
  EXPECT_EQ(ps.events[0], EV_AMMO_PICKUP);
  EXPECT_EQ(ps.eventParms[0], rifle_);
  EXPECT_TRUE(item_->nextState.lerp.eFlags & 0x20) << "hidden";
  EXPECT_EQ(cgFrameArray[0].itemPickupTime[200], 2000);
  CG_TouchItems(0);
  EXPECT_EQ(Events(), 1) << "already picked up at this time";
  cgArray[0].time = 2016;
  CG_TouchItems(0);
  EXPECT_EQ(Events(), 2) << "a later command touches it again";
}

TEST_F(ItemPrediction, NothingIsForeseenOffTheDvarOutOfReachForAnotherWeaponOrWhenDead) {
  player_state_t &ps = cgArray[0].predictedPlayerState;
  Dvar_SetBoolByName("cg_predictItems", false);
  CG_TouchItems(0);
  EXPECT_EQ(Events(), 0) << "off";
  Dvar_SetBoolByName("cg_predictItems", true);
  Vec3Set(ps.origin, 200, 0, 0);
  CG_TouchItems(0);
  EXPECT_EQ(Events(), 0) << "out of reach";
  Vec3Set(ps.origin, 100, 0, 0);
  ps.pm_type = PM_DEAD;
  CG_TouchItems(0);
  EXPECT_EQ(Events(), 0) << "dead";
  ps.pm_type = PM_NORMAL;
  ps.weapons[rifle_ >> 5] = 0;
  CG_TouchItems(0);
  EXPECT_EQ(Events(), 0) << "a weapon not held is the server's to give";
  // Indexes outside the item table, as a faulty server might send, are passed over.
  ps.weapons[rifle_ >> 5] |= 1 << (rifle_ & 31);
  for (int index : {0, -rifle_, BG_ITEM_TABLE_SIZE + rifle_}) {
    item_->nextState.index = index;
    CG_TouchItems(0);
    EXPECT_EQ(Events(), 0) << index;
  }
  EXPECT_FALSE(item_->nextState.lerp.eFlags & 0x20);
}

}  // namespace

// Looking through a scope the view strays by an amount chosen once in the weapon's range.
class ScopeSway : public ItemPrediction {
 protected:
  void SetUp() override {
    ItemPrediction::SetUp();
    vkfixture::ClientRecordsReset();
    files_->Weapon("fixture_scope_mp", fixtures::RifleKeys({{"aimDownSight", "1"},
                                                            {"adsOverlayReticle", "crosshair"},
                                                            {"adsZoomInFrac", "0.5"},
                                                            {"adsZoomOutFrac", "0.5"},
                                                            {"adsViewErrorMin", "2"},
                                                            {"adsViewErrorMax", "6"}}));
    scope_ = BG_GetWeaponIndexForName("fixture_scope_mp", nullptr);
    ASSERT_GT(scope_, 0);
    cgame_glob_t &cg = cgArray[0];
    cg.demoPlayback = 1;  // the snapshot's state is the predicted one
    cg.snap = cg.nextSnap = &cg.activeSnapshots[0];
    Aim(scope_, 1.0f);
  }
  void Aim(int weapon, float fraction, int otherFlags = 4) {
    player_state_t &ps = cgArray[0].activeSnapshots[0].ps;
    ps.weapon = weapon;
    ps.fWeaponPosFrac = fraction;
    ps.otherFlags = otherFlags;
    CG_PredictPlayerState(0);
  }
  float Magnitude() const { return std::hypot(cgFrameArray[0].swayOffset[0], cgFrameArray[0].swayOffset[1]); }
  int scope_ = 0;
};

TEST_F(ScopeSway, IsChosenOnceInTheRangeWhileScopedAndAnewAfterTheScopeIsLowered) {
  const cg_frame_state_t &fs = cgFrameArray[0];
  ASSERT_EQ(fs.swayChosen, 1);
  EXPECT_GE(Magnitude(), 2.0f - 1e-4f);
  EXPECT_LE(Magnitude(), 6.0f + 1e-4f);
  const float first[2] = {fs.swayOffset[0], fs.swayOffset[1]};
  for (int frame = 0; frame < 5; ++frame) Aim(scope_, 1.0f);
  EXPECT_EQ(fs.swayOffset[0], first[0]) << "kept while the scope stays up";
  EXPECT_EQ(fs.swayOffset[1], first[1]);
  Aim(scope_, 0.0f);
  EXPECT_EQ(fs.swayChosen, 0) << "lowered";
  // Raised again until another choice comes (the generator may repeat one now and then).
  bool other = false;
  for (int i = 0; i < 8 && !other; ++i) {
    Aim(scope_, 0.0f);
    Aim(scope_, 1.0f);
    EXPECT_EQ(fs.swayChosen, 1);
    EXPECT_GE(Magnitude(), 2.0f - 1e-4f);
    EXPECT_LE(Magnitude(), 6.0f + 1e-4f);
    other = fs.swayOffset[0] != first[0] || fs.swayOffset[1] != first[1];
  }
  EXPECT_TRUE(other);
}

TEST_F(ScopeSway, NeedsAnActivePlayerAScopeUpAndARange) {
  const cg_frame_state_t &fs = cgFrameArray[0];
  Aim(scope_, 1.0f, 0);
  EXPECT_EQ(fs.swayChosen, 0) << "not the active player's own view";
  Aim(scope_, 0.3f);
  EXPECT_EQ(fs.swayChosen, 0) << "the scope is not up yet";
  Aim(rifle_, 1.0f);
  EXPECT_EQ(fs.swayChosen, 0) << "no scope on the rifle";
}
