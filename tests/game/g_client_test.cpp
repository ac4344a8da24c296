// Game clients without scripts: name cleaning, the join password, bad user info, the spawn's
// reset, view-angle and command-time clamps, inactivity, spectators, compass packing, the voice
// rule, ranks, votes and the game log's prefixes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/core_setup.h"
#include "fixtures/drop_error.h"
#include "fixtures/game_world_fixture.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server.h"
#include "universal/universal_public.h"

namespace {

class GameClients : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    SpineTestInitCommandsAndDvars();
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "g_clients_room");
    G_RegisterDvars();
    Dvar_SetIntByName("sv_maxclients", 8);
    sv_maxclients = Dvar_FindVar("sv_maxclients");
    ASSERT_EQ(sv_maxclients->current.integer, 8);
    // The dvars the cases change start from their defaults.
    for (const char *name : {"g_password", "g_inactivity", "g_voteAbstainWeight", "g_logTimeStampInSeconds",
                             "voice_global", "voice_deadChat", "voice_localEcho"})
      Dvar_SetFromStringByName(name, Dvar_DisplayableResetValue(Dvar_FindVar(name)));
    for (sv_client_t &c : svs.clients) {
      c.state = CS_FREE;
      c.userinfo[0] = 0;
      c.lastUsercmd = {};
      c.dropReason = nullptr;
      c.reliableSequence = c.reliableAcknowledge = c.reliableSent = 0;
      c.netchan.remoteAddress = net_address_t{};
      c.netchan.remoteAddress.type = NA_IP;
      c.voicePacketCount = 0;
      c.sendVoice = 1;
      memset(c.muteList, 0, sizeof(c.muteList));
    }
    for (client_public_t &pub : g_clientPublic) pub = {};
    for (sentient_t &s : g_sentients) s = {};
    level.maxclients = 8;
    for (int i = 0; i < 8; ++i) g_entities[i].client = &g_clients[i];
    level.time = 10000;
  }
  // A slot with a user info, connected through the game; the refusal text or "".
  std::string Connect(int n, const std::string &userinfo, net_address_type_t type = NA_IP) {
    sv_client_t &c = svs.clients[n];
    c.state = CS_CONNECTED;
    I_strncpyz(c.userinfo, userinfo.c_str(), sizeof(c.userinfo));
    c.netchan.remoteAddress.type = type;
    const char *refusal = ClientConnect(n, 0);
    return refusal ? refusal : "";
  }
  // A connected player in play at the origin.
  gentity *Player(int n, int team = TEAM_ALLIES, const float *origin = nullptr) {
    EXPECT_EQ(Connect(n, "\\name\\p" + std::to_string(n)), "");
    ClientBegin(n);
    gentity *ent = &g_entities[n];
    ent->client->sess.sessionState = SESS_STATE_PLAYING;
    ent->client->sess.sessionTeam = team;
    ent->health = 100;
    const float here[3] = {0.0f, 0.0f, 0.0f};
    const float angles[3] = {0.0f, 0.0f, 0.0f};
    ClientSpawn(ent, origin ? origin : here, angles);
    return ent;
  }
  static usercmd_t Command(int serverTime, int buttons = 0, int forward = 0) {
    usercmd_t cmd{};
    cmd.serverTime = serverTime;
    cmd.buttons = buttons;
    cmd.forwardmove = static_cast<int8_t>(forward);
    return cmd;
  }
  static std::string LastCommand(int n) {
    const sv_client_t &c = svs.clients[n];
    return c.reliableSequence > c.reliableAcknowledge
               ? c.reliableCommands[c.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)].text
               : "";
  }
};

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
    memset(out, 'x', sizeof(out));
    ClientCleanName(c.in, out, sizeof(out));
    EXPECT_STREQ(out, c.out);
  }
}

