// Fuzz target: any byte string as a script program, run as a thread from its first byte. Bad byte
// code must end as a script error (an engine error that drops the level), never as a crash, a
// stray read or a hang beyond the watchdog, and a run that ends without an engine error leaves the
// variable store whole.
#include <cstdint>
#include <cstring>

#include "scr_fuzz_instance.h"
#include "scr_fuzz_store_check.h"
#include "universal/universal_public.h"

using scr_fuzz::kInst;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Sys_InitMainThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  Scr_AddRefToObject(kInst, scr_fuzz::FreshInstance());
  Scr_SetProgram(kInst, data, (uint32_t)size);
  if (!size) return 0;
  try {
    RecoveryPoint point;
    Scr_FreeThread(kInst, Scr_ExecThread(kInst, 0, 0));
  } catch (const com_error_exception_t &) {
    // An engine error drops the level, whose scripts are freed whole: the store is not looked at.
    Com_ResetErrorState();
    return 0;
  }
  scr_fuzz::CheckStore(kInst);
  return 0;
}
