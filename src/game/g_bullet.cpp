// Bullets: the shot's spread from the game time, each bullet a located trace whose hits go to
// G_Damage, damage falling off with distance, rifle bullets through bodies, penetration through
// surfaces with the thickness it costs, the impact events clients see when they do not draw
// bullets themselves, and what the AI and damage triggers hear of a bullet.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/ai/game_ai_public.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"

uint8_t currentHitBone = HIT_BONE_NONE;

namespace {

constexpr int kBulletContents = 0x280E833;
constexpr int kMaxStraightTraces = 12;
constexpr float kSurfaceAdvance = 0.135f;
constexpr float kExitBackOff = 0.01f;
constexpr int SURF_NO_IMPACT = 0x4;
constexpr int SURF_BULLET_THROUGH = 0x10;
constexpr int SURF_NO_PENETRATION_TYPE = 0x100;
constexpr int SURF_FLESH = 0x700000;
constexpr int DAMAGE_ARMOR_PIERCING = 0x2;
constexpr int DAMAGE_PENETRATED = 0x8;
constexpr int IMPACT_HEAD = 0x1;
constexpr int IMPACT_EXIT = 0x4;
constexpr int HITLOC_HELMET = 1;
constexpr int HITLOC_HEAD = 2;
constexpr int PERK_BULLET_PENETRATION = 1 << 6;
constexpr int AI_EVENT_GUNSHOT = 10;
constexpr int AI_EVENT_SILENCED_GUNSHOT = 11;
constexpr int AI_EVENT_BULLET = 14;
constexpr float kBulletEventOvershoot = 200.0f;

// Which hit volume a located trace prefers where several overlap, one byte per hit location.
constexpr uint8_t kRiflePriority[HITLOC_COUNT] = {1, 9, 9, 9, 8, 7, 6, 6, 6, 6, 5, 5, 4, 4, 4, 4, 3, 3, 0};
constexpr uint8_t kOtherPriority[HITLOC_COUNT] = {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0};

bool DvarOn(const char *name, bool fallback) { return Dvar_GetBoolByNameOr(name, fallback); }

bool DvarOn(const dvar_t *dvar, bool fallback) { return dvar ? dvar->current.enabled : fallback; }

float MinFxDistance() {
  const dvar_t *dvar = Dvar_FindVar("bullet_penetrationMinFxDist");
  return dvar ? dvar->current.value : 30.0f;
}

// The table's depth for the surface, doubled (by default) for a player with the penetration perk.
float PenetrationDepth(const weapon_def_t *def, int surfaceType, const gentity *attacker) {
  float depth = BG_GetSurfacePenetrationDepth(def, surfaceType);
  if (attacker->client && (attacker->client->ps.perks & PERK_BULLET_PENETRATION))
    depth *= perk_bulletPenetrationMultiplier ? perk_bulletPenetrationMultiplier->current.value : 2.0f;
  return depth;
}

// Moves a bullet start through the surface of the hit by the distance along the direction; the
// entity (or the world) the hit belongs to is the one the next trace passes. False when the hit
// was too glancing to get through.
bool AdvanceThrough(const bullet_hit_t &hit, const float *dir, float distance, float *start, int *passEntNum) {
  bg_bullet_t moved{};
  Vec3Copy(hit.hitPoint, moved.start);
  Vec3Copy(dir, moved.dir);
  bg_bullet_hit_t surface{hit.trace, {hit.hitPoint[0], hit.hitPoint[1], hit.hitPoint[2]}};
  const bool through = BG_AdvanceBulletThroughSurface(&moved, &surface, distance);
  Vec3Copy(moved.start, start);
  *passEntNum = moved.hitEntNum;
  return through;
}

// A weapon file's damage near the int's end rounds up to 2^31 as a float, past the int range: the
// whole damage is held at the int's end.
int WholeDamage(float damage) { return damage >= 2147483648.0f ? INT_MAX : static_cast<int>(damage); }

int EnemyTeam(int team) { return team == TEAM_AXIS ? TEAM_ALLIES : team == TEAM_ALLIES ? TEAM_AXIS : TEAM_FREE; }

int TeamOf(const gentity *ent) {
  if (ent->client) return ent->client->sess.sessionTeam;
  return ent->sentient ? ent->sentient->team : TEAM_FREE;
}

}  // namespace

