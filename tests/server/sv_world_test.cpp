// World links and server traces on maps the map writer makes: absolute bounds and the angle snap,
// solid packing, clusters, the skip rules of the traces, world and entity hits, point contents,
// touches, visibility, water depth and baselines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_public.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/game_world_fixture.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

using fixtures::CONTENTS_BODY;
using fixtures::CONTENTS_SOLID;
using fixtures::CONTENTS_WATER;

const float kZero[3] = {0, 0, 0};
const float kBoxMins[3] = {-16, -16, 0}, kBoxMaxs[3] = {16, 16, 64};
const float kSmallMins[3] = {-4, -4, -4}, kSmallMaxs[3] = {4, 4, 4};

// The room with a water pool [-400, -200]^2 x [0, 64] and a door submodel (model 1) of
// [-16, 16] x [-16, 16] x [0, 96] about its origin.
mapwriter::MapDescription PoolRoom() {
  mapwriter::MapDescription d = fixtures::RoomMap();
  d.world.push_back({{-400, -400, 0}, {-200, -200, 64}, 1, {}});
  d.submodels = {{{{{-16, -16, 0}, {16, 16, 96}, 0, {}}}}};
  return d;
}

// A corridor along x with 40 thin pillars, each splitting the world into more leaves.
mapwriter::MapDescription Corridor() {
  mapwriter::MapDescription d;
  d.materials = {{"floor", 0, CONTENTS_SOLID}};
  d.world.push_back({{-64, -64, -16}, {2112, 64, 0}, 0, {}});
  for (int i = 0; i < 40; ++i) {
    const float x = 50.0f * i;
    d.world.push_back({{x, 40, 0}, {x + 4, 64, 128}, 0, {}});
  }
  d.entities = {{{{"classname", "worldspawn"}}}};
  return d;
}

// Two rooms side by side (x < -16 and x > 16) that cannot see each other.
mapwriter::MapDescription TwoRooms() {
  mapwriter::MapDescription d;
  d.materials = {{"floor", 0, CONTENTS_SOLID}};
  // Each room has its own floor and ceiling, so that the tree splits at the wall between them.
  d.world = {{{-1040, -272, -16}, {-16, 272, 0}, 0, {}}, {{16, -272, -16}, {1040, 272, 0}, 0, {}},
             {{-16, -272, -16}, {16, 272, 272}, 0, {}},  {{-1040, -272, 256}, {-16, 272, 272}, 0, {}},
             {{16, -272, 256}, {1040, 272, 272}, 0, {}}, {{-1040, -272, 0}, {-1024, 272, 256}, 0, {}},
             {{1024, -272, 0}, {1040, 272, 256}, 0, {}}, {{-1024, -272, 0}, {-16, -256, 256}, 0, {}},
             {{16, -272, 0}, {1024, -256, 256}, 0, {}},  {{-1024, 256, 0}, {-16, 272, 256}, 0, {}},
             {{16, 256, 0}, {1024, 272, 256}, 0, {}}};
  d.hidden = {{{-1040, -272, -16}, {-16, 272, 272}, {16, -272, -16}, {1040, 272, 272}}};
  d.entities = {{{{"classname", "worldspawn"}}}};
  return d;
}

class ServerWorld : public fixtures::GameWorldTest {
 protected:
  gentity *Box(float x, float y, float z, int contents = CONTENTS_BODY) {
    const float origin[3] = {x, y, z};
    return SpawnBox(origin, kBoxMins, kBoxMaxs, contents);
  }
  int Number(const gentity *ent) { return static_cast<int>(ent - g_entities); }
  trace_t PointTrace(const float *start, const float *end, const trace_skip_params_t *skip, int mask = -1) {
    trace_t t;
    SV_Trace(&t, start, kZero, kZero, end, skip, mask, 0, nullptr, 0);
    return t;
  }
  trace_t BoxTrace(const float *start, const float *end, const trace_skip_params_t *skip, int mask = -1) {
    trace_t t;
    SV_Trace(&t, start, kSmallMins, kSmallMaxs, end, skip, mask, 0, nullptr, 0);
    return t;
  }
  void SetOwner(gentity *ent, gentity *owner) { EntHandle_SetEnt(&ent->ownerNum, owner); }
  // The server's model instances started, and a model list of one model of one bone without
  // collision surfaces (no contents), for Com_ServerDObjCreate.
  const dobj_model_entry_t *OneBoneModel(const char *name) {
    Com_InitDObjs();
    boneName_ = Scr_InternString("tag_origin", SCRIPTINSTANCE_SERVER, 0);
    model_ = XModel{};
    model_.name = name;
    model_.numBones = 1;
    model_.numRootBones = 1;
    model_.boneNames = &boneName_;
    list_[0] = {&model_, 0, 0};
    return list_;
  }
  uint16_t boneName_ = 0;
  XModel model_ = {};
  dobj_model_entry_t list_[1] = {};
};

TEST_F(ServerWorld, AbsoluteBoundsFollowTheEntityKindAndAnglesSnap) {
  LoadWorld(PoolRoom(), "sv_bounds");
  sentient_t sentient = {};
  const float r = std::sqrt(10.0f * 10 + 10 * 10 + 50 * 50) + 1.0f;
  const float r2 = std::sqrt(10.0f * 10 + 10 * 10) + 1.0f;
  struct Case {
    const char *what;
    bool brush;
    bool sentient;
    vec3_t angles;
    vec3_t absmin;  // relative to the origin
    vec3_t absmax;
  } cases[] = {
      {"plain entity: a cube of the bounds' radius", false, false, {0, 0, 0}, {-r, -r, -r}, {r, r, r}},
      {"sentient: its box", false, true, {0, 0, 0}, {-11, -11, -1}, {11, 11, 51}},
      {"brush turned in yaw only: vertical bounds kept", true, false, {0, 30, 0}, {-r2, -r2, -1}, {r2, r2, 51}},
      {"brush turned in pitch: a cube", true, false, {10, 0, 0}, {-r, -r, -r}, {r, r, r}},
      {"brush turned in roll: a cube", true, false, {0, 0, 5}, {-r, -r, -r}, {r, r, r}},
      {"brush at rest: as a plain entity", true, false, {0, 0, 0}, {-r, -r, -r}, {r, r, r}},
  };
  for (const Case &c : cases) {
    gentity *ent = G_Spawn();
    Vec3Set(ent->mins, -10, -10, 0);
    Vec3Set(ent->maxs, 10, 10, 50);
    ent->contents = CONTENTS_BODY;
    ent->bmodel = c.brush;
    ent->s.index = c.brush ? 1 : 0;
    ent->sentient = c.sentient ? &sentient : nullptr;
    const float origin[3] = {100, 50, 20};
    G_SetOrigin(ent, origin);
    G_SetAngle(ent, c.angles);
    SV_LinkEntity(ent);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(ent->absmin[i], origin[i] + c.absmin[i], 1e-3f) << c.what << " axis " << i;
      EXPECT_NEAR(ent->absmax[i], origin[i] + c.absmax[i], 1e-3f) << c.what << " axis " << i;
    }
    EXPECT_EQ(ent->linked, 1) << c.what;
    ent->sentient = nullptr;
  }
  gentity *ent = Box(0, 0, 8);
  const float angles[3] = {89.9995f, 89.99f, -0.0004f};
  G_SetAngle(ent, angles);
  SV_LinkEntity(ent);
  EXPECT_EQ(ent->currentAngles[0], 90.0f);
  EXPECT_EQ(ent->currentAngles[1], 89.99f);
  EXPECT_EQ(ent->currentAngles[2], 0.0f);
}

