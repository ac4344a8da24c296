// Light definitions and the attenuation atlas they are packed into.
#include "gfx/r_light_defs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "database/database_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_light_dynamic.h"
#include "gfx/r_image_file.h"
#include "gfx/r_material.h"
#include "universal/universal_public.h"

namespace {
// Turns light names into shared definition records and gives each raw-file definition its own
// columns in one attenuation atlas row. Registration searches the table first, then loads from a
// zone or a raw file and falls back to light_dynamic. The world load keeps the resulting pointers
// per primary light, and the atlas writer walks the same table to paint the texels. The records
// are owned here while callers hold plain pointers, so R_FreeLightDefs ends them all together.
// Columns are handed out in load order from one running width, which goes back to zero only on a
// reset or a free.
int g_atlasUsedWidth = 0;
// Owns the records. The unique_ptr keeps a record's address fixed while the vector grows, which
// the plain pointers given to callers depend on.
std::vector<std::unique_ptr<gfx_light_def_t>> g_lightDefs;
// The table searched by name and painted into the atlas. R_LoadLightDef called directly adds to
// the owners above but not here.
std::vector<gfx_light_def_t *> g_registered;  // in load order

// Packs R, G, B, A bytes into one word: hex 10, 20, 30, FF becomes 0xFF102030.
uint32_t ToArgb(const uint8_t *rgba) {
  return static_cast<uint32_t>(rgba[3]) << 24 | static_cast<uint32_t>(rgba[0]) << 16 |
         static_cast<uint32_t>(rgba[1]) << 8 | rgba[2];
}

// The first row of the named image, or empty when its file is missing or cannot be decoded.
std::vector<uint8_t> ReadFirstRow(const std::string &imageName) {
  char path[64];
  Com_BuildImagePath(imageName.c_str(), path);
  void *buffer = nullptr;
  const int length = FS_ReadFile(path, &buffer);
  if (length < 0 || !buffer) return {};
  image_rgba_t record;
  record.name = imageName;
  const image_file_status_t status =
      Image_DecodeFileToRGBA(static_cast<const uint8_t *>(buffer), static_cast<size_t>(length), &record);
  // The decoder reads from this buffer, so it is released only now, and before the status test so
  // that both outcomes release it.
  FS_FreeFile(buffer);
  // The copy below takes width * 4 bytes unchecked, so the decoded pixels must hold at least one
  // full row.
  if (status != IMAGE_FILE_OK || record.width <= 0 || record.height <= 0 ||
      record.pixels.size() < static_cast<size_t>(record.width) * 4)
    return {};
  return std::vector<uint8_t>(record.pixels.begin(), record.pixels.begin() + static_cast<ptrdiff_t>(record.width) * 4);
}
// A dvar that is not registered counts as off, which selects the raw files.
bool FastFilesOn() {
  const dvar_t *fastFile = Dvar_FindVar("useFastFile");
  return fastFile && fastFile->current.enabled;
}

// A zone's record: name, image, then the sampler state at byte 8 and the atlas column at byte 12 of
// its stream image. Its texels are not at hand on the CPU, so it fills no atlas row here.
gfx_light_def_t *LightDefFromZone(const char *name) {
  const light_def_t *zone = DB_FindXAssetHeader(ASSET_TYPE_LIGHT_DEF, name, false, 0).lightDef;
  if (!zone) return nullptr;
  auto def = std::make_unique<gfx_light_def_t>();
  def->name = zone->name ? zone->name : name;
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char &c : def->name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  def->attenuation = zone->image;
  def->samplerState = zone->raw[8];
  std::memcpy(&def->atlasColumn, zone->raw + 12, 4);
  g_lightDefs.push_back(std::move(def));
  return g_lightDefs.back().get();
}
}  // namespace

bool R_ParseLightDefFile(const uint8_t *data, size_t size, r_light_def_file_t *out) {
  // The shortest valid file is two bytes: the sampler state and the NUL of an empty name.
  if (!data || size < 2) return false;
  // The name ends at its NUL; one missing inside the file's bytes is a damaged file, never a read
  // past them.
  const void *nul = std::memchr(data + 1, 0, size - 1);
  if (!nul) return false;
  // The output is touched only after the checks, so a failed parse leaves the caller's record
  // unchanged.
  out->samplerState = data[0];
  out->imageName.assign(reinterpret_cast<const char *>(data + 1), static_cast<const uint8_t *>(nul) - (data + 1));
  return true;
}

int R_AttenuationAtlasUsedWidth() { return g_atlasUsedWidth; }
void R_ResetAttenuationAtlasColumns() { g_atlasUsedWidth = 0; }

