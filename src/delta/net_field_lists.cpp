// The entity table directory and the entity type names.
#include <cstdio>

#include "delta/net_fields.h"

#define NETF_LIST(table) \
  { table, static_cast<int>(ARRAY_COUNT(table)) }

const net_field_list_t s_netFieldList[ENTITY_TABLE_COUNT] = {
    NETF_LIST(generalEntityFields),     NETF_LIST(playerEntityFields),     NETF_LIST(corpseEntityFields),
    NETF_LIST(itemEntityFields),        NETF_LIST(missileEntityFields),    NETF_LIST(generalEntityFields),
    NETF_LIST(scriptMoverEntityFields), NETF_LIST(soundBlendEntityFields), NETF_LIST(fxEntityFields),
    NETF_LIST(loopFxEntityFields),      NETF_LIST(generalEntityFields),    NETF_LIST(mg42EntityFields),
    NETF_LIST(helicopterEntityFields),  NETF_LIST(planeEntityFields),      NETF_LIST(vehicleEntityFields),
    NETF_LIST(generalEntityFields),     NETF_LIST(generalEntityFields),    NETF_LIST(actorEntityFields),
    NETF_LIST(actorEntityFields),       NETF_LIST(actorEntityFields),      NETF_LIST(eventEntityFields),
};

const net_field_list_t &MSG_GetEntityFieldList(int eType) {
  if (eType < 0 || eType >= ENTITY_TABLE_COUNT) eType = ENTITY_TABLE_COUNT - 1;
  return s_netFieldList[eType];
}

namespace {
const char *const kEntityTypeNames[20] = {
    "General",
    "Player",
    "Corpse",
    "Item",
    "Missle",
    "Invisible entity",
    "Scriptmover",
    "Sound blend",
    "FX",
    "Loop FX",
    "Primary Light",
    "MG42",
    "Helicopter",
    "Plane",
    "Vehicle",
    "Vehicle collmap",
    "Vehicle corpse",
    "Actor",
    "Actor spawner",
    "Actor corpse",
};
}  // namespace

const char *MSG_EntityTypeName(int eType) {
  if (eType >= 0 && eType < 20) return kEntityTypeNames[eType];
  // Event names belong to the game rules; the event number identifies it here.
  static thread_local char name[64];
  snprintf(name, sizeof(name), "Event %s (%i)", "", eType - 20);
  return name;
}
