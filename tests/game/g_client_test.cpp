// Game clients without scripts: name cleaning, the join password, bad user info, the spawn's
// reset, view-angle and command-time clamps, inactivity, spectators, compass packing, the voice
// rule, ranks, votes and the game log's prefixes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fixtures/core_setup.h"
#include "fixtures/drop_error.h"
#include "fixtures/game_start_fixture.h"
#include "fixtures/game_world_fixture.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// The cases run on a loaded room with eight client slots and no scripts. The helpers build on each
// other: Connect fills a server slot and runs ClientConnect, Spectator adds ClientBegin, and
// Player goes on to a spawn in play and one frame end.
class GameClients : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    SpineTestInitCommandsAndDvars();
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "g_clients_room");
    G_RegisterDvars();
    Dvar_SetIntByName("sv_maxclients", 8);
    ASSERT_EQ(Dvar_GetIntByName("sv_maxclients"), 8);
    // The dvars the cases change start from their defaults.
    for (const char *name : {"g_password", "g_inactivity", "g_voteAbstainWeight", "g_logTimeStampInSeconds",
                             "voice_global", "voice_deadChat", "voice_localEcho"})
      Dvar_SetFromStringByName(name, Dvar_DisplayableResetValue(Dvar_FindVar(name)));
    fixtures::ResetServerClients();
    // These arrays are globals that outlive a test. One case marks all the sentients as taken, and
    // without this reset the next connect would end in a drop error.
    for (client_public_t &pub : g_clientPublic) pub = {};
    for (sentient_t &s : g_sentients) s = {};
    level.maxclients = 8;
    // Entity i belongs to client i, and the tests reach the client through the entity. A new
    // entity pool needs the same step again.
    for (int i = 0; i < 8; ++i) g_entities[i].client = &g_clients[i];
    // Starting at 10000 leaves room for times in the past: the oldest one used, 5000 ms back, is
    // still positive.
    level.time = 10000;
  }
  // A slot with a user info, connected through the game; the refusal text or "".
  std::string Connect(int n, const std::string &userinfo, bool remote = true) {
    fixtures::SetServerClient(n, userinfo.c_str(), remote);
    const char *refusal = ClientConnect(n, 0);
    return refusal ? refusal : "";
  }
  // A connected client that entered the world: a spectator.
  gentity *Spectator(int n, const std::string &name) {
    EXPECT_EQ(Connect(n, "\\name\\" + name), "");
    ClientBegin(n);
    return &g_entities[n];
  }
  // A connected player in play at the origin.
  gentity *Player(int n, int team = TEAM_ALLIES, const float *origin = nullptr) {
    // The state and team are set after ClientBegin, as connecting makes a spectator, and before
    // ClientSpawn, which keeps the session and picks the contents by its state. The health must be
    // there before the frame end copies it into the player state.
    EXPECT_EQ(Connect(n, "\\name\\p" + std::to_string(n)), "");
    ClientBegin(n);
    gentity *ent = &g_entities[n];
    ent->client->sess.sessionState = SESS_STATE_PLAYING;
    ent->client->sess.sessionTeam = team;
    ent->health = 100;
    const float here[3] = {0.0f, 0.0f, 0.0f};
    const float angles[3] = {0.0f, 0.0f, 0.0f};
    ClientSpawn(ent, origin ? origin : here, angles);
    // The frame end gives the movement its health and gravity.
    ClientEndFrame(ent);
    return ent;
  }
  // All other fields stay zero. The move is stored as a signed byte, so 127 is the strongest
  // forward push the tests can give.
  static usercmd_t Command(int serverTime, int buttons = 0, int forward = 0) {
    usercmd_t cmd{};
    cmd.serverTime = serverTime;
    cmd.buttons = buttons;
    cmd.forwardmove = static_cast<int8_t>(forward);
    return cmd;
  }
  static std::string LastCommand(int n) { return fixtures::LastReliableCommand(n); }
};

// Leading spaces go, a run of five inner spaces shrinks to three, and colour codes and a lone
// closing caret are dropped. If nothing is left, the name becomes "UnnamedPlayer". The 40 digits
// are cut to 31, which leaves the last of the 32 bytes for the terminator.
TEST(ClientCleanName, ColourCodesSpacesAndLength) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"  Player", "Player"},
      {"^1Red^7Man", "RedMan"},
      {"Trailing^", "Trailing"},
      {"a     b", "a   b"},
      {"a   b", "a   b"},
      {"     ", "UnnamedPlayer"},
      {"^1^2^3", "UnnamedPlayer"},
      {"", "UnnamedPlayer"},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    char out[32];
    // Filling the buffer first makes a missing terminator or an unwritten result show up in the
    // comparison.
    memset(out, 'x', sizeof(out));
    ClientCleanName(c.in, out, sizeof(out));
    EXPECT_STREQ(out, c.out);
  }
}

// The word "none" turns the password off in any mix of case, while a real password must match in
// case too. The last two rows give the same empty password and differ only in remote, so it is the
// local connection that lets the player in.
TEST_F(GameClients, TheJoinPasswordIsExactUnlessNoneOrLocal) {
  const struct {
    const char *password;
    const char *given;
    bool remote;
    bool admitted;
  } cases[] = {
      {"", "", true, true},
      {"none", "", true, true},
      {"NoNe", "whatever", true, true},
      {"secret", "secret", true, true},
      {"secret", "Secret", true, false},
      {"secret", "", true, false},
      {"secret", "", false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.password) + " / " + c.given);
    Dvar_SetStringByName("g_password", c.password);
    const std::string refusal = Connect(2, std::string("\\name\\p\\password\\") + c.given, c.remote);
    EXPECT_EQ(refusal, c.admitted ? "" : "GAME_INVALIDPASSWORD");
    EXPECT_EQ(g_entities[2].inuse != 0, c.admitted);
    // A refused client is left in the connecting state as well, so connected doesn't tell whether
    // he was admitted; the entity's inuse does.
    EXPECT_EQ(g_clients[2].connected, CON_CONNECTING);
    // Slot 2 is used by all the rows, so an admitted client has to leave before the next one
    // connects.
    if (g_entities[2].inuse) ClientDisconnect(2);
  }
}

TEST_F(GameClients, ConnectPreparesASpectatorWithASentient) {
  ASSERT_EQ(Connect(3, "\\name\\^2Bob\\clanAbbrev\\ABCDEFGHIJ\\cg_predictItems\\1"), "");
  const gclient_t &client = g_clients[3];
  const gentity &ent = g_entities[3];
  EXPECT_EQ(client.connected, CON_CONNECTING);
  EXPECT_EQ(client.sess.sessionState, SESS_STATE_SPECTATOR);
  EXPECT_EQ(client.sess.spectatorClient, -1);
  EXPECT_EQ(client.sess.followClient, -1);
  EXPECT_EQ(client.sess.killCamEntity, -1);
  EXPECT_EQ(client.ps.clientNum, 3);
  EXPECT_EQ(client.ps.corpseIndex, -1);
  EXPECT_EQ(ent.s.clientNum, 3);
  EXPECT_STREQ(client.name, "Bob");
  // Ten letters are cut to seven, while the name loses its colour code "^2".
  EXPECT_STREQ(client.clanAbbrev, "ABCDEFG");
  EXPECT_EQ(client.predictItems, 1);
  ASSERT_NE(ent.sentient, nullptr);
  EXPECT_EQ(ent.sentient->ent, &ent);
  EXPECT_EQ(ent.sentient->range, 8192.0f);
  EXPECT_EQ(g_clientPublic[3].active, 1);
  EXPECT_STREQ(g_clientPublic[3].name, "Bob");
  EXPECT_EQ(level.numConnectedClients, 1);
  ClientBegin(3);
  EXPECT_EQ(client.connected, CON_CONNECTED);
  EXPECT_EQ(client.ps.pm_type, PM_SPECTATOR);

  // Disconnecting frees the entity but leaves the client pointer, and clears the names.
  ClientDisconnect(3);
  EXPECT_FALSE(ent.inuse);
  EXPECT_EQ(ent.client, &g_clients[3]);
  EXPECT_EQ(client.connected, CON_DISCONNECTED);
  EXPECT_STREQ(client.name, "");
  EXPECT_EQ(level.numConnectedClients, 0);
  EXPECT_EQ(ent.sentient, nullptr);
}

// With no sentient free, ClientConnect doesn't return a refusal but raises a drop error. The
// lambda lets DropError catch it and hand back the text.
TEST_F(GameClients, NoSentientLeftIsADropError) {
  for (sentient_t &s : g_sentients) s.inuse = 1;
  fixtures::SetServerClient(1, "\\name\\x", true);
  EXPECT_EQ(DropError([] { ClientConnect(1, 0); }), "\x15No sentient for player.\n");
}

