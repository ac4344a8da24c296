// The world's baked lighting. A merged lightmap is a pair: the secondary image holds the light
// that reaches a surface from everything but its primary light (two half-resolution blocks, the
// first in its top half, so it is read at half the lightmap's v), doubled so that mid grey leaves
// the colour as painted; the primary image holds how much of the primary light reaches the surface
// past whatever stands in its way.
layout(set = 1, binding = 4) uniform sampler2D lightmapSamplerSecondary;

vec3 BakedLight(vec2 lightmapTexcoord) {
  return 2.0 * texture(lightmapSamplerSecondary, vec2(lightmapTexcoord.x, lightmapTexcoord.y * 0.5)).rgb;
}

#ifdef PRIMARY_LIGHT_VISIBILITY
layout(set = 1, binding = 3) uniform sampler2D lightmapSamplerPrimary;

float PrimaryLightReaches(vec2 lightmapTexcoord) { return texture(lightmapSamplerPrimary, lightmapTexcoord).r; }
#endif
