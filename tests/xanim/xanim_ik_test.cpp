// Inverse kinematics through the real skeleton calculation of a generated player body: states and
// their pool, the blend channels, the pose pipeline and the limb solver in both modes, the feet on
// a written map, the upper-body corrections, and client instances computed on several threads.
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "collision/collision_public.h"
#include "fixtures/core_setup.h"
#include "fixtures/ik_fixture.h"
#include "fixtures/skel_memory.h"
#include "game/game_public.h"
#include "xanim/xanim_ik.h"
#include "xanim_fixture.h"

namespace {

using Vec = std::array<float, 3>;

Vec Pos(const dobj_anim_mat_t &m) { return {m.trans[0], m.trans[1], m.trans[2]}; }
float Dist(const Vec &a, const Vec &b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
// Row r of the entry's rotation (the bone's axis r in model space).
Vec Axis(const dobj_anim_mat_t &m, int r) {
  ik_mat_t mat;
  IK_MatrixFromQuatTrans(m.quat, m.trans, mat);
  return {mat[r][0], mat[r][1], mat[r][2]};
}
void ExpectNear(const Vec &a, const Vec &b, float tolerance, const char *what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " component " << i;
}

class InverseKinematics : public LooseContent {
 protected:
  static constexpr int kEntity = 3;

  void SetUp() override {
    LooseContent::SetUp();
    StartAnimations();
    IK_Init();
    IK_ClearStates();
    for (const char *name : {"ik_enable", "ik_optimization", "ik_enable_player_terrain", "ik_enable_ai_terrain"})
      Dvar_SetBoolByName(name, true);
    for (const char *name : {"ik_pelvis_test", "ik_foot_test", "ik_hand_test"}) Dvar_SetBoolByName(name, false);
    Dvar_SetIntByName("ik_debug", 0);
    fixtures::WriteModel("ik_body", ikfixture::IkBody("ik_body"));
    fixtures::WriteModel("ik_body_no_knee", ikfixture::IkBody("ik_body_no_knee", "j_knee_ri"));
    modelwriter::Model gun;
    gun.bones = {{"tag_weapon_right", -1, {0, 0, 0}, {0, 0, 0}, 0, {}, {}}};
    gun.lods[0].surfsName = "ik_gun";
    gun.lods[0].surfaces = {modelwriter::BoxSurface({-1, -1, -1}, {1, 1, 1}, 0)};
    fixtures::WriteModel("ik_gun", gun);
    modelwriter::Model bodyNoTag = ikfixture::IkBody("ik_body_no_tag", "tag_weapon_right");
    fixtures::WriteModel("ik_body_no_tag", bodyNoTag);
    memset(g_entities, 0, sizeof(gentity) * 80);
    memset(g_clients, 0, sizeof(gclient_t) * 4);
    memset(&cgArray[0], 0, sizeof(cgArray[0]));
    memset(cg_entitiesArray[0], 0, sizeof(centity_t) * 80);
    MakeServerPlayer(kEntity, {0, 0, 0});
    LoadGround();
  }
  void TearDown() override {
    for (DObj *obj : objs_) {
      DObjFree(obj);
      delete obj;
    }
    objs_.clear();
    if (mapLoaded_) {
      CM_Unload();
      Com_CleanupBsp();
    }
    IK_ClearStates();
    LooseContent::TearDown();
  }

  static void MakeServerPlayer(int n, const Vec &origin) {
    gentity &ent = g_entities[n];
    ent.s.number = n;
    ent.s.eType = ET_PLAYER;
    ent.s.groundEntityNum = ENTITYNUM_WORLD;
    ent.client = &g_clients[n % 4];
    ent.client->connected = CON_CONNECTED;
    memcpy(ent.currentOrigin, origin.data(), sizeof(ent.currentOrigin));
  }
  static void MakeClientPlayer(int n, const Vec &origin) {
    centity_t &cent = cg_entitiesArray[0][n];
    cent.flags = CENT_VALID;
    cent.currentState.number = n;
    cent.currentState.eType = ET_PLAYER;
    cent.currentState.groundEntityNum = ENTITYNUM_WORLD;
    memcpy(cent.pose.origin, origin.data(), sizeof(cent.pose.origin));
  }

  DObj *Create(const std::vector<const char *> &models, int entity, bool server) {
    auto *obj = new DObj{};
    std::vector<dobj_model_entry_t> entries;
    for (size_t i = 0; i < models.size(); ++i)
      entries.push_back(
          {Load(models[i]), i ? Scr_InternString("j_wrist_ri", SCRIPTINSTANCE_SERVER, 0) : uint16_t{0}, 0});
    DObjCreate(obj, nullptr, entries.data(), static_cast<int>(entries.size()), static_cast<uint16_t>(entity + 1));
    if (server) obj->flags |= DOBJ_FLAG_SERVER;
    else obj->localClientNum = 0;
    objs_.push_back(obj);
    return obj;
  }
  DObj *Body(int entity = kEntity, bool server = true) { return Create({"ik_body"}, entity, server); }

  // One frame: the entity's time, a new skeleton generation and every bone.
  // The hierarchy collection creates a new instance's state, so the game's time of the frame is
  // handed over after it, as the game frame does for states that exist.
  void Frame(DObj *obj, int time) {
    memory_.NextGeneration();
    memory_.Prepare(obj);
    uint32_t set[4] = {};
    for (int b = 0; b < obj->boneCount; ++b) set[b >> 5] |= 0x80000000u >> (b & 31);
    DObjCompleteHierarchyBits(obj, set);
    IK_SetEntityLastUseTime(time, EntityNumber(obj));
    DObjCalcSkel(obj, set);
  }
  // One frame of every bone with controllers: pose(set) sets them before the skeleton is computed.
  template <typename Pose>
  void PosedFrame(DObj *obj, int time, Pose pose) {
    IK_SetEntityLastUseTime(time, EntityNumber(obj));
    memory_.NextGeneration();
    memory_.Prepare(obj);
    uint32_t set[4] = {};
    for (int b = 0; b < obj->boneCount; ++b) set[b >> 5] |= 0x80000000u >> (b & 31);
    pose(set);
    DObjCalcSkel(obj, set);
  }
  // The skeleton with IK off at time 900 (returned), then two frames with IK on: the state is made
  // at the first and its channels step from the second. frame(time) computes one frame.
  template <typename FrameAt>
  std::vector<dobj_anim_mat_t> OffThenOn(DObj *obj, FrameAt frame) {
    Dvar_SetBoolByName("ik_enable", false);
    frame(900);
    std::vector<dobj_anim_mat_t> plain(obj->boneMats, obj->boneMats + obj->boneCount);
    Dvar_SetBoolByName("ik_enable", true);
    frame(1000);
    frame(1050);
    return plain;
  }
  static int EntityNumber(const DObj *obj) { return obj->ownerNum - 1; }
  // The skeleton of the instance with IK off, for comparison.
  std::vector<dobj_anim_mat_t> Plain(DObj *obj, int time) {
    Dvar_SetBoolByName("ik_enable", false);
    Frame(obj, time);
    std::vector<dobj_anim_mat_t> out(obj->boneMats, obj->boneMats + obj->boneCount);
    Dvar_SetBoolByName("ik_enable", true);
    return out;
  }
  ik_state_t *State(DObj *obj) { return obj->ikStateIndex ? &g_ikStates[obj->ikStateIndex - 1] : nullptr; }
  static int Bone(const DObj *obj, const char *name) {
    uint8_t index = BONE_INDEX_UNSET;
    return DObjGetBoneIndex(obj, Scr_FindString(name, SCRIPTINSTANCE_SERVER), &index) ? index : -1;
  }
  void LoadGround() {
    const std::string path = "maps/mp/ik_ground.d3dbsp";
    fixtures::WriteFileBytes(path, mapwriter::BuildMap(ikfixture::GroundMap()));
    Com_LoadBsp(path.c_str());
    uint32_t checksum;
    CM_LoadMap(path.c_str(), &checksum);
    mapLoaded_ = true;
  }

  fixtures::SkelMemory memory_{8};
  std::vector<DObj *> objs_;
  bool mapLoaded_ = false;
};

// ---- states ----

TEST_F(InverseKinematics, StatesAreCreatedReboundTakenOverAndKeptApartBySide) {
  DObj *server = Body();
  Frame(server, 1000);
  ik_state_t *state = State(server);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->inUse, 1);
  EXPECT_EQ(state->entityNum, kEntity);
  EXPECT_EQ(state->valid, 1);
  EXPECT_EQ(state->serverSide, 1);
  EXPECT_EQ(state->dobjBone[IK_ANKLE_RI], Bone(server, "j_ankle_ri"));
  EXPECT_EQ(state->ikBonePlus1[Bone(server, "j_ankle_ri")], IK_ANKLE_RI + 1);
  // A new instance of the same entity and side takes the state over.
  DObj *again = Body();
  Frame(again, 1100);
  EXPECT_EQ(State(again), state);
  EXPECT_EQ(state->dobj, again);
  // The client instance of the same entity gets its own state.
  MakeClientPlayer(kEntity, {0, 0, 0});
  DObj *client = Body(kEntity, false);
  Frame(client, 1100);
  ASSERT_NE(State(client), nullptr);
  EXPECT_NE(State(client), state);
  EXPECT_EQ(State(client)->serverSide, 0);
  EXPECT_EQ(State(client)->clientKey, 0);
  // The old instance's cached index is stale now: the lookup says so, scans and binds it back.
  std::string printed = Printed([&] { EXPECT_EQ(IK_FindState(server, kEntity), state); });
  EXPECT_EQ(printed, "IKImport_GetDObjIKStateIndex() failed (entityNum = 3)\n");
  EXPECT_EQ(state->dobj, server);
  EXPECT_EQ(server->ikStateIndex, state - g_ikStates + 1);
}

TEST_F(InverseKinematics, AFullPoolHandsTheLeastRecentlyUsedStateOver) {
  DObj *obj = Body();
  for (int i = 0; i < IK_STATE_COUNT; ++i) {
    g_ikStates[i].inUse = 1;
    g_ikStates[i].entityNum = 500;
    g_ikStates[i].frameNum = 100 + (i == 77 ? -50 : i);
    g_ikStates[i].clientKey = 5;
  }
  ik_state_t *state = IK_AllocState(obj, kEntity);
  EXPECT_EQ(state, &g_ikStates[77]);
  EXPECT_EQ(state->frameNum, 51);
  EXPECT_EQ(state->entityNum, kEntity);
  EXPECT_EQ(obj->ikStateIndex, 78);
}

// The game time goes to every state of the entity (both sides) and to no other, also once a state
// has been taken over by another entity and after the pool is cleared.
TEST_F(InverseKinematics, TheGameTimeReachesTheEntitysOwnStatesOnly) {
  ik_state_t *server = IK_AllocState(Body(), kEntity);
  ik_state_t *client = IK_AllocState(Body(kEntity, false), kEntity);
  ik_state_t *other = IK_AllocState(Body(7), 7);
  IK_SetEntityLastUseTime(2000, kEntity);
  EXPECT_EQ(server->time, 2000);
  EXPECT_EQ(client->time, 2000);
  EXPECT_EQ(other->time, 0);
  for (ik_state_t &s : g_ikStates)
    if (!s.inUse) s.inUse = 1, s.entityNum = 500, s.frameNum = 1000;
  server->frameNum = client->frameNum = other->frameNum = 900;
  server->frameNum = 10;
  ik_state_t *taken = IK_AllocState(Body(9), 9);
  ASSERT_EQ(taken, server);
  IK_SetEntityLastUseTime(3000, kEntity);
  EXPECT_EQ(client->time, 3000);
  EXPECT_EQ(taken->time, 0);
  IK_SetEntityLastUseTime(4000, 9);
  EXPECT_EQ(taken->time, 4000);
  EXPECT_EQ(client->time, 3000);
  // States filled in without the pool's own creation are still reached for numbers beyond the
  // entity range, which are looked for by scanning.
  g_ikStates[200].entityNum = 1500;
  IK_SetEntityLastUseTime(4500, 1500);
  EXPECT_EQ(g_ikStates[200].time, 4500);
  IK_ClearStates();
  IK_SetEntityLastUseTime(5000, kEntity);
  for (const ik_state_t &s : g_ikStates) EXPECT_EQ(s.time, 0);
}

TEST_F(InverseKinematics, RigsWithoutAnIKBoneInTheFirstModelGetInvalidStatesAndKeepTheirPose) {
  for (const std::vector<const char *> &models :
       {std::vector<const char *>{"ik_body_no_knee"}, std::vector<const char *>{"ik_body_no_tag", "ik_gun"}}) {
    DObj *obj = Create(models, kEntity, true);
    const std::vector<dobj_anim_mat_t> plain = Plain(obj, 900);
    Frame(obj, 1000);
    ASSERT_NE(State(obj), nullptr) << models[0];
    EXPECT_EQ(State(obj)->valid, 0) << models[0];
    for (int b = 0; b < obj->boneCount; ++b)
      EXPECT_EQ(memcmp(&plain[b], &obj->boneMats[b], sizeof(dobj_anim_mat_t)), 0) << models[0] << " bone " << b;
    IK_ClearStates();
  }
}

// ---- channels ----

struct ChannelCase {
  const char *what;
  int eFlags;
  int trType;
  int entity;
  std::vector<int> active;  // channels active after the step
};

TEST_F(InverseKinematics, ChannelsFollowTheirRulesAndTheCommonRules) {
  const ChannelCase cases[] = {
      {"plain player", 0, 0, kEntity, {1, 5, 6, 12}},
      {"flag 0x4 and 0x8", 0xC, 0, kEntity, {10, 11, 12}},
      {"flag 0x8 alone", 0x8, 0, kEntity, {11, 12}},
      {"on a turret", 0x300, 0, kEntity, {1, 9}},
      {"on a firing turret", 0x340, 0, kEntity, {1, 8, 9}},
      {"in a vehicle", 0x4000, 0, kEntity, {1, 5, 6, 7, 12}},
      {"vehicle switched off", 0x14000, 0, kEntity, {}},
      {"flag 0x8000", 0x8000, 0, kEntity, {}},
      {"flag 0x20000", 0x20000, 0, kEntity, {}},
      {"an actor", 0, 0, 70, {1, 5, 6}},
      {"trajectory 11", 0x4, 11, kEntity, {}},
  };
  for (const ChannelCase &c : cases) {
    DObj *obj = Body(c.entity);
    MakeServerPlayer(c.entity, {0, 0, 0});
    g_entities[c.entity].s.lerp.eFlags = c.eFlags;
    g_entities[c.entity].s.lerp.pos.trType = c.trType;
    g_entities[c.entity].s.otherEntityNum = 40;  // the turret in use
    g_entities[40].s.lerp.eFlags = c.eFlags & 0x40;
    ik_state_t *state = IK_AllocState(obj, c.entity);
    state->time = 1000;
    IK_UpdateChannels(state);
    std::vector<int> active;
    for (int ch = 0; ch < IK_CHANNEL_COUNT; ++ch)
      if (state->channels[ch].active) active.push_back(ch);
    EXPECT_EQ(active, c.active) << c.what;
    // The first step is a second after time 0: every active channel is fully in at once.
    for (int ch : c.active) EXPECT_EQ(state->channels[ch].weight, 1.0f) << c.what << " channel " << ch;
    IK_ClearStates();
  }
}

TEST_F(InverseKinematics, ChannelsBlendOverTheirTimesAndRestartAfterAGap) {
  DObj *obj = Body();
  ik_state_t *state = IK_AllocState(obj, kEntity);
  auto step = [&](int time) {
    state->time = time;
    IK_UpdateChannels(state);
  };
  step(1000);
  EXPECT_EQ(state->channels[1].weight, 1.0f);
  // ik_enable off: 0.3 s fades over 0.3 s of game time; channel 12 (no blend) drops at once.
  Dvar_SetBoolByName("ik_enable", false);
  step(1100);
  EXPECT_NEAR(state->channels[1].weight, 2 / 3.0f, 1e-5);
  EXPECT_EQ(state->channels[12].weight, 0.0f);
  step(1400);
  EXPECT_EQ(state->channels[1].weight, 0.0f);
  EXPECT_EQ(state->needed, 0);
  state->needed = 1;
  step(1400);
  EXPECT_EQ(state->needed, 0);
  Dvar_SetBoolByName("ik_enable", true);
  step(1500);
  EXPECT_NEAR(state->channels[1].weight, 1 / 3.0f, 1e-5);
  EXPECT_EQ(state->needed, 1);
  // The same time again changes nothing, and the later asks of a frame answer with the channels'
  // flag, whatever a solve left in the state's (it sets it at its start) or the flags say now.
  state->needed = 0;
  g_entities[kEntity].s.lerp.eFlags = 0x20000;
  step(1500);
  EXPECT_NEAR(state->channels[1].weight, 1 / 3.0f, 1e-5);
  EXPECT_EQ(state->needed, 1);
  g_entities[kEntity].s.lerp.eFlags = 0;
  // A gap of more than a second restarts the weight from 0.
  step(2600);
  EXPECT_NEAR(state->channels[1].weight, 1.0f, 1e-5);
  g_entities[kEntity].s.lerp.eFlags = 0x300;  // turret: 9 in over 0.2 s
  step(2700);
  EXPECT_NEAR(state->channels[9].weight, 0.5f, 1e-5);
  step(3800);
  EXPECT_NEAR(state->channels[9].weight, 1.0f, 1e-5);
  g_entities[kEntity].s.lerp.eFlags = 0;
  // The special trajectory kinds fade everything out over 0.1 s.
  g_entities[kEntity].s.lerp.pos.trType = 12;
  step(3850);
  EXPECT_NEAR(state->channels[1].weight, 0.5f, 1e-5);
  EXPECT_NEAR(state->channels[9].weight, 0.5f, 1e-5);
}

TEST_F(InverseKinematics, StillAndMovingTimesDriveChannel13) {
  DObj *obj = Body();
  ik_state_t *state = IK_AllocState(obj, kEntity);
  auto step = [&](int time) {
    state->time = time;
    IK_UpdateChannels(state);
    IK_UpdateMotionTimes(state);
  };
  g_clients[kEntity].ps.velocity[0] = 50;
  step(1000);
  EXPECT_EQ(state->lastMovingTime, 1000);
  g_clients[kEntity].ps.velocity[0] = 0.5f;
  step(1100);
  EXPECT_EQ(state->lastStillTime, 1100);
  step(1200);
  EXPECT_EQ(state->channels[13].active, 0);  // still for 100 ms only when the channels stepped
  step(1250);
  EXPECT_EQ(state->channels[13].active, 1);
}

TEST_F(InverseKinematics, ClientSideImportsReadThePredictedPlayerAndTheSnapshots) {
  // The local player seen from its own view gets no terrain IK; another player does.
  cgame_glob_t &cg = cgArray[0];
  cg.predictedValid = 1;
  cg.predictedPlayerState.clientNum = 7;
  cg.predictedPlayerState.pm_type = 4;
  cg.predictedPlayerState.origin[0] = 12;
  cg.predictedPlayerState.viewangles[0] = 30;
  MakeClientPlayer(7, {0, 0, 0});
  MakeClientPlayer(8, {0, 0, 0});
  cg_entitiesArray[0][8].pose.angles[1] = 90;
  for (int entity : {7, 8}) {
    DObj *obj = Body(entity, false);
    ik_state_t *state = IK_AllocState(obj, entity);
    state->time = 1000;
    IK_UpdateChannels(state);
    EXPECT_EQ(state->channels[1].active, entity == 8) << entity;
  }
  float origin[3], yaw, view[3];
  IKImport_GetEntityTransform(false, 7, origin, &yaw, view);
  EXPECT_EQ(origin[0], 12);
  EXPECT_EQ(view[0], 30);
  IKImport_GetEntityTransform(false, 8, origin, &yaw, view);
  EXPECT_EQ(yaw, 90);
  EXPECT_EQ(view[0], 0);  // no animation record for other players yet
  // Velocity: the move from the current to the next snapshot over their interval, nothing from 64 up.
  cg.activeSnapshots[0] = cg_snapshot_t{};
  cg.activeSnapshots[1] = cg_snapshot_t{};
  cg.snap = &cg.activeSnapshots[0];
  cg.nextSnap = &cg.activeSnapshots[1];
  cg.snap->serverTime = 1000;
  cg.nextSnap->serverTime = 1050;
  cg.snap->numEntities = cg.nextSnap->numEntities = 1;
  cg.snap->entities[0].number = cg.nextSnap->entities[0].number = 8;
  cg.nextSnap->entities[0].lerp.pos.trBase[0] = 10;
  float velocity[3];
  IKImport_GetVelocity(false, 8, velocity);
  EXPECT_FLOAT_EQ(velocity[0], 200);
  cg.nextSnap->serverTime = 1000;  // no interval: no velocity
  IKImport_GetVelocity(false, 8, velocity);
  EXPECT_EQ(velocity[0], 0);
  // Snapshot times the whole int range apart: forward the move spreads over the long interval, backward none.
  cg.snap->serverTime = INT_MIN;
  cg.nextSnap->serverTime = INT_MAX;
  IKImport_GetVelocity(false, 8, velocity);
  EXPECT_FLOAT_EQ(velocity[0], 10.0f / (4294967295.0f * 0.001f));
  cg.snap->serverTime = INT_MAX;
  cg.nextSnap->serverTime = INT_MIN;
  IKImport_GetVelocity(false, 8, velocity);
  EXPECT_EQ(velocity[0], 0);
  cg.snap = cg.nextSnap = nullptr;
  // Player test: flag 0x40000 or an invalid entity is no player.
  EXPECT_TRUE(IKImport_IsPlayer(false, 8));
  cg_entitiesArray[0][8].currentState.lerp.eFlags = 0x40000;
  EXPECT_FALSE(IKImport_IsPlayer(false, 8));
  cg_entitiesArray[0][8].flags = 0;
  cg_entitiesArray[0][8].currentState.lerp.eFlags = 0;
  EXPECT_FALSE(IKImport_IsPlayer(false, 8));
  // On the server a connecting client is no player yet.
  g_clients[kEntity % 4].connected = CON_CONNECTING;
  EXPECT_FALSE(IKImport_IsPlayer(true, kEntity));
}

// ---- pipeline ----

TEST_F(InverseKinematics, WithoutCorrectionsBothModesKeepThePoseAndTheLimbsReachTheirGoals) {
  Dvar_SetBoolByName("ik_enable_player_terrain", false);
  for (bool optimised : {true, false}) {
    Dvar_SetBoolByName("ik_optimization", optimised);
    DObj *obj = Body();
    const std::vector<dobj_anim_mat_t> plain = Plain(obj, 900);
    Frame(obj, 1000);
    ik_state_t *state = State(obj);
    ASSERT_TRUE(state && state->limbsReady) << optimised;
    EXPECT_NEAR(state->limbs[IK_LIMB_LEFT_LEG].upperLen, 18, 1e-4);
    EXPECT_NEAR(state->limbs[IK_LIMB_LEFT_ARM].lowerLen, 10, 1e-4);
    EXPECT_FLOAT_EQ(state->ankleHeight, IK_ANKLE_HEIGHT);
    // Limbs re-posed towards unchanged goals: every bone where it was, axes too.
    for (int b = 0; b < obj->boneCount; ++b) {
      ExpectNear(Pos(obj->boneMats[b]), Pos(plain[b]), 2e-3, optimised ? "optimised position" : "plain position");
      for (int r = 0; r < 3; ++r) ExpectNear(Axis(obj->boneMats[b], r), Axis(plain[b], r), 2e-3, "axis");
    }
    IK_ClearStates();
  }
}

// Knees posed bent 80 degrees to either side: the solver bends each leg in the plane of its hip, so
// one of the two is turned over to the other side (a change of about 160 degrees, past where the
// change's rotation converts by its trace), and in both the ankles stay on their goals.
TEST_F(InverseKinematics, KneesBentAgainstTheBendPlaneAreTurnedOverToIt) {
  Dvar_SetBoolByName("ik_enable_player_terrain", false);
  for (bool optimised : {true, false}) {
    Dvar_SetBoolByName("ik_optimization", optimised);
    int turnedOver = 0;
    for (float yaw : {80.0f, -80.0f}) {
      DObj *obj = Body();
      auto frame = [&](int time) {
        PosedFrame(obj, time, [&](const uint32_t *set) {
          const float angles[3] = {0, yaw, 0};
          DObjSetBoneLocalPose(angles, Bone(obj, "j_knee_le"), obj, set, nullptr);
          DObjSetBoneLocalPose(angles, Bone(obj, "j_knee_ri"), obj, set, nullptr);
        });
      };
      const std::vector<dobj_anim_mat_t> plain = OffThenOn(obj, frame);
      ASSERT_TRUE(State(obj) && State(obj)->limbsReady);
      for (const char *side : {"le", "ri"}) {
        const int hip = Bone(obj, (std::string("j_hip_") + side).c_str());
        const int knee = Bone(obj, (std::string("j_knee_") + side).c_str());
        const int ankle = Bone(obj, (std::string("j_ankle_") + side).c_str());
        ExpectNear(Pos(obj->boneMats[ankle]), Pos(plain[ankle]), 2e-3, "ankle on its goal");
        for (int r = 0; r < 3; ++r) ExpectNear(Axis(obj->boneMats[ankle], r), Axis(plain[ankle], r), 2e-3, "ankle axes");
        EXPECT_NEAR(Dist(Pos(obj->boneMats[knee]), Pos(obj->boneMats[hip])), 18, 2e-3) << side;
        EXPECT_NEAR(Dist(Pos(obj->boneMats[ankle]), Pos(obj->boneMats[knee])), 18, 2e-3) << side;
        if (Dist(Pos(obj->boneMats[knee]), Pos(plain[knee])) > 1) {
          ++turnedOver;
          // Turned over: the knee's mirror image across the line from hip to ankle.
          const Vec h = Pos(plain[hip]), k = Pos(plain[knee]), a = Pos(plain[ankle]);
          const float len = Dist(a, h);
          const Vec u = {(a[0] - h[0]) / len, (a[1] - h[1]) / len, (a[2] - h[2]) / len};
          const float t = (k[0] - h[0]) * u[0] + (k[1] - h[1]) * u[1] + (k[2] - h[2]) * u[2];
          Vec mirrored;
          for (int i = 0; i < 3; ++i) mirrored[i] = 2 * (h[i] + t * u[i]) - k[i];
          ExpectNear(Pos(obj->boneMats[knee]), mirrored, 2e-3, "turned-over knee");
        }
      }
      for (int b = 0; b < obj->boneCount; ++b)
        for (float v : {obj->boneMats[b].quat[0], obj->boneMats[b].quat[3], obj->boneMats[b].trans[0]})
          EXPECT_TRUE(std::isfinite(v)) << b;
      IK_ClearStates();
    }
    EXPECT_EQ(turnedOver, 2) << "one bend direction turns both knees over, the other keeps them";
  }
}

// A bone that is not an IK bone between the left elbow and wrist (the wrist's model parent), rolled
// about the forearm: the wrist is imported through it (the forearm measures both pieces), and with no
// correction the arm stays as it is, the wrist keeping the roll it takes from that bone.
TEST_F(InverseKinematics, AnIKBoneBelowABoneOutsideIKIsImportedThroughIt) {
  modelwriter::Model body = ikfixture::IkBody("ik_body");
  int wrist = -1;
  for (size_t i = 0; i < body.bones.size(); ++i)
    if (body.bones[i].name == "j_wrist_le") wrist = static_cast<int>(i);
  ASSERT_GT(wrist, 0);
  modelwriter::Bone twist;
  twist.name = "j_twist_le";
  twist.parent = body.bones[wrist].parent;
  twist.offset = {5, 0, 0};
  for (modelwriter::Bone &b : body.bones)
    if (b.parent >= wrist) ++b.parent;
  body.bones.insert(body.bones.begin() + wrist, twist);
  body.bones[wrist + 1].parent = wrist;
  body.bones[wrist + 1].offset = {5, 0, 0};
  fixtures::WriteModel("ik_body_twist", body);
  Dvar_SetBoolByName("ik_enable_player_terrain", false);
  for (bool optimised : {true, false}) {
    Dvar_SetBoolByName("ik_optimization", optimised);
    DObj *obj = Create({"ik_body_twist"}, kEntity, true);
    auto frame = [&](int time) {
      PosedFrame(obj, time, [&](const uint32_t *set) {
        const float roll[3] = {0, 0, 40};
        DObjSetBoneLocalPose(roll, Bone(obj, "j_twist_le"), obj, set, nullptr);
      });
    };
    const std::vector<dobj_anim_mat_t> plain = OffThenOn(obj, frame);
    ASSERT_TRUE(State(obj) && State(obj)->limbsReady) << optimised;
    // The forearm measured from the imported pose: elbow to twist to wrist, 5 + 5.
    EXPECT_NEAR(State(obj)->limbs[IK_LIMB_LEFT_ARM].lowerLen, 10, 1e-4) << optimised;
    const int w = Bone(obj, "j_wrist_le");
    // The roll shows: the wrist's y axis is no longer the elbow's.
    EXPECT_GT(Dist(Axis(plain[w], 1), Axis(plain[Bone(obj, "j_elbow_le")], 1)), 0.5f);
    for (int b = 0; b < obj->boneCount; ++b) {
      ExpectNear(Pos(obj->boneMats[b]), Pos(plain[b]), 2e-3, optimised ? "optimised position" : "plain position");
      for (int r = 0; r < 3; ++r) ExpectNear(Axis(obj->boneMats[b], r), Axis(plain[b], r), 2e-3, "axis");
    }
    IK_ClearStates();
  }
}

TEST_F(InverseKinematics, NothingIsImportedOrExportedWithoutACalculatedIKBone) {
  DObj *obj = Body();
  Frame(obj, 900);
  ik_state_t *state = State(obj);
  ASSERT_NE(state, nullptr);
  // Only bone 0: no IK bone 1..21 is calculated, so the entries stay untouched.
  memory_.NextGeneration();
  memory_.Prepare(obj);
  for (int i = 0; i < obj->boneCount; ++i) obj->boneMats[i] = dobj_anim_mat_t{{0, 0, 0, 1}, {1, 2, 3}, 2};
  memset(state->calcBones, 0, sizeof(state->calcBones));
  state->calcBones[0] = 0x80000000u;
  state->time = 1000;
  state->dobj = obj;
  IK_Run(state, 1);
  EXPECT_EQ(obj->boneMats[0].trans[0], 1);
  EXPECT_EQ(obj->boneMats[5].trans[2], 3);
  // A model whose j_mainroot is not calculated gets no IK at all.
  memory_.NextGeneration();
  memory_.Prepare(obj);
  uint32_t set[4] = {0x80000000u, 0, 0, 0};
  DObjCalcSkel(obj, set);
  EXPECT_EQ(State(obj)->calcBones[0], 0x80000000u);
}

TEST_F(InverseKinematics, LegLengthsAreAcceptedOnlyInRangeAndMeasuredAgainUntilTheyAre) {
  DObj *obj = Body();
  Frame(obj, 1000);
  ik_state_t *state = State(obj);
  ASSERT_NE(state, nullptr);
  ik_work_sets_t work;
  state->ikLocal = work.ikLocal;
  state->ikWorldCache = work.ikWorldCache;
  state->origLocal = work.origLocal;
  state->origWorldCache = work.origWorldCache;
  const struct {
    float kneeDrop;  // the knee's local distance from the hip along the leg
    bool accepted;
  } cases[] = {{18, true}, {8.9f, false}, {9, true}, {20, true}, {20.1f, false}, {0.5f, false}};
  for (const auto &c : cases) {
    memset(state->limbs, 0, sizeof(state->limbs));
    state->limbsReady = 0;
    for (int i = 0; i < IK_BONE_COUNT; ++i) IK_MatrixIdentity(work.ikLocal[i]);
    memset(work.ikWorldCache, 0, sizeof(work.ikWorldCache));
    state->cacheUsed = 0;
    work.ikLocal[IK_KNEE_LE][3][2] = -c.kneeDrop;
    work.ikLocal[IK_ANKLE_LE][3][2] = -c.kneeDrop;
    work.ikLocal[IK_KNEE_RI][3][2] = -18;
    work.ikLocal[IK_ANKLE_RI][3][2] = -18;
    work.ikLocal[IK_ELBOW_LE][3][1] = 5;
    IK_InitLimbs(state);
    EXPECT_EQ(state->limbsReady, c.accepted ? 1 : 0) << c.kneeDrop;
    EXPECT_EQ(state->limbs[IK_LIMB_LEFT_LEG].valid, c.accepted ? 1 : 0) << c.kneeDrop;
    EXPECT_EQ(state->limbs[IK_LIMB_RIGHT_LEG].valid, 1);
    // The wrist sits on the elbow: a zero lower length leaves that arm unsolved.
    EXPECT_EQ(state->limbs[IK_LIMB_LEFT_ARM].valid, 0);
  }
  // A rejected leg is measured again at the next solve and accepted once in range.
  work.ikLocal[IK_KNEE_LE][3][2] = -18;
  work.ikLocal[IK_ANKLE_LE][3][2] = -18;
  memset(work.ikWorldCache, 0, sizeof(work.ikWorldCache));
  IK_InitLimbs(state);
  EXPECT_EQ(state->limbsReady, 1);
  state->ikLocal = state->ikWorldCache = state->origLocal = state->origWorldCache = nullptr;
}

// A state whose working pose is the body's, for the limb solver alone.
class LimbSolver : public InverseKinematics {
 protected:
  void SetUp() override {
    InverseKinematics::SetUp();
    obj_ = Body();
    Frame(obj_, 1000);
    state_ = *State(obj_);
    for (int b = 0; b < 4; ++b) state_.calcBones[b] = ~0u;
    state_.ikLocal = work_.ikLocal;
    state_.ikWorldCache = work_.ikWorldCache;
    state_.origLocal = work_.origLocal;
    state_.origWorldCache = work_.origWorldCache;
    state_.deltas = work_.deltas;
    // The body's pose as local matrices, from its skeleton.
    ik_mat_t world[IK_BONE_COUNT], inverse;
    for (int i = 0; i < IK_BONE_COUNT; ++i)
      IK_MatrixFromQuatTrans(obj_->boneMats[state_.dobjBone[i]].quat, obj_->boneMats[state_.dobjBone[i]].trans,
                             world[i]);
    for (int i = 0; i < IK_BONE_COUNT; ++i) {
      if (g_ikParents[i] < 0) {
        memcpy(work_.ikLocal[i], world[i], sizeof(ik_mat_t));
        continue;
      }
      IK_MatrixInverse(world[g_ikParents[i]], inverse);
      IK_MatrixMultiply(world[i], inverse, work_.ikLocal[i]);
    }
    memcpy(work_.origLocal, work_.ikLocal, sizeof(work_.ikLocal));
    memset(work_.ikWorldCache, 0, sizeof(work_.ikWorldCache));
    memset(work_.origWorldCache, 0, sizeof(work_.origWorldCache));
    state_.cacheUsed = 0;
    state_.changedBones = 0;
  }
  Vec World(int b, ik_mat_t out = nullptr) {
    ik_mat_t m;
    IK_GetWorldMatrix(&state_, b, state_.ikLocal, m);
    if (out) memcpy(out, m, sizeof(ik_mat_t));
    return {m[3][0], m[3][1], m[3][2]};
  }
  DObj *obj_ = nullptr;
  ik_state_t state_{};
  ik_work_sets_t work_;
};

TEST_F(LimbSolver, AGoalOutOfReachGivesAStraightLimbTowardsIt) {
  ik_mat_t goal;
  World(IK_ANKLE_LE, goal);
  goal[3][0] += 30;  // 30 forward, out of reach: moved onto the reach sphere
  const Vec hip = World(IK_HIP_LE);
  IK_SolveLeg(&state_, g_ikLimbChains[IK_LIMB_LEFT_LEG], &state_.limbs[IK_LIMB_LEFT_LEG], goal);
  const Vec knee = World(IK_KNEE_LE), ankle = World(IK_ANKLE_LE);
  EXPECT_NEAR(Dist(hip, ankle), 36, 1e-3);
  EXPECT_NEAR(Dist(hip, knee) + Dist(knee, ankle), 36, 1e-3);
  EXPECT_NEAR(Dist(ankle, {goal[3][0], goal[3][1], goal[3][2]}), 0, 1e-3);
  EXPECT_EQ(state_.changedBones, (1u << IK_HIP_LE) | (1u << IK_KNEE_LE) | (1u << IK_ANKLE_LE));
}

TEST_F(LimbSolver, BentLegsReachTheGoalAndTheMirroredRightLegKeepsTheGoalsOrientation) {
  for (int limb : {IK_LIMB_LEFT_LEG, IK_LIMB_RIGHT_LEG}) {
    const uint8_t *chain = g_ikLimbChains[limb];
    ik_mat_t goal;
    World(chain[0], goal);
    goal[3][2] += 10;
    // A turned foot: 30 degrees about z.
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    ik_mat_t turn;
    IK_MatrixIdentity(turn);
    turn[0][0] = c, turn[0][1] = s, turn[1][0] = -s, turn[1][1] = c;
    ik_mat_t turned;
    IK_MatrixMultiply(goal, turn, turned);
    for (int k = 0; k < 3; ++k) turned[3][k] = goal[3][k];
    ik_mat_t wanted;
    memcpy(wanted, turned, sizeof(ik_mat_t));
    IK_SolveLeg(&state_, chain, &state_.limbs[limb], turned);
    ik_mat_t ankle;
    World(chain[0], ankle);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(ankle[r][k], wanted[r][k], 1e-4) << limb << " row " << r;
    // The goal matrix is given back as it came.
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(turned[r][k], wanted[r][k], 1e-6);
    // The knee bends forward (+x) in the leg's plane.
    EXPECT_GT(World(chain[1])[0], 3.0f) << limb;
    EXPECT_NEAR(Dist(World(chain[2]), World(chain[1])), 18, 1e-3);
    EXPECT_NEAR(Dist(World(chain[1]), World(chain[0])), 18, 1e-3);
  }
}

// Moving a bone shifts the world matrices already cached below it, leaves the others to be
// computed, and gives what the full chain products give; without a cached parent it falls back
// to making the subtree stale.
TEST_F(LimbSolver, AMovedBoneCarriesTheCachedWorldMatricesBelowIt) {
  // Bone 0 turned by 30 degrees of yaw, so that the move goes through its rotation.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  ik_mat_t turned;
  IK_MatrixIdentity(turned);
  turned[0][0] = c, turned[0][1] = s, turned[1][0] = -s, turned[1][1] = c;
  memcpy(turned[3], work_.ikLocal[IK_TAG_ORIGIN][3], 3 * sizeof(float));
  memcpy(work_.ikLocal[IK_TAG_ORIGIN], turned, sizeof(turned));
  const float v[3] = {1, -2, 3};
  for (bool cached : {true, false}) {
    memset(work_.ikWorldCache, 0, sizeof(work_.ikWorldCache));
    state_.cacheUsed = 0;
    state_.changedBones = 0;
    if (cached) World(IK_WRIST_LE), World(IK_ANKLE_RI);  // the head and the right arm stay uncached
    IK_MoveBone(&state_, IK_MAINROOT, v);
    EXPECT_EQ(state_.changedBones, 1u << IK_MAINROOT) << cached;
    EXPECT_EQ(state_.needed, 1) << cached;
    ik_mat_t sets[IK_BONE_COUNT];
    memcpy(sets, work_.ikLocal, sizeof(sets));
    for (int b = 0; b < IK_BONE_COUNT; ++b) {
      ik_mat_t moved, full;
      World(b, moved);
      IK_GetWorldMatrix(&state_, b, sets, full);  // not a cached set: the whole chain
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(moved[r][k], full[r][k], 1e-4) << cached << " bone " << b;
    }
    // The pelvis went up by v turned through bone 0.
    ik_mat_t pelvis;
    World(IK_MAINROOT, pelvis);
    EXPECT_NEAR(pelvis[3][0], c * v[0] - s * v[1] + turned[3][0], 1e-4) << cached;
    for (int k = 0; k < 3; ++k) work_.ikLocal[IK_MAINROOT][3][k] -= v[k];
  }
}

TEST_F(LimbSolver, FourLimbsSolvedTogetherGiveWhatEachGivesAlone) {
  const ik_state_t start = state_;
  ik_work_sets_t saved;
  memcpy(&saved, &work_, sizeof(saved));
  struct result_t {
    ik_mat_t local[IK_BONE_COUNT], goals[4];
    uint32_t changed, moved;
  };
  // Goals per case: 0 bent towards moved goals (one turned), 1 a leg out of reach, an arm's goal at
  // its shoulder (no direction) and the other arm's straight up from its shoulder (no bend plane).
  const auto setGoals = [&](int which) {
    float(*goals[4])[4] = {state_.ankleGoals[0], state_.ankleGoals[1], state_.wristGoals[0], state_.wristGoals[1]};
    const int ends[4] = {IK_ANKLE_LE, IK_ANKLE_RI, IK_WRIST_LE, IK_WRIST_RI};
    for (int g = 0; g < 4; ++g) World(ends[g], goals[g]);
    if (which == 0) {
      state_.ankleGoals[0][3][2] += 8, state_.ankleGoals[1][3][0] += 3, state_.wristGoals[0][3][1] -= 4;
      const float c = std::cos(0.4f), s = std::sin(0.4f);
      ik_mat_t turn, turned;
      IK_MatrixIdentity(turn);
      turn[0][0] = c, turn[0][1] = s, turn[1][0] = -s, turn[1][1] = c;
      IK_MatrixMultiply(state_.wristGoals[1], turn, turned);
      memcpy(state_.wristGoals[1], turned, 3 * sizeof(turned[0]));
      state_.wristGoals[1][3][2] += 5;
      return;
    }
    state_.ankleGoals[1][3][2] -= 200;
    const Vec left = World(IK_SHOULDER_LE), right = World(IK_SHOULDER_RI);
    for (int k = 0; k < 3; ++k) state_.wristGoals[0][3][k] = left[k], state_.wristGoals[1][3][k] = right[k];
    state_.wristGoals[1][3][2] += 15;
  };
  const auto run = [&](int which, bool together) {
    state_ = start;
    memcpy(&work_, &saved, sizeof(work_));
    setGoals(which);
    if (together) {
      IK_SolveLimbs(&state_);
    } else {
      IK_SolveLeg(&state_, g_ikLimbChains[IK_LIMB_LEFT_LEG], &state_.limbs[IK_LIMB_LEFT_LEG], state_.ankleGoals[0]);
      IK_SolveLeg(&state_, g_ikLimbChains[IK_LIMB_RIGHT_LEG], &state_.limbs[IK_LIMB_RIGHT_LEG], state_.ankleGoals[1]);
      IK_SolveArm(&state_, g_ikLimbChains[IK_LIMB_LEFT_ARM], &state_.limbs[IK_LIMB_LEFT_ARM], state_.wristGoals[0],
                  false);
      IK_SolveArm(&state_, g_ikLimbChains[IK_LIMB_RIGHT_ARM], &state_.limbs[IK_LIMB_RIGHT_ARM], state_.wristGoals[1],
                  true);
    }
    result_t r;
    memcpy(r.local, work_.ikLocal, sizeof(r.local));
    memcpy(r.goals[0], state_.ankleGoals, sizeof(state_.ankleGoals));
    memcpy(r.goals[2], state_.wristGoals, sizeof(state_.wristGoals));
    r.changed = state_.changedBones, r.moved = state_.movedBones;
    return r;
  };
  for (int which : {0, 1}) {
    const result_t together = run(which, true), alone = run(which, false);
    EXPECT_EQ(memcmp(together.local, alone.local, sizeof(together.local)), 0) << which;
    EXPECT_EQ(memcmp(together.goals, alone.goals, sizeof(together.goals)), 0) << which;
    EXPECT_EQ(together.changed, alone.changed) << which;
    EXPECT_EQ(together.moved, alone.moved) << which;
    // Case 0 bends all four limbs; in case 1 the arms stay as they are and the far leg goal moved.
    const uint32_t arms = (1u << IK_SHOULDER_LE) | (1u << IK_SHOULDER_RI);
    EXPECT_EQ((together.changed & arms) != 0, which == 0) << which;
    if (which == 1) {
      EXPECT_GT(together.goals[1][3][2], World(IK_HIP_RI)[2] - 40) << "the goal on the reach sphere";
    }
  }
}

TEST_F(LimbSolver, DegenerateGoalsLeaveTheLimbAsItIs) {
  const ik_limb_t &limb = state_.limbs[IK_LIMB_LEFT_ARM];
  // A goal at the shoulder (no direction), and one along the shoulder's z axis when that is
  // (0, 0, 1) too (no bend plane at all).
  ik_mat_t shoulder;
  World(IK_SHOULDER_LE, shoulder);
  for (float up : {0.0f, 15.0f}) {
    ik_mat_t goal;
    World(IK_WRIST_LE, goal);
    for (int k = 0; k < 3; ++k) goal[3][k] = shoulder[3][k];
    goal[3][2] += up;
    state_.changedBones = 0;
    IK_SolveArm(&state_, g_ikLimbChains[IK_LIMB_LEFT_ARM], &limb, goal, false);
    EXPECT_EQ(state_.changedBones, 0u) << up;
    for (int b = 0; b < IK_BONE_COUNT; ++b)
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(work_.ikLocal[b][r][k]));
  }
  // Along a z axis that is not (0, 0, 1): the plane normal falls back to (0, 0, 1).
  ik_mat_t goal;
  World(IK_ANKLE_LE, goal);
  const Vec hip = World(IK_HIP_LE);
  for (int k = 0; k < 3; ++k) goal[3][k] = hip[k];
  goal[3][1] -= 20;  // along the hip's z axis (0, -1, 0)
  IK_SolveLeg(&state_, g_ikLimbChains[IK_LIMB_LEFT_LEG], &state_.limbs[IK_LIMB_LEFT_LEG], goal);
  ik_mat_t hipWorld;
  World(IK_HIP_LE, hipWorld);
  ExpectNear({hipWorld[2][0], hipWorld[2][1], hipWorld[2][2]}, {0, 0, 1}, 1e-5, "bend normal");
  EXPECT_NEAR(World(IK_ANKLE_LE)[1], goal[3][1], 1e-3);
}

