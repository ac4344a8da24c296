// Tessellation of world triangles: one draw for every stretch of surfaces whose indices follow each
// other and whose lighting inputs are the same.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_tess.h"
#include "universal/universal_public.h"

// Draws the triangles gathered in the run, then empties it for the next one. The draw takes
// whatever lighting and constants are set at that moment, so callers flush before they change
// either. An empty run returns at once, which lets them flush without testing first.
void RB_FlushWorldIndexRun(gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, int vertexCount,
                           rb_world_index_run_t *run) {
  if (run->triCount == 0) return;
  const int first = R_UploadBatchIndices(run->triCount, run->indices.data());
  // Other routines bind index buffers of their own, so the ring is bound again whenever it isn't
  // the current one.
  if (state->prim.indexBuffer != gfxDynamicIndexRing.buffer) R_SetIndices(&state->prim, gfxDynamicIndexRing.buffer);
  R_SetPassPerPrimArgs({source, state});
  R_DrawIndexedPrimitive(&state->prim, {vertexCount, run->triCount, first});
  ++rb_tessStats.draws;
  // A triCount of 0 is what marks the run as empty; clearing the vector keeps its storage for the
  // next surfaces.
  run->firstIndex = -1;
  run->triCount = 0;
  run->indices.clear();
}

namespace {
// Slots in the source state's codeImages; BindLighting fills them and the surface loops read them
// back.
constexpr int kLightmapPrimarySampler = 4, kLightmapSecondarySampler = 5, kReflectionProbeSampler = 30;

// The attached world's vertices on the device the back end draws with.
struct WorldBuffer {
  // This pointer is compared as part of the cache key and never read through.
  const gfx_world_t *world = nullptr;
  uint64_t deviceSerial = 0;
  size_t vertexCount = 0;
  gpu_buffer_t buffer = 0;
} g_worldVb;

// Returns the one cached buffer while world address, device serial and vertex count all match, and
// otherwise creates a new one. An empty world gives 0 and leaves the cache as it was.
gpu_buffer_t WorldVertexBuffer(GpuDevice *device, const gfx_world_t &world) {
  if (world.vertices.empty()) return 0;
  if (g_worldVb.world == &world && g_worldVb.deviceSerial == device->Serial() &&
      g_worldVb.vertexCount == world.vertices.size())
    return g_worldVb.buffer;
  gpu_buffer_t vb = 0;
  if (device->CreateVertexBuffer(world.vertices.data(), world.vertices.size() * sizeof(gfx_world_vertex_t), &vb) !=
      GPU_OK)
    vb = 0;
  // A failed creation is stored too: the same world on the same device then gets 0 without another
  // try.
  g_worldVb = {&world, device->Serial(), world.vertices.size(), vb};
  return vb;
}

// Prefers the surfaces of the frame that the list's view belongs to, and falls back to the current
// frame's when there is no view, no frame or no surfaces in it.
const gfx_frame_surfaces_t *SurfacesOf(const rb_draw_list_t &list) {
  const auto *frame = list.view ? static_cast<const gfx_backend_frame_t *>(list.view->frame) : nullptr;
  return frame && frame->surfaces ? frame->surfaces : R_FrameSurfaces();
}


// Only fills the image slots of the source state; the caller sends them on with R_SetLightmap and
// R_SetReflectionProbe. An index that is negative or past its table leaves null in the slot.
void BindLighting(gfx_cmd_buf_source_state_t *source, const gfx_world_t &world, int lightmap, int probe) {
  ++rb_tessStats.lightingChanges;
  const gfx_world_lightmap_t *lm =
      lightmap >= 0 && static_cast<size_t>(lightmap) < world.lightmaps.size() ? &world.lightmaps[lightmap] : nullptr;
  source->codeImages[kLightmapPrimarySampler] = lm ? static_cast<const gfx_image_t *>(lm->primaryImage) : nullptr;
  source->codeImages[kLightmapSecondarySampler] = lm ? static_cast<const gfx_image_t *>(lm->secondaryImage) : nullptr;
  const gfx_world_probe_t *cube = probe >= 0 && static_cast<size_t>(probe) < world.reflectionProbes.size()
                                      ? &world.reflectionProbes[probe]
                                      : nullptr;
  source->codeImages[kReflectionProbeSampler] = cube ? static_cast<const gfx_image_t *>(cube->image) : nullptr;
}

// A run's prologue: world space, the scene's depth range, the pass's per-object and stable inputs,
// the world's vertices as stream 0.
void BeginWorldTriangles(gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, const gfx_world_t &world) {
  // Comes first because the per-object arguments sent next must see the world placement, not that
  // of a model or cloud drawn before.
  RB_RestoreDefaultPlacement(source, state);
  if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
  // The format has to be in place before the declaration is set, since that call gets nothing but
  // the state.
  state->prim.vertexFormat = 2;
  R_SetVertexDeclAndShader(state);
  if (state->pass && state->pass->stableArgCount) R_SetPassStablePixelConsts({source, state});
  // Each entry is stride, buffer, offset. Streams 1 and 2 are cleared, so nothing stays bound
  // there from an earlier draw.
  const gfx_stream_t streams[3] = {
      {sizeof(gfx_world_vertex_t), WorldVertexBuffer(state->prim.device, world), 0}, {0, 0, 0}, {0, 0, 0}};
  R_SetStreamSources(&state->prim, streams);
}
}  // namespace

