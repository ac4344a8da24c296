#pragma once
// Animated models: animation lists and trees, model instances, loaders.
#include <atomic>

#include "database/database_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

struct trace_t;

// Releases of loose-file records when the hunk drops them (data kinds 2, 4 and 6).
void XAnimFreeList(void *list);
void XModelFreeBoneNameStrings(void *parts);
void XAnimFreePartsStrings(void *record);

// ---- Animated model instances ----------------------------------------------------------------

struct xanim_tree_t;

constexpr int DOBJ_MAX_SUBMODELS = 32;
constexpr uint8_t DOBJ_FLAG_SERVER = 0x1;
constexpr uint8_t DOBJ_FLAG_LOCAL_PLAYER = 0x2;
constexpr uint8_t DOBJ_UNATTACHED = 255;

// One model of a creation list.
struct dobj_model_entry_t {
  XModel *model;
  uint16_t attachBone;  // script string of the bone it hangs from, 0 for none
  uint8_t ignoreCollision;
};

// What an instance keeps across a zone reload, while its models are gone.
struct dobj_archive_t {
  uint16_t attachNames[DOBJ_MAX_SUBMODELS];
  XModel **models;  // the kept block
  uint32_t noCollisionModels;
  uint16_t modelCount;
  uint16_t ownerNum;
  uint8_t flags;
  int8_t localClientNum;
  xanim_tree_t *animTree;
  uint32_t hiddenParts[4];
  uint8_t archived;
};

struct DObj {
  xanim_tree_t *animTree;
  uint16_t dupPartsId;
  uint16_t ownerNum;  // entity number + 1, 0 for none
  // 17 + 2 per pair: 16 bits, since a meld can give 127 pairs.
  uint16_t dupPartsSize;
  uint8_t modelCount;
  uint8_t boneCount;
  uint32_t noCollisionModels;
  // Held by client-side skeleton requests (main thread and renderer workers): DObjLockSkel.
  std::atomic<uint32_t> skelLock;
  // The skeleton state of the current frame, cleared together (DObjClearSkeleton).
  uint32_t animDoneBits[4];
  uint32_t rootFrameBones[4];
  uint32_t skelDoneBits[4];
  int skelStamp;
  dobj_anim_mat_t *boneMats;
  float radius;
  uint32_t hiddenParts[4];
  // Set at creation for the hit-volume traces: the bones they need while nothing is hidden or
  // switched off (without the limb solver's), and the farthest any bone box reaches from bone 0
  // in any pose whose local translations are all zero.
  uint32_t traceBones[4];
  float hitReach;
  int8_t localClientNum;
  uint8_t flags;
  uint16_t ikStateIndex;
  // A block of the server instance's memory tree: modelCount model pointers, then modelCount
  // attachment bytes (the instance bone each hangs from, 255 for none).
  XModel **models;
  dobj_archive_t archive;
};

// The shared duplicate-parts record of instances without duplicates (17 zero bytes), interned by
// the engine core at start-up and after each level reset (nothing before the strings exist).
extern uint16_t g_dobjEmptyDupParts;
void DObjInitEmptyDupParts();

void DObjCreate(DObj *obj, xanim_tree_t *tree, const dobj_model_entry_t *entries, int count, uint16_t ownerNum);
void DObjFree(DObj *obj);
void DObjClearSkeleton(DObj *obj);
void DObjArchive(DObj *obj);
void DObjUnarchive(DObj *obj);
void DObjGetCreateParams(const DObj *obj, int *count, xanim_tree_t **tree, uint16_t *ownerNum,
                         dobj_model_entry_t *entries);
