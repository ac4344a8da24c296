// Foliage: the set of swaying static models, their bend bytes and the disturbances that move them,
// read by the back end from the copy each frame record takes at the hand-off.
#include "gfx/r_foliage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_visibility.h"
#include "gfx/r_warnings.h"
#include "universal/universal_public.h"

namespace {
constexpr int kWarnTooManyForFoliage = 40;
constexpr int kGrassParms = 62, kBendA = 94, kBendB = 98;

// The state the main thread writes. `isFoliage` holds one bit per instance, and `state` is the
// part that R_FoliageHandOff copies whole for the back end.
struct Live {
  int count = 0;
  uint32_t isFoliage[GFX_FOLIAGE_MAX / 32] = {};
  gfx_foliage_frame_t state{};
  uint8_t disturbValue = 255;
};
Live g_live;
// R_FoliageHandOff fills these two in turn.
gfx_foliage_frame_t g_frames[2];
int g_nextFrame;
// Bend values lie in 0..1, so -1 equals none of them and forces the next write.
float g_lastBend = -1;

// The buffer belongs to the device that made it, so that device and its serial are kept for
// R_FreeVertexStream2 to check.
struct Stream2 {
  uint32_t size = 0;
  gpu_buffer_t buffer = 0;
  GpuDevice *device = nullptr;
  uint64_t serial = 0;  // a later device can take a freed one's address
} g_stream2;

bool DvarOn(const char *name, bool fallback) { return R_DvarInt(name, fallback ? 1 : 0) != 0; }

// One flagged technique on one surface is enough. Surfaces whose material is not live or has no
// technique set are passed over.
bool ModelHasFoliageTechnique(const XModel *model) {
  if (!model || !model->materials) return false;
  for (int s = 0; s < model->numSurfaces; ++s) {
    const material_t *m = model->materials[s];
    if (!Material_IsLive(m) || !m->techniqueSet) continue;
    for (const material_technique_t *t : m->techniqueSet->techniques)
      if (t && (t->flags & TECH_FLAG_GRASS_OR_MODEL_MATRIX)) return true;
  }
  return false;
}

// Left squared to save the root; callers compare it with a squared reach.
float DistanceSquared(const float a[3], const float b[3]) {
  float d = 0;
  for (int k = 0; k < 3; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
  return d;
}

// The views of the frame being built: at most four, each with its origin.
int ViewOrigins(const float *origins[GFX_FOLIAGE_VIEWS]) {
  const gfx_scene_frame_t *scene = R_SceneFrame();
  const int count = std::min(scene->viewParmsCount, GFX_FOLIAGE_VIEWS);
  // These point into the scene frame and are not copies, so they serve only while that frame's
  // views stand.
  for (int v = 0; v < count; ++v) origins[v] = scene->viewParms[v].origin;
  return std::max(count, 0);
}

// Writes and marks the constant only when a component differs, so drawing many models with equal
// values doesn't make the constant look new each time.
void SetVector(gfx_cmd_buf_source_state_t *source, int index, float x, float y, float z, float w) {
  float *v = source->vectors[index];
  if (v[0] == x && v[1] == y && v[2] == z && v[3] == w) return;
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
  R_MarkCodeConstantChanged(source, index);
}
}  // namespace

// Starts from a fresh state, which also puts the disturbance value back to 255 and empties the
// slots and bends. A null world gives a count of 0. Instances past GFX_FOLIAGE_MAX are left out
// with a warning.
void R_InitFoliage(const gfx_world_t *world) {
  g_live = Live{};
  const int models = world ? static_cast<int>(world->staticModelDrawInsts.size()) : 0;
  g_live.count = std::min(models, GFX_FOLIAGE_MAX);
  g_live.state.foliageCount = g_live.count;
  if (models > GFX_FOLIAGE_MAX) R_WarnOncePerFrame(kWarnTooManyForFoliage, GFX_FOLIAGE_MAX);
  // Instance 70 is bit 6 of word 2: 70 >> 5 is 2 and 70 & 31 is 6. R_IsFoliage reads the bits the
  // same way.
  for (int i = 0; i < g_live.count; ++i)
    if (ModelHasFoliageTechnique(world->staticModelDrawInsts[static_cast<size_t>(i)].model))
      g_live.isFoliage[i >> 5] |= 1u << (i & 31);
  Com_Printf(CON_CHANNEL_GFX, "Foliage: --------------------------\n");
  Com_Printf(CON_CHANNEL_GFX, "Foliage: smodelCount = %d\n", models);
  Com_Printf(CON_CHANNEL_GFX, "Foliage: foliage model count = %d (max=%d)\n", g_live.count, GFX_FOLIAGE_MAX);
  Com_Printf(CON_CHANNEL_GFX, "Foliage: sizeof(g_modelInfos) = %d, element size = %d\n", GFX_FOLIAGE_MAX, 1);
  Com_Printf(CON_CHANNEL_GFX, "Foliage: --------------------------\n\n");
  g_lastBend = -1;
}

int R_FoliageCount() { return g_live.count; }
bool R_IsFoliage(int instance) {
  // The range test must come first, as it keeps the word index inside the array.
  return instance >= 0 && instance < g_live.count && (g_live.isFoliage[instance >> 5] >> (instance & 31) & 1);
}
uint8_t R_FoliageBend(int instance) {
  return instance >= 0 && instance < g_live.count ? g_live.state.bend[instance] : 0;
}
const gfx_foliage_slot_t *R_FoliageSlots() { return g_live.state.slots; }
int R_FoliageRecordCount(int view) {
  return view >= 0 && view < GFX_FOLIAGE_VIEWS ? g_live.state.recordCount[view] : 0;
}
void R_SetFoliageDisturbValue(uint8_t value) { g_live.disturbValue = value; }

// Keeps a disturbance only if it is near some view. An owner holds one slot: its first call fills
// in the parameters, and later calls move the position but leave radius, strength, speed and rate
// as they were.
void R_FoliageDisturb(const float origin[3], int owner, const gfx_foliage_disturb_parms_t &parms) {
  const float *views[GFX_FOLIAGE_VIEWS];
  const int viewCount = ViewOrigins(views);
  // A radius of 100 reaches 450 units, compared as 202500 squared.
  const float reach = parms.radius + 350;
  for (int v = 0; v < viewCount; ++v) {
    if (DistanceSquared(views[v], origin) > reach * reach) continue;
    gfx_foliage_slot_t *slots = g_live.state.slots;
    gfx_foliage_slot_t *slot = nullptr;
    // The owner is looked up before a free slot is sought, otherwise a repeated disturbance would
    // take a second slot.
    for (int s = 0; s < GFX_FOLIAGE_SLOTS && !slot; ++s)
      if (slots[s].inUse && slots[s].owner == owner) slot = &slots[s];
    // Index 5 + kind is value 6 for kind 1 and value 7 for kind 2.
    if (slot) {
      // The same owner again: kinds 1 and 2 drop the strength of their own field.
      if (slot->kind == 1 || slot->kind == 2) slot->values[5 + slot->kind] = 0;
    } else {
      // Searches downwards, so with no slot in use the first disturbance takes slot 7.
      for (int s = GFX_FOLIAGE_SLOTS - 1; s >= 0 && !slot; --s)
        if (!slots[s].inUse) slot = &slots[s];
      // With all eight slots taken, a new owner's disturbance is dropped and no older one is
      // pushed out.
      if (!slot) return;
      *slot = gfx_foliage_slot_t{};
      slot->inUse = true;
      slot->owner = owner;
      slot->kind = 1;
      slot->values[3] = parms.radius;
      slot->values[4] = parms.strength;
      slot->values[5] = parms.speed;
      slot->values[6] = 1;
      slot->values[7] = 0;
      slot->values[8] = parms.rate;
    }
    // Shared by new and reused slots. An origin of 10, a direction of 1 and an offset of 50 on an
    // axis put the centre at 60.
    for (int k = 0; k < 3; ++k) slot->values[k] = origin[k] + parms.direction[k] * parms.offset;
    return;  // one slot per disturbance, whichever view it is near
  }
}

// The array starts with strength and then radius, while the struct declares radius first, hence
// the copy by name. Only the first axis is used, as the direction.
void R_DisturbFoliage(const float parms[5], int owner, const float point[3], const float (*axis)[3]) {
  gfx_foliage_disturb_parms_t p{};
  p.strength = parms[0];
  p.radius = parms[1];
  p.speed = parms[2];
  p.offset = parms[3];
  p.rate = parms[4];
  for (int k = 0; k < 3; ++k) p.direction[k] = axis[0][k];
  R_FoliageDisturb(point, owner, p);
}

// Does two things: sets the bend byte of foliage whose bounds lie at the point, then starts a
// moving disturbance there. The second part runs even without a world.
void R_FoliageBendAtPoint(const float origin[3]) {
  const gfx_world_t *world = rgWorld;
  if (world) {
    const float mins[3] = {origin[0] - 8, origin[1] - 8, origin[2] - 8};
    const float maxs[3] = {origin[0] + 8, origin[1] + 8, origin[2] + 8};
    uint16_t found[256];
    // At most 256 models are taken from the box of 16 units a side.
    const int count = R_StaticModelsInBox(mins, maxs, found, 256);
    for (int i = 0; i < count; ++i) {
      const int instance = found[i];
      // The foliage count came from the draw instances, so the index is checked against this other
      // array as well.
      if (!R_IsFoliage(instance) || static_cast<size_t>(instance) >= world->staticModelInsts.size()) continue;
      const gfx_static_model_inst_t &inst = world->staticModelInsts[static_cast<size_t>(instance)];
      float centre[3];
      for (int k = 0; k < 3; ++k) centre[k] = (inst.mins[k] + inst.maxs[k]) * 0.5f;
      // A limit of about 316 units from the centre of the model, so a very large model can touch
      // the box and still not bend.
      if (DistanceSquared(centre, origin) <= 100000) g_live.state.bend[instance] = g_live.disturbValue;
    }
  }
  gfx_foliage_disturb_parms_t parms{};
  parms.radius = 100;
  parms.strength = 1;
  parms.speed = 1;
  // Owner -1 is shared by all calls from here, so they move one slot between them. Direction and
  // offset are zero, which leaves the centre at the origin.
  R_FoliageDisturb(origin, -1, parms);
}

// Unlike R_FoliageDisturb, this adds a record for every view within 350 units, because records are
// kept per view.
void R_FoliageExplosion(const float origin[3]) {
  const float *views[GFX_FOLIAGE_VIEWS];
  const int viewCount = ViewOrigins(views);
  constexpr float kRadius = 100, kStrength = 30;
  for (int v = 0; v < viewCount; ++v) {
    const float reach = 250 + kRadius;
    if (DistanceSquared(views[v], origin) > reach * reach) continue;
    int &count = g_live.state.recordCount[v];
    // A full view is skipped with `continue`, so the views after it still get their record.
    if (count >= GFX_FOLIAGE_VIEW_RECORDS) continue;
    gfx_foliage_record_t &r = g_live.state.records[v][count++];
    for (int k = 0; k < 3; ++k) r.origin[k] = origin[k];
    r.radius = kRadius;
    r.strength = kStrength;
    r.value = 0;
  }
}

void R_FoliageBeginFrame() {
  // Only the counts are reset; old records lie past them and are overwritten later. Slots and bend
  // bytes carry over to the next frame.
  for (int &count : g_live.state.recordCount) count = 0;
}

// The copy given to a frame stays unchanged through the next hand-off and is overwritten by the
// one after, so the back end must be done with it by then.
void R_FoliageHandOff(gfx_backend_frame_t *frame) {
  gfx_foliage_frame_t &copy = g_frames[g_nextFrame];
  g_nextFrame ^= 1;
  copy = g_live.state;
  copy.foliageCount = g_live.count;
  if (frame) frame->foliage = &copy;
}

const gfx_foliage_frame_t *R_FoliageFrameOf(const gfx_backend_frame_t *frame) {
  return frame ? frame->foliage : nullptr;
}

void R_ResetStaticModelBend() { g_lastBend = -1; }

// For a foliage technique, a bend of 51 gives 0.4, 0.8, 0.64 and 0.3: twice the bend, the rest,
// its square and a fixed value. Other techniques get the plain bend, here 0.2, in all components
// of both constants.
void R_SetStaticModelLighting(gfx_cmd_buf_source_state_t *source, const gfx_foliage_frame_t *frame, int instance,
                              bool foliageTechnique) {
  if (!frame || instance < 0 || instance >= frame->foliageCount) return;
  const uint8_t bend = frame->bend[instance];
  if (foliageTechnique) {
    if (!DvarOn("r_gfxopt_dynamic_foliage", true) || !DvarOn("r_grassEnable", true)) return;
    const float rest = (255.0f - bend) / 255.0f;
    SetVector(source, kGrassParms, bend / 255.0f * 2, rest, rest * rest, 0.3f);
    return;
  }
  const float value = bend / 255.0f;
  // The last value is remembered across instances and sources alike. A new source needs
  // R_ResetStaticModelBend first, or an equal bend would be skipped and its constants left unset.
  if (value == g_lastBend) return;
  g_lastBend = value;
  SetVector(source, kBendA, value, value, value, value);
  SetVector(source, kBendB, value, value, value, value);
}

// Asking for the present size keeps the buffer and its contents; another size frees the old buffer
// first. A size of 0 ends with no buffer.
void R_AllocVertexStream2(uint32_t size) {
  Com_Printf(CON_CHANNEL_GFX, "vertex stream 2: --------------------------\n");
  Com_Printf(CON_CHANNEL_GFX, "vertex stream 2: needs %u bytes\n", size);
  if (size == g_stream2.size) {
    Com_Printf(CON_CHANNEL_GFX, "vertex stream 2: already allocated %u bytes\n", size);
  } else {
    R_FreeVertexStream2();
    bool ok = false;
    GpuDevice *device = dx.device.get();
    if (size && device && DvarOn("r_loadForRenderer", true)) {
      // The result tells whether this call took the lock; it is released only then, so a caller
      // that already holds it keeps it.
      const int took = R_AcquireDeviceLock();
      const gpu_result_t r = device->CreateDynamicBuffer(GPU_BUFFER_VERTEX, size, &g_stream2.buffer);
      if (r != GPU_OK) {
        // Released before the fatal error, since the code below counts on Com_Error not returning.
        if (took) R_ReleaseDeviceLock();
        Com_Error(ERR_FATAL, "DirectX didn't create a %i-byte dynamic vertex buffer: %s\n", static_cast<int>(size),
                  Gpu_ResultText(r));
      }
      // A new buffer starts as zeros.
      std::vector<uint8_t> zeros(size, 0);
      ok = device->WriteBuffer(g_stream2.buffer, 0, zeros.data(), size, GPU_WRITE_DISCARD) == GPU_OK;
      g_stream2.device = device;
      g_stream2.serial = device->Serial();
      if (took) R_ReleaseDeviceLock();
    }
    // Kept even when no buffer was made, for instance with r_loadForRenderer off, so
    // R_VertexStream2Size reports the size asked for.
    g_stream2.size = size;
    Com_Printf(CON_CHANNEL_GFX, ok ? "vertex stream 2: vertex buffer allocate ok\n"
                                   : "vertex stream 2: vertex buffer allocate failed\n");
  }
  Com_Printf(CON_CHANNEL_GFX, "vertex stream 2: --------------------------\n");
}

void R_FreeVertexStream2() {
  // The pointer comparison comes before the serial because it also rules out a null current
  // device. If the device has changed, the handle is only forgotten, since it means nothing to
  // another device.
  if (g_stream2.buffer && g_stream2.device && g_stream2.device == dx.device.get() &&
      g_stream2.serial == dx.device->Serial())
    g_stream2.device->DestroyBuffer(g_stream2.buffer);
  g_stream2 = Stream2{};
}

uint32_t R_VertexStream2Size() { return g_stream2.size; }
