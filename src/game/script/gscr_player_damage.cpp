// Player methods that end, restore or copy a life: finishplayerdamage (the script's word on a hit
// the game type's damage callback received), suicide, revive, spawn and cloneplayer.
#include <cmath>
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_player_local.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

constexpr int kWorldEntity = 1022;
constexpr int DFLAG_NO_KNOCKBACK = 0x4;
constexpr int FL_NO_KNOCKBACK = 0x8;
constexpr int PMF_PRONE = 0x1;
constexpr int PMF_DUCKED = 0x2;
constexpr int PMF_TIME_KNOCKBACK = 0x100;
constexpr int PMF_NO_KNOCKBACK = 0x4000;
constexpr int EF_ON_TURRET = 0x300;
constexpr int MOD_GRENADE_SPLASH = 4;
constexpr int MOD_PROJECTILE_SPLASH = 6;
constexpr int MOD_SUICIDE = 13;
constexpr int HITLOC_HEAD = 2;
constexpr int kLastStandGraceMs = 500;
constexpr int kSurfaceFlesh = 7;
// Weapon states of a mounted weapon being set up, in use or taken down.
constexpr int kFirstDeployState = 26;
constexpr int kLastDeployState = 28;

float DvarFloat(const char *name, float fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? dvar->current.value : fallback;
}
// An entity parameter, or the world when the value is not an entity.
gentity *EntityOrWorld(unsigned int index) {
  if (Scr_GetType(kInst, index) == SCR_TYPE_OBJECT && Scr_GetObjectType(kInst, index) == SCR_TYPE_ENTITY) {
    const scr_entref_t ref = Scr_GetEntityRef(kInst, index);
    if (ref.classnum == CLASS_NUM_ENTITY) return &g_entities[ref.entnum];
  }
  return &g_entities[kWorldEntity];
}

// A vector parameter, or false when it is undefined.
bool OptionalVector(unsigned int index, float *out) {
  if (Scr_GetType(kInst, index) == SCR_TYPE_UNDEFINED) return false;
  Scr_GetVector(kInst, index, out);
  return true;
}

int HitLocationParam(unsigned int index) {
  const char *name = Scr_GetString(kInst, index);
  for (int i = 0; i < HITLOC_COUNT; ++i)
    if (!strcmp(G_GetHitLocationName(i), name)) return i;
  return 0;
}

void Knockback(gentity *ent, const float *dir, int damage, int dflags, bool dying) {
  gclient_t *client = ent->client;
  player_state_t &ps = client->ps;
  if ((ent->flags & FL_NO_KNOCKBACK) || (dflags & DFLAG_NO_KNOCKBACK)) return;
  if (!dying && ((ps.pm_flags & PMF_NO_KNOCKBACK) || ent->s.groundEntityNum == ENTITYNUM_NONE)) return;
  const float scale = (ps.pm_flags & PMF_PRONE) ? 0.02f : ((ps.pm_flags & PMF_DUCKED) ? 0.15f : 0.3f);
  int amount = static_cast<int>(static_cast<float>(damage) * scale);
  if (amount > 60) amount = 60;
  if (!amount || (ps.eFlags & EF_ON_TURRET)) return;
  const float push = static_cast<float>(amount) * DvarFloat("g_knockback", 1000.0f) * 0.004f;
  Vec3Mad(ps.velocity, push, dir, ps.velocity);
  if (!ps.pm_time) {
    int t = amount * 2;
    t = t < 50 ? 50 : (t > 200 ? 200 : t);
    ps.pm_time = t;
    ps.pm_flags |= PMF_TIME_KNOCKBACK;
  }
}

