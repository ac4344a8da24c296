// The game frame: the level clock, event entities, due thinks and the parent-first entity run.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/drop_error.h"
#include "fixtures/game_world_fixture.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

class GameFrame : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "g_frame_room");
    G_InitEntityPool();
    level.time = 1000;
  }
};

TEST_F(GameFrame, TheLevelClockAdvancesToTheGivenTime) {
  const int frame = level.framenum;
  G_RunFrame(1050);
  EXPECT_EQ(level.framenum, frame + 1);
  EXPECT_EQ(level.previousTime, 1000);
  EXPECT_EQ(level.time, 1050);
  EXPECT_EQ(level.frameTime, 50);
  EXPECT_EQ(level.currentEntityThink, -1);
}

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
    ent->nextthink = c.nextthinkFromNow || c.freed ? frameTime + c.nextthinkFromNow : 0;
    EXPECT_EQ(DropError([&] { G_RunFrame(frameTime); }), c.error);
    EXPECT_EQ(!ent->inuse, c.freed);
    if (!c.freed && std::string(c.error) != "<none>") {
      EXPECT_EQ(ent->nextthink, 0) << "cleared before the call";
    }
    if (ent->inuse) G_FreeEntity(ent);
  }
}

TEST_F(GameFrame, AParentRunsBeforeItsChildAndEachOnlyOnce) {
  gentity *child = G_Spawn();
  gentity *parent = G_Spawn();
  ASSERT_LT(child, parent);
  tag_info_t tag{};
  tag.parent = parent;
  child->tagInfo = &tag;
  parent->handler = ENT_HANDLER_FREE_ON_THINK;
  // Not yet due: running the child runs the parent, stamped with this frame.
  ++level.framenum;
  level.time += 50;
  parent->nextthink = level.time + 50;
  G_RunEntity(child);
  EXPECT_EQ(child->lastRunFrame, level.framenum);
  EXPECT_EQ(parent->lastRunFrame, level.framenum);
  // Due now, but already run in this frame: the parent's own turn does nothing.
  parent->nextthink = level.time;
  G_RunEntity(parent);
  EXPECT_TRUE(parent->inuse);
  // Next frame: the child, lower in number, runs first and takes its parent's due think with it.
  ++level.framenum;
  level.time += 50;
  G_RunEntity(child);
  EXPECT_FALSE(parent->inuse);
  child->tagInfo = nullptr;
  G_FreeEntity(child);
}

}  // namespace
