// Decoding a 1280 x 720 video into its planes with one decoding thread (the target is at least 60
// frames per second). The clip is the moving test picture, coded lossy as a shipped video would be.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/cinema/cinema_public.h"
#include "vkvwriter/vkvwriter.h"

namespace {

const std::vector<uint8_t> &Clip() {
  static const std::vector<uint8_t> file = [] {
    vkvwriter::Video video;
    video.width = 1280;
    video.height = 720;
    video.lossless = false;
    for (uint32_t f = 0; f < 30; ++f) video.frames.push_back(vkvwriter::Pattern(1280, 720, f, false));
    std::vector<uint8_t> bytes;
    std::string error;
    if (!vkvwriter::Write(video, &bytes, &error)) bytes.clear();
    return bytes;
  }();
  return file;
}

void BM_Decode720p(benchmark::State &state) {
  const std::vector<uint8_t> &file = Clip();
  std::string error;
  cinema_t *video = Cinema_OpenMemory(file.data(), file.size(), &error);
  if (!video) {
    state.SkipWithError(error.c_str());
    return;
  }
  Cinema_SetLoop(video, true);
  const cinema_planes_desc_t d = Cinema_PlanesDesc(video);
  std::vector<uint8_t> y(d.width * d.height), cr(d.chromaWidth * d.chromaHeight), cb(cr.size());
  const cinema_plane_targets_t t{y.data(), cr.data(), cb.data(), nullptr, d.width, d.chromaWidth, d.chromaWidth, 0};
  for (auto _ : state) {
    if (!Cinema_DecodeFrame(video, t)) {
      state.SkipWithError(Cinema_ErrorText(video).c_str());
      break;
    }
    Cinema_NextFrame(video);
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  Cinema_Close(video);
}
BENCHMARK(BM_Decode720p)->Unit(benchmark::kMillisecond);

}  // namespace
