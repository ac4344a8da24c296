// World links and server traces: the server's link record of each game entity, linking into the
// collision world's area tree with the potentially-visible-set clusters, and the game's queries
// against the linked world (traces, sight tests, point contents, touches, visibility, water depth)
// and the entity baselines.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/gfx_public.h"
#include "server/server.h"
#include "worldobjects/worldobjects_public.h"
#include "xanim/xanim_public.h"

float sv_entityCullDistSq = M_FLT_MAX;
bool sv_traceWalkRejects = true;

namespace {

constexpr int SOLID_BRUSHMODEL = 0xFFFFFF;
// The contents whose entities the clients' movement prediction collides with.
constexpr int SOLID_PACKED_CONTENTS = 0x2008001;
constexpr int DYNENT_MOVE_CONTENTS = 0x280e833;
constexpr uint8_t SVF_NO_CLUSTERS = SVF_NOT_SENT | SVF_SEND_ALL | SVF_OBJECTIVE;
constexpr uint8_t SVF_HITBOX = SVF_HITBOX_FIXED | SVF_HITBOX_RADIUS;
constexpr int CONTENTS_WATER = 0x20;
constexpr int WATER_BLOCK_CONTENTS = 0x811;

struct character_box_t {
  vec3_t mins;
  vec3_t maxs;
};
constexpr character_box_t character_box_client = {{-54, -54, -32}, {54, 54, 72}};
constexpr character_box_t character_box_other = {{-36, -36, -10}, {36, 36, 72}};

const float kZero[3] = {0.0f, 0.0f, 0.0f};

// What linking recorded for the trace walks' cheap rejects. The walks hand over the collision
// world's copy of the link box, which is the absolute box unless the entity has hit volumes; the
// hit-volume flags as linked are kept here in a dense array, and for such entities the absolute box
// and reach, the absolute box grown over both character boxes around the linked origin (a located
// trace's pre-test may use either). Traces see an entity as it was last linked, as linking is run
// again after every change that traces must see.
uint8_t svLinkedHitbox[GENTITY_COUNT];
struct sv_hitbox_record_t {
  vec3_t absmin;
  vec3_t absmax;
  vec3_t reachMins;
  vec3_t reachMaxs;
};
sv_hitbox_record_t svHitboxRecords[GENTITY_COUNT];

// The record a trace hands to the area walks; the walks see its first member.
struct sv_clip_t {
  cm_area_clip_t area;
  TraceExtents extents;            // the segment (box traces: of the box centre)
  float extentsEnd;                // room for the fourth lane of the extents' vector stores
  alignas(16) float sweepMins[4];  // the bounds of the segment, for a cheap reject before the slab test
  alignas(16) float sweepMaxs[4];
  const trace_skip_params_t *skip;
  int locational;
  const uint8_t *priority;
  vec3_t boxMins;  // box traces: minus the half size
  vec3_t boxMaxs;  // the half size
  int passEntityNum;
  int passOwnerNum;
  int passEntityNum1;  // sight tests: the second pass entity
#if defined(__SSE2__)
  cm_slab_t slab;  // the fast walks' visits: the slab test of the segment
#endif
};

sv_clip_t &Clip(cm_area_clip_t *area) { return *reinterpret_cast<sv_clip_t *>(area); }

int OwnerNum(const gentity *ent) { return ent->ownerNum.number ? ent->ownerNum.number - 1 : -1; }

const float *ClipAngles(const gentity *ent) { return ent->bmodel ? ent->currentAngles : kZero; }

cm_entity_link_t *AreaLink(int entnum) { return &sv.svEntities[entnum].link; }

int AreaEntityNumber(const cm_entity_link_t *link) {
  return static_cast<int>(reinterpret_cast<const sv_entity_t *>(link) - sv.svEntities);
}

void AreaShared(int entnum, int *contents, const float **absMin, const float **absMax) {
  const gentity *ent = SV_GentityNum(entnum);
  *contents = ent->contents;
  *absMin = ent->absmin;
  *absMax = ent->absmax;
}

const cm_area_entities_t kAreaAccess = {AreaLink, AreaEntityNumber, AreaShared};

void SnapAngles(float *angles) {
  for (int i = 0; i < 3; ++i) {
    const float r = std::round(angles[i]);
    const float d = angles[i] - r;
    if (d * d < 1e-6f) angles[i] = r;
  }
}

void CubeAround(const float *o, float r, float *mins, float *maxs) {
  for (int i = 0; i < 3; ++i) mins[i] = o[i] - r, maxs[i] = o[i] + r;
}

int PackSolid(const gentity *ent) {
  if (ent->bmodel) return SOLID_BRUSHMODEL;
  if (!(ent->contents & SOLID_PACKED_CONTENTS)) return 0;
  // Held in float before the conversion: a script's or map's bounds may lie past the int range,
  // or be no number at all.
  auto clamp = [](float v) { return !(v >= 1.0f) ? 1 : v >= 255.0f ? 255 : static_cast<int>(v); };
  return clamp(ent->maxs[0]) | (clamp(1.0f - ent->mins[2]) << 8) | (clamp(ent->maxs[2] + 32.0f) << 16);
}

// The absolute box of the entity were its origin o (its angles and bounds as they are).
void BoundsAt(const gentity *ent, const float *o, float *absmin, float *absmax) {
  const float *a = ent->currentAngles;
  if (ent->bmodel && (a[0] != 0.0f || a[2] != 0.0f)) {
    CubeAround(o, FloatSqrt(BoundsRadiusSquared(ent->mins, ent->maxs)), absmin, absmax);
  } else if (ent->bmodel && a[1] != 0.0f) {
    const float r = FloatSqrt(BoundsRadiusSquared2D(ent->mins, ent->maxs));
    for (int i = 0; i < 2; ++i) absmin[i] = o[i] - r, absmax[i] = o[i] + r;
    absmin[2] = o[2] + ent->mins[2];
    absmax[2] = o[2] + ent->maxs[2];
  } else if (ent->sentient) {
    Vec3Add(o, ent->mins, absmin);
    Vec3Add(o, ent->maxs, absmax);
  } else {
    CubeAround(o, FloatSqrt(BoundsRadiusSquared(ent->mins, ent->maxs)), absmin, absmax);
  }
  for (int i = 0; i < 3; ++i) absmin[i] -= 1.0f, absmax[i] += 1.0f;
}

void AbsoluteBounds(gentity *ent) { BoundsAt(ent, ent->currentOrigin, ent->absmin, ent->absmax); }

// The box the area tree holds the entity under at origin o, given its absolute box there.
void LinkBoxAt(const gentity *gEnt, const float *o, const float *absmin, const float *absmax, float *linkMins,
               float *linkMaxs) {
  Vec3Copy(absmin, linkMins);
  Vec3Copy(absmax, linkMaxs);
  if (gEnt->svFlags & SVF_HITBOX) {
    if (const DObj *obj = Com_GetServerDObj(gEnt->s.number)) {
      if (gEnt->svFlags & SVF_HITBOX_FIXED) {
        Vec3Add(o, character_box_other.mins, linkMins);
        Vec3Add(o, character_box_other.maxs, linkMaxs);
      } else {
        CubeAround(o, DObjGetRadius(obj), linkMins, linkMaxs);
      }
    }
  }
}

// A hit-volume entity's absolute box grown over both character boxes around origin o.
void ReachAt(const float *o, const float *absmin, const float *absmax, float *mins, float *maxs) {
  for (int i = 0; i < 3; ++i) {
    mins[i] = std::min({absmin[i], o[i] + character_box_client.mins[i], o[i] + character_box_other.mins[i]});
    maxs[i] = std::max({absmax[i], o[i] + character_box_client.maxs[i], o[i] + character_box_other.maxs[i]});
  }
}

void GrowBox(float *mins, float *maxs, const float *addMins, const float *addMaxs) {
  for (int i = 0; i < 3; ++i) mins[i] = std::min(mins[i], addMins[i]), maxs[i] = std::max(maxs[i], addMaxs[i]);
}

// Gathers the clusters the entity's absolute box touches; false when the box is in no leaf.
bool GatherClusters(const gentity *gEnt, sv_entity_t *ent) {
  uint16_t leafs[MAX_BOX_LEAFNUMS];
  int lastLeaf = 0;
  const int num = CM_BoxLeafnums(gEnt->absmin, gEnt->absmax, leafs, &lastLeaf);
  if (!num) return false;
  for (int i = 0; i < num; ++i) {
    const int cluster = cm.leafs[leafs[i]].cluster;
    if (cluster == -1) continue;
    ent->clusternums[ent->numClusters++] = cluster;
    if (ent->numClusters == SV_MAX_ENTITY_CLUSTERS) {
      if (i + 1 < num) ent->lastCluster = cm.leafs[lastLeaf].cluster;
      break;
    }
  }
  return true;
}

// True when the segment's bounds miss the box: the segment cannot reach it. Bitwise, without a
// branch per axis: most boxes the walks hand over are missed, on no predictable axis.
bool SweepMisses(const sv_clip_t &clip, const float *mins, const float *maxs) {
  return (clip.sweepMins[0] > maxs[0]) | (clip.sweepMaxs[0] < mins[0]) | (clip.sweepMins[1] > maxs[1]) |
         (clip.sweepMaxs[1] < mins[1]) | (clip.sweepMins[2] > maxs[2]) | (clip.sweepMaxs[2] < mins[2]);
}

// The fast walks' test of the box lo..hi: the collision world's slab test (CM_TraceBox), the three
// axes side by side where the machine has them. lo and hi are read as four floats (the fourth is
// any float after the three); the plain walks call the collision world's test.
bool SlabMisses(const sv_clip_t &clip, const float *lo, const float *hi, float fraction) {
#if defined(__SSE2__)
  return CM_SlabMisses(clip.slab, clip.extents, _mm_loadu_ps(lo), _mm_loadu_ps(hi), fraction);
#else
  return SweepMisses(clip, lo, hi) || CM_TraceBox(&clip.extents, lo, hi, fraction);
#endif
}

// Into an entity's frame: the point relative to its origin, turned by its angles.
void ToEntityFrame(const float *point, const float *origin, const float (*axis)[3], float *out) {
  vec3_t rel;
  Vec3Sub(point, origin, rel);
  for (int i = 0; i < 3; ++i) out[i] = Vec3Dot(rel, axis[i]);
}

// Whether the located trace of the entity goes to its animated model's hit volumes.
DObj *HitVolumeModel(const sv_clip_t &clip, const gentity *touch, int entnum) {
  if (!clip.locational || !(touch->svFlags & SVF_HITBOX)) return nullptr;
  if (!clip.priority && (touch->svFlags & SVF_HITBOX_FIXED)) return nullptr;
  return Com_GetServerDObj(entnum);
}

void CharacterBox(const gentity *touch, float *mins, float *maxs) {
  const character_box_t &box = touch->client ? character_box_client : character_box_other;
  Vec3Add(touch->currentOrigin, box.mins, mins);
  Vec3Add(touch->currentOrigin, box.maxs, maxs);
}

void RecordForTraces(const gentity *ent) {
  const int hitbox = ent->svFlags & SVF_HITBOX;
  svLinkedHitbox[ent->s.number] = static_cast<uint8_t>(hitbox);
  if (!hitbox) return;
  sv_hitbox_record_t &r = svHitboxRecords[ent->s.number];
  Vec3Copy(ent->absmin, r.absmin);
  Vec3Copy(ent->absmax, r.absmax);
  ReachAt(ent->currentOrigin, ent->absmin, ent->absmax, r.reachMins, r.reachMaxs);
}

// Into the area tree under the link box of its current place (the absolute box already taken).
void LinkIntoArea(gentity *gEnt, sv_entity_t *ent) {
  gEnt->linked = 1;
  if (!gEnt->contents) {
    CM_UnlinkEntity(&ent->link);
    return;
  }
  const int clipHandle = SV_ClipHandleForEntity(gEnt);
  vec3_t linkMins, linkMaxs;
  LinkBoxAt(gEnt, gEnt->currentOrigin, gEnt->absmin, gEnt->absmax, linkMins, linkMaxs);
  RecordForTraces(gEnt);
  if (svLinkedHitbox[gEnt->s.number]) {
    // The walks' group rejects see the reach of the hit volumes' pre-tests, and every contents bit:
    // a located trace tests the entity's contents, not the link contents.
    const sv_hitbox_record_t &r = svHitboxRecords[gEnt->s.number];
    CM_LinkEntity(&ent->link, clipHandle, linkMins, linkMaxs, r.reachMins, r.reachMaxs, -1);
  } else {
    CM_LinkEntity(&ent->link, clipHandle, linkMins, linkMaxs);
  }
}

// Traces the segment against the entity's hit volumes in its own frame; the result is in the
// instance's frame (the axis turns it back).
DObjTrace_s TraceHitVolumes(const sv_clip_t &clip, gentity *touch, DObj *obj, float (*axis)[3]) {
  AnglesToAxis(touch->currentAngles, axis);
  vec3_t localStart, localEnd;
  ToEntityFrame(clip.extents.start, touch->currentOrigin, axis, localStart);
  ToEntityFrame(clip.extents.end, touch->currentOrigin, axis, localEnd);
  uint32_t bones[4];
  const bool radius = (touch->svFlags & SVF_HITBOX_RADIUS) != 0;
  if (radius) DObjGetSurfaceTraceBones(obj, clip.area.contentmask, bones);
  else DObjGetTraceBones(obj, bones);
  // Server instances keep no skeleton between traces: the asked bones are posed into a buffer of
  // this trace alone.
  dobj_anim_mat_t mats[DOBJ_MAX_PARTS];
  DObjClearSkeleton(obj);
  obj->boneMats = mats;
  sv_gameHooks.updateEntityControllers(touch, bones);
  DObjTrace_s t = {};
  t.fraction = 1.0f;
  t.localBoneIndex = 254;
  // Most segments that reach here pass the body by: no skeleton for those.
  if (!radius && DObjHitVolumesOutOfReach(obj, bones, localStart, localEnd)) {
    DObjClearSkeleton(obj);
    return t;
  }
  DObjCalcSkel(obj, bones);
  if (radius) DObjTraceLineSurfaces(&t, obj, localStart, localEnd, clip.area.contentmask);
  else DObjTraceLine(obj, localStart, localEnd, clip.priority, &t);
  DObjClearSkeleton(obj);
  return t;
}

bool PointSkips(const trace_skip_params_t *skip, int entnum, const gentity *touch) {
  if (!skip || skip->baseEntity == ENTITYNUM_NONE) return false;
  const int base = skip->baseEntity, parent = skip->parentEntity;
  if (skip->skipSelf && entnum == base) return true;
  if (skip->skipParent && entnum == parent) return true;
  const int owner = OwnerNum(touch);
  if (owner < 0) return false;
  if (skip->skipSiblings && owner == parent && entnum != base) return true;
  return skip->skipChildren && owner == base;
}

bool SightSkips(const sv_clip_t &clip, int entnum, const gentity *touch) {
  const int owner = OwnerNum(touch);
  for (int pass : {clip.passEntityNum, clip.passEntityNum1})
    if (pass != ENTITYNUM_NONE && (entnum == pass || owner == pass)) return true;
  return false;
}

// ---- per-entity clips called by the area walks ----

// A non-brush entity's clip model is its box: the fast walks trace it as such (CM_TraceUnturnedBoxModel,
// the same result as the temporary box model); the plain walks go through the clip handle.
void TraceClipModel(trace_t *results, const sv_clip_t &clip, const gentity *touch, bool boxModelDirect) {
  if (boxModelDirect && !touch->bmodel) {
    CM_TraceUnturnedBoxModel(results, clip.extents.start, clip.extents.end, clip.boxMins, clip.boxMaxs, touch->mins,
                             touch->maxs, touch->contents, clip.area.contentmask, touch->currentOrigin);
    return;
  }
  CM_TransformedBoxTrace(results, clip.extents.start, clip.extents.end, clip.boxMins, clip.boxMaxs,
                         SV_ClipHandleForEntity(touch), clip.area.contentmask, touch->currentOrigin, ClipAngles(touch));
}

// The point trace's clip of one entity; linkContents are the entity's link contents. The fast walks
// (boxModelDirect) trace a non-brush entity's box directly and test its absolute box side by side.
void ClipTraceToEntity(cm_area_clip_t *area, int entnum, int linkContents, bool boxModelDirect) {
  sv_clip_t &clip = Clip(area);
  trace_t *results = area->trace;
  gentity *touch = SV_GentityNum(entnum);
  if (!(touch->contents & area->contentmask)) return;
  // A trace that is not located only tests the absolute box first: reject on it at once.
  if (!clip.locational && SweepMisses(clip, touch->absmin, touch->absmax)) return;
  if (PointSkips(clip.skip, entnum, touch)) return;
  if (DObj *obj = HitVolumeModel(clip, touch, entnum)) {
    vec3_t mins, maxs;
    if (touch->svFlags & SVF_HITBOX_RADIUS) {
      if (!DObjHasContents(obj, area->contentmask)) return;
      Vec3Copy(touch->absmin, mins);
      Vec3Copy(touch->absmax, maxs);
    } else {
      CharacterBox(touch, mins, maxs);
    }
    if (CM_TraceBox(&clip.extents, mins, maxs, results->fraction)) return;
    float axis[3][3];
    const DObjTrace_s t = TraceHitVolumes(clip, touch, obj, axis);
    if (t.fraction >= results->fraction) return;
    results->fraction = t.fraction;
    for (int i = 0; i < 3; ++i)
      results->normal[i] = t.normal[0] * axis[0][i] + t.normal[1] * axis[1][i] + t.normal[2] * axis[2][i];
    results->surfaceFlags = t.surfaceFlags;
    results->modelIndex = t.modelIndex;
    results->partName = t.partName;
    results->partBone = t.localBoneIndex;
    results->partGroup = t.partGroup;
    results->walkable = results->normal[2] >= 0.7f;
    results->hitType = TRACE_HITTYPE_ENTITY;
    results->hitId = static_cast<uint16_t>(entnum);
    results->contents = touch->contents;
    results->material = nullptr;
    return;
  }
  if (!touch->bmodel && touch->s.eType == ET_SCRIPTMOVER) return;
  if (!(linkContents & area->contentmask)) return;
  if (boxModelDirect ? SlabMisses(clip, touch->absmin, touch->absmax, results->fraction)
                     : SweepMisses(clip, touch->absmin, touch->absmax) ||
                           CM_TraceBox(&clip.extents, touch->absmin, touch->absmax, results->fraction))
    return;
  const float oldFraction = results->fraction;
  TraceClipModel(results, clip, touch, boxModelDirect);
  if (results->fraction >= oldFraction) return;
  results->modelIndex = results->partName = results->partBone = results->partGroup = 0;
  results->hitType = TRACE_HITTYPE_ENTITY;
  results->hitId = static_cast<uint16_t>(entnum);
  results->contents = touch->contents;
  results->material = nullptr;
}

void SV_ClipTraceToEntity(cm_area_clip_t *area, int entnum) {
  ClipTraceToEntity(area, entnum, sv.svEntities[entnum].link.linkContents, false);
}

void ClipMoveToEntity(cm_area_clip_t *area, int entnum, bool boxModelDirect) {
  sv_clip_t &clip = Clip(area);
  trace_t *results = area->trace;
  gentity *touch = SV_GentityNum(entnum);
  if (!(touch->contents & area->contentmask)) return;
  float mins[4] = {}, maxs[4] = {};  // the fourth float for the side-by-side test
  Vec3Sub(touch->absmin, clip.boxMaxs, mins);
  Vec3Add(touch->absmax, clip.boxMaxs, maxs);
  if (SweepMisses(clip, mins, maxs)) return;
  if (clip.passEntityNum != ENTITYNUM_NONE) {
    if (entnum == clip.passEntityNum) return;
    const int owner = OwnerNum(touch);
    if (owner >= 0 && (owner == clip.passEntityNum || owner == clip.passOwnerNum)) return;
  }
  if (boxModelDirect ? SlabMisses(clip, mins, maxs, results->fraction)
                     : CM_TraceBox(&clip.extents, mins, maxs, results->fraction))
    return;
  const float oldFraction = results->fraction;
  if (BG_EntityUsesModelCollision(&touch->s) && Com_GetServerDObj(entnum)) {
    // An entity whose model has no collision map, or no contents in the mask, is passed over; the
    // first model's collision map is the asset database's record, which the collision world's
    // temporary model cannot take yet, so an entity with one is passed over too.
    return;
  }
  if (!touch->bmodel && touch->s.eType == ET_SCRIPTMOVER) return;
  TraceClipModel(results, clip, touch, boxModelDirect);
  if (results->fraction < oldFraction) {
    results->hitType = TRACE_HITTYPE_ENTITY;
    results->hitId = static_cast<uint16_t>(entnum);
  }
}

void SV_ClipMoveToEntity(cm_area_clip_t *area, int entnum) { ClipMoveToEntity(area, entnum, false); }

int SV_ClipSightToEntity(cm_area_clip_t *area, int entnum) {
  sv_clip_t &clip = Clip(area);
  const gentity *touch = SV_GentityNum(entnum);
  if (!(touch->contents & area->contentmask) || SightSkips(clip, entnum, touch)) return 0;
  return CM_TransformedBoxSightTrace(0, clip.extents.start, clip.extents.end, clip.boxMins, clip.boxMaxs,
                                     SV_ClipHandleForEntity(touch), area->contentmask, touch->currentOrigin,
                                     ClipAngles(touch))
             ? -1
             : 0;
}

int SV_PointSightToEntity(cm_area_clip_t *area, int entnum) {
  sv_clip_t &clip = Clip(area);
  gentity *touch = SV_GentityNum(entnum);
  if (!(touch->contents & area->contentmask) || SightSkips(clip, entnum, touch)) return 0;
  if (DObj *obj = HitVolumeModel(clip, touch, entnum)) {
    vec3_t mins, maxs;
    if (touch->svFlags & SVF_HITBOX_RADIUS) {
      if (!DObjHasContents(obj, area->contentmask)) return 0;
      CubeAround(touch->currentOrigin, DObjGetRadius(obj), mins, maxs);
    } else {
      CharacterBox(touch, mins, maxs);
    }
    if (CM_TraceBox(&clip.extents, mins, maxs, 1.0f)) return 0;
    float axis[3][3];
    return TraceHitVolumes(clip, touch, obj, axis).fraction < 1.0f ? -1 : 0;
  }
  if (!touch->bmodel && touch->s.eType == ET_SCRIPTMOVER) return 0;
  return CM_TransformedBoxSightTrace(0, clip.extents.start, clip.extents.end, kZero, kZero,
                                     SV_ClipHandleForEntity(touch), area->contentmask, touch->currentOrigin,
                                     ClipAngles(touch))
             ? -1
             : 0;
}

// The walks' visits of the entities their group tests passed (which for an entity without hit
// volumes were the link box and contents tests the per-entity clips make first): a located trace's
// hit-volume entity is passed over when the segment's bounds miss its pre-tests' boxes, before its
// record is read; the rest go to the per-entity clips, called directly.
struct PointTraceVisit {
  sv_clip_t *clip;
  void operator()(int entnum, const cm_area_link_t &link) const {
    if (const int hitbox = svLinkedHitbox[entnum]) {
      const sv_hitbox_record_t &r = svHitboxRecords[entnum];
      if (hitbox & SVF_HITBOX_FIXED ? SweepMisses(*clip, r.reachMins, r.reachMaxs)
                                    : SweepMisses(*clip, r.absmin, r.absmax))
        return;
    }
    ClipTraceToEntity(&clip->area, entnum, link.linkContents, true);
  }
};

struct MoveTraceVisit {
  sv_clip_t *clip;
  void operator()(int entnum, const cm_area_link_t &) const { ClipMoveToEntity(&clip->area, entnum, true); }
};

// The end of the walk for a trace the world already stopped at fraction: a little past the stop
// (kWalkPastStop units), as an entity reached only beyond the stop can never be hit first. Both
// per-entity tests refuse every entity whose box the trace reaches only beyond the current
// fraction, and an entity the shortened walk leaves out lies wholly past a split that the walk no
// longer reaches, so more than a unit past the stop; which entities the walk visits, and in what
// order, is otherwise the same, and so is every result.
constexpr float kWalkPastStop = 2.0f;
#if defined(__SSE2__)
// From the segment's ends as vectors (fourth lanes 0), its length and the share of it past a stop
// (kWalkPastStop over the length, made with the segment), without a branch on the fraction, which
// no predictor knows: the same numbers as the scalar form's.
__m128 WalkEndForFraction(__m128 start, __m128 end, float len, float pastStop, float fraction) {
  const __m128 length = _mm_set_ss(len), frac = _mm_set_ss(fraction), one = _mm_set_ss(1.0f);
  const __m128 f = _mm_add_ss(frac, _mm_set_ss(pastStop));
  const __m128 whole =
      _mm_or_ps(_mm_or_ps(_mm_cmpge_ss(frac, one), _mm_cmple_ss(length, _mm_setzero_ps())), _mm_cmpge_ss(f, one));
  const __m128 p2 = _mm_or_ps(end, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
  const __m128 lerp = _mm_add_ps(start, _mm_mul_ps(_mm_shuffle_ps(f, f, 0), _mm_sub_ps(p2, start)));
  const __m128 keep = _mm_shuffle_ps(whole, whole, 0);
  return _mm_or_ps(_mm_and_ps(keep, p2), _mm_andnot_ps(keep, lerp));
}
#else
void WalkEndForFraction(const float *p1, const float *p2, float fraction, float *out) {
  Vec4Copy(p2, out);
  if (fraction >= 1.0f) return;
  vec3_t delta;
  Vec3Sub(p2, p1, delta);
  const float length = Vec3Length(delta);
  if (length <= 0.0f) return;
  const float f = fraction + kWalkPastStop / length;
  if (f >= 1.0f) return;
  Lerp4(p1, p2, f, out);
}
#endif

bool IsPointBox(const float *mins, const float *maxs) {
  return (maxs[0] - mins[0]) + (maxs[1] - mins[1]) + (maxs[2] - mins[2]) == 0.0f;
}

void SetupSegment(sv_clip_t *clip, const float *start, const float *end) {
  Vec3Copy(start, clip->extents.start);
  Vec3Copy(end, clip->extents.end);
  CM_CalcTraceInvDelta(&clip->extents);
  for (int i = 0; i < 3; ++i) {
    clip->sweepMins[i] = start[i] < end[i] ? start[i] : end[i];
    clip->sweepMaxs[i] = start[i] < end[i] ? end[i] : start[i];
  }
}

// A box trace's record: the box re-centred on its middle, with the half size plus 1 for the walk.
void SetupBox(sv_clip_t *clip, const float *start, const float *mins, const float *maxs, const float *end) {
  vec3_t offset, s, e;
  for (int i = 0; i < 3; ++i) {
    const float half = (maxs[i] - mins[i]) * 0.5f;
    offset[i] = (maxs[i] + mins[i]) * 0.5f;
    clip->boxMins[i] = -half;
    clip->boxMaxs[i] = half;
    clip->area.extents[i] = half + 1.0f;
  }
  Vec3Add(start, offset, s);
  Vec3Add(end, offset, e);
  SetupSegment(clip, s, e);
}

// The fast walks' segment (of the box's centre) with its reciprocals, the half size, and the share
// of the segment the walk runs on past a stop, made before the world trace: its divisions and root
// then run while the world is traced.
struct sv_segment_t {
#if defined(__SSE2__)
  __m128 start, end, invDelta, half;
#endif
  float length, pastStop;
};

// The fast walks' records besides the clip record: the group tests' and where the walk runs.
struct sv_fast_walk_t {
  cm_area_lane_test_t lanes;
  alignas(16) float p1[4];
  alignas(16) float p2[4];  // the walk's end for the trace's fraction
};

#if defined(__SSE2__)
void MakeFastSegment(bool point, const float *start, const float *mins, const float *maxs, const float *end,
                     sv_segment_t *seg) {
  const auto load = [](const float *v) { return _mm_setr_ps(v[0], v[1], v[2], 0.0f); };
  __m128 s = load(start), e = load(end), half = _mm_setzero_ps();
  if (!point) {
    const __m128 lo = load(mins), hi = load(maxs);
    half = _mm_mul_ps(_mm_sub_ps(hi, lo), _mm_set1_ps(0.5f));
    const __m128 offset = _mm_mul_ps(_mm_add_ps(hi, lo), _mm_set1_ps(0.5f));
    s = _mm_add_ps(s, offset);
    e = _mm_add_ps(e, offset);
  }
  seg->start = s;
  seg->end = e;
  seg->half = half;
  seg->invDelta = CM_InvDelta(s, e);
  seg->length = CM_SegmentLength(s, e);
  seg->pastStop = kWalkPastStop / seg->length;
}
#endif

// The clip record's segment and box and the fast walks' records.
void SetupFastWalk(sv_clip_t *clip, bool point, const float *start, const float *mins, const float *maxs,
                   const float *end, const sv_segment_t &seg, sv_fast_walk_t *walk) {
  const float fraction = clip->area.trace->fraction;
#if defined(__SSE2__)
  (void)start, (void)mins, (void)maxs, (void)end;
  const __m128 s = seg.start, e = seg.end, inv = seg.invDelta, half = seg.half;
  if (!point) {
    alignas(16) float halves[4], grown[4];
    _mm_store_ps(halves, half);
    _mm_store_ps(grown, _mm_add_ps(half, _mm_set1_ps(1.0f)));
    for (int i = 0; i < 3; ++i) clip->boxMins[i] = -halves[i], clip->boxMaxs[i] = halves[i];
    Vec3Copy(grown, clip->area.extents);
  }
  // Each store's fourth lane is overwritten by the next or falls in the room after the segment.
  _mm_storeu_ps(clip->extents.start, s);
  _mm_storeu_ps(clip->extents.end, e);
  _mm_storeu_ps(clip->extents.invDelta, inv);
  _mm_store_ps(clip->sweepMins, _mm_min_ps(s, e));
  _mm_store_ps(clip->sweepMaxs, _mm_max_ps(e, s));
  CM_SetupSlab(&clip->slab, s, e, inv);
  CM_SetupLaneTest(&walk->lanes, s, e, inv, point ? nullptr : &half, clip->area.contentmask);
  _mm_store_ps(walk->p1, s);
  _mm_store_ps(walk->p2, WalkEndForFraction(s, e, seg.length, seg.pastStop, fraction));
#else
  (void)seg;
  if (point) SetupSegment(clip, start, end);
  else SetupBox(clip, start, mins, maxs, end);
  const float *s = clip->extents.start, *e = clip->extents.end;
  const float p2[4] = {e[0], e[1], e[2], 1.0f};
  Vec3Copy(s, walk->p1);
  walk->p1[3] = 0.0f;
  WalkEndForFraction(walk->p1, p2, fraction, walk->p2);
  CM_SetupLaneTest(&walk->lanes, clip->extents, point ? nullptr : clip->boxMaxs, clip->area.contentmask);
#endif
}

void SetupSight(sv_clip_t *clip, int pass0, int pass1, int contentmask, int locational) {
  *clip = sv_clip_t();
  clip->area.contentmask = contentmask;
  clip->passEntityNum = pass0;
  clip->passEntityNum1 = pass1;
  clip->locational = locational;
}

int SightWalk(sv_clip_t *clip, const float *start, const float *mins, const float *maxs, const float *end) {
  if (IsPointBox(mins, maxs)) {
    SetupSegment(clip, start, end);
    const auto visit = [clip](int entnum) { return SV_PointSightToEntity(&clip->area, entnum); };
    return CM_SightTraceToAreaEntitiesWith(visit, clip->area.contentmask, 1, start, end);
  }
  SetupBox(clip, start, mins, maxs, end);
  const auto visit = [clip](int entnum) { return SV_ClipSightToEntity(&clip->area, entnum); };
  return CM_ClipToAreaEntitiesWith(visit, clip->area.contentmask, clip->area.extents, 1, clip->extents.start,
                                   clip->extents.end);
}

}  // namespace

void SV_InitAreaEntities() { CM_SetAreaEntities(&kAreaAccess); }

void SV_ClearWorld() {
  memset(sv.svEntities, 0, sizeof(sv.svEntities));
  memset(svLinkedHitbox, 0, sizeof(svLinkedHitbox));
  CM_InitAreaTree();
}

void SV_LocateGameData(gentity *gEnts, int numGEntities, int sizeofGEntity, gclient_t *clients, int sizeofGameClient) {
  sv.gentities = gEnts;
  sv.gentitySize = sizeofGEntity;
  sv.num_entities = numGEntities;
  sv.gameClients = clients;
  sv.gameClientSize = sizeofGameClient;
}

gentity *SV_GentityNum(int num) {
  return reinterpret_cast<gentity *>(reinterpret_cast<uint8_t *>(sv.gentities) +
                                     static_cast<ptrdiff_t>(sv.gentitySize) * num);
}

sv_entity_t *SV_SvEntityForGentity(const gentity *gEnt) {
  if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= GENTITY_COUNT)
    Com_Error(ERR_DROP,
              "\x15"
              "SV_SvEntityForGentity: bad gEnt %d",
              gEnt ? gEnt->s.number : 0);
  return &sv.svEntities[gEnt->s.number];
}

