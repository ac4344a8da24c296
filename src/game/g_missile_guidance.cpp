// Missile guidance: where a missile is each frame (speed governor, curvature, homing of the three
// guided types and the staged one), the wobble of unstable rockets, and the level's attractors and
// repulsors with their script functions. Steering integrates with a fixed step.
#include <cmath>

#include "bgame/bgame_public.h"
#include "collision/collision_public.h"
#include "game/g_dvars.h"
#include "game/g_missile_local.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

// The index into this table is the handle a script gets from the create functions and hands to the
// delete function. An emptied slot is all zero, and 0 is also a real entity number, so inUse must
// be tested before the other fields mean anything.
missile_attractor_t missileAttractors[MISSILE_ATTRACTOR_COUNT];

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr float kStep = MISSILE_STEER_STEP;
// Turns a velocity change wanted within one step into an acceleration: 50 units per second in a
// 0.05 step is 50 * 20 = 1000.
constexpr float kStepsPerSecond = 1.0f / MISSILE_STEER_STEP;

float DvarFloat(const dvar_t *dvar, float fallback) { return dvar ? dvar->current.value : fallback; }
bool DvarOn(const dvar_t *dvar) { return dvar && dvar->current.enabled; }

float Random01() { return static_cast<float>(Com_Rand()) * (1.0f / 32768.0f); }

