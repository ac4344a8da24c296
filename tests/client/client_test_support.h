#pragma once
// Shared set-up of the client tests: the client's records and its dvars start from their defaults
// in every test, whatever an earlier test of the same process left behind.
#include <string>

#include "client/client.h"
#include "universal/universal_public.h"

inline void ResetClientRecords() {
  clientUIActives[0] = {};
  clients[0] = {};
  clientConnections[0] = {};
  cls = {};
  clVoice = {};
}

// After CL_InitOnce: every dvar of the client's table back to its default.
inline void ResetClientDvars() {
  for (int i = 0; i < CL_StartupDvarCount(); ++i) {
    const dvar_t *dvar = Dvar_FindVar(CL_StartupDvarName(i));
    if (!dvar) continue;
    const std::string reset = Dvar_DisplayableResetValue(dvar);
    Dvar_SetFromStringFromSource(dvar, reset.c_str(), DVAR_SOURCE_INTERNAL);
  }
  Dvar_RegisterString("com_playerProfile", "", DVAR_ROM, "Player profile");
  Dvar_SetFromStringFromSource(Dvar_FindVar("com_playerProfile"), "$$$", DVAR_SOURCE_INTERNAL);
}
