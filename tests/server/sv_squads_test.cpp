// Squads on a started game: ids of both team ranges, creating, joining by challenge or by request,
// leaving with promotion or the end of the squad, locks, invitations and leader orders, and the
// squad commands acting only for their sender. Players connect through the game, so their entities
// hear "squadleader_changed".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/print_capture.h"
#include "server/players_fixture.h"
#include "server/server.h"
#include "server/sv_snapshot.h"

namespace {

using ::testing::HasSubstr;

class Squads : public vkfixture::PlayersTest {
 protected:
  // A hand-on's line is within the remote log's budget, which earlier cases may have spent.
  void SetUp() override {
    PlayersTest::SetUp();
    SV_ResetRemoteLog();
  }
  static int Word(int n) { return SV_GetClientSquadID(n); }
  static int Owner(int n) { return SV_GetSquadOwner(n); }
  // The squad events made since the last call, as "kind:client,squad>receivers" in entity order;
  // they are freed afterwards.
  static std::string Events() {
    std::string out;
    for (gentity &ent : g_entities) {
      if (!ent.inuse || ent.s.eType != static_cast<int>(ET_FIRST_EVENT) + static_cast<int>(EV_SQUAD_OBITUARY)) continue;
      out += (out.empty() ? "" : " ") + std::to_string(ent.s.eventParm) + ":" + std::to_string(ent.s.eventParms[0]) +
             "," + std::to_string(ent.s.eventParms[1]) + ">";
      for (int n = 0; n < 64; ++n)
        if (!(ent.clientMask[n >> 5] & (1 << (n & 31)))) out += std::to_string(n) + ".";
      G_FreeEntity(&ent);
    }
    return out;
  }
};

TEST_F(Squads, IdsComeFromTheTeamsRangeAndRunOutAfterTwelve) {
  EXPECT_EQ(SV_AllocSquadId(TEAM_ALLIES), 0);
  EXPECT_EQ(SV_AllocSquadId(TEAM_AXIS), 32);
  for (int i = 1; i < 12; ++i) EXPECT_EQ(SV_AllocSquadId(TEAM_ALLIES), i);
  EXPECT_EQ(SV_AllocSquadId(TEAM_ALLIES), -1);
  EXPECT_EQ(SV_AllocSquadId(TEAM_FREE), -1);  // every team but axis shares the low range
  SV_FreeSquadId(5);
  EXPECT_EQ(SV_AllocSquadId(TEAM_SPECTATOR), 5);
  for (int i = 33; i < 44; ++i) EXPECT_EQ(SV_AllocSquadId(TEAM_AXIS), i);
  EXPECT_EQ(SV_AllocSquadId(TEAM_AXIS), -1);
}

TEST_F(Squads, CreatingMakesTheSenderOwnerWithTheWordEveryoneSees) {
  Player(3, TEAM_ALLIES);
  Player(4, TEAM_AXIS);
  EXPECT_EQ(Log(), "<undefined>");
  Command(3, "createsquad 3");
  Command(4, "createsquad 4");
  EXPECT_EQ(Word(3), 0x1000 | 3 << 6 | 0);
  EXPECT_EQ(Word(4), 0x1000 | 4 << 6 | 32);
  EXPECT_EQ(Owner(3), 3);
  EXPECT_EQ(Log(), " 3:0/1 4:32/1");
  // The snapshot's client state carries the word, and the game's squad number is the same.
  client_state_t cs;
  SV_GameClientState(4, &cs);
  EXPECT_EQ(cs.squadID, Word(4));
  EXPECT_EQ(G_GetClientSquad(&g_clients[4]), Word(4));
  EXPECT_EQ(SV_GetClientSquadID(-1), 0);
  EXPECT_EQ(SV_GetClientSquadID(64), 0);

  // Creating again leaves the old squad first: its id is free for the new one.
  Command(3, "createsquad 3");
  EXPECT_EQ(Word(3), 0x1000 | 3 << 6 | 1);
  EXPECT_EQ(Log(), " 3:0/1 4:32/1 3:0/0");  // the new squad's notify came in the same frame
}

TEST_F(Squads, SquadCommandsActOnlyForTheirSender) {
  Player(1, TEAM_ALLIES);
  Player(2, TEAM_ALLIES);
  Command(1, "createsquad 2");  // names another client
  Command(1, "createsquad");
  Command(1, "createsquad x");
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Word(2), 0);
  Command(2, "createsquad 2");
  ASSERT_NE(Word(2), 0);
  Command(1, "leavesquad 2");  // cannot make another leave
  EXPECT_NE(Word(2), 0);
  // joinsquad takes the sender's number whatever the first argument says.
  Command(1, va("joinsquad 7 2 %i", SV_GetSquadChallenge(2)));
  EXPECT_EQ(Word(1), Word(2));
  EXPECT_EQ(Word(7), 0);
}

