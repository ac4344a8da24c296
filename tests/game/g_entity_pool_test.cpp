// The entity pool: delayed reuse, the reserved rings, the free queue, freeing with its clean-up,
// safe handles, temporary event entities and the event rings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures/drop_error.h"
#include "fixtures/game_world_fixture.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Drives the entity pool directly inside a loaded room map, moving level.time by hand to step over
// the reuse delay. Spawning takes an old enough slot from the head of the free queue or else a
// fresh one, and freeing cleans the entity, counts the use and appends general slots to the queue.
// Handles and flags connect entities, so freeing one also has to reach those that refer to it. The
// later cases cover event entities, event rings, lookup by class name and random numbers.
class EntityPool : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "g_pool_room");
  }
  int Number(const gentity *ent) { return static_cast<int>(ent - g_entities); }
  // Follows the queue from its head, so the result lists slots in the order in which they come up
  // for reuse.
  std::vector<int> FreeQueue() {
    std::vector<int> queue;
    for (gentity *e = level.firstFreeEnt; e; e = e->nextFree) queue.push_back(Number(e));
    return queue;
  }
};

TEST_F(EntityPool, FreedSlotsWaitBeforeReuseUnlessThePoolIsNearlyFull) {
  struct Case {
    const char *what;
    int elapsed;       // ms between the free and the next spawn
    int usedSlots;     // num_entities before the free
    bool reusesFreed;  // the next spawn takes the freed slot
  } cases[] = {
      {"at once", 0, 100, false},
      {"just before the delay", ENTITY_REUSE_DELAY_MS - 1, 100, false},
      {"after the delay", ENTITY_REUSE_DELAY_MS, 100, true},
      {"at once with 1022 slots in use", 0, ENTITY_WORLD, true},
  };
  // Each case starts with an empty pool and a fresh clock, so slots freed by the case before
  // cannot be picked up.
  for (const Case &c : cases) {
    G_InitEntityPool();
    level.time = 1000;
    while (level.num_entities < c.usedSlots) G_Spawn();
    gentity *victim = &g_entities[FIRST_GENERAL_ENTITY + 3];
    G_FreeEntity(victim);
    EXPECT_EQ(FreeQueue(), std::vector<int>({Number(victim)})) << c.what;
    level.time += c.elapsed;
    gentity *next = G_Spawn();
    // One millisecond short of the delay the spawn still takes a fresh slot; at exactly the delay
    // it takes the freed one. With 1022 slots in use no fresh slot is left, so the delay is given
    // up.
    EXPECT_EQ(next == victim, c.reusesFreed) << c.what;
    EXPECT_TRUE(next->inuse) << c.what;
    EXPECT_EQ(next->s.number, Number(next)) << c.what;
    EXPECT_EQ(next->birthtime, level.time) << c.what;
    EXPECT_EQ(next->classname, entityConstStrings.noclass) << c.what;
    if (c.reusesFreed) {
      EXPECT_TRUE(FreeQueue().empty()) << c.what;
    }
  }
}

TEST_F(EntityPool, FreeQueueKeepsOrderAndUseCountSurvivesTheClear) {
  gentity *a = G_Spawn(), *b = G_Spawn();
  a->health = 50;
  a->flags = FL_GOD;
  G_FreeEntity(b);
  G_FreeEntity(a);
  EXPECT_EQ(FreeQueue(), std::vector<int>({Number(b), Number(a)}));
  // The use count is the field that outlives the clearing: freeing raises it, and a second life of
  // the slot goes on from there, to 2 at the end of this test.
  EXPECT_EQ(a->useCount, 1);
  EXPECT_EQ(a->health, 0);
  EXPECT_EQ(a->flags, 0);
  EXPECT_EQ(a->inuse, 0);
  EXPECT_EQ(a->lastEventTime, level.time);
  // Moves past the delay for both slots at once, so the spawns below show queue order alone: b was
  // freed first and comes back first.
  level.time += ENTITY_REUSE_DELAY_MS;
  EXPECT_EQ(G_Spawn(), b);
  EXPECT_EQ(G_Spawn(), a);
  G_FreeEntity(a);
  EXPECT_EQ(a->useCount, 2);
}

