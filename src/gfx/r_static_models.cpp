// The world's map entities: the worldspawn's sun settings and the sun light built from them, the
// light regions of the primary lights, the "misc_model" static models with their placement into
// the cells' AABB trees, and the primary lights' lists of surfaces and static models.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_light_smodel.h"
#include "gfx/r_material.h"
#include "gfx/r_world_load.h"

namespace {
// Turns a map's entity string and light lumps into the sun light, the light regions and the placed
// static models. The sun path reads the first entity block into `sunParse`, from which the sun
// light is then computed. The model path parses entity blocks, fills two parallel arrays of
// instances, gives each instance a probe, sorts both arrays and hands the resulting indexes to the
// cells' trees and the primary lights' lists. Sorting changes the indexes, so the lists have to be
// built after the placement. The cell trees are unpacked into nested nodes, filled and split, then
// packed flat again.
constexpr int kMaxSpawnVars = 64;
// Bounds Subdivide twice: the depth of its recursion, and the passes one call makes over the
// models left outside the quadrants.
constexpr int kMaxSubdivideDepth = 32;

// Reads one number and ignores what follows it. Text that is no number, or one out of a float's
// range, gives 0, because std::from_chars then leaves `v` as it was.
float ParseFloat(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  // std::from_chars takes a leading minus but no plus, so the plus is stepped over by hand; "+5"
  // would otherwise read as 0.
  if (*text == '+') ++text;
  float v = 0.0f;
  std::from_chars(text, text + strlen(text), v);
  return v;
}

// "%f %f %f": as many numbers as are there, the rest left 0.
void ParseVec3(const char *text, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  const char *end = text + strlen(text);
  for (int k = 0; k < 3; ++k) {
    while (text < end && (*text == ' ' || *text == '\t')) ++text;
    if (text < end && *text == '+') ++text;
    float v = 0.0f;
    const auto r = std::from_chars(text, end, v);
    // Stops at the first part that is no number and keeps those already stored: "10 20" gives 10,
    // 20, 0.
    if (r.ec != std::errc()) return;
    out[k] = v;
    text = r.ptr;
  }
}

// Scales the colour so that its largest channel is 1 and the brightness is left to the separate
// intensity values: 0.5 0.25 0 becomes 1 0.5 0. A colour with no positive channel, such as one
// that failed to parse, becomes white, which also avoids dividing by zero.
void NormalizeColor(float c[3]) {
  const float m = std::max({c[0], c[1], c[2]});
  if (m <= 0.0f) {
    c[0] = c[1] = c[2] = 1.0f;
    return;
  }
  for (int k = 0; k < 3; ++k) c[k] /= m;
}

using spawn_vars_t = std::vector<std::pair<std::string, std::string>>;

// The next block of the entity string into `vars` (pair 0 the class name); false at the end.
bool ParseEntityBlock(const char **text, spawn_vars_t *vars) {
  // Each call starts from an empty list, so pointers that SpawnValue gave out for the previous
  // block are dead from here on.
  vars->clear();
  const std::string open = Com_Parse(text);
  if (open.empty()) return false;
  if (open != "{") Com_Error(ERR_DROP, "\x15R_LoadEntities: found %s when expecting {", open.c_str());
  std::string classname;
  bool haveClass = false;
  // The other pairs are gathered apart because the classname may stand anywhere in the block but
  // has to end up as pair 0, where R_LoadEntities looks for it.
  spawn_vars_t rest;
  for (;;) {
    const std::string key = Com_Parse(text);
    // Running out of text inside a block is an error; only between blocks does it mean a normal
    // end.
    if (key.empty()) Com_Error(ERR_DROP, "\x15R_LoadEntities: EOF without closing brace");
    if (key == "}") break;
    const std::string value = Com_Parse(text);
    // An empty value is treated like a missing one, so a key with "" for its value is an error
    // too.
    if (value == "}" || value.empty()) Com_Error(ERR_DROP, "\x15R_LoadEntities: closing brace without data");
    if (!I_stricmp(key.c_str(), "classname")) {
      // A repeated classname replaces the earlier one, and it takes no slot in `rest`.
      classname = value;
      haveClass = true;
      continue;
    }
    // The added 1 stands for the classname: 63 other pairs fit, and the 64th stops the load.
    if (static_cast<int>(rest.size()) + 1 >= kMaxSpawnVars)
      Com_Error(ERR_DROP, "\x15R_LoadEntities: MAX_SPAWN_VARS (%i) reached\n", kMaxSpawnVars);
    rest.emplace_back(key, value);
  }
  if (!haveClass) Com_Error(ERR_DROP, "\x15R_LoadEntities: entity without a classname\n");
  vars->emplace_back("classname", classname);
  vars->insert(vars->end(), rest.begin(), rest.end());
  return true;
}

// Compares keys without regard to case and returns the first match, so an earlier duplicate wins.
// The pointer leads into `vars` and lasts only until that list changes; null means the key is
// absent.
const char *SpawnValue(const spawn_vars_t &vars, const char *key) {
  for (const auto &kv : vars)
    if (!I_stricmp(kv.first.c_str(), key)) return kv.second.c_str();
  return nullptr;
}

// A null model is unusable. For the rest the world hook decides if one is set, otherwise the
// model's own `isDefault`.
bool UsableModel(const XModel *model) {
  return model && !(gfx_world_hooks.modelIsDefault ? gfx_world_hooks.modelIsDefault(model) : model->isDefault);
}

// The model's bounds turned by `axis`; a model without vertices takes its box's turned corners.
void ModelBounds(const XModel *model, const float axis[3][3], float mins[3], float maxs[3]) {
  // The box starts inside out, so if the hook is unset or writes nothing, the test below still
  // sees an empty box and falls back to the corners.
  for (int k = 0; k < 3; ++k) mins[k] = FLT_MAX, maxs[k] = -FLT_MAX;
  if (gfx_world_hooks.modelBounds) gfx_world_hooks.modelBounds(model, axis, mins, maxs);
  if (mins[0] <= maxs[0]) return;
  // Reset again, since the hook may have left a partly written box behind.
  for (int k = 0; k < 3; ++k) mins[k] = FLT_MAX, maxs[k] = -FLT_MAX;
  for (int c = 0; c < 8; ++c) {
    // The three bits of `c` choose min or max per axis: c = 5 takes the max of x, the min of y and
    // the max of z. All eight corners are needed because a turned box can have its extremes at any
    // of them.
    const float p[3] = {c & 1 ? model->maxs[0] : model->mins[0], c & 2 ? model->maxs[1] : model->mins[1],
                        c & 4 ? model->maxs[2] : model->mins[2]};
    for (int j = 0; j < 3; ++j) {
      // The rows of `axis` are the model's own axes in world space, so the turned point is the sum
      // of the rows weighted by the point's coordinates.
      const float r = p[0] * axis[0][j] + p[1] * axis[1][j] + p[2] * axis[2][j];
      mins[j] = std::min(mins[j], r);
      maxs[j] = std::max(maxs[j], r);
    }
  }
}
}  // namespace

