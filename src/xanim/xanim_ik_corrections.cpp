// Inverse kinematics: the upper-body corrections (aim angles, spine pitch with the hands following
// the head, turret stance and recoil, the vehicle pose) and the pelvis test motion.
#include <cmath>
#include <cstring>

#include "xanim/xanim_ik.h"

namespace {

constexpr float kPi = 3.14159265358979f;

void AddToPosition(ik_mat_t m, const float *v, float scale) {
  for (int k = 0; k < 3; ++k) m[3][k] += v[k] * scale;
}

void AddToWrists(ik_state_t *state, const float *v, float scale) {
  AddToPosition(state->wristGoals[0], v, scale);
  AddToPosition(state->wristGoals[1], v, scale);
}

bool PelvisCalculated(const ik_state_t *state) { return IK_BoneCalculated(state, IK_MAINROOT); }

// The engine's angles-to-axis conversion for (pitch, +0, +0): its operations with the sines of
// the zero angles (+0) and their cosines (1) written in, so the same values without their two
// sine and cosine pairs. The turns of the spine pitch are all of this kind.
void PitchToAxis(float pitch, float (*axis)[3]) {
  const float p = pitch * M_DEG2RAD;
  const float sp = std::sin(p), cp = std::cos(p);
  constexpr float sy = 0, cy = 1, sr = 0, cr = 1;
  axis[0][0] = cp * cy, axis[0][1] = cp * sy, axis[0][2] = -sp;
  axis[1][0] = sr * sp * cy - cr * sy, axis[1][1] = sr * sp * sy + cr * cy, axis[1][2] = sr * cp;
  axis[2][0] = cr * sp * cy + sr * sy, axis[2][1] = cr * sp * sy - sr * cy, axis[2][2] = cr * cp;
}

// The engine's axes of the angles; turns by pitch alone without the zero angles' sines.
void AxisOfAngles(const float *angles, float (*axis)[3]) {
  const bool pitchOnly = angles[1] == 0 && angles[2] == 0 && !std::signbit(angles[1]) && !std::signbit(angles[2]);
  if (pitchOnly) PitchToAxis(angles[0], axis);
  else AnglesToAxis(angles, axis);
}

// IK_RotateBone with the axes of its angles given when the caller has them already.
void RotateBone(ik_state_t *state, int b, const float *angles, const float (*givenAxis)[3]) {
  if (!IK_BoneCalculated(state, b)) return;
  // No rotation leaves every world matrix as it is (the round trip through the parent would only
  // add rounding); the bone still counts as changed.
  if (angles[0] == 0 && angles[1] == 0 && angles[2] == 0) {
    IK_MarkChangedInPlace(state, b);
    return;
  }
  // Both read in place: the bone's entry fills its parent's on the way.
  const float(*W)[4] = IK_IkWorld(state, b);
  const float(*P)[4] = IK_IkWorld(state, g_ikParents[b]);
  float axis[3][3];
  if (givenAxis) memcpy(axis, givenAxis, sizeof(axis));
  else AxisOfAngles(angles, axis);
  // Row i of W's rotation times the axes, three columns at a time in the element order
  // (W[i][0] axis[0] + W[i][1] axis[1]) + W[i][2] axis[2]; the fourth lane is set to 0.
  typedef float row_t __attribute__((vector_size(16)));
  typedef int mask_t __attribute__((vector_size(16)));
  const row_t a0 = {axis[0][0], axis[0][1], axis[0][2], 0}, a1 = {axis[1][0], axis[1][1], axis[1][2], 0},
              a2 = {axis[2][0], axis[2][1], axis[2][2], 0};
  const mask_t firstThree = {-1, -1, -1, 0};
  ik_mat_t inverse, rotated;
  for (int i = 0; i < 3; ++i) {
    const row_t r = W[i][0] * a0 + W[i][1] * a1 + W[i][2] * a2;
    const row_t kept = (row_t)((mask_t)r & firstThree);
    memcpy(rotated[i], &kept, sizeof(kept));
  }
  // W's position with 1 after it, as one row: the cache entry's copy below reads it whole.
  row_t position;
  memcpy(&position, W[3], sizeof(position));
  const row_t lastOne = {0, 0, 0, 1};
  position = (row_t)(((mask_t)position & firstThree) | (mask_t)lastOne);
  memcpy(rotated[3], &position, sizeof(position));
  IK_RigidInverse(P, inverse);
  IK_MatrixMultiply(rotated, inverse, state->ikLocal[b]);
  IK_MarkChanged(state, b);
  // The bone's new world matrix is the rotated one: kept, so that the chain below it (the head
  // under the spine rotations) is not composed again from the parent.
  memcpy(state->ikWorldCache[b], rotated, sizeof(ik_mat_t));
  state->cacheUsed = 1;
}

}  // namespace