TEST_F(EntityPool, ClientAndRingSlotsNeverEnterTheFreeQueue) {
  // The first and last client slots, and one slot in each of the two rings.
  for (int number : {0, 63, PLAYER_CLONE_RING_FIRST, ACTOR_CORPSE_RING_FIRST + 7}) {
    gentity *ent = &g_entities[number];
    // Sets the slot up directly, since G_Spawn hands out general slots and would not return these.
    G_InitGentity(ent);
    G_FreeEntity(ent);
    EXPECT_TRUE(FreeQueue().empty()) << number;
    EXPECT_EQ(ent->useCount, 1) << number;
  }
  for (int i = 0; i < 20; ++i) EXPECT_GE(Number(G_Spawn()), FIRST_GENERAL_ENTITY);
}

TEST_F(EntityPool, RingsTakeTheirSlotsInTurnAndToggleTheNewEntityBit) {
  std::vector<int> clones, corpses;
  // Two turns more than a ring has slots, so both cursors wrap and take their first two slots
  // again.
  for (int i = 0; i < RESERVED_RING_SIZE + 2; ++i) {
    clones.push_back(Number(G_SpawnPlayerClone()));
    corpses.push_back(Number(G_SpawnActorCorpse()));
  }
  EXPECT_EQ(clones, std::vector<int>({64, 65, 66, 67, 68, 69, 70, 71, 64, 65}));
  EXPECT_EQ(corpses, std::vector<int>({72, 73, 74, 75, 76, 77, 78, 79, 72, 73}));
  // Slot 64 was taken twice: its first occupant was freed and the bit toggled back and forth.
  gentity *clone = &g_entities[PLAYER_CLONE_RING_FIRST + 2];
  // Slot 66 was taken once, so its bit went from clear to set.
  EXPECT_EQ(clone->s.lerp.eFlags, EF_RING_TOGGLE);
  EXPECT_EQ(clone->s.lerp.useCount, clone->useCount + 1);
  struct Case {
    int oldFlags;
    int newFlags;
  } cases[] = {{0, EF_RING_TOGGLE}, {EF_RING_TOGGLE, 0}, {0x7fff & ~EF_RING_TOGGLE, EF_RING_TOGGLE}, {-1, 0}};
  for (const Case &c : cases) {
    // Puts the cursor on the slot prepared here, which the next corpse then takes. Of the old
    // flags just the toggle bit matters, inverted: 0x7fff without it gives the bit alone, and -1
    // gives 0.
    level.actorCorpseCursor = 4;
    g_entities[ACTOR_CORPSE_RING_FIRST + 4].s.lerp.eFlags = c.oldFlags;
    const int useCount = g_entities[ACTOR_CORPSE_RING_FIRST + 4].useCount;
    gentity *corpse = G_SpawnActorCorpse();
    EXPECT_EQ(corpse->s.lerp.eFlags, c.newFlags) << c.oldFlags;
    EXPECT_EQ(corpse->useCount, useCount + 1) << "the previous occupant was freed";
  }
}

TEST_F(EntityPool, NoFreeSlotDumpsTheEntitiesAndDrops) {
  level.time = 0;
  while (level.num_entities < ENTITY_WORLD) G_Spawn();
  // Static because the flush callback is a lambda without captures, as a plain function pointer
  // requires, and can reach only such storage. It is cleared for when the test is repeated in one
  // process.
  static std::string printed;
  printed.clear();
  static char buffer[4096];
  Com_BeginRedirect(buffer, sizeof(buffer), [](char *text) { printed += text; });
  const std::string error = DropError([] { G_Spawn(); });
  Com_EndRedirect();
  // Adds the text found in the buffer after the redirect ends to the flushed parts. The searches
  // below just need a line to be present, so a piece that arrives twice does no harm.
  printed += buffer;
  EXPECT_EQ(error, "\x15G_Spawn: no free entities");
  EXPECT_NE(printed.find("   0: '', origin: 0.000000 0.000000 0.000000\n"), std::string::npos);
  // 1021 is the last slot below the world's, so the dump runs to the end of the general slots.
  EXPECT_NE(printed.find("1021: 'noclass', origin:"), std::string::npos);
}

