// World attach, release and reload around a lost device, the light tweaks that override a world's
// sun, and the fog requests.
#include "gfx/gfx_world.h"

#include "gfx/r_foliage.h"
#include "gfx/r_light_cookies.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_visibility.h"

#include <algorithm>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_light_grid_log.h"
#include "gfx/r_light_shadowed.h"
#include "gfx/r_lod_fade.h"
#include "gfx/r_material.h"
#include "gfx/r_outdoor.h"
#include "gfx/r_smodel_cache.h"
#include "gfx/r_water_draw.h"
#include "gfx/r_world_zone.h"
#include "gfx/rb_sun.h"
#include "universal/universal_public.h"

gfx_world_t *rgWorld;
gfx_fog_record_t rgFog;
int32_t rgFogLastPreset;

namespace {
const char *const kTweakNames[7] = {
    "r_lightTweakAmbient",  "r_lightTweakDiffuseFraction", "r_lightTweakSunLight",    "r_lightTweakAmbientColor",
    "r_lightTweakSunColor", "r_lightTweakSunDiffuseColor", "r_lightTweakSunDirection"};

uint8_t ColorByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

void SetColor(const dvar_t *d, const float rgb[3]) {
  dvar_value_t v{};
  for (int i = 0; i < 3; ++i) v.color[i] = ColorByte(rgb[i]);
  v.color[3] = 255;
  Dvar_SetVariant(const_cast<dvar_t *>(d), v, DVAR_SOURCE_INTERNAL);
}
}  // namespace

void R_RegisterLightTweakDvars() {
  // No table rows: types and defaults follow what the light tweaks read.
  Dvar_RegisterFloat("r_lightTweakAmbient", 0.1f, 0.0f, 1.0f, DVAR_CHEAT, "Ambient light strength");
  Dvar_RegisterFloat("r_lightTweakDiffuseFraction", 0.5f, 0.0f, 1.0f, DVAR_CHEAT, "Diffuse light fraction");
  Dvar_RegisterFloat("r_lightTweakSunLight", 1.0f, 0.0f, 4.0f, DVAR_CHEAT, "Sunlight strength");
  Dvar_RegisterColor("r_lightTweakAmbientColor", 1, 0, 0, 1, DVAR_CHEAT, "Ambient light color");
  Dvar_RegisterColor("r_lightTweakSunColor", 0, 1, 0, 1, DVAR_CHEAT, "Sun color");
  Dvar_RegisterColor("r_lightTweakSunDiffuseColor", 0, 0, 1, 1, DVAR_CHEAT, "Sun diffuse color");
  Dvar_RegisterVec3("r_lightTweakSunDirection", 0, 0, 0, -360, 360, DVAR_CHEAT, "Sun direction in degrees");
  Dvar_RegisterBool("sm_enable", true, 0, "Enable shadow mapping");
  Dvar_RegisterFloat("sm_sunSampleSizeNear", 0.25f, 0.0625f, 32.0f, DVAR_CHEAT, "Shadow sample size");
}

void R_SetLightTweakDefaults(const gfx_sun_parse_t &s, bool keepDirection) {
  dvar_t *dir = Dvar_FindVar("r_lightTweakSunDirection");
  float kept[3] = {dir->current.vector[0], dir->current.vector[1], dir->current.vector[2]};
  Dvar_SetFloatFromSource(Dvar_FindVar("r_lightTweakAmbient"), s.ambientScale, DVAR_SOURCE_INTERNAL);
  Dvar_SetFloatFromSource(Dvar_FindVar("r_lightTweakDiffuseFraction"), s.diffuseFraction, DVAR_SOURCE_INTERNAL);
  Dvar_SetFloatFromSource(Dvar_FindVar("r_lightTweakSunLight"), s.sunLight, DVAR_SOURCE_INTERNAL);
  SetColor(Dvar_FindVar("r_lightTweakAmbientColor"), s.ambientColor);
  SetColor(Dvar_FindVar("r_lightTweakSunColor"), s.sunColor);
  SetColor(Dvar_FindVar("r_lightTweakSunDiffuseColor"), s.sunDiffuseColor);
  dvar_value_t v{};
  for (int i = 0; i < 3; ++i) v.vector[i] = s.sunDirection[i];
  Dvar_SetVariant(dir, v, DVAR_SOURCE_INTERNAL);
  for (const char *name : kTweakNames) {
    dvar_t *d = Dvar_FindVar(name);
    Dvar_UpdateResetValue(d, d->current);
  }
  if (keepDirection) {
    for (int i = 0; i < 3; ++i) v.vector[i] = kept[i];
    Dvar_SetVariant(dir, v, DVAR_SOURCE_INTERNAL);
  }
}

