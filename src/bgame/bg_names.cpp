// Debug names of entity types, events and configstring ranges; the surface type of trace flags.
#include "bgame/bgame_public.h"

static_assert(BG_SURF_TYPE_COUNT == SURF_TYPE_LANDING_COUNT);

const char *BG_GetEntityTypeName(int eType) {
  if (eType >= 0 && eType < ENTITY_TYPE_COUNT) return bgEntityTypeNames[eType];
  const int event = eType - ET_FIRST_EVENT;
  // Past the event table (or negative) only the number can be named.
  if (eType < 0 || event >= EV_MAX_EVENTS) return va("Event (%i)", eType < 0 ? eType : event);
  return va("Event %s (%i)", bgEntityEventNames[event], event);
}

const char *BG_GetConfigStringRangeName(int index) {
  for (const bg_configstring_range_t *range = bgConfigStringRanges; range->count; ++range) {
    if (index >= range->first && index < range->first + range->count) return range->name;
  }
  return "UNKNOWN";
}

int BG_SurfaceTypeFromFlags(int surfaceFlags) {
  const int type = (surfaceFlags >> SURF_TYPE_SHIFT) & 31;
  return type < BG_SURF_TYPE_COUNT ? type : 0;
}
