// vkiwriter FORMAT WIDTH HEIGHT PIXELS OUTPUT [FLAGS]: writes a 2-D texture file from the top
// level's pixels in the file's layout (B, G, R, A order for four channels); smaller levels are box
// averages. DXT formats take their blocks for a single level (FLAGS must then hold 0x2).
// vkiwriter pictures OUTPUT_FOLDER DESCRIPTION...: paints the pictures each description names (see
// vkiwriter/pictures.h) into OUTPUT_FOLDER/images/<name>.vki.
// vkiwriter lights OUTPUT_FOLDER DESCRIPTION...: writes the light definitions each description names
// (see vkiwriter/lightdefs.h) into OUTPUT_FOLDER/lights/<name>.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli_number.h"

#include "vkiwriter/lightdefs.h"
#include "vkiwriter/pictures.h"
#include "vkiwriter/vkiwriter.h"

namespace {
// The file keeps each side in a signed 16-bit field; the engine refuses sides below 1.
constexpr long kMaxSide = 32767;

int Usage(const char *program, const char *why) {
  if (why) fprintf(stderr, "vkiwriter: %s\n", why);
  fprintf(stderr,
          "usage: %s FORMAT WIDTH HEIGHT PIXELS OUTPUT [FLAGS]\n"
          "  FORMAT 1-13, 15 or 16, WIDTH and HEIGHT 1-%ld, FLAGS 0-255 (0x2 no mipmaps)\n"
          "   or: %s pictures OUTPUT_FOLDER DESCRIPTION...\n"
          "   or: %s lights OUTPUT_FOLDER DESCRIPTION...\n",
          program, kMaxSide, program, program);
  return 2;
}

bool WriteFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Reads each description with `parse` into records and writes each with `write` into the output
// folder's `subfolder`; the exit status.
template <typename Record, typename Parse, typename Write>
int WriteDescriptions(int argc, char **argv, const char *subfolder, Parse parse, Write write) {
  const std::filesystem::path folder = std::filesystem::path(argv[2]) / subfolder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Record> records;
    std::string error;
    if (!in || !parse(text.str(), &records, &error)) {
      fprintf(stderr, "vkiwriter: %s: %s\n", argv[i], in ? error.c_str() : "cannot read");
      return 1;
    }
    for (const Record &record : records)
      if (!write(folder, argv[i], record)) return 1;
  }
  return 0;
}

int Pictures(int argc, char **argv) {
  if (argc < 4) return Usage(argv[0], "pictures needs an output folder and at least one description");
  return WriteDescriptions<vkiwriter::Picture>(
      argc, argv, "images", vkiwriter::ParsePictures,
      [](const std::filesystem::path &folder, const char *source, const vkiwriter::Picture &picture) {
        std::vector<uint8_t> file;
        std::string error;
        if (!vkiwriter::WritePicture(picture, &file, &error)) {
          fprintf(stderr, "vkiwriter: %s: %s: %s\n", source, picture.name.c_str(), error.c_str());
          return false;
        }
        if (!WriteFile(folder / (picture.name + ".vki"), file)) {
          fprintf(stderr, "vkiwriter: cannot write %s\n", (folder / (picture.name + ".vki")).c_str());
          return false;
        }
        return true;
      });
}

int Lights(int argc, char **argv) {
  if (argc < 4) return Usage(argv[0], "lights needs an output folder and at least one description");
  return WriteDescriptions<vkiwriter::LightDef>(
      argc, argv, "lights", vkiwriter::ParseLightDefs,
      [](const std::filesystem::path &folder, const char *, const vkiwriter::LightDef &def) {
        if (WriteFile(folder / def.name, vkiwriter::WriteLightDef(def))) return true;
        fprintf(stderr, "vkiwriter: cannot write %s\n", (folder / def.name).c_str());
        return false;
      });
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "pictures") == 0) return Pictures(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "lights") == 0) return Lights(argc, argv);
  if (argc != 6 && argc != 7) return Usage(argv[0], nullptr);
  long format = 0, width = 0, height = 0, flags = 0;
  if (!cli::ParseNumber(argv[1], 1, 16, 0, &format) || format == 14)
    return Usage(argv[0], "FORMAT must be a format code from 1 to 13, 15 or 16");
  if (!cli::ParseNumber(argv[2], 1, kMaxSide, 0, &width) || !cli::ParseNumber(argv[3], 1, kMaxSide, 0, &height))
    return Usage(argv[0], "WIDTH and HEIGHT must be whole numbers from 1 to 32767");
  if (argc == 7 && !cli::ParseNumber(argv[6], 0, 255, 0, &flags))
    return Usage(argv[0], "FLAGS must be a number from 0 to 255");
  vkiwriter::Image image;
  image.format = static_cast<int>(format);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.flags = static_cast<uint8_t>(flags);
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
  if (!WriteFile(argv[5], file)) {
    fprintf(stderr, "vkiwriter: cannot write %s\n", argv[5]);
    return 1;
  }
  return 0;
}
