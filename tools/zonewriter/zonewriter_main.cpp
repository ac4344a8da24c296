// Writes a fast file from a small description: one asset per line.
//   rawfile <name> <file on disk>
//   localize <name> <value...>
//   stringtable <name> <comma-separated file on disk> (one row a line; every row as wide as the first)
// Usage: zonewriter [--content] <description> <output.ff>
//   --content writes the inflated content instead (seeds for the zone loader's fuzz target)
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zonewriter/zone_writer.h"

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
  std::string line;
  int lineNumber = 0;
  while (std::getline(desc, line)) {
    ++lineNumber;
    std::istringstream in(line);
    std::string kind, name;
    if (!(in >> kind) || kind[0] == '#') continue;
    if (!(in >> name)) {
      fprintf(stderr, "%s:%d: missing asset name\n", argv[1], lineNumber);
      return 1;
    }
    std::string rest;
    std::getline(in >> std::ws, rest);
    if (kind == "rawfile") {
      std::ifstream file(rest, std::ios::binary);
      if (!file) {
        fprintf(stderr, "%s:%d: cannot read %s\n", argv[1], lineNumber, rest.c_str());
        return 1;
      }
      std::stringstream contents;
      contents << file.rdbuf();
      writer.AddRawFile(name, contents.str());
    } else if (kind == "localize") {
      writer.AddLocalize(name, rest);
    } else if (kind == "stringtable") {
      std::ifstream file(rest);
      if (!file) {
        fprintf(stderr, "%s:%d: cannot read %s\n", argv[1], lineNumber, rest.c_str());
        return 1;
      }
      zonewriter::StringTableDesc table;
      table.name = name;
      std::string row;
      while (std::getline(file, row)) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.empty()) continue;
        std::vector<std::string> cells;
        std::stringstream fields(row);
        std::string cell;
        while (std::getline(fields, cell, ',')) cells.push_back(cell);
        if (row.back() == ',') cells.emplace_back();
        if (!table.columns) table.columns = static_cast<int>(cells.size());
        if (static_cast<int>(cells.size()) != table.columns) {
          fprintf(stderr, "%s: row %d has %zu cells, not %d\n", rest.c_str(), table.rows + 1, cells.size(),
                  table.columns);
          return 1;
        }
        for (const std::string &c : cells) table.cells.emplace_back(c);
        ++table.rows;
      }
      writer.AddStringTable(table);
    } else {
      fprintf(stderr, "%s:%d: unknown asset kind '%s'\n", argv[1], lineNumber, kind.c_str());
      return 1;
    }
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
