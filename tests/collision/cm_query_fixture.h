#pragma once
// Maps for the collision query tests, written by the map writer: a room with stairs, two slopes, a
// glass block, a door submodel and terrain patches (flat, steep, and one of a material that keeps
// single-sided point traces).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "collision/collision_public.h"
#include "fixtures/map_fixture.h"

namespace cmq {

enum Material { MAT_FLOOR = 0, MAT_GLASS = 1, MAT_GRASS = 2, MAT_WATER = 3, MAT_ROCK = 4 };
constexpr int CONTENTS_SOLID = 1;
constexpr int CONTENTS_GLASS = 0x10;
constexpr int CONTENTS_WATER = 0x20;

// Room [-1024, 1024] x [-1024, 1024], floor top z = 0, walls 16 thick up to z = 256.
constexpr float WALL_INNER = 1008.0f;
// Stairs: step k covers x in [STAIRS_X + 32 k, STAIRS_X + 32 (k + 1)], y in [-100, 100], z in [0, 16 (k + 1)].
constexpr float STAIRS_X = 300.0f;
constexpr int STAIR_STEPS = 4;
// The flat patch: 2 x 2 cells of 64 from (FLAT_X, FLAT_Y) at height FLAT_Z.
constexpr float FLAT_X = -896.0f, FLAT_Y = 512.0f, FLAT_Z = 100.0f;
// The steep patch (rises 128 per cell along x): 2 x 1 cells from (STEEP_X, STEEP_Y), base z 0.
constexpr float STEEP_X = -896.0f, STEEP_Y = -896.0f;
// The water patch: 1 x 1 cell from (WATER_X, WATER_Y) at height WATER_Z.
constexpr float WATER_X = -600.0f, WATER_Y = 512.0f, WATER_Z = 50.0f;
// The slopes: normals (-sqrt(1 - z^2), 0, z) with z 0.7 and 0.69, over x in [-400, -200].
constexpr float SLOPE_Y0 = 0.0f, SLOPE_Y1 = 400.0f;

// Trace boxes: a point, the player's (capsule radius 15, half height 21), and a cube (radius 8,
// half height 0).
inline constexpr float kZero[3] = {0, 0, 0};
inline constexpr float kPlayerMins[3] = {-15, -15, 0}, kPlayerMaxs[3] = {15, 15, 72};
inline constexpr float kCubeMins[3] = {-8, -8, -8}, kCubeMaxs[3] = {8, 8, 8};

mapwriter::MapDescription Room();
// Many separate pillars (a grid of n x n), for leaf queries and benchmarks.
mapwriter::MapDescription PillarField(int n, float spacing, float size);

// Loads descriptions written to maps/mp/<name>.d3dbsp on the main thread. With VK_CM_FROM_ZONE set
// in the environment, the world loaded from the map file is written to a zone and the queries run
// on the world loaded back from that zone instead.
class QueryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void Load(const mapwriter::MapDescription &d, const std::string &name);
  void TearDown() override;
  fixtures::GameFiles files_;
  std::shared_ptr<void> zone_;  // the asset database holding the zone, in that mode
};

// A cleared trace result, fraction 1.
trace_t Clear();
trace_t Box(const float *start, const float *end, const float *mins, const float *maxs, int handle = 0, int mask = -1);
trace_t Point(const float *start, const float *end, int handle = 0, int mask = -1);

}  // namespace cmq
