// Client commands on the game side: chat under the dead and team rules, the scoreboard's exact
// form, cheats and their refusal, give and take, where, setviewpos, follow cycling, votes with
// the word rule, and the intermission rule. Client slots are set up directly; the replies are
// the reliable commands queued for each slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/game_world_fixture.h"
#include "fixtures/periphery_fixture.h"
#include "fixtures/print_capture.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server.h"
#include "universal/universal_public.h"

namespace {

// Plays one client line at a time through the game's command handler and checks what each slot is
// sent back. A test fills slots with Player, sends a line with Run, then reads the slot's queued
// reliable commands through Replies or Last. Both readers empty the queue, so a check sees only
// what came since the previous read. Players, votes and dvars live in globals that outlast a test,
// so SetUp puts back the ones these tests change and lean on. A test that changes other globals
// puts them back itself.
class ClientCommands : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    SpineTestInitCommandsAndDvars();
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "g_cmds_room");
    G_RegisterDvars();
    fixtures::ResetClientSlots(8);
    // Registered only when absent, because the dvar may already exist from an earlier test. The
    // value 77 comes back in OldMethodVotes, where the vote time configstring ends in it.
    if (!Dvar_FindVar("sv_serverid")) Dvar_RegisterInt("sv_serverid", 0, 0, 0x7fffffff, DVAR_NOFLAG, "server id");
    Dvar_SetIntByName("sv_serverid", 77);
    // Tests leave these four changed, as NewMethodVotes does with g_allowVote and g_oldVoting, so
    // each test starts from their reset values. The lookup result is used directly, so they must
    // be registered by now.
    for (const char *name : {"sv_cheats", "g_deadChat", "g_allowVote", "g_oldVoting"})
      Dvar_SetFromStringByName(name, Dvar_DisplayableResetValue(Dvar_FindVar(name)));
    // Player appends to the sorted list at this count, so it has to start at 0.
    level.numConnectedClients = 0;
    level.voteTime = level.voteExecuteTime = 0;
    for (int i = 0; i < 8; ++i) g_entities[i].flags = 0;
    // A vote called at this time ends at 10000 + 30000 = 40000. A voteTime of 0 stands for no vote
    // running.
    level.time = 10000;
  }
  void TearDown() override {
    for (sv_client_t &c : svs.clients) c.state = CS_FREE;
    GameWorldTest::TearDown();
  }
  // A connected client in play (or in the given session state) on a team.
  gentity *Player(int n, int team, int sessionState = SESS_STATE_PLAYING) {
    // A client exists twice, as the server's slot and as the game's client, and both halves have
    // to say it is connected.
    svs.clients[n].state = CS_ACTIVE;
    gentity *ent = &g_entities[n];
    ent->inuse = 1;
    ent->health = 100;
    gclient_t *cl = &g_clients[n];
    cl->connected = CON_CONNECTED;
    cl->sess.sessionTeam = team;
    cl->sess.sessionState = sessionState;
    // Slot 0 is a real client, so -1 is what stands for following nobody.
    cl->sess.followClient = -1;
    cl->sess.spectatorClient = -1;
    cl->ps.clientNum = n;
    cl->ps.stats[STAT_MAX_HEALTH] = 100;
    snprintf(cl->name, sizeof(cl->name), "p%d", n);
    // Slots are listed in the order of the calls, which is the order the scoreboard test expects.
    // Calling this twice for one slot would list it twice.
    level.sortedClients[level.numConnectedClients++] = n;
    return ent;
  }
  // ClientCommand gets only the slot number and takes the words from the server's tokenizer, so
  // the line must be tokenized first. Each tokenized line is ended again to keep the two calls
  // paired.
  static void Run(int n, const char *line) {
    SV_Cmd_TokenizeString(line);
    ClientCommand(n);
    SV_Cmd_EndTokenizedString();
  }
  // Every command queued for a slot since the last call, oldest first.
  static std::vector<std::string> Replies(int n) {
    sv_client_t &c = svs.clients[n];
    std::vector<std::string> out;
    // The queue is a ring. Sequence numbers keep growing and the mask turns them into an index,
    // which works only while MAX_RELIABLE_COMMANDS is a power of two. The first unread command is
    // the one after the last acknowledged.
    for (int i = c.reliableAcknowledge + 1; i <= c.reliableSequence; ++i)
      out.push_back(c.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)].text);
    // Marking everything as sent and acknowledged empties the queue, so the next call starts after
    // these commands and long tests do not fill the ring.
    c.reliableAcknowledge = c.reliableSent = c.reliableSequence;
    return out;
  }
  // Drops the older replies along with the one it returns, so a second call in a row gives an
  // empty string, the same as no reply at all. Use Replies where more than one line matters.
  static std::string Last(int n) {
    const std::vector<std::string> all = Replies(n);
    return all.empty() ? "" : all.back();
  }
  // Wraps a text as the game message command: the letter e, then the text in quotes.
  static std::string Msg(const std::string &text) { return "e \"" + text + "\""; }
};

