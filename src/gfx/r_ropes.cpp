// Rope tessellation into the frame's code meshes: near ropes are tubes of 5 vertices a ring (the
// fifth repeats the first with the texture's far edge), far ropes camera-facing ribbons of 2.
#include "gfx/r_ropes.h"

#include <cmath>
#include <cstring>

#include "gfx/gfx_public.h"
#include "gfx/r_codemesh.h"
#include "gfx/r_quadstamp.h"
#include "gfx/r_scene.h"

namespace {
// Collects the frame's ropes by value and turns each into rings of vertices in the code meshes,
// with one draw surface a rope. Adding a rope checks it and copies it into a fixed list;
// tessellation later walks that list and picks tube or ribbon for each rope from the viewer's
// position. Tessellating does not empty the list, so it has to be cleared before the next frame's
// ropes are added. The list and its count have no lock, so adding, tessellating and clearing must
// not overlap.
gfx_rope_t g_ropes[GFX_MAX_ROPES];
int g_ropeCount;

float Dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The output must not be one of the inputs, since its components are written while the inputs are
// still read.
void Cross3(const float *a, const float *b, float *out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
// Normalises in place; a zero vector becomes `fallback`.
void Normalize3(float *v, const float *fallback) {
  const float length = std::sqrt(Dot3(v, v));
  if (length < 1e-6f) {
    memcpy(v, fallback, sizeof(float) * 3);
    return;
  }
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

// Any unit vector perpendicular to unit vector d.
void Perpendicular(const float *d, float *out) {
  const float x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  // Crosses with whichever axis is far from parallel to d, so the product keeps a length of at
  // least about 0.43 and normalises well.
  Cross3(d, std::fabs(d[2]) < 0.9f ? z : x, out);
  Normalize3(out, x);
}

uint32_t PackColor(const uint8_t rgba[4]) {
  return static_cast<uint32_t>(rgba[3]) << 24 | static_cast<uint32_t>(rgba[0]) << 16 |
         static_cast<uint32_t>(rgba[1]) << 8 | rgba[2];
}

void WriteVertex(uint32_t index, const float *position, const float *normal, const float *tangent, uint32_t color,
                 float s, float t) {
  auto *v = reinterpret_cast<gfx_code_mesh_vertex_t *>(R_CodeMeshVertex(index));
  if (!v) return;
  memcpy(v->xyz, position, sizeof(v->xyz));
  v->w = 1;
  v->color = color;
  v->texCoord = static_cast<uint32_t>(R_QuadStampHalfFloat(s)) << 16 | R_QuadStampHalfFloat(t);
  v->normal = R_PackQuadStampVector(normal);
  v->tangent = R_PackQuadStampVector(tangent);
}

// The draw surface is added last, once indices, vertices and the argument have all been reserved;
// if one reservation fails the rope is not drawn.
void TessellateRope(const gfx_rope_t &rope, const float *viewOrigin) {
  const int n = rope.pointCount;
  const bool tube = R_RopeIsTube(viewOrigin, rope.points[0], rope.points[n - 1]);
  const int ringVerts = tube ? 5 : 2;
  uint16_t segment[24];
  const int segmentIndices = R_RopeSegmentIndices(tube, segment);
  uint16_t *indices;
  uint16_t first;
  uint32_t arg;
  if (!R_ReserveCodeMeshIndices(segmentIndices * (n - 1), &indices)) return;
  if (!R_ReserveCodeMeshVerts(ringVerts * n, &first)) return;
  if (!R_ReserveCodeMeshArgs(1, &arg)) return;
  float *colorArg = R_EffectsGeometry()->codeMeshArgs[arg];
  for (int i = 0; i < 4; ++i) colorArg[i] = static_cast<float>(rope.color[i]) / 255.0f;
  // Segment s joins ring s to ring s + 1. In a tube, segment 2 starts at first + 10 and its
  // indices reach first + 19.
  for (int s = 0; s < n - 1; ++s)
    for (int k = 0; k < segmentIndices; ++k)
      indices[s * segmentIndices + k] = static_cast<uint16_t>(first + s * ringVerts + segment[k]);

  const uint32_t color = PackColor(rope.color);
  const float halfWidth = rope.width * 0.5f;
  // Falls back to the width and then to 1, so the division for t has a positive divisor.
  const float texLength = rope.texLength > 0 ? rope.texLength : (rope.width > 0 ? rope.width : 1);
  const float up[3] = {0, 0, 1};
  float along = 0;
  for (int p = 0; p < n; ++p) {
    const float *at = rope.points[p];
    const float *prev = rope.points[p > 0 ? p - 1 : p];
    const float *next = rope.points[p < n - 1 ? p + 1 : p];
    // Spans both neighbours, which bends the ring halfway between two segments; the end points use
    // their single segment. Coinciding points fall back to straight up.
    float dir[3] = {next[0] - prev[0], next[1] - prev[1], next[2] - prev[2]};
    Normalize3(dir, up);
    if (p > 0) {
      const float step[3] = {at[0] - prev[0], at[1] - prev[1], at[2] - prev[2]};
      along += std::sqrt(Dot3(step, step));
    }
    const float t = along / texLength;
    const uint32_t base = static_cast<uint32_t>(first) + static_cast<uint32_t>(p * ringVerts);
    if (tube) {
      float side[3], other[3];
      Perpendicular(dir, side);
      Cross3(dir, side, other);
      // The remainder makes the fifth vertex use angle 0 again, so it lies exactly on the first
      // and no rounding opens a crack, while its s is 1 instead of 0.
      for (int k = 0; k < 5; ++k) {
        const float angle = static_cast<float>(k % 4) * 1.5707964f;
        const float c = std::cos(angle), sn = std::sin(angle);
        float normal[3], pos[3];
        for (int i = 0; i < 3; ++i) {
          normal[i] = side[i] * c + other[i] * sn;
          pos[i] = at[i] + normal[i] * halfWidth;
        }
        WriteVertex(base + static_cast<uint32_t>(k), pos, normal, dir, color, static_cast<float>(k) * 0.25f, t);
      }
    } else {
      float toView[3] = {viewOrigin[0] - at[0], viewOrigin[1] - at[1], viewOrigin[2] - at[2]};
      Normalize3(toView, up);
      float side[3];
      Cross3(dir, toView, side);
      // Looking straight along the rope makes the cross product zero; the fallback then still
      // gives the ribbon a width.
      float fallback[3];
      Perpendicular(dir, fallback);
      Normalize3(side, fallback);
      for (int k = 0; k < 2; ++k) {
        const float sign = k == 0 ? 1.0f : -1.0f;
        float pos[3];
        for (int i = 0; i < 3; ++i) pos[i] = at[i] + side[i] * halfWidth * sign;
        WriteVertex(base + static_cast<uint32_t>(k), pos, toView, dir, color, static_cast<float>(k), t);
      }
    }
  }
  R_AddRopeMeshDrawSurf(rope.material, static_cast<uint32_t>(segmentIndices * (n - 1) / 3), R_CodeMeshIndexOffset(indices),
                        rope.lightingValue, rope.primaryLight);
}
}  // namespace

// The rope is copied but its material pointer is not followed, so the material must live until the
// ropes are tessellated.
bool R_AddRopeToScene(const gfx_rope_t *rope) {
  if (!rope || !rope->material || rope->pointCount < 2 || rope->pointCount > GFX_MAX_ROPE_POINTS) return false;
  if (g_ropeCount >= GFX_MAX_ROPES) return false;
  g_ropes[g_ropeCount++] = *rope;
  return true;
}

int R_RopeCount() { return g_ropeCount; }
void R_ClearRopes() { g_ropeCount = 0; }

void R_AddRopesFrom(const float viewOrigin[3]) {
  if (g_ropeCount == 0) return;
  R_LockDynamicVertexBuffer();
  for (int i = 0; i < g_ropeCount; ++i) TessellateRope(g_ropes[i], viewOrigin);
}

void R_AddRopes() { R_AddRopesFrom(rg_lodParams.origin); }
