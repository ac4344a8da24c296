// Least form of the effects system record: one per local client, naming its client, and the
// effects settings the renderer and the client game read.
#include "effects/effects_public.h"

// Keeps one record per local client in a fixed table and hands out pointers into it. FX_InitSystem
// gets its record through FX_GetSystem, whose range check it relies on, then resets it, registers
// the dvars and marks it initialised last. FX_SystemLocalClient goes back from a record to its
// number; a record not yet initialised reads as client 0, since static storage starts zeroed.
struct fx_system_t {
  int localClientNum;
  bool initialised;
};

namespace {
fx_system_t g_systems[FX_MAX_LOCAL_CLIENTS];
}  // namespace

// Runs again for each client initialised, with the same names and defaults. Numeric dvars give the
// default before the range: fx_visMinTraceDist starts at 80 within 0 to 1000.
void FX_RegisterDvars() {
  Dvar_RegisterBool("fx_enable", true, DVAR_CHEAT, "Toggles all effects processing");
  Dvar_RegisterBool("fx_draw", true, DVAR_CHEAT, "Toggles drawing of effects after processing");
  Dvar_RegisterBool("fx_cull_elem_spawn", true, 0, "Culls effect elems for spawning");
  Dvar_RegisterBool("fx_cull_elem_draw", true, 0, "Culls effect elems for drawing");
  Dvar_RegisterBool("fx_cull_effect_spawn", false, 0, "Culls entire effects for spawning");
  Dvar_RegisterBool("fx_marks", true, DVAR_ARCHIVE, "Toggles whether bullet hits leave marks");
  Dvar_RegisterBool("fx_marks_smodels", true, DVAR_ARCHIVE, "Toggles whether bullet hits leave marks on static models");
  Dvar_RegisterBool("fx_marks_ents", true, DVAR_ARCHIVE, "Toggles whether bullet hits leave marks on entities");
  Dvar_RegisterBool("fx_freeze", false, DVAR_CHEAT, "Freeze effects");
  Dvar_RegisterFloat("fx_debugBolt", 0, 0, 100, DVAR_CHEAT, "Debug effects bolt");
  Dvar_RegisterBool("fx_count", false, DVAR_CHEAT, "Debug effects count");
  Dvar_RegisterFloat("fx_visMinTraceDist", 80, 0, 1000, DVAR_CHEAT, "Minimum visibility trace size");
  Dvar_RegisterInt("fx_profile", 0, 0, 1, DVAR_CHEAT,
                   "Turn on FX profiling (specify which local client, with '1' being the first.)");
  Dvar_RegisterInt("fx_mark_profile", 0, 0, 1, DVAR_CHEAT,
                   "Turn on FX profiling for marks (specify which local client, with '1' being the first.)");
  Dvar_RegisterBool("fx_drawClouds", true, DVAR_CHEAT, "Toggles the drawing of particle clouds");
  Dvar_RegisterInt("fx_priority_debug", 0, 0, 1, DVAR_CHEAT,
                   "Turn on priority debug (specify which local client, with '1' being the first.)");
  Dvar_RegisterBool("fx_priority_enable", false, DVAR_CHEAT, "Turn on priority");
  Dvar_RegisterBool("fx_draw_weapon_tags", false, DVAR_CHEAT, "Render weapon tag axis");
}

void FX_InitSystem(int localClientNum) {
  fx_system_t *system = FX_GetSystem(localClientNum);
  // A number outside the table returns before anything is reset or registered.
  if (!system) return;
  *system = fx_system_t{};
  FX_RegisterDvars();
  system->localClientNum = localClientNum;
  system->initialised = true;
}

fx_system_t *FX_GetSystem(int localClientNum) {
  // The record may not be initialised yet. It is static storage, so callers must not free it.
  return localClientNum >= 0 && localClientNum < FX_MAX_LOCAL_CLIENTS ? &g_systems[localClientNum] : nullptr;
}

// -1 cannot be mistaken for a client, as valid numbers start at 0.
int FX_SystemLocalClient(const fx_system_t *system) { return system ? system->localClientNum : -1; }
