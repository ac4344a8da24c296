// The game frame: the level clock, event entities, due thinks, the parent-first entity run, the
// entity types' runs, loop-sound fades, timed frees, the players' per-frame upkeep, damage areas,
// objectives and the entity handler table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "fixtures/drop_error.h"
#include "fixtures/game_world_fixture.h"
#include "fixtures/print_capture.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Drives the game frame over a small loaded room and checks what it leaves in the level, the
// entities and the player's client. A test takes an entity from the pool or the player of slot 0,
// sets the fields that steer one rule, then calls G_RunFrame with an absolute level time or calls
// a single step such as G_RunEntity or G_RunAreaDamage directly. The level, the entities and the
// clients are globals, so table-driven tests must free or reset what one case leaves before the
// next begins. The handler table is checked last, first as plain data and then through a few of
// its operations.
class GameFrame : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "g_frame_room");
    G_InitEntityPool();
    // The first test expects this value as previousTime. Starting above 0 also matters because a
    // nextthink of 0 means that none is set.
    level.time = 1000;
  }

  // The player entity of slot 0 with a fresh client, in a game of two slots.
  gentity *Player() {
    // Cases that mix players with other entities set this back to 0 after each pass, so that only
    // a case which calls Player() has client slots.
    level.maxclients = 2;
    gentity *ent = &g_entities[0];
    g_clients[0] = {};
    ent->client = &g_clients[0];
    G_InitGentity(ent);
    return ent;
  }

  void TearDown() override {
    // Player() points slot 0 at g_clients and nothing else in this fixture undoes that, so the
    // pointers are cleared before the base class tears the world down.
    for (int i = 0; i < CLIENT_SLOT_COUNT; ++i) g_entities[i].client = nullptr;
    GameWorldTest::TearDown();
  }
};

TEST_F(GameFrame, TheLevelClockAdvancesToTheGivenTime) {
  const int frame = level.framenum;
  G_RunFrame(1050);
  EXPECT_EQ(level.framenum, frame + 1);
  EXPECT_EQ(level.previousTime, 1000);
  EXPECT_EQ(level.time, 1050);
  // The frame time is the difference of the two clocks: 1050 - 1000 = 50.
  EXPECT_EQ(level.frameTime, 50);
  EXPECT_EQ(level.currentEntityThink, -1);
}