TEST_F(GameClients, TheJoinPasswordIsExactUnlessNoneOrLocal) {
  const struct {
    const char *password;
    const char *given;
    net_address_type_t type;
    bool admitted;
  } cases[] = {
      {"", "", NA_IP, true},
      {"none", "", NA_IP, true},
      {"NoNe", "whatever", NA_IP, true},
      {"secret", "secret", NA_IP, true},
      {"secret", "Secret", NA_IP, false},
      {"secret", "", NA_IP, false},
      {"secret", "", NA_BOT, true},
      {"secret", "", NA_LOOPBACK, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.password) + " / " + c.given);
    Dvar_SetStringByName("g_password", c.password);
    const std::string refusal = Connect(2, std::string("\\name\\p\\password\\") + c.given, c.type);
    EXPECT_EQ(refusal, c.admitted ? "" : "GAME_INVALIDPASSWORD");
    EXPECT_EQ(g_entities[2].inuse != 0, c.admitted);
    EXPECT_EQ(g_clients[2].connected, CON_CONNECTING);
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

TEST_F(GameClients, NoSentientLeftIsADropError) {
  for (sentient_t &s : g_sentients) s.inuse = 1;
  svs.clients[1].state = CS_CONNECTED;
  EXPECT_EQ(DropError([] { ClientConnect(1, 0); }), "\x15No sentient for player.\n");
}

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
  EXPECT_EQ(DropError([] {
              char buffer[16];
              SV_GetUserinfo(8, buffer, sizeof(buffer));
            }),
            "\x15SV_GetUserinfo: bad index 8\n");

  // With the manual mode a connected client's new name waits in requestedName.
  ASSERT_EQ(Connect(1, "\\name\\First"), "");
  ClientBegin(1);
  level.manualNameChange = 1;
  I_strncpyz(svs.clients[1].userinfo, "\\name\\Second", sizeof(svs.clients[1].userinfo));
  ClientUserinfoChanged(1);
  EXPECT_STREQ(g_clients[1].name, "First");
  EXPECT_STREQ(g_clients[1].requestedName, "Second");
  level.manualNameChange = 0;
  ClientUserinfoChanged(1);
  EXPECT_STREQ(g_clients[1].name, "Second");
}

TEST_F(GameClients, SpawnResetsAllButTheSessionAndPlacesThePlayer) {
  ASSERT_EQ(Connect(2, "\\name\\Sam"), "");
  ClientBegin(2);
  gentity *ent = &g_entities[2];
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
  client->ps.eFlags = 0x100002 | 0x40;
  svs.clients[2].lastUsercmd = Command(9990, BUTTON_JUMP);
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
  EXPECT_EQ(client->ps.viewangles[2], 0.0f);
  EXPECT_EQ(client->lastCmd.buttons, BUTTON_JUMP);
  EXPECT_EQ(client->latchedButtons, BUTTON_JUMP);
  EXPECT_EQ(client->lastCmd.serverTime, level.time);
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

  client->ps.pm_flags &= ~PMF_PRONE;
  G_SetClientViewAngles(ent, angles);
  EXPECT_FLOAT_EQ(client->ps.viewangles[1], cap + 90.0f);
}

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
    ent->client->ps.commandTime = level.time - 1500;
    usercmd_t cmd = Command(level.time + c.offset);
    ClientThink_real(ent, &cmd);
    EXPECT_EQ(cmd.serverTime, level.time + c.ranAt);
    EXPECT_EQ(ent->client->ps.commandTime, level.time + c.ranAt);
  }
  // A command no later than the last one does nothing.
  ent->client->ps.commandTime = level.time;
  usercmd_t stale = Command(level.time, BUTTON_ATTACK);
  ClientThink_real(ent, &stale);
  EXPECT_EQ(ent->client->buttons, 0);
}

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
  const int sequence = svs.clients[1].reliableSequence;
  think(start + 21000);
  EXPECT_EQ(svs.clients[1].reliableSequence, sequence);
  EXPECT_EQ(svs.clients[1].dropReason, nullptr);
  think(start + 30500);
  ASSERT_NE(svs.clients[1].dropReason, nullptr);
  EXPECT_STREQ(svs.clients[1].dropReason, "GAME_DROPPEDFORINACTIVITY");

  // Moving restarts the timer; a local client and g_inactivity 0 are never dropped.
  svs.clients[1].dropReason = nullptr;
  think(start + 31000, 127);
  EXPECT_EQ(ent->client->inactivityTime, start + 31000 + 30000);
  ent->client->localClient = 1;
  think(start + 90000);
  EXPECT_EQ(svs.clients[1].dropReason, nullptr);
  ent->client->localClient = 0;
  Dvar_SetIntByName("g_inactivity", 0);
  think(start + 200000);
  think(start + 900000);
  EXPECT_EQ(svs.clients[1].dropReason, nullptr);
}

