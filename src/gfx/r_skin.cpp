// CPU skinning: the scalar form and the four-wide form give the same vertices bit for bit, so the
// form a machine takes never shows. Both do every float operation in one order (no fused
// multiply-add) and round and clamp packed vectors alike.
#include "gfx/r_skin.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "universal/universal_public.h"

namespace {
// 32385 is 127 x 255, so a fourth byte of 63 gives (63 + 192) / 32385 = 1 / 127, and bytes 0 to
// 254 then cover -1 to 1 evenly.
constexpr float kUnpackScale = 1.0f / 32385.0f;

// The extra 0.5 turns the truncating cast into rounding: 0 becomes 127.5 and stores 127, 1 becomes
// 254.5 and stores 254, -1 becomes 0.5 and stores 0. The clamp has to come before the cast, since
// converting a negative float to an unsigned integer is undefined.
inline uint32_t PackByte(float c) {
  float v = c * 127.0f + 127.5f;
  v = std::min(std::max(v, 0.0f), 255.0f);
  return static_cast<uint32_t>(v);
}

// The rotation rows of a bone matrix, scaled by its weight (so the quaternion need not be unit).
void AnimMatToMatrix44(const dobj_anim_mat_t &m, float (*out)[4]) {
  float axis[3][3];
  DObjAnimMatToAxis(m, axis);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = axis[r][c];
  for (int i = 0; i < 3; ++i) out[3][i] = m.trans[i];
  out[0][3] = out[1][3] = out[2][3] = 0;
  out[3][3] = 1;
}

// The inverse of a rotation-and-translation: the transposed rotation (divided by the square of the
// scale the weight gives, which is 1 for a consistent weight) and the translation moved back.
void AnimMatToInverseMatrix44(const dobj_anim_mat_t &m, float (*out)[4]) {
  float fwd[4][4];
  AnimMatToMatrix44(m, fwd);
  for (int r = 0; r < 3; ++r) {
    // For a row scaled by s, dividing by the squared length leaves 1 / s after the transpose: the
    // row (2, 0, 0) has a squared length of 4 and yields 0.5. A zero row yields zeros instead of a
    // division by zero.
    const float len2 = fwd[r][0] * fwd[r][0] + fwd[r][1] * fwd[r][1] + fwd[r][2] * fwd[r][2];
    const float inv = len2 > 0 ? 1.0f / len2 : 0.0f;
    for (int c = 0; c < 3; ++c) out[c][r] = fwd[r][c] * inv;
  }
  // Reads the rotation rows just written to `out`, so it has to follow the loop above.
  for (int c = 0; c < 3; ++c)
    out[3][c] = -(fwd[3][0] * out[0][c] + fwd[3][1] * out[1][c] + fwd[3][2] * out[2][c]);
  out[0][3] = out[1][3] = out[2][3] = 0;
  out[3][3] = 1;
}

// `out` must not overlap `p`, because the later columns still read all of `p`. The sum is split
// into steps to keep the order SimdPoint uses; regrouping it could change the last bits.
inline void TransformPoint(const gfx_skin_matrix_t &mat, const float *p, float *out) {
  for (int c = 0; c < 3; ++c) {
    float v = p[0] * mat.m[0][c];
    v = v + p[1] * mat.m[1][c];
    v = v + p[2] * mat.m[2][c];
    out[c] = v + mat.m[3][c];
  }
}

// Leaves out the translation row, as a direction has no position. The result is not normalized: a
// matrix that scales lengthens it, and PackByte clamps what passes the range.
inline uint32_t TransformPacked(const gfx_skin_matrix_t &mat, uint32_t packed) {
  float n[3], r[3];
  R_UnpackUnitVec(packed, n);
  for (int c = 0; c < 3; ++c) {
    float v = n[0] * mat.m[0][c];
    v = v + n[1] * mat.m[1][c];
    r[c] = v + n[2] * mat.m[2][c];
  }
  return R_PackUnitVec(r);
}

// A run's vertex count, held to what the surface has left: a model file's blend counts or rigid
// runs may add up past the surface's vertices, which are all its output has room for.
int TakeVerts(int count, int *left) {
  // With 100 left, counts of 60, 50 and 10 give 60, 40 and 0; a negative count gives 0.
  const int taken = std::clamp(count, 0, *left);
  *left -= taken;
  return taken;
}

// Bone references are byte offsets, so 128 / 64 picks matrix 2. The offset has to lie inside the
// caller's matrices, as it is not checked here.
inline const gfx_skin_matrix_t &MatrixAt(const gfx_skin_matrix_t *matrices, uint16_t byteOffset) {
  return matrices[byteOffset / sizeof(gfx_skin_matrix_t)];
}

// Blends the k + 1 positions of one vertex: the first weighted by what the others leave.
template <int K>
void SkinVertsWeighted(const gfx_skin_matrix_t *matrices, const uint16_t *&data, const GfxPackedVertex *&in,
                       GfxPackedVertex *&out, int count) {
  // A vertex takes 1 + 2K words of blend data: the first bone's offset, then an offset and a
  // weight for each further bone. `data`, `in` and `out` are references, so the call for the next
  // K carries on where this one stops.
  for (int i = 0; i < count; ++i, ++in, ++out) {
    const gfx_skin_matrix_t &m0 = MatrixAt(matrices, data[0]);
    float p0[3];
    TransformPoint(m0, in->xyz, p0);
    float weights[4] = {1, 0, 0, 0};
    float pos[4][3];
    const gfx_skin_matrix_t *mats[4] = {&m0, nullptr, nullptr, nullptr};
    for (int j = 1; j <= K; ++j) {
      mats[j] = &MatrixAt(matrices, data[2 * j - 1]);
      // Weights are fractions of 65536. With K = 2, stored weights 16384 and 8192 give 0.25 and
      // 0.125 and leave 0.625 for the first bone, whose weight is not stored.
      weights[j] = static_cast<float>(data[2 * j]) * (1.0f / 65536.0f);
      weights[0] = weights[0] - weights[j];
      TransformPoint(*mats[j], in->xyz, pos[j]);
    }
    for (int c = 0; c < 3; ++c) {
      float v = p0[c] * weights[0];
      for (int j = 1; j <= K; ++j) v = v + pos[j][c] * weights[j];
      out->xyz[c] = v;
    }
    out->binormalSign = in->binormalSign;
    memcpy(out->color, in->color, sizeof(out->color));
    out->texCoord = in->texCoord;
    // The normal and tangent follow the first bone alone, not the blend. SimdFinishVertex does the
    // same, and the two must change together.
    out->normal = TransformPacked(m0, in->normal);
    out->tangent = TransformPacked(m0, in->tangent);
    data += 1 + 2 * K;
  }
}

// ---- The four-wide form ----------------------------------------------------------------------
struct SimdMatrix {
  __m128 r0, r1, r2, r3;
};
inline SimdMatrix LoadMatrix(const gfx_skin_matrix_t &m) {
  // These loads fault on an address that is not a multiple of 16; the alignas in gfx_skin_matrix_t
  // provides that alignment.
  return {_mm_load_ps(m.m[0]), _mm_load_ps(m.m[1]), _mm_load_ps(m.m[2]), _mm_load_ps(m.m[3])};
}
// `x`, `y` and `z` each repeat one coordinate in all four lanes, so lane c sums column c in the
// order TransformPoint does. The fourth lane is never used.
inline __m128 SimdPoint(const SimdMatrix &m, __m128 x, __m128 y, __m128 z) {
  __m128 v = _mm_mul_ps(x, m.r0);
  v = _mm_add_ps(v, _mm_mul_ps(y, m.r1));
  v = _mm_add_ps(v, _mm_mul_ps(z, m.r2));
  return _mm_add_ps(v, m.r3);
}
inline __m128 SimdDirection(const SimdMatrix &m, __m128 x, __m128 y, __m128 z) {
  __m128 v = _mm_mul_ps(x, m.r0);
  v = _mm_add_ps(v, _mm_mul_ps(y, m.r1));
  return _mm_add_ps(v, _mm_mul_ps(z, m.r2));
}
inline __m128 SimdUnpack(uint32_t packed) {
  // Widens the four bytes to 32-bit lanes by interleaving zeros, x in lane 0. Lane 3 receives the
  // fourth byte, which is no component; SimdTransformPacked drops it by spreading lanes 0 to 2
  // only.
  const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(packed)),
                                                             _mm_setzero_si128()),
                                           _mm_setzero_si128());
  const __m128 f = _mm_cvtepi32_ps(bytes);
  const float scale = (static_cast<float>(packed >> 24) + 192.0f) * kUnpackScale;
  return _mm_mul_ps(_mm_sub_ps(f, _mm_set1_ps(127.0f)), _mm_set1_ps(scale));
}
inline uint32_t SimdPack(__m128 v) {
  __m128 b = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(127.0f)), _mm_set1_ps(127.5f));
  b = _mm_min_ps(_mm_max_ps(b, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  // Truncates like the cast in PackByte. The rounding conversion would add a second rounding on
  // top of the 0.5 and break the match with the scalar form.
  __m128i i = _mm_cvttps_epi32(b);
  // The two saturating packs only narrow the lanes, since the values are already within 0 to 255.
  // The mask below clears lane 3's byte to make room for the fixed 63.
  i = _mm_packs_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  return (static_cast<uint32_t>(_mm_cvtsi128_si32(i)) & 0x00FFFFFFu) | (63u << 24);
}
inline uint32_t SimdTransformPacked(const SimdMatrix &m, uint32_t packed) {
  const __m128 n = SimdUnpack(packed);
  const __m128 x = _mm_shuffle_ps(n, n, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128 y = _mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 z = _mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 2, 2, 2));
  return SimdPack(SimdDirection(m, x, y, z));
}

