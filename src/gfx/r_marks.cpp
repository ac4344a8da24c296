// Impact marks: the triangles inside a mark's cube, clipped against its six planes in fixed buffers
// and handed to the emitter as fans. Each thread has its own vertex buffer: the main thread and the
// effects workers ask for marks at the same time.
#include "gfx/r_marks.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_material.h"
#include "gfx/r_world_query.h"
#include "universal/universal_public.h"

namespace {
mark_emitter_t g_emitter;
const gfx_world_t *g_markWorld;
// The query's verts point here, and a new batch starts again at index 0. An emitter must therefore
// use or copy the vertices before it returns.
thread_local mark_vertex_t t_markVerts[MARK_MAX_VERTICES];
// Scratch for the box queries, sized for the world and zeroed before each one so that marks left
// by an earlier query cannot hide cells.
thread_local std::vector<uint8_t> t_visited;

constexpr float kNormalScale = 1.0f / 32385.0f;
constexpr uint32_t kMaterialNoMarks = 0x04;  // materialFlags and passFlags bit that refuses marks

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross(const float *a, const float *b, float *out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

const gfx_world_t *MarkWorld() { return g_markWorld ? g_markWorld : rgWorld; }

// A rigid placement: world = origin + sum_i axis[i] * local[i].
struct placement_t {
  // axis[i] is the world direction of local axis i, and its length carries the model's scale.
  float axis[3][3];
  float origin[3];
  void ToWorld(const float *local, float *out) const {
    for (int j = 0; j < 3; ++j)
      out[j] = origin[j] + axis[0][j] * local[0] + axis[1][j] * local[1] + axis[2][j] * local[2];
  }
  void DirToWorld(const float *local, float *out) const {
    for (int j = 0; j < 3; ++j) out[j] = axis[0][j] * local[0] + axis[1][j] * local[1] + axis[2][j] * local[2];
  }
  // A world direction in local coordinates (the rows are orthogonal with lengths `scale`).
  void DirToLocal(const float *world, float scale2, float *out) const {
    // Dividing by the squared length removes the scale once from the row and once from the result.
    // With a row of (2,0,0), world (4,0,0) gives 8 / 4 = 2, which DirToWorld turns back into 4.
    for (int i = 0; i < 3; ++i) out[i] = Dot(axis[i], world) / scale2;
  }
};

// The mark's planes in a placement's local space: n' . p' - d' has the sign of n . p - d.
void PlanesToLocal(const mark_query_t &q, const placement_t &p, mark_plane_t *out) {
  // This substitutes world = origin + sum of axis[i] * local[i] into n . p - d. The normals are
  // not renormalised, so distances measured with them stay in world units and the clipper's 0.5
  // tolerance means the same in a scaled space.
  for (int k = 0; k < 6; ++k) {
    for (int i = 0; i < 3; ++i) out[k].normal[i] = Dot(q.planes[k].normal, p.axis[i]);
    out[k].dist = q.planes[k].dist - Dot(q.planes[k].normal, p.origin);
  }
}

// The box around the mark cube in local space: its centre and the cube's axes taken there.
void BoxToLocal(const mark_query_t &q, const placement_t &p, float scale2, float *mins, float *maxs) {
  float delta[3], centre[3], axes[3][3];
  for (int i = 0; i < 3; ++i) delta[i] = q.origin[i] - p.origin[i];
  p.DirToLocal(delta, scale2, centre);
  for (int j = 0; j < 3; ++j) p.DirToLocal(q.axis[j], scale2, axes[j]);
  for (int k = 0; k < 3; ++k) {
    // The half size along a local axis is the sum of the absolute shares of the three cube axes. A
    // cube of radius 10 turned by 45 degrees needs 10 * (0.707 + 0.707), about 14.1.
    const float extent = q.radius * (std::fabs(axes[0][k]) + std::fabs(axes[1][k]) + std::fabs(axes[2][k]));
    mins[k] = centre[k] - extent;
    maxs[k] = centre[k] + extent;
  }
}

// A surface must have every mask bit the mark asks for: a mark mask of 6 is refused by a surface
// mask of 2. A mask of 0 or a null mark material asks for nothing, but the no-marks flag on the
// surface still refuses.
bool MaterialTakesMarks(const material_t *surfaceMaterial, const material_t *markMaterial) {
  if (!surfaceMaterial) return false;
  if ((Material_Flags(surfaceMaterial) & kMaterialNoMarks) || (Material_PassFlags(surfaceMaterial) & kMaterialNoMarks))
    return false;
  const uint32_t want = markMaterial ? Raw_Get32(markMaterial->raw, MTL_RAW_SURFACE_MASK) : 0;
  return (Raw_Get32(surfaceMaterial->raw, MTL_RAW_SURFACE_MASK) & want) == want;
}

bool WorldSurfaceFilter(const gfx_surface_t *surface, void *context) {
  return MaterialTakesMarks(surface->material, static_cast<const mark_query_t *>(context)->material);
}

// One source triangle: three positions (in the clipping space) and what the fans blend from them.
struct source_tri_t {
  float xyz[3][3];
  float lmap[3][2];
  float normal[3][3];
};

// Callers treat only kFull specially: it abandons the whole query, while kNone and kWritten both
// go on to the next triangle.
enum class clip_result_t { kNone, kWritten, kFull };

// Clips a triangle against the planes and writes its fan. Positions and normals are moved by
// `out` when given (brush models clip in their own space and write in the world's).
clip_result_t ClipAndWrite(mark_query_t *q, const mark_plane_t *planes, const source_tri_t &tri,
                           const mark_triangle_t &info, const placement_t *out) {
  // Each vertex is a position followed by its weights for the three source corners. The clipper
  // interpolates all six floats alike, so a cut halfway between corners 0 and 1 carries 0.5, 0.5,
  // 0 and the other attributes are blended just once, after the last plane.
  float buffers[2][MARK_CLIP_MAX_VERTS][6];
  int count = 3;
  for (int v = 0; v < 3; ++v) {
    memcpy(buffers[0][v], tri.xyz[v], sizeof(float) * 3);
    for (int w = 0; w < 3; ++w) buffers[0][v][3 + w] = v == w ? 1.0f : 0.0f;
  }
  int current = 0;
  // The two buffers swap roles after each plane, so `current` always names the latest output. An
  // empty result ends the loop early.
  for (int k = 0; k < 6 && count > 0; ++k) {
    count = R_ClipMarkPolyToPlane(buffers[current], count, planes[k], buffers[current ^ 1]);
    current ^= 1;
  }
  if (count < 3) return clip_result_t::kNone;
  // Room for the whole fan is checked before anything is written, so a fan is never left half
  // stored. A five-sided result needs 5 vertices and 3 triangles.
  if (count > q->vertCapacity - q->vertCount || 3 * (count - 2) > q->triCapacity - q->triCount)
    return clip_result_t::kFull;
  const int base = q->vertCount;
  for (int v = 0; v < count; ++v) {
    const float *p = buffers[current][v];
    mark_vertex_t &mv = q->verts[base + v];
    float normal[3] = {0, 0, 0};
    mv.lmapCoord[0] = mv.lmapCoord[1] = 0;
    for (int w = 0; w < 3; ++w) {
      const float weight = p[3 + w];
      mv.lmapCoord[0] += weight * tri.lmap[w][0];
      mv.lmapCoord[1] += weight * tri.lmap[w][1];
      for (int i = 0; i < 3; ++i) normal[i] += weight * tri.normal[w][i];
    }
    // Without a placement the vertices stay in the clipping space, which is the world for world
    // surfaces and static models and the bone's bind space for animated models.
    if (out) {
      out->ToWorld(p, mv.xyz);
      out->DirToWorld(normal, mv.normal);
    } else {
      memcpy(mv.xyz, p, sizeof(mv.xyz));
      memcpy(mv.normal, normal, sizeof(mv.normal));
    }
  }
  // Each triangle lists the fan's first vertex last. A quad starting at vertex 10 gives (11, 12,
  // 10) and (12, 13, 10). Indices count from the start of the current batch.
  for (int i = 2; i < count; ++i) {
    mark_triangle_t &t = q->tris[q->triCount++];
    t = info;
    t.indices[0] = static_cast<uint16_t>(base + i - 1);
    t.indices[1] = static_cast<uint16_t>(base + i);
    t.indices[2] = static_cast<uint16_t>(base);
  }
  q->vertCount += count;
  return clip_result_t::kWritten;
}

// Hands over one batch and empties the buffers even if there is no emitter, so the capacity limits
// each batch and not the mark as a whole.
void Emit(mark_query_t *q, const float *origin, const float (*axis)[3]) {
  if (q->triCount > 0 && q->emitter)
    q->emitter(q->triCount, q->emitterArg, q->tris, q->vertCount, q->verts, q, origin, axis);
  q->triCount = 0;
  q->vertCount = 0;
}

// The triangles of world-array surface `s`, clipped in the space the planes are in.
bool MarkWorldSurface(mark_query_t *q, const gfx_world_t &world, const gfx_surface_t &s, const mark_plane_t *planes,
                      const float *direction, const placement_t *out) {
  const int base = R_SurfaceI32(s, GFX_SURFACE_BASE_INDEX), tris = R_SurfaceU16(s, GFX_SURFACE_TRI_COUNT);
  const int firstVertex = R_SurfaceI32(s, GFX_SURFACE_FIRST_VERTEX);
  // A surface whose index range does not fit is skipped with true, because false is kept for
  // running out of room and would drop the rest of the mark.
  if (base < 0 || firstVertex < 0 || static_cast<size_t>(base) + static_cast<size_t>(tris) * 3 > world.indices.size())
    return true;
  mark_triangle_t info{};
  info.lightmapIndex = s.raw[GFX_SURFACE_LIGHTMAP_INDEX];
  info.primaryLightIndex = s.raw[GFX_SURFACE_PRIMARY_LIGHT_INDEX];
  info.reflectionProbeIndex = s.raw[GFX_SURFACE_PROBE_INDEX];
  for (int t = 0; t < tris; ++t) {
    source_tri_t tri;
    bool inside = true;
    for (int v = 0; v < 3 && inside; ++v) {
      // Stored indices are relative to the surface's firstVertex. A triangle that reaches past the
      // vertex array is skipped on its own and the rest of the surface is still tried.
      const size_t vertex = static_cast<size_t>(firstVertex) + world.indices[static_cast<size_t>(base + 3 * t + v)];
      if (vertex >= world.vertices.size()) {
        inside = false;
        break;
      }
      const gfx_world_vertex_t &wv = world.vertices[vertex];
      memcpy(tri.xyz[v], wv.xyz, sizeof(tri.xyz[v]));
      memcpy(tri.lmap[v], wv.lmapCoord, sizeof(tri.lmap[v]));
      R_MarkUnpackNormal(wv.normal, tri.normal[v]);
    }
    if (!inside || !R_MarkTriangleFacesMark(tri.xyz[0], tri.xyz[1], tri.xyz[2], direction)) continue;
    if (ClipAndWrite(q, planes, tri, info, out) == clip_result_t::kFull) return false;
  }
  return true;
}

// A lightmap index of 31 counts as having no lightmap, and a probe index of 0 as having no probe.
// Both must agree exactly with the mark material's flags, so a mark that wants no lightmap also
// rejects lightmapped surfaces.
bool SurfaceLightingMatches(const mark_query_t &q, const gfx_surface_t &s) {
  return (s.raw[GFX_SURFACE_LIGHTMAP_INDEX] != 31) == q.wantsLightmap &&
         (s.raw[GFX_SURFACE_PROBE_INDEX] != 0) == q.wantsProbe;
}

// All accepted world surfaces go into a single batch that is emitted once at the end, so if the
// room runs out here nothing of the world part has reached the emitter.
bool MarkFragmentsWorld(mark_query_t *q, const gfx_world_t &world) {
  const gfx_surface_t *found[MARK_MAX_WORLD_SURFACES];
  const gfx_surface_t **lists[1] = {found};
  const gfx_surface_filter_t filters[1] = {WorldSurfaceFilter};
  int count = 0;
  t_visited.assign(R_VisitedCellBytes(world), 0);
  R_BoxSurfaces(world, q->mins, q->maxs, filters, q, lists, MARK_MAX_WORLD_SURFACES, &count, 1, t_visited);
  for (int i = 0; i < count; ++i) {
    if (!SurfaceLightingMatches(*q, *found[i])) continue;
    if (!MarkWorldSurface(q, world, *found[i], q->planes, q->axis[0], nullptr)) return false;
  }
  Emit(q, q->origin, q->axis + 1);
  return true;
}

// Each brush model is its own batch. Planes and direction are brought into the model's space once,
// which saves transforming every source vertex; only the vertices that survive clipping are moved
// to the world.
bool MarkFragmentsBrushModels(mark_query_t *q, const gfx_world_t &world) {
  for (int m = 0; m < q->bmodelCount; ++m) {
    const mark_bmodel_entry_t &entry = q->bmodels[m];
    if (!entry.model || entry.model->startSurface < 0) continue;
    placement_t p;
    AnglesToAxis(entry.angles, p.axis);
    memcpy(p.origin, entry.origin, sizeof(p.origin));
    mark_plane_t planes[6];
    PlanesToLocal(*q, p, planes);
    float direction[3];
    // The rows from AnglesToAxis have unit length, hence a squared scale of 1.
    p.DirToLocal(q->axis[0], 1.0f, direction);
    for (int s = 0; s < entry.model->surfaceCount; ++s) {
      const size_t index = static_cast<size_t>(entry.model->startSurface) + static_cast<size_t>(s);
      if (index >= world.surfaces.size()) break;
      const gfx_surface_t &surface = world.surfaces[index];
      // These surfaces do not come from R_BoxSurfaces, so the material test that its filter makes
      // for world surfaces is made here.
      if (!MaterialTakesMarks(surface.material, q->material) || !SurfaceLightingMatches(*q, surface)) continue;
      if (!MarkWorldSurface(q, world, surface, planes, direction, &p)) return false;
    }
    Emit(q, q->origin, q->axis + 1);
  }
  return true;
}

// A model surface's triangles: the triangle-tree walk calls back with each triangle in the box.
struct model_walk_t {
  mark_query_t *q;
  const mark_plane_t *planes;
  const float *direction;
  const placement_t *toWorld;  // static models clip in the world; animated ones in their space
  mark_triangle_t info;
  // Carries the out-of-room result past the tree walk, since WalkSurface ignores what the hook
  // returns and checks this field instead.
  bool full;
};

bool VisitModelTriangle(void *context, const GfxPackedVertex *const *verts, const GfxPackedVertex *const *) {
  model_walk_t &walk = *static_cast<model_walk_t *>(context);
  source_tri_t tri;
  for (int v = 0; v < 3; ++v) {
    float normal[3];
    R_MarkUnpackNormal(verts[v]->normal, normal);
    if (walk.toWorld) {
      walk.toWorld->ToWorld(verts[v]->xyz, tri.xyz[v]);
      walk.toWorld->DirToWorld(normal, tri.normal[v]);
    } else {
      memcpy(tri.xyz[v], verts[v]->xyz, sizeof(tri.xyz[v]));
      memcpy(tri.normal[v], normal, sizeof(normal));
    }
    // Model vertices bring no lightmap coordinates here; zeros keep the blend in ClipAndWrite
    // defined.
    tri.lmap[v][0] = tri.lmap[v][1] = 0;
  }
  if (!R_MarkTriangleFacesMark(tri.xyz[0], tri.xyz[1], tri.xyz[2], walk.direction)) return true;
  if (ClipAndWrite(walk.q, walk.planes, tri, walk.info, nullptr) == clip_result_t::kFull) {
    walk.full = true;
    return false;
  }
  return true;
}

// Every rigid run of a surface through the triangle tree; false when the capacity ran out.
bool WalkSurface(model_walk_t *walk, const XSurface *surface, const float *mins, const float *maxs, int onlyBone) {
  // Without the hook no model triangle is found, which counts as an empty result and not as a
  // failure.
  if (!gfx_mark_hooks.visitTrianglesInBox) return true;
  for (int r = 0; r < surface->numRigidLists; ++r) {
    // boneOffset advances by 64 per bone, so 128 is bone 2. An onlyBone of -1 accepts every list.
    if (onlyBone >= 0 && surface->rigidLists[r].boneOffset / 64 != onlyBone) continue;
    gfx_mark_hooks.visitTrianglesInBox(surface, r, mins, maxs, VisitModelTriangle, walk);
    if (walk->full) return false;
  }
  return true;
}

// Uses the indices that R_BeginMarkFragments collected. Triangles are clipped in the world, but
// the search box is taken into model space because the tree is searched with the model's own
// coordinates. Each surface is emitted separately.
bool MarkFragmentsStaticModels(mark_query_t *q, const gfx_world_t &world) {
  for (int m = 0; m < q->staticModelCount; ++m) {
    const uint16_t index = q->staticModels[m];
    if (index >= world.staticModelDrawInsts.size()) continue;
    const gfx_static_model_draw_inst_t &inst = world.staticModelDrawInsts[index];
    const XModel *model = inst.model;
    if (!model || !model->surfaces || !model->materials || model->numLods <= 0 || inst.scale <= 0) continue;
    placement_t p;
    // The scale is folded into the rows, which is why BoxToLocal is given its square.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) p.axis[i][j] = inst.axis[i][j] * inst.scale;
    memcpy(p.origin, inst.origin, sizeof(p.origin));
    float mins[3], maxs[3];
    BoxToLocal(*q, p, inst.scale * inst.scale, mins, maxs);
    const XModelLod &lod = model->lods[0];
    for (int s = 0; s < lod.numSurfaces && s < MARK_MAX_MODEL_SURFACES; ++s) {
      const int surfaceIndex = lod.firstSurface + s;
      // A model file's level may name surfaces past the model's own.
      if (surfaceIndex >= model->numSurfaces) break;
      if (!MaterialTakesMarks(model->materials[surfaceIndex], q->material)) continue;
      model_walk_t walk{q, q->planes, q->axis[0], &p, {}, false};
      walk.info.lightmapIndex = 31;
      walk.info.primaryLightIndex = inst.primaryLightIndex;
      walk.info.reflectionProbeIndex = inst.reflectionProbeIndex;
      walk.info.modelSurface = static_cast<uint8_t>(MARK_SURFACE_STATIC_MODEL | s);
      walk.info.modelNumber = index;
      if (!WalkSurface(&walk, &model->surfaces[surfaceIndex], mins, maxs, -1)) return false;
      Emit(q, q->origin, q->axis + 1);
    }
  }
  return true;
}

// A bone matrix with its weight as a placement.
placement_t BonePlacement(const dobj_anim_mat_t &m) {
  // The rows are the rotation matrix of the quaternion, with k standing for 2 divided by its
  // squared length. For (0, 0, 0.707, 0.707) and k = 2 the first row becomes (0, 1, 0), a quarter
  // turn about z.
  const float x = m.quat[0], y = m.quat[1], z = m.quat[2], w = m.quat[3], k = m.transWeight;
  placement_t p = {{{1 - k * (y * y + z * z), k * (x * y + w * z), k * (x * z - w * y)},
                    {k * (x * y - w * z), 1 - k * (x * x + z * z), k * (y * z + w * x)},
                    {k * (x * z + w * y), k * (y * z - w * x), 1 - k * (x * x + y * y)}},
                   {m.trans[0], m.trans[1], m.trans[2]}};
  return p;
}

// The bind-space vertices of a bone's rigid run are placed by the bone's pose after its base pose
// is undone: world = pose(base^-1(v)).
placement_t SkinPlacement(const dobj_anim_mat_t &pose, const dobj_anim_mat_t &base, const float *refPoint) {
  placement_t P = BonePlacement(pose), B = BonePlacement(base), out;
  // The pose's translation is relative to refPoint, so adding it puts the result in world space.
  for (int i = 0; i < 3; ++i) P.origin[i] += refPoint[i];
  // base^-1: local = B.axis (rows) applied to (v - B.origin).
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float sum = 0;
      // The base rows are used transposed, which undoes the base rotation only while those rows
      // are orthonormal.
      for (int k = 0; k < 3; ++k) sum += B.axis[k][i] * P.axis[k][j];
      out.axis[i][j] = sum;
    }
  }
  // The combined origin is where bind-space zero ends up. With no rotation, a base at (0,0,10) and
  // a pose at (5,0,12) give (5,0,2), so a vertex at (0,0,11) lands on (5,0,13).
  float back[3];
  for (int k = 0; k < 3; ++k) back[k] = -Dot(B.axis[k], B.origin);
  P.ToWorld(back, out.origin);
  return out;
}

