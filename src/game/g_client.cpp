// The game side of a client's life: connecting (with the join password), user info, entering the
// world, spawning at a point and disconnecting, and the player operations the rest of the game uses.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/ai/game_ai_public.h"
#include "game/g_client_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

// Takes a player slot through connect, user info, begin, spawn and disconnect, and answers view,
// compass and voice questions about the player in it. One slot number indexes g_entities,
// g_clients and g_clientPublic alike. ClientConnect wipes the slot and reads the user info,
// ClientBegin marks it connected, and ClientSpawn resets it for a new life while carrying the
// session over. ClientDisconnect first releases the spectators following the slot through
// StopFollowing, then frees the entity and clears the session.
client_public_t g_clientPublic[CLIENT_SLOT_COUNT];

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kUserinfoChars = 1024;
constexpr int kClipMaskPlayer = 0x2818011;
constexpr int kContentsPlayer = 0x2000000;
// Bit 0x2 is EF_TELEPORT_TOGGLE and bit 0x100000 is what g_cmds.cpp uses as EF_VOTED, so a respawn
// neither forgets the toggle's last value nor lets a player vote twice.
constexpr int kEFlagsKeptOnSpawn = 0x100002;
constexpr int EF_TELEPORT_TOGGLE = 0x2;

// The join password is asked only when one is set ("none" in any case means none).
bool PasswordAccepted(const char *userinfo) {
  const char *required = G_DvarString(gameDvars.g_password);
  if (!required[0] || !I_stricmp(required, "none")) return true;
  return !strcmp(Info_ValueForKey(userinfo, "password"), required);
}

// Handle 0 means there is no callback to run. The thread number is given back at once, as nothing
// here waits on it.
void RunCallback(const gentity *ent, int handle) {
  if (!handle) return;
  const uint16_t thread =
      Scr_ExecEntThread(kInst, static_cast<int>(ent - g_entities), static_cast<uint32_t>(handle), 0, 0);
  Scr_FreeThread(kInst, thread);
}

}  // namespace

// Leaves a follower as a free viewer near the eye it looked through. The three session numbers are
// reset in any case, but the player state changes only when otherFlags bit 0x2 is set.
void StopFollowing(gentity *ent) {
  gclient_t *client = ent->client;
  player_state_t &ps = client->ps;
  client->sess.spectatorClient = -1;
  client->sess.killCamEntity = -1;
  client->sess.followClient = -1;
  if (!(ps.otherFlags & 0x2)) return;
  // The spectator steps back a little from the eye it looked through, short of walls.
  float eye[3], forward[3], right[3], up[3], end[3];
  G_GetPlayerViewOrigin(&ps, eye);
  AnglesToVectors(ps.viewangles, forward, right, up);
  // With the eye at (0, 0, 60), forward (1, 0, 0) and up (0, 0, 1) the goal is (-40, 0, 70). If
  // the box trace stops at fraction 0.5, the viewer ends up at (-20, 0, 65).
  for (int i = 0; i < 3; ++i) end[i] = eye[i] - 40.0f * forward[i] + 10.0f * up[i];
  const float mins[3] = {-8.0f, -8.0f, -8.0f};
  const float maxs[3] = {8.0f, 8.0f, 8.0f};
  trace_skip_params_t skip{ENTITY_NONE, -1, 0, 0, 0, 0};
  trace_t trace;
  SV_Trace(&trace, eye, mins, maxs, end, &skip, 0x810011, 0, nullptr, 0);
  float origin[3];
  for (int i = 0; i < 3; ++i) origin[i] = eye[i] + (end[i] - eye[i]) * trace.fraction;
  ps.eFlags &= ~(EF_VEHICLE | EF_TURRET);
  ps.pm_flags &= ~(PMF_SIGHT_AIMING | PMF_SHELLSHOCKED);
  ps.weapFlags &= ~0x40;
  ps.otherFlags &= ~0x2;
  ps.viewlocked = 0;
  ps.viewlocked_entNum = ENTITY_NONE;
  ps.fWeaponPosFrac = 0.0f;
  ps.clientNum = static_cast<int>(ent - g_entities);
  G_SetOrigin(ent, origin);
  Vec3Copy(origin, ps.origin);
  const float angles[3] = {ps.viewangles[0] + 15.0f, ps.viewangles[1], ps.viewangles[2]};
  G_SetClientViewAngles(ent, angles);
  // G_SetClientViewAngles has just copied the whole view into currentAngles; the pitch is taken
  // out of the entity again unless it has tagInfo.
  if (!ent->tagInfo) ent->currentAngles[0] = 0.0f;
  ps.shellshockIndex = 0;
  ps.shellshockTime = 0;
  ps.shellshockDuration = 0;
}

