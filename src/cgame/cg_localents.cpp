// Local entities (the bullet tracers), the laser sight's beam and light, and the orientation query
// the effects ask of the client game.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "effects/effects_public.h"
#include "gfx/gfx_public.h"

// Keeps each local client's bullet tracers in a fixed pool and hands the live ones on as beams,
// draws the laser sight, and answers where an entity stands and how it is turned. CG_SpawnTracer
// takes a pool entry and stores a linear flight with its end time; CG_AddLocalEntities later turns
// that entry into a beam or frees it. Active entries form a ring around a sentinel, free ones a
// chain through prev. CG_InitLocalEntities has to run before a tracer is spawned, and the client's
// lock covers both lists.
cg_local_entities_t cg_localEntities[CG_MAX_LOCAL_CLIENTS];

namespace {
// The sentinel gives an active entry two neighbours even when it is alone, so no end of list needs
// a test. The entry's own links stay stale until the caller resets them.
void Unlink(local_entity_t *le) {
  le->prev->next = le->next;
  le->next->prev = le->prev;
}

float DvarFloat(const char *name, float fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}
}  // namespace

void CG_InitLocalEntities(int localClientNum) {
  cg_local_entities_t &les = cg_localEntities[localClientNum];
  std::lock_guard<std::mutex> guard(les.lock);
  memset(les.pool, 0, sizeof(les.pool));
  les.sentinel = local_entity_t{};
  les.sentinel.next = &les.sentinel;
  les.sentinel.prev = &les.sentinel;
  les.freeList = les.pool;
  // The last entry keeps the null prev from the memset, which ends the free chain.
  for (int i = 0; i < CG_MAX_LOCAL_ENTITIES - 1; ++i) les.pool[i].prev = &les.pool[i + 1];
}

// The caller holds the client's lock: the mutex is not recursive, so taking it here would hang
// CG_AddLocalEntities. A non-null next marks an entry as active, which is how a second free is
// caught.
void CG_FreeLocalEntity(int localClientNum, local_entity_t *le) {
  if (!le->next) Com_Error(ERR_DROP, "\x15" "CG_FreeLocalEntity: not active");
  cg_local_entities_t &les = cg_localEntities[localClientNum];
  Unlink(le);
  le->next = nullptr;
  le->prev = les.freeList;
  les.freeList = le;
}

local_entity_t *CG_AllocLocalEntity(int localClientNum) {
  cg_local_entities_t &les = cg_localEntities[localClientNum];
  // With the pool used up, the oldest active entry is given up for the new one. It is the
  // sentinel's next because new entries join at the tail. The caller holds the lock here too.
  if (!les.freeList) CG_FreeLocalEntity(localClientNum, les.sentinel.next);
  local_entity_t *le = les.freeList;
  les.freeList = le->prev;
  *le = local_entity_t{};
  le->next = &les.sentinel;
  le->prev = les.sentinel.prev;
  les.sentinel.prev->next = le;
  les.sentinel.prev = le;
  return le;
}

void CG_SpawnTracer(int localClientNum, const float *start, const float *end, int startTime, float speed) {
  float delta[3];
  Vec3Sub(end, start, delta);
  const float length = Vec3Length(delta);
  std::lock_guard<std::mutex> guard(cg_localEntities[localClientNum].lock);
  local_entity_t *le = CG_AllocLocalEntity(localClientNum);
  le->pos.trType = TR_LINEAR;
  le->pos.trTime = startTime;
  Vec3Copy(start, le->pos.trBase);
  // Makes delta a velocity per second: 1000 units at speed 5000 give a scale of 5 and a flight of
  // 200 ms. A path of no length gets no velocity.
  const float scale = length > 0 ? speed / length : 0;
  Vec3Scale(delta, scale, le->pos.trDelta);
  le->pathLength = length;
  // The ends come from the server or a script and can lie anywhere a float reaches: a flight time
  // the clock cannot hold is cut to the last time it can, and one of no number at all is none.
  const float msec = speed > 0 ? length / speed * 1000.0f : 0.0f;
  // The room left above startTime, so that the sum below cannot overflow. A negative start gets no
  // extra room, as the flight time itself must fit an int.
  const double longest = static_cast<double>(INT_MAX) - (startTime > 0 ? startTime : 0);
  le->endTime = startTime + (msec >= 0 ? static_cast<int>(std::min(static_cast<double>(msec), longest)) : 0);
}

void CG_AddLocalEntities(int localClientNum) {
  cg_local_entities_t &les = cg_localEntities[localClientNum];
  std::lock_guard<std::mutex> guard(les.lock);
  if (!les.sentinel.next) return;  // never set up
  const int time = cgArray[localClientNum].time;
  const float tracerLength = DvarFloat("cg_tracerlength", 160.0f);
  for (local_entity_t *le = les.sentinel.next; le != &les.sentinel;) {
    // Read first, because freeing the entry clears its next.
    local_entity_t *next = le->next;
    // A clock that stands before the tracer's start, as after a jump back, drops it as well.
    if (time >= le->endTime || time < le->pos.trTime) {
      CG_FreeLocalEntity(localClientNum, le);
    } else {
      float p[3];
      BG_EvaluateTrajectory(&le->pos, time, p);
      float d[3];
      const float speed = Vec3Length(le->pos.trDelta);
      Vec3Scale(le->pos.trDelta, 1.0f / (speed > 0 ? speed : 1.0f), d);
      float moved[3];
      Vec3Sub(p, le->pos.trBase, moved);
      const float remaining = le->pathLength - Vec3Dot(moved, d);
      // The beam reaches ahead of the current point but not past the path's end: with 100 units
      // left and a length of 160, it is 100 long.
      const float length = tracerLength - remaining >= 0 ? remaining : tracerLength;
      float far[3];
      Vec3Mad(p, length, d, far);
      CG_AddTracerBeam(localClientNum, p, far);
    }
    le = next;
  }
}