// Bits run from the top of each word down: bone 0 is bit 31 of word 0 and bone 33 is bit 30 of
// word 1. A null mask or a bone outside 0 to 127 reads as not hidden.
bool BoneHidden(const uint32_t *hidden, int bone) {
  return hidden && bone >= 0 && bone < 128 && (hidden[bone / 32] >> (31 - bone % 32) & 1);
}

// Works bone by bone, because each bone has its own bind-space placement and the planes, box and
// direction have to be recomputed for it. Missing hooks, objects or matrices are skipped without
// failing the query.
bool MarkFragmentsAnimatedModels(mark_query_t *q) {
  if (!gfx_model_hooks.describeDObj || !gfx_model_hooks.calcSkeleton) return true;
  for (int e = 0; e < q->dobjCount; ++e) {
    const mark_dobj_entry_t &entry = q->dobjs[e];
    gfx_dobj_desc_t desc{};
    if (!entry.obj || !gfx_model_hooks.describeDObj(entry.obj, &desc)) continue;
    const uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
    const dobj_anim_mat_t *mats = gfx_model_hooks.calcSkeleton(entry.obj, all, entry.pose);
    if (!mats) continue;
    // The skeleton holds the bones of the object's models one after another; this is where the
    // current model's bones begin.
    int boneBase = 0;
    for (int m = 0; m < desc.modelCount; ++m) {
      const XModel *model = desc.models[m];
      if (!model) continue;
      const int bones = model->numBones;
      if (model->surfaces && model->materials && model->basePose && model->numLods > 0) {
        const XModelLod &lod = model->lods[0];
        for (int s = 0; s < lod.numSurfaces && s < MARK_MAX_MODEL_SURFACES; ++s) {
          const int surfaceIndex = lod.firstSurface + s;
          if (surfaceIndex >= model->numSurfaces) break;
          const XSurface &surface = model->surfaces[surfaceIndex];
          if (!MaterialTakesMarks(model->materials[surfaceIndex], q->material)) continue;
          for (int r = 0; r < surface.numRigidLists; ++r) {
            const int bone = surface.rigidLists[r].boneOffset / 64;
            if (bone >= bones || boneBase + bone >= desc.boneCount || BoneHidden(desc.hiddenParts, boneBase + bone))
              continue;
            const placement_t p = SkinPlacement(mats[boneBase + bone], model->basePose[bone], q->refPoint);
            const float scale2 = Dot(p.axis[0], p.axis[0]);
            // Written as a negated comparison so that NaN is rejected as well as zero, before
            // either is used as a divisor.
            if (!(scale2 > 0)) continue;
            mark_plane_t planes[6];
            PlanesToLocal(*q, p, planes);
            float mins[3], maxs[3], direction[3];
            BoxToLocal(*q, p, scale2, mins, maxs);
            p.DirToLocal(q->axis[0], scale2, direction);
            model_walk_t walk{q, planes, direction, nullptr, {}, false};
            walk.info.lightmapIndex = 31;
            walk.info.modelSurface = static_cast<uint8_t>(MARK_SURFACE_ANIMATED_MODEL | s);
            walk.info.modelNumber = entry.entityNum;
            if (!WalkSurface(&walk, &surface, mins, maxs, bone)) return false;
            // The vertices were left in the bone's bind space, so the emitter gets the mark's
            // origin and its two remaining axes in that same space.
            if (q->triCount > 0) {
              float delta[3];
              for (int i = 0; i < 3; ++i) delta[i] = q->origin[i] - p.origin[i];
              p.DirToLocal(delta, scale2, q->localOrigin);
              p.DirToLocal(q->axis[1], scale2, q->localAxis[0]);
              p.DirToLocal(q->axis[2], scale2, q->localAxis[1]);
              Emit(q, q->localOrigin, q->localAxis);
            }
          }
        }
      }
      // Added even when the model had nothing to mark; otherwise later models would read the wrong
      // matrices.
      boneBase += bones;
    }
  }
  return true;
}
}  // namespace

