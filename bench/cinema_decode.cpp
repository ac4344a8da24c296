// Decoding a 1280 x 720 video into its planes with one decoding thread, alone and with the upload of
// the planes to the device through the playback's per-frame step on the null backend (the target is
// at least 60 frames per second). The clip is the moving test picture, coded lossy as a shipped
// video would be.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench_fs.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "gfx/r_cinematic.h"
#include "gfx/r_image.h"
#include "platform/cinema/cinema_public.h"
#include "universal/universal_public.h"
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

// Each reading of the clock is a frame later, so that every step decodes a frame.
std::atomic<int> g_clock{0};
int FrameClock() { return g_clock += 34; }

// The clip as a loose file of the file system, a null device with the image system on it, and
// playback from memory, looping.
struct PlaybackWorld {
  std::string root;
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<GpuDevice> device;
  std::unique_ptr<r_gpu_texture_device_t> textures;

  PlaybackWorld() {
    char pattern[] = "/tmp/vk_bench_cinema_XXXXXX";
    root = mkdtemp(pattern);
    const std::string base = root + "/base";
    std::filesystem::create_directories(base + "/main");
    zipFile zip = zipOpen64((base + "/main/vk_00.vkd").c_str(), APPEND_STATUS_CREATE);
    auto add = [&](const char *name, const void *data, size_t size) {
      zip_fileinfo info{};
      zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);  // stored
      zipWriteInFileInZip(zip, data, static_cast<unsigned>(size));
      zipCloseFileInZip(zip);
    };
    add("fileSysCheck.cfg", "// check\n", 9);
    add("default_mp.cfg", "// defaults\n", 12);
    add("video/clip720.vkv", Clip().data(), Clip().size());
    zipClose(zip, nullptr);
    Bench_StartFileSystem(root);
    script.keepLog = false;
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = 1280;
    params.height = 720;
    instance->CreateDevice(params, &device);
    textures = std::make_unique<r_gpu_texture_device_t>(device.get());
    imageGlobals.device = textures.get();
    R_InitBuiltinImages(nullptr);
    R_Cinematic_SetClock(FrameClock);
    R_Cinematic_Init();
  }
  ~PlaybackWorld() {
    R_Cinematic_Shutdown();
    R_ResetImageGlobals();
    imageGlobals.device = nullptr;
    FS_Shutdown();
    std::filesystem::remove_all(root);
  }
};

void BM_DecodeAndUpload720p(benchmark::State &state) {
  if (Clip().empty()) {
    state.SkipWithError("the clip did not encode");
    return;
  }
  static PlaybackWorld world;
  R_Cinematic_StartPlayback("clip720", CINEMATIC_FLAG_MEMORY | CINEMATIC_FLAG_LOOP, 0.0f);
  R_Cinematic_UpdateFrame();  // opens the clip and decodes its first frame
  if (R_Cinematic_Status().name != "clip720") {
    state.SkipWithError("the clip did not open");
    return;
  }
  const uint32_t before = R_Cinematic_Status().framesDecoded;
  for (auto _ : state) R_Cinematic_UpdateFrame();
  const uint32_t decoded = R_Cinematic_Status().framesDecoded - before;
  if (decoded != state.iterations()) state.SkipWithError("a step decoded no frame");
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(decoded) * (1280 * 720 + 2 * 640 * 360));
}
// The decoding runs on the cinematic thread: the rate is by the clock on the wall.
BENCHMARK(BM_DecodeAndUpload720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