TEST_F(InverseKinematics, TheRootTransformIsRemovedAndPutBackInBothModes) {
  Dvar_SetBoolByName("ik_enable_player_terrain", false);
  // A bone-0 controller: turned 90 degrees about z and moved.
  for (bool optimised : {true, false}) {
    Dvar_SetBoolByName("ik_optimization", optimised);
    DObj *obj = Body();
    auto turnedFrame = [&](int time) {
      PosedFrame(obj, time, [&](const uint32_t *set) {
        const float angles[3] = {0, 90, 0}, move[3] = {5, 0, 0};
        DObjSetBoneLocalPose(angles, 0, obj, set, move);
      });
    };
    Dvar_SetBoolByName("ik_enable", false);
    turnedFrame(900);
    std::vector<dobj_anim_mat_t> plain(obj->boneMats, obj->boneMats + obj->boneCount);
    Dvar_SetBoolByName("ik_enable", true);
    turnedFrame(1000);
    ASSERT_TRUE(State(obj) && State(obj)->limbsReady);
    for (int b = 0; b < obj->boneCount; ++b) ExpectNear(Pos(obj->boneMats[b]), Pos(plain[b]), 2e-3, "position");
    // The left ankle of the turned body lies at (-4, 0, 2) + (5, 0, 0).
    // (Within the rounding of the hip's stored rotation, 36 units from it.)
    ExpectNear(Pos(obj->boneMats[Bone(obj, "j_ankle_le")]), {1, 0, 2}, 5e-3, "ankle");
    IK_ClearStates();
  }
}

