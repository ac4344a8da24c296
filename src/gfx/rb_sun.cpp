// Sun and corona visibility by occlusion queries read a ring of frames later, with the sprite,
// the flare, the blind and glare passes and the corona sprites that depend on it.
#include "gfx/rb_sun.h"

#include <cmath>
#include <cstring>
#include <thread>

#include "database/database_public.h"
#include "gfx/gfx_device.h"
#include "gfx/r_scene.h"
#include "gfx/r_tables.h"
#include "universal/universal_public.h"

gfx_sun_query_t sunQueries[GFX_SUN_RECORDS];
gfx_occlusion_ops_t gfxOcclusionOps = {};
gfx_sun_draw_ops_t gfxSunDrawOps;

namespace {
int g_gpuCount = 1;
uint32_t g_calibrationTotal = 0;
// The last calibration had no material to draw (fast files before the built-ins arrived).
bool g_calibrationDeferred = false;
// The last calibration measured nothing: the low-quality test decides, and a device made again (a
// lost device) must not bring back queries whose every result would be discarded.
bool g_calibrationFailed = false;
gfx_corona_view_t g_coronaViews[GFX_SUN_RECORDS];
std::vector<gfx_corona_t> g_worldCoronas;
int g_coronaCursor = 0;
int32_t g_coronaLastTime = 0;

int Slots() { return 2 * g_gpuCount; }

void Transform(const float (*m)[4], const float *v, float w, float out[4]) {
  for (int j = 0; j < 4; ++j) out[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + w * m[3][j];
}

void SetVertex(gfx_vertex_t *v, float x, float y, float z, float w, uint32_t color, float s, float t) {
  v->xyzw[0] = x;
  v->xyzw[1] = y;
  v->xyzw[2] = z;
  v->xyzw[3] = w;
  v->color = color;
  v->texCoord[0] = s;
  v->texCoord[1] = t;
  v->normal = GFX_PACKED_NORMAL_2D;
}

void BatchQuad(material_t *material, const gfx_vertex_t *verts) {
  if (!material) return;
  RB_SetIdentity();
  RB_BeginSurface(material, TECHNIQUE_UNLIT);
  RB_CheckTessOverflow(material, 4, 6);
  std::memcpy(&tess.verts[tess.vertexCount], verts, 4 * sizeof(gfx_vertex_t));
  RB_EndQuad(false);
  RB_EndTessSurface();
}
void BatchFullScreen(material_t *material, uint32_t color) {
  if (!material) return;
  RB_DrawFullScreenColoredQuad(material, 0, 0, 1, 1, color);
}

// The sun quad: the sun direction's clip position (the point at infinity) with a square of
// half-sizes a and b in device units around it.
void SunQuad(const gfx_sun_view_t &view, const float *dir, float a, float b, uint32_t color, gfx_vertex_t *v) {
  float c[4];
  Transform(view.viewProjection, dir, 0, c);
  const float z = c[2] - c[3] * 0.0005f;
  SetVertex(&v[0], c[0] - c[3] * a, c[1] - c[3] * b, z, c[3], color, 0, 0);
  SetVertex(&v[1], c[0] + c[3] * a, c[1] - c[3] * b, z, c[3], color, 1, 0);
  SetVertex(&v[2], c[0] + c[3] * a, c[1] + c[3] * b, z, c[3], color, 1, 1);
  SetVertex(&v[3], c[0] - c[3] * a, c[1] + c[3] * b, z, c[3], color, 0, 1);
}

float Dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

material_t *Builtin(const char *name) { return R_FindBuiltinMaterial(name); }

// The calibration runs at start-up, maybe before the zones brought the built-ins: without a
// material it draws nothing and measures 0, rather than asking the database for a default it may
// not have yet (which ends the start-up).
material_t *CalibrationMaterial() {
  if (material_t *sprite = R_WorldSunFx()->spriteMaterial) return sprite;
  const dvar_t *fastFile = Dvar_FindVar("useFastFile");
  if (fastFile && fastFile->current.enabled && DB_IsXAssetDefault(ASSET_TYPE_MATERIAL, "$additive")) return nullptr;
  return Builtin("$additive");
}

void QueryBegin(gpu_query_t q) {
  if (gfxOcclusionOps.begin) gfxOcclusionOps.begin(q);
}
void QueryEnd(gpu_query_t q) {
  if (gfxOcclusionOps.end) gfxOcclusionOps.end(q);
}
bool CreateQuery(gpu_query_t *out) {
  *out = 0;
  uint32_t code = 0x80004005u;
  if (gfxOcclusionOps.create && gfxOcclusionOps.create(out, &code) && *out) return true;
  *out = 0;
  Com_Printf(CON_CHANNEL_GFX, "Occlusion query creation failed: %s (0x%08x)\n", "the device has no occlusion queries",
             code);
  return false;
}
void ReleaseQuery(gpu_query_t *q) {
  if (*q && gfxOcclusionOps.release) gfxOcclusionOps.release(*q);
  *q = 0;
}

// In 64 bits and held: the view time follows the server's clock, which may jump across the int range.
int StepTime(int32_t *last, int now) {
  const int dt = (*last && *last <= now) ? HeldInt(static_cast<int64_t>(now) - *last) : 10;
  *last = now;
  return dt;
}
}  // namespace

void R_ResetSunDrawOps() { gfxSunDrawOps = {BatchQuad, BatchFullScreen}; }

namespace {
// The device's queries. Begin and end flush the batch first, so a query counts exactly the quads
// drawn between them.
bool DeviceCreate(gpu_query_t *out, uint32_t *errorCode) {
  *out = 0;
  const gpu_result_t r = dx.device ? dx.device->CreateOcclusionQuery(out) : GPU_UNSUPPORTED;
  *errorCode = static_cast<uint32_t>(r);
  return r == GPU_OK && *out;
}
void DeviceRelease(gpu_query_t query) {
  if (dx.device) dx.device->DestroyOcclusionQuery(query);
}
void DeviceBegin(gpu_query_t query) {
  RB_EndTessSurface();
  if (dx.device) dx.device->BeginOcclusionQuery(query);
}
void DeviceEnd(gpu_query_t query) {
  RB_EndTessSurface();
  if (dx.device) dx.device->EndOcclusionQuery(query);
}
gfx_query_read_t DeviceRead(gpu_query_t query, uint32_t *pixels) {
  *pixels = 0;
  if (!dx.device) return QUERY_ERROR;
  uint64_t samples = 0;
  bool ready = false;
  const gpu_result_t r = dx.device->OcclusionQueryResult(query, true, &samples, &ready);
  if (r == GPU_DEVICE_LOST || r == GPU_DEVICE_NOT_RESET) return QUERY_DEVICE_LOST;
  if (r != GPU_OK) return QUERY_ERROR;
  if (!ready) return QUERY_NOT_READY;
  *pixels = samples > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(samples);
  return QUERY_ANSWERED;
}
bool UsingDeviceOps() { return gfxOcclusionOps.create == DeviceCreate; }
}  // namespace

bool R_UseDeviceOcclusionQueries() {
  gpu_query_t probe = 0;
  if (dx.device && dx.device->Caps().occlusionQueries && dx.device->CreateOcclusionQuery(&probe) == GPU_OK && probe) {
    dx.device->DestroyOcclusionQuery(probe);
    gfxOcclusionOps = {DeviceCreate, DeviceRelease, DeviceBegin, DeviceEnd, DeviceRead};
    return true;
  }
  R_StopDeviceOcclusionQueries();
  return false;
}

void R_StopDeviceOcclusionQueries() {
  if (UsingDeviceOps()) gfxOcclusionOps = {};
}

namespace {
struct sun_draw_ops_init_t {
  sun_draw_ops_init_t() { R_ResetSunDrawOps(); }
} g_drawOpsInit;
}  // namespace

int64_t R_WaitForQuery(gpu_query_t query) {
  if (!gfxOcclusionOps.read || !query) return -1;
  for (int poll = 0; poll < GFX_QUERY_POLL_LIMIT; ++poll) {
    uint32_t pixels = 0;
    const gfx_query_read_t r = gfxOcclusionOps.read(query, &pixels);
    if (r == QUERY_ANSWERED) return pixels;
    if (r != QUERY_NOT_READY) return -1;
    std::this_thread::yield();
  }
  return -1;  // never answered: the caller keeps what it had
}

bool R_IsQueryPending(gpu_query_t query) {
  if (!gfxOcclusionOps.read || !query) return true;
  const int acquired = R_AcquireDeviceLock();
  uint32_t pixels = 0;
  const gfx_query_read_t r = gfxOcclusionOps.read(query, &pixels);
  if (acquired) R_ReleaseDeviceLock();
  return !(r == QUERY_ANSWERED || r == QUERY_DEVICE_LOST);
}

gfx_corona_view_t *R_CoronaView(int localClientNum) {
  return &g_coronaViews[localClientNum < 0 || localClientNum >= GFX_SUN_RECORDS ? 0 : localClientNum];
}

void R_SetWorldCoronas(const uint8_t *bytes, int count) {
  g_worldCoronas.assign(count > 0 ? static_cast<size_t>(count) : 0, gfx_corona_t{});
  for (int i = 0; i < count; ++i) {
    float f[8];
    std::memcpy(f, bytes + static_cast<size_t>(i) * 32, sizeof(f));
    gfx_corona_t &c = g_worldCoronas[static_cast<size_t>(i)];
    std::memcpy(c.origin, f, sizeof(c.origin));
    c.radius = f[3];
    std::memcpy(c.color, f + 4, sizeof(c.color));
    c.intensity = f[7];
  }
  g_coronaCursor = 0;
  // The probes point into the table: none may stay on an entry of the one just replaced (read after
  // it was freed, and drawn in a world that has no such corona).
  R_ResetCoronas();
}
int R_WorldCoronaCount() { return static_cast<int>(g_worldCoronas.size()); }

void R_SetSunQueryGpuCount(int gpuCount) { g_gpuCount = gpuCount < 1 ? 1 : (gpuCount > 4 ? 4 : gpuCount); }
int R_SunQueryGpuCount() { return g_gpuCount; }
void R_SetCalibrationTotal(uint32_t total) {
  g_calibrationTotal = total;
  g_calibrationFailed = false;
}
uint32_t R_CalibrationTotal() { return g_calibrationTotal; }

namespace {
// A device without occlusion queries fails every slot the same way: one line says so.
bool QueriesAvailable() {
  if (gfxOcclusionOps.create) return true;
  Com_Printf(CON_CHANNEL_GFX, "Occlusion query creation failed: %s (0x%08x)\n", "the device has no occlusion queries",
             0x80004005u);
  return false;
}
}  // namespace

void R_CreateSunQueries() {
  if (g_calibrationFailed || !QueriesAvailable()) {
    R_ReleaseSunQueries();
    return;
  }
  for (gfx_sun_query_t &sun : sunQueries)
    for (int s = 0; s < Slots(); ++s) {
      CreateQuery(&sun.handle[s]);
      sun.issued[s] = false;
    }
}

void R_ReleaseSunQueries() {
  for (gfx_sun_query_t &sun : sunQueries)
    for (int s = 0; s < GFX_SUN_QUERY_SLOTS; ++s) {
      ReleaseQuery(&sun.handle[s]);
      sun.issued[s] = false;
    }
}

void R_CreateCoronaQueries() {
  if (!QueriesAvailable()) {
    R_ReleaseCoronaQueries();
    R_ResetCoronas();
    return;
  }
  for (gfx_corona_view_t &view : g_coronaViews)
    for (gfx_corona_probe_t *set : {view.active, view.pending})
      for (int p = 0; p < GFX_CORONA_PROBES; ++p)
        for (int s = 0; s < Slots(); ++s) {
          CreateQuery(&set[p].queryA[s]);
          CreateQuery(&set[p].queryB[s]);
        }
  R_ResetCoronas();
}

void R_ReleaseCoronaQueries() {
  for (gfx_corona_view_t &view : g_coronaViews)
    for (gfx_corona_probe_t *set : {view.active, view.pending})
      for (int p = 0; p < GFX_CORONA_PROBES; ++p)
        for (int s = 0; s < GFX_SUN_QUERY_SLOTS; ++s) {
          ReleaseQuery(&set[p].queryA[s]);
          ReleaseQuery(&set[p].queryB[s]);
          set[p].issued[s] = false;
        }
}

namespace {
void ResetProbe(gfx_corona_probe_t *p) {
  p->active = false;
  p->corona = nullptr;
  p->age = 0;
  p->current = p->target = 0;
  p->seen = false;
  std::memset(p->issued, 0, sizeof(p->issued));
}
}  // namespace

void R_ResetCoronas() {
  for (gfx_corona_view_t &view : g_coronaViews) {
    view.activeCount = view.pendingCount = 0;
    for (int p = 0; p < GFX_CORONA_PROBES; ++p) {
      ResetProbe(&view.active[p]);
      ResetProbe(&view.pending[p]);
    }
  }
  g_coronaLastTime = 0;
}

void R_ResetSunEffectState() {
  for (gfx_sun_query_t &sun : sunQueries) {
    sun.flareFade = sun.effectScale = sun.blind = sun.glare = 0;
    sun.lastTime = 0;
    sun.visibility = sun.sunDot = 0;
    sun.resultInvalid = false;
    sun.sightHint = 0;
  }
}

uint32_t R_CalibrateSunOcclusion() {
  gpu_query_t query = 0;
  uint32_t code = 0;
  if (!gfxOcclusionOps.create || !gfxOcclusionOps.create(&query, &code) || !query) return 0;
  material_t *sprite = CalibrationMaterial();
  g_calibrationDeferred = sprite == nullptr;
  // The frame buffer's depth holds nothing defined before its first frame: whatever it held would
  // hide the square at random, so it is measured against a cleared one.
  const gpu_image_t depth = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].depthStencil;
  if (dx.device && depth) dx.device->ClearDepthStencil(depth, 1, 0);
  QueryBegin(query);
  // A 16 x 16 pixel square in the middle of the target, at the near depth, with the sun sprite.
  const float w = backEnd.renderTargetWidth > 0 ? static_cast<float>(backEnd.renderTargetWidth) : 640.0f;
  const float h = backEnd.renderTargetHeight > 0 ? static_cast<float>(backEnd.renderTargetHeight) : 480.0f;
  const float a = 16.0f / w, b = 16.0f / h;
  gfx_vertex_t v[4];
  SetVertex(&v[0], -a, -b, 0, 1, 0xffffffffu, 0, 0);
  SetVertex(&v[1], a, -b, 0, 1, 0xffffffffu, 1, 0);
  SetVertex(&v[2], a, b, 0, 1, 0xffffffffu, 1, 1);
  SetVertex(&v[3], -a, b, 0, 1, 0xffffffffu, 0, 1);
  if (gfxSunDrawOps.quad) gfxSunDrawOps.quad(sprite, v);
  QueryEnd(query);
  uint32_t total = 0;
  for (int poll = 0; poll < GFX_QUERY_POLL_LIMIT; ++poll) {
    uint32_t pixels = 0;
    const gfx_query_read_t r = gfxOcclusionOps.read ? gfxOcclusionOps.read(query, &pixels) : QUERY_ERROR;
    if (r == QUERY_ANSWERED) {
      total = pixels;
      break;
    }
    if (r != QUERY_NOT_READY) {
      total = 256;  // an error or a lost device: take the square as wholly visible
      break;
    }
    std::this_thread::yield();
  }
  // A calibration that never answers leaves 0: the low-quality test takes over.
  if (gfxOcclusionOps.release) gfxOcclusionOps.release(query);
  return total;
}

