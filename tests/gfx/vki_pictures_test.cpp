// The image writer's picture mode: shapes painted from a description, refused descriptions, the
// files it writes as the engine reads them, and the menus' own pictures.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/fs_fixture.h"
#include "fixtures/tool_run.h"
#include "gfx/r_image_file.h"
#include "vkiwriter/pictures.h"

namespace {

// Paints the description and hands back its first picture. The check is an EXPECT because gtest's
// fatal assertions need a function returning void, so a refused description records a failure and
// gives an empty picture.
vkiwriter::Picture PaintOne(const std::string &text) {
  std::vector<vkiwriter::Picture> pictures;
  std::string error;
  EXPECT_TRUE(vkiwriter::ParsePictures(text, &pictures, &error)) << error;
  return pictures.empty() ? vkiwriter::Picture{} : pictures[0];
}

// The pixel at (x, y) as R, G, B, A.
std::array<int, 4> At(const vkiwriter::Picture &p, int x, int y) {
  // Rows run one after another without padding, four bytes a pixel. Nothing checks the range, so x
  // and y must lie inside the picture.
  const uint8_t *px = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 4];
  // The pixels are stored as B, G, R, A, so red and blue change places here.
  return {px[2], px[1], px[0], px[3]};
}

using Rgba = std::array<int, 4>;

