// The spot lights that get shadow maps this frame.
#include "gfx/r_light_shadowed.h"

#include <algorithm>
#include <cmath>

#include "gfx/gfx_device.h"
#include "gfx/r_light_dvars.h"
#include "universal/universal_public.h"

namespace {
// Light i lives in word i >> 5 at bit i & 31: light 37 is bit 5 of word 1. With at most 255 lights
// the word index stays below 8.
bool Bit(const uint32_t bits[8], int i) { return (bits[i >> 5] >> (i & 31)) & 1u; }
void SetBit(uint32_t bits[8], int i) { bits[i >> 5] |= 1u << (i & 31); }
void ClearBit(uint32_t bits[8], int i) { bits[i >> 5] &= ~(1u << (i & 31)); }

}  // namespace

bool R_AddShadowableLight(gfx_view_lights_t *view, const gfx_world_light_t &light) {
  const int count = static_cast<int>(view->lights.size());
  // The cap also lets every index, 0 to 254, fit the uint8_t that the shadowed list stores.
  if (count >= MAX_SHADOWABLE_LIGHTS) {
    Com_PrintError(CON_CHANNEL_GFX, "Too many total shadowable lights (%d)\n", count);
    return false;
  }
  view->lights.push_back(light);
  SetBit(view->visible, count);
  return true;
}

void R_ChooseShadowedPrimaryLights(gfx_view_lights_t *view, int sceneTimeMsec, const float viewOrigin[3],
                                   const float viewForward[3], uint32_t frameBits[8],
                                   const std::function<bool(int light)> &accept) {
  const int count = static_cast<int>(view->lights.size());
  // The upper clamp keeps the candidate and score arrays below in bounds, whatever the dvar holds.
  const int maxLights = std::clamp(R_DvarInt("sm_maxLights", 4), 0, MAX_SHADOWED_LIGHTS);
  // In 64 bits: the scene time follows the server's clock, which may jump across the int range.
  const int64_t dt = static_cast<int64_t>(sceneTimeMsec) - view->lastUpdateMsec;
  // A repeated call at the same scene time must not advance the fades twice, so culling, fading
  // and scoring are skipped. Only the type 1 bits are set here; the kept list is emitted at the
  // end as usual.
  if (dt == 0) {
    for (int i = 0; i < count; ++i)
      if (view->lights[i].type == 1 && Bit(view->visible, i)) SetBit(frameBits, i);
  } else {
    for (int i = 0; i < count; ++i) {
      const gfx_world_light_t &l = view->lights[i];
      if (!Bit(view->visible, i) || l.type == 1 || l.type == 4) continue;
      float distSq = 0.0f;
      for (int k = 0; k < 3; ++k) distSq += (l.origin[k] - viewOrigin[k]) * (l.origin[k] - viewOrigin[k]);
      const float limit = static_cast<float>(l.cullDist);
      if (limit * limit < distSq) ClearBit(view->visible, i);
    }
    view->lastUpdateMsec = sceneTimeMsec;
    // The elapsed time as a share of the fade time: 250 ms with a fade time of 1 gives a step of
    // 0.25.
    const float step = std::min(static_cast<float>(dt) * (0.001f / R_LightDvarFloat("sm_spotShadowFadeTime", 1.0f)), 1.0f);
    // Fade out what was fading; everything left fades unless a candidate claims it below.
    for (int e = 0; e < view->shadowedCount;) {
      gfx_shadowed_light_t &s = view->shadowed[e];
      if (s.fading) {
        s.fade -= step;
        if (s.fade < 0.01f) {
          // The last entry replaces the removed one, so e must not advance or the moved entry
          // would miss its own fade step. List order is not kept.
          s = view->shadowed[--view->shadowedCount];
          continue;
        }
      }
      ++e;
    }
    for (int e = 0; e < view->shadowedCount; ++e) view->shadowed[e].fading = 1;
    // Candidates by score, highest first; a new one goes after equal scores.
    const float eyeDist = R_LightDvarFloat("sm_lightScore_eyeProjectDist", 64.0f);
    const float spotFrac = R_LightDvarFloat("sm_lightScore_spotProjectFrac", 0.125f);
    const bool spotEnable = R_LightDvarBool("sm_spotEnable", true);
    int candidates[MAX_SHADOWED_LIGHTS];
    float scores[MAX_SHADOWED_LIGHTS];
    int candidateCount = 0;
    for (int i = 0; i < count; ++i) {
      if (!Bit(view->visible, i)) continue;
      const gfx_world_light_t &l = view->lights[i];
      if (l.type == 1) {
        SetBit(frameBits, i);
        continue;
      }
      if (!l.canUseShadowMap || !spotEnable) continue;
      float distSq = 0.0f;
      for (int k = 0; k < 3; ++k) {
        // Distance is measured from a point ahead of the eye to a point inside the light's beam.
        // The light shines against dir, hence the subtraction: radius 400 and a fraction of 0.125
        // move the point 50 units along the beam.
        const float eye = viewOrigin[k] + viewForward[k] * eyeDist;
        const float at = l.origin[k] - l.dir[k] * spotFrac * l.radius;
        distSq += (at - eye) * (at - eye);
      }
      const float luminance = 0.299f * l.color[0] + 0.587f * l.color[1] + 0.114f * l.color[2];
      // Adding 1 keeps the division finite when the two points coincide.
      const float score = luminance * l.radius / (std::sqrt(distSq) + 1.0f);
      int at = candidateCount;
      while (at > 0 && scores[at - 1] < score) --at;
      // With a full list, a score that beats no kept one lands at maxLights and is dropped. When
      // maxLights is 0 this drops every light before a slot is touched.
      if (at >= maxLights) continue;
      const int last = std::min(candidateCount, maxLights - 1);
      for (int k = last; k > at; --k) candidates[k] = candidates[k - 1], scores[k] = scores[k - 1];
      candidates[at] = i, scores[at] = score;
      candidateCount = std::min(candidateCount + 1, maxLights);
    }
    for (int c = 0; c < candidateCount; ++c) {
      const int light = candidates[c];
      bool listed = false;
      for (int e = 0; e < view->shadowedCount; ++e) {
        gfx_shadowed_light_t &s = view->shadowed[e];
        if (s.light != light) continue;
        s.fading = 0;
        // A light that was fading lost one step above and gets it back here, so it resumes from
        // its present level: 0.5 drops to 0.4 and returns to 0.5 with a step of 0.1.
        s.fade = std::min(1.0f, s.fade + step);
        listed = true;
        break;
      }
      // Lights that are still fading out hold their slots, so a new candidate waits until the list
      // has room and is tried again at a later update.
      if (!listed && view->shadowedCount < maxLights)
        view->shadowed[view->shadowedCount++] = {static_cast<uint8_t>(light), 0, step};
    }
  }
  for (int e = 0; e < view->shadowedCount; ++e) {
    const int light = view->shadowed[e].light;
    // Fading lights are emitted too, since they still need their maps. A refusal by accept
    // withholds only this call's bit and leaves the list and fade as they are.
    if (!accept || accept(light)) SetBit(frameBits, light);
  }
}
