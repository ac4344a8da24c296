// Shadow cookies: the candidates, the cookie range, each cookie's view, casters and receivers, and
// their publishing as draw passes.
#include "gfx/r_light_cookies.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_cull.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_material.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"
#include "gfx/r_tables.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"
#include "gfx/r_world_query.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

namespace {
// Picks scene models to cast a shadow cookie, fits a sun-aligned view around each and gathers the
// surfaces that cast and receive it. R_QueueViewCookies queues a worker command for a view, and
// R_BuildCookies does the work: it ranks candidates by distance over size, cuts them by a range
// that adapts over time, adds the cookies with their casters and then finds receivers.
// R_PublishViewCookies waits for that and copies the lists into the frame as draw passes. Results
// live in the view's own record, while the adapting range is shared and carries over between
// builds.
float DvarFloat(const char *name, float fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}
}  // namespace

bool R_CookieCandidatePriority(float dist, float radius, unsigned flags, float *priority) {
  // Flag 1 is the one that sorts the entity a step earlier, as the camera pass reads it (and flag 8,
  // the cookie receiver, likewise): such an entity casts no cookie.
  if ((flags & 1u) || (flags & 0xE00u) == 0x200u) return false;
  const float size = 2.0f * radius;
  if (size == 0.0f) return false;
  float p = dist / size;
  // Lower is better: 300 units away with radius 30 gives 300 / 60 = 5, which 0x600 turns into 1.25
  // and 0x400 into 20. The cutoff comes before the flags, so even 0x800 cannot bring back an
  // entity too far away for its size. The negated test also refuses NaN.
  if (!(p < COOKIE_EMPTY_PRIORITY)) return false;
  switch (flags & 0xE00u) {
    case 0x800u: p = 0.0f; break;
    case 0x600u: p *= 0.25f; break;
    case 0x400u: p *= 4.0f; break;
    default: break;
  }
  *priority = p;
  return true;
}

void R_ClearCookieCandidates(gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES]) {
  for (int i = 0; i < MAX_COOKIE_CANDIDATES; ++i) candidates[i] = {-1, COOKIE_EMPTY_PRIORITY};
}

void R_OfferCookieCandidate(gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES], int slot, float priority) {
  // The worst entry has the largest number. An offer replaces it when lower or equal, so the array
  // needs no order until R_SortCookieCandidates.
  int worst = 0;
  for (int i = 1; i < MAX_COOKIE_CANDIDATES; ++i)
    if (candidates[i].priority > candidates[worst].priority) worst = i;
  if (!(priority > candidates[worst].priority)) candidates[worst] = {slot, priority};
}

void R_SortCookieCandidates(gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES]) {
  // R_ChooseCookies stops at the first empty or out-of-range entry and so depends on this order;
  // empty entries hold COOKIE_EMPTY_PRIORITY, which puts them at the end.
  std::stable_sort(candidates, candidates + MAX_COOKIE_CANDIDATES,
                   [](const gfx_cookie_candidate_t &a, const gfx_cookie_candidate_t &b) { return a.priority < b.priority; });
}

void R_ResetCookieRange(gfx_cookie_range_t *state) { *state = gfx_cookie_range_t{}; }

int R_ChooseCookies(const gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES], gfx_cookie_range_t *state,
                    int nowMsec, const std::function<bool(int slot, float fade)> &addCookie) {
  enum { KEEP, GROW, SHRINK } verdict = KEEP;
  const float a = DvarFloat("sc_fadeRange", 0.25f);
  const float r = state->range;
  const int want = R_DvarInt("sc_wantCount", 12), margin = R_DvarInt("sc_wantCountMargin", 1);
  int count = 0;
  int i = 0;
  for (; i < MAX_COOKIE_CANDIDATES; ++i) {
    const gfx_cookie_candidate_t &c = candidates[i];
    if (c.slot < 0) break;
    if (c.priority > r) {
      // Here i is the number of candidates within range. With 12 wanted and a margin of 1, 14 or
      // more shrink the range, 10 or fewer grow it and 11 to 13 leave it, so it does not swing
      // back and forth. If the filled entries run out first, the range stays, as a wider one would
      // gain nothing.
      verdict = i > want + margin ? SHRINK : i < want - margin ? GROW : KEEP;
      break;
    }
    float fade = 1.0f;
    // Cookies in the outer part of the range fade, so they do not vanish at once. With range 10
    // and fade range 0.25, priorities up to 7.5 have full strength and 9 gets (10 - 9) / 2.5 =
    // 0.4. A fade range of 0 never reaches the division, since the threshold is then the range
    // itself.
    if (c.priority > (1.0f - a) * r && c.priority != 0.0f) fade = (r - c.priority) / (a * r);
    if (addCookie(c.slot, fade)) ++count;
  }
  if (i == MAX_COOKIE_CANDIDATES) verdict = SHRINK;
  float dt = 0.0f;
  // A negative last time, or a clock that ran backwards, gives a step of zero, so the range holds
  // for this build.
  if (state->lastUpdateMsec >= 0 && nowMsec >= state->lastUpdateMsec)
    dt = static_cast<float>(nowMsec - state->lastUpdateMsec) * 0.001f;
  state->lastUpdateMsec = nowMsec;
  if (verdict == GROW) state->range += DvarFloat("sc_shadowOutRate", 5.0f) * dt;
  if (verdict == SHRINK) state->range -= DvarFloat("sc_shadowInRate", 2.0f) * dt;
  // Keeps the range above zero, as the fade divides by it in the next build.
  state->range = std::max(state->range, 0.0001f);
  // The limit trims the count after the cookies were added, and R_BuildCookies drops the surplus.
  return std::min(count, std::max(R_DvarInt("sc_debugReceiverCount", 24), 0));
}


