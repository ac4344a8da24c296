// Dogs on a started client game with the project's dog model: the friendly and enemy models a
// viewer sees, the instance each record builds and frees, the handlers and the footsteps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cgame/cg_entities.h"
#include "cgame/cg_test_support.h"
#include "cgame/cg_vehicles.h"
#include "fixtures/cg_entities_map.h"
#include "physics/physics_public.h"

namespace {

// Runs dogs through a started client game whose snapshots, view and teams the fixture fills by
// hand. A test places a dog, marks its actor record dirty so that CG_UpdateActorDObj builds the
// model instance, then calls CG_Actor or CG_ActorCorpse and reads what reached cg_scene and
// cg_dogstepCalls. Both model slots hold the same XModel, so the team test compares slot numbers,
// not models. Instances are kept by entity number outside the fixture, and TearDown frees them by
// that number.
constexpr int kFriendly = 3, kEnemy = 4;
// Entity 72 belongs to actorCorpses[0], the record the dead dog test marks dirty. kOwn and
// kFollowed are client numbers, which SetUp puts on teams 1 and 2.
constexpr int kDog = 150, kDeadDog = 72, kOwn = 0, kFollowed = 9;

class Dogs : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    fixtures::WriteMap("maps/mp/cgtest.d3dbsp", fixtures::ClientEntitiesMap());
    cgtest::WriteContentAnims("vehicles.txt");
    ASSERT_EQ(Start(), "");
    XModel *dog = XModelFindOrLoad("dog_demo", XModelHunkAlloc, XModelHunkAlloc);
    ASSERT_NE(dog, nullptr);
    cgsArray[0].gameModels[kFriendly] = dog;
    cgsArray[0].gameModels[kEnemy] = dog;
    snaps_ = std::make_unique<cg_snapshot_t[]>(2);
    cgame_glob_t &cg = cgArray[0];
    cg.snap = &snaps_[0];
    cg.nextSnap = &snaps_[1];
    cg.time = 1000;
    cg.clientNum = kOwn;
    cg.predictedPlayerState.clientNum = kOwn;
    cg.animScriptData.clientInfo[kOwn].team = 1;
    cg.animScriptData.clientInfo[kFollowed].team = 2;
    // The viewer stands at the origin with identity axes and looks along +x, so a dog at x = 500
    // is in view and one at -500 is behind.
    Vec3Set(cg_frameViews[0].viewOrigin, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) cg_frameViews[0].viewAxis[i][j] = i == j ? 1.0f : 0.0f;
    cg_dogstepCalls.clear();
    CG_ClearScene(0);
  }
  void TearDown() override {
    for (int n : {kDog, kDeadDog}) CG_FreeEntityDObj(0, n);
    // These point into snaps_, which dies with the fixture, so they are cleared before the base
    // class shuts the client game down.
    cgArray[0].snap = cgArray[0].nextSnap = nullptr;
    cgsArray[0].gameModels[kFriendly] = cgsArray[0].gameModels[kEnemy] = nullptr;
    ClientGameTest::TearDown();
  }
  centity_t &Place(int number, int eType, float x, int team = 0) {
    centity_t &cent = *CG_GetClientEntity(0, number);
    cent.nextState = cgtest::Entity(number, eType);
    cent.nextState.index = kFriendly;
    cent.nextState.un3 = kEnemy;
    cent.nextState.lerp.u.actor.team = team;
    cent.nextState.lerp.u.actor.index.actorNum = 2;
    // Copied after all fields are set, so the current and next states agree and nothing is left to
    // interpolate.
    cent.currentState = cent.nextState;
    Vec3Set(cent.pose.origin, x, 0, 0);
    cent.pose.localClientNum = 0;
    // Marks the entity as present in the next snapshot; without it the footstep handler leaves
    // pending feet alone.
    cent.flags |= CENT_VALID;
    return cent;
  }
  // The dog placed at 100, its actor record (slot 2, as Place names it) marked changed and the record
  // run once: the dog, the record and the instance it built (null when it built none).
  struct BuiltDog {
    // References into the global entity and actor arrays, so a change made through them is seen by
    // the handlers.
    centity_t &dog;
    cg_actor_t &actor;
    DObj *obj;
  };
  BuiltDog BuildDog() {
    centity_t &dog = Place(kDog, ET_ACTOR, 100);
    cg_actor_t &actor = cgArray[0].actors[2];
    actor.dirty = 1;
    CG_UpdateActorDObj(0, &dog, &actor);
    return {dog, actor, Com_GetClientDObj(kDog, 0)};
  }
  std::unique_ptr<cg_snapshot_t[]> snaps_;
};