void Bullet_AlertAI(const bullet_shot_t *shot, const bullet_hit_t *hit, const weapon_def_t *def, gentity *attacker) {
  const int team = TeamOf(attacker);
  const int enemy = EnemyTeam(team);
  if (shot->damageScale == 1.0f)
    Actor_BroadcastPointEvent(1 << enemy, attacker, def->silenced ? AI_EVENT_SILENCED_GUNSHOT : AI_EVENT_GUNSHOT,
                              shot->start);
  float end[3];
  Vec3Mad(hit->hitPoint, kBulletEventOvershoot, shot->dir, end);
  int mask = 1 << enemy;
  if (DvarOn(gameDvars.ai_friendlySuppression, false)) mask = (1 << TEAM_AXIS) | (1 << TEAM_ALLIES);
  else if (attacker->client) mask |= 1 << team;
  Actor_BroadcastLineEvent(mask, attacker, AI_EVENT_BULLET, shot->start, end);
}

int Bullet_DamageAtDistance(const weapon_def_t *def, const bullet_hit_t *hit, const bullet_shot_t *shot) {
  float damage = static_cast<float>(def->damage);
  if (def->damage != def->minDamage && def->minDamageRange != def->maxDamageRange) {
    const float distance = Vec3Distance(shot->shotStart, hit->hitPoint);
    if (distance < def->maxDamageRange) {
      damage = static_cast<float>(def->damage);
    } else if (distance < def->minDamageRange) {
      const float f = (distance - def->maxDamageRange) / (def->minDamageRange - def->maxDamageRange);
      damage = static_cast<float>(
          WholeDamage((1.0f - f) * static_cast<float>(def->damage) + f * static_cast<float>(def->minDamage)));
    } else {
      damage = static_cast<float>(def->minDamage);
    }
  }
  return WholeDamage(damage * shot->damageScale);
}

bool Bullet_TraceSegment(bullet_hit_t *hit, const bullet_shot_t *shot, const weapon_def_t *def, gentity *attacker,
                         int lastSurfaceType) {
  *hit = {};
  trace_skip_params_t skip;
  SV_SetupTraceSkipParams(&skip, shot->passEntNum);
  const float zero[3] = {0, 0, 0};
  SV_Trace(&hit->trace, shot->start, zero, zero, shot->end, &skip, kBulletContents, 1,
           def && def->rifleBullet ? kRiflePriority : kOtherPriority, 1);
  if (hit->trace.fraction >= 1.0f) return false;
  const trace_t &tr = hit->trace;
  if (tr.hitType == TRACE_HITTYPE_ENTITY)
    hit->hitEntity = tr.hitId != ENTITYNUM_WORLD ? &g_entities[tr.hitId] : nullptr;
  else if (tr.hitType != TRACE_HITTYPE_DYNENT_MODEL && tr.hitType != TRACE_HITTYPE_DYNENT_BRUSH)
    hit->hitEntity = &g_entities[ENTITYNUM_NONE];
  Vec3Lerp(shot->start, shot->end, tr.fraction, hit->hitPoint);
  if (hit->hitEntity && hit->trace.surfaceFlags == 0) {
    const int type = hit->hitEntity->s.eType;
    if (type == ET_PLAYER || type == ET_PLAYER_CORPSE || type == ET_ACTOR || type == ET_ACTOR_CORPSE)
      hit->trace.surfaceFlags = SURF_FLESH;
  }
  hit->hitSelf = hit->hitEntity == attacker;
  hit->penetrationSurface = (hit->trace.surfaceFlags >> 20) & 0x1f;
  if (hit->trace.surfaceFlags & SURF_NO_PENETRATION_TYPE) hit->penetrationSurface = 0;
  if (!hit->penetrationSurface && lastSurfaceType) hit->penetrationSurface = lastSurfaceType;
  return true;
}

gentity *Bullet_MakeImpactEvent(const bullet_hit_t *hit, const bullet_shot_t *shot, int weapon, int flags) {
  if ((hit->trace.surfaceFlags & SURF_NO_IMPACT) || hit->trace.fraction >= 1.0f) return nullptr;
  gentity *target = hit->hitEntity;
  if (target && target->sentient) return nullptr;
  if (DvarOn("sv_clientSideBullets", true)) return nullptr;
  gentity *event = G_TempEntity(hit->hitPoint, EV_BULLET_HIT);
  event->s.weapon = weapon;
  event->s.eventParm = DirectionToByte(hit->trace.normal);
  event->s.un1.value = flags & 0xff;
  event->s.surfType = (hit->trace.surfaceFlags >> 20) & 0x1f;
  event->s.index = hit->trace.partBone;
  std::memcpy(&event->s.lerp.u, shot->start, sizeof(float) * 3);
  event->s.otherEntityNum = shot->shooterEntNum;
  event->s.groundEntityNum = target ? static_cast<int>(target - g_entities) : ENTITYNUM_NONE;
  return event;
}

