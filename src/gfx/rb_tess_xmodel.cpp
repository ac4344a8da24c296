// Tessellation of animated-model surfaces: each draw surface names one record of the frame's
// model-surface list. Skinned records draw their vertices from the skinned-vertex buffer (or the
// temporary copy the skinning wrote when the cache is off); rigid records draw the surface's own
// vertices under the bone's placement.
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_material.h"
#include "gfx/r_model_buffers.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"
#include "gfx/rb_tess.h"
#include "universal/universal_public.h"

namespace {
constexpr int kBaseLightingCoords = 59;

// Placement relative to the eye: the rotation rows, then the origin.
void SetPlacement(gfx_cmd_buf_source_state_t *source, const float axis[3][3], const float *origin, const void *marker) {
  float m[4][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = axis[r][c];
    m[r][3] = 0;
  }
  for (int c = 0; c < 3; ++c) m[3][c] = origin[c] - source->eyeOffset[c];
  m[3][3] = 1;
  R_SetWorldMatrix(source, m);
  // Routines that draw in world space after this one set the identity again.
  source->placementMarker = marker;
}

// The model's lighting block: the record's handle, else the volume's first block (the grid's
// ambient colour).
void SetLighting(gfx_cmd_buf_source_state_t *source, uint16_t handle) {
  float *v = source->vectors[kBaseLightingCoords];
  if (handle) {
    R_GetModelLightingCoords(handle, v);
  } else {
    v[0] = 2.0f / 256, v[1] = 0, v[2] = 0.5f, v[3] = 1;
  }
  R_MarkCodeConstantChanged(source, kBaseLightingCoords);
}

// The surface's indices: its own buffer when registration made one, else a copy in the ring.
bool SetSurfaceIndices(gfx_cmd_buf_state_t *state, const XSurface &surface, int *firstIndex) {
  const gpu_buffer_t own = R_XSurfaceIndexBuffer(surface);
  if (own) {
    if (state->prim.indexBuffer != own) R_SetIndices(&state->prim, own);
    *firstIndex = 0;
    return true;
  }
  if (!surface.triIndices) return false;
  *firstIndex = R_UploadBatchIndices(surface.triCount, surface.triIndices);
  if (state->prim.indexBuffer != gfxDynamicIndexRing.buffer) R_SetIndices(&state->prim, gfxDynamicIndexRing.buffer);
  return true;
}

// Vertices of `count` GfxPackedVertex into the dynamic ring; a write that would pass its end starts
// it again.
uint32_t UploadVertices(const GfxPackedVertex *verts, uint32_t count) {
  gfx_ring_t &ring = gfxDynamicVertexRing;
  if (ring.used + 32u * count > ring.total) ring.used = 0;
  return R_UploadBatchVertices(static_cast<int>(count), verts);
}

// The common start of both routines: the record, or null when the key names none.
const gfx_model_surf_t *Begin(const rb_walk_context_t &c, const char *name) {
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  const uint32_t at = R_DrawSurfField(c.list->drawSurfs[c.index], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
  if (R_LogFileOn())
    R_LogTextF("--- %s( %s ) ---\n", name, state->material && state->material->name ? state->material->name : "?");
  // The frame's records: its skinned-vertex buffer index is its record's index.
  const auto *frame = c.list->view ? static_cast<const gfx_backend_frame_t *>(c.list->view->frame) : nullptr;
  const int recordIndex = frame ? frame->skinnedVbIndex : 0;
  if (!state->prim.device || at >= static_cast<uint32_t>(R_SceneModelSurfCountOf(recordIndex))) return nullptr;
  const gfx_model_surf_t &record = R_SceneModelSurfsOf(recordIndex)[at];
  if (!record.surface || record.surface->vertCount == 0 || record.surface->triCount == 0) return nullptr;
  if (state->depthRangeType != source->defaultDepthRange) R_SetDepthRange(state, source->defaultDepthRange);
  if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
  // The declaration a pass shares with another vertex format is made again for this one.
  if (state->prim.vertexFormat != 1) state->prim.vertexDecl = nullptr;
  state->prim.vertexFormat = 1;
  R_SetVertexDeclAndShader(state);
  if (state->pass && state->pass->stableArgCount) R_SetPassStablePixelConsts({source, state});
  return &record;
}

void Draw(const rb_walk_context_t &c, const gfx_model_surf_t &record, int firstIndex) {
  if (c.list->techType == TECHNIQUE_LIT) SetLighting(c.source, record.extraValue);
  R_SetPassPerPrimArgs({c.source, c.state});
  R_DrawIndexedPrimitive(&c.state->prim, {record.surface->vertCount, record.surface->triCount, firstIndex});
  ++rb_tessStats.draws;
  // The next routine declares its own format again even when its pass shares this declaration.
  c.state->prim.vertexDecl = nullptr;
}
}  // namespace

uint32_t R_TessXModelSkinnedDrawSurfList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *,
                                         gfx_cmd_buf_state_t *) {
  const gfx_model_surf_t *record = Begin(c, "R_TessXModelSkinnedDrawSurfList");
  if (!record || record->kind == GFX_SKIN_ENTRY_RIGID || record->kind == GFX_SKIN_ENTRY_HIDDEN) return 1;
  const XSurface &surface = *record->surface;
  gpu_buffer_t buffer = 0;
  uint32_t offset = 0;
  if (record->kind >= 0) {
    const auto *frame = c.list->view ? static_cast<const gfx_backend_frame_t *>(c.list->view->frame) : nullptr;
    buffer = RB_SkinnedVertexBuffer(frame ? frame->skinnedVbIndex : 0);
    offset = static_cast<uint32_t>(record->kind);
    if (!buffer || offset + 32u * surface.vertCount > GFX_SKINNED_VB_BYTES) return 1;
  } else {
    if (!record->tempVerts) return 1;
    buffer = gfxDynamicVertexRing.buffer;
    offset = UploadVertices(record->tempVerts, surface.vertCount);
  }
  int firstIndex = 0;
  if (!SetSurfaceIndices(c.state, surface, &firstIndex)) return 1;
  R_SetBatchStreams(&c.state->prim, buffer, offset, 32);
  // Skinned vertices lie in the scene's space: the scene offset moves them back to the world.
  static const float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float zero[3] = {0, 0, 0};
  SetPlacement(c.source, kIdentity, c.list->view ? c.list->view->sceneOriginOffset : zero, record);
  Draw(c, *record, firstIndex);
  return 1;
}

uint32_t R_TessXModelRigidDrawSurfList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *,
                                       gfx_cmd_buf_state_t *) {
  const gfx_model_surf_t *record = Begin(c, "R_TessXModelRigidDrawSurfList");
  if (!record || record->kind != GFX_SKIN_ENTRY_RIGID) return 1;
  const XSurface &surface = *record->surface;
  gpu_buffer_t buffer = R_XSurfaceVertexBuffer(surface);
  uint32_t offset = 0;
  if (!buffer) {
    if (!surface.verts) return 1;
    buffer = gfxDynamicVertexRing.buffer;
    offset = UploadVertices(surface.verts, surface.vertCount);
  }
  int firstIndex = 0;
  if (!SetSurfaceIndices(c.state, surface, &firstIndex)) return 1;
  R_SetBatchStreams(&c.state->prim, buffer, offset, 32);
  float axis[3][3];
  UnitQuatToAxis(record->quat, axis);
  SetPlacement(c.source, axis, record->trans, record);
  Draw(c, *record, firstIndex);
  return 1;
}
