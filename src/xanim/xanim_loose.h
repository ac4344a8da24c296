#pragma once
// Reading loose model and animation files: a cursor that never leaves its buffer, and the guards
// that hand file buffers and temporary memory back in the order the hunk demands.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/database_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace xloose {

// Raised inside a reader when the data would lead it outside the buffer or past a stated limit;
// the reader's entry point catches it and reports the file.
struct Malformed {
  const char *what;
};

[[noreturn]] inline void Refuse(const char *what) { throw Malformed{what}; }

class Cursor {
 public:
  Cursor(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  const uint8_t *Pos() const { return p_; }
  void SetPos(const uint8_t *p) { p_ = p; }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  void Need(uint64_t bytes) const {
    if (bytes > Left()) Refuse("truncated");
  }
  void Skip(uint64_t bytes) {
    Need(bytes);
    p_ += bytes;
  }
  uint8_t U8() {
    Need(1);
    return *p_++;
  }
  uint16_t U16() {
    uint16_t v;
    Copy(&v, 2);
    return v;
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() {
    int32_t v;
    Copy(&v, 4);
    return v;
  }
  float F32() {
    float v;
    Copy(&v, 4);
    return v;
  }
  void Floats(float *out, int count) { Copy(out, 4u * count); }
  // A NUL-terminated string of fewer than maxLength characters inside the buffer.
  const char *String(size_t maxLength) {
    const void *nul = memchr(p_, 0, Left());
    if (!nul) Refuse("unterminated string");
    const char *s = reinterpret_cast<const char *>(p_);
    const size_t length = static_cast<size_t>(static_cast<const uint8_t *>(nul) - p_);
    if (length >= maxLength) Refuse("name too long");
    p_ += length + 1;
    return s;
  }

 private:
  void Copy(void *out, uint64_t bytes) {
    Need(bytes);
    memcpy(out, p_, bytes);
    p_ += bytes;
  }
  const uint8_t *p_;
  const uint8_t *end_;
};

// A file read with FS_ReadFile, released when the guard goes (earlier with Release).
class FileBuffer {
 public:
  FileBuffer() = default;
  ~FileBuffer() { Release(); }
  FileBuffer(const FileBuffer &) = delete;
  FileBuffer &operator=(const FileBuffer &) = delete;
  int Read(const char *path) {
    length_ = FS_ReadFile(path, &data_);
    return length_;
  }
  void Release() {
    if (data_) FS_FreeFile(data_);
    data_ = nullptr;
  }
  const uint8_t *Data() const { return static_cast<const uint8_t *>(data_); }
  size_t Size() const { return length_ > 0 ? static_cast<size_t>(length_) : 0; }

 private:
  void *data_ = nullptr;
  int length_ = -1;
};

// Temporary hunk memory released when the guard goes.
class TempBlock {
 public:
  explicit TempBlock(int size) : data_(Hunk_AllocateTempMemory(size)) {}
  ~TempBlock() { Hunk_FreeTempMemory(data_); }
  TempBlock(const TempBlock &) = delete;
  TempBlock &operator=(const TempBlock &) = delete;
  void *Get() const { return data_; }

 private:
  void *data_;
};

using ::DObjAnimMatToAxis;

// The Hamilton product a x b (a applied last); out may be either operand.
[[gnu::always_inline]] inline void QuatMultiply(const float *a, const float *b, float *out) {
  const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

// transWeight = 2 / |q|^2; a zero quaternion becomes (0, 0, 0, 1) with weight 2. Inline here so
// the composition's per-bone step carries no call.
inline void SetTransWeight(dobj_anim_mat_t *mat) {
  const float *q = mat->quat;
  const float len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (len2 == 0) {
    mat->quat[3] = 1;
    mat->transWeight = 2;
    return;
  }
  mat->transWeight = 2 / len2;
}

// The blend passes over a set of bones (the bones a subtree wrote) instead of every bone past a
// skip set: the bones left out hold a zero rotation and a zero weight, on which every pass is a
// no-op. The additive's translation step still runs over every bone not in skip: it adds even
// there.
void XAnimScaleBonesToWeight(dobj_anim_mat_t *out, float weight, const uint32_t *bones);
void XAnimAddWeightedBones(const dobj_anim_mat_t *from, float weight, const uint32_t *bones, dobj_anim_mat_t *into);
void XAnimApplyAdditiveBones(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight, const uint32_t *rotated,
                             int count, const uint32_t *skip);

// The translation step of an additive layer that follows, done by the pass that finishes a bone:
// the bones of `bones` gain 0 W in their translation (what a layer record that is cleared adds).
struct LayerPad {
  uint32_t bones[4];
  float weight;  // the layer's weight W
};
// The normalize over the set, then the pad's step on its bones (pad may be null).
void XAnimNormalizeBones(const uint32_t *bones, dobj_anim_mat_t *out, const LayerPad *pad);
// XAnimScaleBonesToWeight and then XAnimNormalizeBones over the same bones in one pass, then the
// pad's step (pad may be null).
void XAnimScaleNormalizeBones(dobj_anim_mat_t *out, float weight, const uint32_t *bones, const LayerPad *pad);
// XAnimAddWeightedBones and then XAnimNormalizeBones over the same bones, in one pass, then the
// pad's step (pad may be null).
void XAnimAddWeightedNormalizeBones(const dobj_anim_mat_t *from, float weight, const uint32_t *bones,
                                    dobj_anim_mat_t *into, const LayerPad *pad);
// XAnimAddWeightedNormalizeBones into records of those bones that are cleared (all zeros).
void XAnimAddWeightedNormalizeClearedBones(const dobj_anim_mat_t *from, float weight, const uint32_t *bones,
                                           dobj_anim_mat_t *into, const LayerPad *pad);
// The additive step of the layer's bones alone (rotation and translation); the other bones took
// their translation step as a pad or hold cleared records, where it changes nothing.
void XAnimApplyAdditiveLayerBones(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight,
                                  const uint32_t *layer);

// XAnimApplyAdditiveBones reading from only at the layer's bones: the others count as zero records
// (so from's other records need not be cleared).
void XAnimApplyAdditiveLayer(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight, const uint32_t *layer,
                             int count, const uint32_t *skip);

// The bits of the bones below count in set word `word` (bone 32 word + i is bit 31 - i).
inline uint32_t BonesBelow(int count, int word) {
  const int below = count - 32 * word;
  return below >= 32 ? 0xFFFFFFFFu : below > 0 ? ~(0xFFFFFFFFu >> below) : 0u;
}
inline void SetPartBit(uint32_t *bits, int bone) { bits[bone >> 5] |= 0x80000000u >> (bone & 31); }

// Formats "<folder>/<name>" into a 64-byte buffer; false (with the "too long" report) when it
// does not fit.
bool FormatLoosePath(char (&path)[64], const char *folder, const char *name);

// Fills the instance's creation-time hit-trace records (traceBones, hitReach).
void PrepareHitTraces(DObj *obj);
// DObjCompleteHierarchyBits without the limb solver's bones.
void CloseHierarchy(const DObj *obj, uint32_t *bits);

}  // namespace xloose

// A vertex of a surfaces file as read, before packing.
struct XSurfaceVertex {
  float normal[3];
  uint8_t color[4];
  float texCoord[2];
  float binormal[3];
  float tangent[3];
  float xyz[3];
  int16_t boneIndex;
  uint8_t weightCount;
  int firstWeight;
};

// Reads one surface record of a surfaces file at the cursor (raises xloose::Malformed).
void XSurfaceRead(xloose::Cursor &cursor, XModel *model, xanim_alloc_t alloc, XSurface *surface);
void XSurfacePackVerts(int count, const XSurfaceVertex *verts, GfxPackedVertex *out);
// The triangle clean-up and cache ordering of a single-run surface, before its count is padded.
int XSurfaceRemoveDuplicateTris(uint16_t *tris, int &triCount);
void XSurfaceOrderForVertexCache(uint16_t *tris, int triCount, XSurfaceVertex *verts, int vertCount);
// Reads int16 x, y, z and rebuilds w (radicand in 64 bits).
void XModelReadQuat(xloose::Cursor &cursor, int16_t *out);
