// Traces through the dyn-ents: the client's bullets and clipped traces, the server's point traces,
// and the sector trees they walk.
#include <climits>

#include <gtest/gtest.h>

#include "dynent_fixture.h"

namespace dynent_test {
namespace {

using DynEntTrace = DynEntTest;

// A dyn-ent trace only shortens the trace it is given. It reports hit type 2 for models and 3 for
// brushes, and hitId is the index within that kind: the block gives 0, not its combined id of 257.
TEST_F(DynEntTrace, ClipTracesStopAtTheFirstDynEnt) {
  // A cube at (0, 0, 8) and the block *1 at (0, -300, 8), both 16 across.
  Load({Cube("0 0 8"), Brush("*1")});
  const float zero[3] = {0, 0, 0};
  // The fractions come from the near faces. The cube's is at x = -8, 92 along a path of 200; the
  // block's is at y = -292, 192 along a path of 400. A miss keeps fraction 1, hit type 0 and id
  // 0xffff.
  struct Case {
    const char *what;
    float start[3], end[3];
    float fraction;
    int hitType, hitId;
  } cases[] = {
      {"through the cube along x", {-100, 0, 8}, {100, 0, 8}, 92.0f / 200, 2, 0},
      {"through the block along y", {0, -100, 8}, {0, -500, 8}, 192.0f / 400, 3, 0},
      {"over both", {-100, 0, 40}, {100, 0, 40}, 1, 0, 0xffff},
      {"starting inside the cube's box but away from it", {0, 0, 100}, {0, 0, 200}, 1, 0, 0xffff},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    trace_t client = FreshTrace();
    DynEntCl_ClipMoveTrace(&client, c.start, c.end, zero, zero, DYNENT_BULLET_CONTENTS);
    EXPECT_NEAR(client.fraction, c.fraction, 1e-3f);
    EXPECT_EQ(client.hitType, c.hitType);
    EXPECT_EQ(client.hitId, c.hitId);
    // The server needs its own fresh trace: the client's is already shortened to the hit, and
    // passing it on would hide a server that found nothing.
    trace_t server = FreshTrace();
    DynEnt_ClipPointTrace(c.start, c.end, DYNENT_BULLET_CONTENTS, &server);
    EXPECT_NEAR(server.fraction, c.fraction, 1e-3f) << "the server traces the same placement";
  }
  trace_t blocked = FreshTrace();
  blocked.fraction = 0;
  DynEntCl_ClipMoveTrace(&blocked, cases[0].start, cases[0].end, zero, zero, DYNENT_BULLET_CONTENTS);
  EXPECT_EQ(blocked.fraction, 0) << "a trace already at 0 changes nothing";
  EXPECT_EQ(blocked.hitType, 0);
  trace_t over = FreshTrace();
  // The start value lies above 1 on a path that misses everything, so the 1 that comes back is the
  // clamp at work and not a hit.
  over.fraction = 2;
  DynEnt_ClipPointTrace(cases[2].start, cases[2].end, DYNENT_BULLET_CONTENTS, &over);
  EXPECT_EQ(over.fraction, 1) << "the server clamps its fraction";
  const float mins[3] = {-15, -15, 0}, maxs[3] = {15, 15, 70};
  // A point trace along this path stops at 0.48, so the block does lie in the way of the box.
  trace_t box = FreshTrace();
  DynEntCl_ClipMoveTrace(&box, cases[1].start, cases[1].end, mins, maxs, 0x280e833);
  EXPECT_EQ(box.fraction, 1) << "no dyn-ent type is hit by swept boxes";
}

// The shot has to change three things together: the physics object is created, the pose follows it
// once a frame has run, and the sector link follows the pose so that later traces find the cube in
// its new place.
TEST_F(DynEntTrace, BulletWakesAndPushesTheDynEnt) {
  Load({Cube("0 0 8"), Brush("*1", {{"spawnflags", "4"}})});
  const float start[3] = {-100, 0, 8}, end[3] = {100, 0, 8};
  // The arguments after the local client are the shooter, the ends of the shot and its damage. The
  // cube has no health key, so 0 - 10 leaves it at -10.
  ASSERT_TRUE(DynEntCl_BulletTrace(0, 5, start, end, 10, false));
  dynent_client_t &cube = *DynEnt_GetClientState(0);
  ASSERT_NE(cube.physObj, 0) << "the hit woke it";
  EXPECT_EQ(cube.health, -10) << "a clutter dyn-ent only loses health";
  // The hit alone only starts the body moving; the pose is brought up to date by a frame, after
  // time has passed.
  time_ += 2000;
  DynEntCl_Frame(0);
  const dynent_pose_t &pose = *DynEnt_GetPose(0);
  EXPECT_GT(pose.origin[0], 1.0f) << "pushed along the shot";
  EXPECT_NEAR(pose.origin[1], 0, 1e-4f);
  trace_t moved = FreshTrace();
  const float zero[3] = {0, 0, 0};
  // Past the cube's old side at x = 8, inside its new one.
  const float at[3] = {8.5f, 0, 30}, below[3] = {8.5f, 0, 0};
  DynEntCl_ClipMoveTrace(&moved, at, below, zero, zero, DYNENT_BULLET_CONTENTS);
  EXPECT_EQ(moved.hitType, 2) << "relinked at its new place";

  // Flag 4: the impact shows but nothing counts as hit.
  const float s2[3] = {0, -100, 8}, e2[3] = {0, -500, 8};
  // The segment does cross the block, so the false result, the missing physics object and the
  // untouched health are all due to its flag 4.
  EXPECT_FALSE(DynEntCl_BulletTrace(0, 5, s2, e2, 10, false));
  EXPECT_EQ(DynEnt_GetClientState(DynEnt_MakeId(0, 1))->physObj, 0);
  EXPECT_EQ(DynEnt_GetClientState(DynEnt_MakeId(0, 1))->health, 0);

  // Asleep: the object goes and the dyn-ent rests where it stopped.
  const float stopped = pose.origin[0];
  Phys_LeastSetSchedule({0.0f, 0, false});
  DynEntCl_Frame(0);
  EXPECT_EQ(cube.physObj, 0);
  EXPECT_EQ(pose.origin[0], stopped);
}

TEST_F(DynEntTrace, OtherLocalClientsOnlyThroughTheGate) {
  Load({Cube("0 0 8")});
  const float start[3] = {-100, 0, 8}, end[3] = {100, 0, 8};
  // With no gate installed, a shot for local client 1 hits nothing. The gate then lets shooter 5
  // through and still refuses shooter 6 on the same path.
  EXPECT_FALSE(DynEntCl_BulletTrace(1, 5, start, end, 10, false));
  dynEntClientHooks.otherClientGate = [](int, int shooter) { return shooter == 5; };
  EXPECT_FALSE(DynEntCl_BulletTrace(1, 6, start, end, 10, false));
  EXPECT_TRUE(DynEntCl_BulletTrace(1, 5, start, end, 10, false));
  EXPECT_EQ(DynEnt_GetClientState(0)->health, 0) << "damage is local client 0's alone";
}

TEST_F(DynEntTrace, DestructDynEntDiesAtZeroHealth) {
  Load({Cube("0 0 8", {{"type", "destruct"}, {"health", "30"}}), Cube("40 0 8")});
  // Both are cubes: find the destruct one's index after sorting.
  const int destruct = DynEnt_GetDef(0)->type == DYNENT_TYPE_DESTRUCT ? 0 : 1;
  const float hit[3] = {0, 0, 8}, dir[3] = {1, 0, 0};
  // The second argument is the kind and the fourth the index. 30 - 29 leaves 1, so the cube
  // survives; the next point of damage brings it to exactly 0, which already destroys it.
  DynEntCl_Damage(29, 0, 0, destruct, hit, dir);
  EXPECT_TRUE(DynEnt_GetClientState(static_cast<uint16_t>(destruct))->flags & DYNENT_CL_PRESENT);
  DynEntCl_Damage(1, 0, 0, destruct, hit, dir);
  const dynent_client_t &gone = *DynEnt_GetClientState(static_cast<uint16_t>(destruct));
  EXPECT_EQ(gone.flags & (DYNENT_CL_PRESENT | DYNENT_CL_SOLID | DYNENT_CL_LINKED), 0);
  trace_t t = FreshTrace();
  const float zero[3] = {0, 0, 0};
  // The path runs through both cubes, at x = 0 and x = 40, so it reaches the remaining one
  // whichever of the two was destroyed.
  const float a[3] = {-100, 0, 8}, b[3] = {100, 0, 8};
  DynEntCl_ClipMoveTrace(&t, a, b, zero, zero, DYNENT_BULLET_CONTENTS);
  EXPECT_EQ(t.hitId, 1 - destruct) << "the trace passes the destroyed one";
  DynEntCl_InitEntities();
  EXPECT_TRUE(DynEnt_GetClientState(static_cast<uint16_t>(destruct))->flags & DYNENT_CL_PRESENT)
      << "a restart puts it back";
}

TEST_F(DynEntTrace, ServerDamageDropsFromItsCollision) {
  Load({Brush("*1"), Brush("*2", {{"type", "destruct"}, {"health", "30"}})});
  const float a[3] = {0, -100, 8}, b[3] = {0, -500, 8};
  // Each query starts from a fresh trace, so a hit found earlier cannot shorten a later one. A
  // fraction below 1 means that the server still has something linked along the path.
  auto serverHits = [&](const float *s, const float *e) {
    trace_t t = FreshTrace();
    DynEnt_ClipPointTrace(s, e, DYNENT_BULLET_CONTENTS, &t);
    return t.fraction < 1;
  };
  ASSERT_TRUE(serverHits(a, b));
  // The arguments are the trace's hit type, the index within the kind and the damage, so a hit of
  // type 3 from a trace addresses a brush directly.
  DynEnt_BulletDamage(3, 0, 1);
  EXPECT_FALSE(serverHits(a, b)) << "clutter leaves at its first damage";
  EXPECT_EQ(DynEnt_GetServerState(1, 0)->flags, 0);
  // This path goes through the pillar *2, well clear of the block, so it tells the two brushes
  // apart.
  const float c[3] = {300, 0, 32}, d[3] = {300, 600, 32};
  // 30 - 29 leaves 1, and the hit after it brings the health to 0, where the server drops the
  // pillar from its collision.
  DynEnt_BulletDamage(3, 1, 29);
  EXPECT_TRUE(serverHits(c, d)) << "destruct stays while its health lasts";
  DynEnt_BulletDamage(3, 1, 1);
  EXPECT_FALSE(serverHits(c, d));
  DynEnt_BulletDamage(3, 99, 1);  // an id past the dyn-ents changes nothing
  DynEnt_BulletDamage(1, 0, 1);   // nor a hit of another type
}

TEST_F(DynEntTrace, ServerRadiusDamage) {
  Load({Brush("*1"), Brush("*2")});
  // Reach is measured to the brush's box: from y = -250 the block's face at -292 is 42 away,
  // within 100, while from y = -100 it is 192 away. Both brushes are clutter, so any damage that
  // arrives removes them.
  struct Case {
    const char *what;
    float origin[3];
    float radius, coneCos;
    bool withAxis;
    bool blockGone, pillarGone;
  } cases[] = {
      {"all around", {0, -250, 8}, 100, -1, true, true, false},
      {"out of reach", {0, -100, 8}, 100, -1, false, false, false},
      {"behind the cone", {0, -250, 8}, 100, 0, true, false, false},
      {"both in a wide blast", {150, 0, 8}, 500, -1, false, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Damage from one case would carry over into the next, so the server's states are set up again
    // each time.
    DynEnt_InitCollision();
    // The cone looks away from the block's definition origin (the map's origin, the brush's
    // placement being in its submodel).
    const float axis[3] = {0, -1, 0};
    // The cone compares directions by cosine. From (0, -250, 8) the map's origin lies towards +y
    // while the axis points towards -y, so the cosine is negative: a limit of 0 rejects the block,
    // and a limit of -1 accepts every direction.
    DynEnt_RadiusDamage(c.origin, c.radius, c.coneCos, c.withAxis ? axis : nullptr, 100, 0);
    EXPECT_EQ(!(DynEnt_GetServerState(1, 0)->flags & DYNENT_SV_INTACT), c.blockGone);
    EXPECT_EQ(!(DynEnt_GetServerState(1, 1)->flags & DYNENT_SV_INTACT), c.pillarGone);
  }
}

// Healths come from the map and damages from weapon files and scripts: every sum is held at the
// int's ends and every float damage converted within its range, on both sides.
TEST_F(DynEntTrace, HealthAndDamageHeldAtTheIntEnds) {
  // The hit point is the centre of the block, so explosions and radius damage arrive at full
  // strength and the expected healths need no falloff.
  const float hit[3] = {0, -300, 8}, dir[3] = {1, 0, 0}, up[3] = {0, 0, 1};
  struct Case {
    const char *what;
    const char *type, *health;
    // The cases call different functions with different arguments, so each brings its own call,
    // and the loop only has to load, apply and compare.
    void (*apply)(const float *hit, const float *dir, const float *up);
    bool server;
    int healthAfter;
    bool gone;
  } cases[] = {
      {"client clutter hit below the int", "clutter", "-2147483600",
       [](const float *h, const float *d, const float *) { DynEntCl_Damage(100, 1, 0, 0, h, d); }, false, INT_MIN,
       false},
      {"client destruct hit below the int is destroyed", "destruct", "-2147483600",
       [](const float *h, const float *d, const float *) { DynEntCl_Damage(100, 1, 0, 0, h, d); }, false, INT_MIN,
       true},
      {"client explosion's damage span past the int", "clutter", "0",
       [](const float *h, const float *, const float *u) {
         // The damage runs from INT_MAX near the centre to -10 at the edge, a span of INT_MAX + 10
         // that does not fit an int. At full strength the health goes from 0 to -INT_MAX, which
         // still fits.
         DynEntCl_Explosion(0, false, 100, 300, h, u, 1, INT_MAX, -10);
       },
       false, -INT_MAX, false},
      {"server bullet below the int destroys", "destruct", "-2147483600",
       [](const float *, const float *, const float *) { DynEnt_BulletDamage(3, 0, 100); }, true, INT_MIN, true},
      {"server radius damage past the int", "destruct", "100",
       [](const float *h, const float *, const float *) { DynEnt_RadiusDamage(h, 100, -1, nullptr, 1e20f, 0); }, true,
       100 - INT_MAX, true},
      {"server radius damage below the int", "destruct", "100",
       [](const float *h, const float *, const float *) { DynEnt_RadiusDamage(h, 100, -1, nullptr, -1e20f, 0); }, true,
       INT_MAX, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Load({Brush("*1", {{"type", c.type}, {"health", c.health}})});
    // Sums stop at the ends instead of wrapping: -2147483600 - 100 would be -2147483700 and is
    // held at INT_MIN. A float damage of 1e20 counts as INT_MAX, so 100 becomes 100 - INT_MAX,
    // while -1e20 raises the health until it is held at INT_MAX.
    c.apply(hit, dir, up);
    if (c.server) {
      const dynent_server_t &s = *DynEnt_GetServerState(1, 0);
      EXPECT_EQ(s.health, c.healthAfter);
      EXPECT_EQ(!(s.flags & DYNENT_SV_INTACT), c.gone);
    } else {
      const dynent_client_t &cl = *DynEnt_GetClientState(DynEnt_MakeId(0, 1));
      EXPECT_EQ(cl.health, c.healthAfter);
      EXPECT_EQ(!(cl.flags & DYNENT_CL_PRESENT), c.gone);
    }
    // Each case loads its own brush, so the client state and the records of this one are cleared
    // first.
    DynEntCl_Shutdown(0);
    DynEnt_ClearEntities();
  }
}

TEST_F(DynEntTrace, SectorTreeLinksAndQueries) {
  Load({});
  // An empty map still has the sector trees; exercise them with the run-time slots of kind 0.
  dynent_world_t &w = dynEntWorld;
  ASSERT_EQ(w.links[0].size(), 256u);
  // A query filters by contents and by the client's solid flag, so unused slots would be linked
  // but never returned. These slots are given both by hand.
  for (int i = 0; i < 4; ++i) {
    w.defs[0][static_cast<size_t>(i)].contents = 1;
    w.clients[0][static_cast<size_t>(i)].flags = DYNENT_CL_PRESENT | DYNENT_CL_SOLID;
  }
  const dynent_sector_tree_t &tree = w.trees[0];
  // Node 1 is the root, and sector 0 marks a dyn-ent that is not linked. The square map is split
  // on y first, which decides where the boxes below go.
  EXPECT_EQ(tree.nodes[1].axis, 1) << "square bounds split on y";
  const float straddle[2][3] = {{-10, -10, 0}, {10, 10, 10}};
  DynEnt_LinkEntity(0, 0, straddle[0], straddle[1]);
  EXPECT_EQ(w.links[0][0].sector, 1) << "a box across the root's split stays in the root";
  // The two boxes differ in y alone, on either side of the root's split, so they must end up in
  // different nodes below it.
  const float north[2][3] = {{100, 100, 0}, {110, 110, 10}}, south[2][3] = {{100, -110, 0}, {110, -100, 10}};
  DynEnt_LinkEntity(0, 1, north[0], north[1]);
  DynEnt_LinkEntity(0, 2, south[0], south[1]);
  const uint16_t northNode = w.links[0][1].sector, southNode = w.links[0][2].sector;
  EXPECT_NE(northNode, 1);
  EXPECT_NE(southNode, 1);
  EXPECT_NE(northNode, southNode);
  uint16_t out[8];
  // The query overlaps the northern box on all three axes, reaching into its height of 0 to 10
  // with a top of 5, and misses the others on y. The output holds indices within the kind.
  const float qmins[3] = {90, 90, -5}, qmaxs[3] = {200, 200, 5};
  ASSERT_EQ(DynEnt_BoxQuery(0, qmins, qmaxs, 1, out, 8), 1);
  EXPECT_EQ(out[0], 1);
  const float all[2][3] = {{-500, -500, -50}, {500, 500, 50}};
  EXPECT_EQ(DynEnt_BoxQuery(0, all[0], all[1], 1, out, 8), 3);
  EXPECT_EQ(DynEnt_BoxQuery(0, all[0], all[1], 1, out, 2), 2) << "a full output stops the query";
  EXPECT_EQ(DynEnt_BoxQuery(0, all[0], all[1], 2, out, 8), 0) << "the contents mask";
  // Clearing the solid flag leaves the link in place, so the count falls from 3 to 2 through the
  // query's own test.
  w.clients[0][1].flags = DYNENT_CL_PRESENT;
  EXPECT_EQ(DynEnt_BoxQuery(0, all[0], all[1], 1, out, 8), 2) << "the client skips what is not solid";

  const uint16_t freeBefore = w.trees[0].freeHead;
  // Unlinking takes the index first and then the kind, the reverse of linking. The southern node
  // holds nothing else, so it goes to the head of the free list, ready to be the next one handed
  // out.
  DynEnt_UnlinkEntity(2, 0);
  EXPECT_EQ(w.links[0][2].sector, 0);
  EXPECT_EQ(w.trees[0].freeHead, southNode) << "the emptied leaf is freed";
  EXPECT_NE(freeBefore, southNode);
  DynEnt_UnlinkEntity(1, 0);
  DynEnt_UnlinkEntity(0, 0);
  EXPECT_EQ(w.trees[0].nodes[1].contents, 0) << "the root stays, empty";
  EXPECT_EQ(w.trees[0].nodes[1].children[0] | w.trees[0].nodes[1].children[1], 0);
}

TEST_F(DynEntTrace, ExplosionsGatherTheNearest) {
  std::vector<Keys> cubes;
  // The cubes stand 20 apart and are 16 across, so none overlap, and each has its own distance
  // from the blast at the first one.
  for (int i = 0; i < 30; ++i) cubes.push_back(Cube(std::to_string(-290 + i * 20) + " 100 8"));
  Load(cubes);
  const float origin[3] = {-290, 100, 8}, none[3] = {0, 0, 0};
  // The outer radius of 1000 takes in the whole row, whose far end is 580 away, so it is the limit
  // of 20 that leaves ten cubes asleep.
  DynEntCl_Explosion(0, false, 50, 1000, origin, none, 1, 10, 10);
  int woken = 0;
  for (int i = 0; i < 30; ++i) woken += DynEnt_GetClientState(static_cast<uint16_t>(i))->physObj != 0;
  EXPECT_EQ(woken, 20) << "dynEnt_explodeMaxEnts";
  for (int i = 0; i < 30; ++i) {
    const dynent_pose_t &p = *DynEnt_GetPose(static_cast<uint16_t>(i));
    // The twenty nearest stand at x = -290 to 90 and the next at 110. The threshold of 109 falls
    // between them, and going by position avoids relying on the order of the records.
    const bool nearest = p.origin[0] < -290 + 20 * 20 - 1;
    EXPECT_EQ(DynEnt_GetClientState(static_cast<uint16_t>(i))->physObj != 0, nearest) << p.origin[0];
  }
}

TEST_F(DynEntTrace, ExplosionFalloffAndMinimumForce) {
  Load({Cube("200 0 8"), Cube("-307.5 0 8")});
  // The cube at x = 200 is 192 from the origin by its box: scale 0.54; the other 299.5 away, whose
  // force 12,500 x 0.0025 falls below the minimum of 40.
  const int nearCube = DynEnt_GetPose(0)->origin[0] > 0 ? 0 : 1;
  const float origin[3] = {0, 0, 8}, none[3] = {0, 0, 0};
  DynEntCl_Explosion(0, false, 100, 300, origin, none, 1, 100, 0);
  // Damage falls linearly from 100 at the inner radius to 0 at the outer one, so the scale of 0.54
  // takes off 54. The conversion to int may lose one more, hence the tolerance just above 1.
  const float expected = (192.0f - 300.0f) / (100.0f - 300.0f);
  EXPECT_NEAR(DynEnt_GetClientState(static_cast<uint16_t>(nearCube))->health, -100 * expected, 1.01f) << "truncated";
  EXPECT_EQ(DynEnt_GetClientState(static_cast<uint16_t>(1 - nearCube))->health, 0) << "outside the force minimum";
  // A given direction has no minimum.
  const float up[3] = {0, 0, 1};
  // Inner and outer damage are equal here, so the distance no longer matters and the far cube
  // loses the full 100 although its scale is just 0.0025.
  DynEntCl_Explosion(0, false, 100, 300, origin, up, 1, 100, 100);
  EXPECT_EQ(DynEnt_GetClientState(static_cast<uint16_t>(1 - nearCube))->health, -100);
  // A flat blast reaches high above.
  DynEntCl_InitEntities();
  const float below[3] = {200, 0, -1000};
  // The blast lies 1000 below the cube, far outside the outer radius of 300. With the flat flag
  // set the height is ignored and the cube is hit; without it, as below, it is out of reach.
  DynEntCl_Explosion(0, true, 100, 300, below, none, 1, 100, 100);
  EXPECT_LT(DynEnt_GetClientState(static_cast<uint16_t>(nearCube))->health, 0);
  // The restart brings the health back to 0, so the second blast is judged by itself.
  DynEntCl_InitEntities();
  DynEntCl_Explosion(0, false, 100, 300, below, none, 1, 100, 100);
  EXPECT_EQ(DynEnt_GetClientState(static_cast<uint16_t>(nearCube))->health, 0);
}

TEST_F(DynEntTrace, FlamesBurnOnlyBurnableSurfaces) {
  // The block *1 is wood, the pillar *2 floor (no surface type).
  Load({Brush("*1"), Brush("*2")});
  const float point[3] = {0, -300, 8}, dir[3] = {0, -1, 0};
  dynent_client_t &wood = *DynEnt_GetClientState(DynEnt_MakeId(0, 1));
  dynent_client_t &floor = *DynEnt_GetClientState(DynEnt_MakeId(1, 1));
  // The floor pillar is given the same point and direction as the wooden block, so the surface is
  // what decides whether it burns. A burning hit costs 5 health.
  DynEntCl_FlameHit(1, 1, point, dir);
  EXPECT_EQ(floor.health, 0);
  DynEntCl_FlameHit(1, 0, point, dir);
  EXPECT_EQ(wood.health, -5);
  EXPECT_EQ(wood.physObj, 0) << "a resting dyn-ent is not woken by the flame's push";
  const float start[3] = {0, -100, 8}, end[3] = {0, -500, 8};
  // A shot with no damage wakes the block and leaves its health at -5, so the -10 after the next
  // flame is made of two burns of 5.
  ASSERT_TRUE(DynEntCl_BulletTrace(0, 5, start, end, 0, false));
  ASSERT_NE(wood.physObj, 0);
  DynEntCl_FlameHit(1, 0, point, dir);
  EXPECT_EQ(wood.health, -10);
  DynEntCl_FlameHit(1, 7, point, dir);  // past the brushes: nothing
}

}  // namespace
}  // namespace dynent_test
