// Flame collision and damage in a small room of the map writer: streams stop at walls, particles
// slide or die, players take damage once per interval window, triggers are told and let it pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fixtures/move_fixture.h"
#include "flame_test_support.h"

namespace {

using flametest::PlainTable;
using flametest::ResetFlames;
using flametest::ServerInput;

// The room's ledge: x 200..300, y -100..100, 48 high. A stream at height 24 along +x meets its face.
constexpr float kLedgeFace = movemaps::LEDGE_MIN_X;

// A stand-in game: a few entities with boxes, a record of the damage dealt and the triggers told.
struct FakeGame {
  struct Entity {
    int number;
    bool client;
    bool trigger;
    float mins[3], maxs[3];
  };
  std::vector<Entity> entities;
  struct Damage {
    int target, attacker, damage, time;
  };
  std::vector<Damage> damage;
  std::vector<int> triggerHits;
  int time = 0;
};
FakeGame *game;

const FakeGame::Entity *Find(int n) {
  for (const FakeGame::Entity &e : game->entities)
    if (e.number == n) return &e;
  return nullptr;
}

const flame_server_hooks_t kHooks = {
    [](const float *, const float *, int *list, int maxCount) {
      int n = 0;
      for (const FakeGame::Entity &e : game->entities)
        if (n < maxCount) list[n++] = e.number;
      return n;
    },
    [](int number, flame_entity_info_t *info) {
      const FakeGame::Entity *e = Find(number);
      if (!e) return false;
      info->hasClient = e->client;
      info->damageTrigger = e->trigger;
      Vec3Copy(e->mins, info->absMins);
      Vec3Copy(e->maxs, info->absMaxs);
      return true;
    },
    [](int number, const float *start, const float *end, trace_t *trace) {
      // The segment's entry into the box along x (the tests fire along +x).
      const FakeGame::Entity *e = Find(number);
      if (start[0] >= e->mins[0] || end[0] < e->mins[0]) return;
      const float f = (e->mins[0] - start[0]) / (end[0] - start[0]);
      if (f >= trace->fraction) return;
      trace->fraction = f;
      Vec3Set(trace->normal, -1, 0, 0);
      trace->hitType = TRACE_HITTYPE_ENTITY;
      trace->hitId = static_cast<uint16_t>(number);
    },
    [](int trigger, int, int, const float *, const float *) { game->triggerHits.push_back(trigger); },
    [](int target, int attacker, const float *, int damage, const trace_t *) {
      game->damage.push_back({target, attacker, damage, game->time});
    },
};

class FlameCollide : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFlames();
    game = &game_;
    Flame_SetServerHooks(&kHooks);
    Flame_RegisterDvars();
  }
  void TearDown() override {
    ResetFlames();
    game = nullptr;
  }
  // Fires entity 1 along +x from x = 0 for the time span, a server frame every 50 ms.
  void FireServer(const flame_table_t *table, int from, int to, int damage = 0, float interval = 0) {
    for (int t = from; t <= to; t += 50) {
      game_.time = t;
      flame_stream_input_t in = ServerInput(table, true, t, 0, 0, z_);
      in.damage = damage;
      in.damageInterval = interval;
      Flame_UpdateServerStream(1, &in);
      Flame_ServerFrame(t);
      for (const flame_particle_t *p = flame_globals.sides[FLAME_SIDE_SERVER].chunks.inUse; p; p = p->poolNext)
        maxX_ = std::max(maxX_, p->origin[0]);
    }
  }
  fixtures::MovementWorld world_{movemaps::MovementRoom(), "flame_room"};
  FakeGame game_;
  float maxX_ = -1e9f;
  float z_ = 24.0f;
};