bool Finite(const float *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A NaN fails both comparisons and comes back unchanged, so clamping does not stop it; the finite
// test at the end of G_MissileNextPosition does.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The collision world's centre.
void WorldCentre(float *centre) {
  float mins[3], maxs[3];
  CM_ModelBounds(0, mins, maxs);
  for (int i = 0; i < 3; ++i) centre[i] = (mins[i] + maxs[i]) * 0.5f;
}

bool WithinWorld(const float *point) {
  float centre[3];
  WorldCentre(centre);
  return Finite(point) && BG_IsPointWithinBoxRange(centre, point);
}

void AimPoint(const gentity *ent, const gentity *target, float *out) {
  Vec3Add(target->currentOrigin, ent->missile.targetOffset, out);
}

// Homing of the "Sidewinder" and "Hellfire" types: lateral (and vertical) acceleration toward the
// aim point.
void SteerTowardTarget(gentity *ent, const weapon_def_t *def, const gentity *target) {
  trajectory_t &pos = ent->s.lerp.pos;
  float *delta = pos.trDelta;
  const float maxAccel = def->maxSteeringAccel;
  const float speed = static_cast<float>(def->projectileSpeed);
  const float v = Vec2Length(delta);
  // With no horizontal speed the heading h becomes zero, so f, s and dist are zero too and the
  // missile gets no acceleration in this step.
  const float divisor = v != 0.0f ? v : 1.0f;
  const float h[2] = {delta[0] / divisor, delta[1] / divisor};
  // The heading turned a quarter to the right: (1, 0) gives (0, -1). A positive s therefore means
  // the aim point lies to the right.
  const float r[2] = {h[1], -h[0]};
  float aim[3];
  AimPoint(ent, target, aim);
  const float rel[3] = {aim[0] - pos.trBase[0], aim[1] - pos.trBase[1], aim[2] - pos.trBase[2]};
  const float f = rel[0] * h[0] + rel[1] * h[1];
  const float s = rel[0] * r[0] + rel[1] * r[1];
  const float d = rel[2];
  // Radius of the circle that leaves the missile along its heading and passes through the aim
  // point, signed like s. With f = 300 and s = 100 it is 100000 / 200 = 500. Dead ahead there is
  // no such circle, and the huge value stands for a straight line.
  const float radius = s != 0.0f ? (f * f + s * s) / (2.0f * s) : M_FLT_MAX;
  const float minRadius = speed * speed / maxAccel;
  float accel[3] = {0, 0, 0};
  if (f > 0.0f) {
    // An aim point inside the tightest turn cannot be reached by turning, so the missile flies
    // straight on until the circle is wide enough. Otherwise it turns with twice the v * v /
    // radius that the circle needs, up to the weapon's limit.
    if (s != 0.0f && std::fabs(radius) >= minRadius) {
      const float lateral = Clamp(2.0f * v * v / radius, -maxAccel, maxAccel);
      accel[0] = r[0] * lateral, accel[1] = r[1] * lateral;
    }
  } else if (std::fabs(radius) >= minRadius + 60.0f) {
    // The aim point is beside or behind: a full turn toward its side once it is far enough away.
    // Exactly behind, s is 0 and the turn goes left.
    const float lateral = s > 0.0f ? maxAccel : -maxAccel;
    accel[0] = r[0] * lateral, accel[1] = r[1] * lateral;
  }
  const float dist = std::sqrt(f * f + s * s);
  if (dist != 0.0f) {
    const float n = f / dist;
    // trDuration serves as a flag here: 0 while a Hellfire still climbs, 1 once it pursues like a
    // Sidewinder.
    const bool climbing = def->guidedMissileType == MISSILE_GUIDANCE_HELLFIRE && pos.trDuration == 0;
    if (!climbing) {
      // The wanted vertical speed points the path at the aim point. With d = 100, dist = 500 and v
      // = 1000 straight ahead it is 200; from 150 that takes (200 - 150) * 20 = 1000. An aim point
      // behind gives no vertical steering.
      if (n >= 0.0f) accel[2] = Clamp((d / dist * std::fabs(n * v) - delta[2]) * kStepsPerSecond, -maxAccel, maxAccel);
    } else {
      const float t = (f > 0.0f && v != 0.0f) ? f / speed : dist / speed;
      // The climb rate that would reach height d after t seconds under a constant downward pull of
      // maxAccel, cut to nine tenths. For d = 100, t = 2 and maxAccel = 400 it is 0.9 * (50 + 400)
      // = 405.
      float wanted = 0.9f * (d / t + maxAccel * t / 2.0f);
      const float maxSlope = DvarFloat(missileDvars.missileHellfireMaxSlope, 0.5f) * v;
      if (wanted > maxSlope) wanted = maxSlope;
      if (wanted > delta[2]) {
        accel[2] = Clamp((wanted - delta[2]) * kStepsPerSecond, -maxAccel,
                         DvarFloat(missileDvars.missileHellfireUpAccel, 1000.0f));
      } else {
        pos.trDuration = 1;  // terminal pursuit from the next frame
      }
    }
  }
  Vec3Mad(delta, kStep, accel, delta);
}

// The staged "Javelin": soft launch, climb toward a raised aim point, descent onto the target.
void SteerJavelin(gentity *ent, const weapon_def_t *def, const gentity *target) {
  trajectory_t &pos = ent->s.lerp.pos;
  const bool debugText = DvarOn(missileDvars.missileDebugText);
  if (ent->missile.javelinStage == 0) {
    // Until the ignition delay in ms has passed, the velocity is left alone and
    // G_MissileNextPosition keeps evaluating the launch trajectory.
    if (level.time - ent->s.lerp.u.missile.launchTime < def->projIgnitionDelay) {
      if (debugText) Com_Printf(CON_CHANNEL_SERVER, "Javelin: softlaunch\n");
      return;
    }
    ent->missile.javelinStage = 1;
    pos.trType = TR_INTERPOLATE;
    // From here on the position is advanced from trBase step by step, so it must start at the
    // present place; the old base belongs to the launch trajectory.
    Vec3Copy(ent->currentOrigin, pos.trBase);
  }
  const bool direct = ent->missile.javelinDirect != 0;
  const float ceiling = direct ? DvarFloat(missileDvars.missileJavClimbCeilingDirect, 0.0f)
                               : DvarFloat(missileDvars.missileJavClimbCeilingTop, 3000.0f);
  const float climbAngle = direct ? DvarFloat(missileDvars.missileJavClimbAngleDirect, 85.0f)
                                  : DvarFloat(missileDvars.missileJavClimbAngleTop, 50.0f);
  const float turnRate = direct ? DvarFloat(missileDvars.missileJavTurnRateDirect, 60.0f)
                                : DvarFloat(missileDvars.missileJavTurnRateTop, 100.0f);
  float aim[3];
  AimPoint(ent, target, aim);
  const float height = pos.trBase[2] - aim[2] - ent->missile.targetOffset[2];
  // Taken before the climb stage raises and shifts aim, so the tests that end the climb measure to
  // the target and not to the raised point.
  const float horizontal[2] = {aim[0] - pos.trBase[0], aim[1] - pos.trBase[1]};
  if (ent->missile.javelinStage == 1) {
    bool ends = false;
    if (height > ceiling) {
      float g[2] = {pos.trDelta[0], pos.trDelta[1]};
      const float gLength = Vec2Length(g);
      if (gLength != 0.0f) g[0] /= gLength, g[1] /= gLength;
      // The angle is measured from the vertical, so it shrinks as the missile gets above the
      // target. At 3000 units up, 4000 away gives 53 degrees and goes on climbing with a limit of
      // 50; 3000 away gives 45 and ends the climb.
      const float angle =
          std::fabs(std::atan((horizontal[0] * g[0] + horizontal[1] * g[1]) / (aim[2] - pos.trBase[2]))) * M_RAD2DEG;
      if (angle < climbAngle) {
        ends = true;
        if (debugText) Com_Printf(CON_CHANNEL_SERVER, "Javelin: *** Exceeded climb angle ***\n");
      } else if (Vec2Length(horizontal) < 400.0f) {
        ends = true;
        if (debugText) Com_Printf(CON_CHANNEL_SERVER, "Javelin: *** Exceeded climb distance ***\n");
      }
    }
    if (ends) {
      ent->missile.javelinStage = 2;
    } else if (direct) {
      aim[2] += DvarFloat(missileDvars.missileJavClimbHeightDirect, 10000.0f);
      const gentity *owner = EntHandle_GetEnt(&ent->ownerNum);
      // Without an owner the base of the ENTITYNUM_NONE entity stands in, so the pointer is valid
      // either way.
      const float *ownerBase = (owner ? owner : &g_entities[ENTITYNUM_NONE])->s.lerp.pos.trBase;
      float toOwner[2] = {ownerBase[0] - target->s.lerp.pos.trBase[0], ownerBase[1] - target->s.lerp.pos.trBase[1]};
      Vec2Normalize(toOwner);
      const float pull = DvarFloat(missileDvars.missileJavClimbToOwner, 700.0f);
      aim[0] += toOwner[0] * pull, aim[1] += toOwner[1] * pull;
    } else {
      aim[2] += DvarFloat(missileDvars.missileJavClimbHeightTop, 15000.0f);
    }
  }

  float u[3], w[3], to[3];
  Vec3NormalizeTo(pos.trDelta, u);
  Vec3Sub(aim, pos.trBase, to);
  Vec3NormalizeTo(to, w);
  // This is a measure from 0 to 180 and not the real angle: it is linear in the cosine. Real
  // angles of 0, 90 and 180 degrees map to themselves, but 60 degrees gives 45.
  const float turn = (1.0f - (Vec3Dot(u, w) + 1.0f) / 2.0f) * 180.0f;
  float dir[3];
  // A turn that fits into one step is taken whole: at a rate of 100, anything below 5. The 0.1
  // test also keeps a turn of 0 out of the division below when the rate is 0.
  if (turn <= 0.1f || turn * kStepsPerSecond < turnRate) {
    Vec3Copy(w, dir);
    if (debugText)
      Com_Printf(CON_CHANNEL_SERVER, turn <= 0.1f ? "dot:%.2f " : "dot:%.2f (%.0f > %.0f) ", turn, turnRate,
                 turn * kStepsPerSecond);
  } else {
    // The share of the turn one step allows: a turn of 10 at rate 100 gives 100 / 200 = 0.5, half
    // of the way.
    const float fraction = turnRate / (turn * kStepsPerSecond);
    float fromAngles[3], toAngles[3], fromQuat[4], toQuat[4], quat[4], axis[3][3];
    VectorToAngles(u, fromAngles);
    VectorToAngles(w, toAngles);
    AnglesToQuat(fromAngles, fromQuat);
    AnglesToQuat(toAngles, toQuat);
    QuatSlerp(fromQuat, toQuat, fraction, quat);
    UnitQuatToAxis(quat, axis);
    Vec3Copy(axis[0], dir);
    if (debugText)
      Com_Printf(CON_CHANNEL_SERVER, "dot:%.2f frac:%.2f =%.0f/%.0f ", turn, fraction, turnRate,
                 turn * kStepsPerSecond);
  }
  float speed = Vec3Length(pos.trDelta);
  // The missile gains speed only while it roughly faces its aim point; 30 on this scale is about
  // 48 real degrees. The minimum also cuts a missile that is already above the limit down to it at
  // once.
  if (turn < 30.0f) {
    if (ent->missile.javelinStage == 1 || pos.trDelta[2] > 0.0f) {
      speed += DvarFloat(missileDvars.missileJavAccelClimb, 300.0f) * kStep;
      speed = std::fmin(speed, DvarFloat(missileDvars.missileJavSpeedLimitClimb, 1000.0f));
    } else {
      speed += DvarFloat(missileDvars.missileJavAccelDescend, 3000.0f) * kStep;
      speed = std::fmin(speed, DvarFloat(missileDvars.missileJavSpeedLimitDescend, 6000.0f));
    }
  }
  // Turning costs speed in each step: a turn of 90 with a factor of 0.05 leaves 1 - 0.5 * 0.05 =
  // 0.975 of it.
  speed *= 1.0f - turn / 180.0f * DvarFloat(missileDvars.missileJavTurnDecel, 0.05f);
  Vec3Scale(dir, speed, pos.trDelta);
  if (debugText)
    Com_Printf(CON_CHANNEL_SERVER, "Jav:%s h:%.0f/%.0f dist 2d:%.0f 3d:%.0f\n",
               ent->missile.javelinStage == 1 ? "A" : "D", height, ceiling, Vec2Length(horizontal), Vec3Length(to));
}

// Attractors pull, repulsors push an unstable rocket that has begun to wobble.
void ApplyAttractors(gentity *ent, const weapon_def_t *def) {
  trajectory_t &pos = ent->s.lerp.pos;
  const float speed = Vec3Length(pos.trDelta);
  if (speed < 1e-5f) return;
  float u[3];
  Vec3Scale(pos.trDelta, 1.0f / speed, u);
  float sum[3] = {0, 0, 0};
  for (const missile_attractor_t &slot : missileAttractors) {
    if (!slot.inUse) continue;
    const float *at = slot.origin;
    if (slot.entityNum != ENTITYNUM_NONE) {
      // A slot may still name an entity that is no longer in use; it is passed over and not freed
      // here.
      if (slot.entityNum < 0 || slot.entityNum >= ENTITYNUM_NONE || !g_entities[slot.entityNum].inuse) continue;
      at = g_entities[slot.entityNum].currentOrigin;
    }
    float q[3];
    Vec3Sub(at, pos.trBase, q);
    const float along = Vec3Dot(q, u);
    // Sources beside or behind the rocket have no effect. This also keeps the divisions by along
    // below from meeting zero.
    if (along <= 0.0f) continue;
    float p[3], e[3];
    Vec3Mad(q, -along, u, p);
    float offset = Vec3NormalizeTo(p, e);
    if (offset < 1e-5f) {
      // Flying straight at an attractor needs no correction. A repulsor straight ahead has no
      // sideways direction to push in, so one is chosen: k is negative for a repulsor of positive
      // strength, and the downward e pushes the rocket up.
      if (slot.attractor) continue;
      Vec3Set(e, 0, 0, -1);
    }
    // A repulsor above the flight line would push the rocket down. It is treated as dead ahead
    // instead, with full force upward.
    if (!slot.attractor && e[2] > 0.0f) {
      Vec3Set(e, 0, 0, -1);
      offset = 0.0f;
    }
    const float distance = Vec3Length(q);
    if (distance > slot.maxDist) continue;
    // Maps the angle off the flight line to 0 (ahead) up to 1 (abeam); offset equal to along gives
    // 0.5. A repulsor takes 1 off, so it is strongest dead ahead, at -1. The force then fades
    // linearly to nothing at maxDist.
    float k = std::atan(offset / along) * 2.0f / 3.14159265f;
    if (!slot.attractor) k -= 1.0f;
    k *= (1.0f - distance / slot.maxDist) * slot.strength;
    // Caps the pull at what points the rocket straight at the source within one step, so that it
    // does not swing past. Speed 1000, along 500 and offset 100 allow 200 * 20 = 4000.
    if (slot.attractor) k = std::fmin(k, static_cast<float>(def->projectileSpeed) / along * offset * kStepsPerSecond);
    Vec3Mad(sum, k, e, sum);
  }
  if (sum[0] == 0.0f && sum[1] == 0.0f && sum[2] == 0.0f) return;
  Vec3Mad(pos.trDelta, kStep, sum, pos.trDelta);
  // Sources bend the path but do not change the speed. The new angles go into the trajectory,
  // where the next G_MissileDestabilize starts from them.
  Vec3Normalize(pos.trDelta);
  Vec3Scale(pos.trDelta, static_cast<float>(def->projectileSpeed), pos.trDelta);
  VectorToAngles(pos.trDelta, ent->s.lerp.apos.trBase);
}

int FreeSlot() {
  for (int i = 0; i < MISSILE_ATTRACTOR_COUNT; ++i)
    if (!missileAttractors[i].inUse) return i;
  return -1;
}

// The four create functions: an entity or a fixed point, attracting or repelling.
void CreateAttractor(bool attractor, bool followsEntity) {
  gentity *ent = nullptr;
  float origin[3] = {0, 0, 0};
  if (followsEntity) {
    ent = GScr_GetEntity(0);
    if (!ent) return;
  } else {
    Scr_GetVector(kInst, 0, origin);
  }
  const float strength = Scr_GetFloat(kInst, 1);
  const float maxDist = Scr_GetFloat(kInst, 2);
  const int slot = FreeSlot();
  if (slot < 0) {
    Scr_ErrorF(kInst, false, "Ran out of attractor/repulsors.  Max allowed: %i", MISSILE_ATTRACTOR_COUNT);
    return;
  }
  // ApplyAttractors divides by maxDist, so zero must not get into the table.
  if (maxDist <= 0.0f) {
    Scr_ParamError(2, "maxDist must be greater than zero", kInst);
    return;
  }
  missile_attractor_t &a = missileAttractors[slot];
  a.attractor = attractor ? 1 : 0;
  // Just the number is kept, so the slot would follow a later entity that reuses it unless
  // G_ClearEntityAttractors runs when this one goes.
  a.entityNum = ent ? static_cast<int>(ent - g_entities) : ENTITYNUM_NONE;
  Vec3Copy(origin, a.origin);
  a.strength = strength;
  a.maxDist = maxDist;
  a.inUse = 1;
  if (ent) ent->flags |= FL_MISSILE_ATTRACTOR;
  Scr_PushInt(kInst, slot);
}

}  // namespace

