// Bullets the client traces itself: the shot rebuilt from the firing entity with the server's
// seeded spread, each bullet traced through the client's world and entities, its tracer and fly-by,
// the impact where it hits and the entry and exit impacts of the surfaces it goes through. The
// penetration follows the server's bullet code step for step, so both end a bullet alike.
#include "cgame/cg_bullet_impacts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bgame/bgame_public.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/cg_weapon_fire.h"
#include "cgame/cg_weapons.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "worldobjects/worldobjects_public.h"

// Turns one fire event into bullets and plays out their results on this client.
// CG_DrawBulletImpacts picks origin, axis, spread and tracer start by the kind of shooter,
// CG_DrawBulletShots gives each pellet its end point, and CG_BulletImpacts follows a bullet from
// surface to surface, moving its start and spending its power. CG_BulletTrace serves both the
// forward traces and the backward ones that find where a bullet came out. The shared record is
// filled along the way: its bullet count doubles as the index of the bullet in flight, so
// RecordBulletEnd must run once per bullet, after its impacts.
cg_bullet_impact_record_t cg_bulletImpactRecord;

namespace {

// Forward and backward traces share this mask, so entries and exits are looked for in the same
// contents.
constexpr int kBulletContents = 0x280E833;

// The last print of an unknown shooter type; none since the client game started.
bool g_unknownTypePrinted;
int g_unknownTypePrintTime;

// After a print at 5000, 5999 is refused and 6000 prints. A time before the last print also
// prints, so a clock that starts over doesn't silence it.
bool UnknownTypeMayPrint(int now) {
  if (g_unknownTypePrinted && now >= g_unknownTypePrintTime && now - g_unknownTypePrintTime < 1000) return false;
  g_unknownTypePrinted = true;
  g_unknownTypePrintTime = now;
  return true;
}
constexpr int kWorldEntity = 1022;
constexpr int kNoEntity = 1023;
constexpr int kFireWeaponEventType = 48;  // an EV_FIRE_WEAPON temporary entity
// A surface with this bit loses its own type and takes the caller's default.
constexpr int kSurfNoPenetrationType = 0x100;
constexpr int kSurfNoImpact = 0x4;
constexpr int kEfCrouching = 0x4;
constexpr int kEfProne = 0x8;
// Two bits; either one set counts.
constexpr int kEfTurret = 0x300;
constexpr int kEfVehicleSeat = 0x4000;
constexpr int kPerkBulletPenetration = 1 << 6;
// How far the start is moved past a surface, so that the next trace doesn't meet the same one
// again.
constexpr float kSurfaceAdvance = 0.135f;
constexpr float kExitBackOff = 0.01f;
// Shared by the entries and exits after the first hit of a bullet; the first hit itself isn't
// counted.
constexpr int kMaxPenetrationImpacts = 2;

// The fallback serves only when the dvar doesn't exist. No conversion is done, so the dvar must
// hold a float.
float DvarValue(const char *name, float fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? dvar->current.value : fallback;
}

int DvarInt(const char *name, int fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? dvar->current.integer : fallback;
}

float DegToRad(float degrees) { return degrees * static_cast<float>(M_PI) / 180.0f; }

// Forward, right and up: the axis the server's bullets spread across.
void AnglesToAimAxis(const float *angles, float (*axis)[3]) {
  float forward[3], right[3], up[3];
  AnglesToVectors(angles, forward, right, up);
  Vec3Copy(forward, axis[0]);
  Vec3Copy(right, axis[1]);
  Vec3Copy(up, axis[2]);
}

// Corpses count here but not in IsPlayerOrActorEntity: they get the flesh surface, yet their
// impacts are still drawn by the client.
bool IsFleshType(int eType) {
  return eType == ET_PLAYER || eType == ET_PLAYER_CORPSE || eType == ET_ACTOR || eType == ET_ACTOR_CORPSE;
}

// The world position and axis of a tag on the entity's model instance; false without either.
bool EntityTag(int localClientNum, int entityNum, const char *tag, float (*axis)[3], float *origin) {
  // On false the outputs must not be used, as they may never have been set.
  centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  DObj *obj = CG_GetEntityDObj(entityNum, localClientNum);
  if (!cent || !obj || !tag) return false;
  return CG_DObjGetWorldTagPos(obj, &cent->pose, tag, axis, origin);
}

// The penetration depth of the weapon for the surface, with the perk of a player shooter.
float PenetrationDepth(int localClientNum, const weapon_def_t *def, int surfaceType, int firingEntity) {
  float depth = BG_GetSurfacePenetrationDepth(def, surfaceType);
  const centity_t *cent = CG_GetClientEntity(localClientNum, firingEntity);
  if (cent && cent->nextState.eType == ET_PLAYER) {
    const int client = cent->nextState.clientNum;
    // The client number is range-checked before it indexes the array. Doubling a depth of 10 to 20
    // halves the power a given thickness costs.
    if (client >= 0 && client < MAX_CLIENTS &&
        (cgArray[localClientNum].animScriptData.clientInfo[client].perks & kPerkBulletPenetration))
      depth *= DvarValue("perk_bulletPenetrationMultiplier", 2.0f);
  }
  return depth;
}

// Moves the bullet's start through the surface it hit by the distance; false when too glancing.
bool AdvanceThrough(const cg_bullet_trace_t &hit, const float *dir, float distance, float *start) {
  bg_bullet_t moved{};
  Vec3Copy(hit.hitPos, moved.start);
  Vec3Copy(dir, moved.dir);
  bg_bullet_hit_t surface{hit.trace, {hit.hitPos[0], hit.hitPos[1], hit.hitPos[2]}};
  const bool through = BG_AdvanceBulletThroughSurface(&moved, &surface, distance);
  // Written even when the result is false; the backward trace in CG_BulletImpacts ignores the
  // result and uses this start.
  Vec3Copy(moved.start, start);
  return through;
}

void RecordImpact(const cg_bullet_trace_t &hit, int flags) {
  cg_bullet_impact_record_t &r = cg_bulletImpactRecord;
  // Impacts beyond the array are dropped and the count stays at its limit.
  if (r.impactCount >= cg_bullet_impact_record_t::kMaxImpacts) return;
  auto &entry = r.impacts[r.impactCount++];
  // The count isn't raised until the bullet ends, so here it is the current bullet's index.
  entry.bullet = r.bulletCount;
  Vec3Copy(hit.hitPos, entry.position);
  entry.surfaceType = hit.surfaceType;
  entry.flags = flags;
}

// The dyn-ents along the bullet up to where it stopped take its hit; the dyn-ents' own trace ends a
// unit past the stop, so one behind the surface the bullet struck is never reached.
void DynEntHit(int localClientNum, const cg_bullet_t &bullet, const cg_bullet_trace_t &hit, int damage) {
  float end[3];
  Vec3Mad(hit.hitPos, 1.0f, bullet.dir, end);
  // The bullet's start has already been moved past earlier surfaces, so each call covers only the
  // current segment.
  DynEntCl_BulletTrace(localClientNum, bullet.firingEntity, bullet.start, end, damage, false);
}

void RecordBulletEnd(const float *at) {
  cg_bullet_impact_record_t &r = cg_bulletImpactRecord;
  // Ends beyond the array aren't stored but are still counted, so the count can exceed kMaxBullets
  // and must be clamped before it is used as an index.
  if (r.bulletCount < cg_bullet_impact_record_t::kMaxBullets) Vec3Copy(at, r.bulletEnds[r.bulletCount]);
  ++r.bulletCount;
}

bool IsPlayerOrActorEntity(int localClientNum, int entityNum) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  return cent && (cent->nextState.eType == ET_PLAYER || cent->nextState.eType == ET_ACTOR);
}