TEST_F(Squads, JoiningNeedsTheChallengeOfTheInvitation) {
  Player(1, TEAM_ALLIES);
  Player(2, TEAM_ALLIES);
  Command(1, "createsquad 1");
  Command(1, "invitetosquad 2 1");
  const int challenge = SV_GetSquadChallenge(1);
  EXPECT_EQ(fixtures::LastReliableCommand(2), va("6 invitesquad 1 %i", challenge));
  EXPECT_GE(challenge, 0);

  Command(2, va("joinsquad 2 1 %i", challenge + 1));
  EXPECT_EQ(Word(2), 0);
  Command(2, "joinsquad 2 1 x");
  EXPECT_EQ(Word(2), 0);
  Command(2, va("joinsquad 2 1 %i", challenge));
  EXPECT_EQ(Word(2), Word(1));
  EXPECT_EQ(Owner(2), 1);

  // Owners and invitees outside the slots are ignored; an inactive squad refuses with a print.
  for (const char *line : {"invitetosquad 64 1", "invitetosquad -1 1", "joinsquad 2 64 0", "recjoinsquad -3 2"}) {
    SCOPED_TRACE(line);
    const int before = fixtures::ReliableSequence(2);
    Command(2, line);
    EXPECT_EQ(Word(2), Word(1));
    EXPECT_EQ(fixtures::ReliableSequence(2), before);
  }
  Player(5, TEAM_ALLIES);
  PrintCapture capture;
  SV_JoinSquadOfClient(5, 9);
  EXPECT_THAT(capture.Text(), HasSubstr("Denied request from clientnum 5 to join inactive squad 9\n"));
  EXPECT_EQ(Word(5), 0);
}

TEST_F(Squads, RequestsJoinOnlyOpenSquadsOfTheSendersTeam) {
  Player(1, TEAM_ALLIES);
  Player(2, TEAM_AXIS);
  Player(3, TEAM_ALLIES);
  Command(1, "createsquad 1");
  Command(2, "recjoinsquad 1 2");  // other team
  EXPECT_EQ(Word(2), 0);
  SV_LockSquad(1);
  EXPECT_EQ(Word(1) & 0x2000, 0x2000);
  Command(3, "recjoinsquad 1 3");  // locked
  EXPECT_EQ(Word(3), 0);
  SV_UnlockSquad(1);
  EXPECT_EQ(Word(1) & 0x2000, 0);
  Command(3, "recjoinsquad 1 3");
  EXPECT_EQ(Word(3), Word(1));

  // The lock reaches every member's word.
  SV_LockSquad(1);
  EXPECT_EQ(Word(3), Word(1));
  EXPECT_EQ(Word(3) & 0x2000, 0x2000);
  SV_LockSquad(3);  // only the owner locks
  SV_UnlockSquad(3);
  EXPECT_EQ(Word(3) & 0x2000, 0x2000);
}

