// The back end's debug drawing, read from the batch's draw log: plume life, fade and wobble, line
// runs through the scratch buffers, polygons in the shared batch, the record's counts after a
// view, the developer switch, and which full-screen display is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_scene.h"
#include "gfx/rb_debug.h"
#include "gfx/rb_state.h"

namespace {
// With this matrix a world position is its own clip position with W = 1, so expected vertices can
// be worked out by hand.
const float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// Runs the debug drawing without a device: the global draw context is pointed at the fixture's own
// source state, and batch flushes are read back from the draw log. The tessellator, back end,
// render targets and dvars are globals shared with other tests, so what a case changes in them has
// to be undone in TearDown, which also runs when an ASSERT ends the case early.
class DebugDrawing : public testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    R_RegisterDvars();
    // Kept for TearDown: source_ dies with the fixture, and a context still pointing at it would
    // dangle in the next test.
    savedSource_ = gfxCmdBufContext.source;
    savedState_ = gfxCmdBufContext.state;
    gfxCmdBufContext.source = &source_;
    gfxCmdBufContext.state = nullptr;
    R_InitCmdBufSourceState(&source_);
    // Vertices left in the batch by an earlier test would otherwise be counted in the first draw
    // logged here.
    tess.vertexCount = tess.indexCount = 0;
    tess.material = nullptr;
    // On this target one pixel is 2/100 of clip space across and 2/50 down; the line width case
    // relies on these sizes.
    backEnd.renderTargetWidth = 100;
    backEnd.renderTargetHeight = 50;
    // Starts in a mode other than identity, so the line width case can tell that drawing switched
    // it.
    backEnd.viewMode = VIEW_MODE_2D;
    RB_ClearDrawLog();
    RB_SetDrawLogging(true);
    view_.viewParms.axis[0][0] = 1;  // forward x, left y, up z
    view_.viewParms.axis[1][1] = 1;
    view_.viewParms.axis[2][2] = 1;
    memcpy(view_.viewParms.viewProjectionMatrix, kIdentity, sizeof(kIdentity));
  }
  void TearDown() override {
    RB_SetDrawLogging(false);
    RB_ClearDrawLog();
    tess.vertexCount = tess.indexCount = 0;
    gfxCmdBufContext.source = savedSource_;
    gfxCmdBufContext.state = savedState_;
    // The precedence case puts a bare number here rather than a real image, so it must not reach
    // later tests.
    gfxRenderTargets[R_RENDERTARGET_FLOAT_Z].color = 0;
    backEnd.frame = nullptr;
    // The groups the cases pointed at their own arrays; the strings the drawing added are freed.
    record_.verts = nullptr, record_.polys = nullptr, record_.lines = nullptr, record_.externLines = nullptr;
    record_.plumes = nullptr, record_.externStrings = nullptr;
    // Has to follow the null assignments: those arrays belong to the cases and must not be
    // released with the strings, which the record itself owns.
    R_FreeDebugGlobals(&record_);
    for (const char *name : {"r_showFbColorDebug", "r_showFloatZDebug", "sc_showDebug", "developer"})
      Dvar_SetFromStringByName(name, "0");
  }
  // The vertex counts of the draws logged so far.
  static std::vector<int> DrawVertexCounts() {
    // One entry per draw in order, so a single comparison checks how the work was split as well as
    // how much was drawn. A line counts as 4 vertices, a polygon as its number of points.
    std::vector<int> counts;
    for (const rb_draw_record_t &r : RB_DrawLog()) counts.push_back(static_cast<int>(r.verts.size()));
    return counts;
  }
  // An opaque red line half a unit long on the x axis. The depth flag is passed through as a plain
  // int so that a case can give values other than 0 and 1.
  static gfx_debug_line_t Line(float x, int depthTest) {
    gfx_debug_line_t line{};
    line.start[0] = x;
    line.end[0] = x + 0.5f;
    line.color[0] = line.color[3] = 1;
    line.depthTest = depthTest;
    return line;
  }

  gfx_cmd_buf_source_state_t source_;
  gfx_cmd_buf_source_state_t *savedSource_ = nullptr;
  gfx_cmd_buf_state_t *savedState_ = nullptr;
  gfx_view_info_t view_{};
  gfx_debug_globals_t record_;
  // Two vertices per line; the cases below fill it with 1,362 lines, which is 2,724 vertices.
  gfx_line_vert_t scratch_[GFX_DEBUG_LINE_SCRATCH_VERTS];
};