// The impact effect, sound and mark of one hit; players and actors show the server's events.
void BulletHitEffect(int localClientNum, const cg_bullet_t &bullet, int weapon, const cg_bullet_trace_t &hit,
                     int flags) {
  // Recorded before the player and actor test below, so the record also holds impacts that aren't
  // drawn here.
  RecordImpact(hit, flags);
  // A client destructible feels the bullet where it goes in.
  if (!(flags & CG_IMPACT_FLAG_EXIT) && hit.hitEntity != kWorldEntity && hit.hitEntity != kNoEntity) {
    const centity_t *target = CG_GetClientEntity(localClientNum, hit.hitEntity);
    if (target && target->destructible)
      DestructibleCl_Damage(localClientNum, hit.hitEntity, hit.trace.modelIndex, bullet.dir, hit.hitPos,
                            BG_GetWeaponDef(BG_IsWeaponIndexValid(weapon) ? weapon : 0)->damage, bullet.bulletKind);
  }
  // A missing dvar counts as enabled.
  const dvar_t *clientSide = Dvar_FindVar("sv_clientSideBullets");
  if ((!clientSide || clientSide->current.enabled) && IsPlayerOrActorEntity(localClientNum, hit.hitEntity)) return;
  CG_BulletImpactEffect(localClientNum, bullet.firingEntity, hit.hitEntity, weapon, hit.hitPos, hit.trace.normal,
                        hit.surfaceType, flags, static_cast<int>(hit.trace.surfaceFlags), hit.trace.partBone);
}

