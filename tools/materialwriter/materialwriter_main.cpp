// Writes the raw material files of the project's default content from their descriptions.
// Usage: materialwriter <output folder> <description>...
// Each material goes to <output folder>/materials/<name>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "materialwriter/materialwriter.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <output folder> <description>...\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(argv[1]) / "materials";
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<materialwriter::Material> materials;
    std::string error;
    if (!in || !materialwriter::Parse(text.str(), &materials, &error)) {
      fprintf(stderr, "materialwriter: %s: %s\n", argv[i], in ? error.c_str() : "cannot read");
      return 1;
    }
    for (const materialwriter::Material &m : materials) {
      fs::create_directories((folder / m.name).parent_path(), ec);  // names may hold folders ("fonts/...")
      std::ofstream out(folder / m.name, std::ios::binary | std::ios::trunc);
      const std::string bytes = materialwriter::Build(m);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) {
        fprintf(stderr, "materialwriter: cannot write %s\n", (folder / m.name).c_str());
        return 1;
      }
    }
  }
  return 0;
}
