/*
 * Reads a compiled map file into one heap buffer, finds lumps in it by id, and turns its light,
 * grid and burn lumps into permanent records. Com_LoadBsp must run first: it fills comBsp, whose
 * version decides how FindLump locates a lump and which record layouts the world loaders expect.
 * Com_GetBspLump hands out pointers into that buffer, so what must outlive Com_UnloadBsp is copied
 * to the hunk, as Com_LoadWorldFromBsp does when it fills comWorld. Com_ReadBspLumpFromFile
 * fetches one lump without loading the whole file, and Com_SaveBspWithLump rewrites the file from
 * the loaded buffer.
 */
#include "database/com_bsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/database_public.h"
#include "universal/universal_public.h"

// A non-null data pointer is what marks a file as loaded. The record owns that buffer, and
// Com_UnloadBsp frees it.
com_bsp_t comBsp;
com_map_t comWorld;

namespace {

// Indexed by version minus BSP_MIN_VERSION, so version 8 takes the third entry, 42.
constexpr uint8_t kFixedLumpCounts[] = {41, 41, 42, 43, 43, 43, 43, 44, 44, 44, 46, 46, 47};  // versions 6..18

// Versions in this range store a count and a list of (id, length) pairs; lower ones have a fixed
// table indexed by lump id.
bool HasDirectory(uint32_t version) { return version >= 19 && version <= BSP_VERSION; }

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. The 64-bit type keeps a length near the
// 32-bit limit from wrapping to 0.
uint64_t Align4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// Kept in 64 bits because directory offsets are sums of many 32-bit lengths. FindLump does not
// check them against the file size; Com_GetBspLump does.
struct LumpLocation {
  uint64_t offset;
  uint64_t length;
};

// Finds a lump of the loaded file; false when the version's table or directory does not list it.
bool FindLump(uint32_t lumpId, LumpLocation *out) {
  const uint8_t *data = comBsp.data;
  const uint32_t version = comBsp.version;
  if (!HasDirectory(version)) {
    // A version outside the table has a count of 0, so every id is refused here.
    if (lumpId >= Com_BspFixedLumpCount(version)) return false;
    // The fixed table starts after the 8 bytes of ident and version, length before offset: lump 3
    // has its length at byte 32 and its offset at byte 36.
    out->length = BspReadU32(data + 8 + 8 * lumpId);
    out->offset = BspReadU32(data + 12 + 8 * lumpId);
    return true;
  }
  const uint64_t entries = BspReadU32(data + 8);
  // A directory stores no offsets. Lumps lie in directory order, each padded to 4 bytes, so an
  // offset is the sum of the padded lengths before it. With two entries of lengths 5 and 8, the
  // first starts at 12 + 16 = 28 and the second at 28 + 8 = 36.
  uint64_t offset = 12 + 8 * entries;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint32_t id = BspReadU32(data + 12 + 8 * i);
    const uint32_t length = BspReadU32(data + 16 + 8 * i);
    if (id == lumpId) {
      out->offset = offset;
      out->length = length;
      return true;
    }
    offset += Align4(length);
  }
  return false;
}

// A zeroed permanent array of count records, sized in 64 bits: a count read from the file can
// never wrap the request.
void *HunkRecords(uint64_t count, size_t recordSize) {
  const uint64_t bytes = count * recordSize;
  // The division shows whether the 64-bit product wrapped, and the upper limit is there because
  // the allocator takes an int.
  if ((count && bytes / count != recordSize) || bytes > 0x7fffffff)
    Com_Error(ERR_DROP, "\x15LoadMap: %s: %llu records of %zu bytes are too many", comBsp.name,
              static_cast<unsigned long long>(count), recordSize);
  return Hunk_AllocAlign(static_cast<int>(bytes), 32);
}

