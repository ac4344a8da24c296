// Images through the recording texture device: every format's levels, texture detail, memory
// totals, the hash, the built-ins, failures, lost devices and "imagelist".
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "fixtures/drop_error.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/image_test_files.h"
#include "gfx/r_image.h"

namespace {

// What the device should hold for a file level: the file's bytes, RGB widened to four bytes.
std::vector<uint8_t> DeviceBytes(int format, const std::vector<uint8_t> &level) {
  // Formats 2 and 7 are the ones stored with three bytes per texel; the others reach the device
  // unchanged.
  if (format != 2 && format != 7) return level;
  std::vector<uint8_t> out;
  // Steps over whole texels, so the level's size must be a multiple of 3. The added fourth byte is
  // 255.
  for (size_t i = 0; i < level.size(); i += 3) out.insert(out.end(), {level[i], level[i + 1], level[i + 2], 255});
  return out;
}

// Fixture for image loading without a GPU: the recording device keeps each level under its face
// and level, counts creates and locks, and can be told to fail one of them. Files come from the
// in-memory source. The image globals are reset before and after each test, so picmip settings and
// the hash don't carry over.
class Images : public testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    R_ResetImageGlobals();
    imageGlobals.device = &device;
  }
  void TearDown() override {
    R_ResetImageGlobals();
    imageGlobals.device = nullptr;
  }
  // Writes the image as a file in the source and registers it through the normal path. The name
  // must be new to the test: a name already in the hash returns the existing record and the new
  // file is not read.
  gfx_image_t *Load(const std::string &name, const vkiwriter::Image &image, int semantic = 2, int category = 2) {
    source.files["images/" + name + ".vki"] = WriteOrDie(image);
    return Image_Register(name.c_str(), semantic, category, &source);
  }
  // Looks up by the handle the record holds now, so an image that fell back on the default shows
  // the texture of "$white".
  const r_recording_texture_device_t::texture_t *Texture(const gfx_image_t *image) {
    return device.Find(image->texture);
  }

  r_recording_texture_device_t device;
  MemorySource source;
};

// Loads one file per format and layout, and compares each face and level on the device with the
// writer's own levels.
TEST_F(Images, EveryFormatReachesTheDeviceLevelByLevel) {
  struct Case {
    int format, width, height, depth;
    uint8_t flags;
    uint32_t textureFormat;
  };
  // Formats 6 to 10 repeat the device formats of 1 to 5 in the same order. The cube, volume and
  // no-mipmap rows check the layouts, and the uneven sizes such as 16 x 2 check that the shorter
  // side stops at 1.
  const Case cases[] = {
      {1, 16, 8, 1, 0, R_FMT_A8R8G8B8},
      {2, 8, 8, 1, 0, R_FMT_X8R8G8B8},
      {3, 4, 4, 1, 0, R_FMT_A8L8},
      {4, 8, 2, 1, 0, R_FMT_L8},
      {5, 2, 8, 1, 0, R_FMT_A8},
      {6, 16, 16, 1, 0, R_FMT_A8R8G8B8},
      {7, 8, 8, 1, 0, R_FMT_X8R8G8B8},
      {8, 8, 4, 1, 0, R_FMT_A8L8},
      {9, 16, 2, 1, 0, R_FMT_L8},
      {10, 4, 4, 1, 0, R_FMT_A8},
      {11, 16, 16, 1, 0, R_FMT_DXT1},
      {12, 8, 4, 1, 0, R_FMT_DXT3},
      {13, 4, 4, 1, 0, R_FMT_DXT5},
      {1, 8, 8, 1, IMAGE_FLAG_CUBEMAP, R_FMT_A8R8G8B8},
      {9, 8, 8, 1, IMAGE_FLAG_CUBEMAP, R_FMT_L8},
      {4, 4, 4, 4, IMAGE_FLAG_VOLMAP, R_FMT_L8},
      {1, 8, 8, 1, IMAGE_FLAG_NOMIPMAPS, R_FMT_A8R8G8B8},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " flags " << int(c.flags));
    // Uses n before the increment on the next line, so the content and the file name belong to the
    // same case.
    const vkiwriter::Image file = MakeImage(c.format, c.width, c.height, c.depth, c.flags, 40u + n);
    gfx_image_t *image = Load("fmt" + std::to_string(n++), file);
    ASSERT_NE(image, nullptr);
    const auto *texture = Texture(image);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, c.textureFormat);
    EXPECT_EQ(image->mapType, (c.flags & IMAGE_FLAG_CUBEMAP)  ? MAPTYPE_CUBE
                              : (c.flags & IMAGE_FLAG_VOLMAP) ? MAPTYPE_3D
                                                              : MAPTYPE_2D);
    const int levels = vkiwriter::LevelCount(file);
    EXPECT_EQ(texture->levels, levels);
    for (size_t f = 0; f < file.levels.size(); ++f) {
      for (int level = 0; level < levels; ++level) {
        // find instead of at, so that a missing level is reported with its face and level rather
        // than as an exception.
        auto it = texture->data.find({static_cast<int>(f), level});
        ASSERT_NE(it, texture->data.end()) << "face " << f << " level " << level;
        EXPECT_EQ(it->second, DeviceBytes(c.format, file.levels[f][level])) << "face " << f << " level " << level;
      }
    }
  }
}

