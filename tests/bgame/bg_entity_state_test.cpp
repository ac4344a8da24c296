// The player's entity state: still trajectories (snapped or not), the dead and aiming flags, the
// prone pitch blend, event passing (the last four only, private events kept back, the server's
// weapon hook) and a round trip through the entity delta coding.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "bgame/bg_local.h"
#include "delta/delta_public.h"

namespace {

// The hook is a plain function with no object to write to, so it records into this global; SetUp
// empties it for each test.
std::vector<std::pair<int, int>> g_hooked;
void RecordHook(int entityNum, int event) { g_hooked.push_back({entityNum, event}); }

class EntityStateTest : public ::testing::Test {
 protected:
  // The callback table is shared by the whole binary, so both sides are saved here and put back in
  // TearDown. Only the server gets the recording hook.
  void SetUp() override {
    saved_[0] = bgSideCallbacks[0];
    saved_[1] = bgSideCallbacks[1];
    bgSideCallbacks[BG_SIDE_SERVER].weaponEventHook = RecordHook;
    g_hooked.clear();
    ps_.clientNum = 3;
    // With this flag the entity comes out as a visible player; the flags test below shows the
    // invisible case.
    ps_.otherFlags = 0x2;
    s_.number = 3;
  }
  void TearDown() override {
    bgSideCallbacks[0] = saved_[0];
    bgSideCallbacks[1] = saved_[1];
  }
  bg_side_callbacks_t saved_[2];
  player_state_t ps_ = {};
  entity_state_t s_ = {};
};

TEST_F(EntityStateTest, PositionAndAnglesBecomeStillTrajectoriesSnappedOnRequest) {
  Vec3Set(ps_.origin, 10.7f, -3.2f, 5.9f);
  Vec3Set(ps_.viewangles, -12.5f, 271.9f, 0.4f);
  ps_.movementDir = -45;
  ps_.leanf = -0.25f;
  s_.lerp.pos.trType = TR_GRAVITY;
  s_.lerp.pos.trTime = 500;
  Vec3Set(s_.lerp.pos.trDelta, 1, 2, 3);
  BG_PlayerStateToEntityState(&ps_, &s_, 1, BG_SIDE_SERVER);
  EXPECT_EQ(s_.lerp.pos.trType, TR_INTERPOLATE);
  EXPECT_EQ(s_.lerp.pos.trTime, 0);
  EXPECT_EQ(s_.lerp.pos.trDuration, 0);
  const float origin[3] = {10, -3, 5}, angles[3] = {-12, 271, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s_.lerp.pos.trBase[i], origin[i]) << i;
    EXPECT_EQ(s_.lerp.apos.trBase[i], angles[i]) << i;
    EXPECT_EQ(s_.lerp.pos.trDelta[i], 0.0f) << i;
  }
  EXPECT_EQ(s_.lerp.apos.trType, TR_INTERPOLATE);
  EXPECT_EQ(s_.lerp.u.player.movementDir, -45);
  EXPECT_EQ(s_.lerp.u.player.leanf, -0.25f);
  // The same state without snapping keeps its fractions, over the snapped values of the previous
  // call.
  BG_PlayerStateToEntityState(&ps_, &s_, 0, BG_SIDE_SERVER);
  EXPECT_EQ(s_.lerp.pos.trBase[0], 10.7f);
  EXPECT_EQ(s_.lerp.apos.trBase[1], 271.9f);
}

