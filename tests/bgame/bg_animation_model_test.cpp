// The player model update: yaw swing and clamps, blend times and the stance-change delay, rates from
// the ground speed, bone-angle targets and their chase, and model rebuilds.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

#include "bgame/bg_animation_local.h"
#include "fixtures/anim_script_fixture.h"
#include "fixtures/drop_error.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {

using fixtures::AnimIndex;

TEST(PlayerModel, SwingAngles) {
  anim_script_data_t block = {};
  globalScriptData = &block;
  block.frameTime = 100;
  const struct {
    float destination, swingTolerance, clampTolerance, speed, angle;
    int swinging;
    float result;
    int swingingAfter;
  } cases[] = {
      {10, 20, 90, 0.2f, 0, 0, 0, 0},        // within the tolerance: nothing starts
      {30, 20, 90, 0.1f, 0, 0, 15, 1},       // 100 ms x 1.5 x 0.1 (scale 30 x 0.05)
      {30, 20, 90, 0.2f, 0, 0, 30, 0},       // a move as long as the swing ends it
      {30, 20, 90, 0.2f, 25, 1, 30, 0},      // close enough: takes the whole swing
      {-170, 0, 90, 0.2f, 170, 0, -170, 0},  // across +-180 the short way
      {100, 0, 45, 0.01f, 0, 0, 55, 1},      // clamped to 45 behind the destination
      {-100, 0, 45, 0.01f, 0, 0, -55, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.destination << " from " << c.angle);
    float angle = c.angle;
    int swinging = c.swinging;
    BG_SwingAngles(c.destination, c.swingTolerance, c.clampTolerance, c.speed, &angle, &swinging);
    EXPECT_NEAR(angle, c.result, 1e-3f);
    EXPECT_EQ(swinging, c.swingingAfter);
  }
  globalScriptData = nullptr;
}

TEST(PlayerModel, YawsOnTurretsProneAndClimbing) {
  anim_script_data_t block = {};
  globalScriptData = &block;
  block.frameTime = 50;
  entity_state_t es = {};
  cg_client_info_t ci = {};
  ci.viewAngles[1] = 400;  // 40 normalised
  ci.moveYawOffset = 30;
  ci.legs.yawAngle = -20;
  ci.torso.yawAngle = -20;
  es.lerp.eFlags = EF_TURRET;
  BG_PlayerAngles(&es, &ci);
  EXPECT_FLOAT_EQ(ci.legs.yawAngle, 40);
  EXPECT_FLOAT_EQ(ci.torso.yawAngle, 40);
  EXPECT_FLOAT_EQ(ci.torso.pitchAngle, 0);
  // Prone: the legs take the view yaw at once and stop turning.
  es.lerp.eFlags = 0x8;
  ci.legs = {};
  ci.legs.yawing = 1;
  BG_PlayerAngles(&es, &ci);
  EXPECT_FLOAT_EQ(ci.legs.yawAngle, 40);
  EXPECT_EQ(ci.legs.yawing, 0);
  // Climbing: both face the movement.
  es.lerp.eFlags = 0;
  ci.conditionValues[ANIM_COND_MOVETYPE][0] = 1u << ANIM_MT_CLIMBUP;
  BG_PlayerAngles(&es, &ci);
  EXPECT_FLOAT_EQ(ci.legs.yawAngle, 70);
  EXPECT_FLOAT_EQ(ci.torso.yawAngle, 70);
  // The torso pitch follows twice the view pitch, at most 45 behind.
  ci.conditionValues[ANIM_COND_MOVETYPE][0] = 1u << ANIM_MT_IDLE;
  ci.viewAngles[0] = 350;  // -10
  ci.torso.pitchAngle = 0;
  for (int i = 0; i < 40; ++i) BG_PlayerAngles(&es, &ci);
  EXPECT_NEAR(ci.torso.pitchAngle, -20, 1e-3f);
  globalScriptData = nullptr;
}

