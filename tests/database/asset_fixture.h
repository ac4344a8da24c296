#pragma once
// Helpers shared by the asset round-trip and byte-layout tests: the asset data of a built zone,
// patching bytes of it, and small descriptions referenced by many records.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zonewriter/zone_writer.h"
#include "zonewriter/zone_writer_gfx.h"

// What follows the zone header, the script strings (`scriptBytes` of them), the asset list and
// its array of `elements` entries.
inline std::vector<uint8_t> AssetData(const zonewriter::ZoneWriter &w, size_t elements, size_t scriptBytes = 0) {
  const std::vector<uint8_t> content = w.BuildContent();
  return std::vector<uint8_t>(content.begin() + 36 + 16 + scriptBytes + 8 * elements, content.end());
}

inline void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) { memcpy(v.data() + at, &x, 4); }
inline void Put16(std::vector<uint8_t> &v, size_t at, uint16_t x) { memcpy(v.data() + at, &x, 2); }

inline std::shared_ptr<zonewriter::MaterialDesc> Mat(const std::string &name) {
  auto m = std::make_shared<zonewriter::MaterialDesc>();
  m->name = name;
  return m;
}