// The bits 0x40000 and 0x80000 are worked out anew from the movement type and the aiming flag. The
// first case sets both on a living player who is not aiming, and only the unrelated bit 0x4 comes
// through.
TEST_F(EntityStateTest, FlagsTypeWeaponAndLinks) {
  const struct {
    const char *what;
    int pmType;
    int pmFlags;
    int eFlags;
    int otherFlags;
    int lerpFlags;
    int eType;
  } cases[] = {
      {"alive", PM_NORMAL, 0, 0x40000 | 0x80000 | 0x4, 0x2, 0x4, ET_PLAYER},
      {"dead", PM_DEAD, 0, 0, 0x4, 0x40000, ET_PLAYER},
      {"dead, linked", PM_DEAD_LINKED, 0, 0, 0x2, 0x40000, ET_PLAYER},
      {"aiming down the sight", PM_NORMAL, PMF_SIGHT_AIMING, 0, 0x2, 0x80000, ET_PLAYER},
      {"not shown", PM_NORMAL, 0, 0, 0x1, 0, ET_INVISIBLE},
  };
  for (const auto &c : cases) {
    ps_.pm_type = c.pmType;
    ps_.pm_flags = c.pmFlags;
    ps_.eFlags = c.eFlags;
    ps_.otherFlags = c.otherFlags;
    BG_PlayerStateToEntityState(&ps_, &s_, 0, BG_SIDE_SERVER);
    EXPECT_EQ(s_.lerp.eFlags, c.lerpFlags) << c.what;
    EXPECT_EQ(s_.eType, c.eType) << c.what;
  }
  ps_ = {};
  s_ = {};
  // Weapon 0x105 comes out as 5, and the model is then read from entry 5 of the weapon models.
  ps_.weapon = 0x105;
  ps_.weaponModels[5] = 2;
  ps_.legsAnim = 0x20a;
  ps_.torsoAnim = 7;
  ps_.groundEntityNum = ENTITYNUM_WORLD;
  // The two loop sound halves are packed into one number, the first in the low 16 bits: 0x1234 and
  // 0x0abc give 0x0abc1234.
  ps_.loopSound[0] = 0x1234;
  ps_.loopSound[1] = 0x0abc;
  // With the vehicle flag set, the entity the view is locked to becomes the other entity, and the
  // seat, type and bone go with it.
  ps_.eFlags = 0x100 | EF_VEHICLE;
  ps_.viewlocked_entNum = 77;
  ps_.vehiclePos = 2;
  ps_.vehicleType = 4;
  ps_.vehicleAnimBoneIndex = 9;
  BG_PlayerStateToEntityState(&ps_, &s_, 0, BG_SIDE_CLIENT);
  EXPECT_EQ(s_.weapon, 5);
  EXPECT_EQ(s_.weaponModel, 2);
  EXPECT_EQ(s_.un2.anim.legsAnim, 0x20a);
  EXPECT_EQ(s_.un2.anim.torsoAnim, 7);
  EXPECT_EQ(s_.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_EQ(s_.loopSound, 0x0abc1234);
  EXPECT_EQ(s_.otherEntityNum, 77);
  EXPECT_EQ(s_.lerp.u.player.vehicleSeat, 2);
  EXPECT_EQ(s_.lerp.u.player.vehicleType, 4);
  EXPECT_EQ(s_.lerp.u.player.vehicleAnimBoneIndex, 9);
}

// The share is how far the player is into prone, and it scales both pitches. The numbers follow a
// curve of 400 ms: a start at 9800 is 200 ms before the command time of 10000, so half; 9900 gives
// 100 ms, a quarter. Going up, the share is what is left of the curve. A start time of 0 means no
// curve is running.
TEST_F(EntityStateTest, TheProneTorsoAndWaistPitchBlendWithTheViewHeightCurve) {
  const struct {
    const char *what;
    int target;
    int waterLevel;
    int lerpTime;
    int lerpTarget;
    int lerpDown;
    float share;
  } cases[] = {
      {"prone, no curve", 11, 0, 0, 11, 0, 1},
      {"halfway up out of prone", 11, 0, 9800, 40, 0, 0.5f},
      {"halfway down into prone", 11, 0, 9800, 11, 1, 0.5f},
      {"a quarter into the crouch-to-prone curve", 11, 0, 9900, 11, 1, 0.25f},
      {"past the curve's end", 11, 0, 9000, 11, 1, 1},
      {"prone in water", 11, 2, 0, 11, 0, 1},
      {"last stand", 22, 0, 0, 11, 0, 1},
      {"last stand in water", 22, 1, 0, 11, 0, 0},
      {"standing", 60, 0, 0, 60, 0, 0},
  };
  for (const auto &c : cases) {
    ps_.commandTime = 10000;
    ps_.viewHeightTarget = c.target;
    ps_.waterLevel = c.waterLevel;
    ps_.viewHeightLerpTime = c.lerpTime;
    ps_.viewHeightLerpTarget = c.lerpTarget;
    ps_.viewHeightLerpDown = c.lerpDown;
    ps_.fTorsoPitch = 20;
    // The wrap has to come before the scaling: half of -10 is -5, while half of 350 would turn the
    // waist far round.
    ps_.fWaistPitch = 350;  // -10 once wrapped
    BG_PlayerStateToEntityState(&ps_, &s_, 0, BG_SIDE_SERVER);
    EXPECT_FLOAT_EQ(s_.un2.anim.fTorsoPitch, 20 * c.share) << c.what;
    EXPECT_FLOAT_EQ(s_.un2.anim.fWaistPitch, -10 * c.share) << c.what;
  }
}

// Subtracting these times as wrapping ints would give 201 ms in the first case and -201 ms in the
// second, which look like a curve in progress or about to start. The curve rises out of prone, so
// one that has not begun leaves the full share and one that has ended leaves none.
TEST_F(EntityStateTest, AProneCurveStartedAcrossTheIntRangeIsFarAway) {
  // A server's state may carry any start: far behind the curve has ended, far ahead it has not begun.
  const struct {
    const char *what;
    int commandTime;
    int lerpTime;
    float share;
  } cases[] = {
      {"started just before the int's end, now past the wrap", INT_MIN + 100, INT_MAX - 100, 1},
      {"starts at the int's least, now near its end", INT_MAX - 100, INT_MIN + 100, 0},
  };
  for (const auto &c : cases) {
    ps_.commandTime = c.commandTime;
    ps_.viewHeightTarget = 11;
    ps_.waterLevel = 0;
    ps_.viewHeightLerpTime = c.lerpTime;
    ps_.viewHeightLerpTarget = 11;
    ps_.viewHeightLerpDown = 0;
    ps_.fTorsoPitch = 20;
    BG_PlayerStateToEntityState(&ps_, &s_, 0, BG_SIDE_SERVER);
    EXPECT_FLOAT_EQ(s_.un2.anim.fTorsoPitch, 20 * c.share) << c.what;
  }
}

TEST_F(EntityStateTest, OnlyTheLastFourEventsPassAndPrivateOnesStayWithThePlayer) {
  // Ten events are more than the four slots hold, so parameters 106 to 109 are the ones that
  // survive.
  for (int i = 0; i < 10; ++i) BG_AddPredictableEventWithParm(&ps_, EV_FIRE_WEAPON, 100 + i);
  BG_PlayerStateToEntityState(&ps_, &s_, 0, BG_SIDE_SERVER);
  ASSERT_EQ(s_.eventSequence, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s_.events[i], EV_FIRE_WEAPON);
    EXPECT_EQ(s_.eventParms[i], 106 + i);
  }
  EXPECT_EQ(s_.eventParm, 106) << "the parameter counter skipped to four behind";
  // The parameter counter runs apart from the event counter: it jumps from 0 to 6, hands out
  // parameter 106 and stands at 7. The next conversion hands out 107 although no event is new.
  EXPECT_EQ(ps_.entityEventParmSequence, 7);
  EXPECT_EQ(ps_.entityEventSequence, 10);
  ASSERT_EQ(g_hooked.size(), 4u) << "the server's hook sees every passed event";
  EXPECT_EQ(g_hooked[0], std::make_pair(3, int(EV_FIRE_WEAPON)));
  // Nothing new: nothing passes, the parameter still catches up one per conversion.
  BG_PlayerStateToEntityState(&ps_, &s_, 0, BG_SIDE_SERVER);
  EXPECT_EQ(s_.eventSequence, 4);
  EXPECT_EQ(s_.eventParm, 107);

  // Private events reach the hook but not the entity; the client has no hook.
  g_hooked.clear();
  BG_AddPredictableEventWithParm(&ps_, EV_RELOAD_ADDAMMO, 1);
  BG_AddPredictableEventWithParm(&ps_, EV_STANCE_FORCE_PRONE, 2);
  BG_AddPredictableEventWithParm(&ps_, EV_JUMP, 5);
  BG_PlayerStateToEntityState(&ps_, &s_, 0, BG_SIDE_SERVER);
  // Of the three new events only the jump reaches the entity, so its sequence goes from 4 to 5 and
  // the jump lands in slot 4 & 3 = 0.
  EXPECT_EQ(s_.eventSequence, 5);
  EXPECT_EQ(s_.events[4 & 3], EV_JUMP);
  EXPECT_EQ(s_.eventParms[4 & 3], 5);
  EXPECT_EQ(g_hooked.size(), 3u);
  BG_AddPredictableEventWithParm(&ps_, EV_FIRE_WEAPON, 0);
  g_hooked.clear();
  BG_PlayerStateToEntityState(&ps_, &s_, 0, BG_SIDE_CLIENT);
  EXPECT_EQ(s_.eventSequence, 6);
  EXPECT_TRUE(g_hooked.empty());
}

