// Depth kept in a colour texel: 24 bits over red, green and blue, most significant first. A
// cleared texel (all ones) reads as the far end, 1.
vec4 PackShadowDepth(float depth) {
  float scaled = floor(clamp(depth, 0.0, 1.0) * 16777215.0 + 0.5);
  float high = floor(scaled / 65536.0);
  float middle = floor((scaled - high * 65536.0) / 256.0);
  float low = scaled - high * 65536.0 - middle * 256.0;
  return vec4(high, middle, low, 255.0) / 255.0;
}

float UnpackShadowDepth(vec4 texel) {
  vec3 bytes = floor(texel.rgb * 255.0 + 0.5);
  return (bytes.r * 65536.0 + bytes.g * 256.0 + bytes.b) / 16777215.0;
}

// Depth kept in a depth texture, read through a comparison sampler. The shadow passes draw through
// the scene's depth range, 1/64 to 1: a lookup depth goes through the same range before it is
// compared, so that it meets the caster's stored depth where it stands.
const float kShadowDepthRangeNear = 1.0 / 64.0;

float ShadowDepthInRange(float depth) { return kShadowDepthRangeNear + depth * (1.0 - kShadowDepthRangeNear); }

// The four texels around the point, each compared with the reference, blended by the point's place
// between their centres: a shadow's edge shades over a texel, on any device (some filter depth
// comparisons only at the nearest texel).
float ShadowCompareFiltered(sampler2DShadow map, vec2 uv, float reference) {
  vec2 size = vec2(textureSize(map, 0));
  vec2 texel = uv * size - 0.5;
  vec2 base = floor(texel);
  vec2 f = texel - base;
  vec2 step = 1.0 / size;
  vec2 centre = (base + 0.5) * step;
  float a = texture(map, vec3(centre, reference));
  float b = texture(map, vec3(centre + vec2(step.x, 0.0), reference));
  float c = texture(map, vec3(centre + vec2(0.0, step.y), reference));
  float d = texture(map, vec3(centre + step, reference));
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
