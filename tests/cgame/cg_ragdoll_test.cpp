// Ragdolls of client entities and riders' vehicle animation offsets on a started client game: a
// corpse whose trajectory turns to a ragdoll's takes its pose origin from the ragdoll's root, the
// kill camera's own-corpse handle, references dropped with the record, EV_PHYS_LAUNCH, and the
// seat tag of a rider with vehanim_enable on and off; the skeleton step's physics poses: the
// ragdoll's body at the corpse's root bone, a broken piece's bodies at their bones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_entities_fixture.h"
#include "cgame/cg_test_support.h"
#include "database/database_public.h"
#include "physics/physics_public.h"
#include "script/script_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {

class ClientRagdolls : public cgtest::EntitiesMapTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    StartOnEntitiesMap(1025);
    if (HasFatalFailure()) return;
    Ragdoll_Init();
    Phys_LeastSetSchedule({0.0f, -1, false});
    Phys_RunToTime(0);
    CG_StartSkeletonFrame(0);
  }
  void TearDown() override {
    for (int i = 0; i < MAX_CLIENTS; ++i) BG_SetVehicleAnimOffset(i, nullptr);
    Dvar_SetBoolByName("vehanim_enable", true);
    cgArray[0].killcam.active = 0;
    cgtest::EntitiesMapTest::TearDown();
    Ragdoll_Init();
    Phys_LeastSetSchedule({0.0f, -1, false});
    Phys_RunToTime(0);
  }
  // A corpse with the rig as its body, turned to a ragdoll by the server.
  centity_t &RagdollCorpse(int number, float x, float y, float z) {
    centity_t &corpse = Place(number, ET_PLAYER_CORPSE, x, y, z);
    corpse.nextState.lerp.pos.trType = TR_RAGDOLL;
    corpse.currentState.lerp.pos.trType = TR_RAGDOLL;
    EXPECT_NE(CG_GetEntityDObjFor(number, 0, ET_PLAYER_CORPSE, rig_), nullptr);
    return corpse;
  }
  void RagdollFrame() {
    now_ += 50;
    Phys_RunToTime(now_);
    CG_StartSkeletonFrame(0);
    Ragdoll_Frame(50);
  }
  int now_ = 0;
};

TEST_F(ClientRagdolls, ACorpsePoseFollowsItsRagdollsRootOnceItsBodyExists) {
  ASSERT_NE(Dvar_FindVar("ragdoll_enable"), nullptr) << "the client's physics start registers the ragdoll dvars";
  centity_t &corpse = RagdollCorpse(66, 40, 50, 0);
  float root[3];
  ASSERT_TRUE(CG_DObjGetWorldBoneMatrix(Com_GetClientDObj(66, 0), &corpse.pose, 0, nullptr, root));
  CG_CalcEntityLerpPositions(0, &corpse);
  EXPECT_EQ(corpse.pose.isRagdoll, 1);
  const int handle = corpse.pose.ragdollHandle;
  ASSERT_GT(handle, 0);
  EXPECT_EQ(corpse.pose.killcamRagdollHandle, 0);
  EXPECT_EQ(Ragdoll_GetState(handle), RAGDOLL_CAPTURING) << "the instance was there at once";
  // Before the ragdoll's body exists the trajectory places the corpse.
  EXPECT_FLOAT_EQ(corpse.pose.origin[0], 40.0f);
  RagdollFrame();
  RagdollFrame();
  ASSERT_EQ(Ragdoll_GetState(handle), RAGDOLL_SIMULATING);
  // The body falls 200 units a second in the least world: the corpse follows its root.
  Phys_LeastSetSchedule({200.0f, -1, false});
  RagdollFrame();
  CG_CalcEntityLerpPositions(0, &corpse);
  EXPECT_EQ(corpse.pose.ragdollHandle, handle) << "no second ragdoll is made";
  EXPECT_NEAR(corpse.pose.origin[0], root[0], 1e-3f);
  EXPECT_NEAR(corpse.pose.origin[1], root[1], 1e-3f);
  EXPECT_NEAR(corpse.pose.origin[2], root[2] - 10.0f, 1e-3f);
  // The record's reset drops the reference and the ragdoll's body.
  const int bodies = Phys_LeastBodyCount();
  CG_ResetEntity(0, &corpse);
  EXPECT_EQ(Ragdoll_RefCount(handle), 0);
  EXPECT_EQ(Phys_LeastBodyCount(), bodies - 1);
  EXPECT_EQ(corpse.pose.ragdollHandle, 0);
  EXPECT_EQ(corpse.pose.isRagdoll, 0);
  CG_FreeEntityDObj(0, 66);
}

