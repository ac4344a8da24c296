/*
 * Checks reflection probes from the colour correction table through texel conversion and probe
 * choice to finished cube images. The table is module state: a parse or a load fills it, lookups
 * by name read it, and the image builders run probe bytes through the entry each probe names, so
 * the fixture empties it before and after a case. Cases that read files open a sandbox first and
 * do their loading before stopping it. Console text is compared whole, so a missing or repeated
 * message fails as surely as a wrong one.
 */
#include "gfx/r_probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "gfx/gfx_world.h"
#include "gfx/r_image.h"
#include "universal/universal_public.h"

namespace {

// Errors reach the console with the error prefix.
const std::string kError = "^1Error: ";
const char kHeader[] = "name,black_level,white_level,gamma,saturation\n";

// Parses text as if it were the named file and returns the resulting entries. The capture is made
// before the parse so that every message of the parse lands in it, and printed, when given, is
// overwritten rather than appended to, so one string can serve several calls.
std::vector<gfx_color_correction_t> Parse(const std::string &text, std::string *printed = nullptr) {
  PrintCapture capture;
  std::vector<gfx_color_correction_t> table;
  R_ParseColorCorrectionData("reflections/reflections.csv", text.data(), text.size(), &table);
  if (printed) *printed = capture.Text();
  return table;
}

class ReflectionProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    // The command and dvar reset is a separate call from clearing the table, and a table left by
    // an earlier case would answer this case's lookups.
    R_ClearColorCorrectionData();
  }
  void TearDown() override { R_ClearColorCorrectionData(); }
};

TEST_F(ReflectionProbes, ColorCorrectionFileLines) {
  std::string printed;
  // One text holds four line endings cases: a carriage return before the newline, a blank line, a
  // line with three of the five fields, and a last line with no newline. The bad line in the
  // middle must not stop "cold" from being read.
  auto table = Parse(std::string(kHeader) + "warm, 0.1, 0.9, 2.2, 0.5\r\n\nshort,1,2\ncold,0,1,1,1", &printed);
  ASSERT_EQ(table.size(), 2u) << "the line missing fields is skipped";
  EXPECT_STREQ(table[0].name, "warm");
  EXPECT_FLOAT_EQ(table[0].blackLevel, 0.1f);
  EXPECT_FLOAT_EQ(table[0].gamma, 2.2f);
  // The range is derived, not read from the file: white level 0.9 minus black level 0.1.
  EXPECT_FLOAT_EQ(table[0].range, 0.8f);
  EXPECT_STREQ(table[1].name, "cold");
  EXPECT_EQ(printed, "");

  // Header names compare without case; a wrong one stops the reading and leaves "default".
  EXPECT_EQ(Parse("NAME,Black_Level,WHITE_LEVEL,gamma,Saturation\na,0,1,1,1\n").size(), 1u);
  // The column number in the message counts from 0, so the second column, "black", is reported as
  // header 1.
  table = Parse("name,black,white_level,gamma,saturation\na,0,1,1,1\n", &printed);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_STREQ(table[0].name, "default");
  EXPECT_EQ(table[0].range, 1.0f);
  EXPECT_EQ(printed,
            kError + "R_ParseColorCorrectionData: file 'reflections/reflections.csv' column header 1 was 'black' instead of "
            "'black_level'\n");

  // A 70-character name is cut to 63 with its message.
  const std::string longName(70, 'n');
  table = Parse(std::string(kHeader) + longName + ",0,1,1,1\n", &printed);
  ASSERT_EQ(table.size(), 1u);
  // 63 characters and the terminator fill the 64 bytes of the name; the message quotes the name
  // after the cut.
  EXPECT_EQ(std::string(table[0].name), std::string(63, 'n'));
  EXPECT_EQ(printed, kError + "R_ParseColorCorrectionData: file 'reflections/reflections.csv' truncating name because '" +
                         std::string(63, 'n') + "' is too longer than 64.\n");

  // A number field past the field bound is no number: the line is skipped.
  table = Parse(std::string(kHeader) + "x," + std::string(80, '1') + ",1,1,1\n");
  // Skipping the sole data line leaves nothing parsed, and the default entry then fills the table.
  // The size alone would also be 1 if "x" had been accepted, so the name is what tells the two
  // apart.
  ASSERT_EQ(table.size(), 1u);
  EXPECT_STREQ(table[0].name, "default");
}

