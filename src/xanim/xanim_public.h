#pragma once
// Animated models: animation lists and trees, model instances, loaders.
#include "universal/universal_public.h"

// Releases of loose-file records when the hunk drops them (data kinds 2, 4 and 6).
void XAnimClearList(void *list);
void XModelReleaseStrings(void *record);
void XAnimReleaseStrings(void *record);

// Animated model instances. The registry of the engine core owns the pool of these records; the
// animation system fills and frees them. The model and tree records belong to the animation system.
struct xmodel_t;
struct XAnimTree_s;

constexpr int DOBJ_MAX_SUBMODELS = 32;

// What DObjCreate clears and what is cached per instance between frames.
struct DObjCachedState {
  int boneMatrixFrame;
  uint32_t boneMatrixValid[4];
  uint32_t hidePartBits[4];
};

// What DObjCompactModelList keeps so that DObjRestoreModelList can rebuild the record.
struct DObjModelListSave {
  xmodel_t *models[DOBJ_MAX_SUBMODELS];
  uint8_t parentBones[DOBJ_MAX_SUBMODELS];
  uint32_t ignoreCollision;
  uint16_t numModels;
  uint8_t owner;
  uint8_t flags;
  uint32_t hidePartBits[4];
  XAnimTree_s *tree;
  uint16_t entnum;
  uint8_t saved;
};

struct DObj {
  DObjCachedState cached;
  XAnimTree_s *tree;
  uint16_t entnum;  // entity number + 1; 0 for none
  uint16_t numModels;
  uint8_t owner;  // local client number, 255 for a server instance
  uint8_t flags;  // DOBJ_FLAG_*
  xmodel_t *models[DOBJ_MAX_SUBMODELS];
  uint8_t parentBones[DOBJ_MAX_SUBMODELS];
  uint32_t ignoreCollision;
  DObjModelListSave save;
};

constexpr uint8_t DOBJ_FLAG_SERVER = 0x1;
constexpr uint8_t DOBJ_FLAG_LOCAL_PLAYER = 0x2;

// One model of an instance's model list with its attachment.
struct DObjModel_s {
  xmodel_t *model;
  uint16_t boneName;  // script string of the parent bone, 0 for the root
  bool ignoreCollision;
};

void DObjCreate(DObj *obj, DObjModel_s *modelList, uint16_t numModels, XAnimTree_s *tree, uint16_t entnum);
void DObjFree(DObj *obj);
void DObjCompactModelList(DObj *obj);
void DObjRestoreModelList(DObj *obj);
// Set every frame from com_animCheck.
extern uint8_t animCheckSwitch;
void XAnim_Init();
void XAnim_ResetInstanceState();
// Clears the per-level state blocks (inverse kinematics, animation records).
void XAnim_ClearLevelStateBlocks();

struct xmodel_t;
// The "xmodel" release hook: frees the renderer resources of every surface of the model.
void XModelReleaseSurfaces(xmodel_t *model);

// The loader's lookup of a model by name (fast-file or disk variant by useFastFile); null when the
// model cannot be found.
xmodel_t *modelLookupByName(const char *name);

struct trace_t;
// The model's contents mask: the OR of its collision surfaces' contents; 0 = not collidable.
int XModelGetContents(const xmodel_t *model);
// A line in the model's own frame against its collision surfaces whose contents meet the mask:
// a hit nearer than the trace's fraction lowers it and sets the normal (model frame). Returns the
// hit surface index, or -1 when nothing was hit.
int XModelTraceLine(const float *start, const float *end, const xmodel_t *model, trace_t *trace, int contentmask);

// ---- hit volumes of server instances, as the server's located traces use them ----
struct cmodel_collision_list_t;
struct DObjTrace_s {
  float fraction;
  int surfaceFlags;
  float normal[3];  // in the instance's frame
  uint16_t modelIndex;
  uint16_t partName;
  uint16_t partGroup;
  uint16_t boneIndex;  // 254 none
};
// The radius of the instance's bounds around its origin.
float DObjGetRadius(const DObj *obj);
// True when any model of the instance has contents in the mask.
bool DObjHasContents(const DObj *obj, int mask);
// The collision list of the first model, as the collision world's temporary model takes it; null
// when it has none or the instance has no models.
const cmodel_collision_list_t *DObjGetModelCollision(const DObj *obj);
// The 128-bit sets of bones whose hit volumes take part in traces.
void DObjGetTraceBones(const DObj *obj, uint32_t *bones);
void DObjGetTraceBonesRadius(const DObj *obj, int mask, uint32_t *bones);
// A segment in the instance's frame against its hit volumes; the result's fraction is lowered on a
// nearer hit.
void DObjTraceLine(DObj *obj, const float *start, const float *end, const uint8_t *priorityMap, DObjTrace_s *trace);
void DObjTraceLineRadius(DObjTrace_s *trace, DObj *obj, const float *start, const float *end, int mask);

// The registry of model instances.
#include "xanim/com_dobj.h"
