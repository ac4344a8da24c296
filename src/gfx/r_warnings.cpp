// Per-frame limit warnings. Raised from the main thread and the workers at once: the per-warning
// frame numbers and the rate estimate are relaxed atomics, so a race only prints one warning twice.
#include "gfx/r_warnings.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// Indexed by the r_warning_t values, so the order is fixed: R_WARN_MAX_FX_DRAWSURFS is 16 and must
// pick the text with two %i. Each text is also the printf format for its caller's arguments, so a
// changed placeholder needs every call with that number changed too.
const char *const kWarningTexts[R_WARN_COUNT] = {
    "entity buffer exceeded - not drawing model\n",
    "too many existing models (more than %i)\n",
    "too many existing special models (more than %i)\n",
    "model light cache alloc failed - not drawing model\n",
    "too many scene entities (more than %i)\n",
    "TEMP_SKIN_BUF_SIZE exceeded - not skinning surface\n",
    "R_MAX_SKINNED_CACHE_VERTICES((1024 * 192)) exceeded - not drawing surface\n",
    "MAX_SCENE_SURFS_SIZE(131072*2) exceeded - not drawing surface\n",
    "Portal plane buffer full - flushing\n",
    "GFX_PARTICLE_CLOUD_LIMIT(256) exceeded - not drawing particle cloud\n",
    "MAX_ADDED_DLIGHTS(32) exceeded.\n",
    "Too many visible static models - not drawing static model\n",
    "MAX_DRAWSURFS(32768) exceeded - not drawing geometry\n",
    "GFX_CODE_MESH_LIMIT(2048) exceeded - not drawing code mesh\n",
    "GFX_MARK_MESH_LIMIT(1536) exceeded - not drawing mark mesh\n",
    "Max scene drawsurfs exceed from %s - not drawing surface\n",
    "Max fx drawsurfs %i exceed for region %i - not drawing surface\n",
    "non effect material '%s' used for effect (or code geom) '%s'\n",
    "non impact mark material '%s' used for impact mark\n",
    "PRIM_DRAW_SURF_BUFFER_SIZE((128 * 512)) exceeded - not drawing surface\n",
    "command buffer overflow - not drawing surface\n",
    "Missing decl '%s' techset '%s' tech '%s' shader '%s' (ignore for debug settings).\n",
    "Max dyn ent refs exceeded\n",
    "Max scene dobj refs (%i) exceeded\n",
    "Max scene model refs (%i) exceeded\n",
    "Max scene brush refs (%i) exceeded\n",
    "GFX_CODE_MESH_INDEX_LIMIT((2048 * 6 * 5)) exceeded\n",
    "GFX_CODE_MESH_VERT_LIMIT((2048 * 4 * 2)) exceeded\n",
    "GFX_CODE_MESH_ARGS_LIMIT(256) exceeded\n",
    "GFX_MARK_MESH_INDEX_LIMIT((1536 * 6)) exceeded\n",
    "GFX_MARK_MESH_VERT_LIMIT((1536 * 4)) exceeded\n",
    "Out of debug memory for (%s)\n",
    "FX_SPOT_LIGHT_LIMIT(1) exceeded - not spawning spot light effect\n",
    "FX_ELEM_LIMIT(2048) exceeded - not spawning fx elem\n",
    "Dynamic vertex buffer overflow\n",
    "worker command size exceeded for type %i\n",
    "Unknown static model shader\n",
    "Unknown xmodel shader\n",
    "DYNAMIC_INDEX_BUFFER_SIZE exceeded - speed warning\n",
    "Too many light grid points\n",
    "too many static models for foliage system (more than %i)\n",
    "too many transfer requests (more than %i)\n",
};

// The last frame in which each warning stays silent, not the first in which it may print again.
// Zero after a reset, which holds back frame 0 only.
std::atomic<uint32_t> g_nextFrame[R_WARN_COUNT];
std::atomic<uint32_t> g_warningFrame{0};
// The rate estimate: whether a frame was recorded, that frame, its time and the rate.
std::atomic<bool> g_rateRecorded{false};
std::atomic<uint32_t> g_rateFrame{0};
std::atomic<int> g_rateMsec{0};
std::atomic<float> g_rate{0.0f};

constexpr auto kRelaxed = std::memory_order_relaxed;