TEST_F(Images, PitchedLocksGetTheSameRows) {
  // Locked rows now lie 12 bytes further apart than their data, so a loader that copied a level in
  // one piece would misplace the second row. Level 0 of a 16 x 8 DXT1 image has two rows of 4
  // blocks, 32 bytes each.
  device.rowPadding = 12;
  const vkiwriter::Image file = MakeImage(11, 16, 8, 1, 0, 3);
  gfx_image_t *image = Load("pitched", file);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Texture(image)->data.at({0, 0}), file.levels[0][0]);
  EXPECT_EQ(Texture(image)->data.at({0, 1}), file.levels[0][1]);
}

TEST_F(Images, PicmipDropsTopLevelsAndReadsOnlyTheirBytes) {
  imageGlobals.picmip = 1;
  const vkiwriter::Image file = MakeImage(1, 64, 64, 1, 0, 9);
  const std::vector<uint8_t> bytes = WriteOrDie(file);
  // The header holds four 32-bit sizes from byte 12 on, one per picmip; the one for picmip 1 is at
  // 12 + 4 = 16.
  uint32_t picmip1;
  memcpy(&picmip1, bytes.data() + 16, 4);
  gfx_image_t *image = Load("detail", file);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(source.bytesRead, picmip1);  // the header, then everything below the 64 x 64 level
  EXPECT_EQ(image->picmip[0], 1);
  // The second entry is for min_pc and drops one level more than the current setting.
  EXPECT_EQ(image->picmip[1], 2);
  EXPECT_EQ(image->width, 32);
  const auto *texture = Texture(image);
  // 32 x 32 down to 1 x 1 is six levels. Level 0 on the device is level 1 of the file, and level 5
  // is the file's level 6.
  EXPECT_EQ(texture->levels, 6);
  EXPECT_EQ(texture->data.at({0, 0}), file.levels[0][1]);
  EXPECT_EQ(texture->data.at({0, 5}), file.levels[0][6]);
  // The same picmip on the wavelet form of the file.
  gfx_image_t *wavelet = Load("detailw", MakeImage(6, 64, 64, 1, 0, 9));
  // Both files are made with the same size and last argument, so the decoded wavelet level must
  // equal the level of the plain file.
  ASSERT_NE(wavelet, nullptr);
  EXPECT_EQ(Texture(wavelet)->data.at({0, 0}), file.levels[0][1]);
  // Images under 32 pixels on a side, semantics without picmip and no-picmip files keep every level.
  EXPECT_EQ(Load("small", MakeImage(1, 64, 16, 1, 0, 1))->picmip[0], 0);
  EXPECT_EQ(Load("nopicmip", MakeImage(1, 64, 64, 1, IMAGE_FLAG_NOPICMIP, 1))->picmip[0], 0);
  // Semantic 1 is not reduced, whatever imageGlobals.picmip says.
  gfx_image_t *unclassed = Load("unclassed", MakeImage(1, 64, 64, 1, 0, 1), 1);
  EXPECT_EQ(unclassed->picmip[0], 0);
  EXPECT_EQ(unclassed->picmip[1], 0);
  // Semantic 5 takes picmipBump instead of picmip: 64 >> 3 = 8, where an unclamped 7 would shift
  // the width to 0.
  imageGlobals.picmipBump = 7;  // clamped to 3
  EXPECT_EQ(Load("bump", MakeImage(1, 64, 64, 1, 0, 1), 5)->width, 8);
}

TEST_F(Images, WaveletScratchIsHeldToTheLoadArena) {
  // A wavelet header that claims 4096 x 4096 with a stream long enough for the bit bound: the
  // scratch of its top level (64 MB) would pass the 12 MB arena.
  std::vector<uint8_t> file = WriteOrDie(MakeImage(9, 4, 4, 1, 0, 1));
  const uint16_t size = 4096;
  // Width and height are the 16-bit fields at bytes 6 and 8; the rest of the small valid header is
  // kept.
  memcpy(&file[6], &size, 2);
  memcpy(&file[8], &size, 2);
  // The 28 header bytes plus one bit per texel: 28 + 16,777,216 / 8 = 2,097,180.
  const uint32_t claimed = 28 + 4096 * 4096 / 8;
  for (int p = 0; p < 4; ++p) memcpy(&file[12 + 4 * p], &claimed, 4);
  // The file must be as long as its header claims; a shorter one would be reported as truncated
  // before the arena check is reached.
  file.resize(claimed);
  source.files["images/huge.vki"] = file;
  imageGlobals.picmip = 0;
  // DropError runs the call and returns the text of the error that ended it.
  EXPECT_EQ(DropError([&] { Image_Register("huge", 2, 2, &source); }),
            "Needed to allocate at least 18.0 MB to load images");
  EXPECT_EQ(device.LiveTextures(), 0);
}

TEST_F(Images, CubeWithoutMippedCubesHasOneLevelPerFace) {
  // The file still has its full chain of five levels per face; the loader has to take level 0 of
  // each and skip the rest.
  device.canMipCubemaps = false;
  const vkiwriter::Image file = MakeImage(6, 16, 16, 1, IMAGE_FLAG_CUBEMAP, 4);
  gfx_image_t *image = Load("cube", file);
  ASSERT_NE(image, nullptr);
  const auto *texture = Texture(image);
  EXPECT_EQ(texture->levels, 1);
  // One entry for each of the six faces, and no lower level.
  EXPECT_EQ(texture->data.size(), 6u);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(texture->data.at({f, 0}), file.levels[f][0]);
}