void R_GetLightTweakSunColor(float out[3]) {
  const dvar_t *c = Dvar_FindVar("r_lightTweakSunColor");
  float r = c->current.color[0], g = c->current.color[1], b = c->current.color[2];
  float m = std::max({r, g, b});
  if (m == 0.0f) {
    out[0] = out[1] = out[2] = 1.0f;
    return;
  }
  out[0] = r / m;
  out[1] = g / m;
  out[2] = b / m;
}

void R_BuildLightTweakSunParse(gfx_sun_parse_t *out) {
  *out = rgWorld->sunParse;
  const float a = rgWorld->sunParse.ambientScale;
  const float L = (rgWorld->sunParse.sunLight - a) * rgWorld->sunParse.diffuseFraction + a;
  dvar_t *sunLight = Dvar_FindVar("r_lightTweakSunLight");
  const float T = sunLight->current.value;
  if (L >= T) {
    out->sunLight = L;
    out->diffuseFraction = 1.0f;
    Dvar_SetFloatFromSource(sunLight, L, DVAR_SOURCE_INTERNAL);
    sunLight->modified = false;
  } else {
    out->sunLight = T;
    out->diffuseFraction = (L - a) / (T - a);
  }
  Dvar_SetFloatFromSource(Dvar_FindVar("r_lightTweakDiffuseFraction"), out->diffuseFraction, DVAR_SOURCE_INTERNAL);
  R_GetLightTweakSunColor(out->sunColor);
  out->sunDiffuseColorSet = true;
  const dvar_t *dir = Dvar_FindVar("r_lightTweakSunDirection");
  for (int i = 0; i < 3; ++i) out->sunDirection[i] = dir->current.vector[i];
}

void R_ApplyLightTweaks() {
  if (!rgWorld) return;
  const dvar_t *smEnable = Dvar_FindVar("sm_enable");
  const dvar_t *dir = Dvar_FindVar("r_lightTweakSunDirection");
  bool turned = false;
  for (int i = 0; i < 3; ++i) turned |= dir->current.vector[i] != dir->reset.vector[i];
  if (!smEnable->current.enabled && turned) {
    Dvar_SetFloatFromSource(Dvar_FindVar("sm_sunSampleSizeNear"), 1.0f, DVAR_SOURCE_INTERNAL);
    Dvar_SetBoolFromSource(smEnable, true, DVAR_SOURCE_INTERNAL);
  }
  gfx_sun_parse_t tweaked;
  R_BuildLightTweakSunParse(&tweaked);
  // The sun light's colour: the sun colour at the sun light's strength.
  for (int i = 0; i < 3; ++i) {
    rgWorld->sunLightColor[i] = tweaked.sunColor[i] * tweaked.sunLight;
    rgWorld->sunColorCopy[i] = rgWorld->sunLightColor[i];
  }
}

void R_LoadWorld(const char *name, int *checksum) {
  // With fast files the world is the zone's record, read into the same native world.
  if (Dvar_GetBoolByName("useFastFile")) {
    const gfx_map_t *map = DB_FindXAssetHeader(ASSET_TYPE_GFX_MAP, name, true, -1).gfxMap;
    if (!map) Com_Error(ERR_DROP, "\x15LoadMap: no world record for %s", name);
    R_AttachWorld(R_LoadWorldFromZone(*map), checksum);
    return;
  }
  R_AttachWorld(R_LoadBspWorld(name), checksum);
}

