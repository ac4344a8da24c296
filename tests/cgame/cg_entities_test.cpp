// Client entities on a started client game over a map with a wall, a mover and occlusion
// overrides: interpolation and movers, the pass and its dispatch, model instances and skeletons,
// the sector tree and the client's traces, and the player handlers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "cgame/cg_entities.h"
#include "cgame/cg_entities_fixture.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_test_support.h"
#include "fixtures/cg_entities_map.h"
#include "fixtures/model_fixture.h"
#include "fixtures/print_capture.h"
#include "physics/physics_public.h"

namespace {

using cgtest::ErrorOf;

int CountOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class ClientEntities : public cgtest::EntitiesMapTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    StartOnEntitiesMap(1025);
    if (HasFatalFailure()) return;
    cgsArray[0].gameModels[5] = rig_;
    CG_StartSkeletonFrame(0);
  }
  void InNextSnapshot(std::initializer_list<int> numbers) {
    cg_snapshot_t &next = *cgArray[0].nextSnap;
    next.numEntities = 0;
    for (int n : numbers) next.entities[next.numEntities++] = cg_entitiesArray[0][n].nextState;
  }
  static int PackedSolid(int x, int down, int up) { return x | (down << 8) | (up << 16); }
  trace_t Trace(const float *start, const float *end, int mask, float half = 0, bool models = false) {
    const float mins[3] = {-half, -half, -half}, maxs[3] = {half, half, half};
    trace_t t;
    CG_TraceWorldAndEntities(&t, start, mins, maxs, end, ENTITYNUM_NONE, mask, models, false, false, 0, 0, nullptr);
    return t;
  }
  // Player 5 on turret 80, whose first two bones' places are kept in bone0_ and bone1_.
  void RideTurret() {
    centity_t &turret = Place(80, ET_MG42, 300, 0, 0);
    DObj *obj = CG_GetEntityDObjFor(80, 0, ET_MG42, rig_);
    ASSERT_NE(obj, nullptr);
    ASSERT_GE(obj->boneCount, 2);
    ASSERT_TRUE(CG_DObjGetWorldBoneMatrix(obj, &turret.pose, 0, nullptr, bone0_));
    ASSERT_TRUE(CG_DObjGetWorldBoneMatrix(obj, &turret.pose, 1, nullptr, bone1_));
    rider_ = &Place(5, ET_PLAYER, 0);
    rider_->nextState.clientNum = 5;
    rider_->nextState.otherEntityNum = 80;
    rider_->nextState.lerp.eFlags = 0x10000;
  }
  // The rider placed on a bone at a time: its origin's coordinate on an axis.
  float RiderAt(int time, int bone, int axis = 0) {
    cgArray[0].time = time;
    CG_StartSkeletonFrame(0);
    rider_->nextState.lerp.u.player.vehicleAnimBoneIndex = bone + 1;
    EXPECT_TRUE(CG_PositionPlayerOnTag(Com_GetClientDObj(5, 0), &rider_->nextState, rider_));
    return rider_->pose.origin[axis];
  }
  float bone0_[3] = {}, bone1_[3] = {};
  centity_t *rider_ = nullptr;
};

// ---- positions ----

TEST_F(ClientEntities, InterpolationFollowsTheSnapshotsAndTurnsTheShortWay) {
  struct row_t {
    const char *what;
    int nextTime;
    float f;
    float fromYaw, toYaw;
    float x, yaw;
  } rows[] = {
      {"equal snapshot times sit at the current state", 1000, 0.0f, 30, 90, 10, 30},
      {"halfway", 1050, 0.5f, 30, 90, 15, 60},
      {"350 to 10 passes 0", 1050, 0.5f, 350, 10, 15, 360},
      {"10 to 350 passes 0", 1050, 0.5f, 10, 350, 15, 0},
  };
  for (const row_t &r : rows) {
    cgame_glob_t &cg = cgArray[0];
    cg.nextSnap->serverTime = r.nextTime;
    cg.frameInterpolation = r.f;
    centity_t &cent = Place(100, ET_GENERAL, 10);
    cent.currentState.lerp.pos.trType = cent.nextState.lerp.pos.trType = TR_INTERPOLATE;
    cent.nextState.lerp.pos.trBase[0] = 20;
    cent.currentState.lerp.apos.trBase[1] = r.fromYaw;
    cent.nextState.lerp.apos.trBase[1] = r.toYaw;
    CG_CalcEntityLerpPositions(0, &cent);
    EXPECT_FLOAT_EQ(cent.pose.origin[0], r.x) << r.what;
    EXPECT_NEAR(std::fmod(cent.pose.angles[1] - r.yaw + 720.0f, 360.0f), 0.0f, 1e-3f) << r.what << " "
                                                                                     << cent.pose.angles[1];
  }
}