// The vehicle pose moves IK bone 0 one unit down its y axis: with bone 0 unturned the move stays
// as it is, with bone 0 turned and moved it goes through that frame (the root put back either way).
TEST_F(InverseKinematics, AMoveOfIKBoneZeroIsPutBackThroughTheRootFrameTurnedOrNot) {
  Dvar_SetBoolByName("ik_enable_player_terrain", false);
  Dvar_SetBoolByName("ik_optimization", true);
  g_entities[kEntity].s.lerp.eFlags = IK_EF_IN_VEHICLE;
  for (bool turned : {false, true}) {
    DObj *obj = Body();
    auto frame = [&](int time) {
      PosedFrame(obj, time, [&](const uint32_t *set) {
        const float angles[3] = {0, 90, 0}, move[3] = {5, 0, 0};
        if (turned) DObjSetBoneLocalPose(angles, 0, obj, set, move);
      });
    };
    const dobj_anim_mat_t plain = OffThenOn(obj, frame)[0];
    ASSERT_TRUE(State(obj) && State(obj)->limbsReady);
    ASSERT_GT(IK_ChannelWeight(State(obj), 7), 0);
    const Vec y = Axis(plain, 1), at = Pos(plain);
    ExpectNear(Pos(obj->boneMats[0]), {at[0] - y[0], at[1] - y[1], at[2] - y[2]}, 1e-4, "tag_origin");
    for (int r = 0; r < 3; ++r) ExpectNear(Axis(obj->boneMats[0], r), Axis(plain, r), 1e-5, "tag_origin's axes");
    IK_ClearStates();
  }
}