// Alpha is 1 up to half the duration, then falls in a straight line to 0 at its end: at 750 of
// 1,000 ms it is (1000 - 750) / 500 = 0.5. Both ends of the life count as inside it, so 1,000
// still gives a string and 1,001 does not.
TEST_F(DebugDrawing, APlumeFadesOverTheSecondHalfOfItsLifeAndIsShownOnlyWithinIt) {
  gfx_debug_plume_t plume{};
  plume.origin[0] = 10, plume.origin[1] = 20, plume.origin[2] = 30;
  plume.color[0] = plume.color[3] = 1;
  plume.score = 42;
  plume.startTime = 1000;
  plume.duration = 1000;
  record_.plumes = &plume;
  record_.plumeCount = 1;
  const struct {
    int t;
    bool shown;
    float alpha;
  } cases[] = {{0, true, 1.0f},  {500, true, 1.0f},    {750, true, 0.5f},
               {1000, true, 0.0f}, {1001, false, 0.0f}, {-1, false, 0.0f}};
  for (const auto &c : cases) {
    // Empties the record so that each case's string is number 0. The plume count goes with the
    // rest and is set again.
    R_ResetDebugGlobals(&record_);
    record_.plumeCount = 1;
    // A value that none of the shown cases expects, so both a store and the lack of one can be
    // seen.
    plume.color[3] = 0.25f;
    RB_DrawPlumes(&record_, view_.viewParms, 1000 + c.t);
    ASSERT_EQ(record_.stringCount, c.shown ? 1 : 0) << "t = " << c.t;
    if (!c.shown) {
      EXPECT_EQ(plume.color[3], 0.25f) << "a plume outside its life is left alone, t = " << c.t;
      continue;
    }
    const gfx_debug_string_t &s = record_.strings[0];
    EXPECT_FLOAT_EQ(s.color[3], c.alpha) << "t = " << c.t;
    EXPECT_FLOAT_EQ(plume.color[3], c.alpha) << "the alpha is stored in the plume, t = " << c.t;
    EXPECT_STREQ(s.text, "42");
    EXPECT_EQ(s.scale, 0.5f);
    // The number rises 64 units a second and swings along the view's left axis.
    EXPECT_NEAR(s.origin[2], 30 + c.t * 0.064f, 1e-3) << "t = " << c.t;
    // 0.012566371 radians a millisecond is 4 pi a second: two full swings a second, 4 units to
    // either side.
    EXPECT_NEAR(s.origin[1], 20 + 4 * std::sin(c.t * 0.012566371f), 1e-3) << "t = " << c.t;
    EXPECT_EQ(s.origin[0], 10);
  }
  record_.plumes = nullptr;
}

// Time and start are both 0, which leaves just the phase taken from the plume's index: 0 for the
// first and 1 radian for the second, an offset of 4 * sin(1), about 3.37 units.
TEST_F(DebugDrawing, TwoPlumesOfOneTimeAndOriginWobbleWithDifferentPhases) {
  gfx_debug_plume_t plumes[2] = {};
  for (gfx_debug_plume_t &p : plumes) p.duration = 1000, p.color[3] = 1;
  record_.plumes = plumes;
  record_.plumeCount = 2;
  RB_DrawPlumes(&record_, view_.viewParms, 0);
  ASSERT_EQ(record_.stringCount, 2);
  EXPECT_NEAR(record_.strings[0].origin[1], 0, 1e-5);
  EXPECT_NEAR(record_.strings[1].origin[1], 4 * std::sin(1.0f), 1e-5);
  record_.plumes = nullptr;
}

