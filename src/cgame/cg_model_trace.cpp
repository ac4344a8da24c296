// The model-collision trace of one client entity: the quick test against the cube of the instance's
// radius, then the segment, relative to the skeleton origin, against the models' collision surfaces
// with just the bones those surfaces need posed.
#include "cgame/cg_model_trace.h"

#include <cmath>

namespace {

// The surfaces trace answers with the normal of the surface as the model was built (its bones in
// the base pose); what stops a flame needs it as the bone stands now, in the world's axes.
void NormalAsPosed(const DObj *obj, const DObjTrace_s &t, float *normal) {
  if (!obj->boneMats || t.modelIndex >= obj->modelCount) return;
  int first = 0;
  for (int m = 0; m < t.modelIndex; ++m) first += obj->models[m]->numBones;
  const XModel *model = obj->models[t.modelIndex];
  if (t.localBoneIndex < 0 || t.localBoneIndex >= model->numBones || !model->basePose) return;
  float base[3][3], posed[3][3];
  DObjAnimMatToAxis(model->basePose[t.localBoneIndex], base);
  DObjAnimMatToAxis(obj->boneMats[first + t.localBoneIndex], posed);
  float out[3];
  for (int j = 0; j < 3; ++j) out[j] = 0;
  for (int k = 0; k < 3; ++k) {
    const float along = Vec3Dot(t.normal, base[k]);
    for (int j = 0; j < 3; ++j) out[j] += along * posed[k][j];
  }
  const float len = Vec3Length(out);
  if (len > 0) Vec3Scale(out, 1 / len, normal);
}

// The surfaces trace meets the collision surfaces of every model of the instance.
bool HasCollisionSurfaces(const DObj *obj) {
  for (int m = 0; m < obj->modelCount; ++m)
    if (obj->models[m]->numCollSurfaces > 0 && obj->models[m]->collSurfaces) return true;
  return false;
}

}  // namespace

bool CG_TraceEntityModel(int entityNum, const cg_model_trace_t *setup, trace_t *results) {
  if (!setup || !results) return false;
  const int lc = setup->localClientNum;
  centity_t *cent = CG_GetClientEntity(lc, entityNum);
  if (!cent) return false;
  DObj *obj = Com_GetClientDObj(entityNum, lc);
  if (!obj || !HasCollisionSurfaces(obj)) return false;
  const int contents = CG_GetEntityModelContents(obj, cent);
  if (!(contents & setup->contentMask)) return false;

  const float r = DObjGetRadius(obj);
  vec3_t cubeMins, cubeMaxs;
  for (int i = 0; i < 3; ++i) {
    cubeMins[i] = cent->pose.origin[i] - r;
    cubeMaxs[i] = cent->pose.origin[i] + r;
  }
  TraceExtents extents;
  Vec3Copy(setup->start, extents.start);
  Vec3Copy(setup->end, extents.end);
  CM_CalcTraceInvDelta(&extents);
  // CM_TraceBox is true when the segment misses the box before the fraction.
  if (CM_TraceBox(&extents, cubeMins, cubeMaxs, results->fraction)) return false;

  DObjTrace_s t;
  if (!CG_TraceDObjPosed(lc, obj, cent, setup->start, setup->end, setup->contentMask, false, results->fraction, &t))
    return false;

  trace_t hit = {};
  CG_TraceResultFromDObj(t, contents, &hit);
  NormalAsPosed(obj, t, hit.normal);
  hit.walkable = hit.normal[2] >= 0.7f;
  hit.hitType = TRACE_HITTYPE_ENTITY;
  hit.hitId = static_cast<uint16_t>(entityNum);
  hit.material = nullptr;
  hit.startsolid = results->startsolid;
  *results = hit;
  return true;
}

