// The operator's console commands on a running in-process server: status listings, the kick and
// ban family, user dumps, console chat, in-place restarts and the map rotation. Client slots are set
// up directly, as joining would leave them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/game_start_fixture.h"
#include "fixtures/print_capture.h"
#include "server/server.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each case fills slots with Client, passes a command line to Run and then checks four kinds of
// result: the printed text, the slot's state, the reliable commands queued for a client, and the
// ban records. SetUp spawns a real server first and clears the slots afterwards, so a case starts
// with no players. The slots, the game clients and the dvars are globals that outlive a case,
// which is why both SetUp and TearDown reset them.
class ServerConsole : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts();
    // Both maps hold the same room under different names, so the rotation cases can tell from
    // mapname alone which one was loaded.
    members.push_back(MapMember("cc_room", fixtures::GameStartRoom()));
    members.push_back(MapMember("cc_other", fixtures::GameStartRoom()));
    StartFiles(members);
    SV_Init();
    Dvar_RegisterBool("sv_running", false, DVAR_ROM, "Server is running");
    // Cases run as a listen server unless they say otherwise; the chat case depends on this for
    // its first check.
    Dvar_SetInt(com_dedicated, 0);
    Dvar_RegisterString("com_playerProfile", "tester", DVAR_NOFLAG, "Player profile");
    // A map start keeps the clients it finds and connects them again: an earlier case's players
    // are not this case's.
    for (sv_client_t &cl : svs.clients) cl.state = CS_FREE;
    SV_SpawnServer("cc_room");
    mapLoaded_ = true;  // the base tear-down unloads the world the spawn loaded
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running"));
    ASSERT_EQ(sv.state, SS_GAME);
    // This has to follow the spawn. It wipes names, GUIDs, pings and address bytes, including the
    // two middle address bytes that Client never writes.
    for (sv_client_t &cl : svs.clients) memset(&cl, 0, sizeof(cl));
    memset(svs.tempBans, 0, sizeof(svs.tempBans));
    // A fixed time makes the printed message ages exact and leaves room to subtract from it, as
    // with the 1500 ms of the slow client.
    svs.time = 50000;
  }
  void TearDown() override {
    // The slots were filled by hand and have no connection behind them, so they are freed before
    // the shutdown runs.
    for (sv_client_t &cl : svs.clients) cl.state = CS_FREE;
    SV_Shutdown("EXE_SERVERSHUTDOWN");
    // The chat case sets this to 1; putting it back keeps that value from reaching a later case.
    Dvar_SetInt(com_dedicated, 0);
    GameStartTest::TearDown();
  }
  // A slot as joining leaves it: name, GUID, address and the game's entity and client.
  sv_client_t &Client(int n, const char *name, int guid, sv_client_state_t state = CS_ACTIVE,
                      net_address_type_t type = NA_IP) {
    // The slot is not cleared here. A second call for the same number revives a kicked slot but
    // keeps what it does not set, such as the ping.
    sv_client_t &cl = svs.clients[n];
    cl.state = state;
    I_strncpyz(cl.name, name, sizeof(cl.name));
    I_strncpyz(cl.userinfo, va("\\name\\%s", name), sizeof(cl.userinfo));
    cl.guid = guid;
    cl.netchan.remoteAddress.type = type;
    cl.netchan.remoteAddress.ip[0] = 10;
    // Every slot gets a host of its own, so bans by address can tell players apart: slot 3 is
    // 10.0.0.4.
    cl.netchan.remoteAddress.ip[3] = static_cast<uint8_t>(n + 1);
    // The port is kept in network byte order, hence the swap; slot 3 shows up in the listing as
    // 28963.
    cl.netchan.remoteAddress.port = BigShort(static_cast<int16_t>(28960 + n));
    cl.netchan.qport = 1000 + n;
    cl.rate = 25000;
    cl.lastPacketTime = svs.time - 40;
    // Entity and game client share the slot's index. The listings show the score and team set in
    // g_clients, so a case changes them there and not in the slot.
    cl.gameEntity = &g_entities[n];
    g_entities[n].client = &g_clients[n];
    g_clients[n].sess.score = 0;
    g_clients[n].sess.sessionTeam = TEAM_FREE;
    return cl;
  }
  static std::string Run(const std::string &line) {
    // The capture lasts for this one command, so text printed by SetUp or by an earlier command is
    // never part of the result.
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, line.c_str());
    return capture.Text();
  }
  static std::string LastCommand(int n) { return fixtures::LastReliableCommand(n); }
  // A missing file reads as an empty string, so a check against "" accepts both no file and an
  // empty one.
  std::string BanFile() {
    const std::string path = box_.base + "/main/ban.txt";
    return vkfixture::FileExists(path) ? vkfixture::ReadWholeFile(path) : "";
  }
};

