// Inverse kinematics: one solve. The IK bones are imported from the skeleton (local poses in the
// optimised mode, model-space entries in the plain mode), corrected, the limbs bent to their goals
// by the two-bone solver, and the changes written back so that every bone below an IK bone follows.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>

#include "xanim/xanim_ik.h"
#include "xanim/xanim_loose.h"
#include "xanim/xanim_simd.h"

namespace {

void Copy(const ik_mat_t in, ik_mat_t out) { memcpy(out, in, sizeof(ik_mat_t)); }

// An entry is valid by its last element alone, so only that element is cleared.
void ClearCache(ik_mat_t *cache) {
  for (int i = 0; i < IK_BONE_COUNT; ++i) cache[i][3][3] = 0;
}

void SetWeight(dobj_anim_mat_t *mat) { xloose::SetTransWeight(mat); }

float Length(const float *v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Every element zero (either sign), four compares at once and one branch: the import asks it of
// every posed bone.
bool IsZeroQuat(const float *q) { return _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(q), _mm_setzero_ps())) == 15; }

void MatrixFromEntry(const dobj_anim_mat_t &mat, ik_mat_t out) { IK_MatrixFromQuatTrans(mat.quat, mat.trans, out); }

// A matrix back into an entry: quaternion, translation and weight.
void EntryFromMatrix(const ik_mat_t m, dobj_anim_mat_t *mat) {
  IK_MatrixToQuat(m, mat->quat);
  mat->trans[0] = m[3][0], mat->trans[1] = m[3][1], mat->trans[2] = m[3][2];
  SetWeight(mat);
}

bool IsRootBone(const XModel *model, int bone) { return bone < model->numRootBones; }
int ParentBone(const XModel *model, int bone) { return bone - model->parentOffsets[bone - model->numRootBones]; }
const float *LocalOffset(const XModel *model, int bone) {
  return model->localOffsets + 3 * (bone - model->numRootBones);
}

// A zero quaternion as the identity, as the weight's computation would make it; the copy's weight
// itself is never read (its matrix is taken from quaternion and translation), so it is not divided.
void AsRotation(dobj_anim_mat_t *m) {
  const float *q = m->quat;
  if (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] == 0) m->quat[3] = 1;
}

// The IK bone's local entry composed up the model hierarchy to the next IK bone, for a bone whose
// parent is not one (the others take their entry plus the offset as they are).
void ComposeToIKParent(const ik_state_t *state, const DObj *obj, int bone, dobj_anim_mat_t *m) {
  const XModel *model = obj->models[0];
  int c = bone;
  while (!IsRootBone(model, c)) {
    const int p = ParentBone(model, c);
    const float *offset = LocalOffset(model, c);
    if (state->ikBonePlus1[p]) {
      for (int k = 0; k < 3; ++k) m->trans[k] += offset[k];
      AsRotation(m);
      return;
    }
    dobj_anim_mat_t &parent = obj->boneMats[p];
    SetWeight(&parent);
    float q[4];
    xloose::QuatMultiply(parent.quat, m->quat, q);
    memcpy(m->quat, q, sizeof(q));
    AsRotation(m);
    float t[3] = {m->trans[0] + offset[0], m->trans[1] + offset[1], m->trans[2] + offset[2]};
    AnimMat_TransformPoint(&parent, t, m->trans);
    c = p;
  }
}

// The matrices of four entries at once, one bone a lane, each element with the operations of
// IK_MatrixFromQuatTrans in its order; written to both sets. A zero rotation is taken as the
// identity, as the weight's computation would make it.
void MatricesFromEntries4(const dobj_anim_mat_t *m, ik_mat_t *out, ik_mat_t *copy) {
  __m128 x = _mm_loadu_ps(m[0].quat), y = _mm_loadu_ps(m[1].quat), z = _mm_loadu_ps(m[2].quat),
         w = _mm_loadu_ps(m[3].quat);
  _MM_TRANSPOSE4_PS(x, y, z, w);
  const __m128 one = _mm_set1_ps(1);
  // s = 2 / |q|^2, summed in the scalar order.
  __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)), _mm_mul_ps(w, w));
  const __m128 zero = _mm_cmpeq_ps(len2, _mm_setzero_ps());
  w = _mm_or_ps(_mm_and_ps(zero, one), _mm_andnot_ps(zero, w));
  len2 = _mm_or_ps(_mm_and_ps(zero, one), _mm_andnot_ps(zero, len2));
  const __m128 s = _mm_div_ps(_mm_set1_ps(2), len2);
  auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
  // Row by row, each stored as soon as made (the products a row needs formed again for it rather
  // than kept for all three, which would not fit the registers).
  auto store = [&](int r, __m128 e0, __m128 e1, __m128 e2) {
    __m128 e3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
    _mm_storeu_ps(out[0][r], e0), _mm_storeu_ps(copy[0][r], e0), _mm_storeu_ps(out[1][r], e1);
    _mm_storeu_ps(copy[1][r], e1), _mm_storeu_ps(out[2][r], e2), _mm_storeu_ps(copy[2][r], e2);
    _mm_storeu_ps(out[3][r], e3), _mm_storeu_ps(copy[3][r], e3);
  };
  store(0, _mm_sub_ps(one, mul(s, _mm_add_ps(mul(y, y), mul(z, z)))), mul(s, _mm_add_ps(mul(x, y), mul(w, z))),
        mul(s, _mm_sub_ps(mul(x, z), mul(w, y))));
  store(1, mul(s, _mm_sub_ps(mul(x, y), mul(w, z))), _mm_sub_ps(one, mul(s, _mm_add_ps(mul(x, x), mul(z, z)))),
        mul(s, _mm_add_ps(mul(y, z), mul(w, x))));
  store(2, mul(s, _mm_add_ps(mul(x, z), mul(w, y))), mul(s, _mm_sub_ps(mul(y, z), mul(w, x))),
        _mm_sub_ps(one, mul(s, _mm_add_ps(mul(x, x), mul(y, y)))));
  // Row 3: the translation and a 1 (the entry's weight lane replaced).
  for (int b = 0; b < 4; ++b) {
    const __m128 t = xsimd::WithLane3(_mm_loadu_ps(m[b].trans), one);
    _mm_storeu_ps(out[b][3], t), _mm_storeu_ps(copy[b][3], t);
  }
}