TEST_F(ServerWorld, SolidIsPackedForMovementPrediction) {
  LoadWorld(PoolRoom(), "sv_solid");
  struct Case {
    bool brush;
    int contents;
    vec3_t mins, maxs;
    int solid;
  } cases[] = {
      {true, CONTENTS_SOLID, {-16, -16, 0}, {16, 16, 96}, 0xFFFFFF},
      {false, CONTENTS_BODY, {-15, -15, 0}, {15, 15, 72}, 15 | (1 << 8) | (104 << 16)},
      {false, CONTENTS_SOLID, {-15, -15, -30}, {15.9f, 15, 40}, 15 | (31 << 8) | (72 << 16)},
      {false, CONTENTS_BODY, {-300, -300, 10}, {300, 300, 300}, 255 | (1 << 8) | (255 << 16)},
      {false, CONTENTS_WATER, {-15, -15, 0}, {15, 15, 72}, 0},
      // Bounds past the int range (a script's trigger radius) and no number at all are held too.
      {false, CONTENTS_SOLID, {-3e9f, -3e9f, -1e30f}, {3e9f, 3e9f, 1e30f}, 255 | (255 << 8) | (255 << 16)},
      {false, CONTENTS_SOLID, {-15, -15, 1e30f}, {-3e9f, 15, -1e30f}, 1 | (1 << 8) | (1 << 16)},
      {false, CONTENTS_SOLID, {0, 0, NAN}, {NAN, 0, NAN}, 1 | (1 << 8) | (1 << 16)},
  };
  for (const Case &c : cases) {
    gentity *ent = G_Spawn();
    ent->bmodel = c.brush;
    ent->s.index = c.brush ? 1 : 0;
    ent->contents = c.contents;
    Vec3Copy(c.mins, ent->mins);
    Vec3Copy(c.maxs, ent->maxs);
    SV_LinkEntity(ent);
    EXPECT_EQ(ent->s.solid, c.solid) << std::hex << c.solid;
  }
}

TEST_F(ServerWorld, ClustersOfLongEntitiesAndFlaggedOnes) {
  LoadWorld(Corridor(), "sv_corridor");
  ASSERT_GT(cm.numClusters, 40);
  gentity *rail = G_Spawn();
  Vec3Set(rail->mins, -10, -10, 0);
  Vec3Set(rail->maxs, 2000, 10, 20);
  rail->contents = CONTENTS_BODY;
  rail->sentient = &g_sentients[0];
  SV_LinkEntity(rail);
  const sv_entity_t *svEnt = &sv.svEntities[Number(rail)];
  EXPECT_EQ(svEnt->numClusters, SV_MAX_ENTITY_CLUSTERS);
  EXPECT_NE(svEnt->lastCluster, 0);
  uint16_t leafs[MAX_BOX_LEAFNUMS];
  int lastLeaf = 0;
  CM_BoxLeafnums(rail->absmin, rail->absmax, leafs, &lastLeaf);
  EXPECT_EQ(svEnt->lastCluster, cm.leafs[lastLeaf].cluster);
  rail->sentient = nullptr;

  gentity *small = Box(1025, 0, 4);
  EXPECT_GE(sv.svEntities[Number(small)].numClusters, 1);
  EXPECT_EQ(sv.svEntities[Number(small)].lastCluster, 0);
  for (uint8_t flag : {SVF_NOT_SENT, SVF_SEND_ALL, SVF_OBJECTIVE}) {
    small->svFlags = flag;
    SV_LinkEntity(small);
    EXPECT_EQ(sv.svEntities[Number(small)].numClusters, 0) << int(flag);
    EXPECT_EQ(small->linked, 1);
  }
  // Contents 0: linked with clusters, but out of the area tree.
  gentity *ghost = Box(100, 0, 4, 0);
  EXPECT_EQ(ghost->linked, 1);
  EXPECT_GE(sv.svEntities[Number(ghost)].numClusters, 1);
  EXPECT_EQ(sv.svEntities[Number(ghost)].link.areaNode, 0);
  const float a[3] = {100, -30, 32}, b[3] = {100, 30, 32};
  EXPECT_EQ(PointTrace(a, b, nullptr).fraction, 1.0f);
  const float p[3] = {100, 0, 32};
  EXPECT_EQ(SV_PointContents(p, -1), 0);
  EXPECT_EQ(SV_IsEntityVisibleFromPoint(Number(ghost), p), 1) << "still sent by its clusters";
}

