#pragma once
// The project's fast-file writer: builds zones from assets described in memory, emitting exactly
// what the loader's stream walk consumes (prefix, zlib stream, zone header, blocks, pointer codes).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zonewriter {

struct StringTableDesc {
  std::string name;
  int columns = 0;
  int rows = 0;
  std::vector<std::optional<std::string>> cells;  // rows * columns, row by row; nullopt = null cell
};

struct PackIndexEntry {
  uint32_t hash, offset, size;
};

struct BuildOptions {
  std::string magic = "VKffu100";
  uint32_t version = 387;
  int compressionLevel = 6;
  // Repeated texts are written once and referenced by offset code afterwards.
  bool shareStrings = false;
};

class ZoneWriter {
 public:
  // Each Add* returns the element's index in the asset list.
  int AddRawFile(const std::string &name, const std::string &contents, bool reserveAliasSlot = false);
  int AddLocalize(const std::string &name, const std::string &value, bool reserveAliasSlot = false);
  int AddStringTable(const StringTableDesc &table);
  int AddPackIndex(const std::string &name, const uint8_t header[20], const std::vector<PackIndexEntry> &entries);
  // An element that refers to the alias slot of an earlier element added with reserveAliasSlot.
  int AddAliasReference(int earlierIndex);
  // An element of the given type with a null header (or any raw code).
  int AddRawElement(int type, uint32_t headerCode);
  int AddScriptString(const std::string &text);

  // The inflated content (zone header, asset list and data), before compression.
  std::vector<uint8_t> BuildContent(const BuildOptions &options = {}) const;
  // The whole fast file: magic, version and the zlib stream of the content.
  std::vector<uint8_t> Build(const BuildOptions &options = {}) const;
  bool WriteFile(const std::string &path, const BuildOptions &options = {}) const;

 private:
  enum class Kind { RawFile, Localize, StringTable, PackIndex, AliasRef, RawElement };
  struct Element {
    Kind kind = Kind::RawElement;
    int type = 0;
    bool aliasSlot = false;
    std::string name, value;
    StringTableDesc table;
    uint8_t header[20] = {};
    std::vector<PackIndexEntry> entries;
    int ref = -1;
    uint32_t rawCode = 0;
  };
  std::vector<Element> elements_;
  std::vector<std::string> scriptStrings_;
};

// Compresses with zlib (the reference the loader is measured against inflates the same stream).
std::vector<uint8_t> Deflate(const std::vector<uint8_t> &data, int level);

}  // namespace zonewriter
