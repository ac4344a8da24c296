// Tessellation of static models. Surfaces that keep their vertices in memory go into the dynamic
// rings once a record, then every instance of the record is one draw with its own world matrix;
// cached models are already in world space in the cache's buffer, a whole record in one draw.
#include <cstdio>
#include <cstring>
#include <vector>

#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/gfx_device.h"
#include "gfx/r_foliage.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_smodel_cache.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/rb_tess.h"
#include "universal/universal_public.h"

namespace {
// Draws static models from records packed into the frame's surface words, and keeps the device's
// copy of the model cache filled. A draw surface's object field is the word where its chain of
// records starts, and a zero header ends the chain. One list routine uploads a surface and draws
// it once per instance; the other gathers the indices of all of a record's cached blocks into one
// draw. The cached routine reads the buffer that RB_UploadStaticModelCacheVerts makes, so the
// upload has to come first. The two also meet in the source's placement marker: the first sets it,
// the second clears it.
constexpr int kBaseLightingCoords = 59;

// The view's frame record comes first; without a view, a frame or surfaces in it, the front end's
// current surfaces are read.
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
  // The translation is relative to the eye: an origin of 1000 with an eye offset of 990 gives 10.
  for (int c = 0; c < 3; ++c) m[3][c] = inst.origin[c] - source->eyeOffset[c];
  m[3][3] = 1;
  R_SetWorldMatrix(source, m);
  // Any routine that draws in world space after this one sets the identity again.
  source->placementMarker = &inst;
}

// Writing and marking go together here, so a constant set this way can't be left unmarked.
void SetConstant(gfx_cmd_buf_source_state_t *source, int index, float x, float y, float z, float w) {
  float *v = source->vectors[index];
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
  R_MarkCodeConstantChanged(source, index);
}
}  // namespace

// Walks one chain of records. A record is a header with the instance count, the surface index,
// then the instance numbers, two to a word. One draw surface is used up however many records
// follow, hence the result of 1.
uint32_t R_TessStaticModelSkinnedDrawSurfList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *,
                                              gfx_cmd_buf_state_t *) {
  const rb_draw_list_t &list = *c.list;
  const gfx_world_t *world = rgWorld;
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  // Even with nothing to draw with, the surface counts as taken and the caller moves past it.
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
  // Two words must fit before the header and the surface index are read.
  while (at + 2 <= GFX_SURF_DATA_WORDS && surfaces->surfData[at] != 0) {
    const uint32_t header = surfaces->surfData[at];
    const uint32_t count = header & SMODEL_RECORD_COUNT_MASK;
    // An odd count leaves half a word over: 5 instances take 2 + 3 = 5 words, and so do 6.
    const uint32_t words = 2 + (count + 1) / 2;
    // The count also tells where the next record starts, so a bad one ends the walk instead of
    // skipping a record.
    if (count > GFX_SURFACE_RUN_MAX || at + words > GFX_SURF_DATA_WORDS) break;
    const uint32_t surfaceIndex = surfaces->surfData[at + 1];
    // The first instance decides the model for the whole record; instances of another model are
    // passed over below.
    const uint32_t firstInstance = surfaces->surfData[at + 2] & 0xFFFF;
    const XModel *model = firstInstance < instanceCount ? world->staticModelDrawInsts[firstInstance].model : nullptr;
    const XSurface *surface =
        model && model->surfaces && surfaceIndex < model->numSurfaces ? &model->surfaces[surfaceIndex] : nullptr;
    if (!surface || !surface->verts || !surface->triIndices || surface->vertCount == 0 || surface->triCount == 0) {
      // The position has to advance before the next turn, or the loop would meet the same record
      // for ever.
      at += words;
      continue;
    }
    // The surface once into the rings; a write that would pass the vertex ring's end starts it again.
    gfx_ring_t &ring = gfxDynamicVertexRing;
    const uint32_t bytes = 32u * surface->vertCount;
    // Starting again before the upload keeps the surface's vertices in one piece, so a single
    // stream offset serves all its draws.
    if (ring.used + bytes > ring.total) ring.used = 0;
    const uint32_t vertexOffset = R_UploadBatchVertices(surface->vertCount, surface->verts);
    const int firstIndex = R_UploadBatchIndices(surface->triCount, surface->triIndices);
    if (state->prim.indexBuffer != gfxDynamicIndexRing.buffer) R_SetIndices(&state->prim, gfxDynamicIndexRing.buffer);
    // The indices count from the surface's own first vertex. Binding the stream at the upload's
    // offset spares rebasing them.
    R_SetBatchStreams(&state->prim, ring.buffer, vertexOffset, 32);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t word = surfaces->surfData[at + 2 + k / 2];
      // The low half comes first: instance 3 is the high half of the second instance word.
      const uint32_t instance = (k & 1) ? word >> 16 : word & 0xFFFF;
      if (instance >= instanceCount || world->staticModelDrawInsts[instance].model != model) continue;
      SetInstanceMatrix(source, world->staticModelDrawInsts[instance]);
      // The model's own lighting block; without one the volume's first (the grid's ambient colour).
      if (lit) {
        const uint16_t handle = R_StaticModelCacheDrawLighting(static_cast<int>(instance));
        if (handle) {
          R_GetModelLightingCoords(handle, source->vectors[kBaseLightingCoords]);
          // The coordinates were written straight into the vector, without SetConstant, so the
          // change has to be marked here.
          R_MarkCodeConstantChanged(source, kBaseLightingCoords);
        } else {
          SetConstant(source, kBaseLightingCoords, 2.0f / 256, 0, 0.5f, 1);
        }
        R_SetStaticModelLighting(source, R_FoliageFrameOf(frame), static_cast<int>(instance), foliageTechnique);
      }
      // Comes after the matrix and the lighting, because both differ between instances and must
      // reach the shader before the draw.
      R_SetPassPerPrimArgs({source, state});
      R_DrawIndexedPrimitive(&state->prim, {surface->vertCount, surface->triCount, firstIndex});
      ++rb_tessStats.draws;
    }
    // Only now, as the loop over the instances still reads from the start of the record.
    at += words;
  }
  return 1;
}

