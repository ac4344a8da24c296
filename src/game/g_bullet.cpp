// Bullets: the shot's spread from the game time, each bullet a located trace whose hits go to
// G_Damage, damage falling off with distance, rifle bullets through bodies, and the other players
// moved back to where they stood at the shot.
#include <cmath>

#include "bgame/bgame_public.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr int kBulletContents = 0x280E833;
constexpr int kMaxStraightTraces = 12;
constexpr float kSurfaceAdvance = 0.135f;
constexpr int SURF_BULLET_THROUGH = 0x10;
constexpr int SURF_FLESH = 0x700000;
constexpr int MOD_PISTOL_BULLET = 1;
constexpr int MOD_RIFLE_BULLET = 2;
constexpr int DAMAGE_ARMOR_PIERCING = 0x2;
constexpr int kAntilagMaxMsec = 400;

bool DvarOn(const dvar_t *dvar, bool fallback) { return dvar ? dvar->current.enabled : fallback; }

// The shot's seeded draw in [0, 1): the seed steps by a linear congruence, so every client that
// knows the game time draws the same.
float SeededRandom(uint32_t *seed) {
  *seed = *seed * 214013u + 2531011u;
  return static_cast<float>((*seed >> 17) & 0x7fff) / 32768.0f;
}

}  // namespace

int Bullet_DamageAtDistance(const weapon_def_t *def, const bullet_hit_t *hit, const bullet_shot_t *shot) {
  float damage = static_cast<float>(def->damage);
  if (def->damage != def->minDamage && def->minDamageRange != def->maxDamageRange) {
    const float distance = Vec3Distance(shot->shotStart, hit->hitPoint);
    if (distance < def->maxDamageRange) {
      damage = static_cast<float>(def->damage);
    } else if (distance < def->minDamageRange) {
      const float f = (distance - def->maxDamageRange) / (def->minDamageRange - def->maxDamageRange);
      damage = static_cast<float>(
          static_cast<int>((1.0f - f) * static_cast<float>(def->damage) + f * static_cast<float>(def->minDamage)));
    } else {
      damage = static_cast<float>(def->minDamage);
    }
  }
  return static_cast<int>(damage * shot->damageScale);
}

bool Bullet_TraceSegment(bullet_hit_t *hit, const bullet_shot_t *shot, gentity *attacker, int lastSurfaceType) {
  *hit = {};
  G_LocationalTrace(&hit->trace, shot->start, shot->end, shot->passEntNum, kBulletContents, 1);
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
  if (hit->trace.surfaceFlags & 0x100) hit->penetrationSurface = 0;
  if (!hit->penetrationSurface && lastSurfaceType) hit->penetrationSurface = lastSurfaceType;
  return true;
}

void Bullet_ApplyHit(const bullet_shot_t *shot, const bullet_hit_t *hit, int weapon, gentity *attacker, int dflags,
                     int gameTime) {
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def) return;
  const int damage = Bullet_DamageAtDistance(def, hit, shot);
  gentity *target = hit->hitEntity;
  if (!target || target == &g_entities[ENTITYNUM_NONE] || !target->canDamage || hit->hitSelf) return;
  if (def->armorPiercing) dflags |= DAMAGE_ARMOR_PIERCING;
  gentity *inflictor = attacker;
  if (attacker->client && (attacker->client->ps.eFlags & 0x4300) &&
      attacker->client->ps.viewlocked_entNum != ENTITYNUM_NONE)
    inflictor = &g_entities[attacker->client->ps.viewlocked_entNum];
  G_Damage(target, inflictor, attacker, shot->dir, hit->hitPoint, damage, dflags, shot->meansOfDeath, weapon,
           hit->trace.partGroup, hit->trace.modelIndex, hit->trace.partName, level.time - gameTime);
}

