#pragma once
// Physics.
#include "collision/collision_public.h"
#include "universal/universal_public.h"

void Phys_Init();
void XDoll_Frame(int msec);
// Advances the physics world to the time (dedicated servers, each game frame).
void Phys_RunToTime(int time);

struct XModel;
// Bounds of the eight corners of every collision brush's box of the model's physics collision map
// under the (already scaled) axis; 0 with the bounds left cleared when the model has no brushes.
int Phys_GetCollmapBounds(const float (*axis)[3], float *mins, float *maxs, const XModel *model);

struct PhysPreset;
struct phys_constraints_t;
struct collision_geom_list_t;
// The named preset or constraint set ("physic/%s" without fast files); null with the report when
// it cannot be found.
PhysPreset *Phys_FindOrLoadPreset(const char *name);
phys_constraints_t *Phys_FindOrLoadConstraints(const char *name);
// The collision map of a model: "phys_collmaps/%s.map" (physics 1) or "collmaps/%s.map"; null when absent.
collision_geom_list_t *Phys_LoadCollmap(const char *modelName, int physics);

// ---- collision-geometry visitors ----
// A visitor gathers the world's collision items (brushes and terrain-tree leaves) in a box, so that
// a caller traces many times against a short list instead of the whole world. It remembers the box
// and mask it was filled for and keeps its items while later boxes fit strictly inside.
struct visitor_base_t {
  virtual ~visitor_base_t() = default;
};

struct colgeom_visitor_t : visitor_base_t {
  vec3_t boundsMins = {1e38f, 1e38f, 1e38f};  // the empty box until the first fill
  vec3_t boundsMaxs = {-1e38f, -1e38f, -1e38f};
  int mask = 0;
  trace_thread_info_t *partitionCheck = nullptr;  // the filling thread's partition stamps
  int itemCount = 0;

  virtual void reset() {}
  virtual void hook() {}
  virtual void add_brush(const col_brush_t *brush) = 0;
  virtual void add_partition(const col_aabb_tree_t *leaf) = 0;
  // True when the items of the previous fill were kept, false when the visitor was refilled for the
  // box grown by expansion on both sides.
  virtual bool gather_in_box(const float *mins, const float *maxs, int contentMask, const float *expansion) = 0;

  // True when the box lies strictly inside the cached one and the mask is the cached mask.
  bool KeepsFill(const float *mins, const float *maxs, int contentMask) const;
};

// Fills a visitor with every collision item of the box that shares a bit with the mask, through
// its add operations; sets the visitor's cached box and mask first.
void Phys_GatherStaticGeometry(const float *mins, const float *maxs, colgeom_visitor_t *visitor, int contentMask);

template <int N>
struct colgeom_visitor_inlined_t final : colgeom_visitor_t {
  static constexpr int capacity = N;
  cm_collision_item_t items[N];

  // A brush reached through several leaves of one fill is kept once: the traces against the list
  // then test it once, and it takes one slot of the capacity.
  void add_brush(const col_brush_t *brush) override {
    for (int i = itemCount - 1; i >= 0; --i)
      if (items[i].item == brush) return;
    if (itemCount < N) items[itemCount++] = {1, brush};
  }
  void add_partition(const col_aabb_tree_t *leaf) override {
    if (itemCount < N) items[itemCount++] = {0, leaf};
  }
  bool gather_in_box(const float *mins, const float *maxs, int contentMask, const float *expansion) override;
  // Back to the constructed state: no items, the empty box, mask 0.
  void Construct() {
    for (int i = 0; i < 3; ++i) {
      boundsMins[i] = 1e38f;
      boundsMaxs[i] = -1e38f;
    }
    mask = 0;
    itemCount = 0;
  }
};
extern template struct colgeom_visitor_inlined_t<200>;
extern template struct colgeom_visitor_inlined_t<500>;

struct static_colgeom_visitor_t final : colgeom_visitor_t {
  static constexpr int capacity = 512;
  const col_aabb_tree_t *terrain[capacity];  // its count is itemCount
  int brushCount = 0;
  const col_brush_t *brushes[capacity];

  void reset() override {
    itemCount = 0;
    brushCount = 0;
  }
  void add_brush(const col_brush_t *brush) override;
  void add_partition(const col_aabb_tree_t *leaf) override {
    if (itemCount < capacity) terrain[itemCount++] = leaf;
  }
  bool gather_in_box(const float *mins, const float *maxs, int contentMask, const float *expansion) override;
};

