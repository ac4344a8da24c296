// vkvwriter OUTPUT WIDTH HEIGHT FRAMES RATE [alpha] [tone]: writes a video file of the moving test
// picture at RATE frames per second, losslessly coded; "alpha" adds an alpha stream, "tone" a quiet
// 440 Hz mono tone on track 0.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cli_number.h"
#include "platform/cinema/cinema_public.h"
#include "vkvwriter/vkvwriter.h"

namespace {
// All the frames are built in memory before anything is encoded, so this bounds the memory as well
// as the length. The FRAMES message in main spells the number out and has to change with it.
constexpr long kMaxFrames = 100000;

// Returns the exit status 2 so that main can return the call directly; failures after the
// arguments are accepted give 1.
int Usage(const char *program, const char *why) {
  if (why) fprintf(stderr, "vkvwriter: %s\n", why);
  fprintf(stderr,
          "usage: %s OUTPUT WIDTH HEIGHT FRAMES RATE [alpha] [tone]\n"
          "  WIDTH and HEIGHT 1-%u (what the player opens), FRAMES 1-%ld, RATE frames per second from 1\n",
          program, CINEMA_MAX_SIZE, kMaxFrames);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 6) return Usage(argv[0], nullptr);
  long width = 0, height = 0, frames = 0, rate = 0;
  if (!cli::ParseNumber(argv[2], 1, CINEMA_MAX_SIZE, 10, &width) ||
      !cli::ParseNumber(argv[3], 1, CINEMA_MAX_SIZE, 10, &height))
    return Usage(argv[0], "WIDTH and HEIGHT must be whole numbers from 1 to 4096");
  if (!cli::ParseNumber(argv[4], 1, kMaxFrames, 10, &frames))
    return Usage(argv[0], "FRAMES must be a whole number from 1 to 100000");
  // The lower bound also keeps the tone's length below from dividing by zero.
  if (!cli::ParseNumber(argv[5], 1, UINT32_MAX, 10, &rate)) return Usage(argv[0], "RATE must be a whole number from 1");
  vkvwriter::Video video;
  video.width = static_cast<uint32_t>(width);
  video.height = static_cast<uint32_t>(height);
  video.rateNumerator = static_cast<uint32_t>(rate);
  bool tone = false;
  for (int i = 6; i < argc; ++i) {
    if (!strcmp(argv[i], "alpha")) video.alpha = true;
    else if (!strcmp(argv[i], "tone")) tone = true;
    else {
      fprintf(stderr, "vkvwriter: unknown option %s\n", argv[i]);
      return Usage(argv[0], nullptr);
    }
  }
  // Needs the options already read, since the alpha flag is passed to each picture.
  for (int f = 0; f < frames; ++f)
    video.frames.push_back(vkvwriter::Pattern(video.width, video.height, static_cast<uint32_t>(f), video.alpha));
  if (tone) {
    // Multiplying before dividing keeps the rounding to under one sample: 90 frames at 30 per
    // second give 90 * 48000 / 30 = 144000 samples, three seconds.
    const size_t samples = static_cast<size_t>(frames) * video.audioRate / video.rateNumerator;
    for (size_t i = 0; i < samples; ++i)
      video.audio.push_back(
          static_cast<int16_t>(3000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / video.audioRate)));
  }
  std::vector<uint8_t> file;
  std::string error;
  if (!vkvwriter::Write(video, &file, &error)) {
    fprintf(stderr, "vkvwriter: %s\n", error.c_str());
    return 1;
  }
  // Opened only after the encoding succeeded, so a failed run leaves an existing output file
  // untouched.
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
  // A failed open leaves the stream failed and turns the write into a no-op, so this one test
  // reports it too.
  if (!out) {
    fprintf(stderr, "vkvwriter: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
