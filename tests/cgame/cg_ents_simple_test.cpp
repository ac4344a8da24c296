// The simple entity handlers on a started client game over the entities' map: loop and one-shot
// effects, brush-model relinks, missiles, items and primary lights.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "cgame/cg_entities.h"
#include "cgame/cg_entities_fixture.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_test_support.h"
#include "cgame/hud/hud_public.h"
#include "effects/effects_public.h"
#include "fixtures/cg_entities_map.h"
#include "fixtures/model_fixture.h"
#include "fixtures/print_capture.h"

namespace {

using cgtest::ErrorOf;

class SimpleEntities : public cgtest::EntitiesMapTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    StartOnEntitiesMap(1000);
    if (HasFatalFailure()) return;
    cgsArray[0].fxs[7] = FX_RegisterEffect("misc/simple_entity_effect");
    FX_LeastResetInstances();
    cg_bmodelLinks[0].clear();
    memset(cg_bmodelWorldBounds, 0, sizeof(cg_bmodelWorldBounds));
    Vec3Set(cgFrameArray[0].viewOrigin, 0, 0, 0);
    CG_StartSkeletonFrame(0);
    CG_ClearScene(0);
  }
  void TearDown() override {
    cgsArray[0].fxs[7] = nullptr;
    FX_LeastResetInstances();
    cg_bmodelLinks[0].clear();
    for (cg_primary_light_limits_t &l : cg_primaryLightLimits) l = cg_primary_light_limits_t{};
    EntitiesMapTest::TearDown();
  }
  // The record of local client 0.
  centity_t &Place(int number, int eType, float x, float y = 0, float z = 0) {
    centity_t &cent = EntitiesMapTest::Place(number, eType, x, y, z);
    cent.pose.localClientNum = 0;
    return cent;
  }
  static int Count(char kind) {
    int n = 0;
    for (const fx_least_instance_call_t &c : FX_LeastInstanceCalls()) n += c.kind == kind;
    return n;
  }
  static std::vector<int> Times(char kind) {
    std::vector<int> out;
    for (const fx_least_instance_call_t &c : FX_LeastInstanceCalls())
      if (c.kind == kind) out.push_back(c.time);
    return out;
  }
};

// ---- effects ----

TEST_F(SimpleEntities, LoopEffectsAreCulledOnlyBeyondANonZeroDistance) {
  struct row_t {
    const char *what;
    float cull;
    float distance;
    int spawns;
  } rows[] = {
      {"cull 0 never culls", 0.0f, 100000.0f, 1},
      {"inside the distance", 500.0f, 499.0f, 1},
      {"exactly at the distance", 500.0f, 500.0f, 0},
      {"beyond the distance", 500.0f, 900.0f, 0},
  };
  for (const row_t &r : rows) {
    FX_LeastResetInstances();
    centity_t &cent = Place(60, ET_LOOP_FX, r.distance);
    cent.nextState.un1.value = 7;
    cent.nextState.lerp.u.loopFx.cullDist = r.cull;
    cent.nextState.lerp.u.loopFx.period = 500;
    cent.pose.fx.effectHandle = 0;
    CG_LoopFx(0, &cent);
    EXPECT_EQ(Count('s'), r.spawns) << r.what;
  }
}

TEST_F(SimpleEntities, LoopEffectsRetriggerOncePerPeriodAtTheirOwnTimes) {
  centity_t &cent = Place(61, ET_LOOP_FX, 10);
  cent.nextState.un1.value = 7;
  cent.nextState.lerp.u.loopFx.period = 500;
  cent.pose.fx.effectHandle = 0;
  cgArray[0].time = 1000;
  CG_LoopFx(0, &cent);
  EXPECT_EQ(Count('s'), 1);
  EXPECT_EQ(Count('r'), 0);
  // A long pause: every period that passed is retriggered once, at its own time.
  cgArray[0].time = 2700;
  CG_LoopFx(0, &cent);
  EXPECT_EQ(Times('r'), (std::vector<int>{1500, 2000, 2500}));
  cgArray[0].time = 2800;
  CG_LoopFx(0, &cent);
  EXPECT_EQ(Count('r'), 3);
  // The instance ends by itself: a new one is started.
  FX_LeastExpireEffect(cent.pose.fx.effectHandle);
  CG_LoopFx(0, &cent);
  EXPECT_EQ(Count('s'), 2);
  EXPECT_EQ(cent.pose.fx.triggerTime, 3300);
}