// Drops leading spaces, colour codes and spaces past the third in a row, so "  ^1Al     Bo"
// becomes "Al   Bo". The result ends in a zero within outSize, which must be at least 1; if
// nothing is left the name is UnnamedPlayer.
void ClientCleanName(const char *in, char *out, int outSize) {
  while (*in == ' ') ++in;
  int length = 0;
  int spacesInRow = 0;
  for (; *in && length < outSize - 1; ++in) {
    if (*in == '^') {
      // A colour code: the marker and the character after it go.
      if (!in[1]) break;
      ++in;
      continue;
    }
    if (*in == ' ') {
      if (++spacesInRow > 3) continue;
    } else {
      spacesInRow = 0;
    }
    out[length++] = *in;
  }
  out[length] = 0;
  if (!length) I_strncpyz(out, "UnnamedPlayer", outSize);
}

// Returns null when the client is let in, or the reason text when the password is wrong and the
// entity has been freed again.
const char *ClientConnect(int clientNum, unsigned int scriptPersId) {
  // Path-node connection runs only with AI path nodes, which this game does not build yet.
  Dvar_RegisterInt("g_connectpaths", 0, 0, 2, DVAR_NOFLAG, "Connect paths");
  gclient_t *client = &g_clients[clientNum];
  gentity *ent = &g_entities[clientNum];
  // The handle is cleared through its own call while its old value is still there to be read; the
  // memset would wipe that value.
  EntHandle_SetEnt(&client->useTarget, nullptr);
  memset(client, 0, sizeof(*client));
  client_public_t &pub = g_clientPublic[clientNum];
  const int squad = pub.squad;
  pub = {};
  pub.squad = squad;
  pub.active = 1;
  pub.visible = 1;

  client->connected = CON_CONNECTING;
  client->pers = scriptPersId;
  client->sess.sessionTeam = TEAM_FREE;
  client->sess.sessionState = SESS_STATE_SPECTATOR;
  client->sess.spectatorClient = -1;
  client->sess.killCamEntity = -1;
  client->sess.followClient = -1;

  G_InitGentity(ent);
  ent->handler = 0;
  ent->client = client;
  ent->s.clientNum = clientNum;
  client->clientIndex = clientNum;
  client->ps.clientNum = clientNum;
  client->ps.corpseIndex = -1;
  client->ps.moveSpeedScaleMultiplier = 1.0f;
  client->moveSpeedScale = 1.0f;

  sentient_t *sentient = Sentient_Alloc();
  if (!sentient)
    Com_Error(ERR_DROP, "\x15"
                        "No sentient for player.\n");
  ent->sentient = sentient;
  sentient->ent = ent;
  sentient->team = client->sess.sessionTeam;
  sentient->range = 8192.0f;
  sentient->scale = 1.0f;

  // Must follow the connection state, team and sentient, which it reads, and come before the
  // password check, which needs the localClient it fills in.
  ClientUserinfoChanged(clientNum);

  if (!client->localClient) {
    char userinfo[kUserinfoChars];
    SV_GetUserinfo(clientNum, userinfo, sizeof(userinfo));
    if (!PasswordAccepted(userinfo)) {
      G_FreeEntity(ent);
      return "GAME_INVALIDPASSWORD";
    }
  }
  if (!G_IsToolMode() && G_GameScriptsRunning()) RunCallback(ent, g_scrData.gametype.playerconnect);
  CalculateRanks();
  return nullptr;
}