void R_AttachWorld(gfx_world_t *world, int *checksum) {
  // A loading screen's redraws on the render thread begin and issue frames, which read the state
  // set up here (the static-model cache, the foliage hand-off): they wait until it is done, as
  // they do while the database links its zones.
  struct PausedRedraws {
    const int count = R_EndAllRemoteScreenUpdates();
    ~PausedRedraws() { R_ResumeRemoteScreenUpdates(count); }
  } paused;
  R_TraceStep("light-grid log load");
  R_LightGridLog_Load(world->name.c_str());
  // The least world load's last step: the per-surface arrays exist before any frame keys them.
  if (world->bspDrawSurfs.size() != world->surfaces.size()) R_AllocWorldSurfaceArrays(world);
  rgWorld = world;
  // The load sorted the materials and nothing may have changed since, so no frame start would
  // key the surfaces: without this every surface drew with the first sorted material.
  R_UpdateWorldSurfaceKeys();
  world->hasVertexBuffer = world->vertexCount > 0;
  world->hasLayerBuffer = world->vertexLayerDataSize > 0;
  R_InitStaticModelCacheForWorld(world);
  R_TraceStep("world fade and foliage");
  R_InitWorldFade(world);
  R_InitFoliage(world);
  if (checksum) *checksum = world->checksum;
  R_RegisterLightTweakDvars();
  R_SetLightTweakDefaults(world->sunParse, false);
  R_ApplyLightTweaks();
  R_TraceStep("sun effect state reset");
  R_InitSunForWorld(world->name.c_str(), R_WorldSunFx());
  R_ResetSunEffectState();
  R_TraceStep("shadow-cookie range 10");
  R_ResetCookieState();
  // The shadowed spot lights name the last world's lights, and a new map's scene clock may start
  // where the last one stood (no time passed: no light chosen).
  R_ResetViewShadowedLights();
  if (!world->skyBoxModel.empty()) R_TraceStep(("sky-box model " + world->skyBoxModel).c_str());
  R_TraceStep("model lighting and coronas reset");
  // The lighting handles name the previous world's models and places.
  R_ResetModelLighting();
  R_SetWorldCoronas(world->coronas.data(), static_cast<int>(world->coronas.size() / 32));
  R_ResetCoronas();
  R_TraceStep("outdoor and sky code images");
  R_RefreshOutdoorImage(world);
  R_TraceStep("dynamic-entity cell links cleared, sun caster bits");
  R_ClearDynEntCellLinks();
  R_BuildSunCasterBits();
  R_TraceStep("probe and lightmap textures");
  R_TraceStep("vertex stream 2");
  R_AllocVertexStream2(static_cast<uint32_t>(std::max(world->vertexStream2Size, 0)));
}

int R_SurfaceVisWords(int count) { return ((count + 127) / 32) & ~3; }

void R_AllocWorldSurfaceArrays(gfx_world_t *world) {
  const size_t count = world->surfaces.size();
  world->bspDrawSurfs.assign(count, 0);
  world->surfaceVisScratch.assign(R_SurfaceVisWords(static_cast<int>(count)), 0);
  world->primaryLightLists.resize(std::max(world->primaryLightCount, 0));
}

void R_SurfaceBounds(const gfx_surface_t &s, float mins[3], float maxs[3]) {
  std::memcpy(mins, s.raw + GFX_SURFACE_MINS, 3 * sizeof(float));
  std::memcpy(maxs, s.raw + GFX_SURFACE_MAXS, 3 * sizeof(float));
}

void R_SetSurfaceBounds(gfx_surface_t *s, const float mins[3], const float maxs[3]) {
  std::memcpy(s->raw + GFX_SURFACE_MINS, mins, 3 * sizeof(float));
  std::memcpy(s->raw + GFX_SURFACE_MAXS, maxs, 3 * sizeof(float));
}

bool R_PrimaryLightListHasSurface(const gfx_world_t &world, int surface, int light) {
  // The lists of "no light" and of the sun stay empty.
  if (light <= world.sunPrimaryLightIndex) return false;
  const gfx_surface_t &s = world.surfaces[surface];
  // A world material is lit by its own light alone unless the map asks for every light's test.
  if (!(R_SurfaceFlags(s) & GFX_SURFACE_FLAG_ANY_LIGHT) && s.material && (Material_Flags(s.material) & MTL_FLAG_WORLD))
    return light == R_SurfacePrimaryLightIndex(s);
  if (static_cast<size_t>(light) >= world.primaryLights.size()) return false;
  const com_primary_light_t &l = world.primaryLights[light];
  float mins[3], maxs[3], centre[3], half[3];
  R_SurfaceBounds(s, mins, maxs);
  for (int k = 0; k < 3; ++k) {
    centre[k] = (mins[k] + maxs[k]) * 0.5f;
    half[k] = (maxs[k] - mins[k]) * 0.5f + 1.0f;
  }
  const bool outside = l.type == 2 && l.outerCos >= 0.0f
                           ? BoxOutsideCone(centre, l.origin, half, l.direction, l.outerCos, l.radius)
                           : BoxOutsideSphere(half, centre, l.origin, l.radius);
  return !outside;
}