// Skip rules: the base B, its owner P (the parent), a sibling S (owned by P), a child C (owned by
// B) and an unrelated O stand in separate lanes; each trace crosses one lane.
TEST_F(ServerWorld, SkipRulesOfPointBoxAndSightTraces) {
  LoadWorld(PoolRoom(), "sv_skip");
  gentity *P = Box(0, -200, 0), *B = Box(0, -100, 0), *S = Box(0, 0, 0), *C = Box(0, 100, 0), *O = Box(0, 200, 0);
  SetOwner(B, P);
  SetOwner(S, P);
  SetOwner(C, B);
  gentity *lanes[] = {P, B, S, C, O};
  trace_skip_params_t standard;
  SV_SetupTraceSkipParams(&standard, Number(B));
  EXPECT_EQ(standard.parentEntity, Number(P));
  trace_skip_params_t none;
  SV_SetupTraceSkipParams(&none, ENTITYNUM_NONE);
  EXPECT_EQ(none.parentEntity, -1);
  trace_skip_params_t withParent = standard;
  withParent.skipParent = 1;
  struct Case {
    const char *what;
    const trace_skip_params_t *skip;  // point and box traces
    int pass;                         // sight tests: the pass entity
    bool point[5], box[5], sight[5];  // blocked in the lanes P, B, S, C, O
  } cases[] = {
      {"no skip parameters", nullptr, ENTITYNUM_NONE, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
      {"base 1023", &none, ENTITYNUM_NONE, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
      {"standard skip of B", &standard, -2, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 0, 1, 0, 1}},
      {"skip parent too", &withParent, -2, {0, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 0, 1, 0, 1}},
  };
  for (const Case &c : cases) {
    const int pass = c.pass == -2 ? Number(B) : c.pass;
    for (int lane = 0; lane < 5; ++lane) {
      const float y = lanes[lane]->currentOrigin[1];
      const float start[3] = {-200, y, 32}, end[3] = {200, y, 32};
      const trace_t point = PointTrace(start, end, c.skip);
      EXPECT_EQ(point.fraction < 1.0f, c.point[lane]) << c.what << ", point, lane " << lane;
      if (point.fraction < 1.0f) {
        EXPECT_EQ(point.hitId, Number(lanes[lane]));
      }
      const trace_t box = BoxTrace(start, end, c.skip);
      EXPECT_EQ(box.fraction < 1.0f, c.box[lane]) << c.what << ", box, lane " << lane;
      EXPECT_EQ(SV_SightTrace(start, end, kZero, kZero, pass, ENTITYNUM_NONE, -1, 0, 0) == 0, c.sight[lane])
          << c.what << ", point sight, lane " << lane;
      EXPECT_EQ(SV_SightTrace(start, end, kSmallMins, kSmallMaxs, ENTITYNUM_NONE, pass, -1, 0, 0) == 0, c.sight[lane])
          << c.what << ", box sight, lane " << lane;
    }
  }
}

TEST_F(ServerWorld, WorldAndEntityHits) {
  LoadWorld(PoolRoom(), "sv_hits");
  gentity *target = Box(100, 0, 0);
  const float start[3] = {0, 0, 32}, end[3] = {0, 0, -32};
  trace_t world = PointTrace(start, end, nullptr);
  EXPECT_NEAR(world.fraction, 0.5f, 1e-2f);
  EXPECT_EQ(world.hitType, TRACE_HITTYPE_ENTITY);
  EXPECT_EQ(world.hitId, ENTITYNUM_WORLD);
  EXPECT_EQ(world.partBone, 254);
  const float across[3] = {300, 0, 32};
  trace_t hit = PointTrace(start, across, nullptr);
  EXPECT_NEAR(hit.fraction, (100.0f - 16) / 300, 1e-3f);
  EXPECT_EQ(hit.hitId, Number(target));
  EXPECT_EQ(hit.partBone, 0);
  EXPECT_EQ(hit.contents, CONTENTS_BODY);
  EXPECT_EQ(hit.material, nullptr);
  EXPECT_FLOAT_EQ(hit.normal[0], -1.0f);
  // The mask decides what is hit; a clear trace has no hit.
  trace_t missed = PointTrace(start, across, nullptr, CONTENTS_SOLID);
  EXPECT_EQ(missed.fraction, 1.0f);
  EXPECT_EQ(missed.hitType, TRACE_HITTYPE_NONE);
  EXPECT_EQ(missed.hitId, 0);
  trace_t box = BoxTrace(start, across, nullptr);
  EXPECT_NEAR(box.fraction, (100.0f - 16 - 4) / 300, 1e-3f);
  EXPECT_EQ(box.hitId, Number(target));
  EXPECT_EQ(SV_BoxTraceHitsEntity(start, across, kSmallMins, kSmallMaxs, Number(target), -1), -1);
  EXPECT_EQ(SV_BoxTraceHitsEntity(start, across, kSmallMins, kSmallMaxs, Number(target), CONTENTS_SOLID), 0);
  const float past[3] = {0, 300, 32};
  EXPECT_EQ(SV_BoxTraceHitsEntity(start, past, kSmallMins, kSmallMaxs, Number(target), -1), 0);
  EXPECT_EQ(SV_SightTrace(start, past, kZero, kZero, ENTITYNUM_NONE, ENTITYNUM_NONE, -1, 0, 0), 1);
  EXPECT_EQ(SV_SightTrace(start, across, kZero, kZero, ENTITYNUM_NONE, ENTITYNUM_NONE, -1, 0, 0), 0);
  int hitNum = 0;
  SV_SightTraceToResult(start, across, &hitNum, kZero, kZero, ENTITYNUM_NONE, -1);
  EXPECT_NE(hitNum, 0);
  hitNum = 0;
  SV_SightTraceToResult(start, across, &hitNum, kZero, kZero, Number(target), -1);
  EXPECT_EQ(hitNum, 0);
  hitNum = 0;
  EXPECT_NE(SV_SightTraceSkipEntities(start, across, nullptr, 0, &hitNum, ENTITYNUM_NONE, ENTITYNUM_NONE, -1), 0);
  // A path the world blocks stays blocked: the entity walk never reports it clear again.
  const float outside[3] = {600, 0, 32};
  hitNum = 0;
  EXPECT_NE(SV_SightTraceSkipEntities(start, outside, nullptr, 0, &hitNum, ENTITYNUM_NONE, ENTITYNUM_NONE, -1), 0);
  EXPECT_NE(hitNum, 0);
  hitNum = 0;
  EXPECT_EQ(SV_SightTraceSkipEntities(start, past, nullptr, 0, &hitNum, ENTITYNUM_NONE, ENTITYNUM_NONE, -1), 0);
  // Unlinked, it is gone from every query.
  SV_UnlinkEntity(target);
  EXPECT_EQ(target->linked, 0);
  EXPECT_EQ(PointTrace(start, across, nullptr).fraction, 1.0f);
}

// Located traces of entities with hit-box flags and a server model go to the model's hit volumes
// (which, without posed models yet, never hit); the others take the plain path.
TEST_F(ServerWorld, LocatedTracesGoToTheHitVolumesOfAnimatedModels) {
  LoadWorld(PoolRoom(), "sv_located");
  const dobj_model_entry_t *list = OneBoneModel("located");
  gentity *fixed = Box(100, -100, 0), *radius = Box(100, 100, 0);
  Com_ServerDObjCreate(Number(fixed), list, 1, nullptr);
  Com_ServerDObjCreate(Number(radius), list, 1, nullptr);
  fixed->svFlags = SVF_HITBOX_FIXED;
  radius->svFlags = SVF_HITBOX_RADIUS;
  SV_LinkEntity(fixed);
  SV_LinkEntity(radius);
  // The fixed one is held in the area tree under the other-character box.
  const cm_entity_link_t &link = sv.svEntities[Number(fixed)].link;
  EXPECT_FLOAT_EQ(link.linkMins[0], 100 - 36.0f);
  EXPECT_FLOAT_EQ(link.linkMins[2], -10.0f);
  EXPECT_FLOAT_EQ(link.linkMaxs[2], 72.0f);
  const uint8_t priority[1] = {0};
  struct Case {
    gentity *ent;
    int locational;
    const uint8_t *priority;
    bool hits;
  } cases[] = {
      {fixed, 1, priority, false},  // the hit volumes
      {fixed, 1, nullptr, true},    // fixed boxes need a priority list for the hit volumes
      {fixed, 0, priority, true},   // not located
      {radius, 1, nullptr, false},  // the model has no contents in the mask
      {radius, 0, nullptr, true},
  };
  for (const Case &c : cases) {
    const float y = c.ent->currentOrigin[1];
    const float start[3] = {0, y, 32}, end[3] = {300, y, 32};
    trace_t t;
    SV_Trace(&t, start, kZero, kZero, end, nullptr, -1, c.locational, c.priority, 0);
    EXPECT_EQ(t.fraction < 1.0f, c.hits) << Number(c.ent) << " located " << c.locational;
  }
  // Freeing the entity frees its model.
  G_FreeEntity(fixed);
  EXPECT_EQ(Com_GetServerDObj(static_cast<int>(fixed - g_entities)), nullptr);
  G_FreeEntity(radius);
}

TEST_F(ServerWorld, ScriptMoversBlockOnlyAsBrushes) {
  LoadWorld(PoolRoom(), "sv_movers");
  gentity *mover = Box(100, 0, 0, CONTENTS_SOLID);
  mover->s.eType = ET_SCRIPTMOVER;
  const float start[3] = {0, 0, 32}, end[3] = {300, 0, 32};
  EXPECT_EQ(PointTrace(start, end, nullptr).fraction, 1.0f);
  EXPECT_EQ(BoxTrace(start, end, nullptr).fraction, 1.0f);
  EXPECT_EQ(SV_SightTrace(start, end, kZero, kZero, ENTITYNUM_NONE, ENTITYNUM_NONE, -1, 0, 0), 1);
  // The same mover as a brush model (the door, model 1) blocks, turned with its angles.
  mover->bmodel = 1;
  mover->s.index = 1;
  SV_LinkEntity(mover);
  trace_t t = PointTrace(start, end, nullptr);
  EXPECT_NEAR(t.fraction, 84.0f / 300, 1e-3f);
  EXPECT_EQ(t.hitId, Number(mover));
  const float yaw[3] = {0, 45, 0};
  G_SetAngle(mover, yaw);
  SV_LinkEntity(mover);
  t = PointTrace(start, end, nullptr);
  EXPECT_NEAR(t.fraction, (100.0f - 16 * std::sqrt(2.0f)) / 300, 1e-3f);
  EXPECT_EQ(SV_SightTrace(start, end, kZero, kZero, ENTITYNUM_NONE, ENTITYNUM_NONE, -1, 0, 0), 0);
}

// The collision world's temporary box has no brush tree for point contents, so only brush
// entities add their contents to the world's.
TEST_F(ServerWorld, PointContentsOfWorldAndEntities) {
  LoadWorld(PoolRoom(), "sv_contents");
  gentity *door = Box(100, 0, 0, CONTENTS_SOLID | CONTENTS_WATER);
  door->bmodel = 1;
  door->s.index = 1;
  SV_LinkEntity(door);
  const float inDoor[3] = {100, 0, 32}, inFloor[3] = {0, 0, -8}, inPool[3] = {-300, -300, 32}, air[3] = {0, 0, 32};
  EXPECT_EQ(SV_PointContents(inDoor, -1), CONTENTS_SOLID) << "the brush's own contents";
  EXPECT_EQ(SV_PointContents(inDoor, CONTENTS_WATER), 0);
  EXPECT_EQ(SV_PointContents(inFloor, -1), CONTENTS_SOLID);
  EXPECT_EQ(SV_PointContents(inPool, -1), CONTENTS_WATER);
  EXPECT_EQ(SV_PointContents(inPool, CONTENTS_SOLID), 0);
  EXPECT_EQ(SV_PointContents(air, -1), 0);
  const float turned[3] = {0, 45, 0}, corner[3] = {100 + 15, 15, 32};
  EXPECT_EQ(SV_PointContents(corner, -1), CONTENTS_SOLID);
  G_SetAngle(door, turned);
  SV_LinkEntity(door);
  EXPECT_EQ(SV_PointContents(corner, -1), 0) << "tested with its angles";
  SV_UnlinkEntity(door);
  EXPECT_EQ(SV_PointContents(inDoor, -1), 0);
}

TEST_F(ServerWorld, BoxTouchesCylindersDisksAndBoxes) {
  LoadWorld(PoolRoom(), "sv_touch");
  gentity *trigger = G_Spawn();
  Vec3Set(trigger->mins, -100, -100, 0);
  Vec3Set(trigger->maxs, 100, 100, 50);
  trigger->contents = CONTENTS_BODY;
  const float origin[3] = {0, 0, 0};
  G_SetOrigin(trigger, origin);
  SV_LinkEntity(trigger);
  // The door model (a brush entity) for boxes tested against the entity's own clip model.
  gentity *door = Box(0, 0, 0, CONTENTS_SOLID);
  door->bmodel = 1;
  door->s.index = 1;
  SV_LinkEntity(door);
  // Boxes of half width 10 around (x, 0) from z lo to z hi.
  struct Case {
    gentity *ent;
    uint8_t svFlags;
    float x, lo, hi;
    int touches;
  } cases[] = {
      {trigger, SVF_CYLINDER, 50, 10, 20, 1},
      {trigger, SVF_CYLINDER, 105, 10, 20, 1},
      {trigger, SVF_CYLINDER, 115, 10, 20, 0},
      {trigger, SVF_CYLINDER, 0, 50, 60, 0},
      {trigger, SVF_CYLINDER, 0, -20, -0.5f, 0},
      {trigger, SVF_CYLINDER, 0, -20, 5, 1},
      // A disk stores its radius plus 64: radius 36 here; no height test.
      {trigger, SVF_DISK, 0, 1000, 1010, 1},
      {trigger, SVF_DISK, 40, 10, 20, 1},
      {trigger, SVF_DISK, 50, 10, 20, 0},
      {trigger, SVF_DISK, 400, 10, 20, 0},
      // Neither: the box against the entity's clip model.
      {door, 0, 20, 10, 20, 1},
      {door, 0, 30, 10, 20, 0},
      {door, 0, 0, 100, 110, 0},
  };
  for (const Case &c : cases) {
    c.ent->svFlags = c.svFlags;
    const float mins[3] = {c.x - 10, -10, c.lo}, maxs[3] = {c.x + 10, 10, c.hi};
    EXPECT_EQ(SV_BoxTouchesEntity(c.ent, mins, maxs), c.touches)
        << "flags " << int(c.svFlags) << " x " << c.x << " z " << c.lo << ".." << c.hi;
  }
}

TEST_F(ServerWorld, VisibilityFromAPoint) {
  LoadWorld(TwoRooms(), "sv_two_rooms");
  gentity *inB = Box(500, 0, 0);
  const int n = Number(inB);
  const float fromA[3] = {-500, 0, 32}, fromB[3] = {300, 0, 32};
  EXPECT_EQ(SV_IsEntityVisibleFromPoint(n, fromB), 1);
  EXPECT_EQ(SV_IsEntityVisibleFromPoint(n, fromA), 0);
  struct Case {
    uint8_t svFlags;
    int broadcastTime;
    int visibleFromA;
  } cases[] = {{SVF_SEND_ALL, 0, 1}, {SVF_OBJECTIVE, 0, 1}, {SVF_NOT_SENT, 0, 0}, {SVF_NOT_SENT, 100, 1}};
  for (const Case &c : cases) {
    inB->svFlags = c.svFlags;
    inB->broadcastTime = c.broadcastTime;
    SV_LinkEntity(inB);
    EXPECT_EQ(SV_IsEntityVisibleFromPoint(n, fromA), c.visibleFromA) << int(c.svFlags);
  }
  inB->svFlags = 0;
  inB->broadcastTime = 0;
  SV_LinkEntity(inB);
  // The cull distance.
  sv_entityCullDistSq = 100.0f * 100.0f;
  EXPECT_EQ(SV_IsEntityVisibleFromPoint(n, fromB), 0);
  const float near[3] = {420, 0, 32};
  EXPECT_EQ(SV_IsEntityVisibleFromPoint(n, near), 1);
  sv_entityCullDistSq = M_FLT_MAX;
  SV_UnlinkEntity(inB);
  EXPECT_EQ(SV_IsEntityVisibleFromPoint(n, fromB), 0);

  // Past 16 clusters the range from the last entry through lastCluster is scanned.
  SV_LinkEntity(inB);
  const uint8_t *pvs = CM_ClusterVisibility(cm.leafs[CM_PointLeafnum(fromA)].cluster);
  auto seen = [pvs](int c) { return (pvs[c >> 3] >> (c & 7)) & 1; };
  int hiddenCluster = -1, seenAbove = -1;
  for (int c = 0; c < cm.numClusters && hiddenCluster < 0; ++c)
    if (!seen(c)) hiddenCluster = c;
  ASSERT_GE(hiddenCluster, 0);
  for (int c = hiddenCluster + 1; c < cm.numClusters && seenAbove < 0; ++c)
    if (seen(c)) seenAbove = c;
  ASSERT_GT(seenAbove, hiddenCluster);
  sv_entity_t &svEnt = sv.svEntities[n];
  svEnt.numClusters = SV_MAX_ENTITY_CLUSTERS;
  for (int &c : svEnt.clusternums) c = hiddenCluster;
  svEnt.lastCluster = 0;
  EXPECT_EQ(SV_IsEntityVisibleFromPoint(n, fromA), 0);
  svEnt.lastCluster = seenAbove;
  EXPECT_EQ(SV_IsEntityVisibleFromPoint(n, fromA), 1);
  svEnt.lastCluster = seenAbove - 1 > hiddenCluster ? seenAbove - 1 : hiddenCluster;
  EXPECT_EQ(SV_IsEntityVisibleFromPoint(n, fromA), 0);
}

TEST_F(ServerWorld, DepthInWater) {
  LoadWorld(PoolRoom(), "sv_water");
  const float inPool[3] = {-300, -300, 10}, dry[3] = {0, 0, 10};
  EXPECT_NEAR(SV_DepthInWater(inPool), 64.0f, 0.2f) << "the water's top";
  EXPECT_EQ(SV_DepthInWater(dry), -M_FLT_MAX) << "no water: the renderer's height";
}

TEST_F(ServerWorld, BaselinesOfLinkedEntities) {
  LoadWorld(PoolRoom(), "sv_baseline");
  gentity *plain = Box(100, 0, 0), *vehicle = Box(200, 0, 0), *loose = G_Spawn();
  plain->s.clientNum = 70;
  plain->svFlags = SVF_CYLINDER;
  plain->clientMask[1] = 0x55;
  vehicle->s.eType = ET_VEHICLE;
  SV_CreateBaseline();
  const archived_entity_t &b = sv.svEntities[Number(plain)].baseline;
  EXPECT_EQ(b.s.number, Number(plain));
  EXPECT_EQ(b.s.clientNum, 70) << "the baseline keeps the entity's value";
  EXPECT_EQ(plain->s.clientNum, 64) << "the entity's own client number is lowered";
  EXPECT_EQ(b.svFlags, SVF_CYLINDER);
  EXPECT_EQ(b.clientMask[1], 0x55);
  EXPECT_EQ(b.absmin[0], plain->absmin[0]);
  EXPECT_EQ(sv.svEntities[Number(vehicle)].baseline.s.number, 0);
  EXPECT_EQ(sv.svEntities[Number(loose)].baseline.s.number, 0);
}

TEST_F(ServerWorld, BadEntityReferencesAreDropErrors) {
  LoadWorld(PoolRoom(), "sv_bad");
  EXPECT_EQ(DropError([] { SV_LinkEntity(nullptr); }), "\x15SV_SvEntityForGentity: bad gEnt 0");
  static gentity stray;
  stray.s.number = GENTITY_COUNT;
  EXPECT_EQ(DropError([] { SV_UnlinkEntity(&stray); }), "\x15SV_SvEntityForGentity: bad gEnt 1024");
}

}  // namespace