TEST_F(ClientRagdolls, TheOwnCorpseUnderTheKillCameraGetsAHandleOfItsOwn) {
  struct Case {
    const char *name;
    bool killcam;
    int corpseClient;
    bool expectKillcamHandle;
  };
  cgArray[0].clientNum = 3;
  const Case cases[] = {
      {"own corpse while the kill camera runs", true, 3, true},
      {"own corpse without the kill camera", false, 3, false},
      {"another's corpse while the kill camera runs", true, 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cgArray[0].killcam.active = c.killcam ? 1 : 0;
    centity_t &corpse = RagdollCorpse(67, 0, 0, 0);
    corpse.nextState.clientNum = c.corpseClient;
    CG_CreateEntityRagdoll(0, &corpse);
    EXPECT_EQ(corpse.pose.isRagdoll, 1);
    EXPECT_EQ(corpse.pose.killcamRagdollHandle > 0, c.expectKillcamHandle);
    EXPECT_EQ(corpse.pose.ragdollHandle > 0, !c.expectKillcamHandle);
    const int handle = c.expectKillcamHandle ? corpse.pose.killcamRagdollHandle : corpse.pose.ragdollHandle;
    CG_ResetEntity(0, &corpse);
    EXPECT_EQ(Ragdoll_RefCount(handle), 0);
    EXPECT_EQ(corpse.pose.killcamRagdollHandle, 0);
    CG_FreeEntityDObj(0, 67);
  }
}

TEST_F(ClientRagdolls, ANewBodyDropsTheRagdollsOfTheOldOne) {
  centity_t &corpse = RagdollCorpse(68, 0, 0, 0);
  CG_CreateEntityRagdoll(0, &corpse);
  const int handle = corpse.pose.ragdollHandle;
  ASSERT_GT(handle, 0);
  dobj_model_entry_t entry{rig_, 0, 0};
  CG_CreateEntityDObj(&entry, 1, nullptr, 68, 0, nullptr);
  EXPECT_EQ(Ragdoll_RefCount(handle), 0);
  EXPECT_EQ(corpse.pose.ragdollHandle, 0);
  CG_FreeEntityDObj(0, 68);
}

TEST_F(ClientRagdolls, PhysLaunchMakesTheRagdollAndQueuesAtMostTwo) {
  centity_t &corpse = RagdollCorpse(69, 0, 0, 0);
  entity_state_t ev = cgtest::Entity(900, static_cast<int>(ET_FIRST_EVENT) + static_cast<int>(EV_PHYS_LAUNCH));
  ev.otherEntityNum = 69;
  Vec3Set(ev.lerp.pos.trBase, 0, 0, 300);
  // Only local client 0 takes launches.
  CG_PhysLaunchEvent(1, &ev);
  EXPECT_EQ(corpse.pose.ragdollHandle, 0);
  CG_PhysLaunchEvent(0, &ev);
  const int handle = corpse.pose.ragdollHandle;
  ASSERT_GT(handle, 0);
  EXPECT_EQ(Ragdoll_QueuedLaunchCount(handle), 1);
  ev.eventParm = 1;
  CG_PhysLaunchEvent(0, &ev);
  CG_PhysLaunchEvent(0, &ev);
  EXPECT_EQ(Ragdoll_QueuedLaunchCount(handle), 2);
  EXPECT_EQ(corpse.pose.ragdollHandle, handle);
  // An entity not on a ragdoll's trajectory gets none; numbers out of range are ignored.
  centity_t &standing = Place(70, ET_PLAYER_CORPSE, 0, 0, 0);
  ev.otherEntityNum = 70;
  CG_PhysLaunchEvent(0, &ev);
  EXPECT_EQ(standing.pose.ragdollHandle, 0);
  for (int bad : {-1, CG_MAX_ENTITIES}) {
    ev.otherEntityNum = bad;
    CG_PhysLaunchEvent(0, &ev);
  }
  CG_ResetEntity(0, &corpse);
  CG_FreeEntityDObj(0, 69);
}

TEST_F(ClientRagdolls, ARidersSeatTagTakesHisVehicleAnimationOffsetOnlyWithVehanimOn) {
  centity_t &turret = Place(80, ET_MG42, 300, 0, 0);
  DObj *obj = CG_GetEntityDObjFor(80, 0, ET_MG42, rig_);
  ASSERT_NE(obj, nullptr);
  float axis[3][3], bone[3];
  ASSERT_TRUE(CG_DObjGetWorldBoneMatrix(obj, &turret.pose, 1, axis, bone));
  float baseAngles[3];
  AxisToAngles(axis, baseAngles);
  centity_t &player = Place(5, ET_PLAYER, 0);
  player.nextState.otherEntityNum = 80;
  player.nextState.lerp.eFlags = 0x10000;
  player.nextState.lerp.u.player.vehicleAnimBoneIndex = 2;  // bone 1
  struct Case {
    const char *name;
    bool vehanim;
    bool hasOffset;
    float along[3];  // expected move along the tag's axes
    float yaw;       // expected turn
  };
  const bg_vehicle_anim_offset_t offset = {{4, 0, 10}, {0, 30, 0}};
  const Case cases[] = {
      {"vehanim on with an offset", true, true, {4, 0, 10}, 30},
      {"vehanim off", false, true, {0, 0, 0}, 0},
      {"vehanim on, no offset", true, false, {0, 0, 0}, 0},
  };
  int time = 5000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dvar_SetBoolByName("vehanim_enable", c.vehanim);
    BG_SetVehicleAnimOffset(5, c.hasOffset ? &offset : nullptr);
    time += 2000;  // past the glide of a bone change
    cgArray[0].time = time;
    CG_StartSkeletonFrame(0);
    ASSERT_TRUE(CG_PositionPlayerOnTag(Com_GetClientDObj(5, 0), &player.nextState, &player));
    for (int i = 0; i < 3; ++i) {
      const float expected = bone[i] + c.along[0] * axis[0][i] + c.along[1] * axis[1][i] + c.along[2] * axis[2][i];
      EXPECT_NEAR(player.pose.origin[i], expected, 1e-3f) << i;
    }
    float dyaw = player.pose.angles[1] - baseAngles[1];
    dyaw -= 360.0f * std::floor(dyaw / 360.0f + 0.5f);
    EXPECT_NEAR(dyaw, c.yaw, 1e-2f);
  }
  // Client numbers outside the players' range carry no offset.
  BG_SetVehicleAnimOffset(-1, &offset);
  BG_SetVehicleAnimOffset(MAX_CLIENTS, &offset);
  EXPECT_EQ(BG_GetVehicleAnimOffset(-1), nullptr);
  EXPECT_EQ(BG_GetVehicleAnimOffset(MAX_CLIENTS), nullptr);
  CG_FreeEntityDObj(0, 80);
}