TEST_F(FlameCollide, AStreamStopsAtTheWallItIsFiredAt) {
  flame_table_t table = PlainTable();
  table.flameVar_collisionSpeedScale = 0.0f;  // a survivor of a hit stays at the wall
  struct Case {
    const char *what;
    float z;
    float wall;
  } cases[] = {
      {"low: the ledge's face", 24, kLedgeFace},
      {"over the ledge: the room's wall", 80, movemaps::ROOM_INNER},
  };
  for (const Case &c : cases) {
    ResetFlames();
    Flame_SetServerHooks(&kHooks);
    maxX_ = -1e9f;
    z_ = c.z;
    const flame_profile_counters_t before = Flame_ProfileCounters();
    FireServer(&table, 1000, 2000);
    const flame_profile_counters_t after = Flame_ProfileCounters();
    EXPECT_GT(after.calls[FLAME_SIDE_SERVER], before.calls[FLAME_SIDE_SERVER]) << c.what << ": traces are counted";
    EXPECT_EQ(after.calls[FLAME_SIDE_CLIENT], before.calls[FLAME_SIDE_CLIENT]) << c.what << ": on their own side";
    EXPECT_GT(maxX_, c.wall - 60.0f) << c.what << ": the stream reaches it";
    EXPECT_LE(maxX_, c.wall + 0.01f) << c.what << ": and never passes it";
    EXPECT_GT(flame_globals.highestCollidedSerial, 0u) << c.what;
  }
}

TEST_F(FlameCollide, CollisionResponseCases) {
  const flame_table_t table = PlainTable();
  flame_stream_t stream{};
  stream.table = &table;
  // Started inside something without moving: nothing happens, no serial is raised.
  flame_particle_t still{};
  still.stream = &stream;
  still.flags = (9u << 4) | FLAME_KIND_CHUNK;
  Vec3Set(still.origin, 1, 2, 3);
  Vec3Copy(still.origin, still.endOrigin);
  trace_t inside{};
  inside.fraction = 0.0f;
  const uint32_t serial = flame_globals.highestCollidedSerial = 0;
  Flame_CollisionResponse(&still, &inside);
  EXPECT_EQ(flame_globals.highestCollidedSerial, serial);
  EXPECT_EQ(still.flags & FLAME_FLAG_DIES, 0u);
  EXPECT_FLOAT_EQ(still.origin[0], 1.0f);
  // A free path moves it to its end.
  flame_particle_t open = still;
  Vec3Set(open.endOrigin, 5, 2, 3);
  trace_t none{};
  none.fraction = 1.0f;
  Flame_CollisionResponse(&open, &none);
  EXPECT_FLOAT_EQ(open.origin[0], 5.0f);
  // A hit kills it in about 70 % of cases, otherwise it slides from the hit point.
  int died = 0;
  for (int i = 0; i < 1000; ++i) {
    flame_particle_t p = still;
    Vec3Set(p.endOrigin, 11, 2, 3);
    Vec3Set(p.velocity, 100, 0, -50);
    trace_t hit{};
    hit.fraction = 0.5f;
    Vec3Set(hit.normal, -1, 0, 0);
    Flame_CollisionResponse(&p, &hit);
    if (p.flags & FLAME_FLAG_DIES) {
      ++died;
      EXPECT_FLOAT_EQ(p.origin[0], 1.0f);
      continue;
    }
    EXPECT_NEAR(p.origin[0], 6.0f - 0.001f, 1e-4f);
    EXPECT_NEAR(p.velocity[0], -0.1f, 1e-4f) << "clipped: 100 - (100 - 0.1)";
    EXPECT_FLOAT_EQ(p.velocity[2], -50.0f);
  }
  EXPECT_GT(died, 620);
  EXPECT_LT(died, 780);
  EXPECT_EQ(flame_globals.highestCollidedSerial, 9u);
  const float n[3] = {0, 0, 1}, v[3] = {3, 4, -10};
  float out[3];
  Flame_ClipVelocity(n, v, out);
  EXPECT_FLOAT_EQ(out[0], 3.0f);
  EXPECT_NEAR(out[2], 0.01f, 1e-6f) << "the normal part is removed and pushed out by a thousandth";
}

