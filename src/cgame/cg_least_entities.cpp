// The world box trace of the client game (the client row's slot 0 until client entities are traced).
#include "cgame/cgame_public.h"
#include "collision/collision_public.h"

centity_t *CG_GetClientEntity(int localClientNum, int entityNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || entityNum < 0 || entityNum >= CG_MAX_ENTITIES)
    return nullptr;
  return &cg_entitiesArray[localClientNum][entityNum];
}

void CG_TraceWorldBox(trace_t *results, const float *start, const float *end, const float *mins, const float *maxs,
                      int contentMask) {
  *results = trace_t{};
  results->fraction = 1;
  CM_BoxTrace(results, start, end, mins, maxs, CLIPHANDLE_WORLD, contentMask);
  if (results->fraction < 1) {
    results->hitType = TRACE_HITTYPE_ENTITY;
    results->hitId = ENTITYNUM_WORLD;
  }
}
