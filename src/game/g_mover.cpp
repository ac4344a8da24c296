// Movers: entities on a trajectory move each frame and push what rides on them or stands in their
// way; what cannot be pushed is crushed or stops the mover for the frame.
#include <cmath>

#include "bgame/bgame_public.h"
#include "game/g_combat_local.h"
#include "game/g_frame_steps.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr int PUSH_GATHER_CONTENTS = 0x6008180;
constexpr int DEFAULT_PUSH_CLIPMASK = 0x811;
constexpr int CONTENTS_CORPSE = 0x4000000;
constexpr int CRUSH_DAMAGE = 99999;

// What one push moved, so that a failed push can put it back newest first.
struct pushed_t {
  gentity *ent;
  vec3_t origin;
  vec3_t angles;  // a missile's angles and rest normal before the push
  vec3_t restNormal;
  float deltayaw;
};

// As large as the gather limit: a push can never overrun it.
pushed_t g_pushed[MOVER_PUSH_GATHER_LIMIT];
// G_MoverPush adds to this count but does not reset it. G_RunMover sets it to 0 before a push and
// either drops the records on success or lets UnwindPushes use them.
int g_pushedCount;

int EntNum(const gentity *ent) { return static_cast<int>(ent - g_entities); }

// For a client the player state's origin is the one that counts; PlaceEntity keeps both copies
// equal.
float *EntityOrigin(gentity *ent) { return ent->client ? ent->client->ps.origin : ent->currentOrigin; }

int GroundEntity(const gentity *ent) { return ent->client ? ent->client->ps.groundEntityNum : ent->s.groundEntityNum; }

void SetGroundEntity(gentity *ent, int num) {
  if (ent->client) ent->client->ps.groundEntityNum = num;
  ent->s.groundEntityNum = num;
}

// Follows the chain of tag parents to its end, so an entity linked to something that is itself
// linked to the pusher is found too. Such entities are not pushed.
bool IsLinkedTo(const gentity *ent, const gentity *pusher) {
  for (const tag_info_t *tag = ent->tagInfo; tag; tag = tag->parent ? tag->parent->tagInfo : nullptr)
    if (tag->parent == pusher) return true;
  return false;
}

// Touching the pusher itself does not count as being blocked.
bool IsFree(int hit, const gentity *pusher) { return hit == ENTITYNUM_NONE || hit == EntNum(pusher); }

// The point's offset from the pusher's origin turned with the pusher by the angle move.
void TurnAbout(const float *point, const float *pivot, const float *amove, float *out) {
  float axis[3][3];
  AnglesToAxis(amove, axis);
  vec3_t offset;
  Vec3Sub(point, pivot, offset);
  for (int i = 0; i < 3; ++i)
    out[i] = pivot[i] + offset[0] * axis[0][i] + offset[1] * axis[1][i] + offset[2] * axis[2][i];
}

// Does not relink the entity; G_MoverPush does that for all candidates after the last push.
// Whoever was not standing on the pusher loses its ground entity.
void PlaceEntity(gentity *ent, const gentity *pusher, const float *origin, const float *amove) {
  if (GroundEntity(ent) != EntNum(pusher)) SetGroundEntity(ent, ENTITYNUM_NONE);
  Vec3Copy(origin, ent->currentOrigin);
  Vec3Copy(origin, ent->s.lerp.pos.trBase);
  if (ent->client) {
    ent->client->ps.delta_angles[1] += amove[1];
    Vec3Copy(origin, ent->client->ps.origin);
  }
  if (ent->s.eType == ET_MISSILE) {
    Vec3Add(ent->currentAngles, amove, ent->currentAngles);
    Vec3Copy(ent->currentAngles, ent->s.lerp.apos.trBase);
    // The rest normal is a direction, so it is turned about zero and not about the pusher's
    // origin.
    const vec3_t zero = {0, 0, 0};
    vec3_t normal;
    TurnAbout(ent->missile.restNormal, zero, amove, normal);
    Vec3Copy(normal, ent->missile.restNormal);
  }
}

bool Turned(const gentity *pusher, const float *amove) {
  for (int i = 0; i < 3; ++i)
    if (pusher->currentAngles[i] != 0.0f || amove[i] != 0.0f) return true;
  return false;
}