// The flinch direction of a hit from dir against the player's view yaw.
int FlinchYaw(const float *dir, float viewYaw) {
  float dirYaw = VectorToYaw(dir);
  // Whole degrees cut without an int: a script's setplayerangles leaves any yaw in the view until the
  // next move, and one past the int's range had no conversion.
  float view = truncf(viewYaw);
  view = fmodf(view, 360.0f);
  if (view < 0.0f) view += 360.0f;
  float a = fmodf(dirYaw - view, 360.0f);
  if (a < 0.0f) a += 360.0f;
  if (a >= 45.0f && a < 135.0f) return 2;
  if (a >= 135.0f && a < 225.0f) return 1;
  if (a >= 225.0f && a < 315.0f) return 3;
  return 0;
}

// The two hit events of a bullet that struck the player; returns the one everyone else sees.
gentity *BulletHitEvents(gentity *victim, const gentity *attacker, const float *point, const float *dir, int weapon,
                         int hitLoc) {
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  const int victimNum = static_cast<int>(victim - g_entities);
  const int attackerNum = static_cast<int>(attacker - g_entities);
  gentity *hit = G_TempEntity(point, EV_BULLET_HIT);
  hit->s.weapon = weapon;
  hit->s.eventParm = DirectionToByte(dir);
  hit->s.surfType = kSurfaceFlesh;
  hit->s.index = wd ? wd->impactType : 0;
  hit->s.un1.value = hitLoc == HITLOC_HEAD ? 1 : 0;
  hit->s.otherEntityNum = victimNum;
  hit->s.attackerEntityNum = attackerNum;
  hit->clientMask[victimNum >> 5] |= 1 << (victimNum & 31);
  gentity *own = G_TempEntity(point, wd && wd->rifleBullet ? EV_BULLET_HIT_CLIENT_LARGE : EV_BULLET_HIT_CLIENT_SMALL);
  own->s.weapon = weapon;
  own->s.surfType = kSurfaceFlesh;
  own->s.attackerEntityNum = attackerNum;
  own->s.clientNum = victimNum;
  own->clientMask[0] = own->clientMask[1] = -1;
  own->clientMask[victimNum >> 5] &= ~(1 << (victimNum & 31));
  return hit;
}

void EnterLastStand(gentity *ent, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                    const float *dir, int hitLoc, int timeOffset) {
  gclient_t *client = ent->client;
  player_state_t &ps = client->ps;
  client->lastStand = 1;
  client->sess.cs.lastStandStartTime = level.time + kLastStandGraceMs;
  if ((ps.eFlags & EF_ON_TURRET) || (ps.weaponstate >= kFirstDeployState && ps.weaponstate <= kLastDeployState)) {
    if (ps.viewlocked_entNum >= 0 && ps.viewlocked_entNum < GENTITY_COUNT) {
      gentity *turret = &g_entities[ps.viewlocked_entNum];
      if (turret->s.eType == ET_MG42) G_ClientStopUsingTurret(turret);
    }
    ps.weaponstate = 0;
  }
  GScr_RunPlayerLastStandCallback(ent, inflictor, attacker, damage, mod, weapon, dir, hitLoc, timeOffset);
}

}  // namespace