// The world pose of an instance's bone as the skeleton of a fresh frame gives it.
struct BonePose {
  float axis[3][3];
  float origin[3];
};
BonePose FreshBone(DObj *obj, const cpose_t &pose, int bone) {
  CG_StartSkeletonFrame(0);
  BonePose out{};
  EXPECT_TRUE(CG_DObjGetWorldBoneMatrix(obj, &pose, bone, out.axis, out.origin));
  return out;
}

void ExpectNear(const float *a, const float *b, const char *what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-3f) << what << " " << i;
}

TEST_F(ClientRagdolls, TheCorpsesRootBoneStandsAtItsRagdollsBodyAndTheOtherBonesFollowTheAnimation) {
  centity_t &corpse = RagdollCorpse(71, 40, 50, 0);
  corpse.nextState.lerp.apos.trBase[1] = 90.0f;
  corpse.currentState.lerp.apos.trBase[1] = 90.0f;
  corpse.pose.angles[1] = 90.0f;
  DObj *obj = Com_GetClientDObj(71, 0);
  const BonePose animatedRoot = FreshBone(obj, corpse.pose, 0);
  const BonePose animatedHip = FreshBone(obj, corpse.pose, 1);
  CG_CalcEntityLerpPositions(0, &corpse);
  const int handle = corpse.pose.ragdollHandle;
  ASSERT_GT(handle, 0);
  RagdollFrame();
  RagdollFrame();
  ASSERT_EQ(Ragdoll_GetState(handle), RAGDOLL_SIMULATING);
  Phys_LeastSetSchedule({200.0f, -1, false});
  RagdollFrame();  // the body is 10 units down
  // The entity's placement has not caught up (its pose stays where the trajectory put it, and it
  // has turned): the skeleton still stands on the body, turned as the body was made.
  Vec3Set(corpse.pose.origin, 40, 50, 0);
  corpse.pose.angles[1] = 0.0f;
  float body[3];
  ASSERT_TRUE(Ragdoll_GetRootOrigin(handle, body));
  const float expectedBody[3] = {animatedRoot.origin[0], animatedRoot.origin[1], animatedRoot.origin[2] - 10.0f};
  ExpectNear(body, expectedBody, "body");
  const BonePose root = FreshBone(obj, corpse.pose, 0);
  ExpectNear(root.origin, body, "root origin");
  for (int r = 0; r < 3; ++r) ExpectNear(root.axis[r], animatedRoot.axis[r], "root axis");
  // The hip keeps its animated place relative to the root.
  const BonePose hip = FreshBone(obj, corpse.pose, 1);
  const float expectedHip[3] = {animatedHip.origin[0], animatedHip.origin[1], animatedHip.origin[2] - 10.0f};
  ExpectNear(hip.origin, expectedHip, "hip");
  // Frozen (asleep long enough), the ragdoll keeps the corpse where its body came to rest.
  Phys_LeastSetSchedule({0.0f, 0, false});
  for (int i = 0; i < 8 && Ragdoll_GetState(handle) != RAGDOLL_FROZEN; ++i) RagdollFrame();
  ASSERT_EQ(Ragdoll_GetState(handle), RAGDOLL_FROZEN);
  float rest[3];
  ASSERT_TRUE(Ragdoll_GetRootOrigin(handle, rest));
  ExpectNear(FreshBone(obj, corpse.pose, 0).origin, rest, "frozen root");
  // Without the ragdoll flag the entity's placement holds again.
  corpse.pose.isRagdoll = 0;
  ExpectNear(FreshBone(obj, corpse.pose, 0).origin, corpse.pose.origin, "placement");
  corpse.pose.isRagdoll = 1;
  CG_ResetEntity(0, &corpse);
  CG_FreeEntityDObj(0, 71);
}

