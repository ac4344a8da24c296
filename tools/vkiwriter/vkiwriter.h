#pragma once
// Writes texture files (".vki") of every format code: raw, DXT (blocks given) and wavelet-coded,
// whose encoder is the exact inverse of the engine's decoder, so that files round-trip exactly.
#include <cstdint>
#include <string>
#include <vector>

namespace vkiwriter {

struct Image {
  int format = 1;     // 1-13 (and 15, 16, which only the CPU decoder reads)
  uint8_t flags = 0;  // 0x1 no picmip, 0x2 no mipmaps, 0x4 cube map, 0x8 volume map
  int width = 1;
  int height = 1;
  int depth = 1;
  // levels[face][level], level 0 the largest, each in the file's pixel layout: raw formats and
  // wavelet ones as their pixels (B, G, R, A order for 4 channels; volume levels hold all slices);
  // DXT formats as their blocks.
  std::vector<std::vector<std::vector<uint8_t>>> levels;
};

// Levels a file of this size holds (the engine's level rule).
int LevelCount(const Image &image);
// Bytes per pixel of raw formats, channels of wavelet ones; 0 for DXT.
int PixelBytes(int format);
// The expected byte count of one face level, or 0 when the format has no fixed size per level.
size_t LevelBytes(const Image &image, int level);
// A mipmap chain by 2x2 (x2 in depth) box averages from a top level of `bytesPerPixel` channels.
std::vector<std::vector<uint8_t>> BoxChain(const std::vector<uint8_t> &top, int width, int height, int depth,
                                           int bytesPerPixel, int levelCount);
// The whole file; false with a reason when the levels do not fit the header.
bool Write(const Image &image, std::vector<uint8_t> *file, std::string *error);

}  // namespace vkiwriter