const uint8_t *DObjAttachments(const DObj *obj);
bool DObjGetBoneIndex(const DObj *obj, uint16_t name, uint8_t *cache);
bool DObjGetModelBoneIndex(const DObj *obj, const char *modelName, uint16_t name, uint8_t *cache);
bool DObjGetRootModelBoneIndex(const DObj *obj, uint16_t name, uint8_t *index);
bool DObjFindModelWithBone(const DObj *obj, uint16_t name, int *modelIndex);
const char *DObjGetBoneName(const DObj *obj, int bone);
uint8_t DObjGetBoneParentLocal(const DObj *obj, int bone);
int DObjGetBoneChildren(const DObj *obj, int bone, int *children);
void DObjGetHierarchyBits(int bone, const DObj *obj, uint32_t *bits);
void DObjCompleteHierarchyBits(const DObj *obj, uint32_t *bits);
int DObjGetLodPartBits(const DObj *obj, const int *lods, uint32_t *bits);
void DObjSelectLods(const float *origin, const DObj *obj, float lodScale, int *lods);
void DObjGetBoneInfo(const DObj *obj, XModelBoneVolume **out);
void DObjGetBounds(const DObj *obj, float *mins, float *maxs);
void DObjGetRootModelBounds(const DObj *obj, float *mins, float *maxs);
bool DObjHasContents(const DObj *obj, int mask);
collision_geom_list_t *DObjGetModelCollision(const DObj *obj);
bool DObjHasDefaultModel(const DObj *obj);
void DObjGetBoneBaseMatrix(dobj_anim_mat_t *out, const DObj *obj, int bone);
void DObjPrintInfo(const DObj *obj);
void DObjPrintModelList(const dobj_model_entry_t *entries, int count);
// The instance trace of one model: the hidden set of the instance skips surfaces.
int XModelTraceLineAnimated(const DObj *obj, int modelIndex, int firstBone, trace_t *trace,
                            const dobj_anim_mat_t *skeleton, const float *start, const float *end, int contentmask);
void XModelAddCollBones(const DObj *obj, int modelIndex, int firstBone, int contentmask, uint32_t *boneSet);
// The box around the eight corners of every collision-surface box of the model, each turned by the
// axis; false (outputs untouched) without collision surfaces. Not the physics collision map's
// bounds (Phys_GetCollmapBounds).
bool XModelGetCollSurfBounds(const float (*axis)[3], float *mins, float *maxs, const XModel *model);

// Set every frame from com_animCheck.
extern uint8_t animCheckSwitch;
void XAnim_Init();
void XAnim_ResetInstanceState();
// Clears the per-level state blocks (inverse kinematics, animation records).
void XAnim_ClearLevelStateBlocks();

// ---- Models ----------------------------------------------------------------------------------

// File-data cache types of loose model data (animation records use 6).
constexpr int XMODEL_DATA_PIECES = 0;
constexpr int XMODEL_DATA_SURFS = 3;
constexpr int XMODEL_DATA_PARTS = 4;
constexpr int XMODEL_DATA_MODEL = 5;

// The permanent hunk, 32-byte aligned: what every caller hands the loaders.
void *XModelHunkAlloc(int size);
// The model from the asset database (waits; the database's default when missing).
XModel *XModelFindAsset(const char *name);
// The model from its loose files, cached by name; a missing one becomes a default model cached
// under the asked name.
XModel *XModelFindOrLoad(const char *name, xanim_alloc_t modelAlloc, xanim_alloc_t collAlloc);
// One of the two above by useFastFile.
XModel *XModelFind(const char *name);
// The loaded models' loose material places (and the shared default one), for a renderer restart
// to register again; nothing with fast files, whose materials a restart does not free.
void XModelLooseMaterialSlots(void (*visit)(struct material_t **slot, int imageTrack, void *ctx), void *ctx);
XModel *XModelReadFile(const char *name, xanim_alloc_t modelAlloc, xanim_alloc_t collAlloc);
void XModelCreateDefault(XModel *model);
// Groups the non-root bones of a hierarchy four by four for the skeleton (XModel::boneGroups)
// into groups (room for numBones - numRootBones) and returns the group count; 0 when a parent
// offset does not lead to an earlier bone (such a hierarchy is composed bone by bone).
int XModelGroupBones(int numBones, int numRootBones, const uint8_t *parentOffsets, const float *localOffsets,
                     XModelBoneGroup *groups);
bool XModelIsDefault(const XModel *model);
const char *XModelGetName(const XModel *model);
XModelParts *XModelPartsFindOrLoad(const char *name, XModel *model, xanim_alloc_t alloc);
bool XModelSurfsFindOrLoad(const char *name, XModel *model, xanim_alloc_t alloc, int expectedCount,
                           const char *modelName, XSurface **surfaces, uint32_t *partBits);