// Cursors into the normal cache, two words a vertex; a null pointer turns that stream off. They
// are passed by reference so that they run on through all runs of a surface.
struct SimdStreams {
  uint32_t *write;
  const uint32_t *read;
};

inline void SimdFinishVertex(const SimdMatrix &m0, const GfxPackedVertex &in, __m128 pos, GfxPackedVertex *out,
                             SimdStreams &cache) {
  // The register holds four lanes but the position only three floats, so it goes through a local;
  // a direct store would spill over what follows the position.
  alignas(16) float p[4];
  _mm_store_ps(p, pos);
  out->xyz[0] = p[0], out->xyz[1] = p[1], out->xyz[2] = p[2];
  out->binormalSign = in.binormalSign;
  memcpy(out->color, in.color, sizeof(out->color));
  out->texCoord = in.texCoord;
  // Copied vectors are not recomputed for the current pose: they are as old as the last frame in
  // which this surface was skinned without a read stream.
  if (cache.read) {
    out->normal = cache.read[0];
    out->tangent = cache.read[1];
    cache.read += 2;
  } else {
    out->normal = SimdTransformPacked(m0, in.normal);
    out->tangent = SimdTransformPacked(m0, in.tangent);
  }
  // Copied values are written out as well, so the half written now is complete when the next frame
  // reads it.
  if (cache.write) {
    cache.write[0] = out->normal;
    cache.write[1] = out->tangent;
    cache.write += 2;
  }
}

