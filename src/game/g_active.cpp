// Client think: each user command the server accepts moves the player through the shared
// movement and runs its buttons, events and timers; once per frame every player gets the frame end
// that decides its movement type and copies its state out to the entity others see.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "game/g_client_local.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/g_melee.h"
#include "game/g_turret.h"
#include "game/g_use.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr int kUseButtons = 0x28;
constexpr int kMoveAheadMsec = 200;
constexpr int kMoveBehindMsec = 1000;
constexpr int OTHERFLAG_FOLLOWING = 0x2;
constexpr int OTHERFLAG_ACTIVE = 0x4;
constexpr int EF_IDLE = 0x80;
constexpr int SPECTATE_FREELOOK = 0x10;
constexpr int kEventRing = 4;

bool FreeLookForbidden(const gclient_t *client) { return (client->spectatingMask & SPECTATE_FREELOOK) != 0; }

// The shared part of the button bookkeeping of players and spectators.
void UpdateButtons(gclient_t *client, const usercmd_t *ucmd) {
  client->oldbuttons = client->buttons;
  if (!client->useHeld) client->oldbuttons &= ~kUseButtons;
  client->buttons = ucmd->buttons;
  if (!(client->buttons & kUseButtons)) client->useHeld = 0;
  client->buttonsPressed = client->buttons & ~client->oldbuttons;
  client->latchedButtons |= client->buttonsPressed;
}

void SpectatorThink(gentity *ent, usercmd_t *ucmd) {
  gclient_t *client = ent->client;
  UpdateButtons(client, ucmd);
  // A spectator drops its followed player on the melee button; cycling comes with snapshots.
  if (client->sess.spectatorClient < 0 && !FreeLookForbidden(client) && client->sess.followClient >= 0 &&
      ((client->buttons ^ client->oldbuttons) & BUTTON_MELEE))
    StopFollowing(ent);
  if (client->ps.otherFlags & OTHERFLAG_FOLLOWING) return;
  client->ps.pm_type = PM_SPECTATOR;
  client->ps.speed = FreeLookForbidden(client) ? 0 : 400;
  player_move_t *pm = &g_clientMoves[ent - g_entities];
  BG_SetupPlayerMove(pm, &client->ps, ucmd, &client->oldCmd, BG_SIDE_SERVER, -1);
  pm->traceMask = MASK_SPECTATOR;
  BG_PlayerMove(pm);
  Vec3Copy(client->ps.origin, ent->currentOrigin);
  SV_UnlinkEntity(ent);
}

// False when the client was dropped for doing nothing.
bool ClientInactivityTimer(gentity *ent, const usercmd_t *ucmd) {
  gclient_t *client = ent->client;
  const int inactivity = G_DvarInt(gameDvars.g_inactivity);
  if (!inactivity) {
    client->inactivityTime = level.time + 60000;
    client->inactivityWarning = 0;
    return true;
  }
  if (ucmd->forwardmove || ucmd->rightmove || (ucmd->buttons & (BUTTON_ATTACK | BUTTON_JUMP))) {
    client->inactivityTime = G_InactivityDeadline(inactivity);
    client->inactivityWarning = 0;
    return true;
  }
  if (client->localClient) return true;
  const int clientNum = static_cast<int>(ent - g_entities);
  if (level.time > client->inactivityTime) {
    SV_GameDropClient(clientNum, "GAME_DROPPEDFORINACTIVITY");
    return false;
  }
  if (level.time > client->inactivityTime - 10000 && !client->inactivityWarning) {
    client->inactivityWarning = 1;
    SV_GameSendServerCommand(clientNum, SV_CMD_RELIABLE, "c \"GAME_INACTIVEDROPWARNING\"");
  }
  return true;
}