// A size of 0 still allocates but skips the memcpy, so src may then be null.
void *HunkCopy(const void *src, size_t size) {
  void *dst = Hunk_AllocAlign(static_cast<int>(size), 32);
  if (size) memcpy(dst, src, size);
  return dst;
}

// The text needs no terminator of its own: len excludes it and one is added to the copy.
char *HunkCopyString(const char *text, size_t len) {
  char *copy = static_cast<char *>(Hunk_AllocAlign(static_cast<int>(len + 1), 1));
  memcpy(copy, text, len);
  copy[len] = 0;
  return copy;
}

}  // namespace

uint32_t Com_BspFixedLumpCount(uint32_t version) {
  if (version < BSP_MIN_VERSION || version > 18) return 0;
  return kFixedLumpCounts[version - BSP_MIN_VERSION];
}

bool Com_IsBspLoaded() { return comBsp.data != nullptr; }
uint32_t Com_GetBspVersion() { return comBsp.version; }
const char *Com_GetBspName() { return comBsp.name; }
uint32_t Com_GetBspChecksum() { return comBsp.checksum; }

// Does nothing harmful when no file is loaded. The checksum and the path lump fields keep their
// values; Com_CleanupBsp is the call that also resets the latter.
void Com_UnloadBsp() {
  if (comBsp.data) Z_Free(comBsp.data, 0);
  comBsp.data = nullptr;
  comBsp.size = 0;
  comBsp.version = 0;
  comBsp.name[0] = 0;
  comBsp.nameTruncated = false;
}

void Com_CleanupBsp() {
  // The path lump pointer may point into the file buffer, so it is dropped together with the
  // buffer.
  comBsp.pathLumpId = 0;
  comBsp.pathLumpData = nullptr;
  Com_UnloadBsp();
}

// Replaces the loaded file. The old one is released first and comBsp is filled only at the end, so
// a failure on the way leaves no file loaded. Until then the buffer belongs to this function, and
// each error path must free it before raising the error.
void Com_LoadBsp(const char *filename) {
  Com_UnloadBsp();
  fs_fileOpened = 1;
  fileHandle_t h;
  const int size = FS_FOpenFileRead(filename, &h);
  if (!h || size < 0) Com_Error(ERR_DROP, "EXE_ERR_COULDNT_LOAD\x15%s", filename);

  // An empty file still gets one byte, so a null result can only mean that memory ran out; the
  // header check rejects the file later.
  uint8_t *data = static_cast<uint8_t *>(Z_Malloc(size > 0 ? size : 1, "Com_LoadBsp", 0));
  if (!data) {
    FS_FCloseFile(h);
    Com_PrintError(CON_CHANNEL_SYSTEM, "Failed to Z_Malloc %i bytes\n", size);
    Sys_OutOfMemError(__FILE__, __LINE__);
  }
  int got;
  try {
    got = FS_Read(data, size, h);
  } catch (...) {
    // A read error unwinds: neither the handle nor the buffer may outlive it.
    FS_FCloseFile(h);
    Z_Free(data, 0);
    throw;
  }
  FS_FCloseFile(h);
  if (got != size) {
    Z_Free(data, 0);
    Com_Error(ERR_DROP, "EXE_ERR_COULDNT_LOAD\x15%s", filename);
  }
  // Covers the whole file, header included, so a change in any lump changes it.
  const uint32_t checksum = Com_Crc32(0, data, size);

  // Header checks; sizes are compared in 64 bits so that no count can wrap.
  const uint64_t fileSize = static_cast<uint64_t>(size);
  // The size test comes first because ident, version and the directory count together take up 12
  // bytes.
  bool good = fileSize >= 12 && BspReadU32(data) == BSP_IDENT;
  const uint32_t version = good ? BspReadU32(data + 4) : 0;
  good = good && version >= BSP_MIN_VERSION && version <= BSP_VERSION;
  if (good) {
    // The whole table or directory must lie within the file, since FindLump reads it without
    // checking. A directory count of 0x20000000 needs 2^32 + 12 bytes here; in 32 bits that would
    // shrink to 12 and pass.
    const uint64_t headerSize = HasDirectory(version) ? 12 + 8 * uint64_t{BspReadU32(data + 8)}
                                                      : 8 + 8 * uint64_t{Com_BspFixedLumpCount(version)};
    good = fileSize >= headerSize;
  }
  if (!good) {
    Z_Free(data, 0);
    Com_Error(ERR_DROP, "EXE_ERR_WRONG_MAP_VERSION_NUM\x15%s", filename);
  }

  comBsp.data = data;
  comBsp.size = static_cast<uint32_t>(size);
  comBsp.checksum = checksum;
  comBsp.version = version;
  I_strncpyz(comBsp.name, filename, sizeof(comBsp.name));
  comBsp.nameTruncated = strlen(filename) >= sizeof(comBsp.name);
}