void ImportPose(ik_state_t *state, int optimised) {
  DObj *obj = state->dobj;
  dobj_anim_mat_t *mats = obj->boneMats;
  memcpy(state->rootTrans, mats[0].trans, sizeof(state->rootTrans));
  memcpy(state->rootQuat, mats[0].quat, sizeof(state->rootQuat));
  const XModel *model = obj->models[0];
  if (optimised) {
    mats[0].quat[0] = mats[0].quat[1] = mats[0].quat[2] = 0, mats[0].quat[3] = 1;
    mats[0].trans[0] = mats[0].trans[1] = mats[0].trans[2] = 0;
    mats[0].transWeight = 2;
    // Every posed bone's weight is due again; only the weights this import reads are computed here
    // (the chains above, in ComposeToIKParent): the composition recomputes every other one before
    // anything reads it. A zero quaternion becomes the identity now, as the composition must see it.
    // Four bones tested at once (their sixteen compares packed into one mask), and only a bone
    // found zero asked whether it is posed: zero rotations are rare.
    const int boneCount = model->numBones;
    const uint32_t *posed = obj->animDoneBits;
    auto fix = [&](int b) {
      if (IK_InSet(posed, b) && IsZeroQuat(mats[b].quat)) SetWeight(&mats[b]);
    };
    int b = 0;
    for (; b + 4 <= boneCount; b += 4) {
      const __m128 z = _mm_setzero_ps();
      const __m128i m01 = _mm_packs_epi32(_mm_castps_si128(_mm_cmpeq_ps(_mm_loadu_ps(mats[b].quat), z)),
                                          _mm_castps_si128(_mm_cmpeq_ps(_mm_loadu_ps(mats[b + 1].quat), z)));
      const __m128i m23 = _mm_packs_epi32(_mm_castps_si128(_mm_cmpeq_ps(_mm_loadu_ps(mats[b + 2].quat), z)),
                                          _mm_castps_si128(_mm_cmpeq_ps(_mm_loadu_ps(mats[b + 3].quat), z)));
      const int mask = _mm_movemask_epi8(_mm_packs_epi16(m01, m23));
      // Bit 4k of the product: every component of bone b + k compared equal to zero.
      if (mask & (mask >> 1) & (mask >> 2) & (mask >> 3) & 0x1111)
        for (int k = 0; k < 4; ++k) fix(b + k);
    }
    for (; b < boneCount; ++b) fix(b);
    // Every bone composed first (a bone under an IK bone takes its entry and offset as they are),
    // then the matrices four bones at a time (the last four overlapping the group before: the same
    // values written again), straight into both the imported and the working set.
    dobj_anim_mat_t composed[IK_BONE_COUNT];
    for (int i = 0; i < IK_BONE_COUNT; ++i) {
      dobj_anim_mat_t &m = composed[i];
      const int bone = state->dobjBone[i];
      const dobj_anim_mat_t &entry = mats[bone];
      if (IsRootBone(model, bone)) {
        m = entry;
      } else if (state->underIKBone & (1u << i)) {
        const float *offset = LocalOffset(model, bone);
        xsimd::StoreQuat(m, xsimd::LoadQuat(entry));
        xsimd::StoreTrans(m, _mm_add_ps(xsimd::LoadTrans(entry), _mm_setr_ps(offset[0], offset[1], offset[2], 0)));
      } else {
        m = entry;
        ComposeToIKParent(state, obj, bone, &m);
      }
    }
    static_assert(IK_BONE_COUNT >= 4);
    for (int i = 0; i < IK_BONE_COUNT; i += 4) {
      const int from = i + 4 <= IK_BONE_COUNT ? i : IK_BONE_COUNT - 4;
      MatricesFromEntries4(composed + from, state->origLocal + from, state->ikLocal + from);
    }
    return;
  }
  ik_mat_t world[IK_BONE_COUNT], inverse[IK_BONE_COUNT];
  const bool noRoot = !state->rootTrans[0] && !state->rootTrans[1] && !state->rootTrans[2] && !state->rootQuat[0] &&
                      !state->rootQuat[1] && !state->rootQuat[2] && !state->rootQuat[3];
  ik_mat_t rootInverse;
  if (!noRoot) {
    ik_mat_t root;
    IK_MatrixFromQuatTrans(state->rootQuat, state->rootTrans, root);
    IK_RigidInverse(root, rootInverse);
  }
  for (int i = 0; i < IK_BONE_COUNT; ++i) {
    ik_mat_t entry;
    MatrixFromEntry(mats[state->dobjBone[i]], entry);
    if (noRoot) Copy(entry, world[i]);
    else IK_MatrixMultiply(entry, rootInverse, world[i]);
  }
  for (int i = 0; i < IK_BONE_COUNT; ++i) IK_RigidInverse(world[i], inverse[i]);
  for (int i = 0; i < IK_BONE_COUNT; ++i) {
    if (g_ikParents[i] < 0) Copy(world[i], state->origLocal[i]);
    else IK_MatrixMultiply(world[i], inverse[g_ikParents[i]], state->origLocal[i]);
  }
}

// The plain mode's change of every IK bone in model space; the optimised mode takes its local
// changes in the export itself.
void ComputeDeltas(ik_state_t *state) {
  for (int i = 0; i < IK_BONE_COUNT; ++i) {
    ik_mat_t ikWorld, origWorld, origInverse;
    IK_GetWorldMatrix(state, i, state->ikLocal, ikWorld);
    IK_GetWorldMatrix(state, i, state->origLocal, origWorld);
    IK_RigidInverse(origWorld, origInverse);
    IK_MatrixMultiply(ikWorld, origInverse, state->deltas[i]);
  }
}