// A semicolon or a quote anywhere in the name replaces the whole name by "badinfo". A user info
// without a name key is still accepted and gives "UnnamedPlayer".
TEST_F(GameClients, BadUserInfoAndTheManualNameMode) {
  const struct {
    const char *userinfo;
    const char *name;
  } cases[] = {
      {"\\name\\Al;quit", "badinfo"},
      {"\\name\\Al\"x", "badinfo"},
      {"\\name\\Al", "Al"},
      {"\\clanAbbrev\\X", "UnnamedPlayer"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.userinfo);
    ASSERT_EQ(Connect(1, c.userinfo), "");
    EXPECT_STREQ(g_clients[1].name, c.name);
    ClientDisconnect(1);
  }
  // With sv_maxclients at 8 the slots run from 0 to 7, so 8 is the first index out of range.
  EXPECT_EQ(DropError([] {
              char buffer[16];
              SV_GetUserinfo(8, buffer, sizeof(buffer));
            }),
            "\x15SV_GetUserinfo: bad index 8\n");

  // With the manual mode a connected client's new name waits in requestedName.
  ASSERT_EQ(Connect(1, "\\name\\First"), "");
  ClientBegin(1);
  // The mode matters on each later change of the user info: with it on, the name in use stays and
  // the new one is only noted. The same info read again with the mode off is then applied at once.
  level.manualNameChange = 1;
  fixtures::SetServerUserinfo(1, "\\name\\Second");
  ClientUserinfoChanged(1);
  EXPECT_STREQ(g_clients[1].name, "First");
  EXPECT_STREQ(g_clients[1].requestedName, "Second");
  level.manualNameChange = 0;
  ClientUserinfoChanged(1);
  EXPECT_STREQ(g_clients[1].name, "Second");
}

// The fields are first given values that a spawn must either keep or clear, so that a field it
// forgets shows up. Score, deaths, team and name stay; weapon, velocity and buttons go back to
// zero, and the spawn count rises from 3 to 4.
TEST_F(GameClients, SpawnResetsAllButTheSessionAndPlacesThePlayer) {
  gentity *ent = Spectator(2, "Sam");
  gclient_t *client = ent->client;
  client->sess.score = 7;
  client->sess.deaths = 2;
  client->sess.sessionState = SESS_STATE_PLAYING;
  client->sess.sessionTeam = TEAM_AXIS;
  client->maxhealth = 100;
  client->buttons = 0x401;
  client->ps.weapon = 5;
  client->ps.velocity[2] = 300.0f;
  client->ps.stats[STAT_SPAWN_COUNT] = 3;
  // The flags start as 0x100042. The spawn keeps 0x100002 of them and then flips bit 0x2, which
  // leaves 0x100000; a second spawn would set the bit again.
  client->ps.eFlags = 0x100002 | 0x40;
  // The spawn takes its last command from the server's slot but restamps it: 9990 becomes the
  // level time, 10000. Its jump button counts as latched, so a button held through the spawn is no
  // new press.
  fixtures::SetServerUsercmd(2, Command(9990, BUTTON_JUMP));
  Dvar_SetIntByName("g_inactivity", 30);
  const float origin[3] = {100.0f, -50.0f, 8.0f};
  const float angles[3] = {10.0f, 90.0f, 30.0f};
  ClientSpawn(ent, origin, angles);

  EXPECT_EQ(client->sess.score, 7);
  EXPECT_EQ(client->sess.deaths, 2);
  EXPECT_EQ(client->sess.sessionTeam, TEAM_AXIS);
  EXPECT_STREQ(client->name, "Sam");
  EXPECT_EQ(client->connected, CON_CONNECTED);
  EXPECT_EQ(client->buttons, 0);
  EXPECT_EQ(client->ps.weapon, 0);
  EXPECT_EQ(client->ps.velocity[2], 0.0f);
  EXPECT_EQ(client->ps.stats[STAT_SPAWN_COUNT], 4);
  EXPECT_EQ(client->ps.stats[STAT_MAX_HEALTH], 100);
  // The kept bit 0x2 toggles as the teleport marker; 0x40 is gone.
  EXPECT_EQ(client->ps.eFlags, 0x100000);
  EXPECT_EQ(client->sess.followClient, -1);
  EXPECT_EQ(client->ps.viewlocked_entNum, ENTITY_NONE);
  EXPECT_EQ(client->ps.throwBackGrenadeOwner, ENTITY_NONE);
  EXPECT_EQ(client->ps.viewHeightTarget, 60);
  EXPECT_EQ(client->ps.dofFarBlur, 1.8f);
  EXPECT_TRUE(client->ps.pm_flags & PMF_RESPAWNED);
  EXPECT_EQ(client->ps.origin[0], 100.0f);
  EXPECT_EQ(ent->currentOrigin[1], -50.0f);
  EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_EQ(ent->s.lerp.pos.trBase[2], 8.0f);
  EXPECT_EQ(client->ps.viewangles[0], 10.0f);
  EXPECT_EQ(client->ps.viewangles[1], 90.0f);
  // The roll of 30 degrees is dropped, while pitch and yaw are taken over.
  EXPECT_EQ(client->ps.viewangles[2], 0.0f);
  EXPECT_EQ(client->lastCmd.buttons, BUTTON_JUMP);
  EXPECT_EQ(client->latchedButtons, BUTTON_JUMP);
  EXPECT_EQ(client->lastCmd.serverTime, level.time);
  // The movement clock starts 100 ms back, so a command stamped with the current level time still
  // has time to run and isn't taken for a stale one.
  EXPECT_EQ(client->ps.commandTime, level.time - 100);
  EXPECT_EQ(client->inactivityTime, level.time + 30000);
  EXPECT_EQ(ent->contents, 0x2000000);
  EXPECT_EQ(ent->clipmask, 0x2818011);
  EXPECT_EQ(ent->maxs[2], 70.0f);
  EXPECT_EQ(ent->s.groundEntityNum, ENTITY_NONE);
  EXPECT_TRUE(ent->svFlags & SVF_NOT_SENT);

  // A dead or noclipping player spawns without contents.
  client->sess.sessionState = SESS_STATE_DEAD;
  ClientSpawn(ent, origin, angles);
  EXPECT_EQ(ent->contents, 0);
  EXPECT_EQ(client->ps.stats[STAT_SPAWN_COUNT], 5);
}

// The view is asked to turn to 90 degrees past the cap, measured from a prone direction of 0.
// Since the client keeps sending its own yaw, the view is set through delta_angles: command yaw
// plus delta must equal the capped view, or the next command would turn it away again.
TEST_F(GameClients, AProneTurnPastTheCapEndsAtTheCap) {
  gentity *ent = Player(1);
  gclient_t *client = ent->client;
  const float cap = Dvar_FindVar("bg_prone_yawcap")->current.value;
  client->ps.pm_flags |= PMF_PRONE;
  client->ps.proneDirection = 0.0f;
  client->lastCmd.angles[1] = 0x2000;  // 45 degrees
  const float angles[3] = {0.0f, cap + 90.0f, 0.0f};
  G_SetClientViewAngles(ent, angles);
  EXPECT_FLOAT_EQ(client->ps.viewangles[1], cap);
  // The command's yaw plus delta_angles gives the capped view.
  EXPECT_FLOAT_EQ(client->ps.delta_angles[1], cap - 45.0f);

  // Without the prone flag the same angles are taken in full, so it is the flag that brings in the
  // cap.
  client->ps.pm_flags &= ~PMF_PRONE;
  G_SetClientViewAngles(ent, angles);
  EXPECT_FLOAT_EQ(client->ps.viewangles[1], cap + 90.0f);
}

// A command may run from 1000 ms behind to 200 ms ahead of the level time; a stamp outside is
// moved to the nearer end. ClientThink_real writes the clamped time back into the command, so both
// it and the player state are checked.
TEST_F(GameClients, CommandTimesAreClampedAroundTheLevelTime) {
  const struct {
    const char *what;
    int offset;
    int ranAt;  // relative to the level time
  } cases[] = {
      {"500 ms ahead runs 200 ms ahead", 500, 200},
      {"2 s behind runs 1 s behind", -2000, -1000},
      {"50 ms ahead runs as stamped", 50, 50},
  };
  gentity *ent = Player(1);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Starting 1500 ms back keeps the command held at 1000 ms behind later than the last one;
    // otherwise it would be skipped as stale.
    ent->client->ps.commandTime = level.time - 1500;
    usercmd_t cmd = Command(level.time + c.offset);
    ClientThink_real(ent, &cmd);
    EXPECT_EQ(cmd.serverTime, level.time + c.ranAt);
    EXPECT_EQ(ent->client->ps.commandTime, level.time + c.ranAt);
  }
  // A command no later than the last one does nothing.
  ent->client->ps.commandTime = level.time;
  // The attack button is there to show that the think returns before it even takes over the
  // buttons.
  usercmd_t stale = Command(level.time, BUTTON_ATTACK);
  ClientThink_real(ent, &stale);
  EXPECT_EQ(ent->client->buttons, 0);
}