void Tracer(int localClientNum, bool tracer, const float *from, const float *to) {
  if (!tracer) return;
  CG_SpawnBulletTracer(localClientNum, from, to);
  ++cg_bulletImpactRecord.tracerCount;
}

// The bullet's spread between the stance's hip values of a player or an actor.
void StanceSpread(const weapon_def_t *def, int eFlags, float *minSpread, float *maxSpread) {
  // Prone is tested first, so it wins if both stance bits are set.
  if (eFlags & kEfProne) {
    *minSpread = def->hipSpreadProneMin;
    *maxSpread = def->hipSpreadProneMax;
  } else if (eFlags & kEfCrouching) {
    *minSpread = def->hipSpreadDuckedMin;
    *maxSpread = def->hipSpreadDuckedMax;
  } else {
    *minSpread = def->hipSpreadStandMin;
    *maxSpread = def->hipSpreadMax;
  }
}

// How fast the entity moved between the two snapshots, as a spread factor (255 units/s is full).
float MoveSpreadFactor(int localClientNum, const centity_t *cent) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap || !cg.nextSnap) return 0.0f;
  // The snapshots' times are the server's and may lie the whole int range apart.
  const int64_t dt = static_cast<int64_t>(cg.nextSnap->serverTime) - cg.snap->serverTime;
  // Guards the division and also covers snapshots whose times run backwards.
  if (dt <= 0) return 0.0f;
  const float moved = Vec3Distance(cent->currentState.lerp.pos.trBase, cent->nextState.lerp.pos.trBase);
  // Moving 6 units in 50 ms is 120 units/s, a factor of about 0.47. The cap keeps a teleport from
  // exceeding 1.
  return std::min(moved * 1000.0f / static_cast<float>(dt), 255.0f) / 255.0f;
}

}  // namespace

float CG_GetSpreadRandom(int *seed) { return BG_SeededRandomFloat(seed); }

void CG_RandomBulletDir(int *seed, float *x, float *y) { BG_RandomBulletDir(seed, x, y); }

