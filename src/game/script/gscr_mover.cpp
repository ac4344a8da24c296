// Script movers: the spawn functions of brush models, models and origins that scripts move, the
// mover methods and the phases of a timed move or turn (accelerate, constant speed, decelerate),
// each phase one trajectory of the entity, chained by the reached operation that the mover run
// calls when a trajectory's time is up.
#include <cmath>
#include <cstring>

#include "collision/collision_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

// Turns script calls on a mover entity into trajectories and keeps them going until the motion
// ends. Scr_GetMoverMethod finds the handler by name, and the handler checks the entity and reads
// the parameters. SetupMove or SetupRotateVelocity then starts the first phase and stores in
// ent->mover the places where the later phases begin and end. G_ScriptMoverReached passes an
// expired trajectory to NextPhase, which starts the next phase from those stored places or brings
// the entity to rest, and then notifies the script. Position and angles use separate trajectories
// and separate stored fields, so an entity can move and turn at once with different timings.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int MOVER_EFLAG = 0x10;
constexpr int EF_NONSOLID_BMODEL = 0x1;
constexpr int FL_DYNAMIC_PATH = 0x20000000;
// SP_script_model starts from these bits and adds the contents of each model to them.
constexpr int SCRIPT_MODEL_CONTENTS = 0x2080;
// Rounding of accel + decel against the total time is absorbed up to this factor.
constexpr float kTimeSlack = 1.0000005f;

// The fields of one motion: the move's for the position, the turn's for the angles.
struct phase_fields_t {
  // These point into the entity's own mover fields. Speed is per second (units or degrees) and the
  // times are in seconds, while a trajectory's duration is in milliseconds.
  float *speed;
  float *midTime;
  float *decelTime;
  // accelEnd, decelStart and goal each point at three floats: the place where the constant phase
  // begins, where the braking begins, and where the motion ends.
  float *accelEnd;
  float *decelStart;
  float *goal;
};

// The result holds pointers, not copies: what SetupMove writes through them is what NextPhase
// reads when the phase ends.
phase_fields_t MoveFields(gentity *ent) {
  gentity::mover_fields_t &m = ent->mover;
  return {&m.moveSpeed, &m.moveMidTime, &m.moveDecelTime, m.moveAccelEnd, m.moveDecelStart, m.moveGoal};
}

phase_fields_t RotateFields(gentity *ent) {
  gentity::mover_fields_t &m = ent->mover;
  return {&m.rotateSpeed, &m.rotateMidTime, &m.rotateDecelTime, m.rotateAccelEnd, m.rotateDecelStart, m.rotateGoal};
}

int Ms(float seconds) { return HeldMs(seconds * 1000.0f); }

// A phase that has to run for a time that truncates to 0 ms lasts 1 ms: no phase ever divides by
// a zero duration.
int PhaseMs(float seconds) {
  const int ms = Ms(seconds);
  return ms > 0 ? ms : 1;
}

// A phase starts at the present level time, not at the planned end of the one before. A phase
// change noticed late therefore lengthens the whole motion a little, but the path stays as planned
// because the bases were worked out in advance.
void StartPhase(trajectory_t *tr, int type, int duration, const float *base, const float *delta) {
  tr->trType = type;
  tr->trTime = level.time;
  tr->trDuration = duration;
  Vec3Copy(base, tr->trBase);
  Vec3Copy(delta, tr->trDelta);
}

// The script errors can return (inside a notify), so every check returns null or false after its
// error and the caller does nothing more.
gentity *MoverEntity(scr_entref_t ref) {
  // The class is checked first because entnum is an index into g_entities only for this class.
  if (ref.classnum != CLASS_NUM_ENTITY) {
    Scr_ObjectError("not an entity");
    return nullptr;
  }
  gentity *ent = &g_entities[ref.entnum];
  const uint16_t c = ent->classname;
  if (c != scr_const.script_brushmodel && c != scr_const.script_model && c != scr_const.script_origin &&
      c != scr_const.light) {
    Scr_ObjectErrorF("entity %i is not a script_brushmodel, script_model, script_origin, or light", ref.entnum);
    return nullptr;
  }
  return ent;
}