// With 30 seconds allowed, nothing is sent after 19000 ms, the warning has come by 20500 ms and
// the drop by 30500 ms. Times count from the spawn in Player(), which is why the dvar is set
// before it.
TEST_F(GameClients, InactivityWarnsOnceThenDrops) {
  Dvar_SetIntByName("g_inactivity", 30);
  gentity *ent = Player(1);
  const int start = level.time;
  auto think = [&](int at, int forward = 0) {
    level.time = at;
    usercmd_t cmd = Command(at, 0, forward);
    ClientThink_real(ent, &cmd);
  };
  think(start + 19000);
  EXPECT_EQ(LastCommand(1), "");
  think(start + 20500);
  EXPECT_EQ(LastCommand(1), "c \"GAME_INACTIVEDROPWARNING\"");
  // A second warning would have the same text as the first, so the number of the last command is
  // compared instead.
  const int sequence = fixtures::ReliableSequence(1);
  think(start + 21000);
  EXPECT_EQ(fixtures::ReliableSequence(1), sequence);
  EXPECT_EQ(fixtures::DropReason(1), nullptr);
  think(start + 30500);
  ASSERT_NE(fixtures::DropReason(1), nullptr);
  EXPECT_STREQ(fixtures::DropReason(1), "GAME_DROPPEDFORINACTIVITY");

  // Moving restarts the timer; a local client and g_inactivity 0 are never dropped.
  fixtures::ClearDropReason(1);
  think(start + 31000, 127);
  EXPECT_EQ(ent->client->inactivityTime, start + 31000 + 30000);
  ent->client->localClient = 1;
  think(start + 90000);
  EXPECT_EQ(fixtures::DropReason(1), nullptr);
  ent->client->localClient = 0;
  Dvar_SetIntByName("g_inactivity", 0);
  // Two thinks far apart are needed: a timer merely pushed on by the first would have run out by
  // the second, 700 seconds later.
  think(start + 200000);
  think(start + 900000);
  EXPECT_EQ(fixtures::DropReason(1), nullptr);
}

// The overflow can come from the sum or from the product. 10000 + 2147473 * 1000 = 2147483000
// still fits an int; 2147483 * 1000 fits alone but not with the 10000 added; 2147484 * 1000 is
// already too large. The deadline is then held at INT32_MAX instead of wrapping to a time in the
// past, which would drop the player at once.
TEST_F(GameClients, AnInactivityTimeOfMoreMillisecondsThanAnIntHoldsHeldAtTheClocksEnd) {
  const struct {
    const char *what;
    int seconds;
    int deadline;  // the timer after a spawn and after a move; 0: the level time plus the seconds
  } cases[] = {
      {"seconds whose sum with the level time fits", 2147473, 0},
      {"ten seconds more pass the int's end", 2147483, INT32_MAX},
      {"a second more are more milliseconds than an int holds", 2147484, INT32_MAX},
      {"the dvar's most", INT32_MAX, INT32_MAX},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each row moves the level time on by more than a million, and the expected sums hold only
    // from 10000, so the clock is set back first.
    level.time = 10000;
    Dvar_SetIntByName("g_inactivity", c.seconds);
    gentity *ent = Player(1);
    // The sum is taken in 64 bits so that the expectation itself can't overflow.
    const int64_t expected = c.deadline ? c.deadline : level.time + int64_t{1000} * c.seconds;
    EXPECT_EQ(ent->client->inactivityTime, expected);
    level.time += 50;
    usercmd_t move = Command(level.time, 0, 127);
    ClientThink_real(ent, &move);
    EXPECT_EQ(ent->client->inactivityTime, c.deadline ? c.deadline : expected + 50);
    // Standing still long after, the player is neither warned nor dropped.
    level.time += 1000000;
    usercmd_t still = Command(level.time);
    ClientThink_real(ent, &still);
    EXPECT_EQ(fixtures::DropReason(1), nullptr);
    EXPECT_EQ(LastCommand(1), "");
  }
  Dvar_SetIntByName("g_inactivity", 0);
}

TEST_F(GameClients, TheFrameEndHoldsAGravityPastTheIntRangeAtItsEnd) {
  const struct {
    float gravity;
    int expected;
  } cases[] = {{800.0f, 800}, {1.5f, 1}, {3.0e9f, INT32_MAX}, {1.0e30f, INT32_MAX}};
  gentity *ent = Player(1);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.gravity);
    Dvar_SetFloatByName("g_gravity", c.gravity);
    ClientEndFrame(ent);
    EXPECT_EQ(ent->client->ps.gravity, c.expected);
  }
  // g_gravity is not among the dvars SetUp resets, so it is set back here for the cases that
  // follow.
  Dvar_SetFloatByName("g_gravity", 800.0f);
}

// A linked spectator could be hit by traces and block players. Both the think and the frame end
// could link the entity, so both run for several frames, with movement, before the link is
// checked.
TEST_F(GameClients, ASpectatorIsNeverLinked) {
  gentity *ent = Spectator(2, "Spec");
  ent->client->ps.origin[2] = 64.0f;
  for (int frame = 1; frame <= 3; ++frame) {
    level.time += 50;
    usercmd_t cmd = Command(level.time, 0, 127);
    ClientThink_real(ent, &cmd);
    ClientEndFrame(ent);
    EXPECT_FALSE(ent->linked);
    EXPECT_EQ(ent->client->ps.pm_type, PM_SPECTATOR);
    EXPECT_EQ(ent->s.eType, ET_INVISIBLE);
    EXPECT_TRUE(ent->svFlags & SVF_NOT_SENT);
  }
  // The spectator flew forward at spectator speed.
  EXPECT_GT(ent->client->ps.origin[0], 0.0f);
  EXPECT_FLOAT_EQ(ent->currentOrigin[0], ent->client->ps.origin[0]);

  // A player in play is linked by its think.
  gentity *player = Player(3);
  level.time += 50;
  usercmd_t cmd = Command(level.time);
  ClientThink_real(player, &cmd);
  EXPECT_TRUE(player->linked);
}

// The packed int holds the entity number in bits 0 to 5, the x offset in the nine bits from 6, the
// y offset in the nine from 15 and the yaw in the eight from 24. An offset of 100 is stored as
// (100 + 2) / 4 + 255 = 280, so 255 stands for no offset. The last argument is the entity reported
// before, and -1 starts the turn.
TEST_F(GameClients, CompassReportsUnseenTeamMatesInTurnAndPacksTheOffset) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  gentity *viewer = Player(0, TEAM_ALLIES, at);
  const float p1[3] = {100.0f, 200.0f, 0.0f};
  const float p2[3] = {-300.0f, 40.0f, 0.0f};
  gentity *mate1 = Player(1, TEAM_ALLIES, p1);
  gentity *mate2 = Player(2, TEAM_ALLIES, p2);
  gentity *enemy = Player(3, TEAM_AXIS, p1);
  // Unlinked entities count as unseen, so all the mates start out as candidates for the compass.
  for (gentity *e : {viewer, mate1, mate2, enemy}) SV_UnlinkEntity(e);
  const float eye[3] = {0.0f, 0.0f, 60.0f};
  auto entOf = [](int packed) { return packed & 63; };

  // Two unseen team mates alternate; the enemy is never shown.
  const int first = G_GetCompassPlayerInfo(viewer, eye, -1);
  EXPECT_EQ(entOf(first), 1);
  const int second = G_GetCompassPlayerInfo(viewer, eye, entOf(first));
  EXPECT_EQ(entOf(second), 2);
  EXPECT_EQ(entOf(G_GetCompassPlayerInfo(viewer, eye, entOf(second))), 1);
  // (100, 200): (102 / 4 + 255, 202 / 4 + 255).
  EXPECT_EQ((first >> 6) & 511, 25 + 255);
  EXPECT_EQ((first >> 15) & 511, 50 + 255);

  // A team mate in view is left out.
  mate2->svFlags = SVF_SEND_ALL;
  SV_LinkEntity(mate2);
  // After entity 1 the turn would go to 2, but that one is now linked and in view, so 1 comes up
  // again.
  EXPECT_EQ(entOf(G_GetCompassPlayerInfo(viewer, eye, 1)), 1);
  SV_UnlinkEntity(mate2);

  // A far offset scales down: (2048, 512) is stored as (1024, 256).
  mate2->client->sess.sessionState = SESS_STATE_DEAD;
  // With the second mate dead, the first is the one left to report. Both sides are scaled by the
  // same factor to keep the direction: 2048 is halved to 1024 and 512 to 256. That gives 1026 / 4
  // + 255 = 511, the most nine bits hold, and 258 / 4 + 255 = 319.
  mate1->client->ps.origin[0] = 2048.0f;
  mate1->client->ps.origin[1] = 512.0f;
  mate1->client->ps.viewangles[1] = 90.0f;
  const int far = G_GetCompassPlayerInfo(viewer, at, -1);
  EXPECT_EQ(entOf(far), 1);
  EXPECT_EQ((far >> 6) & 511, (1024 + 2) / 4 + 255);
  EXPECT_EQ((far >> 15) & 511, (256 + 2) / 4 + 255);
  // The yaw is stored in 256ths of a turn, so 90 degrees is 64. It fills the top byte, and the
  // cast to unsigned keeps a set sign bit out of the shift.
  EXPECT_EQ((static_cast<unsigned>(far) >> 24) & 255, 64u);

  // Spectators see nothing; without teams nothing shows unless enemies count.
  viewer->client->sess.sessionTeam = TEAM_SPECTATOR;
  EXPECT_EQ(G_GetCompassPlayerInfo(viewer, eye, -1), 0);
  viewer->client->sess.sessionTeam = TEAM_FREE;
  EXPECT_EQ(G_GetCompassPlayerInfo(viewer, eye, -1), 0);
  // The radar makes enemies count for a player without a team, so the result is no longer 0, the
  // value that stands for nothing to show.
  viewer->client->hasradar = 1;
  EXPECT_NE(G_GetCompassPlayerInfo(viewer, eye, -1), 0);
}