TEST_F(EntityPool, HandlesAreClearedWhenTheirTargetIsFreed) {
  gentity *target = G_Spawn(), *a = G_Spawn(), *b = G_Spawn();
  const int freeNodes = EntHandle_FreeNodeCount();
  EntHandle_SetEnt(&a->parent, target);
  EntHandle_SetEnt(&b->ownerNum, target);
  EXPECT_EQ(EntHandle_GetEnt(&a->parent), target);
  // A handle stores the entity's number plus one, which leaves 0 to mean no entity.
  EXPECT_EQ(a->parent.number, Number(target) + 1);
  // Pointing a handle at the entity it names again changes nothing.
  const ent_handle_t before = b->ownerNum;
  EntHandle_SetEnt(&b->ownerNum, target);
  EXPECT_EQ(b->ownerNum.number, before.number);
  EXPECT_EQ(b->ownerNum.link, before.link);
  // Two handles hold two nodes; setting the second to the same target again took no third.
  EXPECT_EQ(EntHandle_FreeNodeCount(), freeNodes - 2);
  // Re-pointing at another entity moves the node; clearing returns it.
  EntHandle_SetEnt(&a->missileTarget, b);
  EntHandle_SetEnt(&a->missileTarget, target);
  EXPECT_EQ(EntHandle_FreeNodeCount(), freeNodes - 3);
  G_FreeEntity(target);
  for (const ent_handle_t *h : {&a->parent, &b->ownerNum, &a->missileTarget}) {
    EXPECT_EQ(h->number, 0);
    EXPECT_EQ(h->link, 0);
    EXPECT_EQ(EntHandle_GetEnt(h), nullptr);
  }
  EXPECT_EQ(EntHandle_FreeNodeCount(), freeNodes);
  // Freeing an entity releases the handles it holds itself.
  EntHandle_SetEnt(&a->ownerNum, b);
  G_FreeEntity(a);
  EXPECT_EQ(EntHandle_FreeNodeCount(), freeNodes);
  EntHandle_SetEnt(&b->parent, nullptr);
  EXPECT_EQ(b->parent.number, 0);
}

TEST_F(EntityPool, HandlePoolExhaustionIsADropError) {
  // One handle more than there are nodes to give, so the last assignment is the one that fails.
  // Being static, the vector is usable in the lambda without a capture.
  static std::vector<ent_handle_t> handles(ENT_HANDLE_COUNT);
  gentity *target = G_Spawn();
  const std::string error = DropError([target] {
    for (ent_handle_t &h : handles) EntHandle_SetEnt(&h, target);
  });
  // The literal is split because a hex escape takes in every hex digit that follows, and the E of
  // the message would be read as one.
  EXPECT_EQ(error, "\x15"
                   "ENT_HANDLE_COUNT exceeded - increase size");
  EXPECT_EQ(EntHandle_FreeNodeCount(), 0);
  EntHandle_FreeEntityList(Number(target));
  EXPECT_EQ(EntHandle_FreeNodeCount(), ENT_HANDLE_COUNT - 1);
  // Stops before the last handle, whose assignment was cut short by the error.
  for (int i = 0; i < ENT_HANDLE_COUNT - 1; ++i) EXPECT_EQ(handles[i].number, 0);
}

TEST_F(EntityPool, TempEntityCarriesItsEventAtASnappedPoint) {
  level.time = 2500;
  const float origin[3] = {1.9f, -1.9f, 0.5f};
  gentity *e = G_TempEntity(origin, EV_SOUND_ALIAS);
  EXPECT_EQ(e->s.eType, 24);
  EXPECT_EQ(e->s.eType, static_cast<int>(ET_FIRST_EVENT) + static_cast<int>(EV_SOUND_ALIAS));
  EXPECT_STREQ(Scr_StringIdToText(e->classname, SCRIPTINSTANCE_SERVER), "tempEntity");
  // The fraction is cut towards zero: -1.9 becomes -1, where rounding down would give -2.
  const float snapped[3] = {1, -1, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e->currentOrigin[i], snapped[i]);
    EXPECT_EQ(e->s.lerp.pos.trBase[i], snapped[i]);
    EXPECT_EQ(e->s.lerp.pos.trDelta[i], 0.0f);
  }
  EXPECT_EQ(e->s.lerp.pos.trType, 0);
  EXPECT_EQ(e->eventTime, 2500);
  EXPECT_EQ(e->lastEventTime, 2500);
  EXPECT_EQ(e->freeAfterEvent, 1);
  EXPECT_EQ(e->linked, 1);
}

// The point of a script's or a map entity's event may be no number or lie past the int range: it is
// snapped held at the int's ends, no number to 0 (the conversion to an int was undefined).
TEST_F(EntityPool, TempEntitySnapsAnyPointWithinTheIntRange) {
  const float origin[3] = {std::nanf(""), 3e9f, -1e20f};
  gentity *e = G_TempEntity(origin, EV_SOUND_ALIAS);
  // The greatest int, 2147483647, has no exact float and becomes 2147483648, which is why the
  // upper end reads one higher.
  const float snapped[3] = {0.0f, 2147483648.0f, -2147483648.0f};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e->currentOrigin[i], snapped[i]) << i;
}

