// The sun's shadow map as the lit surfaces read it. The includer declares the map's depth
// `shadowmapSamplerSun` as a shadow sampler (the device compares: 1 where the reference is not
// beyond the nearest caster, blended over neighbouring texels at an edge) and, in its constants,
// `shadowmapSwitchPartition` (far = near x w + xy) and `shadowParms` (the near partition's
// rectangle: u0, v0, u1, v1). The near partition answers inside its rendered rectangle, the far one
// (its coordinates from the near ones) elsewhere; outside both the sun reaches.

#include "shadowmap.glsl"

// A little depth to spare, so that a surface does not shadow itself.
const float kShadowSlack = 1.0 / 8192.0;

bool InsideShadowRect(vec2 uv, vec4 rect) {
  return all(greaterThanEqual(uv, rect.xy)) && all(lessThan(uv, rect.zw));
}

float SunShadowReaches(vec4 coord) {
  vec2 nearUv = coord.xy / coord.w;
  float depth = coord.z / coord.w;
  vec2 uv = nearUv;
  if (!InsideShadowRect(nearUv, shadowParms)) {
    uv = nearUv * shadowmapSwitchPartition.w + shadowmapSwitchPartition.xy;
    if (!InsideShadowRect(uv, vec4(0.0, 0.5, 1.0, 1.0))) return 1.0;
  }
  // Past the map's far end stands past every caster's cleared depth: held back, as a stored
  // depth of 1 holds it (the device clamps the reference to that end before it compares).
  if (depth - kShadowSlack > 1.0) return 0.0;
  return ShadowCompareFiltered(shadowmapSamplerSun, uv, ShadowDepthInRange(depth - kShadowSlack));
}
