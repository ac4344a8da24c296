// Least form of the client's ragdolls until the rigid-body world and the ragdoll definitions land:
// the pool of 32 records with their handles and references, the six states and their changes, the
// queue of launches and the root position. A ragdoll has one body, at the model's root bone (bone 0,
// the model's origin), made in the least physics world (object set 2), which moves it only on the
// world's fixed schedule; no joints, no limbs, no world check, no speeds or pushes. Its pose goes
// into that bone of the model's skeleton; the other bones keep the animation's pose.
#include <cstring>

#include "physics/physics_public.h"

namespace {

constexpr int kObjectSet = 2;        // the ragdoll bodies' object set
constexpr int kWaitFrames = 4;       // frames a ragdoll waits for its model instance
constexpr int kStillMsec = 250;      // at rest this long: finished
constexpr float kFallenHeight = -1600.0f;

struct ragdoll_launch_t {
  vec3_t vector;
  int unchanged;
};

struct ragdoll_pose_t {
  vec3_t position;
  float quat[4];
};

struct ragdoll_t {
  int refCount;
  int def;
  int entityNum;
  int localClientNum;
  int state;
  int stateMsec;
  int stateFrames;
  int stillMsec;
  int bodyCount;
  int body;  // the root body's object, 0 none
  int curPose;
  ragdoll_pose_t poses[2];  // the root bone's pose in each pose buffer
  int launchCount;
  ragdoll_launch_t launches[RAGDOLL_MAX_LAUNCHES];
};

ragdoll_t g_ragdolls[RAGDOLL_MAX];
ragdoll_client_hooks_t g_hooks;
bool g_initialised;
// The client asks again every frame for each ragdoll entity the server sends: a full pool is
// reported once until a record frees, so that a flood of corpses cannot fill the log.
bool g_reportedFull;

const dvar_t *ragdoll_enable;
const dvar_t *ragdoll_max_life;
const dvar_t *ragdoll_max_simulating;

ragdoll_t *Record(int handle) { return handle >= 1 && handle <= RAGDOLL_MAX ? &g_ragdolls[handle - 1] : nullptr; }

int IntOf(const dvar_t *d, int fallback) { return d ? d->current.integer : fallback; }

int SimulatingCount() {
  int n = 0;
  for (const ragdoll_t &r : g_ragdolls)
    if (r.refCount > 0 && (r.state == RAGDOLL_CREATING || r.state == RAGDOLL_SIMULATING)) ++n;
  return n;
}

bool RootPose(const ragdoll_t &r, float *position) {
  return g_hooks.rootPose && g_hooks.rootPose(r.localClientNum, r.entityNum, position);
}

void RootOrientation(const ragdoll_t &r, float *quat) {
  if (!g_hooks.rootOrientation || !g_hooks.rootOrientation(r.localClientNum, r.entityNum, quat)) {
    quat[0] = quat[1] = quat[2] = 0.0f;
    quat[3] = 1.0f;
  }
}

void ReleaseBodies(ragdoll_t &r) {
  if (r.body) Phys_ObjRelease(kObjectSet, r.body);
  r.body = 0;
}

// The body at the current pose. It is given no speed: the least world has neither gravity nor
// contacts, so a body sent moving would slide through the world until it froze.
bool CreateBodies(ragdoll_t &r) {
  const float zero[3] = {};
  const ragdoll_pose_t &pose = r.poses[r.curPose];
  r.body = Phys_ObjCreate(kObjectSet, pose.position, pose.quat, nullptr, zero, zero, 0);
  if (!r.body) {
    Com_PrintWarning(CON_CHANNEL_CLIENT, "Ragdoll: Failed to create rigid body\n");
    return false;
  }
  r.bodyCount = 1;
  return true;
}

void Capture(ragdoll_t &r) {
  r.curPose ^= 1;
  ragdoll_pose_t &pose = r.poses[r.curPose];
  if (RootPose(r, pose.position)) RootOrientation(r, pose.quat);
  else pose = r.poses[r.curPose ^ 1];
}

void WritePose(ragdoll_t &r) {
  if (!r.body) return;
  ragdoll_pose_t &pose = r.poses[r.curPose];
  Phys_ObjGetInterpolatedState(kObjectSet, r.body, pose.position, pose.quat);
}

// The queue empties each simulated frame. The pushes wait for the rigid-body world: in the least
// one a pushed body would never stop.
void ApplyLaunches(ragdoll_t &r) { r.launchCount = 0; }

bool Finished(ragdoll_t &r, int msec) {
  if (!r.body) return true;
  float position[3], quat[4];
  Phys_ObjGetInterpolatedState(kObjectSet, r.body, position, quat);
  if (position[2] < kFallenHeight) return true;
  if (r.stateMsec > IntOf(ragdoll_max_life, 9000)) return true;
  if (Phys_ObjGetBodyFlags(kObjectSet, r.body) & PHYS_BODY_ASLEEP) {
    r.stillMsec += msec;
    return r.stillMsec > kStillMsec;
  }
  r.stillMsec = 0;
  return false;
}

void SetState(ragdoll_t &r, int state);

// Enter: false when the state was refused (the record's state is left as it is).
bool Enter(ragdoll_t &r, int from) {
  switch (r.state) {
    case RAGDOLL_IDLE: {
      ReleaseBodies(r);
      const int refs = r.refCount, def = r.def;
      r = ragdoll_t{};
      r.refCount = refs;
      r.def = def;
      return true;
    }
    case RAGDOLL_CREATING:
      if (!CreateBodies(r)) {
        SetState(r, RAGDOLL_IDLE);
        return true;
      }
      SetState(r, RAGDOLL_SIMULATING);
      return true;
    case RAGDOLL_SIMULATING:
      // Counted without this one, which already sits in its new state.
      if (SimulatingCount() - 1 >= IntOf(ragdoll_max_simulating, 16)) {
        SetState(r, RAGDOLL_FROZEN);
        return true;
      }
      return true;
    case RAGDOLL_FROZEN:
      if (from == RAGDOLL_CREATING || from == RAGDOLL_SIMULATING) WritePose(r);
      ReleaseBodies(r);
      return true;
    default:
      return true;
  }
}

bool Exit(ragdoll_t &r, int to) {
  switch (r.state) {
    case RAGDOLL_IDLE:
      r.bodyCount = 0;
      return true;
    case RAGDOLL_WAITING:
      // Leaving for a pose capture needs the model's root.
      if (to != RAGDOLL_IDLE) {
        vec3_t root;
        return RootPose(r, root);
      }
      return true;
    case RAGDOLL_FROZEN:
      if (to == RAGDOLL_IDLE || to == RAGDOLL_WAITING) return true;
      {
        vec3_t root;
        if (!RootPose(r, root) || SimulatingCount() >= IntOf(ragdoll_max_simulating, 16)) return false;
        return CreateBodies(r);
      }
    default:
      return true;
  }
}

void Update(ragdoll_t &r, int msec) {
  switch (r.state) {
    case RAGDOLL_WAITING: {
      if (r.stateFrames >= kWaitFrames) {
        Com_PrintWarning(CON_CHANNEL_CLIENT, "Ragdoll activation timed out waiting for dobj 0x%x\n", 0u);
        SetState(r, RAGDOLL_IDLE);
        return;
      }
      vec3_t root;
      if (RootPose(r, root)) SetState(r, RAGDOLL_CAPTURING);
      return;
    }
    case RAGDOLL_CAPTURING:
      if (r.stateFrames == 0) {
        Capture(r);
        return;
      }
      Capture(r);
      SetState(r, RAGDOLL_CREATING);
      return;
    case RAGDOLL_SIMULATING:
      if (Finished(r, msec)) {
        SetState(r, RAGDOLL_FROZEN);
        return;
      }
      WritePose(r);
      ApplyLaunches(r);
      return;
    default:
      return;
  }
}

void SetState(ragdoll_t &r, int state) {
  const int old = r.state;
  if (!Exit(r, state)) return;
  r.state = state;
  const int stillSet = r.stillMsec;
  r.stateMsec = 0;
  r.stateFrames = 0;
  r.stillMsec = 0;
  if (!Enter(r, old) && r.state == state) {
    r.state = old;
    r.stillMsec = stillSet;
    return;
  }
  if (state == RAGDOLL_WAITING && r.state == RAGDOLL_WAITING) Update(r, 0);
}

}  // namespace

