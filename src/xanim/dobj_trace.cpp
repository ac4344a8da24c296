// Hit traces of animated model instances: segments against the bones' hit volumes (boxes in the
// bones' frames, with hit classes and the caller's priorities), or against the models' collision
// surfaces bound to bones. Both need the skeleton of the bones their bone-set query names.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "collision/collision_public.h"
#include "script/script_public.h"
#include "xanim/xanim_loose.h"

namespace {

constexpr int kDupHeader = 16;
constexpr uint8_t kPriorityBorrow = 1;
constexpr uint8_t kLowestHit = 2;

bool InSet(const uint32_t *set, int bone) { return (set[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

bool VolumeQualifies(const XModelBoneVolume &v) { return v.radiusSquared != 0 && v.radiusSquared >= 4; }

const uint8_t *DupPairs(const DObj *obj) {
  if (!obj->dupPartsId || obj->dupPartsSize <= kDupHeader + 1) return nullptr;
  return reinterpret_cast<const uint8_t *>(Scr_StringIdToText(obj->dupPartsId, SCRIPTINSTANCE_SERVER)) + kDupHeader;
}

// Every model bit, also for 32 models.
uint32_t AllModelsMask(int modelCount) { return modelCount >= 32 ? ~0u : (1u << modelCount) - 1; }

// The bone's axes applied to a point of its frame, and a model-space point carried into the frame
// (as DObjTransformPointToBone does): the axes are built once per bone.
void BoneToModel(const dobj_anim_mat_t &m, const float (*axis)[3], const float *p, float *out) {
  for (int i = 0; i < 3; ++i) out[i] = m.trans[i] + p[0] * axis[0][i] + p[1] * axis[1][i] + p[2] * axis[2][i];
}
void ModelToBone(const dobj_anim_mat_t &m, const float (*axis)[3], const float *p, float *out) {
  const float d[3] = {p[0] - m.trans[0], p[1] - m.trans[1], p[2] - m.trans[2]};
  for (int i = 0; i < 3; ++i) out[i] = d[0] * axis[i][0] + d[1] * axis[i][1] + d[2] * axis[i][2];
}

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

enum class BoxHit { kMiss, kEntered, kInside };

// The segment s..e (bone frame) against the box, faces mins x, y, z then maxs x, y, z; on kEntered
// the entry fraction and the face it came through.
BoxHit ClipToBox(const XModelBoneVolume &v, const float *s, const float *e, float exit, float *entry, int *faceSign,
                 int *faceAxis) {
  bool startOut = false, endOut = false;
  float in = 0;
  for (int f = 0; f < 6; ++f) {
    const int sign = f < 3 ? -1 : 1, k = f % 3;
    const float plane = f < 3 ? v.mins[k] : v.maxs[k];
    const float d0 = (s[k] - plane) * sign, d1 = (e[k] - plane) * sign;
    if (d0 > 0) {
      if (d1 > 0) return BoxHit::kMiss;
      startOut = true;
      if (d0 > (d0 - d1) * in) {
        in = d0 / (d0 - d1);
        if (in >= exit) return BoxHit::kMiss;
        *faceSign = sign;
        *faceAxis = k;
      }
    } else if (d1 > 0) {
      endOut = true;
      if (d0 > (d0 - d1) * exit) {
        exit = d0 / (d0 - d1);
        if (in >= exit) return BoxHit::kMiss;
      }
    }
  }
  *entry = in;
  if (startOut) return BoxHit::kEntered;
  return endOut ? BoxHit::kMiss : BoxHit::kInside;
}

// At least the length of v, without a root: the smaller of its 1-norm and sqrt(3) times its largest
// component (the constant is rounded up).
[[gnu::always_inline]] inline float LengthAtMost(const float *v) {
  const float x = std::fabs(v[0]), y = std::fabs(v[1]), z = std::fabs(v[2]);
  return std::min(x + y + z, 1.7320509f * std::max(std::max(x, y), z));
}

// A rotation never carries a bone farther from its parent than its local link (translation plus
// offset): each bone's distance from bone 0 is at most its chain's link lengths. A hit needs a
// point of the segment in a box, no farther from its bone than the box's farthest corner. The
// bound over the boxes that counts(model, bone within it, instance bone) takes, the local
// translations from trans(instance bone) (bone 0's is the anchor); bones outside known are
// unknown (no bound). NaN when a translation is.
template <typename Trans, typename Counts>
float ReachBound(const DObj *obj, const uint32_t *known, Trans trans, Counts counts) {
  const float *root = trans(0);
  const float anchor[3] = {root[0], root[1], root[2]};
  float reach[DOBJ_MAX_PARTS];
  float bound = 0;
  const uint8_t *pairs = DupPairs(obj);
  const uint8_t *attach = DObjAttachments(obj);
  int bone = 0;
  for (int i = 0; i < obj->modelCount; ++i) {
    const XModel *model = obj->models[i];
    for (int j = 0; j < model->numBones; ++j, ++bone) {
      while (pairs && pairs[0] && pairs[0] - 1 < bone) pairs += 2;
      float r;
      if (!InSet(known, bone)) {
        r = INFINITY;
      } else if (pairs && pairs[0] && pairs[0] - 1 == bone) {
        r = reach[pairs[1] - 1];
      } else if (j >= model->numRootBones) {
        const int child = j - model->numRootBones;
        const float *t = trans(bone), *o = model->localOffsets + 3 * child;
        const float v[3] = {t[0] + o[0], t[1] + o[1], t[2] + o[2]};
        r = reach[bone - model->parentOffsets[child]] + LengthAtMost(v);
      } else if (attach[i] == DOBJ_UNATTACHED) {
        const float *t = trans(bone);
        const float v[3] = {t[0] - anchor[0], t[1] - anchor[1], t[2] - anchor[2]};
        r = LengthAtMost(v);
      } else {
        r = reach[attach[i]] + LengthAtMost(trans(bone));
      }
      reach[bone] = r;
      if (!model->boneVolumes || !counts(i, j, bone)) continue;
      const XModelBoneVolume &v = model->boneVolumes[j];
      float corner[3];
      for (int k = 0; k < 3; ++k) corner[k] = std::max(std::fabs(v.mins[k]), std::fabs(v.maxs[k]));
      const float extent = r + LengthAtMost(corner);
      // Not "<=" on a NaN either: such a bound rejects nothing.
      if (!(extent <= bound)) bound = extent;
    }
  }
  return bound;
}

// Whether the segment passes farther than bound from the anchor, with room for the rounding of the
// skeleton and of this test; never on a NaN.
bool PassesBeyond(const float *anchor, float bound, const float *start, const float *end) {
  const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const float sa[3] = {start[0] - anchor[0], start[1] - anchor[1], start[2] - anchor[2]};
  const float len2 = Dot(d, d);
  float t = len2 > 0 ? -Dot(sa, d) / len2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  const float near[3] = {sa[0] + d[0] * t, sa[1] + d[1] * t, sa[2] + d[2] * t};
  const float room = bound * 1.001f + 0.01f + 1e-4f * (LengthAtMost(sa) + LengthAtMost(d));
  return Dot(near, near) > room * room;
}

const float kNoTranslation[3] = {0, 0, 0};

}  // namespace

void xloose::PrepareHitTraces(DObj *obj) {
  // Every qualifying box, hidden or switched off or not: the bound holds whatever is shown.
  const uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
  obj->hitReach = obj->modelCount
                      ? ReachBound(
                            obj, all, [](int) { return kNoTranslation; },
                            [obj](int i, int j, int) { return VolumeQualifies(obj->models[i]->boneVolumes[j]); })
                      : 0;
  memset(obj->traceBones, 0, sizeof(obj->traceBones));
  int first = 0;
  for (int i = 0; i < obj->modelCount; first += obj->models[i]->numBones, ++i) {
    const XModel *model = obj->models[i];
    if (!model->boneVolumes) continue;
    for (int j = 0; j < model->numBones; ++j)
      if (VolumeQualifies(model->boneVolumes[j])) xloose::SetPartBit(obj->traceBones, first + j);
  }
  xloose::SetPartBit(obj->traceBones, 0);
  xloose::CloseHierarchy(obj, obj->traceBones);
}

float DObjGetRadius(const DObj *obj) { return obj->radius; }

void DObjGetTraceBones(const DObj *obj, uint32_t *bones) {
  // Nothing hidden or switched off: the set made at creation, with the limb solver's bones (their
  // chains run to model 0's root, so nothing more closes).
  if (!obj->noCollisionModels &&
      !(obj->hiddenParts[0] | obj->hiddenParts[1] | obj->hiddenParts[2] | obj->hiddenParts[3])) {
    memcpy(bones, obj->traceBones, sizeof(obj->traceBones));
    if (obj->ownerNum) IK_AddRequiredBones(bones, obj);
    return;
  }
  memset(bones, 0, 4 * sizeof(uint32_t));
  int first = 0;
  for (int i = 0; i < obj->modelCount; first += obj->models[i]->numBones, ++i) {
    if (obj->noCollisionModels & (1u << i)) continue;
    const XModel *model = obj->models[i];
    if (!model->boneVolumes) continue;
    for (int j = 0; j < model->numBones; ++j)
      if (VolumeQualifies(model->boneVolumes[j]) && !InSet(obj->hiddenParts, first + j))
        xloose::SetPartBit(bones, first + j);
  }
  DObjCompleteHierarchyBits(obj, bones);
}

bool DObjHitVolumesOutOfReach(DObj *obj, const uint32_t *set, const float *start, const float *end) {
  if (!obj->boneMats || !obj->modelCount) return false;
  // Bones already in model space, or the limb solver (it moves bones as it composes): no bound.
  for (int i = 0; i < 4; ++i)
    if (set[i] & obj->skelDoneBits[i]) return false;
  if (obj->ownerNum && IK_IsActiveForDObj(obj)) return false;
  const bool sampled = obj->animTree && obj->animTree->root;
  if (sampled) DObjCalcAnim(obj, set);
  // The local translation the composition will read: sampled or set by a controller, else the
  // base pose's zero.
  uint32_t moved[4];
  bool anyMoved = false;
  for (int i = 0; i < 4; ++i) {
    moved[i] = sampled ? set[i] : set[i] & obj->animDoneBits[i];
    anyMoved = anyMoved || moved[i];
  }
  const auto trans = [&](int b) { return InSet(moved, b) ? obj->boneMats[b].trans : kNoTranslation; };
  const float *anchor = trans(0);
  // First the bound of creation: each link at most its offset plus its translation, so every
  // chain reaches at most the translations' sum farther (bone 0's twice: the other unattached
  // roots stand off it).
  float extra = 0;
  if (anyMoved) {
    for (int b = 0; b < obj->boneCount; ++b)
      if (InSet(moved, b)) extra += LengthAtMost(obj->boneMats[b].trans);
    extra += LengthAtMost(anchor);
  }
  if (PassesBeyond(anchor, obj->hitReach + extra, start, end)) return true;
  if (!anyMoved) return false;
  // Then the bound of this pose, over the boxes that can be hit.
  const float bound = ReachBound(obj, set, trans, [obj](int i, int j, int bone) {
    return !(obj->noCollisionModels & (1u << i)) && VolumeQualifies(obj->models[i]->boneVolumes[j]) &&
           !InSet(obj->hiddenParts, bone);
  });
  return PassesBeyond(anchor, bound, start, end);
}

void DObjGetSurfaceTraceBones(const DObj *obj, int contentsMask, uint32_t *bones) {
  memset(bones, 0, 4 * sizeof(uint32_t));
  int first = 0;
  for (int i = 0; i < obj->modelCount; first += obj->models[i]->numBones, ++i)
    XModelAddCollBones(obj, i, first, contentsMask, bones);
  DObjCompleteHierarchyBits(obj, bones);
}

void DObjTraceLine(DObj *obj, const float *start, const float *end, const uint8_t *priorities, DObjTrace_s *trace) {
  trace->surfaceFlags = 0;
  trace->modelIndex = 0;
  trace->partName = 0;
  trace->partGroup = 0;
  trace->localBoneIndex = BONE_INDEX_UNSET;
  trace->normal[0] = trace->normal[1] = trace->normal[2] = 0;
  const float limit = trace->fraction;
  const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const float len2 = Dot(d, d);
  if (len2 == 0 || !obj->boneMats) return;
  const float invLen2 = 1 / len2;

  uint8_t best = kLowestHit;
  const dobj_anim_mat_t *hitMat = nullptr;
  int hitSign = 0, hitAxis = 0;
  uint16_t effective[DOBJ_MAX_PARTS];
  const uint8_t *pairs = DupPairs(obj);
  const uint8_t *attach = DObjAttachments(obj);
  const uint32_t all = AllModelsMask(obj->modelCount);
  uint32_t running = obj->noCollisionModels;
  int bone = 0;
  for (int i = 0; i < obj->modelCount; ++i) {
    const uint32_t bit = 1u << i;
    running |= bit;
    const bool collides = !(obj->noCollisionModels & bit);
    if (!collides && running == all) break;
    const XModel *model = obj->models[i];
    for (int j = 0; j < model->numBones; ++j, ++bone) {
      const uint8_t own = model->boneHitClasses ? model->boneHitClasses[j] : 0;
      uint16_t cls = own;
      uint8_t p = priorities[own];
      if (p == kPriorityBorrow) {
        while (pairs && pairs[0] && pairs[0] - 1 < bone) pairs += 2;
        if (pairs && pairs[0] && pairs[0] - 1 == bone) cls = effective[pairs[1] - 1];
        else if (j >= model->numRootBones) cls = effective[bone - model->parentOffsets[j - model->numRootBones]];
        else cls = attach[i] == DOBJ_UNATTACHED ? 0 : effective[attach[i]];
        p = priorities[cls];
      }
      effective[bone] = cls;
      if (!collides || !model->boneVolumes || p < best || p <= kPriorityBorrow) continue;
      const XModelBoneVolume &v = model->boneVolumes[j];
      if (!VolumeQualifies(v) || InSet(obj->hiddenParts, bone)) continue;
      const dobj_anim_mat_t &mat = obj->boneMats[bone];

      // The sphere around the box first: most bones end here.
      float axes[3][3], c[3], sc[3];
      xloose::DObjAnimMatToAxis(mat, axes);
      BoneToModel(mat, axes, v.center, c);
      for (int k = 0; k < 3; ++k) sc[k] = start[k] - c[k];
      const float t = -Dot(sc, d) * invLen2;
      const float tc = t < 0 ? 0 : t > 1 ? 1 : t;
      const float near[3] = {sc[0] + d[0] * tc, sc[1] + d[1] * tc, sc[2] + d[2] * tc};
      const float r = v.radiusSquared - Dot(near, near);
      if (r <= 0) continue;
      if (p == best && t - std::sqrt(r * invLen2) >= trace->fraction) continue;

      float s[3], e[3];
      ModelToBone(mat, axes, start, s);
      ModelToBone(mat, axes, end, e);
      float entry = 0;
      int sign = 0, axis = 0;
      const BoxHit hit = ClipToBox(v, s, e, p == best ? trace->fraction : limit, &entry, &sign, &axis);
      if (hit == BoxHit::kMiss) continue;
      if (hit == BoxHit::kInside) {
        // The whole segment lies in the box: a hit only when it heads toward the vertical axis.
        if (start[0] * d[0] + start[1] * d[1] >= 0) continue;
        trace->fraction = 0;
        trace->modelIndex = static_cast<uint16_t>(i);
        trace->partName = model->boneNames[j];
        trace->localBoneIndex = j;
        trace->partGroup = cls;
        const float h2 = start[0] * start[0] + start[1] * start[1];
        if (h2 > 0) {
          const float inv = 1 / std::sqrt(h2);
          trace->normal[0] = start[0] * inv;
          trace->normal[1] = start[1] * inv;
        }
        trace->normal[2] = 0;
        return;
      }
      if (p > best) best = p;
      else if (entry >= trace->fraction) continue;
      trace->fraction = entry;
      trace->modelIndex = static_cast<uint16_t>(i);
      trace->partName = model->boneNames[j];
      trace->localBoneIndex = j;
      trace->partGroup = cls;
      hitMat = &mat;
      hitSign = sign;
      hitAxis = axis;
    }
  }
  if (hitMat) {
    float axes[3][3];
    xloose::DObjAnimMatToAxis(*hitMat, axes);
    for (int k = 0; k < 3; ++k) trace->normal[k] = hitSign * axes[hitAxis][k];
  }
}

void DObjTraceLineSurfaces(DObjTrace_s *result, DObj *obj, const float *start, const float *end, int contentsMask) {
  result->modelIndex = 0;
  result->partName = 0;
  result->partGroup = 0;
  result->localBoneIndex = BONE_INDEX_UNSET;
  trace_t trace{};
  trace.fraction = result->fraction;
  if (obj->boneMats) {
    int first = 0;
    for (int i = 0; i < obj->modelCount; first += obj->models[i]->numBones, ++i) {
      const int k = XModelTraceLineAnimated(obj, i, first, &trace, obj->boneMats + first, start, end, contentsMask);
      if (k < 0) continue;
      result->modelIndex = static_cast<uint16_t>(i);
      result->partName = obj->models[i]->boneNames[k];
      result->localBoneIndex = k;
    }
  }
  result->fraction = trace.fraction;
  result->surfaceFlags = trace.surfaceFlags;
  memcpy(result->normal, trace.normal, sizeof(result->normal));
}