TEST_F(Squads, TheOwnerLeavingPromotesTheLowestMemberAndTellsTheOldOwnerOnce) {
  // Members above 31 count too: here the only candidates are.
  Player(40, TEAM_ALLIES);
  Player(50, TEAM_ALLIES);
  Player(45, TEAM_ALLIES);
  Command(40, "createsquad 40");
  Command(50, "recjoinsquad 40 50");
  Command(45, "recjoinsquad 40 45");
  SV_LockSquad(40);
  PrintCapture capture;
  Command(40, "leavesquad 40");
  const int promoted = 0x2000 | 0x1000 | 45 << 6 | 0;
  EXPECT_THAT(capture.Text(), HasSubstr(va("applying new squadid %i\n", promoted)));
  EXPECT_EQ(Word(40), 0);
  EXPECT_EQ(Word(45), promoted);
  EXPECT_EQ(Word(50), promoted);
  EXPECT_EQ(Owner(50), 45);
  // Both heard it in one frame; threads notified in one step resume last notified first.
  EXPECT_EQ(Log(), " 40:0/1 40:0/0 45:0/1");
  // The new owner's record carries on: invitations name its challenge, and it can hand on again.
  Command(45, "invitetosquad 40 45");
  EXPECT_EQ(fixtures::LastReliableCommand(40), va("6 invitesquad 45 %i", SV_GetSquadChallenge(45)));
  Command(40, va("joinsquad 40 45 %i", SV_GetSquadChallenge(45)));
  EXPECT_EQ(Word(40), promoted);
}

TEST_F(Squads, AHandOnRepeatedWithoutEndIsToldWithinTheLeaversShare) {
  Player(1, TEAM_ALLIES);
  Player(2, TEAM_ALLIES);
  // One sender with two connections.
  memcpy(svs.clients[2].netchan.remoteAddress.ip, svs.clients[1].netchan.remoteAddress.ip, 4);
  Command(1, "createsquad 1");
  PrintCapture capture;
  // Two players hand one squad back and forth: each leave promotes the other, who is joined again.
  for (int i = 0; i < 20; ++i) {
    const int owner = i % 2 ? 2 : 1, other = 3 - owner;
    Command(other, va("recjoinsquad %i %i", owner, other));
    ASSERT_EQ(Owner(other), owner) << i;
    Command(owner, va("leavesquad %i", owner));
    ASSERT_EQ(Owner(other), other) << i;
  }
  EXPECT_EQ(capture.Count("applying new squadid "), SV_REMOTE_LOG_PER_HOST);
  SV_FlushRemoteLog(Sys_Milliseconds() + SV_REMOTE_LOG_WINDOW_MSEC);
  EXPECT_EQ(capture.Count(std::to_string(20 - SV_REMOTE_LOG_PER_HOST) + " similar messages suppressed\n"), 1);
  SV_ResetRemoteLog();
}

TEST_F(Squads, TheLastMemberLeavingEndsTheSquadAndFreesItsId) {
  Player(1, TEAM_ALLIES);
  Player(2, TEAM_ALLIES);
  Player(3, TEAM_ALLIES);
  Command(1, "createsquad 1");
  Command(2, "recjoinsquad 1 2");
  Command(2, "leavesquad 2");
  EXPECT_EQ(Word(2), 0);
  EXPECT_EQ(Word(1), 0x1000 | 1 << 6);
  Command(1, "leavesquad 1");
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(Log(), " 1:0/1 1:0/0");
  Command(3, "createsquad 3");
  EXPECT_EQ(Word(3) & 0x3F, 0);
  Command(1, "recjoinsquad 1 1");  // the ended squad takes nobody
  EXPECT_EQ(Word(1), 0);
}

TEST_F(Squads, CreateSquadWithNoIdLeftDoesNothingAndLeaksNoId) {
  for (int n = 0; n < 13; ++n) Player(n, TEAM_AXIS);
  for (int n = 0; n < 12; ++n) Command(n, va("createsquad %i", n));
  EXPECT_EQ(Word(11) & 0x3F, 43);
  Command(12, "createsquad 12");
  EXPECT_EQ(Word(12), 0);
  // Joining another squad leaves the old one, whose id comes free for the next creator.
  Command(11, va("joinsquad 11 0 %i", SV_GetSquadChallenge(0)));
  EXPECT_EQ(Word(11), Word(0));
  Command(12, "createsquad 12");
  EXPECT_EQ(Word(12) & 0x3F, 43);
}