// Slots 0 and 2 are the living players of the two teams, 1 and 4 their dead, 3 the spectator. So
// "01011" means everyone who is not playing. The dead axis player's team chat gives "00001": his
// living teammate in slot 2 does not hear him.
TEST_F(ClientCommands, ChatReachesTheRightClients) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_ALLIES, SESS_STATE_DEAD);
  Player(2, TEAM_AXIS);
  Player(3, TEAM_SPECTATOR, SESS_STATE_SPECTATOR);
  Player(4, TEAM_AXIS, SESS_STATE_DEAD);
  const struct {
    const char *what;
    int speaker;
    const char *line;
    bool deadChat;
    const char *reached;  // one character per slot 0..4: '1' reached
  } cases[] = {
      {"a living player to everyone", 0, "say hello there", false, "11111"},
      {"a living player to the team", 0, "say_team hello", false, "11000"},
      {"a dead player reaches only those not playing", 1, "say hi", false, "01011"},
      {"with dead chat on the living hear the dead", 1, "say hi", true, "11111"},
      {"a dead player's team chat", 4, "say_team hi", false, "00001"},
      {"a spectator's team chat goes to everyone", 3, "say_team hi", false, "01011"},
      {"a lone word says nothing", 0, "say", false, "00000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Dvar_SetBoolByName("g_deadChat", c.deadChat);
    // Leftovers from the previous case would be counted, so all five queues are emptied first. The
    // size check then also catches a line delivered twice.
    for (int i = 0; i < 5; ++i) Replies(i);
    Run(c.speaker, c.line);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Replies(i).size(), c.reached[i] == '1' ? 1u : 0u) << "slot " << i;
  }
  // The exact lines: colours by the listener's team, the team's name in team chat.
  Dvar_SetBoolByName("g_deadChat", false);
  Run(0, "say hello there");
  // Say arrives as command h and team chat as i. The same line is coloured per listener: allied
  // slot 0 sees its teammate's name after ^8, axis slot 2 sees it after ^9.
  EXPECT_EQ(Last(0), "h \"\x15\x15^8p0^7: ^7hello there\"");
  EXPECT_EQ(Last(2), "h \"\x15\x15^9p0^7: ^7hello there\"");
  Replies(1);
  Replies(3);
  Replies(4);
  Run(0, "say_team go");
  EXPECT_EQ(Last(0), "i \"\x15\x15^8(\x14GAME_ALLIES\x15)p0^7: ^5go\"");
  Run(1, "say ouch");
  EXPECT_EQ(Last(3), "h \"\x15\x15^9(\x14GAME_DEAD\x15)p1^7: ^7ouch\"");
  Run(3, "say watching");
  // A spectator's line has no colour code before the bracket, unlike the lines of team players
  // above.
  EXPECT_EQ(Last(1), "h \"\x15\x15(\x14GAME_SPECTATOR\x15)p3^7: ^7watching\"");
  // Clan abbreviations prefix the name.
  I_strncpyz(g_clients[2].clanAbbrev, "AB", sizeof(g_clients[2].clanAbbrev));
  Run(2, "say x");
  EXPECT_EQ(Last(2), "h \"\x15\x15^8[AB]p2^7: ^7x\"");
  // A dedicated server's console shows the line with the name's separator.
  Dvar_SetIntByName("dedicated", 1);
  const std::string shown = vkfixture::CaptureOutput([] { Run(0, "say on the console"); });
  // SetUp does not reset this dvar, so it goes back to 0 as soon as the output is captured.
  Dvar_SetIntByName("dedicated", 0);
  EXPECT_NE(shown.find("p0: on the console\n"), std::string::npos) << shown;
}