// The new rotations of 4 G moved bones, one bone a lane, each lane doing the operations of one
// bone alone in their order; G groups of four side by side, so that one group's chain of square
// root and divisions overlaps the other's. The change of a bone is the rotation of ikLocal (a)
// times the inverse of origLocal's (o), which is rigid (its transpose): m[r][c] = a[r][0] o[c][0] +
// a[r][1] o[c][1] + a[r][2] o[c][2]. A change is a small rotation: its trace is large, so the
// engine's conversion takes its first candidate, done here (normalised by 1 / sqrt of its squared
// length); a lane for which it does not is converted by the engine. The change turns the entry
// (entry first), and the weight is 2 / |q|^2, a zero rotation becoming the identity with weight 2.
template <int G>
void RotateEntries(const ik_mat_t *const *a, const ik_mat_t *const *o, dobj_anim_mat_t *const *entries) {
  auto mul = [](__m128 x, __m128 y) { return _mm_mul_ps(x, y); };
  auto add = [](__m128 x, __m128 y) { return _mm_add_ps(x, y); };
  auto sub = [](__m128 x, __m128 y) { return _mm_sub_ps(x, y); };
  auto pick = [](__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); };
  const __m128 one = _mm_set1_ps(1), zero = _mm_setzero_ps();
  __m128 m[G][3][3], cx[G], cy[G], cz[G], cw[G];
  int firstLanes[G];
  for (int g = 0; g < G; ++g) {
    const ik_mat_t *const *ag = a + 4 * g, *const *og = o + 4 * g;
    // ar[r][k]: a[r][k] of each lane's bone; orr[c][k] likewise for o.
    __m128 ar[3][4], orr[3][4];
    for (int r = 0; r < 3; ++r) {
      ar[r][0] = _mm_loadu_ps((*ag[0])[r]), ar[r][1] = _mm_loadu_ps((*ag[1])[r]);
      ar[r][2] = _mm_loadu_ps((*ag[2])[r]), ar[r][3] = _mm_loadu_ps((*ag[3])[r]);
      _MM_TRANSPOSE4_PS(ar[r][0], ar[r][1], ar[r][2], ar[r][3]);
      orr[r][0] = _mm_loadu_ps((*og[0])[r]), orr[r][1] = _mm_loadu_ps((*og[1])[r]);
      orr[r][2] = _mm_loadu_ps((*og[2])[r]), orr[r][3] = _mm_loadu_ps((*og[3])[r]);
      _MM_TRANSPOSE4_PS(orr[r][0], orr[r][1], orr[r][2], orr[r][3]);
    }
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        m[g][r][c] = add(add(mul(ar[r][0], orr[c][0]), mul(ar[r][1], orr[c][1])), mul(ar[r][2], orr[c][2]));
  }
  for (int g = 0; g < G; ++g) {
    cx[g] = sub(m[g][1][2], m[g][2][1]), cy[g] = sub(m[g][2][0], m[g][0][2]), cz[g] = sub(m[g][0][1], m[g][1][0]);
    cw[g] = add(add(add(m[g][0][0], m[g][1][1]), m[g][2][2]), one);
    const __m128 lengthSq = add(add(add(mul(cx[g], cx[g]), mul(cy[g], cy[g])), mul(cz[g], cz[g])), mul(cw[g], cw[g]));
    const __m128 first = _mm_cmpge_ps(lengthSq, one);
    const __m128 inverseRoot = _mm_div_ps(one, _mm_sqrt_ps(pick(first, lengthSq, one)));
    cx[g] = mul(cx[g], inverseRoot), cy[g] = mul(cy[g], inverseRoot), cz[g] = mul(cz[g], inverseRoot);
    cw[g] = mul(cw[g], inverseRoot);
    firstLanes[g] = _mm_movemask_ps(first);
  }
  for (int g = 0; g < G; ++g) {
    if (firstLanes[g] == 15) continue;
    alignas(16) float lanes[9][4], q[4][4];
    for (int e = 0; e < 9; ++e) _mm_store_ps(lanes[e], m[g][e / 3][e % 3]);
    _mm_store_ps(q[0], cx[g]), _mm_store_ps(q[1], cy[g]), _mm_store_ps(q[2], cz[g]), _mm_store_ps(q[3], cw[g]);
    for (int j = 0; j < 4; ++j) {
      if (firstLanes[g] & (1 << j)) continue;
      const float axis[3][3] = {{lanes[0][j], lanes[1][j], lanes[2][j]},
                                {lanes[3][j], lanes[4][j], lanes[5][j]},
                                {lanes[6][j], lanes[7][j], lanes[8][j]}};
      float general[4];
      AxisToQuat(axis, general);
      for (int k = 0; k < 4; ++k) q[k][j] = general[k];
    }
    cx[g] = _mm_load_ps(q[0]), cy[g] = _mm_load_ps(q[1]), cz[g] = _mm_load_ps(q[2]), cw[g] = _mm_load_ps(q[3]);
  }
  alignas(16) float weight[G][4];
  for (int g = 0; g < G; ++g) {
    dobj_anim_mat_t *const *eg = entries + 4 * g;
    const __m128 none = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(cx[g], zero), _mm_cmpeq_ps(cy[g], zero)),
                                   _mm_and_ps(_mm_cmpeq_ps(cz[g], zero), _mm_cmpeq_ps(cw[g], zero)));
    const __m128 dw = pick(none, one, cw[g]), dx = cx[g], dy = cy[g], dz = cz[g];
    __m128 ex = _mm_loadu_ps(eg[0]->quat), ey = _mm_loadu_ps(eg[1]->quat), ez = _mm_loadu_ps(eg[2]->quat),
           ew = _mm_loadu_ps(eg[3]->quat);
    _MM_TRANSPOSE4_PS(ex, ey, ez, ew);
    __m128 qx = sub(add(add(mul(ew, dx), mul(ex, dw)), mul(ey, dz)), mul(ez, dy));
    __m128 qy = add(add(sub(mul(ew, dy), mul(ex, dz)), mul(ey, dw)), mul(ez, dx));
    __m128 qz = add(sub(add(mul(ew, dz), mul(ex, dy)), mul(ey, dx)), mul(ez, dw));
    __m128 qw = sub(sub(sub(mul(ew, dw), mul(ex, dx)), mul(ey, dy)), mul(ez, dz));
    __m128 len2 = add(add(add(mul(qx, qx), mul(qy, qy)), mul(qz, qz)), mul(qw, qw));
    const __m128 zeroLength = _mm_cmpeq_ps(len2, zero);
    qw = pick(zeroLength, one, qw);
    len2 = pick(zeroLength, one, len2);
    _mm_store_ps(weight[g], _mm_div_ps(_mm_set1_ps(2), len2));
    _MM_TRANSPOSE4_PS(qx, qy, qz, qw);
    _mm_storeu_ps(eg[0]->quat, qx), _mm_storeu_ps(eg[1]->quat, qy);
    _mm_storeu_ps(eg[2]->quat, qz), _mm_storeu_ps(eg[3]->quat, qw);
  }
  for (int g = 0; g < G; ++g)
    for (int j = 0; j < 4; ++j) entries[4 * g + j]->transWeight = weight[g][j];
}

