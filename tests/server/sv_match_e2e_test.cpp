// A free-for-all match on the demo map over UDP, hosted as scripts/run hosts it: bots spawn, move,
// fire, die and come back while kills score; headless clients spawn, move by their commands and
// kill each other; the score and time limits end the round with an intermission and the map
// rotation starts the next one; players leaving in every state leave nothing behind; the game log
// holds a line for each join, hit, kill and quit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/play_e2e_fixture.h"
#include "server/query_tool.h"

using ::testing::HasSubstr;
using ::testing::Not;
using vkfixture::Split;

namespace {

constexpr int kPlayerType = 1;  // ET_PLAYER
constexpr int kDeadType = 8;    // PM_DEAD and above
constexpr int kIntermission = 5;

class Match : public PlayingClients {
 protected:
  // The match as scripts/run starts it (the default configuration, the demo map), with
  // developer prints and whatever the case adds. The cases step players about with a cheat
  // several times a second, which flood protection would start to ignore.
  void StartMatch(const std::string &extra, const std::string &mapCommand = "map") {
    // The log goes to the test's own folder, not to the installation's.
    StartServer("+set fs_homepath " + dir_.string() + " +set developer_script 1 +set sv_pure 0 +set g_log games_mp.log +set g_logSync 1 +set sv_floodProtect 0 " + extra,
                mapCommand);
  }
  // The game log's lines so far.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (entry.path().filename() != "games_mp.log") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }
  // Log lines of the kind (the text after the time prefix begins with it): the prefix is the
  // level time in minutes and seconds, or with g_logTimeStampInSeconds the seconds since 1970.
  std::vector<std::string> LogOf(const std::string &kind) const {
    std::vector<std::string> found;
    static const std::regex prefixed("^(?: *[0-9]+:[0-5][0-9]|[0-9]+) (.*)$");
    for (const std::string &line : LogLines()) {
      std::smatch m;
      if (std::regex_match(line, m, prefixed) && m[1].str().rfind(kind, 0) == 0) found.push_back(m[1].str());
    }
    return found;
  }
  // The server console's status list: client number -> (score, ping text).
  std::map<int, std::pair<int, std::string>> Status() {
    const size_t from = game_->Output().size();
    game_->Console("status");
    game_->WaitForOutput("--- ----- ----", 3000);
    usleep(300 * 1000);
    std::map<int, std::pair<int, std::string>> rows;
    std::stringstream out(game_->Output().substr(from));
    bool inList = false;
    for (std::string line; std::getline(out, line);) {
      if (line.rfind("--- -----", 0) == 0) {
        inList = true;
        continue;
      }
      if (!inList) continue;
      std::stringstream row(line);
      int num, score;
      std::string ping;
      if (!(row >> num >> score >> ping)) break;
      rows[num] = {score, ping};
    }
    return rows;
  }
  // The last snapshot of the client (an empty one before any).
  static vkfixture::SnapshotView Last(const vkfixture::TestClient *client) {
    const vkfixture::SnapshotView *last = client->LastSnapshot();
    return last ? *last : vkfixture::SnapshotView{};
  }
  // Whether the client is alive in the world, as its last snapshot's player state shows.
  static bool Alive(const vkfixture::TestClient *client) {
    const vkfixture::SnapshotView s = Last(client);
    return s.ps.pm_type == 0 && s.ps.stats[0] > 0 && (s.ps.otherFlags & 0x4);
  }
  // Plays until the client is alive in the world.
  bool Spawned(vkfixture::TestClient *client, int ms = 5000) {
    return Play(ms, [&] { return Alive(client); });
  }
  // Holds the client's aim at another player's chest and the trigger, stepping up to 100 units
  // from it on the side of the yard's middle (away from the walls).
  void Hunt(vkfixture::TestClient *client, const entity_state_t &target) {
    const float *at = target.lerp.pos.trBase;
    const vkfixture::SnapshotView mine = Last(client);
    const float *feet = mine.ps.origin;
    const float out = std::hypot(at[0], at[1]);
    if (out > 1) StandAt(client, at[0] - 100 * at[0] / out, at[1] - 100 * at[1] / out, at[2]);
    else StandAt(client, at[0] + 100, at[1], at[2]);
    vkfixture::TestClient::HeldInput fire;
    fire.aim = true;
    fire.buttons = 0x1;
    constexpr float kDegrees = 180.0f / static_cast<float>(M_PI);
    fire.yaw = std::atan2(at[1] - feet[1], at[0] - feet[0]) * kDegrees;
    fire.pitch = std::atan2(feet[2] + 60 - (at[2] + 40), std::hypot(at[0] - feet[0], at[1] - feet[1])) * kDegrees;
    client->Hold(fire);
  }
  // An angle in -180..180.
  static float Wrapped(float degrees) {
    degrees = std::fmod(degrees, 360.0f);
    return degrees > 180 ? degrees - 360 : degrees < -180 ? degrees + 360 : degrees;
  }
  // Puts the client at the point facing the yaw (a cheat: the server runs with devmap).
  bool MoveTo(vkfixture::TestClient *client, float x, float y, float yaw) {
    char command[128];
    // A moving player keeps his speed through the move: he comes to rest first.
    Play(600);
    // The command takes the eye position: the eye stands 60 above the feet.
    snprintf(command, sizeof(command), "setviewpos %g %g 62 %g", x, y, yaw);
    client->QueueCommand(command);
    const bool there = Play(3000, [&] {
      const vkfixture::SnapshotView s = Last(client);
      return std::fabs(s.ps.origin[0] - x) < 2 && std::fabs(s.ps.origin[1] - y) < 2;
    });
    const vkfixture::SnapshotView s = Last(client);
    EXPECT_TRUE(there) << s.ps.origin[0] << " " << s.ps.origin[1] << " " << s.ps.origin[2];
    return there;
  }
  // Asks for the client to stand at the point (feet at z; at most every quarter second: the
  // cheat's command is reliable and each one waits its turn), keeping the facing the held input
  // gives.
  void StandAt(vkfixture::TestClient *client, float x, float y, float z) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastStand_[client] < std::chrono::milliseconds(250)) return;
    lastStand_[client] = now;
    char command[128];
    snprintf(command, sizeof(command), "setviewpos %g %g %g", x, y, z + 62);
    client->QueueCommand(command);
  }
  std::map<vkfixture::TestClient *, std::chrono::steady_clock::time_point> lastStand_;
  // The shooter at (-600, 0), the victim at (-200, 0) on the yard's clear line, the shooter holding
  // the trigger until the victim's snapshots show it dead.
  bool Kill(vkfixture::TestClient *shooter, vkfixture::TestClient *victim) {
    if (!MoveTo(victim, -200, 0, 180) || !MoveTo(shooter, -600, 0, 0)) return false;
    vkfixture::TestClient::HeldInput fire;
    fire.aim = true;
    fire.buttons = 0x1;
    shooter->Hold(fire);
    // (A kill that ends the round sends the victim straight to the intermission.)
    const bool dead = Play(8000, [&] {
      const int type = Last(victim).ps.pm_type;
      return type >= kDeadType || type == kIntermission;
    });
    shooter->Hold({});
    return dead;
  }
  // After a map change: the client uploads its stats again and loads the new game state.
  bool Rejoin(vkfixture::TestClient *client) {
    std::string heard;
    for (int i = 0; i < 50 && heard.find("requeststats\n") == std::string::npos; ++i) heard += client->ReceiveOob(200);
    if (heard.find("requeststats\n") == std::string::npos) return Failed("no stats asked for: " + heard);
    const std::string stats = client->SendAllStats();
    if (stats != "statResponse 0") return Failed("stats: " + stats);
    client->ReceiveMessages(300);
    // A packet under the old map's server id acknowledging a message newer than its old game
    // state brings the new one.
    client->SendChannelPacket(vkfixture::ServerIdByte(gameStates_[client]));
    vkfixture::GameStateView gs;
    if (!client->ReceiveGameState(&gs, 5000)) return Failed("no game state");
    gameStates_[client] = gs;
    serverId_ = vkfixture::ServerIdByte(gs);
    times_[client] = 100;
    client->SendUserMove(serverId_, times_[client]);
    return true;
  }
  bool Failed(const std::string &what) {
    ADD_FAILURE() << what;
    return false;
  }
  // Sends "disconnect" and stops playing the client.
  void Leave(vkfixture::TestClient *client) {
    client->QueueCommand("disconnect");
    for (int i = 0; i < 3; ++i) client->SendChannelPacket(serverId_);
    dropped_.insert(client);
  }
  // Script errors and warnings of the scripts so far.
  std::string ScriptTrouble() const {
    std::string trouble;
    std::stringstream out(game_->Output());
    for (std::string line; std::getline(out, line);)
      if (line.find("script runtime error") != std::string::npos || line.find("not an entity") != std::string::npos ||
          line.find("is not a player") != std::string::npos || line.find("Script compile error") != std::string::npos)
        trouble += line + "\n";
    return trouble;
  }
};