// Each control character, 0x7f included, becomes one space, so the text keeps its length and
// cannot start a new log line. Semicolons stay as they are. The function needs no world, hence a
// plain TEST.
TEST(ChatLogText, PlayersCannotBreakOrForgeLogLines) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"hi\nKill;1;2;x\r", "hi Kill;1;2;x "},
      {"go\x01\x7f!", "go  !"},
      {"\x14GAME_X\x15 plain", " GAME_X  plain"},
      {"[A\tB]p0", "[A B]p0"},
      {"", ""},
  };
  for (const auto &c : cases) {
    char out[64];
    G_LogSafeText(c.in, out, sizeof(out));
    EXPECT_STREQ(out, c.out);
  }
  // The size counts the terminator: four bytes hold "abc" and the zero.
  char small[4];
  G_LogSafeText("abcdef", small, sizeof(small));
  EXPECT_STREQ(small, "abc");
}

TEST_F(ClientCommands, TheScoreboardInItsExactForm) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_AXIS);
  g_clients[1].connected = CON_CONNECTING;
  g_clients[0].sess.score = 15;
  g_clients[0].sess.deaths = 2;
  g_clients[0].sess.statusIcon = 1;
  g_clients[0].sess.kills = 7;
  g_clients[0].sess.assists = 3;
  svs.clients[0].ping = 48;
  level.teamScores[0] = 5;
  level.teamScores[1] = 9;
  // The gametype's name picks the limit dvars, here scr_sbtest_scorelimit and
  // scr_sbtest_roundlimit. An invented name keeps them apart from those of real gametypes.
  Dvar_SetStringByName("g_gametype", "sbtest");
  Dvar_RegisterInt("scr_sbtest_scorelimit", 0, 0, 1000, DVAR_NOFLAG, "limit");
  Dvar_RegisterInt("scr_sbtest_roundlimit", 4, 0, 1000, DVAR_NOFLAG, "limit");
  Run(0, "score");
  // After b come the number of entries, the two team scores and the limit, then seven numbers per
  // client: slot, score, ping, deaths, status icon, kills, assists. Slot 1 is still connecting, so
  // its ping is -1. With a score limit of 0 the round limit 4 is shown; once the score limit is
  // 150, that is shown instead.
  EXPECT_EQ(Last(0), "b 2 5 9 4 0 15 48 2 1 7 3 1 0 -1 0 0 0 0");
  Dvar_SetIntByName("scr_sbtest_scorelimit", 150);
  Run(0, "score");
  EXPECT_EQ(Last(0), "b 2 5 9 150 0 15 48 2 1 7 3 1 0 -1 0 0 0 0");

  // 64 clients with long numbers: cut at the last entry that fits, so that the whole stays within
  // one reliable command (1023 characters) and the count matches the entries sent.
  level.numConnectedClients = 64;
  // The two set up slots are repeated 32 times each, so no more players are needed. Their entries
  // take 33 and 42 characters with the spaces, 2400 in all, far more than one command holds.
  for (int i = 0; i < 64; ++i) level.sortedClients[i] = i % 2;
  g_clients[0].sess.score = 1000000000;
  g_clients[0].sess.kills = 1000000000;
  g_clients[1].sess.score = 1000000000;
  g_clients[1].sess.kills = 1000000000;
  g_clients[1].sess.deaths = 1000000000;
  Run(0, "score");
  const std::string board = Last(0);
  ASSERT_GT(board.size(), 4u);
  // Skips the letter b and its space to read the entry count.
  const int count = atoi(board.c_str() + 2);
  EXPECT_GT(count, 0);
  EXPECT_LT(count, 64);
  int entries = 0;
  for (size_t i = 0; i < board.size(); ++i)
    if (board[i] == ' ') ++entries;
  // Each number has one space before it: four for the header and seven per entry. The two-client
  // board above has 4 + 14 = 18.
  EXPECT_EQ(entries, 4 + 7 * count);
  EXPECT_LE(board.size(), 1023u);
  // The longest entry here has 42 characters, so a board with 70 or more still unused stopped too
  // early.
  EXPECT_GT(board.size() + 70, 1023u) << "no more cut than needed";
}