// Standing on a vehicle throws the player off it.
void ThrowOffVehicle(gentity *ent) {
  player_state_t &ps = ent->client->ps;
  const int ground = ps.groundEntityNum;
  if (ground < 0 || ground >= ENTITY_WORLD) return;
  const gentity &vehicle = g_entities[ground];
  if (!vehicle.inuse || vehicle.s.eType != ET_VEHICLE) return;
  ps.pm_flags = (ps.pm_flags & ~(PMF_JUMPING | PMF_TIME_HARDLANDING)) | PMF_TIME_ENDS_ON_WORLD | PMF_TIME_KNOCKBACK;
  ps.pm_time = 4000;
  ps.velocity[0] = 100.0f * (ps.origin[0] - vehicle.currentOrigin[0]);
  ps.velocity[1] = 100.0f * (ps.origin[1] - vehicle.currentOrigin[1]);
  ps.velocity[2] = 100.0f;
}

// An invisible box where the player mantles, so that nobody walks into the mantle's path.
void SpawnMantleBlocker(gentity *ent, const player_move_t *pm) {
  gentity *blocker = G_Spawn();
  blocker->s.eType = ET_INVISIBLE;
  blocker->svFlags = SVF_NOT_SENT | SVF_CYLINDER;
  blocker->contents = 0x10000;
  blocker->clipmask = 0x10000;
  blocker->handler = ENT_HANDLER_FREE_ON_THINK;
  Vec3Copy(ent->mins, blocker->mins);
  Vec3Copy(ent->maxs, blocker->maxs);
  G_SetOrigin(blocker, pm->mantleEndPos);
  EntHandle_SetEnt(&blocker->ownerNum, ent);
  blocker->nextthink = level.time + G_DvarInt(gameDvars.g_mantleBlockTimeBuffer) + pm->mantleDuration;
  SV_LinkEntity(blocker);
}

void EntityStateFromPlayer(gentity *ent) {
  player_state_t &ps = ent->client->ps;
  if (G_DvarOn(gameDvars.g_smoothClients)) {
    BG_PlayerStateToEntityState(&ps, &ent->s, 0, BG_SIDE_SERVER);
    trajectory_t &pos = ent->s.lerp.pos;
    pos.trType = TR_LINEAR_STOP;
    pos.trTime = ps.commandTime;
    pos.trDuration = 50;
    Vec3Copy(ps.velocity, pos.trDelta);
  } else {
    BG_PlayerStateToEntityState(&ps, &ent->s, 1, BG_SIDE_SERVER);
  }
}

void NotifyPlayer(gentity *ent, uint16_t event) {
  if (G_GameScriptsRunning()) Scr_NotifyEntity(ent, event, 0);
}

// A grenade held too long goes off in the hand: the player dies, by the thrower of a grenade thrown
// back, else by its own hand.
void GrenadeSuicide(gentity *ent, int weapon) {
  if (ent->flags & (FL_GOD | FL_DEMIGOD)) return;
  const int owner = ent->client->ps.throwBackGrenadeOwner;
  gentity *thrower = owner >= 0 && owner < ENTITY_WORLD && g_entities[owner].inuse ? &g_entities[owner] : ent;
  ent->health = 0;
  G_Damage(ent, thrower, thrower, nullptr, nullptr, 100000, 0, thrower == ent ? 13 : 3, weapon, 0, 0);
}

// A hard landing hurts by the share of the maximum health the movement gave as parameter. Held at
// the int's end: a script's maximum health may reach it, and the tenth more of a full fall passed it.
void FallingDamage(gentity *ent, int parm) {
  if (ent->s.eType != ET_PLAYER) return;
  float damage = static_cast<float>(ent->client->ps.stats[STAT_MAX_HEALTH]) * static_cast<float>(parm) / 100.0f;
  if (parm >= 100) damage *= 1.1f;
  G_Damage(ent, nullptr, nullptr, nullptr, nullptr, TruncToIntClamped(damage), 0, 12, 0, 0, 0);
}

