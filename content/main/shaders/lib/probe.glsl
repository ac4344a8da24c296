// The reflection probe of the surface's cell: a cube of what stands around the probe, each texel a
// colour times a multiplier of up to 4 kept in its alpha. The cube's faces are looked up by world
// direction as they are: its fifth face looks up the world's z. Only shaders that ask for it
// declare the sampler, so the others are never bound a probe.
#ifdef REFLECTION_PROBE
layout(set = 1, binding = 2) uniform samplerCube reflectionProbeSampler;

vec3 ProbeLight(vec3 direction) {
  const vec4 texel = texture(reflectionProbeSampler, direction);
  return texel.rgb * (4.0 * texel.a);
}
#endif
