#pragma once
// Helpers shared by the per-type record walkers.
//
// Every walker reads its record's stream image (32-bit layout, 4-byte pointer codes) into block
// memory and builds the native record from it: plain data is pointed at where it lies in block
// memory, arrays of structures that hold pointers get native arrays on the zone's stack, and
// `shared` codes of such structures find the native object built for the image they address.
// Everything read from the stream is outside input: counts are checked before any size is
// computed, nesting is bounded, and a bad value is the zone's corrupt-file error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "database/db_internal.h"

namespace dbwalk {

constexpr uint32_t kCodeInline = 0xFFFFFFFFu;
constexpr uint32_t kCodeInlineWithSlot = 0xFFFFFFFEu;

inline uint32_t U32(const uint8_t *image, size_t offset) {
  uint32_t value;
  memcpy(&value, image + offset, 4);
  return value;
}
inline int32_t I32(const uint8_t *image, size_t offset) { return static_cast<int32_t>(U32(image, offset)); }
inline uint16_t U16(const uint8_t *image, size_t offset) {
  uint16_t value;
  memcpy(&value, image + offset, 2);
  return value;
}
inline int16_t I16(const uint8_t *image, size_t offset) { return static_cast<int16_t>(U16(image, offset)); }
inline uint8_t U8(const uint8_t *image, size_t offset) { return image[offset]; }
inline float F32(const uint8_t *image, size_t offset) {
  float value;
  memcpy(&value, image + offset, 4);
  return value;
}
inline void PutU32(uint8_t *image, size_t offset, uint32_t value) { memcpy(image + offset, &value, 4); }

// count * elementSize as a stream size; a product that no block can hold is corrupt data.
size_t StreamBytes(uint64_t count, uint64_t elementSize, const char *what);

// Reads `size` bytes at g_streamPos (already aligned by the caller) and returns where they are.
uint8_t *ReadImage(size_t size, const char *what);

// `inline` plain data: 0 null; otherwise aligned, pointed at and read (also for count 0).
uint8_t *LoadInline(uint32_t code, int align, uint64_t count, uint64_t elementSize, const char *what);
// `shared` plain data: 0 null; -1 as inline; any other value an offset code of data read earlier.
uint8_t *LoadShared(uint32_t code, int align, uint64_t count, uint64_t elementSize, const char *what);
// A run-time array: a non-zero member is set to the aligned position of block 1 and zero-filled.
uint8_t *LoadRuntime(uint32_t code, int align, uint64_t count, uint64_t elementSize, const char *what);
// A `string` member.
inline const char *LoadString(uint32_t code) { return Load_XStringCode(code); }
// A `script string` member (the index in the zone's list becomes the interned id).
inline uint16_t ScriptString(uint16_t index) { return DB_ScriptStringForIndex(index); }
// Remaps a script-string array in place (16-bit entries at `data`).
void RemapScriptStrings(uint8_t *data, size_t count);

// Zone memory for native arrays; the request is checked against what the zone's stack has left.
void *NativeAlloc(size_t size, size_t align);
template <typename T>
T *NativeArray(uint64_t count) {
  if (count > (uint64_t{1} << 31) / sizeof(T)) DB_CorruptFile("native array");
  T *array = static_cast<T *>(NativeAlloc(count ? count * sizeof(T) : sizeof(T), alignof(T) < 16 ? 16 : alignof(T)));
  for (uint64_t i = 0; i < (count ? count : 1); ++i) new (&array[i]) T{};
  return array;
}

// Native objects built for stream images, so that offset codes to such structures resolve.
// The tag keeps one kind of structure from being taken for another.
enum native_tag_t : int {
  TAG_NONE = 0,
  TAG_WATER,
  TAG_TEXTURE_TABLE,
  TAG_TECHNIQUE,
  TAG_VERTEX_DECL,
  TAG_SHADER,
  TAG_SND_ALIAS,
  TAG_SND_STREAM_DATA,
  TAG_SND_FILE,
  TAG_COLL_GEOM_LIST,
  TAG_COLL_BRUSH,
  TAG_RIGID_TREE,
  TAG_RIGID_LIST,
  TAG_FLAME_TABLE,
  TAG_MARK_VISUAL,
  TAG_XMODEL_PIECES,
  TAG_NAME_STUB,
  TAG_BOUNCE_SOUNDS,
  TAG_GFX_CELL,
  TAG_GFX_LIGHT,
  TAG_COL_BRUSH_SIDE,
  TAG_COL_MAP_BRUSH,
  TAG_PATH_NODE_TREE,
  TAG_COUNT,
};
// Remembers `count` native elements of `nativeStride` bytes built for images of `imageStride`.
void RememberNative(native_tag_t tag, const uint8_t *image, size_t imageStride, void *native, size_t nativeStride,
                    size_t count);
// The native object for an image address; `count` elements must follow it in the same array.
void *FindNative(native_tag_t tag, const uint8_t *image, size_t count, const char *what);
void ClearNatives();

// A `shared` member pointing at `count` structures with pointers. -1 reads the images (aligned),
// builds native elements with `walk(native, image)` element by element and remembers them; an
// offset code finds the native elements built earlier.
template <typename T, typename Walk>
T *LoadSharedStruct(uint32_t code, int align, uint64_t count, size_t imageSize, native_tag_t tag, const char *what,
                    Walk walk) {
  if (!code) return nullptr;
  if (code != kCodeInline) {
    const uint8_t *image = DB_ResolveOffsetCode(code, static_cast<uint32_t>(StreamBytes(count, imageSize, what)));
    return static_cast<T *>(FindNative(tag, image, count, what));
  }
  uint8_t *images = LoadInline(code, align, count, imageSize, what);
  T *natives = NativeArray<T>(count);
  RememberNative(tag, images, imageSize, natives, sizeof(T), count);
  for (uint64_t i = 0; i < count; ++i) walk(natives[i], images + i * imageSize);
  return natives;
}

// An `inline` member holding `count` structures with pointers (never a reference).
template <typename T, typename Walk>
T *LoadInlineStruct(uint32_t code, int align, uint64_t count, size_t imageSize, const char *what, Walk walk) {
  if (!code) return nullptr;
  uint8_t *images = LoadInline(code, align, count, imageSize, what);
  T *natives = NativeArray<T>(count);
  for (uint64_t i = 0; i < count; ++i) walk(natives[i], images + i * imageSize);
  return natives;
}

// An `inline` member holding `count` 4-byte pointer codes; `load(code)` gives each element's native pointer.
template <typename T, typename Load>
T **LoadInlinePointers(uint32_t code, uint64_t count, const char *what, Load load) {
  const uint8_t *codes = LoadInline(code, 4, count, 4, what);
  if (!codes) return nullptr;
  T **natives = NativeArray<T *>(count);
  for (uint64_t i = 0; i < count; ++i) natives[i] = load(U32(codes, i * 4));
  return natives;
}

// Bounds recursion through nested lists and trees.
class NestingGuard {
 public:
  explicit NestingGuard(const char *what);
  ~NestingGuard();
  NestingGuard(const NestingGuard &) = delete;
  NestingGuard &operator=(const NestingGuard &) = delete;
};

// The alias slot of a member coded -2: four zeroed bytes reserved (not read) at the next 4-byte
// boundary of "virtual"; the caller stores the alias token there once the asset is registered.
inline uint8_t *ReserveAliasSlot() {
  DB_PushStreamPos(XFILE_BLOCK_VIRTUAL);
  DB_AlignStreamPos(4);
  uint8_t *slot = g_streamPos;
  DB_ReserveStream(4);
  memset(slot, 0, 4);
  DB_PopStreamPos();
  return slot;
}

// Asset references.
xasset_header_t LoadAssetRef(xasset_type_t type, uint32_t code);
// `asset by name`, plain-string form.
xasset_header_t LoadAssetByName(xasset_type_t type, uint32_t code);
// `asset by name`, name-stub form (coded like `shared`; the stub's only field is its name).
xasset_header_t LoadAssetByStub(xasset_type_t type, uint32_t code);

// Marking: the asset itself and what it references.
void MarkAsset(xasset_type_t type, xasset_header_t header);
// The same for a native record held by its own type (null marks nothing, as MarkAsset does).
inline void MarkHeader(xasset_type_t type, const void *record) {
  xasset_header_t header{};
  header.data = const_cast<void *>(record);
  MarkAsset(type, header);
}
void MarkScriptString(uint16_t id);
void MarkScriptStrings(const uint16_t *ids, size_t count);

}  // namespace dbwalk