XModelPieces *XModelPiecesFindOrLoad(const char *name);
void XModelSurfsPrintConflict(const char *name, const char *modelName);
// Box of the LOD-0 vertices under the axis (rows); +/-FLT_MAX when there are none.
void XModelGetBounds(const XModel *model, const float (*axis)[3], float *mins, float *maxs);
void XSurfaceGetVertPositions(const XSurface *surface, float (*out)[3]);
// The collision tree of a rigid run, from the model allocator (built by the surface loader).
void XSurfaceBuildCollisionTree(int runIndex, XSurface *surface, xanim_alloc_t alloc);
// Called with the triangle's three vertices (the same array twice); false stops the walk.
typedef bool (*xsurface_visitor_t)(void *context, const GfxPackedVertex *const *verts,
                                   const GfxPackedVertex *const *same);
// Every triangle of the leaves the box reaches; false when the visitor stopped the walk or the
// node queue overflowed.
bool XSurfaceVisitTrianglesInBox(const XSurface *surface, int runIndex, const float *mins, const float *maxs,
                                 xsurface_visitor_t visitor, void *context);
// The "xmodel" release hook: frees the renderer objects of every surface of the model.
void XModelFreeSurfaceBuffers(XModel *model);

// The OR of the model's collision surfaces' contents.
int XModelGetContents(const XModel *model);
struct PhysPreset;
// The physics preset the model names, or null.
PhysPreset *XModelGetPhysPreset(const XModel *model);
// A segment in the model's bind space against its collision triangles whose contents meet the
// mask: a hit nearer than the trace's fraction lowers it. Returns the hit surface's bone, or -1.
int XModelTraceLine(const float *start, const float *end, const XModel *model, trace_t *trace, int contentmask);
// The same against a posed model: skeleton holds the matrices of the model's own bones; surfaces
// on bones hidden in the set (instance bone numbers from firstBone) are skipped.
int XModelTraceLineAnimated(const uint32_t *hiddenParts, const XModel *model, int firstBone, trace_t *trace,
                            const dobj_anim_mat_t *skeleton, const float *start, const float *end, int contentmask);
// ORs into the bone set the instance bones of the collision surfaces that meet the mask.
void XModelAddCollBones(const uint32_t *hiddenParts, const XModel *model, int firstBone, int contentmask,
                        uint32_t *boneSet);

// ---- Animations --------------------------------------------------------------------------------

// File-data cache type of loose animation records.
constexpr int XANIM_DATA_RECORD = 6;

// Reads "xanim/<name>" into a record from the allocator; null with the report on failure.
XAnimRecord *XAnimLoadFile(const char *name, xanim_alloc_t alloc);
// The record by name: the asset database with fast files, else the loose cache or file; a
// missing one becomes a default copy of "void" cached under the asked name.
XAnimRecord *XAnimFindData(const char *name, xanim_alloc_t alloc);
XAnimRecord *XAnimFindDataLoose(const char *name);
XAnimRecord *XAnimFindDataAsset(const char *name);
XAnimRecord *XAnimCloneParts(const XAnimRecord *record, xanim_alloc_t alloc);
// Decodes the record's key streams into its track tables (record->tracks) from the allocator;
// every maker of a record calls it once its streams are in place.
void XAnimBuildTrackTable(XAnimRecord *record, xanim_alloc_t alloc);
bool XAnimIsDefault(const XAnimRecord *record);

// Animation lists: entry 0 is the root; a blend node's children are a run of later entries. Their
// flags (XANIM_FLAG_*) are the animation-tree files' (script/script_public.h).

struct xanim_entry_t {
  uint16_t primitive;  // 1 for an animation record, 0 for a blend node
  uint16_t numAnims;
  uint16_t parent;
  union {
    XAnimRecord *parts;
    struct {
      uint16_t flags;
      uint16_t firstChild;
    } blend;
  };
};

struct xanim_list_t {
  const char *name;  // kept with debug names only
  uint32_t size;
  const char **debugNames;
  xanim_entry_t *entries;  // follow the header in the same block
};