TEST(Pictures, ShapesPaintTheirPixels) {
  const vkiwriter::Picture p = PaintOne(
      "picture test 16 16  # a comment\n"
      "fill 0 0 255 255\n"
      "rect 2 2 4 4 255 0 0 255\n"
      "outline 8 8 8 8 1 0 255 0 255\n");
  ASSERT_EQ(p.name, "test");
  ASSERT_EQ(p.pixels.size(), 16u * 16 * 4);
  EXPECT_EQ(At(p, 0, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(At(p, 2, 2), (Rgba{255, 0, 0, 255}));
  // The rect starts at 2 and is 4 wide, so it covers 2 to 5: this is its last pixel, and (6, 6) is
  // the first one beyond it.
  EXPECT_EQ(At(p, 5, 5), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(p, 6, 6), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(At(p, 8, 8), (Rgba{0, 255, 0, 255}));     // the frame's corner
  EXPECT_EQ(At(p, 15, 12), (Rgba{0, 255, 0, 255}));   // its right side
  EXPECT_EQ(At(p, 12, 12), (Rgba{0, 0, 255, 255}));   // inside it, untouched
}

TEST(Pictures, GradientsRunFromTheFirstColourToTheSecond) {
  // Over 5 columns the colour at x is x / 4 of the way, so both end columns hold the exact given
  // colours and x = 2 the half: 100, 50, 0.
  const vkiwriter::Picture across = PaintOne("picture g 5 2\ngradient 0 0 5 2 horizontal 0 0 0 255 200 100 0 255\n");
  EXPECT_EQ(At(across, 0, 1), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(At(across, 2, 0), (Rgba{100, 50, 0, 255}));
  EXPECT_EQ(At(across, 4, 1), (Rgba{200, 100, 0, 255}));
  // Alpha runs along the gradient like the colours, from 0 in the top row to 255 in the bottom
  // one.
  const vkiwriter::Picture down = PaintOne("picture g 2 3\ngradient 0 0 2 3 vertical 0 0 0 0 255 255 255 255\n");
  EXPECT_EQ(At(down, 1, 0)[3], 0);
  EXPECT_EQ(At(down, 1, 2), (Rgba{255, 255, 255, 255}));
}

TEST(Pictures, CheckersAlternateByRowAndColumnFromTheFirstColour) {
  // With squares of 2 a pixel takes the first colour when x / 2 + y / 2 is even: (4, 0) gives 2 +
  // 0, red, and (4, 3) gives 2 + 1, blue. A width of 5 leaves a last column of squares one pixel
  // wide.
  const vkiwriter::Picture p = PaintOne("picture c 5 5\nchecker 2 255 0 0 255 0 0 255 255\n");
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  EXPECT_EQ(At(p, 0, 0), red);
  EXPECT_EQ(At(p, 1, 1), red);
  EXPECT_EQ(At(p, 2, 0), blue);
  EXPECT_EQ(At(p, 0, 2), blue);
  EXPECT_EQ(At(p, 2, 2), red);
  EXPECT_EQ(At(p, 4, 0), red) << "a last square cut by the picture's side";
  EXPECT_EQ(At(p, 4, 3), blue);
}

TEST(Pictures, DiscsAndArrowsCoverTheirShapeWithSmoothedEdges) {
  const vkiwriter::Picture disc = PaintOne("picture d 16 16\ndisc 8 8 6 255 255 255 255\n");
  EXPECT_EQ(At(disc, 8, 8), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(At(disc, 0, 0)[3], 0);
  EXPECT_EQ(At(disc, 8, 1)[3], 0);  // above the top
  // The pixel's near corner is 4 * sqrt(2) = 5.66 from the centre and its far corner 5 * sqrt(2) =
  // 7.07, so the rim at radius 6 passes through it.
  const int edge = At(disc, 12, 12)[3];  // on the rim: partly covered
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);

  struct Case {
    const char *direction;
    int fullX, fullY, emptyX, emptyY;  // a pixel by the wide end, one by the tip's side
  };
  // The arrow fills the whole picture, so the corners beside its tip stay unpainted, with alpha 0.
  // Testing one such corner and a pixel at the wide end tells each direction from its opposite.
  const Case cases[] = {{"up", 8, 14, 1, 1}, {"down", 8, 1, 1, 14}, {"left", 14, 8, 1, 1}, {"right", 1, 8, 14, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.direction);
    const vkiwriter::Picture p =
        PaintOne(std::string("picture a 16 16\narrow 0 0 16 16 ") + c.direction + " 255 255 255 255\n");
    EXPECT_EQ(At(p, c.fullX, c.fullY)[3], 255);
    EXPECT_EQ(At(p, c.emptyX, c.emptyY)[3], 0);
  }
}

TEST(Pictures, ShapesAreClippedAndLaidOverWhatIsThere) {
  // The first rect spans -10 to 1, leaving only columns and rows 0 and 1 visible. The second runs
  // far past the right and bottom sides, and the disc lies wholly outside and must paint nothing.
  const vkiwriter::Picture p = PaintOne(
      "picture c 4 4\n"
      "rect -10 -10 12 12 255 0 0 255\n"
      "rect 2 2 100 100 0 0 255 128\n"
      "disc 100 100 5 255 255 255 255\n");
  EXPECT_EQ(At(p, 1, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(p, 2, 1)[3], 0);
  const Rgba half = At(p, 3, 3);  // half-transparent blue over nothing keeps its own colour
  EXPECT_EQ(half, (Rgba{0, 0, 255, 128}));
  // Blue at 128 of 255 leaves 127 / 255 of the red below: about 127 red and 128 blue. The opaque
  // ground keeps the result opaque, and the tolerance of 1 allows for rounding.
  const vkiwriter::Picture over = PaintOne("picture o 1 1\nfill 255 0 0 255\nfill 0 0 255 128\n");
  const Rgba mixed = At(over, 0, 0);
  EXPECT_NEAR(mixed[0], 127, 1);
  EXPECT_NEAR(mixed[2], 128, 1);
  EXPECT_EQ(mixed[3], 255);
}

TEST(Pictures, BadDescriptionsAreRefusedWithTheirLine) {
  struct Case {
    const char *text;
    const char *reason;
  };
  // Each reason is only the start of the expected message. The blank line in one case shows that
  // empty lines count towards the line number, and "1x" that a number with trailing letters is
  // refused.
  const Case cases[] = {
      {"fill 0 0 0 255\n", "line 1: a shape before the first picture"},
      {"picture a 0 4\n", "line 1: picture takes"},
      {"picture a 4 1025\n", "line 1: picture takes"},
      {"picture ../up 4 4\n", "line 1: a picture's name"},
      {"picture a/b 4 4\n", "line 1: a picture's name"},
      {"picture a 4 4\npicture a 2 2\n", "line 2: a second picture named a"},
      {"picture a 4 4\n\nfill 0 0 0 256\n", "line 3: fill takes"},
      {"picture a 4 4\nrect 0 0 4 4 1 2 3\n", "line 2: rect takes"},
      {"picture a 4 4\nrect 0 0 -1 4 1 2 3 4\n", "line 2: rect takes"},
      {"picture a 4 4\ngradient 0 0 4 4 diagonal 0 0 0 0 1 1 1 1\n", "line 2: gradient takes"},
      {"picture a 4 4\noutline 0 0 4 4 0 1 1 1 1\n", "line 2: outline takes"},
      {"picture a 4 4\ndisc 2 2 0 1 1 1 1\n", "line 2: disc takes"},
      {"picture a 4 4\nchecker 0 1 1 1 1 2 2 2 2\n", "line 2: checker takes"},
      {"picture a 4 4\nchecker 2 1 1 1 1\n", "line 2: checker takes"},
      {"picture a 4 4\narrow 0 0 4 4 sideways 1 1 1 1\n", "line 2: an arrow points"},
      {"picture a 4 4\nstar 1 2\n", "line 2: unknown word \"star\""},
      {"picture a 4 4\nfill 1x 0 0 0\n", "line 2: fill takes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<vkiwriter::Picture> pictures;
    std::string error;
    EXPECT_FALSE(vkiwriter::ParsePictures(c.text, &pictures, &error));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
    EXPECT_TRUE(pictures.empty());
  }
}

TEST(Pictures, TheWrittenFileDecodesToThePaintedPixels) {
  // The four channels differ and the sides are unequal, so swapped channels or a swapped width and
  // height would show. Over 5 steps red rises by 48, green by 36, blue by 24 and alpha by 43, all
  // whole numbers.
  const vkiwriter::Picture p = PaintOne("picture f 6 3\ngradient 0 0 6 3 horizontal 10 20 30 40 250 200 150 255\n");
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(vkiwriter::WritePicture(p, &file, &error)) << error;
  image_rgba_t record;
  ASSERT_EQ(Image_DecodeFileToRGBA(file.data(), file.size(), &record), IMAGE_FILE_OK);
  // Fatal, since the loop below indexes the decoded pixels with these sizes.
  ASSERT_EQ(record.width, 6);
  ASSERT_EQ(record.height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      const Rgba want = At(p, x, y);
      // The decoder gives R, G, B, A in order, so these bytes are read straight, unlike those of a
      // painted picture.
      const uint8_t *got = &record.pixels[(static_cast<size_t>(y) * 6 + x) * 4];
      EXPECT_EQ((Rgba{got[0], got[1], got[2], got[3]}), want) << x << "," << y;
    }
}

// The tool paints the menus' own description into one file per picture, each of which the
// engine reads, and refuses a bad description with its line and no files.
TEST(ImageWriterTool, PaintsTheMenusPicturesAndRefusesABadDescription) {
  namespace fs = std::filesystem;
  const std::string dir = vkfixture::MakeTempDir("vki_pictures");
  const vkfixture::ToolResult made =
      vkfixture::RunTool("vkiwriter", {"pictures", dir + "/out", VK_SOURCE_DIR "/content/pictures/ui.txt"});
  EXPECT_EQ(made.status, 0) << made.output;
  for (const char *name : {"ui_cursor", "ui_scrollbar", "ui_scrollbar_thumb", "ui_scrollbar_arrow_up_a",
                           "ui_scrollbar_arrow_dwn_a", "ui_scrollbar_arrow_left", "ui_scrollbar_arrow_right",
                           "ui_slider2", "ui_sliderbutt_1"}) {
    SCOPED_TRACE(name);
    const std::string bytes = vkfixture::ReadWholeFile(dir + "/out/images/" + name + ".vki");
    image_rgba_t record;
    ASSERT_EQ(Image_DecodeFileToRGBA(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &record),
              IMAGE_FILE_OK);
    bool anyVisible = false;
    // Starts at the first alpha byte and steps a pixel at a time; one pixel that isn't fully
    // transparent is enough.
    for (size_t i = 3; i < record.pixels.size(); i += 4) anyVisible |= record.pixels[i] != 0;
    EXPECT_TRUE(anyVisible);
  }
  {
    // The inner block closes the stream, so the text is on disk before the tool reads it.
    std::ofstream bad(dir + "/bad.txt");
    bad << "picture ok 2 2\nfill 1 2 3 4\npicture worse 2 2\nrect 0 0\n";
  }
  const vkfixture::ToolResult refused = vkfixture::RunTool("vkiwriter", {"pictures", dir + "/bad_out", dir + "/bad.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("line 4: rect takes"), std::string::npos) << refused.output;
  EXPECT_FALSE(fs::exists(dir + "/bad_out/images/ok.vki"));
  // Without the description argument the tool ends with status 2, distinct from the 1 for a
  // description it refuses.
  const vkfixture::ToolResult usage = vkfixture::RunTool("vkiwriter", {"pictures", dir + "/none"});
  EXPECT_EQ(usage.status, 2);
  vkfixture::RemoveTree(dir);
}

}  // namespace