// All in seconds. After ReadTimes succeeds, time is positive, accel and decel are not negative,
// and their sum is not above time.
struct move_times_t {
  float time;
  float accel;
  float decel;
};

// Reads parameters 1 to 3, since parameter 0 is the goal, amount or velocity that the caller reads
// itself. Accel and decel are optional and count as 0 when left out. The result is written only on
// success.
bool ReadTimes(move_times_t *out) {
  const int count = Scr_GetNumParam(kInst);
  move_times_t t;
  t.time = Scr_GetFloat(kInst, 1);
  if (t.time <= 0.0f) {
    Scr_ParamError(1, "total time must be positive", kInst);
    return false;
  }
  // One millisecond is the shortest motion, the same floor that PhaseMs keeps for a single phase.
  if (t.time < 0.001f) t.time = 0.001f;
  t.accel = count >= 3 ? Scr_GetFloat(kInst, 2) : 0.0f;
  if (t.accel < 0.0f) {
    Scr_ParamError(2, "accel time must be nonnegative", kInst);
    return false;
  }
  t.decel = count >= 4 ? Scr_GetFloat(kInst, 3) : 0.0f;
  if (t.decel < 0.0f) {
    Scr_ParamError(3, "decel time must be nonnegative", kInst);
    return false;
  }
  if (t.accel + t.decel > t.time) {
    if (t.accel + t.decel > t.time * kTimeSlack) {
      Scr_Error("accel time plus decel time is greater than total time", kInst, false);
      return false;
    }
    // The sum is over the total by rounding alone, so the total is stretched by the same factor
    // the check allowed. The ramps then fit inside it.
    t.time *= kTimeSlack;
  }
  *out = t;
  return true;
}

// Starts the first phase towards the goal and stores the rest of the plan. The first phase is an
// acceleration if there is one, else the constant phase, else a deceleration that fills the whole
// time. Used for positions and angles alike, with tr, current and f all belonging to the same one
// of the two.
void SetupMove(gentity *ent, trajectory_t *tr, float *current, const phase_fields_t &f, const float *goal,
               const move_times_t &t) {
  vec3_t move;
  Vec3Sub(goal, current, move);
  if (tr->trType != TR_STATIONARY) BG_EvaluateTrajectory(tr, level.time, current);
  // Without ramps a single linear phase does it all. Speed, accelEnd and decelStart keep old
  // values here, which is harmless because a decelTime of 0 keeps NextPhase from reading them.
  if (t.accel == 0.0f && t.decel == 0.0f) {
    const int duration = PhaseMs(t.time);
    vec3_t delta;
    // The velocity is figured from the whole milliseconds the phase really lasts, so it ends on
    // the goal. A move of 1 unit in 0.0025 s runs for 2 ms, at 500 units per second instead of
    // 400.
    Vec3Scale(move, 1000.0f / static_cast<float>(duration), delta);
    StartPhase(tr, TR_LINEAR_STOP, duration, current, delta);
    *f.midTime = t.time;
    *f.decelTime = 0.0f;
    Vec3Copy(goal, f.goal);
  } else {
    const float mid = t.time - t.accel - t.decel;
    *f.midTime = mid;
    *f.decelTime = t.decel;
    const float dist = Vec3Length(move);
    // A ramp covers half the distance that full speed would cover in the same time, so dist =
    // speed * (accel / 2 + mid + decel / 2). For 120 units in 4 s with ramps of 1 s each, speed is
    // 240 / 6 = 40: 20 units speeding up, 80 at full speed and 20 braking. The divisor is at least
    // the total time, so it is never zero.
    const float speed = 2.0f * dist / (2.0f * t.time - t.accel - t.decel);
    *f.speed = speed;
    vec3_t u, v;
    // A goal equal to the present place has no direction to divide out. The zero vector is kept,
    // and the phases still run their time without movement, so the script still gets its notify.
    if (dist != 0.0f) Vec3Scale(move, 1.0f / dist, u);
    else Vec3Copy(move, u);
    Vec3Scale(u, speed, v);
    // No acceleration and no middle part: braking starts at once from full speed, and accelEnd is
    // simply the start.
    if (t.accel == 0.0f && mid == 0.0f) {
      StartPhase(tr, TR_DECELERATE, PhaseMs(t.decel), current, v);
      Vec3Copy(current, f.accelEnd);
    } else if (t.accel == 0.0f) {
      const int duration = PhaseMs(mid);
      vec3_t delta;
      // Corrects the speed for the duration cut to whole milliseconds, so this phase still covers
      // mid seconds' worth of travel and ends at decelStart.
      Vec3Scale(v, mid * 1000.0f / static_cast<float>(duration), delta);
      StartPhase(tr, TR_LINEAR_STOP, duration, current, delta);
      Vec3Copy(current, f.accelEnd);
    } else {
      StartPhase(tr, TR_ACCELERATE, PhaseMs(t.accel), current, v);
      // The mean speed of the ramp is half the full speed. In the example of 40 units per second,
      // 1 s of acceleration ends 20 units along the path.
      Vec3Mad(current, speed * t.accel * 0.5f, u, f.accelEnd);
    }
    Vec3Mad(f.accelEnd, mid, v, f.decelStart);
    Vec3Copy(goal, f.goal);
  }
  // The stored place has to match the new trajectory before the entity is linked at it.
  BG_EvaluateTrajectory(tr, level.time, current);
  SV_LinkEntity(ent);
}