// The origin is filled in on each path that returns, also when the result is false.
bool CG_GetPlayerViewOrigin(int localClientNum, const player_state_t *ps, float *origin) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  float axis[3][3];
  if (ps->eFlags & kEfTurret) {
    const int turret = ps->viewlocked_entNum;
    // A turret without a model raises a drop error, while a model that merely lacks the tag falls
    // through to the ordinary view origin at the end.
    if (!CG_GetEntityDObj(turret, localClientNum))
      Com_Error(ERR_DROP, "\x15" "CG_GetPlayerViewOrigin: Unable to get DObj for turret entity %i", turret);
    if (EntityTag(localClientNum, turret, "tag_player", axis, origin)) return true;
  } else if ((ps->eFlags & kEfVehicleSeat) && ps->vehiclePos == 0) {
    if (!EntityTag(localClientNum, ps->viewlocked_entNum, "tag_player", axis, origin)) {
      Vec3Copy(ps->origin, origin);
      origin[2] += 8.0f;
      return false;
    }
    // Raised along the tag's own up axis, so the eye tilts with the vehicle.
    Vec3Mad(origin, ps->viewHeightCurrent, axis[2], origin);
    const int vehicleWeapon = CG_GetPlayerVehicleWeapon(localClientNum, ps);
    // Weapon 0 means no vehicle weapon, so no offset is added.
    if (BG_IsWeaponIndexValid(vehicleWeapon) && vehicleWeapon) {
      float offset[3], view[3][3];
      BG_LerpWeaponStanceOffset(ps->fWeaponPosFrac, BG_GetWeaponDef(vehicleWeapon), offset);
      AnglesToAimAxis(ps->viewangles, view);
      // The offset is forward, right and up of the view.
      for (int i = 0; i < 3; ++i) origin[i] += offset[0] * view[0][i] + offset[1] * view[1][i] + offset[2] * view[2][i];
    }
    return true;
  }
  BG_GetPlayerViewOrigin(ps, cg.time, origin);
  return true;
}

// False means the segment met nothing. Then hitPos, hitEntity and surfaceType stay zero and only
// the raw trace is of use, so callers take the bullet's end instead.
bool CG_BulletTrace(int localClientNum, const cg_bullet_t *bullet, cg_bullet_trace_t *out, int defaultSurface) {
  *out = cg_bullet_trace_t{};
  const float zero[3] = {0, 0, 0};
  // Zero bounds make this a line rather than a box.
  CG_TraceWorldAndEntities(&out->trace, bullet->start, zero, zero, bullet->end, bullet->firingEntity, kBulletContents,
                           true, true, false, 0, 0, nullptr);
  if (out->trace.fraction >= 1.0f) return false;
  const trace_t &tr = out->trace;
  // Only an entity hit carries an entity number in hitId; both kinds of dynamic entity are
  // reported as the world.
  if (tr.hitType == TRACE_HITTYPE_ENTITY) out->hitEntity = tr.hitId;
  else if (tr.hitType == TRACE_HITTYPE_DYNENT_MODEL || tr.hitType == TRACE_HITTYPE_DYNENT_BRUSH)
    out->hitEntity = kWorldEntity;
  else out->hitEntity = kNoEntity;
  Vec3Lerp(bullet->start, bullet->end, tr.fraction, out->hitPos);
  // A body whose trace carries no surface flags is given the flesh type, placed in the same bits
  // that are read back below.
  if (out->hitEntity != kWorldEntity && out->hitEntity != kNoEntity && out->trace.surfaceFlags == 0) {
    if (const centity_t *cent = CG_GetClientEntity(localClientNum, out->hitEntity)) {
      const int type = cent->nextState.eType;
      if (IsFleshType(type) || (type == ET_SCRIPTMOVER && cent->nextState.surfType == CG_SURFACE_FLESH))
        out->trace.surfaceFlags = CG_SURFACE_FLESH << 20;
    }
  }
  out->hitSelf = out->hitEntity == bullet->firingEntity;
  // The type is the five bits from bit 20, so 0 to 31: flags of 0x500000 give 5.
  out->surfaceType = (out->trace.surfaceFlags >> 20) & 0x1f;
  if (out->trace.surfaceFlags & kSurfNoPenetrationType) out->surfaceType = 0;
  // During penetration the default is the type of the surface just entered, so an untyped far side
  // counts as the same material.
  if (out->surfaceType == 0) out->surfaceType = defaultSurface;
  return true;
}

