// The game dvars: registered row by row at every game start that does not keep persistent data.
#include "game/g_dvars.h"
#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/vehicles/game_vehicles_public.h"

namespace {

const dvar_t *RegisterRow(const g_dvar_row_t &row) {
  switch (row.type) {
    case DVAR_TYPE_BOOL:
      return Dvar_RegisterBool(row.name, row.integer != 0, row.flags, row.description);
    case DVAR_TYPE_INT: {
      int max = row.intMax;
      // Bounded by another dvar's value as it stands now (sv_maxclients by ui_maxclients).
      if (row.boundedBy) max = Dvar_GetIntByName(row.boundedBy);
      return Dvar_RegisterInt(row.name, row.integer, row.intMin, max, row.flags, row.description);
    }
    case DVAR_TYPE_FLOAT:
      return Dvar_RegisterFloat(row.name, row.values[0], row.min, row.max, row.flags, row.description);
    case DVAR_TYPE_ENUM:
      return Dvar_RegisterEnum(row.name, row.strings, row.integer, row.flags, row.description);
    case DVAR_TYPE_COLOR:
      return Dvar_RegisterColor(row.name, row.values[0], row.values[1], row.values[2], row.values[3], row.flags,
                                row.description);
    default:
      return Dvar_RegisterString(row.name, row.text, row.flags, row.description);
  }
}

void RunHook(g_dvar_hook_t hook) {
  if (hook == G_DVAR_HOOK_HELICOPTER_AND_MISSILES) {
    GHeli_RegisterDvars();
    G_RegisterMissileDvars();
  } else if (hook == G_DVAR_HOOK_SHARED_RULES) {
    BG_RegisterDvars();
  }
}

}  // namespace

void G_RegisterMissileDvars() {
  for (const g_dvar_row_t &row : gMissileDvarRows) *row.handle = RegisterRow(row);
}

void G_RegisterDvars() {
  for (const g_dvar_row_t &row : gDvarRows) {
    if (row.hook != G_DVAR_HOOK_NONE) {
      RunHook(row.hook);
      continue;
    }
    *row.handle = RegisterRow(row);
    if (row.handle == &gameDvars.g_password) Dvar_MarkSecret(gameDvars.g_password);
    // A dedicated server cannot stop being one: registered once more read-only.
    if (row.handle == &gameDvars.dedicated && gameDvars.dedicated->current.integer)
      gameDvars.dedicated = Dvar_RegisterEnum(row.name, row.strings, row.integer, DVAR_ROM, row.description);
  }
}
