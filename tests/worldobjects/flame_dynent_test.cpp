// Client flames meet the client's dynamic entities before its other entities: a dyn-ent in the way
// stops the stream, and one of a burnable surface takes the flames' damage.
#include <gtest/gtest.h>

#include <algorithm>

#include "worldobjects/dynent_fixture.h"
#include "worldobjects/flame_test_support.h"

namespace {

using dynent_test::Brush;
using dynent_test::Cube;
using dynent_test::Keys;

class FlameDynEnt : public dynent_test::DynEntTest {
 protected:
  void SetUp() override {
    DynEntTest::SetUp();
    flametest::ResetFlames();
    Flame_RegisterDvars();
    table_ = flametest::PlainTable();
    table_.flameVar_collisionSpeedScale = 0.0f;
    hooks_.entitiesInBox = [](const float *, const float *, int *, int) { return 0; };
    hooks_.entityContents = [](int, float *) { return 0; };
  }
  void TearDown() override {
    flametest::ResetFlames();
    DynEntTest::TearDown();
  }
  // Fires along +x from the point for a second of client frames; the farthest x a chunk reached.
  float Fire(float x, float y, float z) {
    Flame_SetClientHooks(&hooks_);
    // Seen from afar, so that every particle of a group is traced.
    const float farView[3] = {0, 5000, 0};
    Flame_SetViewOrigin(farView);
    float farthest = -1e9f;
    for (int t = 1000; t <= 2000; t += 50) {
      flame_client_input_t in{};
      in.firing = true;
      in.table = &table_;
      Vec3Set(in.origin, x, y, z);
      in.time = t;
      Flame_ClientFrame(t);
      Flame_EntityUpdate(0, 1, &in);
      for (const flame_particle_t *p = flame_globals.sides[FLAME_SIDE_CLIENT].chunks.inUse; p; p = p->poolNext)
        farthest = std::max(farthest, p->origin[0]);
    }
    return farthest;
  }
  flame_table_t table_{};
  flame_client_hooks_t hooks_{};
};

TEST_F(FlameDynEnt, AModelDynEntInTheWayStopsTheStream) {
  struct Case {
    const char *what;
    std::vector<Keys> entities;
    float stopAtMost, reachAtLeast;
  } cases[] = {
      {"a cube with its near face at x = 112", {Cube("120 0 24")}, 112.01f, 60.0f},
      {"nothing in the way", {}, 1e9f, 300.0f},
  };
  for (const Case &c : cases) {
    Load(c.entities);
    flametest::ResetFlames();
    const float farthest = Fire(0, 0, 24);
    EXPECT_LE(farthest, c.stopAtMost) << c.what;
    EXPECT_GE(farthest, c.reachAtLeast) << c.what;
    DynEntCl_Shutdown(0);
    DynEnt_ClearEntities();
  }
}

// The block "*1" is wood: each chunk that reaches it burns 5 of its health.
TEST_F(FlameDynEnt, AWoodenBrushDynEntBurns) {
  Load({Brush("*1", {{"health", "1000"}, {"type", "clutter"}})});
  const uint16_t id = DynEnt_MakeId(0, 1);
  ASSERT_NE(DynEnt_GetClientState(id), nullptr);
  const int before = DynEnt_GetClientState(id)->health;
  const float farthest = Fire(-100, -300, 8);
  EXPECT_LE(farthest, -7.99f) << "the block's west face stops the stream";
  const int after = DynEnt_GetClientState(id)->health;
  EXPECT_LT(after, before);
  EXPECT_EQ((before - after) % 5, 0) << "five a hit";
}

}  // namespace