template <int K>
void SimdVertsWeighted(const gfx_skin_matrix_t *matrices, const uint16_t *&data, const GfxPackedVertex *&in,
                       GfxPackedVertex *&out, int count, SimdStreams &cache) {
  for (int i = 0; i < count; ++i, ++in, ++out) {
    const __m128 x = _mm_set1_ps(in->xyz[0]), y = _mm_set1_ps(in->xyz[1]), z = _mm_set1_ps(in->xyz[2]);
    const SimdMatrix m0 = LoadMatrix(MatrixAt(matrices, data[0]));
    __m128 pos = SimdPoint(m0, x, y, z);
    // With one bone the position is used as it is; the branch also avoids arrays of length zero.
    // The scalar form multiplies by 1 there, which changes no bits.
    if constexpr (K > 0) {
      float w0 = 1.0f;
      __m128 others[K];
      float weights[K];
      for (int j = 1; j <= K; ++j) {
        weights[j - 1] = static_cast<float>(data[2 * j]) * (1.0f / 65536.0f);
        // Subtracts the weights one by one in stored order, as SkinVertsWeighted does; 1 minus
        // their sum could round differently.
        w0 = w0 - weights[j - 1];
        others[j - 1] = SimdPoint(LoadMatrix(MatrixAt(matrices, data[2 * j - 1])), x, y, z);
      }
      pos = _mm_mul_ps(pos, _mm_set1_ps(w0));
      for (int j = 0; j < K; ++j) pos = _mm_add_ps(pos, _mm_mul_ps(others[j], _mm_set1_ps(weights[j])));
    }
    SimdFinishVertex(m0, *in, pos, out, cache);
    data += 1 + 2 * K;
  }
}

// Bone 0 is the top bit of word 0; bone 33 is bit 30 of word 1.
bool BoneInMask(const uint32_t *mask, int bone) { return (mask[bone >> 5] >> (31 - (bone & 31))) & 1; }
}  // namespace

// The result is not normalized. With a fourth byte of 63, a byte of 254 gives 127 x 255 / 32385 =
// 1 and a byte of 127 gives exactly 0.
void R_UnpackUnitVec(uint32_t packed, float *out) {
  const float scale = (static_cast<float>(packed >> 24) + 192.0f) * kUnpackScale;
  for (int c = 0; c < 3; ++c) out[c] = (static_cast<float>((packed >> (8 * c)) & 0xFF) - 127.0f) * scale;
}