void PlayerCmd_finishPlayerDamage(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  gclient_t *client = ent->client;
  player_state_t &ps = client->ps;
  if (client->lastStand && level.time < client->sess.cs.lastStandStartTime) {
    ent->health = 1;
    return;
  }
  int damage = Scr_GetInt(kInst, 2);
  if (damage < 1) return;
  gentity *inflictor = EntityOrWorld(0);
  gentity *attacker = EntityOrWorld(1);
  const int dflags = Scr_GetInt(kInst, 3);
  const int mod = G_MeansOfDeathFromString(4);
  const int weapon = G_GetWeaponIndexForName(Scr_GetString(kInst, 5));
  float point[3], dir[3] = {0.0f, 0.0f, 0.0f};
  // Hit events of a call without a point stand at the player.
  if (!OptionalVector(6, point)) Vec3Copy(ent->currentOrigin, point);
  const bool haveDir = OptionalVector(7, dir);
  const int hitLoc = HitLocationParam(8);
  const int timeOffset = Scr_GetInt(kInst, 9);
  if (ps.pm_type == PM_DEAD) {
    Com_Printf(CON_CHANNEL_SERVER, "Trying to do damage to a client that is already dead\n");
    return;
  }
  if (haveDir) Vec3Normalize(dir);
  if (ent->flags & FL_GOD) {
    Knockback(ent, dir, damage, dflags, true);
    ps.stats[STAT_HEALTH] = ent->health;
    return;
  }
  if ((ps.eFlags & EF_VEHICLE) && ps.vehiclePos >= 1 && ps.vehiclePos <= 4 &&
      (mod == MOD_GRENADE_SPLASH || mod == MOD_PROJECTILE_SPLASH))
    damage = TruncToIntClamped(static_cast<float>(damage) * DvarFloat("vehGunnerSplashDamage", 1.0f));
  gentity *hitEvent = nullptr;
  const weapon_def_t *wd = weapon ? BG_GetWeaponDef(weapon) : nullptr;
  if (wd && wd->weaponType == 0 && G_IsBulletMeansOfDeath(mod))
    hitEvent = BulletHitEvents(ent, attacker, point, dir, weapon, hitLoc);
  // Held: a script's damage reaches the int's end, and the frame's hits add up.
  client->damage_blood = HeldInt(int64_t{client->damage_blood} + damage);
  if (haveDir) {
    Vec3Copy(dir, client->damage_from);
    client->damage_fromWorld = 0;
  } else {
    Vec3Copy(ent->currentOrigin, client->damage_from);
    client->damage_fromWorld = 1;
  }
  // Figured in 64 bits and held: a last stand's health is below 0, a script's damage may reach the
  // int's end, and the slow per point is an unbounded setting.
  if ((ent->flags & FL_DEMIGOD) && int64_t{ent->health} - damage < 1) damage = HeldInt(int64_t{ent->health} - 1);
  ps.damageTimer =
      HeldInt(int64_t{ps.damageTimer} +
              TruncToIntClamped(static_cast<float>(damage) * DvarFloat("player_dmgtimer_timePerPoint", 0.0f)));
  // A float setting: its bits read as an int were a cap of about a billion, past what the player
  // state's 10-bit field carries.
  const int maxTime = TruncToIntClamped(DvarFloat("player_dmgtimer_maxTime", 0.0f));
  if (ps.damageTimer > maxTime) ps.damageTimer = maxTime;
  ps.damageDuration = ps.damageTimer;
  ps.flinchYawAnim = haveDir ? FlinchYaw(dir, ps.viewangles[1]) : 0;
  ent->health = HeldInt(int64_t{ent->health} - damage);
  Scr_PushEntityOrUndefined(attacker);
  Scr_PushInt(kInst, damage);
  Scr_NotifyEntity(ent, scr_const.damage, 2);
  const entity_handler_t &handler = entityHandlers[ent->handler];
  if (!handler.die) Com_Printf(CON_CHANNEL_ERROR, "No die handler for player entity type %i\n", ent->handler);
  if (ent->health > 0) {
    Knockback(ent, dir, damage, dflags, false);
    if (handler.pain) handler.pain(ent, attacker, damage, point, mod, dir, hitLoc, weapon);
  } else if (!client->lastStand && (ps.perks & (1 << BG_GetPerkIndexForName("specialty_pistoldeath"))) &&
             !ps.waterLevel) {
    EnterLastStand(ent, inflictor, attacker, damage, mod, weapon, dir, hitLoc, timeOffset);
  } else {
    if (hitEvent) hitEvent->s.un1.value |= 0x2;
    if (ent->health == 0 || ent->health < -999) ent->health = -999;
    Knockback(ent, dir, damage, dflags, true);
    if (ent->s.eType == ET_PLAYER && (ps.eFlags & EF_VEHICLE) && ps.vehiclePos > 0) {
      Scr_PushInt(kInst, 0);
      Scr_NotifyEntity(ent, scr_const.vehicle_death, 1);
    }
    if (handler.die) handler.die(ent, inflictor, attacker, damage, mod, weapon, dir, hitLoc, timeOffset);
    if (!ent->inuse) return;
  }
  ps.stats[STAT_HEALTH] = ent->health;
}