// Advances a steered missile by one fixed step per call, so calling it twice in a frame moves it
// twice. After false the missile has been given to G_RemoveLostMissile, and neither it nor out
// should be used.
bool G_MissileNextPosition(gentity *ent, float *out) {
  if (!WithinWorld(ent->currentOrigin)) {
    G_RemoveLostMissile(ent);
    return false;
  }
  const weapon_def_t *def = BG_GetWeaponDef(ent->s.weapon);
  trajectory_t &pos = ent->s.lerp.pos;
  const bool steered = def && ent->handler == ENT_HANDLER_ROCKET && def->weaponType != WEAPTYPE_BOMB &&
                       pos.trType != TR_LINEAR && level.time > ent->s.lerp.u.missile.launchTime;
  if (!steered) {
    BG_EvaluateTrajectory(&pos, level.time, out);
  } else {
    const float speed = static_cast<float>(def->projectileSpeed);
    float forward[3], right[3], up[3];
    AnglesToVectors(ent->currentAngles, forward, right, up);
    // Thrust acts along the nose: speed 1000 reached in 2 seconds adds 25 per step. Once the
    // forward part reaches the speed it is set to it exactly; sideways velocity is left as it is.
    if (def->timeToAccelerate > 0.0f) {
      const float along = Vec3Dot(pos.trDelta, forward);
      if (along < speed) Vec3Mad(pos.trDelta, speed / def->timeToAccelerate * kStep, forward, pos.trDelta);
      else Vec3Mad(pos.trDelta, speed - along, forward, pos.trDelta);
    }
    // Here drift is an acceleration that bends the path; in G_MissileDestabilize the same field is
    // a rate of turn for the angles.
    if (def->projectileCurvature > 0.0f) Vec3Mad(pos.trDelta, kStep, ent->missile.drift, pos.trDelta);
    const bool accelerationOver = def->timeToAccelerate - static_cast<float>(level.time - pos.trTime) / 1000.0f <= 0.0f;
    const gentity *target = EntHandle_GetEnt(&ent->missileTarget);
    // A speed or steering acceleration of 0 leaves the missile unsteered (nothing to divide by).
    const bool canSteer = def->projectileSpeed != 0 && def->maxSteeringAccel != 0.0f;
    const int guided = def->guidedMissileType;
    if (target && accelerationOver && guided == MISSILE_GUIDANCE_JAVELIN) {
      SteerJavelin(ent, def, target);
    } else if (target && accelerationOver && canSteer &&
               (guided == MISSILE_GUIDANCE_SIDEWINDER || guided == MISSILE_GUIDANCE_HELLFIRE)) {
      SteerTowardTarget(ent, def, target);
    }
    // Must follow the steering: SteerJavelin may have ended the soft launch in this very call, and
    // then the missile already moves by steps.
    if (guided == MISSILE_GUIDANCE_JAVELIN && ent->missile.javelinStage == 0) {
      BG_EvaluateTrajectory(&pos, level.time, out);
    } else {
      Vec3Mad(pos.trBase, kStep, pos.trDelta, pos.trBase);
      Vec3Copy(pos.trBase, out);
    }
    // The nose follows the velocity only after the acceleration phase, because until then the
    // thrust above follows the nose.
    if (ent->s.lerp.apos.trType == TR_INTERPOLATE && accelerationOver && Finite(pos.trDelta)) {
      VectorToAngles(pos.trDelta, ent->currentAngles);
      Vec3Copy(ent->currentAngles, ent->s.lerp.apos.trBase);
    }
  }
  // A position that is not finite cannot be traced or sent: the missile goes as if it left the world.
  if (!Finite(out)) {
    G_RemoveLostMissile(ent);
    return false;
  }
  return true;
}