// A script or a cheat may place a player anywhere a float reaches, or turn him by any angle: the
// offset still points his way at the packed range's edge (its scaling overflowed the long, and
// past the long's range its conversion was undefined), no number counts as 0, and so does the yaw.
TEST_F(GameClients, CompassPacksFarAndOddPlacesAtTheRangesEdge) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  gentity *viewer = Player(0, TEAM_ALLIES, at);
  gentity *mate = Player(1, TEAM_ALLIES, at);
  for (gentity *e : {viewer, mate}) SV_UnlinkEntity(e);
  const float nan = std::nanf("");
  // The two ends of the range come out as 0 and 511: (-1022 + 2) / 4 + 255 = 0 and (1022 + 2) / 4
  // + 255 = 511. An offset of 0 or of no number gives 2 / 4 + 255 = 255, the middle.
  const struct {
    const char *what;
    float x, y, yaw;
    int packedX, packedY;
  } cases[] = {
      {"far along x", 1e17f, 0.0f, 0.0f, (1024 + 2) / 4 + 255, 2 / 4 + 255},
      {"far back along y", 0.0f, -1e17f, 0.0f, 2 / 4 + 255, (-1022 + 2) / 4 + 255},
      {"past the long's range", -1e30f, 1e30f, 0.0f, (-1022 + 2) / 4 + 255, (1022 + 2) / 4 + 255},
      {"no number", nan, 100.0f, 0.0f, 2 / 4 + 255, (100 + 2) / 4 + 255},
      {"a yaw of no number", 100.0f, 0.0f, nan, (100 + 2) / 4 + 255, 2 / 4 + 255},
      {"a yaw past the int's range", 100.0f, 0.0f, 1e30f, (100 + 2) / 4 + 255, 2 / 4 + 255},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mate->client->ps.origin[0] = c.x;
    mate->client->ps.origin[1] = c.y;
    mate->client->ps.viewangles[1] = c.yaw;
    const int packed = G_GetCompassPlayerInfo(viewer, at, -1);
    EXPECT_EQ(packed & 63, 1);
    EXPECT_EQ((packed >> 6) & 511, c.packedX);
    EXPECT_EQ((packed >> 15) & 511, c.packedY);
  }
}