void PlayerCmd_suicide(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  ent->flags &= ~(FL_GOD | FL_DEMIGOD);
  ent->health = 0;
  ent->client->ps.stats[STAT_HEALTH] = 0;
  player_die(ent, ent, ent, 100000, MOD_SUICIDE, 0, nullptr, 0, 0);
}

void PlayerCmd_revive(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  gclient_t *client = ent->client;
  client->lastStand = 0;
  client->ps.pm_type = PM_NORMAL;
  ent->health = client->maxhealth;
  client->damage_blood = 0;
  client->ps.damageTimer = 0;
  client->ps.damageDuration = 0;
  client->damage_fromWorld = 0;
}

void PlayerCmd_spawn(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  float origin[3], angles[3];
  Scr_GetVector(kInst, 0, origin);
  Scr_GetVector(kInst, 1, angles);
  ClientSpawn(ent, origin, angles);
  // A solid player stands in the world from now on, so that a second player spawning in the same
  // frame finds the point taken (positionwouldtelefrag) instead of spawning inside him.
  if (ent->contents) SV_LinkEntity(ent);
}

void PlayerCmd_clonePlayer(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  const int duration = Scr_GetInt(kInst, 0);
  const player_state_t &ps = ent->client->ps;
  gentity *body = G_SpawnPlayerClone();
  body->s.eType = ET_PLAYER_CORPSE;
  body->s.clientNum = ps.clientNum;
  body->s.lerp.eFlags = (ps.eFlags & ~0x2) | (body->s.lerp.eFlags & 0x2) | 0x40010;
  G_SetOrigin(body, ps.origin);
  body->s.lerp.pos.trType = TR_GRAVITY;
  body->s.lerp.pos.trTime = level.time;
  Vec3Copy(ps.velocity, body->s.lerp.pos.trDelta);
  // Each horizontal component is capped both ways (the stated cap bounds them from above only).
  const float cap = DvarFloat("g_clonePlayerMaxVelocity", 80.0f);
  for (int i = 0; i < 2; ++i) {
    float &v = body->s.lerp.pos.trDelta[i];
    v = v > cap ? cap : (v < -cap ? -cap : v);
  }
  G_SetAngle(body, ent->currentAngles);
  body->model = ent->model;
  body->s.index = ent->s.index;
  Vec3Copy(ent->mins, body->mins);
  Vec3Copy(ent->maxs, body->maxs);
  body->s.un2.anim.legsAnim = ent->s.un2.anim.legsAnim;
  body->s.un2.anim.torsoAnim = ent->s.un2.anim.torsoAnim;
  Com_Printf(CON_CHANNEL_CLIENT, "Cloning Player entnum %i %i\n", ps.clientNum, level.time);
  // The body falls and settles through its corpse slot, which takes a copy of the player's client
  // info; the player state remembers the slot.
  const int slot = G_TakeCorpseSlot(body->s.number, G_GetAnimScriptData()->clientInfo[ent->s.number]);
  ent->client->ps.corpseIndex = slot;
  body->s.groundEntityNum = ENTITYNUM_NONE;
  body->svFlags = SVF_HITBOX_FIXED;
  body->contents = 0x4004000;
  SV_LinkEntity(body);
  body->handler = ENT_HANDLER_PLAYER_CLONE;
  // The duration is any int the script gives.
  body->nextthink = HeldInt(int64_t{level.time} + duration);
  // Its animated model: the player's models, playing the copied animations.
  G_AnimateCorpse(body);
  Scr_PushEntity(body);
}
