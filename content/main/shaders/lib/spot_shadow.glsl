// A spot light's shadow map as the lit surfaces read it. The includer declares the map's depth
// `shadowmapSamplerSpot` as a shadow sampler (the device compares: 1 where the reference is not
// beyond the nearest caster, blended over neighbouring texels at an edge); the coordinates come
// through the shadow's lookup, which places the light's view in its tile. Behind the light nothing
// is read: the light's cone holds it back there.

#include "shadowmap.glsl"

// A little depth to spare, so that a surface does not shadow itself.
const float kSpotShadowSlack = 1.0 / 4096.0;

float SpotShadowReaches(vec4 coord) {
  if (coord.w <= 0.0) return 1.0;
  vec2 uv = coord.xy / coord.w;
  float depth = coord.z / coord.w;
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0)))) return 1.0;
  // Past the map's far end stands past every caster's cleared depth: held back, as a stored
  // depth of 1 holds it (the device clamps the reference to that end before it compares).
  if (depth - kSpotShadowSlack > 1.0) return 0.0;
  return ShadowCompareFiltered(shadowmapSamplerSpot, uv, ShadowDepthInRange(depth - kSpotShadowSlack));
}