namespace {

// The trace walks' cheap rejects from what linking recorded, against every visited entity sent to
// its per-entity test through the collision world's named walks: on a crowded map with entities of
// every kind (sentient and cubic bounds, brush models turned in yaw, script movers, owners, fixed
// and radius hit boxes with models), moved and linked again between rounds, every point and box
// trace gives the same result, byte for byte.
TEST_F(ServerWorld, TraceWalkRejectsKeepEveryResult) {
  mapwriter::MapDescription d = PoolRoom();
  d.world.front().mins[0] = d.world.front().mins[1] = -2064;
  d.world.front().maxs[0] = d.world.front().maxs[1] = 2064;
  // Pillars the traces hit, so that many entity walks run after a world hit.
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 6; ++j) {
      const float x = -1800.0f + 300 * i + 37 * j, y = -1500.0f + 600 * j;
      d.world.push_back({{x, y - 40, 0}, {x + 40, y + 40, 60.0f + 10 * i}, 0, {}});
    }
  LoadWorld(d, "sv_rejects");
  const dobj_model_entry_t *list = OneBoneModel("rejects");
  uint32_t seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  auto coord = [&next](int span) { return static_cast<float>(next(2 * span) - span); };
  static sentient_t sentients[300];
  const int contents[] = {CONTENTS_BODY, CONTENTS_SOLID, CONTENTS_WATER, CONTENTS_BODY | CONTENTS_SOLID};
  std::vector<gentity *> ents;
  for (int i = 0; i < 300; ++i) {
    const float origin[3] = {coord(1900), coord(1900), static_cast<float>(next(80))};
    const float half = 4.0f + static_cast<float>(next(40));
    const float mins[3] = {-half, -half * 0.5f, 0}, maxs[3] = {half, half * 0.5f, 2 * half};
    gentity *ent = SpawnBox(origin, mins, maxs, contents[next(4)]);
    const int kind = next(10);
    if (kind == 0) ent->sentient = &sentients[i];
    if (kind == 1) ent->s.eType = ET_SCRIPTMOVER;
    if (kind == 2) {
      ent->bmodel = 1;
      ent->s.index = 1;
      const float yaw[3] = {0, static_cast<float>(next(90)), 0};
      G_SetAngle(ent, yaw);
    }
    if (kind == 3 || kind == 4) {
      Com_ServerDObjCreate(Number(ent), list, 1, nullptr);
      ent->svFlags = kind == 3 ? SVF_HITBOX_FIXED : SVF_HITBOX_RADIUS;
      if (next(2)) ent->client = reinterpret_cast<gclient_t *>(&sentients[i]);  // only tested for null
    }
    if (!ents.empty() && next(4) == 0) SetOwner(ent, ents[next(static_cast<int>(ents.size()))]);
    SV_LinkEntity(ent);
    ents.push_back(ent);
  }
  // Boxes just before pillars' faces, and traces from afar that reach them just before the world.
  std::vector<std::pair<vec3_t, vec3_t>> closeCalls;
  for (int i = 0; i < 12; ++i) {
    const float x = -1800.0f + 300 * i, y = -1500.0f;
    const float at[3] = {x - 9, y + 10.0f * (i % 3), 20}, boxMins[3] = {-8, -8, 0}, boxMaxs[3] = {8, 8, 40};
    ents.push_back(SpawnBox(at, boxMins, boxMaxs, CONTENTS_BODY));
    std::pair<vec3_t, vec3_t> call;
    Vec3Set(call.first, x - 250, at[1] - 60 + 10.0f * i, 40);
    Vec3Set(call.second, x + 20, at[1], 40);
    closeCalls.push_back(call);
  }
  const uint8_t priority[1] = {0};
  const int masks[] = {-1, CONTENTS_BODY, CONTENTS_SOLID | CONTENTS_WATER};
  for (const auto &call : closeCalls)
    for (bool box : {false, true}) {
      const float *mins = box ? kSmallMins : kZero, *maxs = box ? kSmallMaxs : kZero;
      trace_t fast, plain;
      SV_Trace(&fast, call.first, mins, maxs, call.second, nullptr, -1, 0, nullptr, 0);
      sv_traceWalkRejects = false;
      SV_Trace(&plain, call.first, mins, maxs, call.second, nullptr, -1, 0, nullptr, 0);
      sv_traceWalkRejects = true;
      EXPECT_EQ(memcmp(&fast, &plain, sizeof(trace_t)), 0) << "close call " << call.first[0] << (box ? " box" : "");
      EXPECT_NE(fast.hitId, ENTITYNUM_WORLD) << "the box before the pillar is hit first";
    }
  int hits = 0, worldHits = 0;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 600; ++i) {
      const float start[3] = {coord(2000), coord(2000), static_cast<float>(next(100))};
      float end[3] = {start[0] + coord(900), start[1] + coord(900), static_cast<float>(next(100))};
      if (next(8) == 0) end[0] = start[0];  // along an axis
      trace_skip_params_t skip;
      SV_SetupTraceSkipParams(&skip, next(3) ? Number(ents[next(300)]) : ENTITYNUM_NONE);
      const trace_skip_params_t *skipArg = next(5) ? &skip : nullptr;
      const int mask = masks[next(3)];
      const int located = next(2);
      const uint8_t *prio = next(2) ? priority : nullptr;
      const bool box = next(2) != 0;
      const float *mins = box ? kSmallMins : kZero, *maxs = box ? kSmallMaxs : kZero;
      trace_t fast, plain;
      sv_traceWalkRejects = true;
      SV_Trace(&fast, start, mins, maxs, end, skipArg, mask, located, prio, 0);
      sv_traceWalkRejects = false;
      SV_Trace(&plain, start, mins, maxs, end, skipArg, mask, located, prio, 0);
      sv_traceWalkRejects = true;
      ASSERT_EQ(memcmp(&fast, &plain, sizeof(trace_t)), 0)
          << "round " << round << " trace " << i << (box ? " box" : " point") << " fraction " << fast.fraction << " vs "
          << plain.fraction << ", hit " << fast.hitId << " vs " << plain.hitId;
      hits += fast.fraction < 1.0f && fast.hitId != ENTITYNUM_WORLD;
      worldHits += fast.fraction < 1.0f && fast.hitId == ENTITYNUM_WORLD;
    }
    for (gentity *ent : ents) {
      if (next(2)) continue;
      const float to[3] = {ent->currentOrigin[0] + coord(60), ent->currentOrigin[1] + coord(60), ent->currentOrigin[2]};
      G_SetOrigin(ent, to);
      SV_LinkEntity(ent);
    }
  }
  EXPECT_GT(hits, 150) << "the traces should hit many entities";
  EXPECT_GT(worldHits, 150) << "and many should stop at the world first";
  for (gentity *ent : ents) {
    ent->client = nullptr;
    G_FreeEntity(ent);
  }
}

