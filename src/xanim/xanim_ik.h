#pragma once
// Inverse kinematics inside the folder: the state record and its pool, the settings, the solve's
// matrix helpers and the operations through which it reads the game.
#include <emmintrin.h>

#include <cstring>

#include "xanim/xanim_public.h"

struct weapon_def_t;

constexpr int IK_BONE_COUNT = 22;
constexpr int IK_STATE_COUNT = 256;
constexpr int IK_CHANNEL_COUNT = 14;
constexpr int IK_LIMB_COUNT = 4;

enum ik_bone_t {
  IK_TAG_ORIGIN = 0,
  IK_MAINROOT = 1,
  IK_SPINELOWER = 2,
  IK_SPINEUPPER = 3,
  IK_SPINE4 = 4,
  IK_NECK = 5,
  IK_HEAD = 6,
  IK_CLAVICLE_LE = 7,
  IK_SHOULDER_LE = 8,
  IK_ELBOW_LE = 9,
  IK_WRIST_LE = 10,
  IK_CLAVICLE_RI = 11,
  IK_SHOULDER_RI = 12,
  IK_ELBOW_RI = 13,
  IK_WRIST_RI = 14,
  IK_HIP_LE = 15,
  IK_KNEE_LE = 16,
  IK_ANKLE_LE = 17,
  IK_HIP_RI = 18,
  IK_KNEE_RI = 19,
  IK_ANKLE_RI = 20,
  IK_WEAPON_RIGHT = 21,
};

enum ik_limb_index_t { IK_LIMB_LEFT_ARM = 0, IK_LIMB_RIGHT_ARM = 1, IK_LIMB_LEFT_LEG = 2, IK_LIMB_RIGHT_LEG = 3 };

typedef float ik_mat_t[4][4];

struct ik_limb_t {
  int valid;
  float upperLen;
  float upperInv2;
  float upperTerm;
  float lowerLen;
  float lowerInv2;
  float lowerTerm;
};

struct ik_channel_t {
  int lastTime;
  float weight;
  uint8_t active;
};

// The five work sets of one solve, on the stack of the solve.
struct ik_work_sets_t {
  ik_mat_t origLocal[IK_BONE_COUNT];
  ik_mat_t ikLocal[IK_BONE_COUNT];
  ik_mat_t deltas[IK_BONE_COUNT];
  ik_mat_t ikWorldCache[IK_BONE_COUNT];
  ik_mat_t origWorldCache[IK_BONE_COUNT];
};

struct ik_state_t {
  int inUse;
  int entityNum;
  DObj *dobj;
  int valid;
  int time;
  int frameNum;
  uint8_t dobjBone[IK_BONE_COUNT];
  uint8_t ikBonePlus1[DOBJ_MAX_PARTS];
  // The end effectors and their ancestors in the first model, kept from the bone mapping.
  uint32_t requiredBones[4];
  // Bit i: IK bone i's parent in the first model is an IK bone (the import takes its entry as it is).
  uint32_t underIKBone;
  int limbsReady;
  ik_limb_t limbs[IK_LIMB_COUNT];
  float ankleHeight;
  uint32_t calcBones[4];
  uint32_t changedBones;
  // The changed bones whose local matrix was really changed: the optimised export's set (a bone
  // only marked keeps its entry, its change being the identity).
  uint32_t movedBones;
  ik_mat_t ankleGoals[2];
  ik_mat_t wristGoals[2];
  ik_mat_t leftInRight;
  ik_mat_t entityMatrix;
  ik_mat_t *origLocal;
  ik_mat_t *ikLocal;
  ik_mat_t *deltas;
  ik_mat_t *ikWorldCache;
  ik_mat_t *origWorldCache;
  int cacheUsed;
  float rootTrans[3];
  float rootQuat[4];
  float viewAngles[3];
  float groundZ[2];
  float pelvisOffset;
  float lastOrigin[3];
  float lastHitZ[2];
  float lastTraceXY[2][2];
  int traceHoldUntil;
  ik_channel_t channels[IK_CHANNEL_COUNT];
  // The time every channel was last stepped to together, and whether a weight was then above 0:
  // the skeleton calculation asks more than once a frame, and the later asks need only these.
  int channelsTime;
  uint8_t channelsAny;
  int lastSolveTime;
  uint8_t needed;
  uint8_t serverSide;
  int clientKey;
  int lastMovingTime;
  int lastStillTime;
};

struct ik_dvars_t {
  const dvar_t *enable;
  const dvar_t *optimization;
  const dvar_t *debug;
  const dvar_t *pelvisTest;
  const dvar_t *footTest;
  const dvar_t *handTest;
  const dvar_t *leftHandLerpTest;
  const dvar_t *rightHandLerpTest;
  const dvar_t *enablePlayerHand;
  const dvar_t *enablePlayerTerrain;
  const dvar_t *enableAiHand;
  const dvar_t *enableAiTerrain;
};
extern ik_dvars_t ik_dvars;

extern ik_state_t g_ikStates[IK_STATE_COUNT];
extern const int8_t g_ikParents[IK_BONE_COUNT];
// Each limb as (end, middle, root, base).
extern const uint8_t g_ikLimbChains[IK_LIMB_COUNT][4];
constexpr float IK_ANKLE_HEIGHT = 4.7739468f;

