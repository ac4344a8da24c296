// Bullets, melee and explosions on the client's dyn-ents, their damage and destruction, the
// server's command that destroys one, and the server's own damage of its static copies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/effects_public.h"
#include "physics/physics_public.h"
#include "sound/sound_public.h"
#include "worldobjects/dynent_local.h"

namespace {
// Turns bullets, melee swings, blasts and flames into pushes, damage and destruction of dyn-ents.
// On the client, a hit wakes the dyn-ent into a physics object where its type allows, pushes it,
// then goes through DynEntCl_Damage, which takes it out of play when its health runs out. The
// server keeps its own flags and health for the same definitions and uses sector lists kind + 2,
// so its damage neither reads nor changes the client's state. The server's command reaches the
// client through DynEntCl_HandleServerCommand.
constexpr int kObjectSet = 0;

// Local client 0, or another whose snapshot follows the shooter (1023: an explosion).
bool LocalClientGate(int localClientNum, int shooterEntnum) {
  if (localClientNum == 0) return true;
  // Without the hook, local clients other than 0 are refused.
  return dynEntClientHooks.otherClientGate && dynEntClientHooks.otherClientGate(localClientNum, shooterEntnum);
}

void Normalized(const float *v, float *out) {
  std::memcpy(out, v, 3 * sizeof(float));
  Vec3Normalize(out);
}

// Some unit vector perpendicular to the unit vector n.
void Perpendicular(const float *n, float *out) {
  const float a[3] = {std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])};
  // The axis least aligned with n keeps the cross product well away from zero length. For n = (0,
  // 0, 1) the tie goes to x, and the cross product gives (0, 1, 0).
  const int least = a[0] <= a[1] && a[0] <= a[2] ? 0 : a[1] <= a[2] ? 1 : 2;
  float axis[3] = {0, 0, 0};
  axis[least] = 1;
  Vec3Cross(n, axis, out);
  Vec3Normalize(out);
}

// The hook picks the effect and the sound for the shooter and surface; either may stay null and is
// then left out.
void PlayImpactEffect(int shooterEntnum, int surfaceType, int localClientNum, const float *hitPoint,
                      const float *normal) {
  const fx_t *effect = nullptr;
  snd_alias_list_t *sound = nullptr;
  if (!dynEntClientHooks.impactOf ||
      !dynEntClientHooks.impactOf(localClientNum, shooterEntnum, surfaceType, &effect, &sound))
    return;
  // A zero normal gives no direction to build the axes from, so the effect is dropped while the
  // sound still plays.
  if (effect && (normal[0] != 0 || normal[1] != 0 || normal[2] != 0)) {
    float axis[3][3];
    std::memcpy(axis[0], normal, sizeof(axis[0]));
    Perpendicular(axis[0], axis[1]);
    Vec3Cross(axis[0], axis[1], axis[2]);
    FX_PlayOrientedEffect(localClientNum, effect, DynEnt_ClientTime(localClientNum), hitPoint, axis);
  }
  if (sound && dynEntClientHooks.playSound) dynEntClientHooks.playSound(localClientNum, sound, hitPoint);
}

void PlayDestruction(int localClientNum, const dynent_definition_t &def, const dynent_pose_t &pose) {
  if (!def.destroyEffect) return;
  float axis[3][3];
  UnitQuatToAxis(pose.quat, axis);
  FX_PlayOrientedEffect(localClientNum, def.destroyEffect, DynEnt_ClientTime(localClientNum), pose.origin, axis);
}

// Squared distance from a point to a box, 0 when inside. With 2 axes the height is ignored. For a
// box from 0 to 10 on each axis and the point (13, -4, 5), the sum is 9 + 16 + 0 = 25.
float BoxDistanceSquared(const float *origin, const float *mins, const float *maxs, int axes) {
  float sum = 0;
  for (int k = 0; k < axes; ++k) {
    float d = 0;
    if (origin[k] < mins[k]) d = mins[k] - origin[k];
    else if (origin[k] > maxs[k]) d = origin[k] - maxs[k];
    sum += d * d;
  }
  return sum;
}

// The server's copy is marked as no longer intact and taken out of the server's sector lists,
// which follow the client's two.
void ServerLoses(int kind, int index) {
  dynent_server_t *s = DynEnt_GetServerState(kind, index);
  if (!s) return;
  s->flags &= ~DYNENT_SV_INTACT;
  DynEnt_UnlinkEntity(index, kind + 2);
}
}  // namespace

