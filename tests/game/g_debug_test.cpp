// Debug drawing on a listen server: lines, box corners and edge order, circles, the arc across 0
// and strings land in the server lists (the client game's own drawing in the client list); a
// dedicated server or a client without a renderer draws nothing. The entity information display:
// every entity or the one in view, which stays selected for 30 s after the view moves away.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "fixtures/periphery_fixture.h"
#include "game/g_dvars.h"
#include "game/g_frame_steps.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr float kRed[4] = {1, 0, 0, 1};

void ExpectPoint(const float *got, float x, float y, float z, float tolerance = 1e-4f) {
  EXPECT_NEAR(got[0], x, tolerance);
  EXPECT_NEAR(got[1], y, tolerance);
  EXPECT_NEAR(got[2], z, tolerance);
}

class DebugDrawing : public fixtures::PeripheryTest {
 protected:
  void SetUp() override {
    PeripheryTest::SetUp();
    ListenServer();
  }
  static const debug_line_t &ServerLine(int i) { return clDebug.svLines.lines[i]; }
};

TEST_F(DebugDrawing, LinesAndStringsGoToTheServerLists) {
  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  G_DebugLine(a, b, kRed, 0);
  G_DebugLineWithDuration(b, a, kRed, 1, 40);
  ASSERT_EQ(clDebug.svLines.num, 2);
  EXPECT_TRUE(clDebug.svLinesChanged);
  ExpectPoint(ServerLine(0).start, 1, 2, 3);
  ExpectPoint(ServerLine(0).end, 4, 5, 6);
  EXPECT_EQ(ServerLine(0).duration, 0);
  EXPECT_EQ(ServerLine(0).depthTest, 0);
  EXPECT_EQ(ServerLine(1).duration, 40);
  EXPECT_EQ(ServerLine(1).depthTest, 1);
  EXPECT_EQ(clDebug.clLines.num, 0);

  G_DebugString(a, kRed, 0.5f, std::string(200, 'x').c_str(), 7);
  ASSERT_EQ(clDebug.svStrings.num, 1);
  EXPECT_TRUE(clDebug.svStringsChanged);
  EXPECT_EQ(std::string(clDebug.svStrings.strings[0].text), std::string(95, 'x'));
  EXPECT_EQ(clDebug.svStrings.strings[0].duration, 7);
  EXPECT_FLOAT_EQ(clDebug.svStrings.strings[0].scale, 0.5f);
}