gentity *SV_GEntityForSvEntity(const sv_entity_t *svEnt) {
  return SV_GentityNum(static_cast<int>(svEnt - sv.svEntities));
}

int SV_ClipHandleForEntity(const gentity *ent) {
  if (ent->bmodel) return ent->s.index;
  return CM_TempBoxModel(ent->mins, ent->maxs, ent->contents);
}

void SV_UnlinkEntity(gentity *gEnt) {
  sv_entity_t *ent = SV_SvEntityForGentity(gEnt);
  gEnt->linked = 0;
  CM_UnlinkEntity(&ent->link);
}

void SV_LinkEntity(gentity *gEnt) {
  sv_entity_t *ent = SV_SvEntityForGentity(gEnt);
  gEnt->s.solid = PackSolid(gEnt);
  SnapAngles(gEnt->currentAngles);
  AbsoluteBounds(gEnt);
  ent->numClusters = 0;
  ent->lastCluster = 0;
  if (!(gEnt->svFlags & SVF_NO_CLUSTERS) && !GatherClusters(gEnt, ent)) {
    CM_UnlinkEntity(&ent->link);
    return;
  }
  LinkIntoArea(gEnt, ent);
}

namespace {

// Without hit volumes a trace hits the entity's own box at its origin alone.
bool PlainTraceBox(const gentity *ent) { return !ent->bmodel && !(ent->svFlags & SVF_HITBOX); }

}  // namespace