// While a client is connecting, or when manualNameChange is off, the new name is taken at once.
// Otherwise only requestedName changes, and name and clanAbbrev stay as they are.
void ClientUserinfoChanged(int clientNum) {
  gclient_t *client = &g_clients[clientNum];
  gentity *ent = &g_entities[clientNum];
  char userinfo[kUserinfoChars];
  SV_GetUserinfo(clientNum, userinfo, sizeof(userinfo));
  // Quotes and semicolons could break out of the commands the info is copied into.
  if (strchr(userinfo, '"') || strchr(userinfo, ';')) I_strncpyz(userinfo, "\\name\\badinfo", sizeof(userinfo));
  client->localClient = SV_IsLocalClient(clientNum);
  client->predictItems = atoi(Info_ValueForKey(userinfo, "cg_predictItems")) != 0;
  if (client->connected == CON_CONNECTED && level.manualNameChange) {
    ClientCleanName(Info_ValueForKey(userinfo, "name"), client->requestedName, sizeof(client->requestedName));
  } else {
    ClientCleanName(Info_ValueForKey(userinfo, "name"), client->name, sizeof(client->name));
    I_strncpyz(client->requestedName, client->name, sizeof(client->requestedName));
    I_strncpyz(client->clanAbbrev, Info_ValueForKey(userinfo, "clanAbbrev"), sizeof(client->clanAbbrev));
  }
  client_public_t &pub = g_clientPublic[clientNum];
  pub.clientNum = clientNum;
  I_strncpyz(pub.name, client->name, sizeof(pub.name));
  pub.team = client->sess.sessionTeam;
  if (ent->sentient) ent->sentient->team = client->sess.sessionTeam;
}

void ClientBegin(int clientNum) {
  gentity *ent = &g_entities[clientNum];
  gclient_t *client = &g_clients[clientNum];
  client->connected = CON_CONNECTED;
  client->ps.pm_type = PM_SPECTATOR;
  CalculateRanks();
  if (G_GameScriptsRunning()) Scr_NotifyEntity(ent, scr_const.begin, 0);
}

