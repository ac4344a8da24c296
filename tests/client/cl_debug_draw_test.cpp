// The shared debug lists: fixed capacities, the text cut to 95 characters, the countdown with the
// last entry moved into a removed one's place, the server lists' copy per server frame that the
// renderer receives, the star's arms, and nothing kept while no renderer runs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr float kColor[4] = {1, 0.5f, 0, 1};
constexpr float kZero[3] = {0, 0, 0};

class DebugLists : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    CL_ShutdownDebugData();
    CL_SetRendererStarted(true);
    ASSERT_TRUE(CL_EnsureDebugLineBuffers());
    ASSERT_TRUE(CL_EnsureDebugStringBuffers());
  }
  void TearDown() override {
    CL_SetRendererStarted(false);
    CL_ShutdownDebugData();
  }
  static void Line(debug_line_list_t *list, float x, int duration) {
    const float end[3] = {x, 0, 0};
    CL_AddDebugLineToList(list, kZero, end, kColor, 1, duration);
  }
  static gfx_debug_lists_t HandedOver() {
    gfx_debug_lists_t lists{};
    gfx_hooks.debugLists(&lists);
    return lists;
  }
};

TEST_F(DebugLists, FullListsDropTheRestAndTextsAreCut) {
  for (int i = 0; i < MAX_DEBUG_LINES + 1; ++i) Line(&clDebug.clLines, static_cast<float>(i), 1);
  EXPECT_EQ(clDebug.clLines.num, 2048);
  EXPECT_EQ(clDebug.clLines.lines[2047].end[0], 2047.0f);
  const std::string text(120, 't');
  for (int i = 0; i < MAX_DEBUG_STRINGS + 1; ++i) CL_AddDebugString(kZero, kColor, 1, text.c_str(), 1, i % 2 == 0);
  EXPECT_EQ(clDebug.clStrings.num + clDebug.svStrings.num, 129);
  for (int i = 0; i < 200; ++i) CL_AddDebugString(kZero, kColor, 1, "late", 1, false);
  EXPECT_EQ(clDebug.clStrings.num, 128);
  EXPECT_EQ(std::string(clDebug.clStrings.strings[0].text), std::string(95, 't'));
  EXPECT_TRUE(clDebug.svStringsChanged);
}

TEST_F(DebugLists, ExpiryMovesTheLastEntryIntoTheGapAndLooksAtItNext) {
  Line(&clDebug.clLines, 1, 1);
  Line(&clDebug.clLines, 2, 5);
  Line(&clDebug.clLines, 3, 0);
  CL_ExpireClientDebugLists();
  ASSERT_EQ(clDebug.clLines.num, 1);
  EXPECT_EQ(clDebug.clLines.lines[0].end[0], 2.0f);
  EXPECT_EQ(clDebug.clLines.lines[0].duration, 4);
  // The server lists keep their own countdown.
  Line(&clDebug.svLines, 9, 1);
  CL_ExpireClientDebugLists();
  EXPECT_EQ(clDebug.svLines.num, 1);
}

// A script may give a line or a text any int for its frames: every one of one frame or fewer goes
// at the first countdown, the int's least as well (its step down overflowed, which kept the entry
// for some 2^31 frames), and the greatest counts down by one.
TEST_F(DebugLists, DurationsAtTheIntsEndsCountDownWithinTheIntRange) {
  Line(&clDebug.clLines, 1, INT_MIN);
  Line(&clDebug.clLines, 2, -1);
  Line(&clDebug.clLines, 3, INT_MAX);
  CL_AddDebugString(kZero, kColor, 1, "least", INT_MIN, false);
  CL_AddDebugString(kZero, kColor, 1, "greatest", INT_MAX, false);
  CL_ExpireClientDebugLists();
  ASSERT_EQ(clDebug.clLines.num, 1);
  EXPECT_EQ(clDebug.clLines.lines[0].end[0], 3.0f);
  EXPECT_EQ(clDebug.clLines.lines[0].duration, INT_MAX - 1);
  ASSERT_EQ(clDebug.clStrings.num, 1);
  EXPECT_EQ(std::string(clDebug.clStrings.strings[0].text), "greatest");
  EXPECT_EQ(clDebug.clStrings.strings[0].duration, INT_MAX - 1);
}

TEST_F(DebugLists, AServerLineOfThreeFramesIsInThreeSnapshots) {
  std::vector<int> drawn;
  for (int frame = 0; frame < 5; ++frame) {
    SV_BeginDebugFrame();
    if (frame == 0) Line(&clDebug.svLines, 7, 3);
    SV_EndDebugFrame();
    const gfx_debug_lists_t lists = HandedOver();
    drawn.push_back(lists.serverLines.count);
    EXPECT_EQ(lists.serverLines.items, clDebug.svLinesSnapshot.lines);
  }
  EXPECT_EQ(drawn, (std::vector<int>{1, 1, 1, 0, 0}));
  // Mid-frame additions reach the renderer only with the frame's snapshot.
  SV_BeginDebugFrame();
  Line(&clDebug.svLines, 8, 2);
  EXPECT_EQ(HandedOver().serverLines.count, 0);
  SV_EndDebugFrame();
  EXPECT_EQ(HandedOver().serverLines.count, 1);
}

TEST_F(DebugLists, AStarOfSizeTwoHasArmsOfTwenty) {
  const float origin[3] = {10, 20, 30};
  CL_AddDebugStar(true, origin, kColor, "here", 2, 4);
  ASSERT_EQ(clDebug.svLines.num, 3);
  for (int axis = 0; axis < 3; ++axis) {
    const debug_line_t &line = clDebug.svLines.lines[axis];
    EXPECT_FLOAT_EQ(line.end[axis] - line.start[axis], 20.0f);
    EXPECT_FLOAT_EQ(line.start[axis], origin[axis] - 10.0f);
    EXPECT_EQ(line.depthTest, 0);
  }
  ASSERT_EQ(clDebug.svStrings.num, 1);
  EXPECT_FLOAT_EQ(clDebug.svStrings.strings[0].scale, 2.0f);
  EXPECT_TRUE(clDebug.svLinesChanged);
  CL_AddDebugStar(false, origin, kColor, "", 1, 4);
  EXPECT_EQ(clDebug.clLines.num, 3);
  EXPECT_EQ(clDebug.clStrings.num, 0);
}

TEST_F(DebugLists, NothingIsAddedOrCopiedWithoutARenderer) {
  CL_SetRendererStarted(false);
  CL_AddDebugStar(false, kZero, kColor, "x", 1, 4);
  CL_AddDebugString(kZero, kColor, 1, "x", 4, true);
  CG_DebugLine(kZero, kColor, kColor, 0, 3);
  EXPECT_EQ(clDebug.clLines.num + clDebug.clStrings.num + clDebug.svStrings.num, 0);
  CL_SetRendererStarted(true);
  Line(&clDebug.svLines, 1, 5);
  CL_SetRendererStarted(false);
  SV_BeginDebugFrame();
  SV_EndDebugFrame();
  EXPECT_EQ(clDebug.svLines.lines[0].duration, 5);
  EXPECT_EQ(clDebug.svLinesSnapshot.num, 0);
}

}  // namespace
