// Least form of the client game's spawn of its map's own entities: it collects the undertow volumes
// that prediction's water move tests and the occlusion overrides its sight traces skip. The
// client-side entities come with the client scripts.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cgame/cg_entities.h"
#include "collision/collision_public.h"

namespace {

// "*N" names brush model N; anything else names no brush model.
bool BrushModelNumber(const char *text, uint16_t *out) {
  if (text[0] != '*' || text[1] < '0' || text[1] > '9') return false;
  char *end;
  const long number = strtol(text + 1, &end, 10);
  if (*end || number > 0xffff) return false;
  *out = static_cast<uint16_t>(number);
  return true;
}

void CG_CallSpawn(const spawn_var_t *spawnVar) {
  const char *classname;
  G_GetSpawnVarString(spawnVar, "classname", "", &classname);
  if (!strcmp(classname, "occlusion_override")) {
    // At most 32 are kept; further ones are ignored.
    if (cg_occlusionVolumes.size() >= CG_MAX_OCCLUSION_CROSSINGS) return;
    const char *text;
    vec3_t origin;
    G_GetSpawnVarString(spawnVar, "origin", "", &text);
    Com_ParseVec3(text, origin);
    G_GetSpawnVarString(spawnVar, "model", "", &text);
    uint16_t model;
    if (!BrushModelNumber(text, &model) || model >= cm.numSubmodels) return;
    cg_occlusion_volume_t v;
    CM_ModelBounds(model, v.mins, v.maxs);
    Vec3Add(v.mins, origin, v.mins);
    Vec3Add(v.maxs, origin, v.maxs);
    cg_occlusionVolumes.push_back(v);
    return;
  }
  if (strcmp(classname, "undertow_volume")) return;
  bg_undertow_volumes_t &set = bgUndertowVolumes[BG_SIDE_CLIENT];
  if (set.count >= MAX_UNDERTOW_VOLUMES) return;
  undertow_volume_t volume = {};
  const char *text;
  G_GetSpawnVarString(spawnVar, "origin", "", &text);
  Com_ParseVec3(text, volume.origin);
  G_GetSpawnVarString(spawnVar, "model", "", &text);
  // Without a brush model there is nothing to test a point against.
  if (!BrushModelNumber(text, &volume.brushModel)) return;
  set.volumes[set.count++] = volume;
}

}  // namespace

void CG_SpawnClientSideEntities(int) {
  bgUndertowVolumes[BG_SIDE_CLIENT].count = 0;
  cg_occlusionVolumes.clear();
  if (!cm.mapEnts || !cm.mapEnts->entityString) return;
  spawnVarParsePosition.start = cm.mapEnts->entityString;
  spawnVarParsePosition.current = cm.mapEnts->entityString;
  auto spawnVar = std::make_unique<spawn_var_t>();
  // The first block is the world's: it spawns nothing here.
  if (G_ParseSpawnVars(spawnVar.get()))
    while (G_ParseSpawnVars(spawnVar.get())) CG_CallSpawn(spawnVar.get());
  spawnVarParsePosition.current = spawnVarParsePosition.start;
}