void CG_DrawLaserBeam(int localClientNum, const float *eyePos, const centity_t *cent, const cg_orientation_t *orient) {
  const float range = DvarFloat("cg_laserRangePlayer", 1500.0f);
  const float *o = orient->origin;
  const float *f = orient->axis[0];
  float end[3];
  Vec3Mad(o, range, f, end);
  const float zero[3] = {0, 0, 0};
  trace_t trace{};
  CG_TraceWorldAndEntities(&trace, o, zero, zero, end, cent->nextState.number, 0x280e833, false, false, false, 0, 0,
                           nullptr);
  const float hit = trace.fraction * range;
  float beamEnd[3];
  Vec3Mad(o, hit - DvarFloat("cg_laserEndOffset", 0.5f), f, beamEnd);
  float toEye[3];
  Vec3Sub(eyePos, beamEnd, toEye);
  // Widens the far end with its distance from the eye: at the default 0.2, 500 units away doubles
  // the width.
  const float flare = 1.0f + Vec3Length(toEye) * DvarFloat("cg_laserFlarePct", 0.2f) * 0.01f;
  fx_beam_t beam{};
  Vec3Copy(o, beam.begin);
  Vec3Copy(beamEnd, beam.end);
  beam.beginColor = 0xffffffffu;
  // The far end fades with the distance reached: a hit at a quarter of the range gives alpha 191,
  // a miss 0.
  int alpha = static_cast<int>((1.0f - trace.fraction) * 255.0f);
  alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
  beam.endColor = (static_cast<uint32_t>(alpha) << 24) | 0x00ffffffu;
  beam.beginWidth = DvarFloat("cg_laserRadius", 0.8f);
  beam.endWidth = beam.beginWidth * flare;
  beam.material = R_RegisterMaterialHandle("gfx_laser");
  beam.segmentCount = 1;
  FX_AddBeam(localClientNum, &beam);
  if (!Dvar_GetBoolByName("cg_laserLight")) return;
  float lightEnd = hit - DvarFloat("cg_laserLightEndOffset", -3.0f);
  if (trace.contents & 0x200c000) lightEnd += DvarFloat("cg_laserLightBodyTweak", 15.0f);
  float lightBegin = DvarFloat("cg_laserLightBeginOffset", 13.0f);
  // Keeps the light at least 4 units long around its middle. With the defaults, a hit at 10 gives
  // 13 to 13, which becomes 11 to 15.
  if (lightEnd - lightBegin < 4.0f) {
    const float middle = (lightEnd + lightBegin) * 0.5f;
    lightBegin = middle - 2.0f;
    lightEnd = middle + 2.0f;
  }
  fx_laser_light_t light{};
  Vec3Mad(o, lightBegin, f, light.begin);
  Vec3Mad(o, lightEnd, f, light.end);
  light.radius = DvarFloat("cg_laserLightRadius", 3.0f) * flare;
  light.color = 0xffffffffu;
  light.material = R_RegisterMaterialHandle("gfx_laser_light");
  FX_AddLaserLight(localClientNum, &light);
}

void CG_DrawLaserSight(int localClientNum, DObj *obj, const centity_t *cent, const cpose_t *pose, const float *eyePos) {
  if (!obj || !cent) return;
  cg_orientation_t orient{};
  // The flash tag stands in for a model without a laser tag; with neither, nothing is drawn.
  if (!CG_DObjGetWorldTagPos(obj, pose, "tag_laser", orient.axis, orient.origin) &&
      !CG_DObjGetWorldTagPos(obj, pose, "tag_flash", orient.axis, orient.origin))
    return;
  CG_DrawLaserBeam(localClientNum, eyePos, cent, &orient);
}

bool CG_GetSoundEntityOrientation(float *change, int soundEntityNum, float *origin, float (*axis)[3]) {
  const int entityNum = soundEntityNum & CG_SOUND_ENTITY_MASK;
  const int localClientNum = 0;  // bit 30: the one local client
  if (change) {
    Vec3Set(change, 0, 0, 0);
    const cgame_glob_t &cg = cgArray[localClientNum];
    const centity_t *cent = entityNum < CG_ALL_ENTITIES ? CG_GetClientEntity(localClientNum, entityNum) : nullptr;
    // The change is the turn between the two snapshots' angles, not a rate per second. It stays
    // zero unless both snapshots and the entity are there.
    if (cent && cg.snap && cg.nextSnap) {
      float next[3], current[3];
      BG_EvaluateTrajectory(&cent->nextState.lerp.apos, cg.nextSnap->serverTime, next);
      BG_EvaluateTrajectory(&cent->currentState.lerp.apos, cg.snap->serverTime, current);
      Vec3Sub(next, current, change);
    }
  }
  return CG_GetEntityOrientation(localClientNum, entityNum, axis, origin);
}

bool CG_GetEntityOrientation(int localClientNum, int entityNum, float (*axis)[3], float *origin) {
  const centity_t *cent = entityNum >= 0 && entityNum < CG_ALL_ENTITIES ? CG_GetClientEntity(localClientNum, entityNum)
                                                                       : nullptr;
  // On false, origin and axis are left as the caller had them.
  if (!cent) return false;
  Vec3Copy(cent->pose.origin, origin);
  AnglesToAxis(cent->pose.angles, axis);
  return true;
}