// Shared counters: draws goes up beside each indexed draw, lightingChanges in BindLighting.
rb_tess_stats_t rb_tessStats;

// Gives code outside this file the same cached buffer that the world draws use.
gpu_buffer_t RB_WorldVertexBuffer(GpuDevice *device, const gfx_world_t &world) { return WorldVertexBuffer(device, world); }

// Handles one draw surface, hence the return of 1. Its key holds a word offset into surfData,
// where records of {count, 16-bit surface indices packed two to a word} follow each other until a
// 0 word. Surfaces are gathered into one pending run, which is drawn when the lighting changes,
// when the indices stop being contiguous and at the end.
uint32_t R_TessTrianglesList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *) {
  const rb_draw_list_t &list = *c.list;
  const gfx_world_t *world = rgWorld;
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  if (!world || !state->prim.device) return 1;
  const gfx_frame_surfaces_t *surfaces = SurfacesOf(list);
  uint32_t at = R_DrawSurfField(list.drawSurfs[c.index], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
  BeginWorldTriangles(source, state, *world);
  const bool lit = list.techType == TECHNIQUE_LIT;
  const bool conflicts = R_DvarInt("r_lightConflicts", 0) != 0;
  const int vertexCount = static_cast<int>(world->vertices.size());
  // The pair bound last; -1 stands for nothing bound yet.
  int lightmap = -1, probe = -1;
  rb_world_index_run_t pending;
  const size_t surfaceCount = world->surfaces.size();
  while (at < GFX_SURF_DATA_WORDS && surfaces->surfData[at] != 0) {
    const uint32_t count = surfaces->surfData[at];
    // One word for the count plus the packed indices rounded up: a count of 5 takes 1 + 3 = 4
    // words.
    const uint32_t words = 1 + (count + 1) / 2;
    // The count is tested by itself first because a huge one would wrap: 0xFFFFFFFF gives words =
    // 1, which the second test would let through.
    if (count > GFX_SURF_DATA_WORDS || at + words > GFX_SURF_DATA_WORDS) break;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t word = surfaces->surfData[at + 1 + k / 2];
      // Even entries lie in the low half and odd ones in the high half, so k = 3 is the high half
      // of the record's second index word.
      const uint32_t index = (k & 1) ? word >> 16 : word & 0xFFFF;
      if (index >= surfaceCount) continue;
      const gfx_surface_t &s = world->surfaces[index];
      if (lit) {
        const int lm = s.raw[GFX_SURFACE_LIGHTMAP_INDEX], pr = s.raw[GFX_SURFACE_PROBE_INDEX];
        // With r_lightConflicts on, each lit surface binds again even if its pair is unchanged,
        // which also ends the pending run.
        if (lm != lightmap || pr != probe || conflicts) {
          // The pending triangles belong to the old lightmap and probe, so they must be drawn
          // before the slots are overwritten.
          RB_FlushWorldIndexRun(source, state, vertexCount, &pending);
          lightmap = lm;
          probe = pr;
          BindLighting(source, *world, lm, pr);
          // Sent again because the image slots have just changed.
          if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
          R_SetLightmap(source, state, lm, source->codeImages[kLightmapPrimarySampler],
                        source->codeImages[kLightmapSecondarySampler]);
          R_SetReflectionProbe(source, state, source->codeImages[kReflectionProbeSampler]);
        }
      }
      const int base = R_SurfaceI32(s, GFX_SURFACE_BASE_INDEX), tris = R_SurfaceU16(s, GFX_SURFACE_TRI_COUNT);
      const int firstVertex = R_SurfaceI32(s, GFX_SURFACE_FIRST_VERTEX);
      // A surface skipped here adds nothing and leaves the pending run intact, so the next one can
      // still continue it.
      if (base < 0 || tris == 0 || !R_RangeInsideIndices(*world, base, tris * 3)) continue;
      // A run starting at index 300 with 10 triangles ends at 330; only a surface whose base is
      // 330 may join it.
      if (pending.triCount && pending.firstIndex + pending.triCount * 3 != base)
        RB_FlushWorldIndexRun(source, state, vertexCount, &pending);
      // A zone's surface may name any first vertex: the sum is figured in 64 bits.
      bool fits = true;
      for (int i = 0; i < tris * 3 && fits; ++i)
        fits = static_cast<int64_t>(firstVertex) + world->indices[base + i] < vertexCount;
      // The indices go out as 16 bits. With at most 0x10000 vertices, a sum that passed the test
      // above is at most 0xFFFF and survives the cast.
      if (!fits || firstVertex < 0 || vertexCount > 0x10000) continue;
      if (pending.triCount == 0) pending.firstIndex = base;
      // Each surface counts its vertices from its own first one. Adding that here makes them
      // absolute, 1000 + 7 = 1007, so surfaces with different first vertices can share a draw.
      for (int i = 0; i < tris * 3; ++i)
        pending.indices.push_back(static_cast<uint16_t>(firstVertex + world->indices[base + i]));
      pending.triCount += tris;
    }
    at += words;
  }
  // The loop flushes only on a change, so the last run is still waiting here.
  RB_FlushWorldIndexRun(source, state, vertexCount, &pending);
  return 1;
}