TEST_F(Dogs, TheViewersTeamPicksTheFriendlyOrTheEnemyModel) {
  cgame_glob_t &cg = cgArray[0];
  struct row_t {
    const char *what;
    int un3;
    int team;
    int otherFlags;
    int killcam;
    int model;
  } rows[] = {
      {"no enemy model", 0, 2, 0, 0, kFriendly},
      {"no team", kEnemy, 0, 0, 0, kEnemy},
      {"own team", kEnemy, 1, 0, 0, kFriendly},
      {"other team", kEnemy, 2, 0, 0, kEnemy},
      {"following a player of team 2", kEnemy, 2, 0x2, 0, kFriendly},
      {"the kill camera: own team again", kEnemy, 2, 0x2, 1, kEnemy},
  };
  for (const row_t &r : rows) {
    centity_t &dog = Place(kDog, ET_ACTOR, 100, r.team);
    dog.nextState.un3 = r.un3;
    cg.predictedPlayerState.otherFlags = r.otherFlags;
    // While following, the viewed client is 9 on team 2, so a dog of team 2 is friendly. With the
    // kill camera on, the viewer's own client 0 on team 1 counts again, and the same dog is an
    // enemy.
    cg.predictedPlayerState.clientNum = r.otherFlags ? kFollowed : kOwn;
    cg.killcam.active = r.killcam;
    EXPECT_EQ(CG_GetActorModelIndex(&cg, &dog), r.model) << r.what;
  }
  // cgArray is global, so the last row's kill camera must not stay on.
  cg.killcam.active = 0;
}

TEST_F(Dogs, ARecordBuildsTheInstanceAndModelZeroFreesIt) {
  const auto [dog, actor, obj] = BuildDog();
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(actor.dirty, 0);
  EXPECT_FLOAT_EQ(dog.lastNotifiedOrigin[0], 131072.0f);
  // Unchanged: the same instance.
  CG_UpdateActorDObj(0, &dog, &actor);
  EXPECT_EQ(Com_GetClientDObj(kDog, 0), obj);
  // No model to show: no instance, nothing drawn.
  dog.nextState.index = 0;
  dog.nextState.un3 = 0;
  CG_UpdateActorDObj(0, &dog, &actor);
  EXPECT_EQ(Com_GetClientDObj(kDog, 0), nullptr);
  // Either outcome is accepted: no tree at all, or a tree whose root has been cleared.
  EXPECT_EQ(actor.animTree ? actor.animTree->root : 0, 0);
  CG_Actor(0, &dog);
  EXPECT_TRUE(cg_scene[0].dobjs.empty());
}

TEST_F(Dogs, FootstepsPlayInFootOrderEvenOutOfView) {
  centity_t &dog = Place(kDog, ET_ACTOR, -500);  // behind the viewer
  cg_actor_t &actor = cgArray[0].actors[2];
  actor.dirty = 1;
  CG_UpdateActorDObj(0, &dog, &actor);
  ASSERT_NE(Com_GetClientDObj(kDog, 0), nullptr);
  const uint32_t all = CENT_DOGSTEP_LEFT_FRONT | CENT_DOGSTEP_RIGHT_FRONT | CENT_DOGSTEP_LEFT_BACK | CENT_DOGSTEP_RIGHT_BACK;
  dog.flags |= all;
  CG_Actor(0, &dog);
  // All four feet are pending in one flags word, so the sequence is the handler's own choice and
  // is compared exactly.
  EXPECT_EQ(cg_dogstepCalls, (std::vector<int>{1, 0, 3, 2}));
  // Played feet are cleared; otherwise the same steps would sound again next frame.
  EXPECT_EQ(dog.flags & all, 0u);
  EXPECT_TRUE(cg_scene[0].dobjs.empty());
  // In view it is drawn.
  Vec3Set(dog.pose.origin, 500, 0, 0);
  CG_Actor(0, &dog);
  ASSERT_EQ(cg_scene[0].dobjs.size(), 1u);
  // The dog's origin is at height 0, so this is the standing offset of 32 by itself.
  EXPECT_FLOAT_EQ(cg_scene[0].dobjs[0].lightingOrigin[2], 32.0f);
  // A dog out of the next snapshot keeps its pending feet.
  cg_dogstepCalls.clear();
  dog.flags |= CENT_DOGSTEP_LEFT_FRONT;
  dog.flags &= ~CENT_VALID;
  CG_ProcessDogFootsteps(&dog, 0);
  EXPECT_TRUE(cg_dogstepCalls.empty());
  EXPECT_NE(dog.flags & CENT_DOGSTEP_LEFT_FRONT, 0u);
  // Hidden (0x20): no spawn callback, no animation, no footsteps.
  dog.flags |= CENT_VALID;
  // Cleared beforehand, so that finding it set afterwards would mean the spawn callback had run.
  dog.flags &= ~CENT_SCRIPT_ENTITY;
  dog.nextState.lerp.eFlags |= 0x20;
  CG_Actor(0, &dog);
  EXPECT_TRUE(cg_dogstepCalls.empty());
  EXPECT_EQ(dog.flags & CENT_SCRIPT_ENTITY, 0u);
}