TEST_F(ClientEntities, ARiderOfAMoverIsCarriedNotTurned) {
  centity_t &mover = Place(50, ET_SCRIPTMOVER, 0);
  mover.currentState.lerp.pos.trType = TR_LINEAR;
  mover.currentState.lerp.pos.trTime = 1000;
  Vec3Set(mover.currentState.lerp.pos.trDelta, 80, 0, 0);  // 8 units in the 100 ms below
  mover.currentState.lerp.apos.trType = TR_LINEAR;
  mover.currentState.lerp.apos.trTime = 1000;
  Vec3Set(mover.currentState.lerp.apos.trDelta, 0, 900, 0);
  mover.nextState = mover.currentState;
  struct row_t {
    int ground;
    float x;
  } rows[] = {{50, 108}, {0, 100}, {1022, 100}, {1023, 100}, {-7, 100}, {70000, 100}};
  cgArray[0].time = 1100;
  for (const row_t &r : rows) {
    centity_t &rider = Place(3, ET_GENERAL, 100, 40);
    rider.nextState.groundEntityNum = r.ground;
    CG_CalcEntityLerpPositions(0, &rider);
    EXPECT_FLOAT_EQ(rider.pose.origin[0], r.x) << "ground " << r.ground;
    EXPECT_FLOAT_EQ(rider.pose.origin[1], 40) << "ground " << r.ground;
  }
  float out[3], turn[3];
  const float in[3] = {100, 40, 0};
  CG_AdjustPositionForMover(0, in, 50, 1000, 1100, out, turn);
  EXPECT_FLOAT_EQ(turn[1], 90);
  EXPECT_FLOAT_EQ(out[1], 40);
}

TEST_F(ClientEntities, TurretAndVehicleRidersArePlacedLastAndEventEntitiesAreSkipped) {
  const dobj_model_entry_t entry{rig_, 0, 0};
  for (int ef : {0x100, 0x4000}) {
    centity_t &rider = Place(3, ET_PLAYER, 10);
    rider.nextState.lerp.eFlags = ef | 0x20;  // not drawn: only its place in the order counts
    Com_ClientDObjCreate(3, &entry, 1, nullptr, 0);
    Place(100, ET_GENERAL, 20).nextState.index = 5;
    CG_GetEntityDObjFor(100, 0, ET_GENERAL, rig_);
    centity_t &event = Place(200, ET_FIRST_EVENT + 3, 30);
    event.nextState.solid = PackedSolid(8, 1, 40);
    Com_ClientDObjCreate(200, &entry, 1, nullptr, 0);
    for (int n : {3, 100, 200}) cg_entitiesArray[0][n].lastNotifiedOrigin[0] = 131072;
    InNextSnapshot({3, 100, 200});
    CG_AddPacketEntities(0);
    const auto &relinks = cg_scene[0].relinks;
    ASSERT_EQ(relinks.size(), 2u) << ef;
    EXPECT_EQ(relinks[0].entityNum, 100);
    EXPECT_EQ(relinks[1].entityNum, 3) << "the rider after the entities that come after it";
    ASSERT_EQ(cg_scene[0].dobjs.size(), 1u);
    EXPECT_EQ(cg_scene[0].dobjs[0].entityNum, 100);
    EXPECT_FALSE(CG_IsEntityLinked(0, 200)) << "an event entity is neither drawn nor linked";
    CG_FreeEntityDObj(0, 3);
    CG_FreeEntityDObj(0, 200);
  }
}

TEST_F(ClientEntities, APhysicsObjectWithoutPresetWarnsOnceAndIsNotDrawn) {
  centity_t &cent = Place(120, ET_GENERAL, 0, 200, 50);
  cent.nextState.index = 5;
  cent.currentState.lerp.pos.trType = TR_PHYSICS;
  cent.nextState.lerp.pos.trType = TR_PHYSICS;
  ASSERT_NE(CG_GetEntityDObjFor(120, 0, ET_GENERAL, rig_), nullptr);
  InNextSnapshot({120});
  PrintCapture capture;
  for (int frame = 0; frame < 3; ++frame) CG_AddPacketEntities(0);
  const std::string out = capture.Text();
  EXPECT_EQ(CountOf(out, "Failed to create physics object for 'cg_rig'.  No physics preset.\n"), 1) << out;
  EXPECT_EQ(cent.pose.physObjId, -1);
  EXPECT_TRUE(cg_scene[0].dobjs.empty());
  EXPECT_FALSE(CG_IsEntityLinked(0, 120));
}

TEST_F(ClientEntities, ABadEntityTypeIsADropError) {
  for (int type : {ET_VEHICLE_COLLMAP, ET_ACTOR_SPAWNER}) {
    centity_t &cent = Place(130, type, 0);
    EXPECT_EQ(ErrorOf([&] { CG_AddCEntity(&cent, 0); }), "1:\x15" "Bad entity type: " + std::to_string(type) + "\n");
  }
}

TEST_F(ClientEntities, NetworkIndicesOutOfRangeNameNothing) {
  // A vehicle definition index past the definitions read names none.
  centity_t &vehicle = Place(140, ET_VEHICLE, 0);
  vehicle.nextState.un2.vehicleState.vehicleType = 0x7fff0000 | 31;
  EXPECT_EQ(CG_VehicleDefForState(0, &vehicle.nextState), nullptr);
  // A corpse outside 64..71 has no corpse info and is placed by its own trajectory.
  for (int number : {63, 72, 900}) {
    centity_t &corpse = Place(number, ET_PLAYER_CORPSE, 5, 6, 7);
    EXPECT_EQ(CG_ClientInfoForEntity(0, &corpse), nullptr) << number;
    CG_CalcEntityLerpPositions(0, &corpse);
    EXPECT_FLOAT_EQ(corpse.pose.origin[1], 6);
  }
  EXPECT_EQ(CG_ClientInfoForEntity(0, &Place(64, ET_PLAYER_CORPSE, 0)), &cgsArray[0].corpseInfo[0]);
}

// ---- model instances and skeletons ----