// In the state columns 1 is dead, 2 is spectator and 3 is intermission, as the rows' names say.
// voice_deadChat opens the way for the dead but not for spectators, and hearing oneself depends on
// voice_localEcho even though one is one's own team mate.
TEST_F(GameClients, TheVoiceRule) {
  gentity *talker = Player(0, TEAM_ALLIES);
  gentity *listener = Player(1, TEAM_ALLIES);
  const struct {
    const char *what;
    int talkerTeam, listenerTeam;
    int talkerState, listenerState;
    const char *dvar;
    bool self;
    bool heard;
  } cases[] = {
      {"team mates", TEAM_ALLIES, TEAM_ALLIES, 0, 0, nullptr, false, true},
      {"enemies", TEAM_ALLIES, TEAM_AXIS, 0, 0, nullptr, false, false},
      {"enemies with voice_global", TEAM_ALLIES, TEAM_AXIS, 0, 0, "voice_global", false, true},
      {"a talker without a team", TEAM_FREE, TEAM_AXIS, 0, 0, nullptr, false, true},
      {"both without a team", TEAM_FREE, TEAM_FREE, 0, 0, nullptr, false, true},
      {"a listener in intermission", TEAM_ALLIES, TEAM_AXIS, 3, 3, nullptr, false, true},
      {"dead to living", TEAM_ALLIES, TEAM_ALLIES, 1, 0, nullptr, false, false},
      {"dead to living with voice_deadChat", TEAM_ALLIES, TEAM_ALLIES, 1, 0, "voice_deadChat", false, true},
      {"spectator to living", TEAM_ALLIES, TEAM_ALLIES, 2, 0, "voice_deadChat", false, false},
      {"oneself", TEAM_ALLIES, TEAM_ALLIES, 0, 0, nullptr, true, false},
      {"oneself with voice_localEcho", TEAM_ALLIES, TEAM_ALLIES, 0, 0, "voice_localEcho", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // All three dvars are turned off before one is turned on, so no row inherits a rule from the
    // row before.
    for (const char *d : {"voice_global", "voice_deadChat", "voice_localEcho"}) Dvar_SetBoolByName(d, false);
    if (c.dvar) Dvar_SetBoolByName(c.dvar, true);
    talker->client->sess.sessionTeam = c.talkerTeam;
    talker->client->sess.sessionState = c.talkerState;
    gentity *to = c.self ? talker : listener;
    // In the rows about oneself the receiver is the talker, so the listener's columns are left
    // unused.
    if (!c.self) {
      listener->client->sess.sessionTeam = c.listenerTeam;
      listener->client->sess.sessionState = c.listenerState;
    }
    EXPECT_EQ(G_VoiceReaches(talker, to), c.heard);
  }

  // The relay queues for those who hear, want voice and have not muted the talker.
  for (const char *d : {"voice_global", "voice_deadChat", "voice_localEcho"}) Dvar_SetBoolByName(d, false);
  gentity *third = Player(2, TEAM_ALLIES);
  gentity *fourth = Player(3, TEAM_ALLIES);
  for (gentity *e : {talker, listener, third, fourth}) {
    e->client->sess.sessionState = SESS_STATE_PLAYING;
    e->client->sess.sessionTeam = TEAM_ALLIES;
  }
  // Client 2 has muted client 0, and client 3 wants no voice at all. Of the four team mates only
  // client 1 is left to receive the frame, as the talker has no echo.
  fixtures::SetMuted(2, 0);
  fixtures::SetWantsVoice(3, false);
  const uint8_t frame[3] = {1, 2, 3};
  G_RelayVoice(talker, frame, 3);
  EXPECT_EQ(fixtures::VoiceFrameCount(0), 0);
  ASSERT_EQ(fixtures::VoiceFrameCount(1), 1);
  int from = -1;
  EXPECT_EQ(fixtures::VoiceFrame(1, 0, &from), std::string("\x01\x02\x03"));
  EXPECT_EQ(from, 0);
  EXPECT_EQ(fixtures::VoiceFrameCount(2), 0);
  EXPECT_EQ(fixtures::VoiceFrameCount(3), 0);
  // The talker's time is updated by the relay itself, whoever ends up hearing him.
  EXPECT_EQ(talker->client->lastVoiceTime, level.time);
}

// The expected order is 6 with 20 points, then 3 before 2 because equal scores go to fewer deaths,
// then the spectators 1 and 5, and last the connecting 0 in spite of its 50 points. Slot 4 is
// disconnected and not listed, so six of the seven count. The voters are 2, 3 and 6: connected and
// no spectators.
TEST_F(GameClients, RanksListConnectingLastAndSpectatorsAfterPlayers) {
  struct Slot {
    int connected, team, score, deaths;
  };
  const Slot slots[] = {
      {CON_CONNECTING, TEAM_AXIS, 50, 0},     // 0: still connecting
      {CON_CONNECTED, TEAM_SPECTATOR, 0, 0},  // 1
      {CON_CONNECTED, TEAM_AXIS, 10, 5},      // 2
      {CON_CONNECTED, TEAM_ALLIES, 10, 3},    // 3: same score, fewer deaths
      {CON_DISCONNECTED, TEAM_AXIS, 99, 0},   // 4: not listed
      {CON_CONNECTED, TEAM_SPECTATOR, 0, 0},  // 5
      {CON_CONNECTED, TEAM_AXIS, 20, 9},      // 6
  };
  for (int i = 0; i < 7; ++i) {
    g_clients[i].connected = slots[i].connected;
    g_clients[i].sess.sessionTeam = slots[i].team;
    g_clients[i].sess.score = slots[i].score;
    g_clients[i].sess.deaths = slots[i].deaths;
  }
  level.teamScoresChanged = 0;
  CalculateRanks();
  ASSERT_EQ(level.numConnectedClients, 6);
  EXPECT_EQ(level.numVotingClients, 3);
  const int expected[] = {6, 3, 2, 1, 5, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(level.sortedClients[i], expected[i]) << i;
  EXPECT_EQ(level.teamScoresChanged, 1);
  // The comparison takes client numbers. Slots 5 and 1 are equal in team, score and deaths, so the
  // lower number goes first; that keeps the order the same from one sort to the next.
  EXPECT_EQ(SortRanks(2, 2), 0);
  EXPECT_EQ(SortRanks(5, 1), 1);
}

// Passing at once takes more than half of the voters: 3 of 4 do, 2 don't. Two votes against fail
// at once, because the other two can no longer make a majority. When time is up, abstainers count
// against: 3 at 0.5 are 1.5, weighed as 2, which beats the single yes.
TEST_F(GameClients, VotesOpenAndClosed) {
  const struct {
    const char *what;
    int voting, yes, no;
    bool closed;
    float abstainWeight;
    const char *result;  // nullptr: still open
  } cases[] = {
      {"3 of 4 yes pass at once", 4, 3, 0, false, 0.5f, "GAME_VOTEPASSED"},
      {"2 of 4 no fail at once", 4, 0, 2, false, 0.5f, "GAME_VOTEFAILED"},
      {"2 yes and 1 no wait", 4, 2, 1, false, 0.5f, nullptr},
      {"closed: 3 abstainers at 0.5 weigh 2", 4, 1, 0, true, 0.5f, "GAME_VOTEFAILED"},
      {"closed: abstainers at 0 weigh nothing", 4, 1, 0, true, 0.0f, "GAME_VOTEPASSED"},
      {"closed: a tie fails", 4, 2, 2, true, 0.0f, "GAME_VOTEFAILED"},
  };
  // Slot 0 must be active for the result to reach it, since the checks read its last reliable
  // command.
  fixtures::SetServerClientActive(0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Dvar_SetFloatByName("g_voteAbstainWeight", c.abstainWeight);
    level.numVotingClients = c.voting;
    level.voteYes = c.yes;
    level.voteNo = c.no;
    // The row before may have passed and left a time to execute; clearing it keeps CheckVote on
    // the count alone.
    level.voteExecuteTime = 0;
    level.voteTime = c.closed ? level.time - 1 : level.time + 10000;
    fixtures::ClearReliableCommands(0);
    CheckVote();
    if (!c.result) {
      EXPECT_EQ(LastCommand(0), "");
      EXPECT_NE(level.voteTime, 0);
      continue;
    }
    EXPECT_EQ(LastCommand(0), std::string("e \"") + c.result + "\"");
    EXPECT_EQ(level.voteTime, 0);
    // A passed vote runs its command 3000 ms later, while a failed one leaves the time at 0, which
    // means nothing is waiting.
    EXPECT_EQ(level.voteExecuteTime, strcmp(c.result, "GAME_VOTEPASSED") ? 0 : level.time + 3000);
  }

  // A passed vote's command is queued once its time lies behind.
  Cbuf_Execute(0, 0);
  I_strncpyz(level.voteString, "set g_vote_test_ran 1", sizeof(level.voteString));
  level.voteTime = 0;
  level.voteExecuteTime = level.time;
  CheckVote();
  // A time equal to the level time doesn't count as past yet: the first check leaves the vote
  // waiting, and one millisecond later it runs.
  EXPECT_EQ(level.voteExecuteTime, level.time);
  level.time += 1;
  CheckVote();
  EXPECT_EQ(level.voteExecuteTime, 0);
  // CheckVote only puts the command into the buffer, so the dvar is not set before the buffer is
  // executed.
  Cbuf_Execute(0, 0);
  EXPECT_EQ(Dvar_GetIntByName("g_vote_test_ran"), 1);
}

// Only clients already connected are set back. The one still connecting keeps its 4 points, while
// the team scores are cleared for both teams.
TEST_F(GameClients, ExitLevelSendsEveryoneBackToConnecting) {
  g_clients[0].connected = CON_CONNECTED;
  g_clients[0].sess.score = 12;
  g_clients[1].connected = CON_CONNECTING;
  g_clients[1].sess.score = 4;
  level.teamScores[0] = 3;
  level.teamScores[1] = 5;
  ExitLevel();
  EXPECT_EQ(g_clients[0].connected, CON_CONNECTING);
  EXPECT_EQ(g_clients[0].sess.score, 0);
  EXPECT_EQ(g_clients[1].sess.score, 4);
  EXPECT_EQ(level.teamScores[0], 0);
  EXPECT_EQ(level.teamScores[1], 0);
}

// 125000 ms are 125 seconds, written as 2:05 with the minutes padded to three places. The minutes
// don't roll over into hours, so 61 minutes stay 61, and 9999 ms are cut to 09 seconds, not
// rounded up.
TEST_F(GameClients, LogLinePrefixes) {
  char line[64];
  Dvar_SetBoolByName("g_logTimeStampInSeconds", false);
  level.time = 125000;
  G_LogLine(line, sizeof(line), "Kill\n");
  EXPECT_STREQ(line, "  2:05 Kill\n");
  level.time = 61 * 60 * 1000 + 9999;
  G_LogLine(line, sizeof(line), "x\n");
  EXPECT_STREQ(line, " 61:09 x\n");
  Dvar_SetBoolByName("g_logTimeStampInSeconds", true);
  // The clock is read before the line is made, so the stamp can't be earlier; the upper bound
  // leaves five seconds for a slow run.
  const long before = static_cast<long>(time(nullptr));
  G_LogLine(line, sizeof(line), "y\n");
  const long stamp = atol(line);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, before + 5);
  EXPECT_STREQ(strchr(line, ' '), " y\n");
  // A long message is cut to the buffer.
  const std::string longMessage(200, 'm');
  G_LogLine(line, sizeof(line), longMessage.c_str());
  // Of the 64 bytes, 63 hold text and the last one the terminator. The prefix counts towards them,
  // so the message loses more than its own excess.
  EXPECT_EQ(strlen(line), sizeof(line) - 1);
}

// Each row sets the inputs and the movement type left from the frame before. Noclip and ufo win
// over normal play, death sets its own type and handler, last stand is kept, and a linked type
// goes back to normal when the player isn't linked to anything.
TEST_F(GameClients, TheFrameEndPicksTheMovementTypeAndMarksIdlePlayers) {
  const struct {
    const char *what;
    int noclip, ufo, state, pmType;
    int expected, handler;
  } cases[] = {
      {"playing", 0, 0, SESS_STATE_PLAYING, PM_NORMAL, PM_NORMAL, ENT_HANDLER_CLIENT},
      {"noclip", 1, 0, SESS_STATE_PLAYING, PM_NORMAL, PM_NOCLIP, ENT_HANDLER_CLIENT},
      {"ufo", 0, 1, SESS_STATE_PLAYING, PM_NORMAL, PM_UFO, ENT_HANDLER_CLIENT},
      {"dead", 0, 0, SESS_STATE_DEAD, PM_NORMAL, PM_DEAD, ENT_HANDLER_CLIENT_DEAD},
      {"last stand", 0, 0, SESS_STATE_PLAYING, PM_LASTSTAND, PM_LASTSTAND, ENT_HANDLER_CLIENT},
      {"a stale linked type", 0, 0, SESS_STATE_PLAYING, PM_NORMAL_LINKED, PM_NORMAL, ENT_HANDLER_CLIENT},
  };
  gentity *ent = Player(1);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ent->client->noclip = c.noclip;
    ent->client->ufo = c.ufo;
    ent->client->sess.sessionState = c.state;
    ent->client->ps.pm_type = c.pmType;
    // The health of 77 is the same in all the rows, the dead one included, to show that the copy
    // into the stats doesn't depend on the state.
    ent->health = 77;
    ClientEndFrame(ent);
    EXPECT_EQ(ent->client->ps.pm_type, c.expected);
    EXPECT_EQ(ent->handler, c.handler);
    EXPECT_EQ(ent->client->ps.stats[STAT_HEALTH], 77);
  }
  // More than a second without a command marks the player idle.
  ent->client->noclip = ent->client->ufo = 0;
  ent->client->sess.sessionState = SESS_STATE_PLAYING;
  // Exactly 1000 ms is not idle yet; 1001 is. The mark is bit 0x80 of the entity state's flags.
  ent->client->lastCmdTime = level.time - 1000;
  ClientEndFrame(ent);
  EXPECT_FALSE(ent->s.lerp.eFlags & 0x80);
  ent->client->lastCmdTime = level.time - 1001;
  ClientEndFrame(ent);
  EXPECT_TRUE(ent->s.lerp.eFlags & 0x80);
}

// One player's frame end pushes both players of the pair. The other's frame end must then leave
// them alone within the same frame, or they would be pushed twice.
TEST_F(GameClients, PlayersInsideEachOtherArePushedApartOncePerFrame) {
  const float here[3] = {0.0f, 0.0f, 0.0f};
  const float beside[3] = {10.0f, 0.0f, 0.0f};
  gentity *a = Player(1, TEAM_ALLIES, here);
  gentity *b = Player(2, TEAM_AXIS, beside);
  a->client->ps.speed = 190;
  b->client->ps.speed = 150;
  // The frame number is set by hand since no server frames run here; raising it below is what
  // allows the next push.
  level.framenum = 40;
  ClientEndFrame(a);
  // Both stood: each leaves at its own speed, away from the other.
  EXPECT_NEAR(Vec2Length(a->client->ps.velocity), 190.0f, 0.01f);
  EXPECT_NEAR(Vec2Length(b->client->ps.velocity), 150.0f, 0.01f);
  EXPECT_LT(a->client->ps.velocity[0], 0.0f);
  EXPECT_GT(b->client->ps.velocity[0], 0.0f);
  for (const gentity *e : {a, b}) {
    EXPECT_EQ(e->client->ps.pm_time, 300);
    EXPECT_TRUE(e->client->ps.pm_flags & PMF_TIME_HARDLANDING);
  }
  // The second of the pair in the same frame pushes nobody again.
  b->client->ps.velocity[0] = b->client->ps.velocity[1] = 0.0f;
  // The velocity was zeroed just before, so a second push would leave a speed that can be seen.
  ClientEndFrame(b);
  EXPECT_EQ(b->client->ps.velocity[0], 0.0f);

  // A moving pair parts at the eject speed.
  level.framenum = 41;
  a->client->ps.velocity[0] = 50.0f;
  a->client->ps.velocity[1] = 0.0f;
  ClientEndFrame(b);
  // Player a was the moving one, at 50 units, yet both end up at 25: once one of them moves, their
  // own speeds of 190 and 150 no longer count.
  EXPECT_NEAR(Vec2Length(a->client->ps.velocity), 25.0f, 0.01f);
  EXPECT_NEAR(Vec2Length(b->client->ps.velocity), 25.0f, 0.01f);

  // Players further apart than their widths are left alone.
  level.framenum = 42;
  // Two players side by side take up 30 units between their origins, so at 31 they no longer
  // overlap.
  const float far[3] = {31.0f, 0.0f, 0.0f};
  Vec3Copy(far, b->client->ps.origin);
  b->client->ps.velocity[0] = b->client->ps.velocity[1] = 0.0f;
  ClientEndFrame(a);
  EXPECT_EQ(b->client->ps.velocity[0], 0.0f);
}