namespace {
// Shared by the upload and the cached list routine; 0 means there is no buffer and nothing cached
// is drawn.
gpu_buffer_t g_smcBuffer;
uint64_t g_smcDevice;  // serial of the device the buffer belongs to

// Carries the device through the untyped user pointer of the cache's upload callback.
struct smc_writer_t {
  GpuDevice *device;
};
// The vertex number counts from the start of the whole buffer. A no-overwrite write promises the
// device that vertices of draws still under way aren't touched, so only blocks that no such draw
// reads may be passed in. A failed write ends in R_FatalLockError.
void WriteBlock(void *user, int firstVertex, const smc_vertex_t *vertices, int count) {
  GpuDevice *device = static_cast<smc_writer_t *>(user)->device;
  const gpu_result_t r = device->WriteBuffer(g_smcBuffer, static_cast<size_t>(firstVertex) * SMC_VERTEX_BYTES,
                                             vertices, static_cast<size_t>(count) * SMC_VERTEX_BYTES,
                                             GPU_WRITE_NO_OVERWRITE);
  if (r != GPU_OK) R_FatalLockError(r);
}

// The texts are literals, so nobody has to free them; a lost device and one not yet reset read the
// same.
const char *GpuResultText(gpu_result_t r) {
  switch (r) {
    case GPU_OUT_OF_MEMORY: return "out of video memory";
    case GPU_DEVICE_LOST:
    case GPU_DEVICE_NOT_RESET: return "device lost";
    case GPU_UNSUPPORTED: return "not supported";
    default: return "device error";
  }
}
}  // namespace

gpu_buffer_t RB_StaticModelCacheBuffer() { return g_smcBuffer; }