TEST_F(ClientEntities, ATagAskedTwiceInAFrameComputesTheSkeletonOnce) {
  centity_t &cent = Place(150, ET_GENERAL, 64, 0, 0);
  DObj *obj = CG_GetEntityDObjFor(150, 0, ET_GENERAL, rig_);
  ASSERT_NE(obj, nullptr);
  const char *tag = DObjGetBoneName(obj, obj->boneCount - 1);
  const int before = cg_skeletonCalcCount.load();
  float a[3], b[3];
  ASSERT_TRUE(CG_DObjGetTagOrigin(obj, &cent.pose, tag, a));
  ASSERT_TRUE(CG_DObjGetTagOrigin(obj, &cent.pose, tag, b));
  EXPECT_EQ(cg_skeletonCalcCount.load(), before + 1);
  EXPECT_TRUE(Vec3Equal(a, b));
  // The entity's place is in the skeleton: the tag moves with the entity.
  CG_StartSkeletonFrame(0);
  cent.pose.origin[0] += 100;
  ASSERT_TRUE(CG_DObjGetTagOrigin(obj, &cent.pose, tag, b));
  EXPECT_NEAR(b[0] - a[0], 100, 1e-3);
  EXPECT_FALSE(CG_DObjGetTagOrigin(obj, &cent.pose, "no_such_tag", b));
}

TEST_F(ClientEntities, ExhaustedSkeletonMemoryWarnsOncePerFrameAndTagsFailUntilTheNext) {
  centity_t &cent = Place(151, ET_GENERAL, 0);
  DObj *obj = CG_GetEntityDObjFor(151, 0, ET_GENERAL, rig_);
  const char *tag = DObjGetBoneName(obj, 0);
  cg_skelMemory[0].position.store(CG_SKEL_MEMORY_SIZE - 16 - 8);
  PrintCapture capture;
  float at[3];
  EXPECT_FALSE(CG_DObjGetTagOrigin(obj, &cent.pose, tag, at));
  EXPECT_FALSE(CG_DObjGetTagOrigin(obj, &cent.pose, tag, at));
  const uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
  EXPECT_EQ(CG_DObjCalcSkeletonForRender(obj, all, &cent.pose), nullptr);
  EXPECT_EQ(CG_DObjCalcSkeletonForRender(obj, all, &cent.pose), nullptr);
  const std::string warning = "WARNING: CL_SKEL_MEMORY_SIZE exceeded - not calculating skeleton\n";
  EXPECT_EQ(CountOf(capture.Text(), warning), 2) << "once per frame for each of the two paths";
  CG_StartSkeletonFrame(0);
  EXPECT_TRUE(CG_DObjGetTagOrigin(obj, &cent.pose, tag, at));
  EXPECT_EQ(CountOf(capture.Text(), warning), 2);
}

TEST_F(ClientEntities, AChangedModelGetsANewInstanceAndItsPhysicsObjectGoes) {
  fixtures::WriteModel("cg_rig_b", fixtures::ThreeBoneRig("rig_b_lod0"));
  XModel *other = XModelFindOrLoad("cg_rig_b", XModelHunkAlloc, XModelHunkAlloc);
  Place(152, ET_GENERAL, 0);
  DObj *first = CG_GetEntityDObjFor(152, 0, ET_GENERAL, rig_);
  EXPECT_EQ(CG_GetEntityDObjFor(152, 0, ET_GENERAL, rig_), first) << "the same type and model keep it";
  const float at[3] = {0, 0, 0}, quat[4] = {0, 0, 0, 1}, box[3] = {1, 1, 1};
  centity_t &cent = cg_entitiesArray[0][152];
  cent.pose.physObjId = Phys_ObjCreate(1, at, quat, nullptr, at, box, 0);
  const int bodies = Phys_LeastBodyCount();
  DObj *second = CG_GetEntityDObjFor(152, 0, ET_GENERAL, other);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->models[0], other);
  EXPECT_EQ(cent.pose.physObjId, 0);
  EXPECT_EQ(Phys_LeastBodyCount(), bodies - 1);
  EXPECT_EQ(cent.lastNotifiedOrigin[0], 131072.0f);
  EXPECT_EQ(CG_GetEntityDObjFor(152, 0, ET_GENERAL, nullptr), nullptr);
  EXPECT_EQ(Com_GetClientDObj(152, 0), nullptr);
}

// An actor's root is pitched about y by its body pitch and raised by its height; other types not.
TEST_F(ClientEntities, AnActorsRootTakesItsBodyPitchAndHeight) {
  for (const int eType : {ET_ACTOR, ET_GENERAL}) {
    SCOPED_TRACE(eType);
    CG_StartSkeletonFrame(0);
    centity_t &cent = Place(153, eType, 64, 0, 0);
    cent.pose.eType = static_cast<uint8_t>(eType);
    cent.pose.actor.bodyPitch = 90.0f;
    cent.pose.actor.height = 10.0f;
    DObj *obj = CG_GetEntityDObjFor(153, 0, eType, rig_);
    ASSERT_NE(obj, nullptr);
    float axis[3][3], origin[3];
    ASSERT_TRUE(CG_DObjGetWorldBoneMatrix(obj, &cent.pose, 0, axis, origin));
    const bool actor = eType == ET_ACTOR;
    EXPECT_NEAR(origin[0], 64, 1e-3);
    EXPECT_NEAR(origin[2], actor ? 10 : 0, 1e-3);
    EXPECT_NEAR(axis[0][0], actor ? 0 : 1, 1e-4);
    EXPECT_NEAR(axis[0][2], actor ? -1 : 0, 1e-4);
    CG_GetEntityDObjFor(153, 0, eType, nullptr);
  }
}

