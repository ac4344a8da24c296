// mapwriter DESCRIPTION OUTPUT [PICTURE_FOLDER]: compiles a map description (see mapwriter.h) into a
// map file; the description's compass pictures go to PICTURE_FOLDER/images/<name>.vki (without a
// folder only the map is written).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "mapwriter/mapwriter.h"
#include "mapwriter/mapwriter_compass.h"

namespace {

// Stops at the first picture that fails; files written for earlier pictures stay on disk.
bool WritePictures(const mapwriter::MapDescription &desc, const std::filesystem::path &root, std::string *error) {
  const std::filesystem::path folder = root / "images";
  std::error_code ec;
  // The error_code overload keeps a file system failure from throwing, since main calls this
  // outside its try block.
  std::filesystem::create_directories(folder, ec);
  for (const mapwriter::CompassPicture &compass : desc.compassPictures) {
    vkiwriter::Picture picture;
    std::vector<uint8_t> file;
    // Short-circuiting encodes a picture only once it has been painted, so the error belongs to
    // whichever step failed.
    if (!mapwriter::PaintCompassPicture(desc, compass, &picture, error) ||
        !vkiwriter::WritePicture(picture, &file, error)) {
      *error = compass.name + ": " + *error;
      return false;
    }
    if (!mapwriter::WriteFile((folder / (compass.name + ".vki")).string(), file, error)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  // argc counts the program name, so 4 means the picture folder was given.
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s DESCRIPTION OUTPUT [PICTURE_FOLDER]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "mapwriter: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  // An empty file leaves text empty and still goes to the parser.
  text << in.rdbuf();
  mapwriter::MapDescription desc;
  std::string error;
  if (!mapwriter::ParseDescription(text.str(), &desc, &error)) {
    fprintf(stderr, "mapwriter: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // BuildMap is evaluated before WriteFile is entered, so an exception from building leaves the
  // output path untouched.
  try {
    if (!mapwriter::WriteFile(argv[2], mapwriter::BuildMap(desc), &error)) {
      fprintf(stderr, "mapwriter: %s\n", error.c_str());
      return 1;
    }
  } catch (const std::exception &e) {
    fprintf(stderr, "mapwriter: %s: %s\n", argv[1], e.what());
    return 1;
  }
  // Runs after the map is written, so a picture failure returns 1 with the map already in place.
  if (argc == 4 && !WritePictures(desc, argv[3], &error)) {
    fprintf(stderr, "mapwriter: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