void R_UpdateWorldSurfaceKeys() {
  gfx_world_t *world = rgWorld;
  if (!world) return;
  const size_t count = world->surfaces.size();
  // A world attached without its arrays gets them here, so no key is written past an array.
  if (world->bspDrawSurfs.size() != count ||
      world->surfaceVisScratch.size() != static_cast<size_t>(R_SurfaceVisWords(static_cast<int>(count))))
    R_AllocWorldSurfaceArrays(world);
  std::fill(world->surfaceVisScratch.begin(), world->surfaceVisScratch.end(), 0u);
  for (size_t i = 0; i < count; ++i) {
    const gfx_surface_t &s = world->surfaces[i];
    // Every loaded surface has a material (a default copy at worst); a bare record keys as none.
    const uint64_t keyTemplate = s.material ? Material_KeyTemplate(s.material) : 0;
    const uint64_t lightBits = static_cast<uint64_t>(R_SurfacePrimaryLightIndex(s)) << (32 + 14);
    const uint64_t key = (keyTemplate & ~(0xFFull << (32 + 14))) | lightBits;
    world->bspDrawSurfs[i] = key;
    if ((key & (1u << 20)) && (R_SurfaceFlags(s) & GFX_SURFACE_FLAG_SHADOW_CAST))
      world->surfaceVisScratch[i >> 5] |= 1u << (i & 31);
  }
  R_RelinkWorldShadowCasters();
}

void R_RelinkWorldShadowCasters() {
  gfx_world_t *world = rgWorld;
  if (!world) return;
  for (gfx_primary_light_list_t &list : world->primaryLightLists) {
    list.surfaceCount = 0;
    list.surfaces.clear();
  }
  const size_t count = std::min(world->surfaces.size(), world->bspDrawSurfs.size());
  // Surface indices are 16 bits wide in the lists.
  for (size_t i = 0; i < count && i <= 0xFFFF; ++i) {
    if (!(world->bspDrawSurfs[i] & (1u << 20))) continue;
    for (size_t light = 0; light < world->primaryLightLists.size(); ++light) {
      gfx_primary_light_list_t &list = world->primaryLightLists[light];
      if (list.surfaceCount == 0xFFFF ||
          !R_PrimaryLightListHasSurface(*world, static_cast<int>(i), static_cast<int>(light)))
        continue;
      list.surfaces.push_back(static_cast<uint16_t>(i));
      ++list.surfaceCount;
    }
  }
}

void R_ReleaseWorld() {
  if (!rgWorld) return;
  R_TraceStep("model lighting reset, static-model cache flushed");
  R_ResetModelLighting();
  // Flushed and detached: no lookup or fill may reach the released world's records.
  R_InitStaticModelCacheForWorld(nullptr);
  if (rgWorld->vertexCount) rgWorld->hasVertexBuffer = false;
  if (rgWorld->vertexLayerDataSize) rgWorld->hasLayerBuffer = false;
  R_TraceStep("vertex stream 2 freed");
  R_FreeVertexStream2();
  R_ResetVisibility();
  R_WaterUnloadWorld();
}

void R_ReloadWorld() {
  if (!rgWorld) return;
  rgWorld->hasVertexBuffer = rgWorld->vertexCount > 0;
  rgWorld->hasLayerBuffer = rgWorld->vertexLayerDataSize > 0;
  R_TraceStep("vertex stream 2");
}

void R_ClearFog() {
  std::memset(&rgFog, 0, sizeof(rgFog));
  rgFogLastPreset = 0;
}

void R_SwitchFog(int index, int startTime, int duration) {
  // The index comes from the server's fog settings: only the two presets exist.
  if (index < 0 || index > 1) return;
  rgFogLastPreset = index;
  if (rgFog.current.density == 0.0f) {
    rgFog.start = rgFog.presets[index];
    duration = 0;
  } else {
    rgFog.start = rgFog.current;
  }
  rgFog.end = rgFog.presets[index];
  rgFog.end.startTime = duration ? startTime : 0;
  // Held at the int's end: the start is the client game's time, which a server's clock puts anywhere.
  rgFog.end.endTime = duration ? HeldInt(static_cast<int64_t>(startTime) + duration) : 0;
}

void R_ArchiveFogState(std::vector<uint8_t> *out) {
  const uint8_t *record = reinterpret_cast<const uint8_t *>(&rgFog);
  out->insert(out->end(), record, record + sizeof(rgFog));
  const uint8_t *index = reinterpret_cast<const uint8_t *>(&rgFogLastPreset);
  out->insert(out->end(), index, index + sizeof(rgFogLastPreset));
}

bool R_RestoreFogState(const uint8_t *data, size_t size) {
  if (size < sizeof(rgFog) + sizeof(rgFogLastPreset)) return false;
  std::memcpy(&rgFog, data, sizeof(rgFog));
  std::memcpy(&rgFogLastPreset, data + sizeof(rgFog), sizeof(rgFogLastPreset));
  return true;
}

bool R_GetSunDirection(float out[3]) {
  if (!rgWorld) return false;
  std::memcpy(out, rgWorld->sunLight.dir, sizeof(rgWorld->sunLight.dir));
  return true;
}