// The stored time normally moves forward only: -300 becomes -100, but -100 isn't set back to -300.
// The third row is the exception, going back from 150 to 100. In the last row the given time is 4
// seconds old and is raised to -1000 before it is stored.
TEST_F(GameClients, CommandTimesForAntilagOnlyMoveForwardWithinASecond) {
  const struct {
    const char *what;
    int stored, given, expected;  // relative to the level time
  } cases[] = {
      {"a later time is stored", -300, -100, -100},
      {"an earlier time is kept out", -100, -300, -100},
      {"a time ahead of the level is always stored", 150, 100, 100},
      {"an old time is raised to a second ago", -5000, -4000, -1000},
  };
  gclient_t &client = g_clients[1];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    client.commandTime = level.time + c.stored;
    G_SetClientCommandTime(&client, level.time + c.given);
    EXPECT_EQ(client.commandTime, level.time + c.expected);
  }
}

// The count is the blood in hundredths of the most health, here 40 of 100. Damage from the world
// has no direction, which pitch and yaw both show as 255. The event number goes up by one so that
// an equal hit still counts as a new one.
TEST_F(GameClients, DamageFeedbackTurnsBloodIntoFlinchAndKick) {
  gentity *ent = Player(1);
  gclient_t *client = ent->client;
  client->maxhealth = 100;
  client->damage_blood = 40;
  client->damage_fromWorld = 1;
  const int events = client->ps.damageEvent;
  ClientEndFrame(ent);
  EXPECT_EQ(client->ps.damageCount, 40);
  EXPECT_EQ(client->ps.damagePitch, 255);
  EXPECT_EQ(client->ps.damageYaw, 255);
  EXPECT_EQ(client->ps.damageEvent, events + 1);
  // The frame end uses the blood up; left standing, it would be reported again on the next frame.
  EXPECT_EQ(client->damage_blood, 0);
  EXPECT_EQ(client->lastDamageTime, level.time - 20);
  EXPECT_FLOAT_EQ(client->ps.aimSpreadScale, 40.0f);
  // More blood than health is counted as 127 at most; the spread stops at 255.
  client->damage_blood = 500;
  // The spread rises by the capped count, not by the raw blood: 200 + 127 is 327, which is then
  // held at 255.
  client->ps.aimSpreadScale = 200.0f;
  ClientEndFrame(ent);
  EXPECT_EQ(client->ps.damageCount, 127);
  EXPECT_FLOAT_EQ(client->ps.aimSpreadScale, 255.0f);
  // Half a second without damage clears the count.
  level.time += 600;
  ClientEndFrame(ent);
  EXPECT_EQ(client->ps.damageCount, 0);
}

// The flinch points where the damage came from, in 256ths of a turn; a direction of no number (a
// script's view kick may come from one) has angles of none, which count as 0 (their conversion was
// undefined: a float-cast sanitizer sees it).
TEST_F(GameClients, DamageFeedbackPointsTheFlinchWhereTheDamageCameFrom) {
  const float nan = std::nanf("");
  // A quarter turn is 64 of 256, so damage from the left gives a yaw of 64. Damage from below
  // gives a pitch of 64, as pitch counts downwards.
  const struct {
    const char *what;
    float from[3];
    int pitch, yaw;
  } cases[] = {
      {"ahead", {1, 0, 0}, 0, 0},
      {"the left", {0, 1, 0}, 0, 64},
      {"below", {0, 0, -1}, 64, 0},
      {"no number", {nan, nan, nan}, 0, 0},
  };
  gentity *ent = Player(1);
  gclient_t *client = ent->client;
  client->maxhealth = 100;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    client->damage_blood = 10;
    // With damage_fromWorld still set the angles would come out as 255 and the direction would be
    // ignored.
    client->damage_fromWorld = 0;
    Vec3Copy(c.from, client->damage_from);
    ClientEndFrame(ent);
    EXPECT_EQ(client->ps.damagePitch, c.pitch);
    EXPECT_EQ(client->ps.damageYaw, c.yaw);
  }
}

// The count needs blood * 100, and 21474836 * 100 = 2147483600 is the last product that fits an
// int. One more overflows if it isn't computed in a wider type, and a wrapped product would lose
// the cap of 127. The last row divides by an equally large health and gives a plain 100.
TEST_F(GameClients, BloodOfMoreHundredthsThanAnIntHoldsCountsAs127) {
  const struct {
    int blood, maxhealth, count;
  } cases[] = {{21474836, 100, 127}, {21474837, 100, 127}, {INT32_MAX, 100, 127}, {INT32_MAX, INT32_MAX, 100}};
  gentity *ent = Player(1);
  gclient_t *client = ent->client;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.blood);
    client->maxhealth = c.maxhealth;
    client->damage_blood = c.blood;
    client->damage_fromWorld = 1;
    // The spread adds up over frames, so it starts from 0 here to come out equal to the count.
    client->ps.aimSpreadScale = 0.0f;
    ClientEndFrame(ent);
    EXPECT_EQ(client->ps.damageCount, c.count);
    EXPECT_FLOAT_EQ(client->ps.aimSpreadScale, static_cast<float>(c.count));
  }
}

// The server's moves trace the linked world: a player falls onto a solid entity and stands on it,
// and one walking into another player stops at his body.
TEST_F(GameClients, ServerMovesStandOnLinkedEntitiesAndStopAtOtherPlayers) {
  // The box is 40 units high and stands on the floor, so a player falling from 100 must come to
  // rest at about 40.
  gentity *box = G_Spawn();
  box->contents = 1;
  Vec3Set(box->mins, -32, -32, 0);
  Vec3Set(box->maxs, 32, 32, 40);
  const float boxAt[3] = {300, 0, 0};
  G_SetOrigin(box, boxAt);
  SV_LinkEntity(box);
  const float above[3] = {300, 0, 100};
  gentity *faller = Player(1, TEAM_ALLIES, above);
  const float start[3] = {0, 0, 0}, ahead[3] = {100, 0, 0};
  gentity *walker = Player(2, TEAM_ALLIES, start);
  gentity *stander = Player(3, TEAM_ALLIES, ahead);
  // Traces find linked entities only. The stander never thinks in this test, and a think is what
  // links a player, so he is linked by hand.
  SV_LinkEntity(stander);
  for (int i = 0; i < 20; ++i) {
    level.time += 50;
    usercmd_t fall = Command(level.time);
    ClientThink_real(faller, &fall);
    usercmd_t walk = Command(level.time, 0, 127);
    ClientThink_real(walker, &walk);
  }
  EXPECT_EQ(faller->client->ps.groundEntityNum, box->s.number);
  EXPECT_NEAR(faller->client->ps.origin[2], 40.0f, 0.25f);
  EXPECT_GT(walker->client->ps.origin[0], 40.0f) << "he walked";
  // The two bodies touch when their origins are 30 units apart, so the walker may get to 70 at
  // most, with a small allowance for the trace. The check before it makes sure that he didn't just
  // stay at 0.
  EXPECT_LE(walker->client->ps.origin[0], 100.0f - 30.0f + 0.25f) << "not into the other's box";
  EXPECT_NEAR(stander->client->ps.origin[0], 100.0f, 0.01f);
}

TEST_F(GameClients, StandingOnAVehicleThrowsThePlayerOff) {
  // Above the floor, so that the move after the throw keeps its speed and timer.
  const float above[3] = {0.0f, 0.0f, 100.0f};
  gentity *ent = Player(1, TEAM_ALLIES, above);
  gentity *vehicle = G_Spawn();
  vehicle->s.eType = ET_VEHICLE;
  const float at[3] = {-2.0f, 1.0f, 90.0f};
  G_SetOrigin(vehicle, at);
  // The first move after a spawn stands frozen; the throw comes with the next.
  level.time += 50;
  usercmd_t cmd = Command(level.time);
  ClientThink_real(ent, &cmd);
  ent->client->ps.velocity[0] = ent->client->ps.velocity[1] = 0.0f;
  // The ground entity is set by hand, as the vehicle has no body to land on. The velocity is
  // cleared first, so that what is measured afterwards comes from the throw, and the jump flag is
  // set to show that the throw removes it.
  ent->client->ps.groundEntityNum = vehicle->s.number;
  ent->client->ps.pm_flags |= PMF_JUMPING;
  level.time += 50;
  cmd = Command(level.time);
  ClientThink_real(ent, &cmd);
  const player_state_t &ps = ent->client->ps;
  EXPECT_FALSE(ps.pm_flags & PMF_JUMPING);
  EXPECT_TRUE(ps.pm_flags & PMF_TIME_KNOCKBACK);
  // The throw sets a timer of 4000 ms, and the move in the same think already uses up its 50 ms.
  EXPECT_EQ(ps.pm_time, 4000 - 50);
  // Away from the vehicle's origin, 100 times the offset: (200, -100).
  EXPECT_NEAR(ps.velocity[0], 200.0f, 0.5f);
  // The player stands at (0, 0) and the vehicle at (-2, 1), so the offset is (2, -1).
  EXPECT_NEAR(ps.velocity[1], -100.0f, 0.5f);
}

