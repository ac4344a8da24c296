// Missiles and grenades: the three launches, one frame of flight (trace, water, glass, settling),
// bounce and rest, impact with its dud rules and explosion events, the fuse explosion with radius
// damage, and the removal of missiles that leave the world.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/g_missile_local.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kMissileContents = 0x2100;
constexpr int kThrowBackContents = 0x200000;  // a frag grenade can be picked up and thrown back
constexpr int kMissileClipMask = 0x280E893;
constexpr int kSurfaceTraceMask = 0x811;
constexpr int CONTENTS_WATER = 0x20;
constexpr int CONTENTS_PASS_THROUGH = 0x800;
constexpr int SURF_PASS_THROUGH = 0x4;
constexpr int EF_TIMED_EFFECT = 0x10;
constexpr int EF_MISSILE_TOGGLE = 0x2;
constexpr int PMF_RIDING = 0x4000;
// The cap for both a rocket's lifetime and a grenade's fuse, in milliseconds.
constexpr int kMaxFuseMs = 60000;
constexpr int kDefaultFuseMs = 30000;
// A smoke grenade that is still in the air this long after its throw is removed without going off.
constexpr int kSmokeAirborneMs = 60000;
constexpr int kLastingEffectMs = 61000;
// The 1.5 units at which Settle holds a missile above the ground plus its 0.135 of slack, so a
// probe of this length still reaches the surface of a missile at rest.
constexpr float kSupportProbe = 1.635f;
constexpr float kRestSpeed = 20.0f;

enum explosion_type_t : int {
  EXPLOSION_GRENADE = 0,
  EXPLOSION_ROCKET = 1,
  EXPLOSION_FLASHBANG = 2,
  EXPLOSION_NONE = 3,
  EXPLOSION_DUD = 4,
  EXPLOSION_SMOKE = 5,
  EXPLOSION_HEAVY = 6,
  EXPLOSION_FIRE = 7,
  EXPLOSION_NAPALM_BLOB = 8,
};
// The two ground kinds are treated alike throughout this code: both rest on level enough ground at
// any speed and are laid flat.
enum stickiness_t : int {
  STICK_NONE = 0,
  STICK_ALL = 1,
  STICK_GROUND = 2,
  STICK_GROUND_MAINTAIN_YAW = 3,
};
// BOUNCE_BOUNCED is a bounce hard enough for a bounce event, BOUNCE_NONE one that changed course
// without it, and BOUNCE_STOPPED a missile now at rest.
enum bounce_result_t { BOUNCE_NONE, BOUNCE_BOUNCED, BOUNCE_STOPPED };

// The pointer has to point into g_entities, as the number is its distance from the start of the
// table.
int EntityNumber(const gentity *ent) { return static_cast<int>(ent - g_entities); }

// The engine's 15-bit draw as a fraction in [0, 1).
float Random01() { return static_cast<float>(Com_Rand()) * (1.0f / 32768.0f); }
float RandomRange(float a, float b) { return a + (b - a) * Random01(); }
float RandomSigned(float magnitude) { return Com_Rand() & 1 ? -magnitude : magnitude; }

// Whole units toward zero. A value past the int range (a weapon file's speed, a script's velocity)
// is whole already and a NaN stays one: only values inside the range go through the int.
void TruncateVector(float *v) {
  for (int i = 0; i < 3; ++i)
    if (std::fabs(v[i]) < 2147483648.0f) v[i] = static_cast<float>(static_cast<int>(v[i]));
}

// Five bits give 0 to 31, so a user of a table with 31 entries has to test the top value.
int SurfaceTypeOf(const trace_t &tr) { return (tr.surfaceFlags >> SURF_TYPE_SHIFT) & 0x1f; }

// The result is an empty string where there is no name, so it can go to the script calls and
// strcmp without a test.
const char *WeaponName(const weapon_def_t *def) { return def && def->internalName ? def->internalName : ""; }

// Launch time ahead of the level time for a shooter with a client, by the missile's speed.
int LaunchTimeOffset(float speed) {
  // Slower missiles get more: speed 600 gives 85 - 35 = 50 ms, 900 gives 32 after the cut to whole
  // milliseconds, and 1200 would give 15 and is raised to 20.
  int offset = static_cast<int>(85.0f - speed * 35.0f / 600.0f);
  if (offset < 20) offset = 20;
  if (offset > 50) offset = 50;
  return offset;
}

int TeamOf(const gentity *parent) { return parent && parent->client ? parent->client->sess.sessionTeam : 0; }

// A cone of 60 degrees gives 0.5. From 180 up the value stays at -1, which takes in all
// directions, because the cosine would rise again past 180 and narrow the cone.
float ConeCosine(const weapon_def_t *def) {
  return def->damageConeAngle >= 180.0f ? -1.0f : std::cos(def->damageConeAngle * M_DEG2RAD);
}

// The handler names the splash kind; just the pair of a heavy explosion and grenade splash is
// turned into MOD_EXPLOSIVE.
int SplashMeansOfDeath(const gentity *ent, const weapon_def_t *def) {
  const int splash = G_GetEntityHandler(ent)->splashMethodOfDeath;
  return def->projExplosionType == EXPLOSION_HEAVY && splash == MOD_GRENADE_SPLASH ? MOD_EXPLOSIVE : splash;
}

// The count passed to the notify must match the pushes before it. Callers test inuse afterwards,
// since the missile may be freed while scripts answer.
void NotifyDeath(gentity *ent, gentity *owner) {
  if (owner) {
    Scr_PushEntity(owner);
    Scr_NotifyEntity(ent, scr_const.death, 1);
  } else {
    Scr_NotifyEntity(ent, scr_const.death, 0);
  }
}

// The entity a trace hit: the world for world and terrain hits, none for the world's dynamic
// entities.
int HitEntityNumber(const trace_t &tr) {
  // The callers turn ENTITYNUM_NONE into a null entity, so a hit on a dynamic entity still bounces
  // or explodes but damages no game entity directly.
  if (tr.hitType == TRACE_HITTYPE_ENTITY) return tr.hitId;
  if (tr.hitType == TRACE_HITTYPE_NONE) return ENTITYNUM_WORLD;
  return ENTITYNUM_NONE;
}

bool InWaterAt(const float *point) { return (SV_PointContents(point, CONTENTS_WATER) & CONTENTS_WATER) != 0; }

// The water surface above a point within the depth limit: a water-contents trace from the depth
// limit above down to the point. False when the point lies deeper than that.
bool FindWaterSurface(const float *point, float *surface, float *normal) {
  float above[3];
  Vec3Copy(point, above);
  // With a limit of 60 and a point at height 100 the trace runs from 160 down to 100; water that
  // begins at 130 stops it at fraction 0.5, and the surface is at 130.
  above[2] += missileDvars.missileWaterMaxDepth ? missileDvars.missileWaterMaxDepth->current.value : 60.0f;
  trace_t tr;
  G_PointTrace(&tr, above, point, ENTITYNUM_NONE, CONTENTS_WATER, 0);
  // A start inside water means that the surface lies above the limit. The outputs are left
  // untouched on false, so callers must not use them then.
  if (tr.startsolid || tr.allsolid || tr.fraction >= 1.0f) return false;
  Vec3Lerp(above, point, tr.fraction, surface);
  Vec3Copy(tr.normal, normal);
  return true;
}