TEST_F(Images, CardMemoryAmounts) {
  struct Case {
    uint32_t flags, format;
    int w, h, d, bytes;
  };
  // Sums over the chain, with each side halved down to 1. The 256 cube face is 4 x 87381 = 349524
  // bytes, times six faces. DXT levels count whole blocks, so the 4 x 4, 2 x 2 and 1 x 1 levels of
  // DXT1 cost 8 bytes each. The volume halves its depth too: 64 + 8 + 1. An unknown format costs
  // 0.
  const Case cases[] = {
      {IMAGE_FLAG_CUBEMAP, R_FMT_A8R8G8B8, 256, 256, 1, 6 * 349524},
      {0, R_FMT_DXT1, 1, 1, 1, 8},
      {IMAGE_FLAG_NOMIPMAPS, R_FMT_DXT5, 16, 16, 1, 256},
      {0, R_FMT_L8, 4, 4, 1, 16 + 4 + 1},
      {0, R_FMT_A8L8, 8, 2, 1, 2 * (16 + 4 + 2 + 1)},
      {0, R_FMT_L8, 4, 4, 4, 64 + 8 + 1},
      {0, R_FMT_DXT1, 8, 8, 1, 32 + 8 + 8 + 8},
      {0, R_FMT_D16, 2, 2, 1, 8 + 2},
      {0, 0x12345678, 4, 4, 1, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Image_GetCardMemoryAmount(c.flags, c.format, c.w, c.h, c.d), c.bytes) << c.format << " " << c.w;
  }
}

// Three images of the same size go into different categories, and only category 9 (world) may show
// in the totals.
TEST_F(Images, MemoryTotalsCountOnlyCountedCategories) {
  const vkiwriter::Image file = MakeImage(4, 64, 64, 1, 0, 1);
  // The L8 chain from 64 x 64 is 5461 bytes, and the one from 16 x 16 is 341.
  const int full = Image_GetCardMemoryAmount(0, R_FMT_L8, 64, 64, 1);
  const int reduced = Image_GetCardMemoryAmount(0, R_FMT_L8, 16, 16, 1);
  gfx_image_t *world = Load("world", file, 2, 9);
  Load("lightmap", file, 2, 4);
  Load("misc", file, 2, 0);
  // With picmip 1 the texture is 32 x 32 and min_pc counts one level less again.
  imageGlobals.picmip = 1;
  gfx_image_t *reducedWorld = Load("reduced", file, 2, 9);
  EXPECT_EQ(reducedWorld->cardMemory[0], Image_GetCardMemoryAmount(0, R_FMT_L8, 32, 32, 1));
  // One level dropped by picmip 1 and one more for min_pc: again 16 x 16, the same as for the
  // image loaded with picmip 0.
  EXPECT_EQ(reducedWorld->cardMemory[1], reduced);
  // Taken out again so that the totals below are those of "world" alone.
  Image_Release(reducedWorld);
  EXPECT_EQ(world->cardMemory[0], full);
  EXPECT_EQ(world->cardMemory[1], reduced);  // min_pc drops two levels
  EXPECT_EQ(imageGlobals.totalMemory[0], full);
  EXPECT_EQ(imageGlobals.totalMemory[1], reduced);
  Image_Release(world);
  EXPECT_EQ(imageGlobals.totalMemory[0], 0);
  // The record can still be read after the release: it is emptied, not freed.
  EXPECT_EQ(world->mapType, MAPTYPE_NONE);
  EXPECT_EQ(world->texture, 0u);
  // The textures of "lightmap" and "misc" remain; they were live all along without being counted
  // in the totals.
  EXPECT_EQ(device.LiveTextures(), 2);
}

TEST_F(Images, HashNamesAndRefusalWhenFull) {
  EXPECT_EQ(Image_HashName(""), 0);
  EXPECT_EQ(Image_HashName("a"), 'a');
  // 97 * 33 = 3201 (0xC81); XOR 98 (0x62) gives 0xCE3, and the mask leaves 0x4E3.
  EXPECT_EQ(Image_HashName("ab"), (('a' * 33) ^ 'b') & 0x7FF);
  // As a signed char the byte is -1, whose low 11 bits are all set; read as unsigned it would give
  // 0xFF.
  EXPECT_EQ(Image_HashName("\xff"), 0x7FF);  // sign-extended byte
  gfx_image_t *lower = Load("stone", MakeImage(1, 4, 4, 1, 0, 1));
  gfx_image_t *upper = Load("Stone", MakeImage(1, 4, 4, 1, 0, 2));
  // Names that differ only in case are different images.
  EXPECT_NE(lower, upper);
  const int opens = source.opens;
  EXPECT_EQ(Image_Register("stone", 2, 2, &source), lower);
  // The second registration was answered from the hash without opening the file.
  EXPECT_EQ(source.opens, opens);
  gfx_image_t *raw = Image_Alloc("$raw", IMAGE_TRACK_RAW, 0, 0);
  raw->codeCreated = true;
  // A code-created record takes a slot in the table but is not found by name.
  EXPECT_EQ(Image_FindInHash("$raw"), nullptr);
  // Empties the table, so that the loop below can fill exactly IMAGE_HASH_SIZE slots.
  R_ResetImageGlobals();
  std::vector<gfx_image_t *> all;
  // Many of these names share a hash value, so records have to move on to other free slots; each
  // must still get one until the table is full.
  for (int i = 0; i < IMAGE_HASH_SIZE; ++i) all.push_back(Image_Alloc(("img" + std::to_string(i)).c_str(), 3, 0, 0));
  for (gfx_image_t *image : all) ASSERT_NE(image, nullptr);
  PrintCapture capture;
  EXPECT_EQ(Image_Alloc("one too many", 3, 0, 0), nullptr);
  EXPECT_NE(capture.Text().find("no room for image 'one too many'"), std::string::npos);
  // A sample of the names in the full table: records displaced by a collision must still be found.
  for (int i = 0; i < IMAGE_HASH_SIZE; i += 97)
    EXPECT_EQ(Image_FindInHash(("img" + std::to_string(i)).c_str()), all[i]);
}

