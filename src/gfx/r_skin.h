#pragma once
// CPU skinning of animated-model surfaces into the frame's skinned-vertex buffer, and the packed
// unit vectors model vertices carry their normal and tangent in.
#include <cstdint>

#include "database/database_public.h"

// A packed unit vector: component = (byte - 127) * (w + 192) / 32385.
void R_UnpackUnitVec(uint32_t packed, float *out);
// Packs components in -1..1 with w 63; both skinning forms round and clamp alike.
uint32_t R_PackUnitVec(const float *v);

// Row-vector 4x4 skinning matrix: rows 0-2 rotation and scale, row 3 translation.
struct gfx_skin_matrix_t {
  alignas(16) float m[4][4];
};
// inverse(base) x current, the fourth column 0, 0, 0, 1.
void R_BuildSkinMatrix(const dobj_anim_mat_t &current, const dobj_anim_mat_t &base, gfx_skin_matrix_t *out);

void R_SkinVertex(const gfx_skin_matrix_t &matrix, GfxPackedVertex *out, const GfxPackedVertex &in);
// `matrices` is indexed by the byte offsets of the surface's bone references (bone * 64).
void R_SkinXSurface(const XSurface *surface, const gfx_skin_matrix_t *matrices, GfxPackedVertex *out);
void R_SkinXSurfaceRigid(const XSurface *surface, const gfx_skin_matrix_t *matrices, GfxPackedVertex *out);
// The four-wide form: identical vertices. `cacheWrite` receives each vertex's normal and tangent
// (8 bytes a vertex); with `cacheRead` they are copied from it instead of being computed.
void R_SkinXSurfaceSimd(const gfx_skin_matrix_t *matrices, GfxPackedVertex *out, const XSurface *surface,
                        uint32_t *cacheWrite, const uint32_t *cacheRead);

// The "skin model" command's stream entries.
constexpr int32_t GFX_SKIN_ENTRY_HIDDEN = -3;
constexpr int32_t GFX_SKIN_ENTRY_RIGID = -2;
struct gfx_model_surf_info_t {
  const dobj_anim_mat_t *basePose;  // the model's, indexed by bone - boneIndex
  uint8_t boneIndex;                // the model's first bone in the instance
  uint8_t boneCount;
  uint16_t entnum;
};
// One record of an entity's surface list. `kind` is the output byte offset (>= 0), -1 (the
// vertices go to `tempVerts`), GFX_SKIN_ENTRY_RIGID or GFX_SKIN_ENTRY_HIDDEN.
struct gfx_model_surf_t {
  int32_t kind;
  uint16_t shaderParamIndex;  // written by the scene adders
  uint16_t extraValue;
  const XSurface *surface;
  gfx_model_surf_info_t info;
  int32_t previousOffset;  // this surface's offset in the previous frame, or -1
  GfxPackedVertex *tempVerts;
  // Rigid records: the bone's placement.
  float quat[4];
  float trans[3];
};

struct gfx_skin_job_t {
  const gfx_model_surf_t *surfs;
  uint16_t surfCount;
  const dobj_anim_mat_t *poses;  // the instance's current bone matrices
  uint32_t boneMask[4];          // bit (31 - i % 32) of word i / 32 for bone i
};
// Where a job writes: this frame's skinned-vertex buffer, and with fast skinning the normal cache
// halves (current written, previous read).
struct gfx_skin_target_t {
  uint8_t *skinnedVerts;
  uint32_t *cacheCurrent;
  const uint32_t *cachePrevious;
  bool simd;
  bool fastSkin;
};
void R_SkinXModelJob(const gfx_skin_job_t &job, const gfx_skin_target_t &target);
// The worker handler: the target from the frame and the dvars.
void R_SkinXModelCmd(const void *record);
bool R_SimdSkinningEnabled();