TEST_F(ServerConsole, StatusAndTeamStatusLayOutEveryKindOfSlot) {
  Client(0, "host", 0, CS_ACTIVE, NA_LOOPBACK).ping = 0;
  // A slot that is not yet active shows its state in the ping column, CNCT here and ZMBI for the
  // next one, instead of a number.
  Client(1, "^1Red^7Fox", 4242, CS_CONNECTED);
  Client(2, "Gone", 7, CS_ZOMBIE);
  sv_client_t &lagger = Client(3, "Lagger", 99, CS_ACTIVE);
  // This ping is wider than its four columns; the listing must limit it to 9999 or the rest of the
  // row would shift.
  lagger.ping = 123456;
  lagger.lastPacketTime = svs.time - 1500;
  g_clients[3].sess.score = 17;
  g_clients[3].sess.sessionTeam = TEAM_ALLIES;

  // The whole text is compared, so column widths count too. Names are padded by their visible
  // characters: "RedFox" has 6, so 9 spaces fill the 15 columns whatever its colour codes add. The
  // ^7 after each name ends its colour.
  const std::string status = Run("status");
  EXPECT_EQ(status, "map: cc_room\n"
                    "num score ping guid       name            lastmsg address               qport  rate\n"
                    "--- ----- ---- ---------- --------------- ------- --------------------- ------ -----\n"
                    "  0     0    0      0 host^7                 40 loopback                1000 25000\n"
                    "  1     0 CNCT   4242 ^1Red^7Fox^7               40 10.0.0.2:28961          1001 25000\n"
                    "  2     0 ZMBI      7 Gone^7                 40 10.0.0.3:28962          1002 25000\n"
                    "  3    17 9999     99 Lagger^7             1500 10.0.0.4:28963          1003 25000\n"
                    "\n");
  const std::string team = Run("teamstatus");
  EXPECT_THAT(team, HasSubstr("num score ping guid       name            team lastmsg address"));
  EXPECT_THAT(team, HasSubstr("--- ----- ---- ---------- --------------- ---- ------- ----"));
  // The added team column holds the team's number, 2 for TEAM_ALLIES.
  EXPECT_THAT(team,
              HasSubstr("  3    17 9999     99 Lagger^7             2    1500 10.0.0.4:28963          1003 25000\n"));
}