TEST_F(Images, BuiltinsAndThePixelCostRamp) {
  R_InitBuiltinImages(&source);
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;  // B, G, R, A
  };
  // Each built-in is one texel with one level, in the byte order of the device format. "$blank"
  // and "$black" differ only in alpha.
  const Case cases[] = {{"$white", {255, 255, 255, 255}},
                        {"$black", {0, 0, 0, 255}},
                        {"$blank", {0, 0, 0, 0}},
                        {"$gray", {128, 128, 128, 128}},
                        {"$identitynormalmap", {255, 128, 128, 128}}};
  for (const Case &c : cases) {
    gfx_image_t *image = Image_FindInHash(c.name);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->track, IMAGE_TRACK_BUILTIN);
    EXPECT_EQ(Texture(image)->levels, 1);
    EXPECT_EQ(Texture(image)->data.at({0, 0}), c.bytes) << c.name;
  }
  struct Stop {
    int cost;
    uint8_t r, g, b;
  };
  // Points on the ramp from black through green, yellow and red to white. The stops at 48, 64, 72
  // and 100 also check values between the main colours, such as red at 128 halfway from 40 to 56.
  const Stop stops[] = {{0, 0, 0, 0},      {20, 0, 128, 0},      {40, 0, 255, 0},     {48, 128, 255, 0},
                        {56, 255, 255, 0}, {64, 255, 192, 0},    {72, 255, 128, 0},   {100, 255, 64, 0},
                        {128, 255, 0, 0},  {200, 255, 145, 145}, {255, 255, 255, 255}};
  // The cube a probe-reading pass falls back on: six black faces with a zero multiplier.
  const gfx_image_t *cube = Image_FindInHash("$blackcube");
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube, imageGlobals.blackCube);
  EXPECT_EQ(cube->mapType, MAPTYPE_CUBE);
  ASSERT_NE(Texture(cube), nullptr);
  EXPECT_EQ(Texture(cube)->mapType, MAPTYPE_CUBE);
  EXPECT_EQ(Texture(cube)->width, 1);
  EXPECT_EQ(Texture(cube)->levels, 1);
  for (int face = 0; face < 6; ++face)
    EXPECT_EQ(Texture(cube)->data.at({face, 0}), std::vector<uint8_t>(4, 0)) << "face " << face;
  const auto &ramp = Texture(Image_FindInHash("$pixelcostcolorcode"))->data.at({0, 0});
  // 256 texels of four bytes, one for each cost from 0 to 255.
  ASSERT_EQ(ramp.size(), 1024u);
  for (const Stop &s : stops) {
    // The texel for a cost starts at 4 * cost and is stored blue first, so red is at offset 2.
    EXPECT_EQ(ramp[4 * s.cost + 2], s.r) << s.cost;
    EXPECT_EQ(ramp[4 * s.cost + 1], s.g) << s.cost;
    EXPECT_EQ(ramp[4 * s.cost], s.b) << s.cost;
    EXPECT_EQ(ramp[4 * s.cost + 3], 255);
  }
  PrintCapture capture;
  // An unknown name with a leading "$" fails as a built-in; the failed record must leave the hash
  // too, as the last check shows.
  EXPECT_EQ(Image_Register("$nothing", 1, 0, &source), nullptr);
  EXPECT_NE(capture.Text().find("Unknown built-in image '$nothing'"), std::string::npos);
  EXPECT_NE(capture.Text().find("failed to load image '$nothing'"), std::string::npos);
  EXPECT_EQ(Image_FindInHash("$nothing"), nullptr);
}

TEST_F(Images, PicmipRule) {
  struct Case {
    int videoMB, systemMB;
    bool probes, manual, specular;
    int general, normalMap, specularMap;
    bool reduced;
  };
  // The rows sit on both sides of the limits. Video memory: 450 MB reduces nothing, 449 the
  // specular maps, 299 the normal maps too, and 199 everything. System memory: 641 MB reduces
  // nothing, 640 gives 1 and 384 gives 2 throughout. Probe generation forces 2, manual mode takes
  // the given values, and with specular off its picmip is 3.
  const Case cases[] = {
      {512, 2048, false, false, true, 0, 0, 0, false},  {450, 2048, false, false, true, 0, 0, 0, false},
      {449, 2048, false, false, true, 0, 0, 1, false},  {300, 2048, false, false, true, 0, 0, 1, false},
      {299, 2048, false, false, true, 0, 1, 1, false},  {199, 2048, false, false, true, 1, 1, 1, false},
      {512, 640, false, false, true, 1, 1, 1, true},    {512, 641, false, false, true, 0, 0, 0, false},
      {512, 384, false, false, true, 2, 2, 2, true},    {512, 0, false, false, true, 2, 2, 2, true},
      {512, 2048, true, false, true, 2, 2, 2, false},   {512, 2048, false, true, true, 1, 2, 0, false},
      {512, 2048, false, false, false, 0, 0, 3, false},
  };
  for (const Case &c : cases) {
    picmip_inputs_t in;
    in.videoMB = c.videoMB;
    in.systemMB = c.systemMB;
    in.reflectionProbeGenerate = c.probes;
    in.manual = c.manual;
    // Three different values, so that a mix-up between general, normal and specular shows.
    in.manualValues[0] = 1, in.manualValues[1] = 2, in.manualValues[2] = 0;
    in.specular = c.specular;
    const picmip_choice_t out = R_ChoosePicmip(in);
    SCOPED_TRACE(testing::Message() << c.videoMB << " " << c.systemMB);
    EXPECT_EQ(out.general, c.general);
    EXPECT_EQ(out.normalMap, c.normalMap);
    EXPECT_EQ(out.specularMap, c.specularMap);
    bool reduced = false;
    // The text must start the line, hence the comparison with 0 rather than npos.
    for (const std::string &line : out.lines) reduced = reduced || line.find("Reducing texture detail") == 0;
    EXPECT_EQ(reduced, c.reduced);
    // The dvars are written back only for an automatic choice; manual values and the forced probe
    // setting must not overwrite what the user has.
    EXPECT_EQ(out.writeDvars, !c.probes && !c.manual);
    // Probe generation prints one line and the other modes two, plus one when system memory
    // reduced the detail.
    EXPECT_EQ(out.lines.size(), c.probes ? 1u : (c.reduced ? 3u : 2u));
  }
}

