#pragma once
// The project's fast-file writer: builds zones from assets described in memory, emitting exactly
// what the loader's stream walk consumes (prefix, zlib stream, zone header, blocks, pointer codes).
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zonewriter {

struct StringTableDesc {
  std::string name;
  int columns = 0;
  int rows = 0;
  std::vector<std::optional<std::string>> cells;  // rows * columns, row by row; nullopt = null cell
};

struct PackIndexEntry {
  uint32_t hash, offset, size;
};

constexpr uint32_t kCodeInline = 0xFFFFFFFFu;
constexpr uint32_t kCodeInlineWithSlot = 0xFFFFFFFEu;
constexpr int kTempBlock = 0, kRuntimeBlock = 1, kVirtualBlock = 4, kLargeBlock = 5;
uint32_t OffsetCode(int block, uint32_t offset);

// Emits stream bytes while mirroring the loader's block positions, so that alignment, sizes and
// offset codes come out exactly as the loader computes them.
class StreamWriter {
 public:
  explicit StreamWriter(bool shareStrings = false) : shareStrings_(shareStrings) {}
  std::vector<uint8_t> out;
  uint32_t pos[7] = {};
  uint32_t high[7] = {};
  int block = kVirtualBlock;
  std::map<std::string, uint16_t> scriptStringIndex;

  void U32(uint32_t v);
  void Bytes(const void *data, size_t size);
  void Advance(uint32_t size);
  void Align(uint32_t alignment);
  // The code a string member stores, and the text of a member coded -1.
  uint32_t StringCode(const std::string *text);
  void StringData(const std::string *text, uint32_t code);

  void Push(int block);
  void Pop();
  // The offset code of the current position.
  uint32_t Here() const;
  // Data at the current position (block "runtime" takes nothing from the stream).
  void Data(const void *data, size_t size);
  void Text(const std::string &text);
  // Positions that the loader reserves without reading (alias slots).
  void Reserve(uint32_t size);
  // Objects written once and referred to by offset code afterwards.
  uint32_t Known(const void *object) const;
  void Remember(const void *object);
  void RememberCode(const void *object, uint32_t code) { objects_[object] = code; }
  uint16_t ScriptString(const std::string &text) const;

 private:
  struct Saved {
    int block;
    uint32_t tempPos;
  };
  bool shareStrings_;
  std::map<std::string, uint32_t> written_;
  std::map<const void *, uint32_t> objects_;
  std::vector<Saved> stack_;
};

// A record image under construction.
struct Record {
  explicit Record(size_t size) : bytes(size, 0) {}
  std::vector<uint8_t> bytes;
  void U32(size_t offset, uint32_t v);
  void U16(size_t offset, uint16_t v);
  void U8(size_t offset, uint8_t v) { bytes[offset] = v; }
  void F32(size_t offset, float v);
  uint32_t Get32(size_t offset) const {
    uint32_t v;
    memcpy(&v, bytes.data() + offset, 4);
    return v;
  }
};

// The asset-reference frame: "temp" pushed, 4-byte alignment, the alias slot of code -2 in
// "virtual"; `body` writes the record image and its members (it pushes "virtual" itself).
void WriteAssetRecord(StreamWriter &w, uint32_t code, const std::function<void(StreamWriter &)> &body,
                      uint32_t *slotCode = nullptr);

// A reference from one record to another asset: null, or the asset, whose first occurrence
// reserves an alias slot when `slot` is set (later references then use the slot).
template <typename D>
struct AssetRef {
  std::shared_ptr<D> asset;
  bool slot = false;
};
template <typename D>
AssetRef<D> Ref(std::shared_ptr<D> asset, bool slot = false) {
  return AssetRef<D>{std::move(asset), slot};
}

template <typename D>
uint32_t RefCode(const StreamWriter &w, const AssetRef<D> &ref) {
  if (!ref.asset) return 0;
  if (const uint32_t known = w.Known(ref.asset.get())) return known;
  return ref.slot ? kCodeInlineWithSlot : kCodeInline;
}
template <typename D, typename Write>
void RefData(StreamWriter &w, const AssetRef<D> &ref, uint32_t code, Write write) {
  if (code != kCodeInline && code != kCodeInlineWithSlot) return;
  uint32_t slotCode = 0;
  WriteAssetRecord(
      w, code, [&](StreamWriter &s) { write(s, *ref.asset); }, &slotCode);
  if (code == kCodeInlineWithSlot) w.RememberCode(ref.asset.get(), slotCode);
}
// A `shared` member: 0, the offset code of an earlier copy, or -1 with the data to follow.
template <typename T>
uint32_t SharedCode(const StreamWriter &w, const std::shared_ptr<T> &object) {
  if (!object) return 0;
  if (const uint32_t known = w.Known(object.get())) return known;
  return kCodeInline;
}

// The entry of a by-offset member table at `offset`, or null when the member is not set.
template <typename M>
const typename M::mapped_type *FindAt(const M &map, int offset) {
  auto it = map.find(offset);
  return it == map.end() ? nullptr : &it->second;
}

// Writes a finished record image at the current position.
inline void Emit(StreamWriter &w, const Record &r) { w.Data(r.bytes.data(), r.bytes.size()); }
// A string member held as optional text: none is a null member.
inline const std::string *Opt(const std::optional<std::string> &s) { return s ? &*s : nullptr; }
// The code of a member whose data follows the record (-1), or 0 when it is absent.
template <typename T>
uint32_t Coded(const std::optional<T> &v) {
  return v ? kCodeInline : 0;
}
template <typename T>
uint32_t Coded(const T *p) {
  return p ? kCodeInline : 0;
}

struct BuildOptions {
  std::string magic = "VKffu100";
  uint32_t version = 387;
  int compressionLevel = 6;
  // Repeated texts are written once and referenced by offset code afterwards.
  bool shareStrings = false;
};

class ZoneWriter {
 public:
  // Each Add* returns the element's index in the asset list.
  int AddRawFile(const std::string &name, const std::string &contents, bool reserveAliasSlot = false);
  int AddLocalize(const std::string &name, const std::string &value, bool reserveAliasSlot = false);
  int AddStringTable(const StringTableDesc &table);
  int AddPackIndex(const std::string &name, const uint8_t header[20], const std::vector<PackIndexEntry> &entries);
  // An element that refers to the alias slot of an earlier element added with reserveAliasSlot.
  int AddAliasReference(int earlierIndex);
  // An element of the given type with a null header (or any raw code).
  int AddRawElement(int type, uint32_t headerCode);
  // An empty text adds a null entry (coded 0), the index that members without a string use.
  int AddScriptString(const std::string &text);
  // An element of any type whose record `writeRecord` emits (inside the asset-reference frame,
  // with "temp" current and aligned); `headerCode` is -1, or -2 to reserve an alias slot.
  int AddAsset(int type, std::function<void(StreamWriter &)> writeRecord, uint32_t headerCode = kCodeInline);

  // The inflated content (zone header, asset list and data), before compression.
  std::vector<uint8_t> BuildContent(const BuildOptions &options = {}) const;
  // The whole fast file: magic, version and the zlib stream of the content.
  std::vector<uint8_t> Build(const BuildOptions &options = {}) const;
  bool WriteFile(const std::string &path, const BuildOptions &options = {}) const;

 private:
  enum class Kind { RawFile, Localize, StringTable, PackIndex, AliasRef, RawElement, Custom };
  struct Element {
    Kind kind = Kind::RawElement;
    int type = 0;
    bool aliasSlot = false;
    std::string name, value;
    StringTableDesc table;
    uint8_t header[20] = {};
    std::vector<PackIndexEntry> entries;
    int ref = -1;
    uint32_t rawCode = 0;
    std::function<void(StreamWriter &)> write;
  };
  std::vector<Element> elements_;
  std::vector<std::string> scriptStrings_;
};

// Compresses with zlib (the reference the loader is measured against inflates the same stream).
std::vector<uint8_t> Deflate(const std::vector<uint8_t> &data, int level);

}  // namespace zonewriter