TEST_F(DebugDrawing, LinesDrawInRunsOfTheScratchBufferAndOfOneDepthFlag) {
  // One line more than the scratch buffer holds, all with the same flag, so the split can come
  // from the buffer's size alone.
  std::vector<gfx_debug_line_t> same(1363, Line(0, 1));
  RB_DrawDebugLineList(same.data(), static_cast<int>(same.size()), scratch_, kIdentity);
  EXPECT_EQ(DrawVertexCounts(), (std::vector<int>{1362 * 4, 4})) << "1,362 lines, then one";
  RB_ClearDrawLog();
  std::vector<gfx_debug_line_t> alternating;
  // Flags 0, 1, 0, 1, 0: no two neighbours match, so no run grows past one line.
  for (int i = 0; i < 5; ++i) alternating.push_back(Line(0, i % 2));
  RB_DrawDebugLineList(alternating.data(), 5, scratch_, kIdentity);
  EXPECT_EQ(DrawVertexCounts(), (std::vector<int>{4, 4, 4, 4, 4})) << "one line per draw";
  RB_ClearDrawLog();
  // Runs keep the list's order: two flagged, three not, one flagged.
  const std::vector<gfx_debug_line_t> runs = {Line(0, 1), Line(0, 7), Line(0, 0), Line(0, 0), Line(0, 0), Line(0, 1)};
  // The 7 joins the 1 before it because flags are compared as zero or nonzero. Lines are not
  // sorted by flag, so the last 1 gets its own draw: 2, 3 and 1 lines give 8, 12 and 4 vertices.
  RB_DrawDebugLineList(runs.data(), 6, scratch_, kIdentity);
  EXPECT_EQ(DrawVertexCounts(), (std::vector<int>{8, 12, 4}));
  RB_ClearDrawLog();
  RB_DrawDebugLineList(runs.data(), 0, scratch_, kIdentity);
  EXPECT_TRUE(RB_DrawLog().empty()) << "no lines, no draw";
}

TEST_F(DebugDrawing, AWorldLineIsItsWidthInPixelsWideAroundItsProjectedEnds) {
  // The identity projection on a 100 x 50 target: a line along x is widened along y by one pixel,
  // 2/50 in clip space, its ends keeping their colours.
  gfx_line_vert_t verts[2] = {{{-0.5f, 0.25f, 0.5f}, 0xFF0000FFu}, {{0.5f, 0.25f, 0.5f}, 0xFF00FF00u}};
  RB_DrawDebugLines3D(1, 1, verts, 1, kIdentity);
  ASSERT_EQ(RB_DrawLog().size(), 1u);
  const rb_draw_record_t &r = RB_DrawLog()[0];
  ASSERT_EQ(r.verts.size(), 4u);
  ASSERT_EQ(r.indices.size(), 6u);
  // Half of the 0.04 width goes to each side of y = 0.25, giving 0.23 and 0.27. The first two
  // corners belong to the line's start and the last two to its end, which is also how the colours
  // are split below.
  const float expected[4][2] = {{-0.5f, 0.23f}, {-0.5f, 0.27f}, {0.5f, 0.27f}, {0.5f, 0.23f}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(r.verts[k].xyzw[0], expected[k][0], 1e-6) << k;
    EXPECT_NEAR(r.verts[k].xyzw[1], expected[k][1], 1e-6) << k;
    EXPECT_EQ(r.verts[k].xyzw[2], 0.5f);
    EXPECT_EQ(r.verts[k].xyzw[3], 1.0f);
    EXPECT_EQ(r.verts[k].color, k < 2 ? 0xFF0000FFu : 0xFF00FF00u);
  }
  EXPECT_EQ(backEnd.viewMode, VIEW_MODE_IDENTITY) << "clip-space positions";
  // With W = 2 (a matrix that doubles it) the offset scales with W, so the line stays a pixel wide.
  RB_ClearDrawLog();
  float doubled[4][4];
  memcpy(doubled, kIdentity, sizeof(doubled));
  // Changes W and leaves x, y and z alone. The half width becomes 0.02 * 2 = 0.04, and the later
  // division by W brings it back to 0.02 on screen.
  doubled[3][3] = 2;
  RB_DrawDebugLines3D(1, 1, verts, 1, doubled);
  ASSERT_EQ(RB_DrawLog().size(), 1u);
  EXPECT_NEAR(RB_DrawLog()[0].verts[0].xyzw[1], 0.25f - 0.04f, 1e-6);
  EXPECT_EQ(RB_DrawLog()[0].verts[0].xyzw[3], 2.0f);
}