// Same walk as R_TessTrianglesList, but the indices come from the front end's preTessIndices and
// each group is its own draw. A group word holds a surface index in the low half and a triangle
// count in the high half.
uint32_t R_TessTrianglesPreTessList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *) {
  const rb_draw_list_t &list = *c.list;
  const gfx_world_t *world = rgWorld;
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  if (!world || !state->prim.device) return 1;
  const gfx_frame_surfaces_t *surfaces = SurfacesOf(list);
  uint32_t at = R_DrawSurfField(list.drawSurfs[c.index], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
  BeginWorldTriangles(source, state, *world);
  const bool lit = list.techType == TECHNIQUE_LIT;
  const bool conflicts = R_DvarInt("r_lightConflicts", 0) != 0;
  const int vertexCount = static_cast<int>(world->vertices.size());
  // The indices the front end copied, as far as it got: nothing past them is read.
  const uint32_t stored = std::min(surfaces->preTessIndexCount.load(), GFX_PRETESS_INDICES);
  int lightmap = -1, probe = -1;
  rb_world_index_run_t pending;
  // Records {group count, first index, groups...} until the run's 0.
  while (at + 2 <= GFX_SURF_DATA_WORDS && surfaces->surfData[at] != 0) {
    const uint32_t groups = surfaces->surfData[at];
    // Testing groups alone first keeps the sum after it from wrapping.
    if (groups > GFX_SURFACE_RUN_MAX || at + 2 + groups > GFX_SURF_DATA_WORDS) break;
    uint32_t next = surfaces->surfData[at + 1];
    for (uint32_t g = 0; g < groups; ++g) {
      const uint32_t word = surfaces->surfData[at + 2 + g];
      const uint32_t first = word & 0xFFFF, tris = word >> 16;
      const uint32_t from = next;
      // Advances before the tests, because a skipped group still owns its indices: with next at 90
      // and 4 triangles, the following group starts at 102 either way.
      next += tris * 3;
      // The test of from against stored must precede the unsigned subtraction, which would wrap
      // otherwise. With 100 stored and from = 90, 4 triangles need 12 indices where 10 are left,
      // so the group is skipped.
      if (first >= world->surfaces.size() || tris == 0 || from > stored || tris * 3 > stored - from) continue;
      if (lit) {
        // The group's first surface supplies the lighting for all its triangles.
        const gfx_surface_t &s = world->surfaces[first];
        const int lm = s.raw[GFX_SURFACE_LIGHTMAP_INDEX], pr = s.raw[GFX_SURFACE_PROBE_INDEX];
        if (lm != lightmap || pr != probe || conflicts) {
          // No flush is needed before this change: each group is drawn within its own pass of the
          // loop, so nothing is pending.
          lightmap = lm;
          probe = pr;
          BindLighting(source, *world, lm, pr);
          if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
          R_SetLightmap(source, state, lm, source->codeImages[kLightmapPrimarySampler],
                        source->codeImages[kLightmapSecondarySampler]);
          R_SetReflectionProbe(source, state, source->codeImages[kReflectionProbeSampler]);
        }
      }
      // One draw a group: its indices already lie on the world's vertices.
      pending.indices.assign(surfaces->preTessIndices + from, surfaces->preTessIndices + from + tris * 3);
      pending.triCount = static_cast<int>(tris);
      pending.firstIndex = static_cast<int>(from);
      RB_FlushWorldIndexRun(source, state, vertexCount, &pending);
    }
    at += 2 + groups;
  }
  return 1;
}

// Undoes what an earlier routine may have left behind: the depth hack, a different depth range, an
// object's placement. Each part is touched only if it differs, so repeated calls cost little.
void RB_RestoreDefaultPlacement(gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state) {
  constexpr int kDepthFromClip = 56;
  if (source->depthHackNegated) {
    // The hack is a sign flip of this one component, so negating it once more brings the old value
    // back; the flag tells which sign it has now.
    source->vectors[kDepthFromClip][3] = -source->vectors[kDepthFromClip][3];
    source->depthHackNegated = false;
    R_MarkCodeConstantChanged(source, kDepthFromClip);
  }
  if (state->depthRangeType != source->defaultDepthRange) R_SetDepthRange(state, source->defaultDepthRange);
  // A non-null marker means that some object's placement is in force. Its value isn't used here.
  if (source->placementMarker) {
    gfx_placement_t identity{};
    identity.quat[3] = 1;
    identity.scale = 1;
    for (int k = 0; k < 3; ++k) identity.origin[k] = source->eyeOffset[k];
    R_SetModelPlacement(source, identity);
    source->placementMarker = nullptr;
  }
}

// Turns the hack on only for a camera list, and off in every other case. It can be called for each
// surface, since nothing is written when the state already fits.
void RB_SetDepthHack(gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, bool depthHack,
                     bool cameraList) {
  constexpr int kDepthFromClip = 56;
  const bool on = depthHack && cameraList;
  // Without this comparison a second call with the same setting would flip the sign back.
  if (on != source->depthHackNegated) {
    source->vectors[kDepthFromClip][3] = -source->vectors[kDepthFromClip][3];
    source->depthHackNegated = on;
    R_MarkCodeConstantChanged(source, kDepthFromClip);
  }
  const int range = on ? 1 : source->defaultDepthRange;
  if (state->depthRangeType != range) R_SetDepthRange(state, range);
}

// Builds a 2x2 matrix, column by column, that turns and stretches a sprite along axis. For axis
// (3, 4) and r0 = 10 the length is 5 and both factors are 2, giving (8, -6) and (6, 8). With r0 =
// 2 the first column is (1.6, -1.2) and the second stays (3, 4). r1 counts only when the axis is
// near zero.
void R_ParticleCloudMatrix(float r0, float r1, const float axis[2], float out[4]) {
  const float dx = axis[0], dy = axis[1];
  constexpr float kTiny = 1e-6f;
  // Without a direction the division by length below would fail, so the result is a plain scale by
  // r0 and r1.
  if (std::fabs(dx) < kTiny && std::fabs(dy) < kTiny) {
    out[0] = r0, out[1] = 0, out[2] = 0, out[3] = r1;
    return;
  }
  // Columns (dy, -dx) and (dx, dy): the first scaled to r0, the second stretched when |d| < r0.
  const float length = std::sqrt(dx * dx + dy * dy);
  const float first = r0 / length;
  out[0] = dy * first, out[1] = -dx * first;
  // Keeps the second column at least r0 long, so a short axis can't flatten the sprite.
  const float second = length < r0 ? r0 / length : 1.0f;
  out[2] = dx * second, out[3] = dy * second;
}

namespace {
const gfx_code_mesh_frame_t *g_codeMeshes;
// First of two consecutive constants, 57 and 58, one for each argument a mesh may bring.
constexpr int kCodeMeshArg = 57;
}  // namespace

// Keeps the pointer alone, so the frame must stay alive until its lists are drawn. Null makes the
// code-mesh and rope routines draw nothing.
void RB_SetCodeMeshFrame(const gfx_code_mesh_frame_t *frame) { g_codeMeshes = frame; }

namespace {
constexpr int kBaseLightingCoords = 59;

// Code meshes and rope meshes: both draw from the frame's code-mesh buffers, merging contiguous
// records. A code mesh with arguments stands alone and brings them; a rope's record names its
// model-lighting block, which the draw it starts takes (ropes of one block merge).
uint32_t TessCodeMeshes(const rb_walk_context_t &c, bool ropes) {
  const rb_draw_list_t &list = *c.list;
  // The whole run is taken in one call. Its length is returned on the early exit too, so the
  // walker moves past these surfaces.
  const uint32_t run = R_SkipDrawSurfRun(list.drawSurfs + c.index, list.count - c.index);
  const gfx_code_mesh_frame_t *frame = g_codeMeshes;
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  if (!frame || !frame->meshes || !state->prim.device) return run;
  RB_RestoreDefaultPlacement(source, state);
  if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
  state->prim.vertexFormat = 1;
  R_SetVertexDeclAndShader(state);
  if (state->pass && state->pass->stableArgCount) R_SetPassStablePixelConsts({source, state});
  const gfx_stream_t streams[3] = {{32, frame->vertexBuffer, 0}, {0, 0, 0}, {0, 0, 0}};
  R_SetStreamSources(&state->prim, streams);
  if (state->prim.indexBuffer != frame->indexBuffer) R_SetIndices(&state->prim, frame->indexBuffer);
  struct {
    uint32_t firstTri = 0, triCount = 0;
    bool hadArgs = false;
    uint16_t lighting = 0;
  } pending;
  // The per-primitive arguments are sent only here, so the constants must still be those of the
  // pending meshes: the loop flushes first and writes new ones after.
  const auto flush = [&] {
    if (!pending.triCount) return;
    R_SetPassPerPrimArgs({source, state});
    R_DrawIndexedPrimitive(&state->prim, {static_cast<int>(frame->vertexCount), static_cast<int>(pending.triCount),
                                          static_cast<int>(pending.firstTri * 3)});
    ++rb_tessStats.draws;
    pending.triCount = 0;
  };
  for (uint32_t k = 0; k < run; ++k) {
    const uint32_t index = R_DrawSurfField(list.drawSurfs[c.index + k], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
    if (index >= frame->meshCount) continue;
    const gfx_code_mesh_t &mesh = frame->meshes[index];
    const bool args = !ropes && mesh.argCount != 0;
    const uint16_t lighting = ropes ? mesh.argOffset : 0;
    // Triangles 12 to 19 pending (first 12, count 8) can only be continued by a mesh that starts
    // at 20. hadArgs keeps a plain mesh from joining one that brought arguments.
    if (pending.triCount && (args || pending.hadArgs || lighting != pending.lighting ||
                             mesh.firstTri != pending.firstTri + pending.triCount))
      flush();
    if (args && frame->args) {
      for (int a = 0; a < 2 && a < mesh.argCount; ++a) {
        const uint32_t slot = mesh.argOffset + static_cast<uint32_t>(a);
        // Arguments past the frame's table are left out, and their constants keep the values they
        // had.
        if (slot >= frame->argCount) break;
        std::memcpy(source->vectors[kCodeMeshArg + a], frame->args[slot], sizeof(float) * 4);
        R_MarkCodeConstantChanged(source, kCodeMeshArg + a);
      }
    }
    if (pending.triCount == 0) {
      // The count starts at 0 because the shared line at the end of the loop adds this mesh's
      // triangles.
      pending = {mesh.firstTri, 0, args, lighting};
      if (ropes) {
        // The block's coordinates; without one the volume's first block (the grid's ambient).
        float *v = source->vectors[kBaseLightingCoords];
        if (lighting) {
          R_GetModelLightingCoords(lighting, v);
        } else {
          v[0] = 2.0f / 256, v[1] = 0, v[2] = 0.5f, v[3] = 1;
        }
        R_MarkCodeConstantChanged(source, kBaseLightingCoords);
      }
    }
    pending.triCount += mesh.triCount;
  }
  flush();
  return run;
}
}  // namespace

uint32_t R_TessCodeMeshList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *) {
  return TessCodeMeshes(c, false);
}

uint32_t R_TessRopeMeshList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *) {
  return TessCodeMeshes(c, true);
}

