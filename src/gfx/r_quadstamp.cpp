// Quad stamps into the frame's code meshes. Sine and cosine come from a polynomial and texture
// coordinates from a bit-level half-float conversion: both run per quad for thousands of quads.
#include "gfx/r_quadstamp.h"

#include <cmath>
#include <cstring>

#include "gfx/r_codemesh.h"
#include "gfx/r_material.h"

namespace {
// The s half goes in the upper 16 bits and t in the lower, so (1, 0) packs to 0x3C000000.
uint32_t PackTexCoord(float s, float t) {
  return static_cast<uint32_t>(R_QuadStampHalfFloat(s)) << 16 | R_QuadStampHalfFloat(t);
}

// Two triangles sharing the edge between corners 1 and 3, both wound the same way: k = 8 gives 8,
// 9, 11 and 11, 9, 10. The corners must therefore be written in order around the quad.
void QuadIndices(uint16_t *out, uint16_t k) {
  const uint16_t pattern[6] = {k, static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 3),
                               static_cast<uint16_t>(k + 3), static_cast<uint16_t>(k + 1),
                               static_cast<uint16_t>(k + 2)};
  memcpy(out, pattern, sizeof(pattern));
}

// The offsets run from the centre, so `a` and `b` act as half extents when the signs are 1 or -1.
// Only xyz is written; callers set w themselves.
void Corner(gfx_code_mesh_vertex_t *v, const float *origin, const float *a, float sa, const float *b, float sb) {
  for (int i = 0; i < 3; ++i) v->xyz[i] = origin[i] + a[i] * sa + b[i] * sb;
}

void Negate(const float *in, float *out) {
  for (int i = 0; i < 3; ++i) out[i] = -in[i];
}

gfx_code_mesh_vertex_t *VertexAt(uint32_t vertex) {
  return reinterpret_cast<gfx_code_mesh_vertex_t *>(R_CodeMeshVertex(vertex));
}
}  // namespace

// Keeps the float's exponent and top ten mantissa bits, and drops the lower 13 without rounding.
// For 1.0 the shifted bits are 0x1FC00, v is -0x400, and its low 14 bits give 0x3C00. Tiny
// negative values flush to plain 0, without their sign.
uint16_t R_QuadStampHalfFloat(float value) {
  uint32_t b;
  memcpy(&b, &value, 4);
  int32_t v = static_cast<int32_t>((b >> 13) & 0x3FFFF) - 0x20000;
  // Exponents below the smallest normal half flush to 0. The bare bit trick would only flush from
  // 2^-15 down and turn values between 2^-15 and 2^-14 into wrong small numbers.
  if (v < -0x3C00) return 0;
  // Without this clamp a large exponent would be cut off by the 14-bit mask below and wrap to a
  // small number.
  if (v >= 0x3FFF) v = 0x3FFF;
  return static_cast<uint16_t>((v & 0x3FFF) | ((b >> 16) & 0x8000) | ((b >> 16) & 0x4000));
}

// Works in turns: the fraction of a turn, shifted to -0.5..0.5, goes through a parabola that
// matches sine at every quarter turn. For 90 degrees xs is -0.25 and the result -0.25 * (4 - 8) =
// 1. In between it is approximate: 45 degrees gives 0.75 for both, so a quad turned that far comes
// out about 6% larger.
void R_QuadStampSinCos(float degrees, float *sine, float *cosine) {
  const double u = static_cast<double>(degrees * 0.017453292f) * 0.15915493866300567 + 100000.0;
  const double xs = u - std::floor(u) - 0.5;
  // Cosine is sine a quarter turn ahead.
  const double uc = u + 0.25;
  const double xc = uc - std::floor(uc) - 0.5;
  *sine = static_cast<float>(xs * (16.0 * std::fabs(xs) - 8.0));
  *cosine = static_cast<float>(xc * (16.0 * std::fabs(xc) - 8.0));
}

// Maps -1..1 to bytes 0..254 with x lowest, so (0, 0, 1) becomes 0x3FFE7F7F.
uint32_t R_PackQuadStampVector(const float v[3]) {
  uint32_t packed = 63u << 24;
  for (int i = 0; i < 3; ++i) {
    const float c = v[i] * 127.0f + 127.5f;
    // Clamped before the cast, since converting an out-of-range float to an integer is undefined.
    const uint32_t byte = c <= 0 ? 0u : c >= 255 ? 255u : static_cast<uint32_t>(c);
    packed |= byte << (8 * i);
  }
  return packed;
}

// On a 4 x 4 atlas 0.5 gives frame 8, while 1.0 would give 16 and is held at 15, the last frame.
int R_QuadStampAtlasFrame(float fraction, int rows, int columns) {
  const int frameCount = rows * columns;
  if (frameCount <= 0) return 0;
  float frame = fraction * static_cast<float>(frameCount);
  if (frame > static_cast<float>(frameCount - 1)) frame = static_cast<float>(frameCount - 1);
  // NaN and negative fractions take the first frame.
  if (!(frame >= 0)) frame = 0;
  return static_cast<int>(frame);
}