TEST_F(Images, SetPicmipReadsAndWritesTheSettings) {
  R_RegisterDvars();
  R_ReflectionProbeRegisterDvars();
  // Manual mode would take the values from the dvars and skip the choice under test.
  Dvar_SetIntByName("r_picmip_manual", 0);
  // Another module may have registered the dvar already; only its value matters here.
  if (!Dvar_FindVar("sys_sysMB"))
    Dvar_RegisterInt("sys_sysMB", 0, INT_MIN, INT_MAX, 0, "Physical memory in the system");
  Dvar_SetIntByName("sys_sysMB", 512);
  PrintCapture capture;
  // 300 MB of video memory alone would leave general and normal maps at 0, so the picmip of 1
  // below comes from the 512 MB of system memory.
  R_SetPicmip(300);
  EXPECT_EQ(imageGlobals.picmip, 1);
  EXPECT_EQ(imageGlobals.picmipBump, 1);
  EXPECT_EQ(Dvar_FindVar("r_picmip")->current.integer, 1);
  EXPECT_EQ(Dvar_FindVar("r_picmip_bump")->current.integer, 1);
  const std::string text = capture.Text();
  EXPECT_NE(text.find("Texture detail is set automatically.\n"), std::string::npos);
  EXPECT_NE(text.find("Reducing texture detail based on total system memory of 512 MB to improve load times.\n"),
            std::string::npos);
  // The text stops before the specular value, which this test leaves unchecked.
  EXPECT_NE(text.find("Using picmip 1 on most textures, 1 on normal maps, and "), std::string::npos);
  // Reflection-probe generation: all 2, the dvars untouched.
  Dvar_SetBoolByName("r_reflectionProbeGenerate", true);
  R_SetPicmip(1024);
  EXPECT_EQ(imageGlobals.picmip, 2);
  EXPECT_EQ(imageGlobals.picmipSpec, 2);
  // Still the value from the automatic run: the forced 2 is used but not stored.
  EXPECT_EQ(Dvar_FindVar("r_picmip")->current.integer, 1);
  Dvar_SetBoolByName("r_reflectionProbeGenerate", false);
}

TEST_F(Images, CreationAndLockFailuresNeverCopyIntoAnUnlockedLevel) {
  R_InitBuiltinImages(&source);
  const uint32_t white = Image_FindInHash("$white")->texture;
  // The built-ins have been created already, so the failing number is counted from there: it hits
  // the next texture only.
  device.failCreateAt = device.creates + 1;
  PrintCapture capture;
  gfx_image_t *image = Load("nocreate", MakeImage(1, 8, 8, 1, 0, 1));
  // A device failure still returns a record; only failures of the file or the name return null.
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->texture, white);  // the default texture stands in
  EXPECT_NE(capture.Text().find("couldn't create"), std::string::npos);
  // One reference for "$white" itself and one for this image.
  EXPECT_EQ(Texture(image)->refs, 2);
  // The second lock of four (levels 3, 2, 1, 0) fails: the incomplete texture goes, the default
  // stands in.
  const int live = device.LiveTextures();
  // Levels are locked from the smallest up, so the second attempt from here is level 2.
  device.failLockAt = device.lockAttempts + 2;
  gfx_image_t *locked = Load("nolock", MakeImage(1, 8, 8, 1, 0, 1));
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->texture, white);
  EXPECT_EQ(device.LiveTextures(), live);
  // Four attempts in all: the failed one is number 2 and two more follow it. The texture is
  // dropped only after the remaining levels have been read.
  EXPECT_EQ(device.lockAttempts, device.failLockAt + 2);  // levels 1 and 0 still went their way
  EXPECT_NE(capture.Text().find("couldn't lock level 2 of face 0 of image 'nolock'"), std::string::npos);
  // The shared default is not charged to the image that borrows it.
  EXPECT_EQ(locked->cardMemory[0], 0);
}

