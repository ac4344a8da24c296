// Debug primitives of a frame record: full groups drop the request, polygons need vertex and polygon
// slots, strings keep 95 characters, plumes expire, copied lists are sized from what is copied, and
// adds from several threads all land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/r_debug.h"

namespace {
const float kOrigin[3] = {1, 2, 3};
const float kRed[4] = {1, 0, 0, 1};

// Each case gets its own record, since the test framework builds a new fixture object per test.
// Its buffers are given back in TearDown even when an ASSERT ends the case early.
class DebugPrimitives : public testing::Test {
 protected:
  void SetUp() override { SpineTestInitCore(); }
  void TearDown() override {
    // The plume list is kept by pointer to arrays and a count that are locals of a test body, so
    // it is detached here before anything can read them after the body has returned.
    R_SetDebugPlumeList(nullptr, nullptr);
    R_FreeDebugGlobals(&record);
  }
  gfx_debug_globals_t record;
};

TEST_F(DebugPrimitives, TheLineAfterTheLimitIsDropped) {
  const float end[3] = {4, 5, 6};
  for (int i = 0; i < GFX_DEBUG_LINE_LIMIT + 1; ++i) R_AddDebugLine(&record, kOrigin, end, kRed);
  EXPECT_EQ(record.lineCount, 16384);
  EXPECT_EQ(record.lines[16383].end[2], 6.0f);
  EXPECT_EQ(record.lines[0].depthTest, 0);
  R_ResetDebugGlobals(&record);
  EXPECT_EQ(record.lineCount, 0);
  EXPECT_NE(record.lines, nullptr) << "the buffer stays for the next frame";
}

TEST_F(DebugPrimitives, ABoxIsItsTwelveEdges) {
  const float mins[3] = {0, 0, 0}, maxs[3] = {1, 2, 4};
  R_AddDebugBox(&record, mins, maxs, kRed);
  ASSERT_EQ(record.lineCount, 12);
  // The lengths are summed with their sign, so each edge must run from the lower to the higher
  // corner. For sides 1, 2 and 4 the sum is 4 x 7 = 28; a reversed edge would take off twice its
  // length.
  float length = 0;
  for (int i = 0; i < 12; ++i) {
    const gfx_debug_line_t &l = record.lines[i];
    int axesChanged = 0;
    for (int a = 0; a < 3; ++a) {
      if (l.start[a] != l.end[a]) ++axesChanged;
      length += l.end[a] - l.start[a];
    }
    EXPECT_EQ(axesChanged, 1) << "edge " << i;
  }
  EXPECT_EQ(length, 4 * (1 + 2 + 4));
}

TEST_F(DebugPrimitives, APolygonNeedsVertexSlotsEvenWithPolygonSlotsLeft) {
  static float verts[GFX_DEBUG_VERT_LIMIT][3];
  // All three coordinates of vertex i equal i, so a copied vertex tells which source index it came
  // from.
  for (int i = 0; i < GFX_DEBUG_VERT_LIMIT; ++i) verts[i][0] = verts[i][1] = verts[i][2] = static_cast<float>(i);
  // Leaves exactly nine vertex slots. The request for ten is refused whole, with no partial copy
  // and no polygon slot used, and the request for nine then fits to the last slot.
  R_AddDebugPolygon(&record, GFX_DEBUG_VERT_LIMIT - 9, verts);
  ASSERT_EQ(record.polyCount, 1);
  R_AddDebugPolygon(&record, 10, verts);
  EXPECT_EQ(record.polyCount, 1);
  EXPECT_EQ(record.vertCount, GFX_DEBUG_VERT_LIMIT - 9);
  R_AddDebugPolygon(&record, 9, verts + 100);
  ASSERT_EQ(record.polyCount, 2);
  const gfx_debug_poly_t &poly = record.polys[1];
  EXPECT_EQ(poly.firstVert, GFX_DEBUG_VERT_LIMIT - 9);
  EXPECT_EQ(poly.vertCount, 9);
  EXPECT_EQ(record.verts[poly.firstVert][0], 100.0f) << "copied behind the others";
  // No colour is passed to R_AddDebugPolygon, so this is the one it fills in itself. All four
  // floats are compared byte for byte.
  const float cyan[4] = {0, 1, 1, 0.25f};
  EXPECT_EQ(memcmp(poly.color, cyan, sizeof(cyan)), 0);
  // Polygon slots run out on their own too.
  R_ResetDebugGlobals(&record);
  // Triangles use few vertices per polygon, so the polygon limit is reached before the vertex
  // limit and is what stops the last add.
  for (int i = 0; i < GFX_DEBUG_POLY_LIMIT + 1; ++i) R_AddDebugPolygon(&record, 3, verts);
  EXPECT_EQ(record.polyCount, GFX_DEBUG_POLY_LIMIT);
}

TEST_F(DebugPrimitives, AStringKeepsItsFirst95Characters) {
  const std::string text(200, 'x');
  R_AddDebugString(&record, kOrigin, kRed, 0.5f, text.c_str());
  ASSERT_EQ(record.stringCount, 1);
  EXPECT_EQ(std::string(record.strings[0].text), std::string(95, 'x'));
  EXPECT_EQ(record.strings[0].scale, 0.5f);
  // One string is already in the record, so adding the full limit again makes one request too
  // many.
  for (int i = 0; i < GFX_DEBUG_STRING_LIMIT; ++i) R_AddDebugString(&record, kOrigin, kRed, 1, "a");
  EXPECT_EQ(record.stringCount, GFX_DEBUG_STRING_LIMIT);
}

TEST_F(DebugPrimitives, PlumesOutsideTheirTimeAreRemovedAndTheRestCopied) {
  struct case_t {
    int start, duration;
    bool kept;
  };
  // At time 1500 a plume is kept when its start is not later than 1500 and start plus duration is
  // at least 1500. The second has 100 ms to wait, the third ended at 700, and both kept rows end
  // at exactly 1500.
  const case_t cases[] = {{1000, 500, true}, {1600, 100, false} /* starts in the future */,
                          {200, 500, false} /* expired */, {500, 1000, true} /* at its last ms */};
  gfx_debug_plume_t plumes[4] = {};
  // Passed by address, because the copy also removes dead plumes from the caller's own array and
  // lowers this count from 4 to 2.
  int count = 4;
  for (int i = 0; i < 4; ++i) {
    plumes[i].score = i;
    plumes[i].startTime = cases[i].start;
    plumes[i].duration = cases[i].duration;
  }
  R_SetDebugPlumeList(plumes, &count);
  R_CopyDebugPlumes(&record, 1500);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(record.plumeCount, 2);
  std::vector<int> scores;
  for (int i = 0; i < record.plumeCount; ++i) scores.push_back(record.plumes[i].score);
  // Sorted before comparing, so the case does not depend on the order in which removal leaves the
  // surviving plumes.
  std::sort(scores.begin(), scores.end());
  EXPECT_EQ(scores, (std::vector<int>{0, 3}));
  // Without a list nothing is copied.
  R_SetDebugPlumeList(nullptr, nullptr);
  R_ResetDebugGlobals(&record);
  R_CopyDebugPlumes(&record, 1500);
  EXPECT_EQ(record.plumeCount, 0);
}

// A source record the way the client keeps it: the renderer's fields, then a duration.
struct client_line_t {
  // Must stay the first member: the copy steps through the source by the stride and reads a
  // renderer line at the start of each record.
  gfx_debug_line_t line;
  int duration;
};

TEST_F(DebugPrimitives, CopiedListsLandInBuffersSizedFromTheirCounts) {
  std::vector<client_line_t> client(3), server(40000);
  // Client colours count from 0 and server colours from 100, so the red value shows both the
  // source and the index of a copied line.
  for (size_t i = 0; i < client.size(); ++i) client[i].line.color[0] = static_cast<float>(i);
  for (size_t i = 0; i < server.size(); ++i) server[i].line.color[0] = 100.0f + static_cast<float>(i);
  const int stride = sizeof(client_line_t);
  // Client lines come first, at 0 to 2, and server lines follow from 3.
  R_CopyDebugLines(&record, {client.data(), 3, stride}, {server.data(), 2, stride});
  ASSERT_EQ(record.externLineCount, 5);
  EXPECT_EQ(record.externLines[2].color[0], 2.0f);
  EXPECT_EQ(record.externLines[3].color[0], 100.0f);
  // A later frame with far more than any fixed buffer held still copies every line.
  R_CopyDebugLines(&record, {client.data(), 3, stride}, {server.data(), 40000, stride});
  ASSERT_EQ(record.externLineCount, 40003);
  EXPECT_EQ(record.externLines[40002].color[0], 100.0f + 39999);
  // Malformed sources copy nothing.
  R_CopyDebugLines(&record, {nullptr, 5, stride}, {server.data(), 3, 4});
  // The first source has a count but no data, and the second a stride of 4 bytes, smaller than one
  // line. The count falls to 0 instead of keeping the 40003 of the copy before.
  EXPECT_EQ(record.externLineCount, 0);

  struct client_string_t {
    gfx_debug_string_t string;
    int duration;
  };
  std::vector<client_string_t> strings(2);
  memset(strings[1].string.text, 'y', sizeof(strings[1].string.text));  // not terminated
  strncpy(strings[0].string.text, "hello", 96);
  R_CopyDebugStrings(&record, {strings.data(), 1, sizeof(client_string_t)},
                     {strings.data() + 1, 1, sizeof(client_string_t)});
  ASSERT_EQ(record.externStringCount, 2);
  EXPECT_STREQ(record.externStrings[0].text, "hello");
  // The source fills the whole text array without a terminator, so the copy must give up the last
  // character to end the string.
  EXPECT_EQ(strlen(record.externStrings[1].text), 95u);
}

TEST_F(DebugPrimitives, AddsFromSeveralThreadsAllLand) {
  const float end[3] = {0, 0, 1};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Four threads with 1000 adds each stay below the limits, so nothing may be dropped. Two
      // threads claiming the same slot would show as a count below 4000.
      for (int i = 0; i < 1000; ++i) {
        R_AddDebugLine(&record, kOrigin, end, kRed);
        R_AddDebugString(&record, kOrigin, kRed, 1, "t");
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(record.lineCount, 4000);
  EXPECT_EQ(record.stringCount, 4000);
}
}  // namespace
