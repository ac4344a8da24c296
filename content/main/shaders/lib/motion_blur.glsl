// A directional blur of MOTION_TAPS tap pairs: the resolved scene read along the blur direction
// (texture units) scaled by the magnitude, on both sides of the pixel, all reads weighted alike.
layout(std140, set = 1, binding = 0) uniform PixelConsts {
  vec4 motionblurDirectionAndMagnitude;
};
layout(set = 1, binding = 1) uniform sampler2D sceneImage;

layout(location = 2) in vec4 inColor;
layout(location = 5) in vec2 inTexcoord;
layout(location = 0) out vec4 fragColor;

void ps_main() {
  vec2 step = motionblurDirectionAndMagnitude.xy * motionblurDirectionAndMagnitude.z / float(MOTION_TAPS);
  vec4 sum = texture(sceneImage, inTexcoord);
  for (int i = 1; i <= MOTION_TAPS; ++i)
    sum += texture(sceneImage, inTexcoord + step * float(i)) + texture(sceneImage, inTexcoord - step * float(i));
  fragColor = sum / float(2 * MOTION_TAPS + 1);
}
