// The map writer's compass pictures: the top view's orientation and shading against the corners a
// map script gives setminimap, refused statements and rectangles, and the demo map's own picture.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/fs_fixture.h"
#include "fixtures/tool_run.h"
#include "gfx/r_image_file.h"
#include "mapwriter/mapwriter.h"
#include "mapwriter/mapwriter_compass.h"

namespace {

using Rgba = std::array<int, 4>;

Rgba At(const vkiwriter::Picture &p, int x, int y) {
  const uint8_t *px = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 4];
  return {px[2], px[1], px[0], px[3]};
}

int Brightness(const Rgba &c) { return c[0] + c[1] + c[2]; }

vkiwriter::Picture Paint(const std::string &text) {
  mapwriter::MapDescription desc;
  std::string error;
  EXPECT_TRUE(mapwriter::ParseDescription(text, &desc, &error)) << error;
  vkiwriter::Picture picture;
  if (desc.compassPictures.size() != 1) {
    ADD_FAILURE() << "expected one compass picture";
    return picture;
  }
  EXPECT_TRUE(mapwriter::PaintCompassPicture(desc, desc.compassPictures[0], &picture, &error)) << error;
  return picture;
}

// A 512-unit yard from (0, 0) to (512, 512), 16 units a pixel, the upper-left corner at (512, 512)
// as a north-up map gives it: picture rows run down along -x and columns right along -y.
const char *const kYard =
    "material floor 0 1\n"
    "material clip 0 65536\n"
    "material grass 0 1\n"
    "compass yard 32 512 512 0 0\n"
    "brush 0 0 -16 512 512 0 0\n"
    // a tall wall in the high-x, high-y corner: the picture's top left
    "brush 448 448 0 512 512 256 0\n"
    // a low box in the high-x, low-y corner: the top right
    "brush 448 0 0 512 64 64 0\n"
    // a clip brush, which nobody sees from above
    "brush 0 448 0 64 512 128 1\n"
    // a ramp along +x from height 0 to 128, in the middle columns
    "brush 128 224 0 384 288 128 0\n"
    "cut -0.4472136 0 0.8944272 0\n"
    // a terrain patch in the low-x, low-y corner: the bottom right
    "terrain 0 0 0 1 1 64 2 8 8 8 8\n";

TEST(MapwriterCompass, TopViewFollowsTheCornersAndShadesWhatStandsThere) {
  const vkiwriter::Picture p = Paint(kYard);
  ASSERT_EQ(p.name, "yard");
  ASSERT_EQ(p.width, 32);
  ASSERT_EQ(p.height, 32);
  const Rgba floor = At(p, 16, 4);
  EXPECT_EQ(floor[3], 255);
  // The wall at the top left is the dark wall colour, whatever its height.
  EXPECT_EQ(At(p, 1, 1), (Rgba{60, 60, 64, 255}));
  // The low box at the top right is lighter than the floor.
  EXPECT_GT(Brightness(At(p, 30, 1)), Brightness(floor));
  // The clip brush at the bottom left leaves the floor showing.
  EXPECT_EQ(Brightness(At(p, 1, 30)), Brightness(At(p, 2, 28)));
  // The terrain at the bottom right is green.
  const Rgba grass = At(p, 30, 30);
  EXPECT_GT(grass[1], grass[0]);
  EXPECT_GT(grass[1], floor[1]);
  // The ramp climbs towards +x, that is towards the top of the picture.
  EXPECT_GT(Brightness(At(p, 16, 9)), Brightness(At(p, 16, 20)));
  EXPECT_GT(Brightness(At(p, 16, 20)), Brightness(floor));
}

TEST(MapwriterCompass, EdgesDarkenTheHigherSideOfAStepAndEmptyGroundStaysClear) {
  const vkiwriter::Picture p = Paint(
      "compass step 16 256 256 0 0\n"
      "brush 0 0 -16 256 128 0\n"
      "brush 0 64 0 128 128 32\n");
  // Columns 0-7 are y 256..128: nothing stands there.
  EXPECT_EQ(At(p, 3, 3)[3], 0);
  // The box spans x 0..128 (rows 8-15) and y 64..128 (columns 8-11); its rim next to the lower
  // floor is darker than its middle, and the floor beside it is not darkened.
  const Rgba middle = At(p, 9, 12), rim = At(p, 11, 12), floorBeside = At(p, 12, 12), floorFar = At(p, 14, 12);
  EXPECT_LT(Brightness(rim), Brightness(middle));
  EXPECT_EQ(floorBeside, floorFar);
  // The box's edge against the empty columns is not an edge against ground.
  EXPECT_EQ(At(p, 8, 12), middle);
}

