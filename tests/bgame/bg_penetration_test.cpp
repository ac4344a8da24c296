// The bullet penetration table: the depths read from the content file, missing keys 0, the
// surface-type rule, a second load changing nothing, and moving a bullet through what it hit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bgame/bgame_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/weapon_fixture.h"

namespace {

using fixtures::RifleKeys;

class PenetrationTable : public ::testing::Test {
 protected:
  void SetUp() override {
    bg_penetrationTableLoaded = false;
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
  }
  void TearDown() override { bg_penetrationTableLoaded = false; }
  const weapon_def_t *Weapon(const char *name, const char *penetrateType) {
    files_.Weapon(name, RifleKeys({{"penetrateType", penetrateType}}));
    return BG_GetWeaponDef(BG_GetWeaponIndexForName(name, nullptr));
  }
  fixtures::WeaponFiles files_;
};

TEST_F(PenetrationTable, DepthsByClassAndSurfaceWithMissingKeysZero) {
  files_.Text("info/bullet_penetration_mp",
              "BULLET_PEN_TABLE\\small_wood\\4\\medium_wood\\8.5\\large_wood\\16\\large_tallgrass\\30\\small_"
              "default\\99\\medium_metal\\2");
  BG_LoadPenetrationTable();
  ASSERT_TRUE(bg_penetrationTableLoaded);
  const weapon_def_t *none = Weapon("none_pen_mp", "none");
  const weapon_def_t *small = Weapon("small_pen_mp", "small");
  const weapon_def_t *medium = Weapon("medium_pen_mp", "medium");
  const weapon_def_t *large = Weapon("large_pen_mp", "large");
  constexpr int wood = 21, metal = 13, tallgrass = 30, glass = 9;
  ASSERT_STREQ(BG_GetSurfaceTypeName(wood), "wood");
  ASSERT_STREQ(BG_GetSurfaceTypeName(tallgrass), "tallgrass");
  const struct {
    const weapon_def_t *wd;
    int surface;
    float depth;
  } cases[] = {
      {small, wood, 4.0f},
      {medium, wood, 8.5f},
      {large, wood, 16.0f},
      {large, tallgrass, 30.0f},
      {medium, metal, 2.0f},
      {small, metal, 0.0f},
      {large, glass, 0.0f},
      {none, wood, 0.0f},
      {none, tallgrass, 0.0f},
      // Surface type 0 is always 0, though the file gave small_default a value; so are types past
      // the table, read as "default".
      {small, 0, 0.0f},
      {small, 31, 0.0f},
      {large, -1, 0.0f},
  };
  for (const auto &c : cases)
    EXPECT_FLOAT_EQ(BG_GetSurfacePenetrationDepth(c.wd, c.surface), c.depth)
        << c.wd->internalName << " surface " << c.surface;
  EXPECT_FLOAT_EQ(bg_penetrationDepthTable[1][0], 99.0f);  // kept in the table, never given out
  for (int s = 0; s < BG_SURF_TYPE_COUNT; ++s) EXPECT_EQ(bg_penetrationDepthTable[0][s], 0.0f);
}

TEST_F(PenetrationTable, ASecondLoadChangesNothing) {
  files_.Text("info/bullet_penetration_mp", "BULLET_PEN_TABLE\\small_wood\\4");
  BG_LoadPenetrationTable();
  files_.Text("info/bullet_penetration_mp", "BULLET_PEN_TABLE\\small_wood\\40\\large_rock\\3");
  BG_LoadPenetrationTable();
  EXPECT_FLOAT_EQ(bg_penetrationDepthTable[1][21], 4.0f);
  EXPECT_FLOAT_EQ(bg_penetrationDepthTable[3][17], 0.0f);
}

TEST_F(PenetrationTable, AFileWithAnotherIdentifierIsADropError) {
  files_.Text("info/bullet_penetration_mp", "LOCDMGTABLE\\small_wood\\4");
  EXPECT_NE(DropError([] { BG_LoadPenetrationTable(); }), "<none>");
  EXPECT_FALSE(bg_penetrationTableLoaded);
}

bg_bullet_hit_t Hit(int hitType, int hitId, float fraction) {
  bg_bullet_hit_t hit{};
  hit.trace.fraction = fraction;
  hit.trace.hitType = hitType;
  hit.trace.hitId = static_cast<uint16_t>(hitId);
  // The surface faces -x; the bullets below travel in the x-y plane.
  hit.trace.normal[0] = -1.0f;
  hit.position[0] = 100.0f;
  hit.position[1] = 20.0f;
  hit.position[2] = 5.0f;
  return hit;
}

TEST(BulletAdvance, ThroughTheWorldByDepthOverTheCosine) {
  const struct {
    int hitType;
    float fraction;
    float c;  // cosine between the bullet and the surface's inward normal
    float depth;
    float moved;
    bool through;
    int hitEnt;
  } cases[] = {
      {TRACE_HITTYPE_NONE, 0.5f, std::cos(80.0f * 3.14159265f / 180.0f), 10.0f, 57.587f, true, ENTITYNUM_WORLD},
      {TRACE_HITTYPE_DYNENT_MODEL, 0.5f, 0.1f, 10.0f, 80.0f, false, ENTITYNUM_WORLD},
      {TRACE_HITTYPE_DYNENT_BRUSH, 0.5f, 1.0f, 6.0f, 6.0f, true, ENTITYNUM_WORLD},
      {TRACE_HITTYPE_DYNENT_BRUSH, 0.5f, 0.125f, 1.0f, 8.0f, true, ENTITYNUM_WORLD},
      {TRACE_HITTYPE_DYNENT_MODEL, 0.5f, 0.5f, 0.0f, 0.0f, true, ENTITYNUM_WORLD},  // no depth: stays at the hit
      // A trace that hit nothing leaves the start at its end point with no entity hit.
      {TRACE_HITTYPE_NONE, 1.0f, 1.0f, 10.0f, 0.0f, true, ENTITYNUM_NONE},
      {TRACE_HITTYPE_ENTITY, 0.5f, 1.0f, 10.0f, 0.0f, true, 17},
  };
  for (const auto &c : cases) {
    bg_bullet_t bullet{};
    bullet.dir[0] = c.c;
    bullet.dir[1] = std::sqrt(1.0f - c.c * c.c);
    bg_bullet_hit_t hit = Hit(c.hitType, 17, c.fraction);
    const bool through = BG_AdvanceBulletThroughSurface(&bullet, &hit, c.depth);
    const float moved = std::sqrt((bullet.start[0] - 100.0f) * (bullet.start[0] - 100.0f) +
                                  (bullet.start[1] - 20.0f) * (bullet.start[1] - 20.0f) +
                                  (bullet.start[2] - 5.0f) * (bullet.start[2] - 5.0f));
    EXPECT_EQ(through, c.through) << c.c;
    EXPECT_NEAR(moved, c.moved, 0.01f) << c.c;
    EXPECT_EQ(bullet.hitEntNum, c.hitEnt) << c.c;
  }
}

}  // namespace