TEST_F(FlameCollide, APlayerInTheStreamIsDamagedOncePerIntervalWindowAndNeverItsOwner) {
  flame_table_t table = PlainTable();
  table.flameVar_collisionVolumeScale = 4.0f;
  // The victim stands in the stream before the ledge; the shooter's own box holds the muzzle.
  game_.entities = {{5, true, false, {100, -16, 0}, {130, 16, 72}}, {1, true, false, {-16, -16, 0}, {16, 16, 72}}};
  struct Case {
    const char *what;
    int damage;
    float interval;
    int expectDamage;
    int window;
  } cases[] = {
      {"defaults: 5 every 300 ms", 0, 0, 5, 300},
      {"the weapon's damage and interval", 12, 100, 12, 100},
  };
  for (const Case &c : cases) {
    ResetFlames();
    Flame_SetServerHooks(&kHooks);
    game_.damage.clear();
    FireServer(&table, 1000, 2000, c.damage, c.interval);
    ASSERT_FALSE(game_.damage.empty()) << c.what;
    for (const FakeGame::Damage &d : game_.damage) {
      EXPECT_EQ(d.target, 5) << c.what << ": the owner is never hurt";
      EXPECT_EQ(d.attacker, 1) << c.what;
      EXPECT_EQ(d.damage, c.expectDamage) << c.what;
    }
    for (size_t i = 1; i < game_.damage.size(); ++i)
      EXPECT_GE(game_.damage[i].time - game_.damage[i - 1].time, c.window) << c.what;
    // About one hit per window over the second of firing, not one per particle.
    EXPECT_LE(static_cast<int>(game_.damage.size()), 1000 / c.window + 1) << c.what;
    EXPECT_GE(static_cast<int>(game_.damage.size()), 1000 / c.window / 2) << c.what;
    const flame_burn_slot_t *slot = Flame_BurnSlots(5);
    EXPECT_EQ(slot->attacker, 1) << c.what;
    EXPECT_EQ(slot->windowEnd - slot->startTime, c.window) << c.what;
    EXPECT_EQ(slot->damagePerTick, c.expectDamage) << c.what << ": the window goes on burning with the hit's damage";
  }
}

TEST_F(FlameCollide, ADamageTriggerIsToldAndTheFlameGoesOn) {
  flame_table_t table = PlainTable();
  game_.entities = {{9, false, true, {100, -50, 0}, {120, 50, 72}}, {1, true, false, {-16, -16, 0}, {16, 16, 72}}};
  FireServer(&table, 1000, 1600);
  EXPECT_FALSE(game_.triggerHits.empty());
  for (int t : game_.triggerHits) EXPECT_EQ(t, 9);
  EXPECT_GT(maxX_, 120.0f) << "the trigger never stops a particle";
  EXPECT_FALSE(game_.damage.empty()) << "a trigger is also damaged through its burn window";
}

std::vector<bool> surfaceHits;

TEST_F(FlameCollide, OnTheClientAWallHitSplashesAndAGroundHitStartsAFire) {
  flame_table_t table = PlainTable();
  table.flameVar_collisionSpeedScale = 0.0f;
  flame_client_hooks_t hooks{};
  hooks.surfaceHit = [](const float *, bool wall) { surfaceHits.push_back(wall); };
  struct Case {
    const char *what;
    float pitch;  // degrees down
    bool wall;
  } cases[] = {
      {"level at the ledge's face", 0, true},
      {"steeply down onto the floor", 60, false},
  };
  for (const Case &c : cases) {
    ResetFlames();
    Flame_SetClientHooks(&hooks);
    surfaceHits.clear();
    for (int t = 1000; t <= 1600; t += 50) {
      flame_client_input_t in{};
      in.firing = true;
      in.table = &table;
      Vec3Set(in.origin, 0, 0, 24);
      in.angles[0] = c.pitch;
      in.time = t;
      Flame_ClientFrame(t);
      Flame_EntityUpdate(0, 1, &in);
    }
    ASSERT_FALSE(surfaceHits.empty()) << c.what;
    for (bool wall : surfaceHits) EXPECT_EQ(wall, c.wall) << c.what;
    const flame_side_t &client = flame_globals.sides[FLAME_SIDE_CLIENT];
    for (const flame_particle_t *p = client.chunks.inUse; p; p = p->poolNext) {
      EXPECT_LE(p->origin[0], kLedgeFace + 0.01f) << c.what;
      EXPECT_GE(p->origin[2], -0.01f) << c.what << ": nothing falls through the floor";
    }
  }
}

