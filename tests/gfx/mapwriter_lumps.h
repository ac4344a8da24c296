#pragma once
// Reads of what the map writer built, for its tests: a lump by its id and the little-endian values
// at a byte offset of a lump's data.
#include <cstdint>
#include <cstring>
#include <vector>

#include "mapwriter/mapwriter.h"

namespace maplumps {

inline const mapwriter::BspLump *Find(const std::vector<mapwriter::BspLump> &lumps, uint32_t id) {
  for (const mapwriter::BspLump &l : lumps)
    if (l.id == id) return &l;
  return nullptr;
}
inline float F32(const std::vector<uint8_t> &d, size_t at) {
  float v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}
inline uint32_t U32(const std::vector<uint8_t> &d, size_t at) {
  uint32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}
inline uint16_t U16(const std::vector<uint8_t> &d, size_t at) {
  return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

}  // namespace maplumps