// Reserves width + 2 texels and returns the first inner column. From an empty atlas, width 30
// gives column 1 and a used width of 32; width 14 then gives column 33 and a used width of 48.
int R_AssignAttenuationAtlasColumn(int width) {
  const int total = g_atlasUsedWidth + width + 2;
  if (width < 0 || total > ATTENUATION_ATLAS_WIDTH)
    Com_Error(ERR_DROP, "Total pixel width of all attenuation textures plus 2 border pixels is %i > %i", total,
              ATTENUATION_ATLAS_WIDTH);
  const int column = g_atlasUsedWidth + 1;
  g_atlasUsedWidth = total;
  return column;
}

gfx_light_def_t *R_LoadLightDef(const char *name) {
  char path[256];
  std::snprintf(path, sizeof(path), "lights/%s", name);
  void *buffer = nullptr;
  const int length = FS_ReadFile(path, &buffer);
  if (length <= 0 || !buffer) {
    if (buffer) FS_FreeFile(buffer);
    return nullptr;
  }
  r_light_def_file_t file;
  const bool parsed = R_ParseLightDefFile(static_cast<const uint8_t *>(buffer), static_cast<size_t>(length), &file);
  // The parsed record holds its own copy of the name, so the file's bytes are no longer needed.
  FS_FreeFile(buffer);
  if (!parsed) {
    Com_PrintWarning(CON_CHANNEL_GFX, "WARNING: light definition '%s' is damaged\n", path);
    return nullptr;
  }
  auto def = std::make_unique<gfx_light_def_t>();
  def->name = name;
  for (char &c : def->name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  def->samplerState = file.samplerState;
  if (!file.imageName.empty()) {
    def->attenuation = Image_Register(file.imageName.c_str(), 0, 0);
    def->row = ReadFirstRow(file.imageName);
  }
  // Four bytes make a texel. An empty row passes width 0 and still uses up two border texels.
  def->atlasColumn = R_AssignAttenuationAtlasColumn(static_cast<int>(def->row.size() / 4));
  g_lightDefs.push_back(std::move(def));
  return g_lightDefs.back().get();
}

void R_FreeLightDefs() {
  // Added lights copy this pointer, so it is cleared before the record behind it is destroyed.
  R_SetDefaultDynamicLightDef(nullptr);
  g_lightDefs.clear();
  g_registered.clear();
  g_atlasUsedWidth = 0;
}

gfx_light_def_t *R_RegisterLightDef(const char *name) {
  for (gfx_light_def_t *def : g_registered)
    if (!I_stricmp(def->name.c_str(), name)) return def;
  // Tested after the search, so names already in the table still resolve when it is full.
  if (static_cast<int>(g_registered.size()) >= MAX_LIGHT_DEFS) {
    Com_Printf(CON_CHANNEL_GFX, "Loaded light defs:\n");
    for (const gfx_light_def_t *def : g_registered) Com_Printf(CON_CHANNEL_GFX, "  %s\n", def->name.c_str());
    Com_Error(ERR_DROP, "Can't load light def %s; %i unique light defs already loaded", name, MAX_LIGHT_DEFS);
  }
  gfx_light_def_t *def = FastFilesOn() ? LightDefFromZone(name) : R_LoadLightDef(name);
  if (!def) {
    // This error also ends the recursion below: a missing light_dynamic must not ask for itself
    // again.
    if (!I_stricmp(name, "light_dynamic")) Com_Error(ERR_DROP, "Can't load the default light def '%s'", name);
    // The default, loaded once into the table, serves every missing name.
    return R_RegisterLightDef("light_dynamic");
  }
  // Only a loaded definition enters the table. A missing name is not remembered, so each request
  // for it tries the load again before it gets the default.
  g_registered.push_back(def);
  return def;
}

void R_CopyAttenuationRowToAtlas(const uint8_t *rgba, int width, int column, int scale, uint32_t *row, int rowTexels) {
  if (!rgba || width <= 0 || scale <= 0 || !row) return;
  // Starts at the left border texel, one before the definition's column: column 33 at scale 2
  // starts at texel 64.
  int64_t at = static_cast<int64_t>(column - 1) * scale;
  // The position advances even when a texel falls outside the row, so clipping does not shift the
  // ones that follow.
  auto put = [&](uint32_t word) {
    if (at >= 0 && at < rowTexels) row[at] = word;
    ++at;
  };
  const uint32_t first = ToArgb(rgba), last = ToArgb(rgba + 4 * (width - 1));
  // Scale 1 copies texels unchanged; the blending loop below would give midpoints between
  // neighbours instead.
  if (scale == 1) {
    put(first);
    for (int i = 0; i < width; ++i) put(ToArgb(rgba + 4 * i));
    put(last);
    return;
  }
  // Covers the border and the first half of the first texel, since blending runs from texel centre
  // to texel centre. Width 3 at scale 4 writes 6 + 8 + 6 = 20 texels, which is (3 + 2) * 4.
  for (int i = 0; i < scale + scale / 2; ++i) put(first);
  for (int i = 0; i + 1 < width; ++i) {
    const uint8_t *p0 = rgba + 4 * i, *p1 = p0 + 4;
    // Odd steps sample the middle of each atlas texel. At scale 2, going from 0 to 100 gives (100
    // + 2) / 4 = 25 and (300 + 2) / 4 = 75; the added scale rounds to nearest.
    for (int t = 1; t < 2 * scale; t += 2) {
      uint8_t mixed[4];
      for (int c = 0; c < 4; ++c)
        mixed[c] = static_cast<uint8_t>((p0[c] * (2 * scale - t) + p1[c] * t + scale) / (2 * scale));
      put(ToArgb(mixed));
    }
  }
  for (int i = 0; i < scale + scale / 2; ++i) put(last);
}

void R_CopyLightDefToAttenuationAtlas(const gfx_light_def_t *def, int scale, uint32_t *row, int rowTexels) {
  if (!def || def->row.empty()) return;
  R_CopyAttenuationRowToAtlas(def->row.data(), static_cast<int>(def->row.size() / 4), def->atlasColumn, scale, row,
                              rowTexels);
}

const std::vector<gfx_light_def_t *> &R_RegisteredLightDefs() { return g_registered; }

void R_RegisterPrimaryLightDefs(gfx_world_t *world) {
  // Sized to the lights first, so index i means the same light in both arrays and a skipped light
  // keeps null.
  world->primaryLightDefs.assign(world->primaryLights.size(), nullptr);
  // Zones that carry neither the named definition nor the default leave the light without one
  // rather than failing the map.
  const bool zones = FastFilesOn();
  const bool zoneDefault = zones && DB_FindXAssetHeader(ASSET_TYPE_LIGHT_DEF, "light_dynamic", false, 0).lightDef;
  for (size_t i = 0; i < world->primaryLights.size(); ++i) {
    const char *name = world->primaryLights[i].name;
    if (!name || !*name) continue;
    // With the default in the zones any missing name can fall back to it, so the lookup by name
    // matters only when the default is absent.
    if (zones && !zoneDefault && !DB_FindXAssetHeader(ASSET_TYPE_LIGHT_DEF, name, false, 0).lightDef) continue;
    world->primaryLightDefs[i] = R_RegisterLightDef(name);
  }
}

void R_WriteAttenuationAtlasRow(uint8_t *rowBytes, int rowTexels, int scale) {
  if (!rowBytes || rowTexels <= 0) return;
  std::vector<uint32_t> row(static_cast<size_t>(rowTexels));
  // Starts from the bytes already in the row, so texels that no definition covers keep their
  // content.
  std::memcpy(row.data(), rowBytes, row.size() * 4);
  for (const gfx_light_def_t *def : g_registered) R_CopyLightDefToAttenuationAtlas(def, scale, row.data(), rowTexels);
  for (size_t i = 0; i < row.size(); ++i) {
    const uint32_t w = row[i];
    rowBytes[4 * i] = static_cast<uint8_t>(w), rowBytes[4 * i + 1] = static_cast<uint8_t>(w >> 8);
    rowBytes[4 * i + 2] = static_cast<uint8_t>(w >> 16), rowBytes[4 * i + 3] = static_cast<uint8_t>(w >> 24);
  }
}

void R_RegisterDefaultLightDef() {
  void *buffer = nullptr;
  const int length = FS_ReadFile("lights/light_dynamic", &buffer);
  if (buffer) FS_FreeFile(buffer);
  // Probed first because registering a missing light_dynamic is a drop error; here its absence
  // leaves the default unset.
  if (length <= 0) return;
  R_SetDefaultDynamicLightDef(R_RegisterLightDef("light_dynamic"));
}

int R_GetPrimaryLightDefs(const gfx_world_t &world, gfx_world_light_t *out, int max) {
  const int count = std::min(static_cast<int>(world.primaryLights.size()), max);
  for (int i = 0; i < count; ++i) {
    const com_primary_light_t &l = world.primaryLights[static_cast<size_t>(i)];
    gfx_world_light_t &r = out[i];
    r = {};
    r.type = l.type;
    r.canUseShadowMap = l.setting1;
    r.cullDist = l.value16;
    for (int k = 0; k < 3; ++k) r.color[k] = l.colour[k], r.dir[k] = l.direction[k], r.origin[k] = l.origin[k];
    r.radius = l.radius;
    r.cosHalfFovOuter = l.outerCos;
    r.cosHalfFovInner = l.innerCos;
    r.exponent = l.setting2;
    // A light beyond the definitions array, as before they are registered, gets null.
    r.def = static_cast<size_t>(i) < world.primaryLightDefs.size() ? world.primaryLightDefs[static_cast<size_t>(i)] : nullptr;
  }
  // Replaces the whole entry, its definition included. Index 0 is not taken as a sun, and a sun at
  // or past `max` is left out.
  if (world.sunPrimaryLightIndex > 0 && world.sunPrimaryLightIndex < count) out[world.sunPrimaryLightIndex] = world.sunLight;
  return std::max(count, 0);
}