void R_SetMarkEmitter(mark_emitter_t emitter) { g_emitter = emitter; }
// Null goes back to rgWorld. The world must not change between R_BeginMarkFragments and
// R_MarkFragments, because the collected static model indices refer to the world in use at the
// start.
void R_SetMarkWorld(const gfx_world_t *world) { g_markWorld = world; }

// The top byte scales the other three. With a top byte of 63 the factor is 255, so a component
// byte of 254 gives 127 * 255 / 32385 = 1, 127 gives 0 and 0 gives -1.
void R_MarkUnpackNormal(uint32_t packed, float out[3]) {
  const float w = static_cast<float>(packed >> 24) + 192.0f;
  for (int i = 0; i < 3; ++i) out[i] = (static_cast<float>((packed >> (8 * i)) & 0xFF) - 127.0f) * w * kNormalScale;
}

bool R_MarkTriangleFacesMark(const float a[3], const float b[3], const float c[3], const float direction[3]) {
  float ca[3], ba[3], n[3];
  for (int i = 0; i < 3; ++i) ca[i] = c[i] - a[i], ba[i] = b[i] - a[i];
  Cross(ca, ba, n);
  const float facing = Dot(n, direction);
  // For a unit direction this accepts normals within 60 degrees of it, since cos 60 is 0.5 and its
  // square 0.25; squaring avoids a square root. The sign test comes first because squaring would
  // also accept triangles facing away.
  return facing >= 0 && facing * facing >= 0.25f * Dot(n, n);
}

