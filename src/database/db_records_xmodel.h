#pragma once
// Native records of models, surfaces and animations. Both the fast-file walk and the loose
// loaders build these; the 32-bit zone images are decoded into them, never copied.
#include <cstdint>

struct material_t;
struct PhysPreset;
struct phys_constraints_t;
struct collision_geom_list_t;

constexpr int XMODEL_MAX_BONES = 127;  // a parts file must give fewer than 128
constexpr int XMODEL_MAX_LODS = 4;
constexpr int DOBJ_MAX_PARTS = 128;
constexpr uint8_t BONE_INDEX_UNSET = 254;
constexpr uint8_t BONE_INDEX_NONE = 255;

// A bone matrix: rotation quaternion, translation and the weight 2 / |q|^2 that the rotation
// built from it is scaled by (so the quaternion need not be unit length).
struct dobj_anim_mat_t {
  float quat[4];
  float trans[3];
  float transWeight;
};

// The rotation of a bone matrix as rows (the images of the unit axes), scaled by its weight.
inline void DObjAnimMatToAxis(const dobj_anim_mat_t &m, float (*axis)[3]) {
  const float x = m.quat[0], y = m.quat[1], z = m.quat[2], w = m.quat[3], k = m.transWeight;
  axis[0][0] = 1 - k * (y * y + z * z);
  axis[0][1] = k * (x * y + w * z);
  axis[0][2] = k * (x * z - w * y);
  axis[1][0] = k * (x * y - w * z);
  axis[1][1] = 1 - k * (x * x + z * z);
  axis[1][2] = k * (y * z + w * x);
  axis[2][0] = k * (x * z + w * y);
  axis[2][1] = k * (y * z - w * x);
  axis[2][2] = 1 - k * (x * x + y * y);
}

// Collision triangle in bind space: plane, then the two edge axes with their offsets.
struct XModelCollTri {
  float plane[4];
  float sAxis[4];
  float tAxis[4];
};

struct XModelCollSurface {
  XModelCollTri *tris;
  int numTris;
  float mins[3];  // grown by 0.001 on every side
  float maxs[3];
  int boneIndex;
  int contents;
  int surfaceFlags;
};

struct XModelBoneVolume {
  float mins[3];
  float maxs[3];
  float center[3];
  float radiusSquared;  // below 4: no part in hit traces
};

struct XModelLod {
  float dist;
  uint16_t numSurfaces;
  uint16_t firstSurface;
  uint32_t partBits[4];
  uint8_t lodIndex;
  uint8_t smcAllocBits;  // the loader sets it to 0
};

// 32 bytes, laid out as the renderer reads it.
struct GfxPackedVertex {
  float xyz[3];
  float binormalSign;  // bytes 0..2 overwritten by colour bytes 2, 1, 0: only the sign byte is kept
  uint8_t color[4];
  uint32_t texCoord;  // s in the high half
  uint32_t normal;
  uint32_t tangent;
};
static_assert(sizeof(GfxPackedVertex) == 32);

// Bounds quantised into the tree's space; childCount 0x8000 and up: a leaf node over leaves
// childBegin .. childBegin + childCount - 0x8000 - 1.
struct XSurfaceCollisionNode {
  uint16_t mins[3];
  uint16_t maxs[3];
  uint16_t childBegin;
  uint16_t childCount;
};
static_assert(sizeof(XSurfaceCollisionNode) == 16);

// The tree over one rigid run's triangles. A leaf entry is a triangle of the surface, or with bit
// 0x8000 two consecutive ones. A quantised coordinate is (x + trans) * scale; scale 0 marks an axis
// along which the run is flat.
struct XSurfaceCollisionTree {
  uint32_t nodeCount;
  const uint8_t *nodes;  // XSurfaceCollisionNode records, 16-byte aligned
  uint32_t leafCount;
  const uint16_t *leafs;
  uint8_t raw[40];  // the zone image (trans and scale in its first 24 bytes)
  float trans[3];
  float scale[3];
};

struct XRigidVertList {
  uint16_t boneOffset;  // bone index * 64
  uint16_t vertCount;
  uint16_t triOffset;
  uint16_t triCount;
  XSurfaceCollisionTree *collisionTree;
};

struct XSurfaceBlendInfo {
  int16_t counts[4];    // vertices with 0, 1, 2 and 3 extra weights
  uint16_t *blendData;  // 1, 3, 5 or 7 values per vertex, class by class
};

struct XSurface {
  uint8_t surfaceMode;
  uint8_t deformed;
  uint16_t vertCount;
  uint16_t triCount;
  uint16_t baseTriIndex;
  uint16_t baseVertIndex;
  uint16_t *triIndices;
  XSurfaceBlendInfo blendInfo;
  GfxPackedVertex *verts;
  void *renderBuffer0;  // renderer objects, released by XModelFreeSurfaceBuffers
  int numRigidLists;
  XRigidVertList *rigidLists;
  void *renderBuffer1;
  uint32_t partBits[4];
};