void SV_RelinkMovedEntity(gentity *gEnt) {
  // Only a linked entity keeps its clusters; a box always lies in some leaf of a loaded map, so
  // gathering them could not have unlinked it.
  if (!gEnt->linked || !cm.nodes) {
    SV_UnlinkEntity(gEnt);
    SV_LinkEntity(gEnt);
    return;
  }
  sv_entity_t *ent = SV_SvEntityForGentity(gEnt);
  gEnt->s.solid = PackSolid(gEnt);
  SnapAngles(gEnt->currentAngles);
  AbsoluteBounds(gEnt);
  LinkIntoArea(gEnt, ent);
}

void SV_GetEntityTraceBox(const gentity *gEnt, float *nowMins, float *nowMaxs, float *relMins, float *relMaxs) {
  if (PlainTraceBox(gEnt)) {
    Vec3Add(gEnt->currentOrigin, gEnt->mins, nowMins);
    Vec3Add(gEnt->currentOrigin, gEnt->maxs, nowMaxs);
    Vec3Copy(gEnt->mins, relMins);
    Vec3Copy(gEnt->maxs, relMaxs);
    return;
  }
  const sv_entity_t *ent = SV_SvEntityForGentity(gEnt);
  const int number = gEnt->s.number;
  Vec3Copy(gEnt->absmin, nowMins);
  Vec3Copy(gEnt->absmax, nowMaxs);
  if (ent->link.areaNode) GrowBox(nowMins, nowMaxs, ent->link.linkMins, ent->link.linkMaxs);
  if (svLinkedHitbox[number])
    GrowBox(nowMins, nowMaxs, svHitboxRecords[number].reachMins, svHitboxRecords[number].reachMaxs);
  const float zero[3] = {0, 0, 0};
  vec3_t absmin, absmax, box[2];
  BoundsAt(gEnt, zero, absmin, absmax);
  LinkBoxAt(gEnt, zero, absmin, absmax, relMins, relMaxs);
  GrowBox(relMins, relMaxs, absmin, absmax);
  ReachAt(zero, absmin, absmax, box[0], box[1]);
  GrowBox(relMins, relMaxs, box[0], box[1]);
}