namespace {
const gfx_particle_cloud_frame_t *g_clouds;
constexpr int kParticleCloudColor = 17, kParticleCloudMatrix = 55;
// The sprite set's vertex: position x, y, z and corner u, v as floats.
constexpr int kCloudVertices = 4096, kCloudTriangles = 2048, kCloudVertexBytes = 20;
}  // namespace

void RB_SetParticleCloudFrame(const gfx_particle_cloud_frame_t *frame) { g_clouds = frame; }

// Draws one cloud per call. The sprite vertices stay as they are: the cloud's placement, 2x2
// matrix and colour arrive as constants.
uint32_t R_TessParticleCloudList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *) {
  const gfx_particle_cloud_frame_t *frame = g_clouds;
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  const uint32_t index = R_DrawSurfField(c.list->drawSurfs[c.index], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
  if (!frame || !frame->clouds || index >= frame->cloudCount || !state->prim.device) return 1;
  const gfx_particle_cloud_t &cloud = frame->clouds[index];
  if (R_LogFileOn())
    R_LogTextF("--- RB_TessParticleCloud( %s ) ---\n",
               state->material && state->material->name ? state->material->name : "?");
  RB_RestoreDefaultPlacement(source, state);
  // The sprite set's cube about the cloud's origin; routines drawing in world space after this one
  // set the identity again.
  gfx_placement_t placement{};
  placement.quat[3] = 1;
  for (int k = 0; k < 3; ++k) placement.origin[k] = cloud.origin[k];
  placement.scale = cloud.scale;
  R_SetModelPlacement(source, placement);
  // Any non-null value would do; it makes RB_RestoreDefaultPlacement put the world placement back
  // before a later world-space draw.
  source->placementMarker = &cloud;
  R_ParticleCloudMatrix(cloud.radius[0], cloud.radius[1], cloud.axis, source->vectors[kParticleCloudMatrix]);
  R_MarkCodeConstantChanged(source, kParticleCloudMatrix);
  float *color = source->vectors[kParticleCloudColor];
  // Bytes 0 and 2 change places on the way to floats: {0, 128, 255, 255} becomes about (1, 0.5, 0,
  // 1).
  color[0] = cloud.color[2] / 255.0f, color[1] = cloud.color[1] / 255.0f, color[2] = cloud.color[0] / 255.0f;
  color[3] = cloud.color[3] / 255.0f;
  R_MarkCodeConstantChanged(source, kParticleCloudColor);
  // The cloud's matrix goes with the per-object arguments and its colour with the stable pixel
  // ones: both are sent after they are set.
  if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
  state->prim.vertexFormat = 14;
  R_SetVertexDeclAndShader(state);
  if (state->pass && state->pass->stableArgCount) R_SetPassStablePixelConsts({source, state});
  if (state->prim.indexBuffer != frame->quadIndices) R_SetIndices(&state->prim, frame->quadIndices);
  const gfx_stream_t streams[3] = {{kCloudVertexBytes, cloud.vertices, 0}, {0, 0, 0}, {0, 0, 0}};
  R_SetStreamSources(&state->prim, streams);
  R_SetPassPerPrimArgs({source, state});
  // The full sprite set is drawn for each cloud, from the first index of the shared quad buffer.
  R_DrawIndexedPrimitive(&state->prim, {kCloudVertices, kCloudTriangles, 0});
  ++rb_tessStats.draws;
  return 1;
}
