// vkiwriter FORMAT WIDTH HEIGHT PIXELS OUTPUT [FLAGS]: writes a 2-D texture file from the top
// level's pixels in the file's layout (B, G, R, A order for four channels); smaller levels are box
// averages. DXT formats take their blocks for a single level (FLAGS must then hold 0x2).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "vkiwriter/vkiwriter.h"

int main(int argc, char **argv) {
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "usage: %s FORMAT WIDTH HEIGHT PIXELS OUTPUT [FLAGS]\n", argv[0]);
    return 2;
  }
  vkiwriter::Image image;
  image.format = atoi(argv[1]);
  image.width = atoi(argv[2]);
  image.height = atoi(argv[3]);
  image.flags = static_cast<uint8_t>(argc == 7 ? strtol(argv[6], nullptr, 0) : 0);
  std::ifstream in(argv[4], std::ios::binary);
  if (!in) {
    fprintf(stderr, "vkiwriter: cannot read %s\n", argv[4]);
    return 1;
  }
  std::vector<uint8_t> top((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int bpp = vkiwriter::PixelBytes(image.format);
  const int levels = vkiwriter::LevelCount(image);
  const size_t needed = bpp ? static_cast<size_t>(image.width) * image.height * bpp : vkiwriter::LevelBytes(image, 0);
  if (top.size() != needed || image.width <= 0 || image.height <= 0) {
    fprintf(stderr, "vkiwriter: %s holds %zu bytes; the top level needs %zu\n", argv[4], top.size(), needed);
    return 1;
  }
  image.levels.push_back(bpp ? vkiwriter::BoxChain(top, image.width, image.height, 1, bpp, levels)
                             : std::vector<std::vector<uint8_t>>{top});
  std::vector<uint8_t> file;
  std::string error;
  if (!vkiwriter::Write(image, &file, &error)) {
    fprintf(stderr, "vkiwriter: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[5], std::ios::binary);
  out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) {
    fprintf(stderr, "vkiwriter: cannot write %s\n", argv[5]);
    return 1;
  }
  return 0;
}
