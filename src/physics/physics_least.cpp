// Least form of the physics services of the frame; physics replaces it.
#include <cstring>

#include "database/database_public.h"
#include "physics/physics_public.h"

// The ragdoll records are cleared once per process; the dvars are there for every client start.
void Phys_Init() {
  Ragdoll_RegisterDvars();
  Ragdoll_InitOnce();
}

bool Phys_WriteSkeletonBone(phys_skeleton_t *skeleton, int bone, const float *position, const float *quat) {
  if (!skeleton || !skeleton->mats || bone < 0 || bone >= skeleton->boneCount) return false;
  const uint32_t bit = 0x80000000u >> (bone & 31);
  if (!(skeleton->wanted[bone >> 5] & bit) || (skeleton->set[bone >> 5] & bit)) return false;
  dobj_anim_mat_t &mat = skeleton->mats[bone];
  const float lengthSq = quat[0] * quat[0] + quat[1] * quat[1] + quat[2] * quat[2] + quat[3] * quat[3];
  if (lengthSq == 0.0f) {
    mat.quat[0] = mat.quat[1] = mat.quat[2] = 0.0f;
    mat.quat[3] = 1.0f;
    mat.transWeight = 2.0f;
  } else {
    std::memcpy(mat.quat, quat, sizeof(mat.quat));
    mat.transWeight = 2.0f / lengthSq;
  }
  for (int i = 0; i < 3; ++i) mat.trans[i] = position[i] - skeleton->viewOffset[i];
  skeleton->set[bone >> 5] |= bit;
  return true;
}
