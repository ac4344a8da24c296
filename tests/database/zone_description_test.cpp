// The zonewriter program's description: tables, pictures and the materials that show them come
// out as a zone the database loads, and a bad line names its place and reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/db_fixture.h"
#include "gfx/gfx_public.h"
#include "zonewriter/zone_description.h"

namespace {
namespace fs = std::filesystem;

// Writes input files to a directory of its own, feeds description text to the reader and loads the
// zone that results. The tests follow a name from the text to the loaded asset, or compare the
// error text of a refused line.
class ZoneDescription : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The tables are read as the game reads them with fast files.
    if (dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, true);
    else Dvar_RegisterBool("useFastFile", true, 0, "Load from fast files");
    // Pictures become textures of the recording device.
    rendererDeviceExists = 1;
    R_ClearDeviceRecords();
    dir_ = root / "desc";
    fs::create_directories(dir_);
  }
  // Lowers the fast file setting before the base fixture goes down, and the device flag after it,
  // so the device still counts as present during the base TearDown.
  void TearDown() override {
    Dvar_SetBool(Dvar_FindVar("useFastFile"), false);
    DatabaseTest::TearDown();
    rendererDeviceExists = 0;
  }
  // Binary mode keeps the bytes as given, which matters for texels and line ends. The stream is a
  // temporary, so the file is closed and complete before the path is returned for use in a
  // description line.
  std::string Write(const std::string &name, const std::string &bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // "ranks.zone" is just the name that error messages cite; no such file is opened here, since the
  // text comes from a string.
  bool Read(const std::string &text, zonewriter::ZoneWriter *writer, std::string *error) {
    std::istringstream in(text);
    return zonewriter::ReadZoneDescription(in, "ranks.zone", writer, error);
  }
  fs::path dir_;
};

// Two materials name one image, and both must end up pointing at the same loaded picture. One
// material line ends in \r\n, so a stray carriage return must not become part of the image name.
TEST_F(ZoneDescription, RankTablesAndTheirPicturesLoadAsMaterialsWithTheirImages) {
  const std::string table = Write("rankIconTable.csv", "0,rank_0_p0\n1,rank_1_p0\n");
  // 2 x 2 texels: one colour per texel, so the picture's bytes can be told apart.
  const std::string texels = Write("rank.raw", std::string("\x10\x20\x30\xff\x40\x50\x60\xff\x70\x80\x90\xff\xa0\xb0\xc0\xff", 16));
  zonewriter::ZoneWriter writer;
  std::string error;
  ASSERT_TRUE(Read("# the rank pictures\n"
                   "stringtable mp/rankIconTable.csv " + table + "\n"
                   "image rank_chevron 2 2 " + texels + "\n"
                   "material rank_0_p0 rank_chevron\r\n"
                   "material rank_1_p0 rank_chevron\n",
                   &writer, &error))
      << error;
  ASSERT_EQ(LoadDirect(writer.Build()), "");
  string_table_t *icons = nullptr;
  ASSERT_TRUE(StringTable_GetAsset("mp/rankIconTable.csv", &icons) && icons);
  // Finds the row whose column 0 is "1" and returns its column 1.
  EXPECT_STREQ(StringTable_Lookup(icons, 1, 0, "1"), "rank_1_p0");
  // Null during the first pass; from the second pass on it holds the image of the material before,
  // to compare addresses with.
  const image_t *shared = nullptr;
  for (const char *name : {"rank_0_p0", "rank_1_p0"}) {
    const material_t *m = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, name, false, 0).material;
    ASSERT_TRUE(m) << name;
    EXPECT_STREQ(m->name, name);
    ASSERT_EQ(m->textureCount, 1) << name;
    EXPECT_EQ(m->textureTable[0].semantic, 2) << "the colour map";
    const image_t *image = m->textureTable[0].u.image;
    ASSERT_TRUE(image) << name;
    EXPECT_STREQ(image->name, "rank_chevron");
    EXPECT_TRUE(image->texture) << "the picture became a texture";
    if (shared) {
      EXPECT_EQ(image, shared) << "both materials show the one image";
    }
    shared = image;
  }
  EXPECT_EQ(shared, DB_FindXAssetHeader(ASSET_TYPE_IMAGE, "rank_chevron", false, 0).image);
  UnloadDirect();
}

