// Fuzz target: any byte string as a script program, run as a thread from its first byte. Bad byte
// code must end as a script error (an engine error that drops the level), never as a crash, a
// stray read or a hang beyond the watchdog.
#include <cstdint>
#include <cstring>

#include "script/scr_local.h"
#include "script/script_public.h"
#include "universal/com_error.h"
#include "universal/universal_public.h"

namespace {
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

void IntFunction() { Scr_PushInt(kInst, Scr_GetInt(kInst, 0) + 1); }
void EntityMethod(scr_entref_t ref) { Scr_PushInt(kInst, ref.entnum); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Sys_InitMainThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  Scr_InitStrings(kInst);
  Scr_InitVariables(kInst);
  scr_instance_state_t &s = Scr_Inst(kInst);
  s.varsActive = false;
  s.gameId = 0;
  Scr_ResetInstance(kInst);
  Scr_AllocRootObjects(kInst);
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  Scr_AddRefToObject(kInst, Scr_GetEntityObjectId(1, kInst, CLASS_NUM_ENTITY, 0));
  Scr_ClearBuiltins(kInst);
  Scr_AddBuiltinFunction(kInst, IntFunction);
  Scr_AddBuiltinMethod(kInst, EntityMethod);
  Scr_SetProgram(kInst, data, (uint32_t)size);
  if (!size) return 0;
  try {
    RecoveryPoint point;
    Scr_FreeThread(kInst, Scr_ExecThread(kInst, 0, 0));
  } catch (const com_error_exception_t &) {
    Com_ResetErrorState();
  }
  return 0;
}
