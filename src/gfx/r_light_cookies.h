#pragma once
// Shadow-cookie casters: the 24 nearest candidates by size-relative distance and the
// self-adjusting range that decides how many become cookies.
#include <cstdint>
#include <functional>

#include "gfx/r_cull.h"
#include "gfx/r_scene.h"

constexpr int MAX_COOKIE_CANDIDATES = 24;
constexpr float COOKIE_EMPTY_PRIORITY = 100000000.0f;

struct gfx_cookie_candidate_t {
  int slot;  // the animated model's scene slot, -1 for none
  float priority;
};

// The candidate priority of a caster at distance `dist` with model radius `radius` and shader-
// parameter flags `flags`; false when it may not cast a cookie.
bool R_CookieCandidatePriority(float dist, float radius, unsigned flags, float *priority);
// All 24 empty.
void R_ClearCookieCandidates(gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES]);
// Offers a caster: it replaces the first worst candidate when its priority is not larger.
void R_OfferCookieCandidate(gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES], int slot, float priority);
// Ascending by priority.
void R_SortCookieCandidates(gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES]);

// The range and its last update (R 10 and time -1 at each world set-up).
struct gfx_cookie_range_t {
  float range = 10.0f;
  int lastUpdateMsec = -1;
};
void R_ResetCookieRange(gfx_cookie_range_t *state);
// Adds the candidates within the range (addCookie(slot, fade) returns whether the cookie was
// added), adapts the range, and returns the cookie count limited to sc_debugReceiverCount.
int R_ChooseCookies(const gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES], gfx_cookie_range_t *state,
                    int nowMsec, const std::function<bool(int slot, float fade)> &addCookie);

// The sun's shadow axes shared by the cookies and the sun shadow partitions: forward the negated sun
// direction; the helper (1, 0, 0) when forward.x² + forward.y² < 0.1, else (0, 0, 1); side and up
// complete an orthonormal basis.
void R_SunShadowAxes(const float sunDirection[3], float forward[3], float side[3], float up[3]);

// The orthographic cookie view around a box along the sun: the box fills 0.9375 of the view across,
// its depth runs over sc_length about the centre. The origin field holds the negated forward axis.
void R_SetupCookieView(const float sunDirection[3], const float mins[3], const float maxs[3], float length,
                       gfx_view_parms_t *out);
// Clip space to texture space: the second column negated, the first two halved and moved by 0.5.
void R_CookieMatrix(const float viewProjection[4][4], float out[4][4]);
// The cookie's five culling planes from its view-projection: the four sides and clip z >= 0.
void R_CookiePlanes(const float viewProjection[4][4], gfx_cull_plane_t planes[5]);
// A receiver's bounds reach the cookie.
bool R_BoxInCookie(const gfx_cull_plane_t planes[5], const float mins[3], const float maxs[3]);

// The cookies of one scene view: each one's texture-space matrix, its caster's bounds, view and
// fade, its caster surfaces (a range of the set's caster list) and its receivers.
constexpr int GFX_COOKIE_RECEIVERS_MAX = 256;
constexpr int GFX_COOKIE_CASTERS_MAX = 1024;

struct gfx_cookie_t {
  float matrix[4][4];
  float mins[3], maxs[3];
  const gfx_view_parms_t *view;
  float fade;
  int slot;
  int casterFirst, casterCount;  // in the set's caster list
  gfx_cull_plane_t planes[5];
  int receiverCount;
  uint64_t receivers[GFX_COOKIE_RECEIVERS_MAX];
};
struct gfx_cookie_set_t {
  int count;
  gfx_cookie_t cookies[MAX_COOKIE_CANDIDATES];
  gfx_view_parms_t views[MAX_COOKIE_CANDIDATES];
  int casterCount;
  uint64_t casters[GFX_COOKIE_CASTERS_MAX];
};

// Each cookie's world receivers: the surfaces near the segment from its caster out along the
// cookie's forward axis (as wide as the caster's model) inside its planes, seen by the camera and
// able to take a cookie, sorted by surface, as runs added to its receivers.
void R_AddCookieWorldReceivers(gfx_cookie_set_t *set);
// The world surfaces near the segment from `start` to `end` within `radius`, inside the five planes,
// seen by the camera and able to take a cookie, sorted by surface, as runs into `out` (at most
// `capacity`); returns the draw surfaces written.
struct gfx_world_t;
int R_CookieWorldReceivers(const gfx_world_t &world, const float start[3], const float end[3], float radius,
                           const gfx_cull_plane_t planes[5], gfx_draw_surf_t *out, int capacity);

// The 24 candidates among the scene's animated entities, nearest by size-relative distance to
// `viewOrigin` first.
void R_SelectCookieCandidates(const float viewOrigin[3], gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES]);
// Adds the cookie of the animated entity in `slot` cast along `sunDirection`: false when its
// skeleton and bounds are not to be had or the set is full.
bool R_AddCookie(int slot, const float sunDirection[3], float fade, gfx_cookie_set_t *set);
// Each animated entity the camera sees whose parameter flags put it in the cookies receives every
// cookie but its own that its bounds reach.
void R_AddCookieModelReceivers(gfx_cookie_set_t *set);
// The cookie work of a view: candidates, the choice under the renderer's range (reset with
// R_ResetCookieState at each world set-up), the receivers.
void R_BuildCookies(const float viewOrigin[3], const float sunDirection[3], int nowMsec, gfx_cookie_set_t *set);
void R_ResetCookieState();
// One draw pass of the published cookies: technique, the range of the frame's draw surfaces.
struct gfx_cookie_pass_t {
  int techType;
  int firstDrawSurf, drawSurfCount;
  int cookie;
};
// Copies each cookie's caster and receiver surfaces into the frame's draw surfaces as two passes
// (caster, then receiver); a list that does not fit is dropped with the MAX_DRAWSURFS warning.
// Returns the pass count.
int R_PublishCookieDrawLists(const gfx_cookie_set_t &set, gfx_cookie_pass_t *passes, int capacity);

// A view's cookies between its steps: the set the cookie command builds and the passes published.
struct gfx_view_cookies_t {
  gfx_cookie_set_t set;
  gfx_cookie_pass_t passes[2 * MAX_COOKIE_CANDIDATES];
  int passCount;
};
gfx_view_cookies_t &R_ViewCookies(const gfx_view_info_t *view);
// Worker command 12: the record holds the view's cookie record and the view.
void R_ShadowCookieCmd(const void *record);
// The scene's steps for a view drawing cookies (shadow type 1, full lighting): the command queued,
// then, once it is done, the passes published.
void R_QueueViewCookies(gfx_view_info_t *view);
void R_PublishViewCookies(gfx_view_info_t *view);