// Here the script gives a velocity in degrees per second and no goal, so the end angles are worked
// out by running that velocity through the phases. At 90 degrees per second with 1 s of
// acceleration, 2 s constant and 1 s of braking, the turn is 45 + 180 + 45 = 270 degrees.
void SetupRotateVelocity(gentity *ent, const float *w, const move_times_t &t) {
  trajectory_t *tr = &ent->s.lerp.apos;
  gentity::mover_fields_t &m = ent->mover;
  if (tr->trType != TR_STATIONARY) BG_EvaluateTrajectory(tr, level.time, ent->currentAngles);
  if (t.accel == 0.0f && t.decel == 0.0f) {
    StartPhase(tr, TR_LINEAR_STOP, PhaseMs(t.time), ent->currentAngles, w);
    m.rotateMidTime = t.time;
    m.rotateDecelTime = 0.0f;
    // The goal is read off the trajectory at its own end, so it agrees with the duration in whole
    // milliseconds and the angles do not jump when the phase finishes.
    BG_EvaluateTrajectory(tr, HeldInt(int64_t{tr->trTime} + tr->trDuration), m.rotateGoal);
  } else {
    const float mid = t.time - t.accel - t.decel;
    m.rotateMidTime = mid;
    m.rotateDecelTime = t.decel;
    // NextPhase rebuilds the braking velocity from a direction and this length, so the length over
    // all three angles is kept.
    m.rotateSpeed = Vec3Length(w);
    if (t.accel == 0.0f && mid == 0.0f) StartPhase(tr, TR_DECELERATE, PhaseMs(t.decel), ent->currentAngles, w);
    else if (t.accel == 0.0f) StartPhase(tr, TR_LINEAR_STOP, PhaseMs(mid), ent->currentAngles, w);
    else StartPhase(tr, TR_ACCELERATE, PhaseMs(t.accel), ent->currentAngles, w);
    if (t.accel == 0.0f) Vec3Copy(ent->currentAngles, m.rotateAccelEnd);
    else BG_EvaluateTrajectory(tr, HeldInt(int64_t{tr->trTime} + tr->trDuration), m.rotateAccelEnd);
    Vec3Mad(m.rotateAccelEnd, mid, w, m.rotateDecelStart);
    if (t.decel == 0.0f) Vec3Copy(m.rotateDecelStart, m.rotateGoal);
    else Vec3Mad(m.rotateDecelStart, t.decel * 0.5f, w, m.rotateGoal);
  }
  BG_EvaluateTrajectory(tr, level.time, ent->currentAngles);
  SV_LinkEntity(ent);
}

