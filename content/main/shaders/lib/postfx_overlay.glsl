// The flame, electric-shock and transporter overlays and the water sheeting. The scene wavers sideways by the
// distortion's magnitude (flameDistortion.x, texture units) in four ripples down the screen that
// move with the view's time (y, seconds) at the distortion's rate (z), is recoloured by the film
// formula (these overlays carry the film pass in them), and gets the material's overlay picture,
// tiled by overlayTexCoord's counts (y across, x down), added at the overlay value (w). The fade
// (fadeEffect.x for the overlays, w for the sheeting, the other one 0) takes it all back towards
// the plain scene. With OVERLAY_BLUR (the water sheeting) the wavered scene is also blurred by a
// 3 x 3 tent of one-texel steps, as seen through running water.
layout(std140, set = 1, binding = 0) uniform PixelConsts {
  vec4 flameDistortion;
  vec4 overlayTexCoord;
  vec4 fadeEffect;
  vec4 colorBias;
  vec4 colorTintBase;
  vec4 colorTintDelta;
};
layout(set = 1, binding = 1) uniform sampler2D sceneImage;
layout(set = 1, binding = 2) uniform sampler2D colorMap;

layout(location = 2) in vec4 inColor;
layout(location = 5) in vec2 inTexcoord;
layout(location = 0) out vec4 fragColor;

void ps_main() {
  float phase = 6.2831853 * (inTexcoord.y * 4.0 + flameDistortion.y * flameDistortion.z);
  vec2 at = inTexcoord + vec2(flameDistortion.x * sin(phase), 0.0);
#ifdef OVERLAY_BLUR
  vec2 texel = 1.0 / vec2(textureSize(sceneImage, 0));
  vec4 c = vec4(0.0);
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x)
      c += float((2 - abs(x)) * (2 - abs(y))) / 16.0 * texture(sceneImage, at + vec2(x, y) * texel);
#else
  vec4 c = texture(sceneImage, at);
#endif
  float lum = dot(c.rgb, vec3(0.2125, 0.7154, 0.0721));
  vec3 film = colorBias.rgb + (colorTintBase.rgb + colorTintDelta.rgb * lum) * (lum + c.rgb * colorBias.w);
  vec4 overlay = texture(colorMap, inTexcoord * overlayTexCoord.yx);
  vec3 lit = film + overlay.rgb * overlay.a * overlayTexCoord.w;
  vec3 plain = texture(sceneImage, inTexcoord).rgb;
  fragColor = vec4(mix(lit, plain, clamp(fadeEffect.x + fadeEffect.w, 0.0, 1.0)), c.a);
}