// The nearest IK bone among the bone and its ancestors in the first model, -1 for none.
int FindIKAncestor(const ik_state_t *state, const XModel *model, int bone) {
  for (;;) {
    if (state->ikBonePlus1[bone]) return state->ikBonePlus1[bone] - 1;
    if (IsRootBone(model, bone)) return -1;
    bone = ParentBone(model, bone);
  }
}

// Bone 0's entry put back into the root frame the import took it out of.
void RestoreRoot(dobj_anim_mat_t *bone0, const float *rootQuat, const float *rootTrans) {
  ik_mat_t entry, root, out;
  MatrixFromEntry(*bone0, entry);
  IK_MatrixFromQuatTrans(rootQuat, rootTrans, root);
  IK_MatrixMultiply(entry, root, out);
  EntryFromMatrix(out, bone0);
}

void ExportPose(ik_state_t *state, int optimised) {
  DObj *obj = state->dobj;
  dobj_anim_mat_t *mats = obj->boneMats;
  const XModel *model = obj->models[0];
  if (!optimised) {
    if (!state->needed) return;
    // K^-1 D K per IK bone, from the entries before any is rewritten: conjugation makes the
    // result the same whichever order the entries change in.
    ik_mat_t conjugated[IK_BONE_COUNT];
    for (int k = 0; k < IK_BONE_COUNT; ++k) {
      ik_mat_t K, inverse, t;
      MatrixFromEntry(mats[state->dobjBone[k]], K);
      IK_RigidInverse(K, inverse);
      IK_MatrixMultiply(inverse, state->deltas[k], t);
      IK_MatrixMultiply(t, K, conjugated[k]);
    }
    for (int b = model->numRootBones; b < model->numBones; ++b) {
      // Entries in model space only: a pose written for a later request is still local.
      if (!IK_InSet(obj->animDoneBits, b) || !IK_InSet(obj->skelDoneBits, b)) continue;
      const int k = FindIKAncestor(state, model, b);
      if (k < 0) continue;
      ik_mat_t m, out;
      MatrixFromEntry(mats[b], m);
      IK_MatrixMultiply(m, conjugated[k], out);
      EntryFromMatrix(out, &mats[b]);
    }
    return;
  }
  if (state->needed) {
    // Only moved bones change; the others' changes are the identity. The translations bone by
    // bone, then the rotations four bones at a time.
    const ik_mat_t *a[IK_BONE_COUNT + 7], *o[IK_BONE_COUNT + 7];
    dobj_anim_mat_t *entries[IK_BONE_COUNT + 7];
    int n = 0;
    for (uint32_t bits = state->movedBones; bits; bits &= bits - 1) {
      const int i = __builtin_ctz(bits);
      dobj_anim_mat_t &entry = mats[state->dobjBone[i]];
      // The translation's three lanes; the weight in lane 3 is kept.
      const __m128 trans = xsimd::LoadTrans(entry);
      xsimd::StoreTrans(entry, xsimd::WithLane3(_mm_add_ps(trans, _mm_sub_ps(_mm_loadu_ps(state->ikLocal[i][3]),
                                                                             _mm_loadu_ps(state->origLocal[i][3]))),
                                                trans));
      if (i == 0) continue;
      a[n] = &state->ikLocal[i], o[n] = &state->origLocal[i], entries[n] = &entry;
      ++n;
    }
    // Lanes past the last bone turn a spare entry by the identity.
    static const ik_mat_t kIdentityMatrix = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    dobj_anim_mat_t spare = {{0, 0, 0, 1}, {0, 0, 0}, 2};
    for (int k = n; k < n + 7; ++k) a[k] = o[k] = &kIdentityMatrix, entries[k] = &spare;
    // Eight at a time while more than four are left.
    for (int j = 0; j < n;) {
      if (n - j > 4) RotateEntries<2>(a + j, o + j, entries + j), j += 8;
      else RotateEntries<1>(a + j, o + j, entries + j), j += 4;
    }
  }
  // Bone 0 still the identity the import left and a root transform of the identity (the usual
  // case): the result is always the same, worked out once the same way.
  static const dobj_anim_mat_t kIdentity = {{0, 0, 0, 1}, {0, 0, 0}, 2};
  static const dobj_anim_mat_t kIdentityRestored = [] {
    dobj_anim_mat_t mat = kIdentity;
    RestoreRoot(&mat, kIdentity.quat, kIdentity.trans);
    return mat;
  }();
  const float rootBits[8] = {state->rootQuat[0], state->rootQuat[1], state->rootQuat[2], state->rootQuat[3],
                             state->rootTrans[0], state->rootTrans[1], state->rootTrans[2], 2};
  if (!memcmp(&mats[0], &kIdentity, sizeof(kIdentity)) && !memcmp(rootBits, &kIdentity, sizeof(rootBits))) {
    mats[0] = kIdentityRestored;
    return;
  }
  RestoreRoot(&mats[0], state->rootQuat, state->rootTrans);
}

bool AnyBoneCalculated(const ik_state_t *state) {
  for (int i = 1; i < IK_BONE_COUNT; ++i)
    if (IK_BoneCalculated(state, i)) return true;
  return false;
}

// One limb of a solve: its chain, record and goal (moved in place when out of reach).
struct limb_job_t {
  const uint8_t *chain;
  const ik_limb_t *limb;
  float (*goal)[4];
  bool mirrored;
};

// Three components of up to four limbs, one limb a lane.
struct lanes3_t {
  __m128 x, y, z;
};

lanes3_t Sub(const lanes3_t &a, const lanes3_t &b) {
  return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}