void Ragdoll_RegisterDvars() {
  ragdoll_enable = Dvar_RegisterBool("ragdoll_enable", true, DVAR_NOFLAG, "Turn on ragdoll death animations");
  Dvar_RegisterInt("ragdoll_debug", 0, 0, 2147483647, DVAR_CHEAT, "Draw ragdoll debug info (bitflags)");
  Dvar_RegisterInt("ragdoll_fps", 20, 0, 100, DVAR_CHEAT, "Ragdoll update frames per second");
  ragdoll_max_life =
      Dvar_RegisterInt("ragdoll_max_life", 9000, 0, 2147483647, DVAR_CHEAT, "Max lifetime of a ragdoll system in msec");
  ragdoll_max_simulating = Dvar_RegisterInt("ragdoll_max_simulating", 16, 0, 32, DVAR_ARCHIVE,
                                            "Max number of simultaneous active ragdolls");
  Dvar_RegisterFloat("ragdoll_explode_force", 18000.0f, 0.0f, 60000.0f, DVAR_CHEAT,
                     "Explosive force applied to ragdolls");
  Dvar_RegisterFloat("ragdoll_explode_upbias", 0.8f, 0.0f, 2.0f, DVAR_CHEAT,
                     "Upwards bias applied to ragdoll explosion effects");
  Dvar_RegisterFloat("ragdoll_bullet_force", 500.0f, 0.0f, 10000.0f, DVAR_CHEAT, "Bullet force applied to ragdolls");
  Dvar_RegisterFloat("ragdoll_bullet_upbias", 0.5f, 0.0f, 10000.0f, DVAR_CHEAT,
                     "Upward bias applied to ragdoll bullet effects");
  Dvar_RegisterInt("ragdoll_baselerp_time", 1000, 100, 6000, DVAR_CHEAT,
                   "Default time ragdoll baselerp bones take to reach the base pose");
  Dvar_RegisterInt("ragdoll_jointlerp_time", 3000, 100, 6000, DVAR_CHEAT,
                   "Default time taken to lerp down ragdoll joint friction");
  Dvar_RegisterFloat("ragdoll_rotvel_scale", 1.0f, 0.0f, 2000.0f, DVAR_CHEAT,
                     "Ragdoll rotational velocity estimate scale");
  Dvar_RegisterFloat("ragdoll_jitter_scale", 1.0f, 0.0f, 10.0f, DVAR_CHEAT,
                     "Scale up or down the effect of physics jitter on ragdolls");
  Dvar_RegisterFloat("ragdoll_self_collision_scale", 1.2f, 0.1f, 10.0f, DVAR_CHEAT,
                     "Scale the size of the collision capsules used to prevent ragdoll limbs from interpenetrating");
  Dvar_RegisterBool("ragdoll_dump_anims", false, DVAR_NOFLAG, "Dump animation data when ragdoll fails");
}