TEST_F(GameClients, ASpectatorIsNeverLinked) {
  ASSERT_EQ(Connect(2, "\\name\\Spec"), "");
  ClientBegin(2);
  gentity *ent = &g_entities[2];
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

TEST_F(GameClients, CompassReportsUnseenTeamMatesInTurnAndPacksTheOffset) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  gentity *viewer = Player(0, TEAM_ALLIES, at);
  const float p1[3] = {100.0f, 200.0f, 0.0f};
  const float p2[3] = {-300.0f, 40.0f, 0.0f};
  gentity *mate1 = Player(1, TEAM_ALLIES, p1);
  gentity *mate2 = Player(2, TEAM_ALLIES, p2);
  gentity *enemy = Player(3, TEAM_AXIS, p1);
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
  EXPECT_EQ(entOf(G_GetCompassPlayerInfo(viewer, eye, 1)), 1);
  SV_UnlinkEntity(mate2);

  // A far offset scales down: (2048, 512) is stored as (1024, 256).
  mate2->client->sess.sessionState = SESS_STATE_DEAD;
  mate1->client->ps.origin[0] = 2048.0f;
  mate1->client->ps.origin[1] = 512.0f;
  mate1->client->ps.viewangles[1] = 90.0f;
  const int far = G_GetCompassPlayerInfo(viewer, at, -1);
  EXPECT_EQ(entOf(far), 1);
  EXPECT_EQ((far >> 6) & 511, (1024 + 2) / 4 + 255);
  EXPECT_EQ((far >> 15) & 511, (256 + 2) / 4 + 255);
  EXPECT_EQ((static_cast<unsigned>(far) >> 24) & 255, 64u);

  // Spectators see nothing; without teams nothing shows unless enemies count.
  viewer->client->sess.sessionTeam = TEAM_SPECTATOR;
  EXPECT_EQ(G_GetCompassPlayerInfo(viewer, eye, -1), 0);
  viewer->client->sess.sessionTeam = TEAM_FREE;
  EXPECT_EQ(G_GetCompassPlayerInfo(viewer, eye, -1), 0);
  viewer->client->hasradar = 1;
  EXPECT_NE(G_GetCompassPlayerInfo(viewer, eye, -1), 0);
}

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
    for (const char *d : {"voice_global", "voice_deadChat", "voice_localEcho"}) Dvar_SetBoolByName(d, false);
    if (c.dvar) Dvar_SetBoolByName(c.dvar, true);
    talker->client->sess.sessionTeam = c.talkerTeam;
    talker->client->sess.sessionState = c.talkerState;
    gentity *to = c.self ? talker : listener;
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
  svs.clients[2].muteList[0] = 1;
  svs.clients[3].sendVoice = 0;
  const uint8_t frame[3] = {1, 2, 3};
  G_RelayVoice(talker, frame, 3);
  EXPECT_EQ(svs.clients[0].voicePacketCount, 0);
  ASSERT_EQ(svs.clients[1].voicePacketCount, 1);
  EXPECT_EQ(svs.clients[1].voicePackets[0].talker, 0);
  EXPECT_EQ(svs.clients[1].voicePackets[0].dataSize, 3);
  EXPECT_EQ(svs.clients[1].voicePackets[0].data[2], 3);
  EXPECT_EQ(svs.clients[2].voicePacketCount, 0);
  EXPECT_EQ(svs.clients[3].voicePacketCount, 0);
  EXPECT_EQ(talker->client->lastVoiceTime, level.time);
}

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
  EXPECT_EQ(SortRanks(2, 2), 0);
  EXPECT_EQ(SortRanks(5, 1), 1);
}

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
  svs.clients[0].state = CS_ACTIVE;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Dvar_SetFloatByName("g_voteAbstainWeight", c.abstainWeight);
    level.numVotingClients = c.voting;
    level.voteYes = c.yes;
    level.voteNo = c.no;
    level.voteExecuteTime = 0;
    level.voteTime = c.closed ? level.time - 1 : level.time + 10000;
    svs.clients[0].reliableSequence = svs.clients[0].reliableAcknowledge = 0;
    CheckVote();
    if (!c.result) {
      EXPECT_EQ(LastCommand(0), "");
      EXPECT_NE(level.voteTime, 0);
      continue;
    }
    EXPECT_EQ(LastCommand(0), std::string("e \"") + c.result + "\"");
    EXPECT_EQ(level.voteTime, 0);
    EXPECT_EQ(level.voteExecuteTime, strcmp(c.result, "GAME_VOTEPASSED") ? 0 : level.time + 3000);
  }

  // A passed vote's command is queued once its time lies behind.
  Cbuf_Execute(0, 0);
  I_strncpyz(level.voteString, "set g_vote_test_ran 1", sizeof(level.voteString));
  level.voteTime = 0;
  level.voteExecuteTime = level.time;
  CheckVote();
  EXPECT_EQ(level.voteExecuteTime, level.time);
  level.time += 1;
  CheckVote();
  EXPECT_EQ(level.voteExecuteTime, 0);
  Cbuf_Execute(0, 0);
  EXPECT_EQ(Dvar_GetIntByName("g_vote_test_ran"), 1);
}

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
  const long before = static_cast<long>(time(nullptr));
  G_LogLine(line, sizeof(line), "y\n");
  const long stamp = atol(line);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, before + 5);
  EXPECT_STREQ(strchr(line, ' '), " y\n");
  // A long message is cut to the buffer.
  const std::string longMessage(200, 'm');
  G_LogLine(line, sizeof(line), longMessage.c_str());
  EXPECT_EQ(strlen(line), sizeof(line) - 1);
}

}  // namespace
