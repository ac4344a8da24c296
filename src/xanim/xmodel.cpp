// Models by name, the default model, bounds and the traces against a model's collision surfaces.
#include <algorithm>
#include <cfloat>
#include <cstring>

#include "collision/collision_public.h"
#include "gfx/gfx_public.h"
#include "script/script_public.h"
#include "xanim/xanim_loose.h"

namespace {
using xloose::DObjAnimMatToAxis;
// The shared storage of every default model.
uint16_t g_defaultBoneNames[1];
uint8_t g_defaultHitClasses[1];
dobj_anim_mat_t g_defaultBasePose[1] = {{{0, 0, 0, 1}, {0, 0, 0}, 2.0f}};
XModelBoneVolume g_defaultVolume[1] = {{{-16, -16, -16}, {16, 16, 16}, {0, 0, 0}, 0}};
material_t *g_defaultMaterial[1];

// The segment record of the box test, with the reciprocals of start - end.
void SetExtents(TraceExtents &e, const float *start, const float *end) {
  Vec3Copy(start, e.start);
  Vec3Copy(end, e.end);
  CM_CalcTraceInvDelta(&e);
}

// The triangles of one surface against the segment; returns true on a hit nearer than the trace.
bool TraceSurfaceTris(const XModelCollSurface &s, const float *start, const float *end, trace_t *trace) {
  vec3_t delta;
  Vec3Sub(end, start, delta);
  bool hit = false;
  for (int t = 0; t < s.numTris; ++t) {
    const XModelCollTri &tri = s.tris[t];
    // A hit needs a start strictly in front of the plane and an end strictly behind it, so back
    // faces and segments lying in the plane are skipped. Past both tests d0 - d1 is above zero,
    // which keeps the divisions below valid.
    const float d1 = Vec3Dot(tri.plane, end) - tri.plane[3];
    if (d1 >= 0.0f) continue;
    const float d0 = Vec3Dot(tri.plane, start) - tri.plane[3];
    if (d0 <= 0.0f) continue;
    // The stored fraction stops 0.125 of plane distance short of the surface. With d0 = 10 and d1
    // = -10 it is 9.875 / 20 = 0.49375, though the plane is crossed at 0.5. A start nearer than
    // 0.125 gives a negative value, raised to 0.
    float f = (d0 - 0.125f) / (d0 - d1);
    if (f < 0.0f) f = 0.0f;
    if (f >= trace->fraction) continue;
    vec3_t p;
    // The inside test needs the true crossing point, so this fraction leaves out the pull-back.
    Vec3Mad(start, d0 / (d0 - d1), delta, p);
    // sc and tc are the point's weights along two triangle edges: inside means neither is below 0
    // and their sum is at most 1. The 0.001 slack keeps a segment from slipping between triangles
    // that share an edge.
    const float sc = Vec3Dot(tri.sAxis, p) - tri.sAxis[3];
    if (sc < -0.001f || sc > 1.001f) continue;
    const float tc = Vec3Dot(tri.tAxis, p) - tri.tAxis[3];
    if (tc < -0.001f || sc + tc > 1.001f) continue;
    trace->fraction = f;
    trace->allsolid = 0;
    trace->startsolid = 0;
    trace->surfaceFlags = s.surfaceFlags;
    trace->contents = s.contents;
    Vec3Copy(tri.plane, trace->normal);
    hit = true;
  }
  return hit;
}

// p in the bone's current frame (S), mapped by its bind transform (B).
void CarryPoint(const dobj_anim_mat_t &S, const dobj_anim_mat_t &B, const float *p, float *out) {
  // The dot products undo the rotation of S, which relies on its axes being orthonormal. With no
  // rotation, S.trans x = 10, B.trans x = 4 and p x = 12, local is 2 and out is 6.
  float sAxis[3][3], bAxis[3][3];
  DObjAnimMatToAxis(S, sAxis);
  DObjAnimMatToAxis(B, bAxis);
  vec3_t rel, local;
  Vec3Sub(p, S.trans, rel);
  for (int i = 0; i < 3; ++i) local[i] = Vec3Dot(rel, sAxis[i]);
  for (int j = 0; j < 3; ++j)
    out[j] = B.trans[j] + local[0] * bAxis[0][j] + local[1] * bAxis[1][j] + local[2] * bAxis[2][j];
}

// Exact comparison is enough: a mismatch, even from a quaternion with all signs flipped, merely
// sends the caller through CarryPoint.
bool SamePose(const dobj_anim_mat_t &a, const dobj_anim_mat_t &b) {
  for (int i = 0; i < 4; ++i)
    if (a.quat[i] != b.quat[i]) return false;
  for (int i = 0; i < 3; ++i)
    if (a.trans[i] != b.trans[i]) return false;
  return true;
}

// Bones count from the top bit of each word: bone 33 is word 1, mask 0x40000000.
bool BoneHidden(const uint32_t *hidden, int bone) { return (hidden[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
}  // namespace

XModel *XModelFindAsset(const char *name) { return DB_FindXAssetHeader(ASSET_TYPE_XMODEL, name, true, -1).model; }

// Writes just the fields named here; surface and collision counts stay as the caller's memory
// holds them. The arrays are shared, so a change made through one default model shows in all of
// them.
void XModelCreateDefault(XModel *model) {
  model->name = "DEFAULT";
  model->numBones = 1;
  model->numRootBones = 1;
  model->boneNames = g_defaultBoneNames;
  model->boneHitClasses = g_defaultHitClasses;
  model->basePose = g_defaultBasePose;
  model->numLods = 1;
  if (!g_defaultMaterial[0])
    g_defaultMaterial[0] = Dvar_GetBoolByName("useFastFile") ? Material_RegisterFromAsset("mc/$default")
                                                             : Material_RegisterFromFile("mc/$default", 8);
  model->materials = g_defaultMaterial;
  model->collisionLod = 0;
  model->boneVolumes = g_defaultVolume;
  model->isDefault = 1;
  model->boneGroups = nullptr;
  model->numBoneGroups = 0;
}

// Sorts the non-root bones into groups of up to four in which no bone is the parent of another,
// with parents placed in earlier groups. Returns the group count, or 0 when there is nothing to
// group or the input is invalid. A single chain puts one bone in each group, so groups needs room
// for numBones - numRootBones entries.
int XModelGroupBones(int numBones, int numRootBones, const uint8_t *parentOffsets, const float *localOffsets,
                     XModelBoneGroup *groups) {
  if (numRootBones < 0 || numBones <= numRootBones || numBones > 255) return 0;
  uint8_t parent[256], height[256] = {}, state[256] = {};  // state: 0 waiting, 1 in the group, 2 placed
  for (int local = numRootBones; local < numBones; ++local) {
    // The offset counts back to the parent: bone 5 with offset 2 hangs from bone 3. Rejecting 0
    // and anything past bone 0 ensures that parents precede children, which the height pass and
    // the termination of the grouping loop depend on.
    const int offset = parentOffsets[local - numRootBones];
    if (offset == 0 || offset > local) return 0;
    parent[local] = static_cast<uint8_t>(local - offset);
  }
  // The longest chain below each bone: those go first, so the groups follow the deepest chain.
  for (int local = numBones - 1; local >= numRootBones; --local)
    if (height[parent[local]] < height[local] + 1) height[parent[local]] = static_cast<uint8_t>(height[local] + 1);
  for (int local = 0; local < numRootBones; ++local) state[local] = 2;
  int count = 0;
  for (int left = numBones - numRootBones; left > 0; ++count) {
    XModelBoneGroup &group = groups[count];
    uint8_t *lanes = group.bones;
    int taken = 0;
    // Takes the waiting bone with the longest chain below it; on a tie the lower index wins. State
    // 1 does not count as placed, so a child of a bone just taken must wait for a later group.
    for (; taken < 4; ++taken) {
      int best = -1;
      for (int local = numRootBones; local < numBones; ++local)
        if (!state[local] && state[parent[local]] == 2 && (best < 0 || height[local] > height[best])) best = local;
      if (best < 0) break;
      state[best] = 1;
      lanes[taken] = static_cast<uint8_t>(best);
    }
    for (int lane = 0; lane < taken; ++lane) state[lanes[lane]] = 2;
    // Spare lanes repeat the first bone so that all four hold valid indices: bones 7 and 9 alone
    // become 7, 9, 7, 7.
    for (int lane = taken; lane < 4; ++lane) lanes[lane] = lanes[0];
    for (int lane = 0; lane < 4; ++lane) {
      group.parents[lane] = parent[lanes[lane]];
      for (int axis = 0; axis < 3; ++axis) group.offsets[axis][lane] = localOffsets[3 * (lanes[lane] - numRootBones) + axis];
    }
    memset(group.unused, 0, sizeof(group.unused));
    // Stays set only if every lane's parent is in the group just before; previousLanes then tells
    // which lane holds it. With previous bones 3, 5, 3, 3, parent 5 gives lane 1 and parent 3
    // gives lane 0.
    group.chained = count > 0;
    for (int lane = 0; lane < 4; ++lane) {
      group.previousLanes[lane] = 0;
      if (!count) continue;
      const uint8_t *previous = groups[count - 1].bones;
      const uint8_t *at = std::find(previous, previous + 4, group.parents[lane]);
      if (at != previous + 4) group.previousLanes[lane] = static_cast<uint8_t>(at - previous);
      else group.chained = 0;
    }
    left -= taken;
  }
  return count;
}

XModel *XModelFindOrLoad(const char *name, xanim_alloc_t modelAlloc, xanim_alloc_t collAlloc) {
  if (void *cached = Hunk_FindFileData(name, XMODEL_DATA_MODEL)) return static_cast<XModel *>(cached);
  if (XModel *model = XModelReadFile(name, modelAlloc, collAlloc)) {
    model->name = Hunk_AddFileData(name, XMODEL_DATA_MODEL, model, modelAlloc);
    R_CreateXModelBuffers(model);
    return model;
  }
  Com_PrintError(CON_CHANNEL_ANIM, "ERROR: Cannot find xmodel '%s'.\n", name);
  XModel *model = static_cast<XModel *>(modelAlloc(sizeof(XModel)));
  XModelCreateDefault(model);
  // The default is filed under the requested name, so later lookups find it without another load
  // attempt, while its own name field stays "DEFAULT".
  Hunk_AddFileData(name, XMODEL_DATA_MODEL, model, modelAlloc);
  return model;
}

// Passes the address of each slot, so the visitor can replace the pointer. The default slot is
// still null if no default model has been set up.
void XModelLooseMaterialSlots(void (*visit)(material_t **slot, int imageTrack, void *ctx), void *ctx) {
  if (Dvar_GetBoolByName("useFastFile")) return;
  visit(&g_defaultMaterial[0], 8, ctx);
  struct walk_t {
    void (*visit)(material_t **, int, void *);
    void *ctx;
  } walk{visit, ctx};
  Hunk_EnumFileData(
      XMODEL_DATA_MODEL,
      [](void *data, void *user) {
        XModel *model = static_cast<XModel *>(data);
        const walk_t &w = *static_cast<walk_t *>(user);
        // Default models share the one slot already visited above.
        if (!model->materials || model->materials == g_defaultMaterial) return;
        for (int s = 0; s < model->numSurfaces; ++s) w.visit(&model->materials[s], 8, w.ctx);
      },
      &walk);
}

XModel *XModelFind(const char *name) {
  return Dvar_GetBoolByName("useFastFile") ? XModelFindAsset(name)
                                           : XModelFindOrLoad(name, XModelHunkAlloc, XModelHunkAlloc);
}

const char *XModelGetName(const XModel *model) { return model->name; }

bool XModelIsDefault(const XModel *model) {
  if (Dvar_GetBoolByName("useFastFile")) return DB_IsXAssetDefault(ASSET_TYPE_XMODEL, model->name);
  return model->isDefault != 0;
}

int XModelGetContents(const XModel *model) { return model ? model->contents : 0; }

PhysPreset *XModelGetPhysPreset(const XModel *model) { return model ? model->physPreset : nullptr; }

// Rotates each vertex of the first LOD, which fits tighter than rotating a finished box; no
// translation is applied. Without vertices the result stays inverted, mins above maxs.
void XModelGetBounds(const XModel *model, const float (*axis)[3], float *mins, float *maxs) {
  for (int k = 0; k < 3; ++k) {
    mins[k] = FLT_MAX;
    maxs[k] = -FLT_MAX;
  }
  const XModelLod &lod = model->lods[0];
  for (int s = lod.firstSurface; s < lod.firstSurface + lod.numSurfaces && s < model->numSurfaces; ++s) {
    const XSurface &surface = model->surfaces[s];
    for (int v = 0; v < surface.vertCount; ++v) {
      const float *p = surface.verts[v].xyz;
      vec3_t r;
      for (int j = 0; j < 3; ++j) r[j] = p[0] * axis[0][j] + p[1] * axis[1][j] + p[2] * axis[2][j];
      AddPointToBounds(r, mins, maxs);
    }
  }
}

// The caller sets trace->fraction beforehand, as only nearer hits count. Each hit lowers it, so
// the bone returned is that of the nearest one, or -1 if none.
int XModelTraceLine(const float *start, const float *end, const XModel *model, trace_t *trace, int contentmask) {
  if (model->collisionLod < 0) return -1;
  TraceExtents e;
  SetExtents(e, start, end);
  int result = -1;
  for (int i = 0; i < model->numCollSurfaces; ++i) {
    const XModelCollSurface &s = model->collSurfaces[i];
    if (!(s.contents & contentmask)) continue;
    if (CM_TraceBox(&e, s.mins, s.maxs, trace->fraction)) continue;
    if (TraceSurfaceTris(s, start, end, trace)) result = s.boneIndex;
  }
  return result;
}

// Moves the segment into each bone's bind pose instead of moving the triangles. A rigid move keeps
// fractions comparable between bones, but trace->normal is left in the bind pose of the returned
// bone. That index and skeleton are local to the model, while hiddenParts is offset by firstBone.
int XModelTraceLineAnimated(const uint32_t *hiddenParts, const XModel *model, int firstBone, trace_t *trace,
                            const dobj_anim_mat_t *skeleton, const float *start, const float *end, int contentmask) {
  if (model->collisionLod < 0) return -1;
  int result = -1;
  for (int i = 0; i < model->numCollSurfaces; ++i) {
    const XModelCollSurface &s = model->collSurfaces[i];
    if (!(s.contents & contentmask)) continue;
    if (BoneHidden(hiddenParts, firstBone + s.boneIndex)) continue;
    const dobj_anim_mat_t &B = model->basePose[s.boneIndex];
    const dobj_anim_mat_t &S = skeleton[s.boneIndex];
    vec3_t p0, p1;
    if (SamePose(S, B)) {
      Vec3Copy(start, p0);
      Vec3Copy(end, p1);
    } else {
      CarryPoint(S, B, start, p0);
      CarryPoint(S, B, end, p1);
    }
    TraceExtents e;
    SetExtents(e, p0, p1);
    if (CM_TraceBox(&e, s.mins, s.maxs, trace->fraction)) continue;
    if (TraceSurfaceTris(s, p0, p1, trace)) result = s.boneIndex;
  }
  return result;
}

// Bits are added and none cleared, so one set can gather several models. With firstBone 20, a
// surface on bone 3 marks bone 23.
void XModelAddCollBones(const uint32_t *hiddenParts, const XModel *model, int firstBone, int contentmask,
                        uint32_t *boneSet) {
  if (model->collisionLod < 0) return;
  for (int i = 0; i < model->numCollSurfaces; ++i) {
    const XModelCollSurface &s = model->collSurfaces[i];
    const int bone = firstBone + s.boneIndex;
    if (!(s.contents & contentmask) || BoneHidden(hiddenParts, bone)) continue;
    xloose::SetPartBit(boneSet, bone);
  }
}

// Drops one reference per named bone and leaves the names in place, so it must run once per
// record.
void XModelFreeBoneNameStrings(void *record) {
  const XModelParts *parts = static_cast<const XModelParts *>(record);
  for (int i = 0; i < parts->numBones; ++i)
    if (parts->boneNames[i]) Scr_RemoveRefToString(parts->boneNames[i], SCRIPTINSTANCE_SERVER);
}

void XModelFreeSurfaceBuffers(XModel *model) {
  for (int i = 0; i < model->numSurfaces && model->surfaces; ++i) {
    XSurface &s = model->surfaces[i];
    if (s.renderBuffer0) R_ReleaseSurfaceBuffer(s.renderBuffer0);
    if (s.renderBuffer1) R_ReleaseSurfaceBuffer(s.renderBuffer1);
    // Clearing both pointers makes a repeated call release nothing twice.
    s.renderBuffer0 = s.renderBuffer1 = nullptr;
  }
}
