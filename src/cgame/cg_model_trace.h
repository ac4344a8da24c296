// A segment traced against one client entity's model collision (the flames' entity test).
#pragma once

#include "cgame/cg_entities.h"

struct cg_model_trace_t {
  int localClientNum;
  vec3_t start;
  vec3_t end;
  int contentMask;
};

// Traces the segment against the collision surfaces of the entity's models, posed as the entity is
// drawn. A hit before the result's fraction lowers it and names the entity (hit type entity, id the
// number, the hit part and normal); anything else leaves the result as it was. An entity without a
// model instance, whose models have no collision surfaces, or whose model contents miss the mask is
// not hit. True when the fraction was lowered.
bool CG_TraceEntityModel(int entityNum, const cg_model_trace_t *setup, trace_t *results);
