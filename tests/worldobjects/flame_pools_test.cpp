// Flame pools, records, registry, dvars and the generator: limits that refuse silently, streams
// that live per burst.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flame_test_support.h"
#include "universal/universal_public.h"

namespace {

using flametest::CountList;
using flametest::PlainTable;
using flametest::ResetFlames;
using flametest::ServerInput;

// Exercises the shared flame state in flame_globals: its pools, entity records, table registry,
// dvars and random generator. The state is global, so it is emptied both before and after a test;
// otherwise a filled pool or a leftover record would change the counts the next test expects.
// Tests either take records straight from a pool or fire through Flame_UpdateServerStream, which
// gives an entity a record and a stream and emits chunks into it. Flame_ServerFrame then ages
// those chunks and hands finished streams back. Expected counts assume that order: update first,
// frame afterwards.
class FlamePools : public ::testing::Test {
 protected:
  void SetUp() override { ResetFlames(); }
  void TearDown() override { ResetFlames(); }
};

// Guards against a dvar pointer kept across Dvar_Shutdown. The value is set to true first, so a
// read through the old dvar would differ from the new default of false.
TEST_F(FlamePools, AfterTheDvarsRestartTheFlameDvarsAreRegisteredAnewWithTheirDefaults) {
  Flame_RegisterDvars();
  Dvar_SetBoolByName("flame_test", true);
  ASSERT_TRUE(Flame_TestDvar());
  Dvar_Shutdown();
  Dvar_Init();
  Flame_RegisterDvars();
  const dvar_t *test = Dvar_FindVar("flame_test");
  ASSERT_NE(test, nullptr) << "registered again in the new set";
  EXPECT_FALSE(test->current.enabled);
  EXPECT_FALSE(Flame_TestDvar()) << "read from the new dvar, not the old one";
  EXPECT_NE(Dvar_FindVar("defaultHitDamage"), nullptr);
}

TEST_F(FlamePools, RegistersItsDvarsWithTheirDefaultsAndFlags) {
  struct Case {
    const char *name;
    const char *value;
    uint16_t flags;
  } cases[] = {
      {"flame_test", "0", 0x4080},         {"flame_use_dvars", "0", 0x4080},   {"flame_render", "1", 0x4080},
      {"flame_team_damage", "0", 0x4080},  {"flame_debug_render", "0", 0x4080}, {"flame_config_valid", "0", 0x4000},
      {"defaultHitDamage", "5", 0},        {"defaultDamageDuration", "300", 0}, {"defaultDamageInterval", "300", 0},
      {"flameVar_editingFlameTable", "none", 0}, {"flameVar_lastFlameTable", "none", 0},
      {"flame_kick_speed", "1", 0x80},     {"flame_kick_recover_speed", "3", 0x80},
  };
  Flame_RegisterDvars();
  for (const Case &c : cases) {
    const dvar_t *d = Dvar_FindVar(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    // Only the listed bits have to be set; further bits pass, and a row with 0 checks just the
    // name and the value.
    EXPECT_EQ(d->flags & c.flags, c.flags) << c.name;
    EXPECT_STREQ(Dvar_DisplayableValue(d), c.value) << c.name;
  }
  const dvar_t *kick = Dvar_FindVar("flame_kick_offset");
  ASSERT_NE(kick, nullptr);
  EXPECT_FLOAT_EQ(kick->current.vector[0], -5.0f);
  EXPECT_FLOAT_EQ(kick->current.vector[1], 0.0f);
  EXPECT_FLOAT_EQ(kick->current.vector[2], 0.0f);
}

TEST_F(FlamePools, TheGeneratorIsTheFlamesOwnLinearCongruentialStep) {
  for (int i = 0; i < 3; ++i) {
    // Worked out before the call, because Flame_Rand advances the stored seed. The product wraps
    // at 32 bits, and bits 16 to 30 give a value from 0 to 32767, so the result lies in [0, 1).
    // From a seed of 0 the step gives 2531011, whose upper part is 38, hence 38 / 32768.
    uint32_t seed = flame_globals.randSeed * 214013u + 2531011u;
    EXPECT_FLOAT_EQ(Flame_Rand(), static_cast<float>((seed >> 16) & 0x7fff) / 32768.0f);
    // Continues from the local seed, so it matches only if Flame_Rand took exactly one step and
    // Flame_SRand draws from the same sequence. Doubling and subtracting 1 maps the draw to [-1,
    // 1).
    seed = seed * 214013u + 2531011u;
    EXPECT_FLOAT_EQ(Flame_SRand(), 2.0f * static_cast<float>((seed >> 16) & 0x7fff) / 32768.0f - 1.0f);
  }
}

TEST_F(FlamePools, EachPoolRefusesSilentlyWhenFullAndTakesBackWhatIsFreed) {
  flame_side_t &server = flame_globals.sides[FLAME_SIDE_SERVER];
  flame_stream_t *stream = server.streams.Alloc();
  ASSERT_NE(stream, nullptr);
  const flame_table_t table = PlainTable();
  // The stream holds a pointer to the local table, not a copy, so the table has to outlive the
  // stream's use.
  stream->table = &table;
  flame_particle_t *first = nullptr;
  for (int i = 0; i < FLAME_MAX_CHUNKS; ++i) {
    flame_particle_t *p = Flame_AllocChunk(FLAME_SIDE_SERVER, stream);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(Flame_Kind(p), FLAME_KIND_CHUNK);
    EXPECT_EQ(Flame_Serial(p), static_cast<uint32_t>(i)) << "serials count from 0 after the pool's start";
    if (!first) first = p;
  }
  EXPECT_EQ(Flame_AllocChunk(FLAME_SIDE_SERVER, stream), nullptr);
  EXPECT_EQ(CountList(stream->chunks), FLAME_MAX_CHUNKS);
  flame_stream_t *clientStream = flame_globals.sides[FLAME_SIDE_CLIENT].streams.Alloc();
  clientStream->table = &table;
  EXPECT_NE(Flame_AllocChunk(FLAME_SIDE_CLIENT, clientStream), nullptr) << "the other side has its own pool";
  // Freeing must also unlink the chunk from its stream's list. This one is the oldest, so other
  // chunks remain around it.
  Flame_FreeChunk(FLAME_SIDE_SERVER, first);
  EXPECT_EQ(CountList(stream->chunks), FLAME_MAX_CHUNKS - 1);
  flame_particle_t *again = Flame_AllocChunk(FLAME_SIDE_SERVER, stream);
  EXPECT_EQ(again, first) << "the freed record is the next one taken";
  // The fill used serials 0 to FLAME_MAX_CHUNKS - 1, so exactly one number was passed over during
  // the refused call and the client's allocation. A reused record gets a new serial, not its old
  // one.
  EXPECT_EQ(Flame_Serial(again), static_cast<uint32_t>(FLAME_MAX_CHUNKS + 1));

  // Each fill allocates until the pool returns null and leaves it full. Streams and drips are
  // counted per side, while fire and smoke have one pool each.
  struct Limit {
    const char *what;
    int count;
    int (*fill)();
  } limits[] = {
      {"streams per side", FLAME_MAX_STREAMS,
       [] {
         int n = 0;
         while (flame_globals.sides[FLAME_SIDE_CLIENT].streams.Alloc()) ++n;
         return n + 1;  // the one taken above
       }},
      {"drips per side", FLAME_MAX_DRIPS,
       [] {
         int n = 0;
         while (flame_globals.sides[FLAME_SIDE_CLIENT].drips.Alloc()) ++n;
         return n;
       }},
      {"fire", FLAME_MAX_FIRE,
       [] {
         int n = 0;
         while (flame_globals.fire.Alloc()) ++n;
         return n;
       }},
      {"smoke", FLAME_MAX_SMOKE,
       [] {
         int n = 0;
         while (flame_globals.smoke.Alloc()) ++n;
         return n;
       }},
  };
  for (const Limit &l : limits) EXPECT_EQ(l.fill(), l.count) << l.what;
}

// Entities fire in ascending order and records go to the first comers, so the last entity number,
// FLAME_MAX_ENTITY_RECORDS, is the one left without.
TEST_F(FlamePools, TheThirtyThirdFiringEntityGetsNoFlames) {
  const flame_table_t table = PlainTable();
  for (int e = 0; e < FLAME_MAX_ENTITY_RECORDS + 1; ++e) {
    const flame_stream_input_t in = ServerInput(&table, true, 1000);
    Flame_UpdateServerStream(e, &in);
  }
  const flame_side_t &server = flame_globals.sides[FLAME_SIDE_SERVER];
  EXPECT_EQ(server.streams.used, FLAME_MAX_ENTITY_RECORDS);
  // A map entry of 0 means the entity has no record.
  EXPECT_EQ(server.entityMap[FLAME_MAX_ENTITY_RECORDS], 0);
  EXPECT_EQ(server.records[0].side, 1);
  EXPECT_EQ(flame_globals.sides[FLAME_SIDE_CLIENT].streams.used, 0) << "the server fires only its own side";
  // Out-of-range entity numbers take no record.
  for (int bad : {-1, FLAME_ENTITY_MAP_SIZE, 5000}) EXPECT_EQ(Flame_GetRecord(FLAME_SIDE_CLIENT, bad, true), nullptr);
}

TEST_F(FlamePools, HoldingFireKeepsOneStreamAndANewBurstStartsAnother) {
  const flame_table_t table = PlainTable();
  flame_side_t &server = flame_globals.sides[FLAME_SIDE_SERVER];
  for (int t = 1000; t <= 1100; t += 50) {
    const flame_stream_input_t in = ServerInput(&table, true, t);
    Flame_UpdateServerStream(3, &in);
    Flame_ServerFrame(t);
  }
  ASSERT_EQ(server.streams.used, 1);
  flame_stream_t *first = server.records[0].stream;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->owner, 3);
  const flame_stream_input_t off = ServerInput(&table, false, 1150);
  Flame_UpdateServerStream(3, &off);
  EXPECT_EQ(server.records[0].stream, nullptr) << "releasing the trigger forgets the stream";
  const flame_stream_input_t on = ServerInput(&table, true, 1200);
  Flame_UpdateServerStream(3, &on);
  EXPECT_EQ(server.streams.used, 2) << "the old stream's chunks live on";
  EXPECT_NE(server.records[0].stream, first);
  // Once the old chunks have died the stream goes back to the pool.
  const flame_stream_input_t offAgain = ServerInput(&table, false, 1250);
  // Chunks live 1000 ms, so those emitted at 1200 end at 2200, well before the frame at 3000.
  Flame_UpdateServerStream(3, &offAgain);
  Flame_ServerFrame(3000);  // their age is read before the step: they go in the frame after
  Flame_ServerFrame(3050);
  EXPECT_EQ(server.streams.used, 0);
  EXPECT_EQ(server.chunks.used, 0);
}

TEST_F(FlamePools, WithEightHundredLiveChunksFurtherEmissionProducesNothing) {
  flame_table_t table = PlainTable();
  // The interval is 1000 x 10 / 1e9 ms, which comes to 0 and is raised to 1 ms.
  table.flameVar_streamChunkSpeed = 1e9f;  // one chunk a millisecond
  table.flameVar_streamChunkDuration = 100.0f;
  table.flameVar_streamChunkSpawnFireMaxLifeFrac = 100.0f;
  flame_side_t &server = flame_globals.sides[FLAME_SIDE_SERVER];
  // Steps of 24 ms stay below the 25 ms age limit on emission, so no chunk is skipped. The first
  // update emits 1 and the other 39 emit 24 each: 937 wanted, more than the pool holds. With a
  // life of 100 s none dies meanwhile.
  for (int t = 1000; t < 1000 + 24 * 40; t += 24) {
    const flame_stream_input_t in = ServerInput(&table, true, t);
    Flame_UpdateServerStream(1, &in);
  }
  EXPECT_EQ(server.chunks.used, FLAME_MAX_CHUNKS);
  const int chunks = CountList(server.records[0].stream->chunks);
  EXPECT_EQ(chunks, FLAME_MAX_CHUNKS);
}

TEST_F(FlamePools, ATableNameIsRegisteredOnceAndAFullRegistrySharesItsLastRecord) {
  flame_registration_t *a = Flame_RegisterTable("flame_a");
  EXPECT_EQ(Flame_RegisterTable("flame_a"), a);
  EXPECT_NE(Flame_RegisterTable("FLAME_A"), a) << "names match case-sensitively";
  // Starts at the current count, since two names are already registered, and gives each remaining
  // record a distinct name.
  for (int i = flame_globals.tableCount; i < FLAME_MAX_TABLES; ++i)
    Flame_RegisterTable(("flame_" + std::to_string(i)).c_str());
  ASSERT_EQ(flame_globals.tableCount, FLAME_MAX_TABLES);
  EXPECT_EQ(Flame_RegisterTable("one_too_many"), &flame_globals.tables[FLAME_MAX_TABLES - 1]);
  EXPECT_EQ(flame_globals.tableCount, FLAME_MAX_TABLES);
  // A name longer than the record's field is cut, never written past it.
  const std::string longName(300, 'x');
  // Empties the registry so that the long name gets a record of its own instead of the shared last
  // one.
  flame_globals.tableCount = 0;
  flame_registration_t *cut = Flame_RegisterTable(longName.c_str());
  EXPECT_EQ(std::strlen(cut->name), static_cast<size_t>(FLAME_TABLE_NAME_SIZE - 1));
}

TEST_F(FlamePools, ResettingOnePoolLeavesNoListPointingIntoIt) {
  const flame_table_t table = PlainTable();
  struct Case {
    const char *what;
    void (*reset)();
  } cases[] = {
      {"the chunk pools, as the quit path resets them", Flame_InitParticlePools},
      {"the stream pools alone", Flame_InitStreamPools},
  };
  for (const Case &c : cases) {
    ResetFlames();
    for (int t = 1000; t <= 1100; t += 50) {
      const flame_stream_input_t in = ServerInput(&table, true, t);
      Flame_UpdateServerStream(3, &in);
    }
    c.reset();
    // Two frames, because a chunk's age is read before its step and an expired one goes only in
    // the following frame.
    Flame_ServerFrame(1150);
    Flame_ServerFrame(1200);
    const flame_side_t &server = flame_globals.sides[FLAME_SIDE_SERVER];
    int listed = 0;
    for (const flame_stream_t *st = server.streams.inUse; st; st = st->poolNext) listed += CountList(st->chunks);
    // Chunks reachable from live streams must equal the chunks in use. A stale list would count
    // more than the pool holds, and chunks orphaned by a stream reset would count fewer.
    EXPECT_EQ(listed, server.chunks.used) << c.what;
    // Firing goes on afresh.
    const flame_stream_input_t in = ServerInput(&table, true, 1250);
    Flame_UpdateServerStream(3, &in);
    ASSERT_NE(server.records[0].stream, nullptr) << c.what;
    EXPECT_GE(CountList(server.records[0].stream->chunks), 1) << c.what;
  }
  // The registry's drawing lists are emptied with their pools.
  flame_registration_t *reg = Flame_RegisterTable("flame_reset");
  reg->fire = flame_globals.fire.Alloc();
  reg->drips = flame_globals.sides[FLAME_SIDE_CLIENT].drips.Alloc();
  // Clears only the fire list; the drips list has to survive until its own pool is reset below.
  Flame_InitClientParticlePool();
  EXPECT_EQ(reg->fire, nullptr);
  EXPECT_NE(reg->drips, nullptr);
  Flame_InitChildParticlePools();
  EXPECT_EQ(reg->drips, nullptr);
}

}  // namespace
