// The entity table directory and the entity type names.
#include <cstdio>

#include "bgame/bgame_public.h"
#include "delta/net_fields.h"

// Maps an entity type number to the field table that codes its records, and to a printable name.
// Both lookups accept numbers outside their range: the table lookup falls back to the event table,
// the name lookup formats a numbered event name.
#define NETF_LIST(table) \
  { table, static_cast<int>(ARRAY_COUNT(table)) }

// The position is the entity type, so the order is part of the wire format; types 0, 5, 10, 15 and
// 16 share the general table.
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
  // Negative types land on the last entry too: -1 and 35 both give 20.
  if (eType < 0 || eType >= ENTITY_TABLE_COUNT) eType = ENTITY_TABLE_COUNT - 1;
  return s_netFieldList[eType];
}

// An event name lives in one buffer per thread, so the next event lookup on that thread overwrites
// it.
const char *MSG_EntityTypeName(int eType) {
  if (eType >= 0 && eType < ENTITY_TYPE_COUNT) return bgEntityTypeNames[eType];
  // Event names belong to the game rules; the event number identifies it here.
  static thread_local char name[64];
  snprintf(name, sizeof(name), "Event %s (%i)", "", eType - ENTITY_TYPE_COUNT);
  return name;
}