TEST(PlayerModel, BoneAnglesChaseTheirTargets) {
  anim_script_data_t block = {};
  globalScriptData = &block;
  fixtures::MovementDvars dvars;
  BG_RegisterDvars();
  entity_state_t es = {};
  cg_client_info_t ci = {};
  ci.viewAngles[0] = 80;
  ci.torso.pitchAngle = 80;
  ci.lean = 1;
  float targets[8][3];
  BG_CalcBoneAngleTargets(&es, &ci, targets);
  EXPECT_FLOAT_EQ(targets[6][2], 1.0f * 3.7500002f);
  EXPECT_NE(targets[2][0], 0.0f);
  // A 100 ms frame moves each angle by at most 36 degrees; the offset by at most 10 units.
  BG_UpdatePlayerAngles(&es, &ci, 100);
  for (int b = 0; b < 7; ++b)
    for (int i = 0; i < 3; ++i) {
      EXPECT_LE(fabsf(ci.boneAngles[b][i]), 36.0f);
      if (fabsf(targets[b][i]) <= 36.0f) {
        EXPECT_FLOAT_EQ(ci.boneAngles[b][i], targets[b][i]);
      }
    }
  for (int i = 0; i < 3; ++i) EXPECT_LE(fabsf(ci.modelOffset[i]), 10.0f);
  for (int frame = 0; frame < 20; ++frame) BG_UpdatePlayerAngles(&es, &ci, 100);
  EXPECT_FLOAT_EQ(ci.boneAngles[2][0], targets[2][0]);
  // On a turret, in a vehicle or swimming every target is zero.
  for (int eFlags : {EF_TURRET, EF_VEHICLE}) {
    es.lerp.eFlags = eFlags;
    BG_CalcBoneAngleTargets(&es, &ci, targets);
    for (auto &t : targets) EXPECT_EQ(t[0] + t[1] + t[2], 0.0f);
  }
  globalScriptData = nullptr;
}

constexpr const char *kModelScript = R"(animations
state COMBAT
{
  idle
  {
    default
    {
      legs pb_stand_idle torso pt_stand_aim
    }
  }
  idlecr
  {
    default
    {
      legs pb_crouch_idle
    }
  }
  walk
  {
    default
    {
      legs pb_walk
    }
  }
  run
  {
    default
    {
      legs pb_run_fast
    }
  }
}
)";

DObj *g_dobj;
DObj *EntityDObj(int, int) { return g_dobj; }

class PlayerModelTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::WriteSnippetContent(files_);
    files_.Script(kModelScript);
    block_ = files_.NewBlock(true);
    ASSERT_EQ(files_.Load(block_), "");
    block_->getEntityDObj = EntityDObj;
    ci_ = &block_->clientInfo[2];
    ci_->animTree = XAnimAllocTree(block_->animList);
    instance_ = std::make_unique<fixtures::OneBoneDObj>(2, ci_->animTree);
    g_dobj = instance_->obj;
    ASSERT_NE(g_dobj, nullptr);
    es_.number = 2;
    es_.clientNum = 2;
    block_->time = 10000;
  }
  void TearDown() override {
    instance_.reset();
    g_dobj = nullptr;
  }
  void Frame(int legs, int torso) {
    es_.un2.anim.legsAnim = legs;
    es_.un2.anim.torsoAnim = torso;
    BG_UpdatePlayerAnims(ci_, -1, &es_);
  }
  float Weight(int anim) const { return XAnimGetWeight(ci_->animTree, anim); }

  fixtures::AnimScriptFiles files_;
  anim_script_data_t *block_ = nullptr;
  cg_client_info_t *ci_ = nullptr;
  entity_state_t es_ = {};
  std::unique_ptr<fixtures::OneBoneDObj> instance_;
};