// Moves a finished phase on; true when the whole motion is over.
bool NextPhase(trajectory_t *tr, const phase_fields_t &f) {
  int type = tr->trType;
  if (type == TR_ACCELERATE) {
    // Ms and not PhaseMs: a middle part that comes to 0 ms is skipped instead of being stretched
    // to 1 ms.
    const int duration = Ms(*f.midTime);
    if (duration > 0) {
      vec3_t delta;
      Vec3Sub(f.decelStart, f.accelEnd, delta);
      Vec3Scale(delta, 1000.0f / static_cast<float>(duration), delta);
      StartPhase(tr, TR_LINEAR_STOP, duration, f.accelEnd, delta);
      return false;
    }
    // Treated as if the constant phase had just ended, so the test below can go straight on to the
    // deceleration. tr->trType itself still holds the old type.
    type = TR_LINEAR_STOP;
  }
  // A deceleration shorter than 1 ms passes straight to the goal.
  if (type == TR_LINEAR_STOP && *f.decelTime > 0.0f && Ms(*f.decelTime) > 0) {
    vec3_t delta;
    // Only the direction is taken from the stored points. The length is the full speed, from which
    // TR_DECELERATE slows down.
    Vec3Sub(f.goal, f.decelStart, delta);
    Vec3Normalize(delta);
    Vec3Scale(delta, *f.speed, delta);
    StartPhase(tr, TR_DECELERATE, Ms(*f.decelTime), f.decelStart, delta);
    return false;
  }
  // A fall under gravity has no goal set in advance, so it rests where it is now. Every other
  // motion is put exactly on its goal, which removes rounding left over from the phases.
  if (tr->trType == TR_GRAVITY || tr->trType == TR_RAGDOLL_GRAVITY) BG_EvaluateTrajectory(tr, level.time, tr->trBase);
  else Vec3Copy(f.goal, tr->trBase);
  tr->trTime = level.time;
  tr->trType = TR_STATIONARY;
  return true;
}

// A script's phase lasts up to a thousand million ms, and the level time runs on across maps: the
// end is figured in 64 bits.
bool PhaseOver(const trajectory_t &tr) {
  return tr.trType != TR_STATIONARY && int64_t{tr.trTime} + tr.trDuration <= level.time;
}

// Brings an angle into [-180, 180): 190 becomes -170, and 180 becomes -180.
float NormalizeSigned(float a) { return a - 360.0f * std::floor(a / 360.0f + 0.5f); }

float NormalizeYaw(float a) {
  a -= 360.0f * std::floor(a / 360.0f);
  // A tiny negative angle plus 360 can round to exactly 360, which would fall outside [0, 360).
  if (a >= 360.0f) a -= 360.0f;
  return a;
}

// ---- the methods ----

void ScriptMover_MoveTo(scr_entref_t ref) {
  gentity *ent = MoverEntity(ref);
  if (!ent) return;
  vec3_t goal;
  Scr_GetVector(kInst, 0, goal);
  move_times_t t;
  if (!ReadTimes(&t)) return;
  SetupMove(ent, &ent->s.lerp.pos, ent->currentOrigin, MoveFields(ent), goal, t);
}