// Reads only the first block of the entity string: the loop ends at the first closing brace or at
// the end of the text. Keys it doesn't know are read together with their value and dropped.
void R_LoadSunSettings(gfx_world_t *world, const std::string &entities) {
  gfx_sun_parse_t &sun = world->sunParse;
  sun = gfx_sun_parse_t{};
  // These two start at 1 rather than at the 0 of the fresh record, so a map that doesn't name them
  // still gets full values.
  sun.treeScatterIntensity = 1.0f;
  sun.treeScatterAmount = 1.0f;
  world->skyBoxModel.clear();
  const char *text = entities.c_str();
  Com_BeginParseSession("R_LoadSunSettings");
  // Its destructor closes the parse session however the loop is left, so no exit needs its own
  // call.
  struct session_end_t {
    ~session_end_t() { Com_EndParseSession(); }
  } end;
  for (;;) {
    const std::string token = Com_Parse(&text);
    if (token.empty() || token == "}") break;
    if (token == "{") {
      sun.ambientScale = 0.0f;
      std::fill(sun.ambientColor, sun.ambientColor + 3, 0.0f);
      // Half of the light counts as diffuse unless the map says otherwise; R_BuildSunLight leaves
      // that share out of the direct sun.
      sun.diffuseFraction = 0.5f;
      sun.sunLight = 0.0f;
      std::fill(sun.sunColor, sun.sunColor + 3, 0.0f);
      std::fill(sun.sunDiffuseColor, sun.sunDiffuseColor + 3, 0.0f);
      sun.sunDiffuseColorSet = false;
      continue;
    }
    std::string value = Com_Parse(&text);
    // Longer values are cut to 2047 characters before any key sees them, the sky box name
    // included.
    if (value.size() > 2047) value.resize(2047);
    const char *key = token.c_str(), *v = value.c_str();
    if (!I_stricmp(key, "ambient")) {
      sun.ambientScale = ParseFloat(v);
      if (sun.ambientScale > 2.0f) {
        Com_PrintWarning(CON_CHANNEL_GFX,
                         "WARNING: ambient too big, assuming it uses the old 0-255 scale instead of the proper 0-1 "
                         "scale (value = '%s')\n",
                         v);
        sun.ambientScale *= 0.015686275f;
      }
    } else if (!I_stricmp(key, "_color")) {
      ParseVec3(v, sun.ambientColor);
    } else if (!I_stricmp(key, "diffuseFraction")) {
      sun.diffuseFraction = ParseFloat(v);
    } else if (!I_stricmp(key, "suncolor")) {
      ParseVec3(v, sun.sunColor);
      NormalizeColor(sun.sunColor);
    } else if (!I_stricmp(key, "sundiffusecolor")) {
      ParseVec3(v, sun.sunDiffuseColor);
      NormalizeColor(sun.sunDiffuseColor);
      // Records that the key was present, because the colour alone can't tell: an unset one is
      // black, while a black one in the map is turned to white by NormalizeColor.
      sun.sunDiffuseColorSet = true;
    } else if (!I_stricmp(key, "sunlight")) {
      sun.sunLight = ParseFloat(v);
    } else if (!I_stricmp(key, "sundirection")) {
      ParseVec3(v, sun.sunDirection);
    } else if (!I_stricmp(key, "name")) {
      I_strncpyz(sun.name, v, sizeof(sun.name));
    } else if (!I_stricmp(key, "skyBoxModel")) {
      world->skyBoxModel = value;
    } else if (!I_stricmp(key, "treeScatterIntensity")) {
      sun.treeScatterIntensity = ParseFloat(v);
    } else if (!I_stricmp(key, "treeScatterAmount")) {
      sun.treeScatterAmount = ParseFloat(v);
    }
  }
}