void R_FinishSunCalibration(uint32_t total) {
  g_calibrationTotal = total;
  g_calibrationFailed = total == 0;
  if (total) {
    // A restart after a failed calibration made the device without the sun's queries.
    if (!sunQueries[0].handle[0]) R_CreateSunQueries();
    return;
  }
  Com_Printf(CON_CHANNEL_GFX,
             "Sun sprite occlusion query calibration failed; reverting to low-quality sun visibility test\n");
  R_ReleaseSunQueries();
}

void R_InitSunCalibration() {
  if (!dx.device) return;
  const int acquired = R_AcquireDeviceLock();
  const uint32_t total = R_CalibrateSunOcclusion();
  RB_EndTessSurface();
  if (acquired) R_ReleaseDeviceLock();
  R_FinishSunCalibration(total);
}

bool R_SunCalibrationDeferred() { return g_calibrationDeferred; }

bool R_RetryDeferredSunCalibration() {
  if (!g_calibrationDeferred || !dx.device || !CalibrationMaterial()) return false;
  const int acquired = R_AcquireDeviceLock();
  const uint32_t total = R_CalibrateSunOcclusion();
  RB_EndTessSurface();
  // Start-up already said it failed and released the sun's queries: a measure brings them back,
  // another 0 leaves the low-quality test without saying it twice.
  if (total) {
    g_calibrationTotal = total;
    g_calibrationFailed = false;
    R_CreateSunQueries();
  }
  if (acquired) R_ReleaseDeviceLock();
  return total != 0;
}