// Gives a pointer into the loaded buffer, valid until the file is unloaded, and the count in
// elements, not bytes: 264 bytes of 132-byte records give 2. No file, an unlisted lump and an
// empty lump all give null with a count of 0, while a lump that runs past the file or does not
// divide evenly is a drop error.
const void *Com_GetBspLump(uint32_t lumpId, uint32_t elemSize, uint32_t *count) {
  *count = 0;
  if (!comBsp.data) return nullptr;
  LumpLocation lump;
  if (!FindLump(lumpId, &lump) || lump.length == 0) return nullptr;
  if (lump.offset + lump.length > comBsp.size)
    Com_Error(ERR_DROP, "\x15LoadMap: lump %i extends past end of file", lumpId);
  if (elemSize == 0 || lump.length % elemSize) Com_Error(ERR_DROP, "\x15LoadMap: lump %i has funny size", lumpId);
  *count = static_cast<uint32_t>(lump.length / elemSize);
  return comBsp.data + lump.offset;
}

// The handle must stand at the start of the file, and it stays open for the caller to close. A bad
// header, a missing or empty lump or a short read gives null with a count of 0; only a length that
// elemSize does not divide is a drop error. The data lies in temporary high hunk memory.
void *Com_ReadBspLumpFromFile(fileHandle_t h, uint32_t lumpId, uint32_t elemSize, uint32_t *count) {
  *count = 0;
  // Counts the bytes consumed so far, so that the lump's absolute offset can become a forward
  // seek.
  uint64_t position = 0;
  auto readU32 = [&](uint32_t *value) {
    uint8_t bytes[4];
    if (FS_Read(bytes, 4, h) != 4) return false;
    position += 4;
    *value = BspReadU32(bytes);
    return true;
  };
  auto skip = [&](uint64_t bytes) {
    // FS_Seek takes an int, so a longer distance fails instead of being cut short.
    if (bytes > 0x7fffffff || FS_Seek(h, static_cast<int>(bytes), FS_SEEK_CUR) != 0) return false;
    position += bytes;
    return true;
  };

  uint32_t ident, version;
  if (!readU32(&ident) || ident != BSP_IDENT || !readU32(&version)) return nullptr;
  if (version < BSP_MIN_VERSION || version > BSP_VERSION) return nullptr;

  uint32_t length = 0, offset32 = 0;
  uint64_t offset = 0;
  if (!HasDirectory(version)) {
    if (lumpId >= Com_BspFixedLumpCount(version)) return nullptr;
    // After ident and version the handle stands at byte 8, the start of the table, so skipping 8
    // bytes per id lands on the wanted pair.
    if (!skip(8 * uint64_t{lumpId}) || !readU32(&length) || !readU32(&offset32)) return nullptr;
    offset = offset32;
  } else {
    uint32_t entries;
    if (!readU32(&entries)) return nullptr;
    // Follows the same layout rule as FindLump; the two must change together.
    uint64_t running = 12 + 8 * uint64_t{entries};
    bool found = false;
    for (uint32_t i = 0; i < entries; ++i) {
      uint32_t id, entryLength;
      if (!readU32(&id) || !readU32(&entryLength)) return nullptr;
      if (id == lumpId) {
        length = entryLength;
        offset = running;
        found = true;
        break;
      }
      running += Align4(entryLength);
    }
    if (!found) return nullptr;
  }
  if (length == 0) return nullptr;
  if (elemSize == 0 || length % elemSize) Com_Error(ERR_DROP, "\x15LoadMap: lump %i has funny size", lumpId);
  if (length > 0x7fffffff) return nullptr;

  // A directory lump lies behind the whole directory and so takes the forward seek. A fixed table
  // may name an offset before the current position, which needs a seek from the start.
  if (offset >= position) {
    if (!skip(offset - position)) return nullptr;
  } else if (offset > 0x7fffffff || FS_Seek(h, static_cast<int>(offset), FS_SEEK_SET) != 0) {
    return nullptr;
  }
  void *data = Hunk_AllocateTempMemoryHigh(static_cast<int>(length));
  if (FS_Read(data, static_cast<int>(length), h) != static_cast<int>(length)) return nullptr;
  *count = length / elemSize;
  return data;
}