// Needs `sunParse` filled by R_LoadSunSettings first, and overwrites the whole sun light record.
void R_BuildSunLight(gfx_world_t *world) {
  const gfx_sun_parse_t &sun = world->sunParse;
  gfx_world_light_t &light = world->sunLight;
  light = gfx_world_light_t{};
  const float pitch = sun.sunDirection[0] * 0.017453292f, yaw = sun.sunDirection[1] * 0.017453292f;
  light.type = 1;
  // Pitch and yaw in degrees become a unit vector. A positive pitch points down, hence the minus
  // on z: pitch -90 gives (0, 0, 1), and pitch 0 with yaw 90 gives (0, 1, 0).
  light.dir[0] = std::cos(pitch) * std::cos(yaw);
  light.dir[1] = std::cos(pitch) * std::sin(yaw);
  light.dir[2] = -std::sin(pitch);
  // The direct part is what remains after ambient and the diffuse share: sunlight 1.2, ambient 0.2
  // and a diffuse fraction of 0.5 give 0.5.
  const float strength = (sun.sunLight - sun.ambientScale) * (1.0f - sun.diffuseFraction);
  for (int k = 0; k < 3; ++k) light.color[k] = strength * sun.sunColor[k];
}

// Regions and hull axes are stored as plain runs without indexes, so the start of each run is
// found by adding up the counts before it. The lights therefore have to be walked in order.
void R_LoadLightRegions(gfx_world_t *world) {
  // Every light starts with no regions and first index -1, which also holds when the map has no
  // region lump and the function returns early.
  world->lightRegions.assign(static_cast<size_t>(std::max(world->primaryLightCount, 0)), {0, -1});
  world->lightRegionList.clear();
  world->lightRegionAxes.clear();
  const r_lump_t counts = R_WorldLump(RL_LIGHT_REGION_COUNTS, 1);
  world->lightGrid.hasLightRegions = counts.count != 0;
  if (!counts.count) return;
  const r_lump_t regions = R_WorldLump(RL_LIGHT_REGIONS, 76);
  const r_lump_t axes = R_WorldLump(RL_LIGHT_REGION_AXES, 20);
  // Fewer counts than lights would make the loop below read past the lump; surplus counts are
  // accepted and ignored.
  if (counts.count < world->lightRegions.size())
    R_BadWorldLump(RL_LIGHT_REGION_COUNTS, "%u counts for %zu primary lights", counts.count,
                   world->lightRegions.size());
  uint32_t nextRegion = 0, nextAxis = 0;
  for (size_t light = 0; light < world->lightRegions.size(); ++light) {
    const uint8_t n = counts.data[light];
    // The light's whole run is checked before any of it is read, so the inner loop needs no check
    // of its own for the regions.
    if (!R_RangeInside(nextRegion, n, regions.count))
      R_BadWorldLump(RL_LIGHT_REGIONS, "light %zu takes regions %u (+%u) of %u", light, nextRegion, n, regions.count);
    // The first index is the list's size before this light's regions are added. Counts 2, 0, 3
    // give first indexes 0, -1 and 2.
    world->lightRegions[light] = {n, n ? static_cast<int32_t>(world->lightRegionList.size()) : -1};
    for (uint8_t r = 0; r < n; ++r, ++nextRegion) {
      const uint8_t *p = regions.data + 76 * nextRegion;
      gfx_world_light_region_t region{};
      // A record has 76 bytes: 72 are copied as they are, and the last four hold the number of
      // hull axes.
      std::memcpy(region.region, p, 72);
      region.hullAxisCount = RL_U32(p + 72);
      if (!R_RangeInside(nextAxis, region.hullAxisCount, axes.count))
        R_BadWorldLump(RL_LIGHT_REGION_AXES, "region %u takes hull axes %u (+%u) of %u", nextRegion, nextAxis,
                       region.hullAxisCount, axes.count);
      // `nextAxis` runs on across all lights, so this index counts from the start of the whole
      // axis lump and not from the light's first region.
      region.firstHullAxis = region.hullAxisCount ? static_cast<int32_t>(nextAxis) : -1;
      nextAxis += region.hullAxisCount;
      world->lightRegionList.push_back(region);
    }
  }
  // The axes are kept as raw 20-byte records, so byte 20 * firstHullAxis is where a region's axes
  // begin.
  world->lightRegionAxes.assign(axes.data, axes.data + static_cast<size_t>(axes.count) * 20);
}