TEST_F(ClientCommands, CheatsAndTheirRefusal) {
  gentity *ent = Player(0, TEAM_ALLIES);
  Run(0, "god");
  EXPECT_EQ(Last(0), Msg("GAME_CHEATSNOTENABLED"));
  EXPECT_EQ(ent->flags & FL_GOD, 0);
  Run(0, "ai debug");
  // The refused ai command gets two replies, so the whole queue is compared. The literal is split
  // because a hex escape takes every hex digit that follows, and the a of "ai" would become part
  // of it.
  EXPECT_EQ(Replies(0), (std::vector<std::string>{Msg("GAME_CHEATSNOTENABLED"), Msg("GAME_UNKNOWNCLIENTCOMMAND\x15"
                                                                                    "ai")}));
  Run(0, "setviewpos 1 2 3");
  EXPECT_EQ(Last(0), Msg("GAME_CHEATSNOTENABLED"));
  Run(0, "jump_around");
  EXPECT_EQ(Last(0), Msg("GAME_UNKNOWNCLIENTCOMMAND\x15jump_around"));

  Dvar_SetBoolByName("sv_cheats", true);
  const struct {
    const char *command;
    const char *first;
    const char *second;
  } toggles[] = {
      {"god", "GAME_GODMODE_ON", "GAME_GODMODE_OFF"},
      {"DemiGod", "GAME_DEMI_GODMODE_ON", "GAME_DEMI_GODMODE_OFF"},
      {"notarget", "GAME_NOTARGETON", "GAME_NOTARGETOFF"},
      {"noclip", "GAME_NOCLIPON", "GAME_NOCLIPOFF"},
      {"ufo", "GAME_UFOON", "GAME_UFOOFF"},
  };
  // Each command runs twice, so the second run must undo the first. That is why the flags are
  // clear after the loop. The spelling "DemiGod" shows that the case of a command's name does not
  // matter.
  for (const auto &t : toggles) {
    SCOPED_TRACE(t.command);
    Run(0, t.command);
    EXPECT_EQ(Last(0), Msg(t.first));
    Run(0, t.command);
    EXPECT_EQ(Last(0), Msg(t.second));
  }
  EXPECT_EQ(ent->flags & (FL_GOD | FL_DEMIGOD | FL_NO_TARGET), 0);
  ent->health = 0;
  Run(0, "god");
  EXPECT_EQ(Last(0), Msg("GAME_MUSTBEALIVECOMMAND"));
  // In intermission only chat and the scoreboard are answered.
  ent->health = 100;
  // Cheats are on and the player is alive, so both lines would be answered in play. Their silence
  // comes from the intermission alone.
  g_clients[0].ps.pm_type = PM_INTERMISSION;
  Run(0, "god");
  Run(0, "jump_around");
  EXPECT_TRUE(Replies(0).empty());
}

// A client's line holds up to 1023 characters, all of which may be its command's name: the
// unknown command's reply shows the name cut to the message's room (993) instead of dropping the
// server, and a name that fits whole.
TEST_F(ClientCommands, AnUnknownCommandsLongNameIsShownCut) {
  Player(0, TEAM_ALLIES);
  // The lengths sit on both sides of the cut: 993 is shown whole, 994 loses one character and 1023
  // loses 30. The longest reply is 3 characters for the opening, 25 for the message name, 1
  // separator, 993 and the closing quote, together 1023.
  for (const size_t length : {size_t{992}, size_t{993}, size_t{994}, size_t{1023}}) {
    SCOPED_TRACE(length);
    Run(0, std::string(length, 'x').c_str());
    EXPECT_EQ(Last(0), Msg("GAME_UNKNOWNCLIENTCOMMAND\x15" + std::string(std::min(length, size_t{993}), 'x')));
  }
}

