// The burn think: an entity's burn slots deal their damage a tick per interval over the window,
// each tick one point less, through the game frame's run of the entity; a freed number starts clean.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/game_start_fixture.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {

class BurnThink : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    ASSERT_EQ(StartRoom(), "");
    // A start time of 0 marks an idle slot: the level runs a while first.
    G_RunFrame(level.time + 1000);
  }
  void TearDown() override {
    for (int i = 0; i < GENTITY_COUNT; ++i) Flame_ClearBurnSlots(i);
    GameStartTest::TearDown();
  }
  gentity *Target(int eType, int health = 100) {
    gentity *ent = G_Spawn();
    ent->s.eType = eType;
    ent->canDamage = 1;
    ent->health = health;
    return ent;
  }
  static void Burn(const gentity *ent, int attacker, int damage, float duration, float interval) {
    flame_burn_slot_t *slot = Flame_BurnSlots(static_cast<int>(ent - g_entities));
    *slot = flame_burn_slot_t{attacker, damage, duration, interval, level.time,
                              level.time + static_cast<int>(interval), 0};
  }
};

TEST_F(BurnThink, ABurningEntityLosesHealthOncePerIntervalEachTickOnePointLess) {
  struct Tick {
    int time, health;
  };
  struct Case {
    const char *what;
    int eType;
    int damage;
    float duration, interval;
    int frameStep;  // ms between game frames
    int until;
    std::vector<Tick> expect;  // the health once the frame of that time ran
  } cases[] = {
      {"the flame defaults: one tick of 5 - 1 at 300 ms", ET_GENERAL, 5, 300, 300, 50, 1600, {{1250, 100}, {1300, 96}, {1600, 96}}},
      {"a script mover, four ticks of 250 ms", ET_SCRIPTMOVER, 10, 1000, 250, 50, 2400,
       {{1200, 100}, {1250, 91}, {1450, 91}, {1500, 83}, {1750, 76}, {2000, 70}, {2400, 70}}},
      {"a long frame sums the ticks it passed", ET_GENERAL, 10, 1000, 250, 800, 2600, {{1800, 76}, {2600, 70}}},
      {"ticks that reach 0 deal nothing more", ET_GENERAL, 2, 1000, 250, 50, 2200, {{1250, 99}, {2200, 99}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Times of the table count from a burn that starts at 1000.
    const int base = level.time - 1000;
    gentity *attacker = G_Spawn();
    gentity *ent = Target(c.eType);
    Burn(ent, static_cast<int>(attacker - g_entities), c.damage, c.duration, c.interval);
    size_t next = 0;
    for (int t = 1000 + c.frameStep; t <= c.until; t += c.frameStep) {
      G_RunFrame(base + t);
      ASSERT_TRUE(ent->inuse);
      while (next < c.expect.size() && c.expect[next].time <= t) {
        if (c.expect[next].time == t) {
          EXPECT_EQ(ent->health, c.expect[next].health) << "at " << t;
        }
        ++next;
      }
    }
    EXPECT_EQ(next, c.expect.size());
    EXPECT_EQ(Flame_BurnSlots(static_cast<int>(ent - g_entities))->startTime, 0) << "the window ended";
    G_FreeEntity(ent);
    G_FreeEntity(attacker);
  }
}

TEST_F(BurnThink, WhoIsBurnedAndWhoBurnsThem) {
  struct Case {
    const char *what;
    int health;
    bool attackerLeft;
    int healthAfter;
  } cases[] = {
      {"a dead entity without a destructible takes no more", -1, false, -1},
      {"an attacker who left burns on as the world", 100, true, 96},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *attacker = G_Spawn();
    gentity *ent = Target(ET_GENERAL, c.health);
    Burn(ent, static_cast<int>(attacker - g_entities), 5, 300, 300);
    if (c.attackerLeft) G_FreeEntity(attacker);
    for (int t = 50; t <= 400; t += 50) G_RunFrame(level.time + 50);
    EXPECT_EQ(ent->health, c.healthAfter);
    G_FreeEntity(ent);
    if (!c.attackerLeft) G_FreeEntity(attacker);
  }
}

// A weapon file's damage per tick may lie near the int's end: the ticks a long frame passed sum in
// 64 bits, held there (two of them overflowed the int, undefined, and on this machine wrapped to a
// sum below 0 that dealt nothing).
TEST_F(BurnThink, TicksNearTheIntsEndSumHeldThere) {
  gentity *attacker = G_Spawn();
  gentity *ent = Target(ET_GENERAL, 2147483000);
  Burn(ent, static_cast<int>(attacker - g_entities), 2147483600, 1000, 250);
  G_RunFrame(level.time + 500);
  EXPECT_LE(ent->health, 0) << "two ticks of nearly the int's end";
  if (ent->inuse) G_FreeEntity(ent);
  G_FreeEntity(attacker);
}

TEST_F(BurnThink, AFreedEntitysNumberStartsWithoutBurns) {
  gentity *ent = Target(ET_GENERAL);
  const int number = static_cast<int>(ent - g_entities);
  Burn(ent, 0, 5, 3000, 300);
  G_FreeEntity(ent);
  const flame_burn_slot_t *slot = Flame_BurnSlots(number);
  EXPECT_EQ(slot->startTime, 0);
  EXPECT_EQ(slot->damagePerTick, 0);
  gentity *next = Target(ET_GENERAL);
  for (int t = 50; t <= 700; t += 50) G_RunFrame(level.time + 50);
  EXPECT_EQ(next->health, 100);
  G_FreeEntity(next);
}

}  // namespace
