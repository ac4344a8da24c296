// Writes a fast file from a small description: one asset per line (zone_description.h).
// Usage: zonewriter [--content] <description> <output.ff>
//   --content writes the inflated content instead (seeds for the zone loader's fuzz target)
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zonewriter/zone_description.h"

int main(int argc, char **argv) {
  const bool contentOnly = argc == 4 && std::string(argv[1]) == "--content";
  if (contentOnly) {
    ++argv;
    --argc;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s [--content] <description> <output.ff>\n", argv[0]);
    return 2;
  }
  std::ifstream desc(argv[1]);
  if (!desc) {
    fprintf(stderr, "zonewriter: cannot read %s\n", argv[1]);
    return 1;
  }
  zonewriter::ZoneWriter writer;
  std::string error;
  if (!zonewriter::ReadZoneDescription(desc, argv[1], &writer, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (contentOnly) {
    const std::vector<uint8_t> content = writer.BuildContent();
    FILE *out = fopen(argv[2], "wb");
    const bool ok = out && fwrite(content.data(), 1, content.size(), out) == content.size();
    if (out) fclose(out);
    if (!ok) {
      fprintf(stderr, "zonewriter: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (!writer.WriteFile(argv[2])) {
    fprintf(stderr, "zonewriter: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