// A dog's union holds no aim angles or aim bones: the words where a turret keeps its bone indices
// are the dog's water timers, and they never pose a bone.
TEST_F(ClientEntities, AnActorsWaterTimersNeverPoseItsBones) {
  for (const int timer : {0x01010101, 0x02020202, 0}) {
    SCOPED_TRACE(timer);
    CG_StartSkeletonFrame(0);
    centity_t &cent = Place(153, ET_ACTOR, 64, 0, 0);
    cent.pose.eType = ET_ACTOR;
    cent.pose.actor = {};
    cent.pose.actor.water.nextCheckTime = timer;
    cent.pose.actor.water.nextRippleTime = timer;
    DObj *obj = CG_GetEntityDObjFor(153, 0, ET_ACTOR, rig_);
    ASSERT_NE(obj, nullptr);
    float hip[3], knee[3];
    ASSERT_TRUE(CG_DObjGetTagOrigin(obj, &cent.pose, "j_hip", hip));
    ASSERT_TRUE(CG_DObjGetTagOrigin(obj, &cent.pose, "j_knee", knee));
    EXPECT_NEAR(hip[0], 64, 1e-3);
    EXPECT_NEAR(hip[2], 10, 1e-3);
    EXPECT_NEAR(knee[0], 84, 1e-3);
    EXPECT_NEAR(knee[2], 10, 1e-3);
    CG_GetEntityDObjFor(153, 0, ET_ACTOR, nullptr);
  }
}

// A view that sees x > 0: culled when the point lies further than the margin's depth outside.
float g_culledHeight;
bool CullBehindYz(int, const float point[3], float margin) {
  g_culledHeight = point[2];
  return point[0] < margin;
}

TEST_F(ClientEntities, APlayerIsInTheFrustumWhileHisMiddleIsWithinHalfHisHeight) {
  auto *const saved = cg_cullPointAndRadius;
  cg_cullPointAndRadius = CullBehindYz;
  Dvar_SetFloatByName("cg_playerFrustumHalfHeight", 36.0f);
  struct Case {
    float x;
    bool in;
  };
  for (const Case c : {Case{50, true}, Case{-35, true}, Case{-37, false}, Case{-200, false}}) {
    centity_t &player = Place(4, ET_PLAYER, c.x);
    EXPECT_EQ(CG_IsPlayerInFrustum(&player, 0), c.in) << c.x;
    EXPECT_FLOAT_EQ(g_culledHeight, 36.0f) << "his middle, half his height up";
  }
  // A taller margin reaches further out.
  Dvar_SetFloatByName("cg_playerFrustumHalfHeight", 60.0f);
  EXPECT_TRUE(CG_IsPlayerInFrustum(&Place(4, ET_PLAYER, -50), 0));
  Dvar_SetFloatByName("cg_playerFrustumHalfHeight", 36.0f);
  cg_cullPointAndRadius = saved;
}

TEST_F(ClientEntities, NumbersFrom1536GiveTheSpareRecord) {
  centity_t *spare = CG_GetEntityForFx(0, 1536);
  EXPECT_EQ(CG_GetEntityForFx(0, 4000), spare);
  EXPECT_EQ(CG_GetEntityForFx(0, 1535), &cg_clientSideEntities[0][511].cent);
  EXPECT_EQ(CG_GetEntityForFx(0, 1023), &cg_entitiesArray[0][1023]);
  EXPECT_EQ(CG_GetClientEntity(0, 1536), nullptr);
}

// An instance of entity n playing one non-looping clip whose notetracks are given (frames of 5),
// with the notify flags word of its tree node; the frame then passes every notetrack.
class EntityNotetracks : public ClientEntities {
 protected:
  // The animation info pool a game's start prepares.
  void SetUp() override {
    ClientEntities::SetUp();
    XAnimInit();
  }
  void TearDown() override {
    for (const Played &p : played_) {
      Com_ClientDObjFree(p.number, 0);
      XAnimReleaseTree(p.tree);
    }
    ClientEntities::TearDown();
  }
  void Play(int number, int eType, const std::vector<std::pair<std::string, uint16_t>> &notes, uint16_t flags) {
    const std::string name = "cg_notes_" + std::to_string(played_.size());
    modelwriter::Anim clip;
    clip.frameCount = 5;
    clip.notetracks = notes;
    fixtures::WriteAnim(name, clip);
    XAnimFindData(name.c_str(), XModelHunkAlloc);
    xanim_list_t *list = XAnimCreateAnims(name.c_str(), 2, XModelHunkAlloc);
    XAnimBlend(list, 0, "root", 1, 1, 0);
    XAnimCreate(list, 1, name.c_str());
    xanim_tree_t *tree = XAnimAllocTree(list);
    Place(number, eType, 0);
    const dobj_model_entry_t entry{rig_, 0, 0};
    DObj *obj = Com_ClientDObjCreate(number, &entry, 1, tree, 0);
    ASSERT_NE(obj, nullptr);
    XAnimSetGoalWeight(1, obj, 1.0f, 0.0f, 1.0f, 0, flags, false);
    played_.push_back({number, tree});
  }
  // One frame long enough to reach the clip's end.
  void AnimateAll() {
    std::vector<int> numbers;
    for (const Played &p : played_) numbers.push_back(p.number);
    cg_snapshot_t &next = *cgArray[0].nextSnap;
    next.numEntities = 0;
    for (int n : numbers) next.entities[next.numEntities++] = cg_entitiesArray[0][n].nextState;
    cgArray[0].frametime = 1000;
    CG_AnimateSnapshotEntities(0);
  }
  struct Played {
    int number;
    xanim_tree_t *tree;
  };
  std::vector<Played> played_;
};

