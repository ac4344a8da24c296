// Video files from any bytes: the header and index checks, and the frame path (VP9 pictures, the
// alpha stream, Opus sound) over well-formed files with the input laid over them.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/cinema/cinema_public.h"
#include "vkvwriter/vkvwriter.h"

namespace {

// Well-formed files made once: plain, with alpha, with sound, so damage reaches every decoder.
std::vector<std::vector<uint8_t>> g_files;

void MakeFiles() {
  for (int kind = 0; kind < 3; ++kind) {
    vkvwriter::Video video;
    video.width = 16 + 2 * kind;
    video.height = 8;
    video.rateNumerator = 25;
    video.alpha = kind == 1;
    for (uint32_t f = 0; f < 3; ++f)
      video.frames.push_back(vkvwriter::Pattern(video.width, video.height, f, video.alpha));
    if (kind == 2) video.audio.assign(3 * 48000 / 25, 1000);
    std::vector<uint8_t> file;
    std::string error;
    if (vkvwriter::Write(video, &file, &error)) g_files.push_back(std::move(file));
  }
}

void Play(const std::vector<uint8_t> &file, bool loop) {
  std::string error;
  cinema_t *v = Cinema_OpenMemory(file.data(), file.size(), &error);
  if (!v) return;
  const cinema_planes_desc_t d = Cinema_PlanesDesc(v);
  // Large pictures only cost time: the reader has seen them, the frame path gets small ones.
  if (static_cast<uint64_t>(d.width) * d.height <= 1u << 16) {
    std::vector<uint8_t> y(static_cast<size_t>(d.width) * d.height),
        cr(static_cast<size_t>(d.chromaWidth) * d.chromaHeight), cb(cr.size()), a(d.hasAlpha ? y.size() : 0);
    cinema_plane_targets_t t{y.data(), cr.data(),     cb.data(),     d.hasAlpha ? a.data() : nullptr,
                             d.width,  d.chromaWidth, d.chromaWidth, d.width};
    Cinema_SetLoop(v, loop);
    const uint32_t steps = std::min<uint32_t>(Cinema_FrameCount(v) + 2, 16);
    for (uint32_t i = 0; i < steps && !Cinema_Finished(v); ++i) {
      (void)Cinema_FrameDue(v, i * 40);
      Cinema_DecodeFrame(v, t);
      (void)Cinema_FrameSound(v);
      Cinema_NextFrame(v);
    }
  }
  Cinema_Close(v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  MakeFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Play(std::vector<uint8_t>(data, data + size), false);
  if (size >= 3 && !g_files.empty()) {
    std::vector<uint8_t> file = g_files[data[0] % g_files.size()];
    for (size_t i = 3; i + 2 < size; i += 3) file[(data[i] | data[i + 1] << 8) % file.size()] ^= data[i + 2];
    if (data[1] & 0x80) file.resize(file.size() * (data[1] & 0x7F) / 128);
    Play(file, data[2] & 1);
  }
  return 0;
}
