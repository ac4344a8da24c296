// Arbitrary entity texts as the loaded map's: the client game reads every block, spawns its
// client-side entities by class name (fields, models, targetnames, destructible names) and keeps
// its occlusion and undertow volumes, then reads the blocks again as the structs' pass does, each
// key converted to a struct field. A malformed text ends in a drop error, nothing else.
#include <cstring>
#include <memory>
#include <string>

#include "cg_fuzz_support.h"
#include "cgame/cg_script.h"
#include "fixtures/fuzz_guard.h"

namespace {

constexpr scr_instance_t kClient = SCRIPTINSTANCE_CLIENT;

// A fresh client instance with its root objects, as at a level start.
inline void FreshClientInstance() {
  Scr_ShutdownInstanceVariables(SCRIPTINSTANCE_CLIENT);
  Scr_InitStrings(SCRIPTINSTANCE_CLIENT);
  Scr_InitVariables(SCRIPTINSTANCE_CLIENT);
  Scr_ResetInstance(SCRIPTINSTANCE_CLIENT);
  Scr_AllocRootObjects(SCRIPTINSTANCE_CLIENT);
}

void ResetPool() {
  for (client_side_entity_t &record : cg_clientSideEntities[0]) record = client_side_entity_t{};
  memset(cg_clientSideEntityInUse, 0, sizeof(cg_clientSideEntityInUse));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vkfixture::InitFuzzedClientGameOnce();
  static bool once = [] {
    Scr_InitStringPools(kClient);
    return true;
  }();
  (void)once;
  FreshClientInstance();
  ResetPool();
  std::string text(reinterpret_cast<const char *>(data), size);
  col_map_ents_t record{};
  record.name = "fuzz";
  record.entityString = text.data();
  record.numEntityChars = static_cast<int>(text.size() + 1);
  col_map_ents_t *saved = cm.mapEnts;
  cm.mapEnts = &record;
  FuzzGuarded([] { CG_SpawnClientSideEntities(0); });
  // The structs' reading of the same blocks: each pair becomes a field of a struct when declared.
  FuzzGuarded([] {
    spawnVarParsePosition.start = spawnVarParsePosition.current = cm.mapEnts->entityString;
    auto spawnVar = std::make_unique<spawn_var_t>();
    while (G_ParseSpawnVars(spawnVar.get())) {
      const unsigned int object = Scr_AllocStruct(kClient);
      for (int i = 0; i < spawnVar->numSpawnVars; ++i)
        if (const unsigned int field = CScr_ParseStructField(spawnVar->spawnVars[i][0], spawnVar->spawnVars[i][1]))
          Scr_SetObjectField(object, field, kClient);
      Scr_RemoveRefToObject(kClient, object);
    }
  });
  CG_FreeClientSideEntities(0);
  cm.mapEnts = saved;
  ResetPool();
  return 0;
}