void PushBounds(const gentity *pusher, const float *move, const float *amove, float *mins, float *maxs) {
  vec3_t lo, hi;
  Vec3Copy(pusher->mins, lo);
  Vec3Copy(pusher->maxs, hi);
  if (pusher->s.eType == ET_SCRIPTMOVER && pusher->model) {
    if (const XModel *model = g_cachedModels[pusher->model]) {
      const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      vec3_t mlo, mhi;
      XModelGetBounds(model, identity, mlo, mhi);
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::fmin(lo[i], mlo[i]);
        hi[i] = std::fmax(hi[i], mhi[i]);
      }
    }
  }
  // A turned box no longer fits its axis-aligned bounds, so a cube around a sphere is used. If the
  // largest extent is 30, the radius is 30 * 1.73, about 52, which covers the farthest corner at
  // any angle.
  if (Turned(pusher, amove)) {
    float radius = 0.0f;
    for (int i = 0; i < 3; ++i) radius = std::fmax(radius, std::fmax(std::fabs(lo[i]), std::fabs(hi[i])));
    radius = std::sqrt(3.0f) * radius;
    for (int i = 0; i < 3; ++i) {
      mins[i] = pusher->currentOrigin[i] - radius;
      maxs[i] = pusher->currentOrigin[i] + radius;
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      mins[i] = pusher->currentOrigin[i] + lo[i] - 1.0f;
      maxs[i] = pusher->currentOrigin[i] + hi[i] + 1.0f;
    }
  }
  // Stretches the box only on the side it moves toward, so it covers both the old and the new
  // place. The origin must therefore still be the old one when this is called.
  for (int i = 0; i < 3; ++i) {
    if (move[i] > 0.0f) maxs[i] += move[i];
    else mins[i] += move[i];
  }
}

// Boxes that merely touch do not overlap.
bool BoxesOverlap(const gentity *ent, const gentity *pusher) {
  for (int i = 0; i < 3; ++i)
    if (ent->absmin[i] >= pusher->absmax[i] || ent->absmax[i] <= pusher->absmin[i]) return false;
  return true;
}

bool IsCandidate(const gentity *ent, const gentity *pusher) {
  if (ent == pusher || !ent->inuse) return false;
  if (!ent->client && ent->s.eType != ET_ITEM && ent->s.eType != ET_MISSILE && !ent->physicsObject) return false;
  return !IsLinkedTo(ent, pusher);
}

// The entities were linked at their pushed places by the end of G_MoverPush, so each is linked
// again after it is put back.
void UnwindPushes() {
  for (int i = g_pushedCount - 1; i >= 0; --i) {
    pushed_t &p = g_pushed[i];
    gentity *ent = p.ent;
    Vec3Copy(p.origin, ent->currentOrigin);
    Vec3Copy(p.origin, ent->s.lerp.pos.trBase);
    if (ent->client) {
      ent->client->ps.delta_angles[1] -= p.deltayaw;
      Vec3Copy(p.origin, ent->client->ps.origin);
    }
    if (ent->s.eType == ET_MISSILE) {
      Vec3Copy(p.angles, ent->currentAngles);
      Vec3Copy(p.angles, ent->s.lerp.apos.trBase);
      Vec3Copy(p.restNormal, ent->missile.restNormal);
    }
    SV_LinkEntity(ent);
  }
  g_pushedCount = 0;
}

// In 64 bits: a script's move lasts up to a thousand million ms, and the level time runs on across
// maps.
bool AtTrajectoryEnd(const trajectory_t &tr) { return level.time >= int64_t{tr.trTime} + tr.trDuration; }

void RunReached(gentity *ent) {
  if (const auto reached = G_GetEntityHandler(ent)->reached) reached(ent);
}

}  // namespace

// Returns ENTITYNUM_NONE when the way is clear, else the entity that was hit. The same point for
// from and to tests a place instead of a way. Dead players, and corpses that have a clipmask, are
// reported clear without a trace.
int G_TestEntityPosition(gentity *ent, const float *from, const float *to) {
  if (ent->client && ent->client->ps.pm_type == PM_DEAD) return ENTITYNUM_NONE;
  int mask = ent->clipmask;
  if (!mask) mask = DEFAULT_PUSH_CLIPMASK;
  else if (ent->contents & CONTENTS_CORPSE) return ENTITYNUM_NONE;
  int pass = EntNum(ent);
  // The handle's number is one higher than the entity number, with 0 for no owner. A missile
  // passes through its owner here.
  if (ent->s.eType == ET_MISSILE && ent->ownerNum.number) pass = ent->ownerNum.number - 1;
  trace_t tr;
  G_Trace(&tr, from, ent->mins, ent->maxs, to, pass, mask, 0, 0);
  // A trace that starts in something solid counts as blocked whatever its fraction says.
  if (!tr.startsolid && !tr.allsolid && tr.fraction >= 1.0f) return ENTITYNUM_NONE;
  return Trace_GetEntityHitId(&tr);
}