// A posed bone holding a zero rotation is taken by the optimised import as the identity before the
// composition, so it turns with its parent. Eight bones under the knees put zero rotations at every
// place of a run of four bones and after the last whole run.
TEST_F(InverseKinematics, ZeroRotationsOfPosedBonesBecomeTheIdentityInTheOptimisedMode) {
  modelwriter::Model m = ikfixture::IkBody("ik_body");
  const int firstPad = static_cast<int>(m.bones.size());
  for (int i = 0; i < 8; ++i) {
    modelwriter::Bone b;
    b.name = "j_pad" + std::to_string(i);
    b.parent = i % 2 ? 19 : 16;  // the right knee, the left knee
    b.offset = {0, 1.0f + i, 0.5f};
    m.bones.push_back(b);
  }
  fixtures::WriteModel("ik_body_pads", m);
  Dvar_SetBoolByName("ik_enable_player_terrain", false);
  Dvar_SetBoolByName("ik_optimization", true);
  DObj *obj = Create({"ik_body_pads"}, kEntity, true);
  ASSERT_EQ(obj->boneCount, firstPad + 8);
  const std::vector<int> zeroed = {firstPad, firstPad + 1, firstPad + 3, firstPad + 6};
  auto frame = [&](int time) {
    PosedFrame(obj, time, [&](const uint32_t *set) {
      for (int b = firstPad; b < obj->boneCount; ++b) DObjSetBoneLocalPose(nullptr, b, obj, set, nullptr);
      for (int b : zeroed) {
        float *q = obj->boneMats[b].quat;
        q[0] = 0, q[1] = -0.0f, q[2] = 0, q[3] = b == firstPad ? -0.0f : 0.0f;
      }
    });
  };
  frame(1000);
  frame(1050);
  ASSERT_TRUE(State(obj) && State(obj)->limbsReady);
  for (int b = firstPad; b < obj->boneCount; ++b) {
    const int i = b - firstPad;
    const dobj_anim_mat_t &knee = obj->boneMats[i % 2 ? Bone(obj, "j_knee_ri") : Bone(obj, "j_knee_le")];
    const Vec x = Axis(knee, 0), y = Axis(knee, 1), z = Axis(knee, 2), at = Pos(knee);
    const float o[3] = {0, 1.0f + i, 0.5f};
    Vec expected;
    for (int k = 0; k < 3; ++k) expected[k] = at[k] + o[0] * x[k] + o[1] * y[k] + o[2] * z[k];
    ExpectNear(Pos(obj->boneMats[b]), expected, 1e-4, "pad position");
    for (int r = 0; r < 3; ++r) ExpectNear(Axis(obj->boneMats[b], r), Axis(knee, r), 1e-5, "pad axes");
  }
}

