// A spot light's shadow map as the lit surfaces read it. The includer declares the map's sampler
// `shadowmapSamplerSpot`; the coordinates come through the shadow's lookup, which places the
// light's view in its tile. Behind the light nothing is read: the light's cone holds it back there.
#include "shadowmap.glsl"

// A little depth to spare, so that a surface does not shadow itself.
const float kSpotShadowSlack = 1.0 / 4096.0;

float SpotShadowReaches(vec4 coord) {
  if (coord.w <= 0.0) return 1.0;
  vec2 uv = coord.xy / coord.w;
  float depth = coord.z / coord.w;
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0)))) return 1.0;
  float nearest = UnpackShadowDepth(texture(shadowmapSamplerSpot, uv));
  return depth <= nearest + kSpotShadowSlack ? 1.0 : 0.0;
}
