// The simulated water on screen. The front end turns every drawable block into an 11-word record
// of the frame record it fills and a draw surface of partial list 1; the back end keeps the block
// vertex buffer and the two shared index buffers on its device, sends each slot's vertices once
// after a worker wrote them, and draws a block per surface with its two latest slots as streams.
#include "gfx/r_water_draw.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_cmds.h"
#include "gfx/r_debug.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_water_maps.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_state.h"
#include "gfx/rb_tess.h"
#include "universal/universal_public.h"

namespace {
gfx_water_frame_t g_frames[2];
int g_record = 0;
const material_t *g_material = nullptr;
const material_t *g_spray = nullptr;
int g_lastSceneMs = 0;
bool g_haveSceneMs = false;

std::vector<water_static_sample_t> g_staticSamples;
water_static_grid_t g_staticGrid{};
bool g_haveStaticGrid = false;

constexpr const char *kFlatWaterMaterial = "water_flat";
constexpr const char *kFlatWaterFile = "materials/water_flat";
constexpr const char *kSprayMaterial = "water_dynamic_spray";
constexpr const char *kSprayFile = "materials/water_dynamic_spray";

bool HasWaterTexture(const material_t *m) {
  for (int i = 0; m->textureTable && i < m->textureCount; ++i)
    if (m->textureTable[i].semantic == TEXTURE_SEMANTIC_WATER_MAP) return true;
  return false;
}

struct DeviceBuffers {
  GpuDevice *device = nullptr;
  uint64_t serial = 0;
  gfx_water_buffers_t buffers{};
};
DeviceBuffers g_device;

void Release(DeviceBuffers &d) {
  if (!d.device) return;
  for (gpu_buffer_t b : {d.buffers.vertices, d.buffers.nearIndices, d.buffers.farIndices})
    if (b) d.device->DestroyBuffer(b);
  d = DeviceBuffers{};
}

bool MakeIndexBuffer(GpuDevice *device, bool nearSet, gpu_buffer_t *out) {
  uint16_t indices[WATERSIM_NEAR_INDICES] = {};
  const int triangles = nearSet ? R_WaterSimBuildNearIndices(indices) : R_WaterSimBuildFarIndices(indices);
  // Both buffers have the near set's size, as the block's index buffers share one shape.
  if (device->CreateDynamicBuffer(GPU_BUFFER_INDEX, sizeof(indices), out) != GPU_OK) return false;
  return device->WriteBuffer(*out, 0, indices, static_cast<size_t>(triangles) * 3 * sizeof(uint16_t),
                             GPU_WRITE_DISCARD) == GPU_OK;
}

// A slot's vertices go to the device when a worker wrote them since they were last sent.
void SendSlot(GpuDevice *device, gpu_buffer_t vertices, uint32_t firstVertex) {
  const int slot = static_cast<int>(firstVertex / WATERSIM_BLOCK_VERTS);
  if (!R_WaterSimTakeDirtySlot(slot)) return;
  const size_t bytes = static_cast<size_t>(WATERSIM_BLOCK_VERTS) * WATERSIM_VERTEX_BYTES;
  const size_t offset = static_cast<size_t>(slot) * bytes;
  if (device->WriteBuffer(vertices, offset, R_WaterSimVertexMemory() + offset, bytes, GPU_WRITE_NO_OVERWRITE) != GPU_OK)
    Com_PrintWarning(CON_CHANNEL_GFX, "The water's vertices could not be sent\n");
}
}  // namespace

gfx_water_frame_t *R_WaterFrameOf(int index) { return &g_frames[index & 1]; }

void R_BeginWaterFrame(int recordIndex) {
  g_record = recordIndex & 1;
  g_frames[g_record].count = 0;
}

void R_SetWaterMaterial(const material_t *material) { g_material = material; }
const material_t *R_WaterMaterial() { return g_material; }
const material_t *R_WaterSprayMaterial() { return g_spray; }