// A node holding many entities (all across the root's split) keeps every one where the walks' group
// rejects see it: after linking, moving within the node, and unlinking from the middle and the ends
// of its list, every trace along and across the split gives the same result with the rejects on and
// off, and the traces find the entities.
TEST_F(ServerWorld, CrowdedNodeKeepsEveryEntityForTheWalks) {
  LoadWorld(PoolRoom(), "sv_crowded");
  const area_node_t &root = cm_areaTree.nodes[1];
  const int along = 1 - root.axis;
  std::vector<gentity *> ents;
  for (int i = 0; i < 23; ++i) {
    float origin[3];
    origin[root.axis] = root.dist;
    origin[along] = -330.0f + 30.0f * i;
    origin[2] = static_cast<float>(8 * (i % 5));
    ents.push_back(Box(origin[0], origin[1], origin[2], i % 4 ? CONTENTS_BODY : CONTENTS_SOLID));
  }
  for (gentity *ent : ents) ASSERT_EQ(SV_SvEntityForGentity(ent)->link.areaNode, 1) << "every box lies across the root split";
  auto compare = [&](const char *stage) {
    int hits = 0;
    for (int i = 0; i < 60; ++i) {
      float start[3], end[3];
      start[root.axis] = root.dist + (i % 3 - 1) * 40.0f;
      end[root.axis] = root.dist - (i % 3 - 1) * 40.0f + (i % 2 ? 0.0f : 3.0f);
      start[along] = -360.0f + 11.0f * i;
      end[along] = start[along] + (i % 4 - 2) * 70.0f;
      start[2] = end[2] = 4.0f + 3.0f * (i % 9);
      for (bool box : {false, true})
        for (int mask : {-1, static_cast<int>(CONTENTS_SOLID)}) {
          const float *mins = box ? kSmallMins : kZero, *maxs = box ? kSmallMaxs : kZero;
          trace_t fast, plain;
          SV_Trace(&fast, start, mins, maxs, end, nullptr, mask, 0, nullptr, 0);
          sv_traceWalkRejects = false;
          SV_Trace(&plain, start, mins, maxs, end, nullptr, mask, 0, nullptr, 0);
          sv_traceWalkRejects = true;
          ASSERT_EQ(memcmp(&fast, &plain, sizeof(trace_t)), 0) << stage << " trace " << i << (box ? " box" : "");
          hits += fast.fraction < 1.0f && fast.hitId != ENTITYNUM_WORLD;
        }
    }
    EXPECT_GT(hits, 60) << stage;
  };
  compare("linked");
  for (size_t i = 0; i < ents.size(); i += 2) {
    gentity *ent = ents[i];
    const float to[3] = {ent->currentOrigin[0] + 0.5f, ent->currentOrigin[1] + 0.5f, ent->currentOrigin[2] + 2.0f};
    G_SetOrigin(ent, to);
    SV_LinkEntity(ent);
  }
  compare("moved");
  for (size_t i : {size_t{0}, size_t{7}, size_t{8}, size_t{13}, size_t{22}}) SV_UnlinkEntity(ents[i]);
  compare("unlinked");
  for (size_t i : {size_t{7}, size_t{22}}) SV_LinkEntity(ents[i]);
  compare("linked again");
  for (gentity *ent : ents) G_FreeEntity(ent);
}