void Bullet_ApplyHit(const bullet_shot_t *shot, const bullet_hit_t *hit, int weapon, gentity *attacker, int dflags,
                     int gameTime, bool makeImpact) {
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def) return;
  int eventFlags = 0;
  if (attacker->sentient) Bullet_AlertAI(shot, hit, def, attacker);
  const int damage = Bullet_DamageAtDistance(def, hit, shot);
  G_CheckHitTriggerDamage(attacker, shot->start, hit->hitPoint, damage, shot->meansOfDeath);
  gentity *impact = makeImpact && !hit->hitSelf ? Bullet_MakeImpactEvent(hit, shot, weapon, 0) : nullptr;
  const int hitType = hit->trace.hitType;
  if (hitType == TRACE_HITTYPE_DYNENT_MODEL || hitType == TRACE_HITTYPE_DYNENT_BRUSH)
    DynEnt_BulletDamage(hitType, hit->trace.hitId, damage);
  gentity *target = hit->hitEntity;
  if (target && target != &g_entities[ENTITYNUM_NONE] && target->canDamage && !hit->hitSelf) {
    if (def->armorPiercing) dflags |= DAMAGE_ARMOR_PIERCING;
    if (hit->trace.partGroup == HITLOC_HELMET || hit->trace.partGroup == HITLOC_HEAD) eventFlags |= IMPACT_HEAD;
    gentity *inflictor = attacker;
    if (attacker->client && (attacker->client->ps.eFlags & 0x4300) &&
        attacker->client->ps.viewlocked_entNum != ENTITYNUM_NONE)
      inflictor = &g_entities[attacker->client->ps.viewlocked_entNum];
    // The player-damage finishing reads the bone for its blood, for this hit only.
    currentHitBone = static_cast<uint8_t>(hit->trace.partBone);
    G_Damage(target, inflictor, attacker, shot->dir, hit->hitPoint, damage, dflags, shot->meansOfDeath, weapon,
             hit->trace.partGroup, hit->trace.modelIndex, hit->trace.partName, level.time - gameTime);
    currentHitBone = HIT_BONE_NONE;
  }
  if (impact) impact->s.un1.value |= eventFlags;
}

// A bullet without penetration: through surfaces marked for it, through the shooter, and, for
// rifle bullets, through bodies at half damage each.
void Bullet_FireStraight(bullet_shot_t *shot, int weapon, gentity *attacker, int gameTime) {
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  const dvar_t *fftype = Dvar_FindVar("scr_team_fftype");
  for (int n = 0; n < kMaxStraightTraces; ++n) {
    bullet_hit_t hit;
    if (!Bullet_TraceSegment(&hit, shot, def, attacker, 0)) return;
    Bullet_ApplyHit(shot, &hit, weapon, attacker, 0, gameTime, true);
    if (hit.trace.surfaceFlags & SURF_BULLET_THROUGH) {
      if (!AdvanceThrough(hit, shot->dir, kSurfaceAdvance, shot->start, &shot->passEntNum)) return;
      continue;
    }
    gentity *ent = hit.hitEntity;
    if (!ent || ent == &g_entities[ENTITYNUM_NONE] || !ent->canDamage) return;
    if (!hit.hitSelf) {
      if (!def->rifleBullet || !ent->sentient) return;
      if ((!fftype || fftype->current.integer == 0) && G_OnSameTeam(ent, attacker)) return;
      shot->damageScale *= 0.5f;
    }
    Vec3Copy(hit.hitPoint, shot->start);
    shot->passEntNum = static_cast<int>(ent - g_entities);
  }
}

