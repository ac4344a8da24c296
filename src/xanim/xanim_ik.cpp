// Inverse kinematics: the settings, the state pool, the blend channels and the entry points the
// skeleton calculation and the game frames call.
#include "xanim/xanim_ik.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script/script_public.h"

ik_dvars_t ik_dvars;
ik_state_t g_ikStates[IK_STATE_COUNT];

const int8_t g_ikParents[IK_BONE_COUNT] = {-1, 0, 1, 2, 3, 4, 5, 4, 7, 8, 9, 4, 11, 12, 13, 1, 15, 16, 1, 18, 19, 14};
const uint8_t g_ikLimbChains[IK_LIMB_COUNT][4] = {
    {IK_WRIST_LE, IK_ELBOW_LE, IK_SHOULDER_LE, IK_CLAVICLE_LE},
    {IK_WRIST_RI, IK_ELBOW_RI, IK_SHOULDER_RI, IK_CLAVICLE_RI},
    {IK_ANKLE_LE, IK_KNEE_LE, IK_HIP_LE, IK_MAINROOT},
    {IK_ANKLE_RI, IK_KNEE_RI, IK_HIP_RI, IK_MAINROOT},
};

namespace {

const char *const kBoneNames[IK_BONE_COUNT] = {
    "tag_origin",    "j_mainroot",    "j_spinelower",  "j_spineupper",    "j_spine4",   "j_neck",
    "j_head",        "j_clavicle_le", "j_shoulder_le", "j_elbow_le",      "j_wrist_le", "j_clavicle_ri",
    "j_shoulder_ri", "j_elbow_ri",    "j_wrist_ri",    "j_hip_le",        "j_knee_le",  "j_ankle_le",
    "j_hip_ri",      "j_knee_ri",     "j_ankle_ri",    "tag_weapon_right"};
const uint8_t kEndEffectors[] = {IK_HEAD, IK_WRIST_LE, IK_WEAPON_RIGHT, IK_ANKLE_LE, IK_ANKLE_RI};
const float kBlendTimes[IK_CHANNEL_COUNT] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f,
                                             0.0f, 0.1f, 0.2f, 0.3f, 0.3f, 0.0f, 0.3f};

bool g_ikInitialised;
std::atomic<bool> g_ikTablesReady{false};

// The states of each entity number as a list (index + 1, 0 ends it), kept under the IK lock by the
// state creation, so that the per-frame time hand-over visits an entity's own states only.
constexpr int kIndexedEntities = 1024;
uint16_t g_ikEntityFirst[kIndexedEntities];
uint16_t g_ikEntityNext[IK_STATE_COUNT];

void ClearEntityIndex() {
  memset(g_ikEntityFirst, 0, sizeof(g_ikEntityFirst));
  memset(g_ikEntityNext, 0, sizeof(g_ikEntityNext));
}

bool Indexed(int entityNum) { return entityNum >= 0 && entityNum < kIndexedEntities; }

// Drops the slot from its entity's list; a slot that was never listed is left as it is.
void UnlinkState(int slot, int entityNum) {
  if (!Indexed(entityNum)) return;
  for (uint16_t *link = &g_ikEntityFirst[entityNum]; *link; link = &g_ikEntityNext[*link - 1])
    if (*link - 1 == slot) {
      *link = g_ikEntityNext[slot];
      g_ikEntityNext[slot] = 0;
      return;
    }
}

void LinkState(int slot, int entityNum) {
  if (!Indexed(entityNum)) return;
  g_ikEntityNext[slot] = g_ikEntityFirst[entityNum];
  g_ikEntityFirst[entityNum] = static_cast<uint16_t>(slot + 1);
}

void IK_Print(const char *fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s", text);
}

bool Enabled(const dvar_t *dvar) { return dvar && dvar->current.enabled; }

bool IKEnabled() { return Enabled(ik_dvars.enable); }

void EnsureInit() {
  if (!g_ikTablesReady.load(std::memory_order_acquire)) IK_Init();
}

// The instance's entity number from its owner, -1 for none.
int EntityNumber(const DObj *obj) { return static_cast<int>(obj->ownerNum) - 1; }

