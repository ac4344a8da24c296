#pragma once
// Shadow-cookie casters: the 24 nearest candidates by size-relative distance and the
// self-adjusting range that decides how many become cookies.
#include <functional>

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

struct gfx_view_parms_t;
// The orthographic cookie view around a box along the sun: the box fills 0.9375 of the view across,
// its depth runs over sc_length about the centre. The origin field holds the negated forward axis.
void R_SetupCookieView(const float sunDirection[3], const float mins[3], const float maxs[3], float length,
                       gfx_view_parms_t *out);
// Clip space to texture space: the second column negated, the first two halved and moved by 0.5.
void R_CookieMatrix(const float viewProjection[4][4], float out[4][4]);
// The cookie's five culling planes from its view-projection: the four sides and clip z >= 0.
struct gfx_cull_plane_t;
void R_CookiePlanes(const float viewProjection[4][4], gfx_cull_plane_t planes[5]);
// A receiver's bounds reach the cookie.
bool R_BoxInCookie(const gfx_cull_plane_t planes[5], const float mins[3], const float maxs[3]);