// Returns true only when the line hit a dyn-ent that may take damage, which DynEntCl_MeleeEvent
// relies on to stop probing. Damage of 0 still pushes.
bool DynEntCl_BulletTrace(int localClientNum, int shooterEntnum, const float start[3], const float end[3], int damage,
                          bool melee) {
  if (!LocalClientGate(localClientNum, shooterEntnum)) return false;
  trace_t trace{};
  trace.fraction = 1.0f;
  trace.hitId = DYNENT_ID_NONE;
  DynEntCl_LineTrace(start, end, DYNENT_BULLET_CONTENTS, &trace);
  int kind;
  if (trace.hitType == 2) kind = 0;
  else if (trace.hitType == 3) kind = 1;
  else return false;
  if (trace.hitId == DYNENT_ID_NONE) return false;
  const int index = trace.hitId;
  dynent_definition_t *def = DynEnt_Def(kind, index);
  dynent_client_t *c = DynEnt_Client(kind, index);
  dynent_pose_t *pose = DynEnt_Pose(kind, index);
  if (!def || !c || !pose) return false;
  float hitPoint[3];
  for (int k = 0; k < 3; ++k) hitPoint[k] = start[k] + (end[k] - start[k]) * trace.fraction;
  if (melee) {
    if (dynEntClientHooks.playSound)
      if (snd_alias_list_t *sound = SND_FindAliasList("melee_hit"))
        dynEntClientHooks.playSound(localClientNum, sound, hitPoint);
  } else {
    // The surface type sits in bits 20 to 24 of the flags: 0x1500000 gives 21, wood.
    PlayImpactEffect(shooterEntnum, (trace.surfaceFlags >> 20) & 0x1f, localClientNum, hitPoint, trace.normal);
  }
  // Tested after the impact, so a dyn-ent that takes no damage still shows and sounds the hit but
  // is neither woken nor pushed.
  if (def->flags & DYNENT_DEF_NO_DAMAGE) return false;
  const float delta[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  float direction[3];
  Normalized(delta, direction);
  if (DynEnt_TypeHasPhysics(def->type)) {
    if (!c->physObj) DynEntCl_CreatePhysObj(*def, *c, *pose);
    if (c->physObj)
      DynEnt_PushBody(c->physObj, hitPoint, direction,
                      DynEnt_DvarFloat(dynEntDvars.bulletForce, 800) *
                          (def->physPreset ? def->physPreset->bulletForceScale : 1.0f));
  }
  // Damage comes after the push, because destroying the dyn-ent releases the object being pushed.
  if (damage) DynEntCl_Damage(damage, kind, localClientNum, index, hitPoint, direction);
  return true;
}

// Traces the middle of the swing first and then the four corners of its width and height, up to
// the first hit that counts. With a range of 64 and a width and height of 10, the second probe
// ends 64 forward, 10 right and 10 up.
bool DynEntCl_MeleeEvent(int localClientNum, int entnum) {
  float origin[3], axis[3][3], range, width, height;
  int damage;
  if (!dynEntClientHooks.meleeOf ||
      !dynEntClientHooks.meleeOf(localClientNum, entnum, origin, axis, &damage, &range, &width, &height))
    return false;
  static const float kProbes[5][2] = {{0, 0}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  bool hit = false;
  for (const float *probe : kProbes) {
    float end[3];
    // The axis rows are forward, left and up: right is the negated second row.
    for (int k = 0; k < 3; ++k)
      end[k] = origin[k] + axis[0][k] * range - axis[1][k] * (width * probe[0]) + axis[2][k] * (height * probe[1]);
    hit = DynEntCl_BulletTrace(localClientNum, entnum, origin, end, damage, true);
    if (hit) break;
  }
  return hit;
}

// A flat blast is a column without limits in height: distance and push direction are then measured
// in the horizontal plane. Each dyn-ent's push and damage fall off with the distance to its linked
// box, not to its origin.
void DynEntCl_Explosion(int localClientNum, bool flat, float innerRadius, float outerRadius, const float origin[3],
                        const float direction[3], float forceScale, int maxDamage, int minDamage) {
  if (!LocalClientGate(localClientNum, 1023) || outerRadius == 0) return;
  // The slope of the falloff, negative so that the strength is 1 at the inner radius and 0 at the
  // outer. With radii 100 and 300 it is -0.005, and a distance of 200 gives (200 - 300) * -0.005 =
  // 0.5. When the outer radius is not the larger, the slope is not needed and the division is
  // avoided.
  const float f = outerRadius * outerRadius > innerRadius * innerRadius ? 1.0f / (innerRadius - outerRadius) : 0.0f;
  float mins[3], maxs[3];
  for (int k = 0; k < 3; ++k) {
    // The box only preselects and is wider than the blast; the exact distance test below decides.
    mins[k] = origin[k] - outerRadius * 1.4142135f;
    maxs[k] = origin[k] + outerRadius * 1.4142135f;
  }
  if (flat) {
    mins[2] = -3.4028235e38f;
    maxs[2] = 3.4028235e38f;
  }
  const bool given = direction && (direction[0] != 0 || direction[1] != 0 || direction[2] != 0);
  // The ids are gathered before any is acted on, so unlinking a destroyed dyn-ent does not disturb
  // the walk. The list is filled anew for the second kind.
  static uint16_t found[4096];
  for (int kind = 0; kind < 2; ++kind) {
    const int count = DynEnt_GatherForExplosion(kind, origin, mins, maxs, found, flat);
    for (int n = 0; n < count; ++n) {
      const int index = found[n];
      dynent_definition_t *def = DynEnt_Def(kind, index);
      dynent_client_t *c = DynEnt_Client(kind, index);
      dynent_pose_t *pose = DynEnt_Pose(kind, index);
      if (!def || !c || !pose || (def->flags & DYNENT_DEF_NO_EXPLOSION)) continue;
      const dynent_link_t &link = dynEntWorld.links[kind][static_cast<size_t>(index)];
      const float d2 = BoxDistanceSquared(origin, link.mins, link.maxs, flat ? 2 : 3);
      if (d2 >= outerRadius * outerRadius) continue;
      float scale = forceScale;
      if (d2 > innerRadius * innerRadius) scale = (std::sqrt(d2) - outerRadius) * f * forceScale;
      const float force = (def->physPreset ? def->physPreset->explosiveForceScale : 1.0f) *
                          DynEnt_DvarFloat(dynEntDvars.explodeForce, 12500) * scale;
      float dir[3];
      // A given direction is used as it stands, without the upward bias or the minimum force.
      if (given) {
        std::memcpy(dir, direction, sizeof(dir));
      } else {
        // Too weak a blast skips the damage as well as the push. With a force of 12500 and a
        // minimum of 40, that is a scale below 0.0032.
        if (force < DynEnt_DvarFloat(dynEntDvars.explodeMinForce, 40)) continue;
        for (int k = 0; k < 3; ++k) dir[k] = pose->origin[k] - origin[k];
        if (flat) dir[2] = 0;
        Vec3Normalize(dir);
        // The bias is added to a unit vector and the sum normalised again: a level (1, 0, 0) with
        // 0.5 becomes about (0.89, 0, 0.45).
        dir[2] += DynEnt_DvarFloat(dynEntDvars.explodeUpbias, 0.5f);
        Vec3Normalize(dir);
      }
      float point[3];
      std::memcpy(point, pose->origin, sizeof(point));
      if (DynEnt_TypeHasPhysics(def->type)) {
        if (!c->physObj) DynEntCl_CreatePhysObj(*def, *c, *pose);
        if (c->physObj) {
          float q[4];
          // The body may have moved since the pose was last stored, so the push starts from its
          // current position.
          Phys_ObjGetInterpolatedState(kObjectSet, c->physObj, point, q);
          const float spin = DynEnt_DvarFloat(dynEntDvars.explodeSpinScale, 4);
          // Moving the point off the centre makes the piece spin. With a spin scale of 4, a draw
          // of 16384 moves it by 0 and a draw of 0 by -4.
          for (int k = 0; k < 3; ++k)
            point[k] += spin * (2.0f * static_cast<float>(Com_Rand()) / 32768.0f - 1.0f);
          DynEnt_PushBody(c->physObj, point, dir, force);
        }
      }
      // The weapon file's damages and the falloff may lie anywhere: the span in 64 bits, the
      // damage converted within the int's range.
      const int damage =
          TruncToIntClamped(static_cast<float>(minDamage) + static_cast<float>(int64_t{maxDamage} - minDamage) * scale);
      // The damage runs from minDamage towards maxDamage by the same scale as the push, forceScale
      // included. For 20 and 120 at a scale of 0.5 it is 70.
      if (damage) DynEntCl_Damage(damage, kind, localClientNum, index, point, dir);
    }
  }
}

// A nonzero shape flag means the flat blast, and the inner and outer damage become its maximum and
// minimum.
void DynEntCl_ExplosionEvent(int localClientNum, int shapeFlag, float innerRadius, float outerRadius,
                             const float origin[3], const float impulse[3], float scale, int innerDamage,
                             int outerDamage) {
  DynEntCl_Explosion(localClientNum, shapeFlag != 0, innerRadius, outerRadius, origin, impulse, scale, innerDamage,
                     outerDamage);
}

// Surfaces that do not burn ignore the flame. The damage is fixed at 5 for a call and counts for
// local client 0.
void DynEntCl_FlameHit(int kind, int index, const float point[3], const float direction[3]) {
  dynent_definition_t *def = DynEnt_Def(kind, index);
  dynent_client_t *c = DynEnt_Client(kind, index);
  if (!def || !c) return;
  switch (DynEnt_SurfaceType(*def)) {
    case 1: case 3: case 4: case 7: case 8: case 10: case 15: case 21: case 23: case 24: case 25:
      break;  // bark, carpet, cloth, flesh, foliage, grass, paper, wood, ceramic, plastic, rubber
    default:
      return;
  }
  DynEntCl_Damage(5, kind, 0, index, point, direction);
  // The fire itself needs an effect bolted to the dyn-ent, which the effects cannot play yet.
  const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  // The damage above may have released the body, so the handle is tested after it. A resting
  // dyn-ent is not woken by fire.
  if (DynEnt_TypeHasPhysics(def->type) && c->physObj && length > 0.01f) {
    const float unit[3] = {direction[0] / length, direction[1] / length, direction[2] / length};
    DynEnt_PushBody(c->physObj, point, unit, 50.0f);
  }
}

// The common end of the client's hits. Health drops for types that cannot be destroyed too, but
// only destructible ones leave play, and they do so once, when it reaches 0 or less.
void DynEntCl_Damage(int damage, int kind, int localClientNum, int index, const float hitPoint[3],
                     const float direction[3]) {
  (void)hitPoint;
  (void)direction;
  if (localClientNum != 0) return;
  dynent_definition_t *def = DynEnt_Def(kind, index);
  dynent_client_t *c = DynEnt_Client(kind, index);
  dynent_pose_t *pose = DynEnt_Pose(kind, index);
  if (!def || !c || !pose) return;
  // Held at the int's ends: the map's health and the weapons' damage can lie anywhere in its range.
  c->health = HeldInt(int64_t{c->health} - damage);
  if (!DynEnt_TypeIsDestructible(def->type) || c->health > 0) return;
  if (!(c->flags & DYNENT_CL_PRESENT)) return;  // already destroyed
  // The flags go first and the links last, but the pose is left alone, since the destruction
  // effect is placed and turned by it.
  c->flags &= ~(DYNENT_CL_PRESENT | DYNENT_CL_SOLID);
  DynEntCl_ReleasePhysObj(*c);
  DynEnt_UnlinkEntity(index, kind);
  DynEntCl_ClearRendererLinks(kind, index);
  PlayDestruction(localClientNum, *def, *pose);
}

// Follows the server's word: the client's own health is neither read nor changed.
void DynEntCl_DestroyFromServer(int kind, int index, int localClientNum, const float hitPoint[3],
                                const float direction[3]) {
  (void)hitPoint;
  (void)direction;
  if (!LocalClientGate(localClientNum, 1023)) return;
  dynent_definition_t *def = DynEnt_Def(kind, index);
  dynent_client_t *c = DynEnt_Client(kind, index);
  dynent_pose_t *pose = DynEnt_Pose(kind, index);
  if (!def || !c || !pose) return;
  c->flags &= ~DYNENT_CL_SOLID;
  DynEnt_UnlinkEntity(index, kind);
  DynEntCl_ClearRendererLinks(kind, index);
  PlayDestruction(localClientNum, *def, *pose);
}

// True means that the numbers named a dyn-ent of the map, not that an effect was played, since the
// client gate comes later. The kind is checked before it is used to pick a count.
bool DynEntCl_HandleServerCommand(int localClientNum, int index, int kind, const float hitPoint[3],
                                  const float direction[3]) {
  // The command's numbers come from the network: only an existing dyn-ent is touched.
  if (kind < 0 || kind > 1 || index < 0 || index >= dynEntWorld.clientCount[kind]) return false;
  // Run-time debris exists on the client alone, so the server has no index for it.
  if (kind == 0 && index >= dynEntWorld.mapModelCount) return false;
  DynEntCl_DestroyFromServer(kind, index, localClientNum, hitPoint, direction);
  return true;
}

// The server's damage for a single hit. A type other than DYNENT_TYPE_DESTRUCT is lost at the
// first hit whatever its health; a destructible one with health 30 survives a hit of 10 with 20
// left.
void DynEnt_Damage(int damage, bool splash, int kind, int index) {
  const dynent_definition_t *def = DynEnt_Def(kind, index);
  dynent_server_t *s = DynEnt_GetServerState(kind, index);
  if (!def || !s || (def->flags & DYNENT_DEF_NO_DAMAGE)) return;
  if ((def->flags & DYNENT_DEF_NO_EXPLOSION) && splash) return;
  s->health = HeldInt(int64_t{s->health} - damage);
  if (def->type != DYNENT_TYPE_DESTRUCT || s->health < 1) ServerLoses(kind, index);
}

// Counts as no splash, so a dyn-ent shielded from explosions alone still takes bullets. Hit types
// other than 2 and 3 are not dyn-ents.
void DynEnt_BulletDamage(int hitType, int id, int damage) {
  const int kind = hitType == 2 ? 0 : hitType == 3 ? 1 : -1;
  if (kind < 0) return;
  DynEnt_Damage(damage, false, kind, id);
}

void DynEnt_RadiusDamage(const float *origin, float radius, float coneCos, const float *coneAxis, float maxDamage,
                         float minDamage) {
  const dvar_t *scaleDvar = Dvar_FindVar("dynEnt_damageRadiusScale");
  radius *= scaleDvar ? scaleDvar->current.value : 1.0f;
  // A radius of 0 has no reach, and the falloff below divides by the radius.
  if (radius == 0) return;
  float mins[3], maxs[3];
  for (int k = 0; k < 3; ++k) {
    mins[k] = origin[k] - radius * 1.4142135f;
    maxs[k] = origin[k] + radius * 1.4142135f;
  }
  static uint16_t found[4096];
  for (int kind = 0; kind < 2; ++kind) {
    const int count = DynEnt_GatherForExplosion(kind + 2, origin, mins, maxs, found, false);
    for (int n = 0; n < count; ++n) {
      const int index = found[n];
      const dynent_definition_t *def = DynEnt_Def(kind, index);
      dynent_server_t *s = DynEnt_GetServerState(kind, index);
      if (!def || !s) continue;
      const dynent_link_t &link = dynEntWorld.links[kind + 2][static_cast<size_t>(index)];
      const float d2 = BoxDistanceSquared(origin, link.mins, link.maxs, 3);
      if (d2 >= radius * radius) continue;
      // A cosine of -1 stands for the full sphere, so no cone test is needed.
      if (coneAxis && coneCos != -1.0f) {
        float dir[3] = {def->origin[0] - origin[0], def->origin[1] - origin[1], def->origin[2] - origin[2]};
        // A dyn-ent placed practically at the blast's origin has no direction to compare and
        // counts as inside the cone.
        if (Vec3Normalize(dir) >= 0.00001f &&
            !(coneAxis[0] * dir[0] + coneAxis[1] * dir[1] + coneAxis[2] * dir[2] > coneCos))
          continue;
      }
      // Linear from maxDamage at the box to minDamage at the radius: for 100 and 20 with a radius
      // of 200, a distance of 50 gives 20 + 0.75 * 80 = 80.
      const float damage = minDamage + (1.0f - std::sqrt(d2) / radius) * (maxDamage - minDamage);
      if (def->flags & (DYNENT_DEF_NO_DAMAGE | DYNENT_DEF_NO_EXPLOSION)) continue;
      // A script's damages can be any float: converted within range, the sum held.
      s->health = HeldInt(int64_t{s->health} - TruncToIntClamped(damage));
      // The same rule as in DynEnt_Damage: only a destructible type with health left stays.
      if (def->type == DYNENT_TYPE_DESTRUCT && s->health > 0) continue;
      ServerLoses(kind, index);
    }
  }
}
