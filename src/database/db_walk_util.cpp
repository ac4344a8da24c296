// Helpers shared by the per-type record walkers (see db_walk.h).
#include <climits>
#include <unordered_map>

#include "database/database_public.h"
#include "database/db_walk.h"
#include "universal/universal_public.h"

namespace dbwalk {
namespace {
// Where one image element ended up as a native record. Each element of an array gets its own
// entry, so a code may lead into the middle of an array.
struct native_ref_t {
  uint8_t *native;
  size_t stride;
  size_t remaining;  // elements from this one to the end of its array
  native_tag_t tag;
};
// Keyed by image address, with one map per tag, because a record and its first member can share an
// address while having different native forms.
std::unordered_map<const uint8_t *, native_ref_t> g_natives[TAG_COUNT];
// Deep enough for every real list and tree, shallow enough for the thread's stack.
constexpr int MAX_NESTING = 256;
int g_nesting;
}  // namespace

// Divides instead of multiplying, so the test itself cannot overflow. With 12-byte elements the
// largest count is 178956970; 200000000 is refused. An element size of 0 skips the test and gives
// 0 bytes.
size_t StreamBytes(uint64_t count, uint64_t elementSize, const char *what) {
  if (elementSize && count > static_cast<uint64_t>(INT_MAX) / elementSize) DB_CorruptFile(what);
  return static_cast<size_t>(count * elementSize);
}

uint8_t *ReadImage(size_t size, const char *what) {
  if (size > static_cast<size_t>(INT_MAX)) DB_CorruptFile(what);
  // The start address is kept before the read, as it is what callers get back.
  uint8_t *image = g_streamPos;
  Load_Stream(true, image, static_cast<int>(size));
  return image;
}

// Any nonzero code means "the data follows here"; its value is not looked at. Use LoadShared where
// the code may be an offset instead.
uint8_t *LoadInline(uint32_t code, int align, uint64_t count, uint64_t elementSize, const char *what) {
  if (!code) return nullptr;
  const size_t size = StreamBytes(count, elementSize, what);
  DB_AlignStreamPos(align);
  return ReadImage(size, what);
}

uint8_t *LoadShared(uint32_t code, int align, uint64_t count, uint64_t elementSize, const char *what) {
  if (!code) return nullptr;
  if (code == kCodeInline) return LoadInline(code, align, count, elementSize, what);
  return DB_ResolveOffsetCode(code, static_cast<uint32_t>(StreamBytes(count, elementSize, what)));
}

uint8_t *LoadRuntime(uint32_t code, int align, uint64_t count, uint64_t elementSize, const char *what) {
  if (!code) return nullptr;
  // Alignment and size count against the runtime block between push and pop. A zero code has
  // already returned, so the two calls stay paired.
  DB_PushStreamPos(XFILE_BLOCK_RUNTIME);
  uint8_t *data = LoadInline(code, align, count, elementSize, what);
  DB_PopStreamPos();
  return data;
}

// Overwrites the ids in place, so run it once per array: a second pass would take converted ids
// for file ids.
void RemapScriptStrings(uint8_t *data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t id = ScriptString(U16(data, i * 2));
    memcpy(data + i * 2, &id, 2);
  }
}

void *NativeAlloc(size_t size, size_t align) {
  PMem_Init();
  const size_t gap = PMem_FreeBytes();
  // Asks for size plus align to leave room for the worst padding: 100 bytes at align 16 need 116
  // free.
  if (size + align > gap || Fault_Hit(FAULT_DB_ZONE_ALLOC)) DB_CorruptFile("native records exceed the zone's memory");
  return PMem_Alloc(size, align, g_zoneStack);
}

// For three elements the remaining counts are 3, 2 and 1, so a reference to the second one may ask
// for two records at most.
void RememberNative(native_tag_t tag, const uint8_t *image, size_t imageStride, void *native, size_t nativeStride,
                    size_t count) {
  for (size_t i = 0; i < count; ++i)
    g_natives[tag][image + i * imageStride] = {static_cast<uint8_t *>(native) + i * nativeStride, nativeStride,
                                               count - i, tag};
}

// The address must be exactly that of a remembered element, under the same tag, with at least
// count elements left. So the owner has to be loaded before anything refers to it.
void *FindNative(native_tag_t tag, const uint8_t *image, size_t count, const char *what) {
  const auto it = g_natives[tag].find(image);
  if (it == g_natives[tag].end() || it->second.remaining < count) DB_CorruptFile(what);
  return it->second.native;
}

void ClearNatives() {
  for (auto &map : g_natives) map.clear();
  // Reset with the maps so that a load given up halfway leaves no depth behind for the next one.
  g_nesting = 0;
}

NestingGuard::NestingGuard(const char *what) {
  if (++g_nesting > MAX_NESTING) {
    // Zeroed before the failure is raised, because the destructor does not run for a guard whose
    // constructor never finished.
    g_nesting = 0;
    DB_CorruptFile(what);
  }
}
NestingGuard::~NestingGuard() {
  // Outer guards may still be destroyed after the reset above; the test keeps the count from going
  // below zero.
  if (g_nesting > 0) --g_nesting;
}

// A null name gives a null header without any lookup.
xasset_header_t LoadAssetByName(xasset_type_t type, uint32_t code) {
  const char *name = LoadString(code);
  xasset_header_t header{};
  if (name) header = DB_FindXAssetHeader(type, name, true, -1);
  return header;
}

// One step more than LoadAssetByName: the code leads to a 4-byte stub, which in turn holds the
// name's code. Later codes may point back to the same stub.
xasset_header_t LoadAssetByStub(xasset_type_t type, uint32_t code) {
  xasset_header_t header{};
  if (!code) return header;
  if (code != kCodeInline) {
    // A stub read earlier: the header its name gave then.
    return *static_cast<xasset_header_t *>(FindNative(TAG_NAME_STUB, DB_ResolveOffsetCode(code, 4), 1, "name stub"));
  }
  DB_AlignStreamPos(4);
  const uint8_t *stub = ReadImage(4, "name stub");
  header = LoadAssetByName(type, U32(stub, 0));
  xasset_header_t *native = NativeArray<xasset_header_t>(1);
  *native = header;
  // Remembers the header found, not the name, so a later offset code gets it without a second
  // lookup.
  RememberNative(TAG_NAME_STUB, stub, 4, native, sizeof(xasset_header_t), 1);
  return header;
}

void MarkScriptString(uint16_t id) {
  // Id 0 stands for no string and takes no reference.
  if (id) db_hooks.addAssetScriptStringRef(id);
}
void MarkScriptStrings(const uint16_t *ids, size_t count) {
  for (size_t i = 0; i < count; ++i) MarkScriptString(ids[i]);
}

}  // namespace dbwalk