// Unlinks the entity, rebuilds its client from a saved copy, and only then writes position and
// view, since the memset would wipe them. The roll in angles is ignored and set to 0.
void ClientSpawn(gentity *ent, const float *origin, const float *angles) {
  const int index = static_cast<int>(ent - g_entities);
  gclient_t *client = ent->client;
  // Turrets do not carry players yet; tag parents and the world let go of the player.
  G_EntUnlink(ent);
  if (ent->linked) SV_UnlinkEntity(ent);

  ++ent->s.lerp.useCount;
  ent->s.groundEntityNum = ENTITY_NONE;
  Scr_SetStringSlot(kInst, scr_const.player, &ent->classname);
  ent->svFlags |= SVF_NOT_SENT;
  ent->clipmask = kClipMaskPlayer;
  if (client->noclip || client->ufo || client->sess.sessionState == SESS_STATE_DEAD) ent->contents = 0;
  else ent->contents = kContentsPlayer;
  ent->handler = ENT_HANDLER_CLIENT_SPAWNED;
  ent->flags = FL_SUPPORTS_LINKTO;
  Vec3Set(ent->mins, -15.0f, -15.0f, 0.0f);
  Vec3Set(ent->maxs, 15.0f, 15.0f, 70.0f);

  // The reset keeps the session, the names and a few counters; everything else starts over.
  const gclient_t kept = *client;
  EntHandle_SetEnt(&client->useTarget, nullptr);
  memset(client, 0, sizeof(*client));
  // The session comes back whole, votesCalled included, so dying does not give a player new votes
  // to call.
  client->sess = kept.sess;
  memcpy(client->name, kept.name, sizeof(client->name));
  memcpy(client->clanAbbrev, kept.clanAbbrev, sizeof(client->clanAbbrev));
  memcpy(client->requestedName, kept.requestedName, sizeof(client->requestedName));
  client->maxhealth = kept.maxhealth;
  client->psoffsettime = kept.psoffsettime;
  client->pers = kept.pers;
  client->spectatingMask = kept.spectatingMask;
  // The connection and what the user info set belong to the client, not to this life.
  client->connected = kept.connected;
  client->localClient = kept.localClient;
  client->predictItems = kept.predictItems;
  client->noclip = kept.noclip;
  client->ufo = kept.ufo;
  client->ps.eFlags = kept.ps.eFlags & kEFlagsKeptOnSpawn;
  client->ps.stats[STAT_SPAWN_COUNT] = kept.ps.stats[STAT_SPAWN_COUNT] + 1;

  client->clientIndex = index;
  client->ps.clientNum = index;
  client->ps.stats[STAT_MAX_HEALTH] = client->maxhealth;
  client->sess.followClient = -1;
  client->ps.viewlocked_entNum = ENTITY_NONE;
  client->viewlockedPlayerEnt = ENTITY_NONE;
  client->moveSpeedScale = 1.0f;
  client->ps.moveSpeedScaleMultiplier = 1.0f;
  client->ps.corpseIndex = -1;
  // Needed before G_SetClientViewAngles below, which subtracts lastCmd's angles: after the memset
  // they are zero, and the view would be set against the wrong command.
  SV_GetUsercmd(index, &client->lastCmd);
  // Flipped, not set: the old value came through kEFlagsKeptOnSpawn, so the bit differs from the
  // last life's, 0 becoming 2 and 2 becoming 0.
  client->ps.eFlags ^= EF_TELEPORT_TOGGLE;

  player_state_t &ps = client->ps;
  ps.viewHeightTarget = 60;
  ps.viewHeightCurrent = 60.0f;
  ps.viewHeightLerpTime = 0;
  ps.dofNearBlur = 6.0f;
  ps.dofFarBlur = 1.8f;
  ps.spreadOverride = 0;
  ps.spreadOverrideState = 0;
  ps.throwBackGrenadeTimeLeft = 0;
  ps.throwBackGrenadeOwner = ENTITY_NONE;
  Vec3Copy(origin, ps.origin);
  ps.pm_flags |= PMF_RESPAWNED;

  ent->s.lerp.pos.trType = TR_STATIONARY;
  ent->s.lerp.pos.trTime = 0;
  ent->s.lerp.pos.trDuration = 0;
  Vec3Copy(origin, ent->s.lerp.pos.trBase);
  Vec3Clear(ent->s.lerp.pos.trDelta);
  Vec3Copy(origin, ent->currentOrigin);

  const float viewAngles[3] = {angles[0], angles[1], 0.0f};
  G_SetClientViewAngles(ent, viewAngles);

  client->inactivityTime = G_InactivityDeadline(G_DvarInt(gameDvars.g_inactivity));
  client->latchedButtons = client->lastCmd.buttons;
  client->lastCmd.serverTime = level.time;
  client->lastSpawnTime = level.time;
  ps.commandTime = level.time - 100;

  // With the level's flag raised, the player is run through a frame end and a think right here,
  // and the entity state is built from the result. Lowering the flag keeps later spawns from
  // repeating this.
  if (level.spawning) {
    ClientEndFrame(ent);
    ClientThink_real(ent, &client->lastCmd);
    level.spawning = 0;
    BG_PlayerStateToEntityState(&client->ps, &ent->s, 1, BG_SIDE_SERVER);
  }
}

// Scripts are told first and followers let go next, while the entity, session and name can still
// be read; the wipe comes last.
void ClientDisconnect(int clientNum) {
  gentity *ent = &g_entities[clientNum];
  gclient_t *client = &g_clients[clientNum];
  if (G_GameScriptsRunning()) {
    Scr_PushString(kInst, "disconnect");
    Scr_PushString(kInst, "-1");
    Scr_NotifyEntity(ent, scr_const.menuresponse, 2);
  }
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    gclient_t &other = g_clients[i];
    // Otherwise a spectator's followClient would go on naming a slot that is empty or holds
    // someone else by then.
    if (other.connected && other.sess.sessionState == SESS_STATE_SPECTATOR && other.sess.followClient == clientNum &&
        g_entities[i].client)
      StopFollowing(&g_entities[i]);
  }
  if (client->sess.sessionState == SESS_STATE_SPECTATOR && ent->client) StopFollowing(ent);
  // Vehicles do not carry players.
  if (SV_GetClientSquadID(clientNum)) SV_LeaveSquad(clientNum);
  GHud_FreeClientElems(clientNum);
  // Has to run before G_FreeEntity, since the callback is given this entity.
  if (G_GameScriptsRunning() && ent->inuse) RunCallback(ent, g_scrData.gametype.playerdisconnect);
  if (ent->inuse) G_FreeEntity(ent);
  // The slot's entity points at its client even when free, so code that walks the slots must look
  // at inuse or connected too, as G_GetCompassPlayerInfo and G_RelayVoice do.
  ent->client = client;
  EntHandle_SetEnt(&client->useTarget, nullptr);
  client->connected = CON_DISCONNECTED;
  client->clientIndex = 0;
  client->sess = {};
  memset(client->name, 0, sizeof(client->name));
  memset(client->clanAbbrev, 0, sizeof(client->clanAbbrev));
  client->maxhealth = 0;
  CalculateRanks();
}