// Drops one reference of a physics object of an object set; at zero its body leaves the world.
void Phys_ObjRelease(int objectSet, int object);

// ---- physics objects of game entities ----
// A body's flag that it has come to rest.
constexpr int PHYS_BODY_ASLEEP = 0x8;
// Creates a body at the position and orientation in the object set (the caller holds the physics
// step lock, then the physics-object lock); 0 on failure. A null preset is one built from the
// bounds (mins/maxs) and the surface type.
int Phys_ObjCreate(int objectSet, const float *position, const float *quat, const PhysPreset *preset, const float *mins,
                   const float *maxs, int surfaceType);
// The body's position and orientation for the current frame (under the physics-object lock).
void Phys_ObjGetInterpolatedState(int objectSet, int object, float *position, float *quat);
int Phys_ObjGetBodyFlags(int objectSet, int object);
// An impulse of the direction's length at the point.
void Phys_ObjAddImpulse(int objectSet, int object, const float *point, const float *impulse);
// Until the rigid-body world lands, bodies fall straight down at a fixed speed from their creation
// and fall asleep a fixed time after it, both chosen by tests; creation fails while failCreate is
// set. The physics time is the one Phys_RunToTime was last given.
struct phys_least_schedule_t {
  float fallSpeed;   // units per second
  int sleepAfterMs;  // -1 never
  bool failCreate;
};
void Phys_LeastSetSchedule(const phys_least_schedule_t &schedule);
// Bodies alive (for tests: released bodies leave the count).
int Phys_LeastBodyCount();
// Grows the box by the current position of every body of the object set.
void Phys_LeastGrowBoundsBySet(int objectSet, float *mins, float *maxs);

// ---- the client's physics step ----
// What the client's physics step did in one frame: the simulated milliseconds it advanced the world
// by and the bodies the world held. The client game clears them at each frame's start and keeps them
// in its performance histories.
struct phys_client_frame_counters_t {
  int steppedMsec;
  int bodyCount;
};
// The client's physics step of one frame: the world advances to the client game's physics time
// (time going back advances nothing).
void Phys_ClientFrame(int physicsTime);
void Phys_ClearClientFrameCounters();
phys_client_frame_counters_t Phys_GetClientFrameCounters();
// Client shutdown: the counters return to 0, the bounds to the empty box and the next step starts
// afresh, with no advance.
void Phys_ClientShutdown();
// The box around every position the client's bodies (object sets 1 and 2: client entities and
// posed model bodies, ragdolls) held at the steps since start or the last shutdown; the empty box
// (minimum 1e38, maximum -1e38 on each axis) before the first.
void Phys_GetClientBounds(float *mins, float *maxs);

// ---- ragdolls ----
// At most 32 ragdolls; a handle is a record's index + 1, 0 none.
constexpr int RAGDOLL_MAX = 32;
constexpr int RAGDOLL_MAX_LAUNCHES = 2;
enum ragdoll_state_t {
  RAGDOLL_IDLE = 0,
  RAGDOLL_WAITING = 1,  // for the model instance
  RAGDOLL_CAPTURING = 2,
  RAGDOLL_CREATING = 3,
  RAGDOLL_SIMULATING = 4,
  RAGDOLL_FROZEN = 5,
};
// The client game tells the ragdolls where an entity's model stands: the world position of its
// model instance's root bone, false while the entity has no instance.
struct ragdoll_client_hooks_t {
  bool (*rootPose)(int localClientNum, int entityNum, float *position);
  // The root bone's world orientation as a quaternion; may be left null (the body then starts
  // unturned).
  bool (*rootOrientation)(int localClientNum, int entityNum, float *quat);
};
void Ragdoll_SetClientHooks(const ragdoll_client_hooks_t *hooks);
void Ragdoll_RegisterDvars();
// Clears every record (start-up); Ragdoll_InitOnce only the first time in the process.
void Ragdoll_Init();
void Ragdoll_InitOnce();
// A ragdoll for the entity, or 0 with "Ragdoll allocation failed, out of ragdoll bodies (obj %d)\n"
// when all 32 are taken (also 0 while ragdoll_max_simulating are being created or simulated).
// restart: start again from the idle state; share: a live ragdoll of the entity takes one more
// reference instead.
int Ragdoll_Create(int localClientNum, int entityNum, int restart, int share);
// Drops one reference; the last switches the ragdoll off (frozen, then idle) and frees its record.
void Ragdoll_Release(int handle);
void Ragdoll_Update(int handle);
// From state 3 on, the root body's position into the point (true); otherwise the point stays.
bool Ragdoll_GetRootOrigin(int handle, float *point);
// Queues a launch of the vector, used as it is when unchanged is set, else divided by the mass;
// false when two are already pending.
bool Ragdoll_QueueLaunch(int handle, const float *vector, int unchanged);
int Ragdoll_QueuedLaunchCount(int handle);
void Ragdoll_SetState(int handle, int state);
// The state, -1 for a handle without a live record; and the reference count.
int Ragdoll_GetState(int handle);
int Ragdoll_RefCount(int handle);
// The frame's advance of every live ragdoll (nothing while ragdoll_enable is off or the game paused).
void Ragdoll_Frame(int msec);