void MapBones(ik_state_t *state, const DObj *obj) {
  memset(state->ikBonePlus1, 0, sizeof(state->ikBonePlus1));
  state->valid = 0;
  if (!obj->modelCount || !Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) return;
  const int firstModelBones = obj->models[0]->numBones;
  for (int i = 0; i < IK_BONE_COUNT; ++i) {
    const uint16_t name = Scr_FindString(kBoneNames[i], SCRIPTINSTANCE_SERVER);
    uint8_t bone = BONE_INDEX_UNSET;
    if (!name || !DObjGetBoneIndex(obj, name, &bone) || bone >= firstModelBones) return;
    state->dobjBone[i] = bone;
    state->ikBonePlus1[bone] = static_cast<uint8_t>(i + 1);
  }
  state->valid = 1;
  const XModel *model = obj->models[0];
  state->underIKBone = 0;
  for (int i = 0; i < IK_BONE_COUNT; ++i) {
    const int bone = state->dobjBone[i];
    if (bone >= model->numRootBones && state->ikBonePlus1[bone - model->parentOffsets[bone - model->numRootBones]])
      state->underIKBone |= 1u << i;
  }
  memset(state->requiredBones, 0, sizeof(state->requiredBones));
  for (uint8_t effector : kEndEffectors)
    for (int bone = state->dobjBone[effector];; bone -= model->parentOffsets[bone - model->numRootBones]) {
      state->requiredBones[bone >> 5] |= 0x80000000u >> (bone & 31);
      if (bone < model->numRootBones) break;
    }
}

// The channels whose own condition holds after the common rules, bit c for channel c. A channel
// the common rules rule out is not asked its own condition.
uint32_t ActiveChannels(const ik_state_t *state, int eFlags) {
  // Channels 3, 4, 7, 9, 10 and 11 follow their own conditions alone.
  constexpr uint32_t kAll = (1u << IK_CHANNEL_COUNT) - 1;
  constexpr uint32_t kCommon = kAll & ~((1u << 3) | (1u << 4) | (1u << 7) | (1u << 9) | (1u << 10) | (1u << 11));
  uint32_t possible = kAll;
  if ((eFlags & IK_EF_OFF) || (eFlags & (IK_EF_IN_VEHICLE | IK_EF_VEHICLE_OFF)) == 0x14000 ||
      (eFlags & IK_EF_NO_CHANNELS))
    possible &= ~kCommon;
  else if (eFlags & IK_EF_ON_TURRET) possible &= ~kCommon | (1u << 1) | (1u << 8);
  else if (eFlags & IK_EF_CHANNEL11) possible &= ~kCommon | (1u << 12);
  const int entityNum = state->entityNum;
  const bool server = state->serverSide;
  const auto can = [possible](int channel) { return (possible >> channel) & 1; };
  uint32_t active = 0;
  const auto set = [&active](int channel, bool on) { active |= static_cast<uint32_t>(on) << channel; };
  if (can(0)) set(0, Enabled(ik_dvars.pelvisTest));
  if (can(1))
    set(1, IKImport_TerrainEnabled(entityNum) &&
               ((eFlags & IK_EF_ON_TURRET) || !IKImport_IsLocalViewPlayer(server, entityNum)));
  if (Enabled(ik_dvars.handTest)) active |= possible & ((1u << 2) | (1u << 3) | (1u << 4));
  if (can(5)) {
    const weapon_def_t *def = IKImport_GetWeaponDef(server, entityNum);
    set(5, !def || !IKImport_IsWeaponGrenade(def));
  }
  active |= possible & (1u << 6);
  set(7, (eFlags & IK_EF_IN_VEHICLE) && !(eFlags & IK_EF_VEHICLE_OFF));
  if (can(8)) set(8, (eFlags & IK_EF_ON_TURRET) && IKImport_IsTurretFiring(server, entityNum));
  set(9, (eFlags & IK_EF_ON_TURRET) != 0);
  set(10, (eFlags & IK_EF_CHANNEL10) != 0);
  set(11, (eFlags & IK_EF_CHANNEL11) != 0);
  if (can(12)) set(12, entityNum < 64);
  if (can(13)) set(13, state->lastMovingTime < state->time - 200 && state->lastStillTime > state->lastMovingTime);
  return active;
}

// One channel's step towards on or off over its blend time.
float UpdateChannel(ik_channel_t &ch, int time, bool active, float blend) {
  if (ch.lastTime == time) return ch.weight;
  float dt = (time - ch.lastTime) * 0.001f;
  if (dt < 0) dt = 0;
  ch.lastTime = time;
  if (dt > 1) ch.weight = 0;
  ch.active = active;
  if (blend == 0) {
    ch.weight = active ? 1.0f : 0.0f;
  } else {
    const float step = dt / blend;
    float w = active ? ch.weight + step : ch.weight - step;
    if (w < 0) w = 0;
    if (w > 1) w = 1;
    ch.weight = w;
  }
  return ch.weight;
}

}  // namespace

