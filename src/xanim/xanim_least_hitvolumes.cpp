// Least form of the hit volumes of server instances until skeletons are posed for traces: the
// instance's models are traced in their bind space through their collision surfaces and no bone
// takes part.
#include <cstring>

#include "collision/collision_public.h"
#include "xanim/xanim_public.h"

float DObjGetRadius(const DObj *obj) { return obj->radius; }

void DObjGetTraceBones(const DObj *, uint32_t *bones) { memset(bones, 0, 4 * sizeof(uint32_t)); }

void DObjGetTraceBonesRadius(const DObj *, int, uint32_t *bones) { memset(bones, 0, 4 * sizeof(uint32_t)); }

namespace {
void TraceModels(DObj *obj, const float *start, const float *end, int mask, DObjTrace_s *out) {
  for (int i = 0; i < obj->modelCount; ++i) {
    trace_t t = {};
    t.fraction = out->fraction;
    if (XModelTraceLine(start, end, obj->models[i], &t, mask) < 0 || t.fraction >= out->fraction) continue;
    out->fraction = t.fraction;
    out->surfaceFlags = t.surfaceFlags;
    Vec3Copy(t.normal, out->normal);
    out->modelIndex = static_cast<uint16_t>(i);
    out->partName = 0;
    out->partGroup = 0;
    out->boneIndex = 254;
  }
}
}  // namespace

void DObjTraceLine(DObj *obj, const float *start, const float *end, const uint8_t *, DObjTrace_s *trace) {
  TraceModels(obj, start, end, -1, trace);
}

void DObjTraceLineRadius(DObjTrace_s *trace, DObj *obj, const float *start, const float *end, int mask) {
  TraceModels(obj, start, end, mask, trace);
}