// The delay must be exceeded, not just reached: with an event at 1000, a frame at 1300 leaves the
// entity alone and one at 1301 acts on it. The clock is not reset between cases, so each event
// time is taken from the current level.time.
TEST_F(GameFrame, EventEntitiesAreFreedOrUnlinkedOnlyAfterTheDelay) {
  struct Case {
    const char *what;
    int elapsed;  // level time of the frame minus the entity's last event time
    bool unlinkInstead;
    bool done;
  } cases[] = {
      {"free, at the delay", 300, false, false},
      {"free, one ms past", 301, false, true},
      {"unlink, at the delay", 300, true, false},
      {"unlink, one ms past", 301, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *ent = G_Spawn();
    ent->contents = 1;
    SV_LinkEntity(ent);
    ent->lastEventTime = level.time;
    (c.unlinkInstead ? ent->unlinkAfterEvent : ent->freeAfterEvent) = 1;
    G_RunFrame(level.time + c.elapsed);
    if (c.unlinkInstead) {
      EXPECT_TRUE(ent->inuse);
      // Unlinking clears its own request flag and leaves the entity in use, which is why this
      // branch can free it without a check while the other one must look at inuse first.
      EXPECT_EQ(ent->unlinkAfterEvent == 0, c.done);
      EXPECT_EQ(ent->linked == 0, c.done);
      G_FreeEntity(ent);
    } else {
      EXPECT_EQ(!ent->inuse, c.done);
      if (ent->inuse) G_FreeEntity(ent);
    }
  }
}

TEST_F(GameFrame, AThinkRunsWhenDueAndAMissingOneIsADropError) {
  struct Case {
    const char *what;
    int handler;
    int nextthinkFromNow;  // relative to the frame's time; 0 means none set
    const char *error;
    bool freed;
  } cases[] = {
      {"no think set", 0, 0, "<none>", false},
      {"not yet due", 0, 60, "<none>", false},
      {"due without a think", 0, -10, "NULL ent->think", false},
      {"due exactly, free on think", ENT_HANDLER_FREE_ON_THINK, 50 - 50, "<none>", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *ent = G_Spawn();
    ent->handler = static_cast<uint8_t>(c.handler);
    const int frameTime = level.time + 50;
    // The condition groups as (offset or freed) ? time : 0. The freed flag is needed because the
    // last case has an offset of 0 but must still get a think time, equal to the frame's time,
    // while the first case must stay at 0.
    ent->nextthink = c.nextthinkFromNow || c.freed ? frameTime + c.nextthinkFromNow : 0;
    EXPECT_EQ(DropError([&] { G_RunFrame(frameTime); }), c.error);
    EXPECT_EQ(!ent->inuse, c.freed);
    // Only the missing-think case gets here. As nextthink is zeroed before the think is looked at,
    // the same error does not come up again for this entity in the next frame.
    if (!c.freed && std::string(c.error) != "<none>") {
      EXPECT_EQ(ent->nextthink, 0) << "cleared before the call";
    }
    if (ent->inuse) G_FreeEntity(ent);
  }
}

TEST_F(GameFrame, AParentRunsBeforeItsChildAndEachOnlyOnce) {
  gentity *child = G_Spawn();
  gentity *parent = G_Spawn();
  // The order of the slots is the point of the test: with the child in the lower slot, a parent
  // that has already run can only have been run on the child's behalf.
  ASSERT_LT(child, parent);
  tag_info_t tag{};
  tag.parent = parent;
  child->tagInfo = &tag;
  parent->handler = ENT_HANDLER_FREE_ON_THINK;
  // Not yet due: running the child runs the parent, stamped with this frame.
  ++level.framenum;
  // G_RunEntity is called without G_RunFrame here, so the test moves the clock by hand. The frame
  // number has to move too, as it is what lastRunFrame is held against.
  level.time += 50;
  parent->nextthink = level.time + 50;
  G_RunEntity(child);
  EXPECT_EQ(child->lastRunFrame, level.framenum);
  EXPECT_EQ(parent->lastRunFrame, level.framenum);
  // Due now, but already run in this frame: the parent's own turn does nothing.
  parent->nextthink = level.time;
  // The think is due at 1050 and the clock stands at 1050, so only the frame stamp keeps the
  // parent from being freed here.
  G_RunEntity(parent);
  EXPECT_TRUE(parent->inuse);
  // Next frame: the child, lower in number, runs first and takes its parent's due think with it.
  ++level.framenum;
  level.time += 50;
  // The clock is now 1100 and the parent's think time is still 1050, so the new frame number is
  // enough to let it run.
  G_RunEntity(child);
  EXPECT_FALSE(parent->inuse);
  // The tag is a local of this test and its parent has just been freed, so the link is taken off
  // before the child itself is freed.
  child->tagInfo = nullptr;
  G_FreeEntity(child);
}

TEST_F(GameFrame, EachEntityTypeTakesItsOwnRun) {
  // A due think of the delayed-removal row shows whether the type's run reached the think.
  struct Case {
    const char *what;
    int eType;
    bool client;
    bool physicsObject;
    bool thinks;
  } cases[] = {
      {"general", ET_GENERAL, false, false, true},
      {"missile", ET_MISSILE, false, false, true},
      {"item", ET_ITEM, false, false, true},
      {"player corpse", ET_PLAYER_CORPSE, false, false, true},
      {"actor corpse", ET_ACTOR_CORPSE, false, false, true},
      {"script mover", ET_SCRIPTMOVER, false, false, true},
      {"plane", ET_PLANE, false, false, true},
      {"primary light", ET_PRIMARY_LIGHT, false, false, true},
      {"physics object", ET_FX, false, true, true},
      {"a player: the client's own frame, no think here", ET_PLAYER, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *ent = c.client ? Player() : G_Spawn();
    ent->s.eType = c.eType;
    ent->physicsObject = c.physicsObject;
    ent->handler = ENT_HANDLER_FREE_ON_THINK;
    ent->nextthink = level.time + 50;
    G_RunFrame(level.time + 50);
    // The handler's think frees the entity, so an entity that is no longer in use is proof that
    // its think ran.
    EXPECT_EQ(!ent->inuse, c.thinks);
    if (ent->inuse) G_FreeEntity(ent);
    level.maxclients = 0;
  }
}

TEST_F(GameFrame, AFadingLoopSoundCountsUpByTheFrameTimeUntilItIsCleared) {
  struct Case {
    const char *what;
    // The upper 16 bits, read as a signed number, are the fade time still to go, and the lower 16
    // bits stay as they are. 0xFF9C is -100, and 50 ms later it is -50, or 0xFFCE. Once the count
    // reaches 0 or passes it, the whole value becomes 0. A positive upper half, such as 0x0020, is
    // not a fade, and a lower half of 0 is left alone even when the upper half is negative.
    int loopSound;
    int after;  // after a 50 ms frame
  } cases[] = {
      {"not fading", 0x00200005, 0x00200005},
      {"no sound", static_cast<int>(0xFF000000u), static_cast<int>(0xFF000000u)},
      {"fading, 100 ms left", static_cast<int>(0xFF9C0005u), static_cast<int>(0xFFCE0005u)},
      {"fading, 50 ms left: cleared", static_cast<int>(0xFFCE0005u), 0},
      {"fading, 10 ms left: cleared", static_cast<int>(0xFFF60005u), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *ent = G_Spawn();
    ent->s.loopSound = c.loopSound;
    G_RunFrame(level.time + 50);
    EXPECT_EQ(ent->s.loopSound, c.after);
    G_FreeEntity(ent);
  }
}

TEST_F(GameFrame, ATimedEntityIsFreedOnceItsTimePassedUnlessItIsAPlayerVehicleOrCorpse) {
  struct Case {
    const char *what;
    int eType;
    bool client;
    // The time must lie strictly in the past: in a frame at 1050 a time2 of 1049 frees the entity
    // and 1050 does not.
    int time2FromFrame;
    bool freed;
  } cases[] = {
      {"time passed", ET_GENERAL, false, -1, true}, {"time is now", ET_GENERAL, false, 0, false},
      {"vehicle", ET_VEHICLE, false, -1, false},    {"player corpse", ET_PLAYER_CORPSE, false, -1, false},
      {"player", ET_PLAYER, true, -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *ent = c.client ? Player() : G_Spawn();
    ent->s.eType = c.eType;
    ent->s.lerp.eFlags |= EF_TIMED_FREE;
    const int frameTime = level.time + 50;
    ent->s.time2 = frameTime + c.time2FromFrame;
    G_RunFrame(frameTime);
    EXPECT_EQ(!ent->inuse, c.freed);
    if (ent->inuse) G_FreeEntity(ent);
    level.maxclients = 0;
  }
}

TEST_F(GameFrame, APlayerIsMarkedWhileHisMoveIsControlled) {
  gentity *player = Player();
  player_state_t &ps = player->client->ps;
  for (const int flags : {0x8, 0x4, 0x800, 0x100000, 0x1, 0}) {
    SCOPED_TRACE(flags);
    ps.pm_flags = flags;
    // Reset on each pass so that a mark from the previous flags cannot carry over. The low bit is
    // there to show that the frame leaves other flags alone.
    ps.eFlags = 0x1;
    G_RunFrame(level.time + 50);
    // Of the values tried, 0x8, 0x4 and 0x100000 lie in the mask and set 0x20000, while 0x800, 0x1
    // and 0 do not.
    EXPECT_EQ(ps.eFlags & 0x20001, flags & 0x10800C ? 0x20001 : 0x1);
  }
}

TEST_F(GameFrame, TheIdentifiedClientIsForgottenOncePerNewLevelTime) {
  gentity *player = Player();
  player_state_t &ps = player->client->ps;
  ps.stats[3] = 7;
  G_RunFrame(level.time);  // the same time again
  EXPECT_EQ(ps.stats[3], 7);
  G_RunFrame(level.time + 50);
  EXPECT_EQ(ps.stats[3], -1);
  ps.stats[3] = 7;
  // With this bit set the value survives even a frame with a new level time.
  ps.otherFlags = 0x2;
  G_RunFrame(level.time + 50);
  EXPECT_EQ(ps.stats[3], 7);
}

TEST_F(GameFrame, DamageAreasHurtOncePerPeriodAndTrailingEndedOnesAreDropped) {
  gentity *player = Player();
  const vec3_t at = {100, 0, 0};
  G_SetOrigin(player, at);
  const int frameTime = level.time + 50;
  // origin, end time, radius squared, damage, period, means of death, weapon, attacker
  const area_damage_t ended = {{100, 0, 0}, frameTime, 100, 5, 200, 17, 0, 1};
  const area_damage_t far = {{300, 0, 0}, frameTime + 1000, 100, 5, 300, 17, 0, 1};
  // Reach is compared in squares: this area is 5 units from the player, and 25 is below 100, while
  // the far one is 200 units away, or 40000.
  const area_damage_t near = {{105, 0, 0}, frameTime + 1000, 100, 5, 400, 17, 0, 1};
  const area_damage_t nearShort = {{100, 5, 0}, frameTime + 1, 100, 5, 250, 17, 0, -1};
  struct Case {
    const char *what;
    std::vector<area_damage_t> areas;
    int nextDamageFromFrame;  // 0 = not hurt
    // Dropping works from the end of the list and stops at the first area still running. For
    // ended, near, ended, ended the count goes from 4 to 2, and the ended one in front of near
    // keeps its place.
    int countAfter;
  } cases[] = {
      {"none", {}, 0, 0},
      {"one ended, one out of reach", {ended, far}, 0, 2},
      {"ended before and after an area in reach", {ended, near, ended, ended}, 400, 2},
      {"overlapping areas each hit; the last one sets the period", {near, nearShort}, 250, 2},
      {"all ended", {ended, ended}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    player->nextAreaDamageTime = 0;
    level.areaDamageCount = static_cast<int>(c.areas.size());
    for (size_t i = 0; i < c.areas.size(); ++i) level.areaDamage[i] = c.areas[i];
    // Areas built with an end time equal to this clock already count as ended, whereas nearShort,
    // ending 1 ms later, still hurts.
    level.time = frameTime;
    G_RunAreaDamage(player);
    EXPECT_EQ(player->nextAreaDamageTime, c.nextDamageFromFrame ? frameTime + c.nextDamageFromFrame : 0);
    EXPECT_EQ(level.areaDamageCount, c.countAfter);
  }
  // Before the next damage time nothing happens, not even the dropping of ended areas.
  player->nextAreaDamageTime = frameTime + 10;
  level.areaDamage[0] = ended;
  level.areaDamageCount = 1;
  G_RunAreaDamage(player);
  EXPECT_EQ(player->nextAreaDamageTime, frameTime + 10);
  EXPECT_EQ(level.areaDamageCount, 1);
}

TEST_F(GameFrame, ObjectivesReachOnlyTheirTeamAndSquad) {
  gentity *player = Player();
  player->client->sess.sessionTeam = TEAM_ALLIES;
  struct Case {
    const char *what;
    int state, team, squad;
    bool copied;
  } cases[] = {
      {"any team", 1, 0, 0, true},
      {"the player's team", 2, TEAM_ALLIES, 0, true},
      {"the other team", 1, TEAM_AXIS, 0, false},
      {"a squad the player is not in", 1, 0, 3, false},
      {"off", 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    objective_t &mine = player->client->ps.objectives[5];
    mine = {};
    // Stale values that no case uses, so the checks can tell a field the frame wrote from one it
    // left alone.
    mine.state = 9;
    mine.icon = 77;
    objective_state_t &o = level.objectives[5];
    o = {};
    o.state = c.state;
    o.teamNum = c.team;
    o.squadNum = c.squad;
    o.origin[0] = 12;
    o.entNum = 40;
    o.icon = 3;
    G_RunFrame(level.time + 50);
    EXPECT_EQ(mine.state, c.copied ? c.state : 0);
    EXPECT_EQ(mine.icon, c.copied ? 3 : 77) << "only the state of a hidden one is touched";
    if (c.copied) {
      EXPECT_EQ(mine.origin[0], 12);
      EXPECT_EQ(mine.entNum, 40);
      EXPECT_EQ(mine.teamNum, c.team);
    }
  }
}

TEST_F(GameFrame, TheEntityListDvarPrintsEverySlotOnce) {
  SpineTestInitCommandsAndDvars();
  G_RegisterDvars();
  gentity *ent = G_Spawn();
  ent->s.eType = ET_SCRIPTMOVER;
  Dvar_SetBool(gameDvars.g_listEntity, true);
  std::string text;
  {
    PrintCapture capture;
    G_RunFrame(level.time + 50);
    text = capture.Text();
  }
  // The frame switches the dvar off again after printing, so the second frame below prints no
  // list.
  EXPECT_FALSE(gameDvars.g_listEntity->current.enabled);
  const std::string line = std::to_string(ent - g_entities) + ": 'ET_SCRIPTMOVER', 'noclass'\n";
  EXPECT_NE(text.find(line), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("1023: 'ET_GENERAL'\n"), std::string::npos);
  {
    PrintCapture capture;
    G_RunFrame(level.time + 50);
    EXPECT_EQ(capture.Text().find("ET_"), std::string::npos);
  }
  G_FreeEntity(ent);
}

// Needs no fixture, since it only reads the static table. The strings go by row number, so a row
// added or moved in the table must be matched here at the same position.
TEST(EntityHandlers, EachRowHasItsOperations) {
  // Which slots a row fills: T think, R reached, t touch, u use, p pain, d die, i entinfo,
  // c controller; no row has a blocked operation.
  const char *const rows[ENT_HANDLER_COUNT] = {
      "",  "tpdic", "Ttpdic", "Ti",   "ti",  "u",   "tu", "upd", "R", "Ri", "Tti",     "Ti",      "Ti", "dic",   "d",
      "c", "T",     "Tuc",    "Tuic", "Tti", "Tti", "ti", "u",   "R", "T",  "Ttupdic", "Ttupdic", "",   "Tpdic",
  };
  for (int row = 0; row < ENT_HANDLER_COUNT; ++row) {
    SCOPED_TRACE(row);
    const entity_handler_t &h = entityHandlers[row];
    // The letters are added in a fixed order, T R t u p d i c, and the strings above must keep to
    // it: a row with use, pain and die reads "upd".
    std::string have;
    if (h.think) have += 'T';
    if (h.reached) have += 'R';
    if (h.touch) have += 't';
    if (h.use) have += 'u';
    if (h.pain) have += 'p';
    if (h.die) have += 'd';
    if (h.entinfo) have += 'i';
    if (h.controller) have += 'c';
    EXPECT_EQ(have, rows[row]);
    EXPECT_EQ(h.blocked, nullptr);
    const bool missile = row == ENT_HANDLER_GRENADE || row == ENT_HANDLER_ROCKET;
    EXPECT_EQ(h.methodOfDeath != 0, missile);
  }
  EXPECT_EQ(entityHandlers[ENT_HANDLER_GRENADE].methodOfDeath, 3);
  EXPECT_EQ(entityHandlers[ENT_HANDLER_GRENADE].splashMethodOfDeath, 4);
  EXPECT_EQ(entityHandlers[ENT_HANDLER_ROCKET].methodOfDeath, 5);
  EXPECT_EQ(entityHandlers[ENT_HANDLER_ROCKET].splashMethodOfDeath, 6);
  EXPECT_EQ(entityHandlers[ENT_HANDLER_FREE_ON_THINK].think, G_FreeEntity);
  EXPECT_EQ(entityHandlers[ENT_HANDLER_GRENADE].touch, entityHandlers[ENT_HANDLER_ITEM].touch);
}

TEST_F(GameFrame, RowOperationsOfTheTableItself) {
  gentity *ent = G_Spawn();
  // A handler byte past the table has no operations, so a due think is the missing-think error.
  ent->handler = 200;
  EXPECT_EQ(G_GetEntityHandler(ent), &entityHandlers[ENT_HANDLER_NULL]);
  ent->nextthink = level.time;
  EXPECT_EQ(DropError([&] { G_RunThink(ent); }), "NULL ent->think");
  // A lasting effect stops showing at its think.
  ent->handler = ENT_HANDLER_TIMED_EFFECT;
  ent->s.lerp.eFlags = 0x11;
  // Has to be set again because running a think clears it.
  ent->nextthink = level.time;
  G_RunThink(ent);
  // Only bit 0x10 goes: 0x11 becomes 0x1.
  EXPECT_EQ(ent->s.lerp.eFlags, 0x1);
  // A hurt trigger's use switches it off and on again.
  ent->handler = ENT_HANDLER_TRIGGER_HURT;
  G_GetEntityHandler(ent)->use(ent, ent, ent);
  EXPECT_EQ(ent->handler, ENT_HANDLER_TRIGGER_HURT_OFF);
  // The handler is looked up afresh, because the first use moved the entity to another row, and it
  // is that row's use which switches it back.
  G_GetEntityHandler(ent)->use(ent, ent, ent);
  EXPECT_EQ(ent->handler, ENT_HANDLER_TRIGGER_HURT);
  G_FreeEntity(ent);
}

TEST_F(GameFrame, ATriggerIsNotQueuedWhileTheScriptsAreNotRunning) {
  gentity *a = G_Spawn();
  gentity *b = G_Spawn();
  G_Trigger(a, b);
  EXPECT_EQ(level.pendingTriggerListSize, 0);
  G_FreeEntity(a);
  G_FreeEntity(b);
}

}  // namespace