// Changes the caller's bullet: its start moves and its power drops, while end and dir stay. The
// direction must have unit length, since distances are measured along it.
void CG_BulletImpacts(int localClientNum, cg_bullet_t *bullet, int weapon, const float *tracerStart, bool tracer,
                      bool local) {
  const weapon_def_t *def = BG_GetWeaponDef(BG_IsWeaponIndexValid(weapon) ? weapon : 0);
  const bool isBullet = def->weaponType == WEAPTYPE_BULLET;
  if (!isBullet) tracer = false;
  cg_bullet_trace_t hit;
  if (!CG_BulletTrace(localClientNum, bullet, &hit, 0)) {
    Tracer(localClientNum, tracer, tracerStart, bullet->end);
    RecordBulletEnd(bullet->end);
    // A local shooter doesn't hear the fly-by of their own bullet.
    if (!local) {
      float far[3];
      // The fly-by line is 10000 units long whatever the bullet's range.
      Vec3Mad(bullet->start, 10000.0f, bullet->dir, far);
      snd_alias_list_t *whizby = def->whizbySound ? def->whizbySound : cg_mediaSounds.single[CG_SND_WHIZBY];
      snd_alias_list_t *crack = def->crackSound ? def->crackSound : cg_mediaSounds.single[CG_SND_CRACK];
      SND_AddWhizby(CG_SoundEntityNum(localClientNum, kWorldEntity), bullet->firingEntity, bullet->start, far,
                    cg_mediaSounds.single[CG_SND_UW_WHIZBY], whizby, crack);
      cg_weapon_fire_record_t &r = cg_weaponFireRecord;
      ++r.whizbyCount;
      Vec3Copy(bullet->start, r.whizbyStart);
      Vec3Copy(far, r.whizbyEnd);
      r.whizbyShooter = bullet->firingEntity;
    }
    return;
  }
  // The tracer ends at the first hit, even if the bullet goes on through.
  Tracer(localClientNum, tracer, tracerStart, hit.hitPos);
  // Impacts well outside the view are not worth their effects.
  const dvar_t *cutoff = Dvar_FindVar("fxfrustumCutoff");
  // Leaving here skips more than effects: dyn-ents and destructibles take no hit and no
  // penetration is traced.
  if (cutoff && R_CullPointAndRadius(localClientNum, hit.hitPos, -cutoff->current.value)) {
    RecordBulletEnd(hit.hitPos);
    return;
  }
  const centity_t *shooter = CG_GetClientEntity(localClientNum, bullet->firingEntity);
  // A vehicle's projectile gets the first impact only; the later ones require a bullet weapon.
  const bool vehicleProjectile =
      def->weaponType == WEAPTYPE_PROJECTILE && shooter && shooter->nextState.eType == ET_VEHICLE;
  int flags = 0;
  if (isBullet || vehicleProjectile) {
    if (hit.trace.hitType == TRACE_HITTYPE_DYNENT_MODEL) flags |= 1;
    DynEntHit(localClientNum, *bullet, hit, def->damage);
    BulletHitEffect(localClientNum, *bullet, weapon, hit, flags);
    // Set after the first effect, so the water surface itself is drawn without it and the later
    // impacts of this bullet carry it.
    if (hit.surfaceType == CG_SURFACE_WATER) flags |= CG_IMPACT_FLAG_UNDERWATER;
  }
  float lastStop[3];
  Vec3Copy(hit.hitPos, lastStop);
  const dvar_t *enabled = Dvar_FindVar("bullet_penetrationEnabled");
  // A bullet that starts in solid has no entry point to measure a thickness from.
  if (def->penetrateType == 0 || hit.trace.startsolid || (enabled && !enabled->current.enabled)) {
    RecordBulletEnd(lastStop);
    return;
  }
  const int count = DvarInt("penetrationCount", 5);
  const float minFx = DvarValue("bullet_penetrationMinFxDist", 30.0f);
  int impactsLeft = kMaxPenetrationImpacts;
  // Each pass steps through the current surface, finds the next one ahead, looks back for the
  // exit, charges the thickness and makes the next surface the current one.
  for (int n = 0; n < count; ++n) {
    float depth = PenetrationDepth(localClientNum, def, hit.surfaceType, bullet->firingEntity);
    if (depth <= 0.0f) break;
    float entry[3];
    // Kept because the hit is replaced and the bullet's start moves before the thickness is
    // measured.
    Vec3Copy(hit.hitPos, entry);
    if (!AdvanceThrough(hit, bullet->dir, kSurfaceAdvance, bullet->start)) break;
    cg_bullet_trace_t front;
    const bool haveFront = CG_BulletTrace(localClientNum, bullet, &front, hit.surfaceType);

    // Backwards from the next hit (or the far end) to just before the entry: the first surface met
    // is where the bullet came out.
    cg_bullet_t back = *bullet;
    Vec3Copy(bullet->end, back.start);
    // Ends 0.01 before the entry, so the backward trace covers the full depth of the wall.
    Vec3Mad(entry, -kExitBackOff, bullet->dir, back.end);
    Vec3Scale(bullet->dir, -1.0f, back.dir);
    if (haveFront) {
      cg_bullet_trace_t reversed = front;
      // The normal is turned with the direction, so that the surface faces the reversed bullet.
      Vec3Scale(front.trace.normal, -1.0f, reversed.trace.normal);
      AdvanceThrough(reversed, back.dir, kExitBackOff, back.start);
    }
    cg_bullet_trace_t exit;
    const bool haveExit = CG_BulletTrace(localClientNum, &back, &exit, hit.surfaceType);
    // No gap was found: either the whole way back is solid, or both traces began inside something.
    const bool solid = (haveExit && exit.trace.allsolid) || (front.trace.startsolid && exit.trace.startsolid);

    // Nothing was met on the way back, so the surface has no measurable thickness. The bullet goes
    // on at no cost in power, or ends if nothing lies ahead.
    if (!haveExit && !solid) {
      if (!haveFront) break;
      // An impact close to the entry isn't drawn, and neither is one beyond the bullet's budget;
      // the bullet itself continues either way.
      if (isBullet && !front.trace.startsolid && Vec3Distance(front.hitPos, entry) > minFx && impactsLeft > 0) {
        --impactsLeft;
        BulletHitEffect(localClientNum, *bullet, weapon, front, flags);
        DynEntHit(localClientNum, *bullet, front, def->damage);
      }
      hit = front;
      Vec3Copy(hit.hitPos, lastStop);
      continue;
    }
    float thickness = solid ? Vec3Distance(back.end, back.start) : Vec3Distance(entry, exit.hitPos);
    // Even a paper-thin wall is charged as one unit.
    thickness = std::max(thickness, 1.0f);
    if (haveExit) {
      // The less penetrable of the entry and exit materials decides.
      depth = std::min(depth, PenetrationDepth(localClientNum, def, exit.surfaceType, bullet->firingEntity));
      if (depth <= 0.0f) break;
    }
    // With a depth of 8, a wall 2 units thick costs 0.25, so power falls from 1 to 0.75 and the
    // fourth such wall stops the bullet.
    bullet->power -= thickness / depth;
    // Comes before the exit effects, so the wall that uses up the power shows no exit.
    if (bullet->power <= 0.0f) break;
    if (solid) {
      if (!haveFront) break;  // it stays inside
      hit = front;
      Vec3Copy(hit.hitPos, lastStop);
      continue;
    }
    // With the next surface close behind the exit, neither of the two impacts is drawn.
    const bool exitFar = !haveFront || Vec3Distance(exit.hitPos, front.hitPos) > minFx;
    if (isBullet && exitFar) {
      // The exit impact is left out if it lies on the shooter, or if the surface ahead is marked
      // for no impacts.
      if ((!haveFront || !(front.trace.surfaceFlags & kSurfNoImpact)) && !exit.hitSelf && impactsLeft > 0) {
        --impactsLeft;
        BulletHitEffect(localClientNum, back, weapon, exit, flags | CG_IMPACT_FLAG_EXIT);
      }
      // With a budget of two, the first wall's exit and the next entry can use it all, and later
      // walls draw nothing.
      if (haveFront && impactsLeft > 0) {
        --impactsLeft;
        BulletHitEffect(localClientNum, *bullet, weapon, front, flags);
      }
      // Outside the budget check, so dyn-ents are still hit once the impacts are used up.
      DynEntHit(localClientNum, *bullet, haveFront ? front : exit, def->damage);
    }
    if (!haveFront) {
      // Nothing lies ahead, so the bullet flies free to its far end.
      Vec3Copy(bullet->end, lastStop);
      break;
    }
    hit = front;
    Vec3Copy(hit.hitPos, lastStop);
  }
  RecordBulletEnd(lastStop);
}