TEST_F(Match, SixBotsSpawnApartMoveFireDieScoreAndComeBack) {
  // Cheats let the watcher step up to a bot, which random fire alone does rarely in a yard this big.
  StartMatch("+set demo_bots 6 +set scr_dm_respawndelay 1", "devmap");
  ASSERT_TRUE(game_->WaitForOutput("for bot5 (num 5 guid", 8000)) << game_->Output();
  vkfixture::TestClient *watcher = Enter("Watcher");
  ASSERT_TRUE(watcher && Spawned(watcher));
  const int self = gameStates_[watcher].clientNum;
  // Where the watcher first saw each bot stand, and whether each has moved since.
  std::map<int, std::array<float, 3>> first;
  std::set<int> moved;
  const bool allMoved = Play(20000, [&] {
    for (const auto &[number, s] : Last(watcher).entities) {
      if (s.eType != kPlayerType || number == self) continue;
      const float *at = s.lerp.pos.trBase;
      if (!first.count(number)) first[number] = {at[0], at[1], at[2]};
      else if (std::hypot(at[0] - first[number][0], at[1] - first[number][1]) > 16) moved.insert(number);
    }
    return moved.size() == 6;
  });
  EXPECT_TRUE(allMoved) << moved.size() << " of 6 moved";
  // No two bots stood on the same point when the watcher first saw them.
  for (auto a = first.begin(); a != first.end(); ++a)
    for (auto b = std::next(a); b != first.end(); ++b)
      EXPECT_GT(std::hypot(a->second[0] - b->second[0], a->second[1] - b->second[1]), 30.0f)
          << a->first << " and " << b->first;

  // Bots fire: standing close in front of the one that looks most level, the watcher is hit by it.
  int shooter = -1;
  const bool hitByBot = Play(90000, [&] {
    const std::map<int, entity_state_t> seen = Last(watcher).entities;
    if (shooter < 0 || !seen.count(shooter)) {
      float level = 90;
      for (const auto &[number, s] : seen)
        if (s.eType == kPlayerType && number != self && std::fabs(Wrapped(s.lerp.apos.trBase[0])) < level) {
          level = std::fabs(Wrapped(s.lerp.apos.trBase[0]));
          shooter = number;
        }
      if (shooter < 0) return false;
    }
    const entity_state_t &bot = seen.at(shooter);
    const float yaw = bot.lerp.apos.trBase[1] * static_cast<float>(M_PI) / 180.0f;
    StandAt(watcher, bot.lerp.pos.trBase[0] + 60 * std::cos(yaw), bot.lerp.pos.trBase[1] + 60 * std::sin(yaw),
            bot.lerp.pos.trBase[2]);
    for (const std::string &line : LogOf("D;")) {
      const std::vector<std::string> f = Split(line, ';');
      // Any bot's hit counts: on a loaded machine the one hitting may be the one looked at before.
      if (f[2] == std::to_string(self) && f[6] != std::to_string(self) && first.count(std::atoi(f[6].c_str())))
        return true;
    }
    shooter = -1;  // another look next time: the bot turns and may have died
    return false;
  });
  EXPECT_TRUE(hitByBot) << game_->Output();

  // Bots take damage and die: the watcher shoots one down, which scores. The bots stand still for
  // it (they have shown that they move), so that snapshots late on a loaded machine still aim true.
  game_->Console("set sv_botsRandomInput 0");
  ASSERT_TRUE(Spawned(watcher, 5000));
  std::vector<int> candidates;
  for (const auto &[number, s] : Last(watcher).entities)
    if (s.eType == kPlayerType && number != self) candidates.push_back(number);
  ASSERT_FALSE(candidates.empty());
  int target = -1;
  std::string victim;
  auto killedTarget = [&] {
    for (const std::string &line : LogOf("K;"))
      if (Split(line, ';')[2] == victim && Split(line, ';')[6] == std::to_string(self)) return true;
    return false;
  };
  // A bot standing where the watcher finds no clear shot (against a wall or behind a crate) is left
  // for the next one; each gets the time a loaded machine may need.
  bool killed = false;
  for (size_t i = 0; !killed && i < candidates.size(); ++i) {
    target = candidates[i];
    victim = std::to_string(target);
    killed = Play(45000, [&] {
      const std::map<int, entity_state_t> seen = Last(watcher).entities;
      if (seen.count(target)) Hunt(watcher, seen.at(target));
      return killedTarget();
    });
  }
  watcher->Hold({});
  game_->Console("set sv_botsRandomInput 1");
  ASSERT_TRUE(killed) << game_->Output();
  EXPECT_GE(Status().at(self).first, 1);
  // The bot comes back: the watcher sees it dead, then alive again (watching from the middle of
  // the yard, which sees every part of it, while the bot is out of sight).
  constexpr int kDeadFlag = 0x40000;
  bool sawDead = false;
  const bool cameBack = Play(30000, [&] {
    const std::map<int, entity_state_t> seen = Last(watcher).entities;
    if (!seen.count(target)) {
      if (Alive(watcher)) StandAt(watcher, -400, 100, 0);
      return false;
    }
    const bool dead = (seen.at(target).lerp.eFlags & kDeadFlag) != 0;
    sawDead |= dead;
    return sawDead && !dead;
  });
  EXPECT_TRUE(cameBack) << victim;
  EXPECT_EQ(ScriptTrouble(), "");

  // The query tool lists every player with a score and a ping.
  const std::string tool = vkfixture::FindQueryTool();
  if (tool.empty()) GTEST_SKIP() << "qstat is not installed (scripts/setup installs Debian's qstat)";
  auto query = std::async(std::launch::async, [&] { return vkfixture::QueryRulesAndPlayers(tool, game_->port()); });
  Play(60000, [&] { return query.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  const std::string out = query.get();
  int listed = 0, withScore = 0;
  for (const std::string &line : Split(out, '\n')) {
    const std::vector<std::string> player = Split(line, '|');
    if (player.size() != 3) continue;
    ++listed;
    EXPECT_EQ(player[2], std::to_string(atoi(player[2].c_str()))) << out;
    withScore += player[1] != "0";
  }
  EXPECT_EQ(listed, 7) << out;
  EXPECT_GT(withScore, 0) << out;
}

TEST_F(Match, AClientSpawnsMovesByItsCommandsAndDiesToAnotherClientsFire) {
  StartMatch("+set g_logTimeStampInSeconds 0", "devmap");
  vkfixture::TestClient *alpha = Enter("Alpha");
  vkfixture::TestClient *bravo = Enter("Bravo");
  ASSERT_TRUE(alpha && bravo);
  ASSERT_TRUE(Spawned(alpha) && Spawned(bravo)) << game_->Output();
  EXPECT_EQ(Last(bravo).ps.stats[0], 100);

  // Walking forward along +x moves the origin the snapshots carry.
  ASSERT_TRUE(MoveTo(alpha, -600, -300, 0));
  vkfixture::TestClient::HeldInput walk;
  walk.aim = true;
  walk.forward = 127;
  alpha->Hold(walk);
  Play(1000);
  alpha->Hold({});
  const vkfixture::SnapshotView walked = Last(alpha);
  EXPECT_GT(walked.ps.origin[0], -600 + 50) << "forward along +x";
  EXPECT_NEAR(walked.ps.origin[1], -300, 8) << "and not sideways";

  // Alpha's rifle takes Bravo's health down and kills him: Bravo's own snapshots show both.
  std::set<int> healths;
  ASSERT_TRUE(MoveTo(bravo, -200, 0, 180) && MoveTo(alpha, -600, 0, 0));
  vkfixture::TestClient::HeldInput fire;
  fire.aim = true;
  fire.buttons = 0x1;
  alpha->Hold(fire);
  const bool dead = Play(8000, [&] {
    healths.insert(Last(bravo).ps.stats[0]);
    return Last(bravo).ps.pm_type >= kDeadType;
  });
  alpha->Hold({});
  ASSERT_TRUE(dead) << game_->Output();
  EXPECT_GE(healths.size(), 3u) << "full, hurt, dead";
  EXPECT_LE(Last(bravo).ps.stats[0], 0);
  const std::map<int, std::pair<int, std::string>> status = Status();
  EXPECT_EQ(status.at(gameStates_[alpha].clientNum).first, 1);
  EXPECT_EQ(status.at(gameStates_[bravo].clientNum).first, 0);
  // He comes back after the respawn delay, whole.
  EXPECT_TRUE(Spawned(bravo, 6000)) << game_->Output();
  EXPECT_EQ(Last(bravo).ps.stats[0], 100);

  // The game log has each kind of line once the kill and a quit happened, behind the time prefix.
  Leave(bravo);
  ASSERT_TRUE(game_->WaitForOutput("Bravo", 100));
  Play(1000);
  const std::string a = std::to_string(gameStates_[alpha].clientNum), b = std::to_string(gameStates_[bravo].clientNum);
  std::string joins;
  for (const std::string &line : LogOf("J;")) joins += line + "|";
  EXPECT_THAT(joins, HasSubstr(";" + a + ";Alpha|"));
  EXPECT_THAT(joins, HasSubstr(";" + b + ";Bravo|"));
  const std::vector<std::string> hits = LogOf("D;"), kills = LogOf("K;"), quits = LogOf("Q;");
  ASSERT_FALSE(hits.empty());
  ASSERT_EQ(kills.size(), 1u);
  // D and K: victim guid;num;team;name, attacker guid;num;team;name, weapon, damage, means, location.
  for (const std::string &line : {hits.front(), kills.front()}) {
    const std::vector<std::string> f = Split(line, ';');
    ASSERT_EQ(f.size(), 13u) << line;
    EXPECT_EQ(f[2], b) << line;
    EXPECT_EQ(f[4], "Bravo") << line;
    EXPECT_EQ(f[6], a) << line;
    EXPECT_EQ(f[8], "Alpha") << line;
    EXPECT_EQ(f[9], "ar_rifle_mp") << line;
    EXPECT_GT(atoi(f[10].c_str()), 0) << line;
    EXPECT_EQ(f[11], "MOD_PISTOL_BULLET") << line;
  }
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_THAT(quits[0], HasSubstr(";" + b + ";Bravo"));
  // Each line begins with the level time in minutes (three wide) and seconds.
  static const std::regex timed("^ *[0-9]+:[0-5][0-9] [JDKQ];.*");
  size_t prefixed = 0;
  for (const std::string &line : LogLines()) prefixed += std::regex_match(line, timed);
  EXPECT_EQ(prefixed, LogOf("J;").size() + hits.size() + kills.size() + quits.size());
  EXPECT_EQ(ScriptTrouble(), "");
}

// A limit that ends the round: the limit dvars set, and whether a kill reaches it.
struct RoundEndCase {
  const char *reason;
  const char *limits;
  bool kill;
};
// googletest's own printer would show the struct's bytes, its padding's too.
void PrintTo(const RoundEndCase &c, std::ostream *os) { *os << c.reason; }

class RoundEnd : public Match, public ::testing::WithParamInterface<RoundEndCase> {
 protected:
  // A folder named without the case's "/": the base names it after the whole test name.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vk_sv_round_" + std::to_string(getpid()) + "_" +
                                                     (GetParam().kill ? "score" : "time"));
    vkfixture::CopyBaseArchives(dir_);
  }
};

