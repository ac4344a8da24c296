// Undertow volumes: the client game registers its map's volumes, and the water move pulls a
// swimmer down inside them only in the client's prediction.
#include <gtest/gtest.h>

#include <string>

#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"
#include "cgame/cgame_public.h"
#include "fixtures/move_fixture.h"

namespace {

class UndertowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BG_RegisterDvars();
    CG_SpawnClientSideEntities(0);
  }
  void TearDown() override { bgUndertowVolumes[BG_SIDE_CLIENT].count = 0; }
  // A swimmer at rest deep in the pool, on one side, with no input.
  void Swimmer(uint8_t side, float x) {
    fixtures::StartStandingPlayer(&pm_, &ps_, 10000);
    pm_.side = side;
    Vec3Set(ps_.origin, x, (movemaps::POOL_Y0 + movemaps::POOL_Y1) / 2, 20);
  }
  fixtures::MovementWorld world_{movemaps::EdgeRoom(), "undertow_room"};
  player_move_t pm_;
  player_state_t ps_ = {};
};

constexpr float kInside = (movemaps::POOL_X0 + movemaps::UNDERTOW_X1) / 2, kOutside = 100;

TEST_F(UndertowTest, TheClientGameRegistersTheMapsVolumesAndTheServerNone) {
  const bg_undertow_volumes_t &client = bgUndertowVolumes[BG_SIDE_CLIENT];
  ASSERT_EQ(client.count, 1);
  EXPECT_EQ(client.volumes[0].brushModel, 1);
  EXPECT_EQ(client.volumes[0].origin[0], movemaps::UNDERTOW_ORIGIN[0]);
  EXPECT_EQ(bgUndertowVolumes[BG_SIDE_SERVER].count, 0);
  // Spawning again (a map restart) starts the list afresh.
  CG_SpawnClientSideEntities(0);
  EXPECT_EQ(client.count, 1);
  // The volume is its brush model moved by the entity's origin.
  Swimmer(BG_SIDE_CLIENT, kInside);
  EXPECT_TRUE(BG_InUndertowVolume(&pm_, ps_.origin));
  ps_.origin[0] = movemaps::UNDERTOW_X1 - movemaps::UNDERTOW_ORIGIN[0] - 10;  // inside the unmoved brush
  EXPECT_FALSE(BG_InUndertowVolume(&pm_, ps_.origin));
  pm_.side = BG_SIDE_SERVER;
  ps_.origin[0] = kInside;
  EXPECT_FALSE(BG_InUndertowVolume(&pm_, ps_.origin));
}

TEST(UndertowVolumes, AtMostThirtyTwoAndOnlyBrushModels) {
  mapwriter::MapDescription d = movemaps::EdgeRoom();
  d.entities.resize(1);
  // Not volumes: another letter case, and models that are no brush model number.
  d.entities.push_back({{{"classname", "Undertow_volume"}, {"model", "*1"}}});
  d.entities.push_back({{{"classname", "undertow_volume"}, {"model", "xmodel/rock"}}});
  d.entities.push_back({{{"classname", "undertow_volume"}}});
  for (int i = 0; i < 40; ++i)
    d.entities.push_back({{{"classname", "undertow_volume"}, {"model", "*1"}, {"origin", std::to_string(i) + " 0"}}});
  fixtures::MovementWorld many(d, "undertow_many");
  CG_SpawnClientSideEntities(0);
  const bg_undertow_volumes_t &client = bgUndertowVolumes[BG_SIDE_CLIENT];
  EXPECT_EQ(client.count, MAX_UNDERTOW_VOLUMES);
  EXPECT_EQ(client.volumes[0].origin[0], 0.0f);
  EXPECT_EQ(client.volumes[31].origin[0], 31.0f);
  EXPECT_EQ(client.volumes[31].origin[2], 0.0f) << "a missing component is 0";
  bgUndertowVolumes[BG_SIDE_CLIENT].count = 0;
}

TEST_F(UndertowTest, TheWaterMovePullsDownOnlyInPrediction) {
  // One 50 ms water move from rest at level 5: floating adds 5 up; the undertow then accelerates
  // toward 200 down by 0.05 x 200 x 2 = 20.
  const struct {
    uint8_t side;
    float x;
    float vz;
  } cases[] = {{BG_SIDE_CLIENT, kInside, 5 - 20}, {BG_SIDE_SERVER, kInside, 5}, {BG_SIDE_CLIENT, kOutside, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.side) << " at " << c.x);
    Swimmer(c.side, c.x);
    player_move_locals_t pml = {};
    pml.frametime = 0.05f;
    ps_.waterLevel = BG_GetWaterLevel(&pm_);
    ASSERT_EQ(ps_.waterLevel, 5);
    BG_WaterMove(&pm_, &pml);
    EXPECT_FLOAT_EQ(ps_.velocity[2], c.vz);
  }
  // Whole steps on both sides from one state: the server's swimmer rises, the client's sinks.
  float z[2];
  for (uint8_t side : {BG_SIDE_CLIENT, BG_SIDE_SERVER}) {
    Swimmer(side, kInside);
    for (int i = 0; i < 10; ++i) {
      pm_.cmd = {};
      pm_.cmd.serverTime = ps_.commandTime + 50;
      BG_PlayerMove(&pm_);
    }
    z[side] = ps_.origin[2];
  }
  EXPECT_LT(z[BG_SIDE_CLIENT], 20.0f - 10.0f);
  EXPECT_GT(z[BG_SIDE_SERVER], 20.0f);
}

}  // namespace