void CG_DrawBulletShots(int localClientNum, int weapon, int firingEntity, int seed, const float *origin,
                        const float (*axis)[3], float spread, const float *tracerStart, bool tracer, bool local) {
  const weapon_def_t *def = BG_GetWeaponDef(BG_IsWeaponIndexValid(weapon) ? weapon : 0);
  const bool spreadWeapon = def->weaponClass == WEAPCLASS_SPREAD;
  const int shots = spreadWeapon ? def->shotCount : 1;
  const float range = spreadWeapon ? def->minDamageRange : 8192.0f;
  // The spread angle becomes a radius at full range: 1 degree over 8192 units is about 143.
  const float radius = std::tan(DegToRad(spread)) * range;
  for (int i = 0; i < shots; ++i) {
    // A fresh bullet for each pellet, since following one changes its start and power. A shot
    // count of zero or less fires nothing.
    cg_bullet_t bullet{};
    bullet.ignoreHitNum = kWorldEntity;
    bullet.firingEntity = firingEntity;
    bullet.power = 1.0f;
    bullet.bulletKind = def->rifleBullet ? 2 : 1;
    Vec3Copy(origin, bullet.start);
    // Each pellet's seed steps on from the command time, wrapping round the int as the server's
    // does: the time follows the server's clock, and a weapon file's pellet count may be any int.
    BG_BulletSpreadEnd(static_cast<int>(static_cast<uint32_t>(seed) + static_cast<uint32_t>(i)), origin, axis[0],
                       axis[1], axis[2], range, radius, bullet.end);
    Vec3Sub(bullet.end, bullet.start, bullet.dir);
    Vec3Normalize(bullet.dir);
    CG_BulletImpacts(localClientNum, &bullet, weapon, tracerStart, tracer, local);
  }
}