TEST_F(EntityStateTest, SequencesWrapPast255AndEventsAndParametersKeepALowByte) {
  // The player's counter and the entity's start at different places, so each has its own slots:
  // the player writes slots 254 & 3 = 2 and then 3, the entity 255 & 3 = 3 and then 0. Both
  // counters keep eight bits: 254 + 2 gives 0, and 255 + 2 gives 1.
  ps_.eventSequence = 254;
  ps_.entityEventSequence = 254;
  ps_.entityEventParmSequence = 254;
  s_.eventSequence = 255;
  BG_AddPredictableEventWithParm(&ps_, 0x1ff, 0x1aa);
  BG_AddPredictableEventWithParm(&ps_, EV_JUMP, 3);
  EXPECT_EQ(ps_.eventSequence, 0);
  EXPECT_EQ(ps_.events[2], 0xff);
  EXPECT_EQ(ps_.eventParms[2], 0xaa);
  BG_PlayerStateToEntityState(&ps_, &s_, 0, BG_SIDE_CLIENT);
  EXPECT_EQ(s_.eventSequence, 1);
  EXPECT_EQ(s_.events[3], 0xff);
  EXPECT_EQ(s_.events[0], EV_JUMP);
  EXPECT_EQ(ps_.entityEventSequence, 0);
  EXPECT_EQ(s_.eventParm, 0xaa);
  EXPECT_EQ(ps_.entityEventParmSequence, 255);
}