TEST_F(ReflectionProbes, AtMostOneThousandTwentyFourEntries) {
  std::string text = kHeader;
  // 1100 rows are 76 over the limit, yet one message is expected, because reading ends at the
  // first row that does not fit.
  for (int i = 0; i < 1100; ++i) text += "e" + std::to_string(i) + ",0,1,1,1\n";
  std::string printed;
  const auto table = Parse(text, &printed);
  EXPECT_EQ(table.size(), 1024u);
  EXPECT_EQ(printed,
            kError + "R_ParseColorCorrectionData: file 'reflections/reflections.csv' max color correction entires [1024] "
            "exceeded.  Ignoring the rest of the file 'reflections/reflections.csv'\n");
}

TEST_F(ReflectionProbes, TheTableThroughTheFileSystem) {
  vkfixture::FsSandbox sandbox;
  // The file carries its own "default" with a black level of 0.5, so the lookup below shows that
  // the file's row is used and not the built-in one.
  sandbox.WriteBaseArchive({{"reflections/reflections.csv", std::string(kHeader) + "default,0.5,1,1,1\nsea,0,1,1,0\n"}});
  sandbox.Start();
  R_LoadColorCorrectionData();
  ASSERT_EQ(R_ColorCorrectionTable().size(), 2u);
  EXPECT_FLOAT_EQ(R_FindColorCorrection("").blackLevel, 0.5f) << "an empty name uses \"default\"";
  // Lookups ignore case and return the entry with its name as the file spells it.
  EXPECT_STREQ(R_FindColorCorrection("SEA").name, "sea");
  // Capturing starts after the two lookups that succeed, so the text compared holds just what the
  // failed one prints.
  PrintCapture capture;
  EXPECT_STREQ(R_FindColorCorrection("lake").name, "default");
  EXPECT_EQ(capture.Text(),
            kError + "R_FindColorCorrectionData: failed to find color correction entry 'lake'.  Using 'default' instead.\n");
  sandbox.Stop();
}

TEST_F(ReflectionProbes, AMissingFileGivesTheDefault) {
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive();
  sandbox.Start();
  // Made after the file system has started, so start-up messages stay out of the exact comparison.
  PrintCapture capture;
  R_LoadColorCorrectionData();
  EXPECT_EQ(capture.Text(), kError + "R_LoadColorCorrectionData: failed to open 'reflections/reflections.csv'\n");
  // A failed load still leaves one entry, which keeps later lookups from facing an empty table.
  ASSERT_EQ(R_ColorCorrectionTable().size(), 1u);
  EXPECT_STREQ(R_ColorCorrectionTable()[0].name, "default");
  sandbox.Stop();
}

TEST_F(ReflectionProbes, TexelConversion) {
  // The last value is the range and has to agree with the levels by hand here, as no parser
  // derives it: 1.0 - 0.2 = 0.8.
  gfx_color_correction_t cc{"c", 0.2f, 1.0f, 1.0f, 1.0f, 0.8f};
  uint8_t out[4];
  // The brightest channel is 50 / 255, about 0.196, just under the black level of 0.2. With the
  // colour at zero the multiplier stops at 0.1 instead of reaching 0, so dividing by it stays
  // defined.
  const uint8_t dark[4] = {10, 20, 50, 255};  // every channel below the black level
  R_ConvertProbeTexel(dark, cc, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 6) << "trunc(0.1 x 63.75)";

  const gfx_color_correction_t identity{"default", 0, 1, 1, 1, 1};
  const uint8_t white[4] = {255, 255, 255, 0};
  R_ConvertProbeTexel(white, identity, out);
  EXPECT_EQ(out[0], 255);
  // The multiplier is stored in alpha at 63.75 steps per unit, so 255 stands for 4 and 1 truncates
  // to 63. The source alpha is 0 here and 255 above, and neither shows in the result.
  EXPECT_EQ(out[3], 63) << "a multiplier of 1";
  // Texels are stored blue, green, red, alpha. 204 / 255 = 0.8 becomes the multiplier, and the
  // channel divided by it is 1, hence 255.
  const uint8_t blue[4] = {204, 0, 0, 0};
  R_ConvertProbeTexel(blue, identity, out);
  EXPECT_EQ(out[0], 255) << "the channel over the multiplier";
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[3], 51);  // 0.8 x 63.75
  // Saturation 0 gives the luminance in every channel.
  const gfx_color_correction_t grey{"g", 0, 1, 1, 0, 1};
  // Red is byte 2. Its luminance weight of 0.299 gives 0.299 x 63.75, about 19.06, so an alpha of
  // 19; reading the bytes in the opposite order would apply blue's weight.
  const uint8_t red[4] = {0, 0, 255, 0};
  R_ConvertProbeTexel(red, grey, out);
  EXPECT_EQ(out[0], out[2]);
  EXPECT_EQ(out[3], static_cast<uint8_t>(0.299f * 63.75f));
  // A white level equal to the black level gives no defined ratio; the bytes stay in range.
  const gfx_color_correction_t flat{"f", 0.5f, 0.5f, 1, 1, 0};
  R_ConvertProbeTexel(white, flat, out);
  EXPECT_LE(out[3], 255);
}