namespace {

// Room for rounding between a shot's corridor, the bounds and an interpolated origin.
constexpr float kReachMargin = 1.0f;
// A segment that moves less than this along an axis is taken as still on it (the margin covers it).
constexpr float kStillExtent = 1e-6f;

// A shot's segment for box tests: start, the inverse of its extent per axis, how far boxes grow,
// and the axes along which it stays still (all bits set; their inverse is 0).
struct reach_segment_t {
  alignas(16) float start[4];
  alignas(16) float inverse[4];
  alignas(16) float grow[4];
  alignas(16) uint32_t still[4];
};

reach_segment_t ReachSegment(const float *start, const float *end, const float *halfSize) {
  reach_segment_t s{};
  for (int k = 0; k < 3; ++k) {
    const float d = end[k] - start[k];
    const bool still = std::fabs(d) < kStillExtent;
    s.start[k] = start[k];
    s.inverse[k] = still ? 0.0f : 1.0f / d;
    s.grow[k] = halfSize[k] + kReachMargin;
    s.still[k] = still ? ~uint32_t{0} : 0;
  }
  return s;
}

// The side of a box spanning the two origins and the archived side, grown by the own side; not a
// number where either origin is not finite (the box test then counts it as reached).
float LowerSide(float player, float entity, float archived, float own) {
  return std::min(std::min(player, entity), archived) + ((player - player) + (entity - entity)) + own;
}
float UpperSide(float player, float entity, float archived, float own) {
  return std::max(std::max(player, entity), archived) + ((player - player) + (entity - entity)) + own;
}

// The lower and upper of two sides; not a number when either is not.
float Lower(float a, float b) { return a != a || b != b ? a + b : std::min(a, b); }
float Upper(float a, float b) { return a != a || b != b ? a + b : std::max(a, b); }

// Whether the segment, grown, meets the box (slab test), or the box is not one (a side not a
// number, or a lower side above the upper).
#if defined(__SSE2__)
bool SegmentMeetsBox(const reach_segment_t &s, __m128 lo, __m128 hi) {
  const __m128 grow = _mm_load_ps(s.grow), start = _mm_load_ps(s.start), inverse = _mm_load_ps(s.inverse);
  const __m128 still = _mm_load_ps(reinterpret_cast<const float *>(s.still));
  lo = _mm_sub_ps(lo, grow);
  hi = _mm_add_ps(hi, grow);
  if (_mm_movemask_ps(_mm_cmpnle_ps(lo, hi)) & 7) return true;
  // Along a still axis the start lies within the box, and the axis leaves [0, 1] whole.
  if (_mm_movemask_ps(_mm_and_ps(still, _mm_or_ps(_mm_cmplt_ps(start, lo), _mm_cmpgt_ps(start, hi)))) & 7)
    return false;
  const __m128 t0 = _mm_mul_ps(_mm_sub_ps(lo, start), inverse), t1 = _mm_mul_ps(_mm_sub_ps(hi, start), inverse);
  const __m128 near = _mm_andnot_ps(still, _mm_min_ps(t0, t1));
  const __m128 far = _mm_or_ps(_mm_andnot_ps(still, _mm_max_ps(t0, t1)), _mm_and_ps(still, _mm_set1_ps(1.0f)));
  // The three axes' intervals and [0, 1] overlap.
  __m128 enter = _mm_max_ss(_mm_setzero_ps(), near), leave = _mm_min_ss(_mm_set_ss(1.0f), far);
  enter = _mm_max_ss(enter, _mm_shuffle_ps(near, near, _MM_SHUFFLE(1, 1, 1, 1)));
  enter = _mm_max_ss(enter, _mm_shuffle_ps(near, near, _MM_SHUFFLE(2, 2, 2, 2)));
  leave = _mm_min_ss(leave, _mm_shuffle_ps(far, far, _MM_SHUFFLE(1, 1, 1, 1)));
  leave = _mm_min_ss(leave, _mm_shuffle_ps(far, far, _MM_SHUFFLE(2, 2, 2, 2)));
  return _mm_comile_ss(enter, leave);
}

// Three floats read with the one after them in the same record, whose lane is cleared (it may
// hold any bits).
__m128 LoadSides(const float *v) {
  return _mm_and_ps(_mm_loadu_ps(v), _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
}
#endif

bool SegmentMeetsBox(const reach_segment_t &s, const float *lo, const float *hi) {
#if defined(__SSE2__)
  const float l[4] = {lo[0], lo[1], lo[2], 0.0f}, h[4] = {hi[0], hi[1], hi[2], 0.0f};
  return SegmentMeetsBox(s, _mm_loadu_ps(l), _mm_loadu_ps(h));
#else
  float enter = 0.0f, leave = 1.0f;
  bool inside = true;
  for (int k = 0; k < 3; ++k) {
    const float l = lo[k] - s.grow[k], h = hi[k] + s.grow[k];
    if (!(l <= h)) return true;
    if (s.still[k]) {
      inside = inside && l <= s.start[k] && s.start[k] <= h;
      continue;
    }
    const float t0 = (l - s.start[k]) * s.inverse[k], t1 = (h - s.start[k]) * s.inverse[k];
    enter = std::max(enter, std::min(t0, t1));
    leave = std::min(leave, std::max(t0, t1));
  }
  return inside && enter <= leave;
#endif
}

// A plain player's box: where its own box about its player state's, entity's or archived origins
// lies.
bool PlainPlayerMeets(const reach_segment_t &s, const float *player, const gentity *ent, const float *archivedMins,
                      const float *archivedMaxs) {
#if defined(__SSE2__)
  const __m128 o = LoadSides(player), c = LoadSides(ent->currentOrigin);
  const __m128 unknown = _mm_add_ps(_mm_sub_ps(o, o), _mm_sub_ps(c, c));
  const __m128 lo = _mm_min_ps(_mm_min_ps(o, c), _mm_load_ps(archivedMins));
  const __m128 hi = _mm_max_ps(_mm_max_ps(o, c), _mm_load_ps(archivedMaxs));
  return SegmentMeetsBox(s, _mm_add_ps(_mm_add_ps(lo, unknown), LoadSides(ent->mins)),
                         _mm_add_ps(_mm_add_ps(hi, unknown), LoadSides(ent->maxs)));
#else
  float lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = LowerSide(player[k], ent->currentOrigin[k], archivedMins[k], ent->mins[k]);
    hi[k] = UpperSide(player[k], ent->currentOrigin[k], archivedMaxs[k], ent->maxs[k]);
  }
  return SegmentMeetsBox(s, lo, hi);
#endif
}

// The fields read four floats at a time have a float of their record after them.
static_assert(offsetof(gentity, currentOrigin) + 4 * sizeof(float) <= sizeof(gentity));
static_assert(offsetof(gentity, maxs) + 4 * sizeof(float) <= sizeof(gentity));
static_assert(offsetof(gentity, mins) + 4 * sizeof(float) <= sizeof(gentity));
static_assert(offsetof(gclient_t, ps) + offsetof(player_state_t, origin) + 4 * sizeof(float) <= sizeof(gclient_t));

}  // namespace

