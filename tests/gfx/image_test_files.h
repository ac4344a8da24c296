#pragma once
// Texture files for the image tests, from the project's writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gfx/gfx_public.h"
#include "gfx/r_image.h"
#include "vkiwriter/vkiwriter.h"

// Deterministic bytes with structure (so that wavelet codes of every length occur).
inline std::vector<uint8_t> TestPattern(size_t count, uint32_t seed) {
  std::vector<uint8_t> out(count);
  uint32_t x = seed;
  for (size_t i = 0; i < count; ++i) {
    x = x * 214013u + 2531011u;
    out[i] = static_cast<uint8_t>((i * 7 + ((x >> 16) & 0x3F) * ((seed & 3) + 1)) & 0xFF);
  }
  return out;
}

// An image of every face and level: raw and wavelet levels are box averages of a patterned top
// level, DXT levels patterned blocks.
inline vkiwriter::Image MakeImage(int format, int width, int height, int depth, uint8_t flags, uint32_t seed) {
  vkiwriter::Image image;
  image.format = format;
  image.width = width;
  image.height = height;
  image.depth = depth;
  image.flags = flags;
  const int faces = (flags & IMAGE_FLAG_CUBEMAP) ? 6 : 1;
  const int levels = vkiwriter::LevelCount(image);
  const int bpp = vkiwriter::PixelBytes(format);
  for (int f = 0; f < faces; ++f) {
    if (format >= IMG_FORMAT_DXT1 && format <= IMG_FORMAT_DXT5) {
      std::vector<std::vector<uint8_t>> chain;
      for (int level = 0; level < levels; ++level) {
        chain.push_back(TestPattern(vkiwriter::LevelBytes(image, level), seed + 31 * f + level));
      }
      image.levels.push_back(chain);
      continue;
    }
    const int d = (flags & IMAGE_FLAG_VOLMAP) ? depth : 1;
    const auto top = TestPattern(static_cast<size_t>(width) * height * d * bpp, seed + 17 * f);
    image.levels.push_back(vkiwriter::BoxChain(top, width, height, d, bpp, levels));
  }
  return image;
}

inline std::vector<uint8_t> WriteOrDie(const vkiwriter::Image &image) {
  std::vector<uint8_t> file;
  std::string error;
  EXPECT_TRUE(vkiwriter::Write(image, &file, &error)) << error;
  return file;
}

// Texture files in memory; counts what is read.
class MemorySource : public image_file_source_t {
 public:
  std::map<std::string, std::vector<uint8_t>> files;
  size_t bytesRead = 0;
  int opens = 0;
  bool Open(const char *path) override {
    ++opens;
    auto it = files.find(path);
    if (it == files.end()) return false;
    current_ = &it->second;
    at_ = 0;
    return true;
  }
  size_t Read(void *out, size_t bytes) override {
    const size_t n = std::min(bytes, current_->size() - at_);
    memcpy(out, current_->data() + at_, n);
    at_ += n;
    bytesRead += n;
    return n;
  }
  void Close() override { current_ = nullptr; }

 private:
  const std::vector<uint8_t> *current_ = nullptr;
  size_t at_ = 0;
};
