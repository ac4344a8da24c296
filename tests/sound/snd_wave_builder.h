#pragma once
// Small RIFF files for the sound tests: chunks are appended as given (ids, sizes and bytes), so a
// test can cut, pad or misstate them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sndtest {

struct WaveBuilder {
  std::vector<uint8_t> bytes;
  explicit WaveBuilder(const char *form = "WAVE") {
    Id("RIFF");
    U32(0);
    Id(form);
  }
  void Id(const char *id) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(id[i]));
  }
  void U16(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xffff);
    U16(v >> 16);
  }
  // A chunk with its even pad byte.
  WaveBuilder &Chunk(const char *id, const std::vector<uint8_t> &data) {
    Id(id);
    U32(static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (data.size() & 1) bytes.push_back(0);
    return *this;
  }
  WaveBuilder &Format(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t average, uint16_t blockAlign,
                      uint16_t bits, std::vector<uint8_t> extension = {}) {
    WaveBuilder f("    ");
    f.bytes.clear();
    f.U16(tag);
    f.U16(channels);
    f.U32(rate);
    f.U32(average);
    f.U16(blockAlign);
    f.U16(bits);
    f.bytes.insert(f.bytes.end(), extension.begin(), extension.end());
    return Chunk("fmt ", f.bytes);
  }
  WaveBuilder &Pcm16(uint16_t channels, uint32_t rate) {
    return Format(1, channels, rate, rate * channels * 2, static_cast<uint16_t>(channels * 2), 16);
  }
  // The RIFF size as the file's length says (call after the last chunk).
  std::vector<uint8_t> Done() {
    std::vector<uint8_t> out = bytes;
    const uint32_t size = static_cast<uint32_t>(out.size() - 8);
    memcpy(out.data() + 4, &size, 4);
    return out;
  }
};

inline std::vector<uint8_t> Samples16(const std::vector<int16_t> &samples) {
  std::vector<uint8_t> out;
  for (int16_t s : samples) {
    out.push_back(static_cast<uint8_t>(s & 0xff));
    out.push_back(static_cast<uint8_t>((s >> 8) & 0xff));
  }
  return out;
}

}  // namespace sndtest