// The return value tells whether the state may be archived. Bit 0x4 of otherFlags is what decides
// it here; without it the output is cleared all the same. In the copy hudElemsA stays, while the
// entries of hudElemsB are emptied.
TEST_F(GameClients, TheArchiveTakesOnlyActiveStatesWithoutArchivedHudElements) {
  gclient_t &client = g_clients[1];
  client.ps.commandTime = 1234;
  client.ps.hudElemsA[0].type = 1;
  client.ps.hudElemsB[0].type = 1;
  client.ps.hudElemsB[1].type = 2;
  player_state_t out;
  // The output starts as a byte pattern, so the zero read after a refusal proves that the call
  // cleared it.
  memset(&out, 0x55, sizeof(out));
  EXPECT_EQ(G_GetClientStateForArchive(1, &out), 0);
  EXPECT_EQ(out.commandTime, 0);
  client.ps.otherFlags |= 0x4;
  EXPECT_EQ(G_GetClientStateForArchive(1, &out), 1);
  EXPECT_EQ(out.commandTime, 1234);
  EXPECT_EQ(out.hudElemsA[0].type, 1);
  EXPECT_EQ(out.hudElemsB[0].type, 0);
  EXPECT_EQ(out.hudElemsB[1].type, 0);
}

// The first think shows that a command without the button leaves the follow alone, so it is the
// melee button that ends it. Each command needs a later time than the one before, or the think
// would skip it.
TEST_F(GameClients, ASpectatorLetsGoOfItsPlayerOnTheMeleeButton) {
  gentity *ent = Spectator(2, "Spec");
  ent->client->sess.followClient = 1;
  level.time += 50;
  usercmd_t cmd = Command(level.time);
  ClientThink_real(ent, &cmd);
  EXPECT_EQ(ent->client->sess.followClient, 1);
  level.time += 50;
  cmd = Command(level.time, BUTTON_MELEE);
  ClientThink_real(ent, &cmd);
  EXPECT_EQ(ent->client->sess.followClient, -1);
}

// The rider starts at the origin and the carrier at x 40, which makes an offset of -40. When the
// carrier moves to (64, 32, 16), the rider must end at x 24 and y 32.
TEST_F(GameClients, ARiderLinkedToAnEntityFollowsItEachFrame) {
  gentity *ent = Player(1);
  gentity *carrier = G_Spawn();
  const float start[3] = {40.0f, 0.0f, 0.0f};
  G_SetOrigin(carrier, start);
  // The entity must support linking, which this flag says, before G_EntLinkTo is asked to attach
  // it.
  ent->flags |= FL_SUPPORTS_LINKTO;
  ASSERT_TRUE(G_EntLinkTo(ent, carrier, 0));
  // The offset is taken while the carrier is still at its first place; taken after the move, it
  // would leave the rider where he was.
  G_CalcEntLinkOffset(ent, false);
  const float moved[3] = {64.0f, 32.0f, 16.0f};
  G_SetOrigin(carrier, moved);
  G_RunClient(ent);
  EXPECT_EQ(ent->client->ps.pm_type, PM_NORMAL_LINKED);
  EXPECT_FLOAT_EQ(ent->client->ps.origin[0], 64.0f - 40.0f);
  EXPECT_FLOAT_EQ(ent->client->ps.origin[1], 32.0f);
  EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_TRUE(ent->linked);
  ent->client->sess.sessionState = SESS_STATE_DEAD;
  G_RunClient(ent);
  EXPECT_EQ(ent->client->ps.pm_type, PM_DEAD_LINKED);
  // Once let go, a linked type left over steps back.
  G_EntUnlink(ent);
  ent->client->ps.pm_type = PM_DEAD_LINKED;
  G_RunClient(ent);
  EXPECT_EQ(ent->client->ps.pm_type, PM_DEAD);
  ent->client->ps.pm_type = PM_NORMAL_LINKED;
  G_RunClient(ent);
  EXPECT_EQ(ent->client->ps.pm_type, PM_NORMAL);
}

// Client 2 follows the one who leaves and is let go. Client 3 follows slot 4 and must be left
// alone, so the search has to compare the number and not simply stop all followers.
TEST_F(GameClients, ADisconnectStopsItsFollowersAndKeepsTheSquadOfTheSlot) {
  gentity *followed = Player(1);
  Spectator(2, "watcher");
  Spectator(3, "other");
  g_clients[2].sess.followClient = 1;
  g_clients[3].sess.followClient = 4;
  g_clientPublic[1].squad = 0x1040;
  ClientDisconnect(1);
  EXPECT_EQ(g_clients[2].sess.followClient, -1);
  EXPECT_EQ(g_clients[3].sess.followClient, 4);
  EXPECT_FALSE(followed->inuse);
  // The slot's squad survives into the next connection on it; the rest of the record is new.
  ASSERT_EQ(Connect(1, "\\name\\next"), "");
  // The squad is stored with the slot and not with the player: the next one connecting there finds
  // 0x1040 again, under his own name and with no score.
  EXPECT_EQ(g_clientPublic[1].squad, 0x1040);
  EXPECT_STREQ(g_clientPublic[1].name, "next");
  EXPECT_EQ(g_clients[1].sess.score, 0);
}

// level.spawning asks ClientSpawn to do the player's first frame itself, and the spawn clears the
// flag. The think that runs then brings the movement clock from 100 ms back up to the level time,
// and it links the entity.
TEST_F(GameClients, ASpawnWhileSpawningRunsTheFrameEndAndOneThinkAtOnce) {
  gentity *ent = Spectator(1, "s");
  ent->client->sess.sessionState = SESS_STATE_PLAYING;
  ent->health = 100;
  level.spawning = 1;
  const float origin[3] = {10.75f, -20.5f, 0.0f};
  const float angles[3] = {0.0f, 45.0f, 0.0f};
  ClientSpawn(ent, origin, angles);
  EXPECT_EQ(level.spawning, 0);
  EXPECT_EQ(ent->handler, ENT_HANDLER_CLIENT);
  EXPECT_EQ(ent->client->ps.commandTime, level.time);
  EXPECT_TRUE(ent->linked);
  // The entity state was rebuilt snapped, not extrapolated.
  EXPECT_EQ(ent->s.lerp.pos.trType, TR_INTERPOLATE);
  // Snapping cuts towards zero: 10.75 becomes 10, and -20.5 becomes -20, not -21.
  EXPECT_EQ(ent->s.lerp.pos.trBase[0], 10.0f);
  EXPECT_EQ(ent->s.lerp.pos.trBase[1], -20.0f);

  // Without the flag the player waits for its frame.
  SV_UnlinkEntity(ent);
  // The flag was cleared by the first spawn, so this second one only places the player. He was
  // unlinked just before, so a link made here would show.
  ClientSpawn(ent, origin, angles);
  EXPECT_FALSE(ent->linked);
  EXPECT_EQ(ent->client->ps.commandTime, level.time - 100);
}

TEST_F(GameClients, StoppingAFollowStepsBackFromTheFollowedEye) {
  gentity *ent = Spectator(2, "Spec");
  player_state_t &ps = ent->client->ps;
  // A followed copy: another client's state in the spectator's slot.
  auto follow = [&](float x) {
    ent->client->sess.followClient = 1;
    ent->client->sess.spectatorClient = 1;
    ent->client->sess.killCamEntity = 5;
    // This bit marks the state as a copy of another client's. StopFollowing moves the spectator
    // back only when it is set, and clears it.
    ps.otherFlags |= 0x2;
    ps.clientNum = 1;
    ps.eFlags |= EF_VEHICLE;
    ps.viewlocked = 1;
    ps.shellshockTime = 900;
    Vec3Set(ps.origin, x, 0.0f, 0.0f);
    ps.viewHeightCurrent = 60.0f;
    Vec3Set(ps.viewangles, 10.0f, 0.0f, 0.0f);
  };
  follow(0.0f);
  StopFollowing(ent);
  EXPECT_EQ(ent->client->sess.followClient, -1);
  EXPECT_EQ(ent->client->sess.spectatorClient, -1);
  EXPECT_EQ(ent->client->sess.killCamEntity, -1);
  EXPECT_FALSE(ps.otherFlags & 0x2);
  EXPECT_EQ(ps.clientNum, 2);
  EXPECT_FALSE(ps.eFlags & EF_VEHICLE);
  EXPECT_EQ(ps.viewlocked, 0);
  EXPECT_EQ(ps.shellshockTime, 0);
  // The copied pitch of 10 becomes 25, while the step back is still measured along the old view
  // with its pitch of 10.
  EXPECT_FLOAT_EQ(ps.viewangles[0], 25.0f);
  EXPECT_EQ(ent->currentAngles[0], 0.0f);
  // 40 back along the view (pitched 10 down) and 10 up its up axis, in the open.
  float forward[3], right[3], up[3];
  const float view[3] = {10.0f, 0.0f, 0.0f};
  AnglesToVectors(view, forward, right, up);
  EXPECT_NEAR(ps.origin[0], -40.0f * forward[0] + 10.0f * up[0], 0.01f);
  EXPECT_NEAR(ps.origin[2], 60.0f - 40.0f * forward[2] + 10.0f * up[2], 0.01f);
  EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY);

  // Backed against the wall at x -512, the step stops short of it.
  follow(-500.0f);
  StopFollowing(ent);
  // The wall lets him come no closer than about 8 units, so he ends between -504 and the -500 he
  // started from, instead of 40 units back and outside the room.
  EXPECT_GT(ps.origin[0], -512.0f + 8.0f - 0.5f);
  EXPECT_LT(ps.origin[0], -500.0f);

  // Without a followed copy only the follow ends.
  ent->client->sess.followClient = 1;
  // The stop before has cleared the copy's mark, so the follow number alone is set now and the
  // position must stay as it is.
  const float before = ps.origin[0];
  StopFollowing(ent);
  EXPECT_EQ(ent->client->sess.followClient, -1);
  EXPECT_EQ(ps.origin[0], before);
}