TEST_F(ServerConsole, TheKickFamilyDropsBansTemporarilyAndSparesTheHost) {
  // Names match without regard to colour codes or case, so "^2Alpha" and "alpha" find the same
  // player. The onlykick and clientkick forms drop without a ban, and the two ban forms differ in
  // their text.
  struct Case {
    const char *line;
    int slot;
    const char *printed;  // "" for no ban message
    bool banned;
  } cases[] = {
      {"kick ^2Alpha", 1, "Alpha (guid 501) was kicked.\n", true},
      {"tempBanUser alpha", 1, "Alpha (guid 501) was kicked.\n", true},
      {"onlykick Alpha", 1, "", false},
      {"clientkick 1", 1, "", false},
      {"tempBanClient 1", 1, "Alpha (guid 501) was kicked by the server\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // Every case kicks the same GUID at the same address. A ban left by the case before would make
    // the cases that expect none fail.
    memset(svs.tempBans, 0, sizeof(svs.tempBans));
    Client(0, "host", 0, CS_ACTIVE, NA_LOOPBACK);
    Client(1, "^2Alpha", 501);
    const std::string out = Run(c.line);
    EXPECT_EQ(svs.clients[c.slot].state, CS_ZOMBIE);
    // Client left this at 40 ms before svs.time, so equality shows that the drop itself wrote it.
    EXPECT_EQ(svs.clients[c.slot].lastPacketTime, svs.time);
    if (c.printed[0]) EXPECT_THAT(out, HasSubstr(c.printed));
    else EXPECT_THAT(out, Not(HasSubstr("was kicked")));
    EXPECT_EQ(SV_IsTemporarilyBanned(svs.clients[1].netchan.remoteAddress, 501), c.banned ? 1 : 0);
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
  }
  // The host's own client is only told it cannot be kicked.
  fixtures::ClearReliableCommands(0);
  Run("clientkick 0");
  EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
  // The queue was cleared beforehand, so this text can only come from the command just run.
  EXPECT_EQ(LastCommand(0), "e \"EXE_CANNOTKICKHOSTPLAYER\"");
}

// The word "all" is first tried as a player's name, which explains the "not on the server" line in
// a command that then succeeds. It is recognised in any case, and it also reaches clients that are
// still connecting.
TEST_F(ServerConsole, KickAllLooksTheNameUpFirstAndKicksEveryoneButTheHost) {
  Client(0, "host", 0, CS_ACTIVE, NA_LOOPBACK);
  Client(1, "one", 11);
  Client(2, "two", 12, CS_CONNECTED);
  const std::string out = Run("kick ALL");
  EXPECT_THAT(out, HasSubstr("Player ALL is not on the server\n"));
  EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
  EXPECT_EQ(svs.clients[1].state, CS_ZOMBIE);
  EXPECT_EQ(svs.clients[2].state, CS_ZOMBIE);
  EXPECT_EQ(SV_IsTemporarilyBanned(svs.clients[1].netchan.remoteAddress, 11), 0) << "kicking all bans nobody";
  // A zombie is not kicked again: its grace time runs on.
  svs.clients[1].lastPacketTime = svs.time - 500;
  // A second drop would move the time to svs.time, 50000. That it stays at 49500 shows the slot
  // was passed over.
  Run("onlykick all");
  EXPECT_EQ(svs.clients[1].lastPacketTime, svs.time - 500);
}

TEST_F(ServerConsole, AKickBansTheKickedPlayerOnlyNotOthersOfTheSameGuid) {
  // On a LAN the GUID is made of the name's first four letters: both are "Play".
  Client(1, "Player1", 0x79616c50);
  // The GUID holds the letters lowest byte first: 0x50 is P, 0x6c l, 0x61 a and 0x79 y. The two
  // names differ only after those four.
  Client(2, "Playground", 0x79616c50);
  Run("kick Player1");
  EXPECT_EQ(svs.clients[1].state, CS_ZOMBIE);
  EXPECT_EQ(svs.clients[2].state, CS_ACTIVE);
  EXPECT_EQ(SV_IsTemporarilyBanned(svs.clients[1].netchan.remoteAddress, 0x79616c50), 1);
  // Another port of the kicked player's host is the same player.
  net_address_t otherPort = svs.clients[1].netchan.remoteAddress;
  otherPort.port = 1;
  EXPECT_EQ(SV_IsTemporarilyBanned(otherPort, 0x79616c50), 1);
  EXPECT_EQ(SV_IsTemporarilyBanned(svs.clients[2].netchan.remoteAddress, 0x79616c50), 0);
}

TEST_F(ServerConsole, ArgumentsAndSlotsAreCheckedWithTheirMessages) {
  Client(1, "one", 11);
  // Each entry gives the complete output. "1x" must be refused and not read as 1, which is a slot
  // in use. The eleven-digit number is limited to 1000000 before it is reported, so it cannot wrap
  // round to a valid slot.
  struct Case {
    const char *line;
    const char *printed;
  } cases[] = {
      {"kick", "Usage: kick <player name>\nkick all = kick everyone\n"},
      {"onlykick a b", "Usage: onlykick <player name>\nonlykick all = kick everyone\n"},
      {"clientkick", "Usage: clientkick <client number>\n"},
      {"tempBanClient 1 2", "Usage: tempBanClient <client number>\n"},
      {"clientkick 1x", "Bad slot number: 1x\n"},
      {"clientkick 99999999999", "Bad client slot: 1000000\n"},
      {"clientkick 5", "Client 5 is not active\n"},
      {"kick nobody", "Player nobody is not on the server\n"},
      {"banUser", "Usage: banUser <player name>\n"},
      {"banClient", "Usage: banClient <client number>\n"},
      {"unbanUser", "Usage: unbanUser <player name>\n"},
      {"dumpuser", "Usage: dumpuser <player name>\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.printed);
  }
  // Several refused lines carry this player's number, such as "tempBanClient 1 2", and none of
  // them may have acted on it.
  EXPECT_EQ(svs.clients[1].state, CS_ACTIVE);
  // A stopped server answers each command that needs it with the same text.
  Dvar_SetBoolByName("sv_running", false);
  for (const char *line : {"status", "kick one", "clientkick 1", "map_restart", "fast_restart", "dumpuser one"})
    EXPECT_EQ(Run(line), "Server is not running.\n") << line;
  // Only the flag was changed and the world is still loaded, so it is set back before TearDown
  // shuts the server down.
  Dvar_SetBoolByName("sv_running", true);
}

TEST_F(ServerConsole, BansGoIntoTheBanFileAndComeOutByName) {
  Client(0, "host", 0, CS_ACTIVE, NA_LOOPBACK);
  Client(1, "^3Cheater", 9001);
  Client(2, "Zero", 0);
  // This name equals slot 1's apart from case and colour. Banning by name takes the first match,
  // so this player stays until banned by number.
  Client(3, "cheater", 9002);
  EXPECT_THAT(Run("banUser Cheater"), Not(HasSubstr("banned")));
  EXPECT_EQ(svs.clients[1].state, CS_ZOMBIE);
  // The line holds the GUID and the name without its colour code, and ends in a carriage return
  // and a line feed.
  EXPECT_EQ(BanFile(), "9001 Cheater\r\n");
  EXPECT_EQ(SV_IsPermanentlyBanned(9001), 1);
  // 900 is the beginning of 9001; the check must compare whole numbers, not leading digits.
  EXPECT_EQ(SV_IsPermanentlyBanned(900), 0);
  EXPECT_EQ(SV_IsPermanentlyBanned(0), 0);

  // A GUID of 0 identifies nobody, so the ban is refused and the player is not dropped either.
  EXPECT_THAT(Run("banClient 2"), HasSubstr("Can't ban user, GUID is 0\n"));
  EXPECT_EQ(svs.clients[2].state, CS_ACTIVE);
  // The banned GUID returns under a new name. The ban is matched by GUID, so no second line is
  // written and the player is not kicked.
  Client(1, "Again", 9001);
  EXPECT_THAT(Run("banClient 1"), HasSubstr("This GUID (9001) is already banned\n"));
  EXPECT_EQ(svs.clients[1].state, CS_ACTIVE);
  fixtures::ClearReliableCommands(0);
  Run("banClient 0");
  EXPECT_EQ(LastCommand(0), "e \"EXE_CANNOTKICKHOSTPLAYER\"");
  EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
  Run("banClient 3");
  EXPECT_EQ(BanFile(), "9001 Cheater\r\n9002 cheater\r\n");

  // One unban removes every line whose name matches in any case, here the entries of two different
  // GUIDs.
  EXPECT_THAT(Run("unbanUser CHEATER"), HasSubstr("unbanned 2 user(s) named CHEATER\n"));
  EXPECT_EQ(BanFile(), "");
  EXPECT_THAT(Run("unbanUser Cheater"), HasSubstr("no banned user has name Cheater\n"));
  EXPECT_EQ(SV_IsPermanentlyBanned(9001), 0);
}

TEST_F(ServerConsole, UnbanMatchesTheWholeNameOnly) {
  // The lines mix both line endings and extra spaces before a name. "Bobby" is longer and "Bo"
  // shorter than the name asked for, so a prefix match in either direction would remove too much.
  vkfixture::WriteFile(box_.base + "/main/ban.txt", "1 Bob\r\n2 Bobby\r\n3   bob\n4 Bo\r\n");
  EXPECT_THAT(Run("unbanUser bob"), HasSubstr("unbanned 2 user(s) named bob\n"));
  EXPECT_EQ(BanFile(), "2 Bobby\r\n4 Bo\r\n");
}

TEST_F(ServerConsole, TheTemporaryTableTakesAFreeEntryElseTheOldest) {
  net_address_t from{};
  from.type = NA_IP;
  // Entry i gets time 1000 + i, except entry 5 with 1000 - 500 = 500, which makes it the oldest in
  // a full table.
  for (int i = 0; i < MAX_TEMP_BANS; ++i) svs.tempBans[i] = {100 + i, 1000 + (i == 5 ? -500 : i), from};
  EXPECT_EQ(SV_FindTempBanSlot(), 5);
  // A GUID of 0 marks a free entry. Entry 9 is then taken although its time, 1009, is far from the
  // oldest.
  svs.tempBans[9].guid = 0;
  EXPECT_EQ(SV_FindTempBanSlot(), 9);
  // The ban holds for sv_kickBanTime seconds.
  memset(svs.tempBans, 0, sizeof(svs.tempBans));
  svs.tempBans[0] = {77, svs.time, from};
  // The ban starts at 50000 and lasts 300 s, so it still holds at 350000 and is over at 350001.
  // The limit itself counts as banned.
  svs.time += 300 * 1000;
  EXPECT_EQ(SV_IsTemporarilyBanned(from, 77), 1);
  svs.time += 1;
  EXPECT_EQ(SV_IsTemporarilyBanned(from, 77), 0);
}

TEST_F(ServerConsole, DumpUserShowsTheUserInfoWithItsPasswordMasked) {
  sv_client_t &cl = Client(1, "Dana", 5);
  I_strncpyz(cl.userinfo, "\\name\\Dana\\password\\s3cret\\rate\\25000", sizeof(cl.userinfo));
  const std::string out = Run("dumpuser Dana");
  EXPECT_THAT(out, HasSubstr("userinfo\n--------\n"));
  EXPECT_THAT(out, HasSubstr("Dana"));
  // The password has six characters and the mask at least eight, so the mask does not follow its
  // length.
  EXPECT_THAT(out, HasSubstr("********"));
  EXPECT_THAT(out, Not(HasSubstr("s3cret")));
  EXPECT_THAT(cl.userinfo, HasSubstr("s3cret")) << "the slot keeps its own user info";
}

TEST_F(ServerConsole, SayAndTellSpeakForTheConsoleOnADedicatedServer) {
  Client(1, "one", 11);
  Client(2, "two", 12);
  fixtures::ClearReliableCommands(1);
  Run("say hello");
  EXPECT_EQ(LastCommand(1), "") << "a listen server has no console chat";
  Dvar_SetInt(com_dedicated, 1);
  // The chat commands are added once the dvar says the server is dedicated; the first "say" above
  // ran with neither in place.
  SV_AddDedicatedCommands();
  // The console shows the line the players get.
  EXPECT_THAT(Run("say hello   there"), HasSubstr("console: hello there\n"));
  // The literal is split after \x15 because a hex escape takes in every hex digit that follows,
  // and the c of "console" is one. The run of spaces in the input became one, as the message is
  // joined again from its arguments.
  EXPECT_EQ(LastCommand(1), "h \"\x15"
                            "console: hello there\"");
  EXPECT_EQ(LastCommand(2), "h \"\x15"
                            "console: hello there\"");
  Run("say \"quoted words\"");
  // The quotes are removed on the way; kept, they would end the quoted argument of the command
  // sent to the client.
  EXPECT_EQ(LastCommand(1), "h \"\x15"
                            "console: quoted words\"");
  fixtures::ClearReliableCommands(1);
  fixtures::ClearReliableCommands(2);
  EXPECT_THAT(Run("tell 2 just you"), HasSubstr("console: just you\n"));
  EXPECT_EQ(LastCommand(2), "h \"\x15"
                            "console: just you\"");
  EXPECT_EQ(LastCommand(1), "");
  // Too few arguments, a bad number and a slot that is not in the game send nothing.
  const int before = fixtures::ReliableSequence(2);
  for (const char *line : {"tell 2", "tell x2 hi", "tell 7 hi", "tell 64 hi"}) Run(line);
  EXPECT_EQ(fixtures::ReliableSequence(2), before);
}

TEST_F(ServerConsole, SetPerkSetsTheNamedPerksBit) {
  Client(1, "one", 11);
  g_clients[1].ps.perks = 0;
  Run("setPerk one specialty_nosuch");
  EXPECT_EQ(g_clients[1].ps.perks, 0);
  // The name is taken from the table at the bit's own index, so the case checks that a name's
  // place in the table is its bit number in the mask.
  const std::string name = bg_perkNames[PERK_BIT_LONGERSPRINT];
  Run("setPerk one " + name);
  EXPECT_EQ(g_clients[1].ps.perks, 1 << PERK_BIT_LONGERSPRINT);
}

TEST_F(ServerConsole, AFastRestartRunsOncePerFrame) {
  Client(1, "one", 11);
  const int id = Dvar_GetIntByName("sv_serverid");
  Run("fast_restart");
  const int once = Dvar_GetIntByName("sv_serverid");
  // The count wraps inside its four bits and never carries into the rest: an id ending in 0xF goes
  // on to one ending in 0x0 with the upper bits unchanged.
  EXPECT_EQ(once, (id & ~0xF) | ((id + 1) & 0xF)) << "the low four bits count restarts";
  EXPECT_EQ(LastCommand(1), "B");
  EXPECT_EQ(sv.state, SS_GAME);
  EXPECT_EQ(sv_restarting, 0);
  Run("fast_restart");
  EXPECT_EQ(Dvar_GetIntByName("sv_serverid"), once) << "a second restart in the same frame is ignored";
  // svs.time has not moved since the first restart, which is how the second was recognised as the
  // same frame. Any case that restarts again has to advance it.
  svs.time += 50;
  Run("fast_restart");
  EXPECT_EQ(Dvar_GetIntByName("sv_serverid"), (once & ~0xF) | ((once + 1) & 0xF));
}

TEST_F(ServerConsole, TheRotationAlternatesItsPairsAndStartsOver) {
  // The fixture's content has one game type; the second pair names it in another case.
  const char *rotation = "gametype gstest map cc_other gametype GSTEST map cc_room";
  Dvar_SetStringByName("sv_mapRotation", rotation);
  // An empty current rotation makes the command start from the full one. Each run then takes one
  // pair off the front and stores the rest here.
  Dvar_SetStringByName("sv_mapRotationCurrent", "");
  const std::string first = Run("map_rotate");
  // Both settings are printed before the current one is refilled, so the first run shows it empty.
  EXPECT_THAT(first, HasSubstr(std::string("map_rotate...\n\n\"sv_mapRotation\" is:\"") + rotation +
                               "\"\n\n\"sv_mapRotationCurrent\" is:\"\"\n\n"));
  EXPECT_THAT(first, HasSubstr("Setting g_gametype: gstest.\nSetting map: cc_other.\n"));
  // The remainder is stored as it stood after the last token read, including its leading space.
  EXPECT_STREQ(Dvar_GetStringByName("sv_mapRotationCurrent"), " gametype GSTEST map cc_room");
  EXPECT_STREQ(Dvar_GetStringByName("mapname"), "cc_other");
  const std::string second = Run("map_rotate");
  EXPECT_THAT(second, HasSubstr("Setting g_gametype: GSTEST.\nSetting map: cc_room.\n"));
  EXPECT_STREQ(Dvar_GetStringByName("sv_mapRotationCurrent"), "");
  EXPECT_STREQ(Dvar_GetStringByName("mapname"), "cc_room");
  const std::string third = Run("map_rotate");
  EXPECT_THAT(third, HasSubstr("Setting g_gametype: gstest.\nSetting map: cc_other.\n"));
  EXPECT_STREQ(Dvar_GetStringByName("mapname"), "cc_other");
}

TEST_F(ServerConsole, TheRotationsEdgesForceAFastRestartAndItsMapIsOneArgument) {
  struct Case {
    const char *rotation;
    const char *printed;
  } cases[] = {
      {"gametype dm map", "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.\n"},
      {"gametype", "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.\n"},
      {"bogus", "Unknown keyword 'bogus' in sv_mapRotation.\nNo map specified in sv_mapRotation - forcing "
                "map_restart.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotation);
    Dvar_SetStringByName("sv_mapRotation", c.rotation);
    // A remainder left here would be used up before the case's own rotation was read.
    Dvar_SetStringByName("sv_mapRotationCurrent", "");
    const int id = Dvar_GetIntByName("sv_serverid");
    // A fast restart is ignored within the same frame, so time has to move on between the cases.
    svs.time += 50;
    EXPECT_THAT(Run("map_rotate"), HasSubstr(c.printed));
    EXPECT_EQ(Dvar_GetIntByName("sv_serverid"), (id & ~0xF) | ((id + 1) & 0xF)) << "a fast restart ran";
  }
  // Console text in the map's token stays part of the name.
  Dvar_RegisterInt("cc_injected", 0, 0, 1, DVAR_NOFLAG, "");
  // The semicolon normally separates console commands. If the name were pasted unquoted into a
  // command line, the second half would run and set cc_injected to 1.
  Dvar_SetStringByName("sv_mapRotation", "map \"nosuch;set cc_injected 1\"");
  Dvar_SetStringByName("sv_mapRotationCurrent", "");
  const std::string out = Run("map_rotate");
  EXPECT_THAT(out, HasSubstr("Can't find map maps/mp/nosuch;set cc_injected 1.d3dbsp\n"));
  EXPECT_EQ(Dvar_GetIntByName("cc_injected"), 0);
  // A rotation is a setting of any length: a map token longer than the command's room names the
  // map by the first part the map command reads, as a shorter one does, and does not drop.
  for (const size_t length : {size_t{1016}, size_t{1017}, size_t{1100}}) {
    SCOPED_TRACE(length);
    Dvar_SetStringByName("sv_mapRotation", ("map " + std::string(length, 'm')).c_str());
    Dvar_SetStringByName("sv_mapRotationCurrent", "");
    // All three lengths give the same name, cut to MAX_QPATH - 1 characters, which leaves one
    // place for the terminator.
    EXPECT_THAT(Run("map_rotate"),
                HasSubstr("Can't find map maps/mp/" + std::string(MAX_QPATH - 1, 'm') + ".d3dbsp\n"));
  }
}

TEST_F(ServerConsole, InfoListingsAndQuietCommands) {
  EXPECT_THAT(Run("serverinfo"), HasSubstr("Server info settings:\n"));
  EXPECT_THAT(Run("serverinfo"), HasSubstr("mapname"));
  EXPECT_THAT(Run("systeminfo"), HasSubstr("System info settings:\n"));
  EXPECT_THAT(Run("systeminfo"), HasSubstr("sv_serverid"));
  // The whole output must be empty, so an "unknown command" answer would fail here as well.
  EXPECT_EQ(Run("heartbeat"), "");
  EXPECT_EQ(Run("gameCompleteStatus"), "");
}

}  // namespace