// Traces of every shape the fast walks set up for, against the plain walks, byte for byte: points
// whose box is not at the origin (the world trace then runs another segment), boxes off their
// centre, zeros of both signs, still and axis-aligned moves, moves the world stops at once or not
// at all, infinite and no-number ends.
TEST_F(ServerWorld, EveryShapeOfTraceKeepsItsResult) {
  LoadWorld(PoolRoom(), "sv_shapes");
  std::vector<gentity *> ents;
  for (int i = 0; i < 12; ++i)
    ents.push_back(Box(-600.0f + 100.0f * i, i % 2 ? -120.0f : 120.0f, 0.0f, i % 3 ? CONTENTS_BODY : CONTENTS_SOLID));
  const float nan = std::nanf(""), inf = INFINITY;
  const float up[3] = {5, 5, 5}, lopsided[3] = {1, -1, 0}, offMins[3] = {2, -6, 10}, offMaxs[3] = {14, 6, 20};
  struct Shape {
    const char *what;
    const float *mins, *maxs;
  } shapes[] = {{"point", kZero, kZero},
                {"point away from the origin", up, up},
                {"point box of no size", lopsided, kZero},
                {"box", kSmallMins, kSmallMaxs},
                {"box off its centre", offMins, offMaxs}};
  struct Move {
    const char *what;
    float start[3], end[3];
  } moves[] = {
      {"across the boxes", {-700, 0, 30}, {700, 10, 40}},
      {"through one box", {-600, 60, 30}, {-600, 180, 30}},
      {"zeros of both signs", {-0.0f, -0.0f, 30}, {0.0f, -0.0f, 30.0f}},
      {"from a negative zero", {-0.0f, 120, -0.0f}, {-500, 120, 40}},
      {"still inside a box", {-400, 120, 30}, {-400, 120, 30}},
      {"along z", {-300, -120, 100}, {-300, -120, 1}},
      {"into the floor", {-200, 120, 30}, {-200, 100, -40}},
      {"from inside the wall", {0, 0, 100}, {-500, -120, 30}},
      {"to an infinite end", {-500, 120, 30}, {inf, 120, 30}},
      {"from no number", {nan, 0, 30}, {500, 0, 30}},
      {"to no number", {-500, 120, 30}, {500, nan, 30}},
  };
  for (const Shape &shape : shapes)
    for (const Move &move : moves)
      for (int mask : {-1, static_cast<int>(CONTENTS_SOLID)}) {
        trace_t fast, plain;
        SV_Trace(&fast, move.start, shape.mins, shape.maxs, move.end, nullptr, mask, 0, nullptr, 0);
        sv_traceWalkRejects = false;
        SV_Trace(&plain, move.start, shape.mins, shape.maxs, move.end, nullptr, mask, 0, nullptr, 0);
        sv_traceWalkRejects = true;
        EXPECT_EQ(memcmp(&fast, &plain, sizeof(trace_t)), 0)
            << shape.what << ", " << move.what << ", mask " << mask << ": fraction " << fast.fraction << " vs "
            << plain.fraction << ", hit " << fast.hitId << " vs " << plain.hitId;
      }
  // The entities are reached: a point and a box across the boxes stop at the first.
  EXPECT_EQ(PointTrace(moves[1].start, moves[1].end, nullptr).hitId, Number(ents[0]));
  EXPECT_EQ(BoxTrace(moves[1].start, moves[1].end, nullptr).hitId, Number(ents[0]));
  for (gentity *ent : ents) G_FreeEntity(ent);
}
}  // namespace

