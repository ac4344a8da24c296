// vkvwriter OUTPUT WIDTH HEIGHT FRAMES RATE [alpha] [tone]: writes a video file of the moving test
// picture at RATE frames per second, losslessly coded; "alpha" adds an alpha stream, "tone" a quiet
// 440 Hz mono tone on track 0.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "vkvwriter/vkvwriter.h"

int main(int argc, char **argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: %s OUTPUT WIDTH HEIGHT FRAMES RATE [alpha] [tone]\n", argv[0]);
    return 2;
  }
  vkvwriter::Video video;
  video.width = static_cast<uint32_t>(atoi(argv[2]));
  video.height = static_cast<uint32_t>(atoi(argv[3]));
  const int frames = atoi(argv[4]);
  video.rateNumerator = static_cast<uint32_t>(atoi(argv[5]));
  bool tone = false;
  for (int i = 6; i < argc; ++i) {
    if (!strcmp(argv[i], "alpha")) video.alpha = true;
    else if (!strcmp(argv[i], "tone")) tone = true;
    else {
      fprintf(stderr, "vkvwriter: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (video.width == 0 || video.height == 0 || frames <= 0 || frames > 100000 || video.rateNumerator == 0) {
    fprintf(stderr, "vkvwriter: bad size, frame count or rate\n");
    return 2;
  }
  for (int f = 0; f < frames; ++f)
    video.frames.push_back(vkvwriter::Pattern(video.width, video.height, static_cast<uint32_t>(f), video.alpha));
  if (tone) {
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
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) {
    fprintf(stderr, "vkvwriter: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
