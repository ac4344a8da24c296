// Two UDP clients and bots play on a dedicated server on the demo map: snapshots against what the
// client acknowledged, brush models of the map's two regions coming and going, chat, the
// scoreboard, votes, cheats, the pure check and leaving.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "server/play_e2e_fixture.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The packed solid of a brush model in an entity state.
constexpr int kBrushModelSolid = 0xFFFFFF;

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::stringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST_F(PlayingClients, DeltaSnapshotsAgainstTheAcknowledgedMessageAndFullOnesPastTheWindow) {
  StartServer("+set sv_pure 0 +set demo_bots 2");
  ASSERT_TRUE(game_->WaitForOutput("for bot1 (num 1 guid", 5000)) << game_->Output();
  vkfixture::TestClient *alpha = Enter("Alpha");
  vkfixture::TestClient *bravo = Enter("Bravo");
  ASSERT_TRUE(alpha && bravo);
  // The first user command block brings each into the world.
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Bravo\n", 3000)) << game_->Output();
  EXPECT_THAT(game_->Output(), HasSubstr("Going from CS_CLIENTLOADING to CS_ACTIVE for Alpha\n"));

  // Acknowledging every message: after the first, each snapshot is coded against the message the
  // client's last packet acknowledged, which it holds.
  // (What came while Bravo joined, when Alpha sent nothing, is read first: all full.)
  while (alpha->ReceiveMessages(0) > 0) {
  }
  const int playFrom = alpha->LastSnapshot() ? alpha->LastSnapshot()->sequence : 0;
  Play(1500);
  ASSERT_GE(alpha->snapshots().size(), 15u)
      << alpha->brokenSnapshots() << " broken of " << alpha->messagesReceived() << "\n"
      << game_->Output();
  // (Until a packet acknowledging a held snapshot arrives, the client asks for full ones.)
  int deltas = 0, played = 0;
  for (const auto &[sequence, snapshot] : alpha->snapshots()) {
    EXPECT_TRUE(snapshot.complete) << sequence;
    EXPECT_LE(snapshot.deltaNum, 28);
    played += sequence > playFrom;
    if (!snapshot.deltaNum) {
      EXPECT_EQ(deltas, 0) << "a full snapshot at " << sequence << " after deltas";
      continue;
    }
    ++deltas;
    EXPECT_TRUE(alpha->snapshots().count(sequence - snapshot.deltaNum)) << sequence;
  }
  // A round trip or two of full ones once the client plays, then deltas only.
  EXPECT_GE(played, 15);
  EXPECT_GE(deltas, played - 6) << played << " since " << playFrom;
  EXPECT_EQ(alpha->brokenSnapshots(), 0);
  // Both clients and both bots are in the client list.
  std::string listed;
  for (const auto &[number, state] : alpha->LastSnapshot()->clients) listed += std::to_string(number) + " ";
  EXPECT_EQ(listed, "0 1 2 3 ");

  // Acknowledging no newer message: the deltas reach back further each time, up to 28 messages,
  // then come full.
  alpha->FreezeAcknowledgement(true);
  const int frozenAt = alpha->acknowledgedMessage();
  Play(2500);
  // (Packets on the way still acknowledge older messages: counted from the first snapshot coded
  // against the frozen one.)
  int longest = 0, full = 0;
  bool reached = false;
  for (const auto &[sequence, snapshot] : alpha->snapshots()) {
    if (sequence <= frozenAt) continue;
    EXPECT_TRUE(snapshot.complete);
    reached = reached || (snapshot.deltaNum && sequence - snapshot.deltaNum == frozenAt);
    if (!reached) continue;
    if (snapshot.deltaNum) {
      EXPECT_EQ(sequence - snapshot.deltaNum, frozenAt) << sequence;
      longest = std::max(longest, snapshot.deltaNum);
    } else {
      EXPECT_GE(sequence - frozenAt, 29) << sequence;
      ++full;
    }
  }
  EXPECT_EQ(longest, 28);
  EXPECT_GE(full, 5);
  alpha->FreezeAcknowledgement(false);

  // Without the delta flag every snapshot is full.
  const int before = bravo->LastSnapshot()->sequence;
  Play(900, nullptr, false);
  int counted = 0;
  for (const auto &[sequence, snapshot] : bravo->snapshots()) {
    if (sequence <= before || (!counted && snapshot.deltaNum)) continue;  // asked for before the change
    EXPECT_EQ(snapshot.deltaNum, 0) << sequence;
    ++counted;
  }
  EXPECT_GE(counted, 5);
  EXPECT_EQ(bravo->brokenSnapshots(), 0);
}

