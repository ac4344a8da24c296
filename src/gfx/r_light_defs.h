#pragma once
// Light definitions ("lights/<name>"): a sampler state and the attenuation image whose first row is
// packed, with a border texel either side, into the shared 512-wide attenuation atlas.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct image_t;

constexpr int ATTENUATION_ATLAS_WIDTH = 512;

struct gfx_light_def_t {
  std::string name;  // lower case
  image_t *attenuation = nullptr;  // null for an empty image name
  uint8_t samplerState = 0;
  int32_t atlasColumn = 0;  // the first texel column inside the atlas, after its border texel
  // The attenuation image's first row, R, G, B, A per texel (empty when it could not be decoded).
  std::vector<uint8_t> row;
};

// What a light-definition file holds: byte 0 the sampler state, then the NUL-terminated image name.
struct r_light_def_file_t {
  uint8_t samplerState = 0;
  std::string imageName;
};
// False for an empty file and for a name whose NUL is not inside the file's bytes.
bool R_ParseLightDefFile(const uint8_t *data, size_t size, r_light_def_file_t *out);

// The atlas columns handed out so far (the running width, borders included).
int R_AttenuationAtlasUsedWidth();
void R_ResetAttenuationAtlasColumns();
// The column for an attenuation texture `width` texels wide; a drop error when the atlas is full.
int R_AssignAttenuationAtlasColumn(int width);

// Reads "lights/<name>"; null when the file is missing, empty or malformed. The record lives until
// R_FreeLightDefs.
gfx_light_def_t *R_LoadLightDef(const char *name);
void R_FreeLightDefs();
// The loaded definition of that name (any case), else loads it; a missing one is replaced by
// "light_dynamic". With fast files the zones' records serve instead of the files. At most 64
// distinct ones; the 65th, and a missing "light_dynamic", are drop errors.
constexpr int MAX_LIGHT_DEFS = 64;
gfx_light_def_t *R_RegisterLightDef(const char *name);
// The renderer start's step: "light_dynamic" registered as every dynamic light's definition when
// its file is there (nothing otherwise: content without light definitions starts all the same).
void R_RegisterDefaultLightDef();
// The registered definitions in load order.
const std::vector<gfx_light_def_t *> &R_RegisteredLightDefs();
// The world load's step: the definition each primary light names (from the zones while fast files
// are on, else from the raw files).
struct gfx_world_t;
void R_RegisterPrimaryLightDefs(gfx_world_t *world);
// The world's primary lights as light records (type, shadow flag, distance limit, colour,
// direction, origin, radius, the two cone cosines, the third byte and the definition), the sun's
// entry being the world's sun light; at most `max` of them. Returns how many were written.
struct gfx_world_light_t;
int R_GetPrimaryLightDefs(const gfx_world_t &world, gfx_world_light_t *out, int max);
// Writes every registered definition into the first texel row (`rowTexels` A8R8G8B8 texels, stored
// as bytes B, G, R, A) of a secondary lightmap `scale` lightmaps wide.
void R_WriteAttenuationAtlasRow(uint8_t *rowBytes, int rowTexels, int scale);

// One row of the attenuation atlas: `scale` atlas texels per attenuation texel, A8R8G8B8 words,
// `rowTexels` long. Texels past the row are not written.
void R_CopyAttenuationRowToAtlas(const uint8_t *rgba, int width, int column, int scale, uint32_t *row, int rowTexels);
void R_CopyLightDefToAttenuationAtlas(const gfx_light_def_t *def, int scale, uint32_t *row, int rowTexels);