// ---- static models ----

void R_InitStaticModelDrawInst(const float axis[3][3], gfx_static_model_draw_inst_t *draw, const XModel *model,
                               const float origin[3], float scale, float mins[3], float maxs[3], uint8_t flags) {
  std::memcpy(draw->origin, origin, sizeof(draw->origin));
  std::memcpy(draw->axis, axis, sizeof(draw->axis));
  draw->model = model;
  draw->scale = scale;
  // The bounds come back turned but still at the model's origin and size; the loop below scales
  // them first and then moves them, so the origin itself is not scaled.
  ModelBounds(model, axis, mins, maxs);
  for (int k = 0; k < 3; ++k) {
    mins[k] = mins[k] * scale + origin[k];
    maxs[k] = maxs[k] * scale + origin[k];
  }
  // At least 1, so a model reporting no LODs still reads entry 0 and not entry -1.
  const int lods = std::clamp<int>(model->numLods, 1, XMODEL_MAX_LODS);
  // The distance of the last, coarsest LOD is the one at which the model disappears. It grows with
  // the scale: 1000 at scale 2 gives 2000.
  draw->cullDist = model->lods[lods - 1].dist * scale;
  // A placeholder until R_PlaceStaticModels picks the probe.
  draw->reflectionProbeIndex = 0;
  draw->flags = flags;
}

namespace {
// "gndLt": four hex pairs a colour (R, G, B, A, stored B, G, R, A), a fifth the primary light.
int Vec4ForKeyHex(const char *value, uint8_t color[4], int *primaryLight) {
  unsigned bytes[5] = {0, 0, 0, 0, 0};
  int n = 0;
  const char *p = value;
  while (n < 5) {
    // Setting bit 0x20 folds upper case letters to lower case, so one range covers both.
    auto hex = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    // Testing p[0] first keeps the read inside the string: at the terminating zero the test fails
    // and p[1] is not looked at.
    if (!hex(p[0]) || !hex(p[1])) break;
    char pair[3] = {p[0], p[1], 0};
    bytes[n++] = static_cast<unsigned>(strtoul(pair, nullptr, 16));
    p += 2;
  }
  // Four pairs are the least that make a colour; a value with an odd digit after them is accepted,
  // as the odd digit is ignored.
  if (n < 4) Com_Error(ERR_DROP, "\x15R_Vec4ForKeyHex: invalid value\n");
  // Red and blue change places on the way in: "FF8040C0" is stored as 40, 80, FF, C0.
  color[0] = static_cast<uint8_t>(bytes[2]);
  color[1] = static_cast<uint8_t>(bytes[1]);
  color[2] = static_cast<uint8_t>(bytes[0]);
  color[3] = static_cast<uint8_t>(bytes[3]);
  // With four pairs the caller's light stays untouched, and the returned count tells the caller
  // which form it was.
  if (n == 5) *primaryLight = static_cast<int>(bytes[4]);
  return n;
}
}  // namespace

