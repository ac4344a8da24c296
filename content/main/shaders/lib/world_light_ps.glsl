// World surfaces lit by a point light, their primary light: the baked light of the lightmap pair
// plus the light's diffuse colour on faces turned towards it, falling off to nothing at its radius
// (and, for a spot light, at the edge of its cone), as far as the lightmap's primary image lets it
// reach, times the material's colour map. A reflective surface also takes the light its probe sees
// in the direction the surface faces.
#define PRIMARY_LIGHT_VISIBILITY
#include "lightmap.glsl"
#include "probe.glsl"

layout(std140, set = 1, binding = 0) uniform PixelConsts {
  vec4 lightPosition;  // w: 1 / radius
  vec4 lightDiffuse;
#ifdef SPOT_LIGHT
  vec4 lightSpotDir;  // from the lit side towards the light
  vec4 lightSpotFactors;  // x, y: the cone's scale and bias of the cosine; z: its exponent
#endif
};
layout(set = 1, binding = 1) uniform sampler2D colorMap;

layout(location = 2) in vec4 inColor;
layout(location = 5) in vec2 inTexcoord;
layout(location = 6) in vec2 inLightmapTexcoord;
layout(location = 7) in vec3 inNormal;
layout(location = 8) in vec3 inWorldPosition;
layout(location = 0) out vec4 fragColor;

void ps_main() {
  vec4 colour = texture(colorMap, inTexcoord) * inColor;
  float lengthSquared = dot(inNormal, inNormal);
  vec3 normal = lengthSquared > 0.0 ? inNormal * inversesqrt(lengthSquared) : vec3(0.0);
  vec3 toLight = lightPosition.xyz - inWorldPosition;
  float distance = length(toLight);
  vec3 direction = distance > 0.0 ? toLight / distance : vec3(0.0);
  float falloff = clamp(1.0 - distance * lightPosition.w, 0.0, 1.0);
  float amount = falloff * falloff * max(dot(normal, direction), 0.0);
#ifdef SPOT_LIGHT
  float cone = clamp(dot(direction, lightSpotDir.xyz) * lightSpotFactors.x + lightSpotFactors.y, 0.0, 1.0);
  amount *= lightSpotFactors.z > 0.0 ? pow(cone, lightSpotFactors.z) : cone;
#endif
  vec3 light = BakedLight(inLightmapTexcoord);
  light += lightDiffuse.rgb * amount * PrimaryLightReaches(inLightmapTexcoord);
#ifdef REFLECTION_PROBE
  light += ProbeLight(normal);
#endif
  fragColor = vec4(colour.rgb * light, colour.a);
}