void G_MissileDestabilize(gentity *ent) {
  const weapon_def_t *def = BG_GetWeaponDef(ent->s.weapon);
  if (!def || def->projectileSpeed == 0) return;
  trajectory_t &pos = ent->s.lerp.pos;
  // The weapon file's distance over its speed (or its rate time) may pass the int range in ms: the
  // whole ms are compared in double, which holds every int, not through an int.
  if (std::trunc(static_cast<float>(pos.trTime) + ent->missile.destabilizeTime) < static_cast<double>(level.time)) {
    const float m = def->destabilizationCurvatureMax;
    float *drift = ent->missile.drift;
    if (!(ent->flags & FL_MISSILE_DESTABILIZING)) {
      for (int i = 0; i < 3; ++i) drift[i] = (Random01() * 2.0f - 1.0f) * m;
    } else {
      // The wobble turns: each new rate leans against the last one.
      const float previousX = drift[0], previousY = drift[1];
      // Each sign comes from the other axis's last rate, so both old values are read first. From
      // (+, +) the signs run (+, -), (-, -), (-, +) and back to (+, +), which carries the nose
      // round.
      drift[0] = Random01() * m * (previousY < 0.0f ? -1.0f : 1.0f);
      drift[1] = Random01() * m * (previousX > 0.0f ? -1.0f : 1.0f);
      drift[2] = Random01() * m;
    }
    // trTime is the start of the current wobble here; a new rate is drawn when destabilizeTime ms
    // have passed since then.
    pos.trTime = level.time;
    ent->missile.destabilizeTime = def->destabilizationRateTime * 1000.0f;
    ent->flags |= FL_MISSILE_DESTABILIZING;
  } else if (!(ent->flags & FL_MISSILE_DESTABILIZING)) {
    return;
  }
  trajectory_t &apos = ent->s.lerp.apos;
  Vec3Mad(apos.trBase, kStep, ent->missile.drift, apos.trBase);
  Vec3Copy(apos.trBase, ent->currentAngles);
  float forward[3], right[3], up[3];
  AnglesToVectors(ent->currentAngles, forward, right, up);
  // The velocity is rebuilt from the turned angles at full speed, so it replaces whatever the
  // trajectory held. The attractors must come after this, since they bend the new velocity.
  Vec3Scale(forward, static_cast<float>(def->projectileSpeed), pos.trDelta);
  Vec3Copy(ent->currentOrigin, pos.trBase);
  pos.trType = TR_INTERPOLATE;
  apos.trType = TR_INTERPOLATE;
  ApplyAttractors(ent, def);
}

void G_ClearEntityAttractors(const gentity *ent) {
  const int number = static_cast<int>(ent - g_entities);
  for (missile_attractor_t &slot : missileAttractors)
    if (slot.inUse && slot.entityNum == number) slot = {};
}

void G_ClearMissileAttractors() {
  for (missile_attractor_t &slot : missileAttractors) slot = {};
}

void GScr_MissileCreateAttractorEnt() { CreateAttractor(true, true); }
void GScr_MissileCreateAttractorOrigin() { CreateAttractor(true, false); }
void GScr_MissileCreateRepulsorEnt() { CreateAttractor(false, true); }
void GScr_MissileCreateRepulsorOrigin() { CreateAttractor(false, false); }

void GScr_MissileDeleteAttractor() {
  const int index = Scr_GetInt(kInst, 0);
  if (index < 0 || index >= MISSILE_ATTRACTOR_COUNT) {
    Scr_ParamError(0, "Invalid attractor or repulsor", kInst);
    return;
  }
  // Deleting a slot that is already empty changes nothing. The index is free for the next create
  // call, so a script should drop its handle after this.
  missileAttractors[index] = {};
}
