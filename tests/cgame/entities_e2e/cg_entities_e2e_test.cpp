// A client in this process joins a dedicated server on the demo map with three bots moving at
// random: every frame its scene holds the bots' bodies, drawn between the positions the two
// snapshots around the client-game time give them, and moving from frame to frame. A test binary
// of its own: the client starts as the game program starts it, with engine state (its hunk) that
// no other case of the client game shares.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_entities.h"
#include "fixtures/in_process_client.h"
#include "fixtures/print_capture.h"

namespace {

constexpr int CLIENT_STATE_ACTIVE = 10;

const entity_state_t *FindEntity(const cg_snapshot_t *snap, int number) {
  for (int i = 0; i < snap->numEntities && i < CG_MAX_SNAPSHOT_ENTITIES; ++i)
    if (snap->entities[i].number == number) return &snap->entities[i];
  return nullptr;
}

// Whether p lies in the box spanned by a and b, with room for rounding.
bool Between(const float *p, const float *a, const float *b) {
  for (int i = 0; i < 3; ++i)
    if (p[i] < std::fmin(a[i], b[i]) - 0.01f || p[i] > std::fmax(a[i], b[i]) + 0.01f) return false;
  return true;
}

class ClientEntitiesEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_ents_server_", "", "+set demo_bots 3 +set sv_botsRandomInput 1",
              {{"name", "Watcher"}, {"cg_showmiss", "1"}});
  }
  // Runs client frames until the client is active and the snapshots carry the three bots.
  bool JoinAndSeeBots() {
    for (int frame = 0; frame < 3000; ++frame) {
      Com_RunFrame();
      if (clientUIActives[0].connectionState != CLIENT_STATE_ACTIVE || !cgArray[0].nextSnap) continue;
      int bots = 0;
      const cg_snapshot_t *next = cgArray[0].nextSnap;
      for (int i = 0; i < next->numEntities; ++i)
        if (next->entities[i].eType == ET_PLAYER && next->entities[i].number != next->ps.clientNum) ++bots;
      if (bots >= 3) return true;
    }
    return false;
  }
  // The nearest other player of the next snapshot, -1 for none.
  int NearestBot(float *at) {
    const cgame_glob_t &cg = cgArray[0];
    int best = -1;
    float bestDistance = 1e30f;
    for (int i = 0; i < cg.nextSnap->numEntities; ++i) {
      const entity_state_t &e = cg.nextSnap->entities[i];
      if (e.eType != ET_PLAYER || e.number == cg.nextSnap->ps.clientNum) continue;
      // Standing: neither crouched nor prone nor hidden, and where the snapshot before had it.
      const entity_state_t *before = FindEntity(cg.snap, e.number);
      if ((e.lerp.eFlags & (0x4 | 0x8 | 0x20)) || !before || !Vec3Equal(before->lerp.pos.trBase, e.lerp.pos.trBase))
        continue;
      vec3_t d;
      Vec3Sub(e.lerp.pos.trBase, cg.predictedPlayerState.origin, d);
      d[2] = 0;
      if (Vec3Length(d) < bestDistance) {
        bestDistance = Vec3Length(d);
        best = e.number;
        Vec3Copy(e.lerp.pos.trBase, at);
      }
    }
    return best;
  }
  // Turns the view towards the point, level.
  void Face(const float *at) {
    const player_state_t &ps = cgArray[0].predictedPlayerState;
    const float yaw = std::atan2(at[1] - ps.origin[1], at[0] - ps.origin[0]) * 57.2957795f;
    const float turn[3] = {-ps.viewangles[0], yaw - ps.viewangles[1], 0};
    CL_AddViewAngles(0, turn);
  }
  void WalkIntoAStandingBot();
};