TEST_F(Images, FileFailuresPrintAndLoadNothing) {
  std::vector<uint8_t> good = WriteOrDie(MakeImage(1, 8, 8, 1, 0, 1));
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *message;
  };
  std::vector<uint8_t> unknown = good, badMagic = good, badVersion = good, shortData = good;
  // Byte 4 is the format; the highest one loaded in these tests is 13. Byte 0 belongs to the magic
  // and byte 3 is the version.
  unknown[4] = 14;
  badMagic[0] = 'X';
  badVersion[3] = 7;
  // Cuts into the pixel data, while the last case below cuts into the 28-byte header: two separate
  // truncation checks.
  shortData.resize(shortData.size() - 4);
  const Case cases[] = {
      {"unknown", unknown, "ERROR: image 'images/unknown.vki' is not valid"},
      {"magic", badMagic, "is not an VK image"},
      {"version", badVersion, "is version 7 but should be version 6"},
      {"short", shortData, "ERROR: image 'images/short.vki' is truncated"},
      {"header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "is truncated"},
  };
  for (const Case &c : cases) {
    source.files[std::string("images/") + c.name + ".vki"] = c.bytes;
    // A new capture for each case, so a message can't be matched by the output of an earlier one.
    PrintCapture capture;
    EXPECT_EQ(Image_Register(c.name, 2, 2, &source), nullptr) << c.name;
    EXPECT_NE(capture.Text().find(c.message), std::string::npos) << capture.Text();
  }
  PrintCapture capture;
  EXPECT_EQ(Image_Register("absent", 2, 2, &source), nullptr);
  EXPECT_NE(capture.Text().find("ERROR: image 'images/absent.vki' is missing"), std::string::npos);
  // Without an opener (a device started before the file system) a file image is missing too.
  EXPECT_EQ(Image_Register("unopened", 2, 2, nullptr), nullptr);
  EXPECT_NE(capture.Text().find("ERROR: image 'images/unopened.vki' is missing"), std::string::npos);
  // With "images/" and ".vki" the path would come to 71 characters.
  const std::string longName(60, 'n');
  EXPECT_EQ(Image_Register(longName.c_str(), 2, 2, &source), nullptr);
  EXPECT_NE(capture.Text().find("too long"), std::string::npos);
  EXPECT_EQ(device.LiveTextures(), 0);
}

TEST_F(Images, LostDeviceByTrack) {
  R_InitBuiltinImages(&source);
  gfx_image_t *file = Load("scenery", MakeImage(1, 8, 8, 1, 0, 1));
  gfx_image_t *water = Image_Alloc("water", IMAGE_TRACK_WATER, 0, 0);
  // Made by Image_Setup rather than from a file, as the code does for textures it fills itself;
  // the size and format have to survive in the record for the recovery.
  Image_Setup(water, 16, 16, 1, IMAGE_FLAG_DYNAMIC | IMAGE_FLAG_NOPICMIP, R_FMT_L8);
  gfx_image_t *target = Image_Alloc("target", IMAGE_TRACK_RENDER_TARGET, 0, 0);
  target->codeCreated = true;
  Image_Setup(target, 32, 32, 1, IMAGE_FLAG_RENDER_TARGET | IMAGE_FLAG_NOMIPMAPS, R_FMT_A8R8G8B8);
  // What happens depends on each record's track, not on how its texture was made.
  for (gfx_image_t *image : {file, water, target}) Image_ReleaseDevicePoolTexture(image);
  EXPECT_NE(file->texture, 0u);  // managed textures survive the reset
  EXPECT_EQ(water->texture, 0u);
  EXPECT_EQ(target->texture, 0u);
  for (gfx_image_t *image : {file, water, target}) Image_RecoverLostDevice(image, &source);
  ASSERT_NE(water->texture, 0u);
  // 16 x 16 down to 1 x 1, with the same format as before the loss.
  EXPECT_EQ(Texture(water)->levels, 5);
  EXPECT_EQ(Texture(water)->format, R_FMT_L8);
  EXPECT_EQ(target->texture, 0u);  // render targets come back with the targets
  // A file image comes back from its file; when the device refuses it, the default stands in;
  // when the file went away, the recovery fails.
  Image_Release(file);
  // The release cleared the texture but kept the record's name, which is enough to find the file
  // again.
  Image_RecoverLostDevice(file, &source);
  ASSERT_NE(file->texture, 0u);
  EXPECT_EQ(Texture(file)->data.at({0, 0}).size(), 8u * 8 * 4);
  Image_Release(file);
  device.failCreateAt = device.creates + 1;
  Image_RecoverLostDevice(file, &source);
  EXPECT_EQ(file->texture, Image_FindInHash("$white")->texture);
  Image_Release(file);
  // From here on no file can be opened, so the recovery has nothing to load from and must end in a
  // drop error.
  source.files.clear();
  EXPECT_EQ(DropError([&] { Image_RecoverLostDevice(file, &source); }),
            "Couldn't load image 'scenery' to recover from a lost device");
  gfx_image_t *builtin = Image_FindInHash("$gray");
  // With its texture gone, a built-in can't be rebuilt from a file.
  Image_Release(builtin);
  EXPECT_EQ(DropError([&] { Image_RecoverLostDevice(builtin, &source); }),
            "No way to recover image '$gray' from a lost device");
  gfx_image_t *delayed = Image_Alloc("delayed", IMAGE_TRACK_FILE, 0, 0);
  // An image whose load is still pending had no texture to lose, so the recovery passes it by,
  // even though the source has no such file.
  delayed->delayLoad = 1;
  EXPECT_EQ(DropError([&] { Image_RecoverLostDevice(delayed, &source); }), "<none>");
}