void XAnimInit();
xanim_list_t *XAnimCreateAnims(const char *name, int size, xanim_alloc_t alloc);
void XAnimCreate(xanim_list_t *list, int index, const char *name);
void XAnimBlend(xanim_list_t *list, int index, const char *name, int firstChild, int count, uint16_t flags);
void XAnimSetupSyncNodes(xanim_list_t *list, int index);
const char *XAnimGetAnimDebugName(int index, const xanim_list_t *list);
bool XAnimIsLooping(const xanim_list_t *list, int index);
// Appends the times of the primitive's notetracks of that name to the script array on top of the
// server instance's value stack.
void XAnimGetNotetrackTimes(const xanim_list_t *list, int index, uint16_t name);
// Whether lists keep debug names (latched from developer by XAnimInit).
extern bool g_anim_debugNames;

// ---- Hit traces of instances ------------------------------------------------------------------
struct DObjTrace_s {
  float fraction;  // in: a hit must lie strictly before it
  int surfaceFlags;
  float normal[3];  // in the instance's model space
  uint16_t modelIndex;
  uint16_t partName;   // script string of the hit bone's name, 0 for none
  uint16_t partGroup;  // effective hit class (hit-volume traces)
  int localBoneIndex;  // within its model, 254 for none
};
// The radius of the instance's bounds around its origin.
float DObjGetRadius(const DObj *obj);
// The bones a hit-volume trace needs (closed under the hierarchy): qualifying volumes of models
// with collision, not hidden.
void DObjGetTraceBones(const DObj *obj, uint32_t *bones);
// A segment in model space against the hit volumes; priorities has one byte per hit class (0 never,
// 1 borrow the parent's, source's or attachment's class, 2 and up hit, higher wins).
void DObjTraceLine(DObj *obj, const float *start, const float *end, const uint8_t *priorities, DObjTrace_s *trace);
// Before the skeleton of set (from DObjGetTraceBones, after the bone controllers) is computed:
// true when no hit-volume trace of the segment can hit the instance as it will be posed, so the
// caller need not pose it; false when it may, or cannot tell. Samples the set's animations as
// the skeleton calculation would (that calculation then finds them done).
bool DObjHitVolumesOutOfReach(DObj *obj, const uint32_t *set, const float *start, const float *end);
// The bones of the collision surfaces meeting the mask, closed under the hierarchy.
void DObjGetSurfaceTraceBones(const DObj *obj, int contentsMask, uint32_t *bones);
// A segment in model space against the collision surfaces of every model.
void DObjTraceLineSurfaces(DObjTrace_s *trace, DObj *obj, const float *start, const float *end, int contentsMask);

// The registry of model instances.
#include "xanim/com_dobj.h"

// ---- Animation trees ---------------------------------------------------------------------------

// The playback state of one list for one instance (one block of the server memory tree).
struct xanim_tree_t {
  xanim_list_t *anims;
  uint16_t root;  // info node of entry 0, 0 without nodes
};

constexpr int XANIM_INFO_COUNT = 4096;
constexpr int XANIM_MAX_NOTETRACK_HITS = 512;
constexpr uint8_t XANIM_UNUSED_BONE = 127;

struct xanim_info_t {
  uint16_t notifyChild;
  int16_t notetrackIndex;  // -1: not computed for the current time
  uint16_t notifyName;
  uint16_t notifyType;
  uint16_t prevSibling;
  uint16_t nextSibling;
  uint16_t firstChild;
  uint16_t parent;
  uint16_t animIndex;
  uint16_t boneMap;  // primitives: 16-byte bone set, bone count, instance bone per record bone
  uint32_t serial;   // changes whenever the node is taken or freed: stale links are detectable
  uint16_t flags;    // the list entry's blend flags (0 for primitives)
  float time;
  float oldTime;
  int16_t cycle;
  int16_t oldCycle;
  float goalTime;
  float goalWeight;
  float weight;
  float rate;
  uint8_t weightSnapped;
};

struct xanim_notetrack_hit_t {
  const char *name;
  uint32_t notifyType;
  float fraction;
};