void IK_RotateBone(ik_state_t *state, int b, const float *angles) { RotateBone(state, b, angles, nullptr); }

void IK_ApplyAimAngles(ik_state_t *state, const float (*angles)[3]) {
  static const int kBones[6] = {IK_SPINELOWER, IK_SPINEUPPER, IK_SPINE4, IK_NECK, IK_HEAD, IK_MAINROOT};
  const float w11 = IK_ChannelWeight(state, 11);
  for (int k = 0; k < 6; ++k) {
    const float a[3] = {angles[k][0] * ((1 - w11) * 0.6f + w11), angles[k][1], angles[k][2]};
    IK_RotateBone(state, kBones[k], a);
  }
}

void IK_PelvisTest(ik_state_t *state) {
  const float w0 = IK_ChannelWeight(state, 0);
  if (w0 <= 0 || !state->limbsReady || !PelvisCalculated(state)) return;
  state->ikLocal[IK_MAINROOT][3][2] -= (sinf(state->time * 0.0005f * kPi) + 1) * 6 * w0;
  IK_MarkChanged(state, IK_MAINROOT);
}

void IK_TurretStance(ik_state_t *state) {
  const float w9 = IK_ChannelWeight(state, 9);
  if (w9 <= 0 || !PelvisCalculated(state)) return;
  const float feet[3] = {-10 * w9, -4 * w9, 0}, pelvis[3] = {-4 * w9, -4 * w9, 0};
  AddToPosition(state->ankleGoals[0], feet, 1);
  AddToPosition(state->ankleGoals[1], feet, 1);
  AddToPosition(state->ikLocal[IK_MAINROOT], pelvis, 1);
  IK_MarkChanged(state, IK_MAINROOT);
}