uint64_t SV_ClientsInReachOfSegment(const float *start, const float *end, const float *halfSize, int count) {
  count = std::clamp(count, 0, SV_MAX_CLIENTS);
  const uint64_t slots = count == SV_MAX_CLIENTS ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  const sv_position_bounds_t *archived = SV_ArchivedPositionBounds();
  if (!archived || !sv.gentities || !sv.gameClients) return slots;
  const reach_segment_t segment = ReachSegment(start, end, halfSize);
  // One box per player holding where it can be hit now and where, linked as it is, at any origin
  // a lookup gives (its player state's or the archive's). For a plain entity both are its own box
  // about an origin, so the box spans its entity's, player state's and archived origins.
  uint64_t reach = 0;
  const uint8_t *clients = reinterpret_cast<const uint8_t *>(sv.gameClients);
  for (int i = 0; i < count; ++i) {
    const gentity *ent = SV_GentityNum(i);
    const float *player =
        reinterpret_cast<const gclient_t *>(clients + static_cast<ptrdiff_t>(sv.gameClientSize) * i)->ps.origin;
    bool meets;
    if (!ent->linked) {
      meets = true;
    } else if (PlainTraceBox(ent)) {
      meets = PlainPlayerMeets(segment, player, ent, archived->mins[i], archived->maxs[i]);
    } else {
      float now[2][3], rel[2][3], lo[3], hi[3];
      SV_GetEntityTraceBox(ent, now[0], now[1], rel[0], rel[1]);
      for (int k = 0; k < 3; ++k) {
        const float o = player[k], c = ent->currentOrigin[k];
        lo[k] = Lower(LowerSide(o, c, archived->mins[i][k], rel[0][k]), now[0][k]);
        hi[k] = Upper(UpperSide(o, c, archived->maxs[i][k], rel[1][k]), now[1][k]);
      }
      meets = SegmentMeetsBox(segment, lo, hi);
    }
    reach |= static_cast<uint64_t>(meets) << i;
  }
  return reach;
}

