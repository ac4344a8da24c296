// The least effects' geometry: sprites as camera-facing quad stamps and impact marks laid through
// the mark query over the world and brush entities, the static models the view sees and the
// visible animated and single models, written as the effects system will write them. The effects
// system sits beside the renderer and cannot reach it, so the renderer's worker commands and the
// scene's mark steps run these after the effects' own vertex work.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/effects_public.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_codemesh.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_marks.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_quadstamp.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"
#include "universal/universal_public.h"

namespace {
uint8_t ColorByte(float v) {
  const float scaled = v * 255.0f + 0.5f;
  return scaled <= 0 ? 0 : scaled >= 255 ? 255 : static_cast<uint8_t>(scaled);
}

struct mark_emit_t {
  const fx_least_mark_t *mark;
  // Static-model fans are kept only for the static models the view sees (null: all).
  const std::vector<uint8_t> *smodelVisible = nullptr;
  bool indicesRefused = false;
};

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross(const float *a, const float *b, float *out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The space an animated model's fans come in (its bone's), placed in the world by the mark's own
// frame: the mark's origin and spanning axes in that space must land on the mark's world ones.
struct bone_to_world_t {
  float rows[3][3];  // the inverse of the local frame, by rows, over its determinant
  float world[3][3];  // the world frame: both spanning axes and their cross, scaled as the space is
  float localOrigin[3], worldOrigin[3];
  bool Set(const float localOrigin_[3], const float (*localAxis)[3], const mark_query_t &q) {
    float l3[3], w3[3];
    Cross(localAxis[0], localAxis[1], l3);
    const float det = Dot(l3, l3), len2 = Dot(localAxis[0], localAxis[0]);
    if (!(std::fabs(det) > 1e-12f) || !(len2 > 0)) return false;
    Cross(localAxis[1], l3, rows[0]);
    Cross(l3, localAxis[0], rows[1]);
    memcpy(rows[2], l3, sizeof(l3));
    for (float(&row)[3] : rows)
      for (float &v : row) v /= det;
    Cross(q.axis[1], q.axis[2], w3);
    const float len = std::sqrt(len2);
    for (int i = 0; i < 3; ++i) {
      world[0][i] = q.axis[1][i];
      world[1][i] = q.axis[2][i];
      world[2][i] = w3[i] * len;
    }
    memcpy(localOrigin, localOrigin_, sizeof(localOrigin));
    memcpy(worldOrigin, q.origin, sizeof(worldOrigin));
    return true;
  }
  void Dir(const float *local, float *out) const {
    const float c[3] = {Dot(rows[0], local), Dot(rows[1], local), Dot(rows[2], local)};
    for (int i = 0; i < 3; ++i) out[i] = c[0] * world[0][i] + c[1] * world[1][i] + c[2] * world[2][i];
  }
  void Point(const float *local, float *out) const {
    float delta[3];
    for (int i = 0; i < 3; ++i) delta[i] = local[i] - localOrigin[i];
    Dir(delta, out);
    for (int i = 0; i < 3; ++i) out[i] += worldOrigin[i];
  }
};

// One mark mesh per emitted step: its fans' vertices with texture coordinates across the mark.
void EmitMarkMesh(int triCount, void *arg, const mark_triangle_t *tris, int vertCount, const mark_vertex_t *verts,
                  const mark_query_t *query, const float origin[3], const float (*axis)[3]) {
  mark_emit_t &emit = *static_cast<mark_emit_t *>(arg);
  const fx_least_mark_t &mark = *emit.mark;
  const uint8_t kind = tris[0].modelSurface & 0xC0;
  if (kind == MARK_SURFACE_STATIC_MODEL && emit.smodelVisible &&
      (tris[0].modelNumber >= emit.smodelVisible->size() || !(*emit.smodelVisible)[tris[0].modelNumber]))
    return;
  // Animated models hand their fans in a bone's space: they are drawn in the world's.
  bone_to_world_t bone;
  const bool inBone = kind == MARK_SURFACE_ANIMATED_MODEL;
  if (inBone && !bone.Set(origin, axis, *query)) return;
  if (inBone) origin = query->origin, axis = query->axis + 1;
  uint16_t first;
  uint16_t *indices;
  if (!R_ReserveMarkMeshVerts(vertCount, &first)) return;
  if (!R_ReserveMarkMeshIndices(3 * triCount, &indices)) {
    emit.indicesRefused = true;
    return;
  }
  const float scale = 0.5f / query->radius;
  for (int v = 0; v < vertCount; ++v) {
    auto *out = reinterpret_cast<gfx_mark_mesh_vertex_t *>(R_MarkMeshVertex(first + static_cast<uint32_t>(v)));
    mark_vertex_t in = verts[v];
    if (inBone) {
      const mark_vertex_t local = in;
      bone.Point(local.xyz, in.xyz);
      bone.Dir(local.normal, in.normal);
      const float len = std::sqrt(Dot(in.normal, in.normal));
      if (len > 0)
        for (float &n : in.normal) n /= len;
    }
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
  // The pass's own material: the world's or the models'.
  R_AddMarkMeshDrawSurf(query->origin, query->material, &lighting, static_cast<uint32_t>(triCount),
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

namespace {
// The mark's entity as a brush model of the scene, when the mark's box reaches the box that holds
// the model's bounds as the entity places them: its fans join the world pass.
void AddMarkedBrushModel(const fx_least_mark_t &mark, mark_query_t *query) {
  if (mark.markEntity < 0 || !R_DvarBool("fx_marks_ents")) return;
  for (int slot = 0; slot < R_SceneBModelCount(); ++slot) {
    const gfx_scene_bmodel_t *ent = R_SceneBModel(slot);
    if (!ent || !ent->bmodel || ent->entnum != mark.markEntity) continue;
    float axis[3][3];
    UnitQuatToAxis(ent->quat, axis);
    bool reaches = true;
    for (int k = 0; k < 3 && reaches; ++k) {
      float lo = ent->origin[k], hi = ent->origin[k];
      for (int i = 0; i < 3; ++i) {
        const float a = axis[i][k] * ent->bmodel->mins[i], b = axis[i][k] * ent->bmodel->maxs[i];
        lo += a < b ? a : b;
        hi += a < b ? b : a;
      }
      reaches = mark.origin[k] + mark.radius >= lo && mark.origin[k] - mark.radius <= hi;
    }
    if (!reaches) return;
    mark_bmodel_entry_t entry{ent->bmodel, {}, {}, ent->entnum};
    memcpy(entry.origin, ent->origin, sizeof(entry.origin));
    QuatToAngles(ent->quat, entry.angles);
    R_MarkFragments_AddBModel(query, &entry);
    return;
  }
}
}  // namespace

void R_AddLeastEffectMarks() {
  const int count = FX_LeastMarkCount();
  if (count <= 0) return;
  R_LockMarkMeshVertexBuffer();
  const fx_least_mark_t *marks = FX_LeastMarks();
  const float zero[3] = {0, 0, 0};
  mark_triangle_t tris[MARK_MAX_TRIANGLES];
  for (int i = 0; i < count; ++i) {
    if (!marks[i].material) continue;
    mark_emit_t emit{&marks[i]};
    mark_query_t query;
    R_BeginMarkFragments(marks[i].material, zero, &query, false, marks[i].origin, marks[i].axis, marks[i].radius);
    AddMarkedBrushModel(marks[i], &query);
    R_MarkFragmentsWith(&query, tris, EmitMarkMesh, &emit);
  }
}

// Marks on the static models the view sees: each mark's pass over the static models in its box
// with its model material.
void R_AddStaticModelMarks(gfx_view_info_t *) {
  const int count = FX_LeastMarkCount();
  const gfx_world_t *world = rgWorld;
  if (count <= 0 || !world) return;
  R_LockMarkMeshVertexBuffer();
  const fx_least_mark_t *marks = FX_LeastMarks();
  const float zero[3] = {0, 0, 0};
  mark_triangle_t tris[MARK_MAX_TRIANGLES];
  for (int i = 0; i < count; ++i) {
    if (!marks[i].modelMaterial) continue;
    mark_emit_t emit{&marks[i], &world->staticModelVisData[0]};
    mark_query_t query;
    R_BeginMarkFragments(marks[i].modelMaterial, zero, &query, true, marks[i].origin, marks[i].axis, marks[i].radius);
    if (query.staticModelCount > 0) R_MarkFragmentsWith(&query, tris, EmitMarkMesh, &emit);
  }
  R_UnlockMarkMeshVertexBuffer();
}

// Entity marks: the marks of each animated or single model the camera sees, laid on it in its
// current pose. The mark-mesh buffer is held locked while they are written.
void R_AddEntityMarks(gfx_view_info_t *) {
  R_LockMarkMeshVertexBuffer();
  const int count = FX_LeastMarkCount();
  const fx_least_mark_t *marks = FX_LeastMarks();
  const int limit = R_RendererConfig().entnumNone > 0 ? R_RendererConfig().entnumNone : 1023;
  const float zero[3] = {0, 0, 0};
  mark_triangle_t tris[MARK_MAX_TRIANGLES];
  bool refused = false;
  const auto markEntity = [&](const DObj *obj, const void *placement, int entnum) {
    for (int i = 0; i < count; ++i) {
      const fx_least_mark_t &mark = marks[i];
      if (!mark.modelMaterial || mark.markEntity != entnum) continue;
      mark_emit_t emit{&mark};
      mark_query_t query;
      R_BeginMarkFragments(mark.modelMaterial, zero, &query, true, mark.origin, mark.axis, mark.radius);
      // The entity's own models only: the static models have their own pass.
      query.staticModelCount = 0;
      const mark_dobj_entry_t entry{const_cast<DObj *>(obj), placement, static_cast<uint16_t>(entnum)};
      R_MarkFragments_AddDObj(&query, &entry);
      R_MarkFragmentsWith(&query, tris, EmitMarkMesh, &emit);
      refused = refused || emit.indicesRefused;
    }
  };
  const auto seen = [&](gfx_scene_vis_kind_t kind, int slot, int entnum) {
    const gfx_scene_vis_ent_t *vis = R_SceneVisEntity(kind, slot);
    return entnum < limit && vis && (vis->views[0] & 1);
  };
  for (int slot = 0; count > 0 && slot < R_SceneDObjCount(); ++slot) {
    const gfx_scene_dobj_t *ent = R_SceneDObj(slot);
    if (ent && ent->obj && seen(SCENE_VIS_DOBJ, slot, ent->entnum)) markEntity(ent->obj, ent->placement, ent->entnum);
  }
  for (int slot = 0; count > 0 && slot < R_SceneModelCount(); ++slot) {
    const gfx_scene_model_t *ent = R_SceneModel(slot);
    if (ent && ent->obj && seen(SCENE_VIS_MODEL, slot, ent->entnum)) markEntity(ent->obj, ent->placement, ent->entnum);
  }
  // Shots decide how many marks there are: the print is held to one a second.
  static int lastPrintMsec = INT_MIN;
  const int now = Sys_Milliseconds();
  if (refused) R_WarnOncePerFrame(R_WARN_MARK_MESH_INDEX_LIMIT);
  if (refused && (lastPrintMsec == INT_MIN || now - lastPrintMsec >= 1000)) {
    lastPrintMsec = now;
    Com_Printf(CON_CHANNEL_FX, "FX Marks WARNING: R_ReserveMarkMeshIndices returned false\n");
  }
  R_UnlockMarkMeshVertexBuffer();
}