void R_FillWaterBlockRecord(const water_sim_block_view_t &block, const float *viewOrigin,
                            gfx_water_block_record_t *out) {
  out->origin[0] = static_cast<float>(block.cellX) * WATERSIM_CELL_SIZE;
  out->origin[1] = static_cast<float>(block.cellY) * WATERSIM_CELL_SIZE;
  out->origin[2] = static_cast<float>(block.baseHeight) * WATERSIM_CELL_SIZE;
  const float dx = out->origin[0] + 200.0f - viewOrigin[0], dy = out->origin[1] + 200.0f - viewOrigin[1];
  const float dz = out->origin[2] - viewOrigin[2];
  const bool nearSet = std::sqrt(dx * dx + dy * dy + dz * dz) < WATER_NEAR_DISTANCE;
  out->indexBuffer = nearSet ? 0 : 1;
  out->vertexBuffer[0] = out->vertexBuffer[1] = 0;
  out->firstVertex[0] = static_cast<uint32_t>(block.olderSlot * WATERSIM_BLOCK_VERTS);
  out->firstVertex[1] = static_cast<uint32_t>(block.newerSlot * WATERSIM_BLOCK_VERTS);
  out->phase = static_cast<float>(block.tick - block.newerTick) * 0.0625f;
  out->vertexCount = WATERSIM_BLOCK_VERTS;
  out->triCount = nearSet ? WATER_NEAR_TRIANGLES : WATER_FAR_TRIANGLES;
}

int R_AddWaterDrawSurfs(const float *viewOrigin, const gfx_cull_plane_t *planes, int planeCount) {
  if (!g_material) return 0;
  static water_sim_block_view_t blocks[WATER_BLOCK_COUNT];
  const int count = R_WaterSimDrawableBlocks(blocks, WATER_BLOCK_COUNT);
  gfx_water_frame_t &frame = g_frames[g_record];
  gfx_draw_surf_t key = Material_KeyTemplate(g_material);
  key = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_XMODEL_WATER);
  key |= DRAWSURF_SHADOW_CASTER_BIT;
  key -= DRAWSURF_PRIMARY_SORT_ONE;  // one sort step before the material's, wrapping within the field
  int added = 0;
  for (int b = 0; b < count; ++b) {
    const water_sim_block_view_t &block = blocks[b];
    const float base = static_cast<float>(block.baseHeight) * WATERSIM_CELL_SIZE;
    const float mins[3] = {(block.cellX - 8) * WATERSIM_CELL_SIZE, (block.cellY - 8) * WATERSIM_CELL_SIZE,
                           base - 8 * WATERSIM_CELL_SIZE};
    const float maxs[3] = {(block.cellX + 24) * WATERSIM_CELL_SIZE, (block.cellY + 24) * WATERSIM_CELL_SIZE,
                           base + 24 * WATERSIM_CELL_SIZE};
    if (planes && planeCount > 0 && R_BoxOutsidePlanes(planeCount, mins, maxs, planes)) continue;
    if (frame.count >= WATER_MAX_BLOCK_RECORDS) {
      R_WarnOncePerFrame(7);
      break;
    }
    gfx_draw_surf_t *slot = R_AllocListDrawSurf(1);
    if (!slot) break;
    const int index = frame.count++;
    R_FillWaterBlockRecord(block, viewOrigin, &frame.records[index]);
    *slot = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, static_cast<uint32_t>(index));
    ++added;
  }
  return added;
}

// The scene's water step: the simulation follows the view by the scene time that passed, then the
// blocks in the view's frustum become draw surfaces (list 1 is sorted again when any were added).
void R_WaterSimFrame(gfx_view_info_t *view) {
  if (!view) return;
  int elapsed = 0;
  // In 64 bits: the scene time follows the server's clock, which may jump across the int range.
  if (g_haveSceneMs) elapsed = HeldInt(static_cast<int64_t>(view->sceneTimeMsec) - g_lastSceneMs);
  g_lastSceneMs = view->sceneTimeMsec;
  g_haveSceneMs = true;
  const float *origin = view->viewParms.origin;
  R_WaterSimFrame(elapsed, origin);
  // The debug markers: a small cross at each of the last splash points.
  float points[WATERSIM_DEBUG_POINTS][3];
  const int markers = R_WaterSimDebugPoints(points);
  if (gfx_backend_frame_t *frame = markers ? R_FrontEndFrame() : nullptr) {
    static const float kColour[4] = {0, 1, 0, 1};
    for (int m = 0; m < markers; ++m)
      for (int axis = 0; axis < 3; ++axis) {
        float from[3], to[3];
        memcpy(from, points[m], sizeof(from));
        memcpy(to, points[m], sizeof(to));
        from[axis] -= 8, to[axis] += 8;
        R_AddDebugLine(&frame->debugGlobals, from, to, kColour);
      }
  }
  const gfx_view_frustum_t &frustum = R_ViewFrustum(view->localClientNum & 3, 0);
  if (R_AddWaterDrawSurfs(origin, frustum.planes, frustum.planeCount) > 0)
    R_SortDrawSurfs(gfx_draw_surf_partial_lists.count[1].load(), gfx_draw_surf_partial_lists.buffer[1]);
}