// The common set-up of a rocket-row missile (G_FireRocket and G_LaunchMissile).
gentity *SpawnRocket(gentity *parent, int weapon, const weapon_def_t *def, const float *start, const float *dir) {
  // The entity comes back unlinked, so that the launches can still change its trajectory before
  // FinishRocket links it.
  gentity *ent = G_Spawn();
  Scr_SetStringSlot(kInst, scr_const.rocket, &ent->classname);
  ent->s.lerp.eFlags |= EF_MISSILE_ROCKET;
  ent->s.eType = ET_MISSILE;
  ent->s.groundEntityNum = ENTITYNUM_NONE;
  ent->s.weapon = weapon & 0xff;
  ent->s.weaponModel = 0;
  ent->s.lerp.u.missile.launchTime =
      level.time + (parent && parent->client ? LaunchTimeOffset(static_cast<float>(def->projectileSpeed)) : 0);
  EntHandle_SetEnt(&ent->ownerNum, parent);
  EntHandle_SetEnt(&ent->parent, parent);
  ent->clipmask = kMissileClipMask;
  ent->handler = ENT_HANDLER_ROCKET;
  // The weapon file's seconds may pass the int range in ms: the cut comes before the conversion
  // (a NaN lives the longest).
  const float lifetimeMs = def->projectileLifetime * 1000.0f;
  // The cap is the starting value, so a NaN, which fails the comparison, keeps it. A lifetime of
  // 10 seconds gives 10000 ms and one of 90 gives 60000. Values below the int range are held at
  // INT_MIN, as converting them is undefined.
  int lifetime = kMaxFuseMs;
  if (lifetimeMs < static_cast<float>(kMaxFuseMs))
    lifetime = lifetimeMs >= -2147483648.0f ? static_cast<int>(lifetimeMs) : INT_MIN;
  ent->nextthink = level.time + lifetime;
  ent->missile.travelled = 0.0f;
  ent->missile.team = TeamOf(parent);
  ent->svFlags = SVF_SEND_ALL;
  // A missile that accelerates starts at rest and is interpolated, while the others leave at full
  // speed. The direction has to be of unit length for that speed to be right, and both launches
  // normalize it.
  ent->s.lerp.pos.trType = def->timeToAccelerate > 0.0f ? TR_INTERPOLATE : TR_LINEAR;
  ent->s.lerp.pos.trTime = level.time;
  Vec3Copy(start, ent->s.lerp.pos.trBase);
  if (def->timeToAccelerate > 0.0f) Vec3Clear(ent->s.lerp.pos.trDelta);
  else Vec3Scale(dir, static_cast<float>(def->projectileSpeed), ent->s.lerp.pos.trDelta);
  Vec3Copy(start, ent->currentOrigin);
  float angles[3];
  VectorToAngles(dir, angles);
  G_SetAngle(ent, angles);
  return ent;
}

// Curvature, destabilization time and the stable flag, then the link (the end of both rocket
// launches).
void FinishRocket(gentity *ent, gentity *parent, const weapon_def_t *def) {
  // The distance is turned into flight time in milliseconds: 1500 units at a speed of 1000 give
  // 1500 ms.
  ent->missile.destabilizeTime =
      def->projectileSpeed != 0
          ? static_cast<float>(def->destabilizeDistance) / static_cast<float>(def->projectileSpeed) * 1000.0f
          : 0.0f;  // a speed of 0 never destabilizes (its steering is off), and divides by nothing
  // A rate time of 0 makes the missile stable whoever fired it; otherwise it takes over its
  // parent's flag, and without a parent its flags stay as they are.
  if (def->destabilizationRateTime == 0.0f) ent->flags |= FL_MISSILE_STABLE;
  else if (parent) ent->flags = (ent->flags & ~FL_MISSILE_STABLE) | (parent->flags & FL_MISSILE_STABLE);
  ent->missile.madeDud = 0;
  SV_LinkEntity(ent);
}

// The drift points in a random direction across the line of flight, with a random strength up to
// the weapon's curvature: at 90 degrees and a strength of 5 it is 5 units along up. The entity's
// angles must be set first, which SpawnRocket does.
void SetCurvature(gentity *ent, const weapon_def_t *def) {
  if (def->projectileCurvature <= 0.0f) return;
  ent->s.lerp.pos.trType = TR_INTERPOLATE;
  float forward[3], right[3], up[3];
  AnglesToVectors(ent->currentAngles, forward, right, up);
  const float a = Random01() * 360.0f * M_DEG2RAD;
  const float m = def->projectileCurvature * Random01();
  for (int i = 0; i < 3; ++i) ent->missile.drift[i] = right[i] * (std::cos(a) * m) + up[i] * (std::sin(a) * m);
}

// ---- bounce and rest ---------------------------------------------------------------------------------

// The angles at the moment of the hit.
void AnglesAtHit(const gentity *ent, const trace_t &tr, float *angles) {
  // The trace fraction places the hit within the frame: between 1000 and 1050 ms a fraction of 0.5
  // gives 1025, and the spin is read at that time, not at the frame's end.
  const int hitTime =
      level.previousTime + static_cast<int>(static_cast<float>(level.time - level.previousTime) * tr.fraction);
  BG_EvaluateTrajectory(&ent->s.lerp.apos, hitTime, angles);
}

// The roll that lays the model's cross-section on the surface.
float RollOnSurface(const float *angles, const float *normal) {
  float forward[3], right[3], up[3];
  AnglesToVectors(angles, forward, right, up);
  // When the model's up already matches the normal this is atan2(0, 1), so 0; when the normal
  // points against its right side it is atan2(1, 0), so 90 degrees.
  return std::atan2(-Vec3Dot(normal, right), Vec3Dot(normal, up)) * M_RAD2DEG;
}

// The resting angles of ground-sticking grenades: flat on the surface along the kept yaw.
void LayOnSurface(const float *current, const float *normal, float *out) {
  out[1] = current[1];
  out[0] = PitchOfPlaneAlongYaw(normal, out[1]);
  // The roll is zeroed before it is worked out, because RollOnSurface builds its axes from these
  // same angles and has to see the new yaw and pitch without any roll. The yaw comes first, as the
  // pitch depends on it.
  out[2] = 0.0f;
  out[2] = RollOnSurface(out, normal);
}

// The tumbling rule: new angles after a bounce (rest false) or for a grenade at rest.
void TumbleAngles(gentity *ent, const trace_t &tr, bool rest, float *angles) {
  // The angles are written to the output, while the spin rate is changed in place on the entity's
  // own angular trajectory. At rest the spin rate is left alone, as Bounce then fixes the angles.
  AnglesAtHit(ent, tr, angles);
  trajectory_t &apos = ent->s.lerp.apos;
  if (tr.normal[2] <= 0.1f) {
    // On a wall, a ceiling or a very steep slope there is no floor to lie on, so just the roll
    // rate changes, by -63 to 64 degrees per second.
    if (!rest) apos.trDelta[2] = AngleWrap360(apos.trDelta[2] + static_cast<float>(Com_Rand() % 128 - 63));
    return;
  }
  const float surfacePitch = PitchOfPlaneAlongYaw(tr.normal, angles[1]);
  // How far the pitch is from lying along the surface, from 0 for flat to 180.
  const float tilt = std::fabs(AngleWrap180(angles[0] - surfacePitch));
  if (!rest) {
    // The roll rate varies by up to 15 percent either way, and a grenade that lands less than 80
    // degrees off the surface rolls back the other way.
    apos.trDelta[2] *= RandomRange(0.85f, 1.15f);
    if (tilt < 80.0f) apos.trDelta[2] = -apos.trDelta[2];
  }
  angles[0] = AngleWrap360(angles[0]);
  // A bounce that meets the surface 45 degrees or more off it keeps its pitch. Anything flatter,
  // and any grenade at rest, is laid along the surface below.
  if (!rest && tilt >= 45.0f) return;
  // A pitch past 90 degrees has the model pointing backward, so the yaw is turned round before the
  // pitch is replaced: pitch 120 with yaw 30 becomes yaw 210 and the model keeps its heading.
  if (std::fabs(AngleWrap180(angles[0])) > 90.0f) angles[1] = AngleWrap360(angles[1] + 180.0f);
  angles[0] = PitchOfPlaneAlongYaw(tr.normal, angles[1]);
}

void NotifyGrenadeDanger(gentity *grenade, const weapon_def_t *def) {
  // The radius becomes a float before it is squared, so a large value from the weapon file cannot
  // overflow an int.
  const float radiusSq = static_cast<float>(def->explosionRadius) * static_cast<float>(def->explosionRadius);
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    gentity *player = &g_entities[i];
    if (!player->inuse || !player->client) continue;
    if (G_DistanceSquaredToEntity(player, grenade->currentOrigin) >= radiusSq) continue;
    // The three values are pushed again for each player, since every notify takes its own set.
    Scr_PushString(kInst, WeaponName(def));
    Scr_PushEntityOrUndefined(EntHandle_GetEnt(&grenade->parent));
    Scr_PushEntity(grenade);
    Scr_NotifyEntity(player, scr_const.grenade_danger, 3);
  }
}