TEST_F(InverseKinematics, TheDebugSkeletonIsDrawnForEntityZeroWithDebugTwo) {
  Dvar_SetIntByName("ik_debug", 2);
  ASSERT_TRUE(CL_EnsureDebugLineBuffers());
  MakeServerPlayer(0, {100, 0, 0});
  clDebug.clLines.num = 0;
  DObj *other = Body();
  Frame(other, 1000);
  EXPECT_EQ(clDebug.clLines.num, 0);
  DObj *obj = Body(0);
  Frame(obj, 1000);
  // Three axes per bone and a line to the parent for all but the first.
  ASSERT_EQ(clDebug.clLines.num, 22 * 3 + 21);
  const debug_line_t &first = clDebug.clLines.lines[0];
  ExpectNear({first.start[0], first.start[1], first.start[2]}, {100, 0, 0}, 1e-4, "origin of tag_origin");
  ExpectNear({first.end[0], first.end[1], first.end[2]}, {105, 0, 0}, 1e-4, "its x axis");
  EXPECT_EQ(first.depthTest, 0);
  EXPECT_EQ(first.duration, 1);
  EXPECT_EQ(clDebug.clLines.lines[6].color[1], 0.75f);  // j_mainroot to tag_origin
  clDebug.clLines.num = 0;
}

