#pragma once
// The server's client slots for in-process tests: the core and the server started, every slot
// empty, the server time well past zero, no map. A case's slots go with it (EmptyServerSlots): with
// no server running, the shutdown leaves them, and a later map start keeps the clients it finds.
#include <cstring>

#include "fixtures/spine_test_support.h"
#include "server/server.h"

inline void StartServerWithEmptySlots(int maxClients) {
  Sys_InitMainThread();
  SpineTestFreshCommandsAndDvars();
  SV_Init();
  Dvar_SetInt(sv_maxclients, maxClients);
  for (sv_client_t &c : svs.clients) memset(static_cast<void *>(&c), 0, sizeof(c));
  svs.time = 100000;
  sv.state = SS_DEAD;
}

// What the server's shutdown clears, for slots a case set by hand (their channels may point into
// the case's own buffers).
inline void EmptyServerSlots() { memset(static_cast<void *>(&svs), 0, sizeof(svs)); }