void SV_SetupTraceSkipParams(trace_skip_params_t *params, int entityNum) {
  params->baseEntity = entityNum;
  params->parentEntity = -1;
  if (entityNum != ENTITYNUM_NONE) params->parentEntity = OwnerNum(SV_GentityNum(entityNum));
  params->skipSelf = 1;
  params->skipParent = 0;
  params->skipSiblings = 1;
  params->skipChildren = 1;
}

void SV_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
              const trace_skip_params_t *skip, int contentmask, int locational, const uint8_t *hitPriority,
              int staticModels, const cm_collision_item_t *worldItems, int worldItemCount) {
  memset(results, 0, sizeof(*results));
  results->fraction = 1.0f;
  results->partBone = 254;
  const bool point = IsPointBox(mins, maxs);
  // read once: the plain walks keep their own set-up, which the fast walks' must equal
  const bool fastWalks = sv_traceWalkRejects;
  sv_segment_t seg;
#if defined(__SSE2__)
  if (fastWalks) MakeFastSegment(point, start, mins, maxs, end, &seg);
#endif
  CM_BoxTrace(results, start, end, mins, maxs, CLIPHANDLE_WORLD, contentmask, worldItems, worldItemCount);
  if (results->fraction != 1.0f) {
    results->hitType = TRACE_HITTYPE_ENTITY;
    results->hitId = ENTITYNUM_WORLD;
  } else {
    results->hitType = TRACE_HITTYPE_NONE;
    results->hitId = 0;
  }
  if (results->fraction == 0.0f) return;
  // Every member a trace reads is set here or by the segment's setup: clearing the whole record
  // would cost as much as a walk through an empty tree.
  sv_clip_t clip;
  clip.area = {};
  clip.area.contentmask = contentmask;
  clip.area.trace = results;
  clip.skip = nullptr;
  clip.locational = 0;
  clip.priority = nullptr;
  clip.passEntityNum = clip.passEntityNum1 = ENTITYNUM_NONE;
  clip.passOwnerNum = -1;
  if (point) {
    Vec3Copy(kZero, clip.boxMins);
    Vec3Copy(kZero, clip.boxMaxs);
    if (staticModels) {
      CM_PointTraceStaticModels(start, end, contentmask, results);
      if (results->fraction == 0.0f) return;
    }
    clip.skip = skip;
    clip.locational = locational;
    clip.priority = hitPriority;
  } else {
    clip.passEntityNum = skip ? skip->baseEntity : ENTITYNUM_NONE;
    if (clip.passEntityNum != ENTITYNUM_NONE) clip.passOwnerNum = OwnerNum(SV_GentityNum(clip.passEntityNum));
  }
  if (!fastWalks) {
    // The plain walks keep the scalar set-up, which the fast walks' must equal.
    if (point) SetupSegment(&clip, start, end);
    else SetupBox(&clip, start, mins, maxs, end);
    const float *s = clip.extents.start, *e = clip.extents.end;
    const float p1[4] = {s[0], s[1], s[2], 0.0f};
    const float p2[4] = {e[0], e[1], e[2], 1.0f};
    if (point) {
      clip.area.traceEntity = SV_ClipTraceToEntity;
      CM_PointTraceToEntities_r(&clip.area, 1, p1, p2);
    } else {
      clip.area.traceEntity = SV_ClipMoveToEntity;
      CM_ClipMoveToEntities_r(&clip.area, 1, p1, p2);
    }
  } else if (cm_areaTree.nodes[1].entityContents & contentmask) {
    // (A tree holding nothing in the mask has no entity the clip would not pass over.)
    sv_fast_walk_t walk;
    SetupFastWalk(&clip, point, start, mins, maxs, end, seg, &walk);
    if (point)
      CM_PointTraceToEntitiesFromRoot(PointTraceVisit{&clip}, CM_ReachedEntities{&walk.lanes, results},
                                      contentmask, results, walk.p1, walk.p2);
    else
      CM_ClipMoveToEntitiesFromRoot(MoveTraceVisit{&clip}, CM_ReachedEntities{&walk.lanes, results}, contentmask,
                                    clip.area.extents, results, walk.p1, walk.p2);
  }
  if (point) DynEnt_ClipPointTrace(start, end, contentmask, results);
  else if (contentmask == DYNENT_MOVE_CONTENTS) DynEnt_ClipMoveTrace(start, end, mins, maxs, contentmask, results);
}