// Needs the world's primary lights, their lists, the sun's light index and the light grid in
// place, because each model is given its primary light here. The string is parsed twice: once to
// count the models, once to fill the arrays.
void R_LoadEntities(gfx_world_t *world, const std::string &entities) {
  Com_BeginParseSession("R_LoadEntities");
  struct session_end_t {
    ~session_end_t() { Com_EndParseSession(); }
  } end;
  spawn_vars_t vars;
  size_t count = 0;
  const char *text = entities.c_str();
  while (ParseEntityBlock(&text, &vars))
    if (!I_stricmp(vars[0].second.c_str(), "misc_model")) ++count;
  // Sized once up front, so the references to `draw` and `inst` taken below stay valid and both
  // arrays share the same index.
  world->staticModelDrawInsts.assign(count, gfx_static_model_draw_inst_t{});
  world->staticModelInsts.assign(count, gfx_static_model_inst_t{});
  text = entities.c_str();
  size_t index = 0;
  while (ParseEntityBlock(&text, &vars)) {
    if (I_stricmp(vars[0].second.c_str(), "misc_model")) continue;
    gfx_static_model_draw_inst_t &draw = world->staticModelDrawInsts[index];
    gfx_static_model_inst_t &inst = world->staticModelInsts[index];
    ++index;
    // The model and where it stands.
    const char *originText = SpawnValue(vars, "origin");
    if (!originText) Com_Error(ERR_DROP, "\x15R_CheckValidStaticModel: no origin specified");
    float origin[3];
    ParseVec3(originText, origin);
    const char *modelText = SpawnValue(vars, "model");
    if (!modelText)
      Com_Error(ERR_DROP, "\x15R_CheckValidStaticModel: no model specified in misc_model at (%.0f %.0f %.0f)",
                origin[0], origin[1], origin[2]);
    std::string modelName = modelText;
    // Drops a leading "xmodel/" or "xmodel\" in any case, so "xmodel/crate" is registered as
    // "crate".
    if (modelName.size() > 6 && !I_strnicmp(modelName.c_str(), "xmodel", 6) &&
        (modelName[6] == '/' || modelName[6] == '\\'))
      modelName = modelName.substr(7);
    XModel *model = R_RegisterModel(modelName.c_str());
    if (!UsableModel(model)) {
      Com_PrintError(CON_CHANNEL_GFX, "bad static model '%s' at (%.0f %.0f %.0f)\n", modelName.c_str(), origin[0],
                     origin[1], origin[2]);
      // A bad model is replaced and not skipped, which keeps the number of filled entries equal to
      // the count of the first pass.
      model = R_RegisterModel("default_static_model");
      if (!UsableModel(model))
        Com_Error(ERR_DROP, "\x15R_CheckValidStaticModel: could not find xmodel 'default_static_model'");
    }
    float angles[3] = {0, 0, 0};
    const char *angle = SpawnValue(vars, "angle");
    // A nonzero "angle" sets only the yaw and wins over "angles"; an "angle" of 0 counts as not
    // given, so "angles" is used then.
    if (angle && ParseFloat(angle) != 0.0f) angles[1] = ParseFloat(angle);
    else if (const char *a = SpawnValue(vars, "angles")) ParseVec3(a, angles);
    float axis[3][3];
    AnglesToAxis(angles, axis);
    const char *scaleText = SpawnValue(vars, "modelscale");
    const float scale = scaleText ? ParseFloat(scaleText) : 1.0f;
    const char *spawnflags = SpawnValue(vars, "spawnflags");
    // Only bit 2 of the map's spawnflags matters, and it becomes bit 1 of the instance. The next
    // line adds the upper four bits of the model's flags: spawnflags 2 on a model with flags 0x13
    // gives 0x11.
    uint8_t flags = spawnflags && (atoi(spawnflags) & 0xFF & 2) ? 1 : 0;
    flags |= model->flags & 0xF0;
    R_InitStaticModelDrawInst(axis, &draw, model, origin, scale, inst.mins, inst.maxs, flags);

    // Ground lighting and the primary light.
    const char *gndLt = SpawnValue(vars, "gndLt");
    int primaryLight = world->sunPrimaryLightIndex;
    int pairs = Vec4ForKeyHex(gndLt ? gndLt : "FF00000000", inst.groundLighting, &primaryLight);
    if (pairs == 5) {
      // Up to map version 14 the stored light is one lower than the index used here: a fifth pair
      // of 03 means light 4 there, and light 3 in later versions.
      if (rwLoad.version <= 14) ++primaryLight;
    } else {
      primaryLight = world->sunPrimaryLightIndex;
    }
    const bool colour = inst.groundLighting[0] | inst.groundLighting[1] | inst.groundLighting[2] | inst.groundLighting[3];
    // The stored colour is used only if the model has flag 1 and the colour isn't all zero.
    // Otherwise the ground lighting is cleared and the light is worked out from the model's place.
    if (!(model->flags & 1) || !gndLt || !colour) {
      std::fill(inst.groundLighting, inst.groundLighting + 4, 0);
      // Must come after R_InitStaticModelDrawInst, which fills the bounds passed here.
      primaryLight = R_GetStaticModelPrimaryLight(*world, inst.mins, inst.maxs, model, axis, origin, scale);
      // Light 0 is the answer for no light. On a map with a sun the light grid is then asked at
      // the centre of the box, and only its answer 1 changes the result.
      if (primaryLight == 0 && world->sunPrimaryLightIndex) {
        const float centre[3] = {(inst.mins[0] + inst.maxs[0]) * 0.5f, (inst.mins[1] + inst.maxs[1]) * 0.5f,
                                 (inst.mins[2] + inst.maxs[2]) * 0.5f};
        primaryLight = R_GetLightGridPrimaryLight(centre, world->lightGrid) == 1 ? 1 : 0;
      }
    }
    // Checked before the index is used on `primaryLightLists`, and relied on later by
    // R_BuildPrimaryLightLists, which doesn't check again.
    if (primaryLight < 0 || primaryLight >= world->primaryLightCount)
      R_BadWorldLump(RL_ENTITIES, "misc_model at (%.0f %.0f %.0f) names primary light %i of %i", origin[0], origin[1],
                     origin[2], primaryLight, world->primaryLightCount);
    draw.primaryLightIndex = static_cast<uint8_t>(primaryLight);
    ++world->primaryLightLists[primaryLight].staticModelCount;
  }
}

// ---- placement into the cells ----