void R_SunShadowAxes(const float sunDirection[3], float forward[3], float side[3], float up[3]) {
  for (int k = 0; k < 3; ++k) forward[k] = -sunDirection[k];
  // The helper must not be parallel to forward, or the cross product vanishes. It is the z axis,
  // except for a sun within about 18 degrees of vertical, where the x axis takes over.
  const float helper[3] = {forward[0] * forward[0] + forward[1] * forward[1] < 0.1f ? 1.0f : 0.0f, 0.0f,
                           forward[0] * forward[0] + forward[1] * forward[1] < 0.1f ? 0.0f : 1.0f};
  Vec3Cross(forward, helper, side);
  const float length = std::sqrt(Vec3Dot(side, side));
  const float scale = length > 0 ? -1.0f / length : -1.0f;
  for (int k = 0; k < 3; ++k) side[k] *= scale;
  Vec3Cross(forward, side, up);
}

void R_SetupCookieView(const float sunDirection[3], const float mins[3], const float maxs[3], float length,
                       gfx_view_parms_t *out) {
  *out = {};
  float axes[3][3];  // forward, side, up
  R_SunShadowAxes(sunDirection, axes[0], axes[1], axes[2]);
  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (int corner = 0; corner < 8; ++corner) {
    const float p[3] = {corner & 1 ? maxs[0] : mins[0], corner & 2 ? maxs[1] : mins[1], corner & 4 ? maxs[2] : mins[2]};
    for (int a = 0; a < 3; ++a) {
      const float d = Vec3Dot(axes[a], p);
      lo[a] = std::min(lo[a], d), hi[a] = std::max(hi[a], d);
    }
  }
  const float depthScale = length != 0 ? 1.0f / length : 0.0f;
  for (int c = 0; c < 2; ++c) {
    const int a = c + 1;
    const float extent = hi[a] - lo[a];
    // Fits the box into 0.9375 of the clip range, which leaves a border round it: an extent of 60
    // gives 0.03125, so its edges land at 30 * 0.03125 = 0.9375. A flat box gets 0 and avoids the
    // division.
    const float s = extent > 0 ? 2.0f / extent * 0.9375f : 0.0f;
    for (int k = 0; k < 3; ++k) out->viewMatrix[k][c] = s * axes[a][k];
    out->viewMatrix[3][c] = -0.5f * s * (hi[a] + lo[a]);
  }
  // Depth is measured from the box centre in units of length, and the projection halves it and
  // adds 0.5: with length 400, a point 40 units past the centre gets 0.1 and then 0.55.
  for (int k = 0; k < 3; ++k) out->viewMatrix[k][2] = axes[0][k] * depthScale;
  out->viewMatrix[3][2] = -0.5f * (hi[0] + lo[0]) * depthScale;
  out->viewMatrix[3][3] = 1;
  // Just below 0.984375, so a texel on the border stays inside.
  const float across = std::nextafter(0.984375f, 0.0f);
  out->projectionMatrix[0][0] = across;
  out->projectionMatrix[1][1] = across;
  out->projectionMatrix[2][2] = 0.5f;
  out->projectionMatrix[3][2] = 0.5f;
  out->projectionMatrix[3][3] = 1;
  MatrixMultiply44(out->viewMatrix, out->projectionMatrix, out->viewProjectionMatrix);
  MatrixInverse44(out->viewProjectionMatrix, out->inverseViewProjectionMatrix);
  for (int k = 0; k < 3; ++k) {
    // The origin is set to the direction back towards the sun, not to a position; the matrices
    // already hold the translation.
    out->origin[k] = -axes[0][k];
    for (int a = 0; a < 3; ++a) out->axis[a][k] = axes[a][k];
  }
}