TEST_F(ClientCommands, GiveAndTakeHealth) {
  gentity *ent = Player(0, TEAM_ALLIES);
  Dvar_SetBoolByName("sv_cheats", true);
  // An amount is added or taken, so 30 with "give health 50" gives 80. Without one, give fills up
  // to 100 and take goes down to 1. Taking more than there is also stops at 1, so take never kills
  // here. "give allammo" leaves health alone, while "give all" includes it.
  const struct {
    const char *line;
    int before;
    int after;
  } cases[] = {
      {"give health", 30, 100},   {"give health 50", 30, 80}, {"give healthpack", 30, 100},
      {"take health 500", 80, 1}, {"take health", 80, 1},     {"take health 20", 80, 60},
      {"give allammo", 30, 30},   {"take nothing", 30, 30},   {"give all", 30, 100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // Health is set anew for each case, so no row depends on the one before it.
    ent->health = c.before;
    Run(0, c.line);
    EXPECT_EQ(ent->health, c.after);
  }
}

TEST_F(ClientCommands, WhereAndSetviewpos) {
  gentity *ent = Player(0, TEAM_ALLIES);
  // Whole units; a place past the int's range (setviewpos or a script may put the player anywhere
  // a float reaches) is shown at its ends, no number as 0: their conversion was undefined.
  const struct {
    float x, y, z;
    const char *shown;
  } places[] = {
      {12.9f, -3.7f, 0.2f, "\x15(12 -3 0)\n"},
      {1e30f, -1e30f, std::nanf(""), "\x15(2147483647 -2147483648 0)\n"},
  };
  for (const auto &p : places) {
    SCOPED_TRACE(p.shown);
    Vec3Set(ent->currentOrigin, p.x, p.y, p.z);
    Run(0, "where");
    EXPECT_EQ(Last(0), Msg(p.shown));
  }

  Dvar_SetBoolByName("sv_cheats", true);
  // The z of setviewpos is the height of the eye, and the view height is taken off to get the
  // feet. With 60 here, 160 gives 100 and 60 gives 0, before the one unit checked below.
  g_clients[0].ps.viewHeightCurrent = 60.0f;
  const struct {
    const char *line;
    float x, y, z, pitch, yaw;
  } cases[] = {
      {"setviewpos 100 200 160", 100, 200, 100, 0, 0},
      {"setviewpos 10 20 60 90", 10, 20, 0, 0, 90},
      {"setviewpos 10 20 60 90 30", 10, 20, 0, 30, 90},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    Run(0, c.line);
    EXPECT_FLOAT_EQ(ent->currentOrigin[0], c.x);
    EXPECT_FLOAT_EQ(ent->currentOrigin[1], c.y);
    // Placed off a mount: one unit above the position.
    EXPECT_FLOAT_EQ(ent->currentOrigin[2], c.z + 1.0f);
    EXPECT_FLOAT_EQ(g_clients[0].ps.origin[2], c.z + 1.0f);
    EXPECT_NEAR(g_clients[0].ps.viewangles[1], c.yaw, 0.01f);
    EXPECT_NEAR(g_clients[0].ps.viewangles[0], c.pitch, 0.01f);
  }
  // Two numbers are too few and six too many; three to five are accepted in the table above.
  for (const char *bad : {"setviewpos 1 2", "setviewpos 1 2 3 4 5 6"}) {
    SCOPED_TRACE(bad);
    Run(0, bad);
    EXPECT_EQ(Last(0), Msg("GAME_USAGE\x15: setviewpos x y z yaw"));
  }
}

TEST_F(ClientCommands, TheEntityListingIsTheHostsOrACheatServers) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_AXIS);
  // The loopback address is what makes slot 1 the host's own player. Slot 0 counts as remote.
  svs.clients[1].netchan.remoteAddress.type = NA_LOOPBACK;
  // With no entities, a refused listing and a full one would print the same number of lines, so
  // the test insists on having some.
  ASSERT_GT(level.num_entities, 8);
  const struct {
    const char *who;
    int slot;
    bool cheats;
    bool listed;
  } cases[] = {
      {"a remote player without cheats", 0, false, false},
      {"a remote player with cheats", 0, true, true},
      {"the host's own player", 1, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.who);
    Dvar_SetBoolByName("sv_cheats", c.cheats);
    PrintCapture capture;
    Run(c.slot, "printentities");
    // Every slot below the entity count has its line, the first one the first slot's.
    EXPECT_EQ(capture.Count(", origin: "), c.listed ? level.num_entities : 0);
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // text's beginning.
    if (c.listed) {
      EXPECT_EQ(capture.Text().rfind("   0: '", 0), 0u) << capture.Text().substr(0, 80);
    }
    EXPECT_TRUE(Replies(c.slot).empty()) << "silently nothing, as for the entity count";
  }
}