TEST_F(EntityNotetracks, TheGunHandNoteSetsTheHandOfPlayersOnlyWithItsFlag) {
  cg_client_info_t *ci = cgArray[0].animScriptData.clientInfo;
  ci[3].leftHandGun = ci[4].leftHandGun = ci[5].leftHandGun = 0;
  ci[3].leftHandGunSet = ci[4].leftHandGunSet = ci[5].leftHandGunSet = 0;
  Play(3, ET_PLAYER, {{"ANIM_GUNHAND = \"LEFT\"", 2}}, 1);
  Play(4, ET_PLAYER, {{"anim_gunhand = \"left\"", 2}}, 0);  // without the flag: nothing
  Play(5, ET_PLAYER, {{"anim_gunhand = \"left\"", 1}, {"anim_gunhand = \"right\"", 3}}, 1);
  // The entity number must be a client's: 70 has no client info to set.
  Play(70, ET_GENERAL, {{"anim_gunhand = \"left\"", 2}}, 1);
  AnimateAll();
  EXPECT_EQ(ci[3].leftHandGun, 1);
  EXPECT_EQ(ci[3].leftHandGunSet, 1);
  EXPECT_EQ(ci[4].leftHandGunSet, 0);
  EXPECT_EQ(ci[5].leftHandGun, 0) << "the later note wins";
  EXPECT_EQ(ci[5].leftHandGunSet, 1);
}

TEST_F(EntityNotetracks, DogStepNotesMakeTheNamedFeetPendingOnActorsOnly) {
  const struct {
    const char *note;
    uint32_t feet;
  } rows[] = {
      {"dogstep_LF", 0x200}, {"dogstep_L", 0x800}, {"dogstep_RF", 0x400}, {"dogstep_rb", 0x1000},
      {"dogstep_F", 0x600},  {"dogstep_", 0x1800}, {"DOGSTEP_x", 0x1800},
  };
  const uint32_t allFeet = 0x200 | 0x400 | 0x800 | 0x1000;
  int number = 200;
  for (const auto &row : rows) Play(number++, ET_ACTOR, {{row.note, 2}}, 0);
  Play(number, ET_GENERAL, {{"dogstep_LF", 2}}, 0);
  AnimateAll();
  number = 200;
  for (const auto &row : rows)
    EXPECT_EQ(cg_entitiesArray[0][number++].flags & allFeet, row.feet) << row.note;
  EXPECT_EQ(cg_entitiesArray[0][number].flags & allFeet, 0u) << "not a dog";
}

TEST_F(EntityNotetracks, SoundNotesReachTheClientAndOtherNamesAreIgnored) {
  const int before = cg_soundNotetracks[0];
  Play(300, ET_GENERAL, {{"sound_step", 1}, {"Sound_Land", 2}, {"footstep", 3}, {"sound", 4}}, 0);
  AnimateAll();
  EXPECT_EQ(cg_soundNotetracks[0] - before, 2);
  EXPECT_EQ(cg_entitiesArray[0][300].flags & 0x1e00u, 0u);
}

// The sight tests of the sound occlusion thread: run until told to stop.
std::atomic<bool> g_stopSight{false};
std::atomic<int> g_sightTests{0};
void SightThread(unsigned int) {
  int cache = 0;
  const float a[3] = {0, 0, 40}, b[3] = {800, 0, 40};
  trace_t t;
  while (!g_stopSight.load()) {
    CG_TraceSplitAtCrossings(&cache, a, b, 1, &t);
    g_sightTests.fetch_add(1);
  }
}

// The renderer's worker threads build skeletons of 64 players while the main thread asks for their
// tags and the sound occlusion thread runs sight tests.
TEST_F(ClientEntities, WorkersMainThreadAndSightTestsShareTheSkeletonsSafely) {
  const uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
  std::vector<DObj *> objs;
  for (int n = 0; n < 64; ++n) {
    Place(n, ET_GENERAL, static_cast<float>(n * 8));
    objs.push_back(CG_GetEntityDObjFor(n, 0, ET_GENERAL, rig_));
  }
  const char *tag = DObjGetBoneName(objs[0], objs[0]->boneCount - 1);
  g_stopSight.store(false);
  g_sightTests.store(0);
  ASSERT_TRUE(Sys_CreateThread(THREAD_OCCLUSION, SightThread));
  Sys_ResumeThread(THREAD_OCCLUSION);
  std::atomic<int> nullMats{0};
  for (int frame = 0; frame < 5; ++frame) {
    CG_StartSkeletonFrame(0);
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
      workers.emplace_back([&, w] {
        for (int n = w; n < 64; n += 3)
          if (!CG_DObjCalcSkeletonForRender(objs[n], all, &cg_entitiesArray[0][n].pose)) nullMats.fetch_add(1);
      });
    float at[3];
    for (int n = 63; n >= 0; --n) EXPECT_TRUE(CG_DObjGetTagOrigin(objs[n], &cg_entitiesArray[0][n].pose, tag, at));
    for (std::thread &t : workers) t.join();
  }
  while (g_sightTests.load() < 3) std::this_thread::yield();
  g_stopSight.store(true);
  Sys_JoinThread(THREAD_OCCLUSION);
  EXPECT_EQ(nullMats.load(), 0);
  for (int n = 0; n < 64; ++n) CG_FreeEntityDObj(0, n);
}

// ---- the sector tree and traces ----