int R_ClipMarkPolyToPlane(const float (*in)[6], int count, const mark_plane_t &plane, float (*out)[6]) {
  if (count <= 0 || count > MARK_CLIP_MAX_VERTS) return 0;
  float dists[MARK_CLIP_MAX_VERTS];
  int sides[MARK_CLIP_MAX_VERTS];  // 1 front, -1 back, 0 on
  bool anyFront = false, anyBack = false;
  for (int i = 0; i < count; ++i) {
    dists[i] = Dot(plane.normal, in[i]) - plane.dist;
    // Points within half a unit of the plane count as on it, which avoids cutting off thin
    // slivers.
    sides[i] = dists[i] > 0.5f ? 1 : dists[i] < -0.5f ? -1 : 0;
    anyFront |= sides[i] == 1;
    anyBack |= sides[i] == -1;
  }
  // With nothing clearly in front the polygon is dropped, even if it lies on the plane.
  if (!anyFront) return 0;
  if (!anyBack) {
    memcpy(out, in, sizeof(float) * 6 * static_cast<size_t>(count));
    return count;
  }
  int n = 0;
  for (int i = 0; i < count && n < MARK_CLIP_MAX_VERTS; ++i) {
    const int j = (i + 1) % count;
    if (sides[i] != -1) memcpy(out[n++], in[i], sizeof(float) * 6);
    // A new vertex is made only where an edge runs from front to back. If an end lies on the
    // plane, that end already serves as the crossing.
    if (sides[i] == 0 || sides[j] == 0 || sides[i] == sides[j] || n >= MARK_CLIP_MAX_VERTS) continue;
    // Distances of 3 and -1 give t = 0.75. The two ends lie more than 0.5 away on opposite sides,
    // so the divisor cannot be zero.
    const float t = dists[i] / (dists[i] - dists[j]);
    for (int k = 0; k < 6; ++k) out[n][k] = in[i][k] + t * (in[j][k] - in[i][k]);
    ++n;
  }
  return n;
}

