// soundwriter <output folder> <description.txt>...: writes each description's sound as
// <output folder>/sound/<file>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "soundwriter/sound_writer.h"

// Takes the descriptions in order and stops at the first that fails, leaving the files already
// written. The sound is made completely in memory before its output file is opened, so a failed
// encode does not truncate an existing file.
int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: soundwriter <output folder> <description.txt>...\n");
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i]);
    if (!in) {
      fprintf(stderr, "soundwriter: cannot read %s\n", argv[i]);
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    soundwriter::Sound sound;
    std::string error;
    if (!soundwriter::ParseDescription(text.str(), &sound, &error)) {
      fprintf(stderr, "soundwriter: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    // ParseDescription has already refused absolute paths and "..", which this join relies on.
    const std::filesystem::path out = std::filesystem::path(argv[1]) / "sound" / sound.file;
    std::filesystem::create_directories(out.parent_path());
    const std::vector<uint8_t> bytes = soundwriter::WaveFile(sound, &error);
    // WaveFile reports failure by an empty result; a finished file has at least its RIFF header.
    if (bytes.empty()) {
      fprintf(stderr, "soundwriter: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      fprintf(stderr, "soundwriter: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  return 0;
}