// With a file loaded, the lump comes from it and mapname is ignored; otherwise the map's file is
// opened just for this lump. The result therefore lives either in the file buffer or in temporary
// hunk memory. An element size of 1 makes the count a byte count.
const uint8_t *Com_LoadBspPathLump(const char *mapname, uint32_t *count) {
  *count = 0;
  const uint8_t *data;
  if (comBsp.data) {
    data = static_cast<const uint8_t *>(Com_GetBspLump(LUMP_PATHCONNECTIONS, 1, count));
  } else {
    char path[256];
    Com_sprintf(path, sizeof(path), "maps/mp/%s.d3dbsp", mapname);
    fs_fileOpened = 1;
    fileHandle_t h;
    FS_FOpenFileRead(path, &h);
    // Returning here leaves the recorded path lump as it was.
    if (!h) return nullptr;
    try {
      data = static_cast<const uint8_t *>(Com_ReadBspLumpFromFile(h, LUMP_PATHCONNECTIONS, 1, count));
    } catch (...) {
      FS_FCloseFile(h);
      throw;
    }
    FS_FCloseFile(h);
  }
  comBsp.pathLumpId = LUMP_PATHCONNECTIONS;
  comBsp.pathLumpData = data;
  return data;
}

// Rewrites the loaded file on disk with one lump replaced, added or, with a length of 0, removed.
// The loaded buffer is released afterwards, so pointers from Com_GetBspLump end here even when
// reload is set.
void Com_SaveBspWithLump(uint32_t lumpId, const void *data, uint32_t length, bool reload) {
  if (!comBsp.data)
    Com_Error(ERR_DROP, "\x15"
                        "Com_SaveBspWithLump: no map file is loaded");
  // A shortened name would rewrite some other file.
  if (comBsp.nameTruncated)
    Com_Error(ERR_DROP,
              "\x15"
              "Com_SaveBspWithLump: the map path %s... is too long to rewrite",
              comBsp.name);
  if (!HasDirectory(comBsp.version))
    Com_Error(ERR_DROP,
              "\x15"
              "Com_SaveBspWithLump: %s is version %i, which has no lump directory",
              comBsp.name, comBsp.version);

  struct Entry {
    uint32_t id;
    uint32_t length;
    // Points into the loaded buffer or at the caller's data without copying, so both must stay
    // alive until the writes are done.
    const uint8_t *bytes;
  };
  std::vector<Entry> entries;
  const uint32_t count = BspReadU32(comBsp.data + 8);
  uint64_t offset = 12 + 8 * uint64_t{count};
  bool listed = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = BspReadU32(comBsp.data + 12 + 8 * uint64_t{i});
    const uint32_t entryLength = BspReadU32(comBsp.data + 16 + 8 * uint64_t{i});
    // Only the unpadded length is checked, so a last lump without its padding bytes is accepted.
    if (offset + entryLength > comBsp.size) Com_Error(ERR_DROP, "\x15LoadMap: lump %i extends past end of file", id);
    if (id == lumpId) {
      // The new data takes the old lump's place in the order. Offsets follow from that order, so
      // the header and the data below must both be written from this one list.
      if (length > 0) entries.push_back({id, length, static_cast<const uint8_t *>(data)});
      listed = true;
    } else {
      entries.push_back({id, entryLength, comBsp.data + offset});
    }
    offset += Align4(entryLength);
  }
  if (!listed && length > 0) entries.push_back({lumpId, length, static_cast<const uint8_t *>(data)});
  if (entries.size() > BSP_MAX_DIRECTORY_LUMPS)
    Com_Error(ERR_DROP,
              "\x15"
              "Com_SaveBspWithLump: %s would hold %i lumps, at most %i are allowed",
              comBsp.name, static_cast<int>(entries.size()), BSP_MAX_DIRECTORY_LUMPS);

  // The checks on the name, version, lump bounds and lump count all come before this, so a save
  // they refuse leaves the file on disk untouched.
  const fileHandle_t h = FS_FOpenFileOverWrite(comBsp.name);
  if (!h) Com_Error(ERR_DROP, "Failed to open file %s for writing", comBsp.name);

  std::vector<uint8_t> header(12 + 8 * entries.size());
  auto put = [&](size_t at, uint32_t v) {
    // Stores the value low byte first, whatever the byte order of the machine.
    header[at] = v & 0xff, header[at + 1] = (v >> 8) & 0xff, header[at + 2] = (v >> 16) & 0xff,
    header[at + 3] = v >> 24;
  };
  put(0, BSP_IDENT);
  // The header gets the current version, even when the loaded file had an older directory version.
  put(4, BSP_VERSION);
  put(8, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    put(12 + 8 * i, entries[i].id);
    put(16 + 8 * i, entries[i].length);
  }
  FS_Write(header.data(), static_cast<int>(header.size()), h);
  static const uint8_t zeros[4] = {};
  for (const Entry &e : entries) {
    FS_Write(e.bytes, static_cast<int>(e.length), h);
    // Readers advance by the padded length, so the padding must be written: a 5-byte lump is
    // followed by 3 zero bytes.
    if (e.length & 3) FS_Write(zeros, static_cast<int>(4 - (e.length & 3)), h);
  }
  FS_FCloseFile(h);

  // Unloading empties comBsp.name, so the reload needs a copy of its own.
  char name[64];
  I_strncpyz(name, comBsp.name, sizeof(name));
  Com_UnloadBsp();
  if (reload) Com_LoadBsp(name);
}

