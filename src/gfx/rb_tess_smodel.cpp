// Tessellation of static models whose surfaces keep their vertices in memory: each record's surface
// goes into the dynamic rings once, then every instance of the record is one draw with its own
// world matrix.
#include <cstring>

#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_foliage.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/rb_tess.h"
#include "universal/universal_public.h"

namespace {
constexpr int kBaseLightingCoords = 59;

const gfx_frame_surfaces_t *SurfacesOf(const rb_draw_list_t &list) {
  const auto *frame = list.view ? static_cast<const gfx_backend_frame_t *>(list.view->frame) : nullptr;
  return frame && frame->surfaces ? frame->surfaces : R_FrameSurfaces();
}

// The instance's placement relative to the eye: axis rows times scale, then the origin.
void SetInstanceMatrix(gfx_cmd_buf_source_state_t *source, const gfx_static_model_draw_inst_t &inst) {
  float m[4][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = inst.axis[r][c] * inst.scale;
    m[r][3] = 0;
  }
  for (int c = 0; c < 3; ++c) m[3][c] = inst.origin[c] - source->eyeOffset[c];
  m[3][3] = 1;
  R_SetWorldMatrix(source, m);
  // Any routine that draws in world space after this one sets the identity again.
  source->placementMarker = &inst;
}

void SetConstant(gfx_cmd_buf_source_state_t *source, int index, float x, float y, float z, float w) {
  float *v = source->vectors[index];
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
  R_MarkCodeConstantChanged(source, index);
}
}  // namespace

uint32_t R_TessStaticModelSkinnedDrawSurfList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *,
                                              gfx_cmd_buf_state_t *) {
  const rb_draw_list_t &list = *c.list;
  const gfx_world_t *world = rgWorld;
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  if (!world || !state->prim.device) return 1;
  const gfx_frame_surfaces_t *surfaces = SurfacesOf(list);
  uint32_t at = R_DrawSurfField(list.drawSurfs[c.index], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
  if (R_LogFileOn())
    R_LogTextF("--- R_TessStaticModelSkinnedDrawSurfList( %s ) ---\n",
               state->material && state->material->name ? state->material->name : "?");
  if (state->depthRangeType != source->defaultDepthRange) R_SetDepthRange(state, source->defaultDepthRange);
  if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
  state->prim.vertexFormat = 1;
  R_SetVertexDeclAndShader(state);
  if (state->pass && state->pass->stableArgCount) R_SetPassStablePixelConsts({source, state});
  const bool lit = list.techType == TECHNIQUE_LIT;
  const auto *frame = list.view ? static_cast<const gfx_backend_frame_t *>(list.view->frame) : nullptr;
  const bool foliageTechnique = state->technique && (state->technique->flags & TECH_FLAG_GRASS_OR_MODEL_MATRIX);
  const size_t instanceCount = world->staticModelDrawInsts.size();
  while (at + 2 <= GFX_SURF_DATA_WORDS && surfaces->surfData[at] != 0) {
    const uint32_t header = surfaces->surfData[at];
    const uint32_t count = header & SMODEL_RECORD_COUNT_MASK;
    const uint32_t words = 2 + (count + 1) / 2;
    if (count > GFX_SURFACE_RUN_MAX || at + words > GFX_SURF_DATA_WORDS) break;
    const uint32_t surfaceIndex = surfaces->surfData[at + 1];
    const uint32_t firstInstance = surfaces->surfData[at + 2] & 0xFFFF;
    const XModel *model = firstInstance < instanceCount ? world->staticModelDrawInsts[firstInstance].model : nullptr;
    const XSurface *surface =
        model && model->surfaces && surfaceIndex < model->numSurfaces ? &model->surfaces[surfaceIndex] : nullptr;
    if (!surface || !surface->verts || !surface->triIndices || surface->vertCount == 0 || surface->triCount == 0) {
      at += words;
      continue;
    }
    // The surface once into the rings; a write that would pass the vertex ring's end starts it again.
    gfx_ring_t &ring = gfxDynamicVertexRing;
    const uint32_t bytes = 32u * surface->vertCount;
    if (ring.used + bytes > ring.total) ring.used = 0;
    const uint32_t vertexOffset = R_UploadBatchVertices(surface->vertCount, surface->verts);
    const int firstIndex = R_UploadBatchIndices(surface->triCount, surface->triIndices);
    if (state->prim.indexBuffer != gfxDynamicIndexRing.buffer) R_SetIndices(&state->prim, gfxDynamicIndexRing.buffer);
    R_SetBatchStreams(&state->prim, ring.buffer, vertexOffset, 32);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t word = surfaces->surfData[at + 2 + k / 2];
      const uint32_t instance = (k & 1) ? word >> 16 : word & 0xFFFF;
      if (instance >= instanceCount || world->staticModelDrawInsts[instance].model != model) continue;
      SetInstanceMatrix(source, world->staticModelDrawInsts[instance]);
      // Every instance reads the first block (the grid's ambient colour) until model lighting
      // hands out blocks of their own.
      if (lit) {
        SetConstant(source, kBaseLightingCoords, 2.0f / 256, 0, 0.5f, 1);
        R_SetStaticModelLighting(source, R_FoliageFrameOf(frame), static_cast<int>(instance), foliageTechnique);
      }
      R_SetPassPerPrimArgs({source, state});
      R_DrawIndexedPrimitive(&state->prim, {surface->vertCount, surface->triCount, firstIndex});
      ++rb_tessStats.draws;
    }
    at += words;
  }
  return 1;
}