TEST_F(ReflectionProbes, NearestProbeOfACell) {
  gfx_world_t world{};
  world.reflectionProbes.resize(4);
  const float origins[4][3] = {{0, 0, 0}, {100, 0, 0}, {-100, 0, 0}, {0, 50, 0}};
  for (int p = 0; p < 4; ++p)
    for (int k = 0; k < 3; ++k) world.reflectionProbes[p].origin[k] = origins[p][k];
  world.cells.resize(2);
  world.cells[0].reflectionProbes = {2, 1, 3};
  const float atZero[3] = {0, 0, 0};
  // Probe 0 sits exactly at the point but is not in the cell's list, so the answer is probe 3 at
  // distance 50: the search covers the cell's probes and not the world's.
  EXPECT_EQ(R_NearestCellReflectionProbe(atZero, world, 0), 3);
  world.cells[0].reflectionProbes = {2, 1};
  // Both are 100 away. A later probe has to be strictly nearer to replace the one found, so the
  // list order decides ties, as the swapped list below confirms.
  EXPECT_EQ(R_NearestCellReflectionProbe(atZero, world, 0), 2) << "equal distances: the first in the cell";
  world.cells[0].reflectionProbes = {1, 2};
  EXPECT_EQ(R_NearestCellReflectionProbe(atZero, world, 0), 1);
  EXPECT_EQ(R_NearestCellReflectionProbe(atZero, world, 1), 0) << "a cell listing none";
  EXPECT_EQ(R_NearestCellReflectionProbe(atZero, world, 7), 0) << "no such cell";
}

TEST_F(ReflectionProbes, GenerationKeepsProbesAtExistingOrigins) {
  std::vector<probe_record_t> records(2);
  const float recordOrigins[2][3] = {{10, 20, 30}, {0, 0, 64}};
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 3; ++k) records[r].origin[k] = recordOrigins[r][k];
    // Each record gets its own name and texel value, 40 or 41, so a planned probe shows which
    // record each part of it came from.
    snprintf(records[r].colorCorrection, sizeof(records[r].colorCorrection), "cc%d", r);
    records[r].texels.assign(PROBE_TEXEL_BYTES, static_cast<uint8_t>(40 + r));
  }
  // The first origin is that of record 1, and the second matches no record. Placing the match at a
  // different index separates what is matched by origin from what is taken by index.
  const float origins[2][3] = {{0, 0, 64}, {5, 5, 5}};
  std::vector<probe_record_t> out;
  std::vector<bool> render = R_PlanReflectionProbes(origins, 2, records, false, &out);
  ASSERT_EQ(render.size(), 2u);
  EXPECT_FALSE(render[0]) << "at an existing record's origin";
  EXPECT_EQ(out[0].texels, records[1].texels);
  EXPECT_STREQ(out[0].colorCorrection, "cc0") << "the name comes from the record of the same index";
  EXPECT_TRUE(render[1]);
  EXPECT_EQ(out[1].origin[0], 5.0f);
  // With the regenerate flag set, a matching origin no longer spares a probe from rendering.
  render = R_PlanReflectionProbes(origins, 2, records, true, &out);
  EXPECT_TRUE(render[0]);
  EXPECT_TRUE(render[1]);

  // An empty string means that the version is accepted.
  EXPECT_EQ(R_ReflectionProbeVersionError(31), "");
  EXPECT_EQ(R_ReflectionProbeVersionError(22),
            "You can only generate reflections for BSP version 31, but the BSP is version 22.  You need to recompile "
            "the map.");
}

TEST_F(ReflectionProbes, ProbeImagesGoThroughTheirEntry) {
  gfx_world_t world{};
  world.reflectionProbes.resize(1);
  // The record's alpha bytes are 255 as well, so 63 in the image can come from the conversion
  // alone. The archive has no reflections.csv, and the default entry gives white a multiplier of
  // 1.
  world.reflectionProbes[0].texels.assign(PROBE_TEXEL_BYTES, 255);
  std::vector<std::vector<uint8_t>> images;
  {
    vkfixture::FsSandbox sandbox;
    sandbox.WriteBaseArchive();
    sandbox.Start();
    PrintCapture capture;
    R_BuildReflectionProbeImages(world, &images);
    sandbox.Stop();
  }
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(images[0].size(), static_cast<size_t>(PROBE_TEXEL_BYTES));
  EXPECT_EQ(images[0][0], 255);
  EXPECT_EQ(images[0][3], 63);
  // The last byte is the alpha of the last texel, which shows that the conversion reaches the end
  // of the record.
  EXPECT_EQ(images[0][PROBE_TEXEL_BYTES - 1], 63);
}