TEST_F(ClientEntities, TracesMeetTheWorldAndTheEntitiesTheyShould) {
  // Inside the wall all the way, past a solid entity there: the world answers at once.
  const float inWall[3] = {403, 0, 40}, beyond[3] = {413, 0, 40};
  Place(161, ET_SCRIPTMOVER, 408, 0, 40).nextState.solid = PackedSolid(8, 9, 40);
  CG_LinkEntity(0, 161);
  trace_t t = Trace(inWall, beyond, MASK_PLAYERSOLID);
  EXPECT_EQ(t.fraction, 0.0f) << "starting in solid";
  EXPECT_EQ(t.hitId, ENTITYNUM_WORLD);

  // Neither instance nor solid: nothing to hit.
  Place(160, ET_GENERAL, 100, 0, 40);
  CG_LinkEntity(0, 160);
  EXPECT_FALSE(CG_IsEntityLinked(0, 160));
  const float a[3] = {0, 0, 40}, b[3] = {300, 0, 40};
  EXPECT_EQ(Trace(a, b, 1).fraction, 1.0f);

  // A client-side entity with a solid: point traces hit it, box traces pass through.
  centity_t &cs = Place(1100, ET_SCRIPTMOVER, 200, 0, 40);
  cs.nextState.solid = PackedSolid(8, 9, 40);
  CG_LinkEntity(0, 1100);
  ASSERT_TRUE(CG_IsEntityLinked(0, 1100));
  t = Trace(a, b, 1);
  EXPECT_EQ(t.hitId, 1100);
  EXPECT_NEAR(t.fraction, (192.0f - 0.125f) / 300.0f, 0.01f);
  EXPECT_EQ(Trace(a, b, 1, 4).fraction, 1.0f);
  CG_UnlinkEntity(0, 1100);
  EXPECT_EQ(Trace(a, b, 1).fraction, 1.0f);
}

TEST_F(ClientEntities, PlayersAreHitByTheirModelsOnlyWithContents0x8000) {
  fixtures::WriteModel("cg_hitbody", fixtures::HitBody());
  XModel *body = XModelFindOrLoad("cg_hitbody", XModelHunkAlloc, XModelHunkAlloc);
  centity_t &player = Place(7, ET_PLAYER, 200, 0, 0);
  const dobj_model_entry_t entry{body, 0, 0};
  Com_ClientDObjCreate(7, &entry, 1, nullptr, 0);
  CG_LinkEntity(0, 7);
  ASSERT_TRUE(CG_IsEntityLinked(0, 7));
  (void)player;
  const float a[3] = {0, 0, 40}, b[3] = {450, 0, 40};
  EXPECT_EQ(Trace(a, b, 0x2000000 | 1, 0, true).hitId, ENTITYNUM_WORLD) << "no 0x8000: the body is not hit";
  const trace_t t = Trace(a, b, 0x8000 | 1, 0, true);
  EXPECT_EQ(t.hitId, 7);
  EXPECT_LT(t.fraction, 200.0f / 450.0f);
  CG_FreeEntityDObj(0, 7);
}

TEST_F(ClientEntities, SightTestsSkipTheFirst32OcclusionOverridesTheyCross) {
  ASSERT_EQ(cg_occlusionVolumes.size(), static_cast<size_t>(fixtures::kCgOverrides)) << "read from the map";
  const float a[3] = {0, 0, 40}, b[3] = {800, 0, 40};
  trace_t t;
  int cache = 0;
  // The first override covers the wall where the segment crosses it.
  EXPECT_FALSE(CG_TraceSplitAtCrossings(&cache, a, b, 1, &t));
  // 40 overrides along the segment, the one over the wall the 33rd: the wall blocks.
  const std::vector<cg_occlusion_volume_t> kept = cg_occlusionVolumes;
  cg_occlusionVolumes.clear();
  for (int i = 0; i < 40; ++i) {
    const float x = i == 32 ? 410.0f : 10.0f + i * 2.0f;
    cg_occlusionVolumes.push_back({{x - 30, -30, 10}, {x + 30, 30, 70}});
  }
  cache = 0;
  EXPECT_TRUE(CG_TraceSplitAtCrossings(&cache, a, b, 1, &t));
  EXPECT_NEAR(t.fraction, fixtures::kCgWallMinX / 800.0f, 0.01f);
  EXPECT_GT(cache, 0) << "the blocking brush is kept";
  EXPECT_TRUE(CG_TraceSplitAtCrossings(&cache, a, b, 1, &t)) << "retested first";
  // A segment wholly inside one override is never blocked.
  cg_occlusionVolumes = {{{-100, -100, 0}, {900, 100, 100}}};
  cache = 0;
  EXPECT_FALSE(CG_TraceSplitAtCrossings(&cache, a, b, 1, &t));
  cg_occlusionVolumes = kept;
}

// Another player's place reaches the client rounded to whole units while the server collides with its
// exact place: a player the server stopped against it never starts inside the client's box of it, and
// walks on no further than the rounding and the client's one unit smaller box allow.
TEST_F(ClientEntities, APlayerStoppedAgainstAnotherNeverStartsInsideTheClientsBoxOfIt) {
  const float mins[3] = {-15, -15, 0}, maxs[3] = {15, 15, 70};
  for (const float exact : {199.5f, 199.7f, 200.0f, 200.3f, 200.49f}) {
    SCOPED_TRACE(exact);
    centity_t &other = Place(5, ET_PLAYER, std::round(exact), -200, 1);
    other.nextState.solid = PackedSolid(15, 1, 102);  // the server's packing of the player box
    CG_LinkEntity(0, 5);
    ASSERT_TRUE(CG_IsEntityLinked(0, 5));
    // Where the server stops a player walking in along x: touching the exact box.
    const float start[3] = {exact - 30.0f, -200, 1}, end[3] = {exact - 10.0f, -200, 1};
    trace_t t;
    CG_TraceWorldAndEntities(&t, start, mins, maxs, end, ENTITYNUM_NONE, MASK_PLAYERSOLID, false, false, false, 0, 0,
                             nullptr);
    EXPECT_FALSE(t.startsolid);
    EXPECT_FALSE(t.allsolid);
    EXPECT_EQ(t.hitId, 5);
    EXPECT_LT(t.fraction * 20.0f, 1.5f) << "walked on past the server's stop";
    CG_UnlinkEntity(0, 5);
  }
}