// The turret a player is on, or null.
gentity *UsedTurret(const gentity *ent) {
  const player_state_t &ps = ent->client->ps;
  if (!(ps.eFlags & EF_TURRET) || ps.viewlocked_entNum < 0 || ps.viewlocked_entNum >= ENTITY_WORLD) return nullptr;
  gentity *turret = &g_entities[ps.viewlocked_entNum];
  return turret->turret ? turret : nullptr;
}

// The events of one player state entry. The AI's hearing and the other weapon events have no
// server side yet; those events pass through unhandled.
void ClientEvent(gentity *ent, int event, int parm) {
  if (event >= 130 && event <= 160) {
    FallingDamage(ent, parm);
    return;
  }
  switch (event) {
    case 9:
      NotifyPlayer(ent, scr_const.force_crouch);
      break;
    case 21:
      NotifyPlayer(ent, scr_const.reload_start);
      break;
    case 22:
      NotifyPlayer(ent, scr_const.reload);
      break;
    case EV_FIRE_WEAPON:
    case EV_FIRE_WEAPON_LASTSHOT:
      // With lag compensation the shot happens when the client fired it, at its command's time.
      FireWeapon(
          ent, !gameDvars.g_antilag || gameDvars.g_antilag->current.enabled ? ent->client->ps.commandTime : level.time);
      break;
    case EV_FIRE_MELEE:
      G_PlayerMelee(ent, !gameDvars.g_antilag || gameDvars.g_antilag->current.enabled ? ent->client->ps.commandTime
                                                                                      : level.time);
      break;
    case EV_WEAPON_FINISH_DEPLOYING:
      G_MountWeapon(ent);
      break;
    case EV_USE_OFFHAND:  // the player's movement let go of the offhand grenade
      G_ThrowOffhandGrenade(ent);
      break;
    case 36:  // the player lets go of the turret he is on
      if (gentity *turret = UsedTurret(ent)) G_ClientStopUsingTurret(turret);
      break;
    case 82:
      GrenadeSuicide(ent, parm);
      break;
    case 83:
      NotifyPlayer(ent, scr_const.detonate);
      break;
    default:
      break;
  }
}

// Runs the events queued since the last run; the ring holds four, so at most the last four run.
void ClientEvents(gentity *ent) {
  gclient_t *client = ent->client;
  const int sequence = client->ps.eventSequence & 0xff;
  int pending = (sequence - client->lastHandledEventSequence) & 0xff;
  if (pending > kEventRing) pending = kEventRing;
  for (int i = pending; i > 0; --i) {
    const int slot = (sequence - i) & (kEventRing - 1);
    ClientEvent(ent, client->ps.events[slot], client->ps.eventParms[slot]);
  }
  client->lastHandledEventSequence = sequence;
}

// Both sides of a touch are told of the other, then the touched entity's touch operation runs and
// the toucher's.
void NotifyTouch(gentity *ent, gentity *other) {
  if (G_GameScriptsRunning()) {
    Scr_PushEntity(other);
    Scr_NotifyEntity(ent, scr_const.touch, 1);
    Scr_PushEntity(ent);
    Scr_NotifyEntity(other, scr_const.touch, 1);
  }
  if (const auto touch = G_GetEntityHandler(other)->touch) touch(other, ent, 1);
  // A pickup may have freed what was touched.
  if (!other->inuse) return;
  if (const auto touch = G_GetEntityHandler(ent)->touch) touch(ent, other, 1);
}

void ClientImpacts(gentity *ent, const player_move_t *pm) {
  for (int i = 0; i < pm->touchCount; ++i) {
    bool seen = false;
    for (int j = 0; j < i && !seen; ++j) seen = pm->touchEntities[j] == pm->touchEntities[i];
    if (seen) continue;
    const int number = pm->touchEntities[i];
    if (number < 0 || number >= ENTITY_WORLD) continue;
    gentity *other = &g_entities[number];
    if (other->inuse) NotifyTouch(ent, other);
  }
}