void CG_ResetBulletImpactPrints() { g_unknownTypePrinted = false; }

// The own player is drawn from the predicted state, others from their next snapshot state. The
// player state passed in supplies only the seed.
void CG_DrawBulletImpacts(int localClientNum, const centity_t *cent, int weapon, const char *tag,
                          const player_state_t *ps, int event, bool local) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const weapon_def_t *def = BG_GetWeaponDef(BG_IsWeaponIndexValid(weapon) ? weapon : 0);
  const int number = cent->nextState.number;
  float minSpread = 0.0f, maxSpread = 0.0f, factor = 0.0f;
  bool aim = false, tracer = false;
  float origin[3], tracerStart[3], axis[3][3];
  if (CG_IsOwnPlayer(localClientNum, number)) {
    BG_GetWeaponSpread(&cg.predictedPlayerState, def, &minSpread, &maxSpread);
    factor = cg.predictedPlayerState.aimSpreadScale / 255.0f;
    // Aiming counts only when the weapon is fully raised; any fraction below 1 keeps the hip
    // minimum.
    aim = cg.predictedPlayerState.fWeaponPosFrac == 1.0f;
    if (!CG_GetPlayerViewOrigin(localClientNum, &cg.predictedPlayerState, origin)) return;
    // The view model and its flash tag are required; first person starts the tracer there.
    DObj *obj = CG_GetWeaponViewModel(weapon, localClientNum);
    float boneAxis[3][3], flash[3];
    cpose_t viewPose;
    CG_ViewWeaponPose(localClientNum, &viewPose);
    // Required in third person too, although the flash position isn't used there.
    if (!obj || !tag || !CG_DObjGetWorldTagPos(obj, &viewPose, tag, boneAxis, flash)) return;
    // Roll is left out, so a tilted view doesn't turn the spread pattern.
    const float angles[3] = {cg.predictedPlayerState.viewangles[0], cg.predictedPlayerState.viewangles[1], 0.0f};
    AnglesToAimAxis(angles, axis);
    if (cg.renderingThirdPerson) Vec3Mad(origin, 30.0f, axis[0], tracerStart);
    else Vec3Copy(flash, tracerStart);
    const float chance = DvarValue("cg_firstPersonTracerChance", 0.0f);
    // A chance of 0.25 gives 8192, which beats a quarter of the 32768 possible draws; a chance of
    // 1 beats them all.
    if (chance > 0.0f) tracer = chance * 32768.0f > static_cast<float>(rand() & 0x7fff);
  } else {
    const int eType = cent->nextState.eType;
    switch (eType) {
      case ET_PLAYER: {
        StanceSpread(def, cent->nextState.lerp.eFlags, &minSpread, &maxSpread);
        factor = MoveSpreadFactor(localClientNum, cent);
        if (!EntityTag(localClientNum, number, tag, axis, origin)) return;
        // Must come before the eye origin overwrites the tag's position: the tracer leaves the
        // muzzle while the bullets leave the eye.
        Vec3Copy(origin, tracerStart);
        CG_GetEntityEyeOrigin(localClientNum, number, origin);
        const int client = cent->nextState.clientNum;
        // An out-of-range client number falls back to the angles of the entity's pose.
        const float *view = client >= 0 && client < MAX_CLIENTS ? cg.animScriptData.clientInfo[client].viewAngles
                                                                 : cent->pose.angles;
        AnglesToAimAxis(view, axis);
        break;
      }
      case ET_MG42:
        // Equal limits make the factor irrelevant.
        minSpread = maxSpread = def->playerSpread;
        factor = 1.0f;
        if (!EntityTag(localClientNum, number, tag, axis, origin)) return;
        Vec3Copy(origin, tracerStart);
        break;
      case ET_VEHICLE:
        // Eight consecutive events belong to the gunner seats; any other event is the vehicle's
        // main weapon, with its aimed spread.
        if (event >= EV_FIRE_GUNNER_1 && event < EV_FIRE_GUNNER_1 + 8) {
          minSpread = maxSpread = local ? def->playerSpread : def->aiSpread;
        } else {
          minSpread = maxSpread = def->adsSpread;
          aim = true;
        }
        if (!EntityTag(localClientNum, number, tag, axis, origin)) return;
        Vec3Copy(origin, tracerStart);
        tracer = true;
        break;
      // Unlike a player, an actor shoots from the tag itself and along its axis, with standing
      // spread in any stance.
      case ET_ACTOR:
        minSpread = def->hipSpreadStandMin;
        maxSpread = def->hipSpreadMax;
        factor = MoveSpreadFactor(localClientNum, cent);
        if (!EntityTag(localClientNum, number, tag, axis, origin)) return;
        Vec3Copy(origin, tracerStart);
        break;
      // Position and angles come straight from the entity's trajectory bases, with no tag lookup.
      // The spread stays zero, so the bullets go straight unless the event is aimed.
      case kFireWeaponEventType:
        Vec3Copy(cent->nextState.lerp.pos.trBase, origin);
        Vec3Copy(origin, tracerStart);
        AnglesToAimAxis(cent->nextState.lerp.apos.trBase, axis);
        break;
      default:
        // The type comes from the server: one print a second at most, whatever it sends.
        if (UnknownTypeMayPrint(cgArray[localClientNum].time))
          Com_PrintError(CON_CHANNEL_CLIENT, "Unknown eType %i in CG_DrawBulletImpacts()\n", eType);
        return;
    }
  }
  if (aim) minSpread = def->adsSpread;
  // Limits of 2 and 6 with a factor of 0.25 give 3 degrees; aiming with a minimum of 0.5 gives
  // 1.875.
  const float spread = minSpread + (maxSpread - minSpread) * factor;
  // Without a player state the seed is 0, so the same shot repeats the same pattern.
  const int seed = ps ? ps->commandTime : 0;
  CG_DrawBulletShots(localClientNum, weapon, number, seed, origin, axis, spread, tracerStart, tracer, local);
}