// ---- the world record ----

float Com_CosOfAngleSum(float cosA, float cosB) {
  // cos(a + b) = cos a cos b - sin a sin b, with both sines taken from the cosines. This holds for
  // angles from 0 to 180 degrees, whose sines are not negative, and needs inputs from -1 to 1. Two
  // cosines of 0.8 give 0.64 - 0.36 = 0.28.
  return cosA * cosB - std::sqrt((1.0f - cosA * cosA) * (1.0f - cosB * cosB));
}

namespace {

VK_NORETURN void BadLump(uint32_t lumpId, const char *what) {
  Com_Error(ERR_DROP, "\x15LoadMap: %s: lump %i: %s", comBsp.name, lumpId, what);
}

// The name field must hold its terminator; an unterminated name is a bad file, not a read past it.
size_t FieldNameLength(const uint8_t *field, size_t fieldSize, uint32_t lumpId) {
  const void *end = memchr(field, 0, fieldSize);
  if (!end) BadLump(lumpId, "name is not terminated within its field");
  return static_cast<size_t>(static_cast<const uint8_t *>(end) - field);
}

// The names of a lump's earlier lights by their text, each the first light's copy: a lump may hold
// any count of lights, and a walk over the earlier ones for each name made the load quadratic.
using light_names_t = std::unordered_map<std::string_view, const char *>;

void Com_CopyPrimaryLightName(com_primary_light_t *lights, uint32_t index, const uint8_t *field, size_t fieldSize,
                              light_names_t &earlier) {
  const size_t len = FieldNameLength(field, fieldSize, LUMP_PRIMARY_LIGHTS);
  const std::string_view text(reinterpret_cast<const char *>(field), len);
  const auto found = earlier.find(text);
  if (found != earlier.end()) {
    lights[index].name = found->second;
    return;
  }
  const char *copy = HunkCopyString(text.data(), len);
  // The key views the hunk copy, not the field, so it does not depend on the file buffer.
  earlier.emplace(std::string_view(copy, len), copy);
  lights[index].name = copy;
}

void Com_LoadPrimaryLights(uint32_t version) {
  // These versions are not searched for a light lump: they get two lights, of which only the
  // second has its type set.
  if (version <= 14) {
    comWorld.primaryLightCount = 2;
    comWorld.primaryLights = static_cast<com_primary_light_t *>(Hunk_AllocAlign(2 * sizeof(com_primary_light_t), 32));
    comWorld.primaryLights[1].type = 1;
    return;
  }
  const bool longForm = version >= 17;
  // Each size is the name field's start plus its length: 68 + 64 = 132 and 56 + 40 = 96.
  const uint32_t elemSize = longForm ? 132 : 96;
  uint32_t count;
  const uint8_t *records = static_cast<const uint8_t *>(Com_GetBspLump(LUMP_PRIMARY_LIGHTS, elemSize, &count));
  // A missing lump gives a null pointer and a count of 0, so this also keeps the loop from reading
  // through null.
  if (count < 2) Com_Error(ERR_DROP, "no primary lights in bsp\n");
  com_primary_light_t *lights = static_cast<com_primary_light_t *>(HunkRecords(count, sizeof(com_primary_light_t)));
  light_names_t names;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *r = records + static_cast<size_t>(i) * elemSize;
    com_primary_light_t &light = lights[i];
    const uint8_t *nameField;
    size_t nameSize;
    if (longForm) {
      light.type = r[0];
      light.setting1 = r[1];
      light.value16 = BspReadU16(r + 2);
      light.setting3 = r[4];
      BspReadVec3(r + 8, light.colour);
      BspReadVec3(r + 20, light.direction);
      BspReadVec3(r + 32, light.origin);
      light.radius = BspReadF32(r + 44);
      light.outerCos = BspReadF32(r + 48);
      light.innerCos = BspReadF32(r + 52);
      light.setting2 = r[56];
      light.widenCos = BspReadF32(r + 60);
      light.value40 = BspReadF32(r + 64);
      nameField = r + 68;
      nameSize = 64;
    } else {
      light.type = r[3];
      BspReadVec3(r + 4, light.colour);
      BspReadVec3(r + 16, light.direction);
      BspReadVec3(r + 28, light.origin);
      light.radius = BspReadF32(r + 40);
      light.outerCos = BspReadF32(r + 44);
      light.innerCos = BspReadF32(r + 48);
      light.setting2 = r[52];
      // The short record lacks these fields, so they get fixed values. A widenCos of 1 is the
      // cosine of a zero angle, meaning no widening.
      light.setting1 = 0;
      light.setting3 = 0;
      light.value16 = 1000;
      light.widenCos = 1.0f;
      light.value40 = 0.0f;
      nameField = r + 56;
      nameSize = 40;
    }
    // Lights of these two types carry no name, and their cone values are taken over unadjusted.
    if (light.type == 0 || light.type == 1) {
      light.name = nullptr;
      light.widenedCos = light.outerCos;
      continue;
    }
    Com_CopyPrimaryLightName(lights, i, nameField, nameSize, names);
    if (!longForm) {
      light.widenedCos = light.outerCos;
      continue;
    }
    // The inner cone must be narrower than the outer one, so its cosine must be larger. Otherwise
    // it is set a quarter of the way from outerCos to 1: an outerCos of 0.6 gives 0.45 + 0.25 =
    // 0.7.
    if (light.outerCos >= light.innerCos) light.innerCos = light.outerCos * 0.75f + 0.25f;
    // widenedCos is the cosine of the outer angle plus the widening angle. Once the sum reaches
    // 180 degrees it is held at -1, because the cosine would rise again and describe a narrower
    // cone: 120 plus 90 degrees has cosines -0.5 and 0, and 0.5 >= 0 picks -1.
    if (light.widenCos == 1.0f) light.widenedCos = light.outerCos;
    else if (-light.outerCos >= light.widenCos) light.widenedCos = -1.0f;
    else light.widenedCos = Com_CosOfAngleSum(light.outerCos, light.widenCos);
  }
  comWorld.primaryLightCount = count;
  comWorld.primaryLights = lights;
}