// Releases one renderer object of a surface (the object's own release operation).
typedef void (*xsurface_buffer_release_t)(void *buffer);

// Four non-root bones composed side by side (local indexes; a short group repeats its first bone).
struct XModelBoneGroup {
  float offsets[3][4];  // the bones' localOffsets, axis by axis
  uint8_t bones[4];
  uint8_t parents[4];
  // 1 when every lane's parent is a bone of the previous group, whose lanes previousLanes then
  // names: a run of groups composed in order takes those parents from the previous group's rows.
  uint8_t chained;
  uint8_t previousLanes[4];
  uint8_t unused[3];
};

struct XModel {
  const char *name;
  uint8_t numBones;
  uint8_t numRootBones;
  uint8_t numSurfaces;
  uint8_t hasDeformedSurfaces;
  uint16_t *boneNames;  // server script strings
  uint8_t *parentOffsets;
  int16_t *localRotations;  // 4 per non-root bone
  float *localOffsets;      // entries 12 bytes apart in 16 bytes per non-root bone
  uint8_t *boneHitClasses;
  dobj_anim_mat_t *basePose;
  XSurface *surfaces;
  material_t **materials;
  XModelLod lods[XMODEL_MAX_LODS];
  XModelCollSurface *collSurfaces;
  int numCollSurfaces;
  int contents;
  XModelBoneVolume *boneVolumes;
  float radius;
  float mins[3];
  float maxs[3];
  int16_t numLods;
  int16_t collisionLod;  // negative: no collision
  uint32_t reserved;
  int memUsage;
  uint8_t flags;
  uint8_t isDefault;
  PhysPreset *physPreset;
  collision_geom_list_t *physCollmap;
  collision_geom_list_t *collmap;
  phys_constraints_t *physConstraints;
  // The non-root bones in groups of four whose parents are roots or lie in earlier groups, so the
  // skeleton composes a group's bones side by side. Null when the hierarchy was not grouped: the
  // bones are then composed one by one.
  const XModelBoneGroup *boneGroups;
  int numBoneGroups;
};

// The skeleton of a loose model, shared by every model whose LOD-0 file names it.
struct XModelParts {
  uint8_t numBones;
  uint8_t numRootBones;
  uint16_t *boneNames;
  uint8_t *parentOffsets;
  int16_t *localRotations;
  float *localOffsets;
  uint8_t *boneHitClasses;
  dobj_anim_mat_t *basePose;
  const XModelBoneGroup *boneGroups;  // as in XModel
  int numBoneGroups;
};

// One surfaces file; the surface records follow it in the same allocation.
struct XModelSurfs {
  XSurface *surfaces;
  uint32_t partBits[4];
  int numSurfaces;
};

struct XModelPiece {
  XModel *model;
  float offset[3];
};

struct XModelPieces {
  const char *name;
  int numPieces;
  XModelPiece *pieces;
};

// ---- Animations ------------------------------------------------------------------------------

struct XAnimNotetrack {
  uint16_t name;
  float time;  // 0..1
};

struct XAnimDeltaQuat {
  uint16_t lastKey;   // key count - 1
  int16_t frame0[2];  // lastKey 0: (z, w)
  int16_t *values;    // otherwise (z, w) per key
  void *frames;       // bytes in 8-bit frame mode, else uint16
};

struct XAnimDeltaTrans {
  uint16_t lastKey;
  uint8_t smallTrans;
  float frame0[3];  // lastKey 0: the vector
  float mins[3];
  float size[3];  // already divided by 255 or 65535
  void *values;   // 3 bytes or 3 uint16 per key
  void *frames;
};

struct XAnimDeltaRecord {
  XAnimDeltaTrans *trans;
  XAnimDeltaQuat *quat;
};

constexpr int XANIM_BONE_GROUPS = 9;

namespace xtracks {
struct Table;
}

struct XAnimRecord {
  const char *name;
  uint16_t keyByteCount;
  uint16_t keyShortCount;
  uint16_t transRangeCount;
  uint16_t keyValue8Count;
  uint16_t reservedCount;
  uint16_t lastFrame;
  uint8_t looping;
  uint8_t hasDelta;
  uint8_t boneCounts[XANIM_BONE_GROUPS];
  uint8_t numBones;
  uint8_t notetrackCount;
  uint8_t kind;
  uint8_t isDefault;
  uint32_t keyValue16Count;
  uint32_t bigFrameCount;
  float framerate;
  float frequency;
  uint16_t *boneNames;
  uint8_t *keyBytes;
  uint16_t *keyShorts;
  float *transRanges;
  int16_t *keyValues16;
  uint8_t *keyValues8;
  void *reserved;
  uint16_t *bigFrameLists;
  XAnimNotetrack *notetracks;
  XAnimDeltaRecord *deltaPart;
  // The streams decoded when the record was made (xanim_tracks.h); null: sampled from the streams.
  const xtracks::Table *tracks;
};

// Memory of a given size that the loaders expect zeroed.
typedef void *(*xanim_alloc_t)(int size);
