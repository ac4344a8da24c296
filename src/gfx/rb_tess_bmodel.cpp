// Tessellation of brush entities: the world's surfaces of a brush model drawn under the entity's
// placement. Each draw surface names its entry in the frame's scene-surface words {header word,
// world surface, first float, second float}; the header {rotation, origin, scale} is the
// entity's. Surfaces of one placement and one pair of floats whose indices follow each other go
// out in one draw.
#include <cstring>
#include <vector>

#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_material.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_tess.h"

namespace {
constexpr int kLightmapPrimarySampler = 4, kLightmapSecondarySampler = 5, kReflectionProbeSampler = 30;
constexpr uint32_t kSceneWords = GFX_SCENE_SURFACE_BYTES / 4;

// The run the routine may take from `first`: the fade field and bits 33-63 equal, and in the lit
// technique the lightmap bits too.
uint32_t RunLength(const gfx_draw_surf_t *first, uint32_t left, bool lit) {
  uint64_t bits = DRAWSURF_FADE_MASK | ~((uint64_t{1} << 33) - 1);
  if (lit) bits |= DRAWSURF_LIGHTMAP_MASK;
  uint32_t n = 1;
  while (n < left && ((first[n] ^ first[0]) & bits) == 0) ++n;
  return n;
}

// The words of the frame record the list's view draws; without a view, the front end's.
const uint32_t *SceneWordsOf(const rb_draw_list_t &list) {
  const auto *frame = list.view ? static_cast<const gfx_backend_frame_t *>(list.view->frame) : nullptr;
  return frame ? R_SceneSurfaceWordsOf(frame->skinnedVbIndex) : R_SceneSurfaceWords();
}

void SetDestructibleParms(gfx_cmd_buf_source_state_t *source, float amount, float second) {
  float *v = source->vectors[CONST_SRC_CODE_DESTRUCTIBLE_PARMS];
  v[0] = amount, v[1] = R_DvarFloat("r_burnedDestructibleColor", 0.5f), v[2] = second, v[3] = 0;
  R_MarkCodeConstantChanged(source, CONST_SRC_CODE_DESTRUCTIBLE_PARMS);
}
}  // namespace

uint32_t R_TessBModel(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *) {
  const rb_draw_list_t &list = *c.list;
  const bool lit = list.techType == TECHNIQUE_LIT;
  const uint32_t run = RunLength(list.drawSurfs + c.index, list.count - c.index, lit);
  const gfx_world_t *world = rgWorld;
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  if (!world || !state->prim.device) return run;
  const uint32_t *words = SceneWordsOf(list);

  RB_RestoreDefaultPlacement(source, state);
  if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
  state->prim.vertexFormat = 2;
  R_SetVertexDeclAndShader(state);
  if (state->pass && state->pass->stableArgCount) R_SetPassStablePixelConsts({source, state});
  const gfx_stream_t streams[3] = {
      {sizeof(gfx_world_vertex_t), RB_WorldVertexBuffer(state->prim.device, *world), 0}, {0, 0, 0}, {0, 0, 0}};
  R_SetStreamSources(&state->prim, streams);
  if (lit) {
    // One lightmap for the whole run: the run ends where the key's lightmap changes.
    const int lm = static_cast<int>(
        R_DrawSurfField(list.drawSurfs[c.index], DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS));
    const gfx_world_lightmap_t *pair =
        static_cast<size_t>(lm) < world->lightmaps.size() ? &world->lightmaps[static_cast<size_t>(lm)] : nullptr;
    source->codeImages[kLightmapPrimarySampler] = pair ? static_cast<const gfx_image_t *>(pair->primaryImage) : nullptr;
    source->codeImages[kLightmapSecondarySampler] =
        pair ? static_cast<const gfx_image_t *>(pair->secondaryImage) : nullptr;
    // And the key's probe, for reflective materials: a brush model's surfaces are the world's.
    const size_t probe = R_DrawSurfField(list.drawSurfs[c.index], DRAWSURF_REFLECTION_PROBE_SHIFT,
                                         DRAWSURF_REFLECTION_PROBE_BITS);
    // A probe without an image leaves none (the black cube stands in), never an earlier run's.
    source->codeImages[kReflectionProbeSampler] =
        probe < world->reflectionProbes.size() ? static_cast<const gfx_image_t *>(world->reflectionProbes[probe].image)
                                               : nullptr;
    if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
    R_SetLightmap(source, state, lm, source->codeImages[kLightmapPrimarySampler],
                  source->codeImages[kLightmapSecondarySampler]);
    R_SetReflectionProbe(source, state, source->codeImages[kReflectionProbeSampler]);
  }

  const int vertexCount = static_cast<int>(world->vertices.size());
  const size_t surfaceCount = world->surfaces.size();
  uint32_t header = ~0u;
  float floats[2] = {0, 0};
  rb_world_index_run_t pending;
  for (uint32_t k = 0; k < run; ++k) {
    const uint32_t entry = R_DrawSurfField(list.drawSurfs[c.index + k], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
    // An entry or header outside the scene's words, or a surface the world lacks, is passed over.
    if (entry + 4 > kSceneWords) continue;
    const uint32_t at = words[entry], index = words[entry + 1];
    if (at + 8 > entry || index >= surfaceCount) continue;
    float values[2];
    memcpy(values, words + entry + 2, sizeof(values));
    const gfx_surface_t &s = world->surfaces[index];
    const int base = R_SurfaceI32(s, GFX_SURFACE_BASE_INDEX), tris = R_SurfaceU16(s, GFX_SURFACE_TRI_COUNT);
    const int firstVertex = R_SurfaceI32(s, GFX_SURFACE_FIRST_VERTEX);
    if (base < 0 || tris == 0 || firstVertex < 0 || vertexCount > 0x10000 ||
        !R_RangeInsideIndices(*world, base, tris * 3))
      continue;
    // A zone's surface may name any first vertex: the sum is figured in 64 bits.
    bool fits = true;
    for (int i = 0; i < tris * 3 && fits; ++i)
      fits = static_cast<int64_t>(firstVertex) + world->indices[base + i] < vertexCount;
    if (!fits) continue;
    const bool placementChanged = at != header || memcmp(values, floats, sizeof(values)) != 0;
    if (placementChanged || (pending.triCount && pending.firstIndex + pending.triCount * 3 != base))
      RB_FlushWorldIndexRun(source, state, vertexCount, &pending);
    if (placementChanged) {
      gfx_placement_t placement;
      memcpy(&placement, words + at, sizeof(placement));
      R_SetModelPlacement(source, placement);
      // Routines drawing in world space after this one set the identity again.
      source->placementMarker = words + at;
      SetDestructibleParms(source, values[0], values[1]);
      header = at;
      memcpy(floats, values, sizeof(floats));
    }
    for (int i = 0; i < tris * 3; ++i)
      pending.indices.push_back(static_cast<uint16_t>(firstVertex + world->indices[base + i]));
    if (pending.triCount == 0) pending.firstIndex = base;
    pending.triCount += tris;
  }
  RB_FlushWorldIndexRun(source, state, vertexCount, &pending);
  return run;
}