namespace {
// A tree node that owns its children, so that nodes can be added anywhere while models are placed.
// FromTree builds it from the flat tree, Insert and Subdivide change it, and Compact writes it
// back.
struct smodel_node_t {
  float mins[3] = {}, maxs[3] = {};
  uint16_t surfaceCount = 0, startSurface = 0;
  std::vector<uint16_t> models;
  std::vector<smodel_node_t> children;
};

// Touching edges count as inside, so a box equal to the outer one is contained.
bool Contains(const float omins[3], const float omaxs[3], const float mins[3], const float maxs[3]) {
  for (int k = 0; k < 3; ++k)
    if (mins[k] < omins[k] || maxs[k] > omaxs[k]) return false;
  return true;
}

void Grow(float omins[3], float omaxs[3], const float mins[3], const float maxs[3]) {
  for (int k = 0; k < 3; ++k) {
    omins[k] = std::min(omins[k], mins[k]);
    omaxs[k] = std::max(omaxs[k], maxs[k]);
  }
}

// Copies boxes, surfaces and structure but not the model lists, which start empty and are filled
// by Insert. A child's place is its parent's index plus `childrenOffset`, plus its number among
// the children.
smodel_node_t FromTree(const std::vector<gfx_aabb_tree_t> &tree, size_t index, int depth) {
  const gfx_aabb_tree_t &n = tree[index];
  smodel_node_t out;
  std::memcpy(out.mins, n.mins, sizeof(out.mins));
  std::memcpy(out.maxs, n.maxs, sizeof(out.maxs));
  out.surfaceCount = n.surfaceCount;
  out.startSurface = n.startSurface;
  // The cell trees were built by the load's own bounded walk.
  if (depth < 512)
    for (int c = 0; c < n.childCount; ++c) out.children.push_back(FromTree(tree, index + n.childrenOffset + c, depth + 1));
  return out;
}

// Walks from the root to a leaf and notes the model in every node on the way, so a node's list
// covers everything placed below it. Each step takes the first child that holds the box, else the
// first child without surfaces, else a new child.
void Insert(smodel_node_t *node, uint16_t model, const float mins[3], const float maxs[3]) {
  for (;;) {
    node->models.push_back(model);
    if (node->children.empty()) return;
    smodel_node_t *next = nullptr;
    for (smodel_node_t &c : node->children)
      if (Contains(c.mins, c.maxs, mins, maxs)) {
        next = &c;
        break;
      }
    if (!next)
      for (smodel_node_t &c : node->children)
        if (!c.surfaceCount) {
          // Only children without surfaces are stretched, so nodes that carry surfaces keep the
          // box they were loaded with.
          Grow(c.mins, c.maxs, mins, maxs);
          next = &c;
          break;
        }
    if (!next) {
      smodel_node_t child;
      std::memcpy(child.mins, mins, sizeof(child.mins));
      std::memcpy(child.maxs, maxs, sizeof(child.maxs));
      node->children.push_back(std::move(child));
      // Taken after the push, because adding to the vector can move the children already in it.
      next = &node->children.back();
    }
    node = next;
  }
}

// Sorts the model lists of the whole tree and splits leaves holding eight or more models. Example:
// ten models, of which three lie in the first quadrant, one in the second, four in the last and
// two across a middle line. That makes children of three and four, and a last child with the
// remaining three.
void Subdivide(smodel_node_t *node, const gfx_world_t &world, int depth) {
  std::sort(node->models.begin(), node->models.end());
  for (smodel_node_t &c : node->children) Subdivide(&c, world, depth + 1);
  // Nodes that already have children are not split themselves; their leaves were handled by the
  // calls just above.
  if (!node->children.empty() || depth >= kMaxSubdivideDepth) return;
  for (int pass = 0; pass < kMaxSubdivideDepth; ++pass) {
    if (node->models.empty()) return;
    float mins[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, maxs[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint16_t m : node->models) Grow(mins, maxs, world.staticModelInsts[m].mins, world.staticModelInsts[m].maxs);
    // A node without surfaces shrinks or grows to fit its models exactly; one with surfaces keeps
    // its own box.
    if (!node->surfaceCount) std::memcpy(node->mins, mins, sizeof(mins)), std::memcpy(node->maxs, maxs, sizeof(maxs));
    if (node->models.size() < 8) return;
    // The split is in x and y only; each quadrant keeps the full height.
    const float mid[2] = {(mins[0] + maxs[0]) * 0.5f, (mins[1] + maxs[1]) * 0.5f};
    std::vector<uint16_t> rest = node->models;
    std::vector<std::vector<uint16_t>> quadrants;
    for (int q = 0; q < 4; ++q) {
      const float qmins[3] = {q & 1 ? mid[0] : mins[0], q & 2 ? mid[1] : mins[1], mins[2]};
      const float qmaxs[3] = {q & 1 ? maxs[0] : mid[0], q & 2 ? maxs[1] : mid[1], maxs[2]};
      std::vector<uint16_t> inside, outside;
      for (uint16_t m : rest)
        (Contains(qmins, qmaxs, world.staticModelInsts[m].mins, world.staticModelInsts[m].maxs) ? inside : outside)
            .push_back(m);
      // A single model isn't worth a child. It stays in `rest`, which is replaced only when a
      // quadrant is accepted, so no model is lost or listed twice.
      if (inside.size() < 2) continue;
      quadrants.push_back(std::move(inside));
      rest = std::move(outside);
    }
    // No quadrant took two models, for example when all of them cross the middle, so the node
    // stays a leaf.
    if (quadrants.empty()) return;
    if (node->surfaceCount) {
      // The node is about to become a parent, so its surfaces move into a first child that keeps
      // the old box, and the node's own surface range is emptied.
      smodel_node_t surfaces;
      std::memcpy(surfaces.mins, node->mins, sizeof(surfaces.mins));
      std::memcpy(surfaces.maxs, node->maxs, sizeof(surfaces.maxs));
      surfaces.surfaceCount = node->surfaceCount;
      surfaces.startSurface = node->startSurface;
      node->children.push_back(std::move(surfaces));
      node->surfaceCount = 0;
      node->startSurface = 0;
    }
    for (std::vector<uint16_t> &q : quadrants) {
      smodel_node_t child;
      child.models = std::move(q);
      child.surfaceCount = 0;
      node->children.push_back(std::move(child));
      Subdivide(&node->children.back(), world, depth + 1);
    }
    if (rest.empty()) return;
    smodel_node_t last;
    last.models = std::move(rest);
    node->children.push_back(std::move(last));
    // The rest is processed again from its bounds.
    node = &node->children.back();
    std::sort(node->models.begin(), node->models.end());
  }
}

// Writes the nested tree as one flat array with the children of a node side by side. It uses its
// own stack instead of recursion.
void Compact(const smodel_node_t &root, std::vector<gfx_aabb_tree_t> *out) {
  struct item_t {
    const smodel_node_t *node;
    size_t slot;
  };
  out->assign(1, gfx_aabb_tree_t{});
  std::vector<item_t> pending{{&root, 0}};
  while (!pending.empty()) {
    const item_t item = pending.back();
    pending.pop_back();
    const smodel_node_t &s = *item.node;
    gfx_aabb_tree_t &n = (*out)[item.slot];
    std::memcpy(n.mins, s.mins, sizeof(n.mins));
    std::memcpy(n.maxs, s.maxs, sizeof(n.maxs));
    n.childCount = static_cast<uint16_t>(std::min<size_t>(s.children.size(), 0xFFFF));
    n.surfaceCount = s.surfaceCount;
    n.startSurface = s.startSurface;
    n.staticModelCount = static_cast<uint16_t>(std::min<size_t>(s.models.size(), 0xFFFF));
    n.staticModelIndexes.assign(s.models.begin(), s.models.begin() + n.staticModelCount);
    if (!n.childCount) continue;
    const size_t first = out->size();
    (*out)[item.slot].childrenOffset = static_cast<int32_t>(first - item.slot);
    // Resizing may move the array, so `n` must not be used after this line.
    out->resize(first + n.childCount);
    // Pushed last to first, so that the first child is popped next and its own children are laid
    // out first.
    for (int c = static_cast<int>(s.children.size()) - 1; c >= 0; --c)
      if (c < 0xFFFF) pending.push_back({&s.children[c], first + static_cast<size_t>(c)});
  }
}

// The words the models' walks through the cell tree may read in all: a box across the map reads the
// whole tree, and a map's many such models over a big tree held the load for minutes.
constexpr size_t kMaxCellTreeSteps = size_t{1} << 28;

// Every cell the box reaches through the cell tree, in the order first reached; `found` marks the
// cells listed (a search of the list for each leaf grew with the leaves times the cells of a box
// across a map of many cells).
void CellsForBox(const gfx_world_t &world, size_t at, const float mins[3], const float maxs[3], int depth,
                 std::vector<int> *cells, std::vector<uint8_t> *found, size_t *steps) {
  const std::vector<uint16_t> &tree = world.cellTree;
  const int cellCount = static_cast<int>(world.cells.size());
  while (at < tree.size()) {
    if (++*steps > kMaxCellTreeSteps)
      R_BadWorldLump(RL_ENTITIES, "the static models reach more than %zu nodes of the cell tree", kMaxCellTreeSteps);
    const int word = tree[at];
    // Words up to the cell count are leaves: 0 is no cell and k is cell k - 1. Larger words are
    // nodes. With 10 cells, word 10 is cell 9 and word 11 is the node of plane 0.
    if (word < cellCount + 1) {
      if (word > 0 && !(*found)[static_cast<size_t>(word - 1)]) {
        (*found)[static_cast<size_t>(word - 1)] = 1;
        cells->push_back(word - 1);
      }
      return;
    }
    if (depth > 256 || at + 1 >= tree.size()) return;
    const cplane_t &p = world.planes[word - cellCount - 1];
    const int side = BoxPlaneSide(mins, maxs, &p);
    // The word after a node's first one is the distance to its back side; the front side follows
    // directly, two words on.
    const size_t back = at + tree[at + 1];
    // A box on both sides recurses into the back and goes on with the front in this loop.
    // Requiring `back` to lie ahead keeps a zero distance from looping forever.
    if (side == 3 && back > at) CellsForBox(world, back, mins, maxs, depth + 1, cells, found, steps);
    if (side == 2) {
      if (back <= at) return;
      at = back;
    } else {
      at += 2;
    }
    ++depth;
  }
}
}  // namespace

// Has to run after R_LoadEntities and before R_BuildPrimaryLightLists, since it reorders the
// instances. It replaces every cell's tree, having copied the old ones first.
void R_PlaceStaticModels(gfx_world_t *world) {
  // Each model's probe: the nearest probe of the cell holding its centre.
  for (size_t i = 0; i < world->staticModelDrawInsts.size(); ++i) {
    const gfx_static_model_inst_t &inst = world->staticModelInsts[i];
    const float centre[3] = {(inst.mins[0] + inst.maxs[0]) * 0.5f, (inst.mins[1] + inst.maxs[1]) * 0.5f,
                             (inst.mins[2] + inst.maxs[2]) * 0.5f};
    const int cell = R_CellForPointInWorld(*world, centre);
    uint8_t best = 0;
    float bestDist = FLT_MAX;
    auto consider = [&](uint8_t probe) {
      if (probe >= world->reflectionProbes.size()) return;
      const float *o = world->reflectionProbes[probe].origin;
      const float d = (o[0] - centre[0]) * (o[0] - centre[0]) + (o[1] - centre[1]) * (o[1] - centre[1]) +
                      (o[2] - centre[2]) * (o[2] - centre[2]);
      // The strict comparison lets the first of two equally near probes win; with no probe to
      // consider the index stays 0.
      if (d < bestDist) bestDist = d, best = probe;
    };
    if (cell >= 0) {
      for (uint8_t probe : world->cells[cell].reflectionProbes) consider(probe);
    } else {
      // A centre outside every cell is measured against all probes of the map except number 0.
      for (size_t p = 1; p < world->reflectionProbes.size(); ++p) consider(static_cast<uint8_t>(p));
    }
    world->staticModelDrawInsts[i].reflectionProbeIndex = best;
  }
  // Sorted by primary light type, light, model and probe.
  std::vector<size_t> order(world->staticModelDrawInsts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto lightType = [&](int light) {
    return light < static_cast<int>(world->primaryLights.size()) ? world->primaryLights[light].type : 0;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const gfx_static_model_draw_inst_t &x = world->staticModelDrawInsts[a], &y = world->staticModelDrawInsts[b];
    // Models are compared by address. This brings equal ones together, but which model comes first
    // can differ between runs.
    return std::make_tuple(lightType(x.primaryLightIndex), x.primaryLightIndex, x.model, x.reflectionProbeIndex) <
           std::make_tuple(lightType(y.primaryLightIndex), y.primaryLightIndex, y.model, y.reflectionProbeIndex);
  });
  std::vector<gfx_static_model_draw_inst_t> draws;
  std::vector<gfx_static_model_inst_t> insts;
  for (size_t i : order) draws.push_back(world->staticModelDrawInsts[i]), insts.push_back(world->staticModelInsts[i]);
  world->staticModelDrawInsts = std::move(draws);
  world->staticModelInsts = std::move(insts);
  // The trees and the light lists store 16-bit indexes, so this has to be checked before the first
  // index is written.
  if (world->staticModelDrawInsts.size() > 0xFFFF)
    R_BadWorldLump(RL_ENTITIES, "%zu static models, more than 65535", world->staticModelDrawInsts.size());

  std::vector<smodel_node_t> roots;
  for (const gfx_world_cell_t &cell : world->cells) roots.push_back(FromTree(cell.aabbTree, 0, 0));
  // Shared by all models and cleared after each one only for the cells it listed, so the clearing
  // costs no more than the cells reached. `steps` in contrast is never reset and limits the load
  // as a whole.
  std::vector<uint8_t> found(world->cells.size(), 0);
  size_t steps = 0;
  for (size_t i = 0; i < world->staticModelInsts.size(); ++i) {
    const gfx_static_model_inst_t &inst = world->staticModelInsts[i];
    std::vector<int> cells;
    CellsForBox(*world, 0, inst.mins, inst.maxs, 0, &cells, &found, &steps);
    for (int c : cells) found[static_cast<size_t>(c)] = 0;
    for (int c : cells) {
      smodel_node_t &root = roots[c];
      if (!root.models.empty() && root.models.back() == i) continue;
      // A model reaching several cells is entered in the tree of each of them.
      Insert(&root, static_cast<uint16_t>(i), inst.mins, inst.maxs);
    }
  }
  for (size_t c = 0; c < roots.size(); ++c) {
    Subdivide(&roots[c], *world, 0);
    Compact(roots[c], &world->cells[c].aabbTree);
    world->cells[c].aabbTreeCount = static_cast<int32_t>(world->cells[c].aabbTree.size());
  }
}

void R_BuildPrimaryLightLists(gfx_world_t *world) {
  // The shadow-caster lists come from the surface keys (R_RelinkWorldShadowCasters); the static
  // models join the list of their light.
  for (gfx_primary_light_list_t &list : world->primaryLightLists) {
    list.staticModels.clear();
    list.staticModelCount = 0;
  }
  for (size_t i = 0; i < world->staticModelDrawInsts.size(); ++i) {
    // The index stored here is the place after sorting. The count kept by R_LoadEntities was reset
    // above and is built up again, so it matches the list's length.
    gfx_primary_light_list_t &list = world->primaryLightLists[world->staticModelDrawInsts[i].primaryLightIndex];
    list.staticModels.push_back(static_cast<uint16_t>(i));
    ++list.staticModelCount;
  }
}