// The trigger contents a toucher of each kind sets off.
int TriggerMaskFor(const gentity *ent) {
  if (ent->s.eType == ET_VEHICLE) return 0x8;
  if (ent->client) return 0x40000000;
  if (ent->s.eType == ET_ACTOR && ent->sentient) {
    if (ent->sentient->team == TEAM_AXIS) return 0x40000;
    if (ent->sentient->team == TEAM_ALLIES) return 0x80000;
    return 0x100000;
  }
  return 0x400000;
}

// Under water for longer than the breath lasts, the player takes damage each interval.
void ClientDrowning(gentity *ent) {
  gclient_t *client = ent->client;
  if (client->ps.waterLevel < 4) {
    client->swimTime = level.time;
    return;
  }
  const int breath = static_cast<int>(G_DvarFloatByName("player_swimTime", 16.0f) * 1000.0f);
  if (level.time - client->swimTime <= breath) return;
  client->swimTime += static_cast<int>(G_DvarFloatByName("player_swimDamagerInterval", 1.0f) * 1000.0f);
  const dvar_t *damage = Dvar_FindVar("player_swimDamage");
  const float down[3] = {0.0f, 0.0f, -1.0f};
  G_Damage(ent, nullptr, nullptr, down, nullptr, damage ? damage->current.integer : 15, 6, 19, 0, 0, 0);
}

// Damage taken since the last frame becomes the view's flinch and kick.
void P_DamageFeedback(gentity *ent) {
  gclient_t *client = ent->client;
  player_state_t &ps = client->ps;
  if (ps.pm_type >= PM_DEAD) return;
  if (level.time - client->lastDamageTime > 500) ps.damageCount = 0;
  if (client->damage_blood <= 0 || client->maxhealth <= 0) return;
  // A script's damage reaches the int's end: the share is figured in 64 bits.
  const int count = static_cast<int>(std::min<int64_t>(int64_t{client->damage_blood} * 100 / client->maxhealth, 127));
  ps.aimSpreadScale += static_cast<float>(count);
  if (ps.aimSpreadScale > 255.0f) ps.aimSpreadScale = 255.0f;
  float kick = static_cast<float>(count) * G_DvarFloatByName("bg_viewKickScale", 0.2f);
  kick = FloatClamp(kick, G_DvarFloatByName("bg_viewKickMin", 5.0f), G_DvarFloatByName("bg_viewKickMax", 90.0f));
  if (client->damage_fromWorld) {
    ps.damagePitch = 255;
    ps.damageYaw = 255;
    client->viewKickPitch = kick;
    client->viewKickYaw = 0.0f;
  } else {
    float angles[3];
    // A script's view kick may come from no number (its vectors may hold infinities), whose angles
    // are none: their conversion was undefined, and they count as 0.
    VectorToAngles(client->damage_from, angles);
    ps.damagePitch = TruncToIntClamped(angles[0] * (256.0f / 360.0f)) & 0xff;
    ps.damageYaw = TruncToIntClamped(angles[1] * (256.0f / 360.0f)) & 0xff;
    float forward[3], right[3], up[3], dir[3];
    AnglesToVectors(ps.viewangles, forward, right, up);
    Vec3NormalizeTo(client->damage_from, dir);
    client->viewKickPitch = -Vec3Dot(dir, forward) * kick;
    client->viewKickYaw = Vec3Dot(dir, right) * kick;
  }
  ps.damageCount = count;
  ++ps.damageEvent;
  client->lastDamageTime = level.time - 20;
  client->damage_blood = 0;
}

bool AlivePlayer(const gentity &ent) {
  return ent.inuse && ent.client && ent.client->sess.sessionState == SESS_STATE_PLAYING && ent.health > 0 &&
         (ent.contents & (0x2000000 | 0x4000000));
}

