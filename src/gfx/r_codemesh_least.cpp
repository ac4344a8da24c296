// The least effects' geometry: sprites as camera-facing quad stamps and impact marks laid over the
// world through the mark query, written as the effects system will write them. The effects system
// sits beside the renderer and cannot reach it, so the renderer's worker commands run these after
// the effects' own vertex work.
#include <cmath>
#include <cstring>

#include "effects/effects_public.h"
#include "gfx/r_codemesh.h"
#include "gfx/r_marks.h"
#include "gfx/r_quadstamp.h"
#include "gfx/r_scene.h"

namespace {
uint8_t ColorByte(float v) {
  const float scaled = v * 255.0f + 0.5f;
  return scaled <= 0 ? 0 : scaled >= 255 ? 255 : static_cast<uint8_t>(scaled);
}

struct mark_emit_t {
  const fx_least_mark_t *mark;
};

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// One mark mesh per emitted step: its fans' vertices with texture coordinates across the mark.
void EmitMarkMesh(int triCount, void *arg, const mark_triangle_t *tris, int vertCount, const mark_vertex_t *verts,
                  const mark_query_t *query, const float origin[3], const float (*axis)[3]) {
  const fx_least_mark_t &mark = *static_cast<mark_emit_t *>(arg)->mark;
  uint16_t first;
  uint16_t *indices;
  if (!R_ReserveMarkMeshVerts(vertCount, &first)) return;
  if (!R_ReserveMarkMeshIndices(3 * triCount, &indices)) return;
  const float scale = 0.5f / query->radius;
  for (int v = 0; v < vertCount; ++v) {
    auto *out = reinterpret_cast<gfx_mark_mesh_vertex_t *>(R_MarkMeshVertex(first + static_cast<uint32_t>(v)));
    const mark_vertex_t &in = verts[v];
    float delta[3];
    for (int i = 0; i < 3; ++i) delta[i] = in.xyz[i] - origin[i];
    memcpy(out->xyz, in.xyz, sizeof(out->xyz));
    out->binormalSign = 1;
    out->color[0] = mark.color[2];
    out->color[1] = mark.color[1];
    out->color[2] = mark.color[0];
    out->color[3] = mark.color[3];
    out->texCoord[0] = 0.5f + Dot(delta, axis[0]) * scale;
    out->texCoord[1] = 0.5f + Dot(delta, axis[1]) * scale;
    memcpy(out->lmapCoord, in.lmapCoord, sizeof(out->lmapCoord));
    out->normal = R_PackQuadStampVector(in.normal);
    out->tangent = R_PackQuadStampVector(axis[0]);
  }
  for (int t = 0; t < triCount; ++t)
    for (int k = 0; k < 3; ++k) indices[3 * t + k] = static_cast<uint16_t>(first + tris[t].indices[k]);
  const gfx_mark_lighting_t lighting = {tris[0].lightmapIndex, tris[0].primaryLightIndex,
                                        tris[0].reflectionProbeIndex, tris[0].modelSurface, tris[0].modelNumber};
  R_AddMarkMeshDrawSurf(query->origin, mark.material, &lighting, static_cast<uint32_t>(triCount),
                        R_MarkMeshIndexOffset(indices));
}
}  // namespace

void R_AddLeastEffectSprites() {
  const int count = FX_SpriteCount();
  const fx_least_camera_t camera = FX_LeastCamera();
  if (count <= 0 || !camera.set) return;
  R_LockDynamicVertexBuffer();
  const fx_sprite_t *sprites = FX_Sprites();
  for (int i = 0; i < count; ++i) {
    const fx_sprite_t &s = sprites[i];
    if (!s.material || !(s.radius > 0)) continue;
    const uint8_t rgba[4] = {ColorByte(s.color[0]), ColorByte(s.color[1]), ColorByte(s.color[2]), ColorByte(s.color[3])};
    float left[3], up[3];
    for (int k = 0; k < 3; ++k) {
      left[k] = camera.axis[1][k] * s.radius;
      up[k] = camera.axis[2][k] * s.radius;
    }
    R_BuildQuadStampCodeMeshVerts(rgba, s.pos, camera.axis[0], left, up, s.material, 0, 0, 1, 1);
  }
}

void R_AddLeastEffectMarks() {
  const int count = FX_LeastMarkCount();
  if (count <= 0) return;
  R_LockMarkMeshVertexBuffer();
  const fx_least_mark_t *marks = FX_LeastMarks();
  const float zero[3] = {0, 0, 0};
  mark_triangle_t tris[MARK_MAX_TRIANGLES];
  for (int i = 0; i < count; ++i) {
    mark_emit_t emit{&marks[i]};
    mark_query_t query;
    R_BeginMarkFragments(marks[i].material, zero, &query, false, marks[i].origin, marks[i].axis, marks[i].radius);
    R_MarkFragmentsWith(&query, tris, EmitMarkMesh, &emit);
  }
}

// Entity marks: the mark-mesh buffer is held locked while the effects' mark adders would write the
// marks of the visible entities; the least effects keep no marks on entities, so none is added.
void R_AddEntityMarks(gfx_view_info_t *) {
  R_LockMarkMeshVertexBuffer();
  R_UnlockMarkMeshVertexBuffer();
}