void R_SunViewFromViewInfo(const gfx_view_info_t &view, int frame, gfx_sun_view_t *out) {
  std::memcpy(out->viewProjection, view.viewParms.viewProjectionMatrix, sizeof(out->viewProjection));
  std::memcpy(out->forward, view.viewParms.axis[0], sizeof(out->forward));
  std::memcpy(out->origin, view.viewParms.origin, sizeof(out->origin));
  out->timeMsec = view.sceneTimeMsec;
  out->frame = frame;
  out->renderTargetWidth = backEnd.renderTargetWidth;
  out->renderTargetHeight = backEnd.renderTargetHeight;
  out->displayWidth = vidConfig.displayWidth;
  out->displayHeight = vidConfig.displayHeight;
}

namespace {
// A screen corner rounded to an int, held at +-2^30 (NaN far off to the left or top): a sun nearly
// square to the view projects past the int range, and the wrapped conversion put it back on screen.
int HeldScreenCorner(float v) {
  constexpr float kMost = 1073741824.0f;
  if (!(v > -kMost)) return -1073741824;
  if (v > kMost) return 1073741824;
  return static_cast<int>(std::lround(v));
}
}  // namespace

float R_SunScreenFraction(const gfx_sun_view_t &view, const float *sunDir) {
  float c[4];
  Transform(view.viewProjection, sunDir, 0, c);
  if (c[3] <= 0) return 0;
  const float x = c[0] / c[3], y = c[1] / c[3];
  int left = HeldScreenCorner(((x + 1) * static_cast<float>(view.displayWidth) - 16) * 0.5f);
  int top = HeldScreenCorner(((y + 1) * static_cast<float>(view.displayHeight) - 16) * 0.5f);
  const int right = left + 16 < view.displayWidth ? left + 16 : view.displayWidth;
  const int bottom = top + 16 < view.displayHeight ? top + 16 : view.displayHeight;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right - left <= 0 || bottom - top <= 0) return 0;
  return static_cast<float>((right - left) * (bottom - top)) / 256.0f;
}

