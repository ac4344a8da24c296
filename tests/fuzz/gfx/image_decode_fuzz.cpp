// The CPU decoders on their own, from any bytes: wavelet levels of any size, channel count and
// stride (the texture loader's four-byte RGB included), DXT levels of any size, raw conversions.
#include <cstdio>
#include <vector>

#include "gfx/r_image_file.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Both paths return 0, so a failed redirect only leaves the decoders' output visible and the run
  // still goes on.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

// The third byte's low two bits pick the decoder: 0 and 1 wavelet, 2 DXT, 3 raw conversion. Its
// higher bits are read again inside each case as channels, stride or format.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint8_t *body = data + 3;
  const size_t bodySize = size - 3;
  // Sizes 1 to 128 each way, odd ones included.
  const int width = 1 + (data[0] & 0x7F), height = 1 + (data[1] & 0x7F);
  switch (data[2] & 3) {
    case 0:
    case 1: {
      const int channels = 1 + ((data[2] >> 2) & 3);
      // A third byte of 0x18 gives three channels and, by bit 4, a stride of 4.
      const int stride = channels == 3 && (data[2] & 0x10) ? 4 : channels;
      // Counts halvings until the longer side fits: 100 by 30 gives 8 levels, and level 7 is
      // clamped to 1 by 1.
      int levels = 1;
      while ((1 << (levels - 1)) < (width > height ? width : height)) ++levels;
      std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * stride);
      wavelet_decoder_t decoder;
      Image_WaveletBegin(&decoder, body, bodySize, width, height, channels, stride, levels - 1);
      uint8_t *previous = nullptr;
      for (int level = levels - 1; level >= 0; --level) {
        decoder.level = level;
        const int w = width >> level < 1 ? 1 : width >> level, h = height >> level < 1 ? 1 : height >> level;
        // Every level ends at the buffer's end, so the smaller level just decoded lies in the tail
        // of the next one's destination, and level 0 fills the whole buffer.
        uint8_t *destination = buffer.data() + buffer.size() - static_cast<size_t>(w) * h * stride;
        if (!Image_DecodeWaveletLevel(&decoder, previous, destination)) break;
        previous = destination;
      }
      break;
    }
    case 2: {
      const int format = IMG_FORMAT_DXT1 + (data[2] >> 2) % 3;
      std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
      Image_DecodeDxtLevel(format, body, bodySize, width, height, rgba.data());
      break;
    }
    default: {
      const int format = (data[2] >> 2) % 18;
      const int bytes = Image_FormatFileBytes(format);
      // A format without a per-pixel file size would divide by zero below.
      if (bytes == 0) break;
      const size_t pixels = bodySize / static_cast<size_t>(bytes);
      std::vector<uint8_t> rgba(pixels * 4);
      Image_ConvertToRGBA(format, static_cast<int>(pixels), 1, body, rgba.data());
      break;
    }
  }
  return 0;
}
