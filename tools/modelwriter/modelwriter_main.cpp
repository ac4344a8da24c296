// Writes the loose model and animation files that text descriptions name.
// Usage: modelwriter <output folder> <description>...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "modelwriter/modelwriter.h"

namespace fs = std::filesystem;

// Each description is built completely in memory before its first file is written, so one that
// fails to build leaves nothing of its own on disk. Files from earlier descriptions stay there,
// since the run stops at the first failure. The exit code is 2 for wrong usage and 1 for a failed
// read, build or write.
int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <output folder> <description>...\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      fprintf(stderr, "modelwriter: cannot read %s\n", argv[i]);
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::map<std::string, modelwriter::Bytes> files;
    std::string error;
    if (!modelwriter::BuildFromText(text.str(), &files, &error)) {
      fprintf(stderr, "modelwriter: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    for (const auto &[path, bytes] : files) {
      const fs::path target = out / path;
      // A path from the description may name folders of its own, and ofstream does not create
      // them.
      fs::create_directories(target.parent_path());
      std::ofstream file(target, std::ios::binary);
      file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!file) {
        fprintf(stderr, "modelwriter: cannot write %s\n", target.c_str());
        return 1;
      }
    }
  }
  return 0;
}