// Only slots 0 and 1 can be watched: 2 is dead and 3 is the spectator himself. From 1, next passes
// both and wraps to 0; from 0, previous wraps down to 1. Starting from -1, next gives 1, as it
// does from 0. A team's bit in the mask shuts that team out, and with nobody else left the
// followed client stays.
TEST_F(ClientCommands, FollowCyclingSkipsWhoCannotBeWatched) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_AXIS);
  Player(2, TEAM_ALLIES, SESS_STATE_DEAD);
  gentity *spectator = Player(3, TEAM_SPECTATOR, SESS_STATE_SPECTATOR);
  gclient_t *watcher = spectator->client;
  sv.state = SS_GAME;
  const struct {
    const char *line;
    int mask;
    int before;
    int after;
  } cases[] = {
      {"follownext", 0, -1, 1},
      {"follownext", 0, 1, 0},
      {"followprev", 0, 0, 1},
      {"followprev", 0, 1, 0},
      {"follownext", 1 << TEAM_AXIS, 0, 0},
      {"follownext", (1 << TEAM_AXIS) | (1 << TEAM_ALLIES), 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.line) + " from " + std::to_string(c.before));
    watcher->spectatingMask = c.mask;
    watcher->sess.followClient = c.before;
    Run(3, c.line);
    EXPECT_EQ(watcher->sess.followClient, c.after);
  }
  // Held to a client by the scripts, or playing: no cycling.
  watcher->sess.followClient = 0;
  watcher->spectatingMask = 0;
  // The mask is empty and slot 0 is followed, so only this client set by the scripts holds the
  // spectator back. The function is called directly to see its return value.
  watcher->sess.spectatorClient = 1;
  EXPECT_EQ(Cmd_FollowCycle_f(spectator, 1), 0);
  EXPECT_EQ(Cmd_FollowCycle_f(&g_entities[0], 1), 0);
  sv.state = SS_DEAD;
}

TEST_F(ClientCommands, OldMethodVotes) {
  // A running vote is published in configstrings, and CS_VOTE_TIME is read back below, so they
  // must exist first.
  SV_InitConfigstrings();
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_AXIS);
  Player(2, TEAM_SPECTATOR, SESS_STATE_SPECTATOR);
  // Each line is refused before a vote starts, so voteTime stays 0. A semicolon or a line break
  // would put a second command into the vote's string, and both are turned away.
  const struct {
    const char *line;
    const char *reply;
  } refused[] = {
      {"callvote map mp_x;quit", "GAME_INVALIDVOTESTRING"},
      {"callvote map ../../etc/x", "\x15the server doesn't have that map"},
      {"callvote map mp_nowhere", "\x15the server doesn't have that map"},
      {"callvote g_gametype \"tdm\nquit\"", "GAME_INVALIDGAMETYPE"},
      {"callvote clientkick 9", "GAME_CLIENTNOTONSERVER"},
      {"callvote clientkick x", "GAME_CLIENTNOTONSERVER"},
      {"callvote kick nobody", "GAME_CLIENTNOTONSERVER"},
      {"vote yes", "GAME_NOVOTEINPROGRESS"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.line);
    Run(0, r.line);
    EXPECT_EQ(Last(0), Msg(r.reply));
    EXPECT_EQ(level.voteTime, 0);
  }
  Run(0, "callvote dance");
  // The refusal is looked for as the oldest reply, so more lines may follow it.
  EXPECT_EQ(Replies(0).front(), Msg("GAME_INVALIDVOTESTRING"));
  Run(2, "callvote map_restart");
  EXPECT_EQ(Last(2), Msg("GAME_NOSPECTATORCALLVOTE"));

  Run(0, "callvote kick p1");
  EXPECT_EQ(Last(1), Msg("GAME_CALLEDAVOTE\x15p0"));
  // The name is resolved when the vote is called, and the command to run holds the slot number. A
  // later change of name cannot move the kick to someone else.
  EXPECT_STREQ(level.voteString, "clientkick \"1\"");
  EXPECT_STREQ(level.voteDisplayString, "GAME_VOTE_KICK\x15(1)p1");
  EXPECT_EQ(level.voteTime, level.time + 30000);
  // Calling a vote counts as the caller's own yes, which is why slot 0 is told below that it has
  // already voted.
  EXPECT_EQ(level.voteYes, 1);
  char cs[64];
  SV_GetConfigstring(CS_VOTE_TIME, cs, sizeof(cs));
  EXPECT_STREQ(cs, va("%i 77", level.time + 30000));
  Run(0, "callvote map_restart");
  EXPECT_EQ(Last(0), Msg("GAME_VOTEALREADYINPROGRESS"));
  // The rows build on each other. Slot 1's "Nope" counts as a no, so its later yes is refused and
  // the counts stay at 1 and 1.
  const struct {
    int slot;
    const char *line;
    const char *reply;
    int yes, no;
  } votes[] = {
      {0, "vote yes", "GAME_VOTEALREADYCAST", 1, 0},
      {2, "vote yes", "GAME_NOSPECTATORVOTE", 1, 0},
      {1, "vote Nope", "GAME_VOTECAST", 1, 1},
      {1, "vote yes", "GAME_VOTEALREADYCAST", 1, 1},
  };
  for (const auto &v : votes) {
    SCOPED_TRACE(v.line);
    Run(v.slot, v.line);
    EXPECT_EQ(Last(v.slot), Msg(v.reply));
    EXPECT_EQ(level.voteYes, v.yes);
    EXPECT_EQ(level.voteNo, v.no);
  }
  // Choices: y, Y and 1 are yes.
  for (const char *choice : {"y", "Yes", "1"}) {
    // Slot 1 has already voted, and while this bit is set a further vote would not count. Clearing
    // it lets the same slot try each spelling.
    g_clients[1].ps.eFlags &= ~0x100000;
    const int before = level.voteYes;
    Run(1, va("vote %s", choice));
    EXPECT_EQ(level.voteYes, before + 1) << choice;
  }
  // Three votes a connection.
  level.voteTime = 0;
  g_clients[0].sess.votesCalled = 3;
  Run(0, "callvote map_restart");
  EXPECT_EQ(Last(0), Msg("GAME_MAXVOTESCALLED"));
  // A kick by name names the highest matching slot.
  g_clients[0].sess.votesCalled = 0;
  // Slots 0 and 1 are both named p1 now. The lookup ignores case, so "P1" fits both, and slot 1 is
  // taken.
  I_strncpyz(g_clients[0].name, "p1", sizeof(g_clients[0].name));
  Run(0, "callvote tempBanUser P1");
  EXPECT_STREQ(level.voteString, "tempBanClient \"1\"");
}