TEST_F(Squads, FollowMeReachesTheOwnersSquadOnly) {
  Player(1, TEAM_ALLIES);
  Player(2, TEAM_ALLIES);
  Player(3, TEAM_ALLIES);
  Command(1, "createsquad 1");
  Command(2, "recjoinsquad 1 2");
  Command(2, "followme 1 1 2 3");  // a member names its owner: nothing
  Command(2, "followme 2 1 2 3");  // not an owner: nothing
  for (int n : {1, 2, 3}) EXPECT_EQ(fixtures::LastReliableCommand(n), "") << n;
  Command(1, "followme 1 10.5 -2 3");
  EXPECT_EQ(fixtures::LastReliableCommand(1), "6 followme 10.500000 -2.000000 3.000000");
  EXPECT_EQ(fixtures::LastReliableCommand(2), "6 followme 10.500000 -2.000000 3.000000");
  EXPECT_EQ(fixtures::LastReliableCommand(3), "");
}

// Every "followme" of an owner adds a command to its own queue, flood protection or not: a client
// that sends them without end overflows its queue once and is listed once, not once a command.
TEST_F(Squads, FollowMeWithoutEndListsTheOwnersOverflowOnce) {
  Player(1, TEAM_ALLIES);
  // The out-of-band notice stays on this machine.
  svs.clients[1].netchan.remoteAddress.type = NA_LOOPBACK;
  Command(1, "createsquad 1");
  fixtures::ClearReliableCommands(1);
  PrintCapture capture;
  for (int i = 0; i < 3 * MAX_RELIABLE_COMMANDS; ++i)
    SV_ExecuteClientCommand(&svs.clients[1], va("followme 1 %i 0 0", i), false, false);
  const std::string printed = capture.Text();
  EXPECT_EQ(capture.Count("===== pending server commands =====\n"), 1);
  EXPECT_EQ(capture.Count("followme "), MAX_RELIABLE_COMMANDS + 1);
  EXPECT_THAT(printed, HasSubstr("cmd   129:"));
  EXPECT_STREQ(fixtures::DropReason(1), "EXE_SERVERCOMMANDOVERFLOW");
  fixtures::ClearDropReason(1);
  fixtures::ClearReliableCommands(1);
  NET_ClearLoopback();
}

TEST_F(Squads, DisconnectingLeavesAndTheMemoryRejoinsWithinTheMap) {
  Player(1, TEAM_ALLIES);
  Player(2, TEAM_ALLIES);
  Command(1, "createsquad 1");
  Command(2, "recjoinsquad 1 2");
  // The memory brings a client back into the squad it was last in.
  SV_RestoreClientSquad(TEAM_FREE, 2);  // team 0: nothing
  SV_RestoreClientSquad(TEAM_ALLIES, 2);
  EXPECT_EQ(Word(2), Word(1));
  ClientDisconnect(2);
  EXPECT_EQ(Word(2), 0);
  SV_RestoreClientSquad(TEAM_ALLIES, 2);  // leaving forgot it
  EXPECT_EQ(Word(2), 0);
  ClientDisconnect(1);
  EXPECT_EQ(Word(1), 0);
  EXPECT_EQ(SV_AllocSquadId(TEAM_ALLIES), 0);
}

TEST_F(Squads, DebugPrintsFollowTheDvar) {
  Player(1, TEAM_ALLIES);
  {
    PrintCapture capture;
    Command(1, "createsquad 1");
    EXPECT_EQ(capture.Text(), "");
  }
  Dvar_SetBoolByName("squads_debug", true);
  PrintCapture capture;
  Command(1, "leavesquad 1");
  EXPECT_THAT(capture.Text(), HasSubstr("Leavesquad: Decided client 1 belongs to squad 1\n"));
  EXPECT_THAT(capture.Text(), HasSubstr("Removing client 1 from squad 1\n"));
  EXPECT_THAT(capture.Text(), HasSubstr("Nobody left in squad to promote..\n"));
  EXPECT_THAT(capture.Text(), HasSubstr("Freeing squad uid 0\n"));
}