// x goes into the lowest byte: (0, 0, 1) packs to bytes 127, 127, 254, 63, which is 0x3FFE7F7F.
uint32_t R_PackUnitVec(const float *v) {
  return PackByte(v[0]) | (PackByte(v[1]) << 8) | (PackByte(v[2]) << 16) | (63u << 24);
}

// Vertices are row vectors, so the inverse base pose comes first: it takes a vertex into the
// bone's space, and the current pose takes it out again. A base whose rotation is all zero inverts
// to zeros and puts every vertex at the bone's current translation.
void R_BuildSkinMatrix(const dobj_anim_mat_t &current, const dobj_anim_mat_t &base, gfx_skin_matrix_t *out) {
  float inv[4][4], cur[4][4];
  AnimMatToInverseMatrix44(base, inv);
  AnimMatToMatrix44(current, cur);
  MatrixMultiply44(inv, cur, out->m);
  out->m[0][3] = out->m[1][3] = out->m[2][3] = 0;
  out->m[3][3] = 1;
}

// Moves a whole vertex by one matrix, as rigid lists need. `in` and `out` must be different
// vertices, because the position is written while it is still being read.
void R_SkinVertex(const gfx_skin_matrix_t &matrix, GfxPackedVertex *out, const GfxPackedVertex &in) {
  TransformPoint(matrix, in.xyz, out->xyz);
  out->binormalSign = in.binormalSign;
  memcpy(out->color, in.color, sizeof(out->color));
  out->texCoord = in.texCoord;
  out->normal = TransformPacked(matrix, in.normal);
  out->tangent = TransformPacked(matrix, in.tangent);
}

// The surface's vertices and blend data are sorted by bone count, counts[k] being those with k + 1
// bones. Counts of 10, 5, 2 and 1 use 10 + 15 + 10 + 7 = 42 words. A run cut short by TakeVerts
// leaves `data` in mid-run, but nothing is left for later runs then, so it is not read again.
void R_SkinXSurface(const XSurface *surface, const gfx_skin_matrix_t *matrices, GfxPackedVertex *out) {
  const uint16_t *data = surface->blendInfo.blendData;
  const GfxPackedVertex *in = surface->verts;
  int left = surface->vertCount;
  SkinVertsWeighted<0>(matrices, data, in, out, TakeVerts(surface->blendInfo.counts[0], &left));
  SkinVertsWeighted<1>(matrices, data, in, out, TakeVerts(surface->blendInfo.counts[1], &left));
  SkinVertsWeighted<2>(matrices, data, in, out, TakeVerts(surface->blendInfo.counts[2], &left));
  SkinVertsWeighted<3>(matrices, data, in, out, TakeVerts(surface->blendInfo.counts[3], &left));
}

void R_SkinXSurfaceRigid(const XSurface *surface, const gfx_skin_matrix_t *matrices, GfxPackedVertex *out) {
  const GfxPackedVertex *in = surface->verts;
  int left = surface->vertCount;
  // Each list covers the next vertCount vertices with one bone. Vertices past the last list are
  // not written to `out`.
  for (int g = 0; g < surface->numRigidLists && left > 0; ++g) {
    const XRigidVertList &list = surface->rigidLists[g];
    const gfx_skin_matrix_t &m = MatrixAt(matrices, list.boneOffset);
    const int count = TakeVerts(list.vertCount, &left);
    for (int v = 0; v < count; ++v) R_SkinVertex(m, out++, *in++);
  }
}

void R_SkinXSurfaceSimd(const gfx_skin_matrix_t *matrices, GfxPackedVertex *out, const XSurface *surface,
                        uint32_t *cacheWrite, const uint32_t *cacheRead) {
  // The read stream counts only together with a write stream, otherwise the copied vectors would
  // not be carried into the next frame.
  SimdStreams cache{cacheWrite, cacheWrite ? cacheRead : nullptr};
  const GfxPackedVertex *in = surface->verts;
  int left = surface->vertCount;
  if (surface->deformed) {
    const uint16_t *data = surface->blendInfo.blendData;
    SimdVertsWeighted<0>(matrices, data, in, out, TakeVerts(surface->blendInfo.counts[0], &left), cache);
    SimdVertsWeighted<1>(matrices, data, in, out, TakeVerts(surface->blendInfo.counts[1], &left), cache);
    SimdVertsWeighted<2>(matrices, data, in, out, TakeVerts(surface->blendInfo.counts[2], &left), cache);
    SimdVertsWeighted<3>(matrices, data, in, out, TakeVerts(surface->blendInfo.counts[3], &left), cache);
    return;
  }
  for (int g = 0; g < surface->numRigidLists && left > 0; ++g) {
    const XRigidVertList &list = surface->rigidLists[g];
    const SimdMatrix m = LoadMatrix(MatrixAt(matrices, list.boneOffset));
    const int count = TakeVerts(list.vertCount, &left);
    for (int v = 0; v < count; ++v, ++in, ++out) {
      const __m128 pos = SimdPoint(m, _mm_set1_ps(in->xyz[0]), _mm_set1_ps(in->xyz[1]), _mm_set1_ps(in->xyz[2]));
      SimdFinishVertex(m, *in, pos, out, cache);
    }
  }
}

