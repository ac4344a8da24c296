// Traces for game code through the server's linked world, and the operations of the server's
// world-access row that read game entities.
#include <cstring>

#include "game/game_public.h"
#include "server/server_public.h"

namespace {

// Passed as both mins and maxs, it shrinks the traced box to a point, so the box traces below run
// as line traces.
const vec3_t kZero = {0, 0, 0};

}  // namespace

void G_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
             int passEntityNum, int contentMask, int locational, int staticModels) {
  trace_skip_params_t skip;
  SV_SetupTraceSkipParams(&skip, passEntityNum);
  SV_Trace(results, start, mins, maxs, end, &skip, contentMask, locational, nullptr, staticModels);
}

// Tests against the caller's `items` as well; locational hits and static models are switched off
// on this path.
void G_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
             int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount) {
  trace_skip_params_t skip;
  SV_SetupTraceSkipParams(&skip, passEntityNum);
  SV_Trace(results, start, mins, maxs, end, &skip, contentMask, 0, nullptr, 0, items, itemCount);
}

void G_PointTrace(trace_t *results, const float *start, const float *end, int passEntityNum, int contentMask,
                  int staticModels) {
  G_Trace(results, start, kZero, kZero, end, passEntityNum, contentMask, 0, staticModels);
}

void G_LocationalTrace(trace_t *results, const float *start, const float *end, int passEntityNum, int contentMask,
                       int staticModels) {
  G_Trace(results, start, kZero, kZero, end, passEntityNum, contentMask, 1, staticModels);
}

bool G_SightTrace(const float *start, const float *end, int passEntityNum1, int passEntityNum2, int contentMask) {
  return SV_SightTrace(start, end, kZero, kZero, passEntityNum1, passEntityNum2, contentMask, 0, 1) != 0;
}

// The range test comes before the array access. On false `origin` is left unwritten, so the caller
// must not read it.
bool G_GetEntityOrigin(int entityNum, float *origin) {
  if (entityNum < 0 || entityNum >= GENTITY_COUNT || !g_entities[entityNum].inuse) return false;
  Vec3Copy(g_entities[entityNum].currentOrigin, origin);
  return true;
}

// Both numbers are range-checked before either entity is touched. The axis is written after the
// link has succeeded, because `tagInfo` is relied on from then on.
bool G_LinkToEntityTag(int entityNum, int parentNum, uint16_t tagName, const float *angles) {
  if (entityNum < 0 || entityNum >= GENTITY_COUNT || parentNum < 0 || parentNum >= GENTITY_COUNT) return false;
  gentity *ent = &g_entities[entityNum];
  if (!G_EntLinkTo(ent, &g_entities[parentNum], tagName)) return false;
  AnglesToAxis(angles, ent->tagInfo->axis);
  // Row 3 is the offset from the tag; zero puts the entity on the tag itself, turned by `angles`.
  Vec3Clear(ent->tagInfo->axis[3]);
  return true;
}

// A number outside the entity array also counts as no client: -1 gives true without an array read.
bool G_IsNotClientEntity(int entityNum) {
  return entityNum < 0 || entityNum >= GENTITY_COUNT || !g_entities[entityNum].client;
}