inline bool IK_InSet(const uint32_t *set, int bone) { return (set[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
// Whether the IK bone's instance bone is being calculated in this solve.
inline bool IK_BoneCalculated(const ik_state_t *state, int ikBone) {
  return IK_InSet(state->calcBones, state->dobjBone[ikBone]);
}
inline float IK_ChannelWeight(const ik_state_t *state, int channel) { return state->channels[channel].weight; }

// Lookup, creation and the per-frame channel step (the first two under the IK lock).
ik_state_t *IK_FindState(DObj *obj, int entityNum);
ik_state_t *IK_AllocState(DObj *obj, int entityNum);
void IK_UpdateChannels(ik_state_t *state);
void IK_UpdateMotionTimes(ik_state_t *state);

// ---- the solve ----
void IK_Run(ik_state_t *state, int optimised);
void IK_Solve(ik_state_t *state);
void IK_GetWorldMatrix(ik_state_t *state, int ikBone, const ik_mat_t *set, ik_mat_t out);
// The world matrices in ikLocal of the given IK bones (bit b for bone b) that are not cached, in
// one pass down the bones (a parent has a lower number than its children): each bone's parent must
// be among them or cached. The same products as IK_GetWorldMatrix, without its chain walks.
void IK_ComposeWorlds(ik_state_t *state, uint32_t bones);
// The world matrix of an IK bone in ikLocal, read in place from the cache (on a miss the bone and
// its uncached ancestors are composed into it); it stays right until the next change above or at
// the bone.
inline const float (*IK_IkWorld(ik_state_t *state, int ikBone))[4] {
  if (state->ikWorldCache[ikBone][3][3] == 0) {
    uint32_t chain = 0;
    for (int c = ikBone; c >= 0 && state->ikWorldCache[c][3][3] == 0; c = g_ikParents[c]) chain |= 1u << c;
    IK_ComposeWorlds(state, chain);
  }
  return state->ikWorldCache[ikBone];
}
void IK_MarkChanged(ik_state_t *state, int ikBone);
// Moves the bone's local position by v (in its parent's frame) and marks it changed; the world
// matrices below it are moved along rather than made stale.
void IK_MoveBone(ik_state_t *state, int ikBone, const float *v);
// Marks the bone changed for a change that leaves its local matrix and every world matrix as
// they were: the export leaves its entry alone.
inline void IK_MarkChangedInPlace(ik_state_t *state, int ikBone) {
  state->needed = 1;
  state->changedBones |= 1u << ikBone;
}
void IK_SolveLeg(ik_state_t *state, const uint8_t *chain, const ik_limb_t *limb, ik_mat_t goal);
void IK_SolveArm(ik_state_t *state, const uint8_t *chain, const ik_limb_t *limb, ik_mat_t goal, bool mirrored);
// The left and right leg to the ankle goals and the left and right arm to the wrist goals (the
// right ones mirrored), side by side: the same as IK_SolveLeg and IK_SolveArm one after another.
void IK_SolveLimbs(ik_state_t *state);
void IK_InitLimbs(ik_state_t *state);

// ---- matrices (rows are axes, row 3 the position, points are row vectors) ----
// Inline: the import makes one per IK bone.
inline void IK_MatrixFromQuatTrans(const float *q, const float *trans, ik_mat_t out) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float s = 2.0f / (x * x + y * y + z * z + w * w);
  out[0][0] = 1 - s * (y * y + z * z), out[0][1] = s * (x * y + w * z), out[0][2] = s * (x * z - w * y);
  out[1][0] = s * (x * y - w * z), out[1][1] = 1 - s * (x * x + z * z), out[1][2] = s * (y * z + w * x);
  out[2][0] = s * (x * z + w * y), out[2][1] = s * (y * z - w * x), out[2][2] = 1 - s * (x * x + y * y);
  out[3][0] = trans[0], out[3][1] = trans[1], out[3][2] = trans[2];
  out[0][3] = out[1][3] = out[2][3] = 0, out[3][3] = 1;
}
void IK_MatrixIdentity(ik_mat_t out);
// The 4x4 product row by row, four columns at a time; inline, as the solve's inner step. Each row of
// the result is stored as it is made: b is read whole first and row i of a only for row i, so out
// may be a or b. The elements of a are read one by one (rows of goals and poses are often just
// changed element by element).
inline void IK_MatrixMultiply(const ik_mat_t a, const ik_mat_t b, ik_mat_t out) {
  const __m128 b0 = _mm_loadu_ps(b[0]), b1 = _mm_loadu_ps(b[1]), b2 = _mm_loadu_ps(b[2]), b3 = _mm_loadu_ps(b[3]);
  for (int i = 0; i < 4; ++i)
    _mm_storeu_ps(out[i], _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a[i][0]), b0),
                                                           _mm_mul_ps(_mm_set1_ps(a[i][1]), b1)),
                                                _mm_mul_ps(_mm_set1_ps(a[i][2]), b2)),
                                     _mm_mul_ps(_mm_set1_ps(a[i][3]), b3)));
}
void IK_MatrixInverse(const ik_mat_t in, ik_mat_t out);
void IK_InvertRotation(const ik_mat_t in, ik_mat_t out);
// The inverse of a rigid matrix (orthonormal rotation rows, column 3 (0, 0, 0, 1)): the rotation
// transposed and the translation carried back. Every matrix of a solve is rigid, being built from
// quaternions, from orthonormal limb frames, or as a product of such matrices, so the transpose is
// its inverse to rounding, without the cofactors and the division.
// Four columns at a time: the rows transposed, then row 3 = -(x r0 + y r1 + z r2) per column, in
// the same order as element by element.
inline void IK_RigidInverse(const ik_mat_t in, ik_mat_t out) {
  __m128 r0 = _mm_loadu_ps(in[0]), r1 = _mm_loadu_ps(in[1]), r2 = _mm_loadu_ps(in[2]), r3 = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(in[3][0]), r0), _mm_mul_ps(_mm_set1_ps(in[3][1]), r1)),
                              _mm_mul_ps(_mm_set1_ps(in[3][2]), r2));
  // Lane 3 of the transposed rows holds the zero row; row 3 ends in 1, set in the register so
  // that a later load of the whole row is not split over two stores.
  const __m128 low3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  const __m128 last = _mm_or_ps(_mm_and_ps(low3, _mm_xor_ps(t, _mm_set1_ps(-0.0f))), _mm_setr_ps(0, 0, 0, 1));
  _mm_storeu_ps(out[0], r0), _mm_storeu_ps(out[1], r1), _mm_storeu_ps(out[2], r2), _mm_storeu_ps(out[3], last);
}
void IK_MatrixToQuat(const ik_mat_t in, float *quat);
// Rotation of b through a quaternion of itself and a (slerp at fraction), position of b.
void IK_BlendMatrices(const ik_mat_t a, const ik_mat_t b, float fraction, ik_mat_t out);

