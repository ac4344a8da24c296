// The demo map's zone on the real backend. The sun calibration of a fast-file game: start-up finds
// nothing to measure with (no zone holds the built-ins yet), and once the zone is in, the retry
// measures with the sun sprite the zone brought, through the technique set the zone carries. And
// the rank icons draw their band's picture through the same set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/db_fixture.h"
#include "fixtures/vulkan_required.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_scene.h"
#include "gfx/rb_frame_target.h"
#include "gfx/rb_sun.h"

namespace {
constexpr uint32_t kWidth = 32, kHeight = 24;

std::string ContentFile(const std::string &path) {
  return vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/main/" + path);
}

std::vector<uint8_t> BuiltZone(const char *name) {
  std::ifstream file(std::filesystem::path(VK_GAME_DIR) / "zone" / "english" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class SunFromTheZone : public MaterialFiles {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    MaterialFiles::SetUp();
    // The loose white only makes the first frame's target the back end's.
    for (const char *path :
         {"statemaps/default.sm", "techniques/screen.tech", "techsets/screen.techset", "shaders/textured_ps",
          "shaders/default_vs", "statemaps/screen.sm"})
      files[path] = ContentFile(path);
    Material_SetShaderLibrary({{"lib/transform.glsl", ContentFile("shaders/lib/transform.glsl")}});
    RawMaterial m;
    m.name = "white";
    m.techset = "screen";
    m.textures.push_back({"colorMap", "$white", 0x0A, 2});
    files["materials/white"] = m.Build();
    savedOps = gfxOcclusionOps;
    savedTotal = R_CalibrationTotal();
    R_SetCalibrationTotal(0);
    *R_WorldSunFx() = {};
    R_ResetSunEffectState();
  }
  void TearDown() override {
    if (dx.device) dx.device->WaitIdle();
    R_ReleaseSunQueries();
    R_StopDeviceOcclusionQueries();
    *R_WorldSunFx() = {};
    R_ResetSunEffectState();
    if (zones_) {
      if (loaded_) zones_->UnloadDirect();
      zones_->Stop();
    }
    if (dvar_t *fastFiles = const_cast<dvar_t *>(Dvar_FindVar("useFastFile"))) Dvar_SetBool(fastFiles, false);
    gfxOcclusionOps = savedOps;
    R_SetCalibrationTotal(savedTotal);
    R_SetSunQueryGpuCount(1);
    frame.Release();
    MaterialFiles::TearDown();
  }
  bool Start() {
    if (!frame.UseValidatedWithDepth(kWidth, kHeight, &messagesBefore)) return false;
    material_t *white = Material_Register("white", 0);
    EXPECT_NE(white->techniqueSet, nullptr) << LogText();
    const float black[4] = {0, 0, 0, 1};
    frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, black, white); });
    return true;
  }

  FrameTarget frame;
  int messagesBefore = 0;
  gfx_occlusion_ops_t savedOps{};
  uint32_t savedTotal = 0;
  std::unique_ptr<DirectZoneLoader> zones_;
  bool loaded_ = false;
};

TEST_F(SunFromTheZone, VulkanTheWorldLoadsRetryMeasuresWithTheZonesSunSprite) {
  if (!Start()) VK_NO_VULKAN_DEVICE("no Vulkan device here");
  ASSERT_TRUE(R_UseDeviceOcclusionQueries());
  R_SetSunQueryGpuCount(1);
  R_CreateSunQueries();
  dvar_t *fastFiles = const_cast<dvar_t *>(Dvar_FindVar("useFastFile"));
  ASSERT_NE(fastFiles, nullptr);
  Dvar_SetBool(fastFiles, true);
  zones_ = std::make_unique<DirectZoneLoader>();
  zones_->Start();
  // Start-up: no zone holds "$additive" and no world has a sun, so nothing is measured yet.
  R_InitSunCalibration();
  EXPECT_EQ(R_CalibrationTotal(), 0u);
  EXPECT_TRUE(R_SunCalibrationDeferred());
  EXPECT_FALSE(R_RetryDeferredSunCalibration());

  // The map's zone: its sun file names the sprite, which the zone holds with its technique set.
  const std::vector<uint8_t> zone = BuiltZone("mp_demo.ff");
  ASSERT_FALSE(zone.empty()) << "the content build writes zone/english/mp_demo.ff";
  ASSERT_EQ(zones_->LoadDirect(zone, 20, "mp_demo"), "");
  loaded_ = true;
  const raw_file_t *sunFile = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "sun/mp_demo.sun", false, 0).rawfile;
  ASSERT_NE(sunFile, nullptr);
  EXPECT_NE(std::string(sunFile->buffer, sunFile->len).find("r_sunsprite_shader \"sun\""), std::string::npos);
  material_t *sprite = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "sun", false, 0).material;
  ASSERT_TRUE(sprite && sprite->techniqueSet) << "the zone's sprite carries its technique set";
  R_WorldSunFx()->spriteMaterial = sprite;
  EXPECT_TRUE(R_RetryDeferredSunCalibration()) << "the sprite of the zone draws the calibration square";
  EXPECT_EQ(R_CalibrationTotal(), 256u) << "every pixel of the 16 x 16 square";
  EXPECT_FALSE(R_SunCalibrationDeferred());
  for (int s = 0; s < 2; ++s) EXPECT_NE(sunQueries[0].handle[s], 0u) << "slot " << s;
  EXPECT_FALSE(R_RetryDeferredSunCalibration()) << "measured once, it does not run again";
  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}

// Each band's icon covers the target: gold chevrons over the dark shield, more gold the higher the
// band, and the corners outside the shield left as they were.
TEST_F(SunFromTheZone, VulkanTheRankIconsOfTheZoneDrawTheirBandsPicture) {
  if (!Start()) VK_NO_VULKAN_DEVICE("no Vulkan device here");
  Dvar_SetBool(const_cast<dvar_t *>(Dvar_FindVar("useFastFile")), true);
  zones_ = std::make_unique<DirectZoneLoader>();
  zones_->Start();
  const std::vector<uint8_t> zone = BuiltZone("mp_demo.ff");
  ASSERT_FALSE(zone.empty()) << "the content build writes zone/english/mp_demo.ff";
  ASSERT_EQ(zones_->LoadDirect(zone, 20, "mp_demo"), "");
  loaded_ = true;
  const float opaque[4] = {1, 1, 1, 1};
  int lastGold = 0;
  for (const char *name : {"rank_0_p0", "rank_30_p4", "rank_64_p10"}) {
    material_t *icon = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, name, false, 0).material;
    ASSERT_TRUE(icon && icon->techniqueSet) << name;
    frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, opaque, icon); });
    const std::vector<uint8_t> p = frame.Pixels();
    int gold = 0, shield = 0;
    for (size_t i = 0; i + 3 < p.size(); i += 4) {
      if (p[i] > 150 && p[i + 1] > 110 && p[i + 2] < 120) ++gold;
      else if (p[i] < 70 && p[i + 1] < 70 && p[i + 2] < 80 && p[i + 2] > p[i]) ++shield;
    }
    EXPECT_GT(gold, 0) << name;
    EXPECT_GT(shield, 0) << name;
    EXPECT_GT(gold, lastGold) << name << ": one more chevron than the band before";
    lastGold = gold;
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << name << ": the corner lies outside the shield";
  }
  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}

}  // namespace