// The process-wide pool; node 0 heads the free list.
extern xanim_info_t g_xanimInfo[XANIM_INFO_COUNT];
void XAnimInitInfoPool();
int XAnimFreeInfoCount();
// Filled by the last update, in ascending fraction.
const xanim_notetrack_hit_t *XAnimGetNotetrackHits(int *count);

xanim_tree_t *XAnimAllocTree(xanim_list_t *anims);
void XAnimReleaseTree(xanim_tree_t *tree);
int XAnimSetGoalWeight(int anim, DObj *obj, float goalWeight, float goalTime, float rate, uint16_t notifyName,
                       uint16_t notifyType, bool restart);
int XAnimSetGoalWeightAndChildren(int anim, DObj *obj, float goalWeight, float goalTime, float rate,
                                  uint16_t notifyName, uint16_t notifyType, bool restart);
int XAnimSetGoalWeightExclusive(DObj *obj, int anim, uint16_t notifyName, bool restart);
void XAnimSetGoalWeightOne(DObj *obj, int anim);
int XAnimSetCompleteGoalWeight(int anim, DObj *obj);
void XAnimClearTreeGoalWeights(int anim, DObj *obj, float blendTime);
void XAnimClearChildGoalWeights(int anim, xanim_tree_t *tree);
void XAnimSetTime(xanim_tree_t *tree, int anim, float time);
float XAnimGetTime(const xanim_tree_t *tree, int anim);
float XAnimGetWeight(const xanim_tree_t *tree, int anim);
bool XAnimHasFinished(const xanim_tree_t *tree, int anim);
uint16_t XAnimFindInfo_r(const xanim_tree_t *tree, int anim, uint16_t node);
void XAnimUpdateTree(DObj *obj, float dt, int flags);
void XAnimUpdateWeightsOnly(DObj *obj, float dt);
int XAnimAdvanceTreeToNotify(DObj *obj, float dt, bool stopAtNotify);
void XAnimCloneAnimTree(xanim_tree_t *to, const xanim_tree_t *from);
void XAnimDisplay(const DObj *obj, const char *prefix, char *buffer, int size);
void XAnimPrintTree(const DObj *obj, const char *prefix);
uint16_t XAnimEnsureInfo(DObj *obj, int anim);
uint16_t XAnimCreateInfo(DObj *obj, int anim);
void XAnimFreeInfo(xanim_tree_t *tree, uint16_t node);
void XAnimRebuildBoneMaps(DObj *obj);

// ---- Pose arithmetic and bone matrices -----------------------------------------------------------

// 1 / sqrt(x): the bit-trick estimate and one Newton step, so every side computes the same poses.
float XAnimRsqrt(float x);
// Pose records are dobj_anim_mat_t used as accumulators (translation weight in transWeight); bones
// in skip are left alone.
void XAnimNormalize(int count, const uint32_t *skip, dobj_anim_mat_t *out);
void XAnimScaleToWeight(dobj_anim_mat_t *out, float weight, int count, const uint32_t *skip);
void XAnimAddWeighted(const dobj_anim_mat_t *from, float weight, int count, const uint32_t *skip,
                      dobj_anim_mat_t *into);
void XAnimApplyAdditive(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight, int count,
                        const uint32_t *skip);
// (pitch, yaw, roll) in degrees to the quaternion of those half angles' product.
void AnglesToQuatHalfAngle(const float *angles, float *quat);
// transWeight = 2 / |q|^2; a zero quaternion becomes (0, 0, 0, 1) with weight 2.
void DObjSetTransWeight(dobj_anim_mat_t *mat);
// Carries model-space points into the bone's frame: rows 0..2 the transposed axes, row 3 origin.
void AnimMatToInverseMatrix43(const dobj_anim_mat_t *mat, float (*out)[3]);
void DObjTransformPointToBone(const dobj_anim_mat_t *mat, const float *point, float *out);

// ---- Evaluation: local poses from the tree ----------------------------------------------------

constexpr int XANIM_CALC_BUFFER_MATS = 768;