// ---- corrections ----
void IK_RotateBone(ik_state_t *state, int ikBone, const float *angles);
void IK_ApplyAimAngles(ik_state_t *state, const float (*angles)[3]);
void IK_PelvisTest(ik_state_t *state);
void IK_TurretStance(ik_state_t *state);
void IK_SolveGround(ik_state_t *state);
void IK_SpinePitch(ik_state_t *state);
void IK_VehiclePose(ik_state_t *state, float lean);
void IK_TurretRecoil(ik_state_t *state);
void IK_DrawSkeleton(ik_state_t *state);

// ---- imports: a server-side instance asks the server game, a client one the client game of
// local client 0 ----
bool IKImport_IsServerSide(const DObj *obj);
inline bool IKImport_IsPlayer(bool serverSide, int entityNum) { return xanim_hooks.ikIsPlayer(serverSide, entityNum); }
inline void IKImport_GetEntityFlags(bool serverSide, int entityNum, int *eFlags, int *trType) {
  xanim_hooks.ikGetEntityFlags(serverSide, entityNum, eFlags, trType);
}
inline void IKImport_GetEntityTransform(bool serverSide, int entityNum, float *origin, float *yaw, float *viewAngles) {
  xanim_hooks.ikGetEntityTransform(serverSide, entityNum, origin, yaw, viewAngles);
}
inline void IKImport_GetVelocity(bool serverSide, int entityNum, float *velocity) {
  xanim_hooks.ikGetVelocity(serverSide, entityNum, velocity);
}
inline bool IKImport_IsOnGround(bool serverSide, int entityNum) {
  return xanim_hooks.ikIsOnGround(serverSide, entityNum);
}
inline bool IKImport_IsLocalViewPlayer(bool serverSide, int entityNum) {
  return xanim_hooks.ikIsLocalViewPlayer(serverSide, entityNum);
}
inline const weapon_def_t *IKImport_GetWeaponDef(bool serverSide, int entityNum) {
  return xanim_hooks.ikGetWeaponDef(serverSide, entityNum);
}
inline bool IKImport_IsWeaponGrenade(const weapon_def_t *def) { return xanim_hooks.ikIsWeaponGrenade(def); }
inline bool IKImport_IsOnTurret(bool serverSide, int entityNum) {
  return xanim_hooks.ikIsOnTurret(serverSide, entityNum);
}
inline bool IKImport_IsTurretFiring(bool serverSide, int entityNum) {
  return xanim_hooks.ikIsTurretFiring(serverSide, entityNum);
}
inline float IKImport_GetLean(bool serverSide, int entityNum) { return xanim_hooks.ikGetLean(serverSide, entityNum); }
inline bool IKImport_GetBoneAngles(bool serverSide, int entityNum, float (*angles)[3]) {
  return xanim_hooks.ikGetBoneAngles(serverSide, entityNum, angles);
}
bool IKImport_TraceGround(const ik_state_t *state, const float *start, const float *end, float halfSize,
                          float *hitPoint);
inline void IKImport_DrawLine(const float *start, const float *end, const float *color) {
  xanim_hooks.ikDrawLine(start, end, color);
}
bool IKImport_TerrainEnabled(int entityNum);