// Two players inside each other are pushed apart; one pair per frame.
int g_lastPushFrame = -1;
void PlayerPushing(gentity *ent) {
  if (g_lastPushFrame == level.framenum) return;
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    gentity &other = g_entities[i];
    if (&other == ent || !AlivePlayer(other)) continue;
    float delta[2] = {other.client->ps.origin[0] - ent->client->ps.origin[0],
                      other.client->ps.origin[1] - ent->client->ps.origin[1]};
    const float reach = ent->maxs[0] + other.maxs[0];
    if (delta[0] * delta[0] + delta[1] * delta[1] >= reach * reach) continue;
    // A small random offset parts players that stand exactly on one spot.
    delta[0] += RandomSignedFloat() * 0.1f;
    delta[1] += RandomSignedFloat() * 0.1f;
    Vec2Normalize(delta);
    player_state_t &a = ent->client->ps;
    player_state_t &b = other.client->ps;
    const bool bothStand = !a.velocity[0] && !a.velocity[1] && !b.velocity[0] && !b.velocity[1];
    const float eject = static_cast<float>(G_DvarInt(gameDvars.g_playerCollisionEjectSpeed));
    const float speedA = bothStand ? static_cast<float>(a.speed) : eject;
    const float speedB = bothStand ? static_cast<float>(b.speed) : eject;
    a.velocity[0] = -delta[0] * speedA;
    a.velocity[1] = -delta[1] * speedA;
    b.velocity[0] = delta[0] * speedB;
    b.velocity[1] = delta[1] * speedB;
    for (player_state_t *ps : {&a, &b}) {
      ps->pm_time = 300;
      ps->pm_flags |= PMF_TIME_HARDLANDING;
    }
    g_lastPushFrame = level.framenum;
    return;
  }
}

// Spectators are hidden; following waits for the snapshot archive, so a spectator free-looks.
void SpectatorClientEndFrame(gentity *ent) {
  gclient_t *client = ent->client;
  ent->svFlags = static_cast<uint8_t>((ent->svFlags | SVF_NOT_SENT) & ~SVF_HITBOX_FIXED);
  ent->canDamage = 0;
  ent->contents = 0;
  ent->s.eType = ET_INVISIBLE;
  if (client->sess.followClient >= 0) StopFollowing(ent);
  client->ps.otherFlags &= ~0x10;
  if ((client->spectatingMask & 0x7) != 0x7) client->ps.otherFlags |= 0x8;
  else client->ps.otherFlags &= ~0x8;
}

// A player in the intermission is out of the world: not sent, not solid, not drawn, no gun. (The
// level keeps no intermission point, so the configstrings that would carry one stay as they are.)
void MoveClientToIntermission(gentity *ent) {
  ent->svFlags = static_cast<uint8_t>((ent->svFlags | SVF_NOT_SENT) & ~SVF_HITBOX_FIXED);
  ent->contents = 0;
  ent->client->ps.pm_type = PM_INTERMISSION;
  ent->s.eType = ET_INVISIBLE;
  ent->client->ps.viewmodelIndex = 0;
}

}  // namespace

void ClientThink(int clientNum) {
  gentity *ent = &g_entities[clientNum];
  gclient_t *client = ent->client;
  if (!client) return;
  client->oldCmd = client->lastCmd;
  SV_GetUsercmd(clientNum, &client->lastCmd);
  client->lastCmdTime = level.time;
  if (!G_DvarOn(gameDvars.g_synchronousClients)) ClientThink_real(ent, &client->lastCmd);
}

void G_RunClient(gentity *ent) {
  gclient_t *client = ent->client;
  if (G_DvarOn(gameDvars.g_synchronousClients)) {
    client->lastCmd.serverTime = level.time;
    ClientThink_real(ent, &client->lastCmd);
  }
  if (client->noclip) return;
  player_state_t &ps = client->ps;
  if (ent->tagInfo) {
    ps.pm_type = client->sess.sessionState == SESS_STATE_DEAD ? PM_DEAD_LINKED : PM_NORMAL_LINKED;
    G_UpdateTagChild(ent);
    G_SetOrigin(ent, ent->currentOrigin);
    G_SetAngle(ent, ent->currentAngles);
    SV_LinkEntity(ent);
    Vec3Copy(ent->currentOrigin, ps.origin);
  } else if (ps.pm_type == PM_NORMAL_LINKED) {
    ps.pm_type = PM_NORMAL;
  } else if (ps.pm_type == PM_DEAD_LINKED) {
    ps.pm_type = PM_DEAD;
  }
}