// Turns the view by changing delta_angles, the offset between the view and the angles in the
// player's commands. A prone player off a turret is first held within reach of the way the body
// lies.
void G_SetClientViewAngles(gentity *ent, const float *angles) {
  gclient_t *client = ent->client;
  player_state_t &ps = client->ps;
  float set[3] = {angles[0], angles[1], angles[2]};
  const bool onTurret = (ps.otherFlags & 0x4) && (ps.eFlags & EF_TURRET);
  if ((ps.pm_flags & PMF_PRONE) && !onTurret) {
    const dvar_t *yawCap = Dvar_FindVar("bg_prone_yawcap");
    const float cap = yawCap ? yawCap->current.value : 85.0f;
    float yawDelta = AngleWrap180(set[1] - ps.proneDirection);
    if (yawDelta > cap || yawDelta < -cap) {
      // With a cap of 85 and proneDirection 10, a yaw of 120 is 110 off and is held at 95.
      const float limit = yawDelta > 0 ? cap : -cap;
      ps.delta_angles[1] += yawDelta - limit;
      set[1] = ps.proneDirection + limit;
    }
    const float pitchDelta = AngleWrap180(set[0] - ps.proneTorsoPitch);
    if (pitchDelta > 45.0f || pitchDelta < -45.0f) {
      const float limit = pitchDelta > 0 ? 45.0f : -45.0f;
      ps.delta_angles[0] += pitchDelta - limit;
      set[0] = ps.proneTorsoPitch + limit;
    }
  }
  for (int i = 0; i < 3; ++i) {
    // A command angle has 16 bits for a full turn, so 16384 is 90 degrees; to look at 100 the
    // delta becomes 10.
    const float commanded = static_cast<float>(client->lastCmd.angles[i] & 0xffff) * (360.0f / 65536.0f);
    ps.delta_angles[i] = AngleWrap180(set[i] - commanded);
  }
  Vec3Copy(set, ent->currentAngles);
  Vec3Copy(set, ps.viewangles);
}

void G_GetPlayerViewOrigin(const player_state_t *ps, float *origin) {
  // The eye sits at the current view height above the origin (turrets and vehicles carry no
  // players yet).
  Vec3Copy(ps->origin, origin);
  origin[2] += ps->viewHeightCurrent;
}

int G_IsBulletMeansOfDeath(int meansOfDeath) { return meansOfDeath == 1 || meansOfDeath == 2 || meansOfDeath == 9; }