TEST_F(ClientCommands, MapVotesFindTheMapInLooseFilesOrInFastFiles) {
  SV_InitConfigstrings();
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_AXIS);
  // Clears the running vote, the count of votes called and the old replies, so each call is judged
  // by its map alone. The limit of three votes would otherwise be reached within this test.
  // Returns whether a vote started.
  const auto called = [](const char *line) {
    level.voteTime = 0;
    g_clients[0].sess.votesCalled = 0;
    Replies(0);
    Run(0, line);
    return level.voteTime != 0;
  };
  // Loose files: the world this test loaded is a map; another name is not.
  EXPECT_TRUE(called("callvote map g_cmds_room"));
  EXPECT_STREQ(level.voteString, "map g_cmds_room");
  EXPECT_FALSE(called("callvote map mp_zoned"));
  EXPECT_EQ(Last(0), Msg("\x15the server doesn't have that map"));

  // Fast files: a map is its zone; its loose file does not count.
  const std::string base = Dvar_GetStringByName("fs_basepath");
  const std::string appData = Dvar_GetStringByName("fs_localAppData");
  ASSERT_FALSE(base.empty());
  ASSERT_FALSE(appData.empty());
  // Four letters of text are enough for a zone here: the vote looks for the file and does not read
  // it as a fast file.
  const auto zone = [](const std::string &path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "zone";
  };
  zone(base + "/zone/english/mp_zoned.ff");  // the sandbox's language
  zone(appData + "/usermaps/mp_own/mp_own.ff");
  Dvar_SetBoolByName("useFastFile", true);
  EXPECT_FALSE(called("callvote map g_cmds_room"));
  EXPECT_EQ(Last(0), Msg("\x15the server doesn't have that map"));
  EXPECT_TRUE(called("callvote map mp_zoned"));
  EXPECT_STREQ(level.voteString, "map mp_zoned");
  // A map of the players' own is found only while a mod runs; names that leave the folders never.
  EXPECT_FALSE(called("callvote map mp_own"));
  Dvar_SetStringByName("fs_game", "mods/own");
  EXPECT_TRUE(called("callvote map mp_own"));
  EXPECT_FALSE(called("callvote map ../mp_own/mp_own"));
  EXPECT_EQ(Last(0), Msg("\x15the server doesn't have that map"));
  // SetUp sets neither of these dvars, so the test returns them to where later ones expect them.
  Dvar_SetStringByName("fs_game", "");
  Dvar_SetBoolByName("useFastFile", false);
}