int G_InactivityDeadline(int seconds) { return HeldInt(level.time + int64_t{1000} * seconds); }

void G_SetClientCommandTime(gclient_t *client, int time) {
  if (time < level.time - 1000) time = level.time - 1000;
  if (time >= client->commandTime || time >= level.time) client->commandTime = time;
}

void ClientThink_real(gentity *ent, usercmd_t *ucmd) {
  gclient_t *client = ent->client;
  if (client->connected != CON_CONNECTED) return;
  if (ucmd->serverTime > level.time + kMoveAheadMsec) ucmd->serverTime = level.time + kMoveAheadMsec;
  if (ucmd->serverTime < level.time - kMoveBehindMsec) ucmd->serverTime = level.time - kMoveBehindMsec;
  player_state_t &ps = client->ps;
  // The step length (capped at 200 ms) would drive the weapon sway, which the server has not yet.
  if (ucmd->serverTime - ps.commandTime < 1 && !(ps.otherFlags & OTHERFLAG_FOLLOWING)) return;

  if (client->sess.sessionState == SESS_STATE_INTERMISSION) {
    client->oldbuttons = client->buttons;
    client->buttons = ucmd->buttons;
    client->latchedButtons |= client->buttons & ~client->oldbuttons;
    return;
  }
  if (client->sess.sessionState == SESS_STATE_SPECTATOR) {
    SpectatorThink(ent, ucmd);
    return;
  }
  if (!ClientInactivityTimer(ent, ucmd)) return;
  UpdateButtons(client, ucmd);
  if (client->connected == CON_CONNECTED) ThrowOffVehicle(ent);

  Vec3Copy(ps.origin, client->oldOrigin);
  ps.speed = G_DvarInt(gameDvars.g_speed);
  player_move_t *pm = &g_clientMoves[ent - g_entities];
  BG_SetupPlayerMove(pm, &ps, ucmd, &client->oldCmd, BG_SIDE_SERVER, -1);
  const int eventSequence = ps.eventSequence;
  BG_PlayerMove(pm);
  if (pm->mantleStarted) SpawnMantleBlocker(ent, pm);
  if (ps.eventSequence != eventSequence) {
    ent->eventTime = level.time;
    ent->lastEventTime = level.time;
  }
  EntityStateFromPlayer(ent);
  Vec3Copy(ent->s.lerp.pos.trBase, ent->currentOrigin);
  Vec3Copy(pm->mins, ent->mins);
  Vec3Copy(pm->maxs, ent->maxs);
  ClientEvents(ent);
  SV_LinkEntity(ent);
  Vec3Copy(ps.origin, ent->currentOrigin);
  Vec3Set(ent->currentAngles, 0.0f, ps.viewangles[1], 0.0f);
  ClientImpacts(ent, pm);
  ClientDrowning(ent);
  G_UpdateUseButton(ent);
}

void G_TouchTriggers(gentity *ent) {
  float mins[3], maxs[3], boxMins[3], boxMaxs[3];
  for (int i = 0; i < 3; ++i) {
    mins[i] = ent->absmin[i] - 20.0f;
    maxs[i] = ent->absmax[i] + 20.0f;
    boxMins[i] = ent->absmin[i];
    boxMaxs[i] = ent->absmax[i];
  }
  // A flat toucher is tested as at least as tall as it is wide.
  const float width = boxMaxs[0] - boxMins[0];
  if (boxMaxs[2] - boxMins[2] < width) boxMaxs[2] = boxMins[2] + width;
  int list[GENTITY_COUNT];
  const int count = SV_AreaEntities(mins, maxs, list, GENTITY_COUNT, TriggerMaskFor(ent));
  for (int i = 0; i < count; ++i) {
    gentity *hit = &g_entities[list[i]];
    if (hit == ent || !hit->inuse) continue;
    if (hit->s.eType == ET_ITEM) {
      float at[3];
      BG_EvaluateTrajectory(&hit->s.lerp.pos, level.time, at);
      bool near = true;
      for (int k = 0; k < 3; ++k) near = near && std::fabs(ent->currentOrigin[k] - at[k]) <= 36.0f;
      if (!near) continue;
    } else if (!SV_BoxTouchesEntity(hit, boxMins, boxMaxs)) {
      continue;
    }
    NotifyTouch(ent, hit);
  }
}