TEST(MapwriterCompass, RefusesBadStatementsAndRectangles) {
  struct Case {
    const char *text;
    const char *error;
  };
  const Case parseCases[] = {
      {"compass name 64 1 2 3\n", "line 1: compass NAME SIZE ULX ULY LRX LRY"},
      {"compass name x 1 2 3 4\n", "line 1: compass NAME SIZE ULX ULY LRX LRY"},
      {"compass ../up 64 1 2 3 4\n", "line 1: a compass picture's name is letters, digits and '_'"},
  };
  for (const Case &c : parseCases) {
    mapwriter::MapDescription desc;
    std::string error;
    EXPECT_FALSE(mapwriter::ParseDescription(c.text, &desc, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  const Case paintCases[] = {
      {"compass a 0 512 512 0 0\n", "a compass picture's side must be 1-1024"},
      {"compass a 1025 512 512 0 0\n", "a compass picture's side must be 1-1024"},
      {"compass a 64 512 512 512 0\n", "a compass picture's corners must span a rectangle"},
      {"compass a 64 512 512 0 512\n", "a compass picture's corners must span a rectangle"},
  };
  for (const Case &c : paintCases) {
    mapwriter::MapDescription desc;
    std::string error;
    ASSERT_TRUE(mapwriter::ParseDescription(c.text, &desc, &error)) << error;
    vkiwriter::Picture picture;
    EXPECT_FALSE(mapwriter::PaintCompassPicture(desc, desc.compassPictures[0], &picture, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(MapwriterCompass, TheDemoMapShowsItsWallsPlatformAndHill) {
  std::ifstream in(VK_SOURCE_DIR "/content/maps/mp_demo.txt", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  const vkiwriter::Picture p = Paint(text.str());
  ASSERT_EQ(p.name, "compass_map_mp_demo");
  ASSERT_EQ(p.width, 256);
  // 8 units a pixel from (1024, 1024): world (x, y) is pixel ((1024 - y) / 8, (1024 - x) / 8).
  auto world = [&](float x, float y) { return At(p, static_cast<int>((1024 - y) / 8), static_cast<int>((1024 - x) / 8)); };
  const Rgba yard = world(-512, -512);
  EXPECT_EQ(yard[3], 255);
  EXPECT_EQ(world(1010, 0), (Rgba{60, 60, 64, 255}));  // the outer wall along +x
  EXPECT_EQ(world(0, -600), (Rgba{60, 60, 64, 255}));  // the wall through the south half
  EXPECT_GT(Brightness(world(448, 448)), Brightness(yard));  // the platform
  const Rgba hill = world(-700, 500);
  EXPECT_GT(hill[1], hill[0]);
}

// The program writes the map and, given a folder, each compass picture as a file the engine reads;
// without one it writes the map alone, and a bad rectangle fails with its reason.
TEST(MapwriterCompassTool, WritesThePictureBesideTheMap) {
  const std::string dir = vkfixture::MakeTempDir("mapwriter_compass");
  struct Remove {
    std::string path;
    ~Remove() { vkfixture::RemoveTree(path); }
  } remove{dir};
  const std::string description = dir + "/yard.txt";
  vkfixture::WriteFile(description, std::string(kYard));
  const vkfixture::ToolResult made =
      vkfixture::RunTool("mapwriter", {description, dir + "/yard.d3dbsp", dir + "/pictures"});
  EXPECT_EQ(made.status, 0) << made.output;
  EXPECT_TRUE(std::filesystem::exists(dir + "/yard.d3dbsp"));
  const std::string bytes = vkfixture::ReadWholeFile(dir + "/pictures/images/yard.vki");
  image_rgba_t record;
  ASSERT_EQ(Image_DecodeFileToRGBA(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &record),
            IMAGE_FILE_OK);
  EXPECT_EQ(record.width, 32);
  EXPECT_EQ(record.height, 32);
  const vkiwriter::Picture painted = Paint(kYard);
  for (const auto &[x, y] : {std::pair{1, 1}, std::pair{30, 30}, std::pair{16, 9}}) {
    const uint8_t *got = &record.pixels[(static_cast<size_t>(y) * 32 + x) * 4];
    EXPECT_EQ((Rgba{got[0], got[1], got[2], got[3]}), At(painted, x, y)) << x << "," << y;
  }

  const vkfixture::ToolResult alone = vkfixture::RunTool("mapwriter", {description, dir + "/alone.d3dbsp"});
  EXPECT_EQ(alone.status, 0) << alone.output;
  EXPECT_TRUE(std::filesystem::exists(dir + "/alone.d3dbsp"));

  vkfixture::WriteFile(dir + "/flat.txt", "material floor 0 1\ncompass flat 16 0 0 0 64\nbrush 0 0 -16 64 64 0\n");
  const vkfixture::ToolResult flat =
      vkfixture::RunTool("mapwriter", {dir + "/flat.txt", dir + "/flat.d3dbsp", dir + "/pictures"});
  EXPECT_EQ(flat.status, 1);
  EXPECT_NE(flat.output.find("flat: a compass picture's corners must span a rectangle"), std::string::npos) << flat.output;
  EXPECT_FALSE(std::filesystem::exists(dir + "/pictures/images/flat.vki"));
}

}  // namespace
