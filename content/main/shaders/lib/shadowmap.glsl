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