TEST_F(EntityStateTest, TheBuiltStateTravelsThroughTheEntityDeltaCoding) {
  Vec3Set(ps_.origin, 1234.7f, -55.2f, 80.9f);
  Vec3Set(ps_.viewangles, 10, 200, 0);
  ps_.pm_type = PM_DEAD;
  ps_.weapon = 3;
  BG_AddPredictableEventWithParm(&ps_, EV_JUMP, 21);
  BG_PlayerStateToEntityState(&ps_, &s_, 1, BG_SIDE_SERVER);
  std::vector<uint8_t> data(16384);
  msg_t msg{};
  MSG_Init(&msg, data.data(), static_cast<int>(data.size()));
  // The writer and the reader must start from the same last entity number, and the reader also
  // needs the same base state as the writer.
  msg.lastEntityNum = -1;
  entity_state_t from = {};
  from.number = 3;
  MSG_WriteDeltaEntity(&msg, 0, &from, &s_, true);
  ASSERT_FALSE(msg.overflowed);
  MSG_InitReadOnly(&msg, data.data(), msg.cursize);
  MSG_BeginReading(&msg);
  msg.lastEntityNum = -1;
  entity_state_t out = {};
  // The index comes before the entity's fields in the message, so it has to be read first.
  ASSERT_EQ(MSG_ReadEntityIndex(&msg, GENTITYNUM_BITS), 3);
  ASSERT_EQ(MSG_ReadDeltaEntity(&msg, 0, &from, &out, 3), 0);
  EXPECT_EQ(out.lerp.pos.trBase[0], 1234.0f);
  EXPECT_EQ(out.lerp.pos.trBase[1], -55.0f);
  EXPECT_EQ(out.lerp.pos.trType, TR_INTERPOLATE);
  // The dead bit was set by the conversion from the movement type; the player's own flags were
  // zero.
  EXPECT_EQ(out.lerp.eFlags, 0x40000);
  EXPECT_EQ(out.eType, ET_PLAYER);
  EXPECT_EQ(out.events[0], EV_JUMP);
  EXPECT_EQ(out.eventParms[0], 21);
  EXPECT_EQ(out.weapon, 3);
}

}  // namespace
