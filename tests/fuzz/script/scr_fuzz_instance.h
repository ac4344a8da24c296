#pragma once
// Set-up shared by the script fuzz targets: a fresh server instance with entity 1 and the two
// built-ins that fuzzed byte code may call.
#include "../../script/scr_shared.h"
#include "script/scr_local.h"
#include "script/script_public.h"

namespace scr_fuzz {
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

inline void IntFunction() { Scr_PushInt(kInst, Scr_GetInt(kInst, 0) + 1); }
inline void EntityMethod(scr_entref_t ref) { Scr_PushInt(kInst, ref.entnum); }

// Returns entity 1's object; whether anything keeps a reference to it is the target's choice.
inline unsigned int FreshInstance() {
  ScrTestFreshInstance(kInst);
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  const unsigned int entity = Scr_GetEntityObjectId(1, kInst, CLASS_NUM_ENTITY, 0);
  Scr_ClearBuiltins(kInst);
  Scr_AddBuiltinFunction(kInst, IntFunction);
  Scr_AddBuiltinMethod(kInst, EntityMethod);
  return entity;
}
}  // namespace scr_fuzz