// Here the pixels come from drawing commands in a second text file instead of a raw texel file.
// Materials can name the pictures as soon as the pictures line has been read, so that line comes
// first.
TEST_F(ZoneDescription, PicturesPaintedFromTheirDescriptionBecomeImages) {
  const std::string pictures = Write("pictures.txt",
                                     "picture dot 2 1\nrect 0 0 1 1 10 20 30 255\n"
                                     "picture bar 4 4\nfill 200 100 50 128\n");
  zonewriter::ZoneWriter writer;
  std::string error;
  ASSERT_TRUE(Read("pictures " + pictures + "\nmaterial m_dot dot\nmaterial m_bar bar\n", &writer, &error)) << error;
  ASSERT_EQ(LoadDirect(writer.Build()), "");
  const material_t *dot = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "m_dot", false, 0).material;
  const material_t *bar = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "m_bar", false, 0).material;
  ASSERT_TRUE(dot && dot->textureCount == 1 && bar && bar->textureCount == 1);
  EXPECT_STREQ(dot->textureTable[0].u.image->name, "dot");
  EXPECT_STREQ(bar->textureTable[0].u.image->name, "bar");
  UnloadDirect();
  // A bad picture description names the description's own line.
  const std::string bad = Write("bad.txt", "picture p 2 2\nwobble 1\n");
  zonewriter::ZoneWriter other;
  EXPECT_FALSE(Read("pictures " + bad + "\n", &other, &error));
  EXPECT_NE(error.find("ranks.zone:1: " + bad + ": "), std::string::npos) << error;
  EXPECT_FALSE(Read("pictures " + (dir_ / "absent.txt").string() + "\n", &other, &error));
  EXPECT_NE(error.find("ranks.zone:1: cannot read "), std::string::npos) << error;
}

TEST_F(ZoneDescription, ABadLineNamesItsPlaceAndReason) {
  const std::string texels = Write("four.raw", std::string(16, '\x7f'));
  // One byte short: a 2x2 picture at four bytes per texel needs 2 * 2 * 4 = 16.
  const std::string shortTexels = Write("short.raw", std::string(15, '\x7f'));
  const std::string ragged = Write("ragged.csv", "0,a\n1\n");
  const struct {
    std::string line;
    std::string reason;
  } cases[] = {
      {"image", "ranks.zone:2: missing asset name"},
      {"image p 0 2 " + texels, "ranks.zone:2: image wants a width and height of 1 to 4096 and a texel file"},
      {"image p 2 2", "ranks.zone:2: image wants a width and height"},
      {"image p 8192 1 " + texels, "ranks.zone:2: image wants a width"},
      {"image p 2 2 " + shortTexels, "holds 15 bytes, not the 16 of a 2x2 picture"},
      {"image p 2 2 " + (dir_ / "absent.raw").string(), "ranks.zone:2: cannot read "},
      {"image first 2 2 " + texels, "ranks.zone:2: image 'first' is declared twice"},
      {"material m", "ranks.zone:2: material 'm' names no declared image"},
      {"material m nothing", "ranks.zone:2: material 'm' names no declared image"},
      {"stringtable t " + ragged, "row 2 has 1 cells, not 2"},
      {"zone z whatever", "ranks.zone:2: unknown asset kind 'zone'"},
  };
  for (const auto &c : cases) {
    zonewriter::ZoneWriter writer;
    std::string error;
    EXPECT_FALSE(Read("image first 2 2 " + texels + "\n" + c.line + "\n", &writer, &error)) << c.line;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << ": " << error;
  }
}

}  // namespace
