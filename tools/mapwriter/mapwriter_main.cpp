// mapwriter DESCRIPTION OUTPUT: compiles a map description (see mapwriter.h) into a map file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "mapwriter/mapwriter.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DESCRIPTION OUTPUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "mapwriter: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  mapwriter::MapDescription desc;
  std::string error;
  if (!mapwriter::ParseDescription(text.str(), &desc, &error)) {
    fprintf(stderr, "mapwriter: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  try {
    if (!mapwriter::WriteFile(argv[2], mapwriter::BuildMap(desc), &error)) {
      fprintf(stderr, "mapwriter: %s\n", error.c_str());
      return 1;
    }
  } catch (const std::exception &e) {
    fprintf(stderr, "mapwriter: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