// movex/y/z and rotatepitch/yaw/roll: the present origin or angles with the amount added to one
// component (angles not wrapped).
void OffsetAlong(scr_entref_t ref, int axis, bool turn) {
  gentity *ent = MoverEntity(ref);
  if (!ent) return;
  const float amount = Scr_GetFloat(kInst, 0);
  move_times_t t;
  if (!ReadTimes(&t)) return;
  float *current = turn ? ent->currentAngles : ent->currentOrigin;
  vec3_t goal;
  Vec3Copy(current, goal);
  goal[axis] += amount;
  if (turn) SetupMove(ent, &ent->s.lerp.apos, current, RotateFields(ent), goal, t);
  else SetupMove(ent, &ent->s.lerp.pos, current, MoveFields(ent), goal, t);
}

void ScriptMover_MoveX(scr_entref_t ref) { OffsetAlong(ref, 0, false); }
void ScriptMover_MoveY(scr_entref_t ref) { OffsetAlong(ref, 1, false); }
void ScriptMover_MoveZ(scr_entref_t ref) { OffsetAlong(ref, 2, false); }

void ScriptMover_MoveGravity(scr_entref_t ref) {
  gentity *ent = MoverEntity(ref);
  if (!ent) return;
  vec3_t velocity;
  Scr_GetVector(kInst, 0, velocity);
  // Checked before anything is stored, so an infinite or undefined velocity never reaches the
  // trajectory or the link.
  if (!std::isfinite(velocity[0]) || !std::isfinite(velocity[1]) || !std::isfinite(velocity[2])) {
    Scr_ErrorF(kInst, false, "invalid velocity parameter in movegravity command: %f %f %f", velocity[0], velocity[1],
               velocity[2]);
    return;
  }
  const float time = Scr_GetFloat(kInst, 1);
  // The time does not go through ReadTimes, and the mover's goal field is left alone because
  // NextPhase does not use it for gravity.
  StartPhase(&ent->s.lerp.pos, TR_GRAVITY, Ms(time), ent->currentOrigin, velocity);
  BG_EvaluateTrajectory(&ent->s.lerp.pos, level.time, ent->currentOrigin);
  SV_LinkEntity(ent);
}

void ScriptMover_RotateTo(scr_entref_t ref) {
  gentity *ent = MoverEntity(ref);
  if (!ent) return;
  vec3_t target, goal;
  Scr_GetVector(kInst, 0, target);
  move_times_t t;
  if (!ReadTimes(&t)) return;
  // Every angle turns the short way, by a difference in [-180, 180).
  for (int i = 0; i < 3; ++i) {
    // The difference is counted in full turns and the nearest whole turn is taken off. From 350 to
    // 10, d is about -0.944, the rounding gives -1, and the goal becomes 350 + 20 = 370. The yaw
    // is brought back to 10 once the turn is over.
    const float d = (target[i] - ent->currentAngles[i]) / 360.0f;
    goal[i] = ent->currentAngles[i] + 360.0f * (d - std::floor(d + 0.5f));
  }
  SetupMove(ent, &ent->s.lerp.apos, ent->currentAngles, RotateFields(ent), goal, t);
}

void ScriptMover_RotatePitch(scr_entref_t ref) { OffsetAlong(ref, 0, true); }
void ScriptMover_RotateYaw(scr_entref_t ref) { OffsetAlong(ref, 1, true); }
void ScriptMover_RotateRoll(scr_entref_t ref) { OffsetAlong(ref, 2, true); }

void ScriptMover_DevAdd(scr_entref_t) {}

