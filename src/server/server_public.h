#pragma once
// The server's face.
#include "bgame/bgame_public.h"

// The entity record the server archives for itself: the networked state and its link data.
struct archived_entity_t {
  entity_state_t s;
  int svFlags;
  int clientMask[2];
  vec3_t absmin;
  vec3_t absmax;
};
static_assert(sizeof(archived_entity_t) == 320);
