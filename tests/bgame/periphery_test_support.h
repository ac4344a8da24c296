#pragma once
// The start of the periphery's tests: the shared rules' dvars registered with cheats on, and the
// dvars a test changes put back first (earlier tests of the binary may have changed them).
#include <initializer_list>

#include "bgame/bgame_public.h"
#include "fixtures/sound_buses.h"
#include "sound/sound_public.h"

namespace periphery {

inline void ResetDvar(const dvar_t *d) {
  if (d) Dvar_SetVariant(const_cast<dvar_t *>(d), d->reset, DVAR_SOURCE_INTERNAL);
}

// The rules' dvars with the given sound buses (their shock volume dvars too when there are any).
inline void StartRules(std::initializer_list<const dvar_t *const *> changed, const char *const *buses = nullptr,
                       int busCount = 0) {
  Sys_InitMainThread();
  Dvar_Init();
  if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  vkfixture::LoadSoundBuses(buses, busCount);
  BG_RegisterDvars();
  if (busCount) BG_RegisterShockVolumeDvars();
  Dvar_SetBool(sv_cheats, true);
  for (const dvar_t *const *handle : changed) ResetDvar(*handle);
}

}  // namespace periphery
