// The UI drawing wrappers and the client's screen placement under them.
#include "ui/menu_fixture.h"

using namespace menutest;

namespace {
// Draws through the UI and client wrappers and compares the draw log, turned into text lines, with
// the expected pixels, texture coordinates and colours. Positions go in as virtual units with two
// alignment codes, and the placement of client 0 turns them into pixels, two per unit unless a
// test sets up another view. The log gathers draws until it is cleared, so tests that draw in
// steps clear it before each one. The load bar and fast-file tests replace the progress hooks with
// lambdas that read the globals below.
class UiDraw : public MenuTest {
 protected:
  const screen_placement_t *place() { return uiClient.localPlacement(0); }
};

// The hook lambdas capture nothing and read these at each call, so a test changes the reported
// progress by assigning here.
uint32_t g_counters[4];
int g_hunkUsed, g_expectedHunk;
}  // namespace

// A line holds x, y, width, height, the texture corners s and t, then the colour. A width of -32
// is drawn as 64 pixels from the same x, with s running from 1 to 0; a negative height swaps t
// likewise. A null colour comes out as white.
TEST_F(UiDraw, NegativeSizesMirrorThePicture) {
  material_t *m = Material("pic");
  const float red[4] = {1, 0, 0, 1};
  UI_DrawPic(place(), 10, 20, -32, 32, 0, 0, red, m);
  UI_DrawPic(place(), 10, 20, 32, -16, 0, 0, red, m);
  UI_DrawPic(place(), 10, 20, -8, -8, 0, 0, nullptr, m);
  EXPECT_EQ(DrawLines(),
            (std::vector<std::string>{"pic pic 20 40 64 64 1 0 0 1 1 0 0 1", "pic pic 20 40 64 32 0 1 1 0 1 0 0 1",
                                      "pic pic 20 40 16 16 1 1 0 0 1 1 1 1"}));
}

TEST_F(UiDraw, AlignmentCodesPlaceTheRectangle) {
  // A wide view: its middle 4:3 sub-screen is 960 pixels wide from pixel 160, 1.5 pixels per unit
  // both ways; the whole view is 2 by 1.5.
  ScreenPlace_SetupView(1280, 720);
  struct Case {
    int horz, vert;
    const char *line;
  };
  // For x = 10: code 0 gives 160 + 15 = 175, code 1 counts from the view's edge (15), codes 2 and
  // 7 from its middle (640 + 15 = 655) and code 3 from its far edge (1295). Code 4 stretches over
  // the whole view (10 * 2 = 20), code 5 takes the number as pixels, and code 6 divides by the
  // scale (10 / 1.5 = 6.66667).
  const Case cases[] = {
      {0, 0, "pic pic 175 30 30 30"},   {1, 1, "pic pic 15 30 30 30"},
      {2, 2, "pic pic 655 390 30 30"},  {3, 3, "pic pic 1295 750 30 30"},
      {4, 4, "pic pic 20 30 40 30"},    {5, 5, "pic pic 10 20 20 20"},
      {6, 6, "pic pic 6.66667 13.3333 13.3333 13.3333"}, {7, 7, "pic pic 655 390 30 30"},
  };
  for (const Case &c : cases) {
    ClearDrawLog();
    UI_DrawPic(place(), 10, 20, 20, 20, c.horz, c.vert, nullptr, Material("pic"));
    EXPECT_EQ(DrawLines(), (std::vector<std::string>{std::string(c.line) + " 0 0 1 1 1 1 1 1"})) << c.horz;
  }
}

TEST_F(UiDraw, RotatedPicturesAndFills) {
  const float c[4] = {0, 1, 0, 0.5f};
  // The angle is brought into one positive turn, so -90 is logged as 270.
  UI_DrawRotatedPic(place(), 10, 20, 30, 40, 2, 0, c, -90, Material("needle"));
  UI_FillRect(place(), 1, 2, 3, 4, 0, 0, c);
  // This size is in pixels and is not scaled. The rectangle is centred on the 1280 by 960 view, so
  // the 20 pixels it has to spare each way put its corner at -10, -10.
  UI_FillScreenRect(1300, 980, c);
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{"pic_rot needle 660 40 60 80 @270 0 1 0 0.5",
                                                   "pic white 2 4 6 8 0 0 0 0 0 1 0 0.5",
                                                   "pic white -10 -10 1300 980 0 0 0 0 0 1 0 0.5"}));
  // Before "white" is registered neither fill draws.
  ClearDrawLog();
  uiAssets.whiteMaterial = nullptr;
  UI_FillRect(place(), 1, 2, 3, 4, 0, 0, c);
  UI_FillScreenRect(1300, 980, c);
  EXPECT_TRUE(DrawLines().empty());
}

