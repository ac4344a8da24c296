#pragma once
// Golden byte images: fast files written field by field straight from the format (container,
// zone header, asset list, pointer codes and record layouts), without the zone writer or the
// stream walk, so that both can be measured against an independent reading of the format.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace golden {

constexpr uint32_t kNull = 0;
constexpr uint32_t kFollows = 0xFFFFFFFFu;          // -1: the data follows here
constexpr uint32_t kFollowsWithSlot = 0xFFFFFFFEu;  // -2: follows, and reserves an alias slot
constexpr int kTemp = 0, kRuntime = 1, kVirtual = 4, kLarge = 5;

// The offset code of a block position: the block in the top 3 bits, the offset below, plus 1.
constexpr uint32_t Code(int block, uint32_t offset) { return ((static_cast<uint32_t>(block) << 29) | offset) + 1; }
constexpr uint32_t Align(uint32_t pos, uint32_t alignment) { return (pos + alignment - 1) & ~(alignment - 1); }

// Little-endian fields appended one by one.
class Bytes {
 public:
  std::vector<uint8_t> data;

  Bytes &U32(uint32_t v) { return Raw(&v, 4); }
  Bytes &I32(int32_t v) { return Raw(&v, 4); }
  Bytes &U16(uint16_t v) { return Raw(&v, 2); }
  Bytes &I16(int16_t v) { return Raw(&v, 2); }
  Bytes &U8(uint8_t v) { return Raw(&v, 1); }
  Bytes &F32(float v) { return Raw(&v, 4); }
  // A text with its terminating 0.
  Bytes &Text(const char *s) { return Raw(s, strlen(s) + 1); }
  Bytes &Fill(size_t n, uint8_t value) {
    data.insert(data.end(), n, value);
    return *this;
  }
  Bytes &Zeros(size_t n) { return Fill(n, 0); }
  Bytes &Raw(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    data.insert(data.end(), b, b + n);
    return *this;
  }
  // The start of a record image, for To().
  size_t Mark() const { return data.size(); }
  // Zeros (fields without a value) up to `offset` of the record that starts at `record`.
  Bytes &To(size_t record, size_t offset) {
    if (data.size() > record + offset) {
      ADD_FAILURE() << "record field at " << offset << " already passed (at " << data.size() - record << ")";
      return *this;
    }
    return Zeros(record + offset - data.size());
  }
};

// A record image of `size` bytes whose only member is its name at offset 0, then the name.
inline void NamedRecord(Bytes &g, size_t size, const char *name) {
  const size_t r = g.Mark();
  g.U32(kFollows);  // 0 name
  g.To(r, size);
  g.Text(name);
}

struct Element {
  int type;
  uint32_t header;
};

// Bytes of the script-string list: the entries (0 for "", else -1) and the texts.
inline size_t ScriptBytes(const std::vector<std::string> &strings) {
  size_t n = 4 * strings.size();
  for (const std::string &s : strings)
    if (!s.empty()) n += s.size() + 1;
  return n;
}

// The whole fast file: prefix, and the zlib stream of the zone header, the asset list, the
// script strings, the asset array and `data`. The block sizes are generous bounds, not exact.
inline std::vector<uint8_t> FastFile(const std::vector<Element> &assets, const std::vector<std::string> &strings,
                                     const std::vector<uint8_t> &data) {
  Bytes z;
  z.U32(0);  // size (unused by the reader)
  z.U32(0);  // externalSize
  const uint32_t blocks[7] = {0x10000, 0x10000, 0, 0, 0x20000, 0x10000, 0};
  for (uint32_t size : blocks) z.U32(size);  // blockSize[7]
  z.I32(static_cast<int32_t>(strings.size()));
  z.U32(strings.empty() ? kNull : kFollows);  // strings
  z.I32(static_cast<int32_t>(assets.size()));
  z.U32(assets.empty() ? kNull : kFollows);  // assets
  for (const std::string &s : strings) z.U32(s.empty() ? kNull : kFollows);
  for (const std::string &s : strings)
    if (!s.empty()) z.Text(s.c_str());
  for (const Element &e : assets) z.I32(e.type).U32(e.header);
  z.Raw(data.data(), data.size());
  uLongf packed = compressBound(z.data.size());
  std::vector<uint8_t> file(12 + packed);
  memcpy(file.data(), "VKffu100", 8);
  const uint32_t version = 387;
  memcpy(file.data() + 8, &version, 4);
  EXPECT_EQ(compress2(file.data() + 12, &packed, z.data.data(), z.data.size(), 6), Z_OK);
  file.resize(12 + packed);
  return file;
}

// Equal bytes, or the first offset where they differ.
inline ::testing::AssertionResult SameBytes(const std::vector<uint8_t> &actual, const std::vector<uint8_t> &golden) {
  const size_t n = std::min(actual.size(), golden.size());
  for (size_t i = 0; i < n; ++i)
    if (actual[i] != golden[i])
      return ::testing::AssertionFailure()
             << "first difference at byte " << i << ": " << int(actual[i]) << " vs golden " << int(golden[i]);
  if (actual.size() != golden.size())
    return ::testing::AssertionFailure() << "sizes differ: " << actual.size() << " vs golden " << golden.size();
  return ::testing::AssertionSuccess();
}

}  // namespace golden