bool G_TryPushingEntity(gentity *ent, gentity *pusher, const float *move, const float *amove) {
  const float *origin = EntityOrigin(ent);
  vec3_t moved, target;
  Vec3Add(origin, move, moved);
  // The turn is about the pusher's new origin, so G_MoverPush must have moved the pusher before
  // calling this. The entity is shifted first and turned after.
  TurnAbout(moved, pusher->currentOrigin, amove, target);
  const bool rides = GroundEntity(ent) == EntNum(pusher);
  // A player pushed from the side must have a clear way to the new place, not only the place.
  const bool wayClear = !ent->client || rides || IsFree(G_TestEntityPosition(ent, origin, target), pusher);
  if (wayClear && IsFree(G_TestEntityPosition(ent, target, target), pusher)) {
    PlaceEntity(ent, pusher, target, amove);
    return true;
  }
  // The search range grows with the entity's width. With maxs[0] = 15, half is 7.5 and steps is 1:
  // three heights with four diagonal spots each, 12 tries. With maxs[0] of 8 or less there are
  // none.
  const float half = ent->maxs[0] * 0.5f;
  if (half > 4.0f) {
    // Heights 0, +4, -4, +8, -8, ...; sideways offsets +-4, +-8, ... for each.
    const int steps = static_cast<int>(half / 4.0f);
    for (int iz = 0; iz <= 2 * steps; ++iz) {
      const float dz = iz == 0 ? 0.0f : (iz % 2 ? 4.0f : -4.0f) * static_cast<float>((iz + 1) / 2);
      for (int ix = 0; ix < 2 * steps; ++ix) {
        const float dx = (ix % 2 ? -4.0f : 4.0f) * static_cast<float>(ix / 2 + 1);
        for (int iy = 0; iy < 2 * steps; ++iy) {
          const float dy = (iy % 2 ? -4.0f : 4.0f) * static_cast<float>(iy / 2 + 1);
          const vec3_t spot = {target[0] + dx, target[1] + dy, target[2] + dz};
          if (IsFree(G_TestEntityPosition(ent, spot, spot), pusher)) {
            PlaceEntity(ent, pusher, spot, amove);
            return true;
          }
        }
      }
    }
  }
  // Nowhere to go: an entity whose own place is still clear stays there.
  if (G_TestEntityPosition(ent, origin, origin) == ENTITYNUM_NONE) {
    // It no longer rests on the mover, which goes on without it. Here even touching the pusher
    // counts as blocked, as the entity would otherwise be left inside it.
    SetGroundEntity(ent, ENTITYNUM_NONE);
    return true;
  }
  return false;
}