TEST_F(UiDraw, TheLoadBarNeverShrinksAndRestartsAfterItsReset) {
  uiClient.expectedHunkUsage = [] { return g_expectedHunk; };
  uiLoadProgress.hunkUsed = [] { return g_hunkUsed; };
  g_expectedHunk = 1000;
  struct Step {
    int used;
    bool reset;
    const char *line;
  };
  // The full bar is 200 pixels wide. 250 of 1000 gives 50 pixels and a right texture edge of 0.25,
  // so the picture is cut off and not squeezed. The drop to 100 keeps the highest fraction so far,
  // 4000 is capped at 1, and only the reset lets 100 show as 0.1.
  const Step steps[] = {
      {250, false, "pic bar 20 40 50 20 0 0 0.25 1"}, {100, false, "pic bar 20 40 50 20 0 0 0.25 1"},
      {500, false, "pic bar 20 40 100 20 0 0 0.5 1"}, {4000, false, "pic bar 20 40 200 20 0 0 1 1"},
      {100, true, "pic bar 20 40 20 20 0 0 0.1 1"},
  };
  for (const Step &s : steps) {
    if (s.reset) UI_ResetLoadBar();
    g_hunkUsed = s.used;
    ClearDrawLog();
    UI_DrawLoadBar(place(), 10, 20, 100, 10, 0, 0, nullptr, Material("bar"));
    EXPECT_EQ(DrawLines(), (std::vector<std::string>{std::string(s.line) + " 1 1 1 1"})) << s.used;
  }
  // Without an expected usage the bar stays empty.
  UI_ResetLoadBar();
  // An expected usage of 0 yields a fraction of 0 and no division; the bar is still logged, with
  // no width.
  g_expectedHunk = 0;
  g_hunkUsed = 500;
  ClearDrawLog();
  UI_DrawLoadBar(place(), 10, 20, 100, 10, 0, 0, nullptr, Material("bar"));
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{"pic bar 20 40 0 20 0 0 0 1 1 1 1 1"}));
  EXPECT_FLOAT_EQ(UI_GetHunkLoadFraction(), 0);
}

TEST_F(UiDraw, FastFileFractionAtSampleCounters) {
  uiLoadProgress.fastFileCounters = [](uint32_t *n, uint32_t *m, uint32_t *t, uint32_t *l) {
    *n = g_counters[0];
    *m = g_counters[1];
    *t = g_counters[2];
    *l = g_counters[3];
  };
  struct Case {
    uint32_t n, m, t, l;
    float fraction;
  };
  // The fraction is (l + m * 262144) / (t + n * 262144), with l capped at t and m at n. For the
  // last row that is 131072 / (262144 + 262144) = 0.25. An n of 0 gives 0 even when l has reached
  // t, as in the first row.
  const Case cases[] = {
      {0, 5, 100, 100, 0},  // no chunks expected
      {4, 0, 1048576, 0, 0},
      {4, 2, 1048576, 524288, 0.5f},  // (524288 + 2 x 262144) / (2 x 1048576)
      {4, 1, 1048576, 0, 0.125f},
      {4, 9, 1048576, 2000000, 1},  // both parts capped
      {2, 2, 0, 0, 1},
      {1, 0, 262144, 131072, 0.25f},
  };
  for (const Case &c : cases) {
    g_counters[0] = c.n;
    g_counters[1] = c.m;
    g_counters[2] = c.t;
    g_counters[3] = c.l;
    EXPECT_FLOAT_EQ(UI_GetFastFileLoadFraction(), c.fraction) << c.n << " " << c.m << " " << c.t << " " << c.l;
  }
  // With fast files the load bar takes this fraction.
  Dvar_SetBoolByName("useFastFile", true);
  // The counters still hold the last row, so the bar is 0.25 of 200 pixels, 50 wide.
  UI_DrawLoadBar(place(), 0, 0, 100, 10, 0, 0, nullptr, Material("bar"));
  Dvar_SetBoolByName("useFastFile", false);
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{"pic bar 0 0 50 20 0 0 0.25 1 1 1 1 1"}));
}

TEST_F(UiDraw, TheClientsAlignedDrawsAndTheQuadCommand) {
  const float c[4] = {0.25f, 0.5f, 0.75f, 1};
  CL_DrawPicFlipSTAligned(place(), 10, 20, 30, 40, 2, 0, 0.1f, 0.2f, 0.3f, 0.4f, c, Material("flip"));
  // 725 degrees loses its two full turns and is logged as 5. Vertical code 3 counts from the
  // bottom edge: 960 + 40 = 1000.
  CL_DrawRotatedPicAligned(place(), 10, 20, 30, 40, 0, 3, 725, c, Material("turn"));
  const float corners[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  // The quad's corners reach the log unchanged, with no placement or scale applied.
  R_AddCmdDrawQuadPic(corners, nullptr, Material("quad"));
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{"pic_flip flip 660 40 60 80 0.1 0.2 0.3 0.4 0.25 0.5 0.75 1",
                                                   "pic_rot turn 20 1000 60 80 @5 0.25 0.5 0.75 1",
                                                   "quad quad 1 2 3 4 5 6 7 8 1 1 1 1"}));
}

TEST_F(UiDraw, AViewWithoutPixelsKeepsTheVirtualSize) {
  ScreenPlace_SetupView(0, 0);
  // Code 6 divides by the scale, which a view of no pixels cannot supply; the numbers must come
  // through as given, not as infinities.
  UI_DrawPic(place(), 10, 20, 30, 40, 6, 6, nullptr, Material("pic"));
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{"pic pic 10 20 30 40 0 0 1 1 1 1 1 1"}));
}