// A bullet without penetration: through surfaces marked for it, through the shooter, and, for
// rifle bullets, through bodies at half damage each.
void Bullet_FireStraight(bullet_shot_t *shot, int weapon, gentity *attacker, int gameTime) {
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  const dvar_t *fftype = Dvar_FindVar("scr_team_fftype");
  for (int n = 0; n < kMaxStraightTraces; ++n) {
    bullet_hit_t hit;
    if (!Bullet_TraceSegment(&hit, shot, attacker, 0)) return;
    Bullet_ApplyHit(shot, &hit, weapon, attacker, 0, gameTime);
    if (hit.trace.surfaceFlags & SURF_BULLET_THROUGH) {
      bg_bullet_t moved{};
      Vec3Copy(hit.hitPoint, moved.start);
      Vec3Copy(shot->dir, moved.dir);
      bg_bullet_hit_t surface{hit.trace, {hit.hitPoint[0], hit.hitPoint[1], hit.hitPoint[2]}};
      if (!BG_AdvanceBulletThroughSurface(&moved, &surface, kSurfaceAdvance)) return;
      Vec3Copy(moved.start, shot->start);
      shot->passEntNum = ENTITYNUM_WORLD;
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

bool G_AntilagRewinds(int gameTime) {
  const int back = level.time - gameTime;
  const dvar_t *fps = Dvar_FindVar("sv_fps");
  const int frameMsec = fps && fps->current.integer > 0 ? 1000 / fps->current.integer : 50;
  return back <= kAntilagMaxMsec && back > frameMsec;
}

void G_RewindClientsForShot(int gameTime, antilag_saved_t *store) {
  *store = {};
  if (!DvarOn(gameDvars.g_antilag, true) || !G_AntilagRewinds(gameTime)) return;
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    gentity *ent = &g_entities[i];
    const gclient_t *client = ent->client;
    if (!client || client->connected != CON_CONNECTED || client->sess.sessionState != SESS_STATE_PLAYING) continue;
    float origin[3];
    if (!G_ArchivedClientOrigin(i, gameTime, origin)) continue;
    SV_UnlinkEntity(ent);
    Vec3Copy(ent->currentOrigin, store->origins[i]);
    Vec3Copy(origin, ent->currentOrigin);
    SV_LinkEntity(ent);
    store->moved[i] = 1;
  }
}

void G_RestoreRewoundClients(const antilag_saved_t *store) {
  if (!DvarOn(gameDvars.g_antilag, true)) return;
  for (int i = 0; i < CLIENT_SLOT_COUNT; ++i) {
    if (!store->moved[i]) continue;
    gentity *ent = &g_entities[i];
    SV_UnlinkEntity(ent);
    Vec3Copy(store->origins[i], ent->currentOrigin);
    SV_LinkEntity(ent);
  }
}

void Bullet_Fire(gentity *attacker, float spread, const weapon_aim_t *aim, gentity *firer, int gameTime) {
  const weapon_def_t *def = aim->weapDef;
  const int weapon = G_GetWeaponIndexForName(def->internalName);
  antilag_saved_t store;
  G_RewindClientsForShot(gameTime, &store);
  const bool spreadWeapon = def->weaponClass == WEAPCLASS_SPREAD;
  const int shots = spreadWeapon ? def->shotCount : 1;
  const float range = spreadWeapon ? def->minDamageRange : 8192.0f;
  const float spreadRadius = std::tan(spread * static_cast<float>(M_PI) / 180.0f) * range;
  for (int k = 0; k < shots; ++k) {
    uint32_t seed = static_cast<uint32_t>(gameTime + k);
    const float a = SeededRandom(&seed) * 360.0f * static_cast<float>(M_PI) / 180.0f;
    const float r = SeededRandom(&seed);
    bullet_shot_t shot{};
    shot.shooterEntNum = firer ? static_cast<int>(firer - g_entities) : ENTITYNUM_WORLD;
    shot.passEntNum = shot.shooterEntNum;
    shot.damageScale = 1.0f;
    shot.meansOfDeath = def->rifleBullet ? MOD_RIFLE_BULLET : MOD_PISTOL_BULLET;
    Vec3Copy(aim->muzzle, shot.shotStart);
    Vec3Copy(aim->muzzle, shot.start);
    for (int i = 0; i < 3; ++i)
      shot.end[i] = aim->muzzle[i] + aim->forward[i] * range + aim->right[i] * (std::cos(a) * r * spreadRadius) +
                    aim->up[i] * (std::sin(a) * r * spreadRadius);
    Vec3Sub(shot.end, shot.start, shot.dir);
    if (Vec3Normalize(shot.dir) == 0.0f) Vec3Set(shot.dir, 1, 0, 0);
    Bullet_FireStraight(&shot, weapon, attacker, gameTime);
  }
  G_RestoreRewoundClients(&store);
}