// Has to come first for each mark: it sets the cube and clears the model lists, so entries added
// earlier are lost. axis[0] is the direction used for the facing test, and the other two rows go
// to the emitter.
void R_BeginMarkFragments(const material_t *material, const float refPoint[3], mark_query_t *query, bool modelMode,
                          const float origin[3], const float (*axis)[3], float radius) {
  mark_query_t &q = *query;
  q.material = material;
  memcpy(q.refPoint, refPoint, sizeof(q.refPoint));
  memcpy(q.origin, origin, sizeof(q.origin));
  memcpy(q.axis, axis, sizeof(q.axis));
  q.radius = radius;
  q.modelMode = modelMode;
  memcpy(q.localOrigin, origin, sizeof(q.localOrigin));
  memcpy(q.localAxis, axis + 1, sizeof(q.localAxis));
  for (int k = 0; k < 3; ++k) {
    const float extent = radius * (std::fabs(axis[0][k]) + std::fabs(axis[1][k]) + std::fabs(axis[2][k]));
    q.mins[k] = origin[k] - extent;
    q.maxs[k] = origin[k] + extent;
  }
  for (int j = 0; j < 3; ++j) {
    const float d = Dot(axis[j], origin);
    for (int i = 0; i < 3; ++i) {
      q.planes[2 * j].normal[i] = axis[j][i];
      q.planes[2 * j + 1].normal[i] = -axis[j][i];
    }
    // Both planes of a pair face inwards. With the centre at 100 along an axis and radius 8 the
    // distances are 92 and -108, so a point at 105 is 13 in front of one and 3 in front of the
    // other.
    q.planes[2 * j].dist = d - radius;
    q.planes[2 * j + 1].dist = -d - radius;
  }
  const uint8_t flags = material ? Material_Flags(material) : 0;
  q.wantsLightmap = (flags & 0x02) != 0;
  q.wantsProbe = (flags & 0x10) != 0;
  q.staticModelCount = 0;
  q.dobjCount = 0;
  q.bmodelCount = 0;
  if (modelMode) {
    // Static models are found here from the box, while animated and brush models have to be added
    // by the caller.
    const gfx_world_t *world = MarkWorld();
    if (world) {
      t_visited.assign(R_VisitedCellBytes(*world), 0);
      R_BoxStaticModels(*world, q.mins, q.maxs, nullptr, nullptr, q.staticModels, MARK_MAX_MODELS,
                        &q.staticModelCount, t_visited);
    }
  }
}