void R_SkinXModelJob(const gfx_skin_job_t &job, const gfx_skin_target_t &target) {
  // One array per thread, so jobs on different workers don't overwrite each other's matrices. It
  // keeps its contents between jobs.
  static thread_local gfx_skin_matrix_t matrices[DOBJ_MAX_PARTS];
  // boneIndex is unsigned, so -1 matches no model and the first visible surface always builds
  // matrices.
  int currentBone = -1;
  for (int e = 0; e < job.surfCount; ++e) {
    const gfx_model_surf_t &surf = job.surfs[e];
    if (surf.kind == GFX_SKIN_ENTRY_HIDDEN) continue;
    // Matrices are built once for a run of surfaces of the same model, known by its first bone.
    if (surf.info.boneIndex != currentBone) {
      currentBone = surf.info.boneIndex;
      const int end = std::min(currentBone + surf.info.boneCount, DOBJ_MAX_PARTS);
      // Bones outside the mask are skipped and keep whatever an earlier job left, so a skinned
      // surface may refer only to bones that are in the mask.
      for (int b = currentBone; b < end; ++b)
        if (BoneInMask(job.boneMask, b))
          R_BuildSkinMatrix(job.poses[b], surf.info.basePose[b - currentBone], &matrices[b]);
    }
    // A rigid record carries its bone's placement in `quat` and `trans`, so it gets no skinned
    // vertices.
    if (surf.kind == GFX_SKIN_ENTRY_RIGID) continue;
    GfxPackedVertex *out = surf.kind >= 0 ? reinterpret_cast<GfxPackedVertex *>(target.skinnedVerts + surf.kind)
                                          : surf.tempVerts;
    if (!out || !surf.surface) continue;
    // A surface's bone references are its model's own: the model's matrices start at its first bone.
    const gfx_skin_matrix_t *modelMatrices = &matrices[currentBone];
    if (target.simd) {
      uint32_t *write = nullptr;
      const uint32_t *read = nullptr;
      // Only offsets into the skinned-vertex buffer have cache slots; vertices skinned into the
      // temporary buffer stay out of the cache.
      if (target.fastSkin && surf.kind >= 0 && target.cacheCurrent) {
        // The buffer holds 32 bytes a vertex and the cache two words, so byte offset 3200 is
        // vertex 100 and starts at word 200.
        write = target.cacheCurrent + (surf.kind / 32) * 2;
        if (surf.previousOffset >= 0 && target.cachePrevious) read = target.cachePrevious + (surf.previousOffset / 32) * 2;
      }
      R_SkinXSurfaceSimd(modelMatrices, out, surf.surface, write, read);
    } else if (surf.surface->deformed) {
      R_SkinXSurface(surf.surface, modelMatrices, out);
    } else {
      R_SkinXSurfaceRigid(surf.surface, modelMatrices, out);
    }
  }
}

// Both settings must allow it; if sys_SSE is not registered, the scalar form is used.
bool R_SimdSkinningEnabled() {
  const dvar_t *sse = Dvar_FindVar("sys_SSE");
  return sse && sse->current.enabled && R_DvarInt("r_sse_skinning", 1) != 0;
}

void R_SkinXModelCmd(const void *record) {
  const gfx_skin_job_t &job = *static_cast<const gfx_skin_job_t *>(record);
  const gfx_skinning_state_t &state = R_SkinningState();
  gfx_backend_frame_t *frame = R_FrontEndFrame();
  gfx_skin_target_t target{};
  target.skinnedVerts = frame->skinnedVerts;
  target.simd = R_SimdSkinningEnabled();
  target.fastSkin = state.fastSkin;
  if (state.fastSkin) {
    // The halves swap with the index's parity: index 5 writes half 1 and reads half 0. The index
    // is read when the job runs, so it has to hold still until the frame's jobs are done. Without
    // fast skinning both pointers stay null.
    target.cacheCurrent = reinterpret_cast<uint32_t *>(state.scratch[state.scratchIndex & 1]);
    target.cachePrevious = reinterpret_cast<const uint32_t *>(state.scratch[(state.scratchIndex + 1) & 1]);
  }
  R_SkinXModelJob(job, target);
}
