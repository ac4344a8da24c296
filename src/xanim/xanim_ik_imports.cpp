// What inverse kinematics reads of the game that animated models answer themselves: the side of an
// instance, the ground under a foot (the trace through the side's world, xanim_hooks) and the
// terrain dvars. The rest of the imports the host answers (host/host_ik_imports.cpp).
#include "collision/collision_public.h"
#include "xanim/xanim_ik.h"

namespace {
constexpr int kContentsGround = 0x810011;
}  // namespace

bool IKImport_IsServerSide(const DObj *obj) { return (obj->flags & DOBJ_FLAG_SERVER) || obj->localClientNum < 0; }

bool IKImport_TraceGround(const ik_state_t *state, const float *start, const float *end, float halfSize,
                          float *hitPoint) {
  const float mins[3] = {-halfSize, -halfSize, -halfSize}, maxs[3] = {halfSize, halfSize, halfSize};
  trace_t trace{};
  trace.fraction = 1;
  xanim_hooks.ikTraceWorldBox(state->serverSide, state->entityNum, &trace, start, end, mins, maxs, kContentsGround);
  if (!(trace.fraction < 1) && !trace.startsolid) return false;
  for (int k = 0; k < 3; ++k) hitPoint[k] = start[k] + (end[k] - start[k]) * trace.fraction;
  return true;
}

bool IKImport_TerrainEnabled(int entityNum) {
  const dvar_t *dvar = entityNum < 64 ? ik_dvars.enablePlayerTerrain : ik_dvars.enableAiTerrain;
  return dvar && dvar->current.enabled;
}