// `left` and `up` carry the quad's half extents in their lengths. If either reservation fails,
// nothing is drawn.
void R_BuildQuadStampCodeMeshVerts(const uint8_t rgba[4], const float origin[3], const float axis[3],
                                   const float left[3], const float up[3], const material_t *material, float s0,
                                   float t0, float s1, float t1) {
  uint16_t first;
  uint16_t *indices;
  if (!R_ReserveCodeMeshVerts(4, &first)) return;
  if (!R_ReserveCodeMeshIndices(6, &indices)) return;
  float n[3], t[3];
  Negate(axis, n);
  // s grows from the +left corners to the -left ones, so the tangent points along -left.
  Negate(left, t);
  const uint32_t normal = R_PackQuadStampVector(n), tangent = R_PackQuadStampVector(t);
  // Reorders the bytes to alpha, red, green, blue from the top: {0x10, 0x20, 0x30, 0xFF} becomes
  // 0xFF102030.
  const uint32_t color = static_cast<uint32_t>(rgba[3]) << 24 | static_cast<uint32_t>(rgba[0]) << 16 |
                         static_cast<uint32_t>(rgba[1]) << 8 | rgba[2];
  const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  const uint32_t tex[4] = {PackTexCoord(s0, t0), PackTexCoord(s1, t0), PackTexCoord(s1, t1), PackTexCoord(s0, t1)};
  for (int c = 0; c < 4; ++c) {
    gfx_code_mesh_vertex_t *v = VertexAt(first + static_cast<uint32_t>(c));
    Corner(v, origin, left, signs[c][0], up, signs[c][1]);
    v->w = 1;
    v->color = color;
    v->texCoord = tex[c];
    v->normal = normal;
    v->tangent = tangent;
  }
  QuadIndices(indices, first);
  R_AddCodeMeshDrawSurf(material, 2, R_CodeMeshIndexOffset(indices), 0, 0, "R_BuildQuadStampCodeMeshVerts",
                        GFX_CODE_MESH_LIST_EMISSIVE);
}

// Reserves the whole batch at once and submits it as a single draw surface, so either every quad
// is added or none is.
void R_BuildQuadStampCodeMeshVertsArray(const float viewAxis[3][3], const material_t *material,
                                        const gfx_quad_stamp_point_t *points, int count) {
  if (count <= 0 || !material) return;
  // 4 vertices a quad: more than the 16-bit vertex numbers can address never fits.
  if (count > GFX_CODE_MESH_VERTS / 4) count = GFX_CODE_MESH_VERTS / 4 + 1;
  uint16_t first;
  uint16_t *indices;
  // An oversized count was cut to one quad past the limit, not to the limit itself, so this
  // reservation still refuses it, and neither product can overflow an int.
  if (!R_ReserveCodeMeshVerts(4 * count, &first)) return;
  if (!R_ReserveCodeMeshIndices(6 * count, &indices)) return;
  for (int q = 0; q < count; ++q) QuadIndices(indices + 6 * q, static_cast<uint16_t>(first + 4 * q));
  float n[3], t[3];
  Negate(viewAxis[0], n);
  Negate(viewAxis[1], t);
  // Shared by the whole batch; the tangent does not follow a point's own rotation.
  const uint32_t normal = R_PackQuadStampVector(n), tangent = R_PackQuadStampVector(t);
  const uint8_t *atlas = material->raw + MTL_RAW_ATLAS;
  const int rows = atlas[0], columns = atlas[1];
  const float *left = viewAxis[1], *up = viewAxis[2];
  for (int q = 0; q < count; ++q) {
    const gfx_quad_stamp_point_t &p = points[q];
    float s, c;
    R_QuadStampSinCos(p.rotation, &s, &c);
    // Size is folded into the rotation, so `right` and `upward` are already half extents. At 90
    // degrees with halfSize 8, right is 8 * up and upward is -8 * left.
    const float a = p.halfSize * c, b = p.halfSize * s;
    float right[3], upward[3];
    for (int i = 0; i < 3; ++i) {
      right[i] = left[i] * a + up[i] * b;
      upward[i] = up[i] * a - left[i] * b;
    }
    float s0 = 0, s1 = 1, t0 = 0, t1 = 1;
    // Without an atlas grid the quad shows the whole texture. With 2 rows and 4 columns, a
    // fraction of 0.7 picks frame 5, which is column 1 of row 1: s 0.25 to 0.5, t 0.5 to 1.
    if (rows > 0 && columns > 0) {
      const int frame = R_QuadStampAtlasFrame(p.atlasFraction, rows, columns);
      s0 = static_cast<float>(frame % columns) / static_cast<float>(columns);
      s1 = s0 + 1.0f / static_cast<float>(columns);
      t0 = static_cast<float>(frame / columns) / static_cast<float>(rows);
      t1 = t0 + 1.0f / static_cast<float>(rows);
    }
    const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const uint32_t tex[4] = {PackTexCoord(s0, t0), PackTexCoord(s1, t0), PackTexCoord(s1, t1),
                             PackTexCoord(s0, t1)};
    for (int k = 0; k < 4; ++k) {
      gfx_code_mesh_vertex_t *v = VertexAt(first + static_cast<uint32_t>(4 * q + k));
      Corner(v, p.origin, right, signs[k][0], upward, signs[k][1]);
      // The point's fourth origin component passes through as w, where the single-quad version
      // writes 1.
      v->w = p.origin[3];
      v->color = 0xFFFFFFFFu;
      v->texCoord = tex[k];
      v->normal = normal;
      v->tangent = tangent;
    }
  }
  R_AddCodeMeshDrawSurf(material, static_cast<uint32_t>(2 * count), R_CodeMeshIndexOffset(indices), 0, 0,
                        "R_BuildQuadStampCodeMeshVertsArray",
                        GFX_CODE_MESH_LIST_EMISSIVE);
}