void ScriptMover_Vibrate(scr_entref_t ref) {
  gentity *ent = MoverEntity(ref);
  if (!ent) return;
  if (Scr_GetNumParam(kInst) != 4) {
    Scr_Error("illegal call to vibrate()\n", kInst, false);
    return;
  }
  vec3_t dir;
  Scr_GetVector(kInst, 0, dir);
  Vec3Normalize(dir);
  vec3_t v;
  Vec3Scale(dir, Scr_GetFloat(kInst, 1), v);
  const float period = Scr_GetFloat(kInst, 2);
  const float time = Scr_GetFloat(kInst, 3);
  float axis[3][3];
  AnglesToAxis(ent->currentAngles, axis);
  trajectory_t *tr = &ent->s.lerp.apos;
  // The swing ends where it began: NextPhase puts the angles back on this goal.
  Vec3Copy(ent->currentAngles, ent->mover.rotateGoal);
  // The part of the swing along the entity's first axis tilts the pitch, the part along its second
  // axis tilts the roll with the sign turned, and the yaw never swings.
  const vec3_t swing = {Vec3Dot(axis[0], v), 0.0f, -Vec3Dot(axis[1], v)};
  // A period of 0 gives a sine of no duration, which rests at its base: the angles hold at the goal
  // until the time is up.
  StartPhase(tr, TR_SINE, Ms(period), ent->currentAngles, swing);
  // The start time lies ahead by the length of the vibration, and PhaseOver adds the period to it.
  // Called at level time 1000 with a period of 0.5 and a time of 2, the swing is over at 3500.
  tr->trTime = HeldInt(int64_t{level.time} + Ms(time));
}

void ScriptMover_RotateVelocity(scr_entref_t ref) {
  gentity *ent = MoverEntity(ref);
  if (!ent) return;
  vec3_t w;
  Scr_GetVector(kInst, 0, w);
  move_times_t t;
  if (!ReadTimes(&t)) return;
  SetupRotateVelocity(ent, w, t);
}

// On a script_origin this only prints a developer message, so the script carries on. For the
// others the flag and the contents change together, and the entity is linked again with them.
void SetSolid(scr_entref_t ref, bool solid) {
  gentity *ent = MoverEntity(ref);
  if (!ent) return;
  if (ent->classname == scr_const.script_origin) {
    Com_DPrintf(CON_CHANNEL_PARSERSCRIPT,
                "cannot use the solid/notsolid commands on a script_origin entity( number %i )\n", ref.entnum);
    return;
  }
  if (solid) {
    ent->s.lerp.eFlags &= ~EF_NONSOLID_BMODEL;
    ent->contents = ent->classname == scr_const.script_model ? SCRIPT_MODEL_CONTENTS : 1;
  } else {
    ent->s.lerp.eFlags |= EF_NONSOLID_BMODEL;
    ent->contents = 0;
  }
  SV_LinkEntity(ent);
}

void ScriptMover_Solid(scr_entref_t ref) { SetSolid(ref, true); }
void ScriptMover_NotSolid(scr_entref_t ref) { SetSolid(ref, false); }

// Does not use MoverEntity, so this works on an entity of any classname.
void ScriptMover_SetCanDamage(scr_entref_t ref) {
  if (Scr_GetNumParam(kInst) != 1) {
    Scr_Error("illegal call to setcandamage()\n", kInst, false);
    return;
  }
  if (ref.classnum != CLASS_NUM_ENTITY) {
    Scr_ObjectError("not an entity");
    return;
  }
  g_entities[ref.entnum].canDamage = static_cast<uint8_t>(Scr_GetInt(kInst, 0));
}

// An index outside the loaded submodels counts as having no brushes, and the range test also
// guards the array read that follows it.
bool HasNoBrushes(const gentity *ent) {
  if (ent->s.index <= 0 || static_cast<uint32_t>(ent->s.index) >= cm.numSubmodels) return true;
  return cm.submodels[ent->s.index].leaf.leafBrushNode == 0;
}