void Com_LoadCellGrid(uint32_t version) {
  // Cleared before the version test, so a map without a grid does not keep the previous map's.
  comWorld.gridFirstColumn = comWorld.gridFirstRow = comWorld.gridEndColumn = comWorld.gridEndRow = 0;
  comWorld.gridCellCount = 0;
  comWorld.gridCells = nullptr;
  if (version < 27) return;
  uint32_t count;
  const uint8_t *bounds = static_cast<const uint8_t *>(Com_GetBspLump(LUMP_CELL_GRID_BOUNDS, 20, &count));
  if (!count) return;
  comWorld.gridFirstColumn = BspReadI32(bounds);
  comWorld.gridFirstRow = BspReadI32(bounds + 4);
  comWorld.gridEndColumn = BspReadI32(bounds + 8);
  comWorld.gridEndRow = BspReadI32(bounds + 12);
  // count is reused and now holds the number of cells. Without a cell lump it is 0, and the loop
  // never touches the null pointer.
  const uint8_t *cells = static_cast<const uint8_t *>(Com_GetBspLump(LUMP_CELL_GRID_CELLS, 8, &count));
  comWorld.gridCellCount = count;
  comWorld.gridCells = static_cast<com_grid_cell_t *>(HunkRecords(count, sizeof(com_grid_cell_t)));
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *c = cells + 8 * static_cast<size_t>(i);
    comWorld.gridCells[i] = {BspReadI16(c), c[2], c[3], BspReadU32(c + 4)};
  }
}