// In the order of the scalar form: (x x + y y) + z z.
__m128 Length(const lanes3_t &v) {
  return _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z)));
}
lanes3_t Divide(const lanes3_t &v, __m128 by) {
  return {_mm_div_ps(v.x, by), _mm_div_ps(v.y, by), _mm_div_ps(v.z, by)};
}
lanes3_t Cross(const lanes3_t &a, const lanes3_t &b) {
  return {_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)),
          _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
          _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
}
// a s + b t per component.
lanes3_t Combine(const lanes3_t &a, __m128 s, const lanes3_t &b, __m128 t) {
  return {_mm_add_ps(_mm_mul_ps(a.x, s), _mm_mul_ps(b.x, t)), _mm_add_ps(_mm_mul_ps(a.y, s), _mm_mul_ps(b.y, t)),
          _mm_add_ps(_mm_mul_ps(a.z, s), _mm_mul_ps(b.z, t))};
}
lanes3_t CombineNeg(const lanes3_t &a, __m128 s, const lanes3_t &b, __m128 t) {
  return {_mm_sub_ps(_mm_mul_ps(a.x, s), _mm_mul_ps(b.x, t)), _mm_sub_ps(_mm_mul_ps(a.y, s), _mm_mul_ps(b.y, t)),
          _mm_sub_ps(_mm_mul_ps(a.z, s), _mm_mul_ps(b.z, t))};
}
__m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
lanes3_t Select(__m128 mask, const lanes3_t &a, const lanes3_t &b) {
  return {Select(mask, a.x, b.x), Select(mask, a.y, b.y), Select(mask, a.z, b.z)};
}
lanes3_t FlipSign(const lanes3_t &v, __m128 signs) {
  return {_mm_xor_ps(v.x, signs), _mm_xor_ps(v.y, signs), _mm_xor_ps(v.z, signs)};
}
// v below -1 becomes -1, above 1 becomes 1; anything else (NaN too) is kept.
__m128 Clamp1(__m128 v) {
  const __m128 one = _mm_set1_ps(1), minusOne = _mm_set1_ps(-1);
  return Select(_mm_cmplt_ps(v, minusOne), minusOne, Select(_mm_cmpgt_ps(v, one), one, v));
}

// The lanes as the rows of per-limb matrices: lane j of (v, last) is row `row` of out[j].
void StoreRows(const lanes3_t &v, __m128 last, ik_mat_t *out, int row) {
  __m128 a = v.x, b = v.y, c = v.z, d = last;
  _MM_TRANSPOSE4_PS(a, b, c, d);
  _mm_storeu_ps(out[0][row], a), _mm_storeu_ps(out[1][row], b), _mm_storeu_ps(out[2][row], c),
      _mm_storeu_ps(out[3][row], d);
}