// The entry is copied, but the object it points to is not read until R_MarkFragments runs and must
// live until then. A full list returns false and leaves the query unchanged. These entries count
// only in model mode.
bool R_MarkFragments_AddDObj(mark_query_t *query, const mark_dobj_entry_t *entry) {
  if (query->dobjCount >= MARK_MAX_MODELS) return false;
  query->dobjs[query->dobjCount++] = *entry;
  return true;
}

// Brush models are used only when modelMode is false.
bool R_MarkFragments_AddBModel(mark_query_t *query, const mark_bmodel_entry_t *entry) {
  if (query->bmodelCount >= MARK_MAX_MODELS) return false;
  query->bmodels[query->bmodelCount++] = *entry;
  return true;
}

bool R_MarkFragments(mark_query_t *query, mark_triangle_t *tris, void *emitterArg) {
  return R_MarkFragmentsWith(query, tris, g_emitter, emitterArg);
}

bool R_MarkFragmentsWith(mark_query_t *query, mark_triangle_t *tris, mark_emitter_t emitter, void *emitterArg) {
  mark_query_t &q = *query;
  q.tris = tris;
  q.triCapacity = MARK_MAX_TRIANGLES;
  q.triCount = 0;
  q.verts = t_markVerts;
  q.vertCapacity = MARK_MAX_VERTICES;
  q.vertCount = 0;
  q.emitter = emitter;
  q.emitterArg = emitterArg;
  const gfx_world_t *world = MarkWorld();
  bool ok = true;
  // The first pass that runs out of room stops the ones after it. Animated models need no world,
  // so they are still tried when there is none.
  if (q.modelMode) {
    ok = !world || MarkFragmentsStaticModels(&q, *world);
    ok = ok && MarkFragmentsAnimatedModels(&q);
  } else if (world) {
    ok = MarkFragmentsWorld(&q, *world) && MarkFragmentsBrushModels(&q, *world);
  }
  // Only the unfinished batch is thrown away. Batches already given to the emitter stay there, so
  // a false result can still leave part of the mark in place.
  if (!ok) {
    Com_Printf(CON_CHANNEL_CLIENT, "R_MarkFragments: Too many triangles to mark, max %d radius %.2f at %.2f %.2f %.2f\n",
               q.triCapacity, q.radius, q.origin[0], q.origin[1], q.origin[2]);
    q.triCount = 0;
    q.vertCount = 0;
  }
  return ok;
}