bool G_MoverPush(gentity *pusher, const float *move, const float *amove, gentity **obstacle) {
  *obstacle = nullptr;
  vec3_t mins, maxs;
  PushBounds(pusher, move, amove, mins, maxs);
  // Unlinked so that the gather does not return the pusher itself.
  SV_UnlinkEntity(pusher);
  // This list and the candidates are static, so one push has to finish before another begins.
  static int list[MOVER_PUSH_GATHER_LIMIT];
  const int count = SV_AreaEntities(mins, maxs, list, MOVER_PUSH_GATHER_LIMIT, PUSH_GATHER_CONTENTS);
  // The pusher takes its new place before the candidates are tested, so the traces meet it there.
  // After a failed push it is still at that place; G_RunMover sets it back.
  Vec3Add(pusher->currentOrigin, move, pusher->currentOrigin);
  Vec3Add(pusher->currentAngles, amove, pusher->currentAngles);
  SV_LinkEntity(pusher);

  static gentity *candidates[MOVER_PUSH_GATHER_LIMIT];
  int candidateCount = 0;
  for (int i = 0; i < count; ++i) {
    gentity *ent = &g_entities[list[i]];
    if (!IsCandidate(ent, pusher)) continue;
    // Riders are taken along in any case. Others count only if the pusher's new place overlaps
    // their box and a trace at their own place hits the pusher.
    if (GroundEntity(ent) != EntNum(pusher)) {
      if (!BoxesOverlap(ent, pusher)) continue;
      const float *origin = EntityOrigin(ent);
      if (G_TestEntityPosition(ent, origin, origin) != EntNum(pusher)) continue;
    }
    candidates[candidateCount++] = ent;
  }
  // Unlinked together so that the candidates do not block one another while they are moved one by
  // one.
  for (int i = 0; i < candidateCount; ++i) SV_UnlinkEntity(candidates[i]);

  bool pushed = true;
  for (int i = 0; i < candidateCount && pushed; ++i) {
    gentity *ent = candidates[i];
    // Saved before the attempt, since PlaceEntity overwrites these values.
    pushed_t &p = g_pushed[g_pushedCount++];
    p.ent = ent;
    Vec3Copy(EntityOrigin(ent), p.origin);
    Vec3Copy(ent->currentAngles, p.angles);
    Vec3Copy(ent->missile.restNormal, p.restNormal);
    p.deltayaw = ent->client ? amove[1] : 0.0f;
    if (G_TryPushingEntity(ent, pusher, move, amove)) continue;
    --g_pushedCount;  // it did not move
    // Items and missiles that cannot be moved are left where they are and do not stop the mover.
    if (ent->s.eType == ET_ITEM || ent->s.eType == ET_MISSILE) continue;
    const bool sine = pusher->s.lerp.pos.trType == TR_SINE || pusher->s.lerp.apos.trType == TR_SINE;
    // A sine mover crushes what is in its way and carries on. One with the crush flag does the
    // damage too but still stops for this frame.
    if (sine || (pusher->flags & FL_MOVER_CRUSH))
      G_Damage(ent, pusher, pusher, nullptr, nullptr, CRUSH_DAMAGE, 0, MOD_CRUSH, -1, 0, 0);
    if (sine) continue;
    *obstacle = ent;
    pushed = false;
  }
  // The crush damage may have freed a candidate, so only those still in use are linked again.
  for (int i = 0; i < candidateCount; ++i)
    if (candidates[i]->inuse) SV_LinkEntity(candidates[i]);
  return pushed;
}

void G_RunMover(gentity *ent) {
  trajectory_t &pos = ent->s.lerp.pos;
  trajectory_t &apos = ent->s.lerp.apos;
  if (pos.trType == TR_STATIONARY && apos.trType == TR_STATIONARY) return;
  if (pos.trType == TR_PHYSICS) {
    G_RunPhysicsEntity(ent);
    SV_LinkEntity(ent);
    return;
  }
  // Trajectory types in this range are not moved by this function.
  if (pos.trType > TR_PHYSICS && pos.trType <= TR_RAGDOLL_INTERPOLATE) return;

  vec3_t origin, angles, move, amove;
  BG_EvaluateTrajectory(&pos, level.time, origin);
  BG_EvaluateTrajectory(&apos, level.time, angles);
  // The move is taken from the entity's present place to where its trajectory says it should be
  // now, not from a speed.
  Vec3Sub(origin, ent->currentOrigin, move);
  Vec3Sub(angles, ent->currentAngles, amove);
  g_pushedCount = 0;
  gentity *obstacle = nullptr;
  if (G_MoverPush(ent, move, amove, &obstacle)) {
    g_pushedCount = 0;
    // Each finished trajectory reaches on its own, so both may in one frame.
    if (pos.trType != TR_STATIONARY && pos.trType != TR_PHYSICS && AtTrajectoryEnd(pos)) RunReached(ent);
    // The first handler may have freed the entity or switched it to physics, so both are checked
    // again before the second call.
    if (ent->inuse && apos.trType != TR_STATIONARY && pos.trType != TR_PHYSICS && AtTrajectoryEnd(apos))
      RunReached(ent);
    return;
  }
  UnwindPushes();
  const int frameTime = level.time - level.previousTime;
  // Shifting the start by the frame's length makes the mover wait. A start at 1000 with a frame
  // from 1950 to 2000 becomes 1050, so the elapsed time is 950 again, as in the last frame.
  // Evaluating below then takes back the move made by G_MoverPush.
  pos.trTime += frameTime;
  apos.trTime += frameTime;
  BG_EvaluateTrajectory(&pos, level.time, ent->currentOrigin);
  BG_EvaluateTrajectory(&apos, level.time, ent->currentAngles);
  SV_LinkEntity(ent);
  // Called last, when the mover and all it pushed are back in place and linked.
  if (const auto blocked = G_GetEntityHandler(ent)->blocked) blocked(ent, obstacle);
}