// The world's probes become cube images of six faces and seven levels, each level read from where
// the map's record keeps it, through the probe's entry of the test's own reflections.csv.
TEST_F(ReflectionProbes, TheWorldsProbesBecomeCubeImagesFromTheirRecordLayout) {
  // The six 64 x 64 faces come first, at 64 x 64 x 4 = 16384 bytes each. After them each face
  // keeps its six smaller levels together: 1024 + 256 + 64 + 16 + 4 + 1 = 1365 texels of 4 bytes.
  EXPECT_EQ(R_ProbeLevelOffset(0, 0), 0u);
  EXPECT_EQ(R_ProbeLevelOffset(5, 0), 5u * 16384);
  EXPECT_EQ(R_ProbeLevelOffset(0, 1), 6u * 16384);
  EXPECT_EQ(R_ProbeLevelOffset(1, 1), 6u * 16384 + 1365 * 4);
  EXPECT_EQ(R_ProbeLevelOffset(5, 6) + 4, static_cast<size_t>(PROBE_TEXEL_BYTES)) << "the last 1 x 1 level ends the record";
  R_ResetImageGlobals();
  r_recording_texture_device_t textures;
  // The image code reaches the device through this global, so it must be set before any image is
  // registered.
  imageGlobals.device = &textures;
  gfx_world_t world{};
  world.reflectionProbes.resize(2);
  for (gfx_world_probe_t &probe : world.reflectionProbes) probe.texels.assign(PROBE_TEXEL_BYTES, 100);
  strcpy(world.reflectionProbes[1].colorCorrection, "bright");
  // Face 2's 8 x 8 level of probe 1 is white.
  const size_t at = R_ProbeLevelOffset(2, 3);
  std::fill(world.reflectionProbes[1].texels.begin() + static_cast<long>(at),
            world.reflectionProbes[1].texels.begin() + static_cast<long>(at + 8 * 8 * 4), 255);
  {
    vkfixture::FsSandbox sandbox;
    sandbox.WriteBaseArchive({{"reflections/reflections.csv", std::string(kHeader) + "bright,0,0.5,1,1\n"}});
    sandbox.Start();
    PrintCapture capture;
    // Nothing here loads the table beforehand, so this call has to read reflections.csv itself and
    // must run while the sandbox is started.
    R_RegisterReflectionProbeImages(&world);
    sandbox.Stop();
  }
  for (size_t p = 0; p < 2; ++p) {
    const auto *image = static_cast<const gfx_image_t *>(world.reflectionProbes[p].image);
    ASSERT_NE(image, nullptr);
    const auto *texture = textures.Find(image->texture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mapType, MAPTYPE_CUBE);
    EXPECT_EQ(texture->width, 64);
    // One entry for each pair of face and level, which is also the key used below.
    EXPECT_EQ(texture->data.size(), 6u * 7u);
  }
  EXPECT_NE(Image_FindInHash("*reflection_probe1"), nullptr);
  const auto *bright = textures.Find(static_cast<const gfx_image_t *>(world.reflectionProbes[1].image)->texture);
  // White over a range of 0.5 is twice white: white bytes with the multiplier 2 (alpha 127).
  const std::vector<uint8_t> &level = bright->data.at({2, 3});
  ASSERT_EQ(level.size(), 8u * 8 * 4);
  EXPECT_EQ(std::vector<uint8_t>(level.begin(), level.begin() + 4), (std::vector<uint8_t>{255, 255, 255, 127}));
  // Grey 100 over the range of 0.5 is a multiplier of about 0.78, so alpha is near 50. A wrong
  // offset that spread the white into the 16 x 16 level would give 127.
  EXPECT_NE(bright->data.at({2, 2})[3], 127) << "the level above keeps the record's grey";
  R_ResetImageGlobals();
  // The device is a local of this case, so the global must not keep pointing at it after the
  // return.
  imageGlobals.device = nullptr;
}

TEST(ReflectionProbeDvars, RegisteredOff) {
  // This case does not use the fixture, so it empties the registry itself; otherwise a value set
  // earlier could pass for the registered default.
  SpineTestFreshCommandsAndDvars();
  R_ReflectionProbeRegisterDvars();
  for (const char *name : {"r_reflectionProbeGenerate", "r_reflectionProbeRegenerateAll", "r_reflectionProbeGenerateExit"}) {
    const dvar_t *dvar = Dvar_FindVar(name);
    ASSERT_NE(dvar, nullptr) << name;
    EXPECT_FALSE(dvar->current.enabled);
  }
}

}  // namespace