// Maps clip x and y from -1..1 to 0..1 with y turned over, so clip (-1, 1) lands on (0, 0). Adding
// 0.5 to the last row alone relies on w being 1, which holds for the orthographic matrix from
// R_SetupCookieView.
void R_CookieMatrix(const float vp[4][4], float out[4][4]) {
  for (int r = 0; r < 4; ++r) {
    out[r][0] = vp[r][0] * 0.5f;
    out[r][1] = -vp[r][1] * 0.5f;
    out[r][2] = vp[r][2];
    out[r][3] = vp[r][3];
  }
  out[3][0] += 0.5f;
  out[3][1] += 0.5f;
}

void R_CookiePlanes(const float viewProjection[4][4], gfx_cull_plane_t planes[5]) {
  // Four sides and the near plane. There is no far plane, so receivers are accepted however far
  // they lie beyond the caster.
  static const float kClip[5][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 0}};
  R_BuildFrustumPlanes(planes, 5, viewProjection, kClip);
}

bool R_BoxInCookie(const gfx_cull_plane_t planes[5], const float mins[3], const float maxs[3]) {
  return !R_BoxOutsidePlanes(5, mins, maxs, planes);
}

namespace {
gfx_cookie_range_t g_cookieRange;

uint32_t ParamFlags(const gfx_scene_dobj_t &ent) {
  return ent.shaderParamIndex ? R_SceneEntParams(ent.shaderParamIndex)->flags : 0;
}
}  // namespace

void R_SelectCookieCandidates(const float viewOrigin[3], gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES]) {
  R_ClearCookieCandidates(candidates);
  for (int slot = 0; slot < R_SceneDObjCount(); ++slot) {
    gfx_scene_dobj_t *ent = R_SceneDObj(slot);
    if (!ent->obj || ent->state.load(std::memory_order_acquire) == GFX_SKEL_FAILED) continue;
    gfx_dobj_desc_t desc{};
    if (!gfx_model_hooks.describeDObj || !gfx_model_hooks.describeDObj(ent->obj, &desc)) continue;
    const float d[3] = {ent->origin[0] - viewOrigin[0], ent->origin[1] - viewOrigin[1], ent->origin[2] - viewOrigin[2]};
    float priority = 0;
    if (!R_CookieCandidatePriority(std::sqrt(Vec3Dot(d, d)), desc.radius, ParamFlags(*ent), &priority)) continue;
    R_OfferCookieCandidate(candidates, slot, priority);
  }
  R_SortCookieCandidates(candidates);
}

bool R_AddCookie(int slot, const float sunDirection[3], float fade, gfx_cookie_set_t *set) {
  if (slot < 0 || slot >= R_SceneDObjCount() || set->count >= MAX_COOKIE_CANDIDATES) return false;
  gfx_scene_dobj_t *ent = R_SceneDObj(slot);
  if (!ent->obj) return false;
  gfx_scene_dobj_t *built = nullptr;
  const DObj *obj = nullptr;
  if (!R_GetSceneDObjSkeleton(ent, &built, &obj, true)) return false;
  // The bounds are published with the state once built.
  if (ent->state.load(std::memory_order_acquire) < GFX_SKEL_BUILT) return false;
  // The entry is claimed only after the last failing exit, so a false return leaves the set's
  // count unchanged and the cookies stay packed.
  const int index = set->count++;
  gfx_cookie_t &cookie = set->cookies[index];
  cookie = gfx_cookie_t{};
  gfx_view_parms_t &view = set->views[index];
  R_SetupCookieView(sunDirection, ent->mins, ent->maxs, DvarFloat("sc_length", 400.0f), &view);
  R_CookieMatrix(view.viewProjectionMatrix, cookie.matrix);
  R_CookiePlanes(view.viewProjectionMatrix, cookie.planes);
  memcpy(cookie.mins, ent->mins, sizeof(cookie.mins));
  memcpy(cookie.maxs, ent->maxs, sizeof(cookie.maxs));
  // This points into the same set, so a copied set would still refer to the views of the first.
  cookie.view = &view;
  cookie.fade = fade;
  cookie.slot = slot;
  // The casters of all cookies share one array, and each cookie owns the run from casterFirst,
  // which is sorted by itself. Cookies past sc_debugCasterCount keep their view but get no
  // casters.
  cookie.casterFirst = set->casterCount;
  if (R_DvarInt("sc_debugCasterCount", MAX_COOKIE_CANDIDATES) >= set->count &&
      ent->state.load(std::memory_order_acquire) > GFX_SKEL_FAILED) {
    gfx_draw_surf_t *begin = set->casters + set->casterCount;
    gfx_draw_surf_t *end = R_AddDObjSurfaces(ent, TECHNIQUE_SHADOWCOOKIE_CASTER, begin, set->casters + GFX_COOKIE_CASTERS_MAX);
    cookie.casterCount = static_cast<int>(end - begin);
    set->casterCount += cookie.casterCount;
    R_SortDrawSurfs(cookie.casterCount, begin);
  }
  return true;
}