TEST_F(DebugDrawing, AddingALineToAFullBufferDrawsItFirstAndWhiteStandsInForNoColour) {
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  int n = 0;
  // The returned count is the next free vertex and must be handed to the next call. Filling the
  // buffer exactly does not draw; the flush waits for a line that no longer fits.
  for (int i = 0; i < 1362; ++i) n = RB_AddDebugLineVerts(a, b, nullptr, n, scratch_, 0, kIdentity);
  EXPECT_EQ(n, 2724);
  EXPECT_TRUE(RB_DrawLog().empty());
  EXPECT_EQ(scratch_[0].color, 0xFFFFFFFFu);
  const float green[4] = {0, 1, 0, 1};
  n = RB_AddDebugLineVerts(a, b, green, n, scratch_, 0, kIdentity);
  // The full buffer was drawn and filling began again at 0, so the new line takes vertices 0 and 1
  // and the count is 2, not 2,726.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(DrawVertexCounts(), (std::vector<int>{1362 * 4}));
  EXPECT_EQ(scratch_[0].color, 0xFF00FF00u);
  EXPECT_EQ(scratch_[1].xyz[0], 1.0f);
}

TEST_F(DebugDrawing, PolygonsShareTheBatchAndAPolygonThatWouldOverflowItStartsANewOne) {
  // 5,445 batched vertices, then a 10-point polygon: the batch is drawn first and the polygon starts
  // at vertex 0.
  static float points[5455][3];
  for (int i = 0; i < 5455; ++i) points[i][0] = std::cos(i * 0.001f), points[i][1] = std::sin(i * 0.001f);
  gfx_debug_poly_t polys[3] = {};
  // The fields are colour, first point and point count. The third polygon reuses the first one's
  // points, since ranges may overlap.
  polys[0] = {{1, 0, 0, 1}, 0, 5445};
  polys[1] = {{0, 0, 1, 1}, 5445, 10};
  polys[2] = {{0, 1, 0, 1}, 0, 2};  // fewer than three points: vertices but no triangles
  record_.verts = points;
  record_.vertCount = 5455;
  record_.polys = polys;
  record_.polyCount = 3;
  RB_DrawDebugPolygons(record_);
  // 5,445 + 10 points do not fit in one batch, so the first polygon goes out alone. The two-point
  // one then joins the ten: 12 vertices.
  ASSERT_EQ(DrawVertexCounts(), (std::vector<int>{5445, 12}));
  const rb_draw_record_t &second = RB_DrawLog()[1];
  // A fan over n points has n - 2 triangles: 8 for the ten points and none for the two. The last
  // triangle is (0, 9, 8), hence index 23 below.
  ASSERT_EQ(second.indices.size(), 3u * 8);
  EXPECT_EQ(second.indices[0], 0);
  EXPECT_EQ(second.indices[1], 2);
  EXPECT_EQ(second.indices[2], 1) << "the fan (b, b + k, b + k - 1)";
  EXPECT_EQ(second.indices[23], 8);
  EXPECT_EQ(second.verts[0].color, 0xFF0000FFu) << "blue as a device colour";
  EXPECT_EQ(second.verts[0].normal, 0x3FFE7F7Fu);
  EXPECT_EQ(second.verts[0].xyzw[3], 1.0f);
  // Vertex 10 is the first of the two-point polygon: colour is held per vertex, so polygons of
  // different colours can share a draw.
  EXPECT_EQ(second.verts[10].color, 0xFF00FF00u);
  EXPECT_EQ(RB_DrawLog()[0].indices.size(), 3u * 5443);
  // The outlines: one always-visible line per edge, in one draw for the small polygons.
  RB_ClearDrawLog();
  record_.polyCount = 1;
  record_.polys = &polys[1];
  RB_DrawDebugPolygonOutlines(record_, kIdentity);
  // Ten points make ten edges, the closing one included, at 4 vertices each.
  EXPECT_EQ(DrawVertexCounts(), (std::vector<int>{40}));
  record_.verts = nullptr;
  record_.polys = nullptr;
}