bool RB_WaterDeviceBuffers(GpuDevice *device, gfx_water_buffers_t *out) {
  if (!device) return false;
  if (g_device.device != device || g_device.serial != device->Serial()) {
    // Buffers of a device that is gone went with it.
    g_device = DeviceBuffers{};
    DeviceBuffers made;
    made.device = device;
    made.serial = device->Serial();
    const gpu_result_t r =
        device->CreateDynamicBuffer(GPU_BUFFER_VERTEX, WATERSIM_VERTEX_BUFFER_BYTES, &made.buffers.vertices);
    if (r != GPU_OK)
      Com_Error(ERR_FATAL, "DirectX didn't create a %i-byte dynamic vertex buffer: %s\n", WATERSIM_VERTEX_BUFFER_BYTES,
                Gpu_ResultText(r));
    if (!MakeIndexBuffer(device, true, &made.buffers.nearIndices) ||
        !MakeIndexBuffer(device, false, &made.buffers.farIndices)) {
      Release(made);
      return false;
    }
    g_device = made;
    R_WaterSimMarkSlotsDirty();
  }
  *out = g_device.buffers;
  return true;
}

void RB_ReleaseWaterDeviceBuffers(GpuDevice *device) {
  if (device && g_device.device == device) Release(g_device);
}

uint32_t R_TessXModelWaterList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *) {
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  const gfx_draw_surf_t *surfs = c.list->drawSurfs + c.index;
  const uint32_t left = c.list->count - c.index;
  // The run ignores the primary light: fade, bits 33-45 and 54-63.
  constexpr uint64_t kRunBits = DRAWSURF_FADE_MASK | DrawSurfMask(33, 13) | DrawSurfMask(54, 10);
  uint32_t n = 1;
  while (n < left && ((surfs[n] ^ surfs[0]) & kRunBits) == 0) ++n;
  if (R_LogFileOn())
    R_LogTextF("--- R_TessXModelWaterList( %s ) ---\n",
               state->material && state->material->name ? state->material->name : "?");
  gfx_water_buffers_t buffers;
  if (!state->prim.device || !RB_WaterDeviceBuffers(state->prim.device, &buffers)) return n;
  const auto *frame = c.list->view ? static_cast<const gfx_backend_frame_t *>(c.list->view->frame) : nullptr;
  const gfx_water_frame_t &records = *R_WaterFrameOf(frame ? frame->skinnedVbIndex : 0);
  for (float &f : source->objectFloats) f = 0;
  if (source->materialTime != 0) {
    source->materialTime = 0;
    R_SetGameTimeConstant(source, source->viewTime);
  }
  if (state->depthRangeType != source->defaultDepthRange) R_SetDepthRange(state, source->defaultDepthRange);
  if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
  if (state->prim.vertexFormat != 16) state->prim.vertexDecl = nullptr;
  state->prim.vertexFormat = 16;
  R_SetVertexDeclAndShader(state);
  if (state->pass && state->pass->stableArgCount) R_SetPassStablePixelConsts({source, state});
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t at = R_DrawSurfField(surfs[k], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
    if (at >= static_cast<uint32_t>(records.count)) continue;
    const gfx_water_block_record_t &r = records.records[at];
    if (r.firstVertex[0] / WATERSIM_BLOCK_VERTS >= WATERSIM_VERTEX_SLOTS ||
        r.firstVertex[1] / WATERSIM_BLOCK_VERTS >= WATERSIM_VERTEX_SLOTS)
      continue;
    SendSlot(state->prim.device, buffers.vertices, r.firstVertex[0]);
    SendSlot(state->prim.device, buffers.vertices, r.firstVertex[1]);
    gfx_placement_t placement{};
    placement.quat[3] = 1;
    placement.scale = 1;
    for (int i = 0; i < 3; ++i) placement.origin[i] = r.origin[i];
    R_SetModelPlacement(source, placement);
    const gpu_buffer_t indices = r.indexBuffer == 0 ? buffers.nearIndices : buffers.farIndices;
    if (state->prim.indexBuffer != indices) R_SetIndices(&state->prim, indices);
    const gfx_stream_t streams[3] = {{WATERSIM_VERTEX_BYTES, buffers.vertices, r.firstVertex[0] * WATERSIM_VERTEX_BYTES},
                                     {WATERSIM_VERTEX_BYTES, buffers.vertices, r.firstVertex[1] * WATERSIM_VERTEX_BYTES},
                                     {0, 0, 0}};
    R_SetStreamSources(&state->prim, streams);
    float *parms = source->vectors[CONST_SRC_CODE_WATER_PARMS];
    parms[0] = parms[1] = parms[2] = parms[3] = r.phase;
    R_MarkCodeConstantChanged(source, CONST_SRC_CODE_WATER_PARMS);
    R_SetPassPerPrimArgs({source, state});
    R_DrawIndexedPrimitive(&state->prim, {static_cast<int>(r.vertexCount), static_cast<int>(r.triCount), 0});
    ++rb_tessStats.draws;
  }
  return n;
}