TEST_F(Images, FastFileDefinitionsMustMatchTheirLevels) {
  R_InitBuiltinImages(&source);
  // Builds a definition field by field: the 16-bit sizes at bytes 2, 4 and 6, the format at 8 and
  // resourceSize at 12. resourceSize and the real number of data bytes are separate arguments, so
  // the two can be made to disagree.
  const auto definition = [](int levels, int flags, int w, int h, int d, uint32_t format, uint32_t resourceSize,
                             size_t dataBytes) {
    std::vector<uint8_t> def(IMAGE_LOAD_DEF_HEADER + dataBytes);
    def[0] = static_cast<uint8_t>(levels);
    def[1] = static_cast<uint8_t>(flags);
    // Low byte first, so sizes above 255 work: 1025 is stored as 1, 4.
    for (const auto &[at, v] : {std::pair{2, w}, std::pair{4, h}, std::pair{6, d}})
      def[at] = static_cast<uint8_t>(v), def[at + 1] = static_cast<uint8_t>(v >> 8);
    memcpy(&def[8], &format, 4);
    memcpy(&def[12], &resourceSize, 4);
    for (size_t i = 0; i < dataBytes; ++i) def[IMAGE_LOAD_DEF_HEADER + i] = static_cast<uint8_t>(i);
    return def;
  };
  // 4x4 L8 with its chain: 16 + 4 + 1 bytes, level 0 first.
  gfx_image_t *good = Image_Alloc("ff_good", IMAGE_TRACK_FILE, 2, 2);
  std::vector<uint8_t> def = definition(0, 0, 4, 4, 1, R_FMT_L8, 21, 21);
  ASSERT_TRUE(Image_LoadFromLoadDef(good, MAPTYPE_2D, def.data(), def.size()));
  // Level 1 follows the 16 bytes of level 0, so its four texels carry the offsets 16 to 19.
  EXPECT_EQ(Texture(good)->data.at({0, 1}), (std::vector<uint8_t>{16, 17, 18, 19}));
  EXPECT_EQ(Texture(good)->data.at({0, 2}), (std::vector<uint8_t>{20}));
  // A 1x1 DXT1 cube without mipmaps: six blocks of 8 bytes.
  gfx_image_t *cube = Image_Alloc("ff_cube", IMAGE_TRACK_FILE, 2, 2);
  def = definition(1, IMAGE_FLAG_NOMIPMAPS, 1, 1, 1, R_FMT_DXT1, 48, 48);
  ASSERT_TRUE(Image_LoadFromLoadDef(cube, MAPTYPE_CUBE, def.data(), def.size()));
  // The last face is bytes 40 to 47, the end of the data.
  EXPECT_EQ(Texture(cube)->data.at({5, 0}).size(), 8u);
  struct Case {
    const char *what;
    std::vector<uint8_t> def;
  };
  // The full chain needs exactly 21 bytes, so both 20 and 22 are refused. The fourth row uses a
  // number that is no texture format. 32767 x 32767 x 4 is 4,294,705,156 bytes, past the largest
  // int, and 40 levels would shift a 32-bit size by more than 31.
  const Case bad[] = {
      {"size too small", definition(0, 0, 4, 4, 1, R_FMT_L8, 20, 20)},
      {"size too large", definition(0, 0, 4, 4, 1, R_FMT_L8, 22, 22)},
      {"data shorter than its size", definition(0, 0, 4, 4, 1, R_FMT_L8, 21, 10)},
      {"unknown format", definition(0, 0, 4, 4, 1, 7, 0, 0)},
      // Sizes past the int's range and shifts past its bits, which were undefined.
      {"level past the int range", definition(1, IMAGE_FLAG_NOMIPMAPS, 32767, 32767, 1, R_FMT_A8R8G8B8, 16, 16)},
      {"levels past the int's bits", definition(40, 0, 4, 4, 1, R_FMT_L8, 21, 21)},
  };
  for (const Case &c : bad) {
    gfx_image_t *image = Image_Alloc(c.what, IMAGE_TRACK_FILE, 2, 2);
    EXPECT_FALSE(Image_LoadFromLoadDef(image, MAPTYPE_2D, c.def.data(), c.def.size())) << c.what;
    // A refused 2D definition returns false and still leaves the record usable, with the default
    // texture.
    EXPECT_EQ(image->texture, Image_FindInHash("$white")->texture) << c.what;
  }
  // A volume of 1024 x 1024 x 1025 texels of four bytes, whose size wrapped round to 4 MB in an
  // int: refused, where its slices were read 4 GB past the definition's 4 MB.
  gfx_image_t *volume = Image_Alloc("ff_volume", IMAGE_TRACK_FILE, 2, 2);
  // 1024 x 1024 x 1025 x 4 is 2^32 + 4,194,304, which in 32 bits is just the 4 MB given here: the
  // size check must be done in a wider type to tell them apart.
  def = definition(1, IMAGE_FLAG_NOMIPMAPS, 1024, 1024, 1025, R_FMT_A8R8G8B8, 4u << 20, 4u << 20);
  EXPECT_FALSE(Image_LoadFromLoadDef(volume, MAPTYPE_3D, def.data(), def.size()));
  // No default stands in for a volume; the record stays without a texture.
  EXPECT_EQ(volume->texture, 0u);
  gfx_image_t *none = Image_Alloc("ff_none", IMAGE_TRACK_FILE, 2, 2);
  // Byte 15 is the last one of resourceSize, so a 15-byte definition ends inside its header and no
  // field may be relied on.
  EXPECT_FALSE(Image_LoadFromLoadDef(none, MAPTYPE_2D, def.data(), 15));
}

TEST_F(Images, StartupShutdownAndTheListCommand) {
  // Start-up chooses the texture detail from these settings, so both sets of dvars are registered
  // before it.
  R_RegisterDvars();
  R_ReflectionProbeRegisterDvars();
  R_InitImages(1024, &source);
  ASSERT_NE(Image_FindInHash("$white"), nullptr);
  gfx_image_t *scenery = Load("scenery", MakeImage(1, 8, 8, 1, 0, 1));
  int visited = 0;
  // The lambda captures nothing so that it converts to a plain function pointer; the counter
  // travels through the void pointer.
  R_EnumImages([](gfx_image_t *, void *count) { ++*static_cast<int *>(count); }, &visited);
  EXPECT_EQ(visited, 8);  // seven built-ins and the file image; "$raw" is code-created
  {
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, "imagelist");
    const std::string text = capture.Text();
    EXPECT_NE(text.find(" 8 total images\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  scenery\n"), std::string::npos);
  }
  R_ShutdownImages();
  // The shutdown empties the record but leaves its storage, so the old pointer can still be read.
  EXPECT_EQ(scenery->texture, 0u);
  EXPECT_EQ(scenery->mapType, MAPTYPE_NONE);
  EXPECT_EQ(device.LiveTextures(), 0);
  EXPECT_EQ(Image_FindInHash("scenery"), nullptr);
  // The code-created record is kept, under its name.
  bool rawKept = false;
  // Walks the table itself, since Image_FindInHash returns null for code-created records even when
  // they are there.
  for (gfx_image_t *image : imageGlobals.hash) rawKept = rawKept || (image && image->name == "$raw");
  EXPECT_TRUE(rawKept);
}