TEST_F(EntityPool, EventRingsWrapInEntityAndPlayerStates) {
  gentity *ent = G_Spawn();
  level.time = 700;
  // The ring has four places and the sequence number picks one by its low two bits, so the fifth
  // event lands in place 0 again.
  for (int i = 1; i <= 5; ++i) G_AddEvent(ent, EV_FIRE_WEAPON + i, 1000u + i);
  EXPECT_EQ(ent->s.eventSequence, 5);
  EXPECT_EQ(ent->s.events[0], EV_FIRE_WEAPON + 5) << "a fifth event overwrites the first";
  EXPECT_EQ(ent->s.eventParms[0], 1005) << "values are stored whole";
  EXPECT_EQ(ent->s.events[1], EV_FIRE_WEAPON + 2);
  EXPECT_EQ(ent->eventTime, 700);
  ent->s.eventSequence = 255;
  G_AddEvent(ent, EV_JUMP, 0);
  // The sequence number wraps after 255. The event itself went to place 3, the low two bits of
  // 255.
  EXPECT_EQ(ent->s.eventSequence, 0);
  EXPECT_EQ(ent->s.events[3], EV_JUMP);

  gentity *player = &g_entities[3];
  G_InitGentity(player);
  player->client = &g_clients[3];
  G_AddEvent(player, EV_JUMP, 7);
  EXPECT_EQ(player->client->ps.eventSequence, 1);
  EXPECT_EQ(player->client->ps.events[0], EV_JUMP);
  EXPECT_EQ(player->s.eventSequence, 0) << "a player's events go to its player state";
  level.time = 900;
  G_AddClientStateEvent(player, 0x1FF, 0x1234);
  // Here event and value are cut to their low byte, 0x1FF to 0xFF and 0x1234 to 0x34, while
  // G_AddEvent kept 1005 whole above.
  EXPECT_EQ(player->client->ps.events[1], 0xFF);
  EXPECT_EQ(player->client->ps.eventParms[1], 0x34);
  EXPECT_EQ(player->eventTime, 700) << "client-state events leave the times";
  G_AddClientStateEvent(player, EV_NONE, 1);
  G_AddClientStateEvent(ent, EV_JUMP, 1);
  // Neither call counted: EV_NONE is ignored, and so is an entity that has no client.
  EXPECT_EQ(player->client->ps.eventSequence, 2);
  EXPECT_EQ(ent->s.eventSequence, 0);
  // The client link was made by hand, so it is taken off again before the fixture tears the world
  // down.
  player->client = nullptr;
}

TEST_F(EntityPool, FreeingClearsReferencesByFlags) {
  gentity *ground = G_Spawn(), *rider = G_Spawn();
  rider->s.groundEntityNum = Number(ground);
  // The flag marks an entity that others stand on, and FL_OWNS_TURRET below does the same for a
  // turret's owner. The test sets flag and reference together, as freeing goes by both.
  ground->flags = FL_GROUND_REFERENCED;
  gentity *owner = G_Spawn(), *turret = G_Spawn();
  turret->s.eType = ET_MG42;
  turret->canDamage = 1;
  EntHandle_SetEnt(&turret->ownerNum, owner);
  owner->flags = FL_OWNS_TURRET;
  G_FreeEntity(ground);
  G_FreeEntity(owner);
  EXPECT_EQ(rider->s.groundEntityNum, ENTITY_NONE);
  EXPECT_EQ(turret->canDamage, 0);
  // The turret is not freed along with its owner; it loses its damage and is marked to go after
  // its event.
  EXPECT_EQ(turret->freeAfterEvent, 1);
}

TEST_F(EntityPool, FindByClassnameAndRandomInt) {
  gentity *a = G_Spawn();
  const uint16_t name = Scr_InternString("info_player_start", SCRIPTINSTANCE_SERVER, 0);
  Scr_SetStringSlot(SCRIPTINSTANCE_SERVER, name, &a->classname);
  EXPECT_EQ(G_FindEntityByClassname(name), a);
  // An id of 0 matches nothing, even though entities without a class name exist.
  EXPECT_EQ(G_FindEntityByClassname(0), nullptr);
  G_FreeEntity(a);
  EXPECT_EQ(G_FindEntityByClassname(name), nullptr);
  // A fixed seed makes the 200 draws the same in each run.
  Com_SRand(12345);
  for (int i = 0; i < 200; ++i) {
    const int r = G_RandomInt(-3, 4);
    EXPECT_GE(r, -3);
    EXPECT_LT(r, 4);
  }
  // The upper end is excluded, so this range is empty, and the lower end comes back.
  EXPECT_EQ(G_RandomInt(5, 5), 5);
}

}  // namespace