// The fixed calculation buffer of one evaluation; it lives on the stack of DObjCalcAnim.
struct XAnimCalcBuffer {
  dobj_anim_mat_t mats[XANIM_CALC_BUFFER_MATS];
  uint32_t animated[4];  // bones some evaluated primitive drives
  uint32_t skip[4];      // bones not to touch
};

// Fills the local pose of every wanted bone not yet in animDoneBits.
void DObjCalcAnim(DObj *obj, const uint32_t *wanted);
// The subtree of an info node with a weight into out; clear overwrites instead of adding, inner
// is false only for the root call; used counts the buffer's records already taken. written gets
// the bones (4 words) whose records the subtree wrote; every other record of out keeps a zero
// rotation and a zero weight when clear, and is left as it was otherwise (translation aside).
void XAnimCalc(const DObj *obj, uint16_t node, float weight, bool clear, bool inner, XAnimCalcBuffer *buffer, int used,
               dobj_anim_mat_t *out, uint32_t *written);
// Adds one primitive node at its time with the weight; written gets the bones it drives.
void XAnimCalcLeaf(XAnimCalcBuffer *buffer, uint16_t node, const xanim_tree_t *tree, float weight, dobj_anim_mat_t *out,
                   uint32_t *written);
void XAnimClearBones(dobj_anim_mat_t *out, const DObj *obj, const XAnimCalcBuffer *buffer);
// The key k with frames[k] <= position < frames[k + 1] among lastKey + 1 ascending frames, and the
// fraction between them. The short form takes the coarse table (every 256th key and the last)
// with the full list when the key count is 65 or more (bigFrames non-null).
int XAnimFindKeyByte(const uint8_t *frames, float position, int lastKey, float *fraction);
int XAnimFindKeyShort(const uint16_t *frames, const uint16_t *bigFrames, float position, int lastKey, float *fraction);

// ---- Root motion -------------------------------------------------------------------------------

// Rotation about z as the (z, w) pair of a quaternion, total weight, translation.
struct xanim_delta_t {
  float rot[2];
  float weight;
  float trans[3];
};

// The delta part at a time, in key units (identity (0, 32767)).
void XAnimGetDeltaAt(const XAnimRecord *rec, float time, float *rot, float *trans);
// Adds the motion from time0 to time1 with a weight; the translation is turned into the frame at
// time0 (frame 0) or at time1 (frame 1). The record must have a delta part.
void XAnimCalcDeltaLeaf(const XAnimRecord *rec, xanim_delta_t *acc, float weight, float time0, float time1, int frame);
void XAnimCalcAbsDeltaLeaf(xanim_delta_t *acc, float time, const XAnimRecord *rec, float weight);
// The root pose of one list entry at a time, and its motion between two times; rotations divided
// to unit scale, (0, 1) and 0 without a delta part.
void XAnimGetAbsDelta(const xanim_list_t *list, int anim, float *rot, float *trans, float time);
void XAnimGetRelDelta(const xanim_list_t *list, int anim, float *rot, float *trans, float time0, float time1);
// The instance tree's motion over the current step (each node's oldTime to time).
void XAnimCalcRootDelta(const DObj *obj, float *trans, float *rot, bool useGoalWeights);
// The root pose the subtree of anim gives at the current times, by goal weights.
void XAnimCalcAbsDelta(const DObj *obj, int anim, float *trans, float *rot);

// ---- Skeletons: model-space bone matrices ------------------------------------------------------

// Computes every wanted bone not in skelDoneBits. The caller closes wanted under parents first and,
// on the client, holds the instance's skelLock.
void DObjCalcSkel(DObj *obj, const uint32_t *wanted);
// Bone controllers, between the hierarchy collection and DObjCalcSkel: each poses a wanted bone not
// yet posed and marks it so that animation leaves it alone.
void DObjSetBoneLocalPose(const float *angles, int bone, DObj *obj, const uint32_t *wanted, const float *translation);
void DObjSetBoneRootAngles(int bone, DObj *obj, const uint32_t *wanted, const float *angles);
void DObjWriteBoneLocalPose(int bone, DObj *obj, const float *translation, const float *angles);
// The base-pose skeleton of the bones in set into a caller array of 128 entries.
void DObjCalcBasePose(const uint32_t *set, dobj_anim_mat_t *out, const DObj *obj);
// The instance's spin lock around a client-side skeleton request.
void DObjLockSkel(DObj *obj);
void DObjUnlockSkel(DObj *obj);