void IK_SpinePitch(ik_state_t *state) {
  const float w5 = IK_ChannelWeight(state, 5);
  if (w5 <= 0 || !PelvisCalculated(state)) return;
  const float p = state->viewAngles[0];
  // A level view moves nothing: every offset and rotation below is scaled by the pitch, and the
  // hands would only be carried through the unchanged head and back. The bones it turns still
  // count as changed.
  if (p == 0) {
    const float none[3] = {0, 0, 0};
    IK_MarkChangedInPlace(state, IK_MAINROOT);
    IK_RotateBone(state, IK_NECK, none);
    IK_RotateBone(state, IK_HEAD, none);
    return;
  }
  const float w10 = IK_ChannelWeight(state, 10);
  const float s = powf(fabsf(p) / 90, 1.5f) * w5;
  float o[3];
  if (p < 0) {
    const float from[3] = {5.1f, 0, -3.5f}, to[3] = {2.1f, 0, 4.5f};
    for (int k = 0; k < 3; ++k) o[k] = from[k] + (to[k] - from[k]) * w10;
  } else {
    const float from[3] = {-5.5f, 0, -1.7f}, to[3] = {-3.1f, 0, 2.5f};
    for (int k = 0; k < 3; ++k) o[k] = from[k] + (to[k] - from[k]) * w10;
  }
  AddToPosition(state->ikLocal[IK_MAINROOT], o, s);
  const float pelvisPitch[3] = {0.3f * w5 * p, 0, 0};
  // A turn of the pelvis marks its whole subtree next (before anything reads below it), so only
  // the pelvis's own world matrix goes stale here.
  if (pelvisPitch[0] != 0) {
    state->ikWorldCache[IK_MAINROOT][3][3] = 0;
    IK_MarkChangedInPlace(state, IK_MAINROOT);
    state->movedBones |= 1u << IK_MAINROOT;
  } else {
    IK_MarkChanged(state, IK_MAINROOT);
  }
  // The pelvis and the neck turn by the same angles: their axes are found once.
  float pelvisAxis[3][3];
  AxisOfAngles(pelvisPitch, pelvisAxis);
  RotateBone(state, IK_MAINROOT, pelvisPitch, pelvisAxis);
  // Everything below the pelvis is stale now: the head chain read next and the limbs' roots and
  // bases (the limb solver's) in one pass, the same products as bone by bone on demand. Bones 0 and
  // 1 are cached already unless the turn was by zero angles; they are composed first if not.
  constexpr uint32_t kAfterPelvis = (1u << IK_TAG_ORIGIN) | (1u << IK_MAINROOT) | (1u << IK_SPINELOWER) |
                                    (1u << IK_SPINEUPPER) | (1u << IK_SPINE4) | (1u << IK_NECK) | (1u << IK_HEAD) |
                                    (1u << IK_CLAVICLE_LE) | (1u << IK_SHOULDER_LE) | (1u << IK_CLAVICLE_RI) |
                                    (1u << IK_SHOULDER_RI) | (1u << IK_HIP_LE) | (1u << IK_HIP_RI);
  IK_ComposeWorlds(state, kAfterPelvis);
  const float hands[3] = {p > 0 ? 10.0f : -8.0f, p > 0 ? -5.0f : 0.0f, 0};
  AddToWrists(state, hands, s);
  ik_mat_t inverse, rightInHead;
  IK_RigidInverse(IK_IkWorld(state, IK_HEAD), inverse);
  IK_MatrixMultiply(state->wristGoals[1], inverse, rightInHead);
  const float headPitch[3] = {0.2f * w5 * p, 0, 0};
  RotateBone(state, IK_NECK, pelvisPitch, pelvisAxis);
  IK_RotateBone(state, IK_HEAD, headPitch);
  IK_MatrixMultiply(rightInHead, IK_IkWorld(state, IK_HEAD), state->wristGoals[1]);
  ik_mat_t left;
  IK_MatrixMultiply(state->leftInRight, state->wristGoals[1], left);
  // Through a quaternion and back: the product's rotation is made orthonormal again. The blend
  // of a matrix with itself, its one quaternion converted once.
  float q[4], blended[4];
  IK_MatrixToQuat(left, q);
  QuatSlerp(q, q, 1, blended);
  IK_MatrixFromQuatTrans(blended, left[3], state->wristGoals[0]);
  AddToWrists(state, o, s);
  IK_RigidInverse(state->wristGoals[1], inverse);
  IK_MatrixMultiply(state->wristGoals[0], inverse, state->leftInRight);
}

void IK_VehiclePose(ik_state_t *state, float v) {
  const float w7 = IK_ChannelWeight(state, 7);
  if (w7 <= 0 || !PelvisCalculated(state)) return;
  state->ikLocal[IK_TAG_ORIGIN][3][1] -= 1;
  IK_MarkChanged(state, IK_TAG_ORIGIN);
  if (v > 0) {
    float a = fminf(fmaxf((v - 0.5f) * 2, 0), 1);
    a *= a;
    const float b = fminf(fmaxf(2 * v, 0), 1);
    state->ikLocal[IK_MAINROOT][3][2] -= 18 * a;
    const float hands[3] = {-8.5f * b, -3 * b, -8 * b * b * b * b - 18 * a};
    AddToWrists(state, hands, 1);
    IK_MarkChanged(state, IK_MAINROOT);
  }
  ik_mat_t pelvis;
  IK_GetWorldMatrix(state, IK_MAINROOT, state->ikLocal, pelvis);
  state->ankleGoals[0][3][2] = pelvis[3][2] - 28;
  state->ankleGoals[1][3][2] = pelvis[3][2] - 28;
}

void IK_TurretRecoil(ik_state_t *state) {
  const float w8 = IK_ChannelWeight(state, 8);
  if (w8 <= 0 || !PelvisCalculated(state)) return;
  const float angle = state->time * 0.001f * 1800 - 180;
  const float amp = (cosf(angle * (kPi / 180)) + 1) * 0.5f * -0.8f;
  ik_mat_t weapon;
  IK_GetWorldMatrix(state, IK_WEAPON_RIGHT, state->ikLocal, weapon);
  const float f[3] = {weapon[0][0], weapon[0][1], weapon[0][2]};
  AddToPosition(state->ikLocal[IK_MAINROOT], f, amp);
  IK_MarkChanged(state, IK_MAINROOT);
  AddToWrists(state, f, amp);
}
