// The back end's sun and corona visibility: occlusion queries read frames after they were
// issued, the low-quality sun test, the sun sprite, the flare, the blind and glare darkening and
// brightening, and the corona sprites of the world's coronas.
#pragma once

#include <cstdint>

#include "gfx/r_cmds.h"
#include "gfx/r_sun.h"
#include "platform/gpu/gpu_public.h"

struct gfx_view_info_t;
struct material_t;

constexpr int GFX_SUN_QUERY_SLOTS = 8;  // 2 x gpuCount, gpuCount at most 4
constexpr int GFX_SUN_RECORDS = 4;
constexpr int GFX_CORONA_PROBES = 16;

// The occlusion queries the sun and coronas use: the device's own (R_UseDeviceOcclusionQueries)
// or a stand-in. Without them every query creation fails and the sun uses its low-quality test.
enum gfx_query_read_t { QUERY_ANSWERED = 1, QUERY_NOT_READY = 0, QUERY_ERROR = -1, QUERY_DEVICE_LOST = -2 };
struct gfx_occlusion_ops_t {
  bool (*create)(gpu_query_t *out, uint32_t *errorCode);
  void (*release)(gpu_query_t query);
  void (*begin)(gpu_query_t query);
  void (*end)(gpu_query_t query);
  gfx_query_read_t (*read)(gpu_query_t query, uint32_t *pixels);
};
extern gfx_occlusion_ops_t gfxOcclusionOps;
// Points the ops at the renderer's device when it has occlusion queries (true); otherwise takes
// back device ops set before and leaves any others alone (false).
bool R_UseDeviceOcclusionQueries();
// Takes back the device ops (after the device's queries were released).
void R_StopDeviceOcclusionQueries();
// How the sun and corona quads reach the device (the batch by default).
struct gfx_sun_draw_ops_t {
  void (*quad)(material_t *material, const gfx_vertex_t *verts);  // four clip-space corners
  void (*fullScreen)(material_t *material, uint32_t color);
};
extern gfx_sun_draw_ops_t gfxSunDrawOps;
void R_ResetSunDrawOps();

// Polls a query at most this many times before its answer counts as unusable.
constexpr int GFX_QUERY_POLL_LIMIT = 2000;
// The query's pixel count, or -1 for a failed read or one that did not answer in time.
int64_t R_WaitForQuery(gpu_query_t query);
bool R_IsQueryPending(gpu_query_t query);

struct gfx_sun_query_t {
  float flareFade;
  float effectScale;
  float blind, glare;
  int32_t lastTime;
  float visibility;
  float sunDot;
  bool resultInvalid;
  bool issued[GFX_SUN_QUERY_SLOTS];
  gpu_query_t handle[GFX_SUN_QUERY_SLOTS];
  int32_t sightHint;
};
extern gfx_sun_query_t sunQueries[GFX_SUN_RECORDS];

struct gfx_corona_t {
  float origin[3];
  float radius;
  float color[3];
  float intensity;
};
struct gfx_corona_probe_t {
  bool active;
  const gfx_corona_t *corona;
  int32_t age;
  float current, target;
  bool seen;
  bool issued[GFX_SUN_QUERY_SLOTS];
  gpu_query_t queryA[GFX_SUN_QUERY_SLOTS], queryB[GFX_SUN_QUERY_SLOTS];
};
struct gfx_corona_view_t {
  int activeCount, pendingCount;
  gfx_corona_probe_t active[GFX_CORONA_PROBES];
  gfx_corona_probe_t pending[GFX_CORONA_PROBES];
};
gfx_corona_view_t *R_CoronaView(int localClientNum);

// The world's coronas (lump 70, 32 bytes each), decoded at world load.
void R_SetWorldCoronas(const uint8_t *bytes, int count);
int R_WorldCoronaCount();

// Ring size and frame counter: gpuCount (1 to 4) and the back end's frame number.
void R_SetSunQueryGpuCount(int gpuCount);
int R_SunQueryGpuCount();
void R_SetCalibrationTotal(uint32_t total);
uint32_t R_CalibrationTotal();

void R_CreateSunQueries();
void R_ReleaseSunQueries();
void R_CreateCoronaQueries();
void R_ReleaseCoronaQueries();
void R_ResetCoronas();
void R_ResetSunEffectState();
// The start-up calibration's pixel count (0: failed), and what start-up does with it.
uint32_t R_CalibrateSunOcclusion();
void R_FinishSunCalibration(uint32_t total);
// Start-up: the calibration under the device lock, then what it decides (nothing without a device).
void R_InitSunCalibration();
// Whether the last calibration had no material to draw with (fast files before the built-ins
// arrived): it measured nothing, not a failing device.
bool R_SunCalibrationDeferred();
// The world load: a calibration start-up had to leave runs again now that the sun's sprite or the
// built-ins are there, and a measure gives the sun its queries back (true).
bool R_RetryDeferredSunCalibration();

// The view the sun and corona passes read: its matrices, forward axis, origin and time.
struct gfx_sun_view_t {
  float viewProjection[4][4];
  float forward[3];
  float origin[3];
  int timeMsec;
  int frame;  // the back end's frame counter
  int renderTargetWidth, renderTargetHeight;
  int displayWidth, displayHeight;
};
void R_SunViewFromViewInfo(const gfx_view_info_t &view, int frame, gfx_sun_view_t *out);

// The share of the 16 x 16 square at the sun's screen position that lies on the screen.
float R_SunScreenFraction(const gfx_sun_view_t &view, const float *sunDir);
void RB_SunVisibilityTrace(const gfx_sun_view_t &view, gfx_sun_query_t *sun, const float *sunDir);
void RB_SunVisibilityQuery(const gfx_sun_view_t &view, gfx_sun_query_t *sun, const float *sunDir);
void RB_DrawSun(const gfx_sun_view_t &view, int localClientNum);
void RB_DrawSunPostEffects(const gfx_sun_view_t &view, int localClientNum, float effectScale);
void RB_UpdateCoronas(const gfx_sun_view_t &view, int localClientNum);

// One fade step of `value` towards `target` (rising over fadeIn, falling over fadeOut ms).
float R_FadeTowards(float value, float target, int dt, int fadeIn, int fadeOut);