// Actor numbers come from the network: only 0..15 name a record; others draw the dog without one.
TEST_F(Dogs, AnActorNumberOutOfRangeDrawsTheDogWithoutARecord) {
  centity_t &dog = Place(kDog, ET_ACTOR, 500);
  cg_actor_t &actor = cgArray[0].actors[2];
  actor.dirty = 1;
  CG_UpdateActorDObj(0, &dog, &actor);
  ASSERT_NE(Com_GetClientDObj(kDog, 0), nullptr);
  // 16 is the first number past the records, -1 lies below them and 1 << 20 far beyond; each must
  // be turned away before it indexes the array.
  for (int actorNum : {16, -1, 1 << 20}) {
    CG_ClearScene(0);
    dog.nextState.lerp.u.actor.index.actorNum = actorNum;
    CG_ResetActorAnimTree(&dog, 0);
    // The instance built while the number was still 2 is found by entity number, so the dog is
    // drawn all the same.
    CG_Actor(0, &dog);
    EXPECT_EQ(cg_scene[0].dobjs.size(), 1u) << actorNum;
  }
}

TEST_F(Dogs, ADeadDogIsDrawnWithoutAViewTestLitByItsStance) {
  // With both stance bits set (0xC) the result is 12, so 0x8 takes precedence over 0x4; with
  // neither it is the standing 32.
  const struct {
    int eFlags;
    float up;
  } rows[] = {{0x8, 12.0f}, {0x4, 20.0f}, {0xC, 12.0f}, {0, 32.0f}};
  for (const auto &r : rows) {
    CG_ClearScene(0);
    // Placed behind the viewer, where a live dog would be left out of the scene.
    centity_t &dead = Place(kDeadDog, ET_ACTOR_CORPSE, -500);
    dead.nextState.lerp.eFlags = r.eFlags;
    cgsArray[0].actorCorpses[0].dirty = 1;
    CG_ActorCorpse(0, &dead);
    ASSERT_EQ(cg_scene[0].dobjs.size(), 1u) << r.eFlags;
    EXPECT_FLOAT_EQ(cg_scene[0].dobjs[0].lightingOrigin[2], r.up) << r.eFlags;
    EXPECT_EQ(cg_scene[0].dobjs[0].renderFlags, 0);
  }
}

TEST_F(Dogs, ADogWithARagdollIsDrawnAtItsRootOnceTheRagdollHasABody) {
  // Starts from a fresh ragdoll state, with the physics clock at 0 so that the steps below advance
  // from a known time.
  Ragdoll_Init();
  Phys_RunToTime(0);
  const auto [dog, actor, obj] = BuildDog();
  ASSERT_NE(obj, nullptr);
  CG_StartSkeletonFrame(0);
  float root[3];
  // Bone 0 is the root; its world position with the dog at x = 100 is the base for the place
  // expected later.
  ASSERT_TRUE(CG_DObjGetWorldBoneMatrix(obj, &dog.pose, 0, nullptr, root));
  dog.pose.isRagdoll = 1;
  dog.pose.ragdollHandle = Ragdoll_Create(0, kDog, 0, 1);
  ASSERT_GT(dog.pose.ragdollHandle, 0);
  // Still capturing: the dog stays where its state puts it.
  root[0] += 25.0f;  // the body is made where the model stands at its second capture
  // Moved 25 units from 100, the same 25 added to the expected root.
  dog.pose.origin[0] = 125.0f;
  CG_Actor(0, &dog);
  EXPECT_FLOAT_EQ(dog.pose.origin[0], 125.0f);
  Phys_RunToTime(50);
  Ragdoll_Frame(50);
  Phys_RunToTime(100);
  // The second capture needs the pose at the dog's present place, so the skeleton computed earlier
  // must not be reused.
  CG_StartSkeletonFrame(0);
  Ragdoll_Frame(50);
  ASSERT_EQ(Ragdoll_GetState(dog.pose.ragdollHandle), RAGDOLL_SIMULATING);
  // A place far from the body, so matching the root below can only come from the ragdoll.
  dog.pose.origin[0] = 500.0f;
  CG_Actor(0, &dog);
  EXPECT_NEAR(dog.pose.origin[0], root[0], 1e-3f);
  EXPECT_NEAR(dog.pose.origin[2], root[2], 1e-3f);
  // Released while the handle is still known; only then are the pose's handle and flag cleared.
  Ragdoll_Release(dog.pose.ragdollHandle);
  dog.pose.ragdollHandle = 0;
  dog.pose.isRagdoll = 0;
  Ragdoll_Init();
}

}  // namespace
