// Texture decoding and loading: wavelet and DXT decode, a 2048 x 2048 texture file through the
// recording texture device, and one 64 x 64 water update.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gfx/r_image.h"
#include "gfx/r_image_file.h"
#include "gfx/r_water.h"
#include "vkiwriter/vkiwriter.h"

namespace {

// A smooth picture with some noise, as photographs and painted textures are.
std::vector<uint8_t> Picture(int width, int height, int channels) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * channels);
  uint32_t x = 1;
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width; ++i) {
      for (int c = 0; c < channels; ++c) {
        // The seed is fixed, so the picture is the same in each run. The noise comes from bit 16
        // up, since the low bits of such a generator repeat after short periods.
        x = x * 214013u + 2531011u;
        // A ramp, steeper for later channels, plus noise of 0 to 7: at i = 16, y = 4, c = 1 it is
        // (32 + 8) / 8 = 5, so 5 to 12. The cast wraps at 256, so large pictures repeat the ramp.
        out[(static_cast<size_t>(y) * width + i) * channels + c] =
            static_cast<uint8_t>((i * (c + 1) + y * 2) / 8 + ((x >> 16) & 7));
      }
    }
  }
  return out;
}

std::vector<uint8_t> File(int format, int size) {
  vkiwriter::Image image;
  image.format = format;
  image.width = image.height = size;
  const int levels = vkiwriter::LevelCount(image);
  // These formats take each level as ready bytes, so a level is a one-row, one-channel strip of
  // exactly LevelBytes bytes. The others get a real picture, from which BoxChain makes the smaller
  // levels.
  if (format >= 11) {
    std::vector<std::vector<uint8_t>> chain;
    for (int level = 0; level < levels; ++level)
      chain.push_back(Picture(static_cast<int>(vkiwriter::LevelBytes(image, level)), 1, 1));
    image.levels.push_back(chain);
  } else {
    const int c = vkiwriter::PixelBytes(format);
    image.levels.push_back(vkiwriter::BoxChain(Picture(size, size, c), size, size, 1, c, levels));
  }
  std::vector<uint8_t> file;
  std::string error;
  vkiwriter::Write(image, &file, &error);
  return file;
}

void BM_WaveletDecode(benchmark::State &state) {
  const std::vector<uint8_t> file = File(IMG_FORMAT_WAVELET_ARGB32, 512);
  image_rgba_t record;
  for (auto _ : state) benchmark::DoNotOptimize(Image_DecodeFileToRGBA(file.data(), file.size(), &record));
  // Output: every level's pixels at four bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512 * 4 * 4 / 3);
}
BENCHMARK(BM_WaveletDecode);

void BM_DxtDecode(benchmark::State &state) {
  const std::vector<uint8_t> file = File(IMG_FORMAT_DXT5, 1024);
  image_rgba_t record;
  for (auto _ : state) benchmark::DoNotOptimize(Image_DecodeFileToRGBA(file.data(), file.size(), &record));
  // Counts the top level alone, 1024 x 1024 x 4 = 4,194,304 bytes an iteration, whereas the
  // wavelet figure adds a third for the smaller levels.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_DxtDecode);

// Serves one file from memory whatever name is opened, which keeps the disk out of the timing. It
// borrows the vector, which must outlive it.
class MemorySource : public image_file_source_t {
 public:
  explicit MemorySource(const std::vector<uint8_t> *file) : file_(file) {}
  // Rewinds, so that each iteration's load reads the file from its start again.
  bool Open(const char *) override { return (at_ = 0), true; }
  size_t Read(void *out, size_t bytes) override {
    // Reads are cut short at the end of the file and give 0 once there. As at_ never passes the
    // size, the subtraction cannot wrap.
    const size_t n = std::min(bytes, file_->size() - at_);
    memcpy(out, file_->data() + at_, n);
    at_ += n;
    return n;
  }
  void Close() override {}

 private:
  const std::vector<uint8_t> *file_;
  size_t at_ = 0;
};

void BM_LoadTextureFile2048(benchmark::State &state) {
  const std::vector<uint8_t> file = File(IMG_FORMAT_DXT1, 2048);
  MemorySource source(&file);
  r_recording_texture_device_t device;
  imageGlobals.device = &device;
  gfx_image_t image;
  image.name = "bench";
  for (auto _ : state) {
    image.noPicmip = 1;
    benchmark::DoNotOptimize(Image_LoadFromFile(&image, &source));
    Image_Release(&image);
  }
  // The global points to a local device, so it must be cleared before this function returns.
  imageGlobals.device = nullptr;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_LoadTextureFile2048);

void WaterUpload(void *, int, const uint8_t *bytes, int) { benchmark::DoNotOptimize(bytes); }

void BM_WaterUpdate64(benchmark::State &state) {
  std::vector<fft_complex_t> amplitudes(64 * 64);
  std::vector<float> frequencies(64 * 64);
  for (int i = 0; i < 64 * 64; ++i) {
    amplitudes[i] = {static_cast<float>(i % 17), static_cast<float>(i % 23)};
    // Runs from 0.1 to about 4.2, so no frequency is zero.
    frequencies[i] = 0.1f + 0.001f * static_cast<float>(i);
  }
  water_map_t water{0.0f, amplitudes.data(), frequencies.data(), 64, 64, nullptr};
  R_InitWaterTables();
  std::atomic<int> busy{0};
  for (auto _ : state) {
    water.time += 0.05f;
    // Raised before each call, so every update starts from the same flag value whatever the last
    // one left in it.
    busy = 1;
    R_UpdateWaterImage(&water, WaterUpload, &busy);
  }
}
BENCHMARK(BM_WaterUpdate64);

}  // namespace
