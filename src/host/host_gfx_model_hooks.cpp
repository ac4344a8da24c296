// The renderer's animated-model calls above its floor: what it reads of an instance, its skeleton,
// the placement's request word and the light grid's sight test.
#include "cgame/cgame_public.h"
#include "collision/collision_public.h"
#include "gfx/gfx_public.h"
#include "xanim/xanim_public.h"

namespace {
bool DescribeDObj(const DObj *obj, gfx_dobj_desc_t *out) {
  if (!obj || !obj->models) return false;
  out->modelCount = obj->modelCount;
  out->models = obj->models;
  out->boneCount = obj->boneCount;
  out->hiddenParts = obj->hiddenParts;
  out->hasAnimTree = obj->animTree != nullptr;
  out->radius = obj->radius;
  return true;
}

// The bones the levels need, with their parents, posed into the instance's skeleton memory of this
// frame (none: no skeleton), under the instance's lock.
const dobj_anim_mat_t *CalcSkeleton(DObj *obj, const uint32_t *mask, const void *) {
  DObjLockSkel(obj);
  const dobj_anim_mat_t *mats = obj->boneMats;
  if (mats) {
    uint32_t bits[4] = {mask[0], mask[1], mask[2], mask[3]};
    DObjCompleteHierarchyBits(obj, bits);
    DObjCalcSkel(obj, bits);
  }
  DObjUnlockSkel(obj);
  return mats;
}

int TakeRenderRequest(const void *placement) {
  cpose_t *pose = const_cast<cpose_t *>(static_cast<const cpose_t *>(placement));
  if (!pose) return 0;
  const int request = pose->renderRequest;
  pose->renderRequest = 0;
  return request;
}

void PlacementFrame(const void *placement, float *origin, float *angles) {
  const cpose_t *pose = static_cast<const cpose_t *>(placement);
  for (int i = 0; i < 3; ++i) {
    origin[i] = pose ? pose->origin[i] : 0.0f;
    angles[i] = pose ? pose->angles[i] : 0.0f;
  }
}

// The light grid's corner test: a point trace against the world's solid and opaque brushes.
bool LightGridSight(const float *start, const float *end) {
  const float zero[3] = {0, 0, 0};
  return CM_BoxSightTrace(0, start, end, zero, zero, 0, 0x2001) == 0;
}
}  // namespace

gfx_model_hooks_t gfx_model_hooks = {
    .describeDObj = DescribeDObj,
    .calcSkeleton = CalcSkeleton,
    .takeRenderRequest = TakeRenderRequest,
    .placementFrame = PlacementFrame,
    .lightGridSight = LightGridSight,
};