// The two-bone solve of up to four limbs side by side, one a lane: each lane's operations are
// those of a limb solved alone, so the values are the same, while the square roots and divisions
// of different limbs overlap. Limbs whose end is not calculated, or with no record, are left out.
// A mirrored limb's goal keeps its x and y axes: they are negated for the solve and back for the
// end's matrix, which gives the same values as not negating them.
void SolveLimbs(ik_state_t *state, const limb_job_t *given, int count) {
  limb_job_t jobs[4];
  int n = 0;
  for (int j = 0; j < count; ++j)
    if (IK_BoneCalculated(state, given[j].chain[0]) && given[j].limb->valid) jobs[n++] = given[j];
  if (!n) return;
  // Unused lanes repeat the first limb; nothing of them is stored. Each limb's rows are loaded
  // whole and turned into lanes by transposes, in registers.
  __m128 rootPos[4], rootZ[4], goalPos[4], lengths[4], terms[4];
  for (int j = 0; j < 4; ++j) {
    const limb_job_t &job = jobs[j < n ? j : 0];
    // The root's position and z axis, taken before anything changes.
    const float(*R)[4] = IK_IkWorld(state, job.chain[2]);
    rootPos[j] = _mm_loadu_ps(R[3]), rootZ[j] = _mm_loadu_ps(R[2]);
    // The goal's position by its elements: the corrections have just changed them one by one, and a
    // whole-row load would wait for those stores to finish.
    goalPos[j] = _mm_setr_ps(job.goal[3][0], job.goal[3][1], job.goal[3][2], 0);
    // (upperLen, upperInv2, upperTerm, lowerLen) and (upperTerm, lowerLen, lowerInv2, lowerTerm).
    static_assert(offsetof(ik_limb_t, upperLen) + 16 <= sizeof(ik_limb_t) &&
                      offsetof(ik_limb_t, upperTerm) + 16 == sizeof(ik_limb_t) &&
                      offsetof(ik_limb_t, lowerTerm) == offsetof(ik_limb_t, upperLen) + 20,
                  "the limb record's floats in order");
    lengths[j] = _mm_loadu_ps(&job.limb->upperLen), terms[j] = _mm_loadu_ps(&job.limb->upperTerm);
  }
  _MM_TRANSPOSE4_PS(rootPos[0], rootPos[1], rootPos[2], rootPos[3]);
  _MM_TRANSPOSE4_PS(rootZ[0], rootZ[1], rootZ[2], rootZ[3]);
  _MM_TRANSPOSE4_PS(goalPos[0], goalPos[1], goalPos[2], goalPos[3]);
  _MM_TRANSPOSE4_PS(lengths[0], lengths[1], lengths[2], lengths[3]);
  _MM_TRANSPOSE4_PS(terms[0], terms[1], terms[2], terms[3]);
  const auto mirroredSign = [&](int j) { return jobs[j < n ? j : 0].mirrored ? -0.0f : 0.0f; };
  const __m128 signs = _mm_setr_ps(mirroredSign(0), mirroredSign(1), mirroredSign(2), mirroredSign(3));
  const lanes3_t r = {rootPos[0], rootPos[1], rootPos[2]};
  const lanes3_t Z = {rootZ[0], rootZ[1], rootZ[2]};
  lanes3_t g = {goalPos[0], goalPos[1], goalPos[2]};
  const __m128 upperLen = lengths[0], upperInv2 = lengths[1], upperTerm = lengths[2], lowerLen = lengths[3];
  const __m128 lowerInv2 = terms[2], lowerTerm = terms[3];
  const __m128 D0 = Length(Sub(g, r));
  // A goal at the root gives no direction: the limb stays as it is.
  __m128 skip = _mm_cmple_ps(D0, _mm_setzero_ps());
  const lanes3_t dir = Divide(Sub(g, r), D0);
  const __m128 reach = _mm_add_ps(upperLen, lowerLen);
  const __m128 far = _mm_andnot_ps(skip, _mm_cmpgt_ps(D0, reach));
  // r + dir reach, in that order: the product added to the root.
  g = Select(far,
             lanes3_t{_mm_add_ps(r.x, _mm_mul_ps(dir.x, reach)), _mm_add_ps(r.y, _mm_mul_ps(dir.y, reach)),
                      _mm_add_ps(r.z, _mm_mul_ps(dir.z, reach))},
             g);
  const __m128 D = Length(Sub(g, r));
  lanes3_t N = Cross(dir, Cross(Z, dir));
  const __m128 nLen = Length(N);
  const __m128 flat = _mm_cmplt_ps(nLen, _mm_set1_ps(0.01f));
  N = Select(flat, lanes3_t{_mm_setzero_ps(), _mm_setzero_ps(), _mm_set1_ps(1)}, Divide(N, nLen));
  const lanes3_t W = Cross(N, dir);
  // The fallback normal along the limb too: no bend plane exists, so the limb is left alone.
  skip = _mm_or_ps(skip, _mm_cmplt_ps(Length(W), _mm_set1_ps(0.01f)));
  const __m128 cosA = Clamp1(_mm_add_ps(_mm_mul_ps(D, upperInv2), _mm_div_ps(upperTerm, D)));
  const __m128 cosB = Clamp1(_mm_add_ps(_mm_mul_ps(D, lowerInv2), _mm_div_ps(lowerTerm, D)));
  const __m128 one = _mm_set1_ps(1);
  const __m128 sinA = _mm_sqrt_ps(_mm_sub_ps(one, _mm_mul_ps(cosA, cosA)));
  const __m128 sinB = _mm_sqrt_ps(_mm_sub_ps(one, _mm_mul_ps(cosB, cosB)));
  const lanes3_t rootX = Combine(dir, cosA, W, sinA), rootY = CombineNeg(W, cosA, dir, sinA);
  const lanes3_t middleX = CombineNeg(dir, cosB, W, sinB), middleY = Combine(W, cosB, dir, sinB);
  const lanes3_t middlePos = {_mm_add_ps(r.x, _mm_mul_ps(upperLen, rootX.x)),
                              _mm_add_ps(r.y, _mm_mul_ps(upperLen, rootX.y)),
                              _mm_add_ps(r.z, _mm_mul_ps(upperLen, rootX.z))};
  const __m128 zero = _mm_setzero_ps();
  ik_mat_t rootFrames[4], middleFrames[4];
  StoreRows(FlipSign(rootX, signs), zero, rootFrames, 0);
  StoreRows(FlipSign(rootY, signs), zero, rootFrames, 1);
  StoreRows(N, zero, rootFrames, 2);
  StoreRows(r, one, rootFrames, 3);
  StoreRows(FlipSign(middleX, signs), zero, middleFrames, 0);
  StoreRows(FlipSign(middleY, signs), zero, middleFrames, 1);
  StoreRows(N, zero, middleFrames, 2);
  StoreRows(middlePos, one, middleFrames, 3);
  alignas(16) float moved[3][4];
  _mm_store_ps(moved[0], g.x), _mm_store_ps(moved[1], g.y), _mm_store_ps(moved[2], g.z);
  const int farBits = _mm_movemask_ps(far), skipBits = _mm_movemask_ps(skip);
  for (int j = 0; j < n; ++j) {
    const limb_job_t &job = jobs[j];
    // The goal keeps a position moved onto the reach sphere even when the limb is then left alone.
    if (farBits & (1 << j))
      for (int k = 0; k < 3; ++k) job.goal[3][k] = moved[k][j];
    if (skipBits & (1 << j)) continue;
    const int end = job.chain[0], middle = job.chain[1], root = job.chain[2], base = job.chain[3];
    ik_mat_t inverse;
    IK_RigidInverse(IK_IkWorld(state, base), inverse);
    IK_MatrixMultiply(rootFrames[j], inverse, state->ikLocal[root]);
    IK_MarkChanged(state, root);
    IK_RigidInverse(rootFrames[j], inverse);
    IK_MatrixMultiply(middleFrames[j], inverse, state->ikLocal[middle]);
    IK_RigidInverse(middleFrames[j], inverse);
    IK_MatrixMultiply(job.goal, inverse, state->ikLocal[end]);
    // Middle and end are below the root, whose mark has made their world matrices stale already
    // (nothing has read them since): they only join the changed bones.
    const uint32_t below = (1u << middle) | (1u << end);
    state->changedBones |= below;
    state->movedBones |= below;
  }
}

}  // namespace

// ---- matrices ----

void IK_MatrixIdentity(ik_mat_t out) {
  memset(out, 0, sizeof(ik_mat_t));
  out[0][0] = out[1][1] = out[2][2] = out[3][3] = 1;
}

// Every matrix of a solve is affine (column 3 is (0, 0, 0, 1)): the inverse is that of the 3x3
// part with the translation carried back, the same as the general 4x4 inverse.
void IK_MatrixInverse(const ik_mat_t in, ik_mat_t out) {
  ik_mat_t r;
  IK_InvertRotation(in, r);
  for (int j = 0; j < 3; ++j) r[3][j] = -(in[3][0] * r[0][j] + in[3][1] * r[1][j] + in[3][2] * r[2][j]);
  r[3][3] = 1;
  Copy(r, out);
}

void IK_InvertRotation(const ik_mat_t m, ik_mat_t out) {
  const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1], c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2],
              c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  const float inv = 1.0f / det;
  ik_mat_t r = {};
  r[0][0] = c00 * inv;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
  r[1][0] = c01 * inv;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
  r[2][0] = c02 * inv;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
  Copy(r, out);
}

void IK_MatrixToQuat(const ik_mat_t in, float *quat) {
  const float axis[3][3] = {
      {in[0][0], in[0][1], in[0][2]}, {in[1][0], in[1][1], in[1][2]}, {in[2][0], in[2][1], in[2][2]}};
  AxisToQuat(axis, quat);
}

void IK_BlendMatrices(const ik_mat_t a, const ik_mat_t b, float fraction, ik_mat_t out) {
  float qa[4], qb[4], q[4];
  IK_MatrixToQuat(a, qa);
  IK_MatrixToQuat(b, qb);
  QuatSlerp(qa, qb, fraction, q);
  const float position[3] = {b[3][0], b[3][1], b[3][2]};
  IK_MatrixFromQuatTrans(q, position, out);
}

// ---- world matrices and the change protocol ----