void IK_Init() {
  Sys_EnterCriticalSection(CRITSECT_IK);
  // The settings once per registry: a process whose registry was emptied (the tests' set-ups) gets
  // them again at its next start, where the tables stay as they are.
  if (!ik_dvars.enable) {
    constexpr uint16_t kFlags = DVAR_CHEAT | DVAR_EXTERNAL;
    ik_dvars.enable = Dvar_RegisterBool("ik_enable", true, kFlags, "Turn on/off IK");
    ik_dvars.optimization = Dvar_RegisterBool("ik_optimization", true, kFlags, "Turn on/off IK optimizations");
    ik_dvars.debug = Dvar_RegisterInt("ik_debug", 0, 0, 2, kFlags, "Set to one of the IK debug values in ik_types");
    ik_dvars.pelvisTest = Dvar_RegisterBool("ik_pelvis_test", false, kFlags, "Turn on/off IK pelvis test");
    ik_dvars.footTest = Dvar_RegisterBool("ik_foot_test", false, kFlags, "Turn on/off IK foot test");
    ik_dvars.handTest = Dvar_RegisterBool("ik_hand_test", false, kFlags, "Turn on/off IK hand test");
    ik_dvars.leftHandLerpTest =
        Dvar_RegisterBool("ik_left_hand_lerp_test", false, kFlags, "Turn on/off left-hand lerp test");
    ik_dvars.rightHandLerpTest =
        Dvar_RegisterBool("ik_right_hand_lerp_test", false, kFlags, "Turn on/off right-hand lerp test");
    ik_dvars.enablePlayerHand = Dvar_RegisterBool("ik_enable_player_hand", false, kFlags, "Turn on/off player hand IK");
    ik_dvars.enablePlayerTerrain =
        Dvar_RegisterBool("ik_enable_player_terrain", true, kFlags, "Turn on/off player terrain IK");
    ik_dvars.enableAiHand = Dvar_RegisterBool("ik_enable_ai_hand", false, kFlags, "Turn on/off AI hand IK");
    ik_dvars.enableAiTerrain = Dvar_RegisterBool("ik_enable_ai_terrain", true, kFlags, "Turn on/off AI terrain IK");
  }
  if (!g_ikInitialised) {
    memset(g_ikStates, 0, sizeof(g_ikStates));
    ClearEntityIndex();
    // Bone names are not interned here: a model's bones are already script strings, so a lookup
    // by text finds exactly the bones a model has, and strings made at start-up would take ids
    // before the game's constant strings.
    g_ikInitialised = true;
    g_ikTablesReady.store(true, std::memory_order_release);
  }
  Sys_LeaveCriticalSection(CRITSECT_IK);
}

void IK_ClearStates() {
  Sys_EnterCriticalSection(CRITSECT_IK);
  memset(g_ikStates, 0, sizeof(g_ikStates));
  ClearEntityIndex();
  Sys_LeaveCriticalSection(CRITSECT_IK);
}

bool IK_IsOptimizationEnabled() { return Enabled(ik_dvars.optimization); }

ik_state_t *IK_FindState(DObj *obj, int entityNum) {
  if (obj->ikStateIndex) {
    if (obj->ikStateIndex <= IK_STATE_COUNT) {
      ik_state_t *state = &g_ikStates[obj->ikStateIndex - 1];
      if (state->dobj == obj) return state;
    }
    IK_Print("IKImport_GetDObjIKStateIndex() failed (entityNum = %i)\n", entityNum);
    obj->ikStateIndex = 0;
  }
  const int key = obj->localClientNum;
  const uint8_t serverSide = IKImport_IsServerSide(obj) ? 1 : 0;
  CriticalSectionGuard lock(CRITSECT_IK);
  for (int i = 0; i < IK_STATE_COUNT; ++i) {
    ik_state_t *state = &g_ikStates[i];
    if (!state->inUse || state->clientKey != key) continue;
    if (entityNum < 1023 && state->entityNum != entityNum) continue;
    if (state->dobj != obj) {
      if (entityNum >= 1023 || state->serverSide != serverSide) continue;
      state->dobj = obj;
      MapBones(state, obj);
    }
    obj->ikStateIndex = static_cast<uint16_t>(i + 1);
    return state;
  }
  return nullptr;
}