TEST_F(ClientEntities, ALargeEntityStaysInTheRootAndSmallOnesGoDown) {
  centity_t &big = Place(170, ET_SCRIPTMOVER, -300, -300, 0);
  big.nextState.solid = PackedSolid(255, 255, 254);  // 0xffffff would name a brush model
  CG_LinkEntity(0, 170);
  EXPECT_EQ(cg_entityLinks[0][170].node, 1);
  centity_t &small = Place(171, ET_SCRIPTMOVER, -300, -300, 0);
  small.nextState.solid = PackedSolid(8, 1, 40);
  CG_LinkEntity(0, 171);
  EXPECT_NE(cg_entityLinks[0][171].node, 0);
  EXPECT_NE(cg_entityLinks[0][171].node, 1);
  // The tree and testing every entity find the same hit.
  const float a[3] = {-900, -300, 20}, b[3] = {-100, -300, 20};
  trace_t tree = Trace(a, b, 1), all;
  const float zero[3] = {0, 0, 0};
  CG_TraceAllLinkedEntities(&all, a, zero, zero, b, ENTITYNUM_NONE, 1);
  EXPECT_EQ(tree.hitId, all.hitId);
  EXPECT_EQ(tree.fraction, all.fraction);
  // Unlinked, the empty nodes go back: linking again reuses them.
  CG_UnlinkEntity(0, 171);
  EXPECT_EQ(cg_entityLinks[0][171].node, 0);
  const uint16_t freeHead = cg_sectorTrees[0].freeHead;
  CG_LinkEntity(0, 171);
  EXPECT_NE(cg_sectorTrees[0].freeHead, freeHead);
}

TEST_F(ClientEntities, TheSortOfCrossingsIsAStrictWeakOrdering) {
  const cg_crossing_t a{0.5f, 0.6f, 3}, b{0.5f, 0.7f, 4};
  EXPECT_FALSE(CG_CrossingBefore(a, a)) << "irreflexive";
  EXPECT_TRUE(CG_CrossingBefore(a, b));
  EXPECT_FALSE(CG_CrossingBefore(b, a)) << "ties break by index";
}

// ---- players ----

TEST_F(ClientEntities, PlayersAreLitByStance) {
  struct row_t {
    int eFlags;
    float up;
  } rows[] = {{0, 32}, {0x4, 20}, {0x8, 12}, {0xC, 12}};
  for (const row_t &r : rows) {
    centity_t &cent = Place(9, ET_PLAYER, 1, 2, 3);
    cent.nextState.lerp.eFlags = r.eFlags;
    float at[3];
    CG_PlayerLightingOrigin(&cent, at);
    EXPECT_FLOAT_EQ(at[2], 3 + r.up) << r.eFlags;
  }
}

TEST_F(ClientEntities, TheOwnEntityIsNotDrawnInFirstPerson) {
  centity_t &self = Place(4, ET_PLAYER, 0);
  self.nextState.clientNum = 4;
  const dobj_model_entry_t entry{rig_, 0, 0};
  Com_ClientDObjCreate(4, &entry, 1, nullptr, 0);
  cgArray[0].nextSnap->ps.clientNum = 4;
  cgArray[0].nextSnap->ps.otherFlags = 0x4;
  cgArray[0].renderingThirdPerson = 0;
  CG_ClearScene(0);
  CG_Player(0, &self);
  EXPECT_TRUE(cg_scene[0].dobjs.empty());
  CG_FreeEntityDObj(0, 4);
}

TEST_F(ClientEntities, APlayerSwitchingTurretBonesGlidesAndSnapsAfterAGap) {
  RideTurret();
  if (HasFatalFailure()) return;
  const float *bone0 = bone0_, *bone1 = bone1_;
  centity_t &player = *rider_;
  auto at = [&](int time, int bone) { return RiderAt(time, bone); };
  EXPECT_FLOAT_EQ(at(2000, 0), bone0[0]);
  const float mid = at(2100, 1);  // within 0.3 s: the glide starts from bone 0
  EXPECT_FLOAT_EQ(mid, bone0[0]);
  EXPECT_NEAR(at(2400, 1), bone0[0] + 0.5f * (bone1[0] - bone0[0]), 1e-3);
  EXPECT_FLOAT_EQ(at(2800, 1), bone1[0]);
  EXPECT_FLOAT_EQ(at(3500, 0), bone0[0]) << "after a longer gap the new bone is taken at once";
  player.nextState.lerp.u.player.vehicleAnimBoneIndex = 0;
  EXPECT_FALSE(CG_PositionPlayerOnTag(nullptr, &player.nextState, &player));
  // An entity of another type sends the field in 32 bits: any int left there places no rider.
  for (int index : {0, -1, INT_MIN, INT_MAX}) {
    player.nextState.lerp.u.player.vehicleAnimBoneIndex = index;
    EXPECT_FALSE(CG_PositionPlayerOnTag(Com_GetClientDObj(5, 0), &player.nextState, &player)) << index;
  }
}