// Row first, then column, both as signed integers.
bool Com_CompareBurnCells(const com_burn_cell_t &a, const com_burn_cell_t &b) {
  // Two cells at the same place compare false both ways, as std::sort requires of equal elements.
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

void Com_LoadBurnCells(uint32_t version) {
  comWorld.burnFirstColumn = comWorld.burnFirstRow = comWorld.burnEndColumn = comWorld.burnEndRow = 0;
  comWorld.burnCellCount = 0;
  comWorld.burnCells = nullptr;
  // The fields above are already cleared, so older versions and files without the bounds lump end
  // up with no burn cells.
  if (version < 24) return;
  uint32_t count;
  const uint8_t *bounds = static_cast<const uint8_t *>(Com_GetBspLump(LUMP_BURN_GRID_BOUNDS, 16, &count));
  if (!count) return;
  uint32_t cellCount, dataCount;
  const uint8_t *cells = static_cast<const uint8_t *>(Com_GetBspLump(LUMP_BURN_CELLS, 16, &cellCount));
  const uint8_t *cellData = static_cast<const uint8_t *>(Com_GetBspLump(LUMP_BURN_CELL_DATA, 32, &dataCount));
  com_burn_cell_t *out = static_cast<com_burn_cell_t *>(HunkRecords(cellCount, sizeof(com_burn_cell_t)));
  for (uint32_t i = 0; i < cellCount; ++i) {
    const uint8_t *c = cells + 16 * static_cast<size_t>(i);
    const uint32_t dataIndex = BspReadU32(c + 12);
    // A missing data lump leaves dataCount at 0, so any cell at all then fails here.
    if (dataIndex >= dataCount) BadLump(LUMP_BURN_CELLS, "burn cell data index out of range");
    out[i].column = BspReadI32(c);
    out[i].row = BspReadI32(c + 4);
    // Each cell gets a 32-byte copy of its own, even where several name the same data record.
    out[i].data = static_cast<const uint8_t *>(HunkCopy(cellData + 32 * static_cast<size_t>(dataIndex), 32));
  }
  // Afterwards row 1, column 5 stands before row 2, column 0. The order of cells that share both
  // row and column is not defined.
  std::sort(out, out + cellCount, Com_CompareBurnCells);
  comWorld.burnFirstColumn = BspReadI32(bounds);
  comWorld.burnFirstRow = BspReadI32(bounds + 4);
  comWorld.burnEndColumn = BspReadI32(bounds + 8);
  comWorld.burnEndRow = BspReadI32(bounds + 12);
  comWorld.burnCellCount = cellCount;
  comWorld.burnCells = out;
}

}  // namespace

