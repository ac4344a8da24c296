// Vision sets: the file reader, the cache of eight, the blends of the channels and the flare ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "cg_test_support.h"
#include "cgame/cg_vision.h"
#include "fixtures/print_capture.h"

namespace {

// Drives the vision code from files on disk to blended values. SetUp clears client 0's state and
// the cache, then writes three files that differ in film brightness: 0.1 for default, 1 for bright
// and 0 for dark. Tests look a name up or start a blend, set cgArray[0].time by hand, call
// CG_UpdateVisionSets and read the channel back through Current. The order matters, because the
// update works from whatever time is set when it is called.
class VisionSets : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    cgArray[0] = cgame_glob_t{};
    // The cache is global and answers by name before the disk is read, so an entry left by an
    // earlier test would hide the files written below.
    for (cg_vision_cache_entry_t &entry : cg_visionCache) entry = cg_vision_cache_entry_t{};
    cgtest::WriteGameFile("vision/default.vision", "r_filmBrightness 0.1\nr_glow 0\n");
    cgtest::WriteGameFile("vision/bright.vision", "r_filmBrightness 1\nr_glow 1\nr_filmLightTint 1 0.5 0.25\n");
    cgtest::WriteGameFile("vision/dark.vision", "r_filmBrightness 0\nr_glow 0\n");
  }
  static vision_set_t &Current(int channel) { return cgArray[0].visionCurrent[channel]; }
};

TEST_F(VisionSets, TheReaderTakesBoolsFloatsAndVectorsAndWarnsPerBadLine) {
  vision_set_t set{};
  // The text never mentions contrast, so 7 must survive the parse; a reader that cleared the set
  // first would lose it.
  set.filmContrast = 7.0f;
  PrintCapture capture;
  // Keys match in any letter case, and a bool takes any non-zero number, so 3 turns glow on. The
  // second brightness line is reported as unknown and the first value, 0.5, stands.
  CG_ParseVisionText(
      "R_FILMBRIGHTNESS 0.5\nr_glow 3\nr_filmDarkTint 0.1 0.2 0.3\nr_filmBrightness 0.9\nnot_a_key 1\n"
      "r_glowRadius0 lots\nr_filmInvert 1\n",
      "vision/t.vision", &set);
  EXPECT_FLOAT_EQ(set.filmBrightness, 0.5f) << "a repeated key is not matched again";
  EXPECT_TRUE(set.glow);
  EXPECT_FLOAT_EQ(set.filmDarkTint[2], 0.3f);
  EXPECT_FLOAT_EQ(set.filmContrast, 7.0f) << "keys the file lacks keep their values";
  EXPECT_TRUE(set.filmInvert) << "reading goes on after a bad line";
  const std::string text = capture.Text();
  EXPECT_NE(text.find("WARNING: unknown dvar 'r_filmBrightness' in file 'vision/t.vision'"), std::string::npos);
  EXPECT_NE(text.find("WARNING: unknown dvar 'not_a_key' in file 'vision/t.vision'"), std::string::npos);
  EXPECT_NE(text.find("WARNING: malformed dvar 'r_glowRadius0' in file 'vision/t.vision'"), std::string::npos);
}

TEST_F(VisionSets, AMissingOrUnplainNameFallsBackToDefault) {
  // One name has no file and two hold characters a plain name may not have. All three end on the
  // default file's 0.1, and the lookup still counts as a success.
  for (const char *name : {"nothere", "../secret", "a b"}) {
    vision_set_t set{};
    PrintCapture capture;
    ASSERT_TRUE(CG_LookupVisionSet(&set, name)) << name;
    EXPECT_FLOAT_EQ(set.filmBrightness, 0.1f) << name;
    EXPECT_NE(capture.Text().find("couldn't open 'vision/"), std::string::npos) << name;
  }
  // An empty name is refused outright, without the fall back to default.
  vision_set_t set{};
  EXPECT_FALSE(CG_LookupVisionSet(&set, ""));
}