TEST_F(PlayingClients, TheDoorComesAndGoesAsTheClientIsMovedAcrossTheRegions) {
  StartServer("+set sv_pure 0 +set sv_floodprotect 0", "devmap");
  vkfixture::TestClient *alpha = Enter("Alpha");
  ASSERT_TRUE(alpha);
  ASSERT_TRUE(Play(3000, [&] { return alpha->LastSnapshot() != nullptr; })) << game_->Output();
  // The sliding door is the map's one brush model, in the south-west region.
  int door = -1;
  for (const entity_state_t &baseline : gameStates_[alpha].baselines)
    if (baseline.solid == kBrushModelSolid) door = baseline.number;
  ASSERT_GE(door, 0) << "no brush model among the baselines";
  const struct {
    const char *where;
    float x, y;
    bool seen;
  } places[] = {
      {"the south-east corner", 512, -512, false},
      {"the south-west corner", -512, -512, true},
      {"back east", 600, -600, false},
      {"the north, which sees both", 0, 600, true},
  };
  for (const auto &place : places) {
    SCOPED_TRACE(place.where);
    alpha->QueueCommand("setviewpos " + std::to_string(static_cast<int>(place.x)) + " " +
                        std::to_string(static_cast<int>(place.y)) + " 60");
    const bool there = Play(3000, [&] {
      const vkfixture::SnapshotView *last = alpha->LastSnapshot();
      return last && std::abs(last->ps.origin[0] - place.x) < 1 && std::abs(last->ps.origin[1] - place.y) < 1 &&
             last->entities.count(door) == (place.seen ? 1u : 0u);
    });
    EXPECT_TRUE(there) << "at " << alpha->LastSnapshot()->ps.origin[0] << " " << alpha->LastSnapshot()->ps.origin[1]
                       << " door " << alpha->LastSnapshot()->entities.count(door);
    // "where" tells the position in whole units.
    const std::string at =
        "\x15(" + std::to_string(static_cast<int>(place.x)) + " " + std::to_string(static_cast<int>(place.y)) + " ";
    EXPECT_TRUE(Says(alpha, "where", alpha, at)) << at;
  }
  EXPECT_EQ(alpha->brokenSnapshots(), 0);
}