// Finds the next player for the viewer's compass and packs it into one int, or returns 0 for none.
// Passing the last slot as previousEnt moves the search on: after 5 it starts at 6, wraps round
// and tries 5 last.
int G_GetCompassPlayerInfo(gentity *viewer, const float *point, int previousEnt) {
  const gclient_t *viewerClient = viewer->client;
  const int team = viewerClient->sess.sessionTeam;
  if (team == TEAM_SPECTATOR) return 0;
  // Team radar is set by scripts, which cannot set it yet.
  const bool enemies = G_DvarOn(gameDvars.g_compassShowEnemies) || viewerClient->hasradar;
  // The team test below would take two players without a team for friends, so nobody is shown here
  // unless enemies are.
  if (team == TEAM_FREE && !enemies) return 0;
  const int viewerNum = static_cast<int>(viewer - g_entities);
  const int start = previousEnt >= 0 && previousEnt < CLIENT_SLOT_COUNT ? previousEnt + 1 : 0;
  for (int k = 0; k < CLIENT_SLOT_COUNT; ++k) {
    const int i = (start + k) % CLIENT_SLOT_COUNT;
    const gentity &other = g_entities[i];
    if (!other.inuse || !other.client || i == viewerNum) continue;
    const gclient_t &client = *other.client;
    if (client.sess.sessionState != SESS_STATE_PLAYING) continue;
    if (!enemies && client.sess.sessionTeam != team) continue;
    if (SV_IsEntityVisibleFromPoint(i, point)) continue;
    // A script or a cheat may place a player anywhere a float reaches: offsets are held within 2^62
    // (no number as 0) and scaled in 128 bits, where they overflowed the long and its products.
    auto offset = [](float d) {
      constexpr float kFar = 0x1p62f;
      return std::lround(!(d == d) ? 0.0f : d > kFar ? kFar : d < -kFar ? -kFar : d);
    };
    long dx = offset(client.ps.origin[0] - point[0]);
    long dy = offset(client.ps.origin[1] - point[1]);
    // An offset past the packed range scales both down alike.
    long num = 1, den = 1;
    for (const long v : {dx, dy}) {
      const long limit = v < 0 ? 1022 : 1024;
      const long size = v < 0 ? -v : v;
      // Keeps the smaller ratio, compared by cross-multiplying so nothing is rounded. Offsets 2048
      // and 512 give 1024/2048 and become 1024 and 256, which keeps the direction.
      if (size > limit && static_cast<__int128>(limit) * den < static_cast<__int128>(num) * size) {
        num = limit;
        den = size;
      }
    }
    dx = static_cast<long>(static_cast<__int128>(dx) * num / den);
    dy = static_cast<long>(static_cast<__int128>(dy) * num / den);
    dx = dx < -1022 ? -1022 : dx > 1024 ? 1024 : dx;
    dy = dy < -1022 ? -1022 : dy > 1024 ? 1024 : dy;
    // Steps of 4 units moved up to start at zero: -1022 gives 0, 0 gives 255 and 1024 gives 511,
    // which just fits 9 bits.
    const uint32_t packedX = static_cast<uint32_t>((dx + 2) / 4 + 255);
    const uint32_t packedY = static_cast<uint32_t>((dy + 2) / 4 + 255);
    // (A script's yaw may be any float until the next move folds it.)
    const uint32_t yaw = static_cast<uint32_t>(TruncToIntClamped(client.ps.viewangles[1] * (256.0f / 360.0f))) & 0xff;
    // The slot takes bits 0 to 5, x 6 to 14, y 15 to 23 and yaw 24 to 31. A yaw step of 128 or
    // more makes the int negative, which is still a valid answer.
    return static_cast<int>(static_cast<uint32_t>(i) | packedX << 6 | packedY << 15 | yaw << 24);
  }
  return 0;
}

// Both entities must have a client. A talker without a team passes the team test for everyone; one
// on a team needs a teammate, voice_global, or a listener at intermission.
bool G_VoiceReaches(const gentity *talker, const gentity *listener) {
  const client_session_t &t = talker->client->sess;
  const client_session_t &l = listener->client->sess;
  const bool team = l.sessionState == SESS_STATE_INTERMISSION || G_DvarOn(gameDvars.voice_global) ||
                    (t.sessionTeam == l.sessionTeam && t.sessionTeam != TEAM_FREE) || t.sessionTeam == TEAM_FREE;
  // Players in different states do not hear each other, unless voice_deadChat is on and one of the
  // two is dead.
  const bool state =
      t.sessionState == l.sessionState ||
      ((t.sessionState == SESS_STATE_DEAD || l.sessionState == SESS_STATE_DEAD) && G_DvarOn(gameDvars.voice_deadChat));
  const bool self = talker != listener || G_DvarOn(gameDvars.voice_localEcho);
  return team && state && self;
}

void G_RelayVoice(gentity *talker, const uint8_t *data, int size) {
  const int talkerNum = static_cast<int>(talker - g_entities);
  talker->client->lastVoiceTime = level.time;
  for (int i = 0; i < CLIENT_SLOT_COUNT; ++i) {
    const gentity *listener = &g_entities[i];
    // Only slots with a connected client have a queue worth filling.
    if (!listener->client || listener->client->connected == CON_DISCONNECTED) continue;
    if (!G_VoiceReaches(talker, listener)) continue;
    if (SV_ClientHasClientMuted(i, talkerNum) || !SV_ClientWantsVoiceData(i)) continue;
    SV_QueueVoicePacket(talkerNum, i, data, size);
  }
}
