// A client in this process joins a dedicated server on the demo map whose sliding door moves back
// and forth: every frame the client's scene holds the door as a brush model at the place the
// server's trajectory gives it for the client-game time, and the door travels. A test binary of
// its own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_entities.h"
#include "fixtures/in_process_client.h"

namespace {

constexpr int CLIENT_STATE_ACTIVE = 10;
constexpr int BRUSH_MODEL_SOLID = 0xffffff;

const entity_state_t *FindDoor(const cg_snapshot_t *snap) {
  for (int i = 0; i < snap->numEntities && i < CG_MAX_SNAPSHOT_ENTITIES; ++i)
    if (snap->entities[i].eType == ET_SCRIPTMOVER && snap->entities[i].solid == BRUSH_MODEL_SOLID) return &snap->entities[i];
  return nullptr;
}

class DoorEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_door_server_", "", "+set demo_slideDoor 1", {{"name", "Doorman"}});
  }
};

TEST_F(DoorEndToEnd, TheSlidingDoorIsDrawnAsABrushModelWhereTheServerMovesIt) {
  bool joined = false;
  for (int frame = 0; frame < 3000 && !joined; ++frame) {
    Com_RunFrame();
    joined = clientUIActives[0].connectionState == CLIENT_STATE_ACTIVE && cgArray[0].nextSnap && FindDoor(cgArray[0].nextSnap);
  }
  ASSERT_TRUE(joined) << server_->Output();
  float lowest = 1e30f, highest = -1e30f;
  int framesChecked = 0;
  for (int frame = 0; frame < 1500 && framesChecked < 200; ++frame) {
    const int before = cg_scene[0].frames;
    Com_RunFrame();
    if (cg_scene[0].frames == before) continue;
    const cgame_glob_t &cg = cgArray[0];
    if (!cg.nextSnap) continue;
    const entity_state_t *door = FindDoor(cg.nextSnap);
    ASSERT_NE(door, nullptr);
    const cg_scene_bmodel_t *drawn = nullptr;
    for (const cg_scene_bmodel_t &b : cg_scene[0].bmodels)
      if (b.entityNum == door->number) drawn = &b;
    ASSERT_NE(drawn, nullptr) << "frame " << frame;
    // Where the trajectory the client holds puts the door at the client-game time.
    const centity_t *cent = CG_GetClientEntity(0, door->number);
    vec3_t expected;
    BG_EvaluateTrajectory(&cent->currentState.lerp.pos, cg.time, expected);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(drawn->origin[i], expected[i], 0.01f) << "frame " << frame << " axis " << i;
    // It stays on the server's track: x and z fixed, y between shut and open.
    EXPECT_NEAR(drawn->origin[0], -200.0f, 0.01f);
    EXPECT_NEAR(drawn->origin[2], 96.0f, 0.01f);
    EXPECT_GE(drawn->origin[1], -800.01f);
    EXPECT_LE(drawn->origin[1], -699.99f);
    lowest = std::fmin(lowest, drawn->origin[1]);
    highest = std::fmax(highest, drawn->origin[1]);
    ++framesChecked;
  }
  EXPECT_GE(framesChecked, 100);
  EXPECT_GT(highest - lowest, 50.0f) << "the door did not travel";
}

}  // namespace
