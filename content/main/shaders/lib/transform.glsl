// The transform every vertex shader of the project shares: the stage's constant block holds the
// combined matrix (row-major, applied as a row vector times the matrix).
layout(std140, set = 0, binding = 0) uniform VertexConsts {
  layout(row_major) mat4 worldViewProjectionMatrix;
};

vec4 TransformPosition(vec4 position) { return position * worldViewProjectionMatrix; }