int SV_SightTrace(const float *start, const float *end, const float *mins, const float *maxs, int passEntityNum0,
                  int passEntityNum1, int contentmask, int locational, int staticModels) {
  if (CM_BoxSightTrace(0, start, end, mins, maxs, CLIPHANDLE_WORLD, contentmask)) return 0;
  if (staticModels && !CM_PointSightTraceStaticModels(start, end, contentmask)) return 0;
  sv_clip_t clip;
  SetupSight(&clip, passEntityNum0, passEntityNum1, contentmask, locational);
  return SightWalk(&clip, start, mins, maxs, end) ? 0 : 1;
}

void SV_SightTraceToResult(const float *start, const float *end, int *hitNum, const float *mins, const float *maxs,
                           int passEntityNum, int contentmask) {
  *hitNum = CM_BoxSightTrace(*hitNum, start, end, mins, maxs, CLIPHANDLE_WORLD, contentmask);
  if (*hitNum) return;
  sv_clip_t clip;
  SetupSight(&clip, passEntityNum, ENTITYNUM_NONE, contentmask, 0);
  *hitNum = SightWalk(&clip, start, mins, maxs, end);
}

int SV_SightTraceSkipEntities(const float *start, const float *end, const cm_collision_item_t *items, int itemCount,
                              int *hitNum, int passEntityNum0, int passEntityNum1, int contentmask) {
  *hitNum = CM_SightTraceThroughItems(start, end, *hitNum, contentmask, items, itemCount);
  // A blocked world stays blocked: the entity walk could only report the path clear again.
  if (*hitNum) return *hitNum;
  sv_clip_t clip;
  SetupSight(&clip, passEntityNum0, passEntityNum1, contentmask, 0);
  *hitNum = SightWalk(&clip, start, kZero, kZero, end);
  return *hitNum;
}