void RB_SunVisibilityTrace(const gfx_sun_view_t &view, gfx_sun_query_t *sun, const float *sunDir) {
  sun->visibility = R_SunScreenFraction(view, sunDir);
  if (sun->visibility == 0) return;
  float end[3];
  for (int i = 0; i < 3; ++i) end[i] = view.origin[i] + sunDir[i] * 262144.0f;
  if (!gfx_hooks.sunSightTrace) return;
  sun->sightHint = gfx_hooks.sunSightTrace(sun->sightHint, view.origin, end);
  if (sun->sightHint) sun->visibility = 0;
}

void RB_SunVisibilityQuery(const gfx_sun_view_t &view, gfx_sun_query_t *sun, const float *sunDir) {
  const int slot = view.frame % Slots();
  if (!sun->handle[slot]) {
    RB_SunVisibilityTrace(view, sun, sunDir);
    return;
  }
  gfx_vertex_t v[4];
  const float w = view.renderTargetWidth > 0 ? static_cast<float>(view.renderTargetWidth) : 1.0f;
  const float h = view.renderTargetHeight > 0 ? static_cast<float>(view.renderTargetHeight) : 1.0f;
  SunQuad(view, sunDir, 16.0f / w, 16.0f / h, 0xff000000u, v);
  float visible = 0;
  if (sun->issued[slot]) {
    const int64_t n = R_WaitForQuery(sun->handle[slot]);
    sun->issued[slot] = false;
    if (n < 0 || static_cast<uint64_t>(n) > g_calibrationTotal || g_calibrationTotal == 0) {
      sun->resultInvalid = true;
    } else {
      visible = static_cast<float>(n) / static_cast<float>(g_calibrationTotal);
      if (visible > 1) visible = 1;
    }
  }
  if (!sun->resultInvalid) sun->visibility = visible;
  sun->resultInvalid = false;
  QueryBegin(sun->handle[slot]);
  if (gfxSunDrawOps.quad) gfxSunDrawOps.quad(Builtin("$additive"), v);
  QueryEnd(sun->handle[slot]);
  sun->issued[slot] = true;
}