// A penetrating bullet: each surface or body it enters costs damage by its thickness over the
// depth the table allows; the exit point comes from a trace run backwards from the next hit.
void Bullet_FireThrough(bullet_shot_t *shot, int weapon, gentity *attacker, int gameTime) {
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  bullet_hit_t hit;
  if (!Bullet_TraceSegment(&hit, shot, def, attacker, 0)) return;
  Bullet_ApplyHit(shot, &hit, weapon, attacker, 0, gameTime, true);
  const dvar_t *countDvar = Dvar_FindVar("penetrationCount");
  const int count = countDvar ? countDvar->current.integer : 5;
  const float minFx = MinFxDistance();
  for (int n = 0; n < count; ++n) {
    // A table's depth that is no number (an infinite one with no perk multiplier) gets through
    // nothing, as none does.
    float depth = PenetrationDepth(def, hit.penetrationSurface, attacker);
    if (!(depth > 0.0f)) return;
    float entry[3];
    Vec3Copy(hit.hitPoint, entry);
    if (!AdvanceThrough(hit, shot->dir, kSurfaceAdvance, shot->start, &shot->passEntNum)) return;
    bullet_hit_t next;
    const bool haveNext = Bullet_TraceSegment(&next, shot, def, attacker, hit.penetrationSurface);

    // Backwards from the next hit (or the far end) to just before the entry: the first surface
    // met is where the bullet came out.
    bullet_shot_t back = *shot;
    Vec3Copy(shot->end, back.start);
    Vec3Mad(entry, -kExitBackOff, shot->dir, back.end);
    Vec3Scale(shot->dir, -1.0f, back.dir);
    back.passEntNum = ENTITYNUM_NONE;
    if (haveNext) {
      bullet_hit_t reversed = next;
      Vec3Scale(next.trace.normal, -1.0f, reversed.trace.normal);
      AdvanceThrough(reversed, back.dir, kExitBackOff, back.start, &back.passEntNum);
    }
    bullet_hit_t exit;
    const bool haveExit = Bullet_TraceSegment(&exit, &back, def, attacker, hit.penetrationSurface);
    const bool solid = (haveExit && exit.trace.allsolid) || (next.trace.startsolid && exit.trace.startsolid);

    if (!haveExit && !solid) {
      if (!haveNext) return;
      Bullet_ApplyHit(shot, &next, weapon, attacker, DAMAGE_PENETRATED, gameTime,
                      Vec3Distance(next.hitPoint, entry) > minFx);
      hit = next;
      continue;
    }
    float thickness = solid ? Vec3Distance(back.end, back.start) : Vec3Distance(entry, exit.hitPoint);
    thickness = std::max(thickness, 1.0f);
    if (haveExit) {
      depth = std::min(depth, PenetrationDepth(def, exit.penetrationSurface, attacker));
      if (depth <= 0.0f) return;
    }
    shot->damageScale -= thickness / depth;
    if (shot->damageScale <= 0.0f) return;
    if (solid) {
      if (!haveNext) return;
      hit = next;
      continue;
    }
    const bool exitFar = !haveNext || Vec3Distance(exit.hitPoint, next.hitPoint) > minFx;
    if (exitFar && (!haveNext || !(next.trace.surfaceFlags & SURF_NO_IMPACT)) && !exit.hitSelf)
      Bullet_MakeImpactEvent(&exit, &back, weapon, IMPACT_EXIT);
    if (!haveNext) return;
    Bullet_ApplyHit(shot, &next, weapon, attacker, DAMAGE_PENETRATED, gameTime, exitFar);
    hit = next;
  }
}

void Bullet_Fire(gentity *attacker, float spread, const weapon_aim_t *aim, gentity *firer, int gameTime) {
  const weapon_def_t *def = aim->weapDef;
  const int weapon = G_GetWeaponIndexForName(def->internalName);
  const bool spreadWeapon = def->weaponClass == WEAPCLASS_SPREAD;
  const int shots = spreadWeapon ? def->shotCount : 1;
  const float range = spreadWeapon ? def->minDamageRange : 8192.0f;
  const float spreadRadius = std::tan(spread * static_cast<float>(M_PI) / 180.0f) * range;
  // Every bullet runs from the muzzle to within the spread of the aim's far point; players no
  // trace there can reach need not move.
  antilag_corridor_t corridor;
  for (int i = 0; i < 3; ++i) {
    corridor.start[i] = aim->muzzle[i];
    corridor.end[i] = aim->muzzle[i] + aim->forward[i] * range;
    corridor.halfSize[i] = std::fabs(spreadRadius) * (std::fabs(aim->right[i]) + std::fabs(aim->up[i]));
  }
  antilag_saved_t store;
  if (g_antilagCulls) G_RewindClientsForShot(gameTime, &corridor, &store);
  else G_RewindClientsForShot(gameTime, &store);
  const bool through = DvarOn(gameDvars.bullet_penetrationEnabled, true) && def->penetrateType != 0;
  for (int k = 0; k < shots; ++k) {
    bullet_shot_t shot{};
    shot.shooterEntNum = firer ? static_cast<int>(firer - g_entities) : ENTITYNUM_WORLD;
    shot.passEntNum = shot.shooterEntNum;
    shot.damageScale = 1.0f;
    shot.meansOfDeath = def->rifleBullet ? MOD_RIFLE_BULLET : MOD_PISTOL_BULLET;
    Vec3Copy(aim->muzzle, shot.shotStart);
    Vec3Copy(aim->muzzle, shot.start);
    // Each pellet's seed steps on from the time, wrapping round the int as the client's does: a
    // weapon file's pellet count may be any int and the time may lie near the int's end.
    const int seed = static_cast<int>(static_cast<uint32_t>(gameTime) + static_cast<uint32_t>(k));
    BG_BulletSpreadEnd(seed, aim->muzzle, aim->forward, aim->right, aim->up, range, spreadRadius, shot.end);
    Vec3Sub(shot.end, shot.start, shot.dir);
    Vec3Normalize(shot.dir);
    if (through) Bullet_FireThrough(&shot, weapon, attacker, gameTime);
    else Bullet_FireStraight(&shot, weapon, attacker, gameTime);
  }
  G_RestoreRewoundClients(&store);
}
