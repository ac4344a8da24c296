/*
 * Covers small helpers of the shared game code: leaning a position, composing transforms,
 * recognising model paths, surface types with their physics scales, and clearing sound alias
 * names. Most cases are plain inputs with results worked out by hand. The surface scale checks
 * look up the type by name first, so they depend on the name lookup as well.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sound/sound_public.h"
#include "universal/universal_public.h"

namespace {

TEST(SharedGame, LeanMovesAndRolls) {
  // The x, y and z of a case are offsets from the starting position, not final coordinates.
  struct {
    float yaw, lean, x, y, z;
  } cases[] = {
      // lean 0.5 eases to 0.75: 15 units along the right vector, rolled 12 degrees.
      {0, 0.5f, 0, -15 * cosf(12 * M_PI / 180), -15 * sinf(12 * M_PI / 180)},
      // a full lean the other way: 20 units to the left, rolled -16 degrees.
      {0, -1.0f, 0, 20 * cosf(16 * M_PI / 180), -20 * sinf(16 * M_PI / 180)},
      {90, 1.0f, 20 * cosf(16 * M_PI / 180), 0, -20 * sinf(16 * M_PI / 180)},
      {45, 0.0f, 0, 0, 0},
  };
  for (const auto &c : cases) {
    // Made anew for each case because the function moves the position in place.
    vec3_t pos = {10, 20, 30};
    Com_ApplyLeanToPosition(pos, c.yaw, c.lean);
    EXPECT_NEAR(pos[0], 10 + c.x, 1e-4) << c.yaw << " " << c.lean;
    EXPECT_NEAR(pos[1], 20 + c.y, 1e-4) << c.yaw << " " << c.lean;
    EXPECT_NEAR(pos[2], 30 + c.z, 1e-4) << c.yaw << " " << c.lean;
    const float moved =
        sqrtf((pos[0] - 10) * (pos[0] - 10) + (pos[1] - 20) * (pos[1] - 20) + (pos[2] - 30) * (pos[2] - 30));
    // The total distance follows the easing whatever the yaw and roll: for a lean of 0.5 it is 20
    // * 0.5 * 1.5 = 15, and for a full lean to either side 20.
    EXPECT_NEAR(moved, 20 * fabsf(c.lean) * (2 - fabsf(c.lean)), 1e-4);
  }
}

TEST(SharedGame, TransformComposePlacesLocalInsideParent) {
  // Parent: yawed 90 degrees (forward +y, left -x) at (100, 0, 0); local: 10 forward, 5 up, yawed 90 more.
  const placed_transform_t parent = {{100, 0, 0}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  const placed_transform_t local = {{10, 0, 5}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  placed_transform_t out;
  Com_TransformCompose(&parent, &local, &out);
  // The local 10 forward runs along the parent's forward, +y, so the origin is (100, 0 + 10, 5).
  const float origin[3] = {100, 10, 5};
  // Two yaws of 90 degrees add up to 180: forward points to -x and left to -y.
  const float axis[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(out.origin[k], origin[k]);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out.axis[i][k], axis[i][k]);
  }
}

TEST(SharedGame, ModelPathAndSurfaceNames) {
  EXPECT_TRUE(Com_IsXModelPath("XMODEL\\body"));
  EXPECT_TRUE(Com_IsXModelPath("xmodel/head"));
  // The folder name must be followed at once by a slash of either kind, so a longer name and the
  // bare word both fail. Letter case does not matter.
  EXPECT_FALSE(Com_IsXModelPath("xmodels/head"));
  EXPECT_FALSE(Com_IsXModelPath("xmodel"));
  EXPECT_EQ(Com_SurfaceTypeFromName("WATER"), 20);
  EXPECT_EQ(Com_SurfaceTypeFromName("default"), 0);
  EXPECT_EQ(Com_SurfaceTypeFromName("bark"), 1);
  EXPECT_EQ(Com_SurfaceTypeFromName("tallgrass"), 30);
  // An unknown name gives -1, which keeps it apart from "default" at 0.
  EXPECT_EQ(Com_SurfaceTypeFromName("lava"), -1);
  for (int i = 0; i < SURF_TYPE_COUNT; ++i) {
    const surface_type_info_t &row = g_surfaceTypeInfo[i];
    // Row i describes type i + 1, since type 0 has no row. Type 20, for example, is found in row
    // 19, and the five bits at SURF_TYPE_SHIFT must repeat that number.
    EXPECT_EQ((row.surfaceFlags >> SURF_TYPE_SHIFT) & 0x1f, i + 1);
    const bool special = i + 1 == SURF_TYPE_FOLIAGE || i + 1 == SURF_TYPE_GLASS || i + 1 == SURF_TYPE_WATER;
    EXPECT_EQ(row.flag, special ? 1 : 0) << row.name;
  }
  EXPECT_EQ(g_surfaceTypeInfo[SURF_TYPE_FOLIAGE - 1].contents, 0x2);
  EXPECT_EQ(g_surfaceTypeInfo[SURF_TYPE_GLASS - 1].contents, 0x10);
  EXPECT_EQ(g_surfaceTypeInfo[SURF_TYPE_WATER - 1].contents, 0x20);
}

TEST(SharedGame, PhysicsSurfaceScales) {
  EXPECT_FLOAT_EQ(Phys_SurfaceDensityScale(Com_SurfaceTypeFromName("plaster")), 0.3f);
  EXPECT_FLOAT_EQ(Phys_SurfaceDensityScale(Com_SurfaceTypeFromName("wood")), 0.5f);
  EXPECT_FLOAT_EQ(Phys_SurfaceDensityScale(Com_SurfaceTypeFromName("plastic")), 0.25f);
  EXPECT_FLOAT_EQ(Phys_SurfaceDensityScale(Com_SurfaceTypeFromName("rubber")), 0.6f);
  EXPECT_FLOAT_EQ(Phys_SurfaceDensityScale(Com_SurfaceTypeFromName("cushion")), 0.2f);
  EXPECT_FLOAT_EQ(Phys_SurfaceDensityScale(Com_SurfaceTypeFromName("fruit")), 0.15f);
  // Metal stands for the surfaces without a scale of their own, which keep the neutral 1.0.
  EXPECT_FLOAT_EQ(Phys_SurfaceDensityScale(Com_SurfaceTypeFromName("metal")), 1.0f);
  EXPECT_FLOAT_EQ(Phys_SurfaceContactScale(Com_SurfaceTypeFromName("ice")), 0.4f);
  EXPECT_FLOAT_EQ(Phys_SurfaceContactScale(Com_SurfaceTypeFromName("mud")), 0.7f);
  EXPECT_FLOAT_EQ(Phys_SurfaceContactScale(Com_SurfaceTypeFromName("snow")), 0.5f);
  EXPECT_FLOAT_EQ(Phys_SurfaceContactScale(Com_SurfaceTypeFromName("rock")), 1.0f);
}

TEST(SharedGame, SoundAliasRecordNamesClearedBeforeStart) {
  for (const snd_alias_record_t &record : soundAliasRecords) EXPECT_EQ(record.name[0], 0);
  // Dirties one record, because clearing names that are already empty would prove nothing.
  soundAliasRecords[3].name[0] = 'x';
  Com_ClearSoundAliasRecordNames();
  EXPECT_EQ(soundAliasRecords[3].name[0], 0);
}

}  // namespace