void RB_DrawSun(const gfx_sun_view_t &view, int localClientNum) {
  const gfx_sun_fx_t *fx = R_WorldSunFx();
  if (!fx->valid) return;
  gfx_sun_query_t *sun = &sunQueries[localClientNum < 0 || localClientNum >= GFX_SUN_RECORDS ? 0 : localClientNum];
  const float *d = fx->sunFxPosition;
  RB_SunVisibilityQuery(view, sun, d);
  sun->sunDot = Dot3(d, view.forward);
  if (sun->sunDot <= 0) return;
  float aux[3] = {d[1], -d[0], 0};
  if (d[2] * d[2] > 0.99f) aux[0] = 1, aux[1] = 0, aux[2] = 0;
  float right[3] = {d[1] * aux[2] - d[2] * aux[1], d[2] * aux[0] - d[0] * aux[2], d[0] * aux[1] - d[1] * aux[0]};
  float len = std::sqrt(Dot3(right, right));
  if (len <= 0) len = 1;
  for (float &r : right) r /= len;
  float up[3] = {d[1] * right[2] - d[2] * right[1], d[2] * right[0] - d[0] * right[2],
                 d[0] * right[1] - d[1] * right[0]};
  const float scale = fx->spriteSize * 0.0013110929f;
  for (int i = 0; i < 3; ++i) {
    right[i] *= scale;
    up[i] *= scale;
  }
  static const float kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  gfx_vertex_t v[4];
  for (int k = 0; k < 4; ++k) {
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = d[i] + kCorner[k][0] * right[i] + kCorner[k][1] * up[i];
    float c[4];
    Transform(view.viewProjection, p, 0, c);
    SetVertex(&v[k], c[0], c[1], c[2], c[3], 0xffffffffu, kCorner[k][0] > 0 ? 1.0f : 0.0f,
              kCorner[k][1] > 0 ? 1.0f : 0.0f);
  }
  if (gfxSunDrawOps.quad) gfxSunDrawOps.quad(fx->spriteMaterial, v);
}