// Works in a fixed order: forget a buffer of another device, decide whether one is needed, make it
// and copy the whole cache if anything was uploaded before, then write the record's new blocks.
void RB_UploadStaticModelCacheVerts(GpuDevice *device, int record) {
  // A buffer of an earlier device went with it.
  if (!device || g_smcDevice != device->Serial()) g_smcBuffer = 0;
  // No buffer until something is cached: the cache is off while foliage moves in the wind.
  if (!device || (!g_smcBuffer && !R_StaticModelCachePendingUploads(record) && !R_StaticModelCacheEverUploaded())) {
    // Called without a writer, so nothing reaches a device here. A buffer made later gets earlier
    // uploads through the full copy below.
    R_UploadStaticModelCache(record);
    return;
  }
  if (!g_smcBuffer) {
    // The new buffer starts with everything cached so far.
    const gpu_result_t r = device->CreateDynamicBuffer(GPU_BUFFER_VERTEX, SMC_BUFFER_BYTES, &g_smcBuffer);
    if (r != GPU_OK) {
      // The handle is cleared before the error is raised, so a failed creation can't be taken for
      // a buffer.
      g_smcBuffer = 0;
      char text[128];
      std::snprintf(text, sizeof(text), "DirectX didn't create a %i-byte dynamic vertex buffer: %s\n",
                    SMC_BUFFER_BYTES, GpuResultText(r));
      R_FatalInitError(text);
    }
    // Without the new serial the next call would take the buffer for another device's and make one
    // again.
    g_smcDevice = device->Serial();
    smc_writer_t writer{device};
    if (R_StaticModelCacheEverUploaded()) WriteBlock(&writer, 0, R_StaticModelCacheVertices(), SMC_VERTEX_COUNT);
  }
  smc_writer_t writer{device};
  R_UploadStaticModelCache(record, WriteBlock, &writer);
}