TEST_F(PlayerModelTree, BlendTimesAndTheStanceChangeDelay) {
  const int idle = AnimIndex("pb_stand_idle"), crouch = AnimIndex("pb_crouch_idle"), aim = AnimIndex("pt_stand_aim");
  Frame(idle | ANIM_TOGGLEBIT, aim | ANIM_TOGGLEBIT);
  // The first legs animation of a record blends in at once; the torso's takes the computed time.
  EXPECT_EQ(ci_->legs.animationTime, 0);
  EXPECT_EQ(Weight(idle), 1.0f);
  EXPECT_EQ(ci_->torso.animationTime, 170);
  EXPECT_EQ(ci_->legs.animation, &block_->animations[idle]);
  // Standing to crouched: every blend of the next 400 ms lasts until then.
  Frame(crouch, aim | ANIM_TOGGLEBIT);
  EXPECT_EQ(ci_->stanceChangeTime, 10400);
  EXPECT_EQ(ci_->legs.animationTime, 400);
  block_->time = 10100;
  Frame(crouch, 0);
  EXPECT_EQ(ci_->torso.animationTime, 300);  // no torso animation: 200, raised to the delay
  EXPECT_EQ(ci_->torso.animation, nullptr);
  // Without a stance change: a moving animation blends in 120 ms, an idle after it 250.
  block_->time = 20000;
  Frame(AnimIndex("pb_walk"), 0);
  EXPECT_EQ(ci_->legs.animationTime, 400);  // crouched to standing
  block_->time = 21000;
  Frame(AnimIndex("pb_run_fast"), 0);
  EXPECT_EQ(ci_->legs.animationTime, 120);
  Frame(idle, 0);
  EXPECT_EQ(ci_->legs.animationTime, 250);
  // An out-of-range animation number is a drop error.
  EXPECT_NE(DropError([&] { Frame(block_->numAnimations, 0); }).find("BG_GetAnimationForIndex: index out of bounds"),
            std::string::npos);
  EXPECT_NE(DropError([&] {
              BG_SetNewAnimation(-1, ci_, &ci_->legs, &es_, block_->numAnimations);
            }).find("Player animation index out of range"),
            std::string::npos);
}

// An entity that was of another type keeps that type's words where the player's animation numbers
// lie (the delta coder copies the rows it is not sent), so a torso number may be any word: a
// negative one is out of range as a large one is, not an animation read before the list.
TEST_F(PlayerModelTree, ATorsoNumberBelowTheListIsADropError) {
  const int idle = AnimIndex("pb_stand_idle");
  const int32_t negativeLean = static_cast<int32_t>(0xBF000000u);  // -0.5f, another type's lean
  for (const int torso : {-1, negativeLean, INT_MIN}) {
    SCOPED_TRACE(torso);
    EXPECT_NE(DropError([&] { Frame(idle, torso); }).find("Player animation index out of range"), std::string::npos);
    EXPECT_NE(DropError([&] {
                BG_SetNewAnimation(-1, ci_, &ci_->torso, &es_, torso);
              }).find("Player animation index out of range"),
              std::string::npos);
  }
}

// The client's time and snapshot times follow the server's, which may lie near the int's ends or
// jump by its whole range: the stance change's end is held at the int's end, and the sums and
// differences (which overflowed) are figured in 64 bits.
TEST_F(PlayerModelTree, StanceDelayAndRatesHoldAtTheIntsEnds) {
  const int idle = AnimIndex("pb_stand_idle"), crouch = AnimIndex("pb_crouch_idle"), aim = AnimIndex("pt_stand_aim");
  block_->time = INT_MAX - 100;
  Frame(idle | ANIM_TOGGLEBIT, aim | ANIM_TOGGLEBIT);
  Frame(crouch, aim | ANIM_TOGGLEBIT);
  EXPECT_EQ(ci_->stanceChangeTime, INT_MAX);
  EXPECT_EQ(ci_->legs.animationTime, 170);  // the 100 ms left of the delay raise no blend
  // A jump back by the whole range leaves the stance change far ahead: blends last until it.
  block_->time = INT_MIN + 100;
  Frame(crouch, 0);
  EXPECT_EQ(ci_->torso.animationTime, INT_MAX);

  // A snapshot time that went back by more than the int's range is no time elapsed forward: the
  // rate is the least, not one from the wrapped difference.
  const int walk = AnimIndex("pb_walk");
  block_->snapshotTime = 2000000000;
  Frame(walk, 0);
  block_->snapshotTime = -2000000000;
  es_.lerp.pos.trBase[0] += 1e7f;
  Frame(walk, 0);
  EXPECT_EQ(ci_->legs.animSpeedScale, 0.1f);
}