// ---- ground ----

// A box trace stops this far short of the surface it hits.
constexpr float kTraceGap = 0.125f;

class Ground : public InverseKinematics {
 protected:
  // Frames at the given times with the entity at origin; the last skeleton is left in obj.
  void Stand(DObj *obj, const Vec &origin, std::initializer_list<int> times) {
    memcpy(g_entities[kEntity].currentOrigin, origin.data(), sizeof(float) * 3);
    for (int t : times) Frame(obj, t);
  }
  Vec Ankle(DObj *obj, const char *name) { return Pos(obj->boneMats[Bone(obj, name)]); }
};

TEST_F(Ground, FeetStandOnAStepAndTheLegsBend) {
  DObj *obj = Body();
  Stand(obj, {ikfixture::kStepMinX - 3, 0, 0}, {1000});
  // Both trace columns are 5 ahead of the feet, on the step: the ankles rise by its height.
  EXPECT_NEAR(Ankle(obj, "j_ankle_le")[2], 2 + ikfixture::kStepHeight + kTraceGap, 1e-3);
  EXPECT_NEAR(Ankle(obj, "j_ankle_ri")[2], 2 + ikfixture::kStepHeight + kTraceGap, 1e-3);
  EXPECT_GT(Pos(obj->boneMats[Bone(obj, "j_knee_le")])[0], 3.0f);
  EXPECT_NEAR(Dist(Pos(obj->boneMats[Bone(obj, "j_knee_le")]), Ankle(obj, "j_ankle_le")), 18, 1e-3);
  // The child of the knee follows it.
  EXPECT_NEAR(Dist(Pos(obj->boneMats[Bone(obj, "j_knee_le")]), Pos(obj->boneMats[Bone(obj, "j_knee_pad_le")])), 3,
              1e-3);
  EXPECT_EQ(IK_GetPelvisOffset(obj, kEntity), 0.0f);
}

TEST_F(Ground, RisesAreLimitedByChannel) {
  // Channel 10 (entity flag 0x4) full: a rise of at most 2; on a turret (channel 9) up to 27.
  const struct {
    int eFlags;
    float rise;
  } cases[] = {{0, ikfixture::kStepHeight + kTraceGap}, {0x4, 2}};
  for (const auto &c : cases) {
    g_entities[kEntity].s.lerp.eFlags = c.eFlags;
    DObj *obj = Body();
    Stand(obj, {ikfixture::kStepMinX - 3, 0, 0}, {1000});
    EXPECT_NEAR(State(obj)->groundZ[0], c.rise, 1e-3) << c.eFlags;
    EXPECT_NEAR(Ankle(obj, "j_ankle_le")[2], 2 + c.rise, 1e-3) << c.eFlags;
    IK_ClearStates();
  }
}