// The client's clock follows the server's, which may jump across the int range: a glide seen
// after a jump back is over (the new bone at once), a switch after a jump back across the range is
// after a gap, and a switch at the range's end glides without its end time overflowing.
TEST_F(ClientEntities, APlayerSwitchingTurretBonesAcrossAClockJumpIsPlacedOnABone) {
  RideTurret();
  if (HasFatalFailure()) return;
  const float *bone0 = bone0_, *bone1 = bone1_;
  // The axis the two bones lie apart on.
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(bone1[i] - bone0[i]) > std::fabs(bone1[k] - bone0[k])) k = i;
  ASSERT_GT(std::fabs(bone1[k] - bone0[k]), 1.0f);
  auto at = [&](int time, int bone) { return RiderAt(time, bone, k); };
  const struct {
    int first, second, third;  // bone 0 at the first time, bone 1 at the second and third
    bool glides;               // whether bone 1 at the second time still shows bone 0
  } rows[] = {
      {2000, 2100, -2000000000, true},                       // a glide under way, then the clock goes back
      {1000, 1100, INT_MIN, true},                           // the same, to the range's start
      {INT_MAX - 100, INT_MIN + 100, INT_MIN + 200, false},  // back across the range: a gap
      {INT_MAX - 300, INT_MAX - 200, INT_MAX, true},         // a glide that would end past INT_MAX
  };
  for (const auto &r : rows) {
    EXPECT_FLOAT_EQ(at(r.first, 0), bone0[k]) << r.first;
    EXPECT_FLOAT_EQ(at(r.second, 1), r.glides ? bone0[k] : bone1[k]) << r.second;
    EXPECT_FLOAT_EQ(at(r.third, 1), bone1[k]) << r.third;
    at(r.third + (r.third < 0 ? 5000 : -5000), 1);  // a long gap before the next row
  }
}

// A gunner sits at the tag of its own seat: seats 1 to 4 are "tag_gunner1" to "tag_gunner4". The
// rig has none of them, so the warning names the tag the seat looked for.
TEST_F(ClientEntities, AVehicleGunnerLooksForTheTagOfItsOwnSeat) {
  centity_t &vehicle = Place(81, ET_VEHICLE, 300, 0, 0);
  (void)vehicle;
  ASSERT_NE(CG_GetEntityDObjFor(81, 0, ET_VEHICLE, rig_), nullptr);
  centity_t &player = Place(5, ET_PLAYER, 0);
  player.nextState.clientNum = 5;
  player.nextState.otherEntityNum = 81;
  player.nextState.lerp.eFlags = 0x4000;  // in a vehicle
  player_anim_t turretAnim{};
  turretAnim.flags = 0x4;
  cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[5];
  const cg_client_info_t saved = ci;
  ci.infoValid = 1;
  ci.torso.animation = &turretAnim;
  const struct {
    int seat;
    const char *tag;
  } rows[] = {{1, "tag_gunner1"}, {2, "tag_gunner2"}, {3, "tag_gunner3"}, {4, "tag_gunner4"}};
  for (const auto &r : rows) {
    player.currentState.lerp.u.player.vehicleSeat = r.seat;
    PrintCapture capture;
    CG_PlayerTurretAnims(Com_GetClientDObj(81, 0), &player);
    EXPECT_THAT(capture.Text(), ::testing::HasSubstr(std::string("since '") + r.tag + "' does not exist"))
        << "seat " << r.seat;
  }
  ci = saved;
  CG_FreeEntityDObj(0, 81);
}

TEST_F(ClientEntities, AWeaponDeeperThan3UnitsInAWallHidesOnlyWhereTheViewerSeesItsBackEnd) {
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float mins[3], maxs[3];
  XModelGetBounds(rig_, identity, mins, maxs);
  ASSERT_LT(mins[0], maxs[0]);
  centity_t &player = Place(6, ET_PLAYER, 0);
  player.nextState.number = 6;
  const float length = maxs[0] - mins[0];
  ASSERT_GT(length, 8.0f);
  struct row_t {
    float depth;
    float viewerX;
    bool clear;
  } rows[] = {{2.0f, 0.0f, true}, {6.0f, 0.0f, false}, {6.0f, 600.0f, true}};
  for (const row_t &r : rows) {
    // The front end r.depth units into the wall.
    const float origin[3] = {fixtures::kCgWallMinX + r.depth - maxs[0], 0, 40};
    Vec3Set(cgFrameArray[0].viewOrigin, r.viewerX, 0, 40);
    EXPECT_EQ(CG_IsWeaponModelClear(identity, origin, &player, rig_), r.clear) << r.depth << " " << r.viewerX;
  }
}

TEST_F(ClientEntities, ACorpseIsDrawnWithTheBodyOfWhomItShows) {
  cg_client_info_t &info = cgsArray[0].corpseInfo[2];
  info.infoValid = 1;
  snprintf(info.model, sizeof(info.model), "cg_rig");
  info.modelsChanged = 1;
  centity_t &corpse = Place(66, ET_PLAYER_CORPSE, 40, 50, 0);
  corpse.nextState.clientNum = 7;
  corpse.nextState.lerp.eFlags = 0x4;  // crouched
  CG_ClearScene(0);
  CG_Corpse(0, &corpse);
  ASSERT_EQ(cg_scene[0].dobjs.size(), 1u);
  const cg_scene_dobj_t &d = cg_scene[0].dobjs[0];
  EXPECT_EQ(d.entityNum, 66);
  EXPECT_EQ(d.renderFlags, 0);
  EXPECT_STREQ(XModelGetName(d.obj->models[0]), "cg_rig");
  EXPECT_FLOAT_EQ(d.lightingOrigin[2], 20);
  CG_FreeEntityDObj(0, 66);
}

}  // namespace
