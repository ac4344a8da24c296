#pragma once
// The renderer's world attach (least form until the world load exists), the light tweaks and the
// fog requests.
#include <cstdint>
#include <string>
#include <vector>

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

// The least world: what attach, release and reload touch.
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
};
// The world attached now (null without one).
extern gfx_world_t *rgWorld;

// Attaches `world` (the caller keeps it alive): the per-world steps in order.
void R_AttachWorld(gfx_world_t *world, int *checksum);
void R_ReleaseWorld();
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