namespace {

// A brush model takes its bounds and contents from the map's submodel and is linked.
TEST_F(ServerWorld, SetBrushModelTakesTheSubmodelsBoundsAndContents) {
  LoadWorld(PoolRoom(), "sv_brush_room");
  gentity *door = G_Spawn();
  door->s.index = 1;
  const float origin[3] = {100, 0, 0};
  G_SetOrigin(door, origin);
  EXPECT_EQ(SV_SetBrushModel(door), 1);
  float mins[3], maxs[3];
  CM_ModelBounds(1, mins, maxs);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(door->mins[k], mins[k]);
    EXPECT_EQ(door->maxs[k], maxs[k]);
  }
  EXPECT_EQ(door->bmodel, 1);
  EXPECT_EQ(door->contents, CONTENTS_SOLID);
  EXPECT_TRUE(door->linked);
  // The door now blocks a trace through it.
  trace_t trace;
  trace_skip_params_t skip;
  SV_SetupTraceSkipParams(&skip, ENTITY_NONE);
  const float start[3] = {50, 0, 48}, end[3] = {150, 0, 48};
  SV_Trace(&trace, start, kZero, kZero, end, &skip, CONTENTS_SOLID, 0, nullptr, 0);
  EXPECT_LT(trace.fraction, 1.0f);
}

}  // namespace