// The velocity is mirrored on the surface, the stickiness and the thing hit decide whether the
// missile may rest, and the surface damps what is left. It then either stops here with resting
// angles or starts a new trajectory from this point at the level time.
bounce_result_t Bounce(gentity *ent, const trace_t &tr, int hitNum, int surfaceType) {
  const weapon_def_t *def = BG_GetWeaponDef(ent->s.weapon);
  float velocity[3], delta[3];
  BG_EvaluateTrajectoryDelta(&ent->s.lerp.pos, level.time, velocity);
  const float d = Vec3Dot(tr.normal, velocity);
  // The part along the normal is turned round and the rest kept: (100, 0, -200) on level ground
  // has d = -200 and leaves as (100, 0, 200).
  Vec3Mad(velocity, -2.0f * d, tr.normal, delta);

  gentity *hit = hitNum < ENTITYNUM_NONE ? &g_entities[hitNum] : nullptr;
  bool mayRest = true;
  // Client entities fill the lowest slots, so the number alone tells a player. Ground-sticking
  // grenades do not rest on players, and detonator charges that stick to all rest on neither
  // players nor actors.
  switch (def->stickiness) {
    case STICK_GROUND:
    case STICK_GROUND_MAINTAIN_YAW:
      mayRest = hitNum >= CLIENT_SLOT_COUNT;
      break;
    case STICK_ALL:
      mayRest = !(def->hasDetonator && (hitNum < CLIENT_SLOT_COUNT || (hit && hit->s.eType == ET_ACTOR)));
      break;
    default:
      break;
  }
  // A missile does not come to rest on another missile, which may explode or fly on beneath it.
  if (hit && hit->s.eType == ET_MISSILE) mayRest = false;
  const bool stickAll = def->stickiness == STICK_ALL;
  // A normal above 0.7 in height is a slope of up to about 45 degrees. Weapons that stick to all
  // skip this test and can rest on walls and ceilings.
  if (mayRest && (stickAll || tr.normal[2] > 0.7f)) {
    ent->s.groundEntityNum = hitNum;
    if (hit) hit->flags |= FL_GROUND_REFERENCED;
  }

  if (ent->s.lerp.eFlags & EF_MISSILE_BOUNCE) {
    const float speed = Vec3Length(velocity);
    // A missile at rest would divide by zero, one moving away from the surface has no impact to
    // damp, and the type must be within the weapon's bounce tables.
    if (speed > 0.0f && d <= 0.0f && surfaceType >= 0 && surfaceType < 31) {
      const float p = def->parallelBounce[surfaceType];
      const float q = def->perpendicularBounce[surfaceType];
      // The factor runs from the parallel value for a grazing hit to the perpendicular one for a
      // head-on hit. For velocity (300, 0, -400) the share is 400 / 500 = 0.8; values of 0.5 and
      // 0.25 then give 0.3, and the bounce leaves as (90, 0, 120).
      Vec3Scale(delta, p + (q - p) * (-d / speed), delta);
    }
    const bool groundSticking = def->stickiness == STICK_GROUND || def->stickiness == STICK_GROUND_MAINTAIN_YAW;
    // Ordinary grenades stop when the damped bounce is slower than kRestSpeed; the sticking kinds
    // stop at the first surface that lets them rest, whatever their speed.
    if (mayRest && (stickAll || (tr.normal[2] > 0.7f && (groundSticking || Vec3Length(delta) < kRestSpeed)))) {
      G_SetOrigin(ent, ent->currentOrigin);
      float angles[3];
      // The spin is read here, before G_SetAngle below replaces the angular trajectory it comes
      // from.
      AnglesAtHit(ent, tr, angles);
      if (def->stickiness == STICK_GROUND || def->stickiness == STICK_GROUND_MAINTAIN_YAW ||
          (stickAll && def->hasDetonator)) {
        float current[3];
        Vec3Copy(angles, current);
        LayOnSurface(current, tr.normal, angles);
      } else {
        TumbleAngles(ent, tr, true, angles);
      }
      G_SetAngle(ent, angles);
      // The normal is kept for later: G_RunMissile probes against it for lost support, and the
      // fuse explosion uses it to find the surface.
      Vec3Copy(tr.normal, ent->missile.restNormal);
      // A think time of 0 turns the fuse off, so a grenade without timed detonation lies there
      // until something else sets it off.
      if (!def->timedDetonation) ent->nextthink = 0;
      NotifyGrenadeDanger(ent, def);
      return BOUNCE_STOPPED;
    }
  }

  float *origin = ent->currentOrigin;
  origin[0] += 0.1f * tr.normal[0];
  origin[1] += 0.1f * tr.normal[1];
  // The height is moved down at most: a ceiling pushes the missile 0.1 below itself, while a floor
  // adds nothing upward.
  origin[2] += std::fmin(0.0f, 0.1f * tr.normal[2]);
  trajectory_t &pos = ent->s.lerp.pos;
  Vec3Copy(origin, pos.trBase);
  pos.trTime = level.time;
  Vec3Copy(delta, pos.trDelta);
  float angles[3];
  TumbleAngles(ent, tr, false, angles);
  // The spin starts again from the new angles at the current time, with the rate that TumbleAngles
  // has just changed.
  Vec3Copy(angles, ent->s.lerp.apos.trBase);
  Vec3Copy(angles, ent->currentAngles);
  ent->s.lerp.apos.trTime = level.time;
  float change[3];
  Vec3Sub(delta, velocity, change);
  // The size of the velocity change stands for the force of the hit: falling at 40 and leaving at
  // 40 is a change of 80 and stays silent, falling at 200 and leaving at 50 is 250 and reports a
  // bounce. Under water it stays silent too.
  if (!InWaterAt(origin) && Vec3Length(change) > 100.0f) return BOUNCE_BOUNCED;
  return BOUNCE_NONE;
}

// Projectiles explode on flesh, and on a steep enough hit at speed.
bool ExplodesOnImpact(const gentity *ent, const weapon_def_t *def, const trace_t &tr, int surfaceType) {
  if (def->weaponType != WEAPTYPE_PROJECTILE || ent->missile.madeDud) return false;
  if (surfaceType == SURF_TYPE_FLESH) return true;
  float velocity[3];
  BG_EvaluateTrajectoryDelta(&ent->s.lerp.pos, level.time, velocity);
  const float speed = Vec3Length(velocity);
  // The lower bound also keeps a speed of zero out of the division below.
  if (speed < 500.0f) return false;
  // The ratio is the cosine of the angle to the surface's normal, so the hit has to lie within
  // about 45 degrees of straight on.
  return -Vec3Dot(velocity, tr.normal) / speed > 0.707f;
}

// A "Stick to all" grenade that came to rest on a player, actor or vehicle goes with it: on the
// bone or part the trace hit (an actor's right knee, a vehicle's origin when that fails).
void StickToEntity(gentity *ent, gentity *hit, const weapon_def_t *def, const trace_t &tr) {
  // The world cannot be linked to. A missile that rests there keeps its fixed origin.
  if (!hit || EntityNumber(hit) >= ENTITYNUM_WORLD) return;
  const bool actor = hit->s.eType == ET_ACTOR;
  bool linked = false;
  // Detonator charges are not tied to players or actors, which matches Bounce, where they may not
  // rest on them.
  if ((hit->client || actor) && !def->hasDetonator) {
    linked = tr.partName && G_EntLinkTo(ent, hit, tr.partName);
    if (!linked && actor) {
      const uint16_t knee = Scr_InternString("j_knee_ri", kInst, 0);
      linked = G_EntLinkTo(ent, hit, knee);
      // Scr_InternString gives a reference to the string, which is returned once the link has been
      // tried.
      Scr_RemoveRefToString(knee, kInst);
    }
  } else if (hit->vehicle) {
    linked = (tr.partName && G_EntLinkTo(ent, hit, tr.partName)) || G_EntLinkTo(ent, hit, 0);
  }
  if (linked) {
    ent->flags |= FL_SUPPORTS_LINKTO;
    G_CalcEntLinkOffset(ent, false);
    G_SetOrigin(ent, ent->currentOrigin);
    if (hit->client) Scr_NotifyEntity(ent, scr_const.stuck_to_player, 0);
  }
  // The entity is told of the grenade even when no link could be made.
  Scr_PushEntity(ent);
  Scr_NotifyEntity(hit, scr_const.sticky_grenade, 1);
}