void IK_GetWorldMatrix(ik_state_t *state, int b, const ik_mat_t *set, ik_mat_t out) {
  ik_mat_t *cache = set == state->ikLocal     ? state->ikWorldCache
                    : set == state->origLocal ? state->origWorldCache
                                              : nullptr;
  if (!cache) {
    ik_mat_t world;
    Copy(set[b], world);
    for (int p = g_ikParents[b]; p >= 0; p = g_ikParents[p]) {
      ik_mat_t next;
      IK_MatrixMultiply(world, set[p], next);
      Copy(next, world);
    }
    Copy(world, out);
    return;
  }
  if (cache[b][3][3] != 0) {
    Copy(cache[b], out);
    return;
  }
  // The chain from the nearest cached ancestor (or IK bone 0) down to b, each world matrix stored
  // on the way: the products are the same whichever bone asks first.
  int chain[IK_BONE_COUNT], n = 0;
  for (int c = b; c >= 0 && cache[c][3][3] == 0; c = g_ikParents[c]) chain[n++] = c;
  for (int k = n - 1; k >= 0; --k) {
    const int c = chain[k], p = g_ikParents[c];
    if (p < 0) Copy(set[c], cache[c]);
    else IK_MatrixMultiply(set[c], cache[p], cache[c]);
  }
  state->cacheUsed = 1;
  Copy(cache[b], out);
}

namespace {

// Per IK bone, the bit set of itself and every IK bone below it: the world matrices that a change
// of its local matrix makes stale.
struct ik_subtrees_t {
  uint32_t bits[IK_BONE_COUNT];
  ik_subtrees_t() {
    for (int b = 0; b < IK_BONE_COUNT; ++b) {
      bits[b] = 0;
      for (int d = 0; d < IK_BONE_COUNT; ++d)
        for (int a = d; a >= 0; a = g_ikParents[a])
          if (a == b) bits[b] |= 1u << d;
    }
  }
};
const ik_subtrees_t kSubtrees;

}  // namespace

void IK_MarkChanged(ik_state_t *state, int b) {
  state->needed = 1;
  // Only the changed bone's subtree goes stale; the other cached entries stay right.
  if (state->cacheUsed)
    for (uint32_t bits = kSubtrees.bits[b]; bits; bits &= bits - 1) state->ikWorldCache[__builtin_ctz(bits)][3][3] = 0;
  state->changedBones |= 1u << b;
  state->movedBones |= 1u << b;
}

void IK_MoveBone(ik_state_t *state, int b, const float *v) {
  for (int k = 0; k < 3; ++k) state->ikLocal[b][3][k] += v[k];
  const int p = g_ikParents[b];
  if (!state->cacheUsed || p < 0 || state->ikWorldCache[p][3][3] == 0) {
    IK_MarkChanged(state, b);
    return;
  }
  // The rotations below b stay as they are, so every world position below it moves by the
  // parent's rotation of v: the cached entries are shifted instead of being made stale.
  const ik_mat_t &P = state->ikWorldCache[p];
  float shift[3];
  for (int k = 0; k < 3; ++k) shift[k] = v[0] * P[0][k] + v[1] * P[1][k] + v[2] * P[2][k];
  // Row 3 four lanes at a time: the last lane adds +0 to a nonzero element, which keeps it.
  const __m128 shift4 = _mm_setr_ps(shift[0], shift[1], shift[2], 0);
  for (uint32_t bits = kSubtrees.bits[b]; bits; bits &= bits - 1) {
    ik_mat_t &world = state->ikWorldCache[__builtin_ctz(bits)];
    if (world[3][3] == 0) continue;
    _mm_storeu_ps(world[3], _mm_add_ps(_mm_loadu_ps(world[3]), shift4));
  }
  IK_MarkChangedInPlace(state, b);
  state->movedBones |= 1u << b;
}

// ---- limbs ----

void IK_InitLimbs(ik_state_t *state) {
  bool rejected = false;
  for (int l = 0; l < IK_LIMB_COUNT; ++l) {
    ik_limb_t &limb = state->limbs[l];
    if (limb.valid) continue;
    const uint8_t *chain = g_ikLimbChains[l];
    ik_mat_t end, middle, root;
    IK_GetWorldMatrix(state, chain[0], state->ikLocal, end);
    IK_GetWorldMatrix(state, chain[1], state->ikLocal, middle);
    IK_GetWorldMatrix(state, chain[2], state->ikLocal, root);
    const float a[3] = {middle[3][0] - root[3][0], middle[3][1] - root[3][1], middle[3][2] - root[3][2]};
    const float b[3] = {end[3][0] - middle[3][0], end[3][1] - middle[3][1], end[3][2] - middle[3][2]};
    const float upper = Length(a), lower = Length(b);
    const bool leg = l >= IK_LIMB_LEFT_LEG;
    if (leg && !(upper + lower >= 18 && upper + lower <= 40)) {
      rejected = true;
      continue;
    }
    // A bone of zero length would give infinite terms: that arm is never solved.
    if (!leg && (upper <= 0 || lower <= 0)) continue;
    limb.upperLen = upper;
    limb.upperInv2 = 1.0f / (2 * upper);
    limb.upperTerm = (upper * upper - lower * lower) / (2 * upper);
    limb.lowerLen = lower;
    limb.lowerInv2 = 1.0f / (2 * lower);
    limb.lowerTerm = (lower * lower - upper * upper) / (2 * lower);
    limb.valid = 1;
    if (leg) state->ankleHeight = IK_ANKLE_HEIGHT;
  }
  if (!rejected) state->limbsReady = 1;
}

void IK_SolveLeg(ik_state_t *state, const uint8_t *chain, const ik_limb_t *limb, ik_mat_t goal) {
  const limb_job_t job = {chain, limb, goal, chain[2] == IK_HIP_RI};
  SolveLimbs(state, &job, 1);
}

void IK_SolveArm(ik_state_t *state, const uint8_t *chain, const ik_limb_t *limb, ik_mat_t goal, bool mirrored) {
  const limb_job_t job = {chain, limb, goal, mirrored};
  SolveLimbs(state, &job, 1);
}

// ---- the solve ----