namespace {

// The hit volumes of posed bones go to the client's debug lines as 12 white edges each, placed by
// the bone's pose and the entity's origin and angles; unposed bones and thin volumes are skipped.
TEST_F(ServerWorld, HitBoxesOfPosedBonesAreDrawnAsDebugLines) {
  LoadWorld(PoolRoom(), "sv_hitboxes");
  Com_InitDObjs();
  static uint16_t boneNames[3];
  boneNames[0] = Scr_InternString("tag_origin", SCRIPTINSTANCE_SERVER, 0);
  boneNames[1] = Scr_InternString("j_spine", SCRIPTINSTANCE_SERVER, 0);
  boneNames[2] = Scr_InternString("j_thin", SCRIPTINSTANCE_SERVER, 0);
  static XModelBoneVolume volumes[3];
  volumes[0] = {{-1, -2, -3}, {1, 2, 3}, {0, 0, 0}, 14};
  volumes[1] = {{-5, -5, -5}, {5, 5, 5}, {0, 0, 0}, 75};
  volumes[2] = {{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, 3};  // no part in hit traces
  static XModel model;
  model = XModel{};
  model.name = "boxes";
  model.numBones = 3;
  model.numRootBones = 3;
  model.boneNames = boneNames;
  model.boneVolumes = volumes;
  const dobj_model_entry_t list[1] = {{&model, 0, 0}};
  gentity *ent = Box(100, 0, 0);
  const float angles[3] = {0, 90, 0};
  G_SetAngle(ent, angles);
  DObj *obj = Com_ServerDObjCreate(Number(ent), list, 1, nullptr);
  ASSERT_NE(obj, nullptr);
  CL_EnsureDebugLineBuffers();
  clDebug.clLines.num = 0;
  SV_DrawEntityHitBoxes(ent);  // no skeleton yet
  EXPECT_EQ(clDebug.clLines.num, 0);

  SV_ResetSkeletonCache();
  SV_DObjCreateSkelForBone(obj, 0);
  ASSERT_NE(obj->boneMats, nullptr);
  for (int b = 0; b < 3; ++b) obj->boneMats[b] = dobj_anim_mat_t{{0, 0, 0, 1}, {0, 0, 10}, 2};
  obj->skelDoneBits[0] = 0x80000000u | (0x80000000u >> 2);  // bones 0 and 2 posed, 1 not
  SV_DrawEntityHitBoxes(ent);
  ASSERT_EQ(clDebug.clLines.num, 12);
  const debug_line_t &first = clDebug.clLines.lines[0];
  // Corner (-1, -2, -3) of bone 0, raised 10 by the pose, turned 90 degrees about z, at (100, 0, 0).
  const float start[3] = {102, -1, 7}, end[3] = {102, 1, 7};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(first.start[k], start[k], 1e-4f) << k;
    EXPECT_NEAR(first.end[k], end[k], 1e-4f) << k;
  }
  EXPECT_EQ(first.color[0], 1.0f);
  EXPECT_EQ(first.color[3], 1.0f);
  EXPECT_EQ(first.duration, 1);

  // A stale skeleton draws nothing.
  SV_ResetSkeletonCache();
  clDebug.clLines.num = 0;
  SV_DrawEntityHitBoxes(ent);
  EXPECT_EQ(clDebug.clLines.num, 0);
  Com_SafeServerDObjFree(Number(ent));
}

}  // namespace