// The event entity of a napalm blob explosion.
gentity *NapalmBlobEntity(const gentity *ent, const float *point) {
  gentity *blob = G_Spawn();
  blob->s.eType = ET_GENERAL;
  blob->s.lerp.eFlags |= EF_MISSILE_NODRAW | EF_TIMED_FREE | EF_TIMED_EFFECT;
  blob->s.weapon = ent->s.weapon;
  blob->s.weaponModel = ent->s.weaponModel;
  blob->contents = ent->contents;
  float snapped[3];
  Vec3Copy(point, snapped);
  TruncateVector(snapped);
  G_SetOrigin(blob, snapped);
  blob->svFlags = SVF_SEND_ALL;
  blob->s.lerp.u.missile.launchTime = level.time;
  const float blobTime =
      missileDvars.missileMolotovBlobTime ? missileDvars.missileMolotovBlobTime->current.value : 2.0f;
  // The end time of the effect: a blob time of 2.0 puts it 2000 ms after now.
  blob->s.time2 = level.time + static_cast<int>(blobTime * 1000.0f);
  blob->handler = ENT_HANDLER_TIMED_EFFECT;
  blob->nextthink = level.time + 1;
  blob->s.attackerEntityNum = ent->s.attackerEntityNum;
  // The blob comes back unlinked; MissileImpact adds its explosion event and links it at the end.
  return blob;
}

// The direct damage comes first, then the choice: a missile that does not go off bounces and
// returns, and one that does picks its event, tells the scripts, turns into an effect entity and
// deals its radius damage. Afterwards the caller has to test whether the entity is still a
// missile.
void MissileImpact(gentity *ent, trace_t *tr, const float *moveDir, const float *endPos) {
  // The definition is not tested here, because G_RunMissile, the caller, leaves early when there
  // is none.
  const weapon_def_t *def = BG_GetWeaponDef(ent->s.weapon);
  const int hitNum = HitEntityNumber(*tr);
  gentity *hit = hitNum < ENTITYNUM_NONE ? &g_entities[hitNum] : nullptr;
  gentity *owner = EntHandle_GetEnt(&ent->ownerNum);
  int surfaceType = SurfaceTypeOf(*tr);
  ent->s.surfType = surfaceType;

  // A missile is a dud when it was made one, when it has not yet flown its activation distance, or
  // when a Javelin is still in its launch stage. With an activation distance of 500, a hit after
  // 300 units is a dud.
  const bool dud =
      ent->missile.madeDud ||
      (def->projectileActivateDist > 0 && ent->missile.travelled < static_cast<float>(def->projectileActivateDist)) ||
      (def->guidedMissileType == MISSILE_GUIDANCE_JAVELIN && ent->missile.javelinStage == 0);
  const int explosionType = dud ? EXPLOSION_DUD : def->projExplosionType;
  const bool impactExplode = !dud && def->projImpactExplode;
  if (dud) ent->missile.travelled = -1e10f;  // a dud stays a dud
  // A missile that goes off uses its handler's means of death, and one that just strikes counts as
  // an impact. The body part that was hit is passed on for impacts alone.
  const int meansOfDeath = impactExplode ? G_GetEntityHandler(ent)->methodOfDeath : MOD_IMPACT;

  if (hit && hit->canDamage && def->damage > 0) {
    float dir[3];
    BG_EvaluateTrajectoryDelta(&ent->s.lerp.pos, level.time, dir);
    // A missile that hardly moves has no usable direction, so the damage is given one that points
    // up.
    if (Vec3LengthSq(dir) < 0.001f) Vec3Set(dir, 0, 0, 1);
    const bool located = meansOfDeath == MOD_IMPACT;
    G_Damage(hit, ent, owner, dir, ent->currentOrigin, def->damage, 0, meansOfDeath, ent->s.weapon,
             located ? tr->partGroup : 0, located ? tr->modelIndex : 0, located ? tr->partName : 0, 0);
    // The damage can run scripts that free the missile, and its slot must not be touched after
    // that.
    if (!ent->inuse) return;
  }

  if ((ent->s.lerp.eFlags & EF_MISSILE_BOUNCE) && !impactExplode && !ExplodesOnImpact(ent, def, *tr, surfaceType)) {
    const bounce_result_t result = Bounce(ent, *tr, hitNum, surfaceType);
    // A missile that started inside solid reports no bounce and sticks to nothing, since its
    // normal was made up from its direction.
    if (result != BOUNCE_NONE && !tr->startsolid) {
      if (def->stickiness == STICK_ALL && hit) StickToEntity(ent, hit, def, *tr);
      G_AddEvent(ent, EV_GRENADE_BOUNCE, static_cast<unsigned int>(surfaceType));
    }
    // Bounce made the trajectory stationary if the dud came to rest; the dud is then shown as such
    // and freed once the event has gone out.
    if (dud && ent->s.lerp.pos.trType == TR_STATIONARY) {
      G_AddEvent(ent, EV_CHANGE_TO_DUD, static_cast<unsigned int>(DirectionToByte(tr->normal)));
      ent->freeAfterEvent = 1;
    }
    return;
  }

  // Water at the impact point.
  bool inWater = false, surfaceKnown = false;
  float waterPoint[3], waterNormal[3] = {0, 0, 1};
  // In spite of its name the value is used as the height of the water's surface: it is compared
  // with the missile's own height and becomes the height of the water point.
  const float waterHeight = SV_DepthInWater(ent->currentOrigin);
  if (waterHeight >= ent->currentOrigin[2]) {
    inWater = surfaceKnown = true;
    Vec3Set(waterPoint, ent->currentOrigin[0], ent->currentOrigin[1], waterHeight);
  } else {
    // The missile may still be in water by its contents, but then the surface height is not known
    // yet.
    inWater = InWaterAt(ent->currentOrigin);
  }

  if (!impactExplode && !(ent->s.lerp.eFlags & EF_MISSILE_BOUNCE)) {
    // A player hit without surface flags counts as flesh, which makes a projectile explode on him
    // at any speed.
    if (hit && hit->client && tr->surfaceFlags == 0) surfaceType = SURF_TYPE_FLESH;
    if (!ExplodesOnImpact(ent, def, *tr, surfaceType)) {
      const bounce_result_t result = Bounce(ent, *tr, hitNum, surfaceType);
      if (result != BOUNCE_NONE && !tr->startsolid)
        G_AddEvent(ent, EV_GRENADE_BOUNCE, static_cast<unsigned int>(surfaceType));
      return;
    }
  }

  // The explosion.
  const bool onEntity = tr->partName != 0;
  const bool fire = explosionType == EXPLOSION_FIRE;
  bool tooDeep = false;
  float normal[3];
  if (inWater && !fire) {
    // The explosion shows at the surface above, unless that lies deeper than the limit.
    surfaceKnown = FindWaterSurface(endPos, waterPoint, waterNormal);
    tooDeep = !surfaceKnown;
    Vec3Copy(surfaceKnown ? waterNormal : tr->normal, normal);
  } else {
    gentity *target = EntHandle_GetEnt(&ent->missileTarget);
    const bool javelinTopOnTarget =
        def->guidedMissileType == MISSILE_GUIDANCE_JAVELIN && !ent->missile.javelinDirect && target && hit == target;
    // A top attack on its own target shows its explosion upright, whatever side of the target the
    // trace met.
    if (javelinTopOnTarget || def->projExplosionEffectForceNormalUp) Vec3Set(normal, 0, 0, 1);
    else Vec3Copy(tr->normal, normal);
  }
  const unsigned int normalByte = static_cast<unsigned int>(DirectionToByte(normal));

  gentity *blob = nullptr;
  bool splash = true;
  // Too much water hides just the explosion's picture: the splash flag stays set, so the radius
  // damage below still runs.
  if (inWater && tooDeep && !fire) {
    G_AddEvent(ent, EV_DUD_EXPLODE, normalByte);
  } else {
    switch (explosionType) {
      case EXPLOSION_GRENADE:
      case EXPLOSION_HEAVY:
        G_AddEvent(ent, EV_GRENADE_EXPLODE, normalByte);
        break;
      case EXPLOSION_ROCKET:
        // A hit with a part name is on a model, where the variant without marks is sent.
        G_AddEvent(ent, onEntity ? EV_ROCKET_EXPLODE_NOMARKS : EV_ROCKET_EXPLODE, normalByte);
        break;
      case EXPLOSION_NONE:
        G_AddEvent(ent, onEntity ? EV_CUSTOM_EXPLODE_NOMARKS : EV_CUSTOM_EXPLODE, normalByte);
        break;
      case EXPLOSION_FLASHBANG:
        G_AddEvent(ent, EV_FLASHBANG_EXPLODE, normalByte);
        break;
      case EXPLOSION_DUD:
        if (def->guidedMissileType == MISSILE_GUIDANCE_JAVELIN) {
          float reverse[3];
          Vec3Negate(moveDir, reverse);
          G_AddEvent(ent, EV_DUD_IMPACT, static_cast<unsigned int>(DirectionToByte(reverse)));
        } else {
          G_AddEvent(ent, EV_DUD_EXPLODE, normalByte);
        }
        break;
      case EXPLOSION_FIRE:
        if (inWater) {
          G_AddEvent(ent, EV_MOLOTOV_FLOAT, normalByte);
          // A fire bomb on water floats, and without the flag it does no radius damage.
          splash = false;
        } else {
          G_AddEvent(ent, EV_FIRE_EXPLODE, normalByte);
          ent->s.attackerEntityNum = owner ? EntityNumber(owner) : -1;
        }
        break;
      case EXPLOSION_NAPALM_BLOB:
        blob = NapalmBlobEntity(ent, endPos);
        // The event goes on the blob and not on the missile, because the missile is freed below.
        G_AddEvent(blob, EV_FIRE_EXPLODE, normalByte);
        break;
      default:  // smoke: no event
        break;
    }
  }

  ent->s.surfType = inWater ? SURF_TYPE_WATER : surfaceType;
  // Scripts hear of the death while the entity still is a missile; the test that follows covers a
  // script that freed it.
  NotifyDeath(ent, owner);
  if (!ent->inuse) return;
  // The new type is what tells G_RunMissile to stop handling this entity as a missile.
  ent->s.eType = ET_GENERAL;
  ent->s.lerp.eFlags ^= EF_MISSILE_TOGGLE;
  ent->s.lerp.eFlags |= EF_MISSILE_NODRAW;
  // Under water the entity moves up to the surface, so the radius damage below is centred there
  // too.
  G_SetOrigin(ent, inWater && surfaceKnown && !fire ? waterPoint : endPos);

  gentity *parent = EntHandle_GetEnt(&ent->parent);
  if (splash && impactExplode && def->explosionInnerDamage != 0 && parent) {
    // The entity that was hit is passed as the one to leave out, since it already took the direct
    // damage above.
    G_RadiusDamage(ent->currentOrigin, ent, parent, static_cast<float>(def->explosionInnerDamage),
                   static_cast<float>(def->explosionOuterDamage), static_cast<float>(def->explosionRadius),
                   ConeCosine(def), moveDir, hit, SplashMeansOfDeath(ent, def), ent->s.weapon);
    Scr_PushInt(kInst, def->explosionRadius);
    Scr_PushVector(kInst, ent->currentOrigin);
    Scr_PushString(kInst, WeaponName(def));
    Scr_NotifyEntity(parent, scr_const.projectile_impact, 3);
  }
  // The blast stands apart from the radius damage, so a flash-bang with no inner damage or no
  // parent left still has its effect.
  if (explosionType == EXPLOSION_FLASHBANG)
    G_FlashbangBlast(endPos, static_cast<float>(def->explosionRadius), static_cast<float>(def->explosionRadiusMin),
                     parent, ent->missile.team);
  if (blob) {
    // The missile's team, weapon and parent have been read by now, so it can go, and the blob
    // alone carries the effect.
    G_FreeEntity(ent);
    SV_LinkEntity(blob);
    return;
  }
  // The entity lives on until its event has been sent.
  ent->freeAfterEvent = 1;
  SV_LinkEntity(ent);
}