void Ragdoll_Init() {
  for (ragdoll_t &r : g_ragdolls) {
    ReleaseBodies(r);
    r = ragdoll_t{};
  }
  g_initialised = true;
  g_reportedFull = false;
}

void Ragdoll_InitOnce() {
  if (!g_initialised) Ragdoll_Init();
}

void Ragdoll_SetClientHooks(const ragdoll_client_hooks_t *hooks) { g_hooks = hooks ? *hooks : ragdoll_client_hooks_t{}; }

int Ragdoll_Create(int localClientNum, int entityNum, int restart, int share) {
  if (SimulatingCount() >= IntOf(ragdoll_max_simulating, 16)) return 0;
  int index = -1;
  if (share)
    for (int i = 0; i < RAGDOLL_MAX && index < 0; ++i)
      if (g_ragdolls[i].refCount > 0 && g_ragdolls[i].entityNum == entityNum &&
          g_ragdolls[i].localClientNum == localClientNum)
        index = i;
  if (index >= 0) {
    ++g_ragdolls[index].refCount;
  } else {
    for (int i = 0; i < RAGDOLL_MAX && index < 0; ++i)
      if (g_ragdolls[i].refCount == 0) index = i;
    if (index < 0) {
      if (!g_reportedFull)
        Com_Printf(CON_CHANNEL_PHYSICS, "Ragdoll allocation failed, out of ragdoll bodies (obj %d)\n", entityNum);
      g_reportedFull = true;
      return 0;
    }
    ragdoll_t &r = g_ragdolls[index];
    ReleaseBodies(r);
    r = ragdoll_t{};
    r.refCount = 1;
  }
  ragdoll_t &r = g_ragdolls[index];
  if (restart) SetState(r, RAGDOLL_IDLE);
  if (r.state == RAGDOLL_IDLE) {
    r.entityNum = entityNum;
    r.def = 1;
    r.localClientNum = localClientNum;
    SetState(r, RAGDOLL_WAITING);
  }
  return index + 1;
}