TEST_F(PlayerModelTree, RatesFollowTheGroundSpeed) {
  const int walk = AnimIndex("pb_walk");  // 60 units a second
  const float moveSpeed = block_->animations[walk].moveSpeed;
  ASSERT_NEAR(moveSpeed, 60.0f, 0.5f);
  const struct {
    float unitsPerSecond;
    float rate;
  } cases[] = {{120, 2.0f}, {30, 0.5f}, {1, 0.1f}, {600, 3.0f - (moveSpeed - 20.0f) / 130.0f}};
  int snapshot = 1000;
  block_->snapshotTime = snapshot;
  Frame(walk, 0);
  EXPECT_EQ(ci_->legs.animSpeedScale, 1.0f);  // no sample yet
  for (const auto &c : cases) {
    SCOPED_TRACE(c.unitsPerSecond);
    snapshot += 100;
    block_->snapshotTime = snapshot;
    es_.lerp.pos.trBase[0] += c.unitsPerSecond * 0.1f;
    Frame(walk, 0);
    EXPECT_NEAR(ci_->legs.animSpeedScale, c.rate, 1e-3f);
    EXPECT_NEAR(g_xanimInfo[XAnimFindInfo_r(ci_->animTree, walk, ci_->animTree->root)].rate, c.rate, 1e-3f);
  }
  // A fast animation (above 150 units a second) plays at most at rate 2.
  const int run = AnimIndex("pb_run_fast");
  Frame(run, 0);
  snapshot += 100;
  block_->snapshotTime = snapshot;
  es_.lerp.pos.trBase[0] += 100;
  Frame(run, 0);
  EXPECT_NEAR(ci_->legs.animSpeedScale, 2.0f, 1e-3f);
}

TEST_F(PlayerModelTree, ModelRebuilds) {
  static int created, freed, lastCount;
  created = freed = lastCount = 0;
  block_->createDObj = [](dobj_model_entry_t *, uint16_t count, xanim_tree_t *, int, int, cg_client_info_t *) {
    ++created;
    lastCount = count;
  };
  block_->freeDObj = [](int, int) { ++freed; };
  block_->registerModel = [](const char *) -> XModel * { return nullptr; };
  ci_->infoValid = 1;
  snprintf(ci_->model, sizeof(ci_->model), "body_mp");
  snprintf(ci_->attachModelNames[0], 64, "head_mp");
  snprintf(ci_->attachModelNames[1], 64, "gear_mp");
  BG_UpdatePlayerDObj(-1, nullptr, &es_, ci_, 0);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(lastCount, 3);
  EXPECT_EQ(freed, 0);
  // Unchanged weapon and model, not dirty: nothing is rebuilt.
  BG_UpdatePlayerDObj(-1, g_dobj, &es_, ci_, 0);
  EXPECT_EQ(created, 1);
  // A new weapon model rebuilds; in a vehicle only the head attachments stay.
  es_.weaponModel = 1;
  es_.lerp.eFlags = EF_VEHICLE;
  BG_UpdatePlayerDObj(-1, g_dobj, &es_, ci_, 0);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(created, 2);
  EXPECT_EQ(lastCount, 2);
  ci_->dobjDirty = 1;
  BG_UpdatePlayerDObj(-1, g_dobj, &es_, ci_, 0);
  EXPECT_EQ(created, 3);
  EXPECT_EQ(ci_->dobjDirty, 0);
  // A record without a model frees the instance.
  ci_->model[0] = 0;
  BG_UpdatePlayerDObj(-1, g_dobj, &es_, ci_, 0);
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(created, 3);
}

}  // namespace