TEST_F(GameClients, AFreshEntityPoolLeavesNoSentientTaken) {
  // Sentients held by entities the last game never freed (a game ended by an error).
  for (sentient_t &s : g_sentients) s.inuse = 1;
  // The new pool has to give back the sentients too, or the connect below would end in the drop
  // error for a missing sentient. The client count and the entities' client pointers are then set
  // up again, as SetUp does.
  G_InitEntityPool();
  level.maxclients = 8;
  for (int i = 0; i < 8; ++i) g_entities[i].client = &g_clients[i];
  EXPECT_EQ(Connect(1, "\\name\\again"), "");
  EXPECT_NE(g_entities[1].sentient, nullptr);
}

TEST_F(GameClients, AGrenadeHeldTooLongKillsUnlessGodMode) {
  gentity *ent = Player(1);
  auto queueSuicide = [&] {
    player_state_t &ps = ent->client->ps;
    // The event goes into the slot of the current sequence, modulo the ring's four, and the
    // sequence then moves on, wrapping at 256. The think that follows runs it.
    ps.events[ps.eventSequence & 3] = 82;
    ps.eventParms[ps.eventSequence & 3] = 0;
    ps.eventSequence = (ps.eventSequence + 1) & 0xff;
    level.time += 50;
    usercmd_t cmd = Command(level.time);
    ClientThink_real(ent, &cmd);
  };
  ent->flags |= FL_GOD;
  queueSuicide();
  EXPECT_EQ(ent->health, 100);
  ent->flags &= ~FL_GOD;
  queueSuicide();
  EXPECT_EQ(ent->health, 0);
}

// Out of the water swimTime is carried along with the level time, so it marks the last dry moment.
// Under water, from level 4 on, it stands still, and the breath is over once the level time is
// more than player_swimTime past it.
TEST_F(GameClients, BreathLastsUnderWaterThenTheClockStepsByTheInterval) {
  // The west half of the room is under 150 units of water.
  mapwriter::MapDescription pool = fixtures::RoomMap();
  pool.world.push_back({{-512, -512, 0}, {0, 512, 150}, 1, {}});
  LoadWorld(pool, "g_clients_pool");
  Dvar_SetFloatByName("player_swimTime", 2.0f);
  Dvar_SetFloatByName("player_swimDamagerInterval", 0.5f);
  const float dry[3] = {200.0f, 0.0f, 0.0f};
  const float wet[3] = {-200.0f, 0.0f, 0.0f};
  gentity *ent = Player(1, TEAM_ALLIES, dry);
  auto think = [&] {
    level.time += 50;
    usercmd_t cmd = Command(level.time);
    ClientThink_real(ent, &cmd);
  };
  think();
  EXPECT_LT(ent->client->ps.waterLevel, 4);
  EXPECT_EQ(ent->client->swimTime, level.time);
  const int dived = level.time;
  Vec3Copy(wet, ent->client->ps.origin);
  think();
  ASSERT_GE(ent->client->ps.waterLevel, 4);
  // Within the breath the clock stands; past it, it moves on by the interval per step.
  level.time = dived + 2000 - 50;
  // think() adds 50 ms, so this one runs exactly 2000 ms after the dive and the breath still
  // holds. The next runs at 2050 ms, and the clock moves up by the interval to 500 ms after the
  // dive, which puts the following step at about 2500 ms.
  think();
  EXPECT_EQ(ent->client->swimTime, dived);
  think();
  EXPECT_EQ(ent->client->swimTime, dived + 500);
  // These two dvars are not reset by SetUp, so later cases depend on their being set back here.
  Dvar_SetFloatByName("player_swimTime", 16.0f);
  Dvar_SetFloatByName("player_swimDamagerInterval", 1.0f);
}

TEST_F(GameClients, TheScoreboardListsTheRanksAndGoesToPlayersInIntermission) {
  const struct {
    int connected, score, deaths, kills, assists, ping;
  } slots[] = {
      {CON_CONNECTED, 5, 1, 6, 2, 48},
      {CON_CONNECTING, 0, 0, 0, 0, 999},
      {CON_CONNECTED, 9, 4, 9, 0, 12},
  };
  for (int i = 0; i < 3; ++i) {
    fixtures::SetServerClient(i, "\\name\\x", true);
    fixtures::SetServerClientActive(i);
    fixtures::SetServerPing(i, slots[i].ping);
    g_clients[i].connected = slots[i].connected;
    g_clients[i].sess.score = slots[i].score;
    g_clients[i].sess.deaths = slots[i].deaths;
    g_clients[i].sess.kills = slots[i].kills;
    g_clients[i].sess.assists = slots[i].assists;
    // Each slot's icon is its own number, which makes the column easy to find in the message.
    g_clients[i].sess.statusIcon = static_cast<uint16_t>(i);
  }
  level.teamScores[0] = 3;
  level.teamScores[1] = 4;
  const std::string gametype = Dvar_GetStringByName("g_gametype");
  const std::string scoreLimit = "scr_" + gametype + "_scorelimit";
  Dvar_SetCommand(scoreLimit.c_str(), "0");
  Dvar_SetCommand(("scr_" + gametype + "_roundlimit").c_str(), "7");
  CalculateRanks();
  // Connecting slots show a ping of -1; a score limit of 0 falls back to the round limit.
  SendScoreboardMessage(&g_entities[0]);
  // The head is the number of entries, the two team scores and the limit. Each entry then gives
  // client, score, ping, deaths, status icon, kills and assists: "2 9 12 4 2 9 0" is client 2 with
  // 9 points and a ping of 12. Client 1 is still connecting and comes last, with -1 in place of
  // its 999.
  EXPECT_EQ(LastCommand(0), "b 3 3 4 7 2 9 12 4 2 9 0 0 5 48 1 0 6 2 1 0 -1 0 1 0 0");
  Dvar_SetCommand(scoreLimit.c_str(), "50");
  SendScoreboardMessage(&g_entities[0]);
  EXPECT_EQ(LastCommand(0).substr(0, 12), "b 3 3 4 50 2");

  // Only players in intermission get it, and only when the ranks changed.
  fixtures::ClearReliableCommands(0);
  fixtures::ClearReliableCommands(2);
  g_clients[2].ps.pm_type = PM_INTERMISSION;
  SendScoreboardIfNeeded();
  EXPECT_EQ(LastCommand(0), "");
  EXPECT_EQ(LastCommand(2).substr(0, 2), "b ");
  // CalculateRanks set this mark and sending clears it, so the second call finds nothing to send.
  EXPECT_EQ(level.teamScoresChanged, 0);
  fixtures::ClearReliableCommands(2);
  SendScoreboardIfNeeded();
  EXPECT_EQ(LastCommand(2), "");

  // A list past what a reliable command holds stops at the last whole entry that fits.
  for (int i = 0; i < 3; ++i)
    g_clients[i].sess.score = g_clients[i].sess.deaths = g_clients[i].sess.kills = g_clients[i].sess.assists =
        -2000000000;
  // Forty entries are made from the three real slots in turn. With four eleven-character numbers
  // in each, they come to about 2000 characters, well past the 1023 that the command may have.
  level.numConnectedClients = 40;
  for (int i = 0; i < 40; ++i) level.sortedClients[i] = i % 3;
  SendScoreboardMessage(&g_entities[0]);
  const std::string board = LastCommand(0);
  // The number in the head must be that of the entries that went in, not the 40 listed, or a
  // reader would expect more numbers than follow.
  const int entries = atoi(board.c_str() + 2);
  EXPECT_GT(entries, 0);
  EXPECT_LT(entries, 40);
  EXPECT_LE(board.size(), 1023u);
  // The last entry is whole: seven numbers per entry after the five of the head.
  int numbers = 0;
  for (size_t at = 0; at < board.size(); ++at)
    if (board[at] == ' ') ++numbers;
  // Each number has a space before it: 4 for the head and 7 per entry. An entry cut in the middle
  // would break the sum.
  EXPECT_EQ(numbers, 4 + 7 * entries);
}

}  // namespace