TEST_F(ClientCommands, TypemapVotes) {
  SV_InitConfigstrings();
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_AXIS);
  g_scrData.gametype.gameTypeCount = 2;
  I_strncpyz(g_scrData.gametype.list[0].name, "tdm", sizeof(g_scrData.gametype.list[0].name));
  I_strncpyz(g_scrData.gametype.list[0].displayName, "Team DM", sizeof(g_scrData.gametype.list[0].displayName));
  I_strncpyz(g_scrData.gametype.list[1].name, "dm", sizeof(g_scrData.gametype.list[1].name));
  I_strncpyz(g_scrData.gametype.list[1].displayName, "DM", sizeof(g_scrData.gametype.list[1].displayName));
  // The capitals matter: "tdm" must still count as the gametype already running, so the first row
  // reports no change.
  Dvar_SetStringByName("g_gametype", "TDM");
  const struct {
    const char *line;
    const char *reply;  // null: the vote runs
    const char *voteString;
  } cases[] = {
      {"callvote typemap tdm", "GAME_TYPEMAP_NOCHANGE", nullptr},
      {"callvote typemap sd", "GAME_INVALIDGAMETYPE", nullptr},
      {"callvote typemap tdm mp_nowhere", "\x15the server doesn't have that map", nullptr},
      {"callvote typemap dm", nullptr, "g_gametype dm; map_restart"},
      {"callvote g_gametype dm", nullptr, "g_gametype dm; map_restart"},
      {"callvote g_gametype d.m", "GAME_INVALIDGAMETYPE", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    level.voteTime = 0;
    g_clients[0].sess.votesCalled = 0;
    Run(0, c.line);
    if (c.reply) {
      EXPECT_EQ(Last(0), Msg(c.reply));
      EXPECT_EQ(level.voteTime, 0);
    } else {
      EXPECT_NE(level.voteTime, 0);
      EXPECT_STREQ(level.voteString, c.voteString);
    }
  }
  // The gametype list is global, so the two entries made here are hidden again.
  g_scrData.gametype.gameTypeCount = 0;
}

TEST_F(ClientCommands, NewMethodVotesLeaveItToTheScripts) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_AXIS);
  Dvar_SetBoolByName("g_oldVoting", false);
  Run(0, "callvote map_restart;quit");
  EXPECT_EQ(Last(0), Msg("GAME_INVALIDVOTESTRING"));
  // Two players are set up but only one is counted, which is too few for a vote.
  level.numConnectedClients = 1;
  Run(0, "callvote map_restart");
  EXPECT_EQ(Last(0), Msg("GAME_VOTINGNOTENOUGHPLAYERS"));
  // The count is still 1, yet the reply changes, so the switch for voting is checked before the
  // number of players.
  Dvar_SetBoolByName("g_allowVote", false);
  Run(0, "callvote map_restart");
  EXPECT_EQ(Last(0), Msg("GAME_VOTINGNOTENABLED"));
}

}  // namespace

namespace {

TEST_F(ClientCommands, FogTextSetsTheSnapshotCullDistance) {
  SV_InitConfigstrings();
  // The second number becomes the cull distance only in the full line of seven numbers whose third
  // is 1. Otherwise the distance is M_FLT_MAX, which culls nothing. The text itself is stored
  // unchanged in each case, even when it holds no numbers.
  const struct {
    const char *text;
    float cull;
  } cases[] = {
      {"100 2000 1 0.5 0.5 0.5 0", 2000.0f},
      {"100 2000 0.5 0.5 0.5 0.5 0", M_FLT_MAX},
      {"100 2000 1 0.5 0.5", M_FLT_MAX},
      {"fog", M_FLT_MAX},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    G_SetFogText(c.text);
    EXPECT_EQ(level.fogCullDist, c.cull);
    // The server compares squared distances: 2000 becomes 4000000. M_FLT_MAX is kept as it is,
    // since its square would overflow.
    EXPECT_EQ(sv_entityCullDistSq, c.cull == M_FLT_MAX ? M_FLT_MAX : c.cull * c.cull);
    char stored[64];
    SV_GetConfigstring(CS_FOGVARS, stored, sizeof(stored));
    EXPECT_STREQ(stored, c.text);
  }
  // This global outlasts the test, so culling is switched off again.
  sv_entityCullDistSq = M_FLT_MAX;
}

}  // namespace