TEST_F(DebugDrawing, AViewDrawsPolygonsAndAddedLinesOnceAndTheRestInEveryView) {
  float points[3][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}};
  gfx_debug_poly_t poly = {{1, 1, 1, 1}, 0, 3};
  gfx_debug_line_t lines[2] = {Line(0, 1), Line(0.1f, 1)}, copied[1] = {Line(0.2f, 0)};
  gfx_debug_plume_t plume{};
  // The view is drawn at time 10, inside this life of 0 to 100, so the plume adds its string.
  plume.duration = 100;
  record_.verts = points;
  record_.vertCount = 3;
  record_.polys = &poly;
  record_.polyCount = 1;
  record_.lines = lines;
  record_.lineCount = 2;
  record_.externLines = copied;
  record_.externLineCount = 1;
  record_.plumes = &plume;
  record_.plumeCount = 1;
  RB_DrawDebugPrimitives(&record_, view_, 10);
  // The polygon (3 vertices) and its outline (3 lines), the two added lines, the copied line.
  EXPECT_EQ(DrawVertexCounts(), (std::vector<int>{3, 12, 8, 4}));
  EXPECT_EQ(record_.polyCount, 0);
  EXPECT_EQ(record_.lineCount, 0);
  EXPECT_EQ(record_.externLineCount, 1);
  EXPECT_EQ(record_.stringCount, 1) << "the plume's number";
  EXPECT_EQ(gfxCmdBufContext.source, &source_) << "the caller's draw input is back";
  RB_ClearDrawLog();
  // A second view in the same frame: polygon and added line counts were zeroed by the first, while
  // copied lines and plumes kept theirs.
  RB_DrawDebugPrimitives(&record_, view_, 10);
  EXPECT_EQ(DrawVertexCounts(), (std::vector<int>{4})) << "only the copied line again";
  EXPECT_EQ(record_.stringCount, 2) << "plume numbers accumulate over the frame's views";
}

TEST_F(DebugDrawing, TheFrameDrawsItsPrimitivesOnlyWithDeveloperOn) {
  gfx_backend_frame_t frame;
  gfx_debug_line_t line = Line(0, 1);
  frame.debugGlobals.lines = &line;
  backEnd.frame = &frame;
  for (const char *developer : {"0", "1"}) {
    // Set again in each pass, since drawing the record clears the count of added lines.
    frame.debugGlobals.lineCount = 1;
    RB_ClearDrawLog();
    Dvar_SetFromStringByName("developer", developer);
    RB_DrawFrameDebugPrimitives(view_);
    EXPECT_EQ(RB_DrawLog().size(), developer[0] == '1' ? 1u : 0u) << "developer " << developer;
  }
  // The record lets go of the local line, and the back end of the local frame, before either goes
  // out of scope.
  frame.debugGlobals = gfx_debug_globals_t{};
  backEnd.frame = nullptr;
}

// The frame buffer colour display wins over float Z, and float Z over the shadow cookies. The
// returned number names the one drawn: 1 screen, 2 feedback, 3 float Z, 4 cookies, 0 none.
// Feedback needs four draws because its quads use different colour matrices, and a matrix is
// constant state for a whole draw.
TEST_F(DebugDrawing, AtMostOneDisplayIsDrawnInItsOrderOfPrecedence) {
  const struct {
    const char *fbColor, *floatZ, *cookies;
    bool floatZTarget;
    int shown;
    std::vector<int> draws;
  } cases[] = {
      {"0", "0", "0", true, 0, {}},
      {"Screen", "1", "1", true, 1, {16}},  // four quads in one flush
      {"Feedback", "1", "0", true, 2, {4, 4, 4, 4}},
      {"0", "1", "1", true, 3, {4}},
      {"0", "1", "0", false, 0, {}},  // float Z without its target draws nothing
      {"0", "0", "1", false, 4, {4}},
  };
  for (const auto &c : cases) {
    RB_ClearDrawLog();
    Dvar_SetFromStringByName("r_showFbColorDebug", c.fbColor);
    Dvar_SetFromStringByName("r_showFloatZDebug", c.floatZ);
    Dvar_SetFromStringByName("sc_showDebug", c.cookies);
    // Nothing is sampled here, so a nonzero handle is enough to make the target count as present.
    gfxRenderTargets[R_RENDERTARGET_FLOAT_Z].color = c.floatZTarget ? 1 : 0;
    EXPECT_EQ(RB_DrawDebugDisplays(), c.shown) << c.fbColor << " " << c.floatZ << " " << c.cookies;
    EXPECT_EQ(DrawVertexCounts(), c.draws) << c.fbColor << " " << c.floatZ << " " << c.cookies;
  }
}

