// Hit traces of animated model instances: segments against the bones' hit volumes (boxes in the
// bones' frames, with hit classes and the caller's priorities), or against the models' collision
// surfaces bound to bones. Both need the skeleton of the bones their bone-set query names.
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

}  // namespace

float DObjGetRadius(const DObj *obj) { return obj->radius; }

void DObjGetTraceBones(const DObj *obj, uint32_t *bones) {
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
