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
