#pragma once
// The delta coding of entities, players and commands, and the field tables it walks.
#include "bgame/bgame_public.h"
#include "delta/delta.h"
#include "delta/net_fields.h"

// The entity record the server archives for itself: the networked state and its link data.
struct archived_entity_t {
  entity_state_t s;
  int svFlags;
  int clientMask[2];
  vec3_t absmin;
  vec3_t absmax;
};
static_assert(sizeof(archived_entity_t) == 320);

// What the player-state reader asks of the client above it; the host fills the table with
// constant entries (host/host_tables.cpp), so it works with or without start-up.
struct delta_hooks_t {
  // The newest predicted position at or before commandTime (CL_FindArchivedPrediction).
  bool (*findArchivedPrediction)(int commandTime, float *origin, float *velocity, float *viewangles, int *bobCycle,
                                 int *movementDir);
};
extern delta_hooks_t delta_hooks;