// ---- Inverse kinematics of player instances ----------------------------------------------------

// Registers the settings and clears the state pool (once per process; the first IK call does it
// when start-up has not).
void IK_Init();
// Whether IK runs for the instance this frame (updates its state's blend channels).
bool IK_IsActiveForDObj(DObj *obj);
bool IK_IsOptimizationEnabled();
// The pass of the skeleton calculation for the first model: optimised on local poses before they
// are composed, plain on model-space entries after; calcBones the bones computed in this call.
void IK_CalcSkeleton(int entityNum, DObj *obj, int optimised, const uint32_t *calcBones);
// The same pass for a caller that IK_IsActiveForDObj has just answered true for in this calculation:
// the activity is not asked again.
void IK_CalcActiveSkeleton(int entityNum, DObj *obj, int optimised, const uint32_t *calcBones);
// Adds the chains from the end effectors to the first model's root (creates the state).
void IK_AddRequiredBones(uint32_t *bones, const DObj *obj);
// The entity's game time for every state of it (server game frame, client game frame).
void IK_SetEntityLastUseTime(int time, int entityNum);
float IK_GetPelvisOffset(DObj *obj, int entityNum);
// Forgets every state (level reset).
void IK_ClearStates();
// point = R point + translation, R from the entry's quaternion and weight.
void AnimMat_TransformPoint(const dobj_anim_mat_t *mat, const float *point, float *out);

// ---- what animated models call above them --------------------------------------------------------
// Entity flag bits that inverse kinematics and its imports test.
constexpr int IK_EF_CHANNEL10 = 0x4;
constexpr int IK_EF_CHANNEL11 = 0x8;
constexpr int IK_EF_TURRET_FIRING = 0x40;
constexpr int IK_EF_ON_TURRET = 0x300;
constexpr int IK_EF_IN_VEHICLE = 0x4000;
constexpr int IK_EF_NO_CHANNELS = 0x8000;
constexpr int IK_EF_VEHICLE_OFF = 0x10000;
constexpr int IK_EF_OFF = 0x20000;
constexpr int IK_EF_NOT_PLAYER = 0x40000;

// What animated models read of the two sides: the local player's entity, and what inverse
// kinematics asks of an entity (a server-side instance the server game's, a client-side one the
// client game's of local client 0). The host fills the table with constant entries
// (host/host_ik_imports.cpp), so it works with or without start-up.
struct weapon_def_t;
struct xanim_hooks_t {
  int (*localPlayerEntityNum)();  // the client game's local player entity, -1 without one
  bool (*ikIsPlayer)(bool serverSide, int entityNum);
  void (*ikGetEntityFlags)(bool serverSide, int entityNum, int *eFlags, int *trType);
  void (*ikGetEntityTransform)(bool serverSide, int entityNum, float *origin, float *yaw, float *viewAngles);
  void (*ikGetVelocity)(bool serverSide, int entityNum, float *velocity);
  bool (*ikIsOnGround)(bool serverSide, int entityNum);
  bool (*ikIsLocalViewPlayer)(bool serverSide, int entityNum);
  const weapon_def_t *(*ikGetWeaponDef)(bool serverSide, int entityNum);
  bool (*ikIsWeaponGrenade)(const weapon_def_t *def);
  bool (*ikIsOnTurret)(bool serverSide, int entityNum);
  bool (*ikIsTurretFiring)(bool serverSide, int entityNum);
  float (*ikGetLean)(bool serverSide, int entityNum);
  bool (*ikGetBoneAngles)(bool serverSide, int entityNum, float (*angles)[3]);
  // A box trace of the side's world for the ground (a server-side one sets up its pass entity).
  void (*ikTraceWorldBox)(bool serverSide, int entityNum, trace_t *trace, const float *start, const float *end,
                          const float *mins, const float *maxs, int contentmask);
  void (*ikDrawLine)(const float *start, const float *end, const float *color);
};
extern xanim_hooks_t xanim_hooks;