TEST_F(PlayingClients, ChatScoreboardCheatsAndLeaving) {
  // Flood protection (tested with joining) would hold back the quick commands of this test.
  // (The bots hold their fire: a hit would make a speaker dead, which marks his chat.)
  StartServer("+set sv_pure 0 +set demo_bots 2 +set sv_floodprotect 0 +set sv_botsPressAttackBtn 0");
  ASSERT_TRUE(game_->WaitForOutput("for bot1 (num 1 guid", 5000)) << game_->Output();
  vkfixture::TestClient *alpha = Enter("Alpha");
  vkfixture::TestClient *bravo = Enter("Bravo");
  ASSERT_TRUE(alpha && bravo);
  Play(500);

  // The game type spawned them in no team: their chat reaches every other client, unmarked; team
  // chat without a team is plain chat.
  const std::string said = "h \"\x15\x15" "Alpha^7: ^7hello all\"";
  EXPECT_TRUE(Says(alpha, "say hello all", bravo, said)) << game_->Output();
  EXPECT_TRUE(Play(2000, [&] { return Received(alpha, said) == said; }));
  EXPECT_TRUE(Says(bravo, "say_team to my team", alpha, "h \"\x15\x15" "Bravo^7: ^7to my team\""));
  EXPECT_THAT(game_->Output(), HasSubstr("\nAlphahello all\n"));

  // The scoreboard: 'b', the count, the two team scores, the limit, then per client its number,
  // score, ping, deaths, status icon, kills and assists.
  ASSERT_TRUE(Says(alpha, "score", alpha, "b ")) << game_->Output();
  const std::vector<std::string> board = Words(Received(alpha, "b "));
  ASSERT_GE(board.size(), 5u);
  EXPECT_EQ(board[1], "4");
  ASSERT_EQ(board.size(), 5u + 4 * 7) << Received(alpha, "b ");
  std::vector<int> listed;
  for (int i = 0; i < 4; ++i) listed.push_back(atoi(board[5 + 7 * i].c_str()));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<int>{0, 1, 2, 3}));

  // Cheats are refused without sv_cheats.
  for (const char *cheat : {"give health", "noclip", "setviewpos 0 0 0", "god"}) {
    SCOPED_TRACE(cheat);
    const size_t before = alpha->serverCommands().size();
    alpha->QueueCommand(cheat);
    EXPECT_TRUE(Play(3000, [&] { return !Received(alpha, "GAME_CHEATSNOTENABLED", before).empty(); }));
  }

  // "disconnect": Bravo leaves and Alpha is told, then its slot goes.
  bravo->QueueCommand("disconnect");
  bravo->SendChannelPacket(serverId_);
  dropped_.insert(bravo);
  // (A dedicated server has no localized texts: the reason goes without the translation mark.)
  EXPECT_TRUE(Play(3000, [&] { return !Received(alpha, "Bravo^7 EXE_LEFTGAME").empty(); })) << game_->Output();
  EXPECT_EQ(Received(alpha, "Bravo^7 "), "e \"\x15"
                                         "Bravo^7 EXE_LEFTGAME\"");
  EXPECT_TRUE(Play(3000, [&] { return !Received(alpha, "K 3").empty(); }));
  EXPECT_THAT(game_->Output(), HasSubstr("3:Bravo EXE_DISCONNECTED\n"));
}

TEST_F(PlayingClients, AnOldMethodVotePassesAndRunsItsCommandAfterTheDelay) {
  StartServer("+set sv_pure 0 +set g_oldVoting 1 +set g_allowVote 1");
  vkfixture::TestClient *alpha = Enter("Alpha");
  vkfixture::TestClient *bravo = Enter("Bravo");
  ASSERT_TRUE(alpha && bravo);
  Play(500);
  ASSERT_TRUE(Says(alpha, "callvote map_restart", bravo,
                   "GAME_CALLEDAVOTE\x15"
                   "Alpha"))
      << game_->Output();
  EXPECT_TRUE(Received(bravo, "GAME_VOTEPASSED").empty());
  // The caller's vote counts; the second yes of two voters carries it.
  ASSERT_TRUE(Says(bravo, "vote yes", bravo, "GAME_VOTECAST")) << game_->Output();
  ASSERT_TRUE(Play(3000, [&] { return !Received(bravo, "GAME_VOTEPASSED").empty(); })) << game_->Output();
  const auto passed = std::chrono::steady_clock::now();
  // Its command, a fast restart, tells every client out of band.
  std::string told;
  ASSERT_TRUE(Play(8000,
                   [&] {
                     for (std::string text = bravo->ReceiveOob(0); !text.empty(); text = bravo->ReceiveOob(0))
                       told += text + ";";
                     return told.find("fastrestart") != std::string::npos;
                   }))
      << told << game_->Output();
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - passed).count();
  EXPECT_GE(waited, 2500) << "the command runs 3 s after the vote passed";
}

TEST_F(PlayingClients, AnUnpureClientIsDropped) {
  StartServer("+set sv_pure 1");
  // Without a pure check before its first command block the client cannot be validated.
  vkfixture::TestClient *silent = Enter("Silent");
  ASSERT_TRUE(silent);
  EXPECT_TRUE(game_->WaitForOutput("Silent EXE_CANNOTVALIDATEPURECLIENT\n", 3000)) << game_->Output();
  // A check that names an archive the server never loaded: dropped at its next packet.
  vkfixture::TestClient *unpure = Enter("Unpure", "", "cp @ 12345 999");
  ASSERT_TRUE(unpure);
  Play(1000);
  EXPECT_THAT(game_->Output(), HasSubstr("Unpure EXE_UNPURECLIENTDETECTED\n"));
}

}  // namespace