// The entity the missile's traces skip: the owner, or what a riding owner is linked to.
int PassEntityNumber(const gentity *ent) {
  const gentity *owner = EntHandle_GetEnt(&ent->ownerNum);
  // Without an owner nothing is left out of the trace.
  if (!owner) return ENTITYNUM_NONE;
  if (owner->client && (owner->client->ps.eFlags & PMF_RIDING) && owner->tagInfo && owner->tagInfo->parent)
    return EntityNumber(owner->tagInfo->parent);
  return EntityNumber(owner);
}

// Settling of a bouncing grenade onto what lies just below or ahead of it.
void Settle(gentity *ent, const weapon_def_t *def, trace_t *tr) {
  // A short probe puts the missile at its resting distance from a near surface and replaces the
  // caller's trace with its own, so the impact that follows sees that surface. The trajectory's
  // base moves along with the origin, or the next frame would pull the missile back.
  const bool hitSomething = tr->fraction < 1.0f;
  const bool stickGround = def->stickiness == STICK_GROUND || def->stickiness == STICK_GROUND_MAINTAIN_YAW;
  float *origin = ent->currentOrigin;
  trace_t probe;
  float start[3], end[3];
  if (def->stickiness == STICK_ALL || (stickGround && tr->normal[2] > 0.7f)) {
    // Sticking needs a surface that was really hit, while the plain case below also looks for
    // ground when the flight was free.
    if (!hitSomething) return;
    Vec3Mad(origin, 0.135f, tr->normal, start);
    Vec3Mad(origin, -1.5f, tr->normal, end);
    G_LocationalTrace(&probe, start, end, PassEntityNumber(ent), ent->clipmask, 0);
    if (probe.fraction >= 1.0f) return;
    float p[3], shift[3];
    Vec3Lerp(start, end, probe.fraction, p);
    Vec3Sub(p, end, shift);
    Vec3Add(ent->s.lerp.pos.trBase, shift, ent->s.lerp.pos.trBase);
    *tr = probe;
    Vec3Add(p, shift, origin);
    return;
  }
  // A hit on a wall keeps its own trace, so that the missile bounces off it and is not set down on
  // the floor.
  if (hitSomething && tr->normal[2] <= 0.7f) return;
  Vec3Set(start, origin[0], origin[1], origin[2] + 0.135f);
  Vec3Set(end, origin[0], origin[1], origin[2] - 1.5f);
  G_LocationalTrace(&probe, start, end, PassEntityNumber(ent), ent->clipmask, 0);
  if (probe.fraction >= 1.0f) return;
  float p[3];
  Vec3Lerp(start, end, probe.fraction, p);
  ent->s.lerp.pos.trBase[2] += p[2] + 1.5f - origin[2];
  *tr = probe;
  // The missile ends 1.5 units above the ground: with its origin at height 100 and ground found at
  // 99.2 it goes to 100.7, and the base rises by the same 0.7.
  Vec3Set(origin, p[0], p[1], p[2] + 1.5f);
}

