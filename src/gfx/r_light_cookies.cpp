// Shadow-cookie candidates and the cookie range.
#include "gfx/r_light_cookies.h"

#include <algorithm>

#include "gfx/gfx_device.h"
#include "universal/universal_public.h"

namespace {
float DvarFloat(const char *name, float fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}
}  // namespace

bool R_CookieCandidatePriority(float dist, float radius, unsigned flags, float *priority) {
  if ((flags & 2u) || (flags & 0xE00u) == 0x200u) return false;
  const float size = 2.0f * radius;
  if (size == 0.0f) return false;
  float p = dist / size;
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
  int worst = 0;
  for (int i = 1; i < MAX_COOKIE_CANDIDATES; ++i)
    if (candidates[i].priority > candidates[worst].priority) worst = i;
  if (!(priority > candidates[worst].priority)) candidates[worst] = {slot, priority};
}

void R_SortCookieCandidates(gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES]) {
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
      verdict = i > want + margin ? SHRINK : i < want - margin ? GROW : KEEP;
      break;
    }
    float fade = 1.0f;
    if (c.priority > (1.0f - a) * r && c.priority != 0.0f) fade = (r - c.priority) / (a * r);
    if (addCookie(c.slot, fade)) ++count;
  }
  if (i == MAX_COOKIE_CANDIDATES) verdict = SHRINK;
  float dt = 0.0f;
  if (state->lastUpdateMsec >= 0 && nowMsec >= state->lastUpdateMsec)
    dt = static_cast<float>(nowMsec - state->lastUpdateMsec) * 0.001f;
  state->lastUpdateMsec = nowMsec;
  if (verdict == GROW) state->range += DvarFloat("sc_shadowOutRate", 5.0f) * dt;
  if (verdict == SHRINK) state->range -= DvarFloat("sc_shadowInRate", 2.0f) * dt;
  state->range = std::max(state->range, 0.0001f);
  return std::min(count, std::max(R_DvarInt("sc_debugReceiverCount", 24), 0));
}