void Com_LoadWorldFromBsp(const char *path) {
  // The loaders choose their layouts by this version, so the map file has to be loaded before this
  // call.
  const uint32_t version = comBsp.version;
  // Nothing is published until every lump checked out: a bad file leaves the record as it was.
  com_map_t previous = comWorld;
  // The loaders write straight into comWorld, so an error in a later one would leave a mix of two
  // maps without the restore below.
  try {
    Com_LoadPrimaryLights(version);
    Com_LoadCellGrid(version);
    Com_LoadBurnCells(version);
  } catch (...) {
    comWorld = previous;
    throw;
  }
  comWorld.name = HunkCopyString(path, strlen(path));
  comWorld.inUse = 1;
}

void Com_LoadWorldFromZone(const char *path) { DB_FindXAssetHeader(ASSET_TYPE_COM_MAP, path, true, -1); }

bool Com_PrimaryLightReachesPoint(const com_primary_light_t *light, const float *point) {
  // Points from the point to the light, so a positive dot product below means that the light's
  // direction also runs from the lit side back towards the light.
  const float d[3] = {light->origin[0] - point[0], light->origin[1] - point[1], light->origin[2] - point[2]};
  const float distSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // Compares squares to avoid a square root. A point exactly at the radius is not reached.
  if (distSq >= light->radius * light->radius) return false;
  // For this type the radius alone decides; the others must also pass the cone test.
  if (light->type == 3) return true;
  // The outer and widening angles add up to 180 degrees or more, so the cone covers every
  // direction.
  if (-light->outerCos >= light->widenCos) return true;
  const float dot = light->direction[0] * d[0] + light->direction[1] * d[1] + light->direction[2] * d[2];
  float c;
  if (light->widenCos == 1.0f) {
    c = light->outerCos;
  } else {
    c = Com_CosOfAngleSum(light->outerCos, light->widenCos);
    // At 90 degrees or more the squared test below cannot be used, since squaring loses the sign
    // of c. The limit uses the radius in place of the distance; as the distance is smaller and c
    // is not positive, no point inside the cone is turned away.
    if (c <= 0.0f) return dot >= light->radius * c;
  }
  // Tests dot >= c * distance without a square root, assuming a direction of unit length. The sign
  // test is needed because a point behind the light would have the same square. With c = 0.8, a
  // distance of 10 and a dot of 9, 81 >= 64 passes.
  return dot > 0.0f && dot * dot >= c * c * distSq;
}
