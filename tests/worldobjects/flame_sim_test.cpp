// Flame particle simulation against values worked out by hand: emission, chunk steps, spawns,
// merging and the secondary particles' steps.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "flame_test_support.h"

namespace {

using flametest::CountList;
using flametest::PlainTable;
using flametest::ResetFlames;
using flametest::ServerInput;

class FlameSim : public ::testing::Test {
 protected:
  void SetUp() override { ResetFlames(); }
  void TearDown() override { ResetFlames(); }

  // A chunk of the given stream at rest at the origin, born at 0 with a life of 1000 ms.
  flame_particle_t *Chunk(flame_stream_t *stream, float speed, float size, float sizeVel) {
    flame_particle_t *p = Flame_AllocChunk(FLAME_SIDE_SERVER, stream);
    p->startTime = p->time = 0;
    p->endTime = 1000;
    p->invLife = 0.001f;
    p->velocity[0] = speed;
    p->invSpeed = 1.0f / speed;
    p->size = size;
    p->sizeVel = sizeVel;
    return p;
  }
  flame_stream_t *Stream(const flame_table_t *table) {
    flame_stream_t *s = flame_globals.sides[FLAME_SIDE_SERVER].streams.Alloc();
    s->table = table;
    s->self = s;
    return s;
  }
};

TEST_F(FlameSim, AChunkStepFollowsItsDragGravityAndSizeFactors) {
  struct Case {
    const char *what;
    float sizeAgeScale, sizeSpeedScale, decel, gravityStart, gravityEnd;
    float size, vx, vz, endX, endZ;
  } cases[] = {
      // f = 0.1, dt = 0.1 s, |v| = 100, invSpeed 0.01: the speed factor's first term is 0.
      {"no size factors", 0, 0, 1, 100, 300, 10.2f, 90, -12, 9, -1.2f},
      {"age and speed factors halve", 0.5f, 0.5f, 0, 0, 0, 10.06f, 100, 0, 10, 0},
      {"drag beyond a whole step stops it", 0, 0, 20, 0, 0, 10.2f, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    ResetFlames();
    flame_table_t table = PlainTable();
    table.flameVar_streamChunkSizeAgeScale = c.sizeAgeScale;
    table.flameVar_streamChunkSizeSpeedScale = c.sizeSpeedScale;
    table.flameVar_streamChunkDecel = c.decel;
    table.flameVar_streamChunkGravityStart = c.gravityStart;
    table.flameVar_streamChunkGravityEnd = c.gravityEnd;
    flame_particle_t *p = Chunk(Stream(&table), 100, 10, 2);
    Flame_StepChunk(FLAME_SIDE_SERVER, p, 100);
    EXPECT_EQ(p->time, 100) << c.what;
    EXPECT_NEAR(p->size, c.size, 1e-4f) << c.what;
    EXPECT_NEAR(p->velocity[0], c.vx, 1e-3f) << c.what;
    EXPECT_NEAR(p->velocity[2], c.vz, 1e-3f) << c.what;
    EXPECT_NEAR(p->endOrigin[0], c.endX, 1e-3f) << c.what;
    EXPECT_NEAR(p->endOrigin[2], c.endZ, 1e-3f) << c.what;
    EXPECT_FLOAT_EQ(p->origin[0], 0.0f) << c.what << ": the collision pass moves it";
    EXPECT_EQ(flame_globals.sides[FLAME_SIDE_SERVER].collideCount, 1) << c.what;
    // A step back in time or past the end of its life changes nothing.
    const float size = p->size;
    Flame_StepChunk(FLAME_SIDE_SERVER, p, 50);
    p->time = 999;
    Flame_StepChunk(FLAME_SIDE_SERVER, p, 1200);
    EXPECT_FLOAT_EQ(p->size, size) << c.what;
    EXPECT_EQ(flame_globals.sides[FLAME_SIDE_SERVER].collideCount, 1) << c.what;
  }
}

TEST_F(FlameSim, EmissionSpacesChunksByTheIntervalAlongTheAim) {
  const flame_table_t table = PlainTable();  // interval 1000 x 1 x 10 / 1000 = 10 ms
  flame_stream_input_t in = ServerInput(&table, true, 1000);
  in.angles[1] = 90.0f;  // yaw: along +y
  Flame_UpdateServerStream(7, &in);
  const flame_entity_record_t &r = flame_globals.sides[FLAME_SIDE_SERVER].records[0];
  ASSERT_NE(r.stream, nullptr);
  ASSERT_EQ(CountList(r.stream->chunks), 1) << "a new stream emits its first chunk at once";
  const flame_particle_t *first = r.stream->chunks;
  EXPECT_NEAR(first->velocity[0], 0.0f, 1e-3f);
  EXPECT_NEAR(first->velocity[1], 1000.0f, 1e-3f);
  EXPECT_FLOAT_EQ(first->invSpeed, 0.001f);
  EXPECT_EQ(first->endTime - first->startTime, 1000);
  // Twenty ms later the muzzle moved 20 units along x: chunks at 1010 and 1020, the older one
  // from halfway and already 10 ms along its way.
  in.time = 1020;
  in.muzzle[0] = 20.0f;
  Flame_UpdateServerStream(7, &in);
  ASSERT_EQ(CountList(r.stream->chunks), 3);
  const flame_particle_t *newest = r.stream->chunks, *middle = newest->ownerNext;
  EXPECT_EQ(newest->startTime, 1020);
  EXPECT_FLOAT_EQ(newest->origin[0], 20.0f);
  EXPECT_FLOAT_EQ(newest->origin[1], 0.0f);
  EXPECT_EQ(middle->startTime, 1010);
  EXPECT_EQ(middle->time, 1020);
  EXPECT_NEAR(middle->origin[0], 10.0f, 1e-3f);
  EXPECT_NEAR(middle->origin[1], 10.0f, 1e-3f);
  EXPECT_EQ(r.lastEmitTime, 1020);
  // A long gap emits only what is younger than 25 ms.
  in.time = 1520;
  Flame_UpdateServerStream(7, &in);
  EXPECT_EQ(CountList(r.stream->chunks), 3 + 3) << "1500, 1510 and 1520";
}

// The client's time follows the server's, which can jump across the int range: a jump emits
// only what is younger than 25 ms, and at the range's end the stream stops there, its chunk's end
// held. Before, the skip wrapped and the loop filled the pool with chunks of the whole range.
TEST_F(FlameSim, EmissionAcrossTheWholeClockRangeKeepsToTheYoungChunks) {
  const flame_table_t table = PlainTable();  // 10 ms apart, a life of 1000 ms
  const struct {
    int from, to, emitted, newestEnd;
  } cases[] = {
      {-2000000000, 2000000000, 3, 2000001000},  // 1999999980, 1999999990 and 2000000000
      {INT_MIN, INT_MAX, 2, INT_MAX},            // INT_MAX - 15 and INT_MAX - 5
      {INT_MAX - 15, INT_MAX, 1, INT_MAX},       // INT_MAX - 5, whose end is held
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    ResetFlames();
    flame_stream_input_t in = ServerInput(&table, true, c.from);
    Flame_UpdateServerStream(7, &in);
    const flame_entity_record_t &r = flame_globals.sides[FLAME_SIDE_SERVER].records[0];
    ASSERT_EQ(CountList(r.stream->chunks), 1);
    in.time = c.to;
    Flame_UpdateServerStream(7, &in);
    EXPECT_EQ(CountList(r.stream->chunks), 1 + c.emitted);
    EXPECT_EQ(r.lastEmitTime, c.to);
    EXPECT_EQ(r.stream->chunks->endTime, c.newestEnd);
  }
}

// A chunk stepped from one end of the range to the other is past its life: it stays as it was.
TEST_F(FlameSim, AChunkSteppedAcrossTheWholeClockRangeIsPastItsLife) {
  const flame_table_t table = PlainTable();
  flame_particle_t *p = Chunk(Stream(&table), 100, 10, 2);
  p->startTime = p->time = -2000000000;
  p->endTime = -1999999000;
  Flame_StepChunk(FLAME_SIDE_SERVER, p, 2000000000);
  EXPECT_FLOAT_EQ(p->size, 10.0f);
  EXPECT_FLOAT_EQ(p->endOrigin[0], 0.0f);
  EXPECT_EQ(flame_globals.sides[FLAME_SIDE_SERVER].collideCount, 0);
}

TEST_F(FlameSim, AnIntervalThatComputesToZeroEmitsOneChunkAMillisecond) {
  flame_table_t table = PlainTable();
  table.flameVar_streamChunkSpeed = 1e8f;
  flame_stream_input_t in = ServerInput(&table, true, 1000);
  Flame_UpdateServerStream(2, &in);
  in.time = 1010;
  Flame_UpdateServerStream(2, &in);
  EXPECT_EQ(CountList(flame_globals.sides[FLAME_SIDE_SERVER].records[0].stream->chunks), 11);
  // A speed of 0 is no division fault: one chunk per emission, standing still.
  ResetFlames();
  table.flameVar_streamChunkSpeed = 0.0f;
  in.time = 2000;
  Flame_UpdateServerStream(2, &in);
  const flame_particle_t *p = flame_globals.sides[FLAME_SIDE_SERVER].records[0].stream->chunks;
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->invSpeed, 0.0f);
  EXPECT_FLOAT_EQ(Vec3Length(p->velocity), 0.0f);
}

TEST_F(FlameSim, AChunkWhoseFireIntervalDrawsZeroNeverSpawnsFireAgain) {
  flame_table_t table = PlainTable();
  table.flameVar_streamChunkSpawnFireIntervalStart = 0.05f;  // 50 ms
  table.flameVar_streamChunkSpawnFireIntervalEnd = 0.05f;
  table.flameVar_fireLife = 0.5f;
  flame_side_t &client = flame_globals.sides[FLAME_SIDE_CLIENT];
  flame_stream_t *stream = client.streams.Alloc();
  stream->table = &table;
  stream->registration = Flame_RegisterTable(table.name);
  flame_particle_t *p = Flame_AllocChunk(FLAME_SIDE_CLIENT, stream);
  p->startTime = p->time = 0;
  p->endTime = 1000;
  p->invLife = 0.001f;
  p->size = 10;
  p->fireInterval = 50;
  p->lastFireTime = 0;
  Flame_ChunkPass(FLAME_SIDE_CLIENT, 60);
  // Due at 50 it is stepped there first and spawns; a new interval of 10 ms or less drawn there
  // spawns again at the frame time.
  ASSERT_GE(flame_globals.fire.used, 1);
  EXPECT_GE(p->lastFireTime, 50);
  EXPECT_EQ(CountList(stream->registration->fire), flame_globals.fire.used);
  const flame_particle_t *fire = stream->registration->fire;
  EXPECT_EQ(Flame_Serial(fire), Flame_Serial(p)) << "fire keeps its chunk's serial";
  EXPECT_EQ(Flame_Kind(fire), FLAME_KIND_FIRE);
  EXPECT_EQ(p->time, 60) << "then on to the frame time";
  p->fireInterval = 0;
  const int fires = flame_globals.fire.used;
  const int lastFire = p->lastFireTime;
  for (int t = 100; t <= 500; t += 50) Flame_ChunkPass(FLAME_SIDE_CLIENT, t);
  EXPECT_EQ(flame_globals.fire.used, fires);
  EXPECT_EQ(p->lastFireTime, lastFire);
}

TEST_F(FlameSim, TheSmallerOfTwoMeetingChunksIsAbsorbedAndOnEqualSizesTheSuccessor) {
  struct Case {
    const char *what;
    float firstSize, secondSize;
    bool firstSurvives;
  } cases[] = {
      {"equal sizes: the successor goes", 10, 10, true},
      {"the smaller first goes", 5, 10, false},
      {"the smaller successor goes", 10, 5, true},
  };
  for (const Case &c : cases) {
    ResetFlames();
    flame_table_t table = PlainTable();
    table.flameVar_streamChunkCullMinLife = 0.0f;
    table.flameVar_streamChunkCullMaxLife = 1.0f;
    table.flameVar_streamChunkCullDistSizeFrac = 1.0f;
    flame_stream_t *s = Stream(&table);
    flame_particle_t *second = Chunk(s, 1, c.secondSize, 0);
    flame_particle_t *first = Chunk(s, 1, c.firstSize, 0);  // the list's head
    ASSERT_EQ(s->chunks, first);
    second->dripsDelay = 77;
    first->smokeDelay = 5;
    second->smokeDelay = 9;
    first->origin[0] = 1.0f;
    Flame_MergeChunks(FLAME_SIDE_SERVER, s);
    ASSERT_EQ(CountList(s->chunks), 1) << c.what;
    const flame_particle_t *survivor = s->chunks;
    EXPECT_EQ(survivor == first, c.firstSurvives) << c.what;
    EXPECT_EQ(survivor->dripsDelay, 77) << c.what << ": a delay it lacked is taken over";
    EXPECT_EQ(survivor->smokeDelay, c.firstSurvives ? 5 : 9) << c.what << ": its own is kept";
  }
  // Apart by more than the size fraction, both stay.
  ResetFlames();
  flame_table_t table = PlainTable();
  table.flameVar_streamChunkCullMinLife = 0.0f;
  table.flameVar_streamChunkCullMaxLife = 1.0f;
  table.flameVar_streamChunkCullDistSizeFrac = 0.5f;
  flame_stream_t *s = Stream(&table);
  Chunk(s, 1, 10, 0);
  Chunk(s, 1, 10, 0)->origin[1] = 6.0f;
  Flame_MergeChunks(FLAME_SIDE_SERVER, s);
  EXPECT_EQ(CountList(s->chunks), 2);
}

TEST_F(FlameSim, SecondaryParticlesStepWithTheirOwnFrictionAndGravity) {
  flame_table_t table = PlainTable();
  table.flameVar_fireFriction = 2.0f;
  table.flameVar_fireGravity = -100.0f;  // fire rises
  table.flameVar_fireGravityEnd = -300.0f;
  table.flameVar_dripsFriction = 0.0f;
  table.flameVar_dripsGravity = 500.0f;
  table.flameVar_dripsGravityEnd = 500.0f;
  flame_stream_t *stream = Stream(&table);
  struct Case {
    int kind;
    bool collide;
    float vx, vz, endX, endZ;
  } cases[] = {
      // f = 0.5, dt = 0.5 s; fire: drag 1 - 2 x 0.5 = 0 stops the sideways motion, gravity -200.
      {FLAME_KIND_FIRE, false, 0, 100, 0, 50},
      // drips: no drag, gravity 500.
      {FLAME_KIND_DRIPS, true, 10, -250, 5, -125},
  };
  for (const Case &c : cases) {
    flame_particle_t p{};
    p.flags = static_cast<uint32_t>(c.kind);
    p.stream = stream;
    p.startTime = p.time = 0;
    p.endTime = 1000;
    p.invLife = 0.001f;
    p.velocity[0] = 10.0f;
    p.size = 4;
    p.sizeVel = 2;
    flame_globals.sides[FLAME_SIDE_SERVER].collideCount = 0;
    Flame_StepSecondary(&p, 500, c.collide, FLAME_SIDE_SERVER);
    EXPECT_FLOAT_EQ(p.size, 5.0f) << c.kind;
    EXPECT_NEAR(p.velocity[0], c.vx, 1e-4f) << c.kind;
    EXPECT_NEAR(p.velocity[2], c.vz, 1e-3f) << c.kind;
    EXPECT_NEAR(p.endOrigin[0], c.endX, 1e-3f) << c.kind;
    EXPECT_NEAR(p.endOrigin[2], c.endZ, 1e-3f) << c.kind;
    EXPECT_FLOAT_EQ(p.origin[0], c.collide ? 0.0f : c.endX) << c.kind << ": fire moves at once, drips collide";
    EXPECT_EQ(flame_globals.sides[FLAME_SIDE_SERVER].collideCount, c.collide ? 1 : 0) << c.kind;
  }
  flame_globals.sides[FLAME_SIDE_SERVER].collideCount = 0;
}

}  // namespace