ik_state_t *IK_AllocState(DObj *obj, int entityNum) {
  CriticalSectionGuard lock(CRITSECT_IK);
  ik_state_t *state = nullptr;
  for (ik_state_t &s : g_ikStates)
    if (!s.inUse) {
      state = &s;
      break;
    }
  if (!state) {
    state = &g_ikStates[0];
    for (ik_state_t &s : g_ikStates)
      if (s.frameNum < state->frameNum) state = &s;
    ++state->frameNum;
  }
  // The instance that had this state keeps a stale index: its next lookup reports it.
  const int slot = static_cast<int>(state - g_ikStates);
  if (state->inUse) UnlinkState(slot, state->entityNum);
  LinkState(slot, entityNum);
  const int frameNum = state->frameNum;
  memset(state, 0, sizeof(*state));
  state->frameNum = frameNum;
  state->inUse = 1;
  state->entityNum = entityNum;
  state->dobj = obj;
  state->serverSide = IKImport_IsServerSide(obj) ? 1 : 0;
  state->clientKey = obj->localClientNum;
  MapBones(state, obj);
  obj->ikStateIndex = static_cast<uint16_t>(state - g_ikStates + 1);
  return state;
}

void IK_UpdateChannels(ik_state_t *state) {
  // Already stepped at this time (the skeleton calculation asks more than once per frame): every
  // weight stays as it is, so the entity's flags need not be read again. A new state has every
  // channel at time 0 and weight 0, as its record says.
  if (state->channelsTime == state->time) {
    state->needed = state->channelsAny;
    return;
  }
  int eFlags = 0, trType = 0;
  IKImport_GetEntityFlags(state->serverSide, state->entityNum, &eFlags, &trType);
  // Trajectory kinds 10 to 12 fade everything out quickly.
  const bool fading = trType >= 10 && trType <= 12;
  const uint32_t active = IKEnabled() && !fading ? ActiveChannels(state, eFlags) : 0;
  bool any = false;
  for (int c = 0; c < IK_CHANNEL_COUNT; ++c)
    any |= UpdateChannel(state->channels[c], state->time, (active >> c) & 1, fading ? 0.1f : kBlendTimes[c]) > 0;
  state->needed = any ? 1 : 0;
  state->channelsTime = state->time;
  state->channelsAny = state->needed;
}

void IK_UpdateMotionTimes(ik_state_t *state) {
  float velocity[3];
  IKImport_GetVelocity(state->serverSide, state->entityNum, velocity);
  if (velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2] < 1.0f)
    state->lastStillTime = state->time;
  else state->lastMovingTime = state->time;
}

namespace {

// Whether IK runs for the instance, with the state found on the way (null when it has none yet).
bool ActiveState(DObj *obj, ik_state_t **found) {
  *found = nullptr;
  const int entityNum = EntityNumber(obj);
  if (entityNum < 0 || entityNum > 1023 || !obj->modelCount) return false;
  EnsureInit();
  if (!IKEnabled()) return false;
  const bool serverSide = IKImport_IsServerSide(obj);
  if (!IKImport_IsPlayer(serverSide, entityNum)) return false;
  ik_state_t *state = IK_FindState(obj, entityNum);
  if (state) {
    *found = state;
    IK_UpdateChannels(state);
    return state->needed != 0;
  }
  int eFlags = 0, trType = 0;
  IKImport_GetEntityFlags(serverSide, entityNum, &eFlags, &trType);
  return !(eFlags & IK_EF_OFF);
}

// The state of an instance IK runs for, created when it has none.
ik_state_t *StateToUse(DObj *obj, int entityNum, ik_state_t *found) {
  if (found && found->dobj == obj) return found;
  ik_state_t *state = IK_FindState(obj, entityNum);
  return state ? state : IK_AllocState(obj, entityNum);
}

void CalcSkeleton(ik_state_t *state, int entityNum, DObj *obj, int optimised, const uint32_t *calcBones);

}  // namespace

bool IK_IsActiveForDObj(DObj *obj) {
  ik_state_t *state;
  return ActiveState(obj, &state);
}

void IK_AddRequiredBones(uint32_t *bones, const DObj *constObj) {
  const int entityNum = EntityNumber(constObj);
  if (entityNum < 0 || !constObj->modelCount) return;
  EnsureInit();
  if (!IKEnabled()) return;
  // The instance only caches its state's index; the lookup may refresh that cache.
  DObj *obj = const_cast<DObj *>(constObj);
  ik_state_t *found;
  if (!ActiveState(obj, &found)) return;
  ik_state_t *state = StateToUse(obj, entityNum, found);
  if (!state || !state->valid) return;
  for (int i = 0; i < 4; ++i) bones[i] |= state->requiredBones[i];
}