namespace {
// A world surface receives a cookie when the camera sees it and its material can take one.
bool CookieReceiverSurface(const gfx_surface_t *surface, void *context) {
  const gfx_world_t &world = *static_cast<const gfx_world_t *>(context);
  const size_t index = static_cast<size_t>(surface - world.surfaces.data());
  const std::vector<uint8_t> &seen = world.surfaceVisData[0];
  return index < seen.size() && seen[index] && surface->material &&
         Material_HasTechnique(surface->material, TECHNIQUE_SHADOWCOOKIE_RECEIVER);
}
}  // namespace

int R_CookieWorldReceivers(const gfx_world_t &world, const float start[3], const float end[3], float radius,
                           const gfx_cull_plane_t planes[5], gfx_draw_surf_t *out, int capacity) {
  const gfx_surface_t *found[256];
  const int count = R_CapsuleSurfaces(world, start, end, radius, planes, CookieReceiverSurface,
                                      const_cast<gfx_world_t *>(&world), found);
  uint16_t indices[256];
  int n = 0;
  for (int i = 0; i < std::clamp(count, 0, 256); ++i) {
    const size_t index = static_cast<size_t>(found[i] - world.surfaces.data());
    if (index < world.surfaces.size() && index <= 0xFFFF) indices[n++] = static_cast<uint16_t>(index);
  }
  std::sort(indices, indices + n);
  return R_AddWorldSurfaceRuns(world, indices, n, out, capacity);
}

void R_AddCookieWorldReceivers(gfx_cookie_set_t *set) {
  const gfx_world_t *world = rgWorld;
  if (!world) return;
  for (int c = 0; c < set->count; ++c) {
    gfx_cookie_t &cookie = set->cookies[c];
    if (cookie.slot < 0 || cookie.slot >= R_SceneDObjCount() || !cookie.view) continue;
    const gfx_scene_dobj_t *ent = R_SceneDObj(cookie.slot);
    gfx_dobj_desc_t desc{};
    if (!ent->obj || !gfx_model_hooks.describeDObj || !gfx_model_hooks.describeDObj(ent->obj, &desc)) continue;
    // The segment from the caster out along the cookie's forward axis, as wide as the caster.
    float end[3];
    for (int k = 0; k < 3; ++k) end[k] = ent->origin[k] + 10000.0f * cookie.view->axis[0][k];
    // Appends behind what the cookie already holds and passes just the room left, so world and
    // model receivers can share the array.
    cookie.receiverCount += R_CookieWorldReceivers(*world, ent->origin, end, desc.radius, cookie.planes,
                                                   cookie.receivers + cookie.receiverCount,
                                                   GFX_COOKIE_RECEIVERS_MAX - cookie.receiverCount);
  }
}

void R_AddCookieModelReceivers(gfx_cookie_set_t *set) {
  for (int slot = 0; slot < R_SceneDObjCount(); ++slot) {
    const gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_DOBJ, slot);
    if (!vis || !(vis->views[0] & 1)) continue;
    gfx_scene_dobj_t *ent = R_SceneDObj(slot);
    if (!ent->obj || !(ParamFlags(*ent) & 8u) || ent->state.load(std::memory_order_acquire) <= GFX_SKEL_FAILED) continue;
    for (int c = 0; c < set->count; ++c) {
      gfx_cookie_t &cookie = set->cookies[c];
      // A model does not receive its own cookie, but it may be added to several others.
      if (cookie.slot == slot || !R_BoxInCookie(cookie.planes, ent->mins, ent->maxs)) continue;
      gfx_draw_surf_t *begin = cookie.receivers + cookie.receiverCount;
      gfx_draw_surf_t *end =
          R_AddDObjSurfaces(ent, TECHNIQUE_SHADOWCOOKIE_RECEIVER, begin, cookie.receivers + GFX_COOKIE_RECEIVERS_MAX);
      cookie.receiverCount += static_cast<int>(end - begin);
    }
  }
}