// Client entities for the model trace: entity 5 a model whose collision is a wall at x = modelWall
// (none when it is 0), 6 a player beside the stream, 1 the stream's owner. The stream lays its
// chunks out to x = 170 untraced; from there on they move by traces.
float modelWall;
std::vector<int> modelTraced;

TEST_F(FlameCollide, OnTheClientAnEntitysModelCollisionStopsTheStream) {
  flame_table_t table = PlainTable();
  table.flameVar_collisionSpeedScale = 0.0f;
  flame_client_hooks_t hooks{};
  hooks.entitiesInBox = [](const float *, const float *, int *list, int maxCount) {
    const int all[] = {1, 5, 6};
    int n = 0;
    for (int e : all)
      if (n < maxCount) list[n++] = e;
    return n;
  };
  hooks.entityContents = [](int entityNum, float *origin) {
    Vec3Set(origin, 185, entityNum == 6 ? 200 : 0, 0);
    return entityNum == 6 ? 0x2000000 : 1;
  };
  hooks.traceModel = [](int entityNum, const float *start, const float *end, trace_t *trace) {
    modelTraced.push_back(entityNum);
    if (!modelWall || start[0] >= modelWall || end[0] < modelWall) return;
    const float f = (modelWall - start[0]) / (end[0] - start[0]);
    if (f >= trace->fraction) return;
    trace->fraction = f;
    Vec3Set(trace->normal, -1, 0, 0);
    trace->hitType = TRACE_HITTYPE_ENTITY;
    trace->hitId = static_cast<uint16_t>(entityNum);
  };
  struct Case {
    const char *what;
    float wall;
    float stop;  // the farthest x a particle may reach
  } cases[] = {
      {"a model with collision in the way", 185, 185},
      {"a model without collision", 0, kLedgeFace},
  };
  for (const Case &c : cases) {
    ResetFlames();
    Flame_SetClientHooks(&hooks);
    // Seen from afar, so that every particle of a group is traced, not one of a few.
    const float farView[3] = {0, 5000, 0};
    Flame_SetViewOrigin(farView);
    modelWall = c.wall;
    modelTraced.clear();
    float farthest = -1e9f;
    for (int t = 1000; t <= 2000; t += 50) {
      flame_client_input_t in{};
      in.firing = true;
      in.table = &table;
      Vec3Set(in.origin, 0, 0, 24);
      in.time = t;
      Flame_ClientFrame(t);
      Flame_EntityUpdate(0, 1, &in);
      for (const flame_particle_t *p = flame_globals.sides[FLAME_SIDE_CLIENT].chunks.inUse; p; p = p->poolNext)
        farthest = std::max(farthest, p->origin[0]);
    }
    ASSERT_FALSE(modelTraced.empty()) << c.what;
    for (int e : modelTraced) EXPECT_EQ(e, 5) << c.what << ": neither the owner nor a player is traced by model";
    EXPECT_GT(farthest, c.stop - 60.0f) << c.what << ": the stream reaches it";
    EXPECT_LE(farthest, c.stop + 0.01f) << c.what << ": and never passes it";
  }
}

}  // namespace