// ---- writing body poses into a model instance's skeleton ----
// The bone matrices of one skeleton frame (translations relative to the client's view offset)
// with its bone sets, bone 0 in the top bit of the first word. A body's pose goes to a bone that
// is wanted and not yet in set, as the finished world pose of that bone, and the bone joins set;
// the animation then leaves it alone and poses its children from it.
struct dobj_anim_mat_t;
struct phys_skeleton_t {
  dobj_anim_mat_t *mats;
  int boneCount;
  const uint32_t *wanted;
  uint32_t *set;
  const float *viewOffset;
};
// One world pose into the bone when it is wanted and not yet set (its weight 2 / |q|^2, a zero
// quaternion the identity with weight 2); false when the bone was left alone.
bool Phys_WriteSkeletonBone(phys_skeleton_t *skeleton, int bone, const float *position, const float *quat);
// From state 3 on (the body made, simulating or frozen) the ragdoll's current poses; the least
// ragdoll's one body stands at bone 0.
void Ragdoll_WriteSkeleton(int handle, phys_skeleton_t *skeleton);

// ---- posed model bodies (breakable pieces) ----
// At most 16; a handle is a record's index + 1, 0 none.
constexpr int XDOLL_MAX = 16;
constexpr int XDOLL_MAX_BODIES = 58;
// The client game tells the posed bodies about its entities' model instances.
struct XModel;
struct xdoll_client_hooks_t {
  // The model of that number in the entity's model instance; null without the instance or model.
  const XModel *(*model)(int localClientNum, int entityNum, int modelNumber);
  // The instance's bone of that name within the model of that number, with its world position
  // and orientation; false when the bone is missing.
  bool (*boneWorldPose)(int localClientNum, int entityNum, int modelNumber, const char *boneName, int *bone,
                        float *position, float *quat);
};
void XDoll_SetClientHooks(const xdoll_client_hooks_t *hooks);
// A posed piece of the model of that number: one body per distinct bone named by the model's
// physics constraints ("parent" excepted), when one of the constraints' health windows holds the
// health; 0 otherwise or when all 16 are taken. The same piece value and entity share a record.
int XDoll_Create(int localClientNum, int entityNum, int modelNumber, int pieceValue, uint16_t name, int health);
// Makes and frees the joints between the bodies as the piece's health enters and leaves their
// windows; the least world joins no bodies, so the health changes nothing yet.
void XDoll_FreeConstraints(int handle, int health);
// Pushes every body with force x 0.001 as an impulse at the point.
void XDoll_ApplyForce(int handle, const float *force, const float *point);
// The number of the first model of the entity's model instance that has the bone (a script
// string), 0 when none has it or the name is 0.
int XDoll_FindModelWithBone(int localClientNum, int entityNum, uint16_t boneName);
// Releases every body and frees the record.
void XDoll_Free(int handle);
int XDoll_RefCount(int handle);
// The bodies holding a physics object.
int XDoll_BodyCount(int handle);
// Each body's stored pose into its bone (bones from 1 below the instance's bone count).
void XDoll_WriteBonePoses(int localClientNum, int handle, phys_skeleton_t *skeleton);
// Clears every record (start-up and tests).
void XDoll_Init();