TEST_F(DebugDrawing, BoxCornersAndEdgesInOrder) {
  const float origin[3] = {100, 0, 0}, mins[3] = {-1, -2, -3}, maxs[3] = {4, 5, 6};
  G_DebugBox(origin, mins, maxs, 90.0f, kRed, 12);
  ASSERT_EQ(clDebug.svLines.num, 12);
  // Corner i takes x from maxs on bit 0, y on bit 1, z on bit 2; turned 90 degrees (x, y) -> (-y, x).
  float corners[8][3];
  for (int i = 0; i < 8; ++i) {
    const float x = (i & 1) ? maxs[0] : mins[0], y = (i & 2) ? maxs[1] : mins[1], z = (i & 4) ? maxs[2] : mins[2];
    corners[i][0] = origin[0] - y;
    corners[i][1] = origin[1] + x;
    corners[i][2] = origin[2] + z;
  }
  const int edges[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                            {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
  for (int e = 0; e < 12; ++e) {
    SCOPED_TRACE(e);
    const float *s = corners[edges[e][0]], *t = corners[edges[e][1]];
    ExpectPoint(ServerLine(e).start, s[0], s[1], s[2]);
    ExpectPoint(ServerLine(e).end, t[0], t[1], t[2]);
    EXPECT_EQ(ServerLine(e).depthTest, 1);
    EXPECT_EQ(ServerLine(e).duration, 12);
  }
  // Corner 0 of the unturned box is mins itself.
  ClearDebugLists();
  G_DebugBox(origin, mins, maxs, 0.0f, kRed, 0);
  ExpectPoint(ServerLine(0).start, 99, -2, -3);
  ExpectPoint(ServerLine(11).end, 104, 5, 6);
}

TEST_F(DebugDrawing, CirclesLieInThePlaneOfTheirNormal) {
  const float centre[3] = {10, 20, 30};
  const float normals[][3] = {{0, 0, 1}, {0, 0, -5}, {1, 1, 0}, {0.2f, -3, 0.5f}};
  for (const auto &given : normals) {
    SCOPED_TRACE(given[0] + 10 * given[1]);
    ClearDebugLists();
    G_DebugCircle(centre, 8.0f, given, kRed, 0, 5);
    ASSERT_EQ(clDebug.svLines.num, 16);
    float n[3];
    Vec3NormalizeTo(given, n);
    for (int i = 0; i < 16; ++i) {
      const debug_line_t &line = ServerLine(i);
      float d[3];
      Vec3Sub(line.start, centre, d);
      EXPECT_NEAR(Vec3Length(d), 8.0f, 1e-3f);
      EXPECT_NEAR(Vec3Dot(d, n), 0.0f, 1e-3f);
      // Joined: each segment starts where the one before ended, the last closes on the first.
      const float *next = ServerLine((i + 1) % 16).start;
      ExpectPoint(line.end, next[0], next[1], next[2], 1e-3f);
      EXPECT_EQ(line.duration, 5);
    }
  }
  // A horizontal circle starts on the x axis (the axis the normal leans on least, first of a tie).
  ClearDebugLists();
  G_DebugHorizontalCircle(centre, 8.0f, kRed, 1, 0);
  ASSERT_EQ(clDebug.svLines.num, 16);
  ExpectPoint(ServerLine(0).start, 18, 20, 30, 1e-3f);
  ExpectPoint(ServerLine(4).start, 10, 28, 30, 1e-3f);
}

TEST_F(DebugDrawing, TheArcFrom350To10CrossesZero) {
  const float centre[3] = {0, 0, 50};
  G_DebugArc(centre, 100.0f, 350.0f, 10.0f, kRed);
  ASSERT_EQ(clDebug.svLines.num, 15);
  auto at = [&](float yaw, const float *p) {
    const double r = yaw * M_PI / 180.0;
    ExpectPoint(p, static_cast<float>(100 * std::cos(r)), static_cast<float>(100 * std::sin(r)), 50, 1e-3f);
  };
  at(-10.0f, ServerLine(0).start);
  at(10.0f, ServerLine(14).end);
  for (int i = 0; i < 15; ++i) {
    EXPECT_GT(ServerLine(i).start[0], 98.0f) << "the short way, near the x axis";
    EXPECT_EQ(ServerLine(i).depthTest, 1);
    EXPECT_EQ(ServerLine(i).duration, 0);
  }
  ClearDebugLists();
  G_DebugArc(centre, 100.0f, 0.0f, 90.0f, kRed);
  ASSERT_EQ(clDebug.svLines.num, 15);
  at(0.0f, ServerLine(0).start);
  at(90.0f, ServerLine(14).end);
}

TEST_F(DebugDrawing, TheClientGameDrawsIntoTheClientList) {
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  CG_DebugLine(a, b, kRed, 1, 3);
  CG_DebugStar(b, 4, kRed);
  const float mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
  CG_DebugBox(a, mins, maxs, 45.0f, kRed, 0, 2);
  ASSERT_EQ(clDebug.clLines.num, 1 + 3 + 12);
  EXPECT_EQ(clDebug.svLines.num, 0);
  EXPECT_EQ(clDebug.clLines.lines[0].duration, 3);
  // The star's three lines are 10 long and centred on the point.
  for (int i = 1; i <= 3; ++i) {
    const debug_line_t &l = clDebug.clLines.lines[i];
    float d[3], mid[3];
    Vec3Sub(l.end, l.start, d);
    EXPECT_NEAR(Vec3Length(d), 10.0f, 1e-4f);
    Vec3Lerp(l.start, l.end, 0.5f, mid);
    ExpectPoint(mid, 1, 0, 0);
  }
  // Turned 45 degrees, corner 0 (-1, -1) lies on the negative y axis.
  ExpectPoint(clDebug.clLines.lines[4].start, 0, -std::sqrt(2.0f), -1);
}

TEST_F(DebugDrawing, NothingIsDrawnWithoutALocalClient) {
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, up[3] = {0, 0, 1};
  auto drawAll = [&] {
    G_DebugLine(a, b, kRed, 0);
    G_DebugBox(a, a, b, 0, kRed, 0);
    G_DebugCircle(a, 5, up, kRed, 0, 0);
    G_DebugArc(a, 5, 0, 90, kRed);
    G_DebugString(a, kRed, 1, "x", 0);
    CG_DebugLine(a, b, kRed, 0, 0);
    CG_DebugBox(a, a, b, 0, kRed, 0, 0);
    CG_DebugStar(a, 0, kRed);
  };
  SetDedicated(1);
  drawAll();
  EXPECT_EQ(clDebug.svLines.num + clDebug.clLines.num + clDebug.svStrings.num, 0);
  EXPECT_FALSE(clDebug.svLinesChanged);
  SetDedicated(0);
  CL_SetRendererStarted(false);
  drawAll();
  EXPECT_EQ(clDebug.svLines.num + clDebug.svStrings.num, 0);
}

class EntityInfo : public DebugDrawing {
 protected:
  void SetUp() override {
    DebugDrawing::SetUp();
    level.num_entities = 200;
    Dvar_SetIntByName("ai_debugEntIndex", -1);
    Dvar_SetIntByName("g_entinfo_type", 0);
  }
  void TearDown() override {
    Dvar_SetIntByName("g_entinfo", 0);
    cg_frameViews[0] = {};
    DebugDrawing::TearDown();
  }
  // A script model with a 16-unit box at the point, seen by the selection trace.
  gentity *Model(float x, float y, const char *targetname) {
    const float origin[3] = {x, y, 40}, mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    gentity *ent = SpawnBox(origin, mins, maxs, 0x2000);
    ent->handler = ENT_HANDLER_SCRIPT_MODEL;
    ent->classname = scr_const.script_model;
    ent->health = 55;
    if (targetname) ent->targetname = Scr_InternString(targetname, SCRIPTINSTANCE_SERVER, 0);
    return ent;
  }
  static void Look(float x, float y, float z, float dx, float dy) {
    cg_frame_view_t &view = cg_frameViews[0];
    view.viewOrigin[0] = x;
    view.viewOrigin[1] = y;
    view.viewOrigin[2] = z;
    float forward[3] = {dx, dy, 0};
    Vec3Normalize(forward);
    Vec3Copy(forward, view.viewAxis[0]);
  }
  static std::string Text(int i) { return clDebug.svStrings.strings[i].text; }
};

TEST_F(EntityInfo, AllEntitiesShowABoxAndTheirText) {
  gentity *a = Model(100, 0, "crate");
  gentity *b = Model(-100, 50, nullptr);
  Look(0, 0, 40, 1, 0);
  Dvar_SetIntByName("g_entinfo", 1);
  G_DrawEntityInfo();
  ASSERT_EQ(clDebug.svStrings.num, 2);
  EXPECT_EQ(clDebug.svLines.num, 24);
  EXPECT_EQ(Text(0), std::to_string(a->s.number) + " : crate : 55 : script_model");
  EXPECT_EQ(Text(1), std::to_string(b->s.number) + " : <noname> : 55 : script_model");
  ExpectPoint(clDebug.svStrings.strings[0].origin, 100, 0, 40);
  EXPECT_FLOAT_EQ(clDebug.svLines.lines[0].color[1], 0.0f);  // magenta
  EXPECT_FLOAT_EQ(clDebug.svLines.lines[0].color[2], 1.0f);

  // Goal lines and radii show the number alone; vehicles only shows none of these.
  ClearDebugLists();
  Dvar_SetIntByName("g_entinfo", 4);
  G_DrawEntityInfo();
  ASSERT_EQ(clDebug.svStrings.num, 2);
  EXPECT_EQ(Text(0), std::to_string(a->s.number));
  ClearDebugLists();
  Dvar_SetIntByName("g_entinfo_type", 2);
  G_DrawEntityInfo();
  EXPECT_EQ(clDebug.svStrings.num, 0);
  // Unlinked entities are left out.
  Dvar_SetIntByName("g_entinfo_type", 0);
  SV_UnlinkEntity(b);
  G_DrawEntityInfo();
  EXPECT_EQ(clDebug.svStrings.num, 1);
}

TEST_F(EntityInfo, TextScalesWithDistanceWithinTheLimit) {
  gentity *a = Model(384, 0, nullptr);
  const float eye[3] = {0, 0, 40};
  float scale = 0, distance = 0;
  Dvar_SetIntByName("g_entinfo", 1);
  G_EntInfoScale(a, eye, &scale, &distance);
  EXPECT_FLOAT_EQ(distance, 384.0f);
  EXPECT_NEAR(scale, 1.0f, 1e-5f);  // the base scale is g_entinfo_scale within float precision
  Dvar_SetFloatByName("g_entinfo_maxdist", 100.0f);
  G_EntInfoScale(a, eye, &scale, &distance);
  EXPECT_NEAR(scale, 1.0f, 1e-5f);  // beyond the limit: the base scale
  const float far[3] = {-384, 0, 40};
  G_EntInfoScale(a, far, &scale, &distance);
  EXPECT_NEAR(scale, 1.0f, 1e-5f);
  Dvar_SetIntByName("g_entinfo", 2);  // above 1 the distance always counts
  G_EntInfoScale(a, far, &scale, &distance);
  EXPECT_NEAR(scale, 2.0f, 1e-5f);
  Dvar_SetFloatByName("g_entinfo_maxdist", 2048.0f);
}

TEST_F(EntityInfo, TheSelectedEntityStaysFor30Seconds) {
  gentity *a = Model(200, 0, "target");
  Model(-200, 0, "other");
  Dvar_SetIntByName("g_entinfo", 2);
  Look(0, 0, 40, 1, 0);
  G_DrawEntityInfo();
  EXPECT_EQ(Dvar_GetIntByName("ai_debugEntIndex"), a->s.number);
  ASSERT_EQ(clDebug.svStrings.num, 1);
  EXPECT_EQ(Text(0), std::to_string(a->s.number) + " : target : 55 : script_model");

  // The view moves to the wall: still shown until 30 s have passed.
  Look(0, 0, 40, 0, 1);
  const int selected = level.time;
  for (int later : {1000, 29999}) {
    ClearDebugLists();
    level.time = selected + later;
    G_DrawEntityInfo();
    ASSERT_EQ(clDebug.svStrings.num, 1) << later;
    const std::string prefix = std::to_string(a->s.number) + " : target";
    EXPECT_EQ(Text(0).substr(0, prefix.size()), prefix);
  }
  ClearDebugLists();
  level.time = selected + 30000;
  G_DrawEntityInfo();
  EXPECT_EQ(clDebug.svStrings.num, 0);

  // Looking at the other one selects it afresh.
  Look(0, 0, 40, -1, 0);
  G_DrawEntityInfo();
  EXPECT_NE(Dvar_GetIntByName("ai_debugEntIndex"), a->s.number);
  EXPECT_EQ(clDebug.svStrings.num, 1);
}

TEST_F(EntityInfo, ADedicatedServerDrawsNothing) {
  Model(200, 0, nullptr);
  Look(0, 0, 40, 1, 0);
  SetDedicated(1);
  for (int v : {1, 2}) {
    Dvar_SetIntByName("g_entinfo", v);
    G_DrawEntityInfo();
  }
  EXPECT_EQ(clDebug.svStrings.num + clDebug.svLines.num, 0);
  EXPECT_EQ(Dvar_GetIntByName("ai_debugEntIndex"), -1);
}

}  // namespace