void IK_SetEntityLastUseTime(int time, int entityNum) {
  if (!IKEnabled()) return;
  CriticalSectionGuard lock(CRITSECT_IK);
  if (!Indexed(entityNum)) {
    for (ik_state_t &state : g_ikStates)
      if (state.inUse && state.entityNum == entityNum) state.time = time;
    return;
  }
  for (uint16_t i = g_ikEntityFirst[entityNum]; i; i = g_ikEntityNext[i - 1]) g_ikStates[i - 1].time = time;
}

float IK_GetPelvisOffset(DObj *obj, int entityNum) {
  if (!IK_IsActiveForDObj(obj)) return 0;
  const ik_state_t *state = IK_FindState(obj, entityNum);
  if (!state || !state->valid) return 0;
  CriticalSectionGuard lock(CRITSECT_IK);
  return state->pelvisOffset;
}

void IK_CalcSkeleton(int entityNum, DObj *obj, int optimised, const uint32_t *calcBones) {
  EnsureInit();
  ik_state_t *found;
  if (!IKEnabled() || !ActiveState(obj, &found)) return;
  CalcSkeleton(found, entityNum, obj, optimised, calcBones);
}

void IK_CalcActiveSkeleton(int entityNum, DObj *obj, int optimised, const uint32_t *calcBones) {
  ik_state_t *found = nullptr;
  if (obj->ikStateIndex && obj->ikStateIndex <= IK_STATE_COUNT) found = &g_ikStates[obj->ikStateIndex - 1];
  CalcSkeleton(found, entityNum, obj, optimised, calcBones);
}

namespace {

void CalcSkeleton(ik_state_t *found, int entityNum, DObj *obj, int optimised, const uint32_t *calcBones) {
  ik_state_t *state = StateToUse(obj, entityNum, found);
  if (!state || !state->valid) return;
  // The state's age is brought up to the frame under the lock, together with taking the copy
  // when there is a solve.
  auto refreshAge = [state] {
    if (state->frameNum < com_frameCounter || state->frameNum > com_frameCounter + 5)
      state->frameNum = com_frameCounter;
  };
  memcpy(state->calcBones, calcBones, sizeof(state->calcBones));
  if (!IK_BoneCalculated(state, IK_MAINROOT)) {
    CriticalSectionGuard lock(CRITSECT_IK);
    refreshAge();
    return;
  }
  IK_UpdateChannels(state);
  IK_UpdateMotionTimes(state);
  if (!state->time) state->time = 10000;
  // The solve works on a private copy: a reader of the published fields never sees it half done.
  ik_state_t copy;
  {
    CriticalSectionGuard lock(CRITSECT_IK);
    refreshAge();
    copy = *state;
  }
  float origin[3], yaw = 0;
  IKImport_GetEntityTransform(copy.serverSide, entityNum, origin, &yaw, copy.viewAngles);
  const float s = sinf(yaw * (static_cast<float>(M_PI) / 180.0f)), c = cosf(yaw * (static_cast<float>(M_PI) / 180.0f));
  IK_MatrixIdentity(copy.entityMatrix);
  copy.entityMatrix[0][0] = c, copy.entityMatrix[0][1] = s;
  copy.entityMatrix[1][0] = -s, copy.entityMatrix[1][1] = c;
  copy.entityMatrix[3][0] = origin[0], copy.entityMatrix[3][1] = origin[1], copy.entityMatrix[3][2] = origin[2];
  copy.dobj = obj;
  IK_Run(&copy, optimised);
  CriticalSectionGuard lock(CRITSECT_IK);
  // Only the fields the solve owns go back: the identity of the slot may have been taken over
  // by another instance meanwhile.
  if (state->dobj == obj) {
    copy.frameNum = state->frameNum;
    *state = copy;
  }
}

}  // namespace

void AnimMat_TransformPoint(const dobj_anim_mat_t *mat, const float *point, float *out) {
  const float x = mat->quat[0], y = mat->quat[1], z = mat->quat[2], w = mat->quat[3], s = mat->transWeight;
  const float xx = s * x * x, yy = s * y * y, zz = s * z * z, xy = s * x * y, xz = s * x * z, yz = s * y * z,
              wx = s * w * x, wy = s * w * y, wz = s * w * z;
  const float p0 = point[0], p1 = point[1], p2 = point[2];
  out[0] = mat->trans[0] + p0 * (1 - yy - zz) + p1 * (xy - wz) + p2 * (xz + wy);
  out[1] = mat->trans[1] + p0 * (xy + wz) + p1 * (1 - xx - zz) + p2 * (yz - wx);
  out[2] = mat->trans[2] + p0 * (xz - wy) + p1 * (yz + wx) + p2 * (1 - xx - yy);
}