void ScriptMover_PhysicsLaunch(scr_entref_t ref) {
  gentity *ent = MoverEntity(ref);
  if (!ent) return;
  // Both stay zero unless exactly two parameters are given.
  vec3_t point = {0, 0, 0}, force = {0, 0, 0};
  if (Scr_GetNumParam(kInst) == 2) {
    Scr_GetVector(kInst, 0, point);
    Scr_GetVector(kInst, 1, force);
  }
  if (ent->classname == scr_const.script_brushmodel && HasNoBrushes(ent)) {
    Com_Printf(CON_CHANNEL_PHYSICS, "WARNING: Brushmodel without brushes '%s' (%.1f %.1f %.1f)\n",
               ent->targetname ? Scr_StringIdToText(ent->targetname, kInst) : "", ent->currentOrigin[0],
               ent->currentOrigin[1], ent->currentOrigin[2]);
    return;
  }
  G_EntityPhysicsLaunch(ent, point, force);
}

// The names are matched exactly, with case, by Scr_GetMoverMethod, so a new row needs its name
// spelled as the caller passes it.
const gscr_method_def_t kMoverMethods[] = {
    {"moveto", ScriptMover_MoveTo, 0},
    {"movex", ScriptMover_MoveX, 0},
    {"movey", ScriptMover_MoveY, 0},
    {"movez", ScriptMover_MoveZ, 0},
    {"movegravity", ScriptMover_MoveGravity, 0},
    {"rotateto", ScriptMover_RotateTo, 0},
    {"rotatepitch", ScriptMover_RotatePitch, 0},
    {"rotateyaw", ScriptMover_RotateYaw, 0},
    {"rotateroll", ScriptMover_RotateRoll, 0},
    {"devaddpitch", ScriptMover_DevAdd, 1},
    {"devaddyaw", ScriptMover_DevAdd, 1},
    {"devaddroll", ScriptMover_DevAdd, 1},
    {"vibrate", ScriptMover_Vibrate, 0},
    {"rotatevelocity", ScriptMover_RotateVelocity, 0},
    {"solid", ScriptMover_Solid, 0},
    {"notsolid", ScriptMover_NotSolid, 0},
    {"setcandamage", ScriptMover_SetCanDamage, 0},
    {"physicslaunch", ScriptMover_PhysicsLaunch, 0},
};

// Leaves the entity at rest where it stands. It clears svFlags and sets the brush model handler,
// so a spawn function must set its own flags and handler after this call.
void G_InitScriptMover(gentity *ent) {
  ent->s.lerp.eFlags |= MOVER_EFLAG;
  ent->handler = ENT_HANDLER_SCRIPT_BRUSHMODEL;
  ent->s.eType = ET_SCRIPTMOVER;
  ent->svFlags = 0;
  trajectory_t &pos = ent->s.lerp.pos;
  pos.trType = TR_STATIONARY;
  Vec3Copy(ent->currentOrigin, pos.trBase);
  trajectory_t &apos = ent->s.lerp.apos;
  apos.trType = TR_STATIONARY;
  Vec3Copy(ent->currentAngles, apos.trBase);
  ent->flags |= FL_SUPPORTS_LINKTO;
}

void BlockPathsWhenAsked(gentity *ent) {
  if (ent->spawnflags & 1) ent->flags |= FL_BLOCKS_PATHS | FL_DYNAMIC_PATH;
}

}  // namespace

// On a match *name is pointed at the table's own string. With no match it is left as it was, and
// the caller gets null.
scr_method_t Scr_GetMoverMethod(const char **name) {
  for (const gscr_method_def_t &row : kMoverMethods) {
    if (strcmp(*name, row.name)) continue;
    *name = row.name;
    return row.handler;
  }
  return nullptr;
}

