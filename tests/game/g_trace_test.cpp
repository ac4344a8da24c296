// Traces for game code through the linked world (the pass entity skipped, its owner's other
// entities too), the sight test, and the world-access operations on game entities.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/game_world_fixture.h"
#include "game/game_public.h"
#include "server/server_public.h"

namespace {

using fixtures::CONTENTS_BODY;
using fixtures::CONTENTS_SOLID;

// Drops a body-contents box into a one-room map and runs game traces, sight tests and entity
// operations against it. Each test starts from a new world and entity pool, and the box spans z 40
// to 60 above a floor at z 0, so expected hits can be worked out by hand. The box is named by its
// index in g_entities, which the tests pass as the entity to skip.
class GameTrace : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "g_trace_room");
    G_InitEntityPool();
    const vec3_t at = {0, 0, 50};
    const vec3_t mins = {-10, -10, -10};
    const vec3_t maxs = {10, 10, 10};
    box_ = SpawnBox(at, mins, maxs, CONTENTS_BODY);
  }
  gentity *box_ = nullptr;
};

TEST_F(GameTrace, TracesHitTheWorldAndLinkedEntitiesButNotThePassEntity) {
  const vec3_t start = {0, 0, 100};
  const vec3_t end = {0, 0, -100};
  const int mask = CONTENTS_SOLID | CONTENTS_BODY;
  const int boxNum = static_cast<int>(box_ - g_entities);
  struct Case {
    const char *what;
    int pass;
    int mask;
    // The line runs 200 units down from z 100: the box top is 40 units along, 40 / 200 = 0.2, and
    // the floor 100 units along, 0.5.
    float fraction;  // the box top is at z 60, the floor at z 0
  } cases[] = {
      {"the box first", ENTITY_NONE, mask, 0.2f},
      {"the box passed: the floor", boxNum, mask, 0.5f},
      {"the box's contents not asked for", ENTITY_NONE, CONTENTS_SOLID, 0.5f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    trace_t point, located, box;
    G_PointTrace(&point, start, end, c.pass, c.mask, 0);
    EXPECT_NEAR(point.fraction, c.fraction, 0.002f);
    G_LocationalTrace(&located, start, end, c.pass, c.mask, 0);
    EXPECT_NEAR(located.fraction, c.fraction, 0.002f);
    const vec3_t mins = {-2, -2, -2}, maxs = {2, 2, 2};
    G_Trace(&box, start, mins, maxs, end, c.pass, c.mask, 0, 0);
    // The swept box reaches 2 units below its centre, so it touches 2 / 200 = 0.01 sooner than the
    // line does.
    EXPECT_NEAR(box.fraction, c.fraction - 0.01f, 0.002f) << "a box stops its half size earlier";
  }
}

TEST_F(GameTrace, SightIsBlockedByTheWorldOrAnEntityThatIsNotPassed) {
  const int boxNum = static_cast<int>(box_ - g_entities);
  // The level line crosses the room at z 50, through the middle of the box; the third point lies
  // under the floor.
  const vec3_t left = {-100, 0, 50}, right = {100, 0, 50}, below = {0, 0, -50};
  const int mask = CONTENTS_SOLID | CONTENTS_BODY;
  EXPECT_FALSE(G_SightTrace(left, right, ENTITY_NONE, ENTITY_NONE, mask));
  // Either of the two pass arguments is enough to see past the box.
  EXPECT_TRUE(G_SightTrace(left, right, boxNum, ENTITY_NONE, mask));
  EXPECT_TRUE(G_SightTrace(left, right, ENTITY_NONE, boxNum, mask));
  EXPECT_TRUE(G_SightTrace(left, right, ENTITY_NONE, ENTITY_NONE, CONTENTS_SOLID));
  // The box is passed here, so only the floor is left to block the line.
  EXPECT_FALSE(G_SightTrace(left, below, boxNum, ENTITY_NONE, mask)) << "through the floor";
}

TEST_F(GameTrace, WorldAccessOperationsReadTheGameEntities) {
  const int boxNum = static_cast<int>(box_ - g_entities);
  vec3_t origin = {1, 2, 3};
  EXPECT_TRUE(G_GetEntityOrigin(boxNum, origin));
  EXPECT_EQ(origin[2], 50);
  G_FreeEntity(box_);
  // A marker value: a failed lookup must return false and also leave the caller's vector as it
  // was.
  origin[2] = 7;
  EXPECT_FALSE(G_GetEntityOrigin(boxNum, origin));
  EXPECT_EQ(origin[2], 7) << "left alone";
  // Numbers just outside the pool at both ends are refused.
  EXPECT_FALSE(G_GetEntityOrigin(-1, origin));
  EXPECT_FALSE(G_GetEntityOrigin(GENTITY_COUNT, origin));

  // The client pointer makes the difference between entities 3 and 4; it is taken away again
  // below.
  g_entities[3].client = &g_clients[3];
  EXPECT_FALSE(G_IsNotClientEntity(3));
  EXPECT_TRUE(G_IsNotClientEntity(4));
  g_entities[3].client = nullptr;

  gentity *parent = G_Spawn();
  gentity *child = G_Spawn();
  const vec3_t angles = {0, 90, 0};
  ASSERT_TRUE(
      G_LinkToEntityTag(static_cast<int>(child - g_entities), static_cast<int>(parent - g_entities), 0, angles));
  ASSERT_NE(child->tagInfo, nullptr);
  EXPECT_EQ(child->tagInfo->parent, parent);
  // A yaw of 90 gives a forward row of (cos 90, sin 90, 0) = (0, 1, 0), compared with a tolerance
  // because the float cosine is not exactly zero.
  EXPECT_NEAR(child->tagInfo->axis[0][1], 1, 1e-6f);  // forward turned to +y
  EXPECT_NEAR(child->tagInfo->axis[0][0], 0, 1e-6f);
  for (float f : child->tagInfo->axis[3]) EXPECT_EQ(f, 0);
  // A cycle is refused and leaves no link.
  EXPECT_FALSE(
      G_LinkToEntityTag(static_cast<int>(parent - g_entities), static_cast<int>(child - g_entities), 0, angles));
  EXPECT_EQ(parent->tagInfo, nullptr);
  // The link is undone before either end is freed.
  G_EntUnlink(child);
  G_FreeEntity(child);
  G_FreeEntity(parent);
}

}  // namespace
