#pragma once
// Quad stamps: camera-facing or oriented quads written straight into the frame's code meshes, four
// vertices and six indices a quad and one code-mesh draw surface a call.
#include <cstdint>

struct material_t;

// The 32-byte code-mesh vertex.
struct gfx_code_mesh_vertex_t {
  float xyz[3];
  float w;
  uint32_t color;     // alpha << 24 | red << 16 | green << 8 | blue
  uint32_t texCoord;  // two half floats: s in the high half, t in the low half
  uint32_t normal;    // bytes x, y, z, 63
  uint32_t tangent;
};
static_assert(sizeof(gfx_code_mesh_vertex_t) == 32);

// One input point of the array builder.
struct gfx_quad_stamp_point_t {
  float origin[4];
  float rotation;  // degrees
  float halfSize;
  float atlasFraction;  // 0..1
  uint32_t unused;
};
static_assert(sizeof(gfx_quad_stamp_point_t) == 32);

// The 16-bit half float of a texture coordinate, truncated toward zero; magnitudes below 2^-14
// give exactly 0 and magnitudes past the largest half saturate.
uint16_t R_QuadStampHalfFloat(float value);
// The polynomial approximations of sine and cosine of an angle in degrees.
void R_QuadStampSinCos(float degrees, float *sine, float *cosine);
// A unit vector packed as bytes trunc(c * 127 + 127.5) with the fourth byte 63.
uint32_t R_PackQuadStampVector(const float v[3]);
// The atlas frame of a fraction (never one past the last) and its texture rectangle.
int R_QuadStampAtlasFrame(float fraction, int rows, int columns);

void R_BuildQuadStampCodeMeshVerts(const uint8_t rgba[4], const float origin[3], const float axis[3],
                                   const float left[3], const float up[3], const material_t *material, float s0,
                                   float t0, float s1, float t1);
// viewAxis: forward, left, up.
void R_BuildQuadStampCodeMeshVertsArray(const float viewAxis[3][3], const material_t *material,
                                        const gfx_quad_stamp_point_t *points, int count);