// The event entity of a fuse explosion (null when it is too deep under water to show).
gentity *FuseExplosionEvent(gentity *ent, const weapon_def_t *def, const float *origin, bool inWater,
                            const float *surface, const float *surfaceNormal) {
  // The explosion is shown by an entity of its own, because G_ExplodeMissile frees the missile in
  // the same call.
  gentity *evt = G_Spawn();
  evt->s.eType = ET_GENERAL;
  evt->s.lerp.eFlags |= EF_MISSILE_NODRAW;
  evt->s.weapon = ent->s.weapon;
  evt->s.weaponModel = ent->s.weaponModel;
  evt->contents = ent->contents;
  evt->svFlags = SVF_SEND_ALL;
  float normal[3] = {0, 0, 1};
  if (inWater) {
    G_SetOrigin(evt, surface);
    evt->s.surfType = SURF_TYPE_WATER;
    Vec3Copy(surfaceNormal, normal);
  } else {
    G_SetOrigin(evt, origin);
    const int ground = ent->s.groundEntityNum;
    const bool onEntity = def->stickiness == STICK_ALL && ground != ENTITYNUM_NONE && ground != ENTITYNUM_WORLD;
    float end[3];
    // On a player or a vehicle the surface lies behind the missile against its rest normal;
    // elsewhere it is looked for 16 units straight down.
    if (onEntity) Vec3Mad(origin, -16.0f, ent->missile.restNormal, end);
    else Vec3Set(end, origin[0], origin[1], origin[2] - 16.0f);
    trace_t tr;
    G_PointTrace(&tr, origin, end, EntityNumber(ent), kSurfaceTraceMask, 0);
    evt->s.surfType = SurfaceTypeOf(tr);
    // With nothing near, as for a burst in the air, the normal stays pointing up.
    if (tr.fraction < 1.0f) Vec3Copy(tr.normal, normal);
  }
  if (def->projExplosionEffectForceNormalUp) Vec3Set(normal, 0, 0, 1);
  int event = EV_CUSTOM_EXPLODE;
  switch (def->projExplosionType) {
    case EXPLOSION_GRENADE:
    case EXPLOSION_HEAVY:
      event = EV_GRENADE_EXPLODE;
      break;
    case EXPLOSION_ROCKET:
      event = EV_ROCKET_EXPLODE;
      break;
    case EXPLOSION_FLASHBANG:
      event = EV_FLASHBANG_EXPLODE;
      break;
    default:
      break;
  }
  if (event == EV_FLASHBANG_EXPLODE || event == EV_CUSTOM_EXPLODE) evt->s.lerp.u.missile.launchTime = level.time;
  G_AddEvent(evt, event, static_cast<unsigned int>(DirectionToByte(normal)));
  const bool lasting = (def->projExplosionType == EXPLOSION_SMOKE || def->projExplosionType == EXPLOSION_FLASHBANG) &&
                       def->projExplosionEffect;
  // An effect that lasts must outlive its event, so it gets an end time and a handler of its own;
  // the others are freed after the event.
  if (lasting) {
    float snapped[3];
    Vec3Copy(evt->currentOrigin, snapped);
    TruncateVector(snapped);
    G_SetOrigin(evt, snapped);
    evt->s.lerp.eFlags |= EF_TIMED_FREE | EF_TIMED_EFFECT;
    evt->s.lerp.u.missile.launchTime = level.time;
    evt->s.time2 = level.time + kLastingEffectMs;
    evt->handler = ENT_HANDLER_TIMED_EFFECT;
    evt->nextthink = level.time + 1;
    Com_Printf(CON_CHANNEL_SERVER, "Sending smoke grenade that starts at %i and is at ( %f, %f, %f )\n", level.time,
               snapped[0], snapped[1], snapped[2]);
  } else {
    evt->freeAfterEvent = 1;
  }
  // The caller links the entity after the damage has been dealt.
  return evt;
}

}  // namespace

// ---- launches ------------------------------------------------------------------------------------------

gentity *G_FireGrenade(gentity *parent, const float *start, const float *dir, int weapon, uint8_t weaponModel, int spin,
                       int fuseTime) {
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  // No entity has been spawned yet, so a missing weapon or thrower costs nothing.
  if (!def || !parent) return nullptr;
  gclient_t *client = parent->client;
  gentity *ent = G_Spawn();
  Scr_SetStringSlot(kInst, scr_const.grenade, &ent->classname);
  ent->s.weapon = weapon;
  ent->s.weaponModel = weaponModel;
  ent->missile.madeDud = 0;
  ent->s.attackerEntityNum = client ? parent->s.clientNum : -1;
  ent->s.eType = ET_MISSILE;
  // The bounce flag is what sends a hit in MissileImpact down the grenade path and turns on
  // Settle.
  ent->s.lerp.eFlags = EF_MISSILE_BOUNCE;
  ent->s.groundEntityNum = ENTITYNUM_NONE;  // in the air (a fresh slot would name entity 0)
  ent->s.lerp.u.missile.launchTime = level.time;
  ent->s.lerp.u.missile.fuseTime = client ? def->fuseTime : def->aifuseTime;
  ent->contents = kMissileContents;
  Vec3Set(ent->mins, -1.5f, -1.5f, -1.5f);
  Vec3Set(ent->maxs, 1.5f, 1.5f, 1.5f);
  ent->clipmask = kMissileClipMask;
  ent->handler = ENT_HANDLER_GRENADE;
  ent->svFlags = SVF_HITBOX_RADIUS;

  // A grenade thrown back stays the first thrower's.
  if (client && client->ps.throwBackGrenadeOwner != ENTITYNUM_NONE && client->ps.grenadeTimeLeft < 0) {
    gentity *first = &g_entities[client->ps.throwBackGrenadeOwner];
    EntHandle_SetEnt(&ent->ownerNum, first);
    EntHandle_SetEnt(&ent->parent, first);
  } else {
    EntHandle_SetEnt(&ent->ownerNum, parent);
    EntHandle_SetEnt(&ent->parent, parent);
    ent->s.lerp.u.missile.parentClientNum = parent->s.clientNum;
  }
  if (def->offhandClass == OFFHAND_CLASS_FRAG_GRENADE) {
    Vec3Set(ent->mins, -1, -1, -1);
    Vec3Set(ent->maxs, 1, 1, 1);
    ent->contents |= kThrowBackContents;
    ent->s.clientNum = CLIENT_SLOT_COUNT;
    // The weapon goes in the low byte and its model above it: model 1 of weapon 20 gives 276.
    ent->s.index = ((weaponModel << 8) + weapon) & 0xFFFF;
  }
  ent->missile.team = TeamOf(parent);

  ent->missile.travelled = 0.0f;
  trajectory_t &pos = ent->s.lerp.pos;
  pos.trType = TR_GRAVITY;
  pos.trTime = level.time;
  Vec3Copy(start, pos.trBase);
  // The vector is the launch velocity and not a unit direction: it is copied as it stands, and its
  // length is used as the speed further down.
  Vec3Copy(dir, pos.trDelta);
  Vec3Copy(start, ent->currentOrigin);
  VectorToAngles(dir, ent->currentAngles);
  TruncateVector(pos.trDelta);
  // A spinning grenade starts pitched back by 120 degrees and turns about two axes, each with a
  // random rate and a random sign; without spin its angles stay fixed.
  if (spin && def->rotate) {
    trajectory_t &apos = ent->s.lerp.apos;
    apos.trType = TR_LINEAR;
    apos.trTime = level.time;
    ent->currentAngles[0] = AngleWrap360(ent->currentAngles[0] - 120.0f);
    Vec3Copy(ent->currentAngles, apos.trBase);
    apos.trDelta[0] = RandomSigned(RandomRange(320.0f, 800.0f));
    apos.trDelta[1] = 0.0f;
    apos.trDelta[2] = RandomSigned(RandomRange(180.0f, 540.0f));
  } else {
    G_SetAngle(ent, ent->currentAngles);
  }
  if (client) ent->s.lerp.u.missile.launchTime += LaunchTimeOffset(Vec3Length(dir));

  // The fuse: a cooked grenade keeps what is left of its cooking. A weapon file's fuse is any int,
  // so the end is figured in 64 bits before the cut to the longest fuse.
  int64_t nextthink = 0;
  // A weapon with an activation distance and no fuse time gets no timer of its own and falls to
  // the default below.
  if (def->projectileActivateDist != 0 && fuseTime <= 0) {
    nextthink = 0;
  } else if (client) {
    if (!def->timedDetonation) {
      client->ps.grenadeTimeLeft = 0;
    } else if (client->ps.grenadeTimeLeft != 0) {
      // At level time 100000 with 1500 ms left, the grenade goes off at 101500. The time left is
      // then cleared, so that the next throw does not take it over.
      nextthink = int64_t{level.time} + client->ps.grenadeTimeLeft;
      client->ps.grenadeTimeLeft = 0;
    } else {
      nextthink = int64_t{level.time} + fuseTime;
    }
  } else {
    nextthink = int64_t{level.time} + fuseTime;
  }
  ent->missile.fireTime = level.time;
  // Zero marks a grenade that was given no time; it gets 30 seconds, and any longer fuse is cut to
  // 60 in the next step.
  if (nextthink == 0) nextthink = level.time + kDefaultFuseMs;
  if (nextthink > level.time + kMaxFuseMs) nextthink = level.time + kMaxFuseMs;
  ent->nextthink = HeldInt(nextthink);

  G_SetModel(ent, def->projectileModel && def->projectileModel->name ? def->projectileModel->name : "");
  G_UpdateEntityDObj(ent);
  Scr_PushString(kInst, WeaponName(def));
  Scr_PushEntity(ent);
  // Scripts are told last, when the grenade has its fuse, model and owner. Two values were pushed,
  // which the count has to match.
  Scr_NotifyEntity(parent, def->projectileActivateDist > 0 ? scr_const.grenade_launcher_fire : scr_const.grenade_fire,
                   2);
  return ent;
}

