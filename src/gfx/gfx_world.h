#pragma once
// The renderer's world attach (least form until the world load exists), the light tweaks and the
// fog requests.
#include <cstdint>
#include <string>
#include <vector>

#include "database/database_public.h"  // gfx_surface_t: the world's surface record

struct gfx_sun_parse_t {
  float ambientScale;
  float ambientColor[3];
  float diffuseFraction;
  float sunLight;
  float sunColor[3];
  float sunDiffuseColor[3];
  bool sunDiffuseColorSet;
  float sunDirection[3];
};

// The byte fields of a world surface record (its stream image is kept whole in `raw`).
constexpr int GFX_SURFACE_PRIMARY_LIGHT_INDEX = 26;
constexpr int GFX_SURFACE_FLAGS = 27;
constexpr int GFX_SURFACE_MINS = 28;  // float[3], then the maxs
constexpr int GFX_SURFACE_MAXS = 40;
constexpr uint8_t GFX_SURFACE_FLAG_SHADOW_CAST = 0x01;  // may cast shadows (with a casting material)
constexpr uint8_t GFX_SURFACE_FLAG_ANY_LIGHT = 0x02;    // tested against every light, whatever its material
inline uint8_t R_SurfacePrimaryLightIndex(const gfx_surface_t &s) { return s.raw[GFX_SURFACE_PRIMARY_LIGHT_INDEX]; }
inline uint8_t R_SurfaceFlags(const gfx_surface_t &s) { return s.raw[GFX_SURFACE_FLAGS]; }
void R_SurfaceBounds(const gfx_surface_t &s, float mins[3], float maxs[3]);
void R_SetSurfaceBounds(gfx_surface_t *s, const float mins[3], const float maxs[3]);

struct gfx_primary_light_list_t {
  uint16_t surfaceCount;
  uint16_t staticModelCount;
  std::vector<uint16_t> surfaces;  // surfaceCount surface indices
  std::vector<uint16_t> staticModels;
};

// The least world: what attach, release and reload, the surface keys and the shadow-caster lists touch.
struct gfx_world_t {
  std::string name;
  int checksum;
  gfx_sun_parse_t sunParse;
  float sunLightColor[3];  // the sun light built from the tweaked settings
  float sunColorCopy[3];
  std::string skyBoxModel;
  int vertexCount;
  int vertexLayerDataSize;
  bool hasVertexBuffer, hasLayerBuffer;
  int vertexStream2Size;
  // The world model's surfaces (the least world has no other models).
  std::vector<gfx_surface_t> surfaces;
  // Primary lights, index 0 meaning none; the sun is 1 on a map with a sun, else 0.
  int primaryLightCount;
  int sunPrimaryLightIndex;
  // The engine world's primary lights by index, copied by whoever builds the world; the least world
  // has no light regions, so none excludes a surface.
  std::vector<com_primary_light_t> primaryLights;
  std::vector<gfx_primary_light_list_t> primaryLightLists;
  // Per surface its pre-built draw-surface key (low word in bits 0-31), and one bit per surface for
  // the shadow-casting ones.
  std::vector<uint64_t> bspDrawSurfs;
  std::vector<uint32_t> surfaceVisScratch;
};
// The world attached now (null without one).
extern gfx_world_t *rgWorld;

// Attaches `world` (the caller keeps it alive): the per-world steps in order.
void R_AttachWorld(gfx_world_t *world, int *checksum);
void R_ReleaseWorld();
// Sizes the per-surface arrays and the primary-light lists from the surface and light counts.
void R_AllocWorldSurfaceArrays(gfx_world_t *world);
// 32-bit words of a bit row over `count` surfaces: (count + 127) / 32 rounded down to a multiple of 4.
int R_SurfaceVisWords(int count);
// Whether the world load's primary-light-list test puts surface `surface` in light `light`'s list.
bool R_PrimaryLightListHasSurface(const gfx_world_t &world, int surface, int light);
// After the material sort: every surface's key from its material, the shadow-casting bit row, then
// the relink. Nothing without a world.
void R_UpdateWorldSurfaceKeys();
void R_RelinkWorldShadowCasters();
// The frame start's step for materials: true when it sorted (a world and the materials-changed mark).
bool R_SortMaterialsAtFrameStart();
void R_ReloadWorld();
void R_RegisterLightTweakDvars();
void R_SetLightTweakDefaults(const gfx_sun_parse_t &sun, bool keepDirection);
void R_BuildLightTweakSunParse(gfx_sun_parse_t *out);
void R_GetLightTweakSunColor(float out[3]);
void R_ApplyLightTweaks();

struct gfx_fog_t {
  int32_t startTime, endTime;
  uint32_t color;  // bytes blue, green, red, alpha
  float startDistance, density, heightFalloff, baseHeight;
};
static_assert(sizeof(gfx_fog_t) == 28);
struct gfx_fog_record_t {
  gfx_fog_t presets[2];  // 0 no fog, 1 the map's fog
  gfx_fog_t current, start, end;
};
static_assert(sizeof(gfx_fog_record_t) == 140);
extern gfx_fog_record_t rgFog;
extern int32_t rgFogLastPreset;
void R_ClearFog();
void R_SwitchFog(int index, int startTime, int duration);
// The game-state archive: the 140-byte record, then the 4-byte index.
void R_ArchiveFogState(std::vector<uint8_t> *out);
bool R_RestoreFogState(const uint8_t *data, size_t size);