TEST_F(VisionSets, WithoutADefaultFileTheLookupFails) {
  std::filesystem::remove(fixtures::GamePath("vision/default.vision"));
  vision_set_t set{};
  PrintCapture capture;
  EXPECT_FALSE(CG_LookupVisionSet(&set, "nothere"));
  EXPECT_NE(capture.Text().find("This is a default file that you should have."), std::string::npos);
}

TEST_F(VisionSets, ANinthNameReplacesEntryZero) {
  // Eight lookups fill the cache in order, with set0 in entry 0. The ninth name then takes entry 0
  // and leaves set1 where it was.
  for (int i = 0; i < CG_VISION_CACHE_ENTRIES; ++i) {
    cgtest::WriteGameFile("vision/set" + std::to_string(i) + ".vision", "r_filmContrast " + std::to_string(i) + "\n");
    vision_set_t set{};
    ASSERT_TRUE(CG_LookupVisionSet(&set, ("set" + std::to_string(i)).c_str()));
  }
  vision_set_t set{};
  ASSERT_TRUE(CG_LookupVisionSet(&set, "BRIGHT"));
  EXPECT_STREQ(cg_visionCache[0].name, "BRIGHT");
  EXPECT_STREQ(cg_visionCache[1].name, "set1");
  // A cached name is served from the cache, in any case.
  cgtest::WriteGameFile("vision/bright.vision", "r_filmBrightness 5\n");
  // The file now says 5, so reading 1 proves that the disk was not consulted. The entry is stored
  // as BRIGHT and still found as bright.
  ASSERT_TRUE(CG_LookupVisionSet(&set, "bright"));
  EXPECT_FLOAT_EQ(set.filmBrightness, 1.0f);
}

TEST_F(VisionSets, ADurationOfZeroSwitchesAtOnce) {
  cgArray[0].time = 1000;
  // This puts dark in place first, so the next call has a visible change to make. Type 1 is what a
  // channel shows once no blend is running.
  CG_StartVisionSet(0, "dark", 0, 3, 0);
  EXPECT_EQ(cgArray[0].visionBlend[0].type, 1);
  CG_StartVisionSet(0, "bright", 0, 3, 0);
  EXPECT_FLOAT_EQ(Current(0).filmBrightness, 1.0f);
  EXPECT_EQ(cgArray[0].visionBlend[0].type, 1);
}

TEST_F(VisionSets, BlendsOfTypesTwoAndThreeEndOnToAndTypeFourOnFrom) {
  struct row_t {
    int type;
    float middle;  // the brightness half way
    float end;
  };
  // The sine of a quarter turn's half, about 0.7071: type 3 is already past the middle when half
  // the time is gone.
  const float sineHalf = std::sin(0.5f * 1.57079632679f);
  for (const row_t &row : {row_t{2, 0.5f, 1.0f}, row_t{3, sineHalf, 1.0f}, row_t{4, 1.0f, 0.0f}, row_t{6, 0.5f, 0.0f}}) {
    cgArray[0] = cgame_glob_t{};
    cgArray[0].time = 100;
    CG_StartVisionSet(0, "dark", 0, row.type, 0);
    CG_StartVisionSet(0, "bright", 0, row.type, 1000);
    // The blend starts at 100 and lasts 1000, so 600 is exactly half way: (600 - 100) / 1000 =
    // 0.5.
    cgArray[0].time = 600;
    CG_UpdateVisionSets(0);
    EXPECT_NEAR(Current(0).filmBrightness, row.middle, 1e-5f) << row.type;
    // One millisecond past the end at 1100, which finishes the blend and returns the channel to
    // type 1.
    cgArray[0].time = 1101;
    CG_UpdateVisionSets(0);
    EXPECT_FLOAT_EQ(Current(0).filmBrightness, row.end) << row.type;
    EXPECT_EQ(cgArray[0].visionBlend[0].type, 1) << row.type;
  }
}

TEST_F(VisionSets, ABlendWhoseEndPassesTheIntsEndRunsOn) {
  cgArray[0].time = 2000000000;
  CG_StartVisionSet(0, "dark", 0, 2, 0);
  // Start plus duration is 4000000000, above the int's 2147483647. A wrapped end would lie in the
  // past and finish the blend at once; instead 1000 ms is a progress of 0.0000005 and brightness
  // stays near 0.
  CG_StartVisionSet(0, "bright", 0, 2, 2000000000);
  cgArray[0].time = 2000001000;
  CG_UpdateVisionSets(0);
  EXPECT_EQ(cgArray[0].visionBlend[0].type, 2);
  EXPECT_LT(Current(0).filmBrightness, 0.001f);
}