TEST_P(RoundEnd, TheRoundEndsWithAnIntermissionAndTheRotationStartsTheNextForEveryone) {
  const RoundEndCase &c = GetParam();
  StartMatch(std::string("+set demo_bots 2 +set sv_botsPressAttackBtn 0 +set scr_dm_intermissiontime 2 ") + c.limits,
             "devmap");
  ASSERT_TRUE(game_->WaitForOutput("for bot1 (num 1 guid", 8000)) << game_->Output();
  vkfixture::TestClient *alpha = Enter("Alpha");
  vkfixture::TestClient *bravo = Enter("Bravo");
  ASSERT_TRUE(alpha && bravo);
  ASSERT_TRUE(Spawned(alpha) && Spawned(bravo)) << game_->Output();
  if (c.kill) {
    ASSERT_TRUE(Kill(alpha, bravo)) << game_->Output();
  }
  // The round ends: every client goes to the intermission, the log names the reason.
  ASSERT_TRUE(Play(15000, [&] {
    return Last(alpha).ps.pm_type == kIntermission && Last(bravo).ps.pm_type == kIntermission;
  })) << game_->Output();
  ASSERT_EQ(LogOf("W;").size(), 1u);
  EXPECT_THAT(LogOf("W;")[0], HasSubstr(c.reason));
  // Then the rotation's next map: the clients are told, load it and play the new round.
  ASSERT_TRUE(game_->WaitForOutput("Setting map: mp_demo.\n", 8000)) << game_->Output();
  ASSERT_TRUE(Rejoin(alpha) && Rejoin(bravo)) << game_->Output();
  ASSERT_TRUE(Spawned(alpha) && Spawned(bravo)) << game_->Output();
  const std::map<int, std::pair<int, std::string>> status = Status();
  ASSERT_EQ(status.size(), 4u) << "two bots, two clients: the bots that stayed are counted";
  for (const auto &[num, row] : status) {
    EXPECT_EQ(row.first, 0) << num << ": scores start again";
    EXPECT_NE(row.second, "CNCT") << num << ": in the game";
  }
  // The bots play the new round too: they are in the clients' snapshots.
  int bots = 0;
  for (const auto &[number, s] : Last(alpha).entities) bots += s.eType == kPlayerType && number < 2;
  EXPECT_EQ(bots, 2);
  EXPECT_EQ(ScriptTrouble(), "");
}