void G_EntityPhysicsLaunch(gentity *ent, const float *point, const float *force) {
  trajectory_t &pos = ent->s.lerp.pos;
  trajectory_t &apos = ent->s.lerp.apos;
  // The bases are taken at the present place before the times change, so the body starts where
  // the entity is.
  BG_EvaluateTrajectory(&pos, level.time, pos.trBase);
  BG_EvaluateTrajectory(&apos, level.time, apos.trBase);
  // Not a time here but a count of launches in a row: 0 when the entity was not yet under physics,
  // then 1, 2 and so on.
  pos.trDuration = pos.trType == TR_PHYSICS ? pos.trDuration + 1 : 0;
  pos.trTime = level.time;
  // The two deltas serve as carriers: the position's holds the launch point and the angles' holds
  // the force.
  Vec3Copy(point, pos.trDelta);
  Vec3Copy(force, apos.trDelta);
  pos.trType = TR_PHYSICS;
  apos.trType = TR_PHYSICS;
}

// Moves each of the two trajectories on by at most one phase per call. The notify comes last,
// after the place is updated and the entity linked, so the entity is already at its goal by then.
void G_ScriptMoverReached(gentity *ent) {
  trajectory_t &pos = ent->s.lerp.pos;
  if (PhaseOver(pos)) {
    const bool done = NextPhase(&pos, MoveFields(ent));
    BG_EvaluateTrajectory(&pos, level.time, ent->currentOrigin);
    SV_LinkEntity(ent);
    if (done) Scr_NotifyEntity(ent, scr_const.movedone, 0);
  }
  trajectory_t &apos = ent->s.lerp.apos;
  if (PhaseOver(apos)) {
    const bool done = NextPhase(&apos, RotateFields(ent));
    BG_EvaluateTrajectory(&apos, level.time, ent->currentAngles);
    if (done) {
      // Turns may run past a full circle, since goals are not wrapped. The angles are brought into
      // range only at rest, because wrapping in mid-turn would break the stored phase points.
      ent->currentAngles[0] = NormalizeSigned(ent->currentAngles[0]);
      ent->currentAngles[1] = NormalizeYaw(ent->currentAngles[1]);
      ent->currentAngles[2] = NormalizeSigned(ent->currentAngles[2]);
      // The resting trajectory holds the same angles, so the next run sees no turn.
      Vec3Copy(ent->currentAngles, apos.trBase);
    }
    SV_LinkEntity(ent);
    if (done) Scr_NotifyEntity(ent, scr_const.rotatedone, 0);
  }
}

void SP_script_brushmodel(gentity *ent) {
  // Index 0 or below is no submodel of its own. The range is tested before SV_SetBrushModel, and a
  // failure frees the entity, so the caller must not go on using it as a mover.
  if (ent->s.index <= 0 || static_cast<uint32_t>(ent->s.index) >= cm.numSubmodels || !SV_SetBrushModel(ent)) {
    Com_PrintError(CON_CHANNEL_ERROR, "Killing script_brushmodel at (%f %f %f) because the brush model is invalid.\n",
                   ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]);
    G_FreeEntity(ent);
    return;
  }
  G_InitScriptMover(ent);
  SV_LinkEntity(ent);
  BlockPathsWhenAsked(ent);
}

void SP_script_model(gentity *ent) {
  // The model object is brought up to date first because the contents and bounds below are read
  // from it. Without one the entity keeps its present box and the basic contents.
  G_UpdateEntityDObj(ent);
  G_InitScriptMover(ent);
  ent->svFlags |= SVF_HITBOX_RADIUS;
  ent->contents = SCRIPT_MODEL_CONTENTS;
  if (const DObj *obj = Com_GetServerDObj(ent->s.number)) {
    for (int i = 0; i < obj->modelCount; ++i) ent->contents |= XModelGetContents(obj->models[i]);
    DObjGetBounds(obj, ent->mins, ent->maxs);
  }
  SV_LinkEntity(ent);
  ent->handler = ENT_HANDLER_SCRIPT_MODEL;
  BlockPathsWhenAsked(ent);
}

void SP_script_origin(gentity *ent) {
  G_InitScriptMover(ent);
  ent->contents = 0;
  SV_LinkEntity(ent);
  // Has to follow G_InitScriptMover, which sets svFlags to 0.
  ent->svFlags |= SVF_NOT_SENT;
}