TEST_F(VisionSets, BlendFloatsFollowTheirCurves) {
  EXPECT_FLOAT_EQ(CG_VisionBlendFloat(2, 0, 10, 0.25f), 2.5f);
  // Type 4 climbs for the first half and returns in the second, so a quarter and three quarters
  // give the same 5.
  EXPECT_FLOAT_EQ(CG_VisionBlendFloat(4, 0, 10, 0.25f), 5.0f);
  EXPECT_FLOAT_EQ(CG_VisionBlendFloat(4, 0, 10, 0.75f), 5.0f);
  EXPECT_FLOAT_EQ(CG_VisionBlendFloat(9, 0, 10, 1.0f), 0.0f) << "unknown types go there and back";
  EXPECT_NEAR(CG_VisionBlendFloat(5, 0, 10, 1.0f / 3.0f), 10.0f, 1e-4f);
}

TEST_F(VisionSets, TheNakedConfigstringBlendsChannelZeroOverItsDuration) {
  strings_[CS_VISION_NAKED] = "dark 0";
  cgtest::SetConfigStrings(strings_);
  cgArray[0].time = 2000;
  CG_SetNakedVisionFromConfigstring(0);
  EXPECT_STREQ(cgArray[0].nakedVisionName, "dark");
  // The name may stand in quotes; the number after it is the duration in milliseconds. From 2000
  // the blend runs to 4000, so 3000 is its middle.
  strings_[CS_VISION_NAKED] = "\"bright\" 2000";
  cgtest::SetConfigStrings(strings_);
  CG_SetNakedVisionFromConfigstring(0);
  EXPECT_EQ(cgArray[0].visionBlend[0].type, 3);
  cgArray[0].time = 3000;
  CG_UpdateVisionSets(0);
  EXPECT_NEAR(Current(0).filmBrightness, std::sin(0.5f * 1.57079632679f), 1e-5f);
  cgArray[0].time = 4001;
  CG_UpdateVisionSets(0);
  EXPECT_FLOAT_EQ(Current(0).filmBrightness, 1.0f);
}

TEST_F(VisionSets, TheFlareRatioFallsNoFasterThanItsLimitWithShades) {
  cgtest::WriteGameFile("vision/flare.vision", "r_filmBrightness 1\n");
  CG_RegisterNightVisionDvars();
  Dvar_SetFloatByName("cg_visionSetLerpMaxDecreasePerFrame", 0.01f);
  Dvar_SetFloatByName("cg_visionSetLerpMaxIncreasePerFrame", 0.02f);
  CG_InitVisionSets(0);
  CG_StartVisionSet(0, "dark", 0, 1, 0);
  // The update reads the player state through snap, so snap must point at a real snapshot before
  // the ratio can be set.
  cgArray[0].snap = &cgArray[0].activeSnapshots[0];
  cgArray[0].snap->ps.visionSetLerpRatio = 1.0f;
  CG_UpdateVisionSets(0);
  EXPECT_FLOAT_EQ(cg_flareRatio[0], 0.02f) << "the rise is limited too";
  cg_flareRatio[0] = 0.5f;
  // The perk bit pulls the ratio down although visionSetLerpRatio is still 1. Each update may take
  // off at most 0.01: 0.5, 0.49, 0.48.
  cgArray[0].snap->ps.perks = 1 << 24;
  CG_UpdateVisionSets(0);
  EXPECT_FLOAT_EQ(cg_flareRatio[0], 0.49f);
  // The flare channel mixes dark's 0 with flare's 1 by the ratio, so its brightness equals the
  // ratio itself.
  EXPECT_NEAR(Current(CG_VISION_FLARE).filmBrightness, 0.49f, 1e-5f);
  CG_UpdateVisionSets(0);
  EXPECT_FLOAT_EQ(cg_flareRatio[0], 0.48f);
}

}  // namespace