TEST_F(DebugDrawing, TheDisplaysPlaceTheirQuadsAndColourMatrices) {
  // Each quad is a quarter of the target each way, 100 by 50, and the four fill its middle half
  // from (100, 50) to (300, 150).
  backEnd.renderTargetWidth = 400, backEnd.renderTargetHeight = 200;
  Dvar_SetFromStringByName("r_showFbColorDebug", "Screen");
  RB_DrawDebugDisplays();
  ASSERT_EQ(RB_DrawLog().size(), 1u);
  const std::vector<gfx_vertex_t> &v = RB_DrawLog()[0].verts;
  ASSERT_EQ(v.size(), 16u);
  const struct {
    float x, y;
    uint32_t color;
  } screen[4] = {{100, 50, 0xFFFF0000u}, {200, 50, 0xFF00FF00u}, {100, 100, 0xFF0000FFu}, {200, 100, 0xFFFFFFFFu}};
  // Four vertices per quad: the first is the top-left corner and the third the one opposite, so
  // these two fix position and size.
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(v[4 * q].xyzw[0], screen[q].x) << q;
    EXPECT_EQ(v[4 * q].xyzw[1], screen[q].y) << q;
    EXPECT_EQ(v[4 * q + 2].xyzw[0], screen[q].x + 100) << q;
    EXPECT_EQ(v[4 * q + 2].xyzw[1], screen[q].y + 50) << q;
    EXPECT_EQ(v[4 * q].color, screen[q].color) << q;
  }
  // The feedback display ends with the alpha quad: every matrix row reads alpha.
  RB_ClearDrawLog();
  Dvar_SetFromStringByName("r_showFbColorDebug", "Feedback");
  // Read before drawing, because source_ keeps the last values written and the version shows that
  // they were set anew.
  const uint16_t before = source_.constantVersions[30];
  RB_DrawDebugDisplays();
  ASSERT_EQ(RB_DrawLog().size(), 4u);
  const gfx_vertex_t &last = RB_DrawLog()[3].verts[0];
  EXPECT_EQ(last.xyzw[0], 200);
  // x = 200 of 400 pixels is 0.5: texture coordinates follow the place on the target, so the quads
  // together show the middle of the image unscaled.
  EXPECT_EQ(last.texCoord[0], 0.5f);
  EXPECT_EQ(RB_DrawLog()[3].verts[2].texCoord[1], 0.75f);
  // Constants 30 to 32 are the matrix rows for red, green and blue. With weights 0, 0, 0, 1 all
  // three give the source's alpha, shown as grey.
  for (int row : {30, 31, 32}) {
    const float *m = source_.vectors[row];
    EXPECT_EQ(m[0] + m[1] + m[2], 0) << row;
    EXPECT_EQ(m[3], 1) << row;
  }
  EXPECT_NE(source_.constantVersions[30], before) << "the change is marked";
  // The shadow-cookie display: the identity colour matrix over the middle half.
  RB_ClearDrawLog();
  // The colour display has to be off first, as it would take precedence over the cookies.
  Dvar_SetFromStringByName("r_showFbColorDebug", "None");
  Dvar_SetFromStringByName("sc_showDebug", "1");
  RB_DrawDebugDisplays();
  ASSERT_EQ(RB_DrawLog().size(), 1u);
  // A single quad this time, its far corner at 300 where the four quads above ended.
  EXPECT_EQ(RB_DrawLog()[0].verts[2].xyzw[0], 300);
  for (int row = 0; row < 3; ++row)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(source_.vectors[30 + row][k], row == k ? 1.0f : 0.0f) << row << k;
}
}  // namespace
