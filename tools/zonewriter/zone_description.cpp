/*
 * Turns a line-based description into zone assets. Raw files, localized strings, string tables and
 * materials go to the writer as their lines are met, while pictures are only kept by name until a
 * material refers to them, so a picture has to be declared above its material and one that no
 * material uses never reaches the writer. A material that names a technique set goes through the
 * installed maker, which must be set before the description is read. The first error stops the
 * reading, with the assets added so far left in the writer.
 */
#include "zonewriter/zone_description.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "vkiwriter/pictures.h"
#include "zonewriter/zone_writer_gfx.h"

namespace zonewriter {
namespace {

constexpr int kMaxImageSide = 4096;
// Shared by every description read in the process; an empty one makes materials with a technique
// set fail. Whatever the maker captures by reference must outlive it or be cleared first.
LooseMaterialMaker g_looseMaterialMaker;
// The device's 32-bit picture format (8 bits each of alpha, red, green and blue) and the texture
// semantic of a colour map, as the renderer numbers them.
constexpr uint32_t kFormatA8R8G8B8 = 21;
constexpr uint8_t kSemanticColorMap = 2;

bool ReadFile(const std::string &path, std::string *contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::stringstream text;
  text << file.rdbuf();
  *contents = text.str();
  return true;
}

// The first row that isn't blank fixes the column count for the rest. Cells split at every comma,
// with no quoting, and the row number in the error leaves out blank lines.
bool ReadTable(const std::string &path, const std::string &name, StringTableDesc *table, std::string *why) {
  std::ifstream file(path);
  if (!file) {
    *why = "cannot read " + path;
    return false;
  }
  table->name = name;
  std::string row;
  while (std::getline(file, row)) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream fields(row);
    std::string cell;
    while (std::getline(fields, cell, ',')) cells.push_back(cell);
    // getline yields no cell after a final comma, so "a,b," would count as two cells without this;
    // with it the row has three, the last one empty.
    if (row.back() == ',') cells.emplace_back();
    if (!table->columns) table->columns = static_cast<int>(cells.size());
    if (static_cast<int>(cells.size()) != table->columns) {
      *why = path + ": row " + std::to_string(table->rows + 1) + " has " + std::to_string(cells.size()) +
             " cells, not " + std::to_string(table->columns);
      return false;
    }
    for (const std::string &c : cells) table->cells.emplace_back(c);
    ++table->rows;
  }
  return true;
}

// A one-level picture without mipmaps in the device's 32-bit format (blue, green, red, alpha bytes).
std::shared_ptr<ImageDesc> Picture(const std::string &name, int width, int height, const std::string &texels) {
  auto desc = std::make_shared<ImageDesc>();
  desc->name = name;
  desc->mapType = 3;
  desc->defHeader[0] = 1;
  desc->defHeader[1] = static_cast<uint8_t>(IMAGE_FLAG_NOMIPMAPS);
  // Bytes 2 to 7 of the header take the three 16-bit sizes and bytes 8 to 11 the format. The sizes
  // are narrowed here without a check, so callers must pass sides that fit 16 bits.
  const uint16_t size[3] = {static_cast<uint16_t>(width), static_cast<uint16_t>(height), 1};
  memcpy(desc->defHeader.data() + 2, size, sizeof(size));
  const uint32_t format = kFormatA8R8G8B8;
  memcpy(desc->defHeader.data() + 8, &format, sizeof(format));
  desc->textureData.assign(texels.begin(), texels.end());
  return desc;
}

// Expects the stream just past the asset name. The path is read as one word, so it cannot contain
// spaces.
bool ReadImage(const std::string &name, std::istringstream &in, std::shared_ptr<ImageDesc> *image, std::string *why) {
  int width = 0, height = 0;
  std::string path;
  if (!(in >> width >> height >> path) || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
    *why = "image wants a width and height of 1 to " + std::to_string(kMaxImageSide) + " and a texel file";
    return false;
  }
  std::string texels;
  if (!ReadFile(path, &texels)) {
    *why = "cannot read " + path;
    return false;
  }
  // The texel file has no header, so its size must match exactly: 64x32 wants 64 * 32 * 4 = 8192
  // bytes.
  const size_t want = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (texels.size() != want) {
    *why = path + " holds " + std::to_string(texels.size()) + " bytes, not the " + std::to_string(want) +
           " of a " + std::to_string(width) + "x" + std::to_string(height) + " picture";
    return false;
  }
  *image = Picture(name, width, height, texels);
  return true;
}

}  // namespace

