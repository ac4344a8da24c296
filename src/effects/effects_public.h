#pragma once
// Effects.
#include "universal/universal_public.h"

// Clears the table of loaded effect definitions (used without fast files after an error).
void FX_ClearLoadedEffectTable();
void FX_KillEffectsForRestart(int time);
void FX_RestartMarkedEffects();

struct fx_t;
// The effect definition of a name, registered once: the zone's effect asset with fast files; without
// them the effect files are not read yet (least form) and no effect is registered.
fx_t *FX_Register(const char *name);

// ---- playing effects ----
struct fx_t;
// The effect definition of a name: the effect asset with fast files, else the effect file loaded
// once; null when there is none.
const fx_t *FX_RegisterEffect(const char *name);
// Spawns an effect at an origin with a 3x3 axis at a start time, fire and forget.
void FX_PlayOrientedEffect(int localClientNum, const fx_t *def, int time, const float *origin, const float (*axis)[3]);

// The least form's record of played effects and its refused names, until effects are drawn.
struct fx_least_play_t {
  const fx_t *def;
  int time;
  float origin[3];
  float axis[3][3];
};
constexpr int FX_LEAST_MAX_PLAYS = 4096;
struct fx_least_log_t {
  int count;  // plays past the log's size are counted, not kept
  fx_least_play_t plays[FX_LEAST_MAX_PLAYS];
};
extern fx_least_log_t fx_leastLog;
// Effect files are not read yet: without fast files, every name but the refused ones gets a
// definition of its own (a name refused here gets none).
void FX_LeastRefuseEffect(const char *name);
// Refuses no name again.
void FX_LeastAcceptAllEffects();
// The name an effect definition was registered under.
const char *FX_GetEffectName(const fx_t *def);
