// What every lit model surface shares: the material's colour map and the model's block of the
// lighting volume (its brightness doubled, so that mid grey leaves the colour as painted), to
// which a primary light's diffuse colour is added.
layout(set = 1, binding = 1) uniform sampler2D colorMap;
layout(set = 1, binding = 2) uniform sampler3D modelLightingSampler;

layout(location = 2) in vec4 inColor;
layout(location = 5) in vec2 inTexcoord;
layout(location = 6) in vec3 inLightingCoords;
layout(location = 7) in vec3 inNormal;
layout(location = 8) in vec3 inWorldPosition;
layout(location = 0) out vec4 fragColor;

vec3 SurfaceNormal() {
  float lengthSquared = dot(inNormal, inNormal);
  return lengthSquared > 0.0 ? inNormal * inversesqrt(lengthSquared) : vec3(0.0);
}

void WriteLitColour(vec3 primaryLight) {
  vec4 colour = texture(colorMap, inTexcoord) * inColor;
  vec3 light = 2.0 * texture(modelLightingSampler, inLightingCoords).rgb + primaryLight;
  fragColor = vec4(colour.rgb * light, colour.a);
}