TEST_F(Ground, FeetStayWithin18OfEachOther) {
  // At the ledge's side: the right foot's column is over the ledge, the left one's over the floor
  // 32 below; the lower foot is raised until the difference is 18.
  DObj *obj = Body();
  g_clients[kEntity].ps.velocity[0] = 100;  // moving: drops of 50 allowed
  Stand(obj, {-200, 105, ikfixture::kLedgeHeight}, {1000});
  const ik_state_t *state = State(obj);
  EXPECT_NEAR(state->groundZ[1], ikfixture::kLedgeHeight + kTraceGap, 1e-3);
  EXPECT_NEAR(state->groundZ[1] - state->groundZ[0], 18, 1e-3);
  EXPECT_NEAR(Ankle(obj, "j_ankle_le")[2], 2 + state->groundZ[0] - ikfixture::kLedgeHeight, 1e-2);
}

TEST_F(Ground, DropLimitsDependOnStandingOrMovingAndThePelvisFollows) {
  // Beyond the ledge's edge at its height: a moving player's feet may drop 50, a standing one's 7.
  const Vec origin{ikfixture::kLedgeEdgeX + 12, 0, ikfixture::kLedgeHeight};
  DObj *moving = Body();
  g_clients[kEntity].ps.velocity[0] = 100;
  Stand(moving, origin, {1000});
  EXPECT_NEAR(Ankle(moving, "j_ankle_le")[2], 2 - ikfixture::kLedgeHeight + kTraceGap, 1e-2);
  // The legs reach 39.27 down from the pelvis: it comes down to the ground found.
  const float reach = 18 + 18 + IK_ANKLE_HEIGHT - 1.5f;
  EXPECT_NEAR(IK_GetPelvisOffset(moving, kEntity), reach + kTraceGap - ikfixture::kLedgeHeight - 40, 1e-3);
  EXPECT_NEAR(State(moving)->pelvisOffset, IK_GetPelvisOffset(moving, kEntity), 0);
  IK_ClearStates();
  DObj *standing = Body();
  g_clients[kEntity].ps.velocity[0] = 0;
  Stand(standing, origin, {1000, 1300, 1600});
  EXPECT_NEAR(State(standing)->channels[13].weight, 1, 1e-6);
  EXPECT_GE(Ankle(standing, "j_ankle_le")[2], 2 - 7 - 1e-3);
}

TEST_F(Ground, RisesAreSmoothedAndFeetSpreadAtMost18) {
  DObj *obj = Body();
  g_clients[kEntity].ps.velocity[0] = 200;
  Stand(obj, {ikfixture::kStepMinX - 20, 0, 0}, {1000, 1050});
  EXPECT_NEAR(State(obj)->groundZ[0], kTraceGap, 1e-4);
  // Onto the step 10 high at speed 200 (rate 3), 0.05 s later: min(10^1.2, 55 x 0.15) = 8.25.
  Stand(obj, {ikfixture::kStepMinX - 3, 0, 0}, {1100});
  EXPECT_NEAR(State(obj)->groundZ[0], kTraceGap + 8.25f, 1e-3);
  EXPECT_NEAR(State(obj)->groundZ[1], kTraceGap + 8.25f, 1e-3);
  EXPECT_EQ(State(obj)->lastSolveTime, 1100);
}

TEST_F(Ground, TracesAreHeldAfterLandingAndReusedWhileTheFootStaysPut) {
  DObj *obj = Body();
  Dvar_SetIntByName("ik_debug", 1);
  ASSERT_TRUE(CL_EnsureDebugLineBuffers());
  clDebug.clLines.num = 0;
  Stand(obj, {ikfixture::kStepMinX - 3, 0, 0}, {1000});
  // Two columns, and a cross of two lines on each hit.
  EXPECT_EQ(clDebug.clLines.num, 6);
  EXPECT_EQ(clDebug.clLines.lines[0].color[0], 1.0f);
  EXPECT_EQ(clDebug.clLines.lines[3].color[1], 1.0f);
  // The foot has not moved: the last height is reused without a trace (columns only).
  clDebug.clLines.num = 0;
  Stand(obj, {ikfixture::kStepMinX - 3, 0, 0}, {1050});
  EXPECT_EQ(clDebug.clLines.num, 2);
  // In the air: traces are held until 300 ms after landing; the feet follow the origin.
  g_entities[kEntity].s.groundEntityNum = ENTITYNUM_NONE;
  Stand(obj, {ikfixture::kStepMinX - 13, 0, 0}, {1100});
  EXPECT_EQ(State(obj)->traceHoldUntil, 1400);
  g_entities[kEntity].s.groundEntityNum = ENTITYNUM_WORLD;
  clDebug.clLines.num = 0;
  Stand(obj, {ikfixture::kStepMinX - 13, 0, 0}, {1150, 1300, 1350});
  EXPECT_EQ(clDebug.clLines.num, 6);  // columns only
  clDebug.clLines.num = 0;
  Stand(obj, {ikfixture::kStepMinX - 13, 0, 0}, {1450});
  EXPECT_EQ(clDebug.clLines.num, 6);  // traced again: columns and crosses
  clDebug.clLines.num = 0;
}

TEST_F(Ground, TheFootTestMovesTheFeetWithoutTracing) {
  Dvar_SetBoolByName("ik_foot_test", true);
  DObj *obj = Body();
  Stand(obj, {0, 0, 0}, {1000});
  // At 1000 ms (mod 2000) the left foot is not raised and the right one by 6.
  EXPECT_NEAR(Ankle(obj, "j_ankle_le")[2], 2, 1e-3);
  EXPECT_NEAR(Ankle(obj, "j_ankle_ri")[2], 8, 1e-3);
  EXPECT_EQ(State(obj)->pelvisOffset, 0);
}

// ---- corrections ----

class Corrections : public LimbSolver {
 protected:
  void SetUp() override {
    LimbSolver::SetUp();
    state_.limbsReady = 1;
    for (ik_channel_t &c : state_.channels) c.weight = 0;
    for (int i = 0; i < 2; ++i) {
      World(i ? IK_ANKLE_RI : IK_ANKLE_LE, state_.ankleGoals[i]);
      World(i ? IK_WRIST_RI : IK_WRIST_LE, state_.wristGoals[i]);
    }
    ik_mat_t inverse;
    IK_MatrixInverse(state_.wristGoals[1], inverse);
    IK_MatrixMultiply(state_.wristGoals[0], inverse, state_.leftInRight);
  }
  Vec Goal(const ik_mat_t m) { return {m[3][0], m[3][1], m[3][2]}; }
};

TEST_F(Corrections, SpinePitchMovesThePelvisAndCarriesTheHandsWithTheHead) {
  state_.channels[5].weight = 1;
  state_.channels[10].weight = 1;
  state_.viewAngles[0] = 90;
  const Vec pelvis = World(IK_MAINROOT), right = Goal(state_.wristGoals[1]);
  ik_mat_t before;
  memcpy(before, state_.leftInRight, sizeof(before));
  IK_SpinePitch(&state_);
  // s = 1: the pelvis moves by (-3.1, 0, 2.5) and turns by 27 degrees of pitch.
  ExpectNear(World(IK_MAINROOT), {pelvis[0] - 3.1f, pelvis[1], pelvis[2] + 2.5f}, 1e-4, "pelvis");
  ik_mat_t root;
  World(IK_MAINROOT, root);
  EXPECT_NEAR(root[0][2], -std::sin(27 * 3.14159265f / 180), 1e-4);
  EXPECT_EQ(state_.changedBones, (1u << IK_MAINROOT) | (1u << IK_NECK) | (1u << IK_HEAD));
  // The left hand keeps its pose relative to the right.
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(before[r][k], state_.leftInRight[r][k], 1e-4) << r << " " << k;
  EXPECT_GT(Dist(Goal(state_.wristGoals[1]), right), 5.0f);
}

TEST_F(Corrections, AZeroPitchMovesNothingButMarksTheBones) {
  state_.channels[5].weight = 1;
  const Vec pelvis = World(IK_MAINROOT), left = Goal(state_.wristGoals[0]);
  IK_SpinePitch(&state_);
  ExpectNear(World(IK_MAINROOT), pelvis, 1e-5, "pelvis");
  ExpectNear(Goal(state_.wristGoals[0]), left, 1e-4, "left wrist goal");
  EXPECT_EQ(state_.changedBones, (1u << IK_MAINROOT) | (1u << IK_NECK) | (1u << IK_HEAD));
}

TEST_F(Corrections, TheSpinePitchLeavesEveryCachedWorldMatrixAsItsChainsProduct) {
  state_.channels[5].weight = 1;
  state_.channels[10].weight = 0.5f;
  const ik_state_t start = state_;
  // Up, down, and a pitch so small that the pelvis turn by 0.3 of it is exactly zero.
  for (const float pitch : {60.0f, -35.0f, 1e-44f}) {
    state_ = start;
    memcpy(work_.ikLocal, work_.origLocal, sizeof(work_.ikLocal));
    memset(work_.ikWorldCache, 0, sizeof(work_.ikWorldCache));
    state_.viewAngles[0] = pitch;
    for (int b = 0; b < IK_BONE_COUNT; ++b) World(b);  // every entry cached, as in a solve
    const Vec pelvis = World(IK_MAINROOT);
    IK_SpinePitch(&state_);
    ik_mat_t sets[IK_BONE_COUNT];
    memcpy(sets, work_.ikLocal, sizeof(sets));
    for (int b = 0; b < IK_BONE_COUNT; ++b) {
      if (work_.ikWorldCache[b][3][3] == 0) continue;
      ik_mat_t full;
      IK_GetWorldMatrix(&state_, b, sets, full);  // not a cached set: the whole chain
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
          EXPECT_NEAR(work_.ikWorldCache[b][r][k], full[r][k], 1e-4) << pitch << " bone " << b;
    }
    EXPECT_EQ(state_.changedBones, (1u << IK_MAINROOT) | (1u << IK_NECK) | (1u << IK_HEAD)) << pitch;
    if (std::fabs(pitch) < 1) ExpectNear(World(IK_MAINROOT), pelvis, 1e-5, "pelvis at a tiny pitch");
  }
}