// A breakable piece whose model's constraints hang the knee on the world: the knee gets a body.
class ClientPieceBodies : public ClientRagdolls {
 protected:
  void SetUp() override {
    ClientRagdolls::SetUp();
    if (HasFatalFailure()) return;
    XDoll_Init();
    piece_ = *rig_;
    piece_.name = "cg_rig_piece";
    piece_.physPreset = &preset_;
    piece_.physConstraints = &constraints_;
    constraints_.count = 1;
    phys_constraint_t &c = constraints_.constraints[0];
    c.type = 1;
    c.bone1_name = "j_knee";
    c.bone2_name = "parent";
    const int window[2] = {0, 50};
    std::memcpy(c.raw + 96, window, sizeof(window));
  }
  void TearDown() override {
    XDoll_Init();
    if (destructible_t *record = DestructibleCl_Find(0, kEntity)) DestructibleCl_Free(record);
    CG_FreeEntityDObj(0, kEntity);
    ClientRagdolls::TearDown();
  }
  static constexpr int kEntity = 90;
  XModel piece_{};
  PhysPreset preset_{};
  phys_constraints_t constraints_{};
  DestructibleDef def_{"cg_test_piece", nullptr, 0, nullptr, 0};
};

TEST_F(ClientPieceBodies, ABrokenPiecesKneeFollowsItsBodyWhileTheRestAnimates) {
  centity_t &ent = Place(kEntity, ET_SCRIPTMOVER, 100, 0, 0);
  DObj *obj = CG_GetEntityDObjFor(kEntity, 0, ET_SCRIPTMOVER, &piece_);
  ASSERT_NE(obj, nullptr);
  destructible_t *record = DestructibleCl_SpawnClientOnly(0, kEntity, &def_);
  ASSERT_NE(record, nullptr);
  const BonePose animatedHip = FreshBone(obj, ent.pose, 1);
  const BonePose animatedKnee = FreshBone(obj, ent.pose, 2);
  const int handle = XDoll_Create(0, kEntity, 0, 7, 0, 40);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(XDoll_BodyCount(handle), 1) << "one body: the knee; the world is no body";
  record->xdolls[3] = handle;
  Phys_LeastSetSchedule({200.0f, -1, false});
  now_ += 50;
  Phys_RunToTime(now_);
  XDoll_Frame(50);  // the body is 10 units down
  const float fallen[3] = {animatedKnee.origin[0], animatedKnee.origin[1], animatedKnee.origin[2] - 10.0f};
  struct Case {
    const char *name;
    bool broken;
    int poseType;
    bool follows;
  };
  const Case cases[] = {
      {"broken", true, ET_SCRIPTMOVER, true},
      {"not broken", false, ET_SCRIPTMOVER, false},
      {"broken, posed as an event entity", true, ET_FIRST_EVENT, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    record->flags =
        c.broken ? record->flags | DESTRUCTIBLE_FLAG_DOLL_TOUCHED : record->flags & ~DESTRUCTIBLE_FLAG_DOLL_TOUCHED;
    ent.pose.eType = static_cast<uint8_t>(c.poseType);
    const BonePose knee = FreshBone(obj, ent.pose, 2);
    ExpectNear(knee.origin, c.follows ? fallen : animatedKnee.origin, "knee");
    for (int r = 0; r < 3; ++r) ExpectNear(knee.axis[r], animatedKnee.axis[r], "knee axis");
    ExpectNear(FreshBone(obj, ent.pose, 1).origin, animatedHip.origin, "hip");
  }
  ent.pose.eType = ET_SCRIPTMOVER;
}

TEST_F(ClientPieceBodies, AHitInsideThePiecesWindowMakesItsDollAndTheKneeFollowsThePushedBody) {
  // One piece of health 100 hanging on the knee; its model is the entity's only model.
  destructible_piece_t piece{};
  piece.stages[0].model = &piece_;
  const int health = 100;
  std::memcpy(piece.raw + DESTRUCTIBLE_PIECE_HEALTH, &health, sizeof(health));
  piece.attachBone = "j_knee";
  piece.attachBoneName = Scr_FindString("j_knee", SCRIPTINSTANCE_SERVER);
  ASSERT_NE(piece.attachBoneName, 0);
  DestructibleDef def{"cg_test_doll", nullptr, 1, &piece, 1};
  centity_t &ent = Place(kEntity, ET_SCRIPTMOVER, 100, 0, 0);
  DObj *obj = CG_GetEntityDObjFor(kEntity, 0, ET_SCRIPTMOVER, &piece_);
  ASSERT_NE(obj, nullptr);
  destructible_t *record = DestructibleCl_SpawnClientOnly(0, kEntity, &def);
  ASSERT_NE(record, nullptr);
  record->health[0] = 100;
  const BonePose animatedKnee = FreshBone(obj, ent.pose, 2);
  const int bodies = Phys_LeastBodyCount();
  // 60 points bring the piece to 40, inside the window (0, 50]: the piece hangs on its body,
  // pushed along the hit by dynEnt_bulletForce (800) x 0.001 units a second.
  constexpr int kBullet = 1;
  const float dir[3] = {0, 1, 0}, point[3] = {100, 0, 0};
  DestructibleCl_DamagePiece(record, 0, 60, point, dir, kBullet, false);
  ASSERT_GT(record->xdolls[0], 0);
  EXPECT_NE(record->flags & DESTRUCTIBLE_FLAG_DOLL_TOUCHED, 0);
  EXPECT_EQ(Phys_LeastBodyCount(), bodies + 1);
  Phys_LeastSetSchedule({200.0f, -1, false});
  now_ += 50;
  Phys_RunToTime(now_);
  XDoll_Frame(50);
  const float moved[3] = {animatedKnee.origin[0], animatedKnee.origin[1] + 0.04f, animatedKnee.origin[2] - 10.0f};
  ExpectNear(FreshBone(obj, ent.pose, 2).origin, moved, "knee");
  // Releasing the record releases the body.
  const int handle = record->xdolls[0];
  DestructibleCl_Free(record);
  EXPECT_EQ(XDoll_RefCount(handle), 0);
  EXPECT_EQ(Phys_LeastBodyCount(), bodies);
}

TEST_F(ClientPieceBodies, AnEntityOnItsPhysicsObjectIsDrawnWhereTheBodyIs) {
  constexpr int kModelIndex = CG_MAX_MODELS - 1;
  XModel *&slot = cgsArray[0].gameModels[kModelIndex];
  XModel *const saved = slot;
  slot = &piece_;
  centity_t &ent = Place(kEntity, ET_GENERAL, 0, 200, 50);
  ent.nextState.index = kModelIndex;
  for (entity_state_t *es : {&ent.nextState, &ent.currentState}) {
    es->index = kModelIndex;
    es->lerp.pos.trType = TR_PHYSICS;
    es->lerp.apos.trBase[1] = 90.0f;
  }
  DObj *obj = CG_GetEntityDObjFor(kEntity, 0, ET_GENERAL, &piece_);
  ASSERT_NE(obj, nullptr);
  CG_UpdateEntityPhysicsObject(0, &ent);
  ASSERT_GT(ent.pose.physObjId, 0);
  Phys_LeastSetSchedule({200.0f, -1, false});
  now_ += 50;
  Phys_RunToTime(now_);
  CG_UpdateEntityPhysicsObject(0, &ent);
  const float body[3] = {0, 200, 40};
  ExpectNear(ent.pose.origin, body, "pose");
  const BonePose root = FreshBone(obj, ent.pose, 0);
  ExpectNear(root.origin, body, "root");
  // Turned a quarter to the left as the body is: forward is +y.
  const float forward[3] = {0, 1, 0};
  ExpectNear(root.axis[0], forward, "forward");
  // At rest the object goes and the trajectory's base places the entity again.
  Phys_LeastSetSchedule({200.0f, 0, false});
  CG_UpdateEntityPhysicsObject(0, &ent);
  EXPECT_EQ(ent.pose.physObjId, -1);
  CG_UpdateEntityPhysicsObject(0, &ent);
  const float base[3] = {0, 200, 50};
  ExpectNear(FreshBone(obj, ent.pose, 0).origin, base, "at rest");
  slot = saved;
}

}  // namespace