INSTANTIATE_TEST_SUITE_P(Limits, RoundEnd,
                         ::testing::Values(RoundEndCase{"score limit", "+set scr_dm_scorelimit 1 +set scr_dm_timelimit 0",
                                                        true},
                                           RoundEndCase{"time limit",
                                                        "+set scr_dm_scorelimit 0 +set scr_dm_timelimit 0.1", false}),
                         [](const ::testing::TestParamInfo<RoundEndCase> &info) {
                           return info.param.kill ? std::string("ScoreLimit") : std::string("TimeLimit");
                         });

TEST_F(Match, PlayersLeavingInEveryStateLeaveNothingBehindAndTheNextMatchPlaysTheSame) {
  StartMatch("+set scr_dm_scorelimit 2 +set scr_dm_timelimit 0 +set scr_dm_respawndelay 2 "
             "+set scr_dm_intermissiontime 3",
             "devmap");
  vkfixture::TestClient *alpha = Enter("Alpha");
  ASSERT_TRUE(alpha && Spawned(alpha));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string tag = std::to_string(round);
    // One only connects and leaves before it enters the world.
    clients_.push_back(std::make_unique<vkfixture::TestClient>(game_->port(), ("127.0.0.8" + tag).c_str(), 4800 + round));
    vkfixture::TestClient *shy = clients_.back().get();
    vkfixture::GameStateView gs;
    ASSERT_EQ(vkfixture::JoinGame(*shy, "Shy" + tag, &gs), "");
    Leave(shy);
    // One spawns and leaves.
    vkfixture::TestClient *brief = Enter("Brief" + tag);
    ASSERT_TRUE(brief && Spawned(brief));
    Leave(brief);
    // One is killed and leaves while dead, before the respawn delay brings him back.
    vkfixture::TestClient *fallen = Enter("Fallen" + tag);
    ASSERT_TRUE(fallen && Spawned(fallen) && Kill(alpha, fallen)) << game_->Output();
    Leave(fallen);
    // One is killed too, which ends the round, and leaves in the intermission.
    vkfixture::TestClient *last = Enter("Last" + tag);
    ASSERT_TRUE(last && Spawned(last) && Kill(alpha, last)) << game_->Output();
    ASSERT_TRUE(Play(5000, [&] { return Last(alpha).ps.pm_type == kIntermission; }));
    Leave(last);
    // Past the respawn delay: no thread of a player gone tried to bring him back.
    Play(2500);
    EXPECT_EQ(ScriptTrouble(), "");
    const std::map<int, std::pair<int, std::string>> status = Status();
    EXPECT_EQ(status.size(), 1u) << "only Alpha is listed";
    EXPECT_EQ(status.count(gameStates_[alpha].clientNum), 1u);
    // The next round begins with Alpha alone, at 0.
    ASSERT_TRUE(game_->WaitForOutput(std::string("Setting map: mp_demo.\n"), 8000));
    ASSERT_TRUE(Rejoin(alpha) && Spawned(alpha)) << game_->Output();
    EXPECT_EQ(Status().at(gameStates_[alpha].clientNum).first, 0);
    // The rotation's map runs without cheats, which the test's moves need: the console starts
    // the second match with them, on the same server.
    if (round == 0) {
      game_->Console("devmap mp_demo");
      ASSERT_TRUE(Rejoin(alpha) && Spawned(alpha)) << game_->Output();
    }
  }
  EXPECT_EQ(LogOf("K;").size(), 4u);
  EXPECT_EQ(LogOf("Q;").size(), 8u);
  EXPECT_EQ(LogOf("W;").size(), 2u);
}

}  // namespace
