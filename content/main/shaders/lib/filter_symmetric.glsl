// A symmetric filter of FILTER_TAPS taps: each tap is read at + and - its offset and both reads
// are weighted by its weight (one bilinear read stands for two neighbouring texels).
layout(std140, set = 1, binding = 0) uniform PixelConsts {
  vec4 filterTap[8];  // x, y offset in texture units, unused, weight
};
layout(set = 1, binding = 1) uniform sampler2D sourceImage;

layout(location = 2) in vec4 inColor;
layout(location = 5) in vec2 inTexcoord;
layout(location = 0) out vec4 fragColor;

void ps_main() {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < FILTER_TAPS; ++i) {
    vec2 offset = filterTap[i].xy;
    sum += filterTap[i].w * (texture(sourceImage, inTexcoord + offset) + texture(sourceImage, inTexcoord - offset));
  }
  fragColor = sum;
}