void SetLooseMaterialMaker(LooseMaterialMaker maker) { g_looseMaterialMaker = std::move(maker); }

bool ReadZoneDescription(std::istream &description, const std::string &label, ZoneWriter *writer,
                         std::string *error) {
  // Names last for one description only; a material cannot use a picture declared in another.
  std::map<std::string, std::shared_ptr<ImageDesc>> images;
  std::string line;
  int lineNumber = 0;
  auto fail = [&](const std::string &why) {
    *error = label + ":" + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (std::getline(description, line)) {
    ++lineNumber;
    // Without this a file with CRLF line ends would carry the '\r' into the paths and texts taken
    // from the rest of the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string kind, name;
    if (!(in >> kind) || kind[0] == '#') continue;
    if (!(in >> name)) return fail("missing asset name");
    if (kind == "pictures") {
      // Every picture a picture description paints (the image writer's language), by its name.
      const std::string &path = name;
      std::string text, why;
      if (!ReadFile(path, &text)) return fail("cannot read " + path);
      std::vector<vkiwriter::Picture> pictures;
      if (!vkiwriter::ParsePictures(text, &pictures, &why)) return fail(path + ": " + why);
      for (const vkiwriter::Picture &p : pictures) {
        if (images.count(p.name)) return fail("image '" + p.name + "' is declared twice");
        images[p.name] = Picture(p.name, p.width, p.height, std::string(p.pixels.begin(), p.pixels.end()));
      }
      continue;
    }
    if (kind == "image") {
      if (images.count(name)) return fail("image '" + name + "' is declared twice");
      std::string why;
      // The map entry is created before the picture is read, but a failure ends the whole reading,
      // so no material finds it empty.
      if (!ReadImage(name, in, &images[name], &why)) return fail(why);
      continue;
    }
    std::string rest;
    // Takes everything up to the line's end, so paths and localized texts may contain spaces; it
    // stays empty when nothing follows the name.
    std::getline(in >> std::ws, rest);
    if (kind == "rawfile") {
      std::string contents;
      if (!ReadFile(rest, &contents)) return fail("cannot read " + rest);
      writer->AddRawFile(name, contents);
    } else if (kind == "localize") {
      writer->AddLocalize(name, rest);
    } else if (kind == "stringtable") {
      StringTableDesc table;
      std::string why;
      if (!ReadTable(rest, name, &table, &why)) return fail(why);
      writer->AddStringTable(table);
    } else if (kind == "material") {
      std::istringstream words(rest);
      std::string imageName, techset, extra;
      words >> imageName >> techset;
      auto image = images.find(imageName);
      if (imageName.empty() || image == images.end()) return fail("material '" + name + "' names no declared image");
      MaterialDesc material;
      material.name = name;
      TextureDesc texture;
      texture.semantic = kSemanticColorMap;
      if (!techset.empty()) {
        uint32_t state[2], sampler = 0x62;
        if (!(words >> std::hex >> state[0] >> state[1]))
          return fail("material '" + name + "' wants its technique set's two render state words in hexadecimal");
        if (words >> extra) {
          char *end = nullptr;
          // The word must be used up whole and fit a byte: "1ff" is too large, "6g" stops at the
          // g, and a further word is refused as well.
          sampler = static_cast<uint32_t>(strtoul(extra.c_str(), &end, 16));
          if (*end || sampler > 0xFF || (words >> extra))
            return fail("material '" + name + "' wants a sampler state of one hexadecimal byte after its render state");
        }
        if (!g_looseMaterialMaker) return fail("material '" + name + "': technique sets need the loose content");
        std::string why;
        if (!g_looseMaterialMaker(name, techset, state[0], state[1], static_cast<uint8_t>(sampler), imageName,
                                  &material, &why))
          return fail("material '" + name + "': " + why);
        // The list is replaced below by one with a single texture, so a made material with more
        // would lose the others.
        if (!material.textures || material.textures->size() != 1)
          return fail("material '" + name + "': the made material has no single colour map");
        // Keeps the maker's settings for the texture; only its image is replaced, by the one
        // declared here.
        texture = material.textures->front();
      }
      // The first material of an image carries it with an alias slot; later ones refer to the slot.
      texture.image = Ref(image->second, true);
      material.textures = std::make_shared<std::vector<TextureDesc>>(1, texture);
      // The material is captured by value because the local one ends with this pass of the loop.
      writer->AddAsset(ASSET_TYPE_MATERIAL, [material](StreamWriter &out) { WriteMaterial(out, material); });
    } else {
      return fail("unknown asset kind '" + kind + "'");
    }
  }
  return true;
}

}  // namespace zonewriter
