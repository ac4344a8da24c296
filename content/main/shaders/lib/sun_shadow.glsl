// The sun's shadow map as the lit surfaces read it. The includer declares the map's sampler
// `shadowmapSamplerSun` and, in its constants, `shadowmapSwitchPartition` (far = near x w + xy)
// and `shadowParms` (the near partition's rectangle: u0, v0, u1, v1). The near partition answers
// inside its rendered rectangle, the far one (its coordinates from the near ones) elsewhere;
// outside both the sun reaches.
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
  float nearest = UnpackShadowDepth(texture(shadowmapSamplerSun, uv));
  return depth <= nearest + kShadowSlack ? 1.0 : 0.0;
}