TEST_F(Corrections, VehicleLeanTurretStanceAndRecoil) {
  state_.channels[7].weight = 1;
  const Vec left = Goal(state_.wristGoals[0]), pelvis = World(IK_MAINROOT);
  IK_VehiclePose(&state_, 0.25f);
  ExpectNear(Goal(state_.wristGoals[0]), {left[0] - 4.25f, left[1] - 1.5f, left[2] - 0.5f}, 1e-4, "hands");
  EXPECT_NEAR(state_.ankleGoals[0][3][2], pelvis[2] - 28, 1e-4);
  EXPECT_NEAR(World(IK_MAINROOT)[1], pelvis[1] - 1, 1e-4);  // through bone 0
  // A lean of 0 moves only bone 0 and the feet.
  state_.changedBones = 0;
  IK_VehiclePose(&state_, 0);
  EXPECT_EQ(state_.changedBones, 1u << IK_TAG_ORIGIN);
  // Turret stance at full weight.
  state_.channels[9].weight = 1;
  const Vec ankle = Goal(state_.ankleGoals[1]), before = World(IK_MAINROOT);
  IK_TurretStance(&state_);
  ExpectNear(Goal(state_.ankleGoals[1]), {ankle[0] - 10, ankle[1] - 4, ankle[2]}, 1e-4, "feet");
  ExpectNear(World(IK_MAINROOT), {before[0] - 4, before[1] - 4, before[2]}, 1e-4, "pelvis");
  // Recoil at time 100 ms: angle 0, amplitude -0.8 along the weapon tag's x axis.
  state_.channels[8].weight = 1;
  state_.time = 100;
  ik_mat_t weapon;
  World(IK_WEAPON_RIGHT, weapon);
  const Vec hand = Goal(state_.wristGoals[1]);
  IK_TurretRecoil(&state_);
  ExpectNear(Goal(state_.wristGoals[1]),
             {hand[0] - 0.8f * weapon[0][0], hand[1] - 0.8f * weapon[0][1], hand[2] - 0.8f * weapon[0][2]}, 1e-4,
             "recoil");
}

TEST_F(Corrections, AimAnglesTurnTheirBonesWithThePitchScaledByChannel11) {
  float angles[6][3] = {};
  angles[4][0] = 20;  // the head
  IK_ApplyAimAngles(&state_, angles);
  ik_mat_t head, spine;
  World(IK_HEAD, head);
  // Pitch scaled by 0.6 without channel 11: 12 degrees.
  EXPECT_NEAR(head[0][2], -std::sin(12 * 3.14159265f / 180), 1e-4);
  EXPECT_EQ(state_.changedBones, (1u << IK_SPINELOWER) | (1u << IK_SPINEUPPER) | (1u << IK_SPINE4) | (1u << IK_NECK) |
                                     (1u << IK_HEAD) | (1u << IK_MAINROOT));
  // With channel 11 full the pitch is taken whole: 12 - 8 = 4 about the same axis.
  state_.channels[11].weight = 1;
  angles[4][0] = -8;
  IK_ApplyAimAngles(&state_, angles);
  World(IK_HEAD, head);
  EXPECT_NEAR(head[0][2], -std::sin(4 * 3.14159265f / 180), 1e-4);
  // Yaw is never scaled; the bones above follow.
  angles[4][0] = 0;
  angles[0][1] = 30;  // the lower spine
  IK_ApplyAimAngles(&state_, angles);
  World(IK_SPINELOWER, spine);
  EXPECT_NEAR(spine[0][1], std::sin(30 * 3.14159265f / 180), 1e-4);
}

TEST_F(InverseKinematics, TheServerPlayersAnimationRecordGivesTheAimAngles) {
  Dvar_SetBoolByName("ik_enable_player_terrain", false);
  cg_client_info_t &ci = G_GetAnimScriptData()->clientInfo[kEntity];
  ci = cg_client_info_t{};
  ci.boneAngles[4][0] = 20;  // the head's pitch, scaled by 0.6 without channel 11
  ci.boneAngles[6][0] = 45;  // the legs' triple is not IK's
  DObj *obj = Body();
  Frame(obj, 1000);
  const int head = Bone(obj, "j_head");
  EXPECT_NEAR(Axis(obj->boneMats[head], 0)[2], 0, 1e-3);  // no record yet: no aim
  ci.infoValid = 1;
  Frame(obj, 1100);
  EXPECT_NEAR(Axis(obj->boneMats[head], 0)[2], -std::sin(12 * 3.14159265f / 180), 1e-3);
  EXPECT_NEAR(Axis(obj->boneMats[Bone(obj, "j_neck")], 0)[2], 0, 1e-3);
  ci = cg_client_info_t{};
}

TEST_F(InverseKinematics, EntitiesFrom64GetNoUpperBodyCorrections) {
  Dvar_SetBoolByName("ik_enable_ai_terrain", false);
  DObj *obj = Body(70);
  MakeServerPlayer(70, {0, 0, 0});
  g_entities[70].client = nullptr;
  g_entities[70].s.lerp.eFlags = 0x4000;  // a vehicle: its pose is for players only
  Frame(obj, 1000);
  ASSERT_NE(State(obj), nullptr);
  EXPECT_EQ(State(obj)->channels[7].weight, 1.0f);
  EXPECT_EQ(State(obj)->changedBones & ((1u << IK_TAG_ORIGIN) | (1u << IK_MAINROOT)), 0u);
}

// ---- threads ----

TEST_F(InverseKinematics, ClientInstancesOnWorkerThreadsComputeWhatOneThreadDoes) {
  constexpr int kPlayers = 6;
  // The ground traces of client instances run on the main thread's trace record only.
  Dvar_SetBoolByName("ik_enable_player_terrain", false);
  std::vector<DObj *> objs;
  for (int i = 0; i < kPlayers; ++i) {
    MakeClientPlayer(10 + i, {static_cast<float>(i * 40), 0, 0});
    objs.push_back(Body(10 + i, false));
  }
  std::vector<std::vector<dobj_anim_mat_t>> single(kPlayers);
  fixtures::SkelMemory memory(kPlayers * 2);
  auto compute = [&](DObj *obj) {
    DObjLockSkel(obj);
    memory.Prepare(obj);
    uint32_t set[4] = {};
    for (int b = 0; b < obj->boneCount; ++b) set[b >> 5] |= 0x80000000u >> (b & 31);
    DObjCompleteHierarchyBits(obj, set);
    DObjCalcSkel(obj, set);
    std::vector<dobj_anim_mat_t> out(obj->boneMats, obj->boneMats + obj->boneCount);
    DObjUnlockSkel(obj);
    return out;
  };
  for (int i = 0; i < kPlayers; ++i) compute(objs[i]);  // creates the states
  memory.NextGeneration();
  for (int i = 0; i < kPlayers; ++i) {
    IK_SetEntityLastUseTime(1000, 10 + i);
    single[i] = compute(objs[i]);
    ASSERT_TRUE(State(objs[i]) && State(objs[i])->limbsReady && State(objs[i])->needed);
  }
  memory.NextGeneration();
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kPlayers; ++k) {
        const int i = (k + t) % kPlayers;
        const std::vector<dobj_anim_mat_t> got = compute(objs[i]);
        for (int b = 0; b < objs[i]->boneCount; ++b)
          for (int c = 0; c < 3; ++c)
            if (std::fabs(got[b].trans[c] - single[i][b].trans[c]) > 1e-3f) ++mismatches;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  for (DObj *obj : objs) EXPECT_NE(State(obj), nullptr);
}

// The settings belong to the registry: one emptied (as the tests' set-ups do) leaves IK off rather
// than its handles naming the slots other dvars take, and the next start registers them again.
TEST(IkSettings, AnEmptiedRegistryGetsThemAgainAtTheNextStart) {
  SpineTestFreshCommandsAndDvars();
  IK_Init();
  ASSERT_NE(ik_dvars.enable, nullptr);
  EXPECT_TRUE(IK_IsOptimizationEnabled());
  SpineTestEmptyRegistry();
  EXPECT_FALSE(IK_IsOptimizationEnabled());
  SpineTestInitCommandsAndDvars();
  static char names[16][24];
  for (int i = 0; i < 16; ++i) {
    snprintf(names[i], sizeof(names[i]), "ik_test_filler%d", i);
    Dvar_RegisterInt(names[i], 205, 0, 255, 0, "takes a slot");
  }
  IK_Init();
  ASSERT_NE(ik_dvars.enable, nullptr);
  EXPECT_STREQ(ik_dvars.enable->name, "ik_enable");
  EXPECT_TRUE(ik_dvars.enable->current.enabled);
  ASSERT_NE(ik_dvars.enableAiTerrain, nullptr);
  EXPECT_STREQ(ik_dvars.enableAiTerrain->name, "ik_enable_ai_terrain");
  EXPECT_TRUE(IK_IsOptimizationEnabled());
  SpineTestFreshCommandsAndDvars();
}

}  // namespace