// A server can send any period: one that takes the next trigger past the clock's end waits there
// instead of wrapping round behind the clock (which retriggered without end).
TEST_F(SimpleEntities, ALoopEffectPeriodPastTheClocksEndWaitsThere) {
  centity_t &cent = Place(63, ET_LOOP_FX, 10);
  cent.nextState.un1.value = 7;
  cent.nextState.lerp.u.loopFx.period = INT_MAX;
  cent.pose.fx.effectHandle = 0;
  cgArray[0].time = 1000;
  CG_LoopFx(0, &cent);
  EXPECT_EQ(Count('s'), 1);
  EXPECT_EQ(cent.pose.fx.triggerTime, INT_MAX);
  cgArray[0].time = 5000;
  CG_LoopFx(0, &cent);
  EXPECT_EQ(Count('r'), 0);
  // At the clock's very end it retriggers once and stops there.
  cgArray[0].time = INT_MAX;
  CG_LoopFx(0, &cent);
  EXPECT_EQ(Count('r'), 1);
}

// A burn's start and the clock are the client's, which follows the server's: across a jump over the
// whole int range the burn has ended (or not begun), instead of wrapping round to the other end.
TEST_F(SimpleEntities, ABurnAcrossAClockJumpEndsOrWaits) {
  centity_t &cent = Place(64, ET_PLAYER, 10);
  struct Case {
    int start, now;
    float fraction;
  } cases[] = {{1000, 2000, 0.5f}, {INT_MIN + 1, INT_MAX, 1.0f}, {INT_MAX, INT_MIN, 0.0f}, {-3000, -2000, 0.5f}};
  for (const Case &c : cases) {
    cent.pose.burnStartTime = c.start;
    cent.flags |= CENT_BURNING;
    cgArray[0].time = c.now;
    EXPECT_EQ(CG_BurnFraction(0, &cent), c.fraction) << c.start << " at " << c.now;
    EXPECT_EQ((cent.flags & CENT_BURNING) == 0, c.fraction == 1.0f) << c.start << " at " << c.now;
  }
  cent.pose.burnStartTime = 0;
}

TEST_F(SimpleEntities, ALoopEffectWithoutAPositivePeriodPlaysOnce) {
  for (int period : {0, -250}) {
    FX_LeastResetInstances();
    centity_t &cent = Place(62, ET_LOOP_FX, 10);
    cent.nextState.un1.value = 7;
    cent.nextState.lerp.u.loopFx.period = period;
    cent.pose.fx.effectHandle = 0;
    cgArray[0].time = 1000;
    for (int t = 1000; t <= 3000; t += 500) {
      cgArray[0].time = t;
      CG_LoopFx(0, &cent);
    }
    EXPECT_EQ(Count('s'), 1) << period;
    EXPECT_EQ(Count('r'), 0) << period;
  }
}

TEST_F(SimpleEntities, AnEffectEntityRestartsOnlyOnANewTime2) {
  centity_t &cent = Place(63, ET_FX, 10);
  cent.nextState.un1.value = 7;
  cent.nextState.time2 = 900;
  cent.pose.fx.effectHandle = 0;
  cent.pose.fx.triggerTime = 0;
  CG_Fx(0, &cent);
  ASSERT_EQ(Count('s'), 1);
  const int first = cent.pose.fx.effectHandle;
  EXPECT_EQ(cent.pose.fx.triggerTime, 900);
  // The effect ends, time2 stays: nothing restarts.
  FX_LeastExpireEffect(first);
  CG_Fx(0, &cent);
  CG_Fx(0, &cent);
  EXPECT_EQ(Count('s'), 1);
  // A new time2 kills a running instance and starts one at that time.
  cent.nextState.time2 = 1200;
  CG_Fx(0, &cent);
  const int second = cent.pose.fx.effectHandle;
  cent.nextState.time2 = 1400;
  CG_Fx(0, &cent);
  EXPECT_EQ(Times('s'), (std::vector<int>{900, 1200, 1400}));
  ASSERT_EQ(Count('k'), 1);
  EXPECT_EQ(FX_LeastInstanceCalls()[2].kind, 'k');
  EXPECT_EQ(FX_LeastInstanceCalls()[2].handle, second);
  // Without a definition no instance starts and the time is not taken.
  cent.nextState.un1.value = 8;
  cent.nextState.time2 = 1600;
  CG_Fx(0, &cent);
  EXPECT_EQ(cent.pose.fx.triggerTime, 0);
  EXPECT_EQ(cent.pose.fx.effectHandle, 0);
}

