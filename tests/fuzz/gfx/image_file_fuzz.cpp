// Texture files from any bytes: the header checks, the CPU decode of every format, and the wavelet
// level decoder with the loader's four-byte stride.
#include <cstdio>
#include <vector>

#include "gfx/r_image_file.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  image_rgba_t record;
  Image_DecodeFileToRGBA(data, size, &record);
  image_file_header_t header;
  if (Image_ReadFileHeader(data, size, &header)) {
    for (int picmip = 0; picmip < 4; ++picmip) Image_ValidateFile(header, size, picmip);
  }
  // The loader's walk of a wavelet RGB file: stride 4, levels from the smallest up.
  if (size >= 2) {
    const int width = 1 << (data[0] & 7), height = 1 << ((data[0] >> 3) & 7);
    const int channels = 1 + (data[1] & 3);
    const int stride = channels == 3 ? 4 : channels;
    std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * stride);
    int levels = 1;
    while ((1 << (levels - 1)) < (width > height ? width : height)) ++levels;
    wavelet_decoder_t decoder;
    Image_WaveletBegin(&decoder, data + 2, size - 2, width, height, channels, stride, levels - 1);
    uint8_t *previous = nullptr;
    for (int level = levels - 1; level >= 0; --level) {
      decoder.level = level;
      const int w = width >> level < 1 ? 1 : width >> level, h = height >> level < 1 ? 1 : height >> level;
      uint8_t *destination = buffer.data() + buffer.size() - static_cast<size_t>(w) * h * stride;
      if (!Image_DecodeWaveletLevel(&decoder, previous, destination)) break;
      previous = destination;
    }
  }
  return 0;
}