void ClientEndFrame(gentity *ent) {
  gclient_t *client = ent->client;
  player_state_t &ps = client->ps;
  ent->handler = ENT_HANDLER_CLIENT_SPAWNED;
  // The gravity dvar has no upper bound.
  ps.gravity = TruncToIntClamped(G_DvarFloat(gameDvars.g_gravity));
  ps.moveSpeedScaleMultiplier = client->moveSpeedScale;
  if (client->sess.sessionState == SESS_STATE_SPECTATOR) {
    SpectatorClientEndFrame(ent);
    return;
  }
  if (client->sess.sessionState == SESS_STATE_INTERMISSION) {
    MoveClientToIntermission(ent);
    return;
  }
  // A player in the world (playing or dead) is sent to the others and kept in the archive that
  // rewinds shots; spawning alone left him hidden and out of it.
  ent->svFlags = static_cast<uint8_t>(ent->svFlags & ~SVF_NOT_SENT);
  ps.otherFlags |= OTHERFLAG_ACTIVE;
  const bool dead = client->sess.sessionState == SESS_STATE_DEAD;
  if (client->noclip) ps.pm_type = PM_NOCLIP;
  else if (client->ufo) ps.pm_type = PM_UFO;
  else if (dead) ps.pm_type = ent->tagInfo ? PM_DEAD_LINKED : PM_DEAD;
  else if (client->lastStand || ps.pm_type == PM_LASTSTAND || ps.pm_type == PM_LASTSTAND_LINKED)
    ps.pm_type = PM_LASTSTAND;
  else if (ent->tagInfo && (ps.eFlags & EF_VEHICLE)) ps.pm_type = PM_NORMAL_LINKED;
  else ps.pm_type = PM_NORMAL;

  // A player on a turret aims, fires and is posed on it; a turret gone or a user who cannot stay
  // takes him off.
  if (gentity *turret = UsedTurret(ent)) G_TurretUserFrame(turret);

  P_DamageFeedback(ent);
  G_UpdateCursorHint(ent);
  if (level.time - client->lastCmdTime > 1000) ps.eFlags |= EF_IDLE;
  else ps.eFlags &= ~EF_IDLE;
  ps.stats[STAT_HEALTH] = ent->health;
  ps.radarEnabled = client->hasradar ? 1 : 0;
  EntityStateFromPlayer(ent);
  if (!dead && ent->health > 0) PlayerPushing(ent);
  float eye[3];
  G_GetPlayerViewOrigin(&ps, eye);
  ps.iCompassPlayerInfo = G_GetCompassPlayerInfo(ent, eye, client->compassPreviousEnt);
  client->compassPreviousEnt = ps.iCompassPlayerInfo ? (ps.iCompassPlayerInfo & 63) : -1;
  ent->handler = dead ? ENT_HANDLER_CLIENT_DEAD : ENT_HANDLER_CLIENT;
  G_UpdateClientInfo(ent);
}

int G_GetClientStateForArchive(int clientNum, player_state_t *out) {
  const gclient_t &client = g_clients[clientNum];
  if (!(client.ps.otherFlags & OTHERFLAG_ACTIVE)) {
    memset(out, 0, sizeof(*out));
    return 0;
  }
  *out = client.ps;
  for (int i = 0; i < MAX_HUDELEMS && out->hudElemsB[i].type; ++i) out->hudElemsB[i] = {};
  return 1;
}