void R_ResetCookieState() { R_ResetCookieRange(&g_cookieRange); }

void R_BuildCookies(const float viewOrigin[3], const float sunDirection[3], int nowMsec, gfx_cookie_set_t *set) {
  set->count = 0;
  set->casterCount = 0;
  gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES];
  R_SelectCookieCandidates(viewOrigin, candidates);
  const int kept = R_ChooseCookies(candidates, &g_cookieRange, nowMsec,
                                   [&](int slot, float fade) { return R_AddCookie(slot, sunDirection, fade, set); });
  // Cookies were added in priority order, so lowering the count drops the least important ones. It
  // happens before receivers are gathered, so no work goes into those dropped.
  set->count = std::clamp(kept, 0, set->count);
  R_AddCookieWorldReceivers(set);
  R_AddCookieModelReceivers(set);
}

int R_PublishCookieDrawLists(const gfx_cookie_set_t &set, gfx_cookie_pass_t *passes, int capacity) {
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  int passCount = 0;
  for (int c = 0; c < set.count; ++c) {
    const gfx_cookie_t &cookie = set.cookies[c];
    const struct {
      int techType;
      const gfx_draw_surf_t *surfs;
      int count;
    } lists[2] = {{TECHNIQUE_SHADOWCOOKIE_CASTER, set.casters + cookie.casterFirst, cookie.casterCount},
                  {TECHNIQUE_SHADOWCOOKIE_RECEIVER, cookie.receivers, cookie.receiverCount}};
    for (const auto &list : lists) {
      if (passCount >= capacity) return passCount;
      gfx_cookie_pass_t &pass = passes[passCount];
      // A pass is recorded even when its list is empty or does not fit, so cookie c has its caster
      // pass at 2 * c and its receiver pass at 2 * c + 1 for as long as capacity lasts.
      pass = {list.techType, frame->drawSurfCount, 0, c};
      if (list.count > GFX_MAX_DRAWSURFS - frame->drawSurfCount) {
        R_WarnOncePerFrame(R_WARN_MAX_DRAWSURFS);
      } else if (list.count > 0) {
        memcpy(frame->drawSurfs + frame->drawSurfCount, list.surfs, sizeof(gfx_draw_surf_t) * static_cast<size_t>(list.count));
        frame->drawSurfCount += list.count;
        pass.drawSurfCount = list.count;
      }
      ++passCount;
    }
  }
  return passCount;
}

gfx_view_cookies_t &R_ViewCookies(const gfx_view_info_t *view) { return R_RecordOfView<gfx_view_cookies_t>(view); }

void R_ShadowCookieCmd(const void *record) {
  gfx_view_cookies_t *cookies = nullptr;
  const gfx_view_info_t *view = nullptr;
  memcpy(&cookies, record, sizeof(cookies));
  memcpy(&view, static_cast<const uint8_t *>(record) + sizeof(cookies), sizeof(view));
  if (!cookies || !view) return;
  R_BuildCookies(view->viewParms.origin, view->sunPosition, view->sceneTimeMsec, &cookies->set);
}

void R_QueueViewCookies(gfx_view_info_t *view) {
  // Only a view drawing cookies reads its record.
  if (gfxLightingMode != 3 || view->shadowType != 1) return;
  gfx_view_cookies_t &cookies = R_ViewCookies(view);
  cookies.set.count = cookies.set.casterCount = 0;
  cookies.passCount = 0;
  // Only two pointers travel, 8 bytes each on a 64-bit build, in the order R_ShadowCookieCmd
  // unpacks them. The view and its cookies have to stay alive and in place until the command has
  // run.
  uint8_t record[16] = {};
  gfx_view_cookies_t *own = &cookies;
  const gfx_view_info_t *constView = view;
  memcpy(record, &own, sizeof(own));
  memcpy(record + sizeof(own), &constView, sizeof(constView));
  R_AddWorkerCmd(WRKCMD_COOKIE, record);
}

void R_PublishViewCookies(gfx_view_info_t *view) {
  if (gfxLightingMode != 3 || view->shadowType != 1) return;
  // The worker command writes the set, so it must finish before the lists are read. The test above
  // has to match the one in R_QueueViewCookies, or passes could come from a record that was not
  // filled for this view.
  R_WaitWorkerCmdsOfType(WRKCMD_COOKIE);
  gfx_view_cookies_t &cookies = R_ViewCookies(view);
  cookies.passCount = R_PublishCookieDrawLists(cookies.set, cookies.passes, 2 * MAX_COOKIE_CANDIDATES);
}