TEST_F(Squads, TheScriptBuiltInsCreateJoinLockAndLeave) {
  Player(1, TEAM_AXIS);
  Player(2, TEAM_AXIS);
  Player(3, TEAM_ALLIES);
  EXPECT_EQ(SquadCall(1, "none"), "0 0 0");
  EXPECT_EQ(SquadCall(1, "create"), va("1 %i 1 32", 0x1000 | 1 << 6 | 32));
  EXPECT_EQ(SquadCall(2, "join", 1), va("0 %i 1 32", 0x1000 | 1 << 6 | 32));
  EXPECT_EQ(SquadCall(2, "lock"), va("0 %i 1 32", 0x1000 | 1 << 6 | 32));  // only the owner locks
  EXPECT_EQ(SquadCall(1, "lock"), va("1 %i 1 32", 0x3000 | 1 << 6 | 32));
  EXPECT_EQ(Word(2), Word(1));
  EXPECT_EQ(SquadCall(1, "unlock"), va("1 %i 1 32", 0x1000 | 1 << 6 | 32));
  EXPECT_EQ(SquadCall(1, "leave"), "0 0 0");
  EXPECT_EQ(Word(2), 0x1000 | 2 << 6 | 32);  // promoted
  EXPECT_EQ(fixtures::LastScriptError(), "");
  // Another team's owner is a script error, and so is an owner that is not a client number.
  SquadCall(3, "join", 2);
  EXPECT_THAT(fixtures::LastScriptError(), HasSubstr("joinSquad Error: the squad owner is on another team."));
  EXPECT_EQ(Word(3), 0);
  SquadCall(2, "join", 64);
  EXPECT_THAT(fixtures::LastScriptError(), HasSubstr("joinSquad Error: the squad owner is not a client number."));
}

TEST_F(Squads, SquadEventsReachTheSquadOrOnePlayer) {
  for (int n = 1; n <= 4; ++n) Player(n, TEAM_ALLIES);
  Command(1, "createsquad 1");
  Events();
  // A join: the other members hear who joined, the one who joined does not.
  Command(2, "recjoinsquad 1 2");
  Command(3, "recjoinsquad 1 3");
  EXPECT_EQ(Events(), "7:2,0>1. 7:3,0>1.2.");
  // An invitation: the invitee alone, told who invites.
  Command(1, "invitetosquad 4 1");
  EXPECT_EQ(Events(), "10:1,0>4.");
  // A member leaving: it is told it left its owner's squad; those who stay hear it left.
  Command(3, "leavesquad 3");
  EXPECT_EQ(Events(), "9:1,0>3. 8:3,0>1.2.");
  // The owner leaving: it is told it left; the rest hear who leads now.
  Command(1, "leavesquad 1");
  EXPECT_EQ(Events(), "13:1,0>1. 5:2,0>2.");
}

// Each invitation makes an event entity, and a client can send them without end: a few packets
// of them filled the entity pool and ended the map. Past the events of a second, the invitations
// still go, without their events.
TEST_F(Squads, InvitationsWithoutEndMakeTheEventsOfASecondAndNoMore) {
  Player(1, TEAM_ALLIES);
  Player(2, TEAM_ALLIES);
  Command(1, "createsquad 1");
  Events();
  for (int i = 0; i < 1200; ++i) SV_ExecuteClientCommand(&svs.clients[1], "invitetosquad 2", false, false);
  std::string events = Events();
  int count = 0;
  for (size_t at = events.find("10:1,0>2."); at != std::string::npos; at = events.find("10:1,0>2.", at + 1)) ++count;
  EXPECT_EQ(count, 100);
  EXPECT_EQ(fixtures::LastReliableCommand(2), va("6 invitesquad 1 %i", SV_GetSquadChallenge(1)));
  // A second on, an invitation is told again.
  svs.time += 1000;
  Command(1, "invitetosquad 2");
  EXPECT_EQ(Events(), "10:1,0>2.");
}

}  // namespace
