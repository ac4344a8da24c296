// Value tests, dvars from script and the level time: isstring, isalive, getdvar, getdvarfloat,
// setdvar, gettime and the developers' getentbynum.
#include <cstdlib>

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr unsigned int kDvarValueSize = 1024;

bool HasFirstParam() {
  if (Scr_GetNumParam(kInst) >= 1) return true;
  Scr_ErrorF(kInst, false, "parameter %d does not exist", 1);
  return false;
}

// The dvar's current value as text, null without the dvar.
const char *DvarText(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? Dvar_ValueToString(dvar, dvar->current) : nullptr;
}

}  // namespace

void GScr_IsString() {
  if (!HasFirstParam()) return;
  Scr_PushInt(kInst, Scr_GetType(kInst, 0) == SCR_TYPE_STRING);
}

void GScr_IsAlive() {
  if (!HasFirstParam()) return;
  const gentity *ent = G_GetEntityParam();
  Scr_PushInt(kInst, ent && ent->health > 0);
}

void GScr_GetDvar() {
  const char *text = DvarText(Scr_GetString(kInst, 0));
  Scr_PushString(kInst, text ? text : "");
}

void GScr_GetDvarFloat() {
  const char *text = DvarText(Scr_GetString(kInst, 0));
  Scr_PushFloat(kInst, text ? static_cast<float>(atof(text)) : 0.0f);
}

void GScr_SetDvar() {
  const char *name = Scr_GetString(kInst, 0);
  if (Scr_GetPendingError(kInst)) return;
  char composed[kDvarValueSize];
  const char *value;
  const int count = Scr_GetNumParam(kInst);
  // Read before the value: composing turns the parameters it reads into strings in place.
  const bool serverInfo = count >= 3 && Scr_GetType(kInst, 2) != SCR_TYPE_ISTRING && Scr_GetInt(kInst, 2) != 0;
  if (Scr_GetPendingError(kInst)) return;
  if (count > 1 && Scr_GetType(kInst, 1) == SCR_TYPE_ISTRING) {
    GScr_ComposeMessage(1, static_cast<unsigned int>(count - 1), "Dvar Value", composed, sizeof(composed));
    value = composed;
  } else {
    if (count < 2) {
      Scr_ErrorF(kInst, false, "parameter %d does not exist", 2);
      return;
    }
    value = Scr_GetString(kInst, 1);
  }
  if (Scr_GetPendingError(kInst)) return;
  if (!Scr_IsIdentifier(name)) {
    Scr_ErrorF(kInst, false, "Dvar %s has an invalid dvar name", name);
    return;
  }
  dvar_t *dvar = Dvar_FindVar(name);
  // Passwords and keys are the operator's: a script may neither change nor plant one.
  if ((dvar && Dvar_IsSecret(dvar)) || Dvar_IsSecretName(name)) {
    Scr_ErrorF(kInst, false, "Dvar %s holds a secret and cannot be set by script", name);
    return;
  }
  if (!dvar) {
    dvar = const_cast<dvar_t *>(Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar"));
  } else {
    Dvar_SetFromStringFromSource(dvar, value, DVAR_SOURCE_INTERNAL);
  }
  if (serverInfo && dvar) dvar->flags |= DVAR_SCRIPTINFO;
}

void GScr_GetTime() { Scr_PushInt(kInst, level.time); }

void GScr_GetEntByNum() {
  const int number = Scr_GetInt(kInst, 0);
  if (number >= 0 && number < GENTITY_COUNT && g_entities[number].inuse) Scr_PushEntity(&g_entities[number]);
}