// Takes over the caller's started va_list; the caller still ends it. A warning number outside the
// table is dropped silently.
void WarnV(uint32_t frame, float fps, int warning, va_list args) {
  if (warning < 0 || warning >= R_WARN_COUNT) return;
  // Tested before the dvar lookup and the formatting, so a held-back warning costs little.
  if (g_nextFrame[warning].load(kRelaxed) >= frame) return;
  const dvar_t *delay = Dvar_FindVar("r_warningRepeatDelay");
  // Five seconds stand in when the dvar is missing or is not a float.
  const float seconds = delay && delay->type == DVAR_TYPE_FLOAT ? delay->current.value : 5.0f;
  // The delay in seconds becomes a count of frames, fraction dropped: 5 s at 62.5 fps gives 312,
  // so a warning printed in frame 101 stores 413 and can print again in frame 414. A rate of 0
  // stores the current frame, which silences only the rest of that frame.
  g_nextFrame[warning].store(frame + static_cast<uint32_t>(static_cast<int64_t>(seconds * fps)), kRelaxed);
  char text[1024];
  vsnprintf(text, sizeof(text), kWarningTexts[warning], args);
  // Passed as an argument rather than as the format, so a percent sign in a material name is not
  // interpreted again.
  Com_PrintWarning(CON_CHANNEL_GFX, "%s", text);
}
}  // namespace

const char *R_WarningText(int warning) {
  return warning >= 0 && warning < R_WARN_COUNT ? kWarningTexts[warning] : nullptr;
}

// Measures the time between calls in two successive frames; the first call after a reset only
// records its frame and time and returns the stored rate, 0.
float R_EstimateFrameRateAt(uint32_t frame, int nowMsec) {
  if (!g_rateRecorded.load(kRelaxed)) {
    g_rateRecorded.store(true, kRelaxed);
    g_rateFrame.store(frame, kRelaxed);
    g_rateMsec.store(nowMsec, kRelaxed);
    return g_rate.load(kRelaxed);
  }
  const uint32_t recorded = g_rateFrame.load(kRelaxed);
  // Further calls in one frame share its rate; measuring again would see almost no elapsed time.
  if (recorded == frame) return g_rate.load(kRelaxed);
  float rate = 0.0f;
  // Only directly successive frames give a rate: 16 ms apart gives 62.5. After a gap the time
  // spans several frames, so the rate is 0 and measuring restarts from this call.
  if (recorded == frame - 1) {
    int elapsed = nowMsec - g_rateMsec.load(kRelaxed);
    g_rateMsec.store(nowMsec, kRelaxed);
    // Two frames within one millisecond count as 1 ms, or 1000 fps, which avoids a division by
    // zero.
    if (elapsed == 0) elapsed = 1;
    // A clock that went backwards gives 0 rather than a negative rate, which would put the next
    // frame in the past.
    rate = elapsed < 0 ? 0.0f : 1000.0f / static_cast<float>(elapsed);
  } else {
    g_rateMsec.store(nowMsec, kRelaxed);
  }
  g_rate.store(rate, kRelaxed);
  g_rateFrame.store(frame, kRelaxed);
  return rate;
}

float R_EstimateFrameRate() { return R_EstimateFrameRateAt(R_WarningFrame(), Sys_Milliseconds()); }

void R_WarnAtFrame(uint32_t frame, float fps, int warning, ...) {
  va_list args;
  va_start(args, warning);
  WarnV(frame, fps, warning, args);
  va_end(args);
}

void R_WarnOncePerFrame(int warning, ...) {
  // Runs even when the warning is then held back, so warnings raised in successive frames keep the
  // estimate current.
  const float fps = R_EstimateFrameRate();
  va_list args;
  va_start(args, warning);
  WarnV(R_WarningFrame(), fps, warning, args);
  va_end(args);
}

uint32_t R_WarningFrame() { return g_warningFrame.load(kRelaxed); }
void R_SetWarningFrame(uint32_t frame) { g_warningFrame.store(frame, kRelaxed); }

void R_ResetFrameWarnings() {
  // Needed when frame numbers start low again: an old, higher entry would keep its warning silent
  // until the count caught up. The current frame number itself is left as it is.
  for (auto &next : g_nextFrame) next.store(0, kRelaxed);
  g_rateRecorded.store(false, kRelaxed);
  g_rateFrame.store(0, kRelaxed);
  g_rateMsec.store(0, kRelaxed);
  g_rate.store(0.0f, kRelaxed);
}