int SV_BoxTraceHitsEntity(const float *start, const float *end, const float *mins, const float *maxs, int entityNum,
                          int contentmask) {
  const gentity *touch = SV_GentityNum(entityNum);
  if (!(touch->contents & contentmask)) return 0;
  for (int i = 0; i < 3; ++i) {
    const float lo = (start[i] < end[i] ? start[i] : end[i]) + mins[i] - 1.0f;
    const float hi = (start[i] > end[i] ? start[i] : end[i]) + maxs[i] + 1.0f;
    if (lo > touch->absmax[i] || hi < touch->absmin[i]) return 0;
  }
  return CM_TransformedBoxSightTrace(0, start, end, mins, maxs, SV_ClipHandleForEntity(touch), contentmask,
                                     touch->currentOrigin, ClipAngles(touch))
             ? -1
             : 0;
}

int SV_PointContents(const float *p, int contentmask) {
  int contents = CM_PointContents(p, CLIPHANDLE_WORLD);
  int list[GENTITY_COUNT];
  cm_area_query_t query = {p, p, list, 0, GENTITY_COUNT, contentmask};
  CM_AreaEntities(&query);
  for (int i = 0; i < query.count; ++i) {
    if (list[i] == -1) continue;
    const gentity *hit = SV_GentityNum(list[i]);
    contents |= CM_TransformedPointContents(p, SV_ClipHandleForEntity(hit), hit->currentOrigin, hit->currentAngles);
  }
  return contents & contentmask;
}

int SV_BoxTouchesEntity(const gentity *ent, const float *mins, const float *maxs) {
  if (ent->svFlags & (SVF_CYLINDER | SVF_DISK)) {
    const float cx = (mins[0] + maxs[0]) * 0.5f, cy = (mins[1] + maxs[1]) * 0.5f;
    const float dx = cx - ent->currentOrigin[0], dy = cy - ent->currentOrigin[1];
    const float distSq = dx * dx + dy * dy;
    const float halfWidth = maxs[0] - cx;
    if (ent->svFlags & SVF_CYLINDER) {
      if (ent->currentOrigin[2] >= maxs[2] || mins[2] >= ent->currentOrigin[2] + ent->maxs[2]) return 0;
      const float reach = halfWidth + ent->maxs[0];
      return distSq < reach * reach ? 1 : 0;
    }
    // A disk of unlimited height: the box touches it when it lies within the radius (the trigger
    // keeps its radius plus 64 in maxs.x).
    const float reach = halfWidth + ent->maxs[0] - 64.0f;
    return distSq < reach * reach ? 1 : 0;
  }
  trace_t trace = {};
  trace.fraction = 1.0f;
  CM_TransformedBoxTrace(&trace, kZero, kZero, mins, maxs, SV_ClipHandleForEntity(ent), -1, ent->currentOrigin,
                         ent->currentAngles);
  return trace.startsolid ? 1 : 0;
}

int SV_IsEntityVisibleFromPoint(int entnum, const float *point) {
  const gentity *ent = SV_GentityNum(entnum);
  if (!ent->linked) return 0;
  if (ent->broadcastTime) return 1;
  if (ent->svFlags & SVF_NOT_SENT) return 0;
  if (ent->svFlags & (SVF_SEND_ALL | SVF_OBJECTIVE)) return 1;
  const sv_entity_t &svEnt = sv.svEntities[entnum];
  if (!svEnt.numClusters) return 0;
  const uint8_t *pvs = CM_ClusterVisibility(cm.leafs[CM_PointLeafnum(point)].cluster);
  auto seen = [pvs](int cluster) { return (pvs[cluster >> 3] >> (cluster & 7)) & 1; };
  bool visible = false;
  for (int i = 0; i < svEnt.numClusters && !visible; ++i) visible = seen(svEnt.clusternums[i]);
  if (!visible && svEnt.lastCluster) {
    for (int c = svEnt.clusternums[svEnt.numClusters - 1]; c <= svEnt.lastCluster && !visible; ++c) visible = seen(c);
  }
  if (!visible) return 0;
  if (sv_entityCullDistSq == M_FLT_MAX) return 1;
  return PointToBoxDistSqExceeds(point, ent->absmin, ent->absmax, sv_entityCullDistSq) ? 0 : 1;
}

float SV_DepthInWater(const float *point) {
  const float rendererHeight = R_GetWaterHeight(point);
  vec3_t start, end, hit;
  Vec3Copy(point, start);
  Vec3Copy(point, end);
  start[2] += 200.0f;
  end[2] -= 200.0f;
  // The collision world's hit-point trace tests the hit's contents, so water is asked for by its
  // contents on both masks.
  if (!CM_TraceWorldHitPoint(start, end, CONTENTS_WATER, CONTENTS_WATER, hit, nullptr)) return rendererHeight;
  start[2] = point[2] + 5.0f;
  vec3_t blocked;
  float fraction = 1.0f;
  CM_TraceWorldHitPoint(start, hit, WATER_BLOCK_CONTENTS, WATER_BLOCK_CONTENTS, blocked, &fraction);
  if (fraction == 1.0f && hit[2] >= rendererHeight) return hit[2];
  return rendererHeight;
}

void SV_CreateBaseline() {
  for (int entnum = 1; entnum < sv.num_entities; ++entnum) {
    gentity *svent = SV_GentityNum(entnum);
    if (!svent->linked || svent->s.eType == ET_VEHICLE || svent->s.eType == ET_ACTOR) continue;
    svent->s.number = entnum;
    archived_entity_t &baseline = sv.svEntities[entnum].baseline;
    baseline.s = svent->s;
    baseline.svFlags = svent->svFlags;
    baseline.clientMask[0] = svent->clientMask[0];
    baseline.clientMask[1] = svent->clientMask[1];
    Vec3Copy(svent->absmin, baseline.absmin);
    Vec3Copy(svent->absmax, baseline.absmax);
    if (svent->s.clientNum >= SV_MAX_CLIENTS) svent->s.clientNum = SV_MAX_CLIENTS;
  }
}