void IK_ComposeWorlds(ik_state_t *state, uint32_t bones) {
  // Parents before children, with the independent chains (spine, legs, then arms) taken in turn, so
  // that products which do not wait on each other follow one another.
  static const uint8_t kOrder[IK_BONE_COUNT] = {
      IK_TAG_ORIGIN,  IK_MAINROOT,    IK_SPINELOWER, IK_HIP_LE,      IK_HIP_RI,      IK_SPINEUPPER,
      IK_KNEE_LE,     IK_KNEE_RI,     IK_SPINE4,     IK_ANKLE_LE,    IK_ANKLE_RI,    IK_NECK,
      IK_CLAVICLE_LE, IK_CLAVICLE_RI, IK_HEAD,       IK_SHOULDER_LE, IK_SHOULDER_RI, IK_ELBOW_LE,
      IK_ELBOW_RI,    IK_WRIST_LE,    IK_WRIST_RI,   IK_WEAPON_RIGHT};
  for (const uint8_t b : kOrder) {
    if (!(bones >> b & 1)) continue;
    const int p = g_ikParents[b];
    ik_mat_t &world = state->ikWorldCache[b];
    if (world[3][3] != 0) continue;
    if (p < 0) memcpy(world, state->ikLocal[b], sizeof(ik_mat_t));
    else IK_MatrixMultiply(state->ikLocal[b], state->ikWorldCache[p], world);
    state->cacheUsed = 1;
  }
}

namespace {

// The world matrices of the limbs' chains (every IK bone but neck, head and the weapon tag), the
// goals among them copied out.
void ComposeLimbChains(ik_state_t *state) {
  constexpr uint32_t kLimbChains =
      ((1u << IK_BONE_COUNT) - 1) & ~((1u << IK_NECK) | (1u << IK_HEAD) | (1u << IK_WEAPON_RIGHT));
  IK_ComposeWorlds(state, kLimbChains);
  memcpy(state->ankleGoals[0], state->ikWorldCache[IK_ANKLE_LE], sizeof(ik_mat_t));
  memcpy(state->ankleGoals[1], state->ikWorldCache[IK_ANKLE_RI], sizeof(ik_mat_t));
  memcpy(state->wristGoals[0], state->ikWorldCache[IK_WRIST_LE], sizeof(ik_mat_t));
  memcpy(state->wristGoals[1], state->ikWorldCache[IK_WRIST_RI], sizeof(ik_mat_t));
}

}  // namespace

void IK_Solve(ik_state_t *state) {
  if (!state->limbsReady) return;
  if (IK_ChannelWeight(state, 12) > 0) {
    float angles[6][3];
    if (IKImport_GetBoneAngles(state->serverSide, state->entityNum, angles)) IK_ApplyAimAngles(state, angles);
  }
  ComposeLimbChains(state);
  ik_mat_t inverse;
  IK_RigidInverse(state->wristGoals[1], inverse);
  IK_MatrixMultiply(state->wristGoals[0], inverse, state->leftInRight);
  IK_PelvisTest(state);
  IK_TurretStance(state);
  IK_SolveGround(state);
  if (state->entityNum < 64) {
    IK_SpinePitch(state);
    if (IK_ChannelWeight(state, 7) > 0) IK_VehiclePose(state, IKImport_GetLean(state->serverSide, state->entityNum));
    IK_TurretRecoil(state);
  }
  if (!state->needed) return;
  IK_SolveLimbs(state);
}

void IK_SolveLimbs(ik_state_t *state) {
  // The four limbs are independent (no limb's chain holds another's root or base): solved together.
  const limb_job_t limbs[4] = {
      {g_ikLimbChains[IK_LIMB_LEFT_LEG], &state->limbs[IK_LIMB_LEFT_LEG], state->ankleGoals[0], false},
      {g_ikLimbChains[IK_LIMB_RIGHT_LEG], &state->limbs[IK_LIMB_RIGHT_LEG], state->ankleGoals[1], true},
      {g_ikLimbChains[IK_LIMB_LEFT_ARM], &state->limbs[IK_LIMB_LEFT_ARM], state->wristGoals[0], false},
      {g_ikLimbChains[IK_LIMB_RIGHT_ARM], &state->limbs[IK_LIMB_RIGHT_ARM], state->wristGoals[1], true}};
  SolveLimbs(state, limbs, 4);
}

void IK_Run(ik_state_t *state, int optimised) {
  ik_work_sets_t work;
  state->origLocal = work.origLocal;
  state->ikLocal = work.ikLocal;
  state->deltas = work.deltas;
  state->ikWorldCache = work.ikWorldCache;
  state->origWorldCache = work.origWorldCache;
  state->needed = 1;
  ClearCache(state->ikWorldCache);
  ClearCache(state->origWorldCache);
  state->cacheUsed = 0;
  if (AnyBoneCalculated(state)) {
    state->changedBones = state->movedBones = 0;
    // The optimised import fills the working set itself.
    ImportPose(state, optimised);
    if (!optimised) memcpy(state->ikLocal, state->origLocal, sizeof(work.ikLocal));
    if (!state->limbsReady) IK_InitLimbs(state);
    IK_Solve(state);
    if (state->needed && !optimised) ComputeDeltas(state);
    ExportPose(state, optimised);
    if (ik_dvars.debug && ik_dvars.debug->current.integer == 2) IK_DrawSkeleton(state);
  }
  state->origLocal = state->ikLocal = state->deltas = state->ikWorldCache = state->origWorldCache = nullptr;
}

void IK_DrawSkeleton(ik_state_t *state) {
  if (state->entityNum != 0) return;
  static const float kAxisColors[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  static const float kBoneColor[4] = {0, 0.75f, 0.75f, 1};
  const float *origin = state->entityMatrix[3];
  float positions[IK_BONE_COUNT][3];
  for (int i = 0; i < IK_BONE_COUNT; ++i) {
    ik_mat_t world;
    IK_GetWorldMatrix(state, i, state->ikLocal, world);
    for (int k = 0; k < 3; ++k) positions[i][k] = world[3][k] + origin[k];
    for (int axis = 0; axis < 3; ++axis) {
      const float end[3] = {positions[i][0] + 5 * world[axis][0], positions[i][1] + 5 * world[axis][1],
                            positions[i][2] + 5 * world[axis][2]};
      IKImport_DrawLine(positions[i], end, kAxisColors[axis]);
    }
    if (g_ikParents[i] >= 0) IKImport_DrawLine(positions[i], positions[g_ikParents[i]], kBoneColor);
  }
}
