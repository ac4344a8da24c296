// The lit walk's sun inputs: the shadow lookup and the near partition's rectangle come from the
// view's sun partitions only while the view draws its sun map and has it to read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gfx/gfx_world.h"
#include "gfx/r_image.h"
#include "gfx/r_scene.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_state.h"

namespace {
class SunShadowLookup : public testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<gfx_world_t>();
    world_->sunPrimaryLightIndex = 1;
    world_->primaryLights.resize(3);
    world_->primaryLights[1].type = 1;  // the sun
    world_->primaryLights[2].type = 3;  // an omni light
    saved_ = rgWorld;
    rgWorld = world_.get();
    source_ = std::make_unique<gfx_cmd_buf_source_state_t>();
    R_InitCmdBufSourceState(source_.get());
    view_ = std::make_unique<gfx_view_info_t>();
    view_->shadowType = 2;
    view_->shadowCastingLights[0] = 1u << 1;
    gfx_sun_shadow_t &sun = R_ViewSunShadow(view_.get());
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) sun.lookupMatrix[r][c] = static_cast<float>(4 * r + c + 1);
    const float rect[4] = {0.25f, 0, 1, 0.5f};
    memcpy(sun.nearRect, rect, sizeof(rect));
  }
  void TearDown() override {
    // The record is kept by view address: a later view at this address starts from nothing.
    R_ViewSunShadow(view_.get()) = {};
    rgWorld = saved_;
  }
  bool HoldsTheLookup() const {
    return memcmp(source_->lightInputMatrix, R_ViewSunShadow(view_.get()).lookupMatrix,
                  sizeof(source_->lightInputMatrix)) == 0;
  }

  std::unique_ptr<gfx_world_t> world_;
  std::unique_ptr<gfx_cmd_buf_source_state_t> source_;
  std::unique_ptr<gfx_view_info_t> view_;
  gfx_image_t map_;
  gfx_world_t *saved_ = nullptr;
};

TEST_F(SunShadowLookup, TheSunTakesTheViewsLookupOnlyWithItsMapToRead) {
  const struct {
    const char *what;
    int shadowType;
    uint32_t bits;
    bool image;
    bool takes;
  } cases[] = {{"the view draws its sun map", 2, 1u << 1, true, true},
               {"no map was copied for reading", 2, 1u << 1, false, false},
               {"the sun casts no shadow this frame", 2, 1u << 2, true, false},
               {"cookies, not shadow maps", 1, 1u << 1, true, false}};
  for (const auto &c : cases) {
    R_InitCmdBufSourceState(source_.get());
    view_->shadowType = c.shadowType;
    view_->shadowCastingLights[0] = c.bits;
    source_->codeImages[GFX_CODE_SAMPLER_SHADOWMAP_SUN] = c.image ? &map_ : nullptr;
    const uint16_t before = source_->matrixVersions[6];
    R_SetPrimaryLight(source_.get(), 1, view_.get());
    EXPECT_EQ(HoldsTheLookup(), c.takes) << c.what;
    EXPECT_EQ(source_->matrixVersions[6] != before, c.takes) << c.what;
    const float *parms = source_->vectors[CONST_SRC_CODE_SHADOW_PARMS];
    EXPECT_EQ(parms[0] == 0.25f && parms[2] == 1 && parms[3] == 0.5f, c.takes) << c.what;
  }
}

TEST_F(SunShadowLookup, TheLookupIsCopiedOnlyWhenItsOwnerChanges) {
  source_->codeImages[GFX_CODE_SAMPLER_SHADOWMAP_SUN] = &map_;
  R_SetPrimaryLight(source_.get(), 1, view_.get());
  ASSERT_TRUE(HoldsTheLookup());
  const uint16_t version = source_->matrixVersions[6];
  // Another light and back: the same owner, nothing copied or rebuilt.
  R_SetPrimaryLight(source_.get(), 2, view_.get());
  R_SetPrimaryLight(source_.get(), 1, view_.get());
  EXPECT_EQ(source_->matrixVersions[6], version);
  // A new owner's matrix replaces it.
  const float other[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
  int owner = 0;
  R_SetShadowLookupMatrix(source_.get(), &owner, other);
  EXPECT_EQ(memcmp(source_->lightInputMatrix, other, sizeof(other)), 0);
  EXPECT_NE(source_->matrixVersions[6], version);
  // The code matrix the shaders read is that matrix (no eye offset here).
  const float *row = R_GetCodeMatrix(source_.get(), CODE_CONST_FIRST_MATRIX + 24, 0);
  EXPECT_FLOAT_EQ(row[0], 2);
  EXPECT_FLOAT_EQ(row[1], 0);
}
}  // namespace