// Here the words after the first two are cache handles, not instances, and the second word holds
// the surface in its low half and one instance in its high half. Each record that yields indices
// becomes one draw.
uint32_t R_TessStaticModelCachedList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *,
                                     gfx_cmd_buf_state_t *) {
  const rb_draw_list_t &list = *c.list;
  const gfx_world_t *world = rgWorld;
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  // The cache buffer may not exist yet; the surface still counts as taken.
  if (!world || !state->prim.device || !g_smcBuffer) return 1;
  const gfx_frame_surfaces_t *surfaces = SurfacesOf(list);
  uint32_t at = R_DrawSurfField(list.drawSurfs[c.index], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
  if (R_LogFileOn())
    R_LogTextF("--- RB_TessStaticModelCached( %s ) ---\n",
               state->material && state->material->name ? state->material->name : "?");
  if (state->depthRangeType != source->defaultDepthRange) R_SetDepthRange(state, source->defaultDepthRange);
  // The cached vertices are in world space.
  if (source->placementMarker) {
    gfx_placement_t identity{};
    identity.quat[3] = 1;
    identity.scale = 1;
    // The origin is the eye offset and not zero: in a matrix relative to the eye, as
    // SetInstanceMatrix builds it, the two cancel and no translation is left.
    for (int k = 0; k < 3; ++k) identity.origin[k] = source->eyeOffset[k];
    R_SetModelPlacement(source, identity);
    // Cleared so that the next cached list needn't set the identity again; any routine that places
    // a model sets the marker anew.
    source->placementMarker = nullptr;
  }
  if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
  state->prim.vertexFormat = 15;
  R_SetVertexDeclAndShader(state);
  if (state->pass && state->pass->stableArgCount) R_SetPassStablePixelConsts({source, state});
  const bool lit = list.techType == TECHNIQUE_LIT;
  const auto *frame = list.view ? static_cast<const gfx_backend_frame_t *>(list.view->frame) : nullptr;
  const bool foliageTechnique = state->technique && (state->technique->flags & TECH_FLAG_GRASS_OR_MODEL_MATRIX);
  const size_t instanceCount = world->staticModelDrawInsts.size();
  const uint16_t *cachedIndices = R_StaticModelCacheIndices();
  constexpr int kGroupVerts = SMC_VERTEX_COUNT / SMC_GROUP_COUNT;
  static std::vector<uint16_t> indices;  // render thread only; kept to spare an allocation a draw
  while (at + 2 <= GFX_SURF_DATA_WORDS && surfaces->surfData[at] != 0) {
    const uint32_t header = surfaces->surfData[at];
    const uint32_t count = header & SMODEL_RECORD_COUNT_MASK;
    // The level of detail sits in the header's bits above the count and chooses which of the
    // model's surfaces may be drawn.
    const uint32_t lod = header >> SMODEL_RECORD_LOD_SHIFT;
    const uint32_t words = 2 + (count + 1) / 2;
    if (count > GFX_SURFACE_RUN_MAX || at + words > GFX_SURF_DATA_WORDS) break;
    // Advancing at once lets every later skip simply continue; the reads below go back by the
    // record's length.
    at += words;
    const uint32_t surfaceIndex = surfaces->surfData[at - words + 1] & 0xFFFF;
    const uint32_t instance = surfaces->surfData[at - words + 1] >> 16;
    const XModel *model = instance < instanceCount ? world->staticModelDrawInsts[instance].model : nullptr;
    if (!model || !model->surfaces || lod >= static_cast<uint32_t>(model->numLods) ||
        surfaceIndex >= model->numSurfaces)
      continue;
    // The surface's triangles follow those of the level's earlier surfaces in each block.
    const XModelLod &level = model->lods[lod];
    // Surfaces outside the level aren't part of its cached block, so no offset can be figured for
    // them.
    if (surfaceIndex < static_cast<uint32_t>(level.firstSurface) ||
        surfaceIndex >= static_cast<uint32_t>(level.firstSurface + level.numSurfaces))
      continue;
    uint32_t offset = 0;
    // For a level starting at surface 2, whose surfaces 2 and 3 have 100 and 50 triangles, surface
    // 4 starts 450 indices into the block.
    for (uint32_t s = level.firstSurface; s < surfaceIndex; ++s) offset += 3u * model->surfaces[s].triCount;
    const uint32_t indexCount = 3u * model->surfaces[surfaceIndex].triCount;
    if (indexCount == 0) continue;
    // Every handle of a record belongs to the model level's one group; any other is left out.
    int group = -1;
    // Clearing keeps the vector's memory for the next record.
    indices.clear();
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t word = surfaces->surfData[at - words + 2 + k / 2];
      const uint32_t handle = (k & 1) ? word >> 16 : word & 0xFFFF;
      // Handles count from 1 and 0 means none. The upper bound keeps the index read below inside
      // the cache.
      if (!handle || handle > SMC_SLOT_COUNT) continue;
      const uint32_t firstVertex = (handle - 1) * SMC_SLOT_VERTS;
      const int handleGroup = static_cast<int>(firstVertex / kGroupVerts);
      if (group < 0) group = handleGroup;
      // The first valid handle fixes the group. One draw has one stream offset, so blocks of
      // another group can't join it.
      if (handleGroup != group) continue;
      // The block holds four indices a vertex slot; what would pass its page is not drawn.
      const uint32_t room = 4u * (SMC_PAGE_VERTS - firstVertex % SMC_PAGE_VERTS);
      // With 512 vertices left in the page there is room for 2048 indices; an offset of 2000 and
      // 60 more would pass it, and the handle is skipped.
      if (offset + indexCount > room) continue;
      // Four indices for each vertex slot, so a block at vertex 64 starts at index 256; an offset
      // of 450 then reads from 706.
      const uint16_t *from = cachedIndices + static_cast<size_t>(firstVertex) * 4 + offset;
      indices.insert(indices.end(), from, from + indexCount);
    }
    // Every handle may have been left out, and an empty draw is neither uploaded nor issued.
    if (indices.empty()) continue;
    const int triCount = static_cast<int>(indices.size() / 3);
    const int firstIndex = R_UploadBatchIndices(triCount, indices.data());
    if (state->prim.indexBuffer != gfxDynamicIndexRing.buffer) R_SetIndices(&state->prim, gfxDynamicIndexRing.buffer);
    // Cached indices count from their group's first vertex, so the stream starts there and the
    // indices go out unchanged.
    R_SetBatchStreams(&state->prim, g_smcBuffer, static_cast<uint32_t>(group) * kGroupVerts * SMC_VERTEX_BYTES,
                      SMC_VERTEX_BYTES);
    if (lit) {
      SetConstant(source, kBaseLightingCoords, 0, 0, 0.5f, 1);
      // A single draw has a single set of constants, so the instance named in the record's second
      // word supplies the lighting for all its blocks.
      R_SetStaticModelLighting(source, R_FoliageFrameOf(frame), static_cast<int>(instance), foliageTechnique);
    }
    R_SetPassPerPrimArgs({source, state});
    // The vertex count is the whole group's, since the gathered blocks may lie anywhere in it.
    R_DrawIndexedPrimitive(&state->prim, {kGroupVerts, triCount, firstIndex});
    ++rb_tessStats.draws;
  }
  return 1;
}