void R_WaterLoadWorld(const com_map_t &map) {
  // The zones of the last map may be gone with their water records.
  R_ClearZoneWaterSlots();
  g_staticSamples.clear();
  g_staticGrid = water_static_grid_t{};
  g_haveStaticGrid = false;
  const int64_t width = static_cast<int64_t>(map.gridEndColumn) - map.gridFirstColumn;
  if (map.gridCells && map.gridCellCount > 0 && width > 0 && width <= map.gridCellCount) {
    // Rows of `width` samples; a short last row is left out.
    const int rows = static_cast<int>(map.gridCellCount / width);
    g_staticSamples.resize(static_cast<size_t>(width) * static_cast<size_t>(rows));
    for (size_t i = 0; i < g_staticSamples.size(); ++i) {
      const com_grid_cell_t &c = map.gridCells[i];
      water_static_sample_t &s = g_staticSamples[i];
      s.height = c.value;
      s.minHeight = static_cast<int8_t>(c.byte0);
      s.amount = c.byte1;
      for (int k = 0; k < 4; ++k) s.color[k] = static_cast<uint8_t>(c.word >> (8 * k));
    }
    g_staticGrid = {{map.gridFirstColumn, map.gridFirstRow}, static_cast<int>(width), rows, g_staticSamples.data()};
    g_haveStaticGrid = true;
  }
  const dvar_t *wind = Dvar_FindVar("r_watersim_windDir");
  R_WaterSimReset(g_haveStaticGrid ? &g_staticGrid : nullptr, wind ? wind->current.value : 45.0f);
  const material_t *water = nullptr;
  Material_ForEachLooseMaterial([&water](material_t *m) {
    if (!water && m && HasWaterTexture(m)) water = m;
  });
  // A map with water but no water material of its own draws it with the content's flat water. It is
  // registered only when its file is there, so content without it keeps no stand-in under its name.
  std::string flatFile;
  if (!water && g_haveStaticGrid && R_ReadFile(kFlatWaterFile, &flatFile)) {
    const material_t *flat = Material_Register(kFlatWaterMaterial, 9);
    if (flat && HasWaterTexture(flat)) water = flat;
  }
  g_material = water;
  // The spray goes with the water, when the content holds it.
  std::string sprayFile;
  g_spray = nullptr;
  if (g_haveStaticGrid && R_ReadFile(kSprayFile, &sprayFile)) g_spray = Material_Register(kSprayMaterial, 9);
  g_haveSceneMs = false;
}

void R_WaterUnloadWorld() {
  g_material = nullptr;
  g_spray = nullptr;
  R_WaterSimReset(nullptr, 45.0f);
  g_staticSamples.clear();
  g_staticGrid = water_static_grid_t{};
  g_haveStaticGrid = false;
}

const water_static_grid_t *R_WaterStaticGrid() { return g_haveStaticGrid ? &g_staticGrid : nullptr; }
