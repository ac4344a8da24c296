// World surfaces lit by the sun, their primary light: the baked light of the lightmap pair plus
// the sun's diffuse colour on faces turned towards it, as far as the lightmap's primary image lets
// it reach, times the material's colour map. Without SUN_LIGHT only the baked light. A reflective
// surface also takes the light its probe sees in the direction the surface faces.
#define PRIMARY_LIGHT_VISIBILITY
#include "lightmap.glsl"
#include "probe.glsl"

#ifdef SUN_LIGHT
layout(std140, set = 1, binding = 0) uniform PixelConsts {
  vec4 sunPosition;  // the direction towards the sun, normalised
  vec4 sunDiffuse;
};
#endif
layout(set = 1, binding = 1) uniform sampler2D colorMap;

layout(location = 2) in vec4 inColor;
layout(location = 5) in vec2 inTexcoord;
layout(location = 6) in vec2 inLightmapTexcoord;
layout(location = 7) in vec3 inNormal;
layout(location = 0) out vec4 fragColor;

void ps_main() {
  vec4 colour = texture(colorMap, inTexcoord) * inColor;
  float lengthSquared = dot(inNormal, inNormal);
  vec3 normal = lengthSquared > 0.0 ? inNormal * inversesqrt(lengthSquared) : vec3(0.0);
  vec3 light = BakedLight(inLightmapTexcoord);
#ifdef SUN_LIGHT
  light += sunDiffuse.rgb * max(dot(normal, sunPosition.xyz), 0.0) * PrimaryLightReaches(inLightmapTexcoord);
#endif
#ifdef REFLECTION_PROBE
  light += ProbeLight(normal);
#endif
  fragColor = vec4(colour.rgb * light, colour.a);
}