gentity *G_FireRocket(const float *start, const float *dir, int weapon, gentity *owner, const float *addVelocity,
                      gentity *target, const float *targetOffset) {
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def) return nullptr;
  float from[3], forward[3];
  Vec3Copy(start, from);
  Vec3NormalizeTo(dir, forward);
  if (def->guidedMissileType == MISSILE_GUIDANCE_JAVELIN) {
    // The soft launch leaves the tube upward and to the right.
    forward[2] += 0.3f;
    // The lift changes the length, and SpawnRocket multiplies by the speed: (1, 0, 0) becomes (1,
    // 0, 0.3) and then about (0.96, 0, 0.29), some 17 degrees up.
    Vec3Normalize(forward);
    if (owner) {
      float f[3], right[3], up[3];
      AnglesToVectors(owner->s.lerp.apos.trBase, f, right, up);
      Vec3Mad(from, 10.0f, right, from);
    }
  }
  gentity *ent = SpawnRocket(owner, weapon, def, from, forward);
  EntHandle_SetEnt(&ent->missileTarget, target);
  if (targetOffset) Vec3Copy(targetOffset, ent->missile.targetOffset);
  else Vec3Clear(ent->missile.targetOffset);
  trajectory_t &pos = ent->s.lerp.pos;
  // The added velocity comes before the cut to whole units. A missile that accelerates starts at
  // zero, so this is all the speed it has at first.
  if (addVelocity) Vec3Add(pos.trDelta, addVelocity, pos.trDelta);
  TruncateVector(pos.trDelta);
  SetCurvature(ent, def);
  // This comes after SetCurvature, so guidance has the last word on the trajectory types. A
  // Javelin begins under gravity at stage 0, and MissileImpact treats a hit in that stage as a
  // dud; the other guided missiles are interpolated from the start.
  if (def->guidedMissileType != MISSILE_GUIDANCE_NONE) {
    ent->s.lerp.apos.trType = TR_INTERPOLATE;
    ent->s.lerp.apos.trDuration = 0;
    if (def->guidedMissileType == MISSILE_GUIDANCE_JAVELIN) {
      pos.trType = TR_GRAVITY;
      pos.trTime = level.time;
      ent->missile.javelinStage = 0;
      ent->missile.javelinDirect = 1;
    } else {
      pos.trType = TR_INTERPOLATE;
      pos.trDuration = 0;
    }
  }
  FinishRocket(ent, owner, def);
  return ent;
}

// The caller's velocity replaces the one that SpawnRocket derived from the weapon's speed, and the
// direction sets just the angles.
gentity *G_LaunchMissile(gentity *parent, int weapon, const float *start, const float *dir, const float *velocity,
                         const float *targetOffset) {
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def) return nullptr;
  float forward[3];
  Vec3NormalizeTo(dir, forward);
  gentity *ent = SpawnRocket(parent, weapon, def, start, forward);
  if (targetOffset) Vec3Copy(targetOffset, ent->missile.targetOffset);
  trajectory_t &pos = ent->s.lerp.pos;
  // A missile of constant speed falls under gravity here, unlike one from G_FireRocket; one that
  // accelerates stays interpolated.
  if (pos.trType == TR_LINEAR) pos.trType = TR_GRAVITY;
  Vec3Copy(velocity, pos.trDelta);
  TruncateVector(pos.trDelta);
  SetCurvature(ent, def);
  // A ballistic missile keeps its falling path and just rolls, at 75 degrees per second.
  if (def->guidedMissileType == MISSILE_GUIDANCE_BALLISTIC) {
    trajectory_t &apos = ent->s.lerp.apos;
    apos.trType = TR_LINEAR;
    apos.trTime = level.time;
    Vec3Set(apos.trDelta, 0, 0, 75.0f);
  } else if (def->guidedMissileType != MISSILE_GUIDANCE_NONE) {
    pos.trType = ent->s.lerp.apos.trType = TR_INTERPOLATE;
    pos.trDuration = ent->s.lerp.apos.trDuration = 0;
  }
  FinishRocket(ent, parent, def);
  return ent;
}

// ---- flight --------------------------------------------------------------------------------------------

void G_RemoveLostMissile(gentity *ent) {
  Com_Printf(CON_CHANNEL_SERVER, "Removing missile at position  ( %f, %f, %f )\n", ent->currentOrigin[0],
             ent->currentOrigin[1], ent->currentOrigin[2]);
  Scr_NotifyEntity(ent, scr_const.death, 0);
  // A script that answered the notify may have freed the entity already.
  if (ent->inuse) G_FreeEntity(ent);
}