TEST_F(Images, DelayedLoadsReadTheirFileOnce) {
  R_InitBuiltinImages(&source);
  const vkiwriter::Image file = MakeImage(4, 16, 16, 1, 0, 2);
  source.files["images/late.vki"] = WriteOrDie(file);
  gfx_image_t *late = Image_Alloc("late", IMAGE_TRACK_FILE, 2, 2);
  // Stands for an image that was registered without reading its file: it has a record and an
  // expected size, but no texture.
  late->delayLoad = 1;
  late->cardMemory[0] = 300;
  std::atomic<int> progress{5};
  Image_LoadDelayed(late, &source, &progress);
  // The progress grows by the cardMemory the record held before the load: 5 + 300. The real size
  // of the texture doesn't enter into it.
  EXPECT_EQ(progress.load(), 305);
  EXPECT_EQ(late->delayLoad, 0);
  ASSERT_NE(late->texture, 0u);
  EXPECT_EQ(Texture(late)->data.at({0, 0}), file.levels[0][0]);
  const int opens = source.opens;
  // delayLoad is 0 by now, so neither the file nor the progress is touched.
  Image_LoadDelayed(late, &source, &progress);  // nothing more to do
  EXPECT_EQ(source.opens, opens);
  EXPECT_EQ(progress.load(), 305);
  // A missing file takes the default texture.
  gfx_image_t *missing = Image_Alloc("gone", IMAGE_TRACK_FILE, 2, 2);
  missing->delayLoad = 1;
  // The record must end up with something to draw even though its file is missing, and no error is
  // raised.
  Image_LoadDelayed(missing, &source, &progress);
  EXPECT_EQ(missing->texture, Image_FindInHash("$white")->texture);
}

TEST_F(Images, ImageListText) {
  // 64 x 64 DXT1 takes 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 2744 bytes, shown as 2.7k. min_pc
  // starts at 16 x 16 with 184 bytes, shown as 0.2k.
  gfx_image_t *a = Load("b_world", MakeImage(11, 64, 64, 1, 0, 1), 2, 9);
  // 32 x 16 with two bytes per texel takes 2 x 683 = 1366 bytes, 1.3k. One side is under 32, so
  // min_pc drops no level and shows the same amount.
  gfx_image_t *b = Load("a_ui", MakeImage(3, 32, 16, 1, 0, 1), 2, 3);
  gfx_image_t *raw = Image_Alloc("$raw", IMAGE_TRACK_RAW, 0, 0);
  raw->codeCreated = true;
  gfx_image_t *target = Image_Alloc("$target", IMAGE_TRACK_RENDER_TARGET, 0, 1);
  target->codeCreated = true;
  Image_Setup(target, 16, 16, 1, IMAGE_FLAG_NOMIPMAPS | IMAGE_FLAG_NOPICMIP, R_FMT_R32F);
  // Passed with b_world first, while the list puts a_ui first. Without the flag the code-created
  // records are left out of both the rows and the count.
  const std::string text = R_ImageListText({a, b, raw, target}, false);
  // The whole text is compared, so column widths and category order are fixed as well. The totals
  // read 0.0 MB because a few kilobytes round to nothing.
  const std::string expected =
      "\n-fmt- -dimension-current min_pc  --name-------\n"
      "  32 x 16   AL16    ui        1.3k    1.3k  a_ui\n"
      "  64 x 64   DXT1    world     2.7k    0.2k  b_world\n"
      " ---------\n"
      " 2 total images\n"
      "   0.0 MB current total image size\n"
      "   0.0 MB  min_pc total image size\n"
      "\n       current min_pc\n"
      "misc  :    0.0    0.0  MB\n"
      "debug :    0.0    0.0  MB\n"
      "$tex+?:    0.0    0.0  MB\n"
      "ui    :    0.0    0.0  MB\n"
      "lmap  :    0.0    0.0  MB\n"
      "light :    0.0    0.0  MB\n"
      "f/x   :    0.0    0.0  MB\n"
      "hud   :    0.0    0.0  MB\n"
      "model :    0.0    0.0  MB\n"
      "world :    0.0    0.0  MB\n"
      "Related commands: meminfo, imagelist, gfx_world, gfx_model, cg_drawfps, com_statmon, tempmeminfo\n";
  EXPECT_EQ(text, expected);
  const std::string all = R_ImageListText({a, b, raw, target}, true);
  // 16 x 16 x 4 = 1024 bytes. The target has one level and the no-picmip flag, so both columns
  // show 1.0k.
  EXPECT_NE(all.find("R32F    debug     1.0k    1.0k  $target\n"), std::string::npos);
  EXPECT_EQ(all.find("$raw"), std::string::npos);  // no texture
  EXPECT_NE(all.find(" 3 total images\n"), std::string::npos);
}

}  // namespace