void Ragdoll_Release(int handle) {
  ragdoll_t *r = Record(handle);
  if (!r || r->refCount <= 0) return;
  if (--r->refCount > 0) return;
  g_reportedFull = false;
  SetState(*r, RAGDOLL_FROZEN);
  SetState(*r, RAGDOLL_IDLE);
}

void Ragdoll_Update(int handle) {
  ragdoll_t *r = Record(handle);
  if (!r || r->refCount <= 0 || r->state < RAGDOLL_CAPTURING) return;
  // The root is the one bone the least ragdoll resolves; nothing to look up again.
}

bool Ragdoll_GetRootOrigin(int handle, float *point) {
  const ragdoll_t *r = Record(handle);
  if (!r || r->refCount <= 0 || r->state < RAGDOLL_CREATING) return false;
  std::memcpy(point, r->poses[r->curPose].position, sizeof(vec3_t));
  return true;
}

void Ragdoll_WriteSkeleton(int handle, phys_skeleton_t *skeleton) {
  const ragdoll_t *r = Record(handle);
  if (!r || r->refCount <= 0 || r->state < RAGDOLL_CREATING) return;
  const ragdoll_pose_t &pose = r->poses[r->curPose];
  Phys_WriteSkeletonBone(skeleton, 0, pose.position, pose.quat);
}

bool Ragdoll_QueueLaunch(int handle, const float *vector, int unchanged) {
  ragdoll_t *r = Record(handle);
  if (!r || r->refCount <= 0 || r->launchCount >= RAGDOLL_MAX_LAUNCHES) return false;
  ragdoll_launch_t &l = r->launches[r->launchCount++];
  std::memcpy(l.vector, vector, sizeof(l.vector));
  l.unchanged = unchanged;
  return true;
}

int Ragdoll_QueuedLaunchCount(int handle) {
  const ragdoll_t *r = Record(handle);
  return r && r->refCount > 0 ? r->launchCount : 0;
}

void Ragdoll_SetState(int handle, int state) {
  ragdoll_t *r = Record(handle);
  if (r && r->refCount > 0 && state >= RAGDOLL_IDLE && state <= RAGDOLL_FROZEN) SetState(*r, state);
}

int Ragdoll_GetState(int handle) {
  const ragdoll_t *r = Record(handle);
  return r && r->refCount > 0 ? r->state : -1;
}

int Ragdoll_RefCount(int handle) {
  const ragdoll_t *r = Record(handle);
  return r ? r->refCount : 0;
}

void Ragdoll_Frame(int msec) {
  if (!g_initialised || !ragdoll_enable || !ragdoll_enable->current.enabled) return;
  const dvar_t *paused = Dvar_FindVar("cl_paused");
  if (paused && paused->current.integer) return;
  for (ragdoll_t &r : g_ragdolls) {
    if (r.refCount <= 0) continue;
    // Every state change runs the new state's update in the same frame; six states bound the chain.
    for (int pass = 0; pass <= RAGDOLL_FROZEN; ++pass) {
      const int before = r.state;
      Update(r, msec);
      if (r.state == before) break;
    }
    // Held at the int's end: a frozen ragdoll stays for as long as its corpse, and long frames (a
    // time scale) reach the int's end in hours.
    r.stateMsec = HeldInt(int64_t{r.stateMsec} + msec);
    ++r.stateFrames;
  }
}
