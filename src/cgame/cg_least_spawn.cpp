// Least form of the client game's spawn of its map's own entities: it collects the undertow volumes
// that prediction's water move tests. The client-side entities and the occlusion overrides come
// with the client game.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cgame/cgame_public.h"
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
  if (!cm.mapEnts || !cm.mapEnts->entityString) return;
  spawnVarParsePosition.start = cm.mapEnts->entityString;
  spawnVarParsePosition.current = cm.mapEnts->entityString;
  auto spawnVar = std::make_unique<spawn_var_t>();
  // The first block is the world's: it spawns nothing here.
  if (G_ParseSpawnVars(spawnVar.get()))
    while (G_ParseSpawnVars(spawnVar.get())) CG_CallSpawn(spawnVar.get());
  spawnVarParsePosition.current = spawnVarParsePosition.start;
}