float R_FadeTowards(float value, float target, int dt, int fadeIn, int fadeOut) {
  if (value < target) {
    if (fadeIn < 1) return target;
    value += static_cast<float>(dt) / static_cast<float>(fadeIn);
    return value > target ? target : value;
  }
  if (value > target) {
    if (fadeOut < 1) return target;
    value -= static_cast<float>(dt) / static_cast<float>(fadeOut);
    return value < target ? target : value;
  }
  return value;
}

namespace {
float Ramp(float dot, float minDot, float maxDot) {
  if (dot <= minDot) return 0;
  if (dot >= maxDot) return 1;
  return (dot - minDot) / (maxDot - minDot);
}

void DrawFlare(const gfx_sun_view_t &view, gfx_sun_query_t *sun, const gfx_sun_fx_t &fx, int dt) {
  if (!fx.flareMaterial || sun->sunDot <= fx.flareMinDot) return;
  const float e = sun->sunDot >= fx.flareMaxDot ? 1.0f : (sun->sunDot - fx.flareMinDot) / (fx.flareMaxDot - fx.flareMinDot);
  sun->flareFade = R_FadeTowards(sun->flareFade, sun->visibility, dt, fx.flareFadeInTime, fx.flareFadeOutTime);
  const float alpha = sun->effectScale * sun->flareFade * fx.flareMaxAlpha * e;
  const float size = fx.flareMaxSize * e + fx.flareMinSize;
  const uint32_t g = static_cast<uint32_t>(std::lround(alpha * 255.0f)) & 0xffu;
  gfx_vertex_t v[4];
  SunQuad(view, fx.sunFxPosition, size * 0.0015625f, size * 0.0020833334f, 0xff000000u | g << 16 | g << 8 | g, v);
  if (gfxSunDrawOps.quad) gfxSunDrawOps.quad(fx.flareMaterial, v);
}

float BlindOrGlare(float *state, float max, float dot, float minDot, float maxDot, float visibility, float scale,
                   int dt, int fadeIn, int fadeOut) {
  if (max <= 0) return 0;
  const float target = visibility * scale * Ramp(dot, minDot, maxDot);
  *state = R_FadeTowards(*state, target, dt, fadeIn, fadeOut);
  return max * *state;
}
}  // namespace