// ---- brush models ----

TEST_F(SimpleEntities, ABrushMoverRelinksOnlyOnLeavingItsMargin) {
  struct row_t {
    const char *what;
    bool forced;
    std::vector<int> linkedFrames;
  } rows[] = {
      {"5 units a frame", false, {0, 4, 8}},
      {"forced", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const row_t &r : rows) {
    cg_bmodelLinks[0].clear();
    memset(cg_bmodelWorldBounds, 0, sizeof(cg_bmodelWorldBounds));
    centity_t &mover = Place(64, ET_SCRIPTMOVER, 0, 0, 40);
    mover.nextState.solid = 0xffffff;
    mover.nextState.index = 1;
    std::vector<int> frames;
    for (int frame = 0; frame < 10; ++frame) {
      mover.pose.origin[0] = 5.0f * frame;
      const size_t before = cg_bmodelLinks[0].size();
      CG_UpdateBModelWorldBounds(0, &mover, r.forced);
      if (cg_bmodelLinks[0].size() != before) frames.push_back(frame);
    }
    EXPECT_EQ(frames, r.linkedFrames) << r.what;
  }
  // Forced, the box is the block's own; unforced it is padded by 16.
  float mins[3], maxs[3];
  CM_ModelBounds(1, mins, maxs);
  EXPECT_FLOAT_EQ(cg_bmodelLinks[0].back().maxs[0], 45.0f + maxs[0]);
  EXPECT_FLOAT_EQ(cg_bmodelLinks[0].back().mins[2], 40.0f + mins[2]);
}

TEST_F(SimpleEntities, ABrushMoverIsPlacedAsABrushModel) {
  centity_t &mover = Place(65, ET_SCRIPTMOVER, 30, 0, 40);
  mover.nextState.solid = 0xffffff;
  mover.nextState.index = 1;
  CG_ScriptMover(0, &mover);
  ASSERT_EQ(cg_scene[0].bmodels.size(), 1u);
  EXPECT_EQ(cg_scene[0].bmodels[0].index, 1);
  EXPECT_FLOAT_EQ(cg_scene[0].bmodels[0].origin[0], 30.0f);
  mover.nextState.lerp.eFlags = 0x20;
  CG_ScriptMover(0, &mover);
  EXPECT_EQ(cg_scene[0].bmodels.size(), 1u);
}

// ---- missiles ----

TEST_F(SimpleEntities, AMissileLaunchedInTheFutureIsNeitherDrawnNorHeard) {
  weapon_def_t *def = BG_GetWeaponDef(0);
  ASSERT_NE(def, nullptr);
  XModel *const savedModel = def->projectileModel;
  def->projectileModel = rig_;
  struct row_t {
    int launch;
    bool drawn;
  } rows[] = {{1001, false}, {1000, true}, {400, true}};
  for (const row_t &r : rows) {
    CG_ClearScene(0);
    centity_t &missile = Place(66, ET_MISSILE, 20);
    missile.flags &= ~CENT_MISSILE_LAUNCHED;
    missile.nextState.weapon = 9999;  // out of range: drawn as weapon 0
    missile.nextState.lerp.u.missile.launchTime = r.launch;
    CG_Missile(0, &missile);
    EXPECT_EQ(!cg_scene[0].dobjs.empty(), r.drawn) << r.launch;
    EXPECT_EQ((missile.flags & CENT_MISSILE_LAUNCHED) != 0, r.drawn) << r.launch;
  }
  def->projectileModel = savedModel;
}

// A guided missile faces where it flies, figured from a step of 5 ms after each snapshot's time;
// the server's times may stand at the int's end, where the step is held instead of wrapping round
// to a time behind the missile.
TEST_F(SimpleEntities, AGuidedMissileFacesItsFlightAtTheClocksEnd) {
  struct row_t {
    int trTime, snapTime;
    float dx, dy, yaw;
  } rows[] = {
      {900, 1000, 0.0f, 1000.0f, 90.0f},
      {INT_MAX - 10, INT_MAX - 4, 1000.0f, 0.0f, 0.0f},
      {INT_MAX - 10, INT_MAX - 2, 1000.0f, 0.0f, 0.0f},
  };
  for (const row_t &r : rows) {
    centity_t &missile = Place(69, ET_MISSILE, 0);
    missile.nextState.lerp.pos.trType = TR_LINEAR;
    missile.nextState.lerp.pos.trTime = r.trTime;
    Vec3Set(missile.nextState.lerp.pos.trDelta, r.dx, r.dy, 0);
    missile.currentState = missile.nextState;
    cgArray[0].snap->serverTime = r.snapTime;
    cgArray[0].nextSnap->serverTime = r.snapTime;
    CG_MissileFaceVelocity(&missile);
    EXPECT_FLOAT_EQ(missile.pose.angles[1], r.yaw) << r.snapTime;
  }
}

TEST_F(SimpleEntities, OnlyADrawnMissileReachesTheMissileIndicator) {
  // A frag grenade as weapon 1, for this test only.
  const int savedCount = bg_numWeapons;
  weapon_def_t *const savedDef = bg_weaponDefs[1];
  weapon_def_t frag{};
  frag.internalName = "frag_mp";
  bg_weaponDefs[1] = &frag;
  bg_numWeapons = 1;
  weapon_def_t *def = &frag;
  cg_hudView[0] = cg_hud_view_t{};
  cg_hudView[0].ceilingHeight = 1000.0f;
  cgArray[0].predictedPlayerState.clientNum = 0;
  Vec3Set(cgArray[0].predictedPlayerState.origin, 0, 0, 0);
  // Lying 20 units from the player.
  def->weaponType = 1;
  def->projExplosionType = 0;
  def->timedDetonation = 1;
  struct row_t {
    const char *what;
    bool model;
    int launch;
    int listed;
  } rows[] = {
      {"drawn", true, 900, 1},
      {"without a model", false, 900, 0},
      {"launched in the future", true, 1001, 0},
  };
  for (const row_t &r : rows) {
    def->projectileModel = r.model ? rig_ : nullptr;
    CG_ClearScene(0);
    cg_hudView[0].grenadeCount = 0;
    centity_t &missile = Place(66, ET_MISSILE, 20);
    missile.flags &= ~CENT_MISSILE_LAUNCHED;
    missile.nextState.weapon = 1;
    missile.nextState.lerp.u.missile.launchTime = r.launch;
    missile.currentState = missile.nextState;
    CG_Missile(0, &missile);
    EXPECT_EQ(cg_hudView[0].grenadeCount, r.listed) << r.what;
    if (r.listed) {
      EXPECT_FLOAT_EQ(cg_hudView[0].grenades[0].origin[0], 20.0f) << r.what;
    }
  }
  bg_weaponDefs[1] = savedDef;
  bg_numWeapons = savedCount;
  cg_hudView[0] = cg_hud_view_t{};
}

// ---- items ----

TEST_F(SimpleEntities, ItemsCheckTheirIndexAndModel) {
  centity_t &item = Place(67, ET_ITEM, 20);
  item.nextState.index = 4096;
  EXPECT_EQ(ErrorOf([&] { CG_Item(0, &item); }), "1:\x15" "Bad item index 4096 on entity");
  // A weapon without the world model of its number is left undrawn, with one print.
  item.nextState.index = 15 * 256 + 1;
  PrintCapture capture;
  EXPECT_EQ(ErrorOf([&] { CG_Item(0, &item); }), "");
  CG_Item(0, &item);
  EXPECT_EQ(cg_scene[0].dobjs.size(), 0u);
  const std::string text = capture.Text();
  const std::string line = "No XModel loaded for item index 3841, weap index 1, model 15";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
}

// ---- primary lights ----

TEST_F(SimpleEntities, PrimaryLightsLerpAndKeepTheirLimits) {
  centity_t &light = Place(68, ET_PRIMARY_LIGHT, 0);
  light.nextState.index = 3;
  auto &from = light.currentState.lerp.u.primaryLight;
  auto &to = light.nextState.lerp.u.primaryLight;
  from = {{255, 0, 51, 10}, 1.0f, 100.0f, 0.5f, 0.9f};
  to = {{255, 255, 51, 13}, 2.0f, 200.0f, 0.7f, 0.95f};
  Vec3Set(light.nextState.lerp.pos.trBase, 500, 0, 0);
  cg_dynamic_primary_light_t &r = cg_dynamicPrimaryLights[0][3];
  Vec3Set(r.origin, 1, 2, 3);
  CG_PrimaryLight(0, &light);
  EXPECT_FLOAT_EQ(r.colour[0], 1.5f);
  EXPECT_FLOAT_EQ(r.colour[1], 1.0f);
  EXPECT_FLOAT_EQ(r.colour[2], 0.3f);
  EXPECT_FLOAT_EQ(r.radius, 150.0f);
  EXPECT_FLOAT_EQ(r.cosHalfFovOuter, 0.6f);
  EXPECT_EQ(r.exponent, 11);  // 10 + truncation of 1.5
  // A translation limit of 0 leaves the origin alone.
  EXPECT_FLOAT_EQ(r.origin[0], 1.0f);
  EXPECT_FLOAT_EQ(r.origin[2], 3.0f);
  // With a limit the origin follows the entity, kept within that reach of the rest place.
  cg_primaryLightLimits[3].translationLimit = 64.0f;
  CG_PrimaryLight(0, &light);
  vec3_t rest = {0, 0, 0};
  if (comWorld.primaryLights && comWorld.primaryLightCount > 3) Vec3Copy(comWorld.primaryLights[3].origin, rest);
  vec3_t d;
  Vec3Sub(r.origin, rest, d);
  EXPECT_NEAR(std::sqrt(Vec3Dot(d, d)), 64.0f, 1e-3f);
}

// The interpolation follows the server's times and is bounded only below: with the client's time
// far past the next snapshot's the exponent's step is held at the int's ends, not converted out of
// its range.
TEST_F(SimpleEntities, APrimaryLightsExponentIsHeldFarPastTheNextSnapshot) {
  struct row_t {
    uint8_t fromExponent, toExponent;
    float interpolation;
    int exponent;
  } rows[] = {
      {10, 13, 0.5f, 11},
      {10, 13, 1e9f, INT_MAX},
      {200, 10, 1e9f, INT_MIN + 200},
      {10, 10, 1e9f, 10},
  };
  for (const row_t &r : rows) {
    centity_t &light = Place(68, ET_PRIMARY_LIGHT, 0);
    light.nextState.index = 3;
    light.currentState.lerp.u.primaryLight = {{255, 0, 51, r.fromExponent}, 1.0f, 100.0f, 0.5f, 0.9f};
    light.nextState.lerp.u.primaryLight = {{255, 0, 51, r.toExponent}, 1.0f, 100.0f, 0.5f, 0.9f};
    cgArray[0].frameInterpolation = r.interpolation;
    CG_PrimaryLight(0, &light);
    EXPECT_EQ(cg_dynamicPrimaryLights[0][3].exponent, r.exponent) << r.interpolation;
  }
}

TEST_F(SimpleEntities, PrimaryLightClampsKeepTheirLimits) {
  struct origin_row_t {
    float x, limit, expected;
  } origins[] = {{10, 64, 10}, {64, 64, 64}, {100, 64, 64}, {-300, 50, -50}};
  const float rest[3] = {0, 0, 0};
  for (const origin_row_t &r : origins) {
    float origin[3] = {r.x, 0, 0};
    CG_ClampPrimaryLightOrigin(rest, r.limit, origin);
    EXPECT_NEAR(origin[0], r.expected, 1e-4f) << r.x;
  }
  struct dir_row_t {
    float angle, limitAngle, expectedAngle;
  } dirs[] = {{10, 30, 10}, {60, 30, 30}, {170, 45, 45}};
  const float up[3] = {0, 0, 1};
  for (const dir_row_t &r : dirs) {
    const float a = r.angle * 0.017453292f;
    float dir[3] = {sinf(a), 0, cosf(a)};
    CG_ClampPrimaryLightDirection(up, cosf(r.limitAngle * 0.017453292f), dir);
    EXPECT_NEAR(std::acos(std::fmin(1.0f, Vec3Dot(dir, up))) / 0.017453292f, r.expectedAngle, 1e-2f) << r.angle;
    EXPECT_NEAR(Vec3Dot(dir, dir), 1.0f, 1e-4f) << r.angle;
  }
  // Straight opposite the rest direction the default is kept.
  float back[3] = {0, 0, -1};
  CG_ClampPrimaryLightDirection(up, 0.5f, back);
  EXPECT_FLOAT_EQ(back[2], 1.0f);
}

}  // namespace