// A frame looks for lost support, asks for the next position, traces the way there and settles
// what the trace met: water, glass, free flight or an impact. The think, which carries the fuse,
// runs last and just for an entity that is still a missile.
void G_RunMissile(gentity *ent) {
  const weapon_def_t *def = BG_GetWeaponDef(ent->s.weapon);
  if (!def) {
    G_RunThink(ent);
    return;
  }
  const int passEnt = PassEntityNumber(ent);
  trajectory_t &pos = ent->s.lerp.pos;

  // A resting missile whose support went away falls again.
  if (def->stickiness != STICK_ALL && pos.trType == TR_STATIONARY && ent->s.groundEntityNum != ENTITYNUM_WORLD) {
    float below[3];
    Vec3Mad(ent->currentOrigin, -kSupportProbe, ent->missile.restNormal, below);
    trace_t tr;
    G_PointTrace(&tr, ent->currentOrigin, below, passEnt, ent->clipmask, 0);
    if (tr.fraction >= 1.0f) {
      // The missile falls from where it lies with no speed, and this same frame goes on to move
      // it.
      pos.trType = TR_GRAVITY;
      pos.trTime = level.time;
      Vec3Copy(ent->currentOrigin, pos.trBase);
      Vec3Clear(pos.trDelta);
    }
  }

  float next[3];
  // On false the frame ends here, without the think.
  if (!G_MissileNextPosition(ent, next)) return;
  if (!ent->inuse || ent->s.eType != ET_MISSILE) return;

  float origin[3], move[3];
  Vec3Copy(ent->currentOrigin, origin);
  Vec3Sub(next, origin, move);
  // A missile that hardly moves is not traced, but its fuse still runs below.
  if (Vec3Length(move) >= 0.001f) {
    int mask = ent->clipmask;
    // Water is added to the trace for a fast entry alone, more than 20 units in this frame from a
    // start outside water, so slow or sunken missiles make no splash.
    if (Vec3Length(move) > 20.0f && !InWaterAt(origin)) mask |= CONTENTS_WATER;
    trace_t tr;
    auto traceMove = [&](int contentMask) {
      G_LocationalTrace(&tr, origin, next, passEnt, contentMask, 0);
      // A trace that starts in solid has no usable normal, so one is made against the direction of
      // movement, and a fraction of 0 keeps the missile where it is.
      if (tr.startsolid) {
        tr.fraction = 0.0f;
        Vec3NormalizeTo(move, tr.normal);
        Vec3Negate(tr.normal, tr.normal);
      }
    };
    traceMove(mask);
    if (tr.fraction < 1.0f && SurfaceTypeOf(tr) == SURF_TYPE_WATER) {
      float splashAt[3];
      Vec3Mad(origin, tr.fraction, move, splashAt);
      gentity *splash = G_TempEntity(splashAt, EV_GRENADE_BOUNCE);
      splash->s.eventParm = DirectionToByte(tr.normal);
      splash->s.surfType = SURF_TYPE_WATER;
      splash->s.otherEntityNum = EntityNumber(ent);
      splash->s.weapon = ent->s.weapon;
      // The way is traced again without water, so that the missile goes through the surface and
      // meets what lies below.
      traceMove(ent->clipmask);
    }
    // The returned value is again a height: the grenade is under water when the surface is at or
    // above its next position.
    if (def->weaponType == WEAPTYPE_GRENADE && SV_DepthInWater(next) >= next[2]) {
      // A fire bomb breaks on the water, so it goes to the impact at once and does not sink.
      if (def->projExplosionType == EXPLOSION_FIRE) {
        Vec3Mad(origin, tr.fraction, move, ent->currentOrigin);
        float end[3];
        Vec3Copy(ent->currentOrigin, end);
        float dir[3];
        Vec3NormalizeTo(move, dir);
        MissileImpact(ent, &tr, dir, end);
        return;
      }
      // Water slows a sinking grenade.
      float velocity[3];
      BG_EvaluateTrajectoryDelta(&pos, level.time, velocity);
      pos.trType = TR_GRAVITY;
      pos.trTime = level.time;
      Vec3Copy(next, pos.trBase);
      // The speed is halved in each frame spent under water, so 400 becomes 200 and then 100; the
      // spin is slowed in the same way.
      Vec3Scale(velocity, 0.5f, pos.trDelta);
      Vec3Scale(ent->s.lerp.apos.trDelta, 0.5f, ent->s.lerp.apos.trDelta);
    }
    if (tr.fraction < 1.0f && SurfaceTypeOf(tr) == SURF_TYPE_GLASS && def->damage != 0) {
      const int hitNum = HitEntityNumber(tr);
      float velocity[3];
      BG_EvaluateTrajectoryDelta(&pos, level.time, velocity);
      // The world's number is shut out before the table is read, and a missile that has almost no
      // speed does not break the pane.
      if (hitNum < ENTITYNUM_WORLD && g_entities[hitNum].canDamage && Vec3Length(velocity) >= 1.0f) {
        gentity *glass = &g_entities[hitNum];
        G_Damage(glass, ent, EntHandle_GetEnt(&ent->ownerNum), velocity, ent->currentOrigin, def->damage, 0, MOD_IMPACT,
                 ent->s.weapon, 0, 0);
        if (!ent->inuse) return;
        // The missile flies on through the broken pane.
        const int contents = glass->contents;
        // The pane may still be there in this frame, so its contents are cleared for one trace.
        // They are put back just if the damage has not freed the entity.
        glass->contents = 0;
        traceMove(ent->clipmask);
        if (glass->inuse) glass->contents = contents;
      }
    }
    Vec3Mad(origin, tr.fraction, move, ent->currentOrigin);
    if (ent->s.lerp.eFlags & EF_MISSILE_BOUNCE) Settle(ent, def, &tr);
    SV_LinkEntity(ent);
    // The distance is counted after Settle, so it matches where the missile really is;
    // MissileImpact compares it with the activation distance.
    if (def->projectileActivateDist > 0) ent->missile.travelled += Vec3Distance(origin, ent->currentOrigin);

    if (tr.fraction >= 1.0f) {
      float velocity[3];
      BG_EvaluateTrajectoryDelta(&pos, level.time, velocity);
      // A missile that moves freely no longer stands on anything, which a smoke grenade's fuse
      // relies on.
      if (Vec3LengthSq(velocity) != 0.0f) ent->s.groundEntityNum = ENTITYNUM_NONE;
      if (def->weaponType == WEAPTYPE_PROJECTILE && def->guidedMissileType == MISSILE_GUIDANCE_NONE &&
          !(ent->flags & FL_MISSILE_STABLE) && def->projectileSpeed != 0)
        G_MissileDestabilize(ent);
    } else if ((tr.surfaceFlags & SURF_PASS_THROUGH) || (tr.contents & CONTENTS_PASS_THROUGH)) {
      // A surface that can be passed does not stop the flight: the missile goes to its full next
      // position without an impact.
      Vec3Copy(next, ent->currentOrigin);
      SV_LinkEntity(ent);
    } else {
      float dir[3], end[3];
      Vec3NormalizeTo(move, dir);
      Vec3Copy(ent->currentOrigin, end);
      MissileImpact(ent, &tr, dir, end);
      // After a bounce the entity is still a missile and goes on to its think; after an explosion
      // it is an effect or is gone.
      if (!ent->inuse || ent->s.eType != ET_MISSILE) return;
    }
  }
  G_RunThink(ent);
}

// ---- the fuse ------------------------------------------------------------------------------------------

void G_ExplodeMissile(gentity *ent) {
  const weapon_def_t *def = BG_GetWeaponDef(ent->s.weapon);
  if (!def) {
    G_FreeEntity(ent);
    return;
  }
  // A smoke grenade pops only once it has landed.
  if (def->offhandClass == OFFHAND_CLASS_SMOKE_GRENADE && std::strcmp(WeaponName(def), "decoy_lure") != 0 &&
      ent->s.groundEntityNum == ENTITYNUM_NONE) {
    // The fuse is put off by a millisecond at a time while the grenade is in the air. After 60
    // seconds it is removed with a death notify and no explosion.
    if (level.time - ent->missile.fireTime <= kSmokeAirborneMs) {
      ent->nextthink = level.time + 1;
      return;
    }
    Scr_NotifyEntity(ent, scr_const.death, 0);
    if (ent->inuse) G_FreeEntity(ent);
    return;
  }
  float origin[3];
  // The missile is moved to where its path puts it now, so that the explosion is not centred on
  // the last frame's position.
  BG_EvaluateTrajectory(&ent->s.lerp.pos, level.time, origin);
  TruncateVector(origin);
  G_SetOrigin(ent, origin);

  bool inWater = InWaterAt(origin), tooDeep = false;
  float surface[3] = {0, 0, 0}, surfaceNormal[3] = {0, 0, 1};
  if (inWater) tooDeep = !FindWaterSurface(origin, surface, surfaceNormal);

  ent->s.lerp.eFlags |= EF_MISSILE_NODRAW;
  Scr_PushVector(kInst, origin);
  Scr_NotifyEntity(ent, scr_const.explode, 1);
  // The explode notify can free the missile, and everything below reads from it.
  if (!ent->inuse) return;

  // Deep water drops just the visible event; the damage below does not depend on it.
  gentity *evt = tooDeep ? nullptr : FuseExplosionEvent(ent, def, origin, inWater, surface, surfaceNormal);

  gentity *parent = EntHandle_GetEnt(&ent->parent);
  gentity *excluded = ent;
  const int ground = ent->s.groundEntityNum;
  // The number is tested before the table is read with it. A vehicle that carries the grenade
  // takes the full inner damage directly and is then left out of the radius damage, so it is not
  // hurt twice.
  if (def->stickiness == STICK_ALL && ground < ENTITYNUM_WORLD && g_entities[ground].inuse &&
      g_entities[ground].vehicle) {
    gentity *vehicle = &g_entities[ground];
    float point[3], end[3];
    // The probe goes back along the rest normal, far enough to reach the hull, and gives the point
    // where the damage applies.
    Vec3Mad(origin, -kSupportProbe, ent->missile.restNormal, end);
    trace_t tr;
    G_PointTrace(&tr, origin, end, EntityNumber(ent), ent->clipmask, 0);
    Vec3Lerp(origin, end, tr.fraction, point);
    G_Damage(vehicle, ent, parent, nullptr, point, def->explosionInnerDamage, 0, G_GetEntityHandler(ent)->methodOfDeath,
             ent->s.weapon, 0, 0);
    excluded = vehicle;
  }
  if (def->explosionInnerDamage != 0) {
    float forward[3], right[3], up[3];
    AnglesToVectors(ent->currentAngles, forward, right, up);
    // A grenade whose owner is gone still goes off; the world takes the credit (radius damage
    // without an attacker would do nothing).
    G_RadiusDamage(origin, ent, parent ? parent : &g_entities[ENTITYNUM_WORLD],
                   static_cast<float>(def->explosionInnerDamage), static_cast<float>(def->explosionOuterDamage),
                   static_cast<float>(def->explosionRadius), ConeCosine(def), forward, excluded,
                   SplashMeansOfDeath(ent, def), ent->s.weapon);
  }
  // A flash-bang blinds whether or not it also hurts.
  if (def->projExplosionType == EXPLOSION_FLASHBANG)
    G_FlashbangBlast(origin, static_cast<float>(def->explosionRadius), static_cast<float>(def->explosionRadiusMin),
                     parent, ent->missile.team);
  // The event entity has a life of its own, so it is linked even when the damage has already freed
  // the missile.
  if (evt) SV_LinkEntity(evt);
  if (!ent->inuse) return;
  Scr_NotifyEntity(ent, scr_const.death, 0);
  if (ent->inuse) G_FreeEntity(ent);
}