void RB_DrawSunPostEffects(const gfx_sun_view_t &view, int localClientNum, float effectScale) {
  gfx_sun_query_t *sun = &sunQueries[localClientNum < 0 || localClientNum >= GFX_SUN_RECORDS ? 0 : localClientNum];
  sun->effectScale = effectScale;
  const int dt = StepTime(&sun->lastTime, view.timeMsec);
  const gfx_sun_fx_t &fx = *R_WorldSunFx();
  if (!fx.valid) return;
  DrawFlare(view, sun, fx, dt);
  const float dot = Dot3(fx.sunFxPosition, view.forward);
  const float blind = BlindOrGlare(&sun->blind, fx.blindMaxDarken, dot, fx.blindMinDot, fx.blindMaxDot,
                                   sun->visibility, sun->effectScale, dt, fx.blindFadeInTime, fx.blindFadeOutTime);
  const float glare = BlindOrGlare(&sun->glare, fx.glareMaxLighten, dot, fx.glareMinDot, fx.glareMaxDot,
                                   sun->visibility, sun->effectScale, dt, fx.glareFadeInTime, fx.glareFadeOutTime);
  const float color[4] = {glare, glare, glare, blind};
  if (gfxSunDrawOps.fullScreen) gfxSunDrawOps.fullScreen(Builtin("$glare_blind"), R_ConvertColorToBytes(color));
}