// One client start in this process: the bots move at random first, then stand.
TEST_F(ClientEntitiesEndToEnd, BotsAreDrawnBetweenTheirSnapshotsAndAWalkIntoOneIsPredictedAsTheServerMakesIt) {
  ASSERT_TRUE(JoinAndSeeBots()) << server_->Output();
  std::map<int, std::set<std::string>> placesOfBot;
  int framesChecked = 0;
  for (int frame = 0; frame < 400 && framesChecked < 120; ++frame) {
    const int before = cg_scene[0].frames;
    Com_RunFrame();
    if (cg_scene[0].frames == before) continue;  // no client-game frame ran
    const cgame_glob_t &cg = cgArray[0];
    if (!cg.snap || !cg.nextSnap || cg.snap == cg.nextSnap) continue;
    // Every other player both snapshots show standing (not hidden while dead) is in the scene.
    std::set<int> expected, drawn;
    for (int i = 0; i < cg.nextSnap->numEntities; ++i) {
      const entity_state_t &e = cg.nextSnap->entities[i];
      if (e.eType == ET_PLAYER && e.number != cg.nextSnap->ps.clientNum && !(e.lerp.eFlags & 0x20) &&
          FindEntity(cg.snap, e.number))
        expected.insert(e.number);
    }
    for (const cg_scene_dobj_t &d : cg_scene[0].dobjs) {
      if (d.eType != ET_PLAYER || d.entityNum == cg.nextSnap->ps.clientNum) continue;
      drawn.insert(d.entityNum);
      const entity_state_t *from = FindEntity(cg.snap, d.entityNum);
      const entity_state_t *to = FindEntity(cg.nextSnap, d.entityNum);
      ASSERT_TRUE(from && to) << d.entityNum;
      // Where the server's two snapshots put the bot at their times.
      vec3_t a, b;
      BG_EvaluateTrajectory(&from->lerp.pos, cg.snap->serverTime, a);
      BG_EvaluateTrajectory(&to->lerp.pos, cg.nextSnap->serverTime, b);
      EXPECT_TRUE(Between(d.origin, a, b)) << "bot " << d.entityNum << " at " << d.origin[0] << " " << d.origin[1] << " "
                                           << d.origin[2] << " between " << a[0] << " " << a[1] << " and " << b[0]
                                           << " " << b[1];
      char place[96];
      snprintf(place, sizeof(place), "%.3f %.3f %.3f", d.origin[0], d.origin[1], d.origin[2]);
      placesOfBot[d.entityNum].insert(place);
    }
    EXPECT_EQ(drawn, expected) << "frame " << frame;
    ++framesChecked;
  }
  EXPECT_GE(framesChecked, 60);
  ASSERT_EQ(placesOfBot.size(), 3u);
  // Bots moving at random are drawn at many places, not once per snapshot.
  for (const auto &[bot, places] : placesOfBot) EXPECT_GT(places.size(), 20u) << "bot " << bot;
  WalkIntoAStandingBot();
}

// A player walking into a standing bot stops where the server stops it, within what the rounded place
// on the wire allows: the prediction traces the client's own entities, and the predicted place is the
// server's once the player stands.
void ClientEntitiesEndToEnd::WalkIntoAStandingBot() {
  server_->Console("set sv_botsRandomInput 0");
  for (int frame = 0; frame < 300; ++frame) Com_RunFrame();  // the bots come to a stop
  const vec3_t start = {cgArray[0].predictedPlayerState.origin[0], cgArray[0].predictedPlayerState.origin[1], 0};
  vec3_t bot = {0, 0, 0};
  int botNum = -1;
  for (int frame = 0; frame < 1000 && botNum < 0; ++frame) {
    Com_RunFrame();
    if (cgArray[0].snap && cgArray[0].nextSnap) botNum = NearestBot(bot);
  }
  ASSERT_GE(botNum, 0) << "no bot stands";
  PrintCapture capture;
  Cbuf_AddText(0, "+forward\n");
  for (int frame = 0; frame < 1500; ++frame) {
    if (frame % 50 == 0) Face(bot);
    Com_RunFrame();
  }
  Cbuf_AddText(0, "-forward\n");
  for (int frame = 0; frame < 300; ++frame) Com_RunFrame();
  const std::string out = capture.Text();
  // The misses the prediction printed on the way. The bot's place reaches the client rounded to whole
  // units (at most half a unit off on each axis) while the server collides with its exact place, and the
  // client's box of it is one unit smaller on every side: the client walks on by less than 1.5 units
  // on each axis, never through the bot. At rest the prediction is the server's place.
  float worst = 0.0f;
  for (size_t at = out.find("Prediction miss: "); at != std::string::npos; at = out.find("Prediction miss: ", at + 1))
    worst = std::fmax(worst, strtof(out.c_str() + at + 17, nullptr));
  RecordProperty("worst_prediction_miss", std::to_string(worst));
  EXPECT_LT(worst, 1.5f * std::sqrt(2.0f)) << "the prediction walked on where the server stopped the player";
  const cgame_glob_t &cg = cgArray[0];
  const entity_state_t *now = FindEntity(cg.nextSnap, botNum);
  ASSERT_NE(now, nullptr);
  vec3_t d;
  Vec3Sub(cg.predictedPlayerState.origin, now->lerp.pos.trBase, d);
  d[2] = 0;
  vec3_t away = {start[0] - now->lerp.pos.trBase[0], start[1] - now->lerp.pos.trBase[1], 0};
  EXPECT_LT(Vec3Length(d), std::fmin(60.0f, Vec3Length(away))) << "the walk reached the bot";
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(cg.predictedPlayerState.origin[i], cg.nextSnap->ps.origin[i]) << i;
}

}  // namespace
