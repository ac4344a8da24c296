/*
 * Map images are built in memory, written to a temporary game folder and loaded, and the tests
 * then check lump lookups, refused headers, rewriting, path lump reads and the common world made
 * from the lumps. The loaded file lives in the global comBsp and the world in the global comWorld,
 * so a load replaces what an earlier step left. Com_LoadBsp has to come before
 * Com_LoadWorldFromBsp, which reads the file already in memory and takes its argument as the
 * world's name. The fixture releases the file after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "database/database_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/map_fixture.h"
#include "host/host_public.h"
#include "universal/universal_public.h"

namespace {

using mapwriter::BspLump;

// The string's terminator is not included, so a lump is exactly as long as its text, and the
// writer's padding to 4 bytes can be checked.
std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Loads a map image through the file system; the image is written to the working folder first.
void LoadImage(const std::string &path, const std::vector<uint8_t> &image) {
  fixtures::WriteFileBytes(path, image);
  Com_LoadBsp(path.c_str());
}

// The lookup returns a count of elements, hence the product for the length. A lump of length zero
// also reads as "<absent>", because the lookup answers null for both.
std::string LumpText(uint32_t id, uint32_t elemSize = 1) {
  uint32_t count;
  const char *p = static_cast<const char *>(Com_GetBspLump(id, elemSize, &count));
  return p ? std::string(p, count * elemSize) : std::string("<absent>");
}

class BspFile : public ::testing::Test {
 protected:
  // Tests leave their last file loaded. It is released here, while the game folder in files_ still
  // exists.
  void TearDown() override { Com_CleanupBsp(); }
  fixtures::GameFiles files_;
};

TEST_F(BspFile, DirectoryLayoutLookups) {
  // An empty directory: every lump is absent.
  LoadImage("bsptest/empty.d3dbsp", mapwriter::AssembleBsp(31, {}));
  EXPECT_TRUE(Com_IsBspLoaded());
  EXPECT_EQ(Com_GetBspVersion(), 31u);
  for (uint32_t id : {0u, 39u, 99u}) {
    // Starts at a nonzero value so that the 0 expected below proves the lookup wrote it.
    uint32_t count = 7;
    EXPECT_EQ(Com_GetBspLump(id, 1, &count), nullptr);
    EXPECT_EQ(count, 0u);
  }

  // Padding, a zero-length entry with an element size that would not divide, and a repeated id.
  const std::vector<BspLump> lumps = {{5, Bytes("abcde")}, {6, Bytes("xyz")}, {7, {}}, {5, Bytes("second")}};
  const std::vector<uint8_t> image = mapwriter::AssembleBsp(31, lumps);
  LoadImage("bsptest/dir.d3dbsp", image);
  uint32_t count;
  const uint8_t *first = static_cast<const uint8_t *>(Com_GetBspLump(5, 1, &count));
  const uint8_t *second = static_cast<const uint8_t *>(Com_GetBspLump(6, 1, &count));
  ASSERT_NE(first, nullptr);
  // Lump 5 has 5 bytes and is padded to 8, so the next one starts 8 bytes later.
  EXPECT_EQ(second - first, 8);
  // The data starts after a 12-byte header and four 8-byte entries, at byte 44. The empty lump
  // still has its entry.
  EXPECT_EQ(first - comBsp.data, 12 + 8 * 4);
  // Id 5 is listed twice, and the first entry wins.
  EXPECT_EQ(LumpText(5), "abcde");
  // An empty lump gives null and a count of 0 whatever the element size, instead of a size error.
  EXPECT_EQ(Com_GetBspLump(7, 7, &count), nullptr);
  EXPECT_EQ(count, 0u);
  // The checksum covers the whole file, header and padding included.
  EXPECT_EQ(Com_GetBspChecksum(), static_cast<uint32_t>(crc32(0, image.data(), static_cast<uInt>(image.size()))));
  EXPECT_STREQ(Com_GetBspName(), "bsptest/dir.d3dbsp");

  // Five bytes cannot be divided into elements of two.
  EXPECT_EQ(DropError([] {
              uint32_t n;
              Com_GetBspLump(5, 2, &n);
            }),
            "\x15LoadMap: lump 5 has funny size");
}

TEST_F(BspFile, FixedTableVersions) {
  // These versions have no directory count; the version alone fixes how many lumps the table
  // lists. Both sides of each step in the count are covered, such as 7 and 8 or 15 and 16.
  struct Case {
    uint32_t version, lumpCount;
  } cases[] = {{6, 41}, {7, 41}, {8, 42}, {9, 43}, {12, 43}, {13, 44}, {15, 44}, {16, 46}, {17, 46}, {18, 47}};
  for (const Case &c : cases) {
    EXPECT_EQ(Com_BspFixedLumpCount(c.version), c.lumpCount);
    const std::vector<uint8_t> image =
        mapwriter::AssembleBsp(c.version, {{0, Bytes("mat")}, {c.lumpCount - 1, Bytes("last!")}});
    // An 8-byte header, 8 bytes per table entry, then "mat" padded to 4 and "last!" padded to 8.
    // Version 18 with 47 lumps makes 396 bytes.
    EXPECT_EQ(image.size(), 8 + 8 * c.lumpCount + 4 + 8);
    LoadImage("bsptest/fixed.d3dbsp", image);
    EXPECT_EQ(LumpText(0), "mat");
    EXPECT_EQ(LumpText(c.lumpCount - 1), "last!");
    // This id is the first one past the table. It must be absent, since reading an entry there
    // would take the bytes of "mat" for a length and an offset.
    EXPECT_EQ(LumpText(c.lumpCount), "<absent>") << c.version;
    EXPECT_EQ(LumpText(1), "<absent>");
  }
  // Zero means that the version has no fixed table.
  EXPECT_EQ(Com_BspFixedLumpCount(19), 0u);
}

TEST_F(BspFile, RefusedFiles) {
  // The layout the patches below rely on: magic at byte 0, version at 4, entry count at 8, then
  // the single entry with its id at 12 and its length at 16, and the data at 20.
  std::vector<uint8_t> good = mapwriter::AssembleBsp(31, {{1, Bytes("data")}});
  const std::vector<uint8_t> fixed18 = mapwriter::AssembleBsp(18, {});
  // Returns a changed copy, so the cases do not build on one another. The value is stored lowest
  // byte first: 1000 becomes e8 03 00 00.
  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  // The literal is split because a "b" right after \x15 would be read as another digit of the
  // hexadecimal escape.
  const std::string wrong = "EXE_ERR_WRONG_MAP_VERSION_NUM\x15"
                            "bsptest/bad.d3dbsp";
  // A count of 0xffffffff times 8 plus the 12-byte header wraps to 4 in 32 bits, which would look
  // as if it fitted. Version 18 needs 384 bytes for its header and table, and the cut image has
  // 376, one entry short.
  struct Case {
    const char *what;
    std::vector<uint8_t> image;
    std::string error;
  } cases[] = {
      {"bad magic", patched(0, 0x50534248), wrong},
      {"version 5", patched(4, 5), wrong},
      {"version 32", patched(4, 32), wrong},
      {"shorter than any header", std::vector<uint8_t>(good.begin(), good.begin() + 11), wrong},
      {"directory past the end", patched(8, 1000), wrong},
      {"directory count that would wrap", patched(8, 0xffffffffu), wrong},
      {"fixed table past the end", std::vector<uint8_t>(fixed18.begin(), fixed18.begin() + 8 + 8 * 46), wrong},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DropError([&] { LoadImage("bsptest/bad.d3dbsp", c.image); }), c.error) << c.what;
    // A refused file must not stay behind as the loaded one.
    EXPECT_FALSE(Com_IsBspLoaded()) << c.what;
  }
  EXPECT_EQ(DropError([] { Com_LoadBsp("bsptest/missing.d3dbsp"); }), "EXE_ERR_COULDNT_LOAD\x15"
                                                                      "bsptest/missing.d3dbsp");

  // A lump whose length runs past the end, also when offset + length would wrap in 32 bits.
  for (uint32_t length : {100u, 0xfffffff0u}) {
    // The file loads, and the bad length is found when the lump is asked for. With the data at
    // offset 20, a length of 0xfffffff0 makes a 32-bit sum of 4, which would pass a plain
    // comparison with the file size.
    LoadImage("bsptest/past.d3dbsp", patched(16, length));
    EXPECT_EQ(DropError([] {
                uint32_t n;
                Com_GetBspLump(1, 1, &n);
              }),
              "\x15LoadMap: lump 1 extends past end of file");
  }
  // The fixed table's offsets are checked the same way.
  std::vector<uint8_t> fixed = mapwriter::AssembleBsp(10, {{2, Bytes("abcd")}});
  // A table entry holds the length and then the offset, so these four bytes are the offset of lump
  // 2, set to 0xfffffff0.
  fixed[8 + 8 * 2 + 4] = 0xf0, fixed[8 + 8 * 2 + 5] = 0xff, fixed[8 + 8 * 2 + 6] = 0xff, fixed[8 + 8 * 2 + 7] = 0xff;
  LoadImage("bsptest/past.d3dbsp", fixed);
  EXPECT_EQ(DropError([] {
              uint32_t n;
              Com_GetBspLump(2, 1, &n);
            }),
            "\x15LoadMap: lump 2 extends past end of file");
}

TEST_F(BspFile, SaveWithLump) {
  const std::vector<BspLump> lumps = {{3, Bytes("three")}, {40, Bytes("paths")}, {9, Bytes("nine")}};
  for (uint32_t version : {25u, 31u}) {
    LoadImage("bsptest/save.d3dbsp", mapwriter::AssembleBsp(version, lumps));
    // Null data removes the lump. The last argument asks for the written file to be loaded again,
    // which the lookups below need.
    Com_SaveBspWithLump(40, nullptr, 0, true);  // remove
    // Saving writes the version 31 layout, also when the file came in as version 25.
    EXPECT_EQ(Com_GetBspVersion(), 31u);
    EXPECT_EQ(LumpText(40), "<absent>");
    EXPECT_EQ(LumpText(3), "three");
    EXPECT_EQ(LumpText(9), "nine");
    uint32_t threeCount;
    const uint8_t *three = static_cast<const uint8_t *>(Com_GetBspLump(3, 1, &threeCount));
    EXPECT_EQ(three - comBsp.data, 12 + 8 * 2);  // order kept, the removed entry gone

    const char probe[] = "probes";
    // The length of 6 leaves out the terminator of the array, which has 7 bytes.
    Com_SaveBspWithLump(41, probe, 6, true);    // add at the end
    Com_SaveBspWithLump(3, "THREE!", 6, true);  // replace in place
    EXPECT_EQ(LumpText(41), "probes");
    EXPECT_EQ(LumpText(3), "THREE!");
    EXPECT_EQ(LumpText(9), "nine");
    uint32_t n;
    // The new lump 3 is a byte longer than the old one, yet it keeps its place in front of lump 9.
    EXPECT_LT(Com_GetBspLump(3, 1, &n), Com_GetBspLump(9, 1, &n));

    FILE *f = fopen(fixtures::GamePath("bsptest/save.d3dbsp").c_str(), "rb");
    std::vector<uint8_t> disk(4096);
    disk.resize(fread(disk.data(), 1, disk.size(), f));
    fclose(f);
    // Compares with the bytes read back from disk, which shows that the file in memory is the one
    // that was written.
    EXPECT_EQ(Com_GetBspChecksum(), static_cast<uint32_t>(crc32(0, disk.data(), static_cast<uInt>(disk.size()))));
    EXPECT_EQ(disk.size() % 4, 0u);

    // Without the reload, saving leaves no file loaded.
    Com_SaveBspWithLump(9, nullptr, 0, false);
    EXPECT_FALSE(Com_IsBspLoaded());
  }
  // A path too long for the kept name is not rewritten through the shortened one.
  const std::string longPath = "bsptest/" + std::string(60, 'l') + ".d3dbsp";
  LoadImage(longPath, mapwriter::AssembleBsp(31, lumps));
  EXPECT_EQ(std::string(Com_GetBspName()).size(), 63u);
  EXPECT_NE(DropError([] { Com_SaveBspWithLump(3, nullptr, 0, false); }), "<none>");
  EXPECT_TRUE(Com_IsBspLoaded());
  // The fixed-table layout cannot be rewritten lump by lump.
  LoadImage("bsptest/save.d3dbsp", mapwriter::AssembleBsp(18, {{3, Bytes("three")}}));
  // The error's text is left open here. What counts is that saving drops and that the file stays
  // loaded.
  EXPECT_NE(DropError([] { Com_SaveBspWithLump(3, nullptr, 0, false); }), "<none>");
  EXPECT_TRUE(Com_IsBspLoaded());
}

TEST_F(BspFile, PathLumpFromDisk) {
  for (uint32_t version : {12u, 31u}) {
    const std::vector<BspLump> lumps = {{3, Bytes("three")}, {40, Bytes("path nodes")}};
    fixtures::WriteFileBytes("maps/mp/bsp_path_test.d3dbsp", mapwriter::AssembleBsp(version, lumps));
    uint32_t count;
    // Takes the bare map name and finds maps/mp/<name>.d3dbsp. No file is loaded at this point, so
    // the lump is read from the disk, through the fixed table for version 12 and the directory for
    // 31.
    const uint8_t *data = Com_LoadBspPathLump("bsp_path_test", &count);
    ASSERT_NE(data, nullptr) << version;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), count), "path nodes");
    EXPECT_EQ(comBsp.pathLumpData, data);
    EXPECT_EQ(comBsp.pathLumpId, 40u);
    // The lump lies in high temporary memory, so data must not be used after this. Clearing in
    // each round keeps the rounds independent.
    Hunk_ClearTempMemoryHigh();
  }
  uint32_t count = 5;
  // A missing map is no error here: the answer is null, and the count is reset from 5 to 0.
  EXPECT_EQ(Com_LoadBspPathLump("no_such_map", &count), nullptr);
  EXPECT_EQ(count, 0u);

  // With a file loaded the lump comes from memory.
  LoadImage("bsptest/loaded.d3dbsp", mapwriter::AssembleBsp(31, {{40, Bytes("in memory")}}));
  // No file of this name exists, which shows that the loaded map takes precedence over the name.
  const uint8_t *data = Com_LoadBspPathLump("ignored", &count);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), count), "in memory");
}

TEST_F(BspFile, PathLumpFromAnArchive) {
  // A fixed-table file whose lump 40 lies behind the table (at the header): reading it seeks back
  // inside the compressed member.
  std::vector<uint8_t> backward = mapwriter::AssembleBsp(12, {{3, Bytes("three")}});
  for (int i = 0; i < 4; ++i) {
    // Entry 40 starts at byte 328, with the length at 328 and the offset at 332. Length 8 at
    // offset 0 is the header itself, so the lump's text becomes the magic and the version, 12.
    backward[8 + 8 * 40 + i] = i == 0 ? 8 : 0;  // length 8
    backward[12 + 8 * 40 + i] = 0;              // offset 0
  }
  const std::vector<uint8_t> v12 = mapwriter::AssembleBsp(12, {{3, Bytes("three")}, {40, Bytes("nodes 12")}});
  const std::vector<uint8_t> v31 = mapwriter::AssembleBsp(31, {{3, Bytes("three")}, {40, Bytes("nodes 31")}});
  auto member = [](const char *name, const std::vector<uint8_t> &bytes) {
    return vkfixture::ZipMember{name, std::string(bytes.begin(), bytes.end()), true};
  };
  ASSERT_TRUE(vkfixture::WriteZip(files_.box.base + "/main/vk_01.vkd",
                                  {member("maps/mp/zip12.d3dbsp", v12), member("maps/mp/zip31.d3dbsp", v31),
                                   member("maps/mp/zipback.d3dbsp", backward)}));
  // The archive has to be in place before the start, so that the file system finds it when it sets
  // up its search paths.
  files_.box.Start();
  const struct {
    const char *map, *text;
  } cases[] = {{"zip12", "nodes 12"}, {"zip31", "nodes 31"}, {"zipback", "IBSP\x0c\0\0\0"}};
  for (const auto &c : cases) {
    uint32_t count;
    const uint8_t *data = Com_LoadBspPathLump(c.map, &count);
    ASSERT_NE(data, nullptr) << c.map;
    // The length is given because the header text contains zero bytes, at which a plain conversion
    // would stop. All three expected texts are 8 bytes long.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), count), std::string(c.text, 8)) << c.map;
    Hunk_ClearTempMemoryHigh();
  }
}

TEST_F(BspFile, ErrorCleanupReleasesTheFile) {
  LoadImage("bsptest/dropped.d3dbsp", mapwriter::AssembleBsp(31, {{40, Bytes("path")}}));
  uint32_t count;
  ASSERT_NE(Com_LoadBspPathLump("dropped", &count), nullptr);
  try {
    // The recovery point is what lets the drop arrive here as an exception. It is gone again by
    // the time the cleanup runs.
    RecoveryPoint recovery;
    Com_Error(ERR_DROP, "map load failed");
  } catch (const com_error_exception_t &) {}
  Com_ErrorCleanup();
  EXPECT_FALSE(Com_IsBspLoaded());
  // Cleanup must also forget the name and the path lump pointer, which would otherwise refer to
  // released memory.
  EXPECT_STREQ(Com_GetBspName(), "");
  EXPECT_EQ(comBsp.pathLumpData, nullptr);
}

// Builds a named cone light. The angles are given as cosines, so a smaller value means a wider
// cone, and a widenCos of 1 adds no angle.
mapwriter::PrimaryLight Cone(const char *name, float outerCos, float innerCos, float widenCos) {
  mapwriter::PrimaryLight l;
  l.type = 2;
  l.name = name;
  l.outerCos = outerCos;
  l.innerCos = innerCos;
  l.widenCos = widenCos;
  l.origin = {10, 20, 30};
  l.radius = 500;
  return l;
}

TEST_F(BspFile, WorldPrimaryLights) {
  mapwriter::MapDescription d = fixtures::SmallWorld();
  d.lights = {Cone("spot", 0.9f, 0.8f, 1.0f), Cone("spot", 0.5f, 0.9f, 0.8f), Cone("other", 0.1f, 0.9f, -0.5f)};
  d.version = 17;
  LoadImage("bsptest/world17.d3dbsp", mapwriter::BuildMap(d));
  Com_LoadWorldFromBsp("maps/mp/world17.d3dbsp");
  // The three described lights follow two unnamed ones, so the first described light is at index
  // 2.
  ASSERT_EQ(comWorld.primaryLightCount, 5u);
  const com_primary_light_t *l = comWorld.primaryLights;
  EXPECT_EQ(l[0].name, nullptr);
  EXPECT_EQ(l[1].name, nullptr);
  EXPECT_EQ(l[1].type, 1);
  // The given inner cosine of 0.8 is wider than the outer 0.9. The expected value lies a quarter
  // of the way from 0.9 to 1. For the next light the same step gives 0.625, below its own 0.9,
  // which therefore stays.
  EXPECT_FLOAT_EQ(l[2].innerCos, 0.925f);
  EXPECT_FLOAT_EQ(l[2].widenedCos, 0.9f);
  EXPECT_FLOAT_EQ(l[3].innerCos, 0.9f);  // already narrower: kept
  // Widening adds the angles: about 60 and 37 degrees make 97, a cosine near -0.12.
  EXPECT_FLOAT_EQ(l[3].widenedCos, Com_CosOfAngleSum(0.5f, 0.8f));
  // The angles are about 84 and 120 degrees. Together they pass 180, where the cosine would rise
  // again, so the result is held at -1.
  EXPECT_FLOAT_EQ(l[4].widenedCos, -1.0f);  // -outerCos >= widenCos
  EXPECT_STREQ(l[2].name, "spot");
  // Compares addresses, not text.
  EXPECT_EQ(l[2].name, l[3].name);  // equal names share one copy
  EXPECT_STREQ(l[4].name, "other");
  EXPECT_EQ(l[2].value16, 1000);
  EXPECT_FLOAT_EQ(l[2].origin[2], 30.0f);
  EXPECT_EQ(comWorld.inUse, 1);
  EXPECT_STREQ(comWorld.name, "maps/mp/world17.d3dbsp");

  d.version = 16;
  d.lights = {Cone("old", 0.7f, 0.6f, 0.5f)};
  LoadImage("bsptest/world16.d3dbsp", mapwriter::BuildMap(d));
  Com_LoadWorldFromBsp("maps/mp/world16.d3dbsp");
  ASSERT_EQ(comWorld.primaryLightCount, 3u);
  EXPECT_EQ(comWorld.primaryLights[2].value16, 1000);
  // The description asks for 0.5, but a version 16 file yields 1, no widening, so widenedCos
  // equals the outer cosine.
  EXPECT_EQ(comWorld.primaryLights[2].widenCos, 1.0f);
  EXPECT_EQ(comWorld.primaryLights[2].widenedCos, 0.7f);
  EXPECT_EQ(comWorld.primaryLights[2].innerCos, 0.6f);  // not adjusted before version 17
  EXPECT_STREQ(comWorld.primaryLights[2].name, "old");

  d.version = 14;
  LoadImage("bsptest/world14.d3dbsp", mapwriter::BuildMap(d));
  Com_LoadWorldFromBsp("maps/mp/world14.d3dbsp");
  // The description still contains the light "old". At version 14 just the two leading lights
  // remain.
  ASSERT_EQ(comWorld.primaryLightCount, 2u);
  EXPECT_EQ(comWorld.primaryLights[1].type, 1);
}

TEST_F(BspFile, WorldRefusesBadLights) {
  mapwriter::MapDescription d = fixtures::SmallWorld();
  d.extraLumps = {{43, std::vector<uint8_t>(132, 0)}};  // a single light
  LoadImage("bsptest/onelight.d3dbsp", mapwriter::BuildMap(d));
  // One record is too few, because light 0 and light 1 come before the named ones.
  EXPECT_EQ(DropError([] { Com_LoadWorldFromBsp("x"); }), "no primary lights in bsp\n");

  std::vector<uint8_t> lights(3 * 132, 0);
  lights[2 * 132] = 2;  // a named light whose name fills its field
  // The name field is the last 64 bytes of the 132-byte record. Filled completely it has no
  // terminator, and copying it as a string would run on past the lump.
  memset(&lights[2 * 132 + 68], 'a', 64);
  d.extraLumps = {{43, lights}};
  LoadImage("bsptest/badname.d3dbsp", mapwriter::BuildMap(d));
  EXPECT_NE(DropError([] { Com_LoadWorldFromBsp("x"); }).find("lump 43"), std::string::npos);
}

// A map file's light lump may hold any count of named lights: each name is shared with the first
// light of the same name found by its text, and a lump of many distinct names loads at once.
TEST_F(BspFile, ManyNamedLightsShareTheirNamesByText) {
  // Searching all earlier names for each light would take up to about 20 billion comparisons, so a
  // slow lookup shows as a very long test.
  constexpr uint32_t count = 200000;
  std::vector<uint8_t> lights(count * 132, 0);
  std::vector<std::string> names(count);
  for (uint32_t i = 2; i < count; ++i) {
    uint8_t *r = &lights[i * 132];
    r[0] = i % 7 == 0 ? 1 : 2;  // some lights have no name
    // Every hundredth light repeats the name of the light ten before it.
    const uint32_t named = i % 100 == 0 ? i - 10 : i;
    // Adding 1000000 gives all names the same length, so they differ in their digits alone. Light
    // 100 gets the name of light 90, l1000090. The record was zeroed, so the copied text stays
    // terminated.
    names[i] = r[0] == 1 ? "" : "l" + std::to_string(1000000 + named);
    memcpy(r + 68, names[i].c_str(), names[i].size());
  }
  mapwriter::MapDescription d = fixtures::SmallWorld();
  d.extraLumps = {{43, lights}};
  LoadImage("bsptest/manylights.d3dbsp", mapwriter::BuildMap(d));
  Com_LoadWorldFromBsp("maps/mp/manylights.d3dbsp");
  ASSERT_EQ(comWorld.primaryLightCount, count);
  const com_primary_light_t *l = comWorld.primaryLights;
  for (uint32_t i = 0; i < count; ++i) {
    // Covers lights 0 and 1 and every seventh one. It also skips index 0 before i - 10 could wrap
    // below.
    if (names[i].empty()) {
      ASSERT_EQ(l[i].name, nullptr) << i;
      continue;
    }
    ASSERT_STREQ(l[i].name, names[i].c_str()) << i;
    // A repeat shares the earlier copy; another name has its own.
    if (i % 100 == 0 && !names[i - 10].empty()) {
      ASSERT_EQ(l[i].name, l[i - 10].name) << i;
    } else {
      // Also holds for a light meant to repeat an unnamed one: light 490 has no name, so light 500
      // is the first to carry l1000490.
      ASSERT_NE(l[i].name, l[i - 1].name) << i;
    }
  }
}

// Writes the values lowest byte first. The cast to unsigned makes the shifts well defined for
// negative values: -2 becomes fe ff ff ff.
std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> out;
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  return out;
}

TEST_F(BspFile, WorldGridAndBurnCells) {
  mapwriter::MapDescription d = fixtures::SmallWorld();
  std::vector<uint8_t> burnData(64);
  // Each byte equals its own offset, so a burn cell's first byte tells which 32-byte block it
  // points to.
  for (int i = 0; i < 64; ++i) burnData[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> gridCells = {0x00, 0x80, 7, 8, 1, 0, 0, 0, 5, 0, 9, 10, 2, 0, 0, 0};
  // Lump 53 holds two 8-byte cells, the first starting with 00 80, which is -32768 as a signed
  // 16-bit value. The records of lump 56 have four numbers: column, row, one not checked here, and
  // the index of a 32-byte block in lump 57.
  d.extraLumps = {
      {52, Ints({-2, -3, 4, 5, 99})},
      {53, gridCells},
      {55, Ints({0, 0, 8, 8})},
      {56, Ints({3, 2, 0, 1, 1, 2, 0, 0, 5, 1, 0, 1})},
      {57, burnData},
  };
  d.version = 31;
  LoadImage("bsptest/grid.d3dbsp", mapwriter::BuildMap(d));
  Com_LoadWorldFromBsp("grid");
  EXPECT_EQ(comWorld.gridFirstColumn, -2);
  EXPECT_EQ(comWorld.gridEndRow, 5);
  ASSERT_EQ(comWorld.gridCellCount, 2u);
  EXPECT_EQ(comWorld.gridCells[0].value, -32768);
  EXPECT_EQ(comWorld.gridCells[0].byte1, 8);
  EXPECT_EQ(comWorld.gridCells[1].word, 2u);
  ASSERT_EQ(comWorld.burnCellCount, 3u);
  // Sorted by row, then column.
  EXPECT_EQ(comWorld.burnCells[0].row, 1);
  EXPECT_EQ(comWorld.burnCells[0].column, 5);
  // The cell at row 1, column 5 names block 1, which starts at byte 32. The cell at column 3 names
  // the same block, so blocks may be shared.
  EXPECT_EQ(comWorld.burnCells[0].data[0], 32);
  EXPECT_EQ(comWorld.burnCells[1].column, 1);
  EXPECT_EQ(comWorld.burnCells[2].column, 3);
  EXPECT_EQ(comWorld.burnCells[2].data[31], 63);

  // Older versions have neither, also right after a map that had them.
  for (uint32_t version : {23u, 26u}) {
    d.version = version;
    LoadImage("bsptest/grid_old.d3dbsp", mapwriter::BuildMap(d));
    Com_LoadWorldFromBsp("old");
    // comWorld still held the grid of the map before, so these zeros show that a load resets it.
    // Version 26 has burn cells but no grid, and version 23 has neither.
    EXPECT_EQ(comWorld.gridCellCount, 0u);
    EXPECT_EQ(comWorld.gridFirstColumn, 0);
    EXPECT_EQ(comWorld.gridEndRow, 0);
    if (version == 23) {
      EXPECT_EQ(comWorld.burnCellCount, 0u);
      EXPECT_EQ(comWorld.burnEndColumn, 0);
    } else {
      EXPECT_EQ(comWorld.burnCellCount, 3u);
    }
  }

  d.version = 31;
  // Lump 57 has 64 bytes, two blocks, so the valid indices are 0 and 1 and this 2 is the first bad
  // one.
  d.extraLumps[3] = {56, Ints({3, 2, 0, 2})};  // data index beyond lump 57
  LoadImage("bsptest/grid_bad.d3dbsp", mapwriter::BuildMap(d));
  EXPECT_NE(DropError([] { Com_LoadWorldFromBsp("bad"); }).find("lump 56"), std::string::npos);
}

TEST_F(BspFile, WriterListsEveryLumpTheLoadersRead) {
  LoadImage("bsptest/writer.d3dbsp", mapwriter::BuildMap(fixtures::SmallWorld()));
  // Reads the directory directly, with the count at byte 8 and the ids every 8 bytes from 12. A
  // lump the writer lists with no data is thus found too, which a lookup would report as absent.
  const uint32_t entries = BspReadU32(comBsp.data + 8);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < entries; ++i) ids.push_back(BspReadU32(comBsp.data + 12 + 8 * i));
  for (uint32_t id : {0u,  4u,  5u,  6u,  7u,  8u,  21u, 22u, 23u, 27u, 28u, 29u, 30u, 31u, 32u,
                      33u, 34u, 35u, 36u, 37u, 38u, 39u, 40u, 43u, 52u, 53u, 55u, 56u, 57u})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  Com_LoadWorldFromBsp("maps/mp/writer.d3dbsp");
  // The world spans -512..512 by -512..512: 64 x 64 cells of 16 units, none holding a value yet.
  EXPECT_EQ(comWorld.gridFirstColumn, -32);
  // The end is exclusive: 512 / 16 = 32, so the rows run from -32 to 31, which makes 64.
  EXPECT_EQ(comWorld.gridEndRow, 32);
  ASSERT_EQ(comWorld.gridCellCount, 64u * 64u);
  EXPECT_EQ(comWorld.gridCells[100].value, -32768);
  EXPECT_EQ(comWorld.burnEndColumn, 32);
  EXPECT_EQ(comWorld.burnCellCount, 0u);
}

TEST(PrimaryLights, ReachesPoint) {
  com_primary_light_t light = {};
  light.origin[2] = 100;
  light.direction[2] = 1;  // from the lit side toward the light: the cone opens downward
  light.radius = 200;
  light.outerCos = 0.9f;
  light.widenCos = 1.0f;
  // The light stands at height 100. The first point is straight below it at 100 units. The second
  // is 150 units away, in range, but with a cosine of about 0.07 to the axis. The third is on the
  // axis at 250 units, beyond the radius of 200.
  const float below[3] = {0, 0, 0}, aside[3] = {150, 0, 90}, far[3] = {0, 0, -150};
  light.type = 2;
  EXPECT_TRUE(Com_PrimaryLightReachesPoint(&light, below));
  EXPECT_FALSE(Com_PrimaryLightReachesPoint(&light, aside));
  EXPECT_FALSE(Com_PrimaryLightReachesPoint(&light, far));
  // For type 3 the cone plays no part, so being in range is enough.
  light.type = 3;
  EXPECT_TRUE(Com_PrimaryLightReachesPoint(&light, aside));
  light.type = 2;
  // The two angles are about 26 and 162 degrees, together more than 180, so no direction is left
  // outside.
  light.widenCos = -0.95f;  // widened past every direction
  EXPECT_TRUE(Com_PrimaryLightReachesPoint(&light, aside));
  light.outerCos = 0.0f;
  // 90 and 60 degrees make 150, a cosine of -0.87, which puts the plane about 173 units behind the
  // light. The point 180 units up lies beyond it, though still within the radius.
  light.widenCos = 0.5f;               // wider than a half-space: a plane test at radius x cos
  const float above[3] = {0, 0, 280};  // 180 units up the wrong way: beyond radius x cos
  EXPECT_TRUE(Com_PrimaryLightReachesPoint(&light, aside));
  EXPECT_FALSE(Com_PrimaryLightReachesPoint(&light, above));
  EXPECT_FLOAT_EQ(Com_CosOfAngleSum(1.0f, 0.5f), 0.5f);
  // Two right angles make 180 degrees. The tolerance allows for rounding in the square roots.
  EXPECT_NEAR(Com_CosOfAngleSum(0.0f, 0.0f), -1.0f, 1e-6f);
}

}  // namespace