namespace {
void CoronaQuad(const gfx_sun_view_t &view, const gfx_corona_t &corona, uint32_t color, float size, gfx_vertex_t *v) {
  float c[4];
  Transform(view.viewProjection, corona.origin, 1, c);
  const float w = view.renderTargetWidth > 0 ? static_cast<float>(view.renderTargetWidth) : 1.0f;
  const float h = view.renderTargetHeight > 0 ? static_cast<float>(view.renderTargetHeight) : 1.0f;
  const float dx = size * h / w;
  const float z = c[2] + c[3] * 0.00005f;
  SetVertex(&v[0], c[0] - dx, c[1] - size, z, c[3], color, 0, 0);
  SetVertex(&v[1], c[0] + dx, c[1] - size, z, c[3], color, 1, 0);
  SetVertex(&v[2], c[0] + dx, c[1] + size, z, c[3], color, 1, 1);
  SetVertex(&v[3], c[0] - dx, c[1] + size, z, c[3], color, 0, 1);
  for (int k = 0; k < 4; ++k) {
    float *p = v[k].xyzw;
    if (std::fabs(p[3]) > 0.001f) {
      p[0] /= p[3];
      p[1] /= p[3];
      p[2] /= p[3];
      p[3] = 1;
    }
  }
}

void CoronaQueries(const gfx_sun_view_t &view, gfx_corona_probe_t *p) {
  const int r = view.frame % Slots();
  const int w = (view.frame + g_gpuCount - 1) % Slots();
  if (!p->queryA[r] || !p->queryB[r]) {
    p->target = 0;
    return;
  }
  if (p->issued[r]) {
    const int64_t a = R_WaitForQuery(p->queryA[r]);
    const int64_t b = R_WaitForQuery(p->queryB[r]);
    p->issued[r] = false;
    if (a >= 0 && b >= 0 && a <= b) {
      float v = b == 0 ? 0.0f : static_cast<float>(a) / static_cast<float>(b);
      if (v < 0) v = 0;
      if (v > 1) v = 1;
      p->target = v;
    }
  }
  gfx_vertex_t v[4];
  CoronaQuad(view, *p->corona, 0xff000000u, 10, v);
  QueryBegin(p->queryA[w]);
  if (gfxSunDrawOps.quad) gfxSunDrawOps.quad(Builtin("$additive"), v);
  QueryEnd(p->queryA[w]);
  QueryBegin(p->queryB[w]);
  if (gfxSunDrawOps.quad) gfxSunDrawOps.quad(Builtin("$additive_nodepth"), v);
  QueryEnd(p->queryB[w]);
  p->issued[w] = true;
}

void UpdateProbe(const gfx_sun_view_t &view, gfx_corona_probe_t *p, int dt) {
  p->age = HeldInt(static_cast<int64_t>(p->age) + dt);
  p->current = R_FadeTowards(p->current, p->target, dt, 100, 100);
  if (p->target > 0) p->seen = true;
  CoronaQueries(view, p);
  const gfx_corona_t &c = *p->corona;
  uint32_t rgb[3];
  for (int i = 0; i < 3; ++i)
    rgb[i] = static_cast<uint32_t>(std::lround(c.color[i] * c.intensity * p->current * 255.0f)) & 0xffu;
  gfx_vertex_t v[4];
  CoronaQuad(view, c, 0xff000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2], c.radius, v);
  if (gfxSunDrawOps.quad) gfxSunDrawOps.quad(Builtin("light_corona"), v);
}

const gfx_corona_t *NextCandidate(const gfx_corona_view_t &view) {
  if (g_worldCoronas.empty()) return nullptr;
  if (++g_coronaCursor >= static_cast<int>(g_worldCoronas.size())) g_coronaCursor = 0;
  const gfx_corona_t *c = &g_worldCoronas[static_cast<size_t>(g_coronaCursor)];
  for (int p = 0; p < GFX_CORONA_PROBES; ++p)
    if ((view.active[p].active && view.active[p].corona == c) || (view.pending[p].active && view.pending[p].corona == c))
      return nullptr;
  return c;
}
}  // namespace

void RB_UpdateCoronas(const gfx_sun_view_t &view, int localClientNum) {
  gfx_corona_view_t &cv = *R_CoronaView(localClientNum);
  const int dt = StepTime(&g_coronaLastTime, view.timeMsec);
  RB_EndTessSurface();
  if (cv.pendingCount < GFX_CORONA_PROBES) {
    for (gfx_corona_probe_t &p : cv.pending) {
      if (p.active) continue;
      const gfx_corona_t *c = NextCandidate(cv);
      if (!c) continue;
      ++cv.pendingCount;
      ResetProbe(&p);
      p.active = true;
      p.corona = c;
    }
  }
  for (gfx_corona_probe_t &p : cv.active)
    if (p.active) UpdateProbe(view, &p, dt);
  for (gfx_corona_probe_t &p : cv.pending)
    if (p.active) UpdateProbe(view, &p, dt);
  if (cv.activeCount == GFX_CORONA_PROBES) {
    for (gfx_corona_probe_t &p : cv.active)
      if (p.active && p.target <= 0) {
        ResetProbe(&p);
        --cv.activeCount;
        break;
      }
  }
  for (gfx_corona_probe_t &p : cv.pending) {
    if (!p.active || p.age <= 200 || cv.activeCount >= GFX_CORONA_PROBES) continue;
    if (p.seen) {
      for (gfx_corona_probe_t &slot : cv.active) {
        if (slot.active) continue;
        ResetProbe(&slot);
        slot.active = true;
        slot.corona = p.corona;
        slot.age = p.age;
        slot.current = p.current;
        slot.target = p.target;
        slot.seen = p.seen;
        ++cv.activeCount;
        break;
      }
    }
    ResetProbe(&p);
    --cv.pendingCount;
  }
}
